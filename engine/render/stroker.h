// The stroker: turns stroked paths into closed outlines of winding edges that the scanline
// rasterizer fills with the line's paint.
//
// Strokes of at least 4 sub-pixels are outlined geometrically (offset borders, round, bevel and
// miter joins, round, square and flat caps); thinner ones (1 to 3 sub-pixels) are strips of
// exactly that many sub-pixels across the segment's dominant axis. Exactly horizontal or vertical
// straight lines of a whole number of pixels are moved onto the pixel grid so they stay sharp.
//
// Calling order for one stroked path: the owner fills rasterizer, edges and kind (stroker_setup),
// stroker_init, stroker_add_segment for each segment, stroker_flush at every move to a new
// subpath, at every change of line style (then a new stroker_init) and at the end.
//
// Positions are sub-pixels (pixel << quality), y downwards. Inputs are clamped to
// +-STROKE_COORD_LIMIT and all intermediate products are 64-bit, so no outside coordinate or
// width can overflow; positions that leave the edges' 16-bit range are clamped when emitted.
#pragma once

#include <cstdint>

#include "render/rasterizer.h"
#include "runtime/geometry.h"

// One quadratic segment in sub-pixels; a straight one carries the midpoint of its ends as
// control point (stroke_segment_from_line) so every operation may treat it as a curve.
struct StrokeSegment {
    int32_t x0, y0;
    int32_t cx, cy;
    int32_t x1, y1;
    uint8_t line;
};

// Style flags: the SWF LINESTYLE2 flag word read little-endian.
enum StrokeFlags : uint16_t {
    STROKE_PIXEL_HINTING = 0x0001,  // carried, not used here
    STROKE_NO_VSCALE = 0x0002,
    STROKE_NO_HSCALE = 0x0004,
    STROKE_HAS_FILL = 0x0008,  // shape decoder only
    STROKE_BEVEL_JOIN = 0x0010,
    STROKE_MITER_JOIN = 0x0020,  // neither bevel nor miter: round
    STROKE_NO_START_CAP = 0x0040,
    STROKE_SQUARE_START_CAP = 0x0080,  // neither: round
    STROKE_NO_END_CAP = 0x0100,
    STROKE_SQUARE_END_CAP = 0x0200,
    STROKE_NO_CLOSE = 0x0400,
};

enum StrokeJoinKind : uint8_t {
    STROKE_JOIN_ROUND_CAP = 0,
    STROKE_JOIN_NO_CAP = 1,
    STROKE_JOIN_SQUARE_CAP = 2,
    STROKE_JOIN_ROUND = 3,
    STROKE_JOIN_BEVEL = 4,
    STROKE_JOIN_MITER = 5,
};

// The description of a line handed to stroker_init. matrix null: the width is scaled by the
// plain twips-to-sub-pixels factor.
struct StrokeStyle {
    uint16_t flags;
    int32_t miter_limit;
    const AffineMatrix* matrix;
    int32_t width;  // twips
};

// Largest stroke width in sub-pixels: the half width in 16.16 must stay a 32-bit value.
constexpr int32_t STROKE_MAX_WIDTH = 0xFFFE;
// Largest coordinate magnitude the stroker works with (sub-pixels), far outside any canvas.
constexpr int32_t STROKE_COORD_LIMIT = 1 << 24;
// Nesting limit of the monotone splitting of emitted curves.
constexpr uint16_t STROKE_SPLIT_DEPTH_LIMIT = 16;

// Edge building state shared by the stroker and the fill replay of the drawing buffer.
struct StrokeBuilder {
    // Set by the owner.
    Rasterizer* rasterizer;  // owns the edge pool (through its runtime) and the paint table
    Edge** edges;            // new edges are linked at the front
    RasterPaint* paint;      // first paint of every edge (the line paint while stroking)
    RasterPaint* second_paint;
    uint8_t kind;  // EdgeKind
    uint16_t split_depth;
    // Stroke state.
    uint8_t pending;     // 1 once a segment of the current subpath has been outlined
    uint8_t pixel_size;  // 1 << quality
    uint8_t thick;       // outline mode (width >= 4 sub-pixels)
    uint8_t has_matrix;
    uint16_t flags;
    int32_t miter_limit;  // style's value x 20
    AffineMatrix matrix;
    int32_t width_twips;
    int32_t width;  // sub-pixels, never below the pixel size
    Point32 first_left, first_point, first_right;
    Point32 last_left, last_point, last_right;
    // Hull of every point handed to the emitters (empty at setup). Every position the emitters
    // and the outlining work with lies inside it or inside the hull of the segments added.
    BoundsRect reach;
};

// Clears the builder and sets the owner fields: kind winding, no second paint, split depth 0,
// pixel size 1 << quality (quality clamped to 0..2), empty reach.
void stroker_setup(StrokeBuilder* builder, Rasterizer* rasterizer, Edge** edges, int quality);

// Width in sub-pixels for quality shift 0..2, clamped to 0..STROKE_MAX_WIDTH.
int32_t stroke_width_scaled(const StrokeStyle* style, int shift);

void stroker_init(StrokeBuilder* builder, const StrokeStyle* style, RasterPaint* paint);
void stroker_add_segment(StrokeBuilder* builder, const StrokeSegment* segment);
void stroker_flush(StrokeBuilder* builder);
// The outline between two offset points a and b around the centre c.
void stroke_join(StrokeBuilder* builder, Point32 a, Point32 b, Point32 c, StrokeJoinKind kind);
// A one-pixel outline around the rectangle (twips) mapped through the matrix: text-field borders.
void stroke_path(StrokeBuilder* builder, const BoundsRect* rect, const AffineMatrix* matrix, RasterPaint* paint);

// Segment helpers.
void stroke_segment_from_line(StrokeSegment* out, Point32 a, Point32 b);
// De Casteljau at 1/2, midpoints truncated toward zero; second may alias the input.
void stroke_segment_split_half(const StrokeSegment* s, StrokeSegment* first, StrokeSegment* second);

// Edge emission with the builder's kind and paints. Lines: one edge, nothing when flat. Curves
// are made monotone in y and at most 256 sub-pixels tall first; a split deeper than
// STROKE_SPLIT_DEPTH_LIMIT adds nothing. Edges that the pool cannot give are skipped.
void stroke_emit_line(StrokeBuilder* builder, Point32 a, Point32 b);
void stroke_emit_curve(StrokeBuilder* builder, const StrokeSegment* segment);
