// The Button class: the class of the script objects of button instances. Script cannot make one;
// the display list creates them with the prototype this class stores in _global.
#pragma once

#include <cstdint>

struct ScriptObject;
struct ScriptRuntime;

// What the Button members need of the button objects, installed by the code that owns their
// record. Either entry may be null, and the members then do nothing.
struct ButtonObjectOps {
    // The button's losing-focus-disabled flag (0 or 1), or null for an object that is not a
    // button.
    uint8_t* (*losing_focus_disabled)(ScriptObject* button);
};

// Borrowed; must outlive every player. Null uninstalls;
// once the wiring has sealed the tables, nothing changes them.
void button_set_object_ops(const ButtonObjectOps* ops);

// Builds Button and Button.prototype, stores the prototype in _global and returns the class with
// one reference, or null.
ScriptObject* register_button_class(ScriptRuntime* runtime);
