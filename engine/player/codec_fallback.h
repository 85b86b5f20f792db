// The fallback codec: BitmapFormat 6 data without the VQE signature.
//
// An intra-only block-DCT codec of the baseline-JPEG family: 16x16 macroblocks of four luma and two
// chroma 8x8 blocks (4:2:0) in YIQ, DC differences in the fixed JPEG luminance DC code predicted
// from neighbouring macroblocks, AC coefficients in the fixed JPEG luminance AC code (the VQE
// codec's decoder), shift-only dequantisation with luma and chroma tables, the integer inverse DCT
// of the MPEG-2 reference decoder, and VQE's run-length alpha plane.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/codec_bits.h"
#include "player/codec_image.h"
#include "player/codec_vqe.h"

// Bytes before the entropy-coded macroblocks.
constexpr size_t FALLBACK_HEADER_SIZE = 13;

// Shift amounts per quality row (0..7) in raster order: [0] luma blocks, [1] the I and Q blocks.
extern const uint8_t FALLBACK_SHIFT_TABLES[2][8][64];

// DC predictors, all 0 at the start of the image: per component (luma block 1, I, Q) the value of
// the previous macroblock and of the first macroblock of the previous row.
struct FallbackPredictors {
    int16_t previous[3];
    int16_t row_first[3];
};

// One macroblock's working planes of signed samples.
struct FallbackPlanes {
    int16_t luma[16 * 16];
    int16_t i[8 * 8];
    int16_t q[8 * 8];
};

// Decodes a whole fallback stream into a render copy (RGB565, or 32-bit premultiplied with an
// alpha plane). Returns CODEC_OK, CODEC_ERR_BAD_DATA (data shorter than the header, empty image)
// or CODEC_ERR_NO_MEMORY. Damaged entropy data still decodes to the end of the image: after an
// invalid code the AC lists are no longer read.
// CODEC_STOPPED when `meter` (null: none) ended the walk, a step each macroblock.
int32_t fallback_decode(const uint8_t* data, size_t size, EngineHeap* heap, CodecImage* out,
                        WorkMeter* meter = nullptr);

// Steps, exposed for the tests.
// One DC difference (T.81 Table K.3) into list->dc; nine 1 bits set the reader's error flag.
void fallback_read_dc(CodecBitReader* reader, RunLevelList* list);
// The run/level list to 64 coefficients in raster order (positions not written are 0).
void fallback_unzigzag(const RunLevelList* list, int16_t coefficients[64]);
// Shifts by the luma (blocks 1-4) or chroma (blocks 5-6) row of quality q.
void fallback_dequantize(uint32_t q, int16_t coefficients[64], uint32_t block_number);
// 8x8 inverse DCT, rows then columns; samples land in -256..255.
void fallback_inverse_dct(int16_t coefficients[64]);
void fallback_store_block(FallbackPlanes* planes, const int16_t samples[64], uint32_t block_number);
void fallback_convert(const FallbackPlanes* planes, uint32_t mb_column, uint32_t mb_row, uint32_t width,
                      uint32_t height, uint8_t* pixels, uint32_t stride, bool alpha);
