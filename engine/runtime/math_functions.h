#pragma once

// Two families of mathematical functions. The 16.16 family works in degrees from fixed tables
// with integer arithmetic only; the renderer, clip rotation and the geometry classes use it.
// The 32.32 family serves script: sine, cosine and square root in fixed point, the arc
// functions through the 16.16 family, and exponential, logarithm and non-integral powers
// through double arithmetic (math_double.h). The Math object's members are built on these
// routines, together with the constants (math_tables.h) and the random generator (math_random.h).

#include <cstdint>

#include "runtime/fixed32.h"
#include "runtime/math_tables.h"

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

// Members of the Math object that are plain word operations on the number.
Fixed32 math_abs(Fixed32 x);
Fixed32 math_ceil(Fixed32 x);
Fixed32 math_floor(Fixed32 x);
Fixed32 math_round(Fixed32 x);
// b when a < b in raw order, else a: NaN loses to any number.
Fixed32 math_max(Fixed32 a, Fixed32 b);
// b when b < a in raw order, else a: NaN wins over any number.
Fixed32 math_min(Fixed32 a, Fixed32 b);
