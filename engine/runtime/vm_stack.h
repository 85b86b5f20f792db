// Operand stack primitives with conversion: how a value leaves the stack as a string, number,
// integer, boolean or object, and what an empty stack yields. The slot growth and the plain
// push / pop of a value live with the execution context (exec_context.h); every routine here
// moves a popped value out of its slot (the slot is left undefined) and releases it after the
// conversion, so no slot above the depth holds a reference.
#pragma once

#include <cstdint>

#include "runtime/exec_context.h"
#include "runtime/fixed32.h"

struct ScriptString;

// Pushes null; 0 when the stack could not grow (the value is then lost).
int vm_push_null(ExecContext* x);
// Pushes a number; 0 when the stack could not grow.
inline int vm_push_number(ExecContext* x, Fixed32 n) {
    ScriptValue* slot = vm_push_slot(x);
    if (slot == nullptr) return 0;
    value_set_number(slot, n);
    return 1;
}

// Null for undefined and null (and an empty stack), else as vm_pop_string. New reference.
ScriptString* vm_pop_string_or_null(ExecContext* x);
// Heap copy of ToString of the top value (free with heap_free_block); null on an empty stack, when
// memory ran out, or when the CPU-time net stopped the copy (value_to_cstring).
char* vm_pop_cstring(ExecContext* x);
// The conversions below take a number or boolean on top of the stack inline (what arithmetic
// and branches meet nearly always) and leave every other value to the general conversion.
inline bool vm_top_is(const ExecContext* x, ValueTag tag) { return x->depth > 0 && x->stack[x->depth - 1].tag == tag; }
inline ScriptValue vm_pop_plain(ExecContext* x) {
    x->depth -= 1;
    const ScriptValue v = x->stack[x->depth];
    x->stack[x->depth] = value_undefined();
    return v;
}
// ToBoolean as 0 or 1; 0 on an empty stack.
int vm_pop_bool_converted(ExecContext* x);
inline int vm_pop_bool(ExecContext* x) {
    if (vm_top_is(x, VALUE_BOOLEAN)) return vm_pop_plain(x).boolean != 0 ? 1 : 0;
    return vm_pop_bool_converted(x);
}
// ToNumber into *out, which is set to 0 first (an empty stack leaves 0, not NaN).
void vm_pop_number_converted(ExecContext* x, Fixed32* out);
inline void vm_pop_number(ExecContext* x, Fixed32* out) {
    if (vm_top_is(x, VALUE_NUMBER)) {
        *out = vm_pop_plain(x).number;
        return;
    }
    vm_pop_number_converted(x, out);
}
// ToInt32; 0 on an empty stack.
int32_t vm_pop_int_converted(ExecContext* x);
inline int32_t vm_pop_int(ExecContext* x) {
    if (vm_top_is(x, VALUE_NUMBER)) {
        const Fixed32 n = vm_pop_plain(x).number;
        return fixed_is_finite(n) ? n.integer : 0;
    }
    return vm_pop_int_converted(x);
}
// The single-precision conversion; 0 on an empty stack.
float vm_pop_float(ExecContext* x);

// A count taken from the stack, clamped to [0, depth]: content chooses counts, and a count used
// as a loop bound must never exceed what is there to pop.
int32_t vm_clamp_count(const ExecContext* x, int32_t count);
// Pops and releases `count` values (clamped as above).
void vm_pop_discard_count(ExecContext* x, int32_t count);

// Holds a heap C string for a scope (vm_pop_cstring results on early-return paths).
class CStringGuard {
public:
    explicit CStringGuard(char* s) : s_(s) {}
    ~CStringGuard();
    CStringGuard(const CStringGuard&) = delete;
    CStringGuard& operator=(const CStringGuard&) = delete;
    char* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

private:
    char* s_;
};
