// Gradient paints: linear, radial and focal radial fills with pad, reflect and repeat spread and
// RGB or linear-RGB interpolation. Every gradient draws from a 257-entry premultiplied colour
// ramp; gradients with equal stops share one ramp through the rasterizer's gradient cache.
//
// Ramp positions: the gradient square (-16384..16384 in both axes) maps to ramp positions
// 0..256 (linear: across x; radial: the circle of radius 16384 to 256).
#pragma once

#include <cstdint>

#include "render/rasterizer.h"
#include "runtime/geometry.h"

struct RuntimeContext;

// SWF fill-style type codes.
constexpr int32_t GRADIENT_KIND_LINEAR = 0x10;
constexpr int32_t GRADIENT_KIND_RADIAL = 0x12;
constexpr int32_t GRADIENT_KIND_FOCAL = 0x13;

constexpr uint8_t GRADIENT_SPREAD_PAD = 0;
constexpr uint8_t GRADIENT_SPREAD_REFLECT = 1;
constexpr uint8_t GRADIENT_SPREAD_REPEAT = 2;

constexpr uint8_t GRADIENT_INTERPOLATION_RGB = 0;
constexpr uint8_t GRADIENT_INTERPOLATION_LINEAR_RGB = 1;

constexpr uint32_t GRADIENT_MAX_ENTRIES = 15;
constexpr uint32_t GRADIENT_RAMP_SIZE = 257;

// The stops and settings of a gradient, laid out as the drawing API's gradient commands carry
// them, so that they copy into a record whole.
struct GradientStops {
    uint8_t colors[GRADIENT_MAX_ENTRIES][4];  // r, g, b, a, straight alpha
    uint8_t ratios[GRADIENT_MAX_ENTRIES];     // ramp position 0..255 of each entry
    uint8_t focal;                            // 1 for a focal gradient
    uint8_t spread;                           // GRADIENT_SPREAD_*
    uint8_t spare;
    int16_t focal_ratio;    // ratio x 256
    uint8_t interpolation;  // GRADIENT_INTERPOLATION_*
    uint8_t count;          // entries used, 1..15
};

// Reference-counted colour ramp (pool 7): positions 0..256, premultiplied r, g, b, a.
struct GradientRamp {
    uint32_t references;
    uint8_t entries[GRADIENT_RAMP_SIZE][4];
};

// A gradient paint's kind data (pool 9, gradient_record_alloc). Owned by its paint once set up:
// paint_release gives the record and its ramp reference back.
struct GradientFill {
    int32_t kind;          // GRADIENT_KIND_*
    AffineMatrix matrix;   // gradient square to the shape's twips
    AffineMatrix inverse;  // 256 x pixel position to 256 x gradient-square position
    GradientStops stops;
    GradientRamp* ramp;
};

// Sets the paint up as a gradient of that kind (the fill-style code). The record (filled with its
// stops by the caller) becomes the paint's; the gradient matrix maps the gradient square into
// twips, the render matrix twips into sub-pixels. A colour transform with flags is applied to the
// stops. The caller sets not_opaque beforehand when some stop's alpha is below 255. Without a
// record or a ramp the paint becomes the opaque solid (0, 0, 255) and a given record goes back
// to its pool.
void paint_setup_gradient(RasterPaint* paint, int32_t kind, GradientFill* record, const AffineMatrix& gradient_matrix,
                          const AffineMatrix& render_matrix, const CxForm* cx);
// A set-up gradient paint drawn with another render matrix (a moved shape): the inverse is made
// again as paint_setup_gradient makes it. Other paints are left alone.
void paint_gradient_place(RasterPaint* paint, const AffineMatrix& render_matrix);
// The first cached record with equal interpolation, count, ratios and colours; null otherwise.
GradientFill* gradient_cache_find(const Rasterizer* rasterizer, const GradientFill* record);
// Builds the ramp of the stops (RGB or linear-RGB interpolation, premultiplied).
void gradient_ramp_build(const GradientStops& stops, GradientRamp* ramp);

// The padded radial ramp index k of a squared distance d2 (< 2^16) in the rasterizer's table of
// squares s[v] = min(v * v, 65535): s[k] <= d2 <= s[k + 1]. Where d2 is some s[m] and both m - 1
// and m qualify, the guess (the pixel before's index plus its change) picks m when it is m or
// more, so that a span keeps the side it came from.
int32_t gradient_radius_index(uint32_t d2, int32_t guess);

// The rasterizer's operations of a gradient paint (RasterPaint contracts).
void gradient_span(RasterPaint* paint, int32_t x1, int32_t x2, Color16* buffer);
void gradient_span_blend(RasterPaint* paint, int32_t x1, int32_t x2, Color16* buffer);
void gradient_pixel(RasterPaint* paint, int32_t x, int32_t y);
void gradient_span_direct(RasterPaint* paint, int32_t x1, int32_t x2);

// The sRGB transfer curve as byte tables (linear-RGB interpolation).
extern const uint8_t kSrgbToLinear[256];
extern const uint8_t kLinearToSrgb[256];
