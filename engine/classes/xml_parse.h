// The parse of a text into an XML document (xml_parse.cpp), and what it shares with the XML
// classes (xml_class.cpp): making a node and linking it among its siblings.
#pragma once

#include <cstdint>

struct ScriptObject;
struct ScriptRuntime;
struct ScriptString;
struct ScriptValue;
struct XmlDocument;
struct XmlNodeObject;
class WorkMeter;

// A new node (one reference): element with `name` or text with `value`, with an empty attributes
// object. Null when memory ran out.
XmlNodeObject* xml_node_create(ScriptRuntime* runtime, int8_t type, ScriptString* text);

// Takes the child out of its parent's chain; the parent's reference goes to the caller (null when
// the child had no parent, whose sibling links are dropped all the same). The parent's childNodes
// array is the caller's to change.
ScriptObject* xml_node_unchain(XmlNodeObject* c);

// Links an unparented child (its reference handed over) into `p`'s chain before `before`, or last
// when null. The parent's childNodes array is the caller's to change.
void xml_node_chain(XmlNodeObject* p, XmlNodeObject* c, XmlNodeObject* before);

// Sets member `name` of `o`, a plain object the call made, to `value`, as an assignment does; a
// long name is hashed, compared and copied a piece at a time. False once `meter` ended it, nothing
// set.
bool xml_set_new_member(ScriptObject* o, ScriptString* name, const ScriptValue* value, WorkMeter* meter);

// Builds the parse of `text` under the document, whose children are gone, and sets its status.
// The walk looks at the CPU-time net at every item, every attribute and every piece of a long one;
// a parse the net stops ends between two nodes.
void xml_parse_children(XmlDocument* d, ScriptString* text);
