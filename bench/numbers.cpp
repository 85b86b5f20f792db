// Number operations that the interpreter, the text conversions and the renderer run per action
// or per pixel row: 32.32 multiply and divide, decimal parse and print, sine and square root.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/fixed32.h"
#include "runtime/geometry.h"
#include "runtime/math_functions.h"

namespace {

// Builds the 1024 operands that the Fixed32 benchmarks share, so each of them times the same
// inputs on every run.
std::vector<Fixed32> operands() {
    std::vector<Fixed32> v;
    // A fixed nonzero seed makes the sequence repeat exactly from run to run.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 1024; ++i) {
        // Three xorshift steps advance the 64-bit state, and each loop pass keeps one result as an
        // operand.
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Magnitudes up to about 2^20 with full fractions, both signs.
        v.push_back(fixed_from_raw(static_cast<std::int64_t>(x) >> 12));
    }
    return v;
}

void BM_FixedMul(benchmark::State& state) {
    const std::vector<Fixed32> v = operands();
    std::size_t i = 0;
    for (auto _ : state) {
        // Masking with 1023 wraps the index inside the 1024 operands, and the second operand is
        // the next entry, so the pairs change on every iteration.
        Fixed32 a = v[i & 1023];
        fixed_mul(&a, v[(i + 1) & 1023]);
        benchmark::DoNotOptimize(a);
        ++i;
    }
}
BENCHMARK(BM_FixedMul);

void BM_FixedDiv(benchmark::State& state) {
    const std::vector<Fixed32> v = operands();
    std::size_t i = 0;
    for (auto _ : state) {
        Fixed32 a = v[i & 1023];
        // The divisor is taken 7 entries ahead, so dividend and divisor come from different
        // entries.
        fixed_div(&a, v[(i + 7) & 1023]);
        benchmark::DoNotOptimize(a);
        ++i;
    }
}
BENCHMARK(BM_FixedDiv);

void BM_FixedParse(benchmark::State& state) {
    // The eight texts mix plain and signed decimals, an exponent form, leading spaces and trailing
    // letters, and the index cycles through them with & 7.
    const char* texts[] = {"12", "-3.14159", "1024.5", "0.000125", "2147483647", "1e3", "  42abc", "99.99"};
    std::size_t i = 0;
    for (auto _ : state) {
        Fixed32 out;
        benchmark::DoNotOptimize(fixed_parse(&out, texts[i & 7], false));
        benchmark::DoNotOptimize(out);
        ++i;
    }
}
BENCHMARK(BM_FixedParse);

void BM_NumberToString(benchmark::State& state) {
    const std::vector<Fixed32> v = operands();
    char buffer[kNumberTextCapacity];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(number_to_string(v[i & 1023], buffer));
        // Makes the compiler treat the text written into buffer as used, so the conversion is not
        // dropped.
        benchmark::ClobberMemory();
        ++i;
    }
}
BENCHMARK(BM_NumberToString);

void BM_FixedSin(benchmark::State& state) {
    const std::vector<Fixed32> v = operands();
    std::size_t i = 0;
    for (auto _ : state) {
        Fixed32 out;
        fixed_sin(v[i & 1023], &out);
        benchmark::DoNotOptimize(out);
        ++i;
    }
}
BENCHMARK(BM_FixedSin);

void BM_FixedSqrt(benchmark::State& state) {
    const std::vector<Fixed32> v = operands();
    std::size_t i = 0;
    for (auto _ : state) {
        Fixed32 out;
        // The absolute value keeps the square root's input non-negative.
        fixed_sqrt(math_abs(v[i & 1023]), &out);
        benchmark::DoNotOptimize(out);
        ++i;
    }
}
BENCHMARK(BM_FixedSqrt);

void BM_Fixed16SinDeg(benchmark::State& state) {
    std::uint32_t angle = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixed16_sin_deg(static_cast<Fixed16>(angle)));
        // The unsigned angle wraps on overflow, so the fixed step keeps changing the input
        // indefinitely.
        angle += 0x12345;
    }
}
BENCHMARK(BM_Fixed16SinDeg);

void BM_Fixed16Sqrt(benchmark::State& state) {
    std::uint32_t x = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixed16_sqrt(static_cast<Fixed16>(x)));
        // The mask clears bit 31, so the stepped value never sets the top bit before the cast.
        x = (x + 0x123457) & 0x7FFFFFFF;
    }
}
BENCHMARK(BM_Fixed16Sqrt);

}  // namespace
