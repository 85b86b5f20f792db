// Arbitrary UTF-16 units as a restrict text and as the typed text it filters (content writes the
// one, the user types the other; either may hold lone surrogates, trailing backslashes, carets
// and runs of dashes). The first byte splits the input between them. Nothing may crash or
// over-read, and the filter never grows the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/text_model.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<char16_t> units((size - 1) / 2);
    if (!units.empty()) std::memcpy(units.data(), data + 1, units.size() * sizeof(char16_t));
    const size_t split = units.empty() ? 0 : data[0] % (units.size() + 1);
    // Exact-size copies, so the sanitizers see any read past either end.
    std::vector<char16_t> rules(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(split));
    std::vector<char16_t> typed(units.begin() + static_cast<std::ptrdiff_t>(split), units.end());
    const auto typed_count = static_cast<uint32_t>(typed.size());
    const uint32_t kept =
        text_restrict_filter(rules.empty() ? nullptr : rules.data(), static_cast<uint32_t>(rules.size()),
                             typed.empty() ? nullptr : typed.data(), typed_count);
    check(kept <= typed_count);
    return 0;
}
