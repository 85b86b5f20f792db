// Built-in clip properties: the names and indexes of _x, _alpha, _currentframe and the others, and
// their get and set rules over the display list. Script reads and writes them by name (member
// access on MovieClip, Button and TextField objects) or by index (GetProperty, SetProperty).
//
// The clip script objects keep the part of a clip that the matrix alone cannot tell (the scales
// and angles script set, the focus-rectangle mode, the button flags, the drop target, hitArea) in
// a ClipState they embed, and expose it with the object's display object through ClipObjectOps.
// An instance without a script object (a shape, a clip whose classes are not installed) still has
// its geometric properties: its scales and angles are then read from its matrix.
#pragma once

#include <cstdint>

#include "runtime/fixed32.h"
#include "runtime/geometry.h"
#include "runtime/script_value.h"

struct DisplayObject;
struct ExecContext;
struct ScriptObject;
struct ScriptString;

enum ClipPropertyIndex : uint8_t {
    PROP_X = 0,
    PROP_Y = 1,
    PROP_XSCALE = 2,
    PROP_YSCALE = 3,
    PROP_CURRENTFRAME = 4,
    PROP_TOTALFRAMES = 5,
    PROP_ALPHA = 6,
    PROP_VISIBLE = 7,
    PROP_WIDTH = 8,
    PROP_HEIGHT = 9,
    PROP_ROTATION = 10,
    PROP_TARGET = 11,
    PROP_FRAMESLOADED = 12,
    PROP_NAME = 13,
    PROP_DROPTARGET = 14,
    PROP_URL = 15,
    PROP_HIGHQUALITY = 16,
    PROP_FOCUSRECT = 17,
    PROP_SOUNDBUFTIME = 18,
    PROP_QUALITY = 19,
    PROP_XMOUSE = 20,
    PROP_YMOUSE = 21,
    PROP_ENABLED = 100,
    PROP_TRACK_AS_MENU = 101,
    PROP_USE_HAND_CURSOR = 102,
    PROP_HIT_AREA = 103,
    PROP_LOCKROOT = 104,
    PROP_DOT_PATH = 200,  // no name: the clip's dot path, for the runtime's own use
    PROP_UNKNOWN = 255,
};

// _focusrect modes.
constexpr uint8_t CLIP_FOCUSRECT_INHERIT = 0;
constexpr uint8_t CLIP_FOCUSRECT_OFF = 1;
constexpr uint8_t CLIP_FOCUSRECT_ON = 2;

// The part of a clip script object (shared by MovieClip, Button and TextField) that the
// properties read and write. The clip object owns the drop-target reference and the hitArea value.
struct ClipState {
    Fixed16 x_scale;  // 1.0 = 0x10000
    Fixed16 y_scale;
    Fixed16 x_rotation;          // degrees, 16.16
    Fixed16 y_rotation;          // second-axis angle; keeps its difference to x_rotation
    uint8_t focus_rect;          // CLIP_FOCUSRECT_*
    uint8_t script_transformed;  // the timeline no longer moves the instance
    ScriptString* drop_target;   // one reference, or null
    uint8_t enabled;
    uint8_t track_as_menu;
    uint8_t use_hand_cursor;
    uint8_t lockroot;
    ScriptValue hit_area;
};

// A new clip's state: scales 1.0, angles 0, enabled and hand cursor on, the rest off.
void clip_state_init(ClipState* state);
// Frees what the state holds (drop target, hitArea value).
void clip_state_clear(ClipState* state);
// The scales and angles a matrix shows, for an instance that keeps no state of its own.
void clip_state_from_matrix(ClipState* state, const AffineMatrix& m);

// What the properties need of the clip classes. The classes install the table; every entry may
// be null, and a clip then behaves as an instance without script object.
struct ClipObjectOps {
    // The display object of a clip, text-field or button object; null when the object is none of
    // those or its instance is gone.
    DisplayObject* (*display)(const ScriptObject* clip);
    // The state embedded in the object; null when it keeps none.
    ClipState* (*state)(ScriptObject* clip);
    // MovieClip: the 0-based current frame. False for objects without a timeline.
    bool (*current_frame)(const ScriptObject* clip, uint32_t* frame);
    // TextField: lays the text out when it is stale and gives the field's edges (twips, the
    // field's own space). False for other objects.
    bool (*text_edges)(ScriptObject* clip, BoundsRect* edges);
    // TextField: new edges; the field is invalidated and laid out again.
    void (*set_text_edges)(ScriptObject* clip, const BoundsRect* edges);
};

// Borrowed; must outlive every player. Null uninstalls;
// once the wiring has sealed the tables, nothing changes them.
void clip_set_object_ops(const ClipObjectOps* ops);
const ClipObjectOps* clip_object_ops();
// Through the installed table; null when there is none.
DisplayObject* clip_object_display(const ScriptObject* clip);
ClipState* clip_object_state(ScriptObject* clip);

// Index of a property name, compared without regard to case; PROP_UNKNOWN for other names.
uint8_t property_index(const char* name);

// Property access on an instance (its script object, when it has one, supplies the state). A
// null instance reads undefined and ignores writes. `result` is overwritten (released first).
void clip_property_get(DisplayObject* obj, uint8_t index, ScriptValue* result);
void clip_property_set(DisplayObject* obj, uint8_t index, const ScriptValue* value);

// The same on a clip script object; an object without display object reads undefined.
void get_property_by_index(ScriptObject* clip, uint8_t index, ScriptValue* result);
void set_property_by_index(ScriptObject* clip, uint8_t index, const ScriptValue* value);

// The subtree's bounds in twips, in the instance's own space (in_parent false) or its parent's
// space. False (and *out empty) when nothing in the subtree has bounds, or when the host call's
// CPU-time net stopped the walk (the player is then aborted).
bool clip_subtree_bounds(const DisplayObject* obj, bool in_parent, BoundsRect* out);

// Class hooks of the MovieClip, Button and TextField descriptors (ClassDescriptor shapes).
// get: property names, "_level<n>", "_root", "_parent" and named children; `out` may be null
// (an existence question). set: property names only. enumerate: pushes the names of the named
// children in child order.
int clip_class_get(ScriptObject* o, const char* name, uint32_t hash, ScriptValue* out);
int clip_class_set(ScriptObject* o, const char* name, uint32_t hash, const ScriptValue* value);
void clip_class_enumerate(ScriptObject* o, ExecContext* x);
