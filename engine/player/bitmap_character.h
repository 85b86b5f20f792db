// The bitmap character: a bitmap as a definition tag stored it (compressed or raw) with its decoded
// caches, and the same record at the head of every BitmapData pixel store. Decoding, release and
// bounds of the type live with the decoding dispatcher; this header holds the record and the
// format codes that both users share.
//
// Ownership: every pointer is an engine-heap block. The render copy may be the data itself (raw
// kinds); it, the direct copy and the palette are caches that may be dropped and rebuilt. The data
// is freed with the record only when owns_data is 1.
#pragma once

#include <cstdint>

#include "player/codec_image.h"
#include "player/dictionary.h"

// Format codes of the `format` field.
enum BitmapFormat : uint8_t {
    BITMAP_FORMAT_JPEG_SHARED_TABLES = 1,  // DefineBits
    BITMAP_FORMAT_JPEG = 2,                // DefineBitsJPEG2
    BITMAP_FORMAT_JPEG_ALPHA = 3,          // DefineBitsJPEG3
    BITMAP_FORMAT_VQE = 6,                 // own tag 513: VQE, else the fallback codec
    BITMAP_FORMAT_LOSSLESS = 11,           // DefineBitsLossless
    BITMAP_FORMAT_LOSSLESS_ALPHA = 12,     // DefineBitsLossless2
    BITMAP_FORMAT_UC_LO = 16,              // own tags 570 and 573
    BITMAP_FORMAT_UC_LO_READING = 17,      // only while the tag is read
    BITMAP_FORMAT_RGB565 = 18,             // own tag 571; RGB565 BitmapData stores
    BITMAP_FORMAT_UNDECODED = 50,          // own tags 575 and 576: no pixel buffer
    BITMAP_FORMAT_UNDECODED_READING = 51,  // only while the tag is read
    BITMAP_FORMAT_ARGB_OPAQUE = 100,       // raw 32-bit, opaque
    BITMAP_FORMAT_ARGB = 101,              // raw 32-bit, straight alpha
    BITMAP_FORMAT_DISPOSED = 255,          // a disposed BitmapData store
};

struct BitmapCharacter {
    CharacterRecord header;  // type CHARACTER_BITMAP
    void* data;              // as stored: compressed stream or raw pixels
    uint32_t data_size;      // bytes at data
    uint16_t width;
    uint16_t height;
    // JPEG with alpha: bytes of the JPEG part. Lossless: colour-table size minus 1 in the low
    // byte, the lossless format (3, 4, 5) in the next.
    uint32_t extra;
    uint8_t format;  // BitmapFormat
    uint8_t owns_data;
    uint8_t keyed;           // raw RGB565: the colour key applies
    uint32_t colour_key;     // raw RGB565: the transparent RGB565 value
    int16_t lock_count;      // while nonzero the cache release skips this bitmap
    uint8_t has_alpha;       // the render copy has meaningful alpha
    uint8_t pixel_kind;      // PIXEL_KIND_* of the render copy
    BitmapPalette* palette;  // PIXEL_KIND_INDEX8 only
    void* render_copy;
    uint32_t stride;         // bytes per row of the render copy
    uint16_t* direct_copy;   // RGB565, exactly the canvas width when it was made
    uint16_t direct_width;   // the direct copy's size: a codec image's size is known only once
    uint16_t direct_height;  // decoded, and the canvas may have changed since
};
