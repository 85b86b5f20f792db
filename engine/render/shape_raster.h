// Hands a decoded shape (ShapeGeometry, the shape decoder's output) to the rasterizer: one pool
// paint per style and the fill edges as monotone rasterizer edges. Strokes go through the
// stroker.
#pragma once

#include <cstdint>

#include "player/shape_decoder.h"
#include "render/rasterizer.h"

// What moving the edges made needs to know (path_geometry.h, edges_shift_exact).
struct ShapeRasterReach {
    BoundsRect hull;  // every position the edges were worked out from (decoded points, outlines)
    uint8_t stroked;  // lines were outlined: the stroker aligns some of them to the pixel grid
    uint8_t movable;  // 1: the paints follow a move (no bitmap fill, nothing missing)
};

// Appends the shape's paints to *paints (pool paints registered with the rasterizer, order = the
// style's layer id) and its fill edges to *edges. The render matrix is the one the geometry was
// decoded with (twips to sub-pixels); it places gradients. cx (may be null) colours solid and
// gradient fills. Bitmap styles become bitmap paints (paint_bitmap.h); cx colours them too.
// The line styles' segments are outlined by the stroker with their style's paint.
// coverage_paint (masks, hit shapes): no paints are made; every fill edge toggles that clip paint
// and lines are left out. excluded_bitmap: id + 1 of a bitmap whose fills draw nothing (it was
// copied straight into the canvas), 0 for none; excluded_target: a bitmap being drawn into,
// whose fills draw nothing either (null for none).
// Returns 0, or -13 when memory ran out (what was made so far stays on the lists for the owner
// to free with the rest). reach (may be null) receives what a move of the edges needs to know.
int shape_geometry_to_raster(const ShapeGeometry* geometry, Rasterizer* rasterizer, const AffineMatrix& render_matrix,
                             const CxForm* cx, Edge** edges, RasterPaint** paints,
                             RasterPaint* coverage_paint = nullptr, uint16_t excluded_bitmap = 0,
                             const void* excluded_target = nullptr, ShapeRasterReach* reach = nullptr);
