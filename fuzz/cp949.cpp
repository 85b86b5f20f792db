// Arbitrary bytes through both code page 949 conversions: as a code page 949 text with explicit
// and zero-terminated lengths, as UTF-16 units, and back again, with capacities taken from the
// input. Checks the contract every caller relies on: nothing written at or past the capacity, the
// zero in place, no U+FFFD produced, and decoded text surviving a round trip.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lumiq/codepage.h"

namespace {

constexpr char16_t kWideGuard = 0xEEEE;
constexpr char kNarrowGuard = 0x5A;

void check(bool condition) {
    if (!condition) std::abort();
}

// Converts into a buffer one guard wider than the capacity and checks the written part.
std::vector<char16_t> decode(const char* source, int length, int capacity) {
    std::vector<char16_t> out(static_cast<std::size_t>(capacity) + 1, kWideGuard);
    const int n = MultiByte2WideChar(source, length, out.data(), capacity);
    check(n >= 0 && (capacity == 0 ? n == 0 : n < capacity));
    if (capacity > 0) check(out[static_cast<std::size_t>(n)] == 0);
    check(out[static_cast<std::size_t>(capacity)] == kWideGuard);
    for (int i = 0; i < n; ++i) check(out[static_cast<std::size_t>(i)] != 0xFFFD);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::vector<char> encode(const char16_t* source, int length, int capacity) {
    std::vector<char> out(static_cast<std::size_t>(capacity) + 1, kNarrowGuard);
    const int n = WideChar2MultiByte(source, length, out.data(), capacity);
    check(n >= 0 && (capacity == 0 ? n == 0 : n < capacity));
    if (capacity > 0) check(out[static_cast<std::size_t>(n)] == 0);
    check(out[static_cast<std::size_t>(capacity)] == kNarrowGuard);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 4096) return 0;
    const int small = data[0] % 8;  // exercises the capacity edges
    const bool zero_terminated = data[1] & 1;
    data += 2;
    size -= 2;
    const int length = static_cast<int>(size);

    std::vector<char> bytes(data, data + size);
    bytes.push_back(0);
    const int narrow_length = zero_terminated ? -1 : length;
    decode(bytes.data(), narrow_length, small);
    const std::vector<char16_t> wide = decode(bytes.data(), narrow_length, length + 1);

    // Decoded text encodes and decodes back to itself (zeros among it end the text in -1 mode).
    const std::vector<char> narrow = encode(wide.data(), static_cast<int>(wide.size()), 2 * length + 1);
    const std::vector<char16_t> again = decode(narrow.data(), static_cast<int>(narrow.size()), length + 1);
    check(again == wide);
    encode(wide.data(), static_cast<int>(wide.size()), small);

    // The same bytes as UTF-16 units, surrogates and all.
    std::vector<char16_t> units(size / 2 + 1, 0);
    std::memcpy(units.data(), data, size / 2 * 2);
    const int unit_length = zero_terminated ? -1 : static_cast<int>(size / 2);
    encode(units.data(), unit_length, small);
    encode(units.data(), unit_length, length + 1);
    return 0;
}
