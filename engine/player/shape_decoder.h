// Decoding shape records (DefineShape 1-4, morph shapes, font glyphs) into plain geometry.
//
// A shape keeps its content bytes as they came in the tag; it is decoded when an instance is
// drawn without cached geometry. The decoder reads the fill-style and line-style arrays into
// paints, walks the shape records and turns every edge into a quadratic segment in device units,
// filed as a fill edge (with the paints left and right of the path) and, where a line style is
// selected, as a stroke segment. The result is a ShapeGeometry in the engine heap: the cache a
// display object keeps (its cached edges and cached fills) and the renderer draws from.
//
// Outside knowledge reaches the decoder through ShapeHooks: the bitmap characters of the owning
// movie's dictionary and the nine-slice zone mapping of the parent clip's scaling grid.
//
// Failures: a fill or line style cut short by the end of the data, and a glyph index beyond its
// font, set `error` to -8 with the byte offset where it happened; the caller aborts the player
// with it. A style index beyond the current arrays ends the shape silently. Running past the end
// of the records fails the decode without an error code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/bit_reader.h"
#include "player/record_reader.h"
#include "runtime/geometry.h"

class WorkMeter;
struct EngineHeap;

constexpr int32_t SHAPE_ERROR_BAD_DATA = -8;

// Fill type bytes of FILLSTYLE.
constexpr uint8_t SHAPE_FILL_SOLID = 0x00;
constexpr uint8_t SHAPE_FILL_GRADIENT_BIT = 0x10;  // 0x10 linear, 0x12 radial, 0x13 focal
constexpr uint8_t SHAPE_FILL_FOCAL_GRADIENT = 0x13;
constexpr uint8_t SHAPE_FILL_BITMAP_BIT = 0x40;        // 0x40 repeating, 0x41 clipped
constexpr uint8_t SHAPE_FILL_BITMAP_HARD_EDGE = 0x02;  // 0x42, 0x43: not smoothed

// LINESTYLE2 flag bits (u16 little-endian as stored).
constexpr uint16_t LINE_FLAG_MITER_JOIN = 0x0020;  // join style 2 in bits 5-4: a miter factor follows
constexpr uint16_t LINE_FLAG_HAS_FILL = 0x0008;

enum ShapePaintKind : uint8_t {
    SHAPE_PAINT_UNSET = 0,  // a bitmap fill whose id names no bitmap: drawn with nothing
    SHAPE_PAINT_SOLID = 1,
    SHAPE_PAINT_GRADIENT = 2,
    SHAPE_PAINT_BITMAP = 3,
    SHAPE_PAINT_COVERAGE = 4,  // the one opaque paint of masks and hit tests
};

constexpr uint32_t SHAPE_GRADIENT_MAX_STOPS = 15;

struct ShapeGradient {
    uint8_t stop_count;
    uint8_t spread_mode;         // LINESTYLE2 shapes only, else 0
    uint8_t interpolation_mode;  // LINESTYLE2 shapes only, else 0
    int16_t focal_point;         // 8.8, focal gradients only
    uint8_t ratios[SHAPE_GRADIENT_MAX_STOPS];
    ColorRgba colors[SHAPE_GRADIENT_MAX_STOPS];
};

// One style turned into a paint. Paints are listed newest first on their geometry.
struct ShapePaint {
    ShapePaint* next;
    int32_t layer_id;         // styles of earlier style arrays of the shape come first
    uint8_t kind;             // ShapePaintKind
    uint8_t fill_type;        // the style's fill type byte (bitmaps: hard-edge bit added for old content)
    uint8_t transparent;      // some gradient stop has alpha below 255
    ColorChannels color;      // solid colour
    ShapeGradient* gradient;  // owned by the paint
    AffineMatrix matrix;      // gradient or bitmap matrix, shape space
    uint16_t bitmap_id;
    const void* bitmap;  // the bitmap character, borrowed from the dictionary
    // Bitmap fills under a scaling grid: the zone matrix of the last edge filled with this paint
    // replaces the render matrix, so the bitmap keeps the zone's scale instead of the clip's.
    uint8_t has_zone_matrix;
    AffineMatrix zone_matrix;
};

struct LineStyleEntry {
    ShapePaint* paint;
    uint16_t flags;                     // LINESTYLE2 flags, 0 otherwise
    uint16_t miter_limit;               // integer part of the 8.8 miter factor
    const AffineMatrix* render_matrix;  // the decoder's
    int32_t width;                      // twips
    int32_t device_width;               // under the render matrix
};

// A quadratic segment in device units. Straight edges carry the midpoint as control point.
struct ShapeEdge {
    int32_t prev_x, prev_y;
    int32_t control_x, control_y;
    int32_t anchor_x, anchor_y;
    uint8_t straight;
};

// Side modes of a fill edge.
constexpr uint8_t SHAPE_SIDES_BOTH = 0;
constexpr uint8_t SHAPE_SIDES_ONE = 1;
constexpr uint8_t SHAPE_SIDES_ONE_GLYPH = 2;

struct ShapeFillEdge {
    ShapeEdge edge;
    ShapePaint* paint0;
    ShapePaint* paint1;
    uint8_t side_mode;
    uint8_t zone_flags;  // nine-slice zone of the anchor (columns 1, 2, 4; rows 16, 32, 64), 0 = none
};

struct ShapeStroke {
    ShapePaint* paint;
    uint16_t flags;
    uint16_t miter_limit;
    int32_t width;  // twips
    int32_t device_width;
    uint32_t first_segment;
    uint32_t segment_count;
};

struct ShapeStrokeSegment {
    ShapeEdge edge;
    uint32_t stroke;  // index into strokes
    uint8_t zone_flags;
};

// Decoded geometry of one drawn instance; every block in it belongs to `heap`.
struct ShapeGeometry {
    EngineHeap* heap;
    ShapePaint* paints;  // newest first
    uint32_t paint_count;
    ShapeFillEdge* fill_edges;
    uint32_t fill_edge_count, fill_edge_capacity;
    ShapeStroke* strokes;
    uint32_t stroke_count, stroke_capacity;
    ShapeStrokeSegment* segments;
    uint32_t segment_count, segment_capacity;
    BoundsRect bounds;  // device units, every point of every edge; empty when none
};

void shape_geometry_init(ShapeGeometry* geometry, EngineHeap* heap);
// Frees every paint, gradient and array; the geometry is empty afterwards.
void shape_geometry_free(ShapeGeometry* geometry);
// True when the geometry holds edges or paints (a cache that need not be decoded again).
bool shape_geometry_cached(const ShapeGeometry* geometry);
// A new paint of the given layer, zeroed, linked at the head of the list; null when out of memory.
ShapePaint* shape_paint_new(ShapeGeometry* geometry, int32_t layer_id);

struct ShapeHooks {
    void* context;
    // The bitmap character with that id in the owning movie's dictionary, or null; writes the
    // content version of the bitmap's own movie. Null hook: no dictionary.
    const void* (*bitmap_lookup)(void* context, uint16_t id, int32_t* content_version);
    // Nine-slice mapping of a shape-space point: writes the zone's render matrix and returns the
    // zone flags. Only called when a grid is given.
    uint32_t (*scale9_map_point)(void* context, const void* grid, Point32 point, AffineMatrix* zone_matrix);
};

constexpr uint32_t SHAPE_INLINE_STYLES = 8;

struct ShapeDecoder {
    BitReader reader;
    ShapeGeometry* geometry;
    ShapePaint* paint0;
    ShapePaint* paint1;
    uint8_t side_mode;
    AffineMatrix render_matrix;
    CxForm cxform;
    int32_t morph_ratio;  // 16.16 fraction: 0 start shape, 65535 about the end shape
    int32_t layer_base;
    int32_t fill_count, line_count;
    // Entries allocated, entry 0 included. Wider than u16: a count of 65535 needs 65536 entries.
    uint32_t fill_capacity, line_capacity;
    ShapePaint** fills;     // entries 0..fill_count; entry 0 is none
    LineStyleEntry* lines;  // entries 0..line_count; entry 0 is all zero
    int32_t line_index, fill0_index, fill1_index;
    uint8_t fill_bits, line_bits;
    uint8_t alpha_colours;  // DefineShape3/4 and morph shapes
    uint8_t glyph_mode;
    uint8_t line_style2;  // DefineShape4 / DefineMorphShape2
    Point32 pen;          // shape space
    Point32 last_point;   // device units
    ShapeHooks hooks;
    const void* nine_slice;  // scaling grid of the parent clip, or null
    uint8_t last_zone_flags;
    AffineMatrix last_zone_matrix;  // the zone matrix the last point was mapped with
    uint16_t excluded_bitmap;       // bitmap id + 1 whose fills are not drawn, 0 = none
    uint8_t quality;                // renderer quality 0..2
    int32_t error;                  // 0 or SHAPE_ERROR_BAD_DATA (out of memory fails without a code)
    uint32_t error_offset;          // byte offset in the shape data
    ShapePaint* fill_inline[SHAPE_INLINE_STYLES];
    LineStyleEntry line_inline[SHAPE_INLINE_STYLES];
    // Each style and each record read is a step toward the CPU-time net, the records' walk named
    // shape.records; null: no look. A decode it ends fails (the caller keeps nothing of the
    // geometry).
    WorkMeter* meter;
};

// Reader over [data, data + length); fields as a fresh decode needs them: neutral colour
// transform, last point at the matrix translation, inline style arrays.
void shape_decoder_init(ShapeDecoder* decoder, const uint8_t* data, uint32_t length, const AffineMatrix& render_matrix,
                        ShapeGeometry* geometry, const ShapeHooks* hooks);
// Frees style arrays that came from the heap.
void shape_decoder_free_arrays(ShapeDecoder* decoder);

// start + (end - start) x ratio (16.16, rounded), computed wide enough not to overflow; morph
// widths, gradient ratios and edge coordinates.
int32_t shape_lerp(int32_t start, int32_t end, int32_t ratio);

// Style arrays. Return 1 on success, 0 on failure (error set where the data was bad).
int shape_style_arrays_read(ShapeDecoder* decoder, int morph, int coverage);
ShapePaint* shape_fill_style_read(ShapeDecoder* decoder, int32_t index, int morph);
int shape_line_style_read(ShapeDecoder* decoder, LineStyleEntry* entry, int32_t index, int morph);
int shape_fill_style_skip(ShapeDecoder* decoder, int morph);
int shape_line_style_skip(ShapeDecoder* decoder, int morph);

// Result of shape_record_read: 0 an edge, -1 end of shape or a bad style index, else the
// style-change flags below.
constexpr int SHAPE_CHANGE_MOVE = 1;
constexpr int SHAPE_CHANGE_FILL0 = 2;
constexpr int SHAPE_CHANGE_FILL1 = 4;
constexpr int SHAPE_CHANGE_LINE = 8;
constexpr int SHAPE_CHANGE_NEW_STYLES = 16;
int shape_record_read(ShapeDecoder* decoder, ShapeEdge* edge, int coverage);

// 1 done, 0 failed.
int shape_decode(ShapeDecoder* decoder, int read_styles, int coverage);
int morph_shape_decode(ShapeDecoder* decoder, int coverage);

// What a shape character holds of its tag.
struct ShapeSource {
    const uint8_t* records;  // style arrays and shape records; morph shapes: from the end-edges offset
    uint32_t length;
    uint8_t alpha_colours;
    uint8_t line_style2;
};

// Draw entries. Geometry that already holds a cache: 1 at once. No record data: 0.
// Otherwise the decode result; on failure the geometry may hold what was decoded before the
// failure and *error (when given) receives the decoder's error code. `meter` (null: none) is the
// decode's look at the CPU-time net (ShapeDecoder::meter).
int shape_draw(const ShapeSource& shape, const AffineMatrix& render_matrix, const CxForm& cxform,
               ShapeGeometry* geometry, int coverage, const void* nine_slice, const ShapeHooks* hooks, int32_t* error,
               WorkMeter* meter = nullptr);
int morph_shape_draw(const ShapeSource& morph, const AffineMatrix& render_matrix, const CxForm& cxform, uint16_t ratio,
                     ShapeGeometry* geometry, int coverage, const ShapeHooks* hooks, int32_t* error,
                     WorkMeter* meter = nullptr);

// Font glyphs of static text. Scale of a glyph at `height` twips (16.16): EM square 20480 for
// DefineFont3 fonts (font flag 0x1000), else 1024.
constexpr uint16_t FONT_FLAG_DEFINE_FONT3 = 0x1000;
Fixed16 glyph_scale(int32_t height, uint16_t font_flags);
// The matrix of a glyph at pen (x, y): (scale, 0, 0, scale, x, y) then `combined`; an unrotated
// result has its translation rounded down to multiples of 4 so glyphs sit on the same sub-pixels.
void glyph_matrix(Fixed16 scale, int32_t pen_x, int32_t pen_y, const AffineMatrix& combined, AffineMatrix* out);
// Decodes one glyph shape (no style arrays) filled with `paint` in glyph mode. 1 done, 0 failed.
int glyph_draw(const uint8_t* records, uint32_t length, const AffineMatrix& glyph_matrix, ShapePaint* paint,
               ShapeGeometry* geometry, int coverage);
