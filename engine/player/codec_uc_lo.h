// The engine's lossless bitmap containers (BitmapFormat 16): "UC" streams carry UCL NRV2E
// compressed pixels, "LO" streams LZO1X compressed pixels. Both hold direct-colour or palette
// images with an optional alpha plane; the compression is the libraries', the containers and
// pixel layouts are ours.
//
// Header (10 bytes): signature, a format byte (UC: pixel format 1..4; LO: not examined), the mode
// byte, width and height as little-endian u16, the palette colour count minus 1; then the body.
// A stream is complete when its body decompresses to exactly the expected length; only a complete
// stream carries the alpha plane (the last width * height bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/codec_image.h"

constexpr size_t UC_LO_HEADER_SIZE = 10;

// Width and height from a "UC" or "LO" header (the direct path's size test). False when the data
// is shorter than the header or has neither signature.
bool uc_lo_dimensions(const uint8_t* data, size_t size, uint16_t* width, uint16_t* height);

// Render copies. Return CODEC_OK, CODEC_ERR_BAD_DATA (short data, wrong signature, empty image),
// CODEC_ERR_UNSUPPORTED (UC pixel format outside 1..4, or direct colour with format 3) or
// CODEC_ERR_NO_MEMORY; CODEC_STOPPED when `meter` (null: none) ended the walk of the pixels, a step
// every few thousand of them.
int32_t uc_decode(const uint8_t* data, size_t size, EngineHeap* heap, CodecImage* out, WorkMeter* meter = nullptr);
int32_t lo_decode(const uint8_t* data, size_t size, EngineHeap* heap, CodecImage* out, WorkMeter* meter = nullptr);

// RGB565 direct copies for images exactly as wide as the canvas. CODEC_NOT_DIRECT when the stream
// is complete (it has an alpha plane and takes the render-copy path); the errors as above (UC:
// formats 1, 2 and 4 only, palette mode 1 and 2 only; byte 2 is not tested).
int32_t uc_decode_direct(const uint8_t* data, size_t size, EngineHeap* heap, CodecDirectImage* out,
                         WorkMeter* meter = nullptr);
int32_t lo_decode_direct(const uint8_t* data, size_t size, EngineHeap* heap, CodecDirectImage* out,
                         WorkMeter* meter = nullptr);
