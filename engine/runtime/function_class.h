// The Function class: Function, Function.prototype and its natives.
#pragma once

struct ScriptObject;
struct ScriptRuntime;

// Builds Function and Function.prototype; returns the Function constructor with one reference.
ScriptObject* function_class_create(ScriptRuntime* runtime);
