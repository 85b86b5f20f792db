// The built-in Boolean class: a constructor that wraps or converts a boolean, and the prototype
// methods toString and valueOf. Instances use the PrimitiveWrapper layout.
#pragma once

struct ScriptObject;
struct ScriptRuntime;

// Builds Boolean and Boolean.prototype, records the prototype and descriptor for boxing, and
// returns the class with one reference, or null when memory ran out.
ScriptObject* register_boolean_class(ScriptRuntime* runtime);
