// The flash.geom Transform class: a view onto the matrix and colour transform of one movie
// clip's display object. The display list reaches it through a small table of operations that
// its owner installs, so this class needs no knowledge of the display records.
#pragma once

#include "player/record_reader.h"
#include "runtime/geometry.h"
#include "runtime/script_object.h"

struct DisplayObject;
struct ScriptRuntime;

// What a Transform asks of the display list. Every operation receives a display object that
// display_of has just returned for a live clip.
struct TransformDisplayOps {
    // The display object of a movie clip (borrowed), or null when it has none.
    DisplayObject* (*display_of)(ScriptObject* clip);
    void (*get_matrix)(DisplayObject* d, AffineMatrix* out);
    // Copies the matrix in and marks the object dirty.
    void (*set_matrix)(DisplayObject* d, const AffineMatrix& m);
    void (*get_cxform)(DisplayObject* d, CxForm* out);
    // Copies the colour transform in and marks the object dirty.
    void (*set_cxform)(DisplayObject* d, const CxForm& cx);
    // The combined (world) matrix in twips and colour transform, brought up to date first.
    void (*world_matrix)(DisplayObject* d, AffineMatrix* out);
    void (*world_cxform)(DisplayObject* d, CxForm* out);
    // Bounds of the subtree with the object's own matrix applied (its parent's space), twips; a
    // walk the CPU-time net stopped leaves the player aborted.
    void (*subtree_bounds)(DisplayObject* d, BoundsRect* out);
};

// The record keeps the clip's script object (one reference), never its display object: each
// access asks the display list again, so a clip that left the display list is seen as having
// no display object instead of leaving a dangling pointer here.
struct TransformObject {
    ScriptObject header;
    ScriptObject* clip;  // one reference, or null when made without a movie clip
};

extern const ClassDescriptor kTransformClass;

// Installs the display list's operations (process-wide; the table must outlive every player) and
// returns the ones installed before. Null removes them: every Transform then behaves as one
// without a clip.
const TransformDisplayOps* transform_set_display_ops(const TransformDisplayOps* ops);

// Builds Transform and Transform.prototype, caches the prototype in _global, and returns the
// class with one reference, or null.
ScriptObject* register_transform_class(ScriptRuntime* runtime);
