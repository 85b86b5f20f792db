// The flash.geom ColorTransform class: a script-visible CxForm (8.8 multipliers, 16-bit
// offsets, flags kept classified), handed to the renderer, BitmapData and Transform unchanged.
#pragma once

#include "player/record_reader.h"
#include "runtime/script_object.h"

struct ScriptRuntime;

struct ColorTransformObject {
    ScriptObject header;
    CxForm cxform;
};

extern const ClassDescriptor kColorTransformClass;

// Builds ColorTransform and its prototype, caches the prototype in _global, and returns the
// class with one reference, or null.
ScriptObject* register_colortransform_class(ScriptRuntime* runtime);

// A new ColorTransform holding `cx` (flags reclassified), linked to the cached prototype; one
// reference, or null.
ScriptObject* color_transform_object_create(ScriptRuntime* runtime, const CxForm& cx);
// The record of a ColorTransform; false (and *out untouched) for anything else, null included.
bool color_transform_object_get(const ScriptObject* o, CxForm* out);
