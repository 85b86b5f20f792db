#pragma once

// Two families of mathematical functions. The 16.16 family works in degrees from fixed tables
// with integer arithmetic only; the renderer, clip rotation and the geometry classes use it.
// The 32.32 family serves script: sine, cosine and square root in fixed point, the arc
// functions through the 16.16 family, and exponential, logarithm and non-integral powers
// through double arithmetic. The Math object's members are built on these routines, together
// with the constants and the 48-bit random generator below.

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

// 16.16 family; angles in 16.16 degrees.
Fixed16 fixed16_sin_deg(Fixed16 angle);
Fixed16 fixed16_cos_deg(Fixed16 angle);
// -180..180 degrees.
Fixed16 fixed16_atan2_deg(Fixed16 y, Fixed16 x);
// Newton-form polynomial of one of the tables above with its scale shift (below 16).
std::int32_t fixed16_poly(std::int32_t x, const std::int32_t* nodes, const std::int32_t* coefficients, int shift);

// 32.32 family; angles in radians. Each writes its result to out.
void fixed_sin(Fixed32 x, Fixed32* out);
void fixed_cos(Fixed32 x, Fixed32* out);
// fixed_sin / fixed_cos with fixed_div.
void fixed_tan(Fixed32 x, Fixed32* out);
void fixed_atan(Fixed32 x, Fixed32* out);
void fixed_atan2(Fixed32 y, Fixed32 x, Fixed32* out);
void fixed_asin(Fixed32 x, Fixed32* out);
void fixed_acos(Fixed32 x, Fixed32* out);
void fixed_sqrt(Fixed32 x, Fixed32* out);
void fixed_exp(Fixed32 x, Fixed32* out);
void fixed_log(Fixed32 x, Fixed32* out);
void fixed_pow(Fixed32 base, Fixed32 exponent, Fixed32* out);

// The double routines behind exp, log and non-integral powers.
double exp_double(double x);
double ln_double(double x);
double pow_double(double x, double y);

// Members of the Math object that are plain word operations on the number.
Fixed32 math_abs(Fixed32 x);
Fixed32 math_ceil(Fixed32 x);
Fixed32 math_floor(Fixed32 x);
Fixed32 math_round(Fixed32 x);
// b when a < b in raw order, else a: NaN loses to any number.
Fixed32 math_max(Fixed32 a, Fixed32 b);
// b when b < a in raw order, else a: NaN wins over any number.
Fixed32 math_min(Fixed32 a, Fixed32 b);

// The player's 48-bit linear congruential state, most significant word first.
struct RandomState {
  std::uint16_t words[3];
};

// (t XOR 0x5DEECE66D) mod 2^48 for the host clock t in milliseconds: players created at the
// same clock value draw the same sequence.
void random_seed(RandomState* state, std::uint32_t t);
// state := (state x 0x5DEECE66D + 0xB) mod 2^48; returns bits 47-16 of the new state.
std::uint32_t random_step(RandomState* state);
// Math.random: integer 0, fraction = the next random_step, a number in [0, 1).
void math_random(RandomState* state, Fixed32* out);
