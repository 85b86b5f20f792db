#include "classes/xml_parse.h"

#include "classes/xml_class.h"
#include "render/xml_tokenizer.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/work_meter.h"

// A long name is no link's name, and the object has no watchers nor class hooks, so only a member
// of that name on a prototype (an accessor, a read-only one) could turn the assignment aside: then
// it takes the assignment's own path.
bool xml_set_new_member(ScriptObject* o, ScriptString* name, const ScriptValue* value, WorkMeter* meter) {
    if (name->length < WorkMeter::kPassBytesPerStep || o->members->watcher_count != 0 || o->cls->set != nullptr) {
        object_set_member(o, string_bytes(name), value);
        return !meter->stopped();
    }
    MemberKey key;
    if (!member_key_of(name, meter, &key)) return false;
    ProtoWalk walk(o);
    for (ScriptObject* p = walk.next(); p != nullptr; p = walk.next()) {
        if (!meter->step()) return false;
        if (member_lookup_key(p->members, key, false, meter) != nullptr) {
            object_set_member(o, key.text, value);
            return !meter->stopped();
        }
        if (meter->stopped()) return false;
    }
    MemberEntry* e = member_lookup_key(o->members, key, true, meter);
    if (e != nullptr && (e->flags & MEMBER_READ_ONLY) == 0) {
        value_copy(&e->value, value);
        member_entry_changed(e);
    }
    return !meter->stopped();
}

namespace {

// The parse builds under the document between two of the tokenizer's items: every callback makes
// its node whole apart (a text, a node and its attributes) before it links it, so a parse the net
// stops inside an item ends between two nodes, and a text it was adding to keeps what it had.
struct ParseContext {
    XmlDocument* document;
    XmlNodeObject* current;
    XmlTokenizer* tokenizer;
    WorkMeter* meter;  // the tokenizer's
    bool ignore_white;
    bool subtitles;
};

EngineHeap* heap_of(const ParseContext* c) { return c->document->node.header.runtime->context->heap; }

// Whether the text is empty or white space only, read a piece at a time; false as well once the
// meter ended the read (the caller asks it which).
bool is_blank(const ScriptString* s, WorkMeter* meter) {
    const char* b = string_bytes(s);
    bool blank = true;
    return WorkMeter::pass(meter, s->length,
                           [&](size_t from, size_t to) {
                               for (size_t i = from; i < to && blank; ++i) {
                                   blank = b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n';
                               }
                           }) &&
           blank;
}

void trim_white(ParseContext* c) {
    if (!c->ignore_white) return;
    XmlNodeObject* last = c->current->last;
    if (last == nullptr || last->type == XML_NODE_ELEMENT || last->cdata != 0) return;
    if (last->value != nullptr && !is_blank(last->value, c->meter)) return;
    // The parse's nodes have no array yet, and the document's is made again once it has built.
    ScriptObject* held = xml_node_unchain(last);
    if (held != nullptr) object_release(held);
}

// Appends a new node under the current one; the new node, borrowed (its parent holds it).
XmlNodeObject* append_new(ParseContext* c, int8_t type, ScriptString* text) {
    XmlNodeObject* n = xml_node_create(c->document->node.header.runtime, type, text);
    if (n != nullptr) xml_node_chain(c->current, n, nullptr);
    return n;
}

// A new element under the current one, which it becomes, with the tag's attributes set in order,
// each a step of the loop "xml.attribute_members": made apart and linked once whole, so that one
// the net stops is dropped.
void open_element(ParseContext* c, ScriptString* name, ScriptString** attributes) {
    XmlNodeObject* n = xml_node_create(c->document->node.header.runtime, XML_NODE_ELEMENT, name);
    if (n == nullptr) return;
    {
        WorkMeter::Loop named(c->meter, "xml.attribute_members");
        for (ScriptString** a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
            bool set = c->meter->step();
            if (set && a[1] != nullptr) {
                ScriptValue v = value_undefined();
                value_set_string(&v, a[1]);
                set = xml_set_new_member(n->attributes, a[0], &v, c->meter);
                value_release(&v);
            }
            if (!set) {
                object_release(&n->header);
                return;
            }
        }
    }
    xml_node_chain(c->current, n, nullptr);
    c->current = n;
}

void on_text(void* context, const char* bytes, uint32_t length) {
    auto* c = static_cast<ParseContext*>(context);
    XmlNodeObject* last = c->current->last;
    if (last != nullptr && last->type != XML_NODE_ELEMENT && last->cdata == 0) {
        // Adjacent text merges: the text between two tags is one node. A merge the net stops
        // leaves the node's text as it was.
        string_append_bytes_looking(&last->value, bytes, length, heap_of(c), c->meter);
        return;
    }
    StringRef s(string_new_looking(bytes, length, heap_of(c), c->meter));
    if (s) append_new(c, XML_NODE_TEXT, s.get());
}

bool sami_element(const ScriptString* name) {
    static const char* const kKept[] = {"SAMI", "HEAD", "STYLE", "TITLE", "BODY", "SYNC"};
    for (const char* k : kKept) {
        if (string_equals_cstr_nocase(name, k)) return true;
    }
    return false;
}

// The text a tag inside a caption stands for: "<" name, then " " name "=" value for each attribute,
// then ">", each attribute a step of the loop "xml.caption_markup" and each text copied a piece at
// a time. Null once the meter ended it (or memory ran out).
ScriptString* caption_markup(ParseContext* c, ScriptString* name, ScriptString** attributes) {
    EngineHeap* heap = heap_of(c);
    WorkMeter* meter = c->meter;
    WorkMeter::Loop named(meter, "xml.caption_markup");
    StringRef text(string_new("<", 1, heap));
    bool ok = text && string_append_looking(text.place(), name, heap, meter);
    for (ScriptString** a = attributes; ok && a != nullptr && a[0] != nullptr; a += 2) {
        ok = meter->step() && string_append_bytes(text.place(), " ", 1, heap) &&
             string_append_looking(text.place(), a[0], heap, meter) &&
             string_append_bytes(text.place(), "=", 1, heap) &&
             (a[1] == nullptr || string_append_looking(text.place(), a[1], heap, meter));
    }
    return ok && string_append_bytes(text.place(), ">", 1, heap) ? text.release() : nullptr;
}

void sami_on_element_start(void* context, ScriptString* name, ScriptString** attributes) {
    auto* c = static_cast<ParseContext*>(context);
    trim_white(c);
    if (!sami_element(name)) {
        // Markup inside a caption is caption text.
        StringRef text(caption_markup(c, name, attributes));
        if (text) on_text(context, string_bytes(text.get()), text.get()->length);
        return;
    }
    // SYNC elements are siblings: one never opens inside another.
    if (string_equals_cstr_nocase(name, "SYNC") && c->current->name != nullptr &&
        string_equals_cstr_nocase(c->current->name, "SYNC") && c->current->parent != nullptr) {
        c->current = c->current->parent;
    }
    open_element(c, name, attributes);
}

void on_element_start(void* context, ScriptString* name, ScriptString** attributes) {
    auto* c = static_cast<ParseContext*>(context);
    if (string_equals_cstr_nocase(name, "SAMI")) {
        c->subtitles = true;
        c->tokenizer->on_element_start = sami_on_element_start;
        c->tokenizer->lenient_end_tags = 1;
        sami_on_element_start(context, name, attributes);
        return;
    }
    trim_white(c);
    open_element(c, name, attributes);
}

void on_element_end(void* context, ScriptString*) {
    auto* c = static_cast<ParseContext*>(context);
    trim_white(c);
    // Never above the document: in the lenient mode of subtitles a stray end tag reaches here
    // with nothing open.
    if (c->current != &c->document->node && c->current->parent != nullptr) c->current = c->current->parent;
}

void on_cdata(void* context, const char* bytes, uint32_t length) {
    auto* c = static_cast<ParseContext*>(context);
    trim_white(c);
    StringRef s(string_new_looking(bytes, length, heap_of(c), c->meter));
    if (!s) return;
    XmlNodeObject* n = append_new(c, XML_NODE_TEXT, s.get());
    if (n != nullptr) n->cdata = 1;
}

// Replaces the text held in *place by a copy of the bytes made a piece at a time; one the meter
// ends (or the heap refuses) leaves the old text.
void store_text(ParseContext* c, ScriptString** place, const char* bytes, uint32_t length) {
    ScriptString* s = string_new_looking(bytes, length, heap_of(c), c->meter);
    if (s == nullptr) return;
    string_release(*place);
    *place = s;
}

void on_declaration(void* context, const char* bytes, uint32_t length) {
    auto* c = static_cast<ParseContext*>(context);
    store_text(c, &c->document->xml_decl, bytes, length);
}

void on_doctype(void* context, const char* bytes, uint32_t length, const char*) {
    auto* c = static_cast<ParseContext*>(context);
    store_text(c, &c->document->doctype_decl, bytes, length);
}

int32_t status_of(uint8_t tokenizer_status) {
    static const int32_t kStatus[] = {0, -3, -2, -4, -5, -6, -8, -7, -9, -10};
    return tokenizer_status < sizeof kStatus / sizeof kStatus[0] ? kStatus[tokenizer_status] : 0;
}

}  // namespace

// Builds the parse of `text` under the emptied document.
void xml_parse_children(XmlDocument* d, ScriptString* text) {
    ScriptObject* self = &d->node.header;
    ValueGuard ignore;
    object_get_member(self, self, "ignoreWhite", ignore.get(), nullptr);
    XmlTokenizer t;
    xml_tokenizer_init(&t, string_bytes(text), text->length, self->runtime->context->heap);
    WorkMeter meter(self->runtime);
    ParseContext c{d, &d->node, &t, &meter, value_to_bool(ignore.get(), self->runtime->context) != 0, d->mode == 1};
    t.context = &c;
    t.on_element_start = c.subtitles ? sami_on_element_start : on_element_start;
    t.on_element_end = on_element_end;
    t.on_text = on_text;
    t.on_declaration = on_declaration;
    t.on_doctype = on_doctype;
    t.on_cdata = on_cdata;
    t.lenient_end_tags = c.subtitles ? 1 : 0;
    t.meter = &meter;
    // The document is held while the parse builds under it: the tree must not go away beneath
    // the callbacks.
    object_retain(self);
    const uint8_t status = xml_parse(&t);
    xml_tokenizer_free(&t);
    if (!meter.stopped()) trim_white(&c);
    d->status = status_of(status);
    object_release(self);
}
