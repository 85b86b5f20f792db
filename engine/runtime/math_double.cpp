// The double routines behind exp, log and non-integral powers.

#include "runtime/math_double.h"

#include <cstdint>
#include <cstring>

namespace {

using u64 = std::uint64_t;

}  // namespace

namespace {

constexpr double kLn2 = 0.693147180559945;
constexpr double kSqrt2 = 1.4142135623730951;

u64 double_bits(double x) {
    u64 bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double double_from_bits(u64 bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The series part of the logarithm: for x = m x 2^(e - 1022) with m in [0.5, 1), the value
// ln(m x sqrt 2); *exponent receives the biased exponent e. Exact powers of two report
// *exact = true and no series. x is positive and finite.
double log_series(double x, int* exponent, bool* exact) {
    u64 bits = double_bits(x);
    int bias_shift = 0;
    if ((bits >> 52) == 0) {
        // Subnormal: scale into the normal range first.
        bits = double_bits(x * 18014398509481984.0);  // 2^54
        bias_shift = 54;
    }
    *exponent = static_cast<int>(bits >> 52) - bias_shift;
    *exact = (bits & 0x000FFFFFFFFFFFFFull) == 0;
    if (*exact) return 0.0;
    const double m = double_from_bits((bits & 0x000FFFFFFFFFFFFFull) | (u64{1022} << 52));
    const double z = m * kSqrt2;
    const double t = (z - 1.0) / (z + 1.0);
    const double u = t * t;
    return t * (2.000000000046727 +
                u * (0.666666635059382 + u * (0.4000059794795 + u * (0.28525381498 + u * 0.2376245609))));
}

}  // namespace

double exp_double(double x) {
    // The series below would never settle on a NaN.
    if (x != x) return x;
    if (x > 88) return 3.4028234663852886e38;
    if (x < -88) return 0.0;
    double m = 1.0;
    while (x > 1) {
        m *= 2.718281828459;
        x -= 1;
    }
    while (x < -1) {
        m *= 0.367879441171;
        x += 1;
    }
    double sum = 1.0;
    double term = 1.0;
    int n = 0;
    while (!(term <= 1e-12 && term >= -1e-12)) {
        n += 1;
        term = (x / n) * term;
        sum += term;
    }
    return sum * m;
}

double ln_double(double x) {
    int e = 0;
    bool exact = false;
    const double series = log_series(x, &e, &exact);
    if (exact) return (e - 1023) * kLn2;
    return series + (e - 1022 - 0.5) * kLn2;
}

double pow_double(double x, double y) {
    const double magnitude = x < 0 ? -x : x;
    double l;
    if (magnitude == 0.0) {
        // No exponent bits: the logarithm of the zero pattern as a power of two.
        l = -1023.0;
    } else {
        int e = 0;
        bool exact = false;
        const double series = log_series(magnitude, &e, &exact);
        l = exact ? static_cast<double>(e - 1023) : series * 1.442695040888634 + (e - 1022 - 0.5);
    }
    const double z = l * y;
    if (z > 1023 || z != z) return 1e307;
    // Far below the smallest double the power is 0, not huge.
    if (z < -1023) return 0.0;
    const int n = static_cast<int>(z);
    double f = z - n;
    const int biased = n + 1023;
    double p2 = biased <= 0 ? 0.0 : double_from_bits(static_cast<u64>(biased) << 52);
    if (f == 0) return p2;
    while (f < 0) {
        f += 1;
        p2 /= 2;
    }
    double root2 = 1.0;
    if (f >= 0.5) {
        f -= 0.5;
        root2 = kSqrt2;
    }
    const double g = f * f;
    const double q = f * (0.0576900723731 * g + 7.2152891511493);
    const double p = g + 20.8189237930062;
    return (p + q) * root2 * p2 / (p - q);
}
