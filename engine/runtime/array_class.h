// The built-in Array class: its constructor, the prototype methods (concat, join, pop, push,
// reverse, shift, slice, sort, sortOn, splice, toString, unshift) and the sort-flag constants.
// The element storage and the hooks that make "length" and the indexes look like members live
// with the Array storage; sort and sortOn live with the sort.
#pragma once

#include <cstdint>

#include "runtime/script_value.h"

struct ExecContext;
struct ScriptObject;
struct ScriptRuntime;

// Builds Array and Array.prototype, records the prototype (the _global record's Array slot and
// the runtime's builtins, which array_new reads) and the instance descriptor, and returns the
// class with one reference, or null when memory ran out.
ScriptObject* register_array_class(ScriptRuntime* runtime);

// The Array constructor's call entry (called as a function or with new).
int32_t array_constructor_call(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result,
                               ExecContext* caller, int construct);
