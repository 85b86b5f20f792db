// The part every clip script object shares (MovieClip, Button and TextField objects): the link to
// its display object, its parent clip and stage, the property state of clip_properties.h and the
// pointer state; plus the routines the timeline, the MovieClip class and the loaders share:
// creating the object of a placed instance, running its construction and placing a named child
// from script.
#pragma once

#include <cstdint>

#include "render/clip_properties.h"
#include "runtime/script_object.h"

struct CharacterRecord;
struct DisplayObject;
struct MovieClipObject;
struct PlaceCommand;
struct ScriptString;
struct StageContext;
struct lqCore;

// Pointer states of a clip used as a button, and of buttons.
constexpr uint32_t CLIP_POINTER_IDLE = 1;
constexpr uint32_t CLIP_POINTER_OVER = 2;
constexpr uint32_t CLIP_POINTER_DOWN = 4;
constexpr uint32_t CLIP_POINTER_OUTSIDE = 64;

// Script depths are stored raised by this so that they sort above the timeline's.
constexpr uint32_t CLIP_SCRIPT_DEPTH_BASE = 16384;

// The deepest stored depth that attaching or duplicating may use; content relies on deeper ones
// (and raised depths that wrapped below zero) being refused with no clip made.
constexpr uint32_t CLIP_DEPTH_MAX = 2130706428;

// Handler of a new pointer state (input dispatch calls it through the clip object).
using ClipPointerHandler = void (*)(ScriptObject* clip, uint32_t state);

// The shared part; it follows the ScriptObject header directly in every clip object.
struct ClipObjectPart {
    DisplayObject* display;   // the instance; null once the instance is gone
    MovieClipObject* parent;  // script object of the parent instance; null for a root clip
    StageContext* stage;
    ClipState state;         // scales, angles, focus rectangle, drop target, button flags, hitArea
    uint32_t pointer_state;  // CLIP_POINTER_*
    ClipPointerHandler pointer_handler;
    uint8_t version9;  // the instance's character comes from content of version 9 or later
};

// The shared part of a clip object, or null when `o` is no MovieClip, Button or TextField object.
ClipObjectPart* clip_object_part(ScriptObject* o);
const ClipObjectPart* clip_object_part(const ScriptObject* o);

// A new clip script object of `cls` (whose instance size holds at least the header and the shared
// part) for the instance: __proto__ is the class function's prototype, its constructor link the
// class function; the shared part filled (scales 1.0, idle pointer, enabled, hand cursor). The
// caller links the instance to it. One reference, or null.
ScriptObject* clip_object_create(DisplayObject* obj, const ClassDescriptor* cls, ScriptObject* class_function,
                                 lqCore* player);

// Construction of a placed clip: copies the enumerable members of `init` (may be null), marks a
// MovieClip constructed and fires its initialize and construct clip events, then runs the class
// constructor registered for its symbol: queued on the construct queue, or at once with `run_now`.
void clip_construct(ScriptObject* clip, ScriptObject* init, int run_now);

// Places `character` as the named child at `depth` (already raised for script) of the parent
// clip's instance, created by script. `construct` and `init` go to the placement. The new
// instance, or null when the placement was refused.
DisplayObject* clip_place_child(ScriptObject* parent, CharacterRecord* character, ScriptString* name, uint32_t depth,
                                int construct, ScriptObject* init, lqCore* player);
