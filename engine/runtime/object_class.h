// The built-in class Object: its constructor, the methods every object inherits from
// Object.prototype, and Object.registerClass.
#pragma once

#include <cstdint>

#include "runtime/script_value.h"

struct ExecContext;
struct ScriptObject;
struct ScriptRuntime;

// Builds the Object constructor and Object.prototype (the end of every __proto__ chain) and
// records both in the runtime's builtins. Returns the constructor with one reference, or null.
// Runs before the Function class exists; function_class_create links Object to it afterwards.
ScriptObject* register_object_class(ScriptRuntime* runtime);

// The Object constructor's call entry; the common call path hands constructions to it directly.
int32_t object_constructor_call(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result,
                                ExecContext* caller, int construct);
