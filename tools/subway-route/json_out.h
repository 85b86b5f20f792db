#pragma once

#include <string>
#include <string_view>

// The JSON string literal of UTF-8 text: quotes and backslashes escaped, control characters as
// \u00XX, every other byte as it is (so the output stays UTF-8).
std::string JsonString(std::string_view utf8);
