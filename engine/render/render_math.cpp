/*
 * Implements the renderer's shared integer arithmetic: colour transforms (flags, concatenation,
 * per-colour application and 256-entry lookup tables for bitmap pixels), premultiplication and
 * interpolation of colours, over-compositing of premultiplied spans on lane words, 16.16 vector
 * helpers, the straight-or-curve test for edges and a case-folding prefix compare. Several paths
 * depend on call order: cxform_concat and cxform_channel trust the flags set by cxform_classify,
 * and cxform_table_build expects the table's mode to be set already. The general table lookup
 * divides by alpha only because the build zeroes entry 0's alpha.
 */
#include "render/render_math.h"

#include "render/rasterizer.h"
#include "runtime/script_string.h"

namespace {

// Saturates to a byte: -5 gives 0 and 300 gives 255.
inline uint8_t clamp_byte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Kept in 16 bits as the colour-transform record stores them: the low half, read back signed.
inline int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

// Magnitude of a 64-bit value, capped at INT32_MAX so that edge_set_curve's distance sum stays in
// range.
inline int32_t abs32(int64_t v) {
    const int64_t m = v < 0 ? -v : v;
    return m > INT32_MAX ? INT32_MAX : static_cast<int32_t>(m);
}

// Table lookups take channel values of premultiplied pixels; a malformed pixel (a colour above
// its alpha, or a channel above 255) must not index past the 256 entries.
inline uint32_t table_index(uint32_t v) { return v > 255u ? 255u : v; }

}  // namespace

// Multipliers are 8.8, so 256 is 1.0. Mult 256 with add 0 on all four channels leaves flags 0, the
// identity that later steps skip.
void cxform_classify(CxForm* cx) {
    uint32_t flags = 0;
    if (cx->mult_r != 256 || cx->mult_g != 256 || cx->mult_b != 256 || cx->mult_a != 256) flags |= CXFORM_HAS_MULT;
    if (cx->add_r != 0 || cx->add_g != 0 || cx->add_b != 0 || cx->add_a != 0) flags |= CXFORM_HAS_ADD;
    cx->flags = flags;
}

// Both inputs' flags must already be classified. A flags value of 0 means identity and short-cuts
// to a copy.
void cxform_concat(const CxForm& outer, const CxForm& inner, CxForm* out) {
    if (outer.flags == 0) {
        *out = inner;
        return;
    }
    if (inner.flags == 0) {
        *out = outer;
        return;
    }
    // Copies first, so out may be the same record as outer or inner without later products reading
    // values already overwritten.
    const CxForm o = outer;
    const CxForm i = inner;
    // Multipliers compose as 8.8 products: 128 and 128 (one half each) give 128 * 128 >> 8 = 64,
    // one quarter.
    out->mult_r = low16((o.mult_r * i.mult_r) >> 8);
    out->mult_g = low16((o.mult_g * i.mult_g) >> 8);
    out->mult_b = low16((o.mult_b * i.mult_b) >> 8);
    out->mult_a = low16((o.mult_a * i.mult_a) >> 8);
    // The inner offset passes through the outer multiplier before the outer offset is added. Inner
    // add 10, outer mult 128 and add 5 give 5 + (128 * 10 >> 8) = 10.
    out->add_r = low16(o.add_r + ((o.mult_r * i.add_r) >> 8));
    out->add_g = low16(o.add_g + ((o.mult_g * i.add_g) >> 8));
    out->add_b = low16(o.add_b + ((o.mult_b * i.add_b) >> 8));
    out->add_a = low16(o.add_a + ((o.mult_a * i.add_a) >> 8));
    // Flags are recomputed because the product may be an identity, or may carry an offset that
    // neither input had.
    cxform_classify(out);
}

namespace {

// Without CXFORM_HAS_MULT every multiplier is 256, and (256 * c) >> 8 equals c, so the product is
// skipped.
inline int32_t cxform_channel(const CxForm& cx, int32_t mult, int32_t add, int32_t c) {
    if ((cx.flags & CXFORM_HAS_MULT) != 0) return clamp_byte(add + ((mult * c) >> 8));
    return clamp_byte(add + c);
}

}  // namespace

void cxform_apply(uint8_t out[4], const CxForm& cx, const uint8_t in[4]) {
    if (cx.flags == 0) {
        for (int k = 0; k < 4; ++k) out[k] = in[k];
        return;
    }
    // Reads all four inputs before the first write, which is what allows out to equal in.
    const uint8_t r = in[0], g = in[1], b = in[2], a = in[3];
    out[0] = static_cast<uint8_t>(cxform_channel(cx, cx.mult_r, cx.add_r, r));
    out[1] = static_cast<uint8_t>(cxform_channel(cx, cx.mult_g, cx.add_g, g));
    out[2] = static_cast<uint8_t>(cxform_channel(cx, cx.mult_b, cx.add_b, b));
    out[3] = static_cast<uint8_t>(cxform_channel(cx, cx.mult_a, cx.add_a, a));
}

void cxform_apply_color16(const CxForm& cx, Color16* c) {
    if (cx.flags == 0) return;
    c->r = static_cast<uint16_t>(cxform_channel(cx, cx.mult_r, cx.add_r, c->r));
    c->g = static_cast<uint16_t>(cxform_channel(cx, cx.mult_g, cx.add_g, c->g));
    c->b = static_cast<uint16_t>(cxform_channel(cx, cx.mult_b, cx.add_b, c->b));
    c->a = static_cast<uint16_t>(cxform_channel(cx, cx.mult_a, cx.add_a, c->a));
}

// In alpha-only mode only the clamped alpha multiplier is stored, in entry 0; every other entry is
// left as it was.
void cxform_table_build(CxFormTable* table, const CxForm& cx) {
    if (table->mode == CXFORM_TABLE_ALPHA_ONLY) {
        table->entries[0][3] = clamp_byte(cx.mult_a);
        return;
    }
    const int32_t mult[4] = {cx.mult_r, cx.mult_g, cx.mult_b, cx.mult_a};
    const int32_t add[4] = {cx.add_r, cx.add_g, cx.add_b, cx.add_a};
    for (int32_t i = 0; i < 256; ++i) {
        // Entry i is add + mult * i / 256, clamped: add 0 and mult 128 map 200 to 100.
        for (int k = 0; k < 4; ++k) table->entries[i][k] = clamp_byte((add[k] * 256 + mult[k] * i) >> 8);
    }
    // A fully transparent input stays transparent whatever the alpha offset.
    table->entries[0][3] = 0;
}

void cxform_table_apply_pixel(const CxFormTable* table, Color16* px) {
    switch (table->mode) {
        case CXFORM_TABLE_DIRECT:
            px->r = table->entries[table_index(px->r)][0];
            px->g = table->entries[table_index(px->g)][1];
            px->b = table->entries[table_index(px->b)][2];
            px->a = table->entries[table_index(px->a)][3];
            return;
        // Scales all four channels, alpha too, by m / 256 with one multiply per lane word.
        // Channels of at most 255 times m of at most 255 fit in 16 bits, and the mask drops the
        // bits shifted across lanes. With m = 128, 200 becomes 100.
        case CXFORM_TABLE_ALPHA_ONLY: {
            const uint32_t m = table->entries[0][3];
            const uint32_t rg = ((color16_lane_rg(*px) * m) >> 8) & COLOR16_LANE_MASK;
            const uint32_t ba = ((color16_lane_ba(*px) * m) >> 8) & COLOR16_LANE_MASK;
            *px = color16_from_lanes(rg, ba);
            return;
        }
        // General mode un-premultiplies each channel with f (c * f >> 8 is about c * 255 / alpha),
        // looks up the transformed straight value, then premultiplies again by the new alpha A.
        // Alpha 128 gives f = 510, and r = 64 reads entry 64 * 510 >> 8 = 127.
        default: {
            const uint32_t alpha = table_index(px->a);
            const uint32_t A = table->entries[alpha][3];
            // A transformed alpha of 0 yields transparent black rather than scaling every channel
            // to 0.
            if (A == 0) {
                *px = Color16{0, 0, 0, 0};
                return;
            }
            // alpha is not 0 here: entry 0's alpha is always 0.
            const uint32_t f = 0xFF00u / alpha;
            px->r = static_cast<uint16_t>((table->entries[table_index((px->r * f) >> 8)][0] * (A + 1)) >> 8);
            px->g = static_cast<uint16_t>((table->entries[table_index((px->g * f) >> 8)][1] * (A + 1)) >> 8);
            px->b = static_cast<uint16_t>((table->entries[table_index((px->b * f) >> 8)][2] * (A + 1)) >> 8);
            px->a = static_cast<uint16_t>(A);
            return;
        }
    }
}

void cxform_table_apply_span(const CxFormTable* table, Color16* px, int32_t count) {
    for (int32_t i = 0; i < count; ++i) cxform_table_apply_pixel(table, &px[i]);
}

// Scales by (a + 1) / 256 so that the shift stays exact enough: a = 254 takes 200 to 200 * 255 >>
// 8 = 199.
void color_premultiply(Color16* c) {
    if (c->a >= 255) return;
    if (c->a == 0) {
        c->r = c->g = c->b = 0;
        return;
    }
    const uint32_t s = c->a + 1u;
    c->r = static_cast<uint16_t>((c->r * s) >> 8);
    c->g = static_cast<uint16_t>((c->g * s) >> 8);
    c->b = static_cast<uint16_t>((c->b * s) >> 8);
}

void rgba_lerp(const uint8_t a[4], const uint8_t b[4], Fixed16 t, uint8_t out[4]) {
    // Any t of 0 or below returns a unchanged, and 1.0 or above returns b, so the ends are exact.
    if (t < 1) {
        for (int k = 0; k < 4; ++k) out[k] = a[k];
        return;
    }
    if (t >= kFixed16One) {
        for (int k = 0; k < 4; ++k) out[k] = b[k];
        return;
    }
    for (int k = 0; k < 4; ++k) {
        const int32_t d = static_cast<int32_t>(b[k]) - a[k];
        // Rounds to nearest: a = 0, b = 255 and t = 0x8000 give (255 * 32768 + 32768) >> 16 = 128.
        out[k] = static_cast<uint8_t>(a[k] + ((d * t + 0x8000) >> 16));
    }
}

void color16_lerp(const Color16& a, const Color16& b, Fixed16 t, Color16* out) {
    const uint16_t ca[4] = {a.r, a.g, a.b, a.a};
    const uint16_t cb[4] = {b.r, b.g, b.b, b.a};
    uint16_t r[4];
    for (int k = 0; k < 4; ++k) {
        // The difference and product are 64-bit, so a t far outside 0..1.0 cannot overflow before
        // the truncation to 16 bits.
        const int64_t d = static_cast<int64_t>(cb[k]) - ca[k];
        r[k] = static_cast<uint16_t>(static_cast<uint64_t>(ca[k] + ((d * t + 0x8000) >> 16)));
    }
    *out = Color16{r[0], r[1], r[2], r[3]};
}

namespace {
// A Color16 read as its two lane words, r | g << 16 and b | a << 16.
typedef uint32_t __attribute__((may_alias)) LaneWord;
// The lane-word view of a Color16 array is only valid when a colour is exactly two 32-bit words.
static_assert(sizeof(Color16) == 2 * sizeof(uint32_t), "a colour is two lane words");
}  // namespace

// color16_over on the lane words in place: plain loops over 32-bit words that the compiler turns
// into vector code.
void span_composite_over(Color16* dst, const Color16* src, int32_t count) {
    auto* d = reinterpret_cast<LaneWord*>(dst);
    const auto* s = reinterpret_cast<const LaneWord*>(src);
    for (int32_t i = 0; i < count; ++i) {
        // Source alpha sits in the high half of the odd word. Alpha 255 makes keep 1, and (dst *
        // 1) >> 8 is 0 for any byte, so an opaque source replaces dst.
        const uint32_t a = s[2 * i + 1] >> 16;
        const uint32_t keep = 256u - (a > 256u ? 256u : a);
        // The mask removes the low bits of the upper lane that the shift moves into the lower
        // lane.
        d[2 * i] = (s[2 * i] + ((d[2 * i] * keep) >> 8)) & COLOR16_LANE_MASK;
        d[2 * i + 1] = (s[2 * i + 1] + ((d[2 * i + 1] * keep) >> 8)) & COLOR16_LANE_MASK;
    }
}

// Works like span_composite_over with a single colour; its lane words and keep factor are computed
// once outside the loop.
void span_color_over(Color16* dst, const Color16& color, int32_t count) {
    auto* d = reinterpret_cast<LaneWord*>(dst);
    const uint32_t rg = color16_lane_rg(color), ba = color16_lane_ba(color);
    const uint32_t keep = 256u - (color.a > 256u ? 256u : color.a);
    for (int32_t i = 0; i < count; ++i) {
        d[2 * i] = (rg + ((d[2 * i] * keep) >> 8)) & COLOR16_LANE_MASK;
        d[2 * i + 1] = (ba + ((d[2 * i + 1] * keep) >> 8)) & COLOR16_LANE_MASK;
    }
}

// Differences and sums are done in unsigned arithmetic, so far-apart points wrap instead of
// overflowing a signed int.
void point_lerp(Point32 a, Point32 b, Fixed16 t, Point32* out) {
    const int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(b.x) - static_cast<uint32_t>(a.x));
    const int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(b.y) - static_cast<uint32_t>(a.y));
    out->x = static_cast<int32_t>(static_cast<uint32_t>(a.x) + static_cast<uint32_t>(fixed16_mul(dx, t)));
    out->y = static_cast<int32_t>(static_cast<uint32_t>(a.y) + static_cast<uint32_t>(fixed16_mul(dy, t)));
}

void vector_normalize(Point32* v) {
    const uint32_t sum =
        static_cast<uint32_t>(fixed16_mul(v->x, v->x)) + static_cast<uint32_t>(fixed16_mul(v->y, v->y));
    const Fixed16 length = fixed16_sqrt(static_cast<Fixed16>(sum));
    // A zero coordinate skips the divide, so the zero vector, whose length is 0, is never divided.
    if (v->x != 0) v->x = fixed16_div(v->x, length);
    if (v->y != 0) v->y = fixed16_div(v->y, length);
}

void vector_scale(Point32* v, Fixed16 s) {
    v->x = fixed16_mul(v->x, s);
    v->y = fixed16_mul(v->y, s);
}

void edge_set_curve(Edge* edge, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1,
                    int force_line) {
    // Positions are truncated to the edge's 16-bit fields.
    edge->x0 = static_cast<int16_t>(x0);
    edge->y0 = static_cast<int16_t>(y0);
    edge->cx = static_cast<int16_t>(cx);
    edge->cy = static_cast<int16_t>(cy);
    edge->x1 = static_cast<int16_t>(x1);
    edge->y1 = static_cast<int16_t>(y1);
    if (force_line != 0) {
        edge->line = 1;
        return;
    }
    // Octagonal distance hi + lo / 2 from the chord's midpoint to the control point, with 64-bit
    // sums so that x0 + x1 cannot overflow. Offsets of 1 and 1 give 1 and file a line; an offset
    // of 2 on one axis gives 2 and keeps the curve.
    const int32_t dx = abs32(((static_cast<int64_t>(x0) + x1) >> 1) - cx);
    const int32_t dy = abs32(((static_cast<int64_t>(y0) + y1) >> 1) - cy);
    const int32_t hi = dx > dy ? dx : dy;
    const int32_t lo = dx > dy ? dy : dx;
    edge->line = (static_cast<int64_t>(hi) + (lo >> 1)) < 2 ? 1 : 0;
}

int string_prefix_equal_nocase(const ScriptString* s, const char* prefix, uint32_t n) {
    // The length check comes first, so the loop never reads past the string's bytes.
    if (s == nullptr || s->length < n) return 0;
    if (n == 0) return 1;
    const char* bytes = string_bytes(s);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t a = static_cast<uint8_t>(bytes[i]);
        uint8_t b = static_cast<uint8_t>(prefix[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<uint8_t>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b + 32);
        // The test runs after folding, so a NUL in the prefix ends the compare as a match even
        // when s has more bytes.
        if (b == 0) return 1;
        if (a != b) return 0;
    }
    return 1;
}
