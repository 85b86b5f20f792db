// Decoding dispatch of bitmap characters: the first use of a bitmap's pixels decodes its stored
// data, by format code, into a render copy (or, for backgrounds exactly as wide as the canvas,
// into an RGB565 direct copy), raw formats are used in place, and the decoded caches can be
// dropped at any time and are rebuilt on the next use. Also the type-0 entries of the dictionary's
// destroy and bounds tables and the clamped pixel fetch of the bitmap samplers.
//
// Decoding never fails loudly: a bitmap that cannot be decoded keeps null pointers and is drawn
// without pixels. Running out of engine memory during a decode asks the host (notification 5)
// whether the player goes on without the bitmap.
#pragma once

#include <cstdint>

#include "player/bitmap_character.h"
#include "runtime/geometry.h"

struct DisplayObject;
struct MovieStream;
struct StageContext;
class WorkMeter;
struct lqCore;

enum BitmapDecodeMode : int32_t {
    BITMAP_DECODE_RENDER = 0,  // fill the render copy
    BITMAP_DECODE_DIRECT = 1,  // fill the canvas-width RGB565 direct copy
};

// Arguments of a direct decoder. The direct decoders have the renderer's direct-decode slot shape
// (state, pixels, stride): the state is this record, and the two target arguments are unused
// because each decoder allocates the bitmap's direct copy itself.
struct BitmapDirectRequest {
    const uint8_t* data;
    uint32_t size;
    uint8_t colour_byte;      // lossless: colour-table size minus 1
    uint8_t lossless_format;  // lossless: 3, 4 or 5
    BitmapCharacter* bitmap;
    lqCore* player;
    WorkMeter* meter;  // the decode's look at the CPU-time net
};
using BitmapDirectDecode = int (*)(void* request, void* pixels, int32_t stride);

// Entries for the RGB565 pixel driver's direct-decode slots; each answers 0.
int bitmap_direct_decode_lossless(void* request, void* pixels, int32_t stride);
int bitmap_direct_decode_lo(void* request, void* pixels, int32_t stride);
int bitmap_direct_decode_uc(void* request, void* pixels, int32_t stride);

// What the direct path needs of the renderer, which sits above the player core: the canvas size
// and the direct decoders of the canvas format (null where the format has none, as the 32-bit
// canvas).
struct BitmapCanvasInfo {
    int32_t width;
    int32_t height;
    BitmapDirectDecode decode_lossless;
    BitmapDirectDecode decode_lo;
    BitmapDirectDecode decode_uc;
};
// False when the player has no canvas. The renderer installs it once; without it the direct
// path does nothing.
using BitmapCanvasQuery = bool (*)(lqCore* player, BitmapCanvasInfo* out);
void bitmap_decode_set_canvas_query(BitmapCanvasQuery query);

// Decodes the bitmap into its render copy (BITMAP_DECODE_RENDER) or direct copy
// (BITMAP_DECODE_DIRECT) unless the player is aborted or that copy exists already.
void bitmap_decode_character(BitmapCharacter* bitmap, int32_t mode, lqCore* player);

// Type-0 entries of the dictionary's tables. Destroy frees the caches and, when the record owns
// it, the data; the record itself stays the dictionary's. Bounds are {0, 0, width, height} in
// twips.
void bitmap_destroy(CharacterRecord* character);
void bitmap_bounds(const CharacterRecord* character, BoundsRect* out, DisplayObject* instance);

// Frees the render copy (unless it is the data), the direct copy and the palette; the data stays.
void bitmap_free_pixels(BitmapCharacter* bitmap);

// Cache release: every bitmap of the movie's dictionary (resp. of every movie of the stage) whose
// lock count is 0 loses its decoded pixels. The stage form has the shape of the player's
// free_bitmap_caches content hook.
void bitmap_free_movie_caches(MovieStream* movie);
void bitmap_free_stage_caches(StageContext* stage);

// The render-copy pixel at (x, y), both clamped into the bitmap, as red, green, blue, alpha in
// 0..255 (32-bit copies still premultiplied). Zeros when the bitmap has no render copy.
void bitmap_fetch_pixel_clamped(const BitmapCharacter* bitmap, int32_t x, int32_t y, uint16_t out[4]);
