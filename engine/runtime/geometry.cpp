// 16.16 routines and the rectangle and matrix operations built on them.

#include "runtime/geometry.h"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Wrapping 32-bit arithmetic, the way the renderer's coordinates behave at their limits.
constexpr std::int32_t wrap(u32 v) { return static_cast<std::int32_t>(v); }
// Going through uint32_t makes overflow wrap by definition: add32(INT32_MAX, 1) gives INT32_MIN.
constexpr std::int32_t add32(std::int32_t a, std::int32_t b) { return wrap(static_cast<u32>(a) + static_cast<u32>(b)); }
constexpr std::int32_t sub32(std::int32_t a, std::int32_t b) { return wrap(static_cast<u32>(a) - static_cast<u32>(b)); }
constexpr std::int32_t neg32(std::int32_t a) { return wrap(0u - static_cast<u32>(a)); }
// Unsigned so that INT32_MIN gives 0x80000000, a magnitude int32_t cannot hold.
constexpr u32 magnitude32(std::int32_t a) { return a < 0 ? 0u - static_cast<u32>(a) : static_cast<u32>(a); }

constexpr std::int32_t min32(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
constexpr std::int32_t max32(std::int32_t a, std::int32_t b) { return a > b ? a : b; }

}  // namespace

// fixed16_hypot reads entry r >> 10 and the next one for a 16.16 ratio r from 0 to 1.0, so 65
// entries span 64 steps with both ends included.
const std::uint32_t kHypotTable[65] = {
    1048576, 1048704, 1049088, 1049727, 1050622, 1051771, 1053174, 1054829, 1056736, 1058893, 1061299, 1063951, 1066849,
    1069989, 1073371, 1076991, 1080847, 1084938, 1089259, 1093808, 1098584, 1103581, 1108799, 1114232, 1119880, 1125737,
    1131801, 1138069, 1144537, 1151202, 1158060, 1165109, 1172344, 1179762, 1187360, 1195134, 1203081, 1211198, 1219480,
    1227926, 1236531, 1245292, 1254206, 1263269, 1272479, 1281832, 1291325, 1300956, 1310720, 1320615, 1330639, 1340788,
    1351059, 1361450, 1371958, 1382581, 1393314, 1404158, 1415107, 1426161, 1437317, 1448572, 1459924, 1471371, 1482910,
};

Fixed16 fixed16_mul(Fixed16 a, Fixed16 b) {
    // Equal to summing the 16-bit partial products with 0x8000 added to the low one: the other
    // partial products are whole multiples of 2^16.
    const std::int64_t product = static_cast<std::int64_t>(a) * b + 0x8000;
    return wrap(static_cast<u32>(static_cast<u64>(product >> 16)));
}

// Magnitudes are divided and the sign applied last, so halves round away from zero for both signs.
// For 1.0 / 3.0, 4294967296 / 196608 is 21845 remainder 65536; twice the remainder is below the
// divisor, so 21845 stands.
Fixed16 fixed16_div(Fixed16 a, Fixed16 b) {
    if (b == kFixed16NegInfinity || b == kFixed16PosInfinity) return 0;
    if (b == 0) return a < 0 ? kFixed16NegInfinity : kFixed16PosInfinity;
    const u64 dividend = static_cast<u64>(magnitude32(a)) << 16;
    const u64 divisor = magnitude32(b);
    u64 quotient = dividend / divisor;
    if (2 * (dividend % divisor) >= divisor) ++quotient;
    const u32 low = static_cast<u32>(quotient);
    return ((a < 0) != (b < 0)) ? wrap(0u - low) : wrap(low);
}

// Raw x is x x 2^16, so the loop's floor(sqrt(raw)) is the root x 2^8. For 4.0 (262144) it gives
// 512, the guess is 131072 (2.0), and the last step returns 2.0. x > 0 keeps root at least 1, so
// the guess is never 0.
Fixed16 fixed16_sqrt(Fixed16 x) {
    if (x <= 0) return 0;
    // Integer square root by the bit-pair method.
    u32 value = static_cast<u32>(x);
    u32 root = 0;
    u32 bit = 1u << 30;
    while (bit != 0) {
        if (value >= root + bit) {
            value -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    // One Newton step from root x 256, which is the 16.16 root to 8 bits.
    const std::int32_t guess = static_cast<std::int32_t>(root << 8);
    return wrap((static_cast<u32>(fixed16_div(x, guess)) + static_cast<u32>(guess)) >> 1);
}

// Adding 2^(s-1) rounds halves up: 3 x 5 with s = 2 gives (15 + 2) >> 2 = 4.
std::int32_t mul_shift(std::int32_t a, std::int32_t b, int s) {
    if (s < 1) s = 1;
    if (s > 32) s = 32;
    const std::int64_t product = static_cast<std::int64_t>(a) * b + (std::int64_t{1} << (s - 1));
    return wrap(static_cast<u32>(static_cast<u64>(product >> s)));
}

// With the magnitudes sorted so b <= a, the length is a x sqrt(1 + (b/a)^2), the factor coming
// from the table. For 3.0 and 4.0 the ratio 0.75 is 49152, so i = 48 and w = 0.
Fixed16 fixed16_hypot(Fixed16 x, Fixed16 y) {
    const u32 mx = magnitude32(x);
    const u32 my = magnitude32(y);
    const std::int32_t a = wrap(mx > my ? mx : my);
    const std::int32_t b = wrap(mx > my ? my : mx);
    if (a == 0) return b;
    if (b == 0) return a;
    const std::int32_t ratio = fixed16_div(b, a);
    // b <= a keeps the ratio within 0..1.0; the clamp only guards the table index.
    const u32 r = ratio < 0 ? 0u : (ratio > kFixed16One ? static_cast<u32>(kFixed16One) : static_cast<u32>(ratio));
    const u32 i = r >> 10;
    const u32 w = r & 0x3FF;
    u32 factor;
    // w weights entry i + 1 out of 1024, and >> 14 (or >> 4 when unweighted) brings the 2^20 table
    // scale to 16.16. A ratio of exactly 1.0 gives i = 64 with w = 0, so i + 1 is not read.
    if (w != 0) {
        factor = static_cast<u32>(
            (static_cast<u64>(kHypotTable[i]) * (1024 - w) + static_cast<u64>(kHypotTable[i + 1]) * w) >> 14);
    } else {
        factor = kHypotTable[i] >> 4;
    }
    return fixed16_mul(a, static_cast<Fixed16>(factor));
}

// Empty coordinates are INT32_MIN and would win every min, so an empty side yields the other as it
// is.
void rect_union(const BoundsRect& a, const BoundsRect& b, BoundsRect* out) {
    if (rect_is_empty(a)) {
        *out = b;
        return;
    }
    if (rect_is_empty(b)) {
        *out = a;
        return;
    }
    *out = BoundsRect{min32(a.xmin, b.xmin), min32(a.ymin, b.ymin), max32(a.xmax, b.xmax), max32(a.ymax, b.ymax)};
}

// Touching rectangles give a zero-width or zero-height result; only a crossed one becomes empty.
void rect_intersect(const BoundsRect& a, const BoundsRect& b, BoundsRect* out) {
    if (rect_is_empty(a) || rect_is_empty(b)) {
        *out = kRectEmpty;
        return;
    }
    const BoundsRect r{max32(a.xmin, b.xmin), max32(a.ymin, b.ymin), min32(a.xmax, b.xmax), min32(a.ymax, b.ymax)};
    *out = (r.xmin > r.xmax || r.ymin > r.ymax) ? kRectEmpty : r;
}

bool rect_overlaps(const BoundsRect& a, const BoundsRect& b) {
    if (rect_is_empty(a) || rect_is_empty(b)) return false;
    return !(a.xmax < b.xmin || b.xmax < a.xmin || a.ymax < b.ymin || b.ymax < a.ymin);
}

bool rect_contains_point(const BoundsRect& r, Point32 p) {
    return r.xmin <= p.x && p.x <= r.xmax && r.ymin <= p.y && p.y <= r.ymax;
}

void rect_transform(const AffineMatrix& m, const BoundsRect& r, BoundsRect* out) {
    if (rect_is_empty(r)) {
        *out = kRectEmpty;
        return;
    }
    // The first two corners are a diagonal pair. Without b and c, x' depends on x alone and y' on
    // y alone, so that pair holds the extremes even under a negative scale.
    Point32 corners[4] = {{r.xmin, r.ymin}, {r.xmax, r.ymax}, {r.xmin, r.ymax}, {r.xmax, r.ymin}};
    // Without rotation or skew the two diagonal corners already bound the result.
    const int count = (m.b != 0 || m.c != 0) ? 4 : 2;
    // The box starts inverted so the first transformed point sets every edge.
    BoundsRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int i = 0; i < count; ++i) {
        const Point32 p = matrix_transform_point(m, corners[i]);
        box.xmin = min32(box.xmin, p.x);
        box.ymin = min32(box.ymin, p.y);
        box.xmax = max32(box.xmax, p.x);
        box.ymax = max32(box.ymax, p.y);
    }
    *out = box;
}

namespace {

// Dirty rectangles stay far inside 32 bits, but their areas need not: 64-bit areas keep the
// comparison of merge costs meaningful for any input.
std::int64_t rect_area(const BoundsRect& r) {
    // Both spans are widened before subtracting, so a span from -2^30 to 2^30 neither wraps nor
    // overflows.
    return (static_cast<std::int64_t>(r.xmax) - r.xmin) * (static_cast<std::int64_t>(r.ymax) - r.ymin);
}

}  // namespace

// top is the rectangle reaching higher (b on a tie) and bottom the one reaching lower (a on a
// tie). The pair becomes three bands: t above the other's top, u below the other's bottom, and m
// spanning both widths between them. m then merges with whichever neighbour wastes less area, and
// u takes it on a tie. For a = {0,0,10,10} and b = {5,5,20,20} both merges score -50, so a becomes
// t = {0,0,10,5} and b becomes {0,5,20,20}.
void rect_split_pair(BoundsRect* a, BoundsRect* b) {
    const BoundsRect& top = (a->ymin < b->ymin) ? *a : *b;
    const BoundsRect& top_other = (&top == a) ? *b : *a;
    const BoundsRect& bottom = (b->ymax > a->ymax) ? *b : *a;
    const BoundsRect& bottom_other = (&bottom == a) ? *b : *a;

    const BoundsRect t{top.xmin, top.ymin, top.xmax, top_other.ymin};
    const BoundsRect u{bottom.xmin, bottom_other.ymax, bottom.xmax, bottom.ymax};
    const BoundsRect m{min32(a->xmin, b->xmin), t.ymax, max32(a->xmax, b->xmax), u.ymin};
    BoundsRect tm;
    BoundsRect mu;
    rect_union(t, m, &tm);
    rect_union(m, u, &mu);

    const std::int64_t extra_tm = rect_area(t) + rect_area(m) - rect_area(tm);
    const std::int64_t extra_mu = rect_area(u) + rect_area(m) - rect_area(mu);
    if (extra_tm > extra_mu) {
        *a = tm;
        *b = u;
    } else {
        *a = t;
        *b = mu;
    }
}

// A twips coordinate times a 16.16 factor stays in twips: x = 100 with a = 2.0 gives 200. Skipping
// zero b and c changes nothing, since fixed16_mul by 0 gives 0.
Point32 matrix_transform_point(const AffineMatrix& m, Point32 p) {
    std::int32_t x = add32(fixed16_mul(p.x, m.a), m.tx);
    std::int32_t y = add32(fixed16_mul(p.y, m.d), m.ty);
    if (m.c != 0) x = add32(x, fixed16_mul(p.y, m.c));
    if (m.b != 0) y = add32(y, fixed16_mul(p.x, m.b));
    return Point32{x, y};
}

void matrix_transform_vector(const AffineMatrix& m, Point32 v, Point32* out) {
    std::int32_t x = fixed16_mul(v.x, m.a);
    std::int32_t y = fixed16_mul(v.y, m.d);
    if (m.c != 0) x = add32(x, fixed16_mul(v.y, m.c));
    if (m.b != 0) y = add32(y, fixed16_mul(v.x, m.b));
    *out = Point32{x, y};
}

// Row-vector order: out.a = m0.a x m1.a + m0.b x m1.c, and m0's translation goes through m1's
// linear part before m1's translation is added.
void matrix_concat(const AffineMatrix& m0, const AffineMatrix& m1, AffineMatrix* out) {
    // fixed16_mul of a zero factor is 0, so the products need no zero tests.
    const AffineMatrix r{
        add32(fixed16_mul(m0.a, m1.a), fixed16_mul(m0.b, m1.c)),
        add32(fixed16_mul(m0.a, m1.b), fixed16_mul(m0.b, m1.d)),
        add32(fixed16_mul(m0.c, m1.a), fixed16_mul(m0.d, m1.c)),
        add32(fixed16_mul(m0.c, m1.b), fixed16_mul(m0.d, m1.d)),
        add32(add32(fixed16_mul(m0.tx, m1.a), fixed16_mul(m0.ty, m1.c)), m1.tx),
        add32(add32(fixed16_mul(m0.tx, m1.b), fixed16_mul(m0.ty, m1.d)), m1.ty),
    };
    *out = r;
}

void matrix_scale(const AffineMatrix& m, Fixed16 s, AffineMatrix* out) {
    *out = AffineMatrix{fixed16_mul(m.a, s), fixed16_mul(m.b, s),  fixed16_mul(m.c, s),
                        fixed16_mul(m.d, s), fixed16_mul(m.tx, s), fixed16_mul(m.ty, s)};
}

void matrix_invert(const AffineMatrix& m, AffineMatrix* out) {
    // Each axis inverts alone: a = 2.0 with tx = 100 gives a = 0.5 and tx = -50.
    if (m.b == 0 && m.c == 0) {
        if (m.a == 0 || m.d == 0) {
            *out = AffineMatrix{0, 0, 0, 0, 0, 0};
            return;
        }
        const Fixed16 a = fixed16_div(kFixed16One, m.a);
        const Fixed16 d = fixed16_div(kFixed16One, m.d);
        *out = AffineMatrix{a, 0, 0, d, neg32(fixed16_mul(m.tx, a)), neg32(fixed16_mul(m.ty, d))};
        return;
    }

    // Normalise the factors so that the determinant keeps its precision: k left shifts bring the
    // largest magnitude to at least 2^29, and the products are taken 2 x (16 - k) bits lower.
    u32 n = magnitude32(m.a) | magnitude32(m.b) | magnitude32(m.c) | magnitude32(m.d);
    // b or c is nonzero here, so n is nonzero and both loops end. When the largest factor is 2.0
    // (0x20000), two 6-bit shifts reach 2^29, so k = 12 and p = 8.
    int k = 0;
    while (n < 0x1000000u) {
        n <<= 6;
        k += 6;
    }
    while (n < 0x20000000u) {
        n <<= 1;
        k += 1;
    }
    int p = 2 * (16 - k);
    std::int32_t det;
    if (p > 0) {
        det = sub32(mul_shift(m.a, m.d, p), mul_shift(m.b, m.c, p));
    } else {
        p = 0;
        det = wrap(static_cast<u32>(m.a) * static_cast<u32>(m.d) - static_cast<u32>(m.c) * static_cast<u32>(m.b));
    }
    if (det == 0) {
        *out = kMatrixIdentity;
        return;
    }
    // After the products lose p bits, det carries scale 2^(32 - p). Shifting each 16.16 numerator
    // by 16 - p gives it the same scale, so the quotient is 16.16; with p = 8 both are at 2^24.
    auto scaled = [p](std::int32_t v) {
        const int shift = 16 - p;
        return shift >= 0 ? wrap(static_cast<u32>(v) << shift) : static_cast<std::int32_t>(v >> -shift);
    };
    auto divide = [det](std::int32_t numerator) { return numerator == 0 ? 0 : fixed16_div(numerator, det); };
    const Twips tx = m.tx;
    const Twips ty = m.ty;
    AffineMatrix r{
        divide(scaled(m.d)), neg32(divide(scaled(m.b))), neg32(divide(scaled(m.c))), divide(scaled(m.a)), 0, 0};
    Point32 t;
    matrix_transform_vector(r, Point32{tx, ty}, &t);
    r.tx = neg32(t.x);
    r.ty = neg32(t.y);
    *out = r;
}

std::int32_t matrix_scale_length(const AffineMatrix& m, std::int32_t length) {
    Point32 v;
    matrix_transform_vector(m, Point32{length, length}, &v);
    std::int32_t result;
    // Equal components, as under the identity or a uniform scale without rotation, give the width
    // directly: the identity with length 20 gives 20.
    if (v.x != v.y) {
        // The transformed (length, length) diagonal is brought back to a line width by the
        // renderer's fixed factor 51118 / 65536 (about 0.78).
        result = fixed16_mul(fixed16_hypot(v.x, v.y), 51118);
    } else {
        result = wrap(magnitude32(v.x));
    }
    if (length >= 1 && result < 1) result = 1;
    return result;
}

void matrix_interpolate(const AffineMatrix& m0, const AffineMatrix& m1, Fixed16 ratio, AffineMatrix* out) {
    // a going from 1.0 to 3.0 at ratio 0x8000 gives 1.0 + 2.0 x 0.5 = 2.0.
    auto lerp = [ratio](std::int32_t f0, std::int32_t f1) { return add32(f0, fixed16_mul(sub32(f1, f0), ratio)); };
    *out = AffineMatrix{lerp(m0.a, m1.a), lerp(m0.b, m1.b),   lerp(m0.c, m1.c),
                        lerp(m0.d, m1.d), lerp(m0.tx, m1.tx), lerp(m0.ty, m1.ty)};
}
