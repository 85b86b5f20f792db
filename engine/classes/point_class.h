// The flash.geom Point class: a script-visible point kept in whole twips, so that BitmapData,
// Matrix, Transform and the extension API share it with the display list without conversion.
// Also the small conversion and registration helpers the other flash.geom classes share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/fixed32.h"
#include "runtime/geometry.h"
#include "runtime/script_object.h"
#include "runtime/script_value.h"

struct ExecContext;
struct ScriptRuntime;

struct PointObject {
    ScriptObject header;
    Twips x;
    Twips y;
};

extern const ClassDescriptor kPointClass;

// Builds Point and Point.prototype (with distance, interpolate and polar on the class), caches
// the prototype in _global, and returns the class with one reference, or null.
ScriptObject* register_point_class(ScriptRuntime* runtime);

// A new Point at (x, y) twips linked to the cached prototype; one reference, or null when memory
// ran out.
ScriptObject* point_object_create(ScriptRuntime* runtime, Twips x, Twips y);
// The twips of a Point; false (and *out untouched) for anything else, null included.
bool point_object_get(const ScriptObject* o, Point32* out);
// The Point's coordinates replaced; false for anything that is not a Point.
bool point_object_set(ScriptObject* o, Point32 p);

// ---------------------------------------------------------------------------------------------
// Shared by the flash.geom classes.

// Integer arithmetic on twips saturates at the 32-bit limits: content can push values to the
// edges (Infinity converts to 0x7FFFFFFF), and a sum must not wrap to the other side.
Twips geom_saturate(int64_t v);
// Pixels to twips, integer part of v x 20 rounded down (NaN and -Infinity give 0x80000000,
// +Infinity 0x7FFFFFFF: the saturated twips values).
Twips geom_twips_floor(Fixed32 pixels);
// Pixels to twips, v x 20 rounded half up (saturating).
Twips geom_twips_round(Fixed32 pixels);
// As geom_twips_round, but NaN and the infinities give 0 (rectangle positions and sizes).
Twips geom_twips_round_finite(Fixed32 pixels);
// Twips as pixels: twips / 20 exactly in 32.32.
Fixed32 geom_pixels(Twips twips);
// Twips as the single-precision pixel value the toString texts print (twips x 0.05f).
double geom_text_pixels(Twips twips);

// ToNumber of the value popped from the context's stack.
Fixed32 geom_pop_number(ExecContext* x);
// ToInteger of the value popped from the context's stack.
int32_t geom_pop_int(ExecContext* x);
// The object popped from the context's stack when it is of class `cls`, with the value's
// reference (release it), else null (the value released).
ScriptObject* geom_pop_instance(ExecContext* x, const ClassDescriptor* cls);

// One member of a flash.geom class: a method (native set) or an accessor pair (getter, and a
// setter or null for a read-only property).
// A new instance of `cls` linked to `prototype` (may be null) like `new` links it; one
// reference, or null.
ScriptObject* geom_instance_new(const ClassDescriptor* cls, ScriptObject* prototype, ScriptRuntime* runtime);
