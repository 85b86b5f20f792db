// The flash.display BitmapData class: a script object carrying the engine's pixel store, so that
// the renderer, attachBitmap and the engine's own creators share one set of pixels.
#pragma once

#include <cstdint>

#include "player/bitmap_store.h"
#include "player/record_reader.h"
#include "runtime/geometry.h"
#include "runtime/script_object.h"

struct ScriptRuntime;

struct BitmapDataObject {
    ScriptObject header;
    BitmapDataStore store;
};

extern const ClassDescriptor kBitmapDataClass;

// Builds BitmapData and its prototype (loadBitmap on the class), caches the prototype in _global
// and returns the class with one reference, or null.
ScriptObject* register_bitmapdata_class(ScriptRuntime* runtime);

// A new BitmapData linked to the cached prototype whose store is made by bitmap_store_create
// with the size, fill colour (0xAARRGGBB) and format; one reference, or null when the object
// could not be allocated (a store whose pixels could not be had is still returned, empty).
ScriptObject* bitmapdata_object_create(ScriptRuntime* runtime, int32_t width, int32_t height, uint32_t colour,
                                       uint8_t format);

// The BitmapData record of an object, or null for anything else.
BitmapDataObject* bitmapdata_of(ScriptObject* o);
// True when the object is a BitmapData whose store has pixels.
bool bitmapdata_has_pixels(const BitmapDataObject* b);

// Renders `source` (a BitmapData with pixels, or a clip with a display object) into the pixels
// of `dest` with the matrix (twips) and colour transform, at the quality PXExt's
// bitmapDataDrawQuality asks for (else the stage's), and marks the whole of `dest` changed.
// 1 when drawn.
int bitmapdata_draw(BitmapDataObject* dest, ScriptObject* source, const AffineMatrix& matrix, const CxForm& cx);

// A new BitmapData of the same size and format holding a copy of the pixels (one reference), or
// null when `b` has none or the object could not be made.
ScriptObject* bitmapdata_clone(BitmapDataObject* b);
