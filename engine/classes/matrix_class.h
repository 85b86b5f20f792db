// The flash.geom Matrix class: a script-visible AffineMatrix (a, b, c, d in 16.16, tx and ty in
// twips), handed to the renderer, BitmapData.draw and Transform unchanged.
#pragma once

#include "runtime/geometry.h"
#include "runtime/script_object.h"

struct ScriptRuntime;

struct MatrixObject {
    ScriptObject header;
    AffineMatrix matrix;
};

extern const ClassDescriptor kMatrixClass;

// Builds Matrix and Matrix.prototype, caches the prototype in _global, and returns the class
// with one reference, or null.
ScriptObject* register_matrix_class(ScriptRuntime* runtime);

// A new Matrix holding `m`, linked to the cached prototype; one reference, or null.
ScriptObject* matrix_object_create(ScriptRuntime* runtime, const AffineMatrix& m);
// The record of a Matrix; false (and *out untouched) for anything else, null included.
bool matrix_object_get(const ScriptObject* o, AffineMatrix* out);
