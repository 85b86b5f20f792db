#include "runtime/array_sort.h"

#include <cstring>

#include "runtime/array_storage.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"

namespace {

// Keeps an object alive for a scope (the array being sorted, the compare function): script run
// by a comparison may drop every other reference to them.
class ObjectHold {
public:
    ObjectHold() = default;
    ObjectHold(const ObjectHold&) = delete;
    ObjectHold& operator=(const ObjectHold&) = delete;
    ~ObjectHold() { object_release(o_); }
    // Takes over a reference the caller owns.
    void adopt(ScriptObject* o) {
        object_release(o_);
        o_ = o;
    }
    ScriptObject* get() const { return o_; }

private:
    ScriptObject* o_ = nullptr;
};

// An engine heap block freed at scope exit.
template <typename T>
class HeapArray {
public:
    HeapArray(EngineHeap* heap, uint32_t count) {
        // One element at least: a zero-byte request says nothing about success.
        p_ = static_cast<T*>(heap_alloc_zeroed(heap, sizeof(T) * (count != 0 ? count : 1)));
    }
    ~HeapArray() { heap_free_block(p_); }
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    T* get() const { return p_; }
    T& operator[](uint32_t i) const { return p_[i]; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// One comparison key: a member name's key (null: the element itself) and the flags it compares
// with.
struct SortKey {
    const MemberKey* field;
    uint32_t flags;
};

struct SortRequest {
    ScriptObject* compare;  // callable object or null; held by the caller
    const SortKey* keys;
    uint32_t key_count;
    uint32_t outcome_flags;  // SORT_UNIQUE, SORT_RETURN_INDEXED_ARRAY
    bool zero_on_failure;    // sortOn answers 0 when it could not sort
};

enum class SortStatus { kSorted, kNotUnique, kStopped };

// Copies of the elements taken before the first comparison, each holding its own reference, so
// that nothing a comparison does to the array can free or move a value being compared.
class Snapshot {
public:
    Snapshot(ScriptObject* array, EngineHeap* heap) : count_(array_length(array)), values_(heap, count_) {
        if (!values_) return;
        for (uint32_t i = 0; i < count_; ++i) value_copy(&values_[i], array_element(array, i));
    }
    ~Snapshot() {
        if (!values_) return;
        for (uint32_t i = 0; i < count_; ++i) value_release(&values_[i]);
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    bool ok() const { return static_cast<bool>(values_); }
    uint32_t count() const { return count_; }
    ScriptValue* at(uint32_t i) const { return &values_[i]; }

private:
    uint32_t count_;
    HeapArray<ScriptValue> values_;  // zero-filled: undefined
};

// The keys in order; the first that does not call the two equal decides. A field is read from
// both elements by its key, each link of their chains and each piece of a long name compared a
// step of `meter`; texts are compared a piece at a time too. Once the
// meter ends a read or a comparison the answer is 0 (the caller asks the meter).
int32_t compare_values(const SortRequest& r, const ScriptValue* a, const ScriptValue* b, RuntimeContext* context,
                       WorkMeter* meter) {
    for (uint32_t k = 0; k < r.key_count; ++k) {
        const SortKey& key = r.keys[k];
        int32_t c = 0;
        if (key.field == nullptr) {
            c = value_compare_for_sort(a, b, r.compare, key.flags, context, meter);
        } else if (a->tag == VALUE_OBJECT && b->tag == VALUE_OBJECT) {
            ValueGuard va;
            ValueGuard vb;
            object_get_member_key(a->object, a->object, *key.field, meter, va.get(), nullptr);
            if (!meter->stopped()) object_get_member_key(b->object, b->object, *key.field, meter, vb.get(), nullptr);
            if (meter->stopped()) return 0;
            c = value_compare_for_sort(va.get(), vb.get(), r.compare, key.flags, context, meter);
        }
        if (c != 0 || meter->stopped()) return c;
    }
    return 0;
}

// Bottom-up merge sort of order[0 .. n) (filled here) by the request's comparison, ascending and
// stable. It makes at most n·⌈log2 n⌉ comparisons whatever the comparison answers, and reads the
// snapshot only through indexes below n. Any correct sort compares every pair that ends up
// adjacent, so UNIQUESORT sees each pair of equal elements. Every element placed in a pass is a
// step toward the net, and the sort ends where the net says so, its order left as it was.
SortStatus merge_sort(const SortRequest& r, const Snapshot& values, uint32_t* order, uint32_t* scratch,
                      ScriptRuntime* runtime, RuntimeContext* context, WorkMeter* meter) {
    WorkMeter::Loop named(meter, "array.sort_merge");
    const uint32_t n = values.count();
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    uint32_t* from = order;
    uint32_t* to = scratch;
    for (uint32_t width = 1; width < n; width *= 2) {
        for (uint32_t lo = 0; lo < n; lo += 2 * width) {
            const uint32_t mid = lo + width < n ? lo + width : n;
            const uint32_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            uint32_t i = lo;
            uint32_t j = mid;
            uint32_t k = lo;
            while (i < mid && j < hi) {
                const int32_t c = compare_values(r, values.at(from[i]), values.at(from[j]), context, meter);
                // A comparison that aborted the player (its compare function, a conversion, the
                // stop) ends the sort.
                if (!meter->step() || runtime->aborted != 0) return SortStatus::kStopped;
                if (c == 0 && (r.outcome_flags & SORT_UNIQUE) != 0) return SortStatus::kNotUnique;
                to[k++] = c <= 0 ? from[i++] : from[j++];
            }
            if (!meter->step(size_t{mid - i + hi - j})) return SortStatus::kStopped;
            while (i < mid) to[k++] = from[i++];
            while (j < hi) to[k++] = from[j++];
        }
        uint32_t* t = from;
        from = to;
        to = t;
    }
    if (from != order) std::memcpy(order, from, sizeof(uint32_t) * n);
    return SortStatus::kSorted;
}

// Replaces the array's elements by the snapshot in sorted order (ownership moves out of the
// snapshot). What a comparison did to the array meanwhile is discarded: the sorted elements are
// those the sort started with. 0 when the storage could not hold them (the array unchanged).
int write_back(ScriptObject* array, Snapshot& values, const uint32_t* order) {
    const uint32_t n = values.count();
    // Storage never shrinks while the array lives, so growing back to n after a comparison
    // shortened the array reuses it; should it fail all the same, nothing has changed yet.
    if (n > array_length(array) && !array_resize(array, n)) return 0;
    array_clear(array);
    array_resize(array, n);
    for (uint32_t k = 0; k < n; ++k) {
        ScriptValue* slot = array_element(array, k);
        *slot = *values.at(order[k]);
        *values.at(order[k]) = value_undefined();
    }
    return 1;
}

void set_failure(const SortRequest& r, ScriptValue* result) {
    if (r.zero_on_failure) value_set_int(result, 0);
}

void run_sort(ScriptObject* array, const SortRequest& r, ScriptValue* result, ExecContext* x, WorkMeter* meter) {
    EngineHeap* heap = x->context->heap;
    Snapshot values(array, heap);
    HeapArray<uint32_t> order(heap, values.count());
    HeapArray<uint32_t> scratch(heap, values.count());
    if (!values.ok() || !order || !scratch) return set_failure(r, result);
    switch (merge_sort(r, values, order.get(), scratch.get(), x->runtime, x->context, meter)) {
        case SortStatus::kNotUnique:
            value_set_int(result, 0);
            return;
        case SortStatus::kStopped:
            return;
        case SortStatus::kSorted:
            break;
    }
    if ((r.outcome_flags & SORT_RETURN_INDEXED_ARRAY) != 0) {
        ScriptObject* permutation = array_new(x->runtime, values.count());
        if (permutation == nullptr) return set_failure(r, result);
        for (uint32_t k = 0; k < values.count(); ++k) array_set_int(permutation, k, static_cast<int32_t>(order[k]));
        value_set_object(result, permutation);
        object_release(permutation);
        return;
    }
    if (!write_back(array, values, order.get())) return set_failure(r, result);
    value_set_object(result, array);
}

// The callable object a value names (one reference), or null: a function object, or a native
// method held as a value, boxed.
ScriptObject* callable_of(const ScriptValue* v, ScriptRuntime* runtime) {
    if (v->tag == VALUE_OBJECT && v->object != nullptr && v->object->call != nullptr) return object_retain(v->object);
    if (v->tag != VALUE_NATIVE) return nullptr;
    ScriptObject* boxed = object_box_value(v, runtime);
    if (boxed != nullptr && boxed->call == nullptr) {
        object_release(boxed);
        return nullptr;
    }
    return boxed;
}

// The field names and option words of sortOn: texts held here, their member keys made once (each
// hashed a piece at a time, a step of the sort's meter) and sort keys pointing to them.
class FieldList {
public:
    FieldList(EngineHeap* heap, uint32_t count)
        : count_(count), texts_(heap, count), names_(heap, count), keys_(heap, count) {}
    ~FieldList() {
        if (!texts_) return;
        for (uint32_t i = 0; i < count_; ++i) string_release(texts_[i]);
    }
    FieldList(const FieldList&) = delete;
    FieldList& operator=(const FieldList&) = delete;
    bool ok() const { return texts_ && names_ && keys_; }
    uint32_t count() const { return count_; }
    // Takes the reference of `text`; 0 when it is null (out of memory) or once `meter` ended the
    // hash of its key.
    int set_name(uint32_t i, ScriptString* text, WorkMeter* meter) {
        if (text == nullptr) return 0;
        texts_[i] = text;
        if (!member_key_of(text, meter, &names_[i])) return 0;
        keys_[i].field = &names_[i];
        return 1;
    }
    void set_flags(uint32_t i, uint32_t flags) { keys_[i].flags = flags; }
    const SortKey* keys() const { return keys_.get(); }

private:
    uint32_t count_;
    HeapArray<ScriptString*> texts_;
    HeapArray<MemberKey> names_;
    HeapArray<SortKey> keys_;
};

inline bool is_array_value(const ScriptValue* v) { return v->tag == VALUE_OBJECT && array_is_array(v->object); }

// A copy of element i of an array, read afresh: converting an earlier element may have run script
// that changed it. Undefined past the length.
void element_copy(ScriptObject* array, uint32_t i, ScriptValue* out) {
    const ScriptValue* e = array_element(array, i);
    if (e != nullptr)
        value_copy(out, e);
    else
        value_set_undefined(out);
}

}  // namespace

int32_t array_sort_native(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (!array_is_array(self)) return argc;
    ObjectHold array;
    array.adopt(object_retain(self));
    int32_t left = argc;
    ObjectHold compare;
    uint32_t options = 0;
    if (left > 0) {
        ValueGuard first;
        vm_pop_value(x, first.get());
        --left;
        compare.adopt(callable_of(first.get(), x->runtime));
        if (compare.get() == nullptr) options = static_cast<uint32_t>(value_to_int(first.get(), x->context));
    }
    if (left > 0) {
        ValueGuard second;
        vm_pop_value(x, second.get());
        --left;
        options = static_cast<uint32_t>(value_to_int(second.get(), x->context));
    }
    const SortKey key{nullptr, options};
    const SortRequest request{compare.get(), &key, 1, options, false};
    WorkMeter meter(x->runtime);
    run_sort(self, request, result, x, &meter);
    return left;
}

int32_t array_sort_on_native(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (!array_is_array(self) || argc <= 0) return argc;
    ObjectHold array;
    array.adopt(object_retain(self));
    EngineHeap* heap = x->context->heap;
    int32_t left = argc - 1;
    ValueGuard names;
    vm_pop_value(x, names.get());
    WorkMeter meter(x->runtime);
    if (is_array_value(names.get())) {
        ScriptObject* list = names->object;  // held by `names`
        FieldList fields(heap, array_length(list));
        if (!fields.ok()) {
            value_set_int(result, 0);
            return left;
        }
        for (uint32_t i = 0; i < fields.count(); ++i) {
            ValueGuard name;
            element_copy(list, i, name.get());
            if (!fields.set_name(i, value_to_string(name.get(), x->context), &meter)) {
                if (!meter.stopped()) value_set_int(result, 0);
                return left;
            }
        }
        if (left > 0) {
            ValueGuard options;
            vm_pop_value(x, options.get());
            --left;
            if (is_array_value(options.get())) {
                ScriptObject* words = options->object;
                for (uint32_t i = 0; i < fields.count() && i < array_length(words); ++i) {
                    ValueGuard word;
                    element_copy(words, i, word.get());
                    fields.set_flags(i, static_cast<uint32_t>(value_to_int(word.get(), x->context)));
                }
            } else {
                const auto word = static_cast<uint32_t>(value_to_int(options.get(), x->context));
                for (uint32_t i = 0; i < fields.count(); ++i) fields.set_flags(i, word);
            }
        }
        // UNIQUESORT and RETURNINDEXEDARRAY come from the first field's word alone.
        const uint32_t outcome = fields.count() != 0 ? fields.keys()[0].flags : 0;
        const SortRequest request{nullptr, fields.keys(), fields.count(), outcome, true};
        run_sort(self, request, result, x, &meter);
        return left;
    }
    FieldList field(heap, 1);
    if (!field.ok() || !field.set_name(0, value_to_string(names.get(), x->context), &meter)) {
        if (!meter.stopped()) value_set_int(result, 0);
        return left;
    }
    if (left > 0) {
        ValueGuard options;
        vm_pop_value(x, options.get());
        --left;
        field.set_flags(0, static_cast<uint32_t>(value_to_int(options.get(), x->context)));
    }
    const SortRequest request{nullptr, field.keys(), 1, field.keys()[0].flags, true};
    run_sort(self, request, result, x, &meter);
    return left;
}
