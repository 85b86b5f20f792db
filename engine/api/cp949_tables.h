#pragma once

// Layout of the code page 949 tables. The data (cp949_tables.cpp) is written at build time by
// tools/gen_cp949 from the system's iconv; the generator includes this header, so the ranges and
// the indexing below are shared by the writer and the reader of the tables.

#include <cstdint>

// UTF-16 ranges that hold the KS X 1001 repertoire. Characters outside them never encode to a
// KS X 1001 code, whatever a conversion library may offer. Every bound is a multiple of 16 so
// that the ranges split into whole blocks of 16 characters.
struct Cp949KsRange {
    char16_t first;       // first character of the range
    char16_t end;         // one past the last character
    std::uint16_t block;  // index of the range's first block in cp949_ks_mask / cp949_ks_base
};

inline constexpr Cp949KsRange kCp949KsRanges[] = {
    {0x0080, 0x0460, 0},      {0x2000, 0x2670, 0x003E}, {0x3000, 0x33E0, 0x00A5}, {0x4E00, 0x9FA0, 0x00E3},
    {0xAC00, 0xD7A0, 0x05FD}, {0xF900, 0xFA10, 0x08B7}, {0xFF00, 0xFFF0, 0x08C8},
};
inline constexpr int kCp949KsRangeCount = sizeof(kCp949KsRanges) / sizeof(kCp949KsRanges[0]);
inline constexpr int kCp949KsBlockCount = 0x08C8 + (0xFFF0 - 0xFF00) / 16;
// The Hangul syllable range of kCp949KsRanges: its presence masks also rank the syllables that
// KS X 1001 lacks.
inline constexpr int kCp949KsHangulRange = 4;

constexpr bool cp949_ks_ranges_consistent() {
    int block = 0;
    for (const Cp949KsRange& r : kCp949KsRanges) {
        if (r.first % 16 != 0 || r.end % 16 != 0 || r.end <= r.first || r.block != block) return false;
        block += (r.end - r.first) / 16;
    }
    return block == kCp949KsBlockCount;
}
static_assert(cp949_ks_ranges_consistent(), "KS X 1001 ranges must be whole blocks listed in order");

// Hangul syllables U+AC00..U+D7A3; those missing from KS X 1001 live in the extension table,
// indexed by their rank among the missing syllables in code point order.
inline constexpr char16_t kCp949HangulFirst = 0xAC00;
inline constexpr char16_t kCp949HangulLast = 0xD7A3;
inline constexpr int kCp949HangulCount = kCp949HangulLast - kCp949HangulFirst + 1;

// Two-byte codes: lead 0x81..0xFE; a trail is one of 0x41..0x5A, 0x61..0x7A, 0x81..0xFE.
inline constexpr int kCp949LeadFirst = 0x81;
inline constexpr int kCp949LeadCount = 0xFE - 0x81 + 1;
inline constexpr int kCp949TrailCount = 26 + 26 + 126;

// Position of a byte among the valid trail bytes, or -1 when the byte cannot be a trail.
constexpr int cp949_trail_index(unsigned byte) {
    if (byte >= 0x41 && byte <= 0x5A) return static_cast<int>(byte - 0x41);
    if (byte >= 0x61 && byte <= 0x7A) return static_cast<int>(byte - 0x61 + 26);
    if (byte >= 0x81 && byte <= 0xFE) return static_cast<int>(byte - 0x81 + 52);
    return -1;
}

// Generated data:
//  cp949_ks_mask[b]  bit i set when the character at (start of block b) + i has a KS X 1001 code.
//  cp949_ks_base[b]  index in cp949_ks_code of block b's first present character; the entry at
//                    kCp949KsBlockCount is the number of codes, so every block has a next base.
//  cp949_ks_code     codes as lead << 8 | trail, in code point order.
//  cp949_ext_code    codes of the syllables KS X 1001 lacks, by rank; cp949_ext_code_count long.
//  cp949_decode      UTF-16 of each two-byte code at
//                    [(lead - kCp949LeadFirst) * kCp949TrailCount + cp949_trail_index(trail)],
//                    0 when the code has no mapping.
extern const std::uint16_t cp949_ks_mask[kCp949KsBlockCount];
extern const std::uint16_t cp949_ks_base[kCp949KsBlockCount + 1];
extern const std::uint16_t cp949_ks_code[];
extern const std::uint16_t cp949_ext_code[];
extern const int cp949_ext_code_count;
extern const char16_t cp949_decode[kCp949LeadCount * kCp949TrailCount];
