/*
 * Gradient paints: a 257-entry premultiplied colour ramp (indices 0..256) is built from a record's
 * stops, interpolated in sRGB or in linear RGB, and each canvas pixel is mapped through the
 * record's inverse matrix into the gradient square, where its position becomes a ramp index.
 * paint_setup_gradient must run first: it places the inverse, installs the span, pixel and direct
 * operations, and takes a ramp with equal stops from the rasterizer's cache or builds a new one.
 * paint_gradient_place re-places the inverse for a new render matrix. Linear, radial and focal
 * indices all pass through spread_index before lookup. gradient_release drops the ramp reference,
 * freeing the ramp at zero, and takes the record out of the cache.
 */
#include "render/paint_gradient.h"

#include <cmath>
#include <cstring>

#include "player/codec_image.h"
#include "render/pixel_driver.h"
#include "render/raster_paint.h"
#include "runtime/heap.h"
#include "runtime/pool.h"
#include "runtime/runtime_context.h"

// Ramps and records are pool items, so a struct that grows past its pool's item size fails the
// build instead of overrunning the item.
static_assert(sizeof(GradientRamp) <= runtime_pool_layout(POOL_GRADIENT_RAMP).item_size, "GradientRamp outgrew pool 7");
static_assert(sizeof(GradientFill) <= runtime_pool_layout(POOL_SHAPE_GRADIENT).item_size,
              "GradientFill outgrew pool 9");

// IEC 61966-2-1 transfer curve scaled to 0..255 and truncated; the top of the decoding table sits
// just under 255, as the device's table did.
const uint8_t kSrgbToLinear[256] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   1,   1,   1,   1,   1,   1,
    2,   2,   2,   2,   2,   2,   2,   3,   3,   3,   3,   3,   4,   4,   4,   4,   4,   5,   5,   5,   5,   6,
    6,   6,   6,   7,   7,   7,   8,   8,   8,   9,   9,   9,   10,  10,  10,  11,  11,  11,  12,  12,  13,  13,
    13,  14,  14,  15,  15,  16,  16,  16,  17,  17,  18,  18,  19,  19,  20,  20,  21,  22,  22,  23,  23,  24,
    24,  25,  26,  26,  27,  27,  28,  29,  29,  30,  31,  31,  32,  33,  33,  34,  35,  36,  36,  37,  38,  38,
    39,  40,  41,  42,  42,  43,  44,  45,  46,  47,  47,  48,  49,  50,  51,  52,  53,  54,  55,  55,  56,  57,
    58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  70,  71,  72,  73,  74,  75,  76,  77,  78,  80,  81,
    82,  83,  84,  85,  87,  88,  89,  90,  92,  93,  94,  95,  97,  98,  99,  101, 102, 103, 105, 106, 107, 109,
    110, 112, 113, 114, 116, 117, 119, 120, 122, 123, 125, 126, 128, 129, 131, 132, 134, 135, 137, 139, 140, 142,
    144, 145, 147, 148, 150, 152, 153, 155, 157, 159, 160, 162, 164, 166, 167, 169, 171, 173, 175, 176, 178, 180,
    182, 184, 186, 188, 190, 192, 193, 195, 197, 199, 201, 203, 205, 207, 209, 211, 213, 215, 218, 220, 222, 224,
    226, 228, 230, 232, 235, 237, 239, 241, 243, 245, 248, 250, 252, 254,
};
const uint8_t kLinearToSrgb[256] = {
    0,   12,  21,  28,  33,  38,  42,  46,  49,  52,  55,  58,  61,  63,  66,  68,  70,  73,  75,  77,  79,  81,
    82,  84,  86,  88,  89,  91,  93,  94,  96,  97,  99,  100, 102, 103, 104, 106, 107, 109, 110, 111, 112, 114,
    115, 116, 117, 118, 120, 121, 122, 123, 124, 125, 126, 127, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138,
    139, 140, 141, 142, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 151, 152, 153, 154, 155, 156, 157, 157,
    158, 159, 160, 161, 161, 162, 163, 164, 165, 165, 166, 167, 168, 168, 169, 170, 171, 171, 172, 173, 174, 174,
    175, 176, 176, 177, 178, 179, 179, 180, 181, 181, 182, 183, 183, 184, 185, 185, 186, 187, 187, 188, 189, 189,
    190, 191, 191, 192, 193, 193, 194, 194, 195, 196, 196, 197, 197, 198, 199, 199, 200, 201, 201, 202, 202, 203,
    204, 204, 205, 205, 206, 206, 207, 208, 208, 209, 209, 210, 210, 211, 212, 212, 213, 213, 214, 214, 215, 215,
    216, 217, 217, 218, 218, 219, 219, 220, 220, 221, 221, 222, 222, 223, 223, 224, 224, 225, 226, 226, 227, 227,
    228, 228, 229, 229, 230, 230, 231, 231, 232, 232, 233, 233, 234, 234, 235, 235, 236, 236, 237, 237, 237, 238,
    238, 239, 239, 240, 240, 241, 241, 242, 242, 243, 243, 244, 244, 245, 245, 245, 246, 246, 247, 247, 248, 248,
    249, 249, 250, 250, 251, 251, 251, 252, 252, 253, 253, 254, 254, 255,
};

namespace {

// Temporary spans: the rasterizer's pieces are at most 256 pixels.
constexpr int32_t kGradientChunk = 256;
// The cache grows by this many slots whenever it is full.
constexpr uint32_t kCacheGrowth = 16;

// A 16.16 multiply rounded to nearest: v = 3, t = 0x8000 (one half) gives (98304 + 32768) >> 16 =
// 2.
inline int64_t mul16(int64_t v, int64_t t) { return (v * t + 0x8000) >> 16; }

// The comparison is done in 64 bits, so values outside int32 saturate rather than wrap.
inline int32_t clamp_i32(int64_t v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// Spread of a raw ramp index. Repeat gives 0..255 in spans; the pixel operation keeps 256.
int32_t spread_index(int64_t i, uint8_t spread, bool pixel_op) {
    // Reflect folds over a period of 512: i = -10 gives m = 502 and so 10, and i = 300 gives 212.
    // Repeat in spans wraps into 0..255 (256 gives 0, -1 gives 255). The pixel operation keeps 256
    // for 256 and 512, and maps 257 to 1. Any other spread clamps to 0..256.
    switch (spread) {
        case GRADIENT_SPREAD_REFLECT: {
            const int64_t m = ((i % 512) + 512) % 512;
            return static_cast<int32_t>(m <= 256 ? m : 512 - m);
        }
        case GRADIENT_SPREAD_REPEAT:
            if (pixel_op) {
                if (i < 0) return static_cast<int32_t>(((i % 256) + 256) % 256);
                if (i > 256) return static_cast<int32_t>((i - 1) % 256 + 1);
                return static_cast<int32_t>(i);
            }
            return static_cast<int32_t>(((i % 256) + 256) % 256);
        default:
            return clamp_i32(i, 0, 256);
    }
}

// index must be 0..256; the entries are already premultiplied by gradient_ramp_build.
inline Color16 ramp_color(const GradientRamp* ramp, int32_t index) {
    const uint8_t* e = ramp->entries[index];
    return Color16{e[0], e[1], e[2], e[3]};
}

// Gradient-square position (x 256) of pixel (x, y) and the steps per pixel along the row.
struct RowStart {
    // gx and gy are in units of 1/256 of a gradient-square twip; the steps are how far one pixel
    // to the right moves them.
    int64_t gx, gy;
    int64_t step_x, step_y;
};

RowStart row_start(const GradientFill* g, int32_t x, int32_t y) {
    const AffineMatrix& m = g->inverse;
    // Pixel coordinates are scaled by 256 to match the inverse that place_gradient builds from
    // 1/256-unit translations.
    const int64_t px = static_cast<int64_t>(x) * 256, py = static_cast<int64_t>(y) * 256;
    // One pixel is 256 input units, so its step is mul16(256, a), which is a >> 8 without the
    // rounding.
    return RowStart{mul16(px, m.a) + mul16(py, m.c) + m.tx, mul16(px, m.b) + mul16(py, m.d) + m.ty,
                    static_cast<int64_t>(m.a >> 8), static_cast<int64_t>(m.b >> 8)};
}

// The square's edges at ±16384 twips are ±2^22 here. Adding 2^22 and shifting right by 15 maps
// them to 0 and 256, so the centre gx = 0 gives 128.
int64_t linear_index(int64_t gx) { return (gx + 0x400000) >> 15; }

// Keeps fixed16_hypot's product inside 32 bits; such points are far outside any ramp anyway.
constexpr int64_t kHypotInputLimit = int64_t{1} << 30;

// The inputs are clamped to ±2^30 before the hypot. The result is shifted right by 14, the same
// scale as squared_index's per-axis shift.
int32_t hypot_index(int64_t gx, int64_t gy) {
    const Fixed16 h = fixed16_hypot(clamp_i32(gx, -kHypotInputLimit, kHypotInputLimit),
                                    clamp_i32(gy, -kHypotInputLimit, kHypotInputLimit));
    return h >> 14;
}

// The squared ramp distance of a gradient-square position, saturated to the table's last entry.
uint32_t squared_index(int64_t gx, int64_t gy) {
    // At the circle's edge, gx = 2^22 gives kx = 256 and a sum of 65536, which saturates to 65535.
    const int64_t kx = gx >> 14, ky = gy >> 14;
    const int64_t sum = kx * kx + ky * ky;  // |k| <= 2^50: the sum cannot overflow
    return static_cast<uint32_t>(sum > 65535 ? 65535 : sum);
}

// The padded radial index of one position, the k with k^2 <= d2 <= (k + 1)^2 (squares[k] and
// squares[k + 1], the last one saturated): only where d2 is a square, and both neighbours
// qualify, is the fixed-point hypot taken as the guess that decides between them. Edge pixels
// and the first pixel of each span take it so; the span's later pixels guess from their
// neighbour.
int32_t radial_pad_index(const uint16_t* squares, int64_t gx, int64_t gy) {
    // Without a guess, gradient_radius_index gives the lower root at an exact square, so d2 = 100
    // gives k = 9. The k < 256 test keeps squares[k + 1] inside the table.
    const uint32_t d2 = squared_index(gx, gy);
    const int32_t k = gradient_radius_index(d2, 0);  // below a square, the lower of the two
    // d2 equals the next square exactly, so the hypot guess decides: at d2 = 100, a hypot index of
    // 10 or more picks 10, and anything less picks 9.
    if (k < 256 && d2 == squares[k + 1]) return gradient_radius_index(d2, hypot_index(gx, gy));
    return k;
}

// Positions are divided by 16384, so the circle's radius becomes 256 and r2 is its square. X is
// measured from the focal point (f, 0), and t is the ramp index along the ray from that point. A
// negative discriminant is taken as a root of 0.
int64_t focal_index(const GradientFill* g, int64_t gx, int64_t gy) {
    const float f = static_cast<float>(g->stops.focal_ratio);
    const float r2 = 65536.0f;
    const float X = static_cast<float>(gx) / 16384.0f - f;
    const float Y = static_cast<float>(gy) / 16384.0f;
    const float denom = r2 - f * f;
    const float d = denom * Y * Y + r2 * X * X;
    const float t = ((d >= 0.0f ? std::sqrt(d) : 0.0f) + X * f) / denom * 256.0f;
    // A focal point on or beyond the circle divides by zero: the index then lies at the far end
    // of the ramp, and a NaN or infinity must not reach an integer conversion.
    if (std::isnan(t)) return 0;
    // The negated comparisons also catch the infinities. Limiting t to ±2e9 keeps the cast
    // defined, and spread_index folds such large indices anyway.
    if (!(t < 2.0e9f)) return 2000000000;
    if (!(t > -2.0e9f)) return -2000000000;
    return static_cast<int64_t>(t);
}

// count colours of the gradient from pixel (x, y) along the row into out.
void gradient_run(const GradientFill* g, const Rasterizer* r, int32_t x, int32_t y, int32_t count, Color16* out) {
    // out[0] is written before any loop on the padded radial path, so count must be at least one;
    // every caller shown ensures that.
    const GradientRamp* ramp = g->ramp;
    const uint8_t spread = g->stops.spread;
    RowStart s = row_start(g, x, y);
    // Any kind other than radial or focal is drawn as linear. A linear index depends on gx alone,
    // so gy is never stepped on that path.
    if (g->kind == GRADIENT_KIND_LINEAR || (g->kind != GRADIENT_KIND_RADIAL && g->kind != GRADIENT_KIND_FOCAL)) {
        // With no change of gx along the row, one colour fills the whole run.
        if (s.step_x == 0) {
            const Color16 c = ramp_color(ramp, spread_index(linear_index(s.gx), spread, false));
            for (int32_t i = 0; i < count; ++i) out[i] = c;
            return;
        }
        if (spread != GRADIENT_SPREAD_REFLECT && spread != GRADIENT_SPREAD_REPEAT) {
            // Padded: spread_index's clamp, without its choice of spread at every pixel.
            for (int32_t i = 0; i < count; ++i, s.gx += s.step_x)
                out[i] = ramp_color(ramp, clamp_i32(linear_index(s.gx), 0, 256));
            return;
        }
        // Reflect and repeat fold each index on its own, since linear_index can run past either
        // end.
        for (int32_t i = 0; i < count; ++i, s.gx += s.step_x)
            out[i] = ramp_color(ramp, spread_index(linear_index(s.gx), spread, false));
        return;
    }
    // A focal index has no incremental form and is solved in float for every pixel.
    if (g->kind == GRADIENT_KIND_FOCAL) {
        for (int32_t i = 0; i < count; ++i, s.gx += s.step_x, s.gy += s.step_y)
            out[i] = ramp_color(ramp, spread_index(focal_index(g, s.gx, s.gy), spread, false));
        return;
    }
    // Reflect and repeat radial fills fold the hypot index directly.
    if (spread != GRADIENT_SPREAD_PAD) {
        for (int32_t i = 0; i < count; ++i, s.gx += s.step_x, s.gy += s.step_y)
            out[i] = ramp_color(ramp, spread_index(hypot_index(s.gx, s.gy), spread, false));
        return;
    }
    // Only the padded radial fill takes the exact search. Its first pixel decides with the hypot,
    // and later pixels guess prev + change from the trend: rising from 9 (change +1) to d2 = 100
    // guesses 10 and picks 10, while falling from 10 (change -1) guesses 9 and picks 9.
    int32_t prev = radial_pad_index(r->squares, s.gx, s.gy);
    int32_t change = 0;
    out[0] = ramp_color(ramp, prev);
    for (int32_t i = 1; i < count; ++i) {
        s.gx += s.step_x;
        s.gy += s.step_y;
        const int32_t k = gradient_radius_index(squared_index(s.gx, s.gy), prev + change);
        change = k - prev;
        prev = k;
        out[i] = ramp_color(ramp, k);
    }
}

const GradientFill* gradient_of(const RasterPaint* paint) { return static_cast<const GradientFill*>(paint->kind_data); }

// Later entries shift down, which keeps the cache's order. Only the first match is removed, and a
// record that is not found leaves the cache untouched.
void cache_remove(Rasterizer* r, const GradientFill* record) {
    for (uint32_t i = 0; i < r->gradient_cache_count; ++i) {
        if (r->gradient_cache[i] != record) continue;
        for (uint32_t j = i + 1; j < r->gradient_cache_count; ++j) r->gradient_cache[j - 1] = r->gradient_cache[j];
        --r->gradient_cache_count;
        return;
    }
}

// Appends the record; a cache that cannot grow leaves the ramp unshared.
void cache_append(Rasterizer* r, GradientFill* record) {
    // Growth needs the heap of the rasterizer's runtime. If the realloc fails, the old array and
    // its count stay in place.
    if (r->gradient_cache_count == r->gradient_cache_capacity) {
        EngineHeap* heap = r->runtime != nullptr ? r->runtime->heap : nullptr;
        if (heap == nullptr) return;
        const uint32_t capacity = r->gradient_cache_capacity + kCacheGrowth;
        void* grown = heap_realloc(heap, r->gradient_cache, capacity * sizeof(GradientFill*));
        if (grown == nullptr) return;
        r->gradient_cache = static_cast<GradientFill**>(grown);
        r->gradient_cache_capacity = capacity;
    }
    r->gradient_cache[r->gradient_cache_count++] = record;
}

// The ramp may be shared by several records, so it is freed only when the last reference goes. A
// record that borrowed its ramp was never appended to the cache, so cache_remove finds nothing for
// it. The record leaves the cache before it is freed, so the cache never points at freed memory.
void gradient_release(RasterPaint* paint) {
    auto* g = static_cast<GradientFill*>(paint->kind_data);
    if (g == nullptr) return;
    if (g->ramp != nullptr) {
        if (--g->ramp->references == 0) engine_free(g->ramp);
        g->ramp = nullptr;
    }
    if (paint->rasterizer != nullptr) cache_remove(paint->rasterizer, g);
    engine_free(g);
}

// Only the inputs of gradient_ramp_build are compared: interpolation, count, ratios and colours.
// Spread and focal ratio don't shape the ramp. The colours already carry the colour transform that
// setup applied, so only records with matching transformed colours share a ramp.
bool stops_equal(const GradientStops& a, const GradientStops& b) {
    if (a.interpolation != b.interpolation || a.count != b.count) return false;
    for (uint32_t i = a.count; i-- > 0;) {
        if (a.ratios[i] != b.ratios[i] || std::memcmp(a.colors[i], b.colors[i], 4) != 0) return false;
    }
    return true;
}

// Whole-byte sRGB mapping of r, g, b (alpha untouched).
void map_rgb(uint8_t c[4], const uint8_t table[256]) {
    for (int i = 0; i < 3; ++i) c[i] = table[c[i]];
}

}  // namespace

// The float root is exact for squares and stays below the next whole number for every other d2
// under 2^16, so no walk over the table is needed.
int32_t gradient_radius_index(uint32_t d2, int32_t guess) {
    // d2 = 50 gives root 7; 49 is not 50, so the result is 7. d2 = 49 is the square of 7 and gives
    // 6 for a guess below 7, otherwise 7. The saturated value 65535 stands for 256 squared and
    // gives 255 or 256. d2 = 0 gives 0.
    const auto root = static_cast<int32_t>(std::sqrt(static_cast<float>(d2)));
    const int32_t square_of = d2 == 65535u ? 256 : static_cast<uint32_t>(root * root) == d2 ? root : 0;
    if (square_of == 0) return root;
    return guess < square_of ? square_of - 1 : square_of;
}

// colors[0] is read even when count is 0. Before the first ratio, prev and next are both the first
// colour and d is 0, so those entries are flat.
void gradient_ramp_build(const GradientStops& stops, GradientRamp* ramp) {
    const bool linear_rgb = stops.interpolation == GRADIENT_INTERPOLATION_LINEAR_RGB;
    const uint32_t count = stops.count > GRADIENT_MAX_ENTRIES ? GRADIENT_MAX_ENTRIES : stops.count;
    uint8_t prev[4], next[4];
    std::memcpy(prev, stops.colors[0], 4);
    if (linear_rgb) map_rgb(prev, kSrgbToLinear);
    std::memcpy(next, prev, 4);
    // rn is the ratio of the stop ahead, rp the ratio of the stop behind, k the next stop to load,
    // and d the span's width (0 while flat).
    int32_t rn = stops.ratios[0];
    int32_t rp = 0;
    uint32_t k = 1;
    int32_t d = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(GRADIENT_RAMP_SIZE); ++i) {
        // At most one stop is taken per entry, so stops that share a ratio are passed one entry at
        // a time. Past the last stop, rn becomes 256 and the last colour holds to the end.
        if (i > rn) {
            rp = rn;
            std::memcpy(prev, next, 4);
            bool constant;
            if (k >= count) {
                rn = 256;
                constant = true;
            } else {
                std::memcpy(next, stops.colors[k], 4);
                if (linear_rgb) map_rgb(next, kSrgbToLinear);
                rn = stops.ratios[k];
                ++k;
                constant = std::memcmp(prev, next, 4) == 0;
            }
            d = constant ? 0 : rn - rp;
        }
        uint8_t* e = ramp->entries[i];
        if (d > 0) {
            // Stops out of order can leave i past the span's end: weights stay within the span so
            // every channel remains a blend of its two stops.
            const int32_t at = i > rn ? rn : i;
            // For stops black at 0 and white at 255, entry 1 is white times 1/255 plus black times
            // 254/255, truncated.
            for (int c = 0; c < 4; ++c) e[c] = static_cast<uint8_t>((next[c] * (at - rp) + prev[c] * (rn - at)) / d);
        } else {
            std::memcpy(e, prev, 4);
        }
        // In linear RGB the blend is done on decoded values and each entry is encoded back before
        // premultiplying.
        if (linear_rgb) map_rgb(e, kLinearToSrgb);
        rgba_premultiply(e);
    }
}

// The record itself is skipped and the first other record with equal stops wins. That record may
// not own a ramp, which the caller checks.
GradientFill* gradient_cache_find(const Rasterizer* rasterizer, const GradientFill* record) {
    for (uint32_t i = 0; i < rasterizer->gradient_cache_count; ++i) {
        GradientFill* cached = rasterizer->gradient_cache[i];
        if (cached != record && stops_equal(cached->stops, record->stops)) return cached;
    }
    return nullptr;
}

namespace {

// The record's inverse for the render matrix: render matrix to pixels, both translations to
// 1/256 units, so the inverse maps 256 x pixel positions to 256 x gradient-square positions.
void place_gradient(GradientFill* record, const Rasterizer* r, const AffineMatrix& render_matrix) {
    AffineMatrix to_pixels;
    // Scaling by 2^-quality (quality capped at 16) turns the render matrix's sub-pixels into whole
    // pixels.
    matrix_scale(render_matrix, static_cast<Fixed16>(0x10000 >> (r->quality > 16 ? 16 : r->quality)), &to_pixels);
    AffineMatrix grad = record->matrix;
    // Translations are clamped to ±INT32_MAX / 256 so that multiplying by 256 still fits in 32
    // bits.
    const int32_t lim = INT32_MAX / 256;
    grad.tx = clamp_i32(grad.tx, -lim, lim) * 256;
    grad.ty = clamp_i32(grad.ty, -lim, lim) * 256;
    to_pixels.tx = clamp_i32(to_pixels.tx, -lim, lim) * 256;
    to_pixels.ty = clamp_i32(to_pixels.ty, -lim, lim) * 256;
    AffineMatrix m;
    // The gradient matrix is applied first, then the pixel mapping, so the inverse takes 256 x
    // pixel positions back into the gradient square.
    matrix_concat(grad, to_pixels, &m);
    matrix_invert(m, &record->inverse);
}

}  // namespace

// Paints that are not gradients, or lack data or a rasterizer, are left alone.
void paint_gradient_place(RasterPaint* paint, const AffineMatrix& render_matrix) {
    if (paint->kind != RASTER_PAINT_GRADIENT || paint->kind_data == nullptr || paint->rasterizer == nullptr) return;
    place_gradient(static_cast<GradientFill*>(paint->kind_data), paint->rasterizer, render_matrix);
    paint->position_key = RASTER_POSITION_NONE;
}

// The paint takes ownership of record: it is kept on success and freed when the fill falls back to
// the solid.
void paint_setup_gradient(RasterPaint* paint, int32_t kind, GradientFill* record, const AffineMatrix& gradient_matrix,
                          const AffineMatrix& render_matrix, const CxForm* cx) {
    paint->color = Color16{255, 255, 255, 255};
    paint->position_key = RASTER_POSITION_NONE;
    paint->kind = RASTER_PAINT_GRADIENT;
    paint->ready = 1;
    Rasterizer* r = paint->rasterizer;
    GradientRamp* ramp = nullptr;
    if (record != nullptr && r != nullptr && r->runtime != nullptr) {
        paint->kind_data = record;
        paint->release_kind_data = gradient_release;
        record->kind = kind;
        record->matrix = gradient_matrix;
        record->ramp = nullptr;
        place_gradient(record, r, render_matrix);
        // Stops past the record's room are never read, whatever the count says.
        if (record->stops.count > GRADIENT_MAX_ENTRIES) record->stops.count = GRADIENT_MAX_ENTRIES;
        if (cx != nullptr && cx->flags != 0) {
            for (uint32_t i = 0; i < record->stops.count; ++i)
                cxform_apply(record->stops.colors[i], *cx, record->stops.colors[i]);
            // not_opaque is set only when the transform can lower alpha; that choice selects the
            // blending span below.
            if (cx->mult_a < 256 || cx->add_a < 0) paint->not_opaque = 1;
        }
        paint->span = paint->not_opaque != 0 ? gradient_span_blend : gradient_span;
        paint->pixel = gradient_pixel;
        paint->direct_span = gradient_span_direct;
        GradientFill* shared = gradient_cache_find(r, record);
        // A borrowed ramp gains a reference, but the borrowing record is not added to the cache.
        if (shared != nullptr && shared->ramp != nullptr) {
            ++shared->ramp->references;
            record->ramp = shared->ramp;
            return;
        }
        ramp = static_cast<GradientRamp*>(pool_alloc_nozero(runtime_pool(r->runtime, POOL_GRADIENT_RAMP)));
        if (ramp != nullptr) {
            ramp->references = 1;
            record->ramp = ramp;
            // The record joins the cache before the ramp is built. If the cache can't grow, the
            // ramp still belongs to this record.
            cache_append(r, record);
            gradient_ramp_build(record->stops, ramp);
            return;
        }
    }
    // No record or no ramp: an opaque blue solid marks the fill.
    paint->kind_data = nullptr;
    // The release hook is cleared before the record is freed, so releasing the paint later cannot
    // free it twice.
    paint->release_kind_data = nullptr;
    if (record != nullptr) engine_free(record);
    paint->kind = RASTER_PAINT_SOLID;
    paint->ready = 0;
    paint->not_opaque = 0;
    paint->color = Color16{0, 0, 255, 255};
    paint_setup_solid(paint, nullptr);
}

void gradient_span(RasterPaint* paint, int32_t x1, int32_t x2, Color16* buffer) {
    const GradientFill* g = gradient_of(paint);
    // The x2 <= x1 test matters because gradient_run writes out[0] unconditionally. The colours
    // are written straight into buffer without blending.
    if (g == nullptr || g->ramp == nullptr || x2 <= x1) return;
    const Rasterizer* r = paint->rasterizer;
    gradient_run(g, r, x1, r->pixel_row, x2 - x1, buffer);
}

void gradient_span_blend(RasterPaint* paint, int32_t x1, int32_t x2, Color16* buffer) {
    const GradientFill* g = gradient_of(paint);
    if (g == nullptr || g->ramp == nullptr) return;
    const Rasterizer* r = paint->rasterizer;
    Color16 temp[kGradientChunk];
    // The span is drawn in chunks of at most 256 pixels, which bounds the stack buffer, and each
    // chunk is composited over its part of buffer.
    for (int32_t start = x1; start < x2; start += kGradientChunk) {
        const int32_t n = x2 - start > kGradientChunk ? kGradientChunk : x2 - start;
        gradient_run(g, r, start, r->pixel_row, n, temp);
        span_composite_over(buffer + (start - x1), temp, n);
    }
}

// The colour goes into paint->color rather than to a buffer. Repeat uses the pixel mode, so an
// index of 256 keeps the ramp's last entry.
void gradient_pixel(RasterPaint* paint, int32_t x, int32_t y) {
    const GradientFill* g = gradient_of(paint);
    if (g == nullptr || g->ramp == nullptr) return;
    const RowStart s = row_start(g, x, y);
    int64_t raw;
    if (g->kind == GRADIENT_KIND_RADIAL) {
        raw = g->stops.spread == GRADIENT_SPREAD_PAD ? radial_pad_index(paint->rasterizer->squares, s.gx, s.gy)
                                                     : hypot_index(s.gx, s.gy);
    } else if (g->kind == GRADIENT_KIND_FOCAL) {
        raw = focal_index(g, s.gx, s.gy);
    } else {
        raw = linear_index(s.gx);
    }
    paint->color = ramp_color(g->ramp, spread_index(raw, g->stops.spread, true));
}

// Each chunk is handed to the pixel driver's write_span with its start and end columns, and paints
// without pixel_ops draw nothing.
void gradient_span_direct(RasterPaint* paint, int32_t x1, int32_t x2) {
    const GradientFill* g = gradient_of(paint);
    Rasterizer* r = paint->rasterizer;
    if (g == nullptr || g->ramp == nullptr || r == nullptr || r->pixel_ops == nullptr) return;
    Color16 temp[kGradientChunk];
    for (int32_t start = x1; start < x2; start += kGradientChunk) {
        const int32_t end = x2 - start > kGradientChunk ? start + kGradientChunk : x2;
        gradient_run(g, r, start, r->pixel_row, end - start, temp);
        r->pixel_ops->write_span(r, start, end, temp);
    }
}
