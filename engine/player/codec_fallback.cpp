/*
 * Decodes a fallback-codec image one 16x16 macroblock at a time. fallback_decode reads the 13-byte
 * header (width, height, alpha offset, quality), allocates the pixel buffer, then for each
 * macroblock reads six blocks: a DC difference plus an AC run/level list each. Each block's DC is
 * predicted, then the block is unzigzagged, dequantised by shifts, inverse-transformed and stored
 * into FallbackPlanes, and the finished planes are converted to pixels. DC predictors carry across
 * macroblocks for one image, and the reader's error flag, once set, suppresses AC reading for the
 * rest of it. codec_finish_block_image then handles the alpha plane and the output record.
 */
#include "player/codec_fallback.h"

#include <cstring>

#include "runtime/work_meter.h"

// Indexed as [chroma: block numbers 5 and up][q & 7][raster coefficient index]; each entry is the
// left shift fallback_dequantize applies to that coefficient.
const uint8_t FALLBACK_SHIFT_TABLES[2][8][64] = {
    {
        {3, 2, 2, 3, 3, 4, 4, 5, 2, 2, 2, 3, 3, 4, 5, 4, 2, 2, 3, 3, 4, 4, 5, 4, 2, 3, 3, 4, 5, 5, 5, 5,
         3, 3, 4, 4, 5, 6, 6, 5, 3, 4, 4, 5, 5, 6, 6, 6, 4, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 5, 6, 6, 6, 6},
        {4, 3, 3, 4, 4, 5, 5, 6, 3, 3, 3, 4, 4, 5, 6, 5, 3, 3, 4, 4, 5, 5, 6, 5, 3, 4, 4, 5, 6, 6, 6, 6,
         4, 4, 5, 5, 6, 7, 7, 6, 4, 5, 5, 6, 6, 7, 7, 7, 5, 6, 6, 6, 7, 7, 7, 7, 6, 6, 6, 6, 7, 7, 7, 7},
        {4, 4, 4, 5, 5, 6, 6, 7, 4, 4, 4, 5, 5, 6, 7, 6, 4, 4, 5, 5, 6, 6, 7, 7, 4, 5, 5, 6, 7, 7, 7, 7,
         5, 5, 6, 6, 7, 8, 8, 7, 5, 6, 6, 7, 7, 8, 8, 8, 6, 7, 7, 7, 8, 8, 8, 8, 7, 7, 7, 7, 8, 8, 8, 8},
        {4, 5, 5, 6, 6, 7, 7, 7, 5, 5, 5, 6, 6, 7, 7, 7, 5, 5, 6, 6, 7, 7, 7, 7, 5, 6, 6, 7, 8, 8, 8, 8,
         6, 6, 7, 7, 8, 8, 8, 8, 6, 7, 7, 8, 8, 8, 8, 8, 7, 7, 8, 8, 8, 8, 8, 8, 7, 8, 8, 8, 8, 8, 8, 8},
        {5, 6, 6, 7, 7, 8, 8, 8, 6, 6, 6, 7, 7, 8, 8, 8, 6, 6, 7, 7, 8, 8, 8, 8, 6, 7, 7, 8, 9, 9, 9, 9,
         7, 7, 8, 8, 9, 9, 9, 9, 7, 8, 8, 9, 9, 9, 9, 9, 8, 8, 9, 9, 9, 9, 9, 9, 8, 9, 9, 9, 9, 9, 9, 9},
        {2, 1, 1, 2, 2, 3, 3, 4, 1, 1, 2, 2, 3, 3, 4, 4, 1, 2, 2, 3, 3, 4, 4, 5, 2, 2, 3, 3, 4, 5, 5, 5,
         2, 3, 3, 4, 5, 5, 5, 5, 3, 3, 4, 5, 5, 5, 5, 5, 3, 4, 5, 5, 5, 5, 5, 5, 4, 4, 5, 5, 5, 5, 5, 5},
        {2, 1, 1, 1, 1, 2, 2, 3, 1, 1, 1, 2, 2, 2, 3, 3, 1, 1, 2, 2, 2, 3, 3, 4, 1, 2, 2, 2, 3, 3, 4, 4,
         1, 2, 2, 3, 3, 4, 4, 4, 2, 2, 3, 3, 4, 4, 4, 4, 2, 3, 3, 4, 4, 4, 4, 4, 3, 3, 4, 4, 4, 4, 4, 4},
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    },
    {
        {3, 3, 3, 3, 4, 5, 5, 5, 3, 3, 3, 5, 5, 5, 5, 5, 3, 4, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 5,
         5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
        {4, 4, 4, 4, 5, 6, 6, 6, 4, 4, 4, 6, 6, 6, 6, 6, 4, 5, 6, 6, 6, 6, 6, 6, 5, 6, 6, 6, 6, 6, 6, 6,
         6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
        {4, 5, 5, 5, 6, 7, 7, 7, 5, 5, 5, 7, 7, 7, 7, 7, 5, 6, 7, 7, 7, 7, 7, 7, 6, 7, 7, 7, 7, 7, 7, 7,
         7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
        {4, 6, 6, 6, 7, 8, 8, 8, 6, 6, 6, 8, 8, 8, 8, 8, 6, 7, 8, 8, 8, 8, 8, 8, 7, 8, 8, 8, 8, 8, 8, 8,
         8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
        {5, 6, 7, 7, 8, 9, 9, 9, 6, 7, 7, 8, 9, 9, 9, 9, 7, 7, 8, 9, 9, 9, 9, 9, 8, 9, 9, 9, 9, 9, 9, 9,
         9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
        {2, 2, 2, 3, 3, 4, 4, 4, 2, 2, 3, 3, 4, 4, 4, 5, 2, 3, 3, 4, 4, 4, 5, 5, 3, 3, 4, 4, 4, 5, 5, 5,
         3, 4, 4, 4, 5, 5, 5, 5, 4, 4, 4, 5, 5, 5, 5, 5, 4, 4, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 5},
        {2, 2, 2, 2, 2, 2, 3, 3, 2, 2, 2, 2, 3, 3, 4, 4, 2, 2, 2, 3, 3, 4, 4, 4, 2, 2, 3, 3, 4, 4, 4, 4,
         2, 3, 3, 4, 4, 4, 4, 5, 2, 3, 4, 4, 4, 4, 5, 5, 3, 4, 4, 4, 4, 5, 5, 5, 3, 4, 4, 4, 5, 5, 5, 5},
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    },
};

namespace {

// Inverse DCT constants of the MPEG-2 reference decoder: 2048 * sqrt(2) * cos(k * pi / 16).
constexpr int64_t W1 = 2841;
constexpr int64_t W2 = 2676;
constexpr int64_t W3 = 2408;
constexpr int64_t W5 = 1609;
constexpr int64_t W6 = 1108;
constexpr int64_t W7 = 565;

// The reference decoder's clip table maps -512..511 to -256..255; values beyond it (only from
// coefficients far outside the transform's range) clamp the same way.
inline int16_t idct_clip(int64_t v) { return static_cast<int16_t>(v < -256 ? -256 : v > 255 ? 255 : v); }

// Keeps the low 16 bits as a two's-complement value, so row results wrap like 16-bit storage
// instead of saturating; for example 40000 becomes -25536.
inline int16_t wrap_i16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

// Saturates a colour channel to 0..255 before packing.
inline uint32_t clamp_byte(int32_t v) { return v < 0 ? 0u : v > 255 ? 255u : static_cast<uint32_t>(v); }

// The butterflies run in 64 bits: inputs are arbitrary 16-bit values from the stream, for which the
// reference decoder's 32-bit arithmetic could overflow.
void idct_row(int16_t* blk) {
    // blk[4] is scaled by 2048 because it enters the butterflies without a multiply by a W
    // constant and must match the 11-bit fixed point of the rotated terms.
    int64_t x1 = static_cast<int64_t>(blk[4]) * 2048;
    int64_t x2 = blk[6], x3 = blk[2], x4 = blk[1], x5 = blk[7], x6 = blk[5], x7 = blk[3];
    // DC-only shortcut; it gives exactly what the full path would, since (dc * 2048 + 128) >> 8 is
    // dc * 8.
    if ((x1 | x2 | x3 | x4 | x5 | x6 | x7) == 0) {
        int16_t v = wrap_i16(static_cast<int64_t>(blk[0]) * 8);
        for (int k = 0; k < 8; ++k) blk[k] = v;
        return;
    }
    // The +128 rounds the final >> 8 of every output.
    int64_t x0 = static_cast<int64_t>(blk[0]) * 2048 + 128;
    int64_t x8 = W7 * (x4 + x5);
    x4 = x8 + (W1 - W7) * x4;
    x5 = x8 - (W1 + W7) * x5;
    x8 = W3 * (x6 + x7);
    x6 = x8 - (W3 - W5) * x6;
    x7 = x8 - (W3 + W5) * x7;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2);
    x2 = x1 - (W2 + W6) * x2;
    x3 = x1 + (W2 - W6) * x3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    // 181 / 256 approximates 1 / sqrt(2); the +128 rounds the >> 8.
    x2 = (181 * (x4 + x5) + 128) >> 8;
    x4 = (181 * (x4 - x5) + 128) >> 8;
    // Row outputs keep a scale of 8 (3 fraction bits), which the column pass removes, so the
    // passes must run rows first.
    blk[0] = wrap_i16((x7 + x1) >> 8);
    blk[1] = wrap_i16((x3 + x2) >> 8);
    blk[2] = wrap_i16((x0 + x4) >> 8);
    blk[3] = wrap_i16((x8 + x6) >> 8);
    blk[4] = wrap_i16((x8 - x6) >> 8);
    blk[5] = wrap_i16((x0 - x4) >> 8);
    blk[6] = wrap_i16((x3 - x2) >> 8);
    blk[7] = wrap_i16((x7 - x1) >> 8);
}

void idct_column(int16_t* blk) {
    // The column pass works at scale 256: blk[4] and blk[0] are multiplied by 256, and the W
    // products are shifted right by 3 after each rotation to match.
    int64_t x1 = static_cast<int64_t>(blk[8 * 4]) * 256;
    int64_t x2 = blk[8 * 6], x3 = blk[8 * 2], x4 = blk[8 * 1], x5 = blk[8 * 7], x6 = blk[8 * 5], x7 = blk[8 * 3];
    if ((x1 | x2 | x3 | x4 | x5 | x6 | x7) == 0) {
        // DC-only shortcut, equal to the full path's (dc * 256 + 8192) >> 14. Example: a lone DC
        // of 80 becomes 640 in every row sample and (640 + 32) >> 6 = 10 in every pixel.
        int16_t v = idct_clip((static_cast<int64_t>(blk[0]) + 32) >> 6);
        for (int k = 0; k < 8; ++k) blk[8 * k] = v;
        return;
    }
    // 8192 is half of 1 << 14 and rounds the final shift.
    int64_t x0 = static_cast<int64_t>(blk[0]) * 256 + 8192;
    // The +4 rounds each following >> 3.
    int64_t x8 = W7 * (x4 + x5) + 4;
    x4 = (x8 + (W1 - W7) * x4) >> 3;
    x5 = (x8 - (W1 + W7) * x5) >> 3;
    x8 = W3 * (x6 + x7) + 4;
    x6 = (x8 - (W3 - W5) * x6) >> 3;
    x7 = (x8 - (W3 + W5) * x7) >> 3;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2) + 4;
    x2 = (x1 - (W2 + W6) * x2) >> 3;
    x3 = (x1 + (W2 - W6) * x3) >> 3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = (181 * (x4 + x5) + 128) >> 8;
    x4 = (181 * (x4 - x5) + 128) >> 8;
    // The >> 14 removes this pass's 256 scale, the row pass's 8 and the transform's 1/8
    // normalisation (2^8 * 2^3 * 2^3).
    blk[8 * 0] = idct_clip((x7 + x1) >> 14);
    blk[8 * 1] = idct_clip((x3 + x2) >> 14);
    blk[8 * 2] = idct_clip((x0 + x4) >> 14);
    blk[8 * 3] = idct_clip((x8 + x6) >> 14);
    blk[8 * 4] = idct_clip((x8 - x6) >> 14);
    blk[8 * 5] = idct_clip((x0 - x4) >> 14);
    blk[8 * 6] = idct_clip((x3 - x2) >> 14);
    blk[8 * 7] = idct_clip((x7 - x1) >> 14);
}

// Header fields are big-endian.
inline uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
inline uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// Applies a component's DC prediction: from the previous macroblock within a row, from the first
// macroblock of the previous row at the start of a row (which it then replaces).
inline int16_t predict_dc(FallbackPredictors* p, uint32_t component, int16_t difference, uint32_t column,
                          uint32_t row) {
    // The previous value is updated for every macroblock. The row-first value changes only in
    // column 0, so row 2's first macroblock predicts from row 1's first, not from the end of row
    // 1.
    int16_t dc;
    if (column > 0) {
        dc = wrap_i16(static_cast<int64_t>(difference) + p->previous[component]);
    } else {
        dc = row > 0 ? wrap_i16(static_cast<int64_t>(difference) + p->row_first[component]) : difference;
        p->row_first[component] = dc;
    }
    p->previous[component] = dc;
    return dc;
}

}  // namespace

void fallback_read_dc(CodecBitReader* reader, RunLevelList* list) {
    // Table K.3: 00 -> 0; 010..110 -> sizes 1..5; k ones and a zero (k = 3..8) -> size k + 3.
    uint32_t size;
    // The three peeked bits choose the code: 0 or 1 means the code starts with 00 and is only 2
    // bits long; 2..6 are the 3-bit codes 010..110; 7 (111) starts the run of ones.
    uint32_t head = codec_bits_peek(reader, 3);
    if (head < 2) {
        codec_bits_skip(reader, 2);
        list->dc = 0;
        return;
    }
    if (head < 7) {
        codec_bits_skip(reader, 3);
        size = head - 1;
    } else {
        uint32_t ones = 3;
        codec_bits_skip(reader, 3);
        while (ones < 9 && codec_bits_read(reader, 1) == 1) ++ones;
        // Nine ones without a terminating 0 is no valid code: the DC becomes 0 and the flag stops
        // AC reading in fallback_decode.
        if (ones == 9) {
            reader->error = 1;
            list->dc = 0;
            return;
        }
        size = ones + 3;
    }
    // The difference is the next `size` bits, decoded by codec_read_magnitude.
    list->dc = static_cast<int16_t>(codec_read_magnitude(reader, size));
}

void fallback_unzigzag(const RunLevelList* list, int16_t coefficients[64]) {
    // Zigzag-order staging: positions no pair reaches stay 0.
    int16_t zigzag[64] = {};
    zigzag[0] = list->dc;
    uint32_t p = 1;
    // p is the next zigzag position to fill; k bounds the walk to 64 list entries.
    for (uint32_t k = 0; k < 64 && p <= 63; ++k) {
        const RunLevelPair& pair = list->pairs[k];
        // (0, 0) ends the block.
        if (pair.run == 0 && pair.level == 0) break;
        // (15, 0) skips sixteen zero coefficients; a skip that carries p past 63 ends the loop.
        if (pair.run == 15 && pair.level == 0) {
            p += 16;
            continue;
        }
        uint32_t at = p + static_cast<uint32_t>(pair.run);
        // Codes that would pass the block's last position are dropped.
        if (at > 63) break;
        zigzag[at] = pair.level;
        p = at + 1;
    }
    // CODEC_ZIGZAG maps each zigzag index to its raster position.
    for (uint32_t z = 0; z < 64; ++z) coefficients[CODEC_ZIGZAG[z]] = zigzag[z];
}

void fallback_dequantize(uint32_t q, int16_t coefficients[64], uint32_t block_number) {
    // q & 7 keeps the row index in range for any q.
    const uint8_t* shifts = FALLBACK_SHIFT_TABLES[block_number >= 5 ? 1 : 0][q & 7];
    // The shift is done on the unsigned bit pattern and wrapped back to 16 bits, so negative
    // coefficients scale too; for example -3 shifted by 2 gives -12.
    for (uint32_t i = 0; i < 64; ++i)
        coefficients[i] =
            static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(coefficients[i]) << shifts[i]));
}

void fallback_inverse_dct(int16_t coefficients[64]) {
    // Rows must precede columns because the column pass expects the row pass's scale of 8.
    for (uint32_t r = 0; r < 8; ++r) idct_row(coefficients + 8 * r);
    for (uint32_t c = 0; c < 8; ++c) idct_column(coefficients + c);
}

void fallback_store_block(FallbackPlanes* planes, const int16_t samples[64], uint32_t block_number) {
    // Blocks 1 to 4 are the luma quadrants: bit 0 of (block - 1) picks the right half and bit 1
    // the bottom half, so block 3 lands at x 0, y 8.
    if (block_number >= 1 && block_number <= 4) {
        uint32_t x0 = (block_number - 1) & 1 ? 8 : 0;
        uint32_t y0 = (block_number - 1) & 2 ? 8 : 0;
        for (uint32_t y = 0; y < 8; ++y)
            std::memcpy(planes->luma + (y0 + y) * 16 + x0, samples + y * 8, 8 * sizeof(int16_t));
    } else if (block_number == 5) {
        std::memcpy(planes->i, samples, sizeof planes->i);
    } else if (block_number == 6) {
        std::memcpy(planes->q, samples, sizeof planes->q);
    }
}

void fallback_convert(const FallbackPlanes* planes, uint32_t mb_column, uint32_t mb_row, uint32_t width,
                      uint32_t height, uint8_t* pixels, uint32_t stride, bool alpha) {
    // w and h clip the last column and row of macroblocks at the image edge; for example width 40
    // at column 2 gives x0 = 32 and w = 8. The caller keeps x0 below width.
    uint32_t x0 = mb_column * 16;
    uint32_t y0 = mb_row * 16;
    uint32_t w = width - x0 < 16 ? width - x0 : 16;
    uint32_t h = height - y0 < 16 ? height - y0 : 16;
    for (uint32_t y = 0; y < h; ++y) {
        // Each pixel takes 4 bytes with alpha and 2 bytes (RGB565) without.
        uint8_t* out = pixels + static_cast<size_t>(y0 + y) * stride + static_cast<size_t>(x0) * (alpha ? 4 : 2);
        for (uint32_t x = 0; x < w; ++x) {
            int32_t Y = planes->luma[y * 16 + x];
            // Chroma is shared by each 2x2 group of luma samples.
            int32_t I = planes->i[(y >> 1) * 8 + (x >> 1)];
            int32_t Q = planes->q[(y >> 1) * 8 + (x >> 1)];
            // The NTSC YIQ inverse matrix in 1/32 steps.
            uint32_t r = clamp_byte(Y + ((31 * I + 20 * Q) >> 5));
            uint32_t g = clamp_byte(Y - ((9 * I + 21 * Q) >> 5));
            uint32_t b = clamp_byte(Y + ((55 * Q - 35 * I) >> 5));
            if (alpha) {
                codec_store_argb(out + x * 4, r, g, b, 255);
            } else {
                codec_store_rgb565(out + x * 2, codec_pack_rgb565(r, g, b));
            }
        }
    }
}

int32_t fallback_decode(const uint8_t* data, size_t size, EngineHeap* heap, CodecImage* out, WorkMeter* meter) {
    // out is zeroed first, so every error return leaves an empty image.
    std::memset(out, 0, sizeof *out);
    if (data == nullptr || size < FALLBACK_HEADER_SIZE) return CODEC_ERR_BAD_DATA;
    uint32_t width = be16(data + 4);
    uint32_t height = be16(data + 6);
    uint64_t alpha_offset = be32(data + 8);
    // Quality is bits 4 to 6 of header byte 12.
    uint32_t q = (data[12] >> 4) & 7;
    if (width == 0 || height == 0) return CODEC_ERR_BAD_DATA;

    // An alpha plane exists only when its offset lies inside the data; an offset at or past size
    // means none.
    bool alpha = size > alpha_offset;
    uint32_t stride = 0;
    uint8_t* pixels = codec_new_block_pixels(heap, width, height, alpha, &stride);
    if (pixels == nullptr) return CODEC_ERR_NO_MEMORY;

    CodecBitReader reader;
    // Reads past the data yield zero bits, so truncated data still decodes to the end of the
    // image.
    codec_bits_init(&reader, data + FALLBACK_HEADER_SIZE, size - FALLBACK_HEADER_SIZE);
    FallbackPredictors predictors = {};
    FallbackPlanes planes;
    RunLevelList list;
    int16_t block[64];
    // Counts round up: a width of 17 needs 2 macroblock columns.
    uint32_t mb_columns = (width + 15) / 16;
    uint32_t mb_rows = (height + 15) / 16;
    for (uint32_t row = 0; row < mb_rows; ++row) {
        for (uint32_t column = 0; column < mb_columns; ++column) {
            // Checked once per macroblock. On a stop the pixels are freed and out stays zeroed.
            if (meter != nullptr && !meter->step()) {
                heap_free_block(pixels);
                return CODEC_STOPPED;
            }
            // Block 1's reconstructed DC; blocks 2 to 4 code their DC as a difference from it.
            int16_t luma_dc = 0;
            for (uint32_t b = 1; b <= 6; ++b) {
                fallback_read_dc(&reader, &list);
                // After an invalid code the rest of the image is undefined: stop reading AC lists.
                if (reader.error == 0) {
                    block_read_ac(&reader, &list);
                } else {
                    // An empty list makes fallback_unzigzag write only the DC.
                    list.pairs[0] = {0, 0};
                }
                if (b == 1) {
                    luma_dc = predict_dc(&predictors, 0, list.dc, column, row);
                    list.dc = luma_dc;
                } else if (b <= 4) {
                    list.dc = wrap_i16(static_cast<int64_t>(list.dc) + luma_dc);
                } else {
                    list.dc = predict_dc(&predictors, b - 4, list.dc, column, row);
                }
                fallback_unzigzag(&list, block);
                fallback_dequantize(q, block, b);
                fallback_inverse_dct(block);
                fallback_store_block(&planes, block, b);
            }
            for (int16_t& sample : planes.luma) sample = static_cast<int16_t>(sample + 128);
            fallback_convert(&planes, column, row, width, height, pixels, stride, alpha);
        }
    }
    // The finishing step receives the meter and the alpha offset together with the pixel buffer.
    return codec_finish_block_image(data, size, alpha_offset, width, height, alpha, pixels, stride, out, meter);
}
