// Pixel-format drivers: every access of the renderer to target pixels goes through the PixelOps
// table of the target's format code. Spans inside the renderer are premultiplied Color16 values;
// the drivers convert them to and from stored pixels, fill and copy rectangles, sample bitmap rows
// for bitmap fills and pack solid colours.
//
// Format 1 is RGB565 (the host canvas of this system), format 12 is 0xAARRGGBB with straight
// alpha (32-bit canvases, bitmap caches, BitmapData drawing).
#pragma once

#include <cstdint>

#include "render/render_math.h"

struct Rasterizer;
struct RasterPaint;

constexpr uint16_t CANVAS_FORMAT_RGB565 = 1;
constexpr uint16_t CANVAS_FORMAT_ARGB32 = 12;

// A target the renderer draws into. The pixels are borrowed; rows are `stride` bytes apart.
struct CanvasDescriptor {
    int32_t width;
    int32_t height;
    void* pixels;
    int32_t stride;
    uint16_t format;
};

// Pixel rectangle, xmax and ymax exclusive.
struct PixelRect {
    int32_t xmin, ymin, xmax, ymax;
};

// Source description for the bitmap samplers (slots 6 to 8). Steps and positions are 16.16.
// width and height bound every read: positions outside the source are clamped to its edge
// pixels, so a fill matrix from content can never read outside the pixels.
struct PixelSampler {
    Fixed16 step_x;
    Fixed16 step_y;
    const void* pixels;
    const uint8_t* palette;  // 8-bit sources: 256 entries of r, g, b, x
    int32_t stride;          // bytes per source row
    int32_t width;
    int32_t height;
};

// Bitmap decoders that write the canvas format straight (lossless, LO and UC codecs). Their
// arguments belong to the decoders; a table without them holds null.
using PixelDirectDecode = int (*)(void* decoder_state, void* pixels, int32_t stride);

struct PixelOps {
    int32_t bytes_per_pixel;
    // Fills the rectangle (clipped to the target) with r, g, b; the 32-bit driver clears to 0
    // (transparent) when transparent is set.
    void (*fill_rect)(const CanvasDescriptor* target, const PixelRect* rect, uint8_t r, uint8_t g, uint8_t b,
                      int transparent);
    // Copies the rectangle (clipped to the target) from src to dst, both laid out as the target.
    void (*copy_rect)(const CanvasDescriptor* target, const PixelRect* rect, const void* src, void* dst);
    PixelDirectDecode decode_lossless;
    PixelDirectDecode decode_lo;
    PixelDirectDecode decode_uc;
    // Samplers: `count` pixels from the 16.16 position (written back advanced), stored in the target
    // format into `span` from element `offset`.
    void (*sample_palette8)(const PixelSampler* sampler, Point32* position, int32_t count, void* span, int32_t offset);
    void (*sample_rgb565)(const PixelSampler* sampler, Point32* position, int32_t count, void* span, int32_t offset);
    void (*sample_argb32)(const PixelSampler* sampler, Point32* position, int32_t count, void* span, int32_t offset);
    // The stored form of a premultiplied colour: RGB565 in both halves, or straight 0xAARRGGBB.
    uint32_t (*pack_color)(const Color16* color);
    // Writes the paint's packed colour (its kind data) into the current row, pixels [x0, x1).
    void (*solid_span)(RasterPaint* paint, int32_t x0, int32_t x1);
    // Current row [x0, x1) to premultiplied colours and back.
    void (*read_span)(Rasterizer* rasterizer, int32_t x0, int32_t x1, Color16* buffer);
    void (*write_span)(Rasterizer* rasterizer, int32_t x0, int32_t x1, const Color16* buffer);
    // Composites one premultiplied colour over pixel x of the current row.
    void (*blend_pixel)(Rasterizer* rasterizer, int32_t x, const Color16* color);
};

// The two tables, 32-bit directly after RGB565.
extern const PixelOps kPixelOpsTables[2];
extern const PixelOps& PixelOpsRgb565;
extern const PixelOps& PixelOps32;

// The table of a canvas format code; null for an unknown code.
const PixelOps* pixel_ops_for_format(uint16_t format);

// 5- and 6-bit channel expansion (high bits replicated).
extern const uint8_t kExpand5[32];
extern const uint8_t kExpand6[64];

inline uint16_t pixel_pack_565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>(((r & 0xF8u) << 8) | ((g & 0xFCu) << 3) | ((b & 0xFFu) >> 3));
}
inline Color16 pixel_expand_565(uint16_t v) {
    return Color16{kExpand5[v >> 11], kExpand6[(v >> 5) & 63u], kExpand5[v & 31u], 255};
}
// Stored 0xAARRGGBB to premultiplied and back.
Color16 pixel_read_argb32(uint32_t px);
uint32_t pixel_write_argb32(const Color16& c);
