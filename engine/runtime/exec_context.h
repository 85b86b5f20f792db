// Execution contexts (the frame of an action block or a call) and their operand stack.
#pragma once

#include <cstdint>

#include "runtime/script_object.h"
#include "runtime/script_value.h"

struct ConstantPool;
struct MemberTable;
struct RuntimeContext;
struct ScriptRuntime;
struct ScriptString;

// Content sees 256 registers in every context, whatever count a function declares; a context
// holds only those below the highest one stored, so a call pays for the registers it touches.
constexpr int32_t EXEC_REGISTER_COUNT = 256;
// Registers held in the context record itself: most functions store no more than these, and then
// take no block of their own.
constexpr int32_t EXEC_INLINE_REGISTERS = 8;
constexpr int32_t EXEC_STACK_FIRST_CAPACITY = 32;

struct ExecContext {
    RuntimeContext* context;
    ScriptRuntime* runtime;
    MemberTable* locals;  // owned; its parent is the running function's scope
    // Registers 0 to register_count - 1 are live values; every register above reads undefined
    // and holds nothing. `registers` is inline_registers or an owned block of register_capacity.
    ScriptValue* registers;
    int32_t register_count;
    int32_t register_capacity;
    ScriptValue* stack;  // owned; values above depth are not live
    int32_t depth;
    int32_t capacity;
    ConstantPool* constant_pool;      // one reference
    ScriptObject* with_scope;         // borrowed
    ScriptObject* self;               // this; borrowed
    ScriptObject* super_object;       // borrowed
    ScriptObject* method_owner;       // borrowed, while a call by name runs
    ScriptObject* function;           // borrowed
    ScriptObject* target;             // borrowed
    ScriptObject* pending_exception;  // one reference
    ScriptValue inline_registers[EXEC_INLINE_REGISTERS];
};

// Zeroes the record and creates locals and registers; 0 when memory ran out (nothing is left
// allocated). The record must stay where it was initialised: its registers may live inside it.
int exec_context_init(ExecContext* x, ScriptRuntime* runtime);
void exec_context_free(ExecContext* x);

// A register to read (borrowed): undefined for one never stored.
inline const ScriptValue* exec_register(const ExecContext* x, uint8_t r) {
    static constexpr ScriptValue kUnset{};
    return r < x->register_count ? &x->registers[r] : &kUnset;
}
// The register's slot to store into, with every register up to it made live; null when the
// registers could not grow (the out-of-memory sequence has then run).
ScriptValue* exec_register_grow(ExecContext* x, uint8_t r);
inline ScriptValue* exec_register_slot(ExecContext* x, uint8_t r) {
    return r < x->register_count ? &x->registers[r] : exec_register_grow(x, r);
}

// Frees a context at scope exit when it was initialised.
class ExecContextScope {
public:
    explicit ExecContextScope(ScriptRuntime* runtime) { ok_ = exec_context_init(&x_, runtime) != 0; }
    ~ExecContextScope() {
        if (ok_) exec_context_free(&x_);
    }
    ExecContextScope(const ExecContextScope&) = delete;
    ExecContextScope& operator=(const ExecContextScope&) = delete;
    bool ok() const { return ok_; }
    ExecContext* get() { return &x_; }

private:
    ExecContext x_{};
    bool ok_;
};

// The stack grown for one more value; null when it cannot grow.
ScriptValue* vm_grow_for_push(ExecContext* x);

// Next free stack slot (the caller stores the value; it starts undefined); null when the stack
// cannot grow. Every push and pop goes through here, so the common case stays inline.
inline ScriptValue* vm_push_slot(ExecContext* x) {
    if (x->depth == x->capacity && vm_grow_for_push(x) == nullptr) return nullptr;
    ScriptValue* slot = &x->stack[x->depth++];
    *slot = value_undefined();
    return slot;
}
// Push helpers; 0 when the stack could not grow (the value is then not pushed).
inline int vm_push_value(ExecContext* x, const ScriptValue* v) {  // copies (one more reference)
    ScriptValue* slot = vm_push_slot(x);
    if (slot == nullptr) return 0;
    value_copy(slot, v);
    return 1;
}
inline int vm_push_undefined(ExecContext* x) { return vm_push_slot(x) != nullptr ? 1 : 0; }
inline int vm_push_bool(ExecContext* x, bool b) {
    ScriptValue* slot = vm_push_slot(x);
    if (slot == nullptr) return 0;
    value_set_bool(slot, b);
    return 1;
}
inline int vm_push_int(ExecContext* x, int32_t n) {
    ScriptValue* slot = vm_push_slot(x);
    if (slot == nullptr) return 0;
    value_set_int(slot, n);
    return 1;
}
int vm_push_string(ExecContext* x, ScriptString* s);  // one more reference
int vm_push_object(ExecContext* x, ScriptObject* o);  // one more reference
// Pops the top value into *out (which takes the reference); undefined on an empty stack.
inline void vm_pop_value(ExecContext* x, ScriptValue* out) {
    value_release(out);
    if (x->depth <= 0) {
        *out = value_undefined();
        return;
    }
    x->depth -= 1;
    *out = x->stack[x->depth];
    x->stack[x->depth] = value_undefined();
}
void vm_pop_discard(ExecContext* x);
// Pops; an object value gives its object with the value's reference, anything else null.
ScriptObject* vm_pop_object(ExecContext* x);
// vm_pop_string of a value that is not a string.
ScriptString* vm_pop_string_converted(ExecContext* x);
// Pops ToString of the top value (new reference); null on an empty stack or out of memory.
inline ScriptString* vm_pop_string(ExecContext* x) {
    if (x->depth > 0 && x->stack[x->depth - 1].tag == VALUE_STRING) {
        // The slot's reference moves to the caller: no conversion, no count traffic.
        x->depth -= 1;
        ScriptString* s = x->stack[x->depth].string;
        x->stack[x->depth] = value_undefined();
        return s;
    }
    return vm_pop_string_converted(x);
}
// Pops and returns a clip object (no reference): a live clip itself, else the text resolved as a
// target path from `current` (the empty text gives `current`).
ScriptObject* vm_pop_target(ExecContext* x, ScriptObject* current);
