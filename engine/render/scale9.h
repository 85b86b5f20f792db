// The scale-9 grid mapping: a clip's grid (local twips) splits its content into three columns and
// three rows; the corner zones keep their on-screen size (1:1), the edge zones stretch along one
// axis and the centre takes what is left, or collapses when the clip is drawn smaller than its
// borders. The shape decoder and the drawing-API replay map every point through the zone matrix
// of the zone the point lies in.
#pragma once

#include <cstdint>

#include "render/display_list.h"
#include "runtime/geometry.h"

// Zone flags of a mapped point: columns 1, 2, 4 (left, centre, right); rows 16, 32, 64.
constexpr uint32_t SCALE9_LEFT = 1, SCALE9_CENTRE_X = 2, SCALE9_RIGHT = 4;
constexpr uint32_t SCALE9_TOP = 16, SCALE9_CENTRE_Y = 32, SCALE9_BOTTOM = 64;

struct Scale9Map {
    BoundsRect grid;                   // local twips
    AffineMatrix matrix;               // the render matrix the zones replace the scales of
    Fixed16 scale_x[3], scale_y[3];    // per zone: twips to sub-pixels
    int32_t offset_x[3], offset_y[3];  // added to the matrix translation
    uint8_t mapped_x, mapped_y;        // 0: the axis is scaled by the matrix (a grid of no extent)
};

// Prepares the mapping of obj's own grid under the render matrix; false when obj has no grid.
bool scale9_prepare(const DisplayObject* obj, const AffineMatrix& matrix, uint8_t quality, Scale9Map* map);
// The zone matrix of a point (local twips) and its zone flags.
uint32_t scale9_map_point(const Scale9Map* map, Point32 point, AffineMatrix* zone_matrix);
// The shape decoder's hook form (grid: a Scale9Map).
uint32_t scale9_shape_hook(void* context, const void* grid, Point32 point, AffineMatrix* zone_matrix);
