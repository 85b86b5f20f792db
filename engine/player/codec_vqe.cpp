/*
 * Decodes VQE images. The header gives the size, quality row and alpha offset. Each 16x16
 * macroblock then takes its six DC bytes from the table after the header and its AC codes from one
 * bit stream that runs on from block to block, so blocks must be read in order. Each block is
 * dequantised by shifts, inverse transformed in place, and converted into RGB565 or 32-bit pixels
 * of the render copy. When the data reaches past the alpha offset, the pixels are 32-bit and the
 * alpha run list then lowers alpha and colour.
 */
#include "player/codec_vqe.h"

#include <cstring>

#include "runtime/work_meter.h"

// vqe_dequantize indexes this with the zig-zag position p (1..63) to find the raster slot; for
// example, p 3 lands at raster 16, the third row of the first column.
const uint8_t CODEC_ZIGZAG[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The row is chosen by the quality byte (vqe_decode refuses q above 7) and indexed by raster
// position, so a coefficient's shift depends on where it lands, not on its zig-zag index.
const uint8_t VQE_SHIFT_TABLE[8][64] = {
    {6, 5, 5, 6, 6, 7, 7, 8, 5, 5, 5, 6, 6, 7, 8, 7, 5, 5, 6, 6, 7, 7, 8, 7, 5, 6, 6, 7, 8, 8, 8, 8,
     6, 6, 7, 7, 8, 9, 9, 8, 6, 7, 7, 8, 8, 9, 9, 9, 7, 8, 8, 8, 9, 9, 9, 9, 8, 8, 8, 8, 9, 9, 9, 9},
    {6, 5, 5, 5, 6, 6, 6, 7, 5, 5, 5, 6, 6, 6, 7, 7, 5, 5, 6, 6, 6, 7, 7, 7, 5, 6, 6, 6, 7, 7, 7, 8,
     6, 6, 6, 7, 7, 7, 8, 8, 6, 6, 7, 7, 7, 8, 8, 8, 6, 7, 7, 7, 8, 8, 8, 8, 7, 7, 7, 8, 8, 8, 8, 8},
    {6, 4, 4, 5, 5, 5, 6, 7, 4, 4, 5, 5, 5, 6, 7, 7, 4, 5, 5, 5, 6, 7, 7, 7, 5, 5, 5, 6, 7, 7, 7, 8,
     5, 5, 6, 7, 7, 7, 8, 8, 5, 6, 7, 7, 7, 8, 8, 8, 6, 7, 7, 7, 8, 8, 8, 8, 7, 7, 7, 8, 8, 8, 8, 8},
    {6, 4, 4, 4, 4, 4, 5, 6, 4, 4, 4, 4, 4, 5, 6, 6, 4, 4, 4, 4, 5, 6, 6, 6, 4, 4, 4, 5, 6, 6, 6, 7,
     4, 4, 5, 6, 6, 6, 7, 7, 4, 5, 6, 6, 6, 7, 7, 7, 5, 6, 6, 6, 7, 7, 7, 7, 6, 6, 6, 7, 7, 7, 7, 7},
    {6, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4, 4, 4, 5, 5, 5, 4, 4, 4, 4, 5, 5, 5, 6,
     4, 4, 4, 5, 5, 5, 6, 6, 4, 4, 5, 5, 5, 6, 6, 6, 4, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 6, 6, 6, 6, 6},
    {6, 3, 4, 4, 4, 4, 4, 4, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 5, 5,
     4, 4, 4, 4, 4, 5, 5, 5, 4, 4, 4, 4, 5, 5, 5, 5, 4, 4, 4, 5, 5, 5, 5, 6, 4, 4, 5, 5, 5, 5, 6, 6},
    {6, 3, 3, 3, 4, 4, 4, 4, 3, 3, 3, 4, 4, 4, 4, 4, 3, 3, 4, 4, 4, 4, 4, 4, 3, 4, 4, 4, 4, 4, 4, 4,
     4, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4, 4, 4, 5, 5, 5, 4, 4, 4, 4, 5, 5, 5, 5},
    {6, 3, 3, 3, 3, 3, 4, 4, 3, 3, 3, 3, 3, 4, 4, 4, 3, 3, 3, 3, 4, 4, 4, 4, 3, 3, 3, 4, 4, 4, 4, 4,
     3, 3, 4, 4, 4, 4, 4, 4, 3, 4, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 5, 5, 4, 4, 4, 4, 4, 5, 5, 5},
};

namespace {

// JPEG default luminance AC code (T.81 Annex K, Table K.5): code counts per length 1..16 and the
// (run << 4 | size) symbols in code order.
constexpr uint8_t AC_CODE_COUNTS[17] = {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
constexpr uint8_t AC_SYMBOLS[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3,
    0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3,
    0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA,
};

// Nine bits give a 512-entry table that covers every code of lengths 2 to 9; longer codes go to
// the max_code search.
constexpr uint32_t AC_FAST_BITS = 9;
// EOB ends a block; ZRL stands for sixteen zero positions and has no magnitude bits.
constexpr uint8_t AC_SYMBOL_EOB = 0x00;
constexpr uint8_t AC_SYMBOL_ZRL = 0xF0;

// Canonical decoding tables: codes of up to 9 bits straight from a lookup, longer ones by the
// largest code of each length.
struct AcDecoder {
    uint16_t fast[1u << AC_FAST_BITS];  // length << 8 | symbol; 0 when the code is longer
    int32_t max_code[17];               // largest code of each length, -1 when there is none
    int32_t symbol_base[17];            // AC_SYMBOLS index of a code of that length, minus the code
};

// Assigns canonical codes: within a length, codes count up by one, and the next length starts at
// the next free code doubled. Traced: length 2 holds 00 and 01 (symbols 0x01, 0x02), length 3
// holds 100 (0x03), and length 4 starts at 1010, the end-of-block code. A code of length len up to
// 9 fills all 2^(9-len) fast slots that begin with it, so 00 fills slots 0..127.
constexpr AcDecoder build_ac_decoder() {
    AcDecoder d{};
    int32_t code = 0;
    int32_t index = 0;
    for (uint32_t len = 1; len <= 16; ++len) {
        // With this base, AC_SYMBOLS[symbol_base[len] + code] is the symbol: for length 3, index 2
        // minus code 4 gives -2, and code 4 then maps to index 2.
        d.symbol_base[len] = index - code;
        for (uint32_t k = 0; k < AC_CODE_COUNTS[len]; ++k, ++code, ++index) {
            if (len <= AC_FAST_BITS) {
                uint32_t first = static_cast<uint32_t>(code) << (AC_FAST_BITS - len);
                for (uint32_t f = 0; f < (1u << (AC_FAST_BITS - len)); ++f)
                    d.fast[first + f] = static_cast<uint16_t>(len << 8 | AC_SYMBOLS[index]);
            }
        }
        // Lengths with no codes (13 and 14 here) get -1, so no peeked value can match them in the
        // search.
        d.max_code[len] = AC_CODE_COUNTS[len] != 0 ? code - 1 : -1;
        code <<= 1;
    }
    return d;
}

// Built at compile time, so decoding never fills tables at run time.
constexpr AcDecoder AC_DECODER = build_ac_decoder();

// Decodes one AC code; -1 for the sixteen 1 bits the table leaves unassigned (consumed).
inline int32_t ac_decode_symbol(CodecBitReader* r) {
    // Sixteen bits cover the longest code; afterwards only the length of the matched code is
    // skipped.
    uint32_t peek = codec_bits_peek(r, 16);
    uint16_t fast = AC_DECODER.fast[peek >> (16 - AC_FAST_BITS)];
    if (fast != 0) {
        codec_bits_skip(r, fast >> 8);
        return fast & 0xFF;
    }
    // A value that is not a shorter code is at or above the first code of this length, so only the
    // upper bound needs testing.
    for (uint32_t len = AC_FAST_BITS + 1; len <= 16; ++len) {
        int32_t code = static_cast<int32_t>(peek >> (16 - len));
        if (code <= AC_DECODER.max_code[len]) {
            codec_bits_skip(r, len);
            return AC_SYMBOLS[AC_DECODER.symbol_base[len] + code];
        }
    }
    codec_bits_skip(r, 16);
    return -1;
}

inline uint32_t clamp_byte(int32_t v) { return v < 0 ? 0u : v > 255 ? 255u : static_cast<uint32_t>(v); }

// Left shift of a possibly negative coefficient, kept as a signed 16-bit value.
inline int16_t shift_to_i16(int32_t v, uint32_t shift) {
    // Shifting the unsigned form avoids shifting a negative signed value; the result wraps to 16
    // bits, e.g. -3 shifted by 5 gives -96.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) << shift));
}

// The 8-point lifting transform of one column or row.
inline void vqe_transform_8(const int32_t x[8], int32_t y[8]) {
    // Outputs come in sum and difference pairs, y[k] and y[7-k] sharing the same two terms. For
    // x[0] alone every other term is 0: y[0], y[3], y[4] and y[7] get x[0] - (x[0] >> 1), and the
    // rest get x[0] >> 1.
    int32_t a = (x[0] >> 1) - x[4];
    int32_t b = x[0] - a;
    int32_t c = x[2] + (x[6] >> 3) - (x[6] >> 1);
    int32_t d = x[6] + (c >> 1) - (c >> 3);
    int32_t e = x[3] + (x[5] >> 1);
    int32_t f = x[5] + (e >> 3) - e;
    int32_t g = x[7] + (x[1] >> 3);
    int32_t h = x[1] - e;
    int32_t i = (h >> 3) + (h >> 1) - (g - f);
    int32_t j = h + (i >> 3) - (i >> 1);
    y[0] = (b + c) + (e + x[1]);
    y[7] = (b + c) - (e + x[1]);
    y[1] = (a + d) + j;
    y[6] = (a + d) - j;
    y[2] = (a - d) + i;
    y[5] = (a - d) - i;
    y[3] = (b - c) + (g + f);
    y[4] = (b - c) - (g + f);
}

// Big-endian reads for the VQE header fields.
inline uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
inline uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

}  // namespace

bool vqe_has_signature(const uint8_t* data, size_t size) {
    // Only the three signature bytes are tested; vqe_decode checks the full header length itself.
    return data != nullptr && size >= 3 && data[0] == 'V' && data[1] == 'Q' && data[2] == 'E';
}

int32_t codec_read_magnitude(CodecBitReader* reader, uint32_t size) {
    // The AC table's sizes run 1..10 and ZRL reads no bits, so block_read_ac never reaches this
    // branch.
    if (size == 0 || size > 11) {
        reader->error = 1;
        return 0;
    }
    int32_t v = static_cast<int32_t>(codec_bits_read(reader, size));
    // Worked: size 3 with bits 010 (2) gives 2 - 8 + 1 = -5, while bits 110 (6) stay 6. Since size
    // is at least 1, the result is never 0.
    if ((v >> (size - 1)) == 0) return v - (1 << size) + 1;
    return v;
}

int32_t block_read_ac(CodecBitReader* reader, RunLevelList* list) {
    uint32_t n = 0;
    // Each turn consumes at least two bits, or sixteen bits of real data (zeros past the end
    // never form the unassigned all-ones code), and the list bounds the pairs: the loop ends.
    for (;;) {
        int32_t symbol = ac_decode_symbol(reader);
        // A -1 has already skipped its sixteen 1 bits; decoding simply resumes after them.
        if (symbol < 0) continue;
        if (symbol == AC_SYMBOL_EOB) break;
        if (n == 63) {
            // Only the end-of-block code may follow the 63rd pair.
            reader->error = 1;
            list->pairs[n] = {0, 0};
            return 0;
        }
        // The high nibble is the zero run and the low nibble the magnitude width: 0x21 is a run of
        // two with a 1-bit level. A real level is never 0, so (0, 0) and (15, 0) are left free for
        // the closing pair and the zero run.
        uint32_t run = static_cast<uint32_t>(symbol) >> 4;
        uint32_t size = static_cast<uint32_t>(symbol) & 15;
        int16_t level = 0;
        if (symbol != AC_SYMBOL_ZRL) level = static_cast<int16_t>(codec_read_magnitude(reader, size));
        list->pairs[n++] = {static_cast<int16_t>(run), level};
    }
    list->pairs[n] = {0, 0};
    return 1;
}

// Writes only the coded positions, so the block must be zeroed first. p walks zig-zag indices from
// 1: the pairs (2, 5), (0, -1) put 5 at p 3, raster 16, and -1 at p 4, raster 9, each shifted by
// the amount for its raster slot.
void vqe_dequantize(const RunLevelList* list, int16_t block[64], uint32_t q) {
    const uint8_t* shifts = VQE_SHIFT_TABLE[q & 7];
    block[0] = shift_to_i16(list->dc, shifts[0]);
    uint32_t p = 1;
    for (uint32_t k = 0; k < 64; ++k) {
        const RunLevelPair& pair = list->pairs[k];
        // (0, 0) is the closing pair that block_read_ac writes.
        if (pair.run == 0 && pair.level == 0) break;
        // The zero-run code skips sixteen positions and writes nothing.
        if (pair.run == 15 && pair.level == 0) {
            p += 16;
            continue;
        }
        p += static_cast<uint32_t>(pair.run);
        // A block has 63 AC positions; codes that would pass them are dropped.
        if (p > 63) break;
        uint32_t pos = CODEC_ZIGZAG[p];
        block[pos] = shift_to_i16(pair.level, shifts[pos]);
        ++p;
    }
}

// Columns are done first, then rows, in place. A column holding only its first value is filled
// with x[0] >> 1, which for even x[0] equals the full transform's output. The row shortcut's x[0]
// >> 5 is (x[0] >> 1) >> 4, the full path's half scaled down by 16.
void vqe_inverse_transform(int16_t block[64]) {
    int32_t x[8];
    int32_t y[8];
    for (uint32_t c = 0; c < 8; ++c) {
        bool ac_zero = true;
        for (uint32_t k = 0; k < 8; ++k) {
            x[k] = block[k * 8 + c];
            if (k != 0 && x[k] != 0) ac_zero = false;
        }
        if (ac_zero) {
            int16_t v = static_cast<int16_t>(x[0] >> 1);
            for (uint32_t k = 0; k < 8; ++k) block[k * 8 + c] = v;
            continue;
        }
        vqe_transform_8(x, y);
        for (uint32_t k = 0; k < 8; ++k) block[k * 8 + c] = static_cast<int16_t>(y[k]);
    }
    for (uint32_t r = 0; r < 8; ++r) {
        int16_t* row = block + r * 8;
        bool ac_zero = true;
        for (uint32_t k = 0; k < 8; ++k) {
            x[k] = row[k];
            if (k != 0 && x[k] != 0) ac_zero = false;
        }
        if (ac_zero) {
            // The shortcut stores its value unclamped; colour conversion clamps later.
            int16_t v = static_cast<int16_t>(x[0] >> 5);
            for (uint32_t k = 0; k < 8; ++k) row[k] = v;
            continue;
        }
        vqe_transform_8(x, y);
        // Full rows are scaled down by 16 and clamped to 0..255, giving sample values.
        for (uint32_t k = 0; k < 8; ++k) row[k] = static_cast<int16_t>(clamp_byte(static_cast<int16_t>(y[k] >> 4)));
    }
}

// The six blocks share one bit stream in the order luma 0-3, Cb, Cr, so the reader must sit at
// this macroblock's first AC code. DC bytes are unsigned, so each DC value is 0..255 before its
// shift.
void vqe_decode_macroblock(CodecBitReader* reader, const uint8_t* dc_bytes, uint32_t q, VqeMacroblock* mb) {
    RunLevelList list;
    for (uint32_t b = 0; b < 6; ++b) {
        list.dc = dc_bytes[b];
        block_read_ac(reader, &list);
        vqe_dequantize(&list, mb->blocks[b], q);
        vqe_inverse_transform(mb->blocks[b]);
    }
}

namespace {

// BT.601 studio-range YCbCr to RGB, coefficients scaled by 1024.
template <bool Argb>
void vqe_convert(uint32_t mb_column, uint32_t mb_row, const VqeMacroblock* mb, uint32_t width, uint32_t height,
                 uint8_t* pixels, uint32_t stride) {
    // w and h clip the macroblock at the right and bottom edges: with width 40, column 2 starts at
    // x 32 and writes only 8 pixels.
    uint32_t x0 = mb_column * 16;
    uint32_t y0 = mb_row * 16;
    uint32_t w = width - x0 < 16 ? width - x0 : 16;
    uint32_t h = height - y0 < 16 ? height - y0 : 16;
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* out = pixels + static_cast<size_t>(y0 + y) * stride + static_cast<size_t>(x0) * (Argb ? 4 : 2);
        // Chroma is at half resolution, so each Cb/Cr sample serves a 2x2 square of pixels.
        const int16_t* cb_row = mb->blocks[4] + (y >> 1) * 8;
        const int16_t* cr_row = mb->blocks[5] + (y >> 1) * 8;
        for (uint32_t x = 0; x < w; ++x) {
            // The four luma blocks tile the macroblock as 0 1 over 2 3.
            uint32_t luma_block = (y >= 8 ? 2u : 0u) + (x >= 8 ? 1u : 0u);
            int32_t Y = mb->blocks[luma_block][(y & 7) * 8 + (x & 7)];
            int32_t cb = cb_row[x >> 1] - 128;
            int32_t cr = cr_row[x >> 1] - 128;
            // Worked: Y 235 with Cb = Cr = 128 gives l = 261048, and 261048 >> 10 is 254 for all
            // three channels; Y 16 gives 0.
            int32_t l = 1192 * (Y - 16);
            uint32_t r = clamp_byte((l + 1634 * cr) >> 10);
            uint32_t g = clamp_byte((l - 400 * cb - 832 * cr) >> 10);
            uint32_t b = clamp_byte((l + 2066 * cb) >> 10);
            if (Argb) {
                codec_store_argb(out + x * 4, r, g, b, 255);
            } else {
                codec_store_rgb565(out + x * 2, codec_pack_rgb565(r, g, b));
            }
        }
    }
}

}  // namespace

void vqe_convert_rgb565(uint32_t mb_column, uint32_t mb_row, const VqeMacroblock* mb, uint32_t width, uint32_t height,
                        uint8_t* pixels, uint32_t stride) {
    vqe_convert<false>(mb_column, mb_row, mb, width, height, pixels, stride);
}

void vqe_convert_argb(uint32_t mb_column, uint32_t mb_row, const VqeMacroblock* mb, uint32_t width, uint32_t height,
                      uint8_t* pixels, uint32_t stride) {
    vqe_convert<true>(mb_column, mb_row, mb, width, height, pixels, stride);
}

bool codec_apply_alpha_runs(const uint8_t* data, size_t size, size_t offset, uint32_t width, uint32_t height,
                            uint8_t* pixels, uint32_t stride, WorkMeter* meter) {
    // No list data, or a zero width that would never advance x, leaves the pixels as they are and
    // counts as finished.
    if (offset >= size || width == 0) return true;
    CodecBitReader r;
    codec_bits_init(&r, data + offset, size - offset);
    uint32_t x = 0;
    uint32_t y = 0;
    // Every turn consumes at least 12 bits of the list's data, so the loop ends with the data
    // even when its runs cover nothing.
    while (y < height && !codec_bits_exhausted(&r)) {
        if (meter != nullptr && !meter->step()) return false;
        uint32_t alpha = codec_bits_read(&r, 8);
        uint32_t n = codec_bits_read(&r, 4);
        // n is 0..15, so one run covers at most 32767 pixels.
        uint32_t count = codec_bits_read(&r, n);
        while (count > 0 && y < height) {
            // Runs wrap across rows: with width 10, x at 7 and count 5, three pixels end this row
            // and two start the next.
            uint32_t span = width - x < count ? width - x : count;
            uint8_t* p = pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
            for (uint32_t k = 0; k < span; ++k, p += 4) {
                // Byte 3 holds alpha and bytes 0..2 the colour.
                p[3] = static_cast<uint8_t>(alpha);
                for (uint32_t c = 0; c < 3; ++c)
                    if (p[c] > alpha) p[c] = static_cast<uint8_t>(alpha);
            }
            count -= span;
            x += span;
            if (x == width) {
                x = 0;
                ++y;
            }
        }
    }
    return true;
}

uint8_t* codec_new_block_pixels(EngineHeap* heap, uint32_t width, uint32_t height, bool alpha, uint32_t* stride) {
    *stride = width * (alpha ? 4u : 2u);
    size_t bytes = 0;
    if (!codec_block_size(static_cast<uint64_t>(*stride) * height, &bytes)) return nullptr;
    return static_cast<uint8_t*>(heap_alloc(heap, bytes));
}

int32_t codec_finish_block_image(const uint8_t* data, size_t size, uint64_t alpha_offset, uint32_t width,
                                 uint32_t height, bool alpha, uint8_t* pixels, uint32_t stride, CodecImage* out,
                                 WorkMeter* meter) {
    if (alpha &&
        !codec_apply_alpha_runs(data, size, static_cast<size_t>(alpha_offset), width, height, pixels, stride, meter)) {
        heap_free_block(pixels);
        return CODEC_STOPPED;
    }
    // out is written only on success; the stopped path above returns before touching it.
    out->width = static_cast<uint16_t>(width);
    out->height = static_cast<uint16_t>(height);
    out->stride = stride;
    out->pixel_kind = alpha ? PIXEL_KIND_ARGB32 : PIXEL_KIND_RGB565;
    out->has_alpha = alpha ? 1 : 0;
    out->pixels = pixels;
    out->palette = nullptr;
    return CODEC_OK;
}

int32_t vqe_decode(const uint8_t* data, size_t size, EngineHeap* heap, CodecImage* out, WorkMeter* meter) {
    // Cleared first, so every failure return leaves out empty.
    std::memset(out, 0, sizeof *out);
    if (!vqe_has_signature(data, size) || size < VQE_HEADER_SIZE) return CODEC_ERR_BAD_DATA;
    // Header layout: "VQE", the variant at byte 3, width and height as big-endian u16 at 4 and 6,
    // the alpha offset as big-endian u32 at 8, and the quality at 12.
    uint32_t variant = data[3];
    uint32_t width = be16(data + 4);
    uint32_t height = be16(data + 6);
    uint64_t alpha_offset = be32(data + 8);
    uint32_t q = data[12];
    if (width == 0 || height == 0 || q > 7) return CODEC_ERR_BAD_DATA;

    // Worked: width 100 and height 50 give 7 by 4 = 28 macroblocks and a DC table ending at 13 +
    // 168 = 181.
    uint32_t mb_columns = (width + 15) / 16;
    uint32_t mb_rows = (height + 15) / 16;
    uint64_t macroblocks = static_cast<uint64_t>(mb_columns) * mb_rows;
    // The DC table is read byte by byte: it must lie inside the data. This also bounds the work
    // of a stream by its length.
    uint64_t dc_end = VQE_HEADER_SIZE + 6 * macroblocks;
    if (dc_end > size) return CODEC_ERR_BAD_DATA;
    // Two bytes follow the DC table, or four for variant 2; they are skipped unread.
    uint64_t ac_start = dc_end + (variant == 2 ? 4 : 2);

    // The alpha list exists exactly when its offset falls inside the data, and that same test
    // picks 32-bit over RGB565 pixels.
    bool alpha = size > alpha_offset;
    uint32_t stride = 0;
    uint8_t* pixels = codec_new_block_pixels(heap, width, height, alpha, &stride);
    if (pixels == nullptr) return CODEC_ERR_NO_MEMORY;

    CodecBitReader reader;
    // An AC start at or past the end gives an empty reader, so every block reads from an exhausted
    // stream.
    if (ac_start < size) {
        codec_bits_init(&reader, data + ac_start, size - static_cast<size_t>(ac_start));
    } else {
        codec_bits_init(&reader, nullptr, 0);
    }
    const uint8_t* dc = data + VQE_HEADER_SIZE;
    VqeMacroblock mb;
    for (uint32_t row = 0; row < mb_rows; ++row) {
        // dc advances six bytes per macroblock, straight across row boundaries, matching the
        // table's raster order.
        for (uint32_t column = 0; column < mb_columns; ++column, dc += 6) {
            if (meter != nullptr && !meter->step()) {
                heap_free_block(pixels);
                return CODEC_STOPPED;
            }
            // Cleared every time because dequantisation writes only the coded positions.
            std::memset(&mb, 0, sizeof mb);
            vqe_decode_macroblock(&reader, dc, q, &mb);
            if (alpha) {
                vqe_convert_argb(column, row, &mb, width, height, pixels, stride);
            } else {
                vqe_convert_rgb565(column, row, &mb, width, height, pixels, stride);
            }
        }
    }
    // pixels pass to out here, or are freed there when the alpha walk is stopped.
    return codec_finish_block_image(data, size, alpha_offset, width, height, alpha, pixels, stride, out, meter);
}
