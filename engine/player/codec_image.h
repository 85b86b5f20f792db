// What the engine's own bitmap codecs (VQE, fallback, UC, LO) hand back to the bitmap decoding
// dispatcher: decoded pixels in one of the three render-copy pixel kinds, with the fields a
// BitmapCharacter takes over unchanged, and the RGB565 direct copy for full-canvas-width images.
//
// Ownership: on success the pixel block and the palette are engine-heap blocks that belong to the
// caller (free them with heap_free_block, or codec_image_release); on any failure the decoder has
// freed everything it allocated and leaves both pointers null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/heap.h"

class WorkMeter;

// Results of the codec entry points: the engine's integer codes.
enum CodecResult : int32_t {
    CODEC_OK = 0,
    // The direct decoders only: the stream has an alpha plane, so it takes the render-copy path.
    CODEC_NOT_DIRECT = 1,
    CODEC_ERR_BAD_DATA = -8,
    CODEC_ERR_NO_MEMORY = -13,
    CODEC_ERR_UNSUPPORTED = -17,
    // The CPU-time net ended the decode (its meter): everything it made is freed.
    CODEC_STOPPED = -19,
};

// Render-copy pixel kinds.
enum : uint8_t {
    PIXEL_KIND_INDEX8 = 0,  // one palette index per byte
    PIXEL_KIND_RGB565 = 1,  // little-endian 16-bit words, red in bits 11-15
    PIXEL_KIND_ARGB32 = 2,  // bytes blue, green, red, alpha; colours premultiplied by alpha
};

// A palette block: colour count, then room for all 256 entries (red, green, blue, alpha), so any
// index byte names an entry; entries past the count are zero (transparent black).
struct BitmapPalette {
    uint16_t count;
    uint8_t entries[256][4];
};

struct CodecImage {
    uint16_t width;
    uint16_t height;
    uint32_t stride;         // bytes per row of pixels
    uint8_t pixel_kind;      // PIXEL_KIND_*
    uint8_t has_alpha;       // 1 when the alpha of the pixels (or of the palette) is meaningful
    void* pixels;            // engine-heap block of height * stride bytes
    BitmapPalette* palette;  // engine-heap block for PIXEL_KIND_INDEX8, else null
};

// RGB565 image with rows exactly width words long, for the full-canvas-width background blit.
struct CodecDirectImage {
    uint16_t width;
    uint16_t height;
    uint16_t* pixels;  // engine-heap block of at least width * height words
};

inline void codec_image_release(CodecImage* image) {
    heap_free_block(image->pixels);
    heap_free_block(image->palette);
    image->pixels = nullptr;
    image->palette = nullptr;
}

// Premultiplies a red, green, blue, alpha quadruple in place: alpha 255 keeps it, alpha 0 clears
// the colours, otherwise each colour c becomes c * (alpha + 1) >> 8.
inline void rgba_premultiply(uint8_t quad[4]) {
    uint32_t a = quad[3];
    if (a == 255) return;
    for (int i = 0; i < 3; ++i) quad[i] = static_cast<uint8_t>(a == 0 ? 0 : (quad[i] * (a + 1)) >> 8);
}

// Byte sizes of decoder output, computed in 64 bits; anything no engine-heap block can hold is
// refused before it is asked for.
inline bool codec_block_size(uint64_t bytes, size_t* out) {
    if (bytes == 0 || bytes >= HEAP_MAX_REQUEST) return false;
    *out = static_cast<size_t>(bytes);
    return true;
}

// Stores a 32-bit render-copy pixel (bytes blue, green, red, alpha) and an RGB565 word.
inline void codec_store_argb(uint8_t* at, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    at[0] = static_cast<uint8_t>(b);
    at[1] = static_cast<uint8_t>(g);
    at[2] = static_cast<uint8_t>(r);
    at[3] = static_cast<uint8_t>(a);
}
inline void codec_store_rgb565(uint8_t* at, uint32_t word) {
    at[0] = static_cast<uint8_t>(word);
    at[1] = static_cast<uint8_t>(word >> 8);
}
inline uint32_t codec_pack_rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
}
