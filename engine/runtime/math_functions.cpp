// Table-driven sine and cosine, polynomial arc functions, square roots, exp, log and powers
// in 32.32, and the word operations of the Math members.

#include "runtime/math_functions.h"

#include <cstring>

#include "runtime/geometry.h"
#include "runtime/math_double.h"
#include "runtime/math_tables.h"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr std::int32_t wrap(u32 v) { return static_cast<std::int32_t>(v); }

constexpr Fixed16 kDegrees90 = 90 << 16;
constexpr Fixed16 kDegrees180 = 180 << 16;
constexpr Fixed16 kDegrees270 = 270 << 16;
constexpr Fixed16 kDegrees360 = 360 << 16;

// Sine of a 16.16 angle in [0, 90] from the nearest quarter degree, 1.31 rounded to 16.16.
Fixed16 table_sine16(Fixed16 w) {
    u32 index = (static_cast<u32>(w + 8192) >> 14) & 0x1FF;
    if (index > 360) index = 360;
    return static_cast<Fixed16>((kSineTable[index] + 16384u) >> 15);
}

// Reduction of a non-negative 16.16 angle to [0, 360).
constexpr Fixed16 reduce360(Fixed16 v) { return v >= kDegrees360 ? v % kDegrees360 : v; }

}  // namespace

Fixed16 fixed16_sin_deg(Fixed16 x) {
    if (x == kFixed16NegInfinity || x == kFixed16PosInfinity) return 0;
    // sin(x) = sin(-180 - x) = sin(180 - x) bring every angle to [0, 360].
    Fixed16 v;
    if (x >= kDegrees360) {
        v = reduce360(x);
    } else if (x <= -kDegrees180) {
        v = reduce360(-kDegrees180 - x);
    } else if (x < 0) {
        v = kDegrees180 - x;
    } else {
        v = x;
    }
    bool negative = false;
    if (v >= kDegrees180) {
        v -= kDegrees180;
        negative = true;
    }
    if (v > kDegrees90) v = kDegrees180 - v;
    const Fixed16 s = table_sine16(v);
    return negative ? -s : s;
}

Fixed16 fixed16_cos_deg(Fixed16 x) {
    if (x == kFixed16NegInfinity || x == kFixed16PosInfinity) return 0;
    const Fixed16 v = reduce360(x < 0 ? -x : x);
    if (v < kDegrees90) return table_sine16(kDegrees90 - v);
    if (v <= kDegrees180) return -table_sine16(v - kDegrees90);
    if (v < kDegrees270) return -table_sine16(kDegrees270 - v);
    return table_sine16(v - kDegrees270);
}

std::int32_t fixed16_poly(std::int32_t x, const std::int32_t* nodes, const std::int32_t* coefficients, int shift) {
    // Horner steps on the Newton form; each product is rounded half up to the polynomial's
    // scale, which equals summing the 16-bit partial products with the lowest contributing its
    // upper half.
    const u32 scaled_x = static_cast<u32>(x) << (16 - shift);
    std::int32_t p = coefficients[kPolyTerms - 1];
    for (int i = kPolyTerms - 2; i >= 0; --i) {
        const std::int32_t v = wrap(scaled_x - static_cast<u32>(nodes[i]));
        const std::int64_t product = static_cast<std::int64_t>(p) * v + (std::int64_t{1} << (31 - shift));
        p = wrap(static_cast<u32>(static_cast<u64>(product >> (32 - shift))));
        p = wrap(static_cast<u32>(p) + static_cast<u32>(coefficients[i]));
    }
    const std::int64_t rounded = static_cast<std::int64_t>(p) + (std::int64_t{1} << (15 - shift));
    return static_cast<std::int32_t>(rounded >> (16 - shift));
}

namespace {

Fixed16 atan_poly(Fixed16 ratio) { return fixed16_poly(ratio, kAtanNodes, kAtanCoefficients, kAtanShift); }

// Magnitude of a 16.16 value; the most negative one is taken as the largest positive.
constexpr Fixed16 abs16(Fixed16 v) { return v == kFixed16NegInfinity ? kFixed16PosInfinity : (v < 0 ? -v : v); }

// poly(n / d), or poly(0) without dividing when n is zero.
Fixed16 atan_of_ratio(Fixed16 n, Fixed16 d) { return atan_poly(n == 0 ? 0 : fixed16_div(n, d)); }

}  // namespace

Fixed16 fixed16_atan2_deg(Fixed16 y, Fixed16 x) {
    if (x == 0) {
        if (y > 0) return kDegrees90;
        if (y < 0) return -kDegrees90;
        return 0;
    }
    const Fixed16 ax = abs16(x);
    const Fixed16 ay = abs16(y);
    if (x > 0) {
        if (y >= 0) {
            if (ax > ay) return atan_of_ratio(ay, ax);
            if (ax == ay) return 45 << 16;
            return kDegrees90 - atan_of_ratio(ax, ay);
        }
        if (ax > ay) return -atan_of_ratio(ay, ax);
        if (ax == ay) return -(45 << 16);
        return atan_of_ratio(ax, ay) - kDegrees90;
    }
    if (y >= 0) {
        if (ax > ay) return kDegrees180 - atan_of_ratio(ay, ax);
        if (ax == ay) return 135 << 16;
        return atan_of_ratio(ax, ay) + kDegrees90;
    }
    if (ax > ay) return atan_of_ratio(ay, ax) - kDegrees180;
    if (ax == ay) return -(135 << 16);
    return -kDegrees90 - atan_of_ratio(ax, ay);
}

namespace {

using i64 = std::int64_t;

constexpr i64 kRawOne = i64{1} << 32;

// Sine of a 32.32 angle d in [0, 90] degrees as a 32.32 number: quarter-degree table entries
// interpolated by the upper 16 bits of the position between them.
Fixed32 table_sine32(i64 d) {
    const u64 q = static_cast<u64>(d) << 2;
    u32 index = static_cast<u32>(q >> 32);
    const u32 fraction = static_cast<u32>(q);
    u32 weight = fraction >> 16;
    if (fraction >= 0xFFFF0000u) {
        ++index;
        weight = 0;
    }
    // The callers reduce d to [0, 90]; the bound keeps any other angle inside the table.
    if (index >= 360) {
        index = 360;
        weight = 0;
    }
    u64 s = kSineTable[index];
    if (weight != 0) {
        const u32 diff = kSineTable[index + 1] - kSineTable[index];
        s += ((static_cast<u64>(weight) * (diff & 0xFFFFu) + 32768u) >> 16) + static_cast<u64>(diff >> 16) * weight;
    }
    // s is 1.31: fraction word s x 2, integer word s >> 31.
    return Fixed32{static_cast<u32>(s << 1), static_cast<std::int32_t>(s >> 31)};
}

Fixed32 negated(Fixed32 a) {
    fixed_negate(&a);
    return a;
}

// Degrees as a raw 32.32 value with the integer word reduced modulo 360; d is non-negative.
i64 reduce_degrees(i64 d) {
    const Fixed32 f = fixed_from_raw(d);
    return fixed_raw(Fixed32{f.fraction, f.integer % 360});
}

}  // namespace

void fixed_sin(Fixed32 x, Fixed32* out) {
    // Not a number, and no angle at all for the infinities.
    if (!fixed_is_finite(x)) {
        *out = kFixedNaN;
        return;
    }
    Fixed32 degrees = x;
    fixed_mul(&degrees, kRadiansToDegrees);
    bool negative = false;
    if (fixed_less(degrees, kFixedZero)) {
        fixed_negate(&degrees);
        negative = true;
    }
    // A saturated product is +Infinity here, whose raw value still reduces to an angle.
    i64 d = reduce_degrees(fixed_raw(degrees));
    if (d >= 180 * kRawOne) {
        d -= 180 * kRawOne;
        negative = !negative;
    }
    if (d >= 90 * kRawOne) d = 180 * kRawOne - d;
    const Fixed32 s = table_sine32(d);
    *out = negative ? negated(s) : s;
}

void fixed_cos(Fixed32 x, Fixed32* out) {
    if (!fixed_is_finite(x)) {
        *out = kFixedNaN;
        return;
    }
    Fixed32 degrees = x;
    fixed_mul(&degrees, kRadiansToDegrees);
    if (fixed_less(degrees, kFixedZero)) fixed_negate(&degrees);
    const i64 d = reduce_degrees(fixed_raw(degrees));
    if (d < 90 * kRawOne) {
        *out = table_sine32(90 * kRawOne - d);
    } else if (d < 180 * kRawOne) {
        *out = negated(table_sine32(d - 90 * kRawOne));
    } else if (d < 270 * kRawOne) {
        *out = negated(table_sine32(270 * kRawOne - d));
    } else {
        *out = table_sine32(d - 270 * kRawOne);
    }
}

void fixed_tan(Fixed32 x, Fixed32* out) {
    Fixed32 s;
    Fixed32 c;
    fixed_sin(x, &s);
    fixed_cos(x, &c);
    fixed_div(&s, c);
    *out = s;
}

namespace {

// 16.16 degrees to 32.32 radians; the 16.16 infinities become the 32.32 ones.
void degrees16_to_radians(Fixed16 degrees, Fixed32* out) {
    fixed_from_fixed16(out, degrees);
    fixed_mul(out, kDegreesToRadians);
}

}  // namespace

void fixed_atan(Fixed32 x, Fixed32* out) {
    const Fixed16 v = fixed_to_fixed16(x);
    const Fixed16 magnitude = abs16(v);
    Fixed16 degrees =
        magnitude > kFixed16One ? kDegrees90 - atan_poly(fixed16_div(kFixed16One, magnitude)) : atan_poly(magnitude);
    if (v < 0) degrees = -degrees;
    degrees16_to_radians(degrees, out);
}

void fixed_atan2(Fixed32 y, Fixed32 x, Fixed32* out) {
    degrees16_to_radians(fixed16_atan2_deg(fixed_to_fixed16(y), fixed_to_fixed16(x)), out);
}

namespace {

Fixed16 asin_poly(Fixed16 v) { return fixed16_poly(v, kAsinNodes, kAsinCoefficients, kAsinShift); }

// The argument as 16.16 within -1..1, or false when it lies outside.
bool unit_argument(Fixed32 x, Fixed16* v) {
    if (x.integer < -32768 || x.integer > 32767) return false;
    *v = fixed_to_fixed16(x);
    return *v >= -kFixed16One && *v <= kFixed16One;
}

void radians16_result(Fixed16 r, Fixed32* out) {
    if (r == kFixed16PosInfinity) {
        *out = kFixedNaN;
        return;
    }
    fixed_from_fixed16(out, r);
}

}  // namespace

void fixed_asin(Fixed32 x, Fixed32* out) {
    Fixed16 v;
    if (!unit_argument(x, &v)) {
        *out = kFixedNaN;
        return;
    }
    const Fixed16 r = v == 0 ? 0 : (v > 0 ? asin_poly(v) : -asin_poly(-v));
    radians16_result(r, out);
}

void fixed_acos(Fixed32 x, Fixed32* out) {
    Fixed16 v;
    if (!unit_argument(x, &v)) {
        *out = kFixedNaN;
        return;
    }
    const Fixed16 r =
        v == 0 ? kFixed16HalfPi : (v > 0 ? kFixed16HalfPi - asin_poly(v) : asin_poly(-v) + kFixed16HalfPi);
    radians16_result(r, out);
}

void fixed_sqrt(Fixed32 x, Fixed32* out) {
    const i64 raw = fixed_raw(x);
    if (raw < 0) {
        *out = kFixedNaN;
        return;
    }
    if (raw == 0) {
        *out = kFixedZero;
        return;
    }
    // Integer root of the raw value by the bit-pair method: the root of x in 16.16, shifted to
    // 32.32. +Infinity counts by its raw value.
    u64 value = static_cast<u64>(raw);
    u64 root = 0;
    u64 bit = u64{1} << 62;
    while (bit != 0) {
        if (value >= root + bit) {
            value -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    const Fixed32 r = fixed_from_raw(static_cast<i64>(root << 16));
    // One Newton step: (x / r + r) / 2, where +Infinity still counts by its raw value.
    Fixed32 next = fixed_is_infinite(x) ? kFixedMaxValue : x;
    fixed_div(&next, r);
    fixed_add(&next, r);
    *out = fixed_from_raw(fixed_raw(next) >> 1);
}

void fixed_exp(Fixed32 x, Fixed32* out) { fixed_from_double(out, exp_double(fixed_to_double(x))); }

void fixed_log(Fixed32 x, Fixed32* out) {
    const double v = fixed_to_double(x);
    if (!(v > 0)) {
        *out = kFixedZero;
        return;
    }
    fixed_from_double(out, ln_double(v));
}

namespace {

// Whole exponents up to this are multiplied factor by factor, which keeps the exact rounding
// of repeated multiplication; larger ones are raised by squaring.
constexpr std::int32_t kFactorByFactorLimit = 64;

// The early stops of repeated multiplication, active once this many factors are in.
constexpr std::int32_t kStopRulesFrom = 51;

Fixed32 power_by_factors(Fixed32 a, std::int32_t b) {
    const bool grows = !fixed_less(a, kFixedOne) || fixed_less(a, fixed_from_int(-1));
    const bool positive_fraction = fixed_less(kFixedZero, a) && fixed_less(a, kFixedOne);
    const Fixed32 smallest = positive_fraction ? kFixedMinValue : fixed_from_raw(-1);
    Fixed32 product = a;
    for (std::int32_t factors = 1; factors < b; ++factors) {
        fixed_mul(&product, a);
        if (factors + 1 >= kStopRulesFrom && factors + 1 < b) {
            if (grows && fixed_is_infinite(product)) break;
            if (!grows && fixed_raw(product) == fixed_raw(smallest)) return kFixedZero;
        }
    }
    return product;
}

// |a|^b by squaring for a finite, non-zero a and b > kFactorByFactorLimit.
Fixed32 power_by_squaring(Fixed32 a, std::int32_t b) {
    Fixed32 base = a;
    if (fixed_less(base, kFixedZero)) fixed_negate(&base);
    Fixed32 result = kFixedOne;
    std::uint32_t bits = static_cast<std::uint32_t>(b);
    while (true) {
        if (bits & 1u) fixed_mul(&result, base);
        bits >>= 1;
        if (bits == 0 || fixed_is_infinite(result) || fixed_is_zero(base)) break;
        fixed_mul(&base, base);
    }
    if (fixed_is_zero(base) && bits != 0) return kFixedZero;
    // Repeated multiplication stops at the smallest number and answers 0.
    if (fixed_raw(result) <= 1) return kFixedZero;
    return result;
}

}  // namespace

void fixed_pow(Fixed32 a, Fixed32 b, Fixed32* out) {
    if (b.fraction == 0 && b.integer >= 0) {
        const std::int32_t n = b.integer;
        if (n == 0) {
            *out = kFixedOne;
            return;
        }
        // The reserved values keep themselves under fixed_mul, whatever the count.
        if (!fixed_is_finite(a) || fixed_is_zero(a)) {
            *out = a;
            return;
        }
        const bool negative_result = fixed_less(a, kFixedZero) && (n & 1) != 0;
        Fixed32 r = n <= kFactorByFactorLimit ? power_by_factors(a, n) : power_by_squaring(a, n);
        // An overflow saturates with the sign of the exact power.
        if (fixed_is_infinite(r))
            r = negative_result ? kFixedNegInfinity : kFixedPosInfinity;
        else if (negative_result && !fixed_less(r, kFixedZero))
            fixed_negate(&r);
        *out = r;
        return;
    }
    bool negate = false;
    if (fixed_less(a, kFixedZero)) {
        if (b.fraction != 0) {
            *out = kFixedNaN;
            return;
        }
        negate = (b.integer & 1) != 0;
    }
    fixed_from_double(out, pow_double(fixed_to_double(a), fixed_to_double(b)));
    if (negate) fixed_negate(out);
}

Fixed32 math_abs(Fixed32 x) {
    if (fixed_less(kFixedZero, x)) return x;
    fixed_negate(&x);
    return x;
}

// The rounding members keep NaN and the infinities and saturate where the integer word would
// run past 2147483647.
Fixed32 math_ceil(Fixed32 x) {
    if (!fixed_is_finite(x) || x.fraction == 0) return x;
    if (x.integer == INT32_MAX) return kFixedPosInfinity;
    return fixed_from_int(x.integer + 1);
}

Fixed32 math_floor(Fixed32 x) {
    if (!fixed_is_finite(x)) return x;
    return fixed_from_int(x.integer);
}

Fixed32 math_round(Fixed32 x) {
    if (!fixed_is_finite(x)) return x;
    if (x.fraction < 0x80000000u) return fixed_from_int(x.integer);
    if (x.integer == INT32_MAX) return kFixedPosInfinity;
    return fixed_from_int(x.integer + 1);
}

Fixed32 math_max(Fixed32 a, Fixed32 b) { return fixed_less(a, b) ? b : a; }

Fixed32 math_min(Fixed32 a, Fixed32 b) { return fixed_less(b, a) ? b : a; }
