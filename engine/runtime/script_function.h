// Script-defined function objects and the common call path with its constructor branch,
// argument binding, register preloading and super objects.
#pragma once

#include <cstdint>

#include "runtime/script_object.h"
#include "runtime/script_value.h"

struct ConstantPool;
struct ExecContext;
struct MemberTable;
struct ScriptRuntime;

// DefineFunction2 flags.
constexpr uint32_t FUNC_PRELOAD_THIS = 1;
constexpr uint32_t FUNC_SUPPRESS_THIS = 2;
constexpr uint32_t FUNC_PRELOAD_ARGUMENTS = 4;
constexpr uint32_t FUNC_SUPPRESS_ARGUMENTS = 8;
constexpr uint32_t FUNC_PRELOAD_SUPER = 16;
constexpr uint32_t FUNC_SUPPRESS_SUPER = 32;
constexpr uint32_t FUNC_PRELOAD_ROOT = 64;
constexpr uint32_t FUNC_PRELOAD_PARENT = 128;
constexpr uint32_t FUNC_PRELOAD_GLOBAL = 256;

struct ScriptFunction {
    ScriptObject header;
    uint32_t flags;
    uint16_t param_count;
    // param_count values: a string names a local, a number names a register.
    ScriptValue* params;
    const uint8_t* code;
    uint32_t code_length;
    uint32_t owns_code;             // the code is a private heap copy
    ScriptObject* defining_target;  // no reference; cleared when that object goes away
    ConstantPool* pool;             // one reference
    MemberTable* scope;             // one reference
    // The other functions that name the same defining target (its defined_functions list).
    ScriptFunction* target_next;
    ScriptFunction* target_prev;
    // 1 + the function's index in the runtime's function registry; 0 while not registered.
    uint32_t registry_slot;
};

extern const ClassDescriptor kScriptFunctionClass;

// New ScriptFunction registered with the runtime. `params` (param_count values) are copied.
// Null when memory ran out.
ScriptObject* script_function_create(uint32_t flags, const ScriptValue* params, uint16_t param_count,
                                     const uint8_t* code, uint32_t code_length, ScriptObject* defining_target,
                                     ConstantPool* pool, MemberTable* scope, ScriptRuntime* runtime);
// Gives a function whose code lies in a released block a private copy of that code; 0 when
// memory ran out (the function then runs nothing).
int script_function_own_code(ScriptFunction* f);
// The object `target` is going: every function that names it as its defining target forgets it
// (and then runs on its caller's target).
void script_functions_forget_target(ScriptObject* target);
// The call entry of every ScriptFunction.
int32_t script_function_invoke(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result,
                               ExecContext* caller, int construct);
// The common call path.
int32_t function_call(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x,
                      int construct);
