// The flash.geom Rectangle class: bounds kept in whole twips as a BoundsRect, so that BitmapData,
// Transform and the extension API share them with the display list without conversion. Unlike
// the display list's rectangles, a Rectangle is empty when its width or height is 0 or negative.
#pragma once

#include "runtime/geometry.h"
#include "runtime/script_object.h"

struct ScriptRuntime;

struct RectangleObject {
    ScriptObject header;
    BoundsRect bounds;
};

extern const ClassDescriptor kRectangleClass;

// Builds Rectangle and Rectangle.prototype, caches the prototype in _global, and returns the
// class with one reference, or null.
ScriptObject* register_rectangle_class(ScriptRuntime* runtime);

// A new Rectangle with the given bounds linked to the cached prototype; one reference, or null.
ScriptObject* rectangle_object_create(ScriptRuntime* runtime, const BoundsRect& bounds);
// The bounds of a Rectangle; false (and *out untouched) for anything else, null included.
bool rectangle_object_get(const ScriptObject* o, BoundsRect* out);
