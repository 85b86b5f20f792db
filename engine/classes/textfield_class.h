// The TextField class: the prototype of every text-field object (textfield_object.h) with the
// members content uses on fields. Script cannot make a field; the display list and createTextField
// make them with the prototype this class stores in _global.
#pragma once

struct ScriptObject;
struct ScriptRuntime;

// Builds TextField and TextField.prototype, stores the prototype in _global, records the field
// descriptor in the runtime and returns the class with one reference, or null.
ScriptObject* register_textfield_class(ScriptRuntime* runtime);
