// Registration of paints in the rasterizer's paint index table (the index is what edges carry as
// fill index) and the solid-colour paint. Gradient and bitmap paints fill in their own set-up and
// hang their kind data and its release operation on the same record.
#pragma once

#include <cstdint>

#include "render/rasterizer.h"

// Clears the paint, sets rasterizer and order (low 16 bits of the order key) and registers it.
// A table that cannot grow leaves the paint unregistered (index 0): edges naming it draw nothing.
void paint_init(RasterPaint* paint, Rasterizer* rasterizer, uint16_t order);
// Gives the index back and, for a ready paint, releases its kind data.
void paint_release(RasterPaint* paint);
// Grows the table by 256 entries; 0 on success, -13 when the heap refused or the 16-bit capacity
// is used up (nothing changes then).
int paint_index_grow(PaintIndexTable* table);
// The paint registered under an index; null for 0, an index beyond the table or a free entry.
RasterPaint* paint_index_lookup(const PaintIndexTable* table, uint32_t index);
// Frees the entry array (the rasterizer's teardown).
void paint_index_free(PaintIndexTable* table);

// The colour field holds the straight colour; applies cx (when given with flags), premultiplies,
// and picks the operations of the rasterizer's target driver.
void paint_setup_solid(RasterPaint* paint, const CxForm* cx);
// Each pixel of [x1, x2) becomes colour + pixel * (256 - alpha) >> 8 per lane.
void solid_span_blend(RasterPaint* paint, int32_t x1, int32_t x2, Color16* buffer);

// The first paint of the list whose colour field equals the bytes (r, g, b, a); otherwise a new
// pool paint with order = the list's largest order + 1, linked at the front and set up solid.
// Null when the pool cannot grow. Text colours use it.
RasterPaint* paint_solid_find_or_add(RasterPaint** list, const uint8_t rgba[4], Rasterizer* rasterizer);
