/*
 * Holds the element storage of script Arrays and answers member reads and writes for them, so that
 * "length" and numeric names behave as members through the class descriptor's hooks. Elements sit
 * in a heap block whose capacity is a power of two, and the length is set within that capacity.
 * Every path that changes the elements, or hands out a writable pointer to one, increases the
 * array's change count. An optional index of the objects the array holds answers membership tests,
 * and it is trusted only while its recorded count equals the array's, being remade lazily
 * otherwise.
 */
#include "runtime/array_storage.h"

#include <cstring>
#include <utility>

#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"

namespace {

inline ArrayObject* as_array(ScriptObject* o) { return reinterpret_cast<ArrayObject*>(o); }
// The array, about to be changed (or handed out so that someone may change it).
inline ArrayObject* changing(ScriptObject* o) {
    // The index check in index_current compares this count, so bumping it here invalidates any
    // object index even if the caller only reads through the pointer it gets.
    ArrayObject* a = as_array(o);
    a->changes += 1;
    return a;
}

// "length" is found by its full hash first and then by the active profile's name comparison, so
// "LENGTH" is the length below version 7 and an ordinary member from 7.
bool is_length_name(const char* name, uint32_t hash, RuntimeContext* context) {
    // Computed once on first call; a name whose full hash differs is rejected without any string
    // comparison.
    static const uint32_t kLengthHash = name_hash("length");
    if (hash != kLengthHash) return false;
    NameEqualsFn eq = context->profile.name_equals;
    return eq != nullptr ? eq(name, "length") != 0 : name_equals_exact(name, "length") != 0;
}

// Smallest power of two not below n, at least 1: n=5 gives 8, n=9 gives 16, n=0 gives 1.
uint32_t capacity_for(uint32_t n) {
    uint32_t c = 1;
    while (c < n) c <<= 1;
    return c;
}

// Walks from the top down and leaves each slot undefined, but never changes the length; callers
// shrink or keep the length themselves.
void release_range(ArrayObject* a, uint32_t from, uint32_t to) {
    a->changes += 1;
    for (uint32_t i = to; i > from; --i) {
        value_release(&a->elements[i - 1]);
        a->elements[i - 1] = value_undefined();
    }
}

void array_destroy(ScriptObject* o) {
    ArrayObject* a = as_array(o);
    // The object index is freed first; it only points at elements and holds no references of its
    // own.
    heap_free_block(a->object_index);
    a->object_index = nullptr;
    release_range(a, 0, a->length);
    heap_free_block(a->elements);
    a->elements = nullptr;
    a->length = 0;
    a->capacity = 0;
}

// Returns 1 when the name is a member (out may be null to test only that) and 0 otherwise, so
// indexes at or past the length fall through to ordinary members.
int array_get(ScriptObject* o, const char* name, uint32_t hash, ScriptValue* out) {
    ArrayObject* a = as_array(o);
    if (is_length_name(name, hash, o->runtime->context)) {
        if (out != nullptr) value_set_int(out, a->length);
        return 1;
    }
    int64_t i = 0;
    if (!array_parse_index(name, &i) || i < 0 || i >= a->length) return 0;
    if (out != nullptr) value_copy(out, &a->elements[i]);
    return 1;
}

int array_set(ScriptObject* o, const char* name, uint32_t hash, const ScriptValue* value) {
    ArrayObject* a = changing(o);
    if (is_length_name(name, hash, o->runtime->context)) {
        // A negative length has no meaning; it empties the array.
        int32_t n = value_to_int(value, o->runtime->context);
        // Elements above the new length are released before the resize, because shrinking within
        // capacity only lowers the length and would otherwise keep their references.
        if (n < 0) n = 0;
        const uint32_t length = static_cast<uint32_t>(n);
        if (length < a->length) release_range(a, length, a->length);
        array_resize(o, length);
        return 1;
    }
    int64_t i = 0;
    // Only names parsed as whole numbers in [0, ARRAY_MAX_LENGTH) are elements; "-1" or
    // "4294967296" go back to ordinary member handling by returning 0.
    if (!array_parse_index(name, &i) || i < 0 || i >= static_cast<int64_t>(ARRAY_MAX_LENGTH)) return 0;
    const auto index = static_cast<uint32_t>(i);
    // Grown first, then stored: a copy of the value cannot be lost when the heap refuses.
    if (index >= a->length && !array_resize(o, index + 1)) return 1;
    a->changes += 1;
    value_copy(&a->elements[index], value);
    return 1;
}

// for-in over an Array visits its indexes as numbers.
void array_enumerate(ScriptObject* o, ExecContext* x) {
    ArrayObject* a = as_array(o);
    for (uint32_t i = 0; i < a->length; ++i) {
        // Stops at the first push the VM refuses, leaving the indexes pushed so far.
        if (!vm_push_int(x, static_cast<int32_t>(i))) return;
    }
}

void array_mark(ScriptObject* o) {
    ArrayObject* a = as_array(o);
    for (uint32_t i = a->length; i > 0; --i) {
        if (a->elements[i - 1].tag == VALUE_OBJECT) gc_mark(a->elements[i - 1].object);
    }
}

// Releases every element while leaving length and storage, which drops the references the array
// holds to other objects.
void array_break_links(ScriptObject* o) { array_clear(o); }

}  // namespace

const ClassDescriptor kArrayClass = {sizeof(ArrayObject), array_destroy, array_get,        array_set,
                                     array_enumerate,     array_mark,    array_break_links};

// Identity of the descriptor pointer decides, so only objects made by array_new with kArrayClass
// count as arrays.
bool array_is_array(const ScriptObject* o) { return o != nullptr && o->cls == &kArrayClass; }

ScriptObject* array_new(ScriptRuntime* runtime, uint32_t count) {
    ScriptObject* o = object_alloc(&kArrayClass, runtime);
    if (o == nullptr) return nullptr;
    if (count != 0 && !array_resize(o, count)) {
        object_release(o);
        return nullptr;
    }
    // Before the prototype is registered in builtins this is null, and the array then gets neither
    // prototype nor constructor.
    ScriptObject* prototype = runtime->builtins.array_prototype;
    object_set_proto(o, prototype);
    if (prototype != nullptr) object_set_constructor(o, prototype->constructor);
    return o;
}

uint32_t array_length(ScriptObject* array) { return array_is_array(array) ? as_array(array)->length : 0; }

ScriptValue* array_element(ScriptObject* array, uint32_t index) {
    if (!array_is_array(array) || index >= as_array(array)->length) return nullptr;
    // Goes through changing() because the caller may write through the returned pointer.
    return &changing(array)->elements[index];
}

// Read-only access; unlike array_element it leaves the change count alone, so a current object
// index stays usable.
ScriptObject* array_object_at(ScriptObject* array, uint32_t index) {
    if (!array_is_array(array) || index >= as_array(array)->length) return nullptr;
    const ScriptValue& v = as_array(array)->elements[index];
    return v.tag == VALUE_OBJECT ? v.object : nullptr;
}

int array_resize(ScriptObject* array, uint32_t n) {
    if (!array_is_array(array)) return 0;
    ArrayObject* a = changing(array);
    // The clamp is silent, so a caller that needs an exact length compares it afterwards, as
    // array_insert_object does.
    if (n > ARRAY_MAX_LENGTH) n = ARRAY_MAX_LENGTH;
    // Within capacity only the length moves; a shrink here releases nothing.
    if (n <= a->capacity) {
        a->length = static_cast<uint16_t>(n);
        return 1;
    }
    const uint32_t capacity = capacity_for(n);
    auto* elements =
        static_cast<ScriptValue*>(heap_alloc_zeroed(array->runtime->context->heap, sizeof(ScriptValue) * capacity));
    // On refusal the old storage and length stay as they were, though the change count has already
    // moved.
    if (elements == nullptr) return 0;
    // Plain copies move the elements' references with them.
    if (a->length != 0) std::memcpy(elements, a->elements, sizeof(ScriptValue) * a->length);
    heap_free_block(a->elements);
    a->elements = elements;
    a->length = static_cast<uint16_t>(n);
    a->capacity = static_cast<uint16_t>(capacity);
    return 1;
}

void array_set_int(ScriptObject* array, uint32_t index, int32_t value) {
    ScriptValue* slot = array_element(array, index);
    if (slot != nullptr) value_set_int(slot, value);
}

void array_clear(ScriptObject* array) {
    // The length is kept; every element becomes undefined. write_back in the sort depends on this
    // before refilling.
    if (array_is_array(array)) release_range(as_array(array), 0, as_array(array)->length);
}

// An open-addressed table of the objects an array holds, each with the number of elements that
// hold it; a key whose count fell to 0 keeps its slot until the table is made again.
struct ArrayObjectIndex {
    // Compared with ArrayObject::changes; any mismatch makes the whole table stale.
    uint32_t changes;   // the array's change count the table answers for
    uint32_t capacity;  // slots, a power of two
    // Includes keys whose count fell to 0, so it never decreases until the table is remade.
    uint32_t used;      // slots with a key
    struct Slot {
        const ScriptObject* key;
        uint32_t count;
    } slots[1];
};

namespace {

ArrayObjectIndex::Slot* index_slot(ArrayObjectIndex* index, const ScriptObject* key) {
    // Multiplies the pointer by a 64-bit odd constant and takes the top 32 bits as the start slot,
    // then probes linearly. The loop ends because the table is kept at most half full, so an empty
    // slot always exists.
    uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * UINT64_C(0x9E3779B97F4A7C15);
    for (uint32_t i = static_cast<uint32_t>(h >> 32);; ++i) {
        ArrayObjectIndex::Slot* slot = &index->slots[i & (index->capacity - 1)];
        if (slot->key == key || slot->key == nullptr) return slot;
    }
}

void index_count(ArrayObjectIndex* index, const ScriptObject* key) {
    ArrayObjectIndex::Slot* slot = index_slot(index, key);
    if (slot->key == nullptr) {
        slot->key = key;
        index->used += 1;
    }
    slot->count += 1;
}

// Makes the index again from the elements, with room for `room` more keys before it is full
// (half its slots); false when the heap refused (the array then has none).
bool index_rebuild(ArrayObject* a, uint32_t room) {
    heap_free_block(a->object_index);
    a->object_index = nullptr;
    uint32_t capacity = 16;
    while (capacity < 2 * (uint32_t{a->length} + room)) capacity <<= 1;
    const size_t bytes = sizeof(ArrayObjectIndex) + sizeof(ArrayObjectIndex::Slot) * (capacity - 1);
    auto* index = static_cast<ArrayObjectIndex*>(heap_alloc_zeroed(a->header.runtime->context->heap, bytes));
    if (index == nullptr) return false;
    index->capacity = capacity;
    for (uint32_t i = 0; i < a->length; ++i) {
        if (a->elements[i].tag == VALUE_OBJECT) index_count(index, a->elements[i].object);
    }
    // Stamped after counting so the table answers for exactly the elements just scanned.
    index->changes = a->changes;
    a->object_index = index;
    return true;
}

bool index_current(const ArrayObject* a) {
    return a->object_index != nullptr && a->object_index->changes == a->changes;
}

}  // namespace

bool array_holds_object(ScriptObject* array, const ScriptObject* o) {
    if (!array_is_array(array) || o == nullptr) return false;
    ArrayObject* a = as_array(array);
    if (!index_current(a)) {
        // Room 16 lets a few inserts follow without another rebuild. When the heap refuses, a
        // linear scan answers instead.
        if (!index_rebuild(a, 16)) {
            for (uint32_t i = 0; i < a->length; ++i) {
                if (a->elements[i].tag == VALUE_OBJECT && a->elements[i].object == o) return true;
            }
            return false;
        }
    }
    const ArrayObjectIndex::Slot* slot = index_slot(a->object_index, o);
    // A zero count means the key was removed but still occupies its slot.
    return slot->key == o && slot->count != 0;
}

uint32_t array_changes(ScriptObject* array) { return array_is_array(array) ? as_array(array)->changes : 0; }

bool array_insert_object(ScriptObject* array, uint32_t index, ScriptObject* o) {
    if (!array_is_array(array) || index > as_array(array)->length) return false;
    ArrayObject* a = as_array(array);
    // Read before the resize, which bumps the change count and would make the index look stale.
    const bool current = index_current(a);
    const uint32_t length = a->length;
    // The length check catches the ARRAY_MAX_LENGTH clamp, when the resize succeeds without adding
    // a slot.
    if (!array_resize(array, length + 1) || a->length != length + 1) return false;
    // Plain copies move the elements' references with them; the slot left holds nothing.
    std::memmove(&a->elements[index + 1], &a->elements[index], sizeof(ScriptValue) * (length - index));
    // Cleared before value_set_object so that setting does not release the value just moved to
    // index+1.
    a->elements[index] = value_undefined();
    value_set_object(&a->elements[index], o);
    if (!current) return true;
    a->object_index->changes = a->changes;
    // The test uses used+1 even when o is already a key, so it may rebuild one step early but
    // never exceeds half full.
    if (2 * (a->object_index->used + 1) > a->object_index->capacity) {
        // Doubled room: made again once per doubling, so appends stay constant in the mean.
        index_rebuild(a, a->length);
    } else {
        index_count(a->object_index, o);
    }
    return true;
}

void array_remove_element(ScriptObject* array, uint32_t index) {
    if (!array_is_array(array) || index >= as_array(array)->length) return;
    ArrayObject* a = as_array(array);
    const bool current = index_current(a);
    const uint32_t length = a->length;
    // A bitwise copy that takes over the element's reference, so the memmove may overwrite its
    // slot.
    ScriptValue removed = a->elements[index];
    std::memmove(&a->elements[index], &a->elements[index + 1], sizeof(ScriptValue) * (length - 1 - index));
    // Cleared so the shrink below leaves no second copy of the last element in the storage past
    // the length.
    a->elements[length - 1] = value_undefined();
    array_resize(array, length - 1);
    if (current) {
        a->object_index->changes = a->changes;
        if (removed.tag == VALUE_OBJECT) index_slot(a->object_index, removed.object)->count -= 1;
    }
    // Released only once the array and its index agree, after every step that uses the array.
    value_release(&removed);
}

void array_swap_elements(ScriptObject* a, ScriptObject* b) {
    if (!array_is_array(a) || !array_is_array(b) || a == b) return;
    // Both counts move, so neither object index answers for the elements it no longer has.
    ArrayObject* x = changing(a);
    ArrayObject* y = changing(b);
    // Object indexes are not swapped; the bumped counts above make both stale.
    std::swap(x->length, y->length);
    std::swap(x->capacity, y->capacity);
    std::swap(x->elements, y->elements);
}

bool array_remove_object(ScriptObject* array, const ScriptObject* o) {
    if (!array_is_array(array)) return false;
    const ArrayObject* a = as_array(array);
    for (uint32_t i = 0; i < a->length; ++i) {
        // Removes the first matching element only; further copies of o remain.
        if (a->elements[i].tag == VALUE_OBJECT && a->elements[i].object == o) {
            array_remove_element(array, i);
            return true;
        }
    }
    return false;
}

int array_parse_index(const char* name, int64_t* out) {
    *out = 0;
    if (name == nullptr) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(name);
    while (char_is_space(*p)) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (*p == 0) return 0;
    int64_t value = 0;
    for (; *p != 0; ++p) {
        if (*p < '0' || *p > '9') return 0;
        // Digits past 4294967295 stop accumulating, so the value cannot overflow; any larger
        // number becomes 4294967296, out of every array range but still reported as numeric. "007"
        // gives 7, "-3" gives -3 and 1, "+" or "" give 0.
        if (value <= INT64_C(0xFFFFFFFF)) value = value * 10 + (*p - '0');
    }
    if (value > INT64_C(0xFFFFFFFF)) value = INT64_C(0x100000000);
    *out = negative ? -value : value;
    return 1;
}

void array_install_hooks(ScriptHooks* hooks) {
    // Lets code outside this file create and read arrays through the hooks table without linking
    // to these functions directly.
    hooks->array_new = array_new;
    hooks->array_length = array_length;
    hooks->array_element = array_element;
}
