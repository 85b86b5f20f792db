// UTF-8 / UTF-16 conversion at the platform's edges (file names, debug text, window titles).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Lenient: malformed sequences and unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
// Appends the UTF-8 form of one code point (four bytes from U+10000 on).
void append_utf8(std::string& out, char32_t c);
std::u16string utf8_to_utf16(std::string_view text);

// Strict: nothing for malformed input (used where a replaced character would name another file,
// or where bad input is an error to report).
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text);
std::optional<std::u16string> utf8_to_utf16_strict(std::string_view text);

}  // namespace platform
