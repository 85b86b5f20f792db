// Integer arithmetic the renderer shares: colour transforms and their bitmap lookup tables,
// colour interpolation and premultiplication, the composite of premultiplied spans, 16.16 vector
// operations and the control-point test that files an edge as straight.
//
// Colours inside the renderer are Color16 values: four 16-bit channels of 0..255, premultiplied
// once they reach a span. Span work reads a Color16 as two 32-bit lane words, (r | g << 16) and
// (b | a << 16), so one multiply handles two channels under the mask 0x00FF00FF.
//
// The matrix operations the renderer uses (matrix_transform_point, matrix_equal) and the 16.16
// product (fixed16_mul: rounded by 0x8000 before its shift) are the runtime's (runtime/geometry.h).
#pragma once

#include <cstdint>

#include "player/record_reader.h"
#include "runtime/geometry.h"

struct Color16 {
    uint16_t r, g, b, a;
};

constexpr uint32_t COLOR16_LANE_MASK = 0x00FF00FFu;

inline uint32_t color16_lane_rg(const Color16& c) {
    return static_cast<uint32_t>(c.r) | (static_cast<uint32_t>(c.g) << 16);
}
inline uint32_t color16_lane_ba(const Color16& c) {
    return static_cast<uint32_t>(c.b) | (static_cast<uint32_t>(c.a) << 16);
}
inline Color16 color16_from_lanes(uint32_t rg, uint32_t ba) {
    return Color16{static_cast<uint16_t>(rg & 0xFFFFu), static_cast<uint16_t>(rg >> 16),
                   static_cast<uint16_t>(ba & 0xFFFFu), static_cast<uint16_t>(ba >> 16)};
}
inline bool color16_equal(const Color16& x, const Color16& y) {
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
}

// c over dst, both premultiplied: dst = c + (dst * (256 - c.alpha) >> 8) on both lane words.
inline Color16 color16_over(const Color16& c, const Color16& dst) {
    const uint32_t keep = 256u - (c.a > 256u ? 256u : c.a);
    const uint32_t rg = (color16_lane_rg(c) + ((color16_lane_rg(dst) * keep) >> 8)) & COLOR16_LANE_MASK;
    const uint32_t ba = (color16_lane_ba(c) + ((color16_lane_ba(dst) * keep) >> 8)) & COLOR16_LANE_MASK;
    return color16_from_lanes(rg, ba);
}

// --- Colour transforms --------------------------------------------------------------------------

// Flags from the values: 1 when a multiplier is not 256, 2 added when an offset is not 0.
void cxform_classify(CxForm* cx);
// Inner first, outer second. An identity on either side yields a copy of the other, flags as
// they were; otherwise products and offsets are kept in 16 bits and the flags recomputed.
void cxform_concat(const CxForm& outer, const CxForm& inner, CxForm* out);
// A four-byte colour (r, g, b, a) through cx, channels clamped to 0..255. out may equal in.
void cxform_apply(uint8_t out[4], const CxForm& cx, const uint8_t in[4]);
// The same on a straight (not yet premultiplied) Color16, in place.
void cxform_apply_color16(const CxForm& cx, Color16* c);

// Lookup table of one bitmap fill (lives in pool 8).
enum CxFormTableMode : int16_t {
    CXFORM_TABLE_DIRECT = 0,      // straight lookup, opaque pixels that are not premultiplied
    CXFORM_TABLE_ALPHA_ONLY = 1,  // alpha scaling; entry 0's alpha byte holds the multiplier
    CXFORM_TABLE_GENERAL = 2,     // general transform of premultiplied pixels
};

struct CxFormTable {
    int16_t mode;
    uint8_t entries[256][4];  // r, g, b, a of input value i
};

// Fills the table for its mode (the mode is set by the caller).
void cxform_table_build(CxFormTable* table, const CxForm& cx);
void cxform_table_apply_pixel(const CxFormTable* table, Color16* px);
void cxform_table_apply_span(const CxFormTable* table, Color16* px, int32_t count);

// --- Colour operations --------------------------------------------------------------------------

// In place; alpha 255 (or more) unchanged, alpha 0 clears the colour channels.
void color_premultiply(Color16* c);
// t is 16.16; t <= 0 gives a and t >= 1.0 gives b exactly (morph fill colours).
void rgba_lerp(const uint8_t a[4], const uint8_t b[4], Fixed16 t, uint8_t out[4]);
// The same per channel without the end tests (morph fills and lines).
void color16_lerp(const Color16& a, const Color16& b, Fixed16 t, Color16* out);
// Premultiplied src over dst, in place in dst.
void span_composite_over(Color16* dst, const Color16* src, int32_t count);
// One premultiplied colour over every pixel of dst.
void span_color_over(Color16* dst, const Color16& color, int32_t count);

// --- 16.16 vectors ------------------------------------------------------------------------------

// out = a + (b - a) * t per coordinate (Point.interpolate).
void point_lerp(Point32 a, Point32 b, Fixed16 t, Point32* out);
// Scales v to unit length (16.16); a zero coordinate stays 0, the zero vector is unchanged.
void vector_normalize(Point32* v);
void vector_scale(Point32* v, Fixed16 s);

// --- Edges --------------------------------------------------------------------------------------

struct Edge;

// Stores the six positions of a quadratic segment in an edge (sub-pixels) and files it as a line
// when force_line is given or the control point lies within 2 units of the chord's midpoint
// (octagonal distance). Positions are kept in the edge's 16 bits as given; the path geometry
// keeps them in range.
void edge_set_curve(Edge* edge, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1, int force_line);

// --- Strings ------------------------------------------------------------------------------------

struct ScriptString;

// 1 when the first n bytes of s equal prefix under an ASCII case fold, a NUL in the prefix ending
// the comparison early as a match; 0 when s is shorter than n or a byte differs. n = 0 gives 1.
int string_prefix_equal_nocase(const ScriptString* s, const char* prefix, uint32_t n);
