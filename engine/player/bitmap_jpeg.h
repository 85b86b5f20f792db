// JPEG bitmaps: DefineBits (the movie's shared JPEGTables), DefineBitsJPEG2 and DefineBitsJPEG3
// (a zlib alpha plane after the JPEG part), decoded by the host's image decoder into engine-heap
// pixels that become the render copy.
#pragma once

#include <cstdint>

#include "player/bitmap_character.h"

class WorkMeter;
struct lqCore;

// `data` may be rewritten in place: a stream that begins FF D9 FF D8 (an empty image in front of
// the real one, as some encoders write it) is turned into FF D8 FF D9 and stays so. With alpha,
// `alpha_offset` is the JPEG part's length and the zlib alpha plane runs from there to `size`. The
// host decodes the JPEG part in one call; the alpha plane's rows are applied a step of `meter` (null:
// none) each, and a walk the meter ends leaves the bitmap without pixels.
void jpeg_decode(uint8_t* data, uint32_t size, bool with_alpha, uint32_t alpha_offset, BitmapCharacter* bitmap,
                 lqCore* player, WorkMeter* meter = nullptr);

// DefineBits: the image data without tables, decoded with the owner movie's tables.
void jpeg_decode_shared_tables(const uint8_t* data, uint32_t size, const uint8_t* tables, uint32_t tables_size,
                               BitmapCharacter* bitmap, lqCore* player);
