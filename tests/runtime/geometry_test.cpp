/*
 * Checks the 16.16 fixed-point and geometry routines against exact expected values. It covers the
 * multiply, divide, square root and hypotenuse routines with their saturation, rounding and wrap
 * cases, the hypotenuse table against its formula, and mul_shift against a 64-bit reference. It
 * then covers rectangle union, intersection, overlap, containment, transform and pair splitting,
 * all with edges counted as inside. The last tests cover matrix transform, concat, scale,
 * interpolate, invert and length scaling; inputs are built from kOne, so 0x10000 reads as 1.0 and
 * sqrt(0x40000) = 0x20000 is sqrt(4.0) = 2.0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "runtime/geometry.h"

namespace {

constexpr Fixed16 kOne = kFixed16One;

// Compares all four edges, so a mismatch on any single edge fails the EXPECT_TRUE that wraps it.
bool same(const BoundsRect& a, const BoundsRect& b) {
    return a.xmin == b.xmin && a.ymin == b.ymin && a.xmax == b.xmax && a.ymax == b.ymax;
}

TEST(Fixed16, MulDivSqrtHypot) {
    struct DivCase {
        Fixed16 a, b, expected;
    };
    // Division by zero saturates by the numerator's sign: 0x7FFFFFFF for zero or positive,
    // 0x80000000 for negative. A quotient below half a unit rounds to 0, and 1/3 = 65536/3 =
    // 21845.33 becomes 0x5555. The last case, 20000 / 0.25 = 80000, is past the 32767 range and
    // wraps instead of clamping.
    const DivCase divs[] = {
        {kOne, 0, 0x7FFFFFFF},
        {-1, 0, static_cast<Fixed16>(0x80000000u)},
        {0, 0, 0x7FFFFFFF},
        {12345 * kOne, 0x7FFFFFFF, 0},
        {12345 * kOne, static_cast<Fixed16>(0x80000000u), 0},
        {kOne, 3 * kOne, 0x5555},
        {kOne / 2, kOne / 4, 0x20000},
        {-kOne, 3 * kOne, -0x5555},
        {2 * kOne, 3 * kOne, 0xAAAB},  // 43690.67 rounds up
        {static_cast<Fixed16>(0x80000000u), kOne, static_cast<Fixed16>(0x80000000u)},
        {20000 * kOne, kOne / 4, static_cast<Fixed16>(80000u << 16)},  // not clamped: wraps
    };
    for (const DivCase& c : divs) EXPECT_EQ(fixed16_div(c.a, c.b), c.expected) << c.a << " / " << c.b;

    EXPECT_EQ(fixed16_mul(3 * kOne, kOne / 2), 3 * kOne / 2);
    // -1 * 0x8000 = -32768; adding the half 0x8000 gives 0, and shifting right by 16 gives 0.
    EXPECT_EQ(fixed16_mul(-1, 0x8000), 0);                                              // -0.5 units round to 0
    // -1 * 0x8001 = -32769; adding 32768 gives -1, and the arithmetic shift floors that to -1.
    EXPECT_EQ(fixed16_mul(-1, 0x8001), -1);                                             // floor after adding one half
    // 0x7FFFFFFF squared is 0x3FFFFFFF00000001; rounding and shifting gives 0x3FFFFFFF0000, and
    // only its low 32 bits, 0xFFFF0000, are returned.
    EXPECT_EQ(fixed16_mul(0x7FFFFFFF, 0x7FFFFFFF), static_cast<Fixed16>(0xFFFF0000u));  // low 32 bits

    EXPECT_EQ(fixed16_sqrt(0x40000), 0x20000);
    EXPECT_EQ(fixed16_sqrt(-5), 0);
    EXPECT_EQ(fixed16_sqrt(0), 0);
    EXPECT_NEAR(fixed16_sqrt(2 * kOne), std::sqrt(2.0) * 65536, 2);
    // The largest input is about 32768.0, whose root is about 181.02; 64 units is roughly 0.001 of
    // tolerance.
    EXPECT_NEAR(fixed16_sqrt(0x7FFFFFFF), std::sqrt(32768.0) * 65536, 64);

    EXPECT_EQ(fixed16_hypot(3 * kOne, 4 * kOne), 0x50000);
    // Sign and argument order do not change the result: (4, -3) still gives exactly 5.0.
    EXPECT_EQ(fixed16_hypot(4 * kOne, -3 * kOne), 0x50000);
    EXPECT_EQ(fixed16_hypot(0, -7 * kOne), 7 * kOne);
    EXPECT_EQ(fixed16_hypot(0, 0), 0);
    EXPECT_NEAR(fixed16_hypot(kOne, kOne), std::sqrt(2.0) * 65536, 2);
    EXPECT_NEAR(fixed16_hypot(5 * kOne, 7 * kOne), std::sqrt(74.0) * 65536, 16);
    // The most negative input must not index past the table.
    (void)fixed16_hypot(static_cast<Fixed16>(0x80000000u), 5);
}

TEST(Fixed16, TablesAreTheirFormulas) {
    // All 65 entries, i = 0..64, hold sqrt(1 + (i/64)^2) scaled by 2^20 and rounded. For example,
    // entry 0 is 1048576 and entry 64 is round(1.41421356 * 1048576) = 1482910.
    for (int i = 0; i <= 64; ++i) {
        const double v = std::sqrt(1.0 + (i / 64.0) * (i / 64.0)) * 1048576.0;
        EXPECT_EQ(kHypotTable[i], static_cast<std::uint32_t>(std::lround(v))) << i;
    }
}

TEST(Fixed16, MulShiftRoundsTheFullProduct) {
    const std::int32_t values[] = {0, 1, -1, 0x10000, -0x10000, 0x7FFFFFFF, INT32_MIN, 123456789, -98765, 0x12345};
    for (std::int32_t a : values) {
        for (std::int32_t b : values) {
            for (int s : {1, 8, 16, 17, 24, 32}) {
                // The reference rounds by adding 2^(s-1) before an arithmetic shift in 64 bits.
                // Even INT32_MIN * INT32_MIN = 2^62 plus the half fits there, and the result is
                // then cut to its low 32 bits through uint32.
                const std::int64_t exact = (static_cast<std::int64_t>(a) * b + (std::int64_t{1} << (s - 1))) >> s;
                EXPECT_EQ(mul_shift(a, b, s), static_cast<std::int32_t>(static_cast<std::uint32_t>(exact)))
                    << a << " " << b << " " << s;
            }
        }
    }
}

TEST(Rect, UnionIntersectOverlapContain) {
    const BoundsRect r{0, 0, 100, 50};
    BoundsRect out;
    // kRectEmpty is absorbed by union from either side, leaving the other rectangle unchanged.
    rect_union(kRectEmpty, r, &out);
    EXPECT_TRUE(same(out, r));
    rect_union(r, kRectEmpty, &out);
    EXPECT_TRUE(same(out, r));
    rect_union(r, BoundsRect{-10, 20, 50, 80}, &out);
    EXPECT_TRUE(same(out, BoundsRect{-10, 0, 100, 80}));

    // Edges are inclusive, so touching at x = 100 yields a zero-width rectangle that is not empty;
    // starting at 101 leaves a gap and yields empty.
    rect_intersect(r, BoundsRect{100, 10, 200, 20}, &out);  // shared edge only
    EXPECT_TRUE(same(out, BoundsRect{100, 10, 100, 20}));
    rect_intersect(r, BoundsRect{101, 10, 200, 20}, &out);
    EXPECT_TRUE(rect_is_empty(out));
    rect_intersect(r, kRectEmpty, &out);
    EXPECT_TRUE(rect_is_empty(out));
    BoundsRect alias = r;
    // The output may alias an input; the result is clipped to r's ymax of 50.
    rect_intersect(alias, BoundsRect{50, 25, 70, 90}, &alias);
    EXPECT_TRUE(same(alias, BoundsRect{50, 25, 70, 50}));

    // Touching at the single corner (100, 50) counts as overlap, while an empty rectangle overlaps
    // nothing, not even another empty one.
    EXPECT_TRUE(rect_overlaps(r, BoundsRect{100, 50, 120, 60}));  // corner point
    EXPECT_FALSE(rect_overlaps(r, BoundsRect{101, 50, 120, 60}));
    EXPECT_FALSE(rect_overlaps(r, kRectEmpty));
    EXPECT_FALSE(rect_overlaps(kRectEmpty, kRectEmpty));

    // Both the min corner and the max corner count as inside.
    EXPECT_TRUE(rect_contains_point(r, Point32{100, 50}));
    EXPECT_TRUE(rect_contains_point(r, Point32{0, 0}));
    EXPECT_FALSE(rect_contains_point(r, Point32{101, 0}));
    EXPECT_FALSE(rect_contains_point(r, Point32{0, -1}));
}

TEST(Rect, TransformBoundsAllCornersUnderRotation) {
    const BoundsRect r{0, 0, 200, 100};
    BoundsRect out;
    rect_transform(kMatrixIdentity, kRectEmpty, &out);
    EXPECT_TRUE(rect_is_empty(out));
    // Points map as x' = a*x + c*y + tx and y' = b*x + d*y + ty, with tx and ty in point units.
    // Corner (0,0) goes to (10, 20) and corner (200,100) goes to (410, -80), so y min and max swap
    // sides.
    rect_transform(AffineMatrix{2 * kOne, 0, 0, -kOne, 10, 20}, r, &out);
    EXPECT_TRUE(same(out, BoundsRect{10, -80, 410, 20}));
    // 90 degrees: (x, y) -> (-y, x).
    rect_transform(AffineMatrix{0, kOne, -kOne, 0, 0, 0}, r, &out);
    // Corner (200, 100) maps to (-100, 200); the bounds come from the mapped corners, not from the
    // mapped min and max corners taken as a pair.
    EXPECT_TRUE(same(out, BoundsRect{-100, 0, 0, 200}));
}

TEST(Rect, SplitPair) {
    BoundsRect a{0, 0, 100, 100};
    BoundsRect b{0, 0, 100, 100};
    rect_split_pair(&a, &b);
    // Equal rectangles: a zero-height strip and one rectangle covering both.
    EXPECT_TRUE(same(a, BoundsRect{0, 0, 100, 0}));
    EXPECT_TRUE(same(b, BoundsRect{0, 0, 100, 100}));

    // A wide band over a narrow tall one: the middle band joins the top, whose width it shares.
    a = BoundsRect{0, 0, 1000, 100};
    b = BoundsRect{400, 50, 500, 1000};
    rect_split_pair(&a, &b);
    // a keeps its full band, and b is trimmed to start at a's ymax of 100, so the two no longer
    // overlap.
    EXPECT_TRUE(same(a, BoundsRect{0, 0, 1000, 100}));
    EXPECT_TRUE(same(b, BoundsRect{400, 100, 500, 1000}));

    // A narrow tall one over a wide band: the middle band joins the bottom.
    a = BoundsRect{400, 0, 500, 900};
    b = BoundsRect{0, 800, 1000, 1000};
    rect_split_pair(&a, &b);
    // Here a is trimmed to end at b's ymin of 800, and b keeps its full width.
    EXPECT_TRUE(same(a, BoundsRect{400, 0, 500, 800}));
    EXPECT_TRUE(same(b, BoundsRect{0, 800, 1000, 1000}));
}

TEST(Matrix, TransformConcatScaleInterpolate) {
    const AffineMatrix m{2 * kOne, kOne / 2, -kOne, 3 * kOne, 100, -40};
    EXPECT_EQ(matrix_transform_point(m, Point32{10, 20}).x, 20 - 20 + 100);
    EXPECT_EQ(matrix_transform_point(m, Point32{10, 20}).y, 60 + 5 - 40);
    Point32 v;
    // A vector ignores translation: x = 2*10 - 1*20 = 0 and y = 0.5*10 + 3*20 = 65.
    matrix_transform_vector(m, Point32{10, 20}, &v);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 65);

    AffineMatrix out;
    matrix_concat(m, kMatrixIdentity, &out);
    EXPECT_TRUE(matrix_equal(out, m));
    matrix_concat(kMatrixIdentity, m, &out);
    EXPECT_TRUE(matrix_equal(out, m));
    // m0 first, then m1: translate by (10, 0), then scale by 2.
    matrix_concat(AffineMatrix{kOne, 0, 0, kOne, 10, 0}, AffineMatrix{2 * kOne, 0, 0, 2 * kOne, 0, 0}, &out);
    EXPECT_TRUE(matrix_equal(out, AffineMatrix{2 * kOne, 0, 0, 2 * kOne, 20, 0}));

    // Every field is scaled, translation included: 100 * 0.5 = 50 and -40 * 0.5 = -20.
    matrix_scale(m, kOne / 2, &out);
    EXPECT_TRUE(matrix_equal(out, AffineMatrix{kOne, kOne / 4, -kOne / 2, 3 * kOne / 2, 50, -20}));

    const AffineMatrix m1{0, 0, 0, 0, 200, 60};
    matrix_interpolate(m, m1, 0, &out);
    EXPECT_TRUE(matrix_equal(out, m));
    matrix_interpolate(m, m1, kOne, &out);
    EXPECT_TRUE(matrix_equal(out, m1));
    matrix_interpolate(m, m1, kOne / 2, &out);
    // At t = 0.5, tx = 100 + (200 - 100) / 2 = 150 and a = 2.0 + (0 - 2.0) / 2 = 1.0.
    EXPECT_EQ(out.tx, 150);
    EXPECT_EQ(out.a, kOne);
    // Differences are taken modulo 2^32 and wrap back.
    matrix_interpolate(AffineMatrix{INT32_MIN, 0, 0, 0, 0, 0}, AffineMatrix{INT32_MAX, 0, 0, 0, 0, 0}, kOne, &out);
    EXPECT_EQ(out.a, INT32_MAX);
}

TEST(Matrix, Invert) {
    struct Case {
        const char* what;
        AffineMatrix in, expected;
    };
    // Pure scale inverts to 0.5 and 0.25 with translation -200*0.5 = -100 and -400*0.25 = -100.
    // The two singular inputs give different results: all zeros when a = 0 with b = c = 0, and the
    // identity when the rotated determinant 1*1 - 1*1 is 0. Tiny factors of 4/65536 invert to
    // 16384.0 = 0x40000000.
    const Case cases[] = {
        {"identity", kMatrixIdentity, kMatrixIdentity},
        {"pure scale", {2 * kOne, 0, 0, 4 * kOne, 200, 400}, {kOne / 2, 0, 0, kOne / 4, -100, -100}},
        {"a = 0 without rotation", {0, 0, 0, kOne, 5, 5}, {0, 0, 0, 0, 0, 0}},
        {"singular rotated", {kOne, kOne, kOne, kOne, 7, 9}, kMatrixIdentity},
        {"quarter turn", {0, kOne, -kOne, 0, 100, 0}, {0, -kOne, kOne, 0, 0, 100}},
        {"tiny factors", {0, 4, -4, 0, 0, 0}, {0, -0x40000000, 0x40000000, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        AffineMatrix out;
        matrix_invert(c.in, &out);
        EXPECT_TRUE(matrix_equal(out, c.expected)) << c.what << ": " << out.a << " " << out.b << " " << out.c << " "
                                                   << out.d << " " << out.tx << " " << out.ty;
    }
    // A rotated and scaled matrix times its inverse is close to the identity.
    const AffineMatrix m{46341, 46341, -92682, 92682, 300, -700};
    AffineMatrix inv, product;
    matrix_invert(m, &inv);
    matrix_concat(m, inv, &product);
    EXPECT_NEAR(product.a, kOne, 4);
    EXPECT_NEAR(product.b, 0, 4);
    EXPECT_NEAR(product.c, 0, 4);
    EXPECT_NEAR(product.d, kOne, 4);
    EXPECT_NEAR(product.tx, 0, 2);
    EXPECT_NEAR(product.ty, 0, 2);
}

TEST(Matrix, ScaleLength) {
    for (std::int32_t len : {0, 1, 20, 12345}) EXPECT_EQ(matrix_scale_length(kMatrixIdentity, len), len);
    const AffineMatrix tiny{1, 0, 0, 1, 0, 0};
    // A scale of 1/65536 would take 20 to almost 0, yet the result is 1; zero length still gives
    // 0.
    EXPECT_EQ(matrix_scale_length(tiny, 20), 1);
    EXPECT_EQ(matrix_scale_length(tiny, 0), 0);
    // Mirrored uniform scale keeps |x|.
    EXPECT_EQ(matrix_scale_length(AffineMatrix{-2 * kOne, 0, 0, -2 * kOne, 0, 0}, 20), 40);
    // Non-uniform: 0.78 x the transformed diagonal.
    EXPECT_NEAR(matrix_scale_length(AffineMatrix{3 * kOne, 0, 0, 4 * kOne, 0, 0}, 20), 100 * 51118 / 65536, 1);
}

}  // namespace
