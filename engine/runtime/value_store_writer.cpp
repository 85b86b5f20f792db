// Writing the value store: the walk over an object graph that emits value records, and the
// store's header.
//
// The walk keeps its own stack of frames in the engine heap. A frame holds a snapshot of what
// its object will emit (elements, then members), taken when the object is first met, with a
// reference on every name and value: an XML document's toString may run script in the middle of
// the walk, and whatever that script changes or frees must not pull entries out from under it.
#include "runtime/value_store.h"

#include <cstring>

#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"

namespace {

// A record may take at most this many bytes, so that the header can be added to its size.
constexpr uint64_t kMaxRecordSize = 0xFFFFFFFFull - VALUE_STORE_HEADER_SIZE;

struct WriteItem {
    ScriptString* name;  // one reference; null for an Array element
    ScriptValue value;   // a copy with its own reference
};

struct WriteFrame {
    WriteItem* items;  // elements first, then members
    uint32_t count;
    uint32_t element_count;
    uint32_t next;
    uint8_t members_begun;  // the member count has been emitted
};

struct WriteStack {
    EngineHeap* heap;
    WriteFrame* frames;
    uint32_t count;
    uint32_t capacity;
};

uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

void fail(ValueWriter* w, int32_t error) {
    if (w->error == STORE_WRITE_OK) w->error = error;
}

// Whether the walk may go on: one step of its meter.
bool goes_on(ValueWriter* w) {
    if (w->meter == nullptr || w->meter->step()) return true;
    fail(w, STORE_WRITE_STOPPED);
    return false;
}

// The bytes of a text go a piece at a time, each piece a step: a value's own step covers one
// piece.
void put_bytes(ValueWriter* w, const void* bytes, uint32_t n) {
    if (w->error != STORE_WRITE_OK) return;
    if (w->size + n > kMaxRecordSize) {
        fail(w, STORE_WRITE_TOO_LARGE);
        return;
    }
    if (w->out != nullptr) {
        // The measuring pass and this one may differ (script ran in between, or during the walk):
        // never write past what the caller allocated.
        if (static_cast<uint64_t>(w->out_end - w->out) < n) {
            fail(w, STORE_WRITE_OVERFLOW);
            return;
        }
        const char* from = static_cast<const char*>(bytes);
        if (n <= WorkMeter::kPassBytesPerStep) {
            if (n != 0) std::memcpy(w->out, from, n);
        } else if (!WorkMeter::copy(w->meter, reinterpret_cast<char*>(w->out), from, n)) {
            fail(w, STORE_WRITE_STOPPED);
            return;
        }
        w->out += n;
    }
    w->size += n;
}

void put_u8(ValueWriter* w, uint8_t b) { put_bytes(w, &b, 1); }

void put_u16(ValueWriter* w, uint32_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    put_bytes(w, b, 2);
}

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Text up to its first zero byte and a zero byte: a zero inside the text would end it early on
// reading and leave its tail to be misread as the following records. The zero is looked for a
// piece at a time, as the bytes are copied.
void put_text(ValueWriter* w, const ScriptString* s) {
    if (w->error != STORE_WRITE_OK) return;
    if (s != nullptr) {
        const char* bytes = string_bytes(s);
        uint32_t n = s->length;
        const auto find_zero = [&](size_t from, size_t to) {
            if (n != s->length) return;
            const void* zero = std::memchr(bytes + from, 0, to - from);
            if (zero != nullptr) n = static_cast<uint32_t>(static_cast<const char*>(zero) - bytes);
        };
        if (s->length <= WorkMeter::kPassBytesPerStep) {
            find_zero(0, s->length);
        } else if (!WorkMeter::pass(w->meter, s->length, find_zero)) {
            fail(w, STORE_WRITE_STOPPED);
            return;
        }
        put_bytes(w, bytes, n);
    }
    put_u8(w, 0);
}

bool is_function_value(const ScriptValue* v) {
    return v->tag == VALUE_NATIVE || (v->tag == VALUE_OBJECT && v->object != nullptr && v->object->call != nullptr);
}

void release_items(WriteItem* items, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        string_release(items[i].name);
        value_release(&items[i].value);
    }
    heap_free_block(items);
}

void stack_pop(WriteStack* s) {
    WriteFrame* f = &s->frames[s->count - 1];
    release_items(f->items, f->count);
    s->count -= 1;
}

void stack_free(WriteStack* s) {
    while (s->count != 0) stack_pop(s);
    heap_free_block(s->frames);
    s->frames = nullptr;
    s->capacity = 0;
}

bool stack_push(WriteStack* s, const WriteFrame& frame) {
    if (s->count == s->capacity) {
        const uint32_t capacity = s->capacity == 0 ? 16 : s->capacity * 2;
        void* grown = heap_realloc(s->heap, s->frames, sizeof(WriteFrame) * capacity);
        if (grown == nullptr) return false;
        s->frames = static_cast<WriteFrame*>(grown);
        s->capacity = capacity;
    }
    s->frames[s->count++] = frame;
    return true;
}

// Gives the object the next index and records it. The mark is set only once the list holds the
// object, so an object is never left marked without being cleared by value_writer_finish.
bool seen_add(ValueWriter* w, ScriptObject* o) {
    ValueWriterSeen* seen = &w->seen;
    if (seen->count >= VALUE_STORE_MAX_OBJECTS) {
        fail(w, STORE_WRITE_TOO_LARGE);
        return false;
    }
    if (seen->count == seen->capacity) {
        const uint32_t capacity = seen->capacity == 0 ? 16 : seen->capacity * 2;
        void* grown = heap_realloc(w->heap, seen->objects, sizeof(ScriptObject*) * capacity);
        if (grown == nullptr) {
            fail(w, STORE_WRITE_NO_MEMORY);
            return false;
        }
        seen->objects = static_cast<ScriptObject**>(grown);
        seen->capacity = capacity;
    }
    seen->objects[seen->count++] = object_retain(o);
    o->mark = seen->count;
    return true;
}

enum class StoreKind { Object, Array, Date, Xml };

StoreKind store_kind(const ScriptObject* o) {
    const ScriptRuntime* rt = o->runtime;
    if (rt == nullptr) return StoreKind::Object;
    const ScriptBuiltins& b = rt->builtins;
    const ScriptHooks* h = rt->hooks;
    if (b.array_class != nullptr && o->cls == b.array_class && h != nullptr && h->array_length != nullptr &&
        h->array_element != nullptr) {
        return StoreKind::Array;
    }
    if (b.date_class != nullptr && o->cls == b.date_class && h != nullptr && h->date_get_fields != nullptr) {
        return StoreKind::Date;
    }
    if (b.xml_class != nullptr && o->cls == b.xml_class) return StoreKind::Xml;
    return StoreKind::Object;
}

// Copies the elements of an Array and the storable own members of the object into a new frame.
bool snapshot(ValueWriter* w, ScriptObject* o, StoreKind kind, WriteFrame* frame) {
    *frame = WriteFrame{};
    uint32_t elements = 0;
    if (kind == StoreKind::Array) elements = o->runtime->hooks->array_length(o);
    uint32_t members = 0;
    if (o->members != nullptr) {
        for (MemberEntry* e = o->members->first; e != nullptr; e = e->next) {
            if (!goes_on(w)) return false;
            if (!is_function_value(&e->value)) members += 1;
        }
    }
    if (elements > VALUE_STORE_MAX_COUNT || members > VALUE_STORE_MAX_COUNT) {
        fail(w, STORE_WRITE_TOO_LARGE);
        return false;
    }
    const uint32_t count = elements + members;
    if (count != 0) {
        frame->items = static_cast<WriteItem*>(heap_alloc_zeroed(w->heap, sizeof(WriteItem) * count));
        if (frame->items == nullptr) {
            fail(w, STORE_WRITE_NO_MEMORY);
            return false;
        }
    }
    // A copy the meter ends is let go whole (its items start zeroed).
    const auto stopped = [&] {
        release_items(frame->items, count);
        frame->items = nullptr;
        return false;
    };
    for (uint32_t i = 0; i < elements; ++i) {
        if (!goes_on(w)) return stopped();
        const ScriptValue* slot = o->runtime->hooks->array_element(o, i);
        if (slot != nullptr) value_copy(&frame->items[i].value, slot);
    }
    uint32_t k = elements;
    if (o->members != nullptr) {
        for (MemberEntry* e = o->members->first; e != nullptr && k < count; e = e->next) {
            if (!goes_on(w)) return stopped();
            if (is_function_value(&e->value)) continue;
            frame->items[k].name = string_retain(e->name);
            value_copy(&frame->items[k].value, &e->value);
            k += 1;
        }
    }
    frame->count = k;
    frame->element_count = elements;
    return true;
}

// 12 bytes: u16 year, u8 month (from 0), day, day of week, hours, minutes, seconds, u16
// milliseconds and two reserved zero bytes. Fields are cut to their widths: the format has no
// room for years outside 0..65535.
void put_date(ValueWriter* w, ScriptObject* o) {
    int32_t f[8] = {};
    o->runtime->hooks->date_get_fields(o, f);
    put_u16(w, static_cast<uint32_t>(f[0]));
    for (int i = 1; i < 7; ++i) put_u8(w, static_cast<uint8_t>(f[i]));
    put_u16(w, static_cast<uint32_t>(f[7]));
    put_u16(w, 0);
}

bool put_xml_text(ValueWriter* w, ScriptObject* o) {
    ValueGuard result;
    object_call_to_string(o, result.get());
    // The document's text walk looks at the net itself; a text it ended is no text.
    if (w->meter != nullptr && w->meter->stopped()) {
        fail(w, STORE_WRITE_STOPPED);
        return false;
    }
    StringRef text(value_to_string(result.get(), o->runtime->context));
    if (!text) {
        fail(w, STORE_WRITE_NO_MEMORY);
        return false;
    }
    if (text.get()->length > VALUE_STORE_MAX_COUNT) {
        fail(w, STORE_WRITE_TOO_LARGE);
        return false;
    }
    put_u16(w, text.get()->length);
    put_bytes(w, string_bytes(text.get()), text.get()->length);
    return true;
}

// The new-object record up to its elements and members, which the frame pushed here emits.
void begin_object(ValueWriter* w, WriteStack* stack, ScriptObject* o) {
    if (!seen_add(w, o)) return;
    const StoreKind kind = store_kind(o);
    put_u8(w, STORE_TAG_OBJECT);
    put_u8(w, STORE_OBJECT_NEW);
    switch (kind) {
        case StoreKind::Object:
            put_u8(w, STORE_CLASS_OBJECT);
            break;
        case StoreKind::Array:
            put_u8(w, STORE_CLASS_ARRAY);
            break;
        case StoreKind::Date:
            put_u8(w, STORE_CLASS_DATE);
            put_date(w, o);
            break;
        case StoreKind::Xml:
            put_u8(w, STORE_CLASS_XML);
            // toString may run script: taken before the snapshot so that the members written are
            // those the object has once it returned.
            if (!put_xml_text(w, o)) return;
            break;
    }
    WriteFrame frame;
    if (!snapshot(w, o, kind, &frame)) return;
    if (kind == StoreKind::Array) put_u16(w, frame.element_count);
    if (w->error != STORE_WRITE_OK || !stack_push(stack, frame)) {
        release_items(frame.items, frame.count);
        fail(w, STORE_WRITE_NO_MEMORY);
    }
}

void put_value(ValueWriter* w, WriteStack* stack, const ScriptValue* v) {
    if (!goes_on(w)) return;
    switch (v->tag) {
        case VALUE_NULL:
            put_u8(w, STORE_TAG_NULL);
            return;
        case VALUE_STRING:
            put_u8(w, STORE_TAG_STRING);
            put_text(w, v->string);
            return;
        case VALUE_NUMBER: {
            uint8_t b[9] = {STORE_TAG_NUMBER};
            put_u32(b + 1, v->number.fraction);
            put_u32(b + 5, static_cast<uint32_t>(v->number.integer));
            put_bytes(w, b, sizeof b);
            return;
        }
        case VALUE_BOOLEAN: {
            const uint8_t b[2] = {STORE_TAG_BOOLEAN, static_cast<uint8_t>(v->boolean != 0 ? 1 : 0)};
            put_bytes(w, b, sizeof b);
            return;
        }
        case VALUE_OBJECT:
            break;
        default:
            // Undefined and native functions.
            put_u8(w, STORE_TAG_UNDEFINED);
            return;
    }
    ScriptObject* o = v->object;
    if (o == nullptr) {
        put_u8(w, STORE_TAG_NULL);
        return;
    }
    if (o->call != nullptr) {
        put_u8(w, STORE_TAG_UNDEFINED);
        return;
    }
    if (o->mark != 0) {
        // Only this walk's own index may be written as a back-reference. Any other mark belongs
        // to a write in progress further out (script run by an XML toString measuring a store):
        // its indexes mean nothing here, and taking the object over would spoil that write.
        if (o->mark > w->seen.count || w->seen.objects[o->mark - 1] != o) {
            fail(w, STORE_WRITE_NESTED);
            return;
        }
        const uint8_t b[4] = {STORE_TAG_OBJECT, STORE_OBJECT_BACKREF, static_cast<uint8_t>(o->mark),
                              static_cast<uint8_t>(o->mark >> 8)};
        put_bytes(w, b, sizeof b);
        return;
    }
    begin_object(w, stack, o);
}

}  // namespace

void value_writer_init(ValueWriter* w, EngineHeap* heap, uint8_t* out, uint32_t capacity, WorkMeter* meter) {
    *w = ValueWriter{};
    w->heap = heap;
    w->meter = meter;
    w->out = out;
    w->out_end = out != nullptr ? out + capacity : nullptr;
}

uint32_t value_serialize(const ScriptValue* v, ValueWriter* w) {
    if (w->error != STORE_WRITE_OK) return 0;
    const uint64_t start = w->size;
    WriteStack stack{w->heap, nullptr, 0, 0};
    put_value(w, &stack, v);
    while (stack.count != 0 && w->error == STORE_WRITE_OK) {
        WriteFrame* f = &stack.frames[stack.count - 1];
        if (f->next == f->element_count && f->members_begun == 0) {
            f->members_begun = 1;
            put_u16(w, f->count - f->element_count);
        }
        if (f->next == f->count) {
            stack_pop(&stack);
            continue;
        }
        WriteItem* item = &f->items[f->next++];
        if (item->name != nullptr) put_text(w, item->name);
        // May push a frame (and move the frame array): `f` is not used after this.
        put_value(w, &stack, &item->value);
    }
    stack_free(&stack);
    if (w->error != STORE_WRITE_OK) return 0;
    return static_cast<uint32_t>(w->size - start);
}

void value_writer_finish(ValueWriter* w) {
    ValueWriterSeen* seen = &w->seen;
    // Every mark first: a release below may destroy objects, but none of them is touched again.
    for (uint32_t i = 0; i < seen->count; ++i) seen->objects[i]->mark = 0;
    for (uint32_t i = 0; i < seen->count; ++i) object_release(seen->objects[i]);
    heap_free_block(seen->objects);
    *seen = ValueWriterSeen{};
}

uint32_t value_store_write(ScriptObject* root, uint8_t* buffer, uint32_t capacity, WorkMeter* meter, int32_t* error) {
    if (error != nullptr) *error = STORE_WRITE_OK;
    if (root == nullptr || root->runtime == nullptr) return 0;
    if (buffer != nullptr && capacity < VALUE_STORE_HEADER_SIZE) return 0;
    ScriptValue v = value_undefined();
    v.tag = VALUE_OBJECT;
    v.object = root;  // borrowed: value_serialize only reads it
    // A record too short to be stored is written before its size is known: what it overwrote is
    // put back, so that a refused store leaves the buffer as it was.
    uint8_t saved[5] = {};
    const uint32_t saved_count = buffer != nullptr ? min_u32(capacity - VALUE_STORE_HEADER_SIZE, sizeof saved) : 0;
    if (saved_count != 0) std::memcpy(saved, buffer + VALUE_STORE_HEADER_SIZE, saved_count);
    ValueWriter w;
    value_writer_init(&w, root->runtime->context->heap, buffer != nullptr ? buffer + VALUE_STORE_HEADER_SIZE : nullptr,
                      buffer != nullptr ? capacity - VALUE_STORE_HEADER_SIZE : 0, meter);
    const uint32_t record = value_serialize(&v, &w);
    const uint32_t table_size = w.seen.count + 1;
    if (error != nullptr) *error = w.error;
    value_writer_finish(&w);
    // An empty plain object makes a 5-byte record: nothing worth storing.
    if (record < 6) {
        if (record != 0 && saved_count != 0) std::memcpy(buffer + VALUE_STORE_HEADER_SIZE, saved, saved_count);
        return 0;
    }
    if (buffer != nullptr) {
        buffer[0] = 'P';
        buffer[1] = 'X';
        buffer[2] = 'S';
        buffer[3] = VALUE_STORE_VERSION;
        put_u32(buffer + 4, table_size);
    }
    return record + VALUE_STORE_HEADER_SIZE;
}
