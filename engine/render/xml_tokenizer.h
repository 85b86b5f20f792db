// Event-driven XML and HTML tokenizer shared by the XML class (parseXML, loaded XML) and the
// htmlText reader of text fields.
//
// It walks a byte buffer in the encoding of the caller's strings and reports each item to a
// callback; it builds no tree. UTF-8 and code page 949 both pass through byte by byte: the
// markup bytes (< > & ; = quotes / ? ! - [ ] # and white space) are ASCII, code page 949 trail
// bytes are letters or 0x81 and up, and every byte from 0x80 up counts as a name byte, so a
// double-byte character is never split by a delimiter.
// The walk is a flat state machine with its open elements on a heap stack, so nesting depth
// costs heap, never native stack; every read is bounded by `end`.
#pragma once

#include <cstddef>
#include <cstdint>

struct EngineHeap;
struct ScriptString;

// Callback shapes. Every callback may be null: the tokenizer then skips the item.
//
// Element start: `name` and the attribute array are borrowed for the call; the array holds name,
// value, name, value, ... and ends with a null pair, or is null when the tag has no attributes.
// A callback that keeps a string takes its own reference.
using XmlElementStartFn = void (*)(void* context, ScriptString* name, ScriptString** attributes);
// Element end: the name as written in the end tag (borrowed).
using XmlElementEndFn = void (*)(void* context, ScriptString* name);
// Text, XML declaration and CDATA: bytes inside the input buffer (not zero-terminated).
using XmlBytesFn = void (*)(void* context, const char* bytes, uint32_t length);
// DOCTYPE: the whole declaration; `end` is one past its closing ">".
using XmlDoctypeFn = void (*)(void* context, const char* bytes, uint32_t length, const char* end);
// Optional encoder of character references for callers whose strings are not UTF-8: writes the
// bytes of `code` (1..0xFFFF after the UCS-2 cut) to `out` and returns how many (0..4; 0 leaves
// the reference as literal text).
using XmlCharEncodeFn = uint32_t (*)(void* context, uint32_t code, char out[4]);

// Status codes of xml_parse; the XML class maps them to its own status numbers.
enum XmlStatus : uint8_t {
    XML_OK = 0,
    XML_ERR_DECLARATION = 1,      // text starts with "<?" and has no "?>"
    XML_ERR_CDATA = 2,            // CDATA without "]]>"
    XML_ERR_DOCTYPE = 3,          // DOCTYPE without its "]" or ">", or a DOCTYPE after the prolog
    XML_ERR_COMMENT = 4,          // comment in the content without "-->"
    XML_ERR_MALFORMED = 5,        // no tag name, bad attribute, tag not closed by ">" or "/>"
    XML_ERR_ATTRIBUTE_VALUE = 6,  // attribute name and "=" but no value
    XML_ERR_NO_MEMORY = 7,        // a name, value or stack could not be made or grown
    XML_ERR_UNCLOSED = 8,         // elements still open at the end, or end tag names the parent
    XML_ERR_MISMATCH = 9,         // end tag with nothing open or naming neither innermost nor parent
    XML_ERR_UNTERMINATED = 10,    // prolog PI or comment, or content PI, without its end
};

// Parser states (the `state` field).
enum XmlState : uint8_t {
    XML_STATE_STOP = 0,
    XML_STATE_DECLARATION = 1,
    XML_STATE_PROLOG = 2,
    XML_STATE_START_TAG = 7,
    XML_STATE_CONTENT = 8,
    XML_STATE_CDATA = 9,
    XML_STATE_END_TAG = 10,
    XML_STATE_AFTER_ROOT = 15,
};

// White-space modes from xml:space.
constexpr int8_t XML_SPACE_NONE = -1;
constexpr int8_t XML_SPACE_DEFAULT = 0;
constexpr int8_t XML_SPACE_PRESERVE = 1;

class WorkMeter;

// A slot of the index of a start tag's attribute names (XmlTokenizer::attribute_index).
struct XmlAttributeSlot {
    uint32_t hash;   // of the name's bytes
    uint16_t pair;   // the attribute's place in the array
    uint16_t stamp;  // the tag that filled the slot: a slot of another tag's stamp is free
};

struct XmlTokenizer {
    const char* text_start;
    const char* cursor;
    const char* end;
    void* context;  // first argument of every callback
    XmlElementStartFn on_element_start;
    XmlElementEndFn on_element_end;
    XmlBytesFn on_text;
    XmlBytesFn on_declaration;  // "<?" .. "?>" at the very start of the text
    XmlDoctypeFn on_doctype;    // "<!DOCTYPE" .. ">"
    XmlBytesFn on_cdata;        // section content; when null the text callback gets it
    EngineHeap* heap;           // names, values and stacks
    uint8_t state;
    uint8_t status;
    uint16_t attribute_capacity;  // entries (names and values and the null pair)
    ScriptString** attributes;
    uint16_t open_count;
    uint16_t element_capacity;
    ScriptString** elements;  // names of the open elements, one reference each
    uint16_t space_count;
    uint16_t space_capacity;
    int8_t* spaces;     // white-space mode of each open element
    int8_t space_mode;  // mode of the innermost element that set one; callbacks may read it
    // 1: an end tag closes the innermost open element whatever its name (HTML, subtitles).
    // Callbacks may switch it on mid-parse.
    uint8_t lenient_end_tags;
    // 1: white space before the first element is reported as text instead of skipped.
    uint8_t keep_prolog_space;
    // Null: character references become UTF-8.
    XmlCharEncodeFn encode_char;
    // Counts the walk's steps (borrowed; null: none): every item, every attribute of a start tag
    // and every piece of a long name, value, text or search is a step, and the walk ends where the
    // meter says the player is stopped, between two items: an item it was reading is not reported.
    WorkMeter* meter;
    // The names of the current start tag's attributes by the hash of their bytes (open addressing,
    // a power of two of slots, at least twice the attributes), so that a repeated name is found
    // at once however many the tag has. Grown with the tag's attributes, kept for the next tag.
    XmlAttributeSlot* attribute_index;
    uint32_t attribute_index_size;
    uint16_t attribute_stamp;
};

// Caller setup in one step: clears the record, points it at [bytes, bytes + length), state 1,
// white-space mode -1. Callbacks, context and switches are set by the caller afterwards.
void xml_tokenizer_init(XmlTokenizer* t, const char* bytes, size_t length, EngineHeap* heap);

// Runs the state machine from the cursor to the end; returns the status (0 or the first error).
// Callbacks already made stay made when an error stops the walk. A buffer longer than the
// longest script string is refused with status 7.
uint8_t xml_parse(XmlTokenizer* t);

// Releases the names still open and frees the stacks, the attribute array and its index. Safe to
// call twice.
void xml_tokenizer_free(XmlTokenizer* t);

// Building blocks, exposed for the tests and for callers that scan references themselves.

bool xml_at_end(const XmlTokenizer* t);
// Offset from the cursor of byte c1 followed by c2 and c3 (each only when not 0), or -1.
int64_t xml_find(const XmlTokenizer* t, char c1, char c2, char c3);
// "&#" decimal or "&#x" hexadecimal digits up to ";" at `*cursor` (bounded by `end`). On success
// returns the code point (1..0x10FFFF) and moves `*cursor` past the ";"; returns 0 and leaves the
// cursor when malformed, empty, out of range or zero.
uint32_t xml_char_reference(const char** cursor, const char* end);
// The text of "&lt;", "&gt;", "&amp;", "&apos;", "&quot;" or "&nbsp;" (a plain space) at `p`,
// with the entity's length in bytes; null when none matches.
const char* xml_named_entity(const char* p, const char* end, uint32_t* entity_length);
