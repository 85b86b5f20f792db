#pragma once

// Fixed tables and constants of the mathematical functions: the quarter-wave sine table, the
// arc-function polynomials and the Math constants.

#include <cstdint>

#include "runtime/fixed32.h"

// Quarter-wave sine table: entry i = floor(sin(i/4 degrees) x 2^31) for i = 0..360, so
// entry 360 is 0x80000000 (2^31, unsigned).
extern const std::uint32_t kSineTable[361];

// Newton-form polynomials for fixed16_poly: 11 nodes and 11 coefficients each.
// Arc tangent: scale shift 7, nodes and input at 2^25 per unit, result in 16.16 degrees.
// Arc sine: scale shift 10, nodes and input at 2^22 per unit, result in 16.16 radians.
inline constexpr int kPolyTerms = 11;
extern const std::int32_t kAtanNodes[kPolyTerms];
extern const std::int32_t kAtanCoefficients[kPolyTerms];
inline constexpr int kAtanShift = 7;
extern const std::int32_t kAsinNodes[kPolyTerms];
extern const std::int32_t kAsinCoefficients[kPolyTerms];
inline constexpr int kAsinShift = 10;

inline constexpr Fixed32 kRadiansToDegrees{0x4BB834C8u, 57};
inline constexpr Fixed32 kDegreesToRadians{0x0477D1A9u, 0};
inline constexpr Fixed16 kFixed16HalfPi = 102943;

// The Math constants, rounded to 32 fraction bits.
inline constexpr Fixed32 kMathE{0xB7E15163u, 2};
inline constexpr Fixed32 kMathLn2{0xB17217F8u, 0};
inline constexpr Fixed32 kMathLn10{0x4D763777u, 2};
inline constexpr Fixed32 kMathLog2E{0x71547653u, 1};
inline constexpr Fixed32 kMathLog10E{0x6F2DEC55u, 0};
inline constexpr Fixed32 kMathPi{0x243F6A89u, 3};
inline constexpr Fixed32 kMathSqrt1_2{0xB504F334u, 0};
inline constexpr Fixed32 kMathSqrt2{0x6A09E668u, 1};
