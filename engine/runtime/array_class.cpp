#include "runtime/array_class.h"

#include <cstring>

#include "runtime/array_sort.h"
#include "runtime/array_storage.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"

namespace {

// The methods below reach the storage directly and may change it: each such reach counts as a
// change (the storage's object index is then made again when next asked).
inline ArrayObject* as_array(ScriptObject* o) {
    auto* a = reinterpret_cast<ArrayObject*>(o);
    a->changes += 1;
    return a;
}

// Keeps an object alive for a scope: a native's this is borrowed, and script run by a conversion
// (valueOf, toString) can drop the last other reference to it.
class ObjectHold {
public:
    explicit ObjectHold(ScriptObject* o = nullptr) : o_(o != nullptr ? object_retain(o) : nullptr) {}
    ~ObjectHold() { object_release(o_); }
    ObjectHold(const ObjectHold&) = delete;
    ObjectHold& operator=(const ObjectHold&) = delete;
    // Takes over a reference the caller owns.
    void adopt(ScriptObject* o) {
        object_release(o_);
        o_ = o;
    }
    ScriptObject* get() const { return o_; }

private:
    ScriptObject* o_;
};

// Clears the join mark of an array at scope exit.
class JoinMark {
public:
    explicit JoinMark(ArrayObject* a) : a_(a) { a_->joining = 1; }
    ~JoinMark() { a_->joining = 0; }
    JoinMark(const JoinMark&) = delete;
    JoinMark& operator=(const JoinMark&) = delete;

private:
    ArrayObject* a_;
};

// The value `depth_from_top` places below the top of the stack (0 = top, the first argument), or
// null.
const ScriptValue* peek(const ExecContext* x, int32_t depth_from_top) {
    if (x == nullptr || depth_from_top < 0 || depth_from_top >= x->depth) return nullptr;
    return &x->stack[x->depth - 1 - depth_from_top];
}

inline uint32_t arg_count(int32_t argc) { return argc > 0 ? static_cast<uint32_t>(argc) : 0; }

inline uint32_t clamp_length(uint64_t n) { return n > ARRAY_MAX_LENGTH ? ARRAY_MAX_LENGTH : static_cast<uint32_t>(n); }

// Pops `count` arguments in order into the elements from `first` on; an argument whose slot is at
// or beyond the length (the length limit) is released instead. The slots must be undefined.
void pop_into(ScriptObject* array, uint32_t first, uint32_t count, ExecContext* x) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t index = uint64_t{first} + i;
        ScriptValue* slot = index < ARRAY_MAX_LENGTH ? array_element(array, static_cast<uint32_t>(index)) : nullptr;
        if (slot != nullptr)
            vm_pop_value(x, slot);
        else
            vm_pop_discard(x);
    }
}

// Makes sure the storage holds n elements without changing the length, so that the work after
// it cannot fail half-way. Slots past the length stay undefined.
int reserve(ScriptObject* array, uint32_t n) {
    const uint32_t length = array_length(array);
    if (n <= length) return 1;
    if (!array_resize(array, n)) return 0;
    array_resize(array, length);
    return 1;
}

// Releases the elements from `from` to the length and shortens the array to `from`.
void truncate(ScriptObject* array, uint32_t from) {
    ArrayObject* a = as_array(array);
    for (uint32_t i = a->length; i > from; --i) {
        value_release(&a->elements[i - 1]);
        a->elements[i - 1] = value_undefined();
    }
    if (from < a->length) array_resize(array, from);
}

int32_t array_concat(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    const uint32_t count = arg_count(argc);
    ScriptObject* source = array_is_array(self) ? self : nullptr;
    uint64_t total = array_length(source);
    for (uint32_t i = 0; i < count; ++i) {
        const ScriptValue* v = peek(x, static_cast<int32_t>(i));
        total += v != nullptr && v->tag == VALUE_OBJECT && array_is_array(v->object) ? array_length(v->object) : 1;
    }
    const uint32_t n = clamp_length(total);
    ScriptObject* out = array_new(x->runtime, n);
    if (out == nullptr) return argc;
    uint32_t k = 0;
    for (uint32_t i = 0; i < array_length(source) && k < n; ++i)
        value_copy(array_element(out, k++), array_element(source, i));
    for (uint32_t i = 0; i < count; ++i) {
        ValueGuard v;
        vm_pop_value(x, v.get());
        if (v->tag == VALUE_OBJECT && array_is_array(v->object)) {
            // One level only: the elements of an Array argument, not those of Arrays inside it.
            for (uint32_t j = 0; j < array_length(v->object) && k < n; ++j) {
                value_copy(array_element(out, k++), array_element(v->object, j));
            }
        } else if (k < n) {
            value_move(array_element(out, k++), v.get());
        }
    }
    value_set_object(result, out);
    object_release(out);
    return 0;
}

// The texts of the elements with `separator` between them. An array that is already being joined
// further out gives the empty text: content can make an array hold itself, and joining that
// would otherwise recurse once per element at every level.
void join_into(ScriptObject* self, const ScriptString* separator, ScriptValue* result, ExecContext* x) {
    EngineHeap* heap = x->context->heap;
    StringRef text;
    if (array_is_array(self) && as_array(self)->joining == 0) {
        ObjectHold hold(self);
        JoinMark mark(as_array(self));
        // Each element turned into text and appended is a step toward the net, which ends the
        // loop (an element may be a large array, turned into text in turn).
        WorkMeter meter(x->runtime, "array.join");
        // The length is read again on every pass: an element's toString may change the array.
        for (uint32_t i = 0; i < array_length(self); ++i) {
            if (!meter.step() || x->runtime->aborted != 0) return;
            if (i > 0 && !string_append(text.place(), separator, heap)) return;
            ValueGuard element;
            value_copy(element.get(), array_element(self, i));
            StringRef piece(value_to_string(element.get(), x->context));
            if (!piece || !string_append(text.place(), piece.get(), heap)) return;
        }
    }
    if (!text) text.reset(string_new("", 0, heap));
    if (text) {
        value_set_string(result, text.get());
    }
}

int32_t array_join(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    StringRef separator;
    int32_t left = argc;
    if (argc > 0) {
        ValueGuard v;
        vm_pop_value(x, v.get());
        separator.reset(value_to_string(v.get(), x->context));
        left = argc - 1;
    } else {
        separator.reset(string_new(",", 1, x->context->heap));
    }
    if (separator) join_into(self, separator.get(), result, x);
    return left;
}

int32_t array_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    StringRef separator(string_new(",", 1, x->context->heap));
    if (separator) join_into(self, separator.get(), result, x);
    return argc;
}

int32_t array_pop(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    const uint32_t length = array_length(self);
    if (length == 0) return argc;
    value_move(result, array_element(self, length - 1));
    array_resize(self, length - 1);
    return argc;
}

int32_t array_push(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (!array_is_array(self)) return argc;
    const uint32_t count = arg_count(argc);
    const uint32_t old = array_length(self);
    if (!array_resize(self, clamp_length(uint64_t{old} + count))) return argc;
    pop_into(self, old, count, x);
    value_set_int(result, static_cast<int32_t>(array_length(self)));
    return argc - static_cast<int32_t>(count);
}

int32_t array_reverse(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    if (!array_is_array(self)) return argc;
    ArrayObject* a = as_array(self);
    for (uint32_t i = 0, j = a->length; i + 1 < j; ++i, --j) {
        const ScriptValue t = a->elements[i];
        a->elements[i] = a->elements[j - 1];
        a->elements[j - 1] = t;
    }
    value_set_object(result, self);
    return argc;
}

int32_t array_shift(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    const uint32_t length = array_length(self);
    if (length == 0) return argc;
    ArrayObject* a = as_array(self);
    value_move(result, &a->elements[0]);
    // Plain copies move ownership; the vacated last slot must not keep a second owner.
    std::memmove(&a->elements[0], &a->elements[1], sizeof(ScriptValue) * (length - 1));
    a->elements[length - 1] = value_undefined();
    array_resize(self, length - 1);
    return argc;
}

int32_t array_unshift(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (!array_is_array(self)) return argc;
    const uint32_t count = arg_count(argc);
    const uint32_t old = array_length(self);
    if (!array_resize(self, clamp_length(uint64_t{old} + count))) return argc;
    ArrayObject* a = as_array(self);
    const uint32_t n = a->length;
    // Old elements whose new place would reach the length limit are released.
    const uint32_t keep = count >= n ? 0 : n - count;
    for (uint32_t j = old; j > keep; --j) {
        value_release(&a->elements[j - 1]);
        a->elements[j - 1] = value_undefined();
    }
    if (keep != 0) std::memmove(&a->elements[count], &a->elements[0], sizeof(ScriptValue) * keep);
    // Slots below count were moved up or released: they own nothing now.
    for (uint32_t i = 0; i < count && i < n; ++i) a->elements[i] = value_undefined();
    pop_into(self, 0, count, x);
    value_set_int(result, static_cast<int32_t>(n));
    return argc - static_cast<int32_t>(count);
}

int32_t array_slice(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (!array_is_array(self)) return argc;
    ObjectHold hold(self);
    int32_t left = argc;
    int64_t start = 0;
    int64_t end = 0;
    bool has_end = false;
    // Both arguments are converted before the length is read: valueOf may change the array.
    if (left > 0) {
        ValueGuard v;
        vm_pop_value(x, v.get());
        start = value_to_int(v.get(), x->context);
        --left;
    }
    if (left > 0) {
        ValueGuard v;
        vm_pop_value(x, v.get());
        end = value_to_int(v.get(), x->context);
        has_end = true;
        --left;
    }
    const int64_t length = array_length(self);
    if (start < 0) {
        start += length;
        if (start < 0) start = 0;
    }
    if (!has_end)
        end = length;
    else if (end < 0)
        end += length;
    if (end > length) end = length;
    const int64_t from = start < end ? start : end;
    const int64_t count = end < 0 ? 0 : end - from;
    ScriptObject* out = array_new(x->runtime, static_cast<uint32_t>(count));
    if (out == nullptr) return left;
    for (int64_t k = 0; k < count; ++k) {
        value_copy(array_element(out, static_cast<uint32_t>(k)), array_element(self, static_cast<uint32_t>(from + k)));
    }
    value_set_object(result, out);
    object_release(out);
    return left;
}

int32_t array_splice(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    // Without a start there is nothing to splice: the array stays and the result is undefined,
    // as in the reference player.
    if (!array_is_array(self) || argc < 1) return argc;
    ObjectHold hold(self);
    int32_t left = argc;
    int64_t start = 0;
    if (left > 0) {
        ValueGuard v;
        vm_pop_value(x, v.get());
        start = value_to_int(v.get(), x->context);
        --left;
    }
    bool has_count = false;
    int64_t delete_count = 0;
    if (left > 0) {
        const ScriptValue* top = peek(x, 0);
        if (top == nullptr || top->tag == VALUE_UNDEFINED) return left;
        ValueGuard v;
        vm_pop_value(x, v.get());
        delete_count = value_to_int(v.get(), x->context);
        --left;
        if (delete_count < 0) return left;
        has_count = true;
    }
    // Converted first, then measured: valueOf may have changed the array.
    const int64_t length = array_length(self);
    if (start < 0) {
        start += length;
        if (start < 0) start = 0;
    }
    if (start > length) start = length;
    const uint32_t s = static_cast<uint32_t>(start);
    const uint32_t old = static_cast<uint32_t>(length);
    uint32_t d = old - s;
    if (has_count && delete_count < d) d = static_cast<uint32_t>(delete_count);
    const uint32_t m = arg_count(left);
    const uint32_t n = clamp_length(uint64_t{old} - d + m);

    // Everything that can fail comes first, so a refusal leaves the array as it was.
    ScriptObject* removed = array_new(x->runtime, d);
    if (removed == nullptr) return left;
    if (!reserve(self, n)) {
        object_release(removed);
        return left;
    }
    ArrayObject* a = as_array(self);
    for (uint32_t i = 0; i < d; ++i) {
        *array_element(removed, i) = a->elements[s + i];
        a->elements[s + i] = value_undefined();
    }
    if (m > d) {
        array_resize(self, n);  // within the reserved storage: cannot fail
        // Up from the last, so no element is overwritten before it moved; those that would land
        // at or past the limit are released.
        for (uint32_t j = old; j > s + d; --j) {
            const uint32_t to = j - 1 - d + m;
            if (to < n)
                a->elements[to] = a->elements[j - 1];
            else
                value_release(&a->elements[j - 1]);
            a->elements[j - 1] = value_undefined();
        }
    } else if (m < d) {
        for (uint32_t j = s + d; j < old; ++j) {
            a->elements[j - d + m] = a->elements[j];
            a->elements[j] = value_undefined();
        }
    }
    array_resize(self, n);
    pop_into(self, s, m, x);
    value_set_object(result, removed);
    object_release(removed);
    return left - static_cast<int32_t>(m);
}

constexpr ClassMember kPrototypeMembers[] = {
    member_method("concat", array_concat),
    member_method("join", array_join),
    member_method("pop", array_pop),
    member_method("push", array_push),
    member_method("reverse", array_reverse),
    member_method("shift", array_shift),
    member_method("slice", array_slice),
    member_method("sort", array_sort_native),
    member_method("sortOn", array_sort_on_native),
    member_method("splice", array_splice),
    member_method("toString", array_to_string),
    member_method("unshift", array_unshift),
};

// The sort flags as the class's members; plain members (enumerable, writable), as content of the
// era saw them.
constexpr ClassMember kConstants[] = {
    member_constant("CASEINSENSITIVE", fixed_from_int(static_cast<int32_t>(SORT_CASELESS)), 0),
    member_constant("DESCENDING", fixed_from_int(static_cast<int32_t>(SORT_DESCENDING)), 0),
    member_constant("UNIQUESORT", fixed_from_int(static_cast<int32_t>(SORT_UNIQUE)), 0),
    member_constant("RETURNINDEXEDARRAY", fixed_from_int(static_cast<int32_t>(SORT_RETURN_INDEXED_ARRAY)), 0),
    member_constant("NUMERIC", fixed_from_int(static_cast<int32_t>(SORT_NUMERIC)), 0),
};

}  // namespace

int32_t array_constructor_call(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result,
                               ExecContext* caller, int construct) {
    ObjectHold made;
    ScriptObject* target = self;
    if (construct == 0) {
        made.adopt(array_new(function->runtime, 0));
        target = made.get();
        if (target == nullptr) return argc;
        if (result != nullptr) value_set_object(result, target);
    }
    if (!array_is_array(target) || argc <= 0 || caller == nullptr) return argc;
    truncate(target, 0);
    const ScriptValue* first = peek(caller, 0);
    if (argc == 1 && first != nullptr && first->tag == VALUE_NUMBER) {
        // new Array(n): n undefined elements; a negative length means none.
        const int32_t n = value_to_int(first, caller->context);
        vm_pop_discard(caller);
        array_resize(target, n > 0 ? static_cast<uint32_t>(n) : 0);
        return 0;
    }
    const uint32_t count = arg_count(argc);
    if (!array_resize(target, clamp_length(count))) return argc;
    pop_into(target, 0, count, caller);
    return 0;
}

ScriptObject* register_array_class(ScriptRuntime* runtime) {
    ScriptObject* array = make_class(&kNativeFunctionClass, array_constructor_call, &kArrayClass, runtime);
    if (array == nullptr) return nullptr;
    runtime->builtins.array_class = &kArrayClass;
    global_set_prototype(runtime, GLOBAL_PROTO_ARRAY, array->prototype);
    class_install_members(array->prototype, kPrototypeMembers);
    class_install_members(array, kConstants);
    return array;
}
