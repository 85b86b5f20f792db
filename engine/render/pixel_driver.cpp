/*
 * Pixel back ends for RGB565 and 32-bit ARGB canvases. They fill and copy rectangles, run bitmap
 * samplers that step source positions in 16.16 units, and read, write and blend spans of the
 * rasterizer's current row. pixel_ops_for_format picks one of two PixelOps tables by canvas
 * format, and drawing code then calls through that table. Colours move between formats as Color16
 * with premultiplied channels, while 32-bit pixels hold straight alpha, so reading multiplies by
 * alpha and writing divides by it. Span operations work on r->row, so the caller points it at the
 * scanline before each span call.
 */
#include "render/pixel_driver.h"

#include <cstring>

#include "player/bitmap_decode.h"
#include "render/rasterizer.h"

namespace {

// The rectangle limited to the target; false when nothing of it remains.
bool clip_to_target(const CanvasDescriptor* t, const PixelRect* rect, PixelRect* out) {
    // A missing target, missing pixels or a zero-sized target gives false with out left unwritten,
    // so callers must not read out unless this returns true.
    if (t == nullptr || rect == nullptr || t->pixels == nullptr || t->width <= 0 || t->height <= 0) return false;
    out->xmin = rect->xmin < 0 ? 0 : rect->xmin;
    out->ymin = rect->ymin < 0 ? 0 : rect->ymin;
    out->xmax = rect->xmax > t->width ? t->width : rect->xmax;
    out->ymax = rect->ymax > t->height ? t->height : rect->ymax;
    // Example: xmin -5, xmax 10 on a target 8 wide gives 0..8; a rectangle wholly left of the
    // target ends with xmin >= xmax and is rejected.
    return out->xmin < out->xmax && out->ymin < out->ymax;
}

inline uint8_t* row_at(void* pixels, int32_t stride, int32_t y) {
    return static_cast<uint8_t*>(pixels) + static_cast<intptr_t>(stride) * y;
}

// Rectangle fills write the first row and copy it to the rows below.
void fill_rows(const CanvasDescriptor* t, const PixelRect& r, int32_t bpp) {
    // The first row (ymin) must already hold the pixels, so each fill writes it before calling
    // here; every later row is a byte copy of it.
    const size_t bytes = static_cast<size_t>(r.xmax - r.xmin) * bpp;
    const uint8_t* first = row_at(t->pixels, t->stride, r.ymin) + static_cast<size_t>(r.xmin) * bpp;
    for (int32_t y = r.ymin + 1; y < r.ymax; ++y) {
        std::memcpy(row_at(t->pixels, t->stride, y) + static_cast<size_t>(r.xmin) * bpp, first, bytes);
    }
}

void fill_rect_565(const CanvasDescriptor* t, const PixelRect* rect, uint8_t r, uint8_t g, uint8_t b, int) {
    PixelRect c;
    if (!clip_to_target(t, rect, &c)) return;
    const uint16_t v = pixel_pack_565(r, g, b);
    // The row pointer is indexed by absolute x, so only columns xmin..xmax-1 of the clipped
    // rectangle change.
    auto* row = reinterpret_cast<uint16_t*>(row_at(t->pixels, t->stride, c.ymin));
    for (int32_t x = c.xmin; x < c.xmax; ++x) row[x] = v;
    fill_rows(t, c, 2);
}

void fill_rect_32(const CanvasDescriptor* t, const PixelRect* rect, uint8_t r, uint8_t g, uint8_t b, int transparent) {
    PixelRect c;
    if (!clip_to_target(t, rect, &c)) return;
    // A transparent fill writes the all-zero pixel and ignores r, g and b; otherwise the pixel is
    // fully opaque.
    const uint32_t v = transparent != 0 ? 0u : (0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b);
    auto* row = reinterpret_cast<uint32_t*>(row_at(t->pixels, t->stride, c.ymin));
    for (int32_t x = c.xmin; x < c.xmax; ++x) row[x] = v;
    fill_rows(t, c, 4);
}

void copy_rect_bpp(const CanvasDescriptor* t, const PixelRect* rect, const void* src, void* dst, int32_t bpp) {
    if (src == nullptr || dst == nullptr) return;
    // The clip uses dst as the pixel pointer so that its null and size checks apply to the
    // destination; source and destination share the target's width, height and stride.
    CanvasDescriptor view = *t;
    view.pixels = dst;
    PixelRect c;
    if (!clip_to_target(&view, rect, &c)) return;
    const size_t bytes = static_cast<size_t>(c.xmax - c.xmin) * bpp;
    const size_t offset = static_cast<size_t>(c.xmin) * bpp;
    for (int32_t y = c.ymin; y < c.ymax; ++y) {
        // memmove keeps the copy correct when the source and destination rows overlap.
        std::memmove(row_at(dst, t->stride, y) + offset, row_at(const_cast<void*>(src), t->stride, y) + offset, bytes);
    }
}

void copy_rect_565(const CanvasDescriptor* t, const PixelRect* rect, const void* src, void* dst) {
    copy_rect_bpp(t, rect, src, dst, 2);
}
void copy_rect_32(const CanvasDescriptor* t, const PixelRect* rect, const void* src, void* dst) {
    copy_rect_bpp(t, rect, src, dst, 4);
}

// --- Samplers -------------------------------------------------------------------------------------

inline int32_t clamp_coord(int64_t v16, int32_t size) {
    // Positions outside the source clamp to its edge pixels. Example: v16 = -0x8000 shifts to -1
    // and gives 0; with size 8, v16 = 0x90000 gives 7.
    const int64_t v = v16 >> 16;
    if (v < 0) return 0;
    if (v >= size) return size - 1;
    return static_cast<int32_t>(v);
}

// Walks `count` source positions, calling emit(source row, source column, output index).
template <typename Emit>
void sample_walk(const PixelSampler* s, Point32* position, int32_t count, int32_t offset, Emit emit) {
    // When nothing is sampled, the position is left unchanged.
    if (s->pixels == nullptr || s->width <= 0 || s->height <= 0 || count <= 0) return;
    int64_t px = position->x;
    int64_t py = position->y;
    const uint8_t* row =
        static_cast<const uint8_t*>(s->pixels) + static_cast<intptr_t>(s->stride) * clamp_coord(py, s->height);
    for (int32_t i = 0; i < count; ++i) {
        // The row is looked up again only when the walk moves in y; a horizontal walk keeps the
        // row found before the loop.
        if (s->step_y != 0) {
            row =
                static_cast<const uint8_t*>(s->pixels) + static_cast<intptr_t>(s->stride) * clamp_coord(py, s->height);
        }
        emit(row, clamp_coord(px, s->width), offset + i);
        px += s->step_x;
        py += s->step_y;
    }
    // The end position is written back, wrapped to 32 bits, so the next call on the same span
    // continues where this one stopped.
    position->x = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(px)));
    position->y = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(py)));
}

void sample_palette8_565(const PixelSampler* s, Point32* p, int32_t count, void* span, int32_t offset) {
    if (s->palette == nullptr) return;
    auto* out = static_cast<uint16_t*>(span);
    sample_walk(s, p, count, offset, [&](const uint8_t* row, int32_t x, int32_t i) {
        // Each palette entry takes 4 bytes; only its first three (r, g, b) are used, so the
        // palette's alpha byte has no effect here.
        const uint8_t* e = s->palette + 4u * row[x];
        out[i] = pixel_pack_565(e[0], e[1], e[2]);
    });
}
void sample_palette8_32(const PixelSampler* s, Point32* p, int32_t count, void* span, int32_t offset) {
    if (s->palette == nullptr) return;
    auto* out = static_cast<uint32_t*>(span);
    sample_walk(s, p, count, offset, [&](const uint8_t* row, int32_t x, int32_t i) {
        const uint8_t* e = s->palette + 4u * row[x];
        out[i] = 0xFF000000u | (uint32_t{e[0]} << 16) | (uint32_t{e[1]} << 8) | e[2];
    });
}

void sample_rgb565_565(const PixelSampler* s, Point32* p, int32_t count, void* span, int32_t offset) {
    auto* out = static_cast<uint16_t*>(span);
    // A one-to-one horizontal walk inside the source copies the row straight.
    if (s->pixels != nullptr && s->step_x == kFixed16One && s->step_y == 0 && count > 0 && s->height > 0) {
        // With a step of exactly one pixel and no y step, sample i lands on column x0 + i whatever
        // the fraction of p->x, so a straight copy matches the general walk.
        const int64_t x0 = p->x >> 16;
        // The copy is taken only when the whole run and the row lie inside the source; anything
        // else goes through the clamping walk.
        if (p->x >= 0 && x0 + count <= s->width && (p->y >> 16) >= 0 && (p->y >> 16) < s->height) {
            const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(s->pixels) +
                                                                static_cast<intptr_t>(s->stride) * (p->y >> 16));
            std::memcpy(out + offset, row + x0, static_cast<size_t>(count) * 2);
            // Example: p->x = 0x30000, count 4 copies columns 3..6 and leaves p->x at 0x70000; y
            // does not move.
            p->x = static_cast<int32_t>(static_cast<uint32_t>(p->x) + static_cast<uint32_t>(count) * 0x10000u);
            return;
        }
    }
    sample_walk(s, p, count, offset,
                [&](const uint8_t* row, int32_t x, int32_t i) { out[i] = reinterpret_cast<const uint16_t*>(row)[x]; });
}
void sample_rgb565_32(const PixelSampler* s, Point32* p, int32_t count, void* span, int32_t offset) {
    auto* out = static_cast<uint32_t*>(span);
    sample_walk(s, p, count, offset, [&](const uint8_t* row, int32_t x, int32_t i) {
        const Color16 c = pixel_expand_565(reinterpret_cast<const uint16_t*>(row)[x]);
        out[i] = 0xFF000000u | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    });
}
void sample_argb32_565(const PixelSampler* s, Point32* p, int32_t count, void* span, int32_t offset) {
    auto* out = static_cast<uint16_t*>(span);
    sample_walk(s, p, count, offset, [&](const uint8_t* row, int32_t x, int32_t i) {
        const uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
        out[i] = pixel_pack_565((v >> 16) & 0xFFu, (v >> 8) & 0xFFu, v & 0xFFu);
    });
}
void sample_argb32_32(const PixelSampler* s, Point32* p, int32_t count, void* span, int32_t offset) {
    auto* out = static_cast<uint32_t*>(span);
    sample_walk(s, p, count, offset,
                [&](const uint8_t* row, int32_t x, int32_t i) { out[i] = reinterpret_cast<const uint32_t*>(row)[x]; });
}

// --- Colours and spans ----------------------------------------------------------------------------

uint32_t pack_color_565(const Color16* c) { return uint32_t{pixel_pack_565(c->r, c->g, c->b)} * 0x10001u; }
uint32_t pack_color_32(const Color16* c) { return pixel_write_argb32(*c); }

// Spans arrive clipped by the rasterizer; the limits here only keep a stray caller inside the row.
inline bool span_in_row(const Rasterizer* r, int32_t* x0, int32_t* x1) {
    if (r == nullptr || r->row == nullptr) return false;
    if (*x0 < 0) *x0 = 0;
    // Only the row's ends are clamped; the rasterizer's own clipping is relied on for everything
    // else.
    if (*x1 > r->target.width) *x1 = r->target.width;
    return *x0 < *x1;
}

void solid_span_565(RasterPaint* paint, int32_t x0, int32_t x1) {
    Rasterizer* r = paint->rasterizer;
    if (!span_in_row(r, &x0, &x1)) return;
    auto* row = reinterpret_cast<uint16_t*>(r->row);
    const uint32_t packed = paint->packed_color;
    const auto v = static_cast<uint16_t>(packed);
    // A single pixel skips the word path below.
    if (x1 - x0 == 1) {
        row[x0] = v;
        return;
    }
    uint16_t* p = row + x0;
    uint16_t* end = row + x1;
    // Example: a 5-pixel span starting at an address 2 mod 4 writes one pixel to reach a 4-byte
    // boundary, then two words, then nothing; an odd pixel left at the end is written alone.
    if ((reinterpret_cast<uintptr_t>(p) & 2u) != 0) *p++ = v;
    for (; end - p >= 2; p += 2) std::memcpy(p, &packed, 4);  // two pixels per word
    if (p < end) *p = v;
}

void solid_span_32(RasterPaint* paint, int32_t x0, int32_t x1) {
    Rasterizer* r = paint->rasterizer;
    if (!span_in_row(r, &x0, &x1)) return;
    auto* row = reinterpret_cast<uint32_t*>(r->row);
    for (int32_t x = x0; x < x1; ++x) row[x] = paint->packed_color;
}

void read_span_565(Rasterizer* r, int32_t x0, int32_t x1, Color16* buffer) {
    // The unclipped start is kept so buffer stays indexed from the requested x0; entries for
    // clipped-away pixels are left untouched. The read, write and blend functions below keep the
    // same rule.
    const int32_t first = x0;
    if (!span_in_row(r, &x0, &x1)) return;
    const auto* row = reinterpret_cast<const uint16_t*>(r->row);
    // The expansion tables' values (high bits replicated) worked out, so that the loop vectorises.
    for (int32_t x = x0; x < x1; ++x) {
        // Example: 5-bit 31 gives 248 | 7 = 255 and 6-bit 32 gives 128 | 2 = 130; alpha is always
        // 255, since 565 holds none.
        const uint32_t v = row[x], r5 = v >> 11, g6 = (v >> 5) & 63u, b5 = v & 31u;
        buffer[x - first] = Color16{static_cast<uint16_t>(r5 << 3 | r5 >> 2), static_cast<uint16_t>(g6 << 2 | g6 >> 4),
                                    static_cast<uint16_t>(b5 << 3 | b5 >> 2), 255};
    }
}
void read_span_32(Rasterizer* r, int32_t x0, int32_t x1, Color16* buffer) {
    const int32_t first = x0;
    if (!span_in_row(r, &x0, &x1)) return;
    const auto* row = reinterpret_cast<const uint32_t*>(r->row);
    for (int32_t x = x0; x < x1; ++x) buffer[x - first] = pixel_read_argb32(row[x]);
}
void write_span_565(Rasterizer* r, int32_t x0, int32_t x1, const Color16* buffer) {
    const int32_t first = x0;
    if (!span_in_row(r, &x0, &x1)) return;
    auto* row = reinterpret_cast<uint16_t*>(r->row);
    for (int32_t x = x0; x < x1; ++x) {
        const Color16& c = buffer[x - first];
        row[x] = pixel_pack_565(c.r, c.g, c.b);
    }
}
void write_span_32(Rasterizer* r, int32_t x0, int32_t x1, const Color16* buffer) {
    const int32_t first = x0;
    if (!span_in_row(r, &x0, &x1)) return;
    auto* row = reinterpret_cast<uint32_t*>(r->row);
    for (int32_t x = x0; x < x1; ++x) row[x] = pixel_write_argb32(buffer[x - first]);
}

void blend_pixel_565(Rasterizer* r, int32_t x, const Color16* c) {
    int32_t x1 = x + 1;
    if (!span_in_row(r, &x, &x1)) return;
    auto* row = reinterpret_cast<uint16_t*>(r->row);
    // Alpha of 255 or more replaces the pixel; a smaller alpha is composited over the expanded
    // destination with color16_over.
    if (c->a >= 255) {
        row[x] = pixel_pack_565(c->r, c->g, c->b);
        return;
    }
    const Color16 out = color16_over(*c, pixel_expand_565(row[x]));
    row[x] = pixel_pack_565(out.r, out.g, out.b);
}
void blend_pixel_32(Rasterizer* r, int32_t x, const Color16* c) {
    int32_t x1 = x + 1;
    if (!span_in_row(r, &x, &x1)) return;
    auto* row = reinterpret_cast<uint32_t*>(r->row);
    if (c->a >= 255) {
        row[x] = pixel_write_argb32(*c);
        return;
    }
    // The destination is read back premultiplied, composited, then stored with its alpha divided
    // out again.
    row[x] = pixel_write_argb32(color16_over(*c, pixel_read_argb32(row[x])));
}

}  // namespace

// T5[v] = v << 3 | v >> 2 and T6[v] = v << 2 | v >> 4: the high bits replicated, so 31 and 63
// expand to 255 and an expanded value packs back to the same 565 pixel.
const uint8_t kExpand5[32] = {0,   8,   16,  24,  33,  41,  49,  57,  66,  74,  82,  90,  99,  107, 115, 123,
                              132, 140, 148, 156, 165, 173, 181, 189, 198, 206, 214, 222, 231, 239, 247, 255};
const uint8_t kExpand6[64] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  60,
                              65,  69,  73,  77,  81,  85,  89,  93,  97,  101, 105, 109, 113, 117, 121, 125,
                              130, 134, 138, 142, 146, 150, 154, 158, 162, 166, 170, 174, 178, 182, 186, 190,
                              195, 199, 203, 207, 211, 215, 219, 223, 227, 231, 235, 239, 243, 247, 251, 255};

Color16 pixel_read_argb32(uint32_t px) {
    const uint32_t a = px >> 24;
    // Zero alpha gives the all-zero colour whatever the colour bytes hold.
    if (a == 0) return Color16{0, 0, 0, 0};
    Color16 c{static_cast<uint16_t>((px >> 16) & 0xFFu), static_cast<uint16_t>((px >> 8) & 0xFFu),
              static_cast<uint16_t>(px & 0xFFu), static_cast<uint16_t>(a)};
    if (a < 255) {
        // Channels are premultiplied with (a + 1) >> 8 instead of a division. Example: r 200 at a
        // 128 gives 200 * 129 >> 8 = 100.
        c.r = static_cast<uint16_t>((c.r * (a + 1)) >> 8);
        c.g = static_cast<uint16_t>((c.g * (a + 1)) >> 8);
        c.b = static_cast<uint16_t>((c.b * (a + 1)) >> 8);
    }
    return c;
}

uint32_t pixel_write_argb32(const Color16& c) {
    // Alpha above 255 is clamped. At 255 the low 8 bits of each channel are stored as they are.
    const uint32_t a = c.a > 255 ? 255u : c.a;
    if (a == 255) return 0xFF000000u | ((c.r & 0xFFu) << 16) | ((c.g & 0xFFu) << 8) | (c.b & 0xFFu);
    if (a == 0) return 0;
    const auto unmul = [a](uint32_t v) {
        const uint32_t u = (v << 8) / a;
        return u > 255u ? 255u : u;
    };
    return (a << 24) | (unmul(c.r) << 16) | (unmul(c.g) << 8) | unmul(c.b);
}

// Entry order follows the PixelOps fields, starting with bytes per pixel; index 0 serves RGB565
// and index 1 serves ARGB32, matching pixel_ops_for_format.
const PixelOps kPixelOpsTables[2] = {
    // The canvas-format decoders of full-width backgrounds exist for RGB565 only.
    {2, fill_rect_565, copy_rect_565, bitmap_direct_decode_lossless, bitmap_direct_decode_lo, bitmap_direct_decode_uc,
     sample_palette8_565, sample_rgb565_565, sample_argb32_565, pack_color_565, solid_span_565, read_span_565,
     write_span_565, blend_pixel_565},
    {4, fill_rect_32, copy_rect_32, nullptr, nullptr, nullptr, sample_palette8_32, sample_rgb565_32, sample_argb32_32,
     pack_color_32, solid_span_32, read_span_32, write_span_32, blend_pixel_32},
};
const PixelOps& PixelOpsRgb565 = kPixelOpsTables[0];
const PixelOps& PixelOps32 = kPixelOpsTables[1];

const PixelOps* pixel_ops_for_format(uint16_t format) {
    if (format == CANVAS_FORMAT_RGB565) return &kPixelOpsTables[0];
    if (format == CANVAS_FORMAT_ARGB32) return &kPixelOpsTables[1];
    // Any other canvas format has no table, so callers must handle null.
    return nullptr;
}
