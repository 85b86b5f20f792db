// VQE: the engine's own lossy bitmap format (BitmapFormat 6 data starting with "VQE").
//
// 16x16 macroblocks of four luma and two chroma 8x8 blocks (4:2:0): DC values as plain bytes in a
// table after the header, AC coefficients coded with the fixed JPEG luminance AC code in one
// MSB-first bit stream, shift-only dequantisation, an integer lifting inverse transform, BT.601
// YCbCr to RGB, and an optional run-length alpha plane at the end of the stream.
//
// The AC decoder, the JPEG magnitude extension and the alpha run list are shared with the
// fallback codec.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/codec_bits.h"
#include "player/codec_image.h"

// Bytes before the DC table: signature, variant, width, height, alpha offset, quality.
constexpr size_t VQE_HEADER_SIZE = 13;

struct RunLevelPair {
    int16_t run;
    int16_t level;
};

// One block's coefficients as decoded: the DC value, then (run, level) pairs closed by (0, 0).
// Room for the 63 AC positions of a block and the closing pair.
struct RunLevelList {
    int16_t dc;
    RunLevelPair pairs[64];
};

// Six blocks of 64 values (luma 0-3, Cb, Cr): coefficients, then samples after the transform.
struct VqeMacroblock {
    int16_t blocks[6][64];
};

// JPEG zig-zag order (T.81 Figure A.6): zig-zag index to raster position.
extern const uint8_t CODEC_ZIGZAG[64];
// Shift amounts per quality row (0..7) in raster order.
extern const uint8_t VQE_SHIFT_TABLE[8][64];

// True when the data begins with the VQE signature (the dispatcher's choice between the codecs).
bool vqe_has_signature(const uint8_t* data, size_t size);

// Decodes a whole VQE stream into a render copy: RGB565 without an alpha plane, 32-bit
// premultiplied with one. Returns CODEC_OK, CODEC_ERR_BAD_DATA (short header, empty image,
// quality above 7, DC table past the end of the data) or CODEC_ERR_NO_MEMORY; CODEC_STOPPED when
// `meter` (null: none) ended the walk, a step each macroblock and each run of the alpha list.
int32_t vqe_decode(const uint8_t* data, size_t size, EngineHeap* heap, CodecImage* out, WorkMeter* meter = nullptr);

// Reads AC codes up to the end-of-block code into list->pairs and closes the list. Returns 1; 0
// when a block carries more than 63 pairs (the reader's error flag is then set and the list closed
// at its last slot, so a malformed block never runs past the list).
int32_t block_read_ac(CodecBitReader* reader, RunLevelList* list);

// JPEG magnitude bits (T.81 F.2.2.1, EXTEND): `size` bits, negative when the top bit is 0. A size
// of 0 or above 11 sets the reader's error flag and yields 0.
int32_t codec_read_magnitude(CodecBitReader* reader, uint32_t size);

// Macroblock steps, exposed for the tests and the benchmark.
void vqe_decode_macroblock(CodecBitReader* reader, const uint8_t* dc_bytes, uint32_t q, VqeMacroblock* mb);
void vqe_dequantize(const RunLevelList* list, int16_t block[64], uint32_t q);
void vqe_inverse_transform(int16_t block[64]);
void vqe_convert_rgb565(uint32_t mb_column, uint32_t mb_row, const VqeMacroblock* mb, uint32_t width, uint32_t height,
                        uint8_t* pixels, uint32_t stride);
void vqe_convert_argb(uint32_t mb_column, uint32_t mb_row, const VqeMacroblock* mb, uint32_t width, uint32_t height,
                      uint8_t* pixels, uint32_t stride);

// Applies the alpha run list at data[offset..size) to a 32-bit render copy of width x height
// pixels: runs of (8-bit alpha, 4-bit count width n, n-bit count) in raster order, colours lowered
// to the alpha so they stay premultiplied. Stops at the last pixel, and when the list's data is
// used up (pixels not reached keep alpha 255). Each run is a step of `meter` (null: none): false
// once it ended the walk, the pixels then half done.
bool codec_apply_alpha_runs(const uint8_t* data, size_t size, size_t offset, uint32_t width, uint32_t height,
                            uint8_t* pixels, uint32_t stride, WorkMeter* meter = nullptr);

// The render copy both block-transform codecs (VQE, fallback) decode into: 32-bit pixels when the
// stream has an alpha list, RGB565 otherwise. Returns the engine-heap block and its row stride;
// null when no block of that size can be had.
uint8_t* codec_new_block_pixels(EngineHeap* heap, uint32_t width, uint32_t height, bool alpha, uint32_t* stride);

// Applies the alpha list at data[alpha_offset..size) when there is one, and hands the render copy
// over to `out`: CODEC_OK, or CODEC_STOPPED when `meter` ended the list's walk (the pixels are
// then freed and `out` keeps none).
int32_t codec_finish_block_image(const uint8_t* data, size_t size, uint64_t alpha_offset, uint32_t width,
                                 uint32_t height, bool alpha, uint8_t* pixels, uint32_t stride, CodecImage* out,
                                 WorkMeter* meter = nullptr);
