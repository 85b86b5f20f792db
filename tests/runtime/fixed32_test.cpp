/*
 * Tests the 32.32 fixed-point number type, stored as a signed 64-bit raw value with the integer
 * part in the high word and the fraction in the low word. Three raw values are reserved: INT64_MIN
 * for NaN, INT64_MIN + 1 for -Infinity and INT64_MAX for +Infinity. Multiplication, division and
 * modulo are checked against 128-bit reference functions on a million seeded random operand pairs,
 * then tables pin down special operands, saturation, comparisons, conversions from double, float
 * and 16.16, parsing and printing.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "runtime/fixed32.h"

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

// Reserved raw encodings; finite results must never land on these values.
constexpr std::int64_t kNaN = INT64_MIN;
constexpr std::int64_t kNegInf = INT64_MIN + 1;
constexpr std::int64_t kPosInf = INT64_MAX;
// Raw value of 1.0.
constexpr std::int64_t kOne = std::int64_t{1} << 32;

// Wraps the out-parameter conversion so it can be used inline.
Fixed32 F(double v) {
    Fixed32 out;
    fixed_from_double(&out, v);
    return out;
}
Fixed32 R(std::int64_t raw) { return fixed_from_raw(raw); }

// Also checks that the length number_to_string reports matches the text written.
std::string text_of(Fixed32 a) {
    char buffer[kNumberTextCapacity];
    const int n = number_to_string(a, buffer);
    EXPECT_EQ(n, static_cast<int>(std::string(buffer).size()));
    return buffer;
}

bool special(std::int64_t r) { return r == kNaN || r == kNegInf || r == kPosInf; }
bool infinite(std::int64_t r) { return r == kNegInf || r == kPosInf; }

// Reference results computed on signed 128-bit values, written independently of the engine's
// magnitude arithmetic.
std::int64_t saturate(i128 v) {
    // Anything at or beyond the infinity encodings becomes infinite, so a finite result can never
    // produce the NaN encoding INT64_MIN.
    if (v >= i128{kPosInf}) return kPosInf;
    if (v <= i128{kNegInf}) return kNegInf;
    return static_cast<std::int64_t>(v);
}

std::int64_t ref_mul(std::int64_t a, std::int64_t b) {
    // The checks run in order: NaN on the right first, so 0 times NaN is NaN, then a zero left
    // operand wins over an infinite right one. An infinite or NaN left operand is returned
    // unchanged, and an infinite right operand is returned with its own sign, so -2 times
    // +Infinity is +Infinity.
    if (b == kNaN) return kNaN;
    if (a == 0) return 0;
    if (special(a)) return a;
    if (b == 0) return 0;
    if (infinite(b)) return b;
    const i128 p = i128{a} * b;
    // Round half up on the magnitude, i.e. half away from zero on the signed product.
    const i128 half = i128{1} << 31;
    // Worked example: 0.5 times raw 1 is 2^31, plus 2^31 shifted right by 32 gives raw 1.
    const i128 q = p >= 0 ? (p + half) >> 32 : -((-p + half) >> 32);
    return saturate(q);
}

std::int64_t ref_div(std::int64_t a, std::int64_t b) {
    if (a == kNaN) return kNaN;
    // An infinite dividend stays as it is unless the divisor is also infinite, which gives NaN.
    if (infinite(a)) return infinite(b) ? kNaN : a;
    if (b == kNaN) return kNaN;
    if (infinite(b)) return 0;
    if (a == 0 && b == 0) return kNaN;
    if (a == 0) return 0;
    if (b == 0) return a > 0 ? kPosInf : kNegInf;
    const bool negative = (a < 0) != (b < 0);
    const u128 ma = a < 0 ? u128(-i128{a}) : u128(a);
    const u128 mb = b < 0 ? u128(-i128{b}) : u128(b);
    // A whole-part quotient of 2^31 or more cannot be stored: 1.0 divided by raw 1 is 2^32 and
    // becomes +Infinity.
    if (ma / mb >= (u128{1} << 31)) return negative ? kNegInf : kPosInf;
    // One extra quotient bit is computed so the last step can round half up. For 1/3: 2^33 / 3 is
    // 2863311530, plus 1 shifted right by 1 gives 0x55555555.
    const u128 q33 = (ma << 33) / mb;
    const i128 m = i128((q33 + 1) >> 1);
    return saturate(negative ? -m : m);
}

std::int64_t ref_mod(std::int64_t a, std::int64_t b) {
    // An infinite divisor is checked first, so even NaN modulo Infinity gives 0.
    if (infinite(b)) return 0;
    if (b == 0 || b == kNaN) return kNaN;
    if (a == 0 || special(a)) return a;
    // Both operands share the 2^32 scale, so the raw remainder is the fixed remainder; its sign
    // follows the dividend, as -7 mod 3 gives -1.
    return static_cast<std::int64_t>(i128{a} % i128{b});
}

// Operands that reach every rule: the reserved encodings and their neighbours, small whole and
// fractional numbers, magnitudes around the overflow limits, and raw 64-bit noise.
std::int64_t random_operand(std::mt19937_64& rng) {
    // Picked by case 0 below.
    static const std::int64_t kEdges[] = {kNaN,
                                          kNegInf,
                                          kPosInf,
                                          0,
                                          1,
                                          -1,
                                          kOne,
                                          -kOne,
                                          kPosInf - 1,
                                          kNegInf + 1,
                                          kOne / 2,
                                          -(kOne / 2),
                                          std::int64_t{1} << 47,
                                          std::int64_t{1} << 48,
                                          -(std::int64_t{1} << 48),
                                          std::int64_t{0x7FFFFFFF} << 32};
    // One draw picks both the operand class (low bits) and, for edges, which edge (bits from 8
    // up).
    const std::uint64_t pick = rng();
    switch (pick % 6) {
        case 0:
            return kEdges[(pick >> 8) % (sizeof kEdges / sizeof kEdges[0])];
        case 1:
            return static_cast<std::int64_t>(rng());
        case 2:
            // Arithmetic shifts of random bits give magnitudes of every size with either sign.
            return static_cast<std::int64_t>(rng()) >> (rng() % 64);
        case 3:
            // Whole numbers from -8388608 to 8388607: 24 high bits of pick, centred on zero and
            // moved to the integer part.
            return static_cast<std::int64_t>((static_cast<std::int64_t>(pick >> 40) - 0x800000) << 32);
        case 4:
            // Raw values up to about 2^35, numbers within ±8 with full fractions.
            return static_cast<std::int64_t>(rng()) >> 28;
        default:
            // Raw values within ±1000, tiny fractions that test rounding near zero.
            return static_cast<std::int64_t>(rng() % 2001) - 1000;
    }
}

TEST(Fixed32Arithmetic, MulDivModAgreeWithWideReference) {
    // A fixed seed keeps any failing pair reproducible.
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 1000000; ++i) {
        const std::int64_t a = random_operand(rng);
        const std::int64_t b = random_operand(rng);
        // Each operation works in place, so each gets its own copy of a.
        Fixed32 m = R(a), d = R(a), r = R(a);
        fixed_mul(&m, R(b));
        fixed_div(&d, R(b));
        fixed_mod(&r, R(b));
        // Stops at the first mismatch and prints the operands in hex.
        ASSERT_EQ(fixed_raw(m), ref_mul(a, b)) << std::hex << a << " * " << b;
        ASSERT_EQ(fixed_raw(d), ref_div(a, b)) << std::hex << a << " / " << b;
        ASSERT_EQ(fixed_raw(r), ref_mod(a, b)) << std::hex << a << " % " << b;
    }
}

enum class Op { kAdd, kSub, kMul, kDiv, kMod };

struct BinaryCase {
    const char* what;
    Op op;
    std::int64_t a, b, expected;
};

// Addition and subtraction keep an infinite left operand unchanged even against NaN or the
// opposite infinity, while a finite left operand takes NaN or the infinity from the right. Sums
// beyond the largest finite value saturate to an infinity.
TEST(Fixed32Arithmetic, SpecialOperandsAndSaturation) {
    const std::int64_t two = 2 * kOne, three = 3 * kOne, five = 5 * kOne, seven = 7 * kOne;
    const BinaryCase cases[] = {
        {"MAX + 2^-32 lands on +Infinity", Op::kAdd, kPosInf - 1, 1, kPosInf},
        {"+Inf + -Inf keeps +Inf", Op::kAdd, kPosInf, kNegInf, kPosInf},
        {"1 + NaN", Op::kAdd, kOne, kNaN, kNaN},
        {"+Inf + NaN keeps +Inf", Op::kAdd, kPosInf, kNaN, kPosInf},
        {"sum overflow", Op::kAdd, kPosInf - 1, kOne, kPosInf},
        {"negative sum overflow", Op::kAdd, kNegInf + 1, -kOne, kNegInf},
        {"1 - +Inf", Op::kSub, kOne, kPosInf, kNegInf},
        {"1 - -Inf", Op::kSub, kOne, kNegInf, kPosInf},
        {"1 - NaN", Op::kSub, kOne, kNaN, kNaN},
        {"-Inf - 1 unchanged", Op::kSub, kNegInf, kOne, kNegInf},
        {"difference overflow", Op::kSub, kPosInf - 1, -kOne, kPosInf},
        {"negative difference overflow", Op::kSub, -two, kPosInf - 1, kNegInf},
        {"+Inf x -2 keeps +Inf", Op::kMul, kPosInf, -two, kPosInf},
        {"-2 x +Inf", Op::kMul, -two, kPosInf, kPosInf},
        {"2 x -Inf", Op::kMul, two, kNegInf, kNegInf},
        {"0 x +Inf", Op::kMul, 0, kPosInf, 0},
        {"+Inf x 0 keeps +Inf", Op::kMul, kPosInf, 0, kPosInf},
        {"0 x NaN", Op::kMul, 0, kNaN, kNaN},
        {"product overflow", Op::kMul, std::int64_t{1} << 48, -(std::int64_t{1} << 48), kNegInf},
        {"product rounds half up", Op::kMul, kOne / 2, 1, 1},
        {"1 / 0", Op::kDiv, kOne, 0, kPosInf},
        {"-1 / 0", Op::kDiv, -kOne, 0, kNegInf},
        {"0 / 0", Op::kDiv, 0, 0, kNaN},
        {"5 / +Inf", Op::kDiv, five, kPosInf, 0},
        {"+Inf / 5", Op::kDiv, kPosInf, five, kPosInf},
        {"+Inf / -Inf", Op::kDiv, kPosInf, kNegInf, kNaN},
        {"quotient too large", Op::kDiv, kOne, 1, kPosInf},
        {"1 / 3 rounds", Op::kDiv, kOne, three, 0x55555555},
        {"7 mod 3", Op::kMod, seven, three, kOne},
        {"-7 mod 3", Op::kMod, -seven, three, -kOne},
        {"7 mod -3", Op::kMod, seven, -three, kOne},
        {"5.5 mod 2", Op::kMod, 5 * kOne + kOne / 2, two, kOne + kOne / 2},
        {"5 mod +Inf", Op::kMod, five, kPosInf, 0},
        {"NaN mod 3", Op::kMod, kNaN, three, kNaN},
        {"+Inf mod 3 unchanged", Op::kMod, kPosInf, three, kPosInf},
        {"3 mod 0", Op::kMod, three, 0, kNaN},
    };
    // Each case applies its operation to the left operand in place and compares raw values.
    for (const BinaryCase& c : cases) {
        Fixed32 a = R(c.a);
        switch (c.op) {
            case Op::kAdd:
                fixed_add(&a, R(c.b));
                break;
            case Op::kSub:
                fixed_sub(&a, R(c.b));
                break;
            case Op::kMul:
                fixed_mul(&a, R(c.b));
                break;
            case Op::kDiv:
                fixed_div(&a, R(c.b));
                break;
            case Op::kMod:
                fixed_mod(&a, R(c.b));
                break;
        }
        EXPECT_EQ(fixed_raw(a), c.expected) << c.what;
    }
}

TEST(Fixed32Arithmetic, UnaryStepsSaturate) {
    // Fraction word 0x80000000 is one half; the aggregate puts the fraction first and the integer
    // part second.
    Fixed32 a = Fixed32{0x80000000u, INT32_MAX};  // 2147483647.5
    fixed_increment(&a);
    EXPECT_EQ(fixed_raw(a), kPosInf);

    // Subtracting 1 gives integer part INT32_MIN with no fraction, which is exactly the NaN
    // encoding, so it must saturate to -Infinity instead.
    a = fixed_from_int(-2147483647);
    fixed_decrement(&a);  // would land on the NaN encoding
    EXPECT_EQ(fixed_raw(a), kNegInf);
    a = Fixed32{0x80000000u, INT32_MIN};  // -2147483647.5
    fixed_decrement(&a);
    EXPECT_EQ(fixed_raw(a), kNegInf);
    // A decrement keeps the fraction: -1.25 becomes -2.25.
    a = F(-1.25);
    fixed_decrement(&a);
    EXPECT_EQ(fixed_raw(a), fixed_raw(F(-2.25)));

    a = kFixedNaN;
    fixed_increment(&a);
    EXPECT_TRUE(fixed_is_nan(a));

    a = kFixedNegInfinity;
    fixed_negate(&a);
    EXPECT_EQ(fixed_raw(a), kPosInf);
    a = kFixedNaN;
    fixed_negate(&a);
    EXPECT_TRUE(fixed_is_nan(a));

    // Multiplying by 20: 200000000 times 20 exceeds INT32_MAX and saturates.
    a = F(-1.5);
    fixed_mul20(&a);
    EXPECT_EQ(fixed_raw(a), -30 * kOne);
    a = fixed_from_int(200000000);
    fixed_mul20(&a);
    EXPECT_EQ(fixed_raw(a), kPosInf);
    a = fixed_from_int(-200000000);
    fixed_mul20(&a);
    EXPECT_EQ(fixed_raw(a), kNegInf);
}

// Ordering follows the raw signed value, so NaN, the smallest raw value, comes before -Infinity.
// fixed_to_int cuts toward -Infinity, so -1.5 gives -2.
TEST(Fixed32Compare, NaNIsNeverEqualAndOrdersFirst) {
    EXPECT_FALSE(fixed_equals(kFixedNaN, kFixedNaN));
    EXPECT_TRUE(fixed_equals(kFixedPosInfinity, kFixedPosInfinity));
    EXPECT_TRUE(fixed_equals(F(2.5), F(2.5)));
    EXPECT_TRUE(fixed_less(kFixedNaN, kFixedNegInfinity));
    EXPECT_TRUE(fixed_less(kFixedNegInfinity, fixed_from_raw(kNegInf + 1)));
    EXPECT_TRUE(fixed_less(kFixedMaxValue, kFixedPosInfinity));
    EXPECT_TRUE(fixed_less(F(-1.5), F(-1.25)));
    EXPECT_TRUE(fixed_is_infinite(kFixedNegInfinity));
    EXPECT_FALSE(fixed_is_infinite(kFixedNaN));
    EXPECT_EQ(fixed_to_int(F(-1.5)), -2);
}

TEST(Fixed32Convert, FromDouble) {
    struct Case {
        double in;
        std::int64_t expected;
    };
    const double dmax = std::numeric_limits<double>::max();
    // 0.1 times 2^32 is 429496729.6, which rounds to 429496730.
    const Case cases[] = {
        {4294967295.0, -kOne},  // unsigned 32-bit values keep their bits
        {2147483648.0, kNaN},
        {4294967294.5, kPosInf},
        {1e300, kPosInf},
        {-1e300, kNegInf},
        {std::numeric_limits<double>::infinity(), kPosInf},
        {-std::numeric_limits<double>::infinity(), kNegInf},
        {std::numeric_limits<double>::quiet_NaN(), kNaN},
        {dmax, kPosInf - 1},
        {-dmax, kNegInf + 1},
        {4.9e-324, 1},
        {-4.9e-324, -1},
        {-0.0, 0},
        {0.0, 0},
        {1.5, kOne + kOne / 2},
        {-1.5, -kOne - kOne / 2},
        {0.1, 429496730},
        {std::ldexp(1.0, -32), 1},
        {std::ldexp(1.0, -33), 0},
        {std::ldexp(3.0, -20), 0x3000},
        // From 2^-12 up the first dropped bit rounds half up; below, dropped bits are cut.
        {std::ldexp(1.0, -12) + std::ldexp(1.0, -33), (std::int64_t{1} << 20) + 1},
        {std::ldexp(1.0, -13) + std::ldexp(1.0, -34), std::int64_t{1} << 19},
        {std::ldexp(3.0, -33), 1},
        {std::ldexp(3.0, -34) + 1.0, kOne + 1},
        {2147483647.0, std::int64_t{INT32_MAX} << 32},
        {-2147483647.0, -(std::int64_t{INT32_MAX} << 32)},
    };
    for (const Case& c : cases) EXPECT_EQ(fixed_raw(F(c.in)), c.expected) << c.in;
    EXPECT_DOUBLE_EQ(fixed_to_double(F(-1.5)), -1.5);
    // The smallest positive value, kFixedMinValue, is raw 1, that is 2^-32.
    EXPECT_DOUBLE_EQ(fixed_to_double(kFixedMinValue), std::ldexp(1.0, -32));
}

TEST(Fixed32Convert, FromFloat) {
    struct Case {
        float in;
        std::int64_t expected;
    };
    // A float NaN gives +Infinity here, where a double NaN gives the NaN encoding. 0.1f is exactly
    // 13421773 times 2^-27, so its scaled value is the whole number 429496736.
    const Case cases[] = {
        {1.5f, kOne + kOne / 2},
        {-0.25f, -(kOne / 4)},
        {1e20f, kPosInf},
        {-1e20f, kNegInf},
        {std::numeric_limits<float>::infinity(), kPosInf},
        {std::numeric_limits<float>::quiet_NaN(), kPosInf},
        {1e-20f, 0},
        {-0.0f, 0},
        {0.1f, 429496736},  // the float's own value, cut
    };
    for (const Case& c : cases) {
        Fixed32 out;
        fixed_from_float(&out, c.in);
        EXPECT_EQ(fixed_raw(out), c.expected) << c.in;
    }
}

TEST(Fixed32Convert, Fixed16BothWays) {
    // 16.16 form: -1.5 is -98304, that is 0xFFFE8000, and 32767.75 is 0x7FFFC000.
    EXPECT_EQ(fixed_to_fixed16(fixed_from_int(40000)), 0x7FFFFFFF);
    EXPECT_EQ(static_cast<std::uint32_t>(fixed_to_fixed16(F(-1.5))), 0xFFFE8000u);
    EXPECT_EQ(fixed_to_fixed16(fixed_from_int(-40000)), kFixed16NegInfinity);
    EXPECT_EQ(fixed_to_fixed16(kFixedNaN), kFixed16NegInfinity);
    EXPECT_EQ(fixed_to_fixed16(kFixedPosInfinity), kFixed16PosInfinity);
    EXPECT_EQ(fixed_to_fixed16(F(32767.75)), 0x7FFFC000);
    EXPECT_EQ(fixed_to_fixed16(Fixed32{0xFFFFFFFFu, -1}), -1);  // cut toward -Infinity

    Fixed32 out;
    fixed_from_fixed16(&out, kFixed16PosInfinity);
    EXPECT_EQ(fixed_raw(out), kPosInf);
    fixed_from_fixed16(&out, kFixed16NegInfinity);
    EXPECT_EQ(fixed_raw(out), kNegInf);
    // The 16.16 value read back gives the same raw value as -1.5 converted directly.
    fixed_from_fixed16(&out, static_cast<Fixed16>(0xFFFE8000u));
    EXPECT_EQ(fixed_raw(out), fixed_raw(F(-1.5)));
}

// result is what fixed_parse returns: 1 when it reads a number, 0 when it does not.
struct ParseCase {
    const char* text;
    bool strict;
    std::int64_t expected;
    int result;
};

// Strict mode needs the whole text to be a number after leading whitespace, and answers NaN with
// result 0 otherwise, e.g. for trailing space or letters. Lenient mode reads the longest number at
// the start and answers 0 when there is none. "0.000000001" reads as raw 4, since 1e-9 times 2^32
// is about 4.29.
TEST(Fixed32Parse, Table) {
    const ParseCase cases[] = {
        {"  12", true, 12 * kOne, 1},
        {"  12", false, 12 * kOne, 1},
        {"\t\r\n7", true, 7 * kOne, 1},
        {"12abc", false, 12 * kOne, 1},
        {"12abc", true, kNaN, 0},
        {"", true, kNaN, 0},
        {"", false, 0, 0},
        {"abc", false, 0, 0},
        {".", true, kNaN, 0},
        {"1e3", true, 1000 * kOne, 1},
        {"1E+3", true, 1000 * kOne, 1},
        {"25e-1", true, 2 * kOne + kOne / 2, 1},
        {"1e", true, kOne, 1},
        {"1e5x", true, kNaN, 0},
        {".5", true, kOne / 2, 1},
        {"-.5", true, -(kOne / 2), 1},
        {"+7", true, 7 * kOne, 1},
        {"0.1", true, 0x1999999A, 1},
        {"12345678901", true, kPosInf, 1},
        {"-12345678901", true, kNegInf, 1},
        {"9999999999", true, kPosInf, 1},
        {"2147483647", true, std::int64_t{INT32_MAX} << 32, 1},
        {"-0x10", true, kNaN, 0},
        {"-0x10", false, 0, 1},
        {"12 ", true, kNaN, 0},
        {"1e-50", true, 0, 1},
        {"0.000000000001", true, 0, 1},
        {"0.000000001", true, 4, 1},
        {"1.00000000000000000009", true, kOne, 1},  // digits past 10^-10 are ignored
        // Leading zeros carry no weight: counted toward the exponent of the first digit, they made
        // 000000000012 read as Infinity (and eleven zeros before ".5" too).
        {"000000000012", true, 12 * kOne, 1},
        {"-00.5", true, -(kOne / 2), 1},
        // A second "." ends the number in lenient mode: digits read on past it, which are no part of
        // the number, made 1.5.5 read as 1.55.
        {"1.5.5", false, kOne + kOne / 2, 1},
        // Exponents saturate instead of wrapping around 2^32: a wrapped exponent made 1e4294967297
        // read as 10 and 1e-4294967295 as 10.
        {"1e4294967297", true, kPosInf, 1},
        {"1e-4294967295", true, 0, 1},
    };
    for (const ParseCase& c : cases) {
        // Starting from 1.0 shows that even a failed parse writes its result, NaN or 0, rather
        // than leaving the old value.
        Fixed32 out = kFixedOne;
        EXPECT_EQ(fixed_parse(&out, c.text, c.strict), c.result) << '"' << c.text << '"' << c.strict;
        EXPECT_EQ(fixed_raw(out), c.expected) << '"' << c.text << '"' << c.strict;
    }
}

// The exact square is 10200.97980001; the tolerance allows for rounding of the parsed fraction and
// of the product.
TEST(Fixed32Parse, ProductOfParsedNumbers) {
    Fixed32 a;
    ASSERT_EQ(fixed_parse(&a, "100.9999", true), 1);
    fixed_mul(&a, a);
    EXPECT_NEAR(fixed_to_double(a), 10200.9798, 1e-7);
}

TEST(Fixed32Print, Table) {
    auto parsed = [](const char* text) {
        Fixed32 out;
        fixed_parse(&out, text, true);
        return out;
    };
    // 1/3 is raw 0x55555555, which prints with eight decimals.
    Fixed32 third = kFixedOne;
    fixed_div(&third, fixed_from_int(3));
    // Values below 1e-8 print in exponent form: raw 42 is about 9.78e-9 and does, while raw 43 is
    // about 1.0001e-8 and prints as 0.00000001. At eight decimals the raw 1 past 10 vanishes, so
    // it prints as 10.
    const struct {
        Fixed32 in;
        const char* text;
    } cases[] = {
        {kFixedPosInfinity, "Infinity"},
        {kFixedNegInfinity, "-Infinity"},
        {kFixedNaN, "NaN"},
        {kFixedZero, "0"},
        {fixed_from_int(123), "123"},
        {fixed_from_int(-2147483647), "-2147483647"},
        {parsed("0.1"), "0.1"},
        {third, "0.33333333"},
        {F(-2.5), "-2.5"},
        {kFixedMinValue, "2.32830644e-10"},
        {R(-1), "-2.32830644e-10"},
        {parsed("0.000000001"), "9.31322575e-10"},
        {R(42), "9.77888703e-9"},
        {R(43), "0.00000001"},
        {kFixedMaxValue, "2147483647.99999999"},
        {R(kNegInf + 1), "-2147483647.99999999"},
        {R(10 * kOne + 1), "10"},
        {parsed("1234.5678"), "1234.5678"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_of(c.in), c.text);
}

}  // namespace
