#pragma once

// Rectangles and affine matrices in twips with 16.16 factors, and the integer 16.16 routines
// they are built from. The display list, the renderer, hit testing, dragging and the geometry
// classes share these.
//
// All arithmetic is 32-bit: nothing saturates unless noted, and results outside the 32-bit
// range wrap (computed through unsigned types, so wrapping is defined).

#include <cstdint>

#include "runtime/fixed32.h"

// Lengths and positions of content: 1/20 pixel (sub-pixels inside the renderer).
using Twips = std::int32_t;

inline constexpr Twips kTwipsPerPixel = 20;

// xmin, ymin, xmax, ymax. The empty rectangle has all four at 0x80000000; operations test
// emptiness by xmin alone.
struct BoundsRect {
    std::int32_t xmin;
    std::int32_t ymin;
    std::int32_t xmax;
    std::int32_t ymax;
};

inline constexpr std::int32_t kRectEmptyCoord = INT32_MIN;
inline constexpr BoundsRect kRectEmpty{kRectEmptyCoord, kRectEmptyCoord, kRectEmptyCoord, kRectEmptyCoord};

inline constexpr bool rect_is_empty(const BoundsRect& r) { return r.xmin == kRectEmptyCoord; }

// a, b, c, d in 16.16; tx, ty in twips. (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty).
struct AffineMatrix {
    Fixed16 a;
    Fixed16 b;
    Fixed16 c;
    Fixed16 d;
    Twips tx;
    Twips ty;
};

inline constexpr AffineMatrix kMatrixIdentity{kFixed16One, 0, 0, kFixed16One, 0, 0};

// A point in twips, or a vector (16.16 where the routine says so).
struct Point32 {
    std::int32_t x;
    std::int32_t y;
};

// 16.16 product rounded by adding 0.5 before an arithmetic shift; low 32 bits.
Fixed16 fixed16_mul(Fixed16 a, Fixed16 b);
// 16.16 quotient rounded half up. A zero divisor gives 0x7FFFFFFF (0x80000000 for a negative
// dividend); a divisor of 0x7FFFFFFF or 0x80000000 (the infinities) gives 0. Quotients of
// 32768.0 or more keep their low 32 bits.
Fixed16 fixed16_div(Fixed16 a, Fixed16 b);
// Square root of a positive 16.16 value; 0 for x <= 0.
Fixed16 fixed16_sqrt(Fixed16 x);
// (a x b) >> s with rounding, 1 <= s <= 32 (other shifts are clamped); low 32 bits.
std::int32_t mul_shift(std::int32_t a, std::int32_t b, int s);
// Length of the vector (x, y) in 16.16, from the hypotenuse table.
Fixed16 fixed16_hypot(Fixed16 x, Fixed16 y);

// The 65-entry hypotenuse table: entry i = round(sqrt(1 + (i/64)^2) x 2^20).
extern const std::uint32_t kHypotTable[65];

// Rectangle operations. Outputs may alias inputs.
void rect_union(const BoundsRect& a, const BoundsRect& b, BoundsRect* out);
void rect_intersect(const BoundsRect& a, const BoundsRect& b, BoundsRect* out);
// Shared edges and corners overlap.
bool rect_overlaps(const BoundsRect& a, const BoundsRect& b);
// Edges included; the rectangle is not tested for emptiness.
bool rect_contains_point(const BoundsRect& r, Point32 p);
// Bounding box of the transformed rectangle.
void rect_transform(const AffineMatrix& m, const BoundsRect& r, BoundsRect* out);
// Re-cuts two overlapping, non-empty dirty rectangles into two that together cover both;
// both records are overwritten.
void rect_split_pair(BoundsRect* a, BoundsRect* b);

// Matrix operations. Outputs may alias inputs.
Point32 matrix_transform_point(const AffineMatrix& m, Point32 p);
// As matrix_transform_point without the translation.
void matrix_transform_vector(const AffineMatrix& m, Point32 v, Point32* out);
// out applies m0 first, then m1.
void matrix_concat(const AffineMatrix& m0, const AffineMatrix& m1, AffineMatrix* out);
// All six fields (translation included) multiplied by the 16.16 factor s.
void matrix_scale(const AffineMatrix& m, Fixed16 s, AffineMatrix* out);
// A matrix without a usable inverse gives all zeros (scale-only with a zero factor) or the
// identity (zero determinant).
void matrix_invert(const AffineMatrix& m, AffineMatrix* out);
// The width a line of `length` twips takes under m; never below 1 for a length of 1 or more.
std::int32_t matrix_scale_length(const AffineMatrix& m, std::int32_t length);
// Each field f0 + (f1 - f0) x ratio (16.16: 0 gives m0, 0x10000 gives m1); morph shapes.
void matrix_interpolate(const AffineMatrix& m0, const AffineMatrix& m1, Fixed16 ratio, AffineMatrix* out);

inline bool matrix_equal(const AffineMatrix& m1, const AffineMatrix& m2) {
    return m1.a == m2.a && m1.b == m2.b && m1.c == m2.c && m1.d == m2.d && m1.tx == m2.tx && m1.ty == m2.ty;
}
