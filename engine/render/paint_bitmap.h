// Bitmap paints: a region filled with the render copy of a BitmapCharacter seen through the inverse
// of its fill matrix, clipped (edge pixels extend outward) or repeated (tiled), with nearest-pixel
// or bilinear sampling and an optional colour transform applied through a lookup table.
//
// Positions inside the bitmap are 16.16 bitmap pixels. They are kept in 64 bits so that no fill
// matrix from content (far-away origins, huge or tiny scales, bitmaps up to 65535 pixels wide) can
// wrap them; every sampler read stays inside the render copy.
#pragma once

#include <cstdint>

#include "player/bitmap_character.h"
#include "render/rasterizer.h"
#include "runtime/geometry.h"

// Flag bits of a bitmap fill: the low two bits of the SWF fill type 0x40..0x43.
constexpr uint8_t BITMAP_FILL_CLIP = 0x1;  // clear: the bitmap repeats
constexpr uint8_t BITMAP_FILL_NO_SMOOTHING = 0x2;

// A position in the bitmap, 16.16 bitmap pixels.
struct BitmapPosition {
    int64_t u;
    int64_t v;
};

// What the samplers read. The palette is the bitmap's 256 entries of r, g, b, a (index kinds only).
struct BitmapSamplerState {
    Fixed16 du;  // bitmap step per canvas pixel along a row (inverse a, b)
    Fixed16 dv;
    const uint8_t* pixels;
    const uint8_t* palette;
    uint32_t stride;  // bytes per row; wider than 16 bits so wide 32-bit copies fit
    uint16_t width;
    uint16_t height;
    Rasterizer* rasterizer;
};

// Writes count premultiplied pixels from the position, advancing it by (du, dv) per pixel, and
// stores the final position back. No bounds checks: the caller keeps every touched pixel (and,
// for the bilinear ones, its right and lower neighbours, wrapped to column and row 0) inside.
using BitmapSampler = void (*)(const BitmapSamplerState* state, BitmapPosition* position, int32_t count, Color16* out);

constexpr int32_t BITMAP_SAMPLER_ROWS = 3;     // 0 smoothing not opaque, 1 smoothing opaque, 2 nearest
constexpr int32_t BITMAP_SAMPLER_COLUMNS = 5;  // pixel kinds 0..2; the last two are never chosen
extern const BitmapSampler SamplerTable[BITMAP_SAMPLER_ROWS][BITMAP_SAMPLER_COLUMNS];

// The kind data of a bitmap paint (engine heap). Owned by the paint once set up; the release
// gives back the colour table, the bitmap's paint-user count and the record.
struct BitmapFill {
    AffineMatrix matrix;   // bitmap pixels to the shape's twips
    AffineMatrix inverse;  // canvas pixels (16.16) to bitmap pixels (16.16)
    CxForm cxform;
    CxFormTable* table;  // pool 8, or null
    BitmapSamplerState state;
    BitmapSampler sampler;
    // The canvas driver's sampler for the pixel kind, used straight into the canvas row when
    // neither smoothing nor a colour table is in play.
    void (*direct_sampler)(const PixelSampler* sampler, Point32* position, int32_t count, void* span, int32_t offset);
    BitmapCharacter* bitmap;
    uint8_t flags;      // BITMAP_FILL_*
    uint8_t smoothing;  // 1: bilinear sampling
    uint8_t pixel_kind;
    // Inverse translation before it was brought into 32 bits (repeat: reduced by whole tiles;
    // clip: saturated), so positions far from the bitmap still land on the right edge or tile.
    int64_t origin_u;
    int64_t origin_v;
};

// Sets the paint up as a bitmap fill. flags: BITMAP_FILL_*; fill matrix: bitmap pixels to twips;
// render matrix: twips to sub-pixels at the rasterizer's quality. The bitmap is decoded when it
// has no render copy yet. A zero fill matrix, a bitmap without pixels or a failed allocation
// show the opaque solid (0, 0, 255); a fill matrix that collapses the bitmap onto a line, or a
// colour transform that makes it fully transparent, draws nothing.
void paint_setup_bitmap(RasterPaint* paint, uint8_t flags, BitmapCharacter* bitmap, const AffineMatrix& fill_matrix,
                        const AffineMatrix& render_matrix, const CxForm* cx);
// Builds fill->inverse (and the wide origin) from fill->matrix and the render matrix. Returns 0,
// or -1 when the combined matrix is singular (the inverse is left all zero).
int paint_set_bitmap_matrix(BitmapFill* fill, const Rasterizer* rasterizer, const AffineMatrix& render_matrix);

// The rasterizer's operations of a bitmap paint (RasterPaint contracts).
void bitmap_span(RasterPaint* paint, int32_t x1, int32_t x2, Color16* buffer);
void bitmap_span_blend(RasterPaint* paint, int32_t x1, int32_t x2, Color16* buffer);
void bitmap_pixel(RasterPaint* paint, int32_t x, int32_t y);
void bitmap_span_direct(RasterPaint* paint, int32_t x1, int32_t x2);
// Untransformed, clipped RGB565 bitmap on an RGB565 canvas: the row is copied as stored.
void bitmap_copy_rgb565(RasterPaint* paint, int32_t x1, int32_t x2);

// One bilinear sample at (u, v) that never reads outside the bitmap: neighbours beyond an edge
// give their weight to the edge pixel.
void sample_bilinear_clamped(const BitmapSamplerState* state, uint8_t pixel_kind, int64_t u, int64_t v, Color16* out);

// The samplers of SamplerTable.
void sample_bilinear_palette_alpha(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out);
void sample_bilinear_rgb565_alpha(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out);
void sample_bilinear_32_alpha(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out);
void sample_bilinear_palette(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out);
void sample_bilinear_rgb565(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out);
void sample_bilinear_32(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out);
void sample_nearest_palette(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out);
void sample_nearest_rgb565(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out);
void sample_nearest_32(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out);

// Weights (w00, w10, w01, w11) summing to 8, by (x fraction >> 13) * 8 + (y fraction >> 13).
extern const uint8_t BilinearWeights[64][4];
