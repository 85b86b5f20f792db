/*
 * Converts between UTF-8 bytes and UTF-16 code units. utf8_decode_units gives the whole buffer to
 * utf8_decode_units_from. That walk takes three- and two-byte leads by their bit pattern alone and
 * sends a 11110xxx lead to utf8_decode_pair, falling back to the byte's low 7 bits when the pair
 * is refused. utf8_encode_units goes the other way and joins a high surrogate only with a low one
 * right after it.
 */
#include "runtime/utf8_codec.h"

namespace {

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }
bool is_high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

uint32_t utf8_decode_pair(const uint8_t* p, uint32_t available, char16_t pair[2]) {
    if (available < 4 || (p[0] & 0xF8) != 0xF0 || !is_continuation(p[1]) || !is_continuation(p[2]) ||
        !is_continuation(p[3])) {
        return 0;
    }
    const uint32_t code = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    // Overlong forms and codes past U+10FFFF name no character a pair can carry.
    if (code < 0x10000 || code > 0x10FFFF) return 0;
    // Example: U+1F600 less 0x10000 is 0xF600; its top ten bits (0x3D) give 0xD83D and its low ten
    // bits (0x200) give 0xDE00.
    pair[0] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
    pair[1] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    return 4;
}

uint32_t utf8_decode_units(const char* source, uint32_t length, char16_t* out) {
    uint32_t at = 0;
    return utf8_decode_units_from(source, length, &at, length, out);
}

uint32_t utf8_decode_units_from(const char* source, uint32_t length, uint32_t* at, uint32_t until, char16_t* out) {
    const auto* p = reinterpret_cast<const uint8_t*>(source);
    uint32_t i = *at;
    uint32_t n = 0;
    // Clamping keeps every lead byte read inside the buffer; the length checks below guard the
    // bytes after it.
    if (until > length) until = length;
    while (i < until) {
        const uint8_t c = p[i];
        if ((c & 0xF0) == 0xE0) {
            // Continuation bytes are not checked, so their low six bits are taken whatever their
            // top bits are.
            if (length - i < 3) break;
            out[n++] = static_cast<char16_t>(((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu));
            i += 3;
        } else if ((c & 0xE0) == 0xC0) {
            if (length - i < 2) break;
            out[n++] = static_cast<char16_t>(((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu));
            i += 2;
        } else if ((c & 0xF8) == 0xF0 && length - i < 4) {
            break;
        } else if (const uint32_t used = utf8_decode_pair(p + i, length - i, out + n); used != 0) {
            n += 2;
            i += used;
        } else {
            // A complete four-byte sequence that is malformed or out of range also lands here, and
            // its lead alone becomes one unit: 0xF0 gives 0x70.
            out[n++] = static_cast<char16_t>(c & 0x7F);
            i += 1;
        }
    }
    *at = i;
    return n;
}

uint32_t utf8_encode_units(const char16_t* source, uint32_t length, char* out, uint32_t room) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t u = source[i];
        if (u < 0x80) {
            // n never passes room, so room - n cannot wrap.
            if (room - n < 1) break;
            out[n++] = static_cast<char>(u);
        } else if (u < 0x800) {
            if (room - n < 2) break;
            out[n++] = static_cast<char>(0xC0 | (u >> 6));
            out[n++] = static_cast<char>(0x80 | (u & 0x3F));
        } else if (is_high_surrogate(u) && i + 1 < length && is_low_surrogate(source[i + 1])) {
            if (room - n < 4) break;
            const uint32_t code = 0x10000 + ((u - 0xD800) << 10) + (source[i + 1] - 0xDC00u);
            out[n++] = static_cast<char>(0xF0 | (code >> 18));
            out[n++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out[n++] = static_cast<char>(0x80 | (code & 0x3F));
            ++i;
        } else {
            // Every other unit comes here, lone surrogates included: 0x20AC gives E2 82 AC.
            if (room - n < 3) break;
            out[n++] = static_cast<char>(0xE0 | (u >> 12));
            out[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out[n++] = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return n;
}
