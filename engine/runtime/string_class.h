// The built-in class String: the String object that boxes a script string, its constructor with
// String.fromCharCode, and the methods of String.prototype. Every index and length is counted in
// characters of the active version profile's encoding (double-byte code page up to content
// version 5, UTF-8 from 6).
#pragma once

#include "runtime/script_object.h"

struct ScriptRuntime;
struct ScriptString;

// String instances: the PrimitiveWrapper layout, the primitive a string value (one reference,
// released by the destroy hook). ToObject of a string value makes the same objects.
extern const ClassDescriptor kStringClass;

// Builds the String constructor and String.prototype and records the prototype and the instance
// descriptor in the runtime's builtins. Returns the constructor with one reference, or null when
// memory ran out.
ScriptObject* register_string_class(ScriptRuntime* runtime);

// The string a String object holds (borrowed), or null for any other object.
ScriptString* string_object_value(const ScriptObject* o);
