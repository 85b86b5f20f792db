#include "app/shell/SubwayDataPath.h"

#include <cstring>

#include "app/shell/SubwayDataInterface.h"

namespace subway_data {

// The path as a view; nothing when it is null or longer than the device's path buffer.
std::optional<std::string_view> TakePath(const char* path) {
    if (!path) return std::nullopt;
    const std::size_t length = strnlen(path, static_cast<std::size_t>(kSubwayDataMaxPath) + 1);
    if (length > static_cast<std::size_t>(kSubwayDataMaxPath)) return std::nullopt;
    return std::string_view(path, length);
}

// Takes the text up to the first '.' off the front of `rest` (the whole of it when there is no
// dot); `rest` keeps what follows the dot.
std::string_view CutField(std::string_view& rest, bool* hadDot) {
    const std::size_t dot = rest.find('.');
    const std::string_view head = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    if (hadDot) *hadDot = dot != std::string_view::npos;
    return head;
}

// "SubwayClass.<rest>": the rest, or nothing for any other root.
std::optional<std::string_view> AfterRoot(const char* path) {
    const std::optional<std::string_view> whole = TakePath(path);
    if (!whole) return std::nullopt;
    std::string_view rest = *whole;
    bool hadDot = false;
    if (CutField(rest, &hadDot) != kRootName || !hadDot) return std::nullopt;
    return rest;
}

// A record number: an optional '-' and decimal digits, nothing else. Saturates far beyond any
// list, so a huge number stays out of range instead of wrapping into it.
std::optional<std::int64_t> ParseRecord(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    constexpr std::int64_t kSaturation = std::int64_t{1} << 40;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value < kSaturation) value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// A decimal setting as the device read it (atoi: leading blanks, a sign, digits up to the first
// other byte, 0 when there are none), saturated instead of overflowing.
std::int64_t ParseDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr std::int64_t kSaturation = std::int64_t{1} << 40;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < kSaturation) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

}  // namespace subway_data
