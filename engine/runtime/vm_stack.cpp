/*
 * Out-of-line halves of the operand-stack pops and the null push. Each pop returns a neutral
 * result (null, 0 or 0.0) on an empty stack. Otherwise it moves the top value into a ValueGuard
 * local, which outlives the conversion done with the execution context. Pushes report 0 when
 * vm_push_slot gives no slot.
 */
#include "runtime/vm_stack.h"

#include "runtime/heap.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"

CStringGuard::~CStringGuard() { heap_free_block(s_); }

int vm_push_null(ExecContext* x) {
    ScriptValue* slot = vm_push_slot(x);
    if (slot == nullptr) return 0;
    value_set_null(slot);
    return 1;
}

ScriptString* vm_pop_string_or_null(ExecContext* x) {
    if (x->depth <= 0) return nullptr;
    ValueGuard v;
    vm_pop_value(x, v.get());
    // Undefined and null are tested before conversion, so they never reach value_to_string.
    if (v->tag == VALUE_UNDEFINED || v->tag == VALUE_NULL) return nullptr;
    return value_to_string(v.get(), x->context);
}

char* vm_pop_cstring(ExecContext* x) {
    if (x->depth <= 0) return nullptr;
    ValueGuard v;
    vm_pop_value(x, v.get());
    return value_to_cstring(v.get(), x->context);
}

int vm_pop_bool_converted(ExecContext* x) {
    if (x->depth <= 0) return 0;
    ValueGuard v;
    vm_pop_value(x, v.get());
    return value_to_bool(v.get(), x->context) != 0 ? 1 : 0;
}

void vm_pop_number_converted(ExecContext* x, Fixed32* out) {
    *out = kFixedZero;
    if (x->depth <= 0) return;
    ValueGuard v;
    vm_pop_value(x, v.get());
    value_to_number(v.get(), x->context, out);
}

int32_t vm_pop_int_converted(ExecContext* x) {
    if (x->depth <= 0) return 0;
    ValueGuard v;
    vm_pop_value(x, v.get());
    return value_to_int(v.get(), x->context);
}

float vm_pop_float(ExecContext* x) {
    if (x->depth <= 0) return 0.0f;
    ValueGuard v;
    vm_pop_value(x, v.get());
    return value_to_float(v.get(), x->context);
}

int32_t vm_clamp_count(const ExecContext* x, int32_t count) {
    // Negative or zero counts give 0; otherwise the depth caps it, e.g. count 10 at depth 4 gives
    // 4.
    if (count <= 0) return 0;
    return count < x->depth ? count : x->depth;
}

void vm_pop_discard_count(ExecContext* x, int32_t count) {
    // Clamping first keeps the loop from popping below depth 0: count 10 at depth 4 pops exactly
    // four values.
    for (int32_t n = vm_clamp_count(x, count); n > 0; --n) vm_pop_discard(x);
}
