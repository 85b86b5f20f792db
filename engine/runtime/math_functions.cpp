// Table-driven sine and cosine, polynomial arc functions, square roots, the double routines
// behind exp, log and powers, the word operations of the Math members and the random
// generator.

#include "runtime/math_functions.h"

#include <cstring>

#include "runtime/geometry.h"

const std::uint32_t kSineTable[361] = {
    0x00000000, 0x008EFA17, 0x011DF37C, 0x01ACEB7C, 0x023BE165, 0x02CAD484, 0x0359C428, 0x03E8AF9D,
    0x04779632, 0x05067734, 0x059551F1, 0x062425B6, 0x06B2F1D2, 0x0741B592, 0x07D07044, 0x085F2136,
    0x08EDC7B6, 0x097C6312, 0x0A0AF299, 0x0A997597, 0x0B27EB5C, 0x0BB65335, 0x0C44AC72, 0x0CD2F660,
    0x0D61304D, 0x0DEF5989, 0x0E7D7162, 0x0F0B7727, 0x0F996A26, 0x102749AE, 0x10B5150F, 0x1142CB97,
    0x11D06C96, 0x125DF75B, 0x12EB6B35, 0x1378C774, 0x14060B67, 0x1493365F, 0x152047AA, 0x15AD3E9A,
    0x163A1A7E, 0x16C6DAA6, 0x17537E63, 0x17E00505, 0x186C6DDD, 0x18F8B83C, 0x1984E373, 0x1A10EED2,
    0x1A9CD9AC, 0x1B28A351, 0x1BB44B13, 0x1C3FD044, 0x1CCB3236, 0x1D56703B, 0x1DE189A5, 0x1E6C7DC7,
    0x1EF74BF2, 0x1F81F37B, 0x200C73B4, 0x2096CBF0, 0x2120FB83, 0x21AB01BF, 0x2234DDFA, 0x22BE8F87,
    0x234815BA, 0x23D16FE7, 0x245A9D64, 0x24E39D85, 0x256C6F9F, 0x25F51307, 0x267D8713, 0x2705CB19,
    0x278DDE6E, 0x2815C069, 0x289D7061, 0x2924EDAB, 0x29AC37A0, 0x2A334D95, 0x2ABA2EE3, 0x2B40DAE2,
    0x2BC750E9, 0x2C4D9050, 0x2CD39870, 0x2D5968A2, 0x2DDF003F, 0x2E645EA0, 0x2EE9831F, 0x2F6E6D15,
    0x2FF31BDD, 0x30778ED2, 0x30FBC54D, 0x317FBEAA, 0x32037A45, 0x3286F778, 0x330A35A1, 0x338D341A,
    0x340FF242, 0x34926F73, 0x3514AB0D, 0x3596A46C, 0x36185AEE, 0x3699CDF1, 0x371AFCD4, 0x379BE6F6,
    0x381C8BB5, 0x389CEA71, 0x391D028B, 0x399CD362, 0x3A1C5C56, 0x3A9B9CC9, 0x3B1A941C, 0x3B9941B0,
    0x3C17A4E8, 0x3C95BD25, 0x3D1389CB, 0x3D910A3C, 0x3E0E3DDB, 0x3E8B240E, 0x3F07BC37, 0x3F8405BB,
    0x3FFFFFFF, 0x407BAA69, 0x40F7045F, 0x41720D45, 0x41ECC483, 0x42672980, 0x42E13BA3, 0x435AFA54,
    0x43D464FA, 0x444D7AFF, 0x44C63BCB, 0x453EA6C7, 0x45B6BB5D, 0x462E78F8, 0x46A5DF02, 0x471CECE6,
    0x4793A210, 0x4809FDEB, 0x487FFFE3, 0x48F5A767, 0x496AF3E1, 0x49DFE4C2, 0x4A547975, 0x4AC8B16B,
    0x4B3C8C11, 0x4BB008D8, 0x4C232730, 0x4C95E687, 0x4D084651, 0x4D7A45FD, 0x4DEBE4FE, 0x4E5D22C5,
    0x4ECDFEC6, 0x4F3E7874, 0x4FAE8F42, 0x501E42A5, 0x508D9211, 0x50FC7CFB, 0x516B02D8, 0x51D92320,
    0x5246DD48, 0x52B430C8, 0x53211D18, 0x538DA1AE, 0x53F9BE04, 0x54657194, 0x54D0BBD6, 0x553B9C45,
    0x55A6125B, 0x56101D94, 0x5679BD6B, 0x56E2F15D, 0x574BB8E6, 0x57B41383, 0x581C00B3, 0x58837FF3,
    0x58EA90C3, 0x595132A2, 0x59B7650F, 0x5A1D278C, 0x5A827999, 0x5AE75AB9, 0x5B4BCA6C, 0x5BAFC836,
    0x5C13539A, 0x5C766C1C, 0x5CD91140, 0x5D3B428B, 0x5D9CFF83, 0x5DFE47AD, 0x5E5F1A90, 0x5EBF77B4,
    0x5F1F5EA0, 0x5F7ECEDD, 0x5FDDC7F3, 0x603C496C, 0x609A52D2, 0x60F7E3B0, 0x6154FB90, 0x61B19A00,
    0x620DBE8B, 0x626968BE, 0x62C49827, 0x631F4C54, 0x637984D4, 0x63D34136, 0x642C810B, 0x648543E3,
    0x64DD894F, 0x653550E2, 0x658C9A2D, 0x65E364C4, 0x6639B03A, 0x668F7C24, 0x66E4C817, 0x673993A8,
    0x678DDE6E, 0x67E1A7FF, 0x6834EFF3, 0x6887B5E1, 0x68D9F964, 0x692BBA13, 0x697CF789, 0x69CDB161,
    0x6A1DE736, 0x6A6D98A4, 0x6ABCC547, 0x6B0B6CBC, 0x6B598EA2, 0x6BA72A97, 0x6BF4403A, 0x6C40CF2B,
    0x6C8CD70B, 0x6CD8577A, 0x6D23501A, 0x6D6DC08E, 0x6DB7A879, 0x6E01077F, 0x6E49DD44, 0x6E92296D,
    0x6ED9EBA1, 0x6F212385, 0x6F67D0C0, 0x6FADF2FC, 0x6FF389DF, 0x70389513, 0x707D1443, 0x70C10717,
    0x71046D3D, 0x71474660, 0x7189922B, 0x71CB504E, 0x720C8074, 0x724D224E, 0x728D358B, 0x72CCB9DA,
    0x730BAEED, 0x734A1474, 0x7387EA23, 0x73C52FAB, 0x7401E4C0, 0x743E0917, 0x74799C65, 0x74B49E5F,
    0x74EF0EBB, 0x7528ED32, 0x75623979, 0x759AF34B, 0x75D31A60, 0x760AAE72, 0x7641AF3C, 0x76781C79,
    0x76ADF5E6, 0x76E33B3E, 0x7717EC41, 0x774C08AB, 0x777F903B, 0x77B282B3, 0x77E4DFD1, 0x7816A758,
    0x7847D909, 0x787874A6, 0x78A879F4, 0x78D7E8B5, 0x7906C0AF, 0x793501A8, 0x7962AB66, 0x798FBDB0,
    0x79BC384D, 0x79E81B06, 0x7A1365A4, 0x7A3E17F2, 0x7A6831B9, 0x7A91B2C7, 0x7ABA9AE6, 0x7AE2E9E3,
    0x7B0A9F8D, 0x7B31BBB2, 0x7B583E20, 0x7B7E26A9, 0x7BA3751D, 0x7BC8294C, 0x7BEC430A, 0x7C0FC229,
    0x7C32A67D, 0x7C54EFDB, 0x7C769E17, 0x7C97B108, 0x7CB82885, 0x7CD80464, 0x7CF7447E, 0x7D15E8AD,
    0x7D33F0C9, 0x7D515CAE, 0x7D6E2C37, 0x7D8A5F3F, 0x7DA5F5A4, 0x7DC0EF44, 0x7DDB4BFB, 0x7DF50BAB,
    0x7E0E2E32, 0x7E26B371, 0x7E3E9B49, 0x7E55E59D, 0x7E6C9250, 0x7E82A146, 0x7E981262, 0x7EACE58A,
    0x7EC11AA4, 0x7ED4B197, 0x7EE7AA4B, 0x7EFA04A8, 0x7F0BC096, 0x7F1CDE00, 0x7F2D5CD1, 0x7F3D3CF3,
    0x7F4C7E53, 0x7F5B20DF, 0x7F692483, 0x7F76892E, 0x7F834ED0, 0x7F8F7558, 0x7F9AFCB8, 0x7FA5E4E1,
    0x7FB02DC5, 0x7FB9D758, 0x7FC2E18E, 0x7FCB4C5A, 0x7FD317B4, 0x7FDA4390, 0x7FE0CFE7, 0x7FE6BCAF,
    0x7FEC09E2, 0x7FF0B779, 0x7FF4C56E, 0x7FF833BD, 0x7FFB025F, 0x7FFD3153, 0x7FFEC096, 0x7FFFB025,
    0x80000000,
};

const std::int32_t kAtanNodes[kPolyTerms] = {0,       3355,     16777,    33554,    335544,  3355443,
                                             10066329, 16777216, 23488102, 30198988, 33554432};
const std::int32_t kAtanCoefficients[kPolyTerms] = {0,          1922527331, -384492,    -640841711,
                                                    4459892,    381432251,  -104783335, -174281885,
                                                    172290461,  -51671014,  -30088283};
const std::int32_t kAsinNodes[kPolyTerms] = {0,       419430,  838860,  1258291, 1677721, 2097152,
                                             2516582, 2936012, 3355443, 3774873, 4194304};
const std::int32_t kAsinCoefficients[kPolyTerms] = {0,      4201326, 214555,   783744,   391590,    695497,
                                                    1004016, 2271185, 7155600, 39957224, 1813269069};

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
  Fixed16 degrees = magnitude > kFixed16One ? kDegrees90 - atan_poly(fixed16_div(kFixed16One, magnitude))
                                            : atan_poly(magnitude);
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
  const Fixed16 r = v == 0 ? kFixed16HalfPi : (v > 0 ? kFixed16HalfPi - asin_poly(v) : asin_poly(-v) + kFixed16HalfPi);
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
    if (fixed_is_infinite(r)) r = negative_result ? kFixedNegInfinity : kFixedPosInfinity;
    else if (negative_result && !fixed_less(r, kFixedZero)) fixed_negate(&r);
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

namespace {

constexpr u64 kRandomMultiplier = 0x5DEECE66Dull;
constexpr u64 kRandomMask = (u64{1} << 48) - 1;

u64 random_load(const RandomState& s) {
  return (static_cast<u64>(s.words[0]) << 32) | (static_cast<u64>(s.words[1]) << 16) | s.words[2];
}

void random_store(RandomState* s, u64 v) {
  s->words[0] = static_cast<std::uint16_t>(v >> 32);
  s->words[1] = static_cast<std::uint16_t>(v >> 16);
  s->words[2] = static_cast<std::uint16_t>(v);
}

}  // namespace

void random_seed(RandomState* state, std::uint32_t t) { random_store(state, (t ^ kRandomMultiplier) & kRandomMask); }

std::uint32_t random_step(RandomState* state) {
  const u64 next = (random_load(*state) * kRandomMultiplier + 0xB) & kRandomMask;
  random_store(state, next);
  return static_cast<std::uint32_t>(next >> 16);
}

void math_random(RandomState* state, Fixed32* out) { *out = Fixed32{random_step(state), 0}; }
