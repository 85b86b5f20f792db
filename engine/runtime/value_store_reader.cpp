// Reading the value store: the header check and the walk that rebuilds an object graph from
// value records.
//
// The data is outside input (a file, a PNG chunk). Every read is checked against the end; a
// record that is cut short or malformed ends the reading, and what was read so far stays in the
// objects. Objects are rebuilt with an explicit stack of frames in the engine heap, and each
// object's value reaches its holder (member or element) only once its own body has been read, so
// setters and watchers see it whole.
#include "runtime/value_store.h"

#include <algorithm>
#include <cstring>

#include "runtime/array_storage.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"

namespace {

// The smallest object in the data: its value's tag, the new-object byte and the class byte.
constexpr uint32_t kMinObjectBytes = 3;

struct ReadFrame {
    ScriptValue self;  // the object being read (one reference), handed on when complete
    uint32_t elements_left;
    uint32_t element_index;
    uint32_t members_left;
    uint8_t is_array;  // elements go into Array storage
    uint8_t members_begun;
    // Where the value of a nested object goes once that object is complete.
    const char* pending_name;  // a member name inside the data; null: the element pending_index
    uint32_t pending_index;
};

struct ReadStack {
    EngineHeap* heap;
    ReadFrame* frames;
    uint32_t count;
    uint32_t capacity;
};

uint32_t left(const ValueReader* r) { return r->pos < r->length ? r->length - r->pos : 0; }

void end_reading(ValueReader* r) {
    r->ended = 1;
    r->pos = r->length;
}

uint32_t get_u16(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }

uint32_t get_u32(const uint8_t* p) { return get_u16(p) | (get_u16(p + 2) << 16); }

uint64_t get_u64(const uint8_t* p) { return uint64_t{get_u32(p)} | (uint64_t{get_u32(p + 4)} << 32); }

bool is_array_object(const ScriptObject* o) {
    const ScriptRuntime* rt = o->runtime;
    return rt->builtins.array_class != nullptr && o->cls == rt->builtins.array_class;
}

// A text ending in a zero byte inside the data; null (and the reading ended) when it has none, or
// when the meter ended the search (looked for a piece at a time).
const char* read_name(ValueReader* r) {
    const uint8_t* start = r->data + r->pos;
    const size_t total = left(r);
    const void* zero = nullptr;
    WorkMeter::Loop named(r->meter, "value_store.text");
    PassLook look(r->meter);
    for (size_t from = 0; zero == nullptr && from < total; from += WorkMeter::kPassBytesPerStep) {
        if (!look.goes_on(from)) break;
        zero = std::memchr(start + from, 0, std::min(total - from, WorkMeter::kPassBytesPerStep));
    }
    if (zero == nullptr) {
        end_reading(r);
        return nullptr;
    }
    r->pos = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - r->data) + 1;
    return reinterpret_cast<const char*>(start);
}

ScriptObject* make_array(ValueReader* r, uint32_t count) {
    ScriptRuntime* rt = r->runtime;
    const ScriptHooks* h = rt->hooks;
    if (h == nullptr || h->array_new == nullptr || h->array_length == nullptr || h->array_element == nullptr) {
        return nullptr;
    }
    // Elements past the Array's maximum length are read and dropped.
    ScriptObject* a = h->array_new(rt, count < ARRAY_MAX_LENGTH ? count : ARRAY_MAX_LENGTH);
    if (a != nullptr && !is_array_object(a)) {
        // The hook's storage is not the registered Array class: its elements cannot be reached
        // safely, so the object stays a plain holder of members.
        object_release(a);
        return new_plain_object(rt);
    }
    return a;
}

ScriptObject* make_date(ValueReader* r, const uint8_t* p) {
    ScriptRuntime* rt = r->runtime;
    if (rt->hooks == nullptr || rt->hooks->date_from_fields == nullptr) return new_plain_object(rt);
    const int32_t fields[8] = {static_cast<int32_t>(get_u16(p)),    p[2], p[3], p[4], p[5], p[6], p[7],
                               static_cast<int32_t>(get_u16(p + 8))};
    return rt->hooks->date_from_fields(rt, fields);
}

ScriptObject* make_xml(ValueReader* r, const uint8_t* text, uint32_t length) {
    ScriptRuntime* rt = r->runtime;
    if (rt->hooks == nullptr || rt->hooks->xml_from_text == nullptr) return new_plain_object(rt);
    StringRef s(string_new(reinterpret_cast<const char*>(text), length, rt->context->heap));
    if (!s) return nullptr;
    return rt->hooks->xml_from_text(rt, s.get());
}

// A new-object record: class byte and class data. Returns the object (the table's reference) and
// fills the frame's counts, or null with the reading ended.
ScriptObject* read_new_object(ValueReader* r, ReadFrame* frame) {
    if (left(r) < 2 || r->table_count >= r->table_capacity) {
        // Cut short, or more objects than the header announced: nothing after this can be
        // attributed to the right object.
        end_reading(r);
        return nullptr;
    }
    const uint8_t cls = r->data[r->pos + 1];
    r->pos += 2;
    ScriptObject* o = nullptr;
    switch (cls) {
        case STORE_CLASS_ARRAY: {
            if (left(r) < 2) break;
            const uint32_t count = get_u16(r->data + r->pos);
            r->pos += 2;
            o = make_array(r, count);
            if (o == nullptr && !r->ended) {
                // No Array storage in this player: the elements are read and dropped.
                o = new_plain_object(r->runtime);
            }
            frame->elements_left = count;
            frame->is_array = (o != nullptr && is_array_object(o)) ? 1 : 0;
            break;
        }
        case STORE_CLASS_DATE:
            if (left(r) < 12) break;
            o = make_date(r, r->data + r->pos);
            r->pos += 12;
            break;
        case STORE_CLASS_XML: {
            if (left(r) < 2) break;
            const uint32_t length = get_u16(r->data + r->pos);
            if (left(r) - 2 < length) break;
            o = make_xml(r, r->data + r->pos + 2, length);
            r->pos += 2 + length;
            break;
        }
        default:
            o = new_plain_object(r->runtime);
            break;
    }
    if (o == nullptr) {
        end_reading(r);
        return nullptr;
    }
    // Stored before its members are read, so that they can refer back to it.
    r->table[r->table_count++] = o;
    return o;
}

// One value record. A new object comes back in `out` with its body still to read: the return
// value is then true and `frame` describes what follows.
bool read_value(ValueReader* r, ScriptValue* out, ReadFrame* frame) {
    value_set_undefined(out);
    if (left(r) == 0) return false;
    const uint8_t tag = r->data[r->pos++];
    switch (tag) {
        case STORE_TAG_UNDEFINED:
            return false;
        case STORE_TAG_NULL:
            value_set_null(out);
            return false;
        case STORE_TAG_STRING: {
            const char* text = read_name(r);
            if (text == nullptr) return false;
            const uint32_t length =
                static_cast<uint32_t>(r->data + r->pos - 1 - reinterpret_cast<const uint8_t*>(text));
            ScriptString* s = nullptr;
            {
                WorkMeter::Loop named(r->meter, "value_store.text");
                s = string_new_looking(text, length, r->runtime->context->heap, r->meter);
            }
            if (s == nullptr) {
                end_reading(r);
                return false;
            }
            value_set_string(out, s);
            string_release(s);
            return false;
        }
        case STORE_TAG_NUMBER:
            if (left(r) < 8) break;
            value_set_number(out, fixed_from_raw(static_cast<int64_t>(get_u64(r->data + r->pos))));
            r->pos += 8;
            return false;
        case STORE_TAG_BOOLEAN:
            if (left(r) < 1) break;
            value_set_bool(out, r->data[r->pos++] != 0);
            return false;
        case STORE_TAG_DOUBLE: {
            if (left(r) < 8) break;
            const uint64_t bits = get_u64(r->data + r->pos);
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            Fixed32 n;
            fixed_from_double(&n, d);
            value_set_number(out, n);
            r->pos += 8;
            return false;
        }
        case STORE_TAG_OBJECT: {
            if (left(r) == 0) return false;
            const uint8_t kind = r->data[r->pos];
            if (kind == STORE_OBJECT_BACKREF) {
                if (left(r) < 3) break;
                const uint32_t index = get_u16(r->data + r->pos + 1);
                r->pos += 3;
                // Only objects already made: a forward or outside index gives no object.
                if (index >= 1 && index - 1 < r->table_count) value_set_object(out, r->table[index - 1]);
                return false;
            }
            if (kind == STORE_OBJECT_NONE) {
                r->pos += 1;
                return false;
            }
            *frame = ReadFrame{};
            ScriptObject* o = read_new_object(r, frame);
            if (o == nullptr) return false;
            value_set_object(out, o);
            return true;
        }
        default:
            // Unknown tags have no payload this reader knows of.
            return false;
    }
    // A payload that runs past the end.
    end_reading(r);
    return false;
}

bool stack_push(ReadStack* s, const ReadFrame& frame) {
    if (s->count == s->capacity) {
        const uint32_t capacity = s->capacity == 0 ? 16 : s->capacity * 2;
        void* grown = heap_realloc(s->heap, s->frames, sizeof(ReadFrame) * capacity);
        if (grown == nullptr) return false;
        s->frames = static_cast<ReadFrame*>(grown);
        s->capacity = capacity;
    }
    s->frames[s->count++] = frame;
    return true;
}

// Hands a complete value to the frame's pending place; consumes the value.
void deliver(ValueReader* r, ReadFrame* f, ScriptValue* v) {
    ScriptObject* o = f->self.object;
    if (f->pending_name != nullptr) {
        // Assignment, so that watchers, setters and class set hooks apply.
        object_set_member(o, f->pending_name, v);
    } else if (f->is_array) {
        const ScriptHooks* h = r->runtime->hooks;
        // The length is asked again: script run by an earlier assignment may have changed it.
        if (f->pending_index < h->array_length(o)) {
            ScriptValue* slot = h->array_element(o, f->pending_index);
            if (slot != nullptr) {
                value_move(slot, v);
                return;
            }
        }
    }
    value_release(v);
}

}  // namespace

int value_reader_init(ValueReader* r, ScriptRuntime* runtime, const uint8_t* data, uint32_t length, uint32_t pos,
                      uint32_t object_capacity, WorkMeter* meter) {
    *r = ValueReader{};
    r->runtime = runtime;
    r->meter = meter;
    r->data = data;
    r->length = length;
    r->pos = pos < length ? pos : length;
    // The header counts the root's table entry as well: a table size of 1 holds no object. The
    // count is not trusted beyond what the data can hold and what back-references can name.
    uint32_t capacity = object_capacity == 0 ? 0 : object_capacity - 1;
    const uint32_t fit = (length - r->pos) / kMinObjectBytes;
    if (capacity > fit) capacity = fit;
    if (capacity > VALUE_STORE_MAX_OBJECTS) capacity = VALUE_STORE_MAX_OBJECTS;
    if (capacity != 0) {
        r->table =
            static_cast<ScriptObject**>(heap_alloc_zeroed(runtime->context->heap, sizeof(ScriptObject*) * capacity));
        if (r->table == nullptr) return 0;
    }
    r->table_capacity = capacity;
    return 1;
}

void value_deserialize(ScriptValue* out, ValueReader* r) {
    ReadFrame frame{};
    if (!read_value(r, out, &frame)) return;
    ReadStack stack{r->runtime->context->heap, nullptr, 0, 0};
    WorkMeter::Loop named(r->meter, "value_store.frames");
    value_move(&frame.self, out);
    if (!stack_push(&stack, frame)) {
        end_reading(r);
        value_move(out, &frame.self);
        return;
    }
    while (stack.count != 0) {
        ReadFrame* f = &stack.frames[stack.count - 1];
        if (r->ended || r->runtime->aborted || (r->meter != nullptr && !r->meter->step())) {
            f->elements_left = 0;
            f->members_left = 0;
            f->members_begun = 1;
        }
        ScriptValue v = value_undefined();
        ReadFrame child{};
        bool nested = false;
        if (f->elements_left != 0) {
            if (left(r) == 0) {
                f->elements_left = 0;
                continue;
            }
            f->elements_left -= 1;
            f->pending_name = nullptr;
            f->pending_index = f->element_index++;
            nested = read_value(r, &v, &child);
        } else if (f->members_begun == 0) {
            f->members_begun = 1;
            if (left(r) >= 2) {
                f->members_left = get_u16(r->data + r->pos);
                r->pos += 2;
            }
            continue;
        } else if (f->members_left != 0 && left(r) != 0) {
            f->members_left -= 1;
            const char* name = read_name(r);
            if (name == nullptr) continue;
            f->pending_name = name;
            nested = read_value(r, &v, &child);
        } else {
            // Complete: its value goes to the frame below, or out for the outermost one.
            ScriptValue self = f->self;
            stack.count -= 1;
            if (stack.count == 0) {
                *out = self;
            } else {
                deliver(r, &stack.frames[stack.count - 1], &self);
            }
            continue;
        }
        if (!nested) {
            deliver(r, f, &v);
            continue;
        }
        value_move(&child.self, &v);
        if (!stack_push(&stack, child)) {
            // The object stays as far as it was read.
            end_reading(r);
            deliver(r, &stack.frames[stack.count - 1], &child.self);
        }
    }
    heap_free_block(stack.frames);
}

void value_reader_finish(ValueReader* r) {
    for (uint32_t i = 0; i < r->table_count; ++i) object_release(r->table[i]);
    heap_free_block(r->table);
    r->table = nullptr;
    r->table_count = 0;
    r->table_capacity = 0;
}

ScriptObject* value_store_read(ScriptRuntime* runtime, const uint8_t* data, uint32_t length, WorkMeter* meter) {
    if (runtime == nullptr || data == nullptr || length < VALUE_STORE_HEADER_SIZE) return nullptr;
    if (data[0] != 'P' || data[1] != 'X' || data[2] != 'S' || data[3] != VALUE_STORE_VERSION) return nullptr;
    ValueReader r;
    if (!value_reader_init(&r, runtime, data, length, VALUE_STORE_HEADER_SIZE, get_u32(data + 4), meter)) {
        return nullptr;
    }
    ValueGuard root;
    value_deserialize(root.get(), &r);
    const bool stopped = meter != nullptr && meter->stopped();
    ScriptObject* result = root->tag == VALUE_OBJECT && !stopped ? object_retain(root->object) : nullptr;
    value_reader_finish(&r);
    return result;
}
