// Lossless bitmaps (DefineBitsLossless and DefineBitsLossless2): zlib data inflated through the
// host into render copies, and the RGB565 direct copy for bitmaps exactly as wide as the canvas.
//
// Inflated layouts, as the content format defines them: format 3 is a colour table of n entries
// (red, green, blue, plus alpha with alpha) and one index byte per pixel, rows padded to a
// multiple of 4 bytes; format 4 is one big-endian 16-bit pixel per pixel, rows padded to an even
// pixel count; format 5 is alpha (unused without alpha), red, green, blue per pixel.
//
// A stream must inflate to exactly the size its header implies; any other length drops the bitmap
// (no render copy, tried again on the next use).
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/bitmap_character.h"

class WorkMeter;
struct lqCore;

// Lossless formats as stored in the bitmap's `extra` field.
constexpr uint8_t LOSSLESS_FORMAT_PALETTE = 3;
constexpr uint8_t LOSSLESS_FORMAT_RGB15 = 4;
constexpr uint8_t LOSSLESS_FORMAT_ARGB = 5;

// The inflated size of a lossless image: false when the format is not 3, 4 or 5 or the size is
// more than one engine block can hold.
bool lossless_expected_size(uint32_t width, uint32_t height, uint8_t format, uint32_t colours, bool with_alpha,
                            size_t* out);

// Render copy: `format_index` is the lossless format minus 3. Fills render copy, palette, stride,
// pixel kind and has-alpha of the bitmap (width and height come from the tag). The host inflates
// the data in one call; the walk over the pixels after it goes a piece at a time, each a step of
// `meter` (null: none), and one the meter ends leaves the bitmap without pixels.
void lossless_decode(const uint8_t* data, uint32_t size, uint8_t colour_byte, uint8_t format_index, bool with_alpha,
                     BitmapCharacter* bitmap, lqCore* player, WorkMeter* meter = nullptr);

// Direct copy: width x height RGB565 words, rows without padding. `format` is 3, 4 or 5. Each row
// is a step of `meter`, as above.
void lossless_decode_direct(const uint8_t* data, uint32_t size, uint8_t colour_byte, uint8_t format,
                            BitmapCharacter* bitmap, lqCore* player, WorkMeter* meter = nullptr);
