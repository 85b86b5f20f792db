// Real JPEG coding for tests, with libjpeg-turbo: an encoder for building bitmap fixtures (whole
// streams, or a tables-only stream plus an abbreviated image as DefineBits content carries them)
// and the host side of the engine's image requests (dithering off, as the host decoder runs).
#pragma once

#include <cstdint>
#include <vector>

#include "lumiq/hal.h"

namespace jpeg_codec {

// rgb: width * height * 3 bytes. Quality 1..100.
std::vector<uint8_t> encode(const std::vector<uint8_t>& rgb, int width, int height, int quality = 95);

// A tables-only stream (SOI, DQT, DHT, EOI) and the image without tables.
struct SplitStream {
    std::vector<uint8_t> tables;
    std::vector<uint8_t> image;
};
SplitStream encode_split(const std::vector<uint8_t>& rgb, int width, int height, int quality = 95);

// Host image decode: JPEG only. Tables (when given) are read first, then any tables-only streams
// at the front of the data, then the image. Output format 1 gives bytes blue, green, red, alpha
// (alpha 255); any other value RGB565 words with rows padded to an even pixel count. Pixels come
// from the request's allocator. 1 on success, 0 on failure (pixels may then be set, for the
// engine to free).
uint8_t decode(const _lqImageData* request, _lqDecodedImage* image);

}  // namespace jpeg_codec
