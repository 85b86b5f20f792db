// Script-defined function objects and the common call path with its constructor branch,
// argument binding, register preloading and super objects.
#pragma once

#include <cstddef>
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

struct ScriptFunction;

// A block of code that script functions borrow their code from while it lives: a loaded movie's
// data, or a function's private copy of its code (the functions its body defines borrow from
// that). The runtime keeps the movies' regions sorted; a function made over code inside a region
// joins its list, so closing the region copies out the code of exactly those functions, whatever
// the number of other functions alive.
struct CodeRegion {
    const uint8_t* begin;
    const uint8_t* end;
    ScriptFunction* functions;  // threaded through ScriptFunction::region_next/region_prev
    uint8_t open;
    uint8_t in_index;  // a movie's region, in the runtime's index
    // A movie's region that the index could not take (memory ran out): its closing looks at every
    // function instead.
    uint8_t unindexed;
};

struct ScriptFunction {
    ScriptObject header;
    uint32_t flags;
    uint16_t param_count;
    // The small fields sit together so the record has no padding (65,535 functions fill most of a
    // 64 MB heap).
    uint16_t owns_code;  // the code is a private heap copy
    uint32_t code_length;
    // 1 + the function's index in the runtime's function registry; 0 while not registered.
    uint32_t registry_slot;
    // param_count values: a string names a local, a number names a register.
    ScriptValue* params;
    const uint8_t* code;
    ScriptObject* defining_target;  // no reference; cleared when that object goes away
    ConstantPool* pool;             // one reference
    MemberTable* scope;             // one reference
    // The other functions that name the same defining target (its defined_functions list).
    ScriptFunction* target_next;
    ScriptFunction* target_prev;
    // The region the borrowed code lies in (no reference), and the other functions borrowing from
    // it; null once the function owns its code or when the code lies in no region.
    CodeRegion* region;
    ScriptFunction* region_next;
    ScriptFunction* region_prev;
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
// `made` was just defined by code that `enclosing` (the running function, or null) runs: when its
// body lies in the enclosing function's private copy, or in the region that function borrows
// from, it borrows from there too and gets its own copy before that code goes.
void script_function_join_enclosing(ScriptObject* made, const ScriptObject* enclosing);
// Opens `region` over [begin, begin + length): functions made over code inside it from now on
// join it. Closing comes before the bytes go.
void code_region_open(CodeRegion* region, const uint8_t* begin, size_t length, ScriptRuntime* runtime);
// Closes an open region (others: nothing): each function borrowing code from it gets a private
// copy of that code (one whose copy cannot be made runs nothing rather than code in freed memory).
void code_region_close(CodeRegion* region, ScriptRuntime* runtime);
// Frees the runtime's index of regions (the player going; every region is closed by then).
void code_regions_free(ScriptRuntime* runtime);
// The object `target` is going: every function that names it as its defining target forgets it
// (and then runs on its caller's target).
void script_functions_forget_target(ScriptObject* target);
// The call entry of every ScriptFunction.
int32_t script_function_invoke(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result,
                               ExecContext* caller, int construct);
// The common call path.
int32_t function_call(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x,
                      int construct);
