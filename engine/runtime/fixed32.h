#pragma once

// Script numbers: 32.32 fixed point with reserved encodings for NaN and the infinities, and the
// 16.16 form that geometry, colour and the renderer use where conversions touch it.
//
// The runtime has no floating-point number type. Doubles and floats appear only at the edges:
// the transcendental functions and IEEE values that the host or a stored value supplies.

#include <cstddef>
#include <cstdint>

// Signed 64-bit fixed point, 32 integer and 32 fraction bits. The field order (fraction word,
// then integer word) makes the 8 bytes those of the raw signed 64-bit value on this
// little-endian target; the value store and the extension API exchange exactly these bytes.
// Negative values keep a non-negative fraction: -1.5 is integer -2, fraction 0x80000000.
class WorkMeter;

struct Fixed32 {
    std::uint32_t fraction;
    std::int32_t integer;
};

// 16.16 fixed point (0x10000 = 1.0). Conversions from it read 0x7FFFFFFF as +Infinity and
// 0x80000000 as -Infinity.
using Fixed16 = std::int32_t;

inline constexpr Fixed16 kFixed16One = 0x10000;
inline constexpr Fixed16 kFixed16PosInfinity = 0x7FFFFFFF;
inline constexpr Fixed16 kFixed16NegInfinity = static_cast<Fixed16>(0x80000000u);

// Reserved encodings. As raw signed 64-bit values they order NaN < -Infinity < every finite
// value < +Infinity, which is the order fixed_less compares by.
inline constexpr Fixed32 kFixedNaN{0x00000000u, static_cast<std::int32_t>(0x80000000u)};
inline constexpr Fixed32 kFixedNegInfinity{0x00000001u, static_cast<std::int32_t>(0x80000000u)};
inline constexpr Fixed32 kFixedPosInfinity{0xFFFFFFFFu, 0x7FFFFFFF};
// Number.MAX_VALUE and Number.MIN_VALUE (2^-32).
inline constexpr Fixed32 kFixedMaxValue{0xFFFFFFFEu, 0x7FFFFFFF};
inline constexpr Fixed32 kFixedMinValue{0x00000001u, 0};
inline constexpr Fixed32 kFixedZero{0, 0};
inline constexpr Fixed32 kFixedOne{0, 1};

inline constexpr std::int64_t fixed_raw(Fixed32 a) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(a.integer)) << 32) |
                                     a.fraction);
}

inline constexpr Fixed32 fixed_from_raw(std::int64_t raw) {
    const std::uint64_t u = static_cast<std::uint64_t>(raw);
    return Fixed32{static_cast<std::uint32_t>(u), static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 32))};
}

// A count or index as a number.
inline constexpr Fixed32 fixed_from_int(std::int32_t n) { return Fixed32{0, n}; }

// The integer word: rounds toward -Infinity. NaN and -Infinity read as -2147483648 and
// +Infinity as 2147483647.
inline constexpr std::int32_t fixed_to_int(Fixed32 a) { return a.integer; }

inline constexpr bool fixed_is_nan(Fixed32 a) { return a.integer == kFixedNaN.integer && a.fraction == 0; }
inline constexpr bool fixed_is_zero(Fixed32 a) { return a.integer == 0 && a.fraction == 0; }
bool fixed_is_infinite(Fixed32 a);
// Finite: neither NaN nor one of the infinities (the raw minimum, one above it, the raw maximum).
inline constexpr bool fixed_is_finite(Fixed32 a) {
    const std::int64_t r = fixed_raw(a);
    return r != INT64_MIN && r != INT64_MIN + 1 && r != INT64_MAX;
}

// Arithmetic works in place on its first operand. It never fails: overflow saturates to
// +-Infinity and undefined cases give NaN.
void fixed_add(Fixed32* a, Fixed32 b);
void fixed_sub(Fixed32* a, Fixed32 b);
void fixed_mul(Fixed32* a, Fixed32 b);
void fixed_div(Fixed32* a, Fixed32 b);
void fixed_mod(Fixed32* a, Fixed32 b);
void fixed_negate(Fixed32* a);
void fixed_increment(Fixed32* a);
void fixed_decrement(Fixed32* a);
// Pixels to twips.
void fixed_mul20(Fixed32* a);

// Both words equal and a is not NaN.
bool fixed_equals(Fixed32 a, Fixed32 b);
// Raw signed 64-bit order (NaN below everything).
bool fixed_less(Fixed32 a, Fixed32 b);

double fixed_to_double(Fixed32 a);
void fixed_from_double(Fixed32* out, double value);
void fixed_from_float(Fixed32* out, float value);

Fixed16 fixed_to_fixed16(Fixed32 a);
void fixed_from_fixed16(Fixed32* out, Fixed16 value);

// d x 10^e for one decimal digit d, by binary powering with fixed_mul / fixed_div; the power
// saturates to +Infinity from 10^16 on, which makes large negative exponents give 0.
void fixed_pow10(Fixed32* out, std::int32_t e, std::int32_t digit);

// Decimal text (NUL-ended) to a number. Returns 1 when any digit was read, else 0. Lenient
// mode stops at the first character that does not fit and leaves 0 when there are no digits;
// strict mode gives NaN (result 0) for any trailing character or an empty number. When `meter`
// is given, each byte the parse looks at is a step of it (work_meter.h): a parse the net stops
// gives NaN (result 0), the player aborted.
int fixed_parse(Fixed32* out, const char* text, bool strict, WorkMeter* meter = nullptr);

// Size of a buffer that number_to_string always fits: "-2147483647.99999999e-10" and the NUL.
inline constexpr int kNumberTextCapacity = 32;

// Writes the number's text, NUL-ended, into buffer (at least kNumberTextCapacity bytes) and
// returns its length: at most 8 fraction digits without trailing zeros, "e-9" / "e-10" for
// magnitudes below 43 x 2^-32, "NaN", "Infinity", "-Infinity".
int number_to_string(Fixed32 a, char* buffer);
