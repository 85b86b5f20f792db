// 32.32 fixed-point arithmetic, conversions and text forms of script numbers.
//
// Every operation first applies its special-operand rules so that NaN and the infinities cost
// no arithmetic. Magnitudes are handled as unsigned 64-bit values: a finite value is never the
// raw minimum (that is NaN), so its magnitude always fits, and no signed overflow or negation
// can occur.

#include "runtime/fixed32.h"

#include <cstring>

#include "runtime/work_meter.h"

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr std::int64_t kRawNaN = INT64_MIN;
constexpr std::int64_t kRawNegInfinity = INT64_MIN + 1;
constexpr std::int64_t kRawPosInfinity = INT64_MAX;
constexpr u64 kMagnitudeLimit = u64{1} << 63;

constexpr bool raw_is_special(std::int64_t r) { return r == kRawNaN || r == kRawNegInfinity || r == kRawPosInfinity; }
constexpr bool raw_is_infinite(std::int64_t r) { return r == kRawNegInfinity || r == kRawPosInfinity; }

constexpr u64 raw_magnitude(std::int64_t r) {
    const u64 u = static_cast<u64>(r);
    return r < 0 ? u64{0} - u : u;
}

// A magnitude below 2^63 with its sign applied.
constexpr Fixed32 signed_result(u64 magnitude, bool negative) {
    return fixed_from_raw(static_cast<std::int64_t>(negative ? u64{0} - magnitude : magnitude));
}

constexpr Fixed32 infinity_by_sign(bool negative) { return negative ? kFixedNegInfinity : kFixedPosInfinity; }

}  // namespace

bool fixed_is_infinite(Fixed32 a) { return raw_is_infinite(fixed_raw(a)); }

void fixed_add(Fixed32* a, Fixed32 b) {
    const std::int64_t ra = fixed_raw(*a);
    const std::int64_t rb = fixed_raw(b);
    if (raw_is_special(ra)) return;
    if (raw_is_special(rb)) {
        *a = b;
        return;
    }
    const std::int64_t sum = static_cast<std::int64_t>(static_cast<u64>(ra) + static_cast<u64>(rb));
    // A sum that lands on a reserved encoding is that value; only a change of sign saturates.
    if ((ra < 0) == (rb < 0) && (sum < 0) != (ra < 0)) {
        *a = infinity_by_sign(ra < 0);
        return;
    }
    *a = fixed_from_raw(sum);
}

void fixed_sub(Fixed32* a, Fixed32 b) {
    const std::int64_t ra = fixed_raw(*a);
    const std::int64_t rb = fixed_raw(b);
    if (raw_is_special(ra)) return;
    if (rb == kRawNaN) {
        *a = kFixedNaN;
        return;
    }
    if (rb == kRawPosInfinity) {
        *a = kFixedNegInfinity;
        return;
    }
    if (rb == kRawNegInfinity) {
        *a = kFixedPosInfinity;
        return;
    }
    const std::int64_t diff = static_cast<std::int64_t>(static_cast<u64>(ra) - static_cast<u64>(rb));
    if ((ra < 0) != (rb < 0) && (diff < 0) != (ra < 0)) {
        *a = infinity_by_sign(ra < 0);
        return;
    }
    *a = fixed_from_raw(diff);
}

void fixed_mul(Fixed32* a, Fixed32 b) {
    const std::int64_t ra = fixed_raw(*a);
    const std::int64_t rb = fixed_raw(b);
    if (rb == kRawNaN) {
        *a = kFixedNaN;
        return;
    }
    if (ra == 0 || raw_is_special(ra)) return;
    if (rb == 0) {
        *a = kFixedZero;
        return;
    }
    // The infinity's own sign wins: -2 x +Infinity is +Infinity.
    if (raw_is_infinite(rb)) {
        *a = b;
        return;
    }
    const bool negative = (ra < 0) != (rb < 0);
    // Exact product, shifted right by 32 and rounded half up on the magnitude.
    const u128 product = static_cast<u128>(raw_magnitude(ra)) * raw_magnitude(rb) + 0x80000000u;
    const u128 magnitude = product >> 32;
    if (magnitude >= kMagnitudeLimit) {
        *a = infinity_by_sign(negative);
        return;
    }
    *a = signed_result(static_cast<u64>(magnitude), negative);
}

void fixed_div(Fixed32* a, Fixed32 b) {
    const std::int64_t ra = fixed_raw(*a);
    const std::int64_t rb = fixed_raw(b);
    if (ra == kRawNaN) return;
    if (raw_is_infinite(ra)) {
        if (raw_is_infinite(rb)) *a = kFixedNaN;
        return;
    }
    if (rb == kRawNaN) {
        *a = kFixedNaN;
        return;
    }
    if (raw_is_infinite(rb)) {
        *a = kFixedZero;
        return;
    }
    if (rb == 0) {
        *a = ra == 0 ? kFixedNaN : infinity_by_sign(ra < 0);
        return;
    }
    if (ra == 0) return;

    const bool negative = (ra < 0) != (rb < 0);
    const u64 dividend = raw_magnitude(ra);
    const u64 divisor = raw_magnitude(rb);
    const u64 whole = dividend / divisor;
    if (whole >= (u64{1} << 31)) {
        *a = infinity_by_sign(negative);
        return;
    }
    // The remainder divided on to 33 fraction bits, then rounded half up to 32; the rounding
    // may carry into the integer part.
    const u64 remainder = dividend % divisor;
    const u64 bits = static_cast<u64>((static_cast<u128>(remainder) << 33) / divisor);
    const u64 magnitude = (whole << 32) + ((bits + 1) >> 1);
    if (magnitude >= kMagnitudeLimit) {
        *a = infinity_by_sign(negative);
        return;
    }
    *a = signed_result(magnitude, negative);
}

void fixed_mod(Fixed32* a, Fixed32 b) {
    const std::int64_t ra = fixed_raw(*a);
    const std::int64_t rb = fixed_raw(b);
    if (raw_is_infinite(rb)) {
        *a = kFixedZero;
        return;
    }
    if (rb == 0 || rb == kRawNaN) {
        *a = kFixedNaN;
        return;
    }
    if (ra == 0 || raw_is_special(ra)) return;
    if (a->fraction == 0 && b.fraction == 0) {
        // Whole operands: the 32-bit integer remainder, sign of the dividend. Taken in 64 bits so
        // that no quotient can overflow.
        const std::int64_t r = static_cast<std::int64_t>(a->integer) % static_cast<std::int64_t>(b.integer);
        *a = fixed_from_int(static_cast<std::int32_t>(r));
        return;
    }
    *a = signed_result(raw_magnitude(ra) % raw_magnitude(rb), ra < 0);
}

void fixed_negate(Fixed32* a) {
    *a = fixed_from_raw(static_cast<std::int64_t>(u64{0} - static_cast<u64>(fixed_raw(*a))));
}

void fixed_increment(Fixed32* a) {
    if (!fixed_is_finite(*a)) return;
    if (a->integer == INT32_MAX) {
        *a = kFixedPosInfinity;
        return;
    }
    a->integer += 1;
}

void fixed_decrement(Fixed32* a) {
    if (!fixed_is_finite(*a)) return;
    // From -2147483647 exactly the result would be the NaN encoding.
    if (a->integer == INT32_MIN || (a->integer == INT32_MIN + 1 && a->fraction == 0)) {
        *a = kFixedNegInfinity;
        return;
    }
    a->integer -= 1;
}

void fixed_mul20(Fixed32* a) {
    const std::int64_t ra = fixed_raw(*a);
    if (ra == 0 || raw_is_special(ra)) return;
    const u128 magnitude = static_cast<u128>(raw_magnitude(ra)) * 20u;
    if (magnitude >= kMagnitudeLimit) {
        *a = infinity_by_sign(ra < 0);
        return;
    }
    *a = signed_result(static_cast<u64>(magnitude), ra < 0);
}

bool fixed_equals(Fixed32 a, Fixed32 b) {
    return a.integer == b.integer && a.fraction == b.fraction && !fixed_is_nan(a);
}

bool fixed_less(Fixed32 a, Fixed32 b) { return fixed_raw(a) < fixed_raw(b); }

double fixed_to_double(Fixed32 a) {
    return static_cast<double>(a.fraction) * (1.0 / 4294967296.0) + static_cast<double>(a.integer);
}

void fixed_from_double(Fixed32* out, double value) {
    u64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t hi = static_cast<std::uint32_t>(bits >> 32);
    const std::uint32_t lo = static_cast<std::uint32_t>(bits);
    const bool negative = (hi & 0x80000000u) != 0;

    if (bits == 0x7FF8000000000000ull) {
        *out = kFixedNaN;
        return;
    }
    if ((bits & 0x7FFFFFFFFFFFFFFFull) == 0x7FEFFFFFFFFFFFFFull) {
        *out = negative ? fixed_from_raw(-fixed_raw(kFixedMaxValue)) : kFixedMaxValue;
        return;
    }
    if ((hi & 0x7FFFFFFFu) == 0) {
        // Zero and the subnormals: the smallest one stands for the smallest number.
        if (lo == 1) {
            *out = negative ? fixed_from_raw(-1) : kFixedMinValue;
            return;
        }
        if (lo < 0x80000000u) {
            *out = kFixedZero;
            return;
        }
    }
    const int e = static_cast<int>((hi >> 20) & 0x7FF) - 1023;
    const u64 significand = (bits & 0x000FFFFFFFFFFFFFull) | (u64{1} << 52);
    if (e > 30) {
        // A whole number from 2^31 to 2^32 - 1 keeps its low 32 bits as the integer word: hosts
        // pass unsigned 32-bit values (colours, flags) this way.
        if (!negative && e == 31 && (lo & 0x1FFFFFu) == 0) {
            const std::uint32_t whole = static_cast<std::uint32_t>(significand >> 21);
            *out = Fixed32{0, static_cast<std::int32_t>(whole)};
            return;
        }
        *out = infinity_by_sign(negative);
        return;
    }
    if (e < -32) {
        *out = kFixedZero;
        return;
    }
    u64 magnitude = 0;
    if (e < 0) {
        // The 32-bit mantissa with its leading 1, shifted into the fraction; the next lower bit
        // rounds only while it still lies in the low word, which cuts values below 2^-12.
        const std::uint32_t mantissa = static_cast<std::uint32_t>(significand >> 21);
        const int shift = -1 - e;
        magnitude = mantissa >> shift;
        const int next_bit_in_low_word = shift + 20;
        if (next_bit_in_low_word < 32) magnitude += (lo >> next_bit_in_low_word) & 1u;
    } else if (e >= 20) {
        magnitude = significand << (e - 20);
    } else {
        const int shift = 20 - e;
        magnitude = (significand >> shift) + ((significand >> (shift - 1)) & 1u);
    }
    *out = signed_result(magnitude, negative);
}

void fixed_from_float(Fixed32* out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits & 0x80000000u) != 0;
    if ((bits & 0x7FFFFFFFu) == 0) {
        *out = kFixedZero;
        return;
    }
    const int e = static_cast<int>((bits >> 23) & 0xFF) - 127;
    if (e > 30) {
        *out = infinity_by_sign(negative);
        return;
    }
    if (e < -32) {
        *out = kFixedZero;
        return;
    }
    const u64 significand = (bits & 0x7FFFFFu) | 0x800000u;
    // Raw value = significand x 2^(e - 23 + 32), cut without rounding.
    const int shift = e + 9;
    const u64 magnitude = shift >= 0 ? significand << shift : significand >> -shift;
    *out = signed_result(magnitude, negative);
}

Fixed16 fixed_to_fixed16(Fixed32 a) {
    const std::int64_t r = fixed_raw(a);
    if (r == kRawNaN || r == kRawNegInfinity) return kFixed16NegInfinity;
    if (r >= 0) {
        if (a.integer > 32767) return kFixed16PosInfinity;
    } else if (a.integer < -32768) {
        return kFixed16NegInfinity;
    }
    return static_cast<Fixed16>((static_cast<std::uint32_t>(a.integer) << 16) | (a.fraction >> 16));
}

void fixed_from_fixed16(Fixed32* out, Fixed16 value) {
    if (value == kFixed16PosInfinity) {
        *out = kFixedPosInfinity;
        return;
    }
    if (value == kFixed16NegInfinity) {
        *out = kFixedNegInfinity;
        return;
    }
    *out = Fixed32{(static_cast<std::uint32_t>(value) & 0xFFFFu) << 16, value >> 16};
}

void fixed_pow10(Fixed32* out, std::int32_t e, std::int32_t digit) {
    *out = fixed_from_int(digit);
    if (digit == 0 && e >= -10) return;
    std::uint32_t bits = e < 0 ? 0u - static_cast<std::uint32_t>(e) : static_cast<std::uint32_t>(e);
    Fixed32 power = fixed_from_int(10);
    while (bits != 0) {
        if (bits & 1u) {
            if (e >= 0) {
                fixed_mul(out, power);
            } else {
                fixed_div(out, power);
            }
        }
        bits >>= 1;
        if (bits != 0) fixed_mul(&power, power);
    }
}

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exponents are kept within this bound while they are read: beyond it every number is
// +-Infinity or 0 anyway, and the sum with the digit position cannot overflow.
constexpr std::int64_t kExponentBound = 100000000;

}  // namespace

int fixed_parse(Fixed32* out, const char* text, bool strict, WorkMeter* meter) {
    *out = kFixedZero;
    WorkMeter::Loop named(meter, "number.decimal");
    // The bytes looked at are steps toward the net; a parse it stops reads as no number.
    const auto stop = [&](const char* at) {
        if (WorkMeter::text_goes_on(meter, static_cast<size_t>(at - text))) return false;
        *out = kFixedNaN;
        return true;
    };
    const char* p = text;
    while (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r') {
        if (stop(++p)) return 0;
    }
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }

    bool any_digit = false;
    // Leading zeros of the integer part are digits but carry no weight: they must not move the
    // decimal exponent of the first significant digit.
    while (*p == '0') {
        any_digit = true;
        if (stop(++p)) return 0;
    }
    const char* first = p;
    std::int64_t integer_digits = 0;
    while (is_digit(*p)) {
        ++integer_digits;
        if (stop(++p)) return 0;
    }
    if (integer_digits > 0) any_digit = true;
    if (*p == '.') {
        ++p;
        while (is_digit(*p)) {
            any_digit = true;
            if (stop(++p)) return 0;
        }
    }
    const char* mantissa_end = p;
    std::int64_t exponent = integer_digits - 1;
    if (exponent > kExponentBound) exponent = kExponentBound;

    if (*p == 'e' || *p == 'E') {
        ++p;
        bool exponent_negative = false;
        if (*p == '-' || *p == '+') {
            exponent_negative = *p == '-';
            ++p;
        }
        std::int64_t value = 0;
        while (is_digit(*p)) {
            value = value * 10 + (*p - '0');
            if (value > kExponentBound) value = kExponentBound;
            if (stop(++p)) return 0;
        }
        exponent += exponent_negative ? -value : value;
    }

    if (strict && *p != '\0' && any_digit) {
        *out = kFixedNaN;
        return 0;
    }
    if (!any_digit) {
        if (strict) *out = kFixedNaN;
        return 0;
    }
    if (exponent >= 10) {
        *out = negative ? kFixedNegInfinity : kFixedPosInfinity;
        return 1;
    }

    Fixed32 sum = kFixedZero;
    // Only the digits scanned above take part: a second "." ends the number.
    for (const char* q = first; q < mantissa_end && exponent >= -10; ++q) {
        if (*q == '.') continue;
        const int d = *q - '0';
        if (d != 0) {
            Fixed32 term;
            fixed_pow10(&term, static_cast<std::int32_t>(exponent), d);
            fixed_add(&sum, term);
        }
        --exponent;
    }
    if (negative) fixed_negate(&sum);
    *out = sum;
    return 1;
}

namespace {

// Decimal digits of a non-negative 32-bit value; returns the count written.
int write_unsigned(std::uint32_t value, char* out) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

int copy_text(char* buffer, const char* text) {
    const int n = static_cast<int>(std::strlen(text));
    std::memcpy(buffer, text, static_cast<std::size_t>(n) + 1);
    return n;
}

}  // namespace

int number_to_string(Fixed32 a, char* buffer) {
    const std::int64_t r = fixed_raw(a);
    if (r == kRawPosInfinity) return copy_text(buffer, "Infinity");
    if (r == kRawNegInfinity) return copy_text(buffer, "-Infinity");
    if (r == kRawNaN) return copy_text(buffer, "NaN");
    if (r == 0) return copy_text(buffer, "0");

    int n = 0;
    if (r < 0) buffer[n++] = '-';
    Fixed32 m = fixed_from_raw(static_cast<std::int64_t>(raw_magnitude(r)));

    // Tiny magnitudes would print as zero: scale them up and write the exponent instead.
    int scaled_exponent = 0;
    if (m.integer == 0 && m.fraction < 43) {
        fixed_mul(&m, fixed_from_int(1000000000));
        scaled_exponent = -9;
        if (m.integer == 0) {
            fixed_mul(&m, fixed_from_int(10));
            scaled_exponent = -10;
        }
    }
    // Half a unit of the eighth decimal, added with saturation: the largest magnitudes stop at
    // 0x7FFFFFFF:FFFFFFFF instead of carrying into a ninth integer digit.
    fixed_add(&m, Fixed32{21, 0});

    n += write_unsigned(static_cast<std::uint32_t>(m.integer), buffer + n);
    std::uint32_t fraction = m.fraction;
    if (fraction != 0) {
        buffer[n++] = '.';
        const int dot = n;
        for (int i = 0; i < 8 && fraction != 0; ++i) {
            const u64 product = static_cast<u64>(fraction) * 10u;
            buffer[n++] = static_cast<char>('0' + (product >> 32));
            fraction = static_cast<std::uint32_t>(product);
        }
        while (n > dot && buffer[n - 1] == '0') --n;
        if (n == dot) --n;
    }
    if (scaled_exponent != 0) n += copy_text(buffer + n, scaled_exponent == -9 ? "e-9" : "e-10");
    buffer[n] = '\0';
    return n;
}
