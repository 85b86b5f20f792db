// Code page 949 <-> UTF-16 with the generated tables of cp949_tables.h; no allocation, no
// operating-system conversion services, no player needed.

#include <bit>
#include <cstdint>

#include "api/cp949_tables.h"
#include "lumiq/codepage.h"

namespace {

// The code page 949 code of c, or 0 when c has none. KS X 1001 first; a Hangul syllable that
// KS X 1001 lacks takes its extension code, found by its rank among the lacking syllables.
std::uint16_t cp949_encode_char(char16_t c) {
    for (int r = 0; r < kCp949KsRangeCount; ++r) {
        const Cp949KsRange& range = kCp949KsRanges[r];
        if (c < range.first || c >= range.end) continue;
        const unsigned offset = static_cast<unsigned>(c - range.first);
        const unsigned block = range.block + offset / 16;
        const unsigned bit = offset % 16;
        const unsigned mask = cp949_ks_mask[block];
        const unsigned below = static_cast<unsigned>(std::popcount(mask & ((1u << bit) - 1u)));
        if (mask & (1u << bit)) return cp949_ks_code[cp949_ks_base[block] + below];
        if (r != kCp949KsHangulRange) return 0;
        const unsigned ks_before = cp949_ks_base[block] - cp949_ks_base[range.block] + below;
        const unsigned rank = offset - ks_before;
        return rank < static_cast<unsigned>(cp949_ext_code_count) ? cp949_ext_code[rank] : 0;
    }
    // The last syllables (U+D7A0..U+D7A3) lie past the KS X 1001 Hangul range: every KS syllable
    // comes before them.
    if (c >= kCp949HangulFirst && c <= kCp949HangulLast) {
        const Cp949KsRange& hangul = kCp949KsRanges[kCp949KsHangulRange];
        const unsigned block_end = hangul.block + (hangul.end - hangul.first) / 16u;
        const unsigned ks_before = cp949_ks_base[block_end] - cp949_ks_base[hangul.block];
        const unsigned rank = static_cast<unsigned>(c - kCp949HangulFirst) - ks_before;
        return rank < static_cast<unsigned>(cp949_ext_code_count) ? cp949_ext_code[rank] : 0;
    }
    return 0;
}

}  // namespace

int MultiByte2WideChar(const char* source, int length, char16_t* destination, int capacity) {
    if (capacity <= 0 || destination == nullptr) return 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(source);
    // A negative length reads up to the terminating zero; the walk then stops there instead of
    // counting the bytes first.
    const bool to_zero = length < 0;
    const long limit = (source == nullptr) ? 0 : (to_zero ? -1 : length);
    auto at_end = [&](long i) { return to_zero ? bytes[i] == 0 : i >= limit; };

    int written = 0;
    long i = 0;
    if (source != nullptr) {
        while (!at_end(i)) {
            const unsigned b = bytes[i];
            char16_t c = 0;
            bool mapped = false;
            if (b < 0x80) {
                c = static_cast<char16_t>(b);
                mapped = true;
                i += 1;
            } else if (b == 0x80 || b == 0xFF || at_end(i + 1)) {
                i += 1;  // not a lead byte, or a lead cut off by the end of the source
            } else {
                const int t = cp949_trail_index(bytes[i + 1]);
                if (t < 0) {
                    i += 1;  // the next byte starts a character of its own
                } else {
                    c = cp949_decode[(b - kCp949LeadFirst) * kCp949TrailCount + t];
                    mapped = c != 0;
                    i += 2;
                }
            }
            if (!mapped) continue;
            if (written >= capacity - 1) break;
            destination[written++] = c;
        }
    }
    destination[written] = 0;
    return written;
}

int WideChar2MultiByte(const char16_t* source, int length, char* destination, int capacity) {
    if (capacity <= 0 || destination == nullptr) return 0;
    const bool to_zero = length < 0;
    const long limit = (source == nullptr) ? 0 : (to_zero ? -1 : length);
    auto at_end = [&](long i) { return to_zero ? source[i] == 0 : i >= limit; };

    int written = 0;
    if (source != nullptr) {
        for (long i = 0; !at_end(i); ++i) {
            const char16_t c = source[i];
            if (c < 0x80) {
                if (written >= capacity - 1) break;
                destination[written++] = static_cast<char>(c);
                continue;
            }
            const std::uint16_t code = cp949_encode_char(c);
            if (code == 0) continue;  // unmapped, U+FFFD and surrogates are dropped
            if (written >= capacity - 2) break;
            destination[written++] = static_cast<char>(code >> 8);
            destination[written++] = static_cast<char>(code & 0xFF);
        }
    }
    destination[written] = 0;
    return written;
}

int MultiByte2TCHAR(const char* source, char16_t* destination, int capacity) {
    return MultiByte2WideChar(source, -1, destination, capacity);
}

int TCHAR2MultiByte(const char16_t* source, char* destination, int capacity) {
    return WideChar2MultiByte(source, -1, destination, capacity);
}
