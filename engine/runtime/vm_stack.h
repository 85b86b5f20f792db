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
int vm_push_number(ExecContext* x, Fixed32 n);

// Null for undefined and null (and an empty stack), else as vm_pop_string. New reference.
ScriptString* vm_pop_string_or_null(ExecContext* x);
// Heap copy of ToString of the top value (free with heap_free_block); null on an empty stack.
char* vm_pop_cstring(ExecContext* x);
// ToBoolean as 0 or 1; 0 on an empty stack.
int vm_pop_bool(ExecContext* x);
// ToNumber into *out, which is set to 0 first (an empty stack leaves 0, not NaN).
void vm_pop_number(ExecContext* x, Fixed32* out);
// ToInt32; 0 on an empty stack.
int32_t vm_pop_int(ExecContext* x);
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
