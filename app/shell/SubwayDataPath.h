#pragma once

// The dotted-path grammar of the data interface: the root name, taking fields off a path, and
// reading record numbers and decimal settings.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace subway_data {

inline constexpr std::string_view kRootName = "SubwayClass";

// The path as a view; nothing when it is null or longer than the device's path buffer.
std::optional<std::string_view> TakePath(const char* path);
// Takes the text up to the first '.' off the front of `rest` (the whole of it when there is no
// dot); `rest` keeps what follows the dot. *hadDot, when given, tells whether there was one.
std::string_view CutField(std::string_view& rest, bool* hadDot = nullptr);
// What follows "SubwayClass." in the path; nothing for any other path.
std::optional<std::string_view> AfterRoot(const char* path);
// A record number: an optional '-' and decimal digits, nothing else. Saturates far beyond any
// list, so a huge number stays out of range instead of wrapping into it.
std::optional<std::int64_t> ParseRecord(std::string_view text);
// A decimal setting as the device read it (atoi: leading blanks, a sign, digits up to the first
// other byte, 0 when there are none), saturated instead of overflowing.
std::int64_t ParseDecimal(std::string_view text);

// Which of `names` `property` is, or -1.
template <std::size_t N>
int PropertyIndex(std::string_view property, const std::string_view (&names)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (property == names[i]) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace subway_data
