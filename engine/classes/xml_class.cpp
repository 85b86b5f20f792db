#include "classes/xml_class.h"

#include <string.h>

#include "classes/xml_parse.h"
#include "player/player.h"
#include "player/url_request.h"
#include "runtime/array_storage.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/work_meter.h"

// The loaded-text decoder is LoadVars'.
#include "classes/loadvars_class.h"

namespace {

// The Array limit: a childNodes array holds at most this many children.
constexpr uint32_t kChildArrayLimit = 16384;

// The walks over a tree (a parse, a serialisation, a deep copy, the id map, the cycle check) look at
// the CPU-time net by their steps, a token or a node each: the net ends them, the player aborted,
// and a copy, a text or a map it stops is dropped.

XmlNodeObject* node_of(ScriptObject* o);

// Unlinks and releases the node's children. Releasing queues nested destructions: a deep tree
// goes one node after another.
void drop_children(XmlNodeObject* n) {
    XmlNodeObject* c = n->first;
    n->first = n->last = nullptr;
    while (c != nullptr) {
        XmlNodeObject* following = c->next;
        c->parent = c->prev = c->next = nullptr;
        object_release(&c->header);
        c = following;
    }
}

void node_destroy(ScriptObject* o) {
    auto* n = reinterpret_cast<XmlNodeObject*>(o);
    if (n->child_array != nullptr) object_release(n->child_array);
    n->child_array = nullptr;
    // The parent holds a reference while it links the node, so a node that goes has no parent;
    // sibling links are dropped all the same.
    if (n->prev != nullptr) n->prev->next = n->next;
    if (n->next != nullptr) n->next->prev = n->prev;
    n->prev = n->next = nullptr;
    drop_children(n);
    string_release(n->name);
    string_release(n->value);
    n->name = n->value = nullptr;
    if (n->attributes != nullptr) object_release(n->attributes);
    n->attributes = nullptr;
}

void node_mark(ScriptObject* o) {
    auto* n = reinterpret_cast<XmlNodeObject*>(o);
    for (XmlNodeObject* c = n->first; c != nullptr; c = c->next) gc_mark(&c->header);
    gc_mark(n->child_array);
    gc_mark(n->attributes);
}

// An unreachable node lets go of its children and of the objects it holds. Only its own chain is
// touched: a child broken earlier or later still finds its links consistent.
void node_break_links(ScriptObject* o) {
    auto* n = reinterpret_cast<XmlNodeObject*>(o);
    ScriptObject* array = n->child_array;
    ScriptObject* attributes = n->attributes;
    n->child_array = n->attributes = nullptr;
    object_release(array);
    object_release(attributes);
    drop_children(n);
}

void document_destroy(ScriptObject* o) {
    auto* d = reinterpret_cast<XmlDocument*>(o);
    string_release(d->xml_decl);
    string_release(d->doctype_decl);
    d->xml_decl = d->doctype_decl = nullptr;
    if (d->id_map != nullptr) object_release(d->id_map);
    d->id_map = nullptr;
    header_list_free(&d->headers);
    node_destroy(o);
}

void document_mark(ScriptObject* o) {
    node_mark(o);
    gc_mark(reinterpret_cast<XmlDocument*>(o)->id_map);
}

void document_break_links(ScriptObject* o) {
    auto* d = reinterpret_cast<XmlDocument*>(o);
    ScriptObject* id_map = d->id_map;
    d->id_map = nullptr;
    object_release(id_map);
    node_break_links(o);
}

}  // namespace

const ClassDescriptor kXmlNodeClass = {sizeof(XmlNodeObject), node_destroy, nullptr, nullptr, nullptr, node_mark,
                                       node_break_links};
const ClassDescriptor kXmlDocumentClass = {sizeof(XmlDocument), document_destroy,    nullptr, nullptr, nullptr,
                                           document_mark,       document_break_links};

bool xml_is_document(const ScriptObject* o) { return o != nullptr && o->cls == &kXmlDocumentClass; }

XmlNodeObject* xml_node_create(ScriptRuntime* runtime, int8_t type, ScriptString* text) {
    ScriptObject* o = object_alloc(&kXmlNodeClass, runtime);
    if (o == nullptr) return nullptr;
    object_set_proto(o, global_prototype(runtime, GLOBAL_PROTO_XMLNODE));
    auto* n = reinterpret_cast<XmlNodeObject*>(o);
    n->type = type;
    if (type == XML_NODE_ELEMENT)
        n->name = string_retain(text);
    else
        n->value = string_retain(text);
    n->attributes = new_plain_object(runtime);
    if (n->attributes == nullptr) {
        object_release(o);
        return nullptr;
    }
    return n;
}

ScriptObject* xml_node_unchain(XmlNodeObject* c) {
    XmlNodeObject* p = c->parent;
    if (c->prev != nullptr) c->prev->next = c->next;
    if (c->next != nullptr) c->next->prev = c->prev;
    if (p != nullptr) {
        if (p->first == c) p->first = c->next;
        if (p->last == c) p->last = c->prev;
    }
    c->parent = c->prev = c->next = nullptr;
    return p != nullptr ? &c->header : nullptr;
}

void xml_node_chain(XmlNodeObject* p, XmlNodeObject* c, XmlNodeObject* before) {
    c->parent = p;
    if (before == nullptr) {
        c->prev = p->last;
        if (p->last != nullptr)
            p->last->next = c;
        else
            p->first = c;
        p->last = c;
    } else {
        c->next = before;
        c->prev = before->prev;
        if (before->prev != nullptr)
            before->prev->next = c;
        else
            p->first = c;
        before->prev = c;
    }
}

namespace {

XmlNodeObject* node_of(ScriptObject* o) {
    return o != nullptr && (o->cls == &kXmlNodeClass || o->cls == &kXmlDocumentClass)
               ? reinterpret_cast<XmlNodeObject*>(o)
               : nullptr;
}

XmlDocument* document_of(ScriptObject* o) { return xml_is_document(o) ? reinterpret_cast<XmlDocument*>(o) : nullptr; }

EngineHeap* heap_of(ScriptObject* o) { return o->runtime->context->heap; }

// --- Children and the childNodes array ----------------------------------------------------------

// The childNodes array holds the children in order, at most the Array's limit of them. Every walk
// that makes or follows it is a step of the call's WorkMeter per child, and a change to the
// children makes its array's change ready before the links change: a walk the net ends leaves
// the children and the array as they were, never one changed without the other.

// A new Array (one reference) of `n`'s children in order, at most the Array's limit, with `leaving`
// left out and `coming` put in before `before` (last when null). Null when the net ended the walk
// or memory ran out.
ScriptObject* child_array_made(XmlNodeObject* n, const XmlNodeObject* leaving, XmlNodeObject* coming,
                               const XmlNodeObject* before, WorkMeter* meter) {
    ScriptObject* a = array_new(n->header.runtime, 0);
    if (a == nullptr) return nullptr;
    WorkMeter::Loop named(meter, "xmlnode.child_array");
    uint32_t length = 0;
    XmlNodeObject* c = n->first;
    while (length < kChildArrayLimit) {
        XmlNodeObject* put = nullptr;
        if (coming != nullptr && c == before) {
            put = coming;
            coming = nullptr;
        } else if (c == nullptr) {
            break;
        } else {
            put = c;
            c = c->next;
            if (put == leaving) continue;
        }
        if (!meter->step() || !array_insert_object(a, length, &put->header)) {
            object_release(a);
            return nullptr;
        }
        ++length;
    }
    return a;
}

// The array follows the children one change at a time while it is in step: nothing but the node
// changed it since the node last did, and it holds every child (it is below the Array's limit). A
// child linked or unlinked then moves the later slots by one instead of the whole array being
// made again.
bool child_array_in_step(const XmlNodeObject* n) {
    return n->child_array != nullptr && array_changes(n->child_array) == n->child_array_changes &&
           array_length(n->child_array) < kChildArrayLimit;
}

// The place of `c` among its `count` siblings (itself included), walking both ways from it at once,
// each pair of siblings a step of `meter`: the cost is its distance to the nearer end. False when
// the net ended the walk.
bool sibling_position(const XmlNodeObject* c, uint32_t count, WorkMeter* meter, uint32_t* position) {
    WorkMeter::Loop named(meter, "xmlnode.sibling_position");
    const XmlNodeObject* back = c->prev;
    const XmlNodeObject* ahead = c->next;
    uint32_t steps = 0;
    while (back != nullptr && ahead != nullptr) {
        if (!meter->step()) return false;
        back = back->prev;
        ahead = ahead->next;
        ++steps;
    }
    *position = back == nullptr ? steps : count - 1 - steps;
    return true;
}

// The change of one node's childNodes array for a child going out or coming in, made ready before
// the children change so that putting it in place cannot fail.
struct ChildArrayChange {
    ChildArrayChange() = default;
    ChildArrayChange(const ChildArrayChange&) = delete;
    ChildArrayChange& operator=(const ChildArrayChange&) = delete;
    ~ChildArrayChange() { object_release(remade); }
    XmlNodeObject* node = nullptr;   // whose array changes; null: no array to change
    ScriptObject* remade = nullptr;  // the whole new list when the array is out of step (one reference)
    uint32_t position = 0;           // else the slot the child goes out of or comes into
    // The array is full and lists the first children only: one coming in among them pushes the
    // last out; one going out lets `tail`, the first child past them (null: none), into the last.
    bool full = false;
    XmlNodeObject* tail = nullptr;
};

// Makes ready the change of `n`'s array (when it has one) for `leaving` going out of its children,
// or `coming` coming in before `before` (last when null). False when the net ended a walk or memory
// ran out: the children must then stay as they are.
bool child_array_ready(XmlNodeObject* n, const XmlNodeObject* leaving, XmlNodeObject* coming,
                       const XmlNodeObject* before, WorkMeter* meter, ChildArrayChange* change) {
    if (n == nullptr || n->child_array == nullptr) return true;
    if (array_changes(n->child_array) == n->child_array_changes && array_length(n->child_array) >= kChildArrayLimit) {
        // A full array in step lists the first children: a change among them moves the later ones
        // by a slot and one child in or out of the last slot; a change past them leaves it as it
        // is. (Made again at every change, it would cost the limit each time.)
        ScriptObject* a = n->child_array;
        const XmlNodeObject* at = leaving != nullptr ? leaving : before;
        if (at == nullptr || !array_holds_object(a, &at->header)) return true;
        uint32_t position = 0;
        WorkMeter::Loop named(meter, "xmlnode.listed_position");
        for (const XmlNodeObject* c = at->prev; c != nullptr; c = c->prev) {
            if (!meter->step()) return false;
            ++position;
        }
        change->node = n;
        change->position = position;
        change->full = true;
        const XmlNodeObject* last_listed = node_of(array_object_at(a, kChildArrayLimit - 1));
        if (leaving != nullptr && last_listed != nullptr) change->tail = last_listed->next;
        return true;
    }
    change->node = n;
    if (!child_array_in_step(n)) {
        change->remade = child_array_made(n, leaving, coming, before, meter);
        return change->remade != nullptr;
    }
    ScriptObject* a = n->child_array;
    const uint32_t count = array_length(a);
    if (leaving != nullptr) return sibling_position(leaving, count, meter, &change->position);
    change->position = count;
    if (before != nullptr && !sibling_position(before, count, meter, &change->position)) return false;
    // Room for the slot that comes in, taken now so that the insert cannot be refused later. An
    // array below the limit that the heap refuses is made again at the next change.
    if (!array_resize(a, count + 1)) return false;
    array_resize(a, count);
    return true;
}

// Puts a change made ready in place, once the children changed: `coming` is the child that came
// in (null when one went out).
void child_array_apply(ChildArrayChange* change, XmlNodeObject* coming) {
    XmlNodeObject* n = change->node;
    if (n == nullptr) return;
    ScriptObject* a = n->child_array;
    if (change->remade != nullptr) {
        // The old list goes with the remade array, released with it.
        array_swap_elements(a, change->remade);
    } else if (coming != nullptr) {
        // A full array has no room for one more: its last slot goes first.
        if (change->full) array_remove_element(a, kChildArrayLimit - 1);
        array_insert_object(a, change->position, &coming->header);
    } else {
        array_remove_element(a, change->position);
        if (change->tail != nullptr) array_insert_object(a, kChildArrayLimit - 1, &change->tail->header);
    }
    n->child_array_changes = array_changes(a);
}

// Makes the node's array again from its children, after a change that did not follow them one at a
// time (a parse). A walk the net ends, or a shortage, lets the array go: the node has none, the next
// read makes a whole one, and holders of the old one keep it as it was.
void child_array_remake(XmlNodeObject* n) {
    if (n->child_array == nullptr) return;
    WorkMeter meter(n->header.runtime);
    ChildArrayChange change;
    change.node = n;
    change.remade = child_array_made(n, nullptr, nullptr, nullptr, &meter);
    if (change.remade == nullptr) {
        object_release(n->child_array);
        n->child_array = nullptr;
        return;
    }
    child_array_apply(&change, nullptr);
}

// Whether `c` may go under `p`: not when it is `p` or one of its ancestors (the tree would close a
// cycle), nor when the net ended the walk up `p`'s ancestors, each a step of `meter`. Only a node
// with children is an ancestor of another, so a node without any is taken at once, wherever `p`
// lies (a chain grown by appending to its deepest node walks nothing).
bool may_adopt(const XmlNodeObject* c, const XmlNodeObject* p, WorkMeter* meter) {
    if (c == p) return false;
    if (c->first == nullptr) return true;
    WorkMeter::Loop named(meter, "xmlnode.ancestors");
    for (const XmlNodeObject* a = p->parent; a != nullptr; a = a->parent) {
        if (a == c || !meter->step()) return false;
    }
    return true;
}

// Moves `c` under `p` (before `before`, or last), with both parents' arrays. Refused when it would
// make the tree cyclic; a call the net stops changes nothing.
void adopt(XmlNodeObject* p, XmlNodeObject* c, XmlNodeObject* before) {
    WorkMeter meter(p->header.runtime);
    if (!may_adopt(c, p, &meter)) return;
    ChildArrayChange out;
    ChildArrayChange in;
    if (!child_array_ready(c->parent, c, nullptr, nullptr, &meter, &out) ||
        !child_array_ready(p, nullptr, c, before, &meter, &in)) {
        return;
    }
    object_retain(&c->header);
    ScriptObject* old = xml_node_unchain(c);
    child_array_apply(&out, nullptr);
    if (old != nullptr) object_release(old);
    xml_node_chain(p, c, before);
    child_array_apply(&in, c);
}

// Takes `c` off its parent, with the parent's array. False when the net stopped the walk (nothing
// changed); the parent's reference goes to the caller in *held.
bool leave_parent(XmlNodeObject* c, ScriptObject** held) {
    WorkMeter meter(c->header.runtime);
    ChildArrayChange out;
    if (!child_array_ready(c->parent, c, nullptr, nullptr, &meter, &out)) return false;
    *held = xml_node_unchain(c);
    child_array_apply(&out, nullptr);
    return true;
}

// Unlinks every child, each a step of `meter`, leaving the node's array to the caller, who makes it
// again. False when the net ended the walk: the children not yet taken off stay, in order.
bool remove_children(XmlNodeObject* n, WorkMeter* meter) {
    WorkMeter::Loop named(meter, "xml.old_children");
    while (n->first != nullptr) {
        if (!meter->step()) return false;
        ScriptObject* held = xml_node_unchain(n->first);
        if (held != nullptr) object_release(held);
    }
    return true;
}

// --- Serialisation ------------------------------------------------------------------------------

int32_t node_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);

// The serialisation's appends: each text escaped and copied a piece at a time.
bool append_escaped(ScriptString** out, ScriptString* text, EngineHeap* heap, WorkMeter* meter) {
    StringRef escaped(xml_escape(text, heap, meter));
    return escaped && string_append_looking(out, escaped.get(), heap, meter);
}

bool append_attributes(ScriptString** out, XmlNodeObject* n, EngineHeap* heap, WorkMeter* meter) {
    if (n->attributes == nullptr || n->attributes->members == nullptr || n->attributes->members->first == nullptr) {
        return true;
    }
    StringRef text(member_table_attributes_string(n->attributes->members, meter));
    return text && string_append_looking(out, text.get(), heap, meter);
}

bool has_own_to_string(XmlNodeObject* c) {
    ValueGuard m;
    if (object_get_member(&c->header, &c->header, "toString", m.get(), nullptr) == 0) return false;
    return !(m->tag == VALUE_NATIVE && m->native == node_to_string);
}

// The text of `root` and everything under it. The walk follows the tree's own links; a child
// whose toString was replaced by script is asked for its text instead of being entered. When
// that script moves the child away, the walk stops with what it has. Each node written is a step
// of the loop "xmlnode.serialise", each attribute a step and each text written a piece at a time;
// a text the net stops is dropped.
ScriptString* serialise(XmlNodeObject* root) {
    EngineHeap* heap = heap_of(&root->header);
    StringRef out(string_new("", 0, heap));
    if (!out) return nullptr;
    XmlNodeObject* n = root;
    bool entering = true;
    WorkMeter meter(root->header.runtime, "xmlnode.serialise");
    const auto name = [&](const char* before, uint32_t count, XmlNodeObject* node, const char* after) {
        return string_append_bytes(out.place(), before, count, heap) &&
               string_append_looking(out.place(), node->name, heap, &meter) &&
               (after == nullptr || string_append_bytes(out.place(), after, 1, heap));
    };
    while (n != nullptr) {
        if (entering) {
            if (!meter.step()) return nullptr;
            if (n != root && has_own_to_string(n)) {
                XmlNodeObject* parent = n->parent;
                object_retain(&n->header);
                ValueGuard text;
                object_call_method_args(&n->header, "toString", 0, nullptr, text.get());
                StringRef s(value_to_string(text.get(), n->header.runtime->context));
                const bool moved = n->parent != parent;
                object_release(&n->header);
                if (!s || !string_append_looking(out.place(), s.get(), heap, &meter)) return nullptr;
                if (moved) break;
                entering = false;
                continue;
            }
            if (n->type != XML_NODE_ELEMENT) {
                if (n->value != nullptr && !append_escaped(out.place(), n->value, heap, &meter)) return nullptr;
                entering = false;
                continue;
            }
            if (n->name != nullptr && !name("<", 1, n, nullptr)) return nullptr;
            if (!append_attributes(out.place(), n, heap, &meter)) return nullptr;
            if (n->first != nullptr) {
                if (n->name != nullptr && !string_append_bytes(out.place(), ">", 1, heap)) return nullptr;
                n = n->first;
                continue;
            }
            if (n->name != nullptr && !string_append_bytes(out.place(), " />", 3, heap)) return nullptr;
            entering = false;
            continue;
        }
        // Leaving n: close an element that had children, then its next sibling or its parent.
        if (n->type == XML_NODE_ELEMENT && n->first != nullptr && n->name != nullptr && !name("</", 2, n, ">")) {
            return nullptr;
        }
        if (n == root) break;
        if (n->next != nullptr) {
            n = n->next;
            entering = true;
        } else {
            n = n->parent;
        }
    }
    return out.release();
}

int32_t node_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlNodeObject* n = node_of(self);
    if (n == nullptr) return argc;
    if (n->type != XML_NODE_ELEMENT && n->value == nullptr) return argc;
    StringRef s(serialise(n));
    if (s) value_set_string(result, s.get());
    return argc;
}

// --- Parsing ------------------------------------------------------------------------------------

// Replaces the document's content by the parse of `text`. The childNodes array, when script has
// asked for it, is made again once the old children are gone and once the parse has built, rather
// than for each child taken off or added. It stays the document's throughout: the ignoreWhite
// getter may read it (the same array, empty) or change the children through it before the parse
// builds. A clear the net ends parses nothing and keeps the declarations: the document holds the
// children not yet taken off, and its array is made again from them or let go.
void parse_into(XmlDocument* d, ScriptString* text) {
    const bool had_children = d->node.first != nullptr;
    WorkMeter meter(d->node.header.runtime);
    const bool cleared = remove_children(&d->node, &meter);
    if (had_children) child_array_remake(&d->node);
    if (!cleared) return;
    string_release(d->xml_decl);
    string_release(d->doctype_decl);
    d->xml_decl = d->doctype_decl = nullptr;
    if (d->id_map != nullptr) object_release(d->id_map);
    d->id_map = nullptr;
    if (text == nullptr || text->length == 0) return;
    xml_parse_children(d, text);
    if (d->node.first != nullptr) child_array_remake(&d->node);
}

// --- XMLNode members ----------------------------------------------------------------------------

void set_node_result(ScriptValue* result, XmlNodeObject* n) {
    if (n != nullptr)
        value_set_object(result, &n->header);
    else
        value_set_null(result);
}

int32_t xn_append_child(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    XmlNodeObject* n = node_of(self);
    if (n == nullptr || argc < 1) return argc;
    ScriptObject* o = vm_pop_object(x);
    XmlNodeObject* c = node_of(o);
    if (c != nullptr && c->parent != n) adopt(n, c, nullptr);
    if (o != nullptr) object_release(o);
    return argc - 1;
}

int32_t xn_insert_before(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    XmlNodeObject* n = node_of(self);
    if (n == nullptr || argc < 2) return argc;
    ScriptObject* child_object = vm_pop_object(x);
    ScriptObject* ref_object = vm_pop_object(x);
    XmlNodeObject* c = node_of(child_object);
    XmlNodeObject* ref = node_of(ref_object);
    if (c != nullptr) {
        if (ref == nullptr) {
            if (c->parent != n) adopt(n, c, nullptr);
        } else if (ref->parent == n && c->parent != n) {
            adopt(n, c, ref);
        }
    }
    if (child_object != nullptr) object_release(child_object);
    if (ref_object != nullptr) object_release(ref_object);
    return argc - 2;
}

int32_t xn_remove_node(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    XmlNodeObject* n = node_of(self);
    if (n == nullptr) return argc;
    // The caller's `this` keeps the node alive past the parent's release.
    ScriptObject* held = nullptr;
    if (leave_parent(n, &held) && held != nullptr) object_release(held);
    return argc;
}

int32_t xn_has_child_nodes(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlNodeObject* n = node_of(self);
    if (n != nullptr) value_set_bool(result, n->first != nullptr);
    return argc;
}

// Copies the attribute members of `from` into `to`, each a step of the loop
// "xmlnode.clone_attributes", a long name compared and copied a piece at a time. False once the
// meter ended the copy.
bool copy_attributes(MemberTable* from, MemberTable* to, WorkMeter* meter) {
    WorkMeter::Loop named(meter, "xmlnode.clone_attributes");
    for (MemberEntry* e = from->first; e != nullptr; e = e->next) {
        if (!meter->step()) return false;
        // A member's name holds no zero byte, and its full hash is the name's.
        const MemberKey key{e->name, string_bytes(e->name), e->name->length, e->full_hash};
        MemberEntry* d = member_lookup_key(to, key, true, meter);
        if (meter->stopped()) return false;
        if (d == nullptr || (d->flags & MEMBER_READ_ONLY) != 0) continue;
        value_copy(&d->value, &e->value);
        member_entry_changed(d);
    }
    return true;
}

// Copy of `source`'s type, name or value and attributes (one reference), without children; null
// when memory ran out or the meter ended the copy of the attributes (nothing is kept).
XmlNodeObject* clone_one(XmlNodeObject* source, WorkMeter* meter) {
    ScriptRuntime* rt = source->header.runtime;
    XmlNodeObject* n =
        xml_node_create(rt, source->type, source->type == XML_NODE_ELEMENT ? source->name : source->value);
    if (n == nullptr) return nullptr;
    n->type = source->type;
    n->cdata = source->cdata;
    if (source->type != XML_NODE_ELEMENT) {
        string_release(n->name);
        n->name = string_retain(source->name);
    } else {
        n->value = string_retain(source->value);
    }
    if (source->attributes != nullptr && !copy_attributes(source->attributes->members, n->attributes->members, meter)) {
        object_release(&n->header);
        return nullptr;
    }
    return n;
}

int32_t xn_clone_node(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    XmlNodeObject* n = node_of(self);
    if (n == nullptr) return argc;
    bool deep = false;
    int32_t left = argc;
    if (left > 0) {
        ValueGuard v;
        vm_pop_value(x, v.get());
        deep = value_to_bool(v.get(), x->context) != 0;
        --left;
    }
    // Each node copied is a step of the loop "xmlnode.clone", each attribute one of its own; a copy
    // the net stops is dropped whole.
    WorkMeter meter(x->runtime, "xmlnode.clone");
    XmlNodeObject* copy = clone_one(n, &meter);
    if (copy == nullptr) return left;
    if (deep && n->first != nullptr) {
        // A paired walk over source and copy, by links: no native recursion.
        XmlNodeObject* src = n->first;
        XmlNodeObject* dst_parent = copy;
        while (src != nullptr && src != n) {
            XmlNodeObject* made = meter.step() ? clone_one(src, &meter) : nullptr;
            if (made == nullptr && meter.stopped()) {
                object_release(&copy->header);
                return left;
            }
            if (made == nullptr) break;
            // A copy has no array yet.
            xml_node_chain(dst_parent, made, nullptr);
            if (src->first != nullptr) {
                dst_parent = made;
                src = src->first;
                continue;
            }
            while (src != n && src->next == nullptr) {
                src = src->parent;
                dst_parent = dst_parent->parent;
            }
            if (src != n) src = src->next;
        }
    }
    value_set_object(result, &copy->header);
    object_release(&copy->header);
    return left;
}

// The value of attribute `key` on the node or its nearest ancestor that has it (a new
// reference in *out); false when none. The key is hashed once, a piece at a time, and each
// ancestor is a step of the loop "xmlnode.namespace_ancestors", where a long key is compared with
// a name of the same hash a piece at a time: a walk the meter ends finds nothing (the caller looks
// at it).
bool find_namespace(XmlNodeObject* n, ScriptString* key_text, ScriptValue* out, WorkMeter* meter) {
    MemberKey key;
    if (!member_key_of(key_text, meter, &key)) return false;
    WorkMeter::Loop named(meter, "xmlnode.namespace_ancestors");
    for (XmlNodeObject* a = n; a != nullptr && meter->step(); a = a->parent) {
        if (a->attributes == nullptr) continue;
        if (MemberEntry* e = member_lookup_key(a->attributes->members, key, false, meter)) {
            value_copy(out, &e->value);
            return true;
        }
        if (meter->stopped()) return false;
    }
    return false;
}

// "xmlns", or "xmlns:" and the prefix (a new reference), the prefix copied a piece at a time; null
// when memory ran out or the meter ended the copy.
ScriptString* namespace_key(const ScriptString* prefix, EngineHeap* heap, WorkMeter* meter) {
    StringRef key(string_from_cstr("xmlns", heap));
    if (!key || prefix == nullptr || prefix->length == 0) return key.release();
    if (!string_append_bytes(key.place(), ":", 1, heap) || !string_append_looking(key.place(), prefix, heap, meter)) {
        return nullptr;
    }
    return key.release();
}

// The namespace of `prefix` (null: none given) seen from `n` into *result: null when none, left
// alone once the meter ended the search.
void namespace_of(XmlNodeObject* n, const ScriptString* prefix, ScriptValue* result, WorkMeter* meter) {
    StringRef key(namespace_key(prefix, heap_of(&n->header), meter));
    if ((!key || !find_namespace(n, key.get(), result, meter)) && !meter->stopped()) value_set_null(result);
}

int32_t xn_get_namespace_for_prefix(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    XmlNodeObject* n = node_of(self);
    if (n == nullptr) return argc;
    StringRef prefix;
    int32_t left = argc;
    if (left > 0) {
        prefix.reset(vm_pop_string(x));
        --left;
    }
    WorkMeter meter(self->runtime);
    namespace_of(n, prefix.get(), result, &meter);
    return left;
}

int32_t xn_get_prefix_for_namespace(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    XmlNodeObject* n = node_of(self);
    if (n == nullptr || argc < 1) return argc;
    StringRef uri(vm_pop_string(x));
    value_set_null(result);
    if (!uri) return argc - 1;
    // A value's toString may change the attributes or take nodes out of the tree: the walk holds
    // the node it is at and reads a copy of its attributes.
    // Each ancestor and each attribute read is a step of the loop "xmlnode.prefix_ancestors", a
    // long value compared with the uri and a long prefix copied a piece at a time; a walk the
    // meter ends finds none.
    WorkMeter meter(self->runtime, "xmlnode.prefix_ancestors");
    ScriptObject* at = object_retain(&n->header);
    while (at != nullptr && meter.step()) {
        XmlNodeObject* a = node_of(at);
        uint32_t count = 0;
        MemberPair* pairs = a->attributes != nullptr ? member_pairs_copy(a->attributes->members, &count) : nullptr;
        bool declares = false;
        bool found = false;
        for (uint32_t i = 0; i < count && !found && meter.step(); ++i) {
            const ScriptString* name = pairs[i].name;
            const char* b = string_bytes(name);
            if (strncmp(b, "xmlns", 5) != 0 || (b[5] != 0 && b[5] != ':')) continue;
            declares = true;
            StringRef text(value_to_string(&pairs[i].value, x->context));
            if (text && text.get()->length == uri.get()->length &&
                bytes_equal_looking(string_bytes(text.get()), string_bytes(uri.get()), uri.get()->length, false,
                                    &meter)) {
                const uint32_t skip = b[5] == ':' ? 6 : name->length;
                StringRef p(string_new_looking(b + skip, name->length - skip, heap_of(self), &meter));
                if (p) value_set_string(result, p.get());
                found = true;
            }
        }
        member_pairs_free(pairs, count);
        ScriptObject* next = !found && !declares && a->parent != nullptr && !meter.stopped()
                                 ? object_retain(&a->parent->header)
                                 : nullptr;
        object_release(at);
        at = next;
    }
    object_release(at);
    return argc - 1;
}

int32_t xn_get_attributes(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlNodeObject* n = node_of(self);
    if (n != nullptr && n->attributes != nullptr) value_set_object(result, n->attributes);
    return argc;
}

int32_t xn_get_child_nodes(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlNodeObject* n = node_of(self);
    if (n == nullptr) return argc;
    if (n->child_array == nullptr) {
        // A walk the net ends makes no array: the node keeps none until a read makes a whole one.
        WorkMeter meter(self->runtime);
        n->child_array = child_array_made(n, nullptr, nullptr, nullptr, &meter);
        if (n->child_array == nullptr) return argc;
        n->child_array_changes = array_changes(n->child_array);
    }
    value_set_object(result, n->child_array);
    return argc;
}

int32_t xn_get_first_child(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlNodeObject* n = node_of(self);
    if (n != nullptr && n->type == XML_NODE_ELEMENT) set_node_result(result, n->first);
    return argc;
}

int32_t xn_get_last_child(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlNodeObject* n = node_of(self);
    if (n != nullptr && n->type == XML_NODE_ELEMENT) set_node_result(result, n->last);
    return argc;
}

int32_t xn_get_next_sibling(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlNodeObject* n = node_of(self);
    if (n != nullptr) set_node_result(result, n->next);
    return argc;
}

int32_t xn_get_previous_sibling(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlNodeObject* n = node_of(self);
    if (n != nullptr) set_node_result(result, n->prev);
    return argc;
}

int32_t xn_get_parent_node(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlNodeObject* n = node_of(self);
    if (n != nullptr) set_node_result(result, n->parent);
    return argc;
}

void set_text_or_null(ScriptValue* result, ScriptString* s) {
    if (s != nullptr)
        value_set_string(result, s);
    else
        value_set_null(result);
}

int32_t xn_get_node_name(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlNodeObject* n = node_of(self);
    if (n != nullptr) set_text_or_null(result, n->name);
    return argc;
}

int32_t xn_get_node_value(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlNodeObject* n = node_of(self);
    if (n != nullptr) set_text_or_null(result, n->value);
    return argc;
}

int32_t set_text_field(ScriptObject* self, int32_t argc, ExecContext* x, ScriptString* XmlNodeObject::*field) {
    XmlNodeObject* n = node_of(self);
    if (n == nullptr || argc < 1) return argc;
    ScriptString* s = vm_pop_string(x);
    if (s != nullptr) {
        string_release(n->*field);
        n->*field = s;
    }
    return argc - 1;
}

int32_t xn_set_node_name(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_text_field(self, argc, x, &XmlNodeObject::name);
}

int32_t xn_set_node_value(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_text_field(self, argc, x, &XmlNodeObject::value);
}

int32_t xn_get_node_type(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlNodeObject* n = node_of(self);
    if (n != nullptr) value_set_int(result, n->type);
    return argc;
}

// The name's parts around its first colon. The search and the copy look at `meter`: once it ends
// them, the result is left alone.
int32_t name_part(ScriptObject* self, int32_t argc, ScriptValue* result, bool local, WorkMeter* meter) {
    XmlNodeObject* n = node_of(self);
    if (n == nullptr || n->name == nullptr) return argc;
    const char* b = string_bytes(n->name);
    const uint32_t length = n->name->length;
    const void* colon = nullptr;
    WorkMeter::Loop named(meter, "xmlnode.name_colon");
    if (!WorkMeter::pass(meter, length, [&](size_t from, size_t to) {
            if (colon == nullptr) colon = memchr(b + from, ':', to - from);
        })) {
        return argc;
    }
    const uint32_t at = colon != nullptr ? static_cast<uint32_t>(static_cast<const char*>(colon) - b) : length;
    StringRef s;
    if (local)
        s.reset(colon != nullptr ? string_new_looking(b + at + 1, length - at - 1, heap_of(self), meter)
                                 : string_retain(n->name));
    else
        s.reset(string_new_looking(b, colon != nullptr ? at : 0, heap_of(self), meter));
    if (s) value_set_string(result, s.get());
    return argc;
}

int32_t xn_get_local_name(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    WorkMeter meter(self->runtime);
    return name_part(self, argc, result, true, &meter);
}

int32_t xn_get_prefix(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    WorkMeter meter(self->runtime);
    return name_part(self, argc, result, false, &meter);
}

int32_t xn_get_namespace_uri(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlNodeObject* n = node_of(self);
    if (n == nullptr || n->name == nullptr) return argc;
    ValueGuard prefix;
    WorkMeter meter(self->runtime);
    name_part(self, 0, prefix.get(), false, &meter);
    if (prefix->tag != VALUE_STRING) return argc;
    namespace_of(n, prefix->string, result, &meter);
    return argc;
}

int32_t xmlnode_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x,
                          int construct) {
    XmlNodeObject* n = node_of(self);
    if (construct == 0 || n == nullptr || x == nullptr || argc < 2) return argc;
    ValueGuard type;
    vm_pop_value(x, type.get());
    StringRef text(vm_pop_string(x));
    n->type = static_cast<int8_t>(value_to_int(type.get(), x->context));
    if (n->type == XML_NODE_ELEMENT)
        n->name = text.release();
    else
        n->value = text.release();
    if (n->attributes == nullptr) n->attributes = new_plain_object(self->runtime);
    return argc - 2;
}

constexpr ClassMember kNodeMembers[] = {
    member_method("appendChild", xn_append_child),
    member_method("cloneNode", xn_clone_node),
    member_method("getNamespaceForPrefix", xn_get_namespace_for_prefix),
    member_method("getPrefixForNamespace", xn_get_prefix_for_namespace),
    member_method("hasChildNodes", xn_has_child_nodes),
    member_method("insertBefore", xn_insert_before),
    member_method("removeNode", xn_remove_node),
    member_method("toString", node_to_string),
    member_property("attributes", xn_get_attributes, nullptr),
    member_property("childNodes", xn_get_child_nodes, nullptr),
    member_property("firstChild", xn_get_first_child, nullptr),
    member_property("lastChild", xn_get_last_child, nullptr),
    member_property("localName", xn_get_local_name, nullptr),
    member_property("namespaceURI", xn_get_namespace_uri, nullptr),
    member_property("nextSibling", xn_get_next_sibling, nullptr),
    member_property("nodeName", xn_get_node_name, xn_set_node_name),
    member_property("nodeType", xn_get_node_type, nullptr),
    member_property("nodeValue", xn_get_node_value, xn_set_node_value),
    member_property("parentNode", xn_get_parent_node, nullptr),
    member_property("prefix", xn_get_prefix, nullptr),
    member_property("previousSibling", xn_get_previous_sibling, nullptr),
};

// --- XML members --------------------------------------------------------------------------------

int32_t xml_add_request_header(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    XmlDocument* d = document_of(self);
    if (d == nullptr || x == nullptr) return argc;
    return header_list_from_args(&d->headers, argc, x);
}

int32_t create_node(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x, int8_t type) {
    if (document_of(self) == nullptr || argc < 1) return argc;
    StringRef text(vm_pop_string(x));
    if (!text || text.get()->length == 0) return argc - 1;
    XmlNodeObject* n = xml_node_create(self->runtime, type, text.get());
    if (n != nullptr) {
        value_set_object(result, &n->header);
        object_release(&n->header);
    }
    return argc - 1;
}

int32_t xml_create_element(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    return create_node(self, argc, result, x, XML_NODE_ELEMENT);
}

int32_t xml_create_text_node(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    return create_node(self, argc, result, x, XML_NODE_TEXT);
}

int32_t xml_get_bytes_loaded(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlDocument* d = document_of(self);
    if (d == nullptr) return argc;
    value_set_int(result, d->pending != nullptr ? static_cast<int32_t>(d->pending->bytes_read) : d->bytes_loaded);
    return argc;
}

int32_t xml_get_bytes_total(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlDocument* d = document_of(self);
    if (d != nullptr) request_report_total(d->pending, d->bytes_total, result);
    return argc;
}

// The document's text as the request's body, then its contentType member (when a string) as the
// Content-Type, then its headers.
void attach_document(UrlRequest* r, ScriptObject* self, int post) {
    RequestFilling filling(r);
    StringRef text(xml_document_text(self));
    if (text) request_set_body(r, post, nullptr, text.get());
    ScriptValue type = value_undefined();
    object_get_member(self, self, "contentType", &type, nullptr);
    if (type.tag == VALUE_STRING) request_set_content_type(r, type.string);
    value_release(&type);
    header_list_apply(&document_of(self)->headers, request_header_add_pair, r, self->runtime);
}

int32_t xml_load(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    XmlDocument* d = document_of(self);
    if (d == nullptr || argc < 1) return argc;
    StringRef url(vm_pop_string(x));
    lqCore* player = static_cast<lqCore*>(self->runtime->player);
    UrlRequest* r =
        url ? request_create(REQUEST_XML, string_bytes(url.get()), self, xml_load_complete, player) : nullptr;
    if (r != nullptr) {
        xml_document_begin_load(self, r);
        header_list_apply(&d->headers, request_header_add_pair, r, self->runtime);
        request_run_immediately(player->stage, r);
    }
    return argc - 1;
}

int32_t xml_parse_xml(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    XmlDocument* d = document_of(self);
    if (d == nullptr || argc < 1) return argc;
    StringRef text(vm_pop_string(x));
    parse_into(d, text.get());
    return argc - 1;
}

int32_t xml_send(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    XmlDocument* d = document_of(self);
    if (d == nullptr || argc < 1) return argc;
    StringRef url(vm_pop_string(x));
    int32_t left = argc - 1;
    if (left > 0) {
        vm_pop_discard(x);
        --left;
    }
    bool post = true;
    if (left > 0) {
        StringRef method(vm_pop_string(x));
        post = !(method && string_equals_cstr(method.get(), "GET"));
        --left;
    }
    lqCore* player = static_cast<lqCore*>(self->runtime->player);
    UrlRequest* r = url ? request_create(REQUEST_XML, string_bytes(url.get()), self, nullptr, player) : nullptr;
    if (r != nullptr) attach_document(r, self, post ? 1 : 0);
    return left;
}

int32_t xml_send_and_load(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    XmlDocument* d = document_of(self);
    if (d == nullptr || argc < 2) return argc;
    StringRef url(vm_pop_string(x));
    ScriptObject* target = vm_pop_object(x);
    int32_t left = argc - 2;
    if (left > 0) {
        vm_pop_discard(x);  // the method: always POST
        --left;
    }
    if (url && xml_is_document(target)) {
        d->bytes_loaded = 0;
        lqCore* player = static_cast<lqCore*>(self->runtime->player);
        UrlRequest* r = request_create(REQUEST_XML, string_bytes(url.get()), target, xml_load_complete, player);
        if (r != nullptr) {
            xml_document_begin_load(target, r);
            attach_document(r, self, 1);
            request_run_immediately(player->stage, r);
        }
    }
    if (target != nullptr) object_release(target);
    return left;
}

int32_t xml_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    StringRef text(xml_document_text(self));
    if (text) value_set_string(result, text.get());
    return argc;
}

int32_t xml_on_data(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (document_of(self) == nullptr) return argc;
    if (argc < 1) {
        request_report_loaded(self, false);
        return argc;
    }
    StringRef src(vm_pop_string(x));
    ScriptValue text = value_undefined();
    if (src) value_set_string(&text, src.get());
    object_call_method_args(self, "parseXML", 1, &text, nullptr);
    value_release(&text);
    request_report_loaded(self, true);
    return argc - 1;
}

int32_t xml_get_id_map(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlDocument* d = document_of(self);
    if (d == nullptr) return argc;
    if (d->id_map == nullptr) {
        ScriptObject* map = new_plain_object(self->runtime);
        if (map == nullptr) return argc;
        // Document order by links: node, its children, then its following siblings.
        XmlNodeObject* n = &d->node;
        // Each node is a step of the loop "xml.id_map", a long id hashed, compared and copied a
        // piece at a time; a map the net stops is dropped.
        WorkMeter meter(self->runtime, "xml.id_map");
        while (n != nullptr) {
            if (!meter.step()) {
                object_release(map);
                return argc;
            }
            MemberEntry* e =
                n->attributes != nullptr ? member_lookup_cstr(n->attributes->members, "id", false) : nullptr;
            if (e != nullptr) {
                // An id's toString may take the node out of the tree, or free it: the node is held
                // through it, and the walk ends with what it has when the node was moved.
                ObjectRef held(object_retain(&n->header));
                XmlNodeObject* parent = n->parent;
                StringRef id(value_to_string(&e->value, self->runtime->context));
                ScriptValue v = value_undefined();
                value_set_object(&v, &n->header);
                const bool set = !id || xml_set_new_member(map, id.get(), &v, &meter);
                value_release(&v);
                if (!set) {
                    object_release(map);
                    return argc;
                }
                if (n->parent != parent) break;
            }
            if (n->first != nullptr) {
                n = n->first;
                continue;
            }
            while (n != nullptr && n != &d->node && n->next == nullptr) n = n->parent;
            n = (n == nullptr || n == &d->node) ? nullptr : n->next;
        }
        d->id_map = map;
    }
    value_set_object(result, d->id_map);
    return argc;
}

int32_t xml_get_status(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlDocument* d = document_of(self);
    if (d != nullptr) value_set_int(result, d->status);
    return argc;
}

int32_t xml_get_type(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    XmlDocument* d = document_of(self);
    if (d == nullptr) return argc;
    StringRef s(string_from_cstr(d->mode == 1 ? "SAMI" : "XML", heap_of(self)));
    if (s) value_set_string(result, s.get());
    return argc;
}

int32_t xml_set_type(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    XmlDocument* d = document_of(self);
    if (d == nullptr || argc < 1) return argc;
    StringRef s(vm_pop_string(x));
    d->mode = s && string_equals_cstr_nocase(s.get(), "SAMI") ? 1 : 0;
    return argc - 1;
}

int32_t get_decl(ScriptObject* self, int32_t argc, ScriptValue* result, ScriptString* XmlDocument::*field) {
    XmlDocument* d = document_of(self);
    if (d != nullptr && d->*field != nullptr) value_set_string(result, d->*field);
    return argc;
}

int32_t set_decl(ScriptObject* self, int32_t argc, ExecContext* x, ScriptString* XmlDocument::*field) {
    XmlDocument* d = document_of(self);
    if (d == nullptr || argc < 1) return argc;
    ScriptString* s = vm_pop_string(x);
    if (s != nullptr) {
        string_release(d->*field);
        d->*field = s;
    }
    return argc - 1;
}

int32_t xml_get_xml_decl(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    return get_decl(self, argc, result, &XmlDocument::xml_decl);
}
int32_t xml_set_xml_decl(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_decl(self, argc, x, &XmlDocument::xml_decl);
}
int32_t xml_get_doctype_decl(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    return get_decl(self, argc, result, &XmlDocument::doctype_decl);
}
int32_t xml_set_doctype_decl(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return set_decl(self, argc, x, &XmlDocument::doctype_decl);
}

void document_init(XmlDocument* d, ScriptRuntime* runtime) {
    d->node.type = XML_NODE_ELEMENT;
    if (d->node.attributes == nullptr) d->node.attributes = new_plain_object(runtime);
    d->bytes_total = -1;
    d->mode = 0;
}

int32_t xml_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x, int construct) {
    XmlDocument* d = document_of(self);
    if (construct == 0 || d == nullptr) return argc;
    document_init(d, self->runtime);
    if (argc < 1 || x == nullptr) return argc;
    StringRef text(vm_pop_string(x));
    parse_into(d, text.get());
    return argc - 1;
}

constexpr ClassMember kXmlMembers[] = {
    member_method("addRequestHeader", xml_add_request_header),
    member_method("createElement", xml_create_element),
    member_method("createTextNode", xml_create_text_node),
    member_method("getBytesLoaded", xml_get_bytes_loaded),
    member_method("getBytesTotal", xml_get_bytes_total),
    member_method("load", xml_load),
    member_method("parseXML", xml_parse_xml),
    member_method("send", xml_send),
    member_method("sendAndLoad", xml_send_and_load),
    member_method("toString", xml_to_string),
    member_method("onData", xml_on_data),
    member_property("idMap", xml_get_id_map, nullptr),
    member_property("status", xml_get_status, nullptr),
    member_property("type", xml_get_type, xml_set_type),
    member_property("xmlDecl", xml_get_xml_decl, xml_set_xml_decl),
    member_property("docTypeDecl", xml_get_doctype_decl, xml_set_doctype_decl),
    member_text("contentType", "application/x-www-form-urlencoded", MEMBER_FLAGS_METHOD),
};

ScriptObject* xml_from_text(ScriptRuntime* runtime, ScriptString* text) {
    return xml_document_from_text(runtime, text, false);
}

}  // namespace

ScriptObject* xml_document_from_text(ScriptRuntime* runtime, ScriptString* text, bool subtitles) {
    ScriptObject* o = object_alloc(&kXmlDocumentClass, runtime);
    if (o == nullptr) return nullptr;
    object_set_proto(o, global_prototype(runtime, GLOBAL_PROTO_XML));
    auto* d = reinterpret_cast<XmlDocument*>(o);
    document_init(d, runtime);
    d->mode = subtitles ? 1 : 0;
    parse_into(d, text);
    return o;
}

ScriptString* xml_document_text(ScriptObject* document) {
    XmlDocument* d = document_of(document);
    if (d == nullptr) return nullptr;
    EngineHeap* heap = heap_of(document);
    // The declarations as they were before the nodes' toString overrides ran, in front of the
    // nodes' text, each copied a piece at a time.
    StringRef xml_decl(string_retain(d->xml_decl));
    StringRef doctype_decl(string_retain(d->doctype_decl));
    StringRef body(serialise(&d->node));
    if (!body) return nullptr;
    if (!xml_decl && !doctype_decl) return body.release();
    WorkMeter meter(document->runtime);
    StringRef out(string_new("", 0, heap));
    if (!out || !string_append_looking(out.place(), xml_decl.get(), heap, &meter) ||
        !string_append_looking(out.place(), doctype_decl.get(), heap, &meter) ||
        !string_append_looking(out.place(), body.get(), heap, &meter)) {
        return nullptr;
    }
    return out.release();
}

void xml_document_begin_load(ScriptObject* document, UrlRequest* request) {
    XmlDocument* d = document_of(document);
    if (d == nullptr) return;
    d->pending = request;
    request_set_loaded(document, false);
}

void xml_load_complete(UrlRequest* request, int success) {
    ScriptObject* target = request->target;
    loaded_text_deliver(request, success);
    XmlDocument* d = document_of(target);
    if (d == nullptr) return;
    if (success != 0) {
        d->bytes_loaded = static_cast<int32_t>(request->bytes_read);
        d->bytes_total = static_cast<int32_t>(request->total);
    }
    if (d->pending == request) d->pending = nullptr;
}

void xml_class_install_hooks(ScriptHooks* hooks) { hooks->xml_from_text = xml_from_text; }

ScriptObject* register_xmlnode_class(ScriptRuntime* runtime) {
    ScriptObject* cls = make_class(&kNativeFunctionClass, xmlnode_construct, &kXmlNodeClass, runtime);
    if (cls == nullptr) return nullptr;
    global_set_prototype(runtime, GLOBAL_PROTO_XMLNODE, cls->prototype);
    class_install_members(cls->prototype, kNodeMembers);
    return cls;
}

ScriptObject* register_xml_class(ScriptRuntime* runtime) {
    ScriptObject* cls = make_class(&kNativeFunctionClass, xml_construct, &kXmlDocumentClass, runtime);
    if (cls == nullptr) return nullptr;
    global_set_prototype(runtime, GLOBAL_PROTO_XML, cls->prototype);
    runtime->builtins.xml_class = &kXmlDocumentClass;
    ScriptObject* node_prototype = global_prototype(runtime, GLOBAL_PROTO_XMLNODE);
    if (node_prototype != nullptr) object_set_proto(cls->prototype, node_prototype);
    class_install_members(cls->prototype, kXmlMembers);
    MemberEntry* ignore = member_add(cls->prototype->members, "ignoreWhite");
    if (ignore != nullptr) {
        value_set_bool(&ignore->value, false);
        ignore->flags = MEMBER_FLAGS_METHOD;
    }
    return cls;
}
