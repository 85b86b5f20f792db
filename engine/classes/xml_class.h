// XMLNode and XML: the document object model of script. A node holds its children (one
// reference each, in a doubly linked chain); parent and sibling links are plain. Parsing runs the
// shared XML tokenizer and builds nodes from its events (xml_parse.cpp); a subtitle mode turns
// SAMI caption files into a flat list of SYNC elements. Every walk over a tree (serialising,
// cloning, idMap, the cycle check) follows the links iteratively: a deep document costs heap,
// never native stack.
#pragma once

#include <cstdint>

#include "runtime/listener_list.h"
#include "runtime/script_object.h"

struct ScriptHooks;
struct ScriptRuntime;
struct ScriptString;
struct UrlRequest;

constexpr int8_t XML_NODE_ELEMENT = 1;
constexpr int8_t XML_NODE_TEXT = 3;

struct XmlNodeObject {
    ScriptObject header;
    int8_t type;
    uint8_t cdata;
    ScriptString* name;         // one reference, or null
    ScriptString* value;        // one reference, or null
    ScriptObject* attributes;   // one reference, or null (a node made without its arguments)
    XmlNodeObject* parent;      // plain
    XmlNodeObject* next;        // plain: the parent holds the reference
    XmlNodeObject* prev;        // plain
    XmlNodeObject* first;       // one reference for each child in the chain
    XmlNodeObject* last;        // plain
    ScriptObject* child_array;  // one reference; the cached childNodes Array
    // The Array's change count when the node last brought it in step with the children.
    uint32_t child_array_changes;
};

struct XmlDocument {
    XmlNodeObject node;
    ScriptString* xml_decl;
    ScriptString* doctype_decl;
    ScriptObject* id_map;
    HeaderList headers;
    UrlRequest* pending;  // borrowed: the stage's list owns it; cleared by its completion
    int32_t bytes_loaded;
    int32_t bytes_total;
    int32_t status;
    int8_t mode;  // 0 XML, 1 subtitles (SAMI)
};

extern const ClassDescriptor kXmlNodeClass;
extern const ClassDescriptor kXmlDocumentClass;

ScriptObject* register_xmlnode_class(ScriptRuntime* runtime);
ScriptObject* register_xml_class(ScriptRuntime* runtime);
// The value store's way back from a stored text to a document.
void xml_class_install_hooks(ScriptHooks* hooks);

bool xml_is_document(const ScriptObject* o);
// A new document (one reference) holding the parse of `text`, in subtitle mode when asked; the
// document's status tells how the parse ended. Null when memory ran out.
ScriptObject* xml_document_from_text(ScriptRuntime* runtime, ScriptString* text, bool subtitles);
// XML.toString of a document (new reference), or null.
ScriptString* xml_document_text(ScriptObject* document);
// Completion of a load into a document (XML.load, XML.sendAndLoad, LoadVars.sendAndLoad).
void xml_load_complete(UrlRequest* request, int success);
// Records a load into the document as its pending request and sets its loaded member false.
void xml_document_begin_load(ScriptObject* document, UrlRequest* request);
