// The script object of a button instance and its pointer-state handler: the records of the new
// state shown, the transition's condition actions and handler queued. Made by the display list's
// create hook for every placed button; the Button class gives it its members.
//
// Ownership: the instance holds the one reference that keeps the object; the object borrows its
// display object, parent clip, stage and button character.
#pragma once

#include <cstdint>

#include "classes/clip_object.h"
#include "runtime/script_object.h"

struct DisplayObject;
struct lqCore;

struct ButtonObject {
    ScriptObject header;
    ClipObjectPart clip;
    uint8_t losing_focus_disabled;
};

extern const ClassDescriptor kButtonObjectClass;

// The button object, or null when `o` is none.
ButtonObject* button_object_from(ScriptObject* o);

// A new button object for a button instance, its up-state records placed; one reference, or null.
ScriptObject* button_object_create(DisplayObject* obj, lqCore* player);

// Pointer-state handler of buttons (CLIP_POINTER_*): shows the records of the new state, queues the
// transition's condition actions (or, for a plain button, its actions on press) on the parent clip
// and the object's handler method.
void button_set_state(ScriptObject* button, uint32_t state);

// Whether the button draws its own highlight: some record is missing from its up state.
bool button_has_own_highlight(const ScriptObject* button);
