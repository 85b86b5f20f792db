// The path side of the hand-over to the rasterizer: quadratic segments (PathCurve), their
// geometric operations, and the builders that turn segments, lines and rectangles into Edge
// records that run top to bottom and are monotone in y. Also the point-in-shape test that hit
// testing runs over the edges a display object keeps.
//
// Positions are rasterizer sub-pixels (pixel << quality), y growing downwards. Edges hold 16-bit
// positions; segments reaching beyond PATH_COORD_LIMIT are clipped to that square first (parts
// above or below it are dropped, parts left or right of it run along its side), so no content
// coordinate can wrap inside an edge.
#pragma once

#include <cstdint>

#include "render/rasterizer.h"
#include "runtime/geometry.h"

// One quadratic segment. A straight one carries the midpoint of its ends as control point, so
// every operation may treat it as a curve.
struct PathCurve {
    int32_t x0, y0;
    int32_t cx, cy;
    int32_t x1, y1;
    uint8_t line;  // 1: straight
};

// The state edge building shares with the stroker. The owner sets rasterizer, edges, the paints,
// the edge kind and split depth 0 (and, for strokes, the pixel size); stroker_init sets the rest.
struct PathBuilder {
    Rasterizer* rasterizer;    // owns the edge pool (through its runtime) and the paint index
    Edge** edges;              // head of the list receiving new edges, linked at the front
    RasterPaint* first_paint;  // null: fill index 0
    RasterPaint* second_paint;
    uint8_t edge_kind;     // EdgeKind copied into every edge
    uint16_t split_depth;  // nesting of edges_add_curve
    // Stroke fields, the stroker's.
    uint8_t pending;     // a segment of the current subpath was outlined
    uint8_t pixel_size;  // sub-pixels per pixel: 1, 2 or 4
    uint8_t thick;       // outline mode (width of 4 sub-pixels or more)
    uint16_t style_flags;
    int32_t miter_limit;  // style value x 20
    AffineMatrix matrix;  // render matrix
    int32_t width_twips;
    int32_t width;  // sub-pixels, never below the pixel size
    Point32 first_start_left, first_point, first_start_right;
    Point32 last_end_left, last_point, last_end_right;
};

// Edge positions stay within +-PATH_COORD_LIMIT; wider segments are clipped to it.
constexpr int32_t PATH_COORD_LIMIT = 32000;
// Curves taller than this are halved before they become edges.
constexpr int32_t PATH_MAX_CURVE_HEIGHT = 256;
// Nesting limit of curve splits in edges_add_curve; a deeper piece adds nothing.
constexpr uint16_t PATH_MAX_SPLIT_DEPTH = 16;

// Start a, end b, control at the midpoint (division truncating toward zero), line flag 1.
void curve_from_line(PathCurve* out, Point32 a, Point32 b);
// Hull of the ends, widened to the control point unless the segment is straight.
void curve_bounds(const PathCurve& curve, BoundsRect* out);
// Octagonal distance of the control point from the chord's midpoint; 0 for a line.
int32_t curve_deviation(const PathCurve& curve);
// De Casteljau at 1/2, midpoints truncating toward zero. second may be the input itself.
void curve_split_half(const PathCurve& curve, PathCurve* first, PathCurve* second);
// De Casteljau at t (16.16) with rounded 16.16 products. Outputs may alias the input.
void curve_split_at(const PathCurve& curve, Fixed16 t, PathCurve* first, PathCurve* second);

// Turns one segment into monotone, top-to-bottom edges carrying the builder's kind and paints.
// Edges come from the rasterizer's edge pool; a pool that cannot grow drops the piece.
void edges_add_curve(PathBuilder* builder, const PathCurve& curve);
// One straight edge from a to b; nothing for a horizontal one.
void edges_add_line(PathBuilder* builder, Point32 a, Point32 b);
// A winding edge from a to b with the paint as first fill (index 0 without a paint).
void path_add_line_edge(Edge** edges, Point32 a, Point32 b, RasterPaint* paint, Rasterizer* rasterizer);
// The rectangle's four sides, corners mapped through the matrix when one is given, as winding
// edges (bitmap rectangles, text-field backgrounds, the canvas background).
void path_add_rect(Edge** edges, const BoundsRect& rect, const AffineMatrix* matrix, RasterPaint* paint,
                   Rasterizer* rasterizer);

// Whether edges built (fills through edges_add_curve, lines through the stroker) from positions
// that all lay within hull come out moved by exactly (dx, dy) when the same geometry is built
// again moved by that much, so that moving the edges gives the very edges a new build would.
// Every step of the building is a difference, a rounded product of one, or a midpoint
// truncated toward zero; the midpoints move with their ends only while the sums stay on one
// side of zero, and nothing may reach the clipping limits. So the hull must lie within
// [0, PATH_COORD_LIMIT] before and after the move. step: the move must be a multiple of it (the
// stroker's pixel size where lines were outlined, which it aligns to the pixel grid; else 1).
bool edges_shift_exact(const BoundsRect& hull, int64_t dx, int64_t dy, int32_t step);
// Moves every edge of the list, and the steps a curve keeps, by (dx, dy). The caller has made
// sure the positions stay within the edges' 16 bits (edges_shift_exact).
void edges_shift(Edge* edges, int32_t dx, int32_t dy);

// Crossings of the horizontal ray from the point towards +x with the segment.
int32_t curve_ray_crossings(const PathCurve& curve, Point32 point, int32_t depth);
// 1 when the point lies inside any fill of the edges. The paints' inside bytes serve as counters
// and are 0 again afterwards; fill indices resolve through each paint's rasterizer. Each edge
// looked at is a step of `meter` when given (a script's hit test), whose stop ends the walk with
// the answer 0.
int edges_contain_point(const Edge* edges, RasterPaint* paints, Point32 point, WorkMeter* meter = nullptr);
