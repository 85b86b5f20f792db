// Host-side image decoding: the body of the Windows CE host's compression_decodeImage operation,
// which the engine uses for JPEG bitmaps and for image files (BitmapData loading).
//
// The decoder is chosen by the first bytes of the data: FF D8 JPEG, 89 "PNG" PNG, "BM" BMP.
// Output formats (`_lqImageData::output_format`):
//   1   32-bit pixels, bytes blue, green, red, alpha, rows top-down, row bytes width x 4;
//   2   PNG only: 32-bit pixels, bytes red, green, blue, alpha, rows bottom-up, row bytes width x 4
//       (JPEG and BMP give RGB565 for it);
//   any other value: RGB565 little-endian words (red in the high bits), rows top-down; row bytes
//       width x 2, except JPEG, whose rows hold an even number of pixels (the pad is zero).
//
// Ownership: the pixel block comes from the request's allocator and belongs to the allocator's
// owner. On success `image` gets width, height, pixels and size. On failure the answer is 0;
// when the block was obtained before the failure, `image->pixels` names it so that its owner can
// give it back, and every other field of `image` is left as it was.
//
// The data is outside input: truncated or malformed streams answer 0, never read past `size`, and
// images whose pixel buffer would not fit the 32-bit size field (or whose width or height exceeds
// 16 bits) are refused before the allocator is asked.
#pragma once

#include <cstdint>

#include "lumiq/hal.h"

uint8_t hostimage_decode(const _lqImageData* request, _lqDecodedImage* image);

// The decoders behind hostimage_decode, for callers that already know the format.
uint8_t hostimage_decode_jpeg(const _lqImageData* request, _lqDecodedImage* image);
uint8_t hostimage_decode_png(const _lqImageData* request, _lqDecodedImage* image);
uint8_t hostimage_decode_bmp(const _lqImageData* request, _lqDecodedImage* image);
