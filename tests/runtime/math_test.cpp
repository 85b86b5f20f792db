/*
 * Checks the fixed-point layer beneath the Math object. It compares the sine and polynomial tables
 * with the formulas they come from and tests the 16.16 degree routines, the 32.32 radian routines,
 * pow, the rounding and min/max helpers, and the seeded random generator. Fixed32 carries 32
 * fraction bits, so kOne is the raw word for 1. Most cases compare raw words exactly; the rest
 * convert through double and compare with the C library within a stated tolerance. The small
 * helpers wrap the out-parameter interfaces so each case reads as an expression.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "runtime/fixed32.h"
#include "runtime/math_double.h"
#include "runtime/math_functions.h"
#include "runtime/math_random.h"

namespace {

constexpr Fixed16 kOne16 = kFixed16One;
// Raw word for 1.0 in Fixed32: 2.0 is 2 * kOne and 0.25 is kOne / 4.
constexpr std::int64_t kOne = std::int64_t{1} << 32;

Fixed32 F(double v) {
    Fixed32 out;
    fixed_from_double(&out, v);
    return out;
}
double D(Fixed32 a) { return fixed_to_double(a); }

using Unary = void (*)(Fixed32, Fixed32*);
Fixed32 apply(Unary f, Fixed32 x) {
    // The output starts as one, so a routine that leaves it unwritten fails the cases that expect
    // NaN or zero.
    Fixed32 out = kFixedOne;
    f(x, &out);
    return out;
}
Fixed32 power(Fixed32 a, Fixed32 b) {
    Fixed32 out;
    fixed_pow(a, b, &out);
    return out;
}
Fixed32 half_pi() {
    Fixed32 x = kMathPi;
    fixed_div(&x, fixed_from_int(2));
    return x;
}

TEST(MathTables, AreTheirFormulas) {
    const double pi = std::acos(-1.0);
    for (int i = 0; i <= 360; ++i) {
        // Entry i is floor(sin(i * pi / 720) * 2^31). That angle is i / 4 degrees, so the 361
        // entries run from 0 to 90 degrees in quarter steps.
        const double v = std::floor(std::sin(i * pi / 720.0) * 2147483648.0);
        EXPECT_EQ(kSineTable[i], static_cast<std::uint32_t>(v)) << i;
    }
    // At 30 degrees (entry 120) the double sine falls just short of 0.5, so the floor is one below
    // 2^30. At 90 degrees the entry is exactly 2^31, beyond the signed 32-bit range, which is why
    // the expectations are unsigned.
    EXPECT_EQ(kSineTable[120], 0x3FFFFFFFu);
    EXPECT_EQ(kSineTable[360], 0x80000000u);
    // The arc-tangent polynomial follows atan over the whole unit interval; the arc-sine one
    // interpolates asin at its nodes (tenths) and is its own Newton form in between.
    auto newton = [](double x, const std::int32_t* nodes, const std::int32_t* coefficients, double scale) {
        // Horner evaluation of the Newton form: p starts at c10, then p = p * (x - node_i) + c_i
        // for i from 9 down to 0. Nodes and coefficients are divided by scale to undo their
        // integer storage.
        double p = coefficients[10] / scale;
        for (int i = 9; i >= 0; --i) p = p * (x - nodes[i] / scale) + coefficients[i] / scale;
        return p;
    };
    // Sixty-five points, with x = i / 64 stored in 16.16 as i * 1024, so i = 64 gives 65536,
    // exactly 1. The arc-tangent is compared in degrees (atan * 180 / pi) within 3e-4. The
    // arc-sine is compared with the double Newton form at scale 2^22 rather than with asin.
    for (int i = 0; i <= 64; ++i) {
        const double r = i / 64.0;
        const Fixed16 x = static_cast<Fixed16>(i * 1024);
        EXPECT_NEAR(fixed16_poly(x, kAtanNodes, kAtanCoefficients, kAtanShift) / 65536.0, std::atan(r) * 180 / pi, 3e-4)
            << r;
        EXPECT_NEAR(fixed16_poly(x, kAsinNodes, kAsinCoefficients, kAsinShift) / 65536.0,
                    newton(r, kAsinNodes, kAsinCoefficients, 4194304.0), 1e-4)
            << r;
    }
    // At the tenths, the interpolation nodes, the arc-sine polynomial must match asin itself
    // within 1e-4. Here x = round(i / 10 * 65536), so 0.5 becomes 32768.
    for (int i = 0; i <= 10; ++i) {
        const Fixed16 x = static_cast<Fixed16>(std::lround(i / 10.0 * 65536));
        EXPECT_NEAR(fixed16_poly(x, kAsinNodes, kAsinCoefficients, kAsinShift) / 65536.0, std::asin(i / 10.0), 1e-4)
            << i;
    }
}

TEST(MathFixed16, SineCosineAtan2) {
    struct Case {
        const char* what;
        Fixed16 got, expected;
    };
    // Angles and results are 16.16 values, so 30 * kOne16 is 30 degrees and kOne16 / 2 is 0.5.
    // Angles outside one turn wrap: 450 and -630 act like 90, and 720 like 0. Both infinities give
    // 0 for sine and cosine. atan2 answers in degrees, with 180 for (0, -1) and 0 for (0, 0).
    const Case cases[] = {
        {"sin 90", fixed16_sin_deg(90 * kOne16), kOne16},
        {"sin 30", fixed16_sin_deg(30 * kOne16), kOne16 / 2},
        {"sin -90", fixed16_sin_deg(-90 * kOne16), -kOne16},
        {"sin 450", fixed16_sin_deg(450 * kOne16), kOne16},
        {"sin 270", fixed16_sin_deg(270 * kOne16), -kOne16},
        {"sin -180", fixed16_sin_deg(-180 * kOne16), 0},
        {"sin -630", fixed16_sin_deg(-630 * kOne16), kOne16},
        {"sin of +infinity", fixed16_sin_deg(kFixed16PosInfinity), 0},
        {"sin of -infinity", fixed16_sin_deg(kFixed16NegInfinity), 0},
        {"cos 180", fixed16_cos_deg(180 * kOne16), -kOne16},
        {"cos 0", fixed16_cos_deg(0), kOne16},
        {"cos -60", fixed16_cos_deg(-60 * kOne16), kOne16 / 2},
        {"cos 720", fixed16_cos_deg(720 * kOne16), kOne16},
        {"cos 300", fixed16_cos_deg(300 * kOne16), kOne16 / 2},
        {"cos of infinity", fixed16_cos_deg(kFixed16PosInfinity), 0},
        {"atan2(1, 1)", fixed16_atan2_deg(kOne16, kOne16), 45 * kOne16},
        {"atan2(-1, -1)", fixed16_atan2_deg(-kOne16, -kOne16), -135 * kOne16},
        {"atan2(0, -1)", fixed16_atan2_deg(0, -kOne16), 180 * kOne16},
        {"atan2(0, 0)", fixed16_atan2_deg(0, 0), 0},
        {"atan2(1, 0)", fixed16_atan2_deg(kOne16, 0), 90 * kOne16},
        {"atan2(-1, 0)", fixed16_atan2_deg(-kOne16, 0), -90 * kOne16},
        {"atan2(1, -1)", fixed16_atan2_deg(kOne16, -kOne16), 135 * kOne16},
        {"atan2(-1, 1)", fixed16_atan2_deg(-kOne16, kOne16), -45 * kOne16},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

    // Every quadrant and both octants of each against the double result.
    const double pi = std::acos(-1.0);
    // Steps of 7 degrees from -179 reach every quadrant and both octants. Points on a circle of
    // radius 1000 give large 16.16 inputs (sin * 1000 * 65536), so atan2 is tested on real
    // magnitudes. Degrees must agree within 1e-3, and sine and cosine within 2e-5.
    for (int deg = -179; deg <= 180; deg += 7) {
        const double rad = deg * pi / 180;
        const Fixed16 y = static_cast<Fixed16>(std::lround(std::sin(rad) * 1000 * 65536));
        const Fixed16 x = static_cast<Fixed16>(std::lround(std::cos(rad) * 1000 * 65536));
        EXPECT_NEAR(fixed16_atan2_deg(y, x) / 65536.0, deg, 1e-3) << deg;
        EXPECT_NEAR(fixed16_sin_deg(deg * kOne16) / 65536.0, std::sin(rad), 2e-5) << deg;
        EXPECT_NEAR(fixed16_cos_deg(deg * kOne16) / 65536.0, std::cos(rad), 2e-5) << deg;
    }
}

TEST(MathFixed32, Trigonometry) {
    // half_pi halves kMathPi in Fixed32, and its sine must be exactly raw kOne. The sine of pi
    // must equal the sine of zero word for word, not merely come close.
    EXPECT_EQ(fixed_raw(apply(fixed_sin, half_pi())), kOne);
    EXPECT_EQ(fixed_raw(apply(fixed_cos, kFixedZero)), kOne);
    EXPECT_EQ(fixed_raw(apply(fixed_tan, kFixedZero)), 0);
    EXPECT_EQ(fixed_raw(apply(fixed_sin, kMathPi)), fixed_raw(apply(fixed_sin, kFixedZero)));
    EXPECT_EQ(fixed_raw(apply(fixed_cos, kMathPi)), -kOne);

    // NaN and the infinities are no angle: the result is NaN, never a read outside the table.
    for (Fixed32 x : {kFixedNaN, kFixedPosInfinity, kFixedNegInfinity}) {
        EXPECT_TRUE(fixed_is_nan(apply(fixed_sin, x)));
        EXPECT_TRUE(fixed_is_nan(apply(fixed_cos, x)));
        EXPECT_TRUE(fixed_is_nan(apply(fixed_tan, x)));
    }
    // Finite angles whose degrees saturate still land inside the table.
    for (Fixed32 x : {kFixedMaxValue, fixed_from_raw(fixed_raw(kFixedNegInfinity) + 1), fixed_from_int(40000000)}) {
        const double s = D(apply(fixed_sin, x));
        const double c = D(apply(fixed_cos, x));
        EXPECT_LE(std::fabs(s), 1.0);
        EXPECT_LE(std::fabs(c), 1.0);
    }

    // Steps of 0.37 from -20 to 20 cross several periods at offsets that do not line up with whole
    // degrees, and each result must be within 5e-6 of the C library.
    for (double x = -20; x <= 20; x += 0.37) {
        EXPECT_NEAR(D(apply(fixed_sin, F(x))), std::sin(x), 5e-6) << x;
        EXPECT_NEAR(D(apply(fixed_cos, F(x))), std::cos(x), 5e-6) << x;
    }
    EXPECT_NEAR(D(apply(fixed_tan, F(0.5))), std::tan(0.5), 1e-5);
}

TEST(MathFixed32, ArcFunctions) {
    const double pi = std::acos(-1.0);
    EXPECT_NEAR(D(apply(fixed_atan, kFixedOne)), pi / 4, 1e-5);
    EXPECT_NEAR(D(apply(fixed_atan, fixed_from_int(-1000))), std::atan(-1000.0), 1e-5);
    // atan of positive infinity behaves like atan of a huge number and gives pi / 2.
    EXPECT_NEAR(D(apply(fixed_atan, kFixedPosInfinity)), pi / 2, 1e-5);
    EXPECT_NEAR(D(apply(fixed_atan, F(0.3))), std::atan(0.3), 2e-5);
    Fixed32 out;
    fixed_atan2(kFixedOne, fixed_from_int(-1), &out);
    EXPECT_NEAR(D(out), 3 * pi / 4, 1e-5);
    // atan2(0, 0) gives exactly raw 0 rather than NaN.
    fixed_atan2(kFixedZero, kFixedZero, &out);
    EXPECT_EQ(fixed_raw(out), 0);

    EXPECT_EQ(fixed_raw(apply(fixed_asin, kFixedZero)), 0);
    Fixed32 half_pi16;
    // acos(0) must equal kFixed16HalfPi widened to Fixed32 word for word, not just numerically
    // close to pi / 2.
    fixed_from_fixed16(&half_pi16, kFixed16HalfPi);
    EXPECT_EQ(fixed_raw(apply(fixed_acos, kFixedZero)), fixed_raw(half_pi16));
    EXPECT_NEAR(D(apply(fixed_asin, kFixedOne)), pi / 2, 1e-4);
    EXPECT_NEAR(D(apply(fixed_asin, F(-0.5))), -pi / 6, 1e-4);
    EXPECT_NEAR(D(apply(fixed_acos, fixed_from_int(-1))), pi, 1e-4);
    EXPECT_NEAR(D(apply(fixed_acos, F(0.5))), pi / 3, 1e-4);
    // 1.0001 is just outside [-1, 1], while -2 and 40000 lie further out. Those, NaN and negative
    // infinity all give NaN for both asin and acos.
    for (Fixed32 x : {F(1.0001), fixed_from_int(-2), fixed_from_int(40000), kFixedNaN, kFixedNegInfinity}) {
        EXPECT_TRUE(fixed_is_nan(apply(fixed_asin, x)));
        EXPECT_TRUE(fixed_is_nan(apply(fixed_acos, x)));
    }
}

TEST(MathFixed32, SqrtExpLog) {
    // Negative input and NaN both give NaN from sqrt.
    EXPECT_TRUE(fixed_is_nan(apply(fixed_sqrt, fixed_from_int(-1))));
    EXPECT_TRUE(fixed_is_nan(apply(fixed_sqrt, kFixedNaN)));
    EXPECT_EQ(fixed_raw(apply(fixed_sqrt, fixed_from_int(4))), 2 * kOne);
    EXPECT_EQ(fixed_raw(apply(fixed_sqrt, kFixedZero)), 0);
    // kFixedMinValue is raw 1, that is 2^-32. Its root is 2^-16, raw 1 << 16, and must come out
    // exact.
    EXPECT_EQ(fixed_raw(apply(fixed_sqrt, kFixedMinValue)), 1 << 16);
    // Positive infinity is read as about 2^31, whose root is 46340.95.
    EXPECT_NEAR(D(apply(fixed_sqrt, kFixedPosInfinity)), 46340.95, 0.01);
    EXPECT_NEAR(D(apply(fixed_sqrt, fixed_from_int(2))), std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(D(apply(fixed_sqrt, F(12345.678))), std::sqrt(12345.678), 1e-8);

    // log of zero and of negatives returns 0 rather than NaN. exp(100) saturates to positive
    // infinity and exp(-100) underflows to 0.
    EXPECT_EQ(fixed_raw(apply(fixed_log, kFixedZero)), 0);
    EXPECT_EQ(fixed_raw(apply(fixed_log, fixed_from_int(-5))), 0);
    EXPECT_EQ(fixed_raw(apply(fixed_exp, fixed_from_int(100))), fixed_raw(kFixedPosInfinity));
    EXPECT_EQ(fixed_raw(apply(fixed_exp, fixed_from_int(-100))), 0);
    EXPECT_NEAR(D(apply(fixed_exp, kFixedOne)), std::exp(1.0), 1e-8);
    EXPECT_NEAR(D(apply(fixed_exp, F(-3.5))), std::exp(-3.5), 1e-8);
    EXPECT_NEAR(D(apply(fixed_log, fixed_from_int(8))), std::log(8.0), 1e-8);
    EXPECT_NEAR(D(apply(fixed_log, F(10.0))), std::log(10.0), 1e-8);
    // The log of the smallest value, 2^-32, is about -22.18 and must still be within 1e-8.
    EXPECT_NEAR(D(apply(fixed_log, kFixedMinValue)), std::log(std::ldexp(1.0, -32)), 1e-8);
    EXPECT_NEAR(ln_double(0.3), std::log(0.3), 1e-12);
    // The tolerance is relative, 1e-12 of the result, plus a small absolute allowance for the
    // large magnitude.
    EXPECT_NEAR(exp_double(12.25), std::exp(12.25), 1e-12 * std::exp(12.25) + 1e-6);
    // exp(89) is about 4.5e38, above the largest finite single-precision value, and exp_double
    // returns exactly that largest value.
    EXPECT_EQ(exp_double(89), 3.4028234663852886e38);
    EXPECT_TRUE(std::isnan(exp_double(std::nan(""))));
}

TEST(MathFixed32, Pow) {
    struct Case {
        const char* what;
        Fixed32 a, b;
        std::int64_t expected;
    };
    // third is 1/3 rounded to 32 fraction bits, so -8 raised to it is a fractional power of a
    // negative base.
    const Fixed32 third = F(1.0 / 3);
    // Expected values are raw words. The named cases show INT64_MIN meaning NaN, INT64_MIN + 1
    // negative infinity and INT64_MAX positive infinity. Any base to the power 0 is 1, even NaN,
    // infinity and 0. 0.5^40 is 2^-40, below one raw step, yet the case expects raw 1, while
    // 0.5^60 reaches 0. 2^31 leaves the signed 32-bit whole part and saturates. (-2)^40 saturates
    // positive and (-2)^41 negative, following the sign of the exact result.
    const Case cases[] = {
        {"2^10", fixed_from_int(2), fixed_from_int(10), 1024 * kOne},
        {"-2^3", fixed_from_int(-2), fixed_from_int(3), -8 * kOne},
        {"-8^(1/3)", fixed_from_int(-8), third, INT64_MIN},
        {"NaN^0", kFixedNaN, kFixedZero, kOne},
        {"Infinity^0", kFixedPosInfinity, kFixedZero, kOne},
        {"0^0", kFixedZero, kFixedZero, kOne},
        {"0^5", kFixedZero, fixed_from_int(5), 0},
        {"-Infinity^2 keeps itself", kFixedNegInfinity, fixed_from_int(2), INT64_MIN + 1},
        {"NaN^3", kFixedNaN, fixed_from_int(3), INT64_MIN},
        {"0.5^40 stops at the smallest number", F(0.5), fixed_from_int(40), 1},
        {"0.5^60 answers 0 after 51 factors", F(0.5), fixed_from_int(60), 0},
        {"2^31 overflows", fixed_from_int(2), fixed_from_int(31), INT64_MAX},
        {"-2^40 saturates positive", fixed_from_int(-2), fixed_from_int(40), INT64_MAX},
        {"-2^41 saturates negative", fixed_from_int(-2), fixed_from_int(41), INT64_MIN + 1},
        {"2^-2", fixed_from_int(2), fixed_from_int(-2), kOne / 4},
        {"-2^-1", fixed_from_int(-2), fixed_from_int(-1), -(kOne / 2)},
        {"0.5^1100.5 is 0", F(0.5), F(1100.5), 0},
        {"2^-1100.5 is 0", fixed_from_int(2), F(-1100.5), 0},
        {"2^1100.5 is Infinity", fixed_from_int(2), F(1100.5), INT64_MAX},
        // Whole exponents up to 2^31 - 1 are raised by squaring.
        {"2^max", fixed_from_int(2), fixed_from_int(INT32_MAX), INT64_MAX},
        {"-2^max", fixed_from_int(-2), fixed_from_int(INT32_MAX), INT64_MIN + 1},
        {"-1^max", fixed_from_int(-1), fixed_from_int(INT32_MAX), -kOne},
        {"-1^(max-1)", fixed_from_int(-1), fixed_from_int(INT32_MAX - 1), kOne},
        {"0.5^max", F(0.5), fixed_from_int(INT32_MAX), 0},
        {"-0.999^max", F(-0.999), fixed_from_int(INT32_MAX), 0},
        {"1^max", kFixedOne, fixed_from_int(INT32_MAX), kOne},
        {"1.5^100", F(1.5), fixed_from_int(100), INT64_MAX},
        {"Infinity^max", kFixedPosInfinity, fixed_from_int(INT32_MAX), INT64_MAX},
    };
    // fixed_raw compares every bit, so a result one raw step off fails.
    for (const Case& c : cases) EXPECT_EQ(fixed_raw(power(c.a, c.b)), c.expected) << c.what;

    // Non-integer exponents are checked against std::pow: sqrt 2 within 2^-20, the others within
    // 1e-6, and 1.01^500, about 144.8, within 1e-3.
    EXPECT_NEAR(D(power(fixed_from_int(2), F(0.5))), std::sqrt(2.0), std::ldexp(1.0, -20));
    EXPECT_NEAR(D(power(F(10.0), F(2.5))), std::pow(10.0, 2.5), 1e-6);
    EXPECT_NEAR(D(power(F(0.3), F(-1.75))), std::pow(0.3, -1.75), 1e-6);
    EXPECT_NEAR(D(power(F(1.01), fixed_from_int(500))), std::pow(1.01, 500), 1e-3);
    // Bases next to 1 with the largest exponent finish with a plausible value.
    const Fixed32 above_one = fixed_from_raw(kOne + 1);
    // kOne + 1 is 1 + 2^-32. Raised to 2^31 - 1 it is about e^((2^31 - 1) / 2^32), just under
    // e^0.5, and below_one mirrors this toward e^-0.5. Rounding in the repeated squaring therefore
    // must not drift far.
    const Fixed32 below_one = fixed_from_raw(kOne - 1);
    EXPECT_NEAR(D(power(above_one, fixed_from_int(INT32_MAX))), std::exp(0.5), 1e-3);
    EXPECT_NEAR(D(power(below_one, fixed_from_int(INT32_MAX))), std::exp(-0.5), 1e-3);
}

TEST(MathMembers, WordOperations) {
    struct Case {
        const char* what;
        Fixed32 got, expected;
    };
    // round sends halves toward positive infinity, so -2.5 gives -2 and 2.5 gives 3, while 2.4999
    // stays at 2. floor and ceil work on the 32.32 value. The largest finite value rounds or ceils
    // into positive infinity.
    const Case cases[] = {
        {"round(-2.5)", math_round(F(-2.5)), fixed_from_int(-2)},
        {"round(2.5)", math_round(F(2.5)), fixed_from_int(3)},
        {"round(2.4999)", math_round(F(2.4999)), fixed_from_int(2)},
        {"floor(-1.5)", math_floor(F(-1.5)), fixed_from_int(-2)},
        {"ceil(1.25)", math_ceil(F(1.25)), fixed_from_int(2)},
        {"ceil(-1.25)", math_ceil(F(-1.25)), fixed_from_int(-1)},
        {"ceil(3)", math_ceil(fixed_from_int(3)), fixed_from_int(3)},
        // NaN and the infinities stay what they are; the largest values saturate.
        {"floor(-Infinity)", math_floor(kFixedNegInfinity), kFixedNegInfinity},
        {"floor(+Infinity)", math_floor(kFixedPosInfinity), kFixedPosInfinity},
        {"ceil(+Infinity)", math_ceil(kFixedPosInfinity), kFixedPosInfinity},
        {"ceil(MAX_VALUE)", math_ceil(kFixedMaxValue), kFixedPosInfinity},
        {"round(MAX_VALUE)", math_round(kFixedMaxValue), kFixedPosInfinity},
        {"round(-Infinity)", math_round(kFixedNegInfinity), kFixedNegInfinity},
        {"abs(-Infinity)", math_abs(kFixedNegInfinity), kFixedPosInfinity},
        {"abs(-3.5)", math_abs(F(-3.5)), F(3.5)},
        {"abs(2)", math_abs(fixed_from_int(2)), fixed_from_int(2)},
        {"max(3, 7)", math_max(fixed_from_int(3), fixed_from_int(7)), fixed_from_int(7)},
        {"max(NaN, 3)", math_max(kFixedNaN, fixed_from_int(3)), fixed_from_int(3)},
        {"min(3, 7)", math_min(fixed_from_int(3), fixed_from_int(7)), fixed_from_int(3)},
        {"max(-Infinity, -Infinity)", math_max(kFixedNegInfinity, kFixedNegInfinity), kFixedNegInfinity},
    };
    for (const Case& c : cases) EXPECT_EQ(fixed_raw(c.got), fixed_raw(c.expected)) << c.what;
    // min lets NaN win while max drops it, matching what the Math object test sees through the
    // script.
    EXPECT_TRUE(fixed_is_nan(math_min(kFixedNaN, fixed_from_int(3))));
    EXPECT_TRUE(fixed_is_nan(math_abs(kFixedNaN)));
    EXPECT_TRUE(fixed_is_nan(math_floor(kFixedNaN)));
    EXPECT_TRUE(fixed_is_nan(math_ceil(kFixedNaN)));
}

TEST(MathRandom, SeededSequences) {
    RandomState s;
    // Seeding with 0 sets the three 16-bit state words to the constants checked next.
    random_seed(&s, 0);
    EXPECT_EQ(s.words[0], 0x0005);
    EXPECT_EQ(s.words[1], 0xDEEC);
    EXPECT_EQ(s.words[2], 0xE66D);
    Fixed32 r;
    // One step returns fraction 0xBB20B460, which equals the new words[0] followed by words[1], so
    // each result's fraction is read from the state just written.
    math_random(&s, &r);
    EXPECT_EQ(r.integer, 0);
    EXPECT_EQ(r.fraction, 0xBB20B460u);
    EXPECT_EQ(s.words[0], 0xBB20);
    EXPECT_EQ(s.words[1], 0xB460);
    EXPECT_EQ(s.words[2], 0x0A74);

    RandomState a;
    RandomState b;
    // A seed XORs its high half into words[1] and its low half into words[2], as 0x1234 and 0x5678
    // show. Two states with the same seed then produce the same 100 results, each below 1.
    random_seed(&a, 0x12345678);
    random_seed(&b, 0x12345678);
    EXPECT_EQ(a.words[1], 0xDEEC ^ 0x1234);
    EXPECT_EQ(a.words[2], 0xE66D ^ 0x5678);
    for (int i = 0; i < 100; ++i) {
        Fixed32 x;
        Fixed32 y;
        math_random(&a, &x);
        math_random(&b, &y);
        ASSERT_EQ(fixed_raw(x), fixed_raw(y));
        ASSERT_EQ(x.integer, 0);
    }
}

}  // namespace
