// The built-in Error class: a constructor that keeps a message and a toString that returns it.
#pragma once

#include "runtime/script_object.h"

struct ScriptRuntime;

// Instances of Error and of script subclasses of Error (a plain header, no hooks).
extern const ClassDescriptor kErrorClass;

// Error and Error.prototype ("toString", "name" and "message"); one reference, or null.
ScriptObject* register_error_class(ScriptRuntime* runtime);
