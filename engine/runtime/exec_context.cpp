/*
 * Manages one execution context: a locals table, a register file that starts in an inline array
 * and moves to the heap once a higher register is stored, a value stack that doubles as it fills,
 * a pending exception and a constant pool. exec_context_init must succeed before the other calls
 * are used, and exec_context_free releases every value held and resets the pointers and counts.
 * The pop helpers take the top value of the stack and turn it into an object, a string or a target
 * clip.
 */
#include "runtime/exec_context.h"

#include <cstring>

#include "runtime/constant_pool.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/object_class.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"

int exec_context_init(ExecContext* x, ScriptRuntime* runtime) {
    std::memset(x, 0, sizeof(*x));
    // Returns 0 for a null runtime or when the locals table cannot be made; only on success do the
    // registers point at the inline array.
    if (runtime == nullptr) return 0;
    x->runtime = runtime;
    x->context = runtime->context;
    x->locals = member_table_new(x->context);
    if (x->locals == nullptr) return 0;
    x->registers = x->inline_registers;
    x->register_capacity = EXEC_INLINE_REGISTERS;
    return 1;
}

ScriptValue* exec_register_grow(ExecContext* x, uint8_t r) {
    const int32_t needed = int32_t{r} + 1;
    // Example: with capacity c and r = 3c, the capacity doubles to 2c and then 4c, the first size
    // that holds 3c + 1 registers.
    if (needed > x->register_capacity) {
        // Doubling keeps a function that stores its registers upward from copying at each one.
        int32_t capacity = x->register_capacity > 0 ? x->register_capacity * 2 : EXEC_INLINE_REGISTERS;
        while (capacity < needed) capacity *= 2;
        if (capacity > EXEC_REGISTER_COUNT) capacity = EXEC_REGISTER_COUNT;
        auto* block = static_cast<ScriptValue*>(heap_alloc(x->context->heap, sizeof(ScriptValue) * capacity));
        if (block == nullptr) return nullptr;
        // Only the registers stored so far hold values, so only those are copied.
        if (x->register_count != 0) std::memcpy(block, x->registers, sizeof(ScriptValue) * x->register_count);
        if (x->registers != x->inline_registers) heap_free_block(x->registers);
        x->registers = block;
        x->register_capacity = capacity;
    }
    // Registers skipped between the old count and r become undefined, so exec_context_free
    // releases only initialised values.
    for (int32_t i = x->register_count; i < needed; ++i) x->registers[i] = value_undefined();
    x->register_count = needed;
    return &x->registers[r];
}

void exec_context_free(ExecContext* x) {
    member_table_release(x->locals);
    x->locals = nullptr;
    // Only the registers stored hold anything.
    for (int32_t i = 0; i < x->register_count; ++i) value_release(&x->registers[i]);
    if (x->registers != x->inline_registers) heap_free_block(x->registers);
    x->registers = nullptr;
    x->register_count = 0;
    x->register_capacity = 0;
    // Stack values are released from the top down.
    while (x->depth > 0) {
        x->depth -= 1;
        value_release(&x->stack[x->depth]);
    }
    heap_free_block(x->stack);
    x->stack = nullptr;
    x->capacity = 0;
    object_release(x->pending_exception);
    x->pending_exception = nullptr;
    constant_pool_release(x->constant_pool);
    x->constant_pool = nullptr;
}

ScriptValue* vm_grow_for_push(ExecContext* x) {
    const int64_t grown = x->capacity == 0 ? EXEC_STACK_FIRST_CAPACITY : int64_t{x->capacity} * 2;
    // Refuses a byte size above INT32_MAX and returns null with the old stack kept.
    if (grown > INT32_MAX / static_cast<int64_t>(sizeof(ScriptValue))) return nullptr;
    auto* stack = static_cast<ScriptValue*>(
        heap_realloc(x->context->heap, x->stack, sizeof(ScriptValue) * static_cast<size_t>(grown)));
    if (stack == nullptr) return nullptr;
    // New slots are zeroed.
    std::memset(stack + x->capacity, 0, sizeof(ScriptValue) * static_cast<size_t>(grown - x->capacity));
    x->stack = stack;
    x->capacity = static_cast<int32_t>(grown);
    return stack;
}

int vm_push_string(ExecContext* x, ScriptString* s) {
    ScriptValue* slot = vm_push_slot(x);
    if (slot == nullptr) return 0;
    value_set_string(slot, s);
    return 1;
}

int vm_push_object(ExecContext* x, ScriptObject* o) {
    ScriptValue* slot = vm_push_slot(x);
    if (slot == nullptr) return 0;
    value_set_object(slot, o);
    return 1;
}

void vm_pop_discard(ExecContext* x) {
    if (x->depth <= 0) return;
    x->depth -= 1;
    value_release(&x->stack[x->depth]);
    x->stack[x->depth] = value_undefined();
}

ScriptObject* vm_pop_object(ExecContext* x) {
    ScriptValue v = value_undefined();
    vm_pop_value(x, &v);
    // The popped reference passes to the caller; any other value is released and null returned.
    if (v.tag == VALUE_OBJECT) return v.object;
    value_release(&v);
    return nullptr;
}

ScriptString* vm_pop_string_converted(ExecContext* x) {
    // An empty stack gives null without popping.
    if (x->depth <= 0) return nullptr;
    ValueGuard v;
    vm_pop_value(x, v.get());
    return value_to_string(v.get(), x->context);
}

ScriptObject* vm_pop_target(ExecContext* x, ScriptObject* current) {
    ValueGuard v;
    vm_pop_value(x, v.get());
    // A live clip is returned as it is; any other value is read as text, where an empty text keeps
    // the current target and other text goes to the runtime's resolve_target hook, or gives null
    // when there is no hook.
    if (v->tag == VALUE_OBJECT && object_is_live_clip(v->object)) return v->object;
    StringRef text(value_to_string(v.get(), x->context));
    if (!text || text.get()->length == 0) return current;
    const ScriptHooks* h = x->runtime->hooks;
    if (h == nullptr || h->resolve_target == nullptr) return nullptr;
    return h->resolve_target(x->runtime, current, string_bytes(text.get()));
}
