#include "render/paint_bitmap.h"

#include <cstring>

#include "player/bitmap_decode.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/pixel_driver.h"
#include "render/raster_paint.h"
#include "render/stage_view.h"
#include "runtime/heap.h"
#include "runtime/pool.h"
#include "runtime/runtime_context.h"

static_assert(sizeof(CxFormTable) <= runtime_pool_layout(POOL_BITMAP_CXFORM).item_size, "CxFormTable outgrew pool 8");

// Rows by the x fraction's top three bits, columns by the y fraction's; each sums to 8. The
// entries are the device's table, rounding quirks included, so smoothed fills match it.
const uint8_t BilinearWeights[64][4] = {
    {8, 0, 0, 0}, {7, 0, 1, 0}, {6, 0, 2, 0}, {5, 0, 3, 0}, {4, 0, 4, 0}, {3, 0, 5, 0}, {2, 0, 6, 0}, {1, 0, 7, 0},
    {7, 1, 0, 0}, {6, 1, 1, 0}, {5, 1, 2, 0}, {4, 1, 3, 0}, {2, 1, 4, 1}, {3, 0, 4, 1}, {2, 0, 5, 1}, {1, 0, 6, 1},
    {6, 2, 0, 0}, {5, 2, 1, 0}, {3, 2, 2, 1}, {4, 1, 2, 1}, {3, 1, 3, 1}, {2, 1, 4, 1}, {2, 1, 3, 2}, {1, 0, 5, 2},
    {5, 3, 0, 0}, {4, 3, 1, 0}, {4, 2, 1, 1}, {3, 2, 2, 1}, {1, 2, 3, 2}, {2, 1, 3, 2}, {1, 1, 4, 2}, {1, 0, 4, 3},
    {4, 4, 0, 0}, {2, 4, 1, 1}, {3, 3, 1, 1}, {1, 3, 2, 2}, {2, 2, 2, 2}, {2, 2, 1, 3}, {1, 1, 3, 3}, {1, 1, 2, 4},
    {3, 5, 0, 0}, {3, 4, 0, 1}, {2, 4, 1, 1}, {2, 3, 1, 2}, {2, 1, 2, 3}, {1, 2, 2, 3}, {1, 1, 2, 4}, {0, 1, 3, 4},
    {2, 6, 0, 0}, {2, 5, 0, 1}, {2, 3, 1, 2}, {1, 4, 1, 2}, {1, 3, 1, 3}, {1, 2, 1, 4}, {1, 2, 2, 3}, {0, 1, 2, 5},
    {1, 7, 0, 0}, {1, 6, 0, 1}, {1, 5, 0, 2}, {1, 4, 0, 3}, {1, 2, 1, 4}, {0, 3, 1, 4}, {0, 2, 1, 5}, {0, 1, 1, 6},
};

namespace {

// The rasterizer hands spans in pieces of at most 256 pixels; blended spans keep a little room.
constexpr int32_t kBlendChunk = 260;
constexpr int32_t kDirectChunk = 256;
constexpr Fixed16 kOne = 0x10000;

// --- Pixel reads ----------------------------------------------------------------------------------

inline const uint8_t* row_of(const BitmapSamplerState* s, int64_t y) {
    return s->pixels + static_cast<size_t>(y) * s->stride;
}
inline uint16_t load16(const uint8_t* at) {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}
inline uint32_t load32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// The colour of pixel (x, y), which lies inside the bitmap.
inline Color16 read_palette(const BitmapSamplerState* s, int64_t x, int64_t y) {
    const uint8_t* e = s->palette + 4u * row_of(s, y)[x];
    return Color16{e[0], e[1], e[2], e[3]};
}
inline Color16 read_rgb565(const BitmapSamplerState* s, int64_t x, int64_t y) {
    return pixel_expand_565(load16(row_of(s, y) + 2 * x));
}
inline Color16 read_32(const BitmapSamplerState* s, int64_t x, int64_t y) {
    const uint32_t w = load32(row_of(s, y) + 4 * x);
    return Color16{static_cast<uint16_t>((w >> 16) & 0xFFu), static_cast<uint16_t>((w >> 8) & 0xFFu),
                   static_cast<uint16_t>(w & 0xFFu), static_cast<uint16_t>(w >> 24)};
}

using PixelRead = Color16 (*)(const BitmapSamplerState*, int64_t, int64_t);

PixelRead reader_for(uint8_t kind) {
    return kind == PIXEL_KIND_INDEX8 ? read_palette : kind == PIXEL_KIND_RGB565 ? read_rgb565 : read_32;
}

inline void advance(const BitmapSamplerState* s, BitmapPosition* p) {
    p->u += s->du;
    p->v += s->dv;
}

// --- Sampler bodies -------------------------------------------------------------------------------

template <PixelRead Read>
void nearest(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out) {
    for (int32_t i = 0; i < count; ++i) {
        out[i] = Read(s, p->u >> 16, p->v >> 16);
        advance(s, p);
    }
}

inline const uint8_t* weights_at(int64_t u, int64_t v) {
    return BilinearWeights[((u & 0xFFFF) >> 13) * 8 + ((v & 0xFFFF) >> 13)];
}

// Four channels each summed separately (two per 32-bit word), then divided by 8.
inline Color16 blend4(const uint8_t* w, const Color16& p00, const Color16& p10, const Color16& p01,
                      const Color16& p11) {
    uint32_t rg = w[0] * color16_lane_rg(p00) + w[1] * color16_lane_rg(p10) + w[2] * color16_lane_rg(p01) +
                  w[3] * color16_lane_rg(p11);
    uint32_t ba = w[0] * color16_lane_ba(p00) + w[1] * color16_lane_ba(p10) + w[2] * color16_lane_ba(p01) +
                  w[3] * color16_lane_ba(p11);
    rg = (rg >> 3) & COLOR16_LANE_MASK;
    ba = (ba >> 3) & COLOR16_LANE_MASK;
    return color16_from_lanes(rg, ba);
}

// Opaque colours packed into one word: red at bit 21, green at 10, blue (less its low bit) at 0.
inline uint32_t pack_opaque(const Color16& c) { return (uint32_t{c.r} << 21) | (uint32_t{c.g} << 10) | (c.b >> 1); }

template <PixelRead Read, bool Alpha>
void bilinear(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out) {
    for (int32_t i = 0; i < count; ++i) {
        const int64_t x = p->u >> 16, y = p->v >> 16;
        // A repeated bitmap blends its last column with its first and its last row with its top.
        const int64_t x1 = x + 1 >= s->width ? 0 : x + 1;
        const int64_t y1 = y + 1 >= s->height ? 0 : y + 1;
        const uint8_t* w = weights_at(p->u, p->v);
        const Color16 p00 = Read(s, x, y), p10 = Read(s, x1, y), p01 = Read(s, x, y1), p11 = Read(s, x1, y1);
        if (Alpha) {
            out[i] = blend4(w, p00, p10, p01, p11);
        } else {
            const uint32_t sum =
                w[0] * pack_opaque(p00) + w[1] * pack_opaque(p10) + w[2] * pack_opaque(p01) + w[3] * pack_opaque(p11);
            out[i] = Color16{static_cast<uint16_t>(sum >> 24), static_cast<uint16_t>((sum >> 13) & 255u),
                             static_cast<uint16_t>((sum >> 2) & 255u), 255};
        }
        advance(s, p);
    }
}

// Never chosen for a valid pixel kind; keeps the table free of null entries.
void sample_empty(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out) {
    for (int32_t i = 0; i < count; ++i) {
        out[i] = Color16{0, 0, 0, 0};
        advance(s, p);
    }
}

// --- Set-up helpers -------------------------------------------------------------------------------

inline int64_t floor_mod(int64_t v, int64_t m) {
    const int64_t r = v % m;
    return r < 0 ? r + m : r;
}

inline int32_t saturate32(int64_t v) {
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

BitmapFill* fill_of(const RasterPaint* paint) { return static_cast<BitmapFill*>(paint->kind_data); }

void bitmap_release(RasterPaint* paint) {
    BitmapFill* fill = fill_of(paint);
    if (fill == nullptr) return;
    if (fill->table != nullptr) engine_free(fill->table);
    if (fill->bitmap != nullptr) --fill->bitmap->lock_count;
    engine_free(fill);
    paint->kind_data = nullptr;
}

// The render view whose DirectOnly pass copied a bitmap into this rasterizer's canvas, if any.
const RenderView* view_of(const Rasterizer* r) {
    if (r == nullptr || r->player == nullptr || r->player->stage == nullptr) return nullptr;
    const auto* view = static_cast<const RenderView*>(r->player->stage->render_view);
    return view != nullptr && view->rasterizer == r ? view : nullptr;
}

// A paint over pixels that already hold its bitmap reproduces what is there, so the runs, the
// blended stacks and the anti-aliased edges it takes part in leave those pixels as they are.
void copied_span(RasterPaint* paint, int32_t x1, int32_t x2, Color16* buffer) {
    Rasterizer* r = paint->rasterizer;
    if (r != nullptr && r->pixel_ops != nullptr && x1 < x2) r->pixel_ops->read_span(r, x1, x2, buffer);
}
void copied_pixel(RasterPaint* paint, int32_t x, int32_t /*y*/) {
    Rasterizer* r = paint->rasterizer;
    if (r != nullptr && r->pixel_ops != nullptr) r->pixel_ops->read_span(r, x, x + 1, &paint->color);
}
void copied_direct(RasterPaint*, int32_t, int32_t) {}

// Turns the paint into a solid of that straight colour; a record already taken goes back.
void become_solid(RasterPaint* paint, BitmapFill* fill, Color16 color) {
    if (fill != nullptr) {
        if (fill->table != nullptr) engine_free(fill->table);
        engine_free(fill);
    }
    paint->kind_data = nullptr;
    paint->release_kind_data = nullptr;
    paint->kind = RASTER_PAINT_SOLID;
    paint->ready = 0;
    paint->not_opaque = 0;
    paint->span = nullptr;
    paint->pixel = nullptr;
    paint->direct_span = nullptr;
    paint->color = color;
    paint_setup_solid(paint, nullptr);
}

// Colour-table mode of a transform with flags, for a paint of that opacity; -1: fully transparent.
int32_t table_mode(const CxForm& cx, bool not_opaque) {
    if (cx.mult_a < 256) {
        if (cx.add_a != 0) return CXFORM_TABLE_GENERAL;
        if (cx.mult_r == 256 && cx.mult_g == 256 && cx.mult_b == 256 && cx.add_r == 0 && cx.add_g == 0 && cx.add_b == 0)
            return cx.mult_a <= 0 ? -1 : CXFORM_TABLE_ALPHA_ONLY;
        return CXFORM_TABLE_GENERAL;
    }
    return (cx.add_a < 0 || not_opaque) ? CXFORM_TABLE_GENERAL : CXFORM_TABLE_DIRECT;
}

bool has_pixels(const BitmapCharacter* b) {
    if (b->render_copy == nullptr || b->width == 0 || b->height == 0) return false;
    if (b->pixel_kind > PIXEL_KIND_ARGB32) return false;
    return b->pixel_kind != PIXEL_KIND_INDEX8 || b->palette != nullptr;
}

// Bitmaps are often stored with an alpha channel that none of their pixels uses. The answer is
// not kept, since a BitmapData's pixels change between passes: a small bitmap (a tile) is checked
// on every pass, which costs less than blending it, and a larger one is blended as stored.
constexpr uint32_t kOpaqueCheckPixels = 128 * 128;

// Whether every pixel of a small 32-bit render copy is opaque.
bool small_argb_opaque(const BitmapCharacter* b) {
    if (b->pixel_kind != PIXEL_KIND_ARGB32 || uint32_t{b->width} * b->height > kOpaqueCheckPixels) return false;
    const auto* pixels = static_cast<const uint8_t*>(b->render_copy);
    for (uint32_t y = 0; y < b->height; ++y) {
        const uint8_t* row = pixels + size_t{y} * b->stride;
        uint8_t all = 0xFF;
        for (uint32_t x = 0; x < b->width; ++x) all &= row[4 * x + 3];
        if (all != 0xFF) return false;
    }
    return true;
}

// --- The span walk --------------------------------------------------------------------------------

inline BitmapPosition position_at(const BitmapFill* f, int32_t x, int32_t y) {
    return BitmapPosition{int64_t{x} * f->inverse.a + int64_t{y} * f->inverse.c + f->origin_u,
                          int64_t{x} * f->inverse.b + int64_t{y} * f->inverse.d + f->origin_v};
}

// One sample of the clip mode's edges, where neighbours may lie outside the bitmap.
Color16 clamped_sample(const BitmapFill* f, const BitmapPosition& p) {
    Color16 c;
    if (f->smoothing != 0) {
        sample_bilinear_clamped(&f->state, f->pixel_kind, p.u, p.v, &c);
    } else {
        // The edge pixel through the same channel expansion as the row samplers, so an extended
        // edge shows exactly the colour of the pixel it repeats.
        const int64_t x = p.u >> 16, y = p.v >> 16;
        const int64_t w = f->state.width, h = f->state.height;
        c = reader_for(f->pixel_kind)(&f->state, x < 0 ? 0 : x >= w ? w - 1 : x, y < 0 ? 0 : y >= h ? h - 1 : y);
    }
    if (f->table != nullptr) cxform_table_apply_pixel(f->table, &c);
    return c;
}

// Brings one coordinate into [0, size << 16) by whole tiles and answers how many steps of d stay
// inside from there (a limit of `n` when d is 0).
inline int64_t steps_inside(int64_t* pos, int64_t d, int64_t size16, int64_t n) {
    if (*pos < 0 || *pos >= size16) *pos = floor_mod(*pos, size16);
    if (d > 0) {
        const int64_t k = (size16 - *pos + d - 1) / d;
        return k < n ? k : n;
    }
    if (d < 0) {
        // Position 0 itself is inside: the run ends after the last step that keeps u >= 0.
        const int64_t k = *pos / -d + 1;
        return k < n ? k : n;
    }
    return n;
}

// Walks [x1, x2) of row y: edge(x, colour) for the clip mode's edge pixels, inner(x, n, position)
// for runs whose every sample (neighbours included) lies inside the bitmap.
template <typename Edge, typename Inner>
void walk_span(const BitmapFill* f, int32_t x1, int32_t x2, int32_t y, Edge edge, Inner inner) {
    if (x2 <= x1) return;
    const BitmapSamplerState& s = f->state;
    BitmapPosition p = position_at(f, x1, y);
    int32_t lo = x1, hi = x2;
    if ((f->flags & BITMAP_FILL_CLIP) != 0) {
        const int64_t limit_u = (int64_t{s.width} - f->smoothing) << 16;
        const int64_t limit_v = (int64_t{s.height} - f->smoothing) << 16;
        auto outside = [&](const BitmapPosition& q) { return q.u < 0 || q.u >= limit_u || q.v < 0 || q.v >= limit_v; };
        while (lo < hi && outside(p)) {
            edge(lo, clamped_sample(f, p));
            ++lo;
            p.u += s.du;
            p.v += s.dv;
        }
        // From the right end backwards, each pixel at its own place on the walk from x1.
        const BitmapPosition start = position_at(f, x1, y);
        while (hi > lo) {
            const int64_t k = hi - 1 - x1;
            const BitmapPosition q{start.u + k * s.du, start.v + k * s.dv};
            if (!outside(q)) break;
            edge(hi - 1, clamped_sample(f, q));
            --hi;
        }
    }
    const int64_t size_u = int64_t{s.width} << 16, size_v = int64_t{s.height} << 16;
    while (lo < hi) {
        int64_t n = hi - lo;
        n = steps_inside(&p.u, s.du, size_u, n);
        n = steps_inside(&p.v, s.dv, size_v, n);
        if (n <= 0) break;
        inner(lo, static_cast<int32_t>(n), &p);
        lo += static_cast<int32_t>(n);
    }
}

// count samples from the position into out, with the colour table.
inline void sample_run(const BitmapFill* f, BitmapPosition* p, int32_t count, Color16* out) {
    f->sampler(&f->state, p, count, out);
    if (f->table != nullptr) cxform_table_apply_span(f->table, out, count);
}

void fill_span(const BitmapFill* f, int32_t x1, int32_t x2, int32_t y, Color16* out) {
    walk_span(
        f, x1, x2, y, [&](int32_t x, const Color16& c) { out[x - x1] = c; },
        [&](int32_t x, int32_t n, BitmapPosition* p) { sample_run(f, p, n, out + (x - x1)); });
}

bool span_ready(const RasterPaint* paint) {
    const BitmapFill* f = fill_of(paint);
    return f != nullptr && f->sampler != nullptr && paint->rasterizer != nullptr;
}

}  // namespace

const BitmapSampler SamplerTable[BITMAP_SAMPLER_ROWS][BITMAP_SAMPLER_COLUMNS] = {
    {sample_bilinear_palette_alpha, sample_bilinear_rgb565_alpha, sample_bilinear_32_alpha, sample_empty, sample_empty},
    {sample_bilinear_palette, sample_bilinear_rgb565, sample_bilinear_32, sample_empty, sample_empty},
    {sample_nearest_palette, sample_nearest_rgb565, sample_nearest_32, sample_empty, sample_empty},
};

void sample_bilinear_palette_alpha(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out) {
    bilinear<read_palette, true>(s, p, count, out);
}
// Reached when a colour transform lowers the alpha of a smoothed RGB565 fill: the same blend as
// its row neighbours, with every source pixel opaque.
void sample_bilinear_rgb565_alpha(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out) {
    bilinear<read_rgb565, true>(s, p, count, out);
}
void sample_bilinear_32_alpha(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out) {
    bilinear<read_32, true>(s, p, count, out);
}
void sample_bilinear_palette(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out) {
    bilinear<read_palette, false>(s, p, count, out);
}
void sample_bilinear_rgb565(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out) {
    bilinear<read_rgb565, false>(s, p, count, out);
}
void sample_bilinear_32(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out) {
    bilinear<read_32, false>(s, p, count, out);
}
void sample_nearest_palette(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out) {
    nearest<read_palette>(s, p, count, out);
}
void sample_nearest_rgb565(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out) {
    nearest<read_rgb565>(s, p, count, out);
}
void sample_nearest_32(const BitmapSamplerState* s, BitmapPosition* p, int32_t count, Color16* out) {
    nearest<read_32>(s, p, count, out);
}

void sample_bilinear_clamped(const BitmapSamplerState* s, uint8_t pixel_kind, int64_t u, int64_t v, Color16* out) {
    if (s->pixels == nullptr || s->width == 0 || s->height == 0 || pixel_kind > PIXEL_KIND_ARGB32) {
        *out = Color16{0, 0, 0, 0};
        return;
    }
    // A neighbour beyond an edge gives its weight to the edge pixel: both columns (rows) become
    // the edge one, which also covers a bitmap one pixel wide (high).
    const int64_t x = u >> 16, y = v >> 16;
    const int64_t w = s->width, h = s->height;
    int64_t x0 = x, x1 = x + 1, y0 = y, y1 = y + 1;
    if (x < 0)
        x0 = x1 = 0;
    else if (x >= w - 1)
        x0 = x1 = w - 1;
    if (y < 0)
        y0 = y1 = 0;
    else if (y >= h - 1)
        y0 = y1 = h - 1;
    const PixelRead read = reader_for(pixel_kind);
    *out = blend4(weights_at(u, v), read(s, x0, y0), read(s, x1, y0), read(s, x0, y1), read(s, x1, y1));
}

int paint_set_bitmap_matrix(BitmapFill* fill, const Rasterizer* rasterizer, const AffineMatrix& render_matrix) {
    AffineMatrix m;
    matrix_concat(fill->matrix, render_matrix, &m);
    // Sub-pixels to canvas pixels, translation to 16.16; the translation stays in 64 bits so a
    // bitmap origin far off the canvas cannot wrap.
    const uint32_t q = rasterizer != nullptr && rasterizer->quality <= 16 ? rasterizer->quality : 0;
    int64_t tx = int64_t{m.tx} << (16 - q);
    int64_t ty = int64_t{m.ty} << (16 - q);
    if (q > 0) {
        AffineMatrix scaled;
        matrix_scale(m, static_cast<Fixed16>(kOne >> q), &scaled);
        m.a = scaled.a;
        m.b = scaled.b;
        m.c = scaled.c;
        m.d = scaled.d;
    }
    AffineMatrix& inv = fill->inverse;
    inv = AffineMatrix{0, 0, 0, 0, 0, 0};
    fill->origin_u = fill->origin_v = 0;
    // A matrix that collapses the bitmap onto a line (or a point) has no inverse to sample with.
    if (int64_t{m.a} * m.d - int64_t{m.b} * m.c == 0) return -1;
    auto mul16 = [](int64_t v, int64_t f) { return (v * f + 0x8000) >> 16; };
    if (m.b == 0 && m.c == 0) {
        // Scales within 64/65536 of 1.0 are taken as exactly 1.0, so 1:1 bitmaps land on whole
        // pixels and stay unsmoothed.
        const auto axis = [](Fixed16 f) {
            const int64_t off = int64_t{f} - kOne;
            return (off > 64 || off < -64) ? fixed16_div(kOne, f) : kOne;
        };
        inv.a = axis(m.a);
        inv.d = axis(m.d);
    } else {
        AffineMatrix linear = m;
        linear.tx = linear.ty = 0;
        matrix_invert(linear, &inv);
    }
    const int64_t ou = -(mul16(tx, inv.a) + mul16(ty, inv.c));
    const int64_t ov = -(mul16(tx, inv.b) + mul16(ty, inv.d));
    fill->origin_u = ou;
    fill->origin_v = ov;
    inv.tx = saturate32(ou);
    inv.ty = saturate32(ov);
    return 0;
}

void paint_setup_bitmap(RasterPaint* paint, uint8_t flags, BitmapCharacter* bitmap, const AffineMatrix& fill_matrix,
                        const AffineMatrix& render_matrix, const CxForm* cx) {
    Rasterizer* r = paint->rasterizer;
    const bool zero = fill_matrix.a == 0 && fill_matrix.b == 0 && fill_matrix.c == 0 && fill_matrix.d == 0;
    if (zero || bitmap == nullptr || r == nullptr || r->runtime == nullptr) {
        become_solid(paint, nullptr, Color16{0, 0, 255, 255});
        return;
    }
    paint->position_key = RASTER_POSITION_NONE;
    paint->ready = 1;
    paint->kind = RASTER_PAINT_BITMAP;
    paint->color = Color16{255, 255, 255, 255};
    auto* fill = static_cast<BitmapFill*>(heap_alloc(r->runtime->heap, sizeof(BitmapFill)));
    if (fill == nullptr) {
        become_solid(paint, nullptr, Color16{0, 0, 255, 255});
        return;
    }
    std::memset(fill, 0, sizeof *fill);
    paint->kind_data = fill;
    paint->release_kind_data = bitmap_release;

    const RenderView* view = view_of(r);
    if (view != nullptr && view->direct_bitmap_id != 0 && view->direct_bitmap_id != 0xFFFF &&
        view->direct_bitmap_id == uint32_t{bitmap->header.id} + 1) {
        // The DirectOnly pass already wrote this bitmap into the canvas.
        fill->bitmap = bitmap;
        ++bitmap->lock_count;
        paint->not_opaque = 0;
        paint->span = copied_span;
        paint->pixel = copied_pixel;
        paint->direct_span = copied_direct;
        return;
    }
    fill->flags = flags;
    fill->matrix = fill_matrix;
    fill->cxform = cx != nullptr ? *cx : kCxFormNeutral;

    if (!has_pixels(bitmap)) bitmap_decode_character(bitmap, BITMAP_DECODE_RENDER, r->player);
    if (!has_pixels(bitmap)) {
        become_solid(paint, fill, Color16{0, 0, 255, 255});
        return;
    }
    if (paint_set_bitmap_matrix(fill, r, render_matrix) != 0) {
        become_solid(paint, fill, Color16{0, 0, 0, 0});
        return;
    }
    // Smoothing only pays where the bitmap is scaled or turned: a plain shift keeps whole pixels.
    // Widened first: a saturated inverse holds INT32_MIN, whose negation does not fit.
    const int64_t ia = fill->inverse.a < 0 ? -int64_t{fill->inverse.a} : int64_t{fill->inverse.a};
    const bool plain_shift = ia >= 65521 && ia <= 65552 && fill->inverse.b == 0 && fill->inverse.c == 0;
    fill->smoothing = ((flags & BITMAP_FILL_NO_SMOOTHING) == 0 && r->quality > 0 && !plain_shift) ? 1 : 0;
    const CxForm& t = fill->cxform;
    // Unsmoothed and untransformed, every sample is one of the bitmap's pixels: where all of those
    // are opaque the fill is written over what lies below instead of blended with it.
    const bool translucent =
        bitmap->has_alpha != 0 && !(fill->smoothing == 0 && t.flags == 0 && small_argb_opaque(bitmap));
    const bool not_opaque = translucent || (t.flags != 0 && (t.mult_a < 256 || t.add_a < 0));
    paint->not_opaque = not_opaque ? 1 : 0;
    paint->span = not_opaque ? bitmap_span_blend : bitmap_span;
    paint->direct_span = bitmap_span_direct;
    paint->pixel = bitmap_pixel;

    BitmapSamplerState& s = fill->state;
    s.du = fill->inverse.a;
    s.dv = fill->inverse.b;
    s.pixels = static_cast<const uint8_t*>(bitmap->render_copy);
    s.palette = bitmap->pixel_kind == PIXEL_KIND_INDEX8 ? &bitmap->palette->entries[0][0] : nullptr;
    s.stride = bitmap->stride;
    s.width = bitmap->width;
    s.height = bitmap->height;
    s.rasterizer = r;
    fill->bitmap = bitmap;
    fill->pixel_kind = bitmap->pixel_kind;

    if (t.flags != 0) {
        const int32_t mode = table_mode(t, not_opaque);
        if (mode < 0) {
            become_solid(paint, fill, Color16{0, 0, 0, 0});
            return;
        }
        fill->table = static_cast<CxFormTable*>(pool_alloc_nozero(runtime_pool(r->runtime, POOL_BITMAP_CXFORM)));
        if (fill->table == nullptr) {
            become_solid(paint, fill, Color16{0, 0, 255, 255});
            return;
        }
        fill->table->mode = static_cast<int16_t>(mode);
        cxform_table_build(fill->table, t);
    }

    const int32_t row = fill->smoothing != 0 ? (not_opaque ? 0 : 1) : 2;
    fill->sampler = SamplerTable[row][fill->pixel_kind];
    if (fill->smoothing == 0 && fill->table == nullptr && r->pixel_ops != nullptr) {
        const PixelOps* ops = r->pixel_ops;
        fill->direct_sampler = fill->pixel_kind == PIXEL_KIND_INDEX8   ? ops->sample_palette8
                               : fill->pixel_kind == PIXEL_KIND_RGB565 ? ops->sample_rgb565
                                                                       : ops->sample_argb32;
    }
    ++bitmap->lock_count;

    const AffineMatrix& inv = fill->inverse;
    if (r->target.format == CANVAS_FORMAT_RGB565 && fill->direct_sampler != nullptr &&
        fill->pixel_kind == PIXEL_KIND_RGB565 && (flags & BITMAP_FILL_CLIP) != 0 && inv.a == kOne && inv.d == kOne &&
        inv.b == 0 && inv.c == 0) {
        paint->direct_span = bitmap_copy_rgb565;
    }
}

void bitmap_span(RasterPaint* paint, int32_t x1, int32_t x2, Color16* buffer) {
    if (!span_ready(paint)) return;
    fill_span(fill_of(paint), x1, x2, paint->rasterizer->pixel_row, buffer);
}

void bitmap_span_blend(RasterPaint* paint, int32_t x1, int32_t x2, Color16* buffer) {
    if (!span_ready(paint)) return;
    const BitmapFill* f = fill_of(paint);
    Color16 temp[kBlendChunk];
    for (int32_t start = x1; start < x2; start += kBlendChunk) {
        const int32_t n = x2 - start > kBlendChunk ? kBlendChunk : x2 - start;
        fill_span(f, start, start + n, paint->rasterizer->pixel_row, temp);
        span_composite_over(buffer + (start - x1), temp, n);
    }
}

void bitmap_pixel(RasterPaint* paint, int32_t x, int32_t y) {
    if (!span_ready(paint)) return;
    const BitmapFill* f = fill_of(paint);
    BitmapPosition p = position_at(f, x, y);
    if ((f->flags & BITMAP_FILL_CLIP) != 0) {
        paint->color = clamped_sample(f, p);
        return;
    }
    p.u = floor_mod(p.u, int64_t{f->state.width} << 16);
    p.v = floor_mod(p.v, int64_t{f->state.height} << 16);
    sample_run(f, &p, 1, &paint->color);
}

void bitmap_span_direct(RasterPaint* paint, int32_t x1, int32_t x2) {
    if (!span_ready(paint)) return;
    Rasterizer* r = paint->rasterizer;
    if (r->pixel_ops == nullptr || r->row == nullptr) return;
    const BitmapFill* f = fill_of(paint);
    const BitmapSamplerState& s = f->state;
    // The driver samplers take 32-bit positions: bitmaps of 32768 pixels or more go the long way.
    const bool direct = f->direct_sampler != nullptr && s.width < 0x8000 && s.height < 0x8000;
    PixelSampler ps{};
    if (direct) ps = PixelSampler{s.du, s.dv, s.pixels, s.palette, static_cast<int32_t>(s.stride), s.width, s.height};
    Color16 temp[kDirectChunk];
    walk_span(
        f, x1, x2, r->pixel_row, [&](int32_t x, const Color16& c) { r->pixel_ops->write_span(r, x, x + 1, &c); },
        [&](int32_t x, int32_t n, BitmapPosition* p) {
            for (int32_t done = 0; done < n;) {
                const int32_t k = n - done > kDirectChunk ? kDirectChunk : n - done;
                if (direct) {
                    Point32 at{static_cast<int32_t>(p->u), static_cast<int32_t>(p->v)};
                    f->direct_sampler(&ps, &at, k, r->row, x + done);
                    p->u += int64_t{s.du} * k;
                    p->v += int64_t{s.dv} * k;
                } else {
                    sample_run(f, p, k, temp);
                    r->pixel_ops->write_span(r, x + done, x + done + k, temp);
                }
                done += k;
            }
        });
}

void bitmap_copy_rgb565(RasterPaint* paint, int32_t x1, int32_t x2) {
    if (!span_ready(paint)) return;
    Rasterizer* r = paint->rasterizer;
    if (r->pixel_ops == nullptr || r->row == nullptr) return;
    // The rasterizer clips its runs; the limits keep a stray caller inside the canvas row.
    if (x1 < 0) x1 = 0;
    if (x2 > r->target.width) x2 = r->target.width;
    if (x1 >= x2) return;
    const BitmapFill* f = fill_of(paint);
    const BitmapSamplerState& s = f->state;
    int64_t sy = int64_t{r->pixel_row} + (f->origin_v >> 16);
    sy = sy < 0 ? 0 : sy >= s.height ? s.height - 1 : sy;
    const uint8_t* src = s.pixels + static_cast<size_t>(sy) * s.stride;
    auto* dst = reinterpret_cast<uint16_t*>(r->row);
    const int64_t shift = f->origin_u >> 16;  // source column = canvas column + shift
    int32_t x = x1;
    for (; x < x2 && x + shift < 0; ++x) dst[x] = load16(src);
    int32_t end = x2;
    if (int64_t{end} + shift > s.width) end = static_cast<int32_t>(int64_t{s.width} - shift);
    if (end < x) end = x;
    if (end > x) std::memcpy(dst + x, src + 2 * (x + shift), static_cast<size_t>(end - x) * 2);
    const uint16_t last = load16(src + 2 * (int64_t{s.width} - 1));
    for (x = end; x < x2; ++x) dst[x] = last;
}
