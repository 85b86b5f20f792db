#include "platform/utf.h"

namespace platform {

namespace {

// Decodes one code point at `i`; false for an unpaired surrogate (i then steps past it).
bool next_utf16(std::u16string_view text, size_t& i, char32_t* c) {
    const char16_t first = text[i++];
    if (first < 0xD800 || first > 0xDFFF) {
        *c = first;
        return true;
    }
    if (first <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        *c = 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) + (static_cast<char32_t>(text[i]) - 0xDC00);
        ++i;
        return true;
    }
    return false;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

namespace {

// With `strict`, the first unpaired surrogate fails the conversion; otherwise it becomes U+FFFD.
std::optional<std::string> encode_utf8(std::u16string_view text, bool strict) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t c = 0;
        if (!next_utf16(text, i, &c)) {
            if (strict) return std::nullopt;
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
    return out;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) { return *encode_utf8(text, false); }

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text) { return encode_utf8(text, true); }

namespace {

// Decodes one UTF-8 sequence at `i`: its length on success (c set), 0 when malformed (overlong
// forms, surrogates, values beyond U+10FFFF, cut or broken sequences).
size_t next_utf8(std::string_view text, size_t i, char32_t* c) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t minimum = 0;
    if (b0 < 0x80) {
        *c = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        *c = b0 & 0x1F;
        minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        *c = b0 & 0x0F;
        minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        *c = b0 & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        *c = (*c << 6) | (b & 0x3F);
    }
    if (*c < minimum || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF)) return 0;
    return length;
}

void append_utf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

// With `strict`, the first malformed sequence fails the conversion; otherwise each of its bytes
// becomes U+FFFD and decoding resumes at the next byte.
std::optional<std::u16string> decode_utf8(std::string_view text, bool strict) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t c = 0;
        const size_t length = next_utf8(text, i, &c);
        if (length == 0) {
            if (strict) return std::nullopt;
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        append_utf16(out, c);
        i += length;
    }
    return out;
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) { return *decode_utf8(text, false); }

std::optional<std::u16string> utf8_to_utf16_strict(std::string_view text) { return decode_utf8(text, true); }

}  // namespace platform
