/*
 * Checks the render math in isolation. It covers colour transform concatenation, clamping and
 * lookup tables, premultiplication, interpolation and span compositing against the per-pixel
 * result. It also covers fixed-point vector helpers, the test that turns a curve into a line, and
 * case-insensitive prefix comparison. Most expectations are worked integer results of 8.8 or 16.16
 * arithmetic.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/rasterizer.h"
#include "render/render_math.h"
#include "runtime/script_string.h"

namespace {

// A neutral outer transform copies the inner values. Flags follow the values and not what was
// stored: in the second case the multiplier becomes 256, an identity, so only CXFORM_HAS_ADD
// remains.
TEST(CxForm, ConcatKeepsIdentityCopiesAndRecomputesFlags) {
    CxForm inner{CXFORM_HAS_ADD, 256, 256, 256, 256, 10, 0, 0, 0};  // flags as stored
    CxForm out{};
    cxform_concat(kCxFormNeutral, inner, &out);
    EXPECT_EQ(out.flags, CXFORM_HAS_ADD);
    EXPECT_EQ(out.add_r, 10);

    CxForm outer{CXFORM_HAS_MULT, 128, 256, 256, 256, 0, 0, 0, 0};
    CxForm both{CXFORM_HAS_MULT | CXFORM_HAS_ADD, 512, 256, 256, 256, 40, 0, 0, 0};
    cxform_concat(outer, both, &out);
    EXPECT_EQ(out.mult_r, 256);  // 128 x 512 >> 8
    EXPECT_EQ(out.add_r, 20);    // 0 + (128 x 40 >> 8)
    EXPECT_EQ(out.flags, CXFORM_HAS_ADD);
}

TEST(CxForm, ApplyClampsEveryChannel) {
    struct Case {
        int16_t mult, add;
        uint8_t in, want;
    } cases[] = {{0, 300, 10, 255}, {0, -300, 10, 0}, {512, 0, 200, 255}, {128, 10, 100, 60}, {256, -20, 10, 0}};
    for (const Case& c : cases) {
        CxForm cx{0, c.mult, c.mult, c.mult, c.mult, c.add, c.add, c.add, c.add};
        // The transform is built with flags 0, so classify must derive them before it is applied.
        cxform_classify(&cx);
        const uint8_t in[4] = {c.in, c.in, c.in, c.in};
        uint8_t out[4];
        cxform_apply(out, cx, in);
        for (uint8_t v : out) EXPECT_EQ(v, c.want) << c.mult << " " << c.add;
        Color16 c16{c.in, c.in, c.in, c.in};
        cxform_apply_color16(cx, &c16);
        // For the 16-bit path only alpha is checked, since all channels are equal.
        EXPECT_EQ(c16.a, c.want);
    }
}

TEST(CxFormTable, TransparentInputStaysTransparent) {
    CxForm cx{0, 256, 256, 256, 256, 0, 0, 0, 100};
    cxform_classify(&cx);
    CxFormTable table{};
    for (int16_t mode : {CXFORM_TABLE_DIRECT, CXFORM_TABLE_GENERAL}) {
        table.mode = mode;
        cxform_table_build(&table, cx);
        Color16 px{0, 0, 0, 0};
        cxform_table_apply_pixel(&table, &px);
        EXPECT_EQ(px.a, 0) << mode;
    }
    // General mode un-premultiplies, looks up and premultiplies by the new alpha.
    Color16 half{64, 0, 128, 128};
    // The table is left in general mode, the loop's last mode.
    cxform_table_apply_pixel(&table, &half);
    EXPECT_EQ(half.a, 228);  // 128 + 100
    // Blue 128 at alpha 128 un-premultiplies to 255, then is scaled by 228 + 1: 255 × 229 >> 8 =
    // 228.
    EXPECT_EQ(half.b, (255 * 229) >> 8);
    // A malformed pixel (colour above its alpha) is read within the table.
    Color16 bad{255, 255, 255, 1};
    cxform_table_apply_pixel(&table, &bad);
    EXPECT_LE(bad.r, 255);
    // Alpha only: both lanes scaled by the multiplier.
    CxForm fade{0, 256, 256, 256, 128, 0, 0, 0, 0};
    table.mode = CXFORM_TABLE_ALPHA_ONLY;
    cxform_table_build(&table, fade);
    Color16 span[2] = {{200, 100, 50, 255}, {0, 0, 0, 0}};
    cxform_table_apply_span(&table, span, 2);
    // 200 × 128 >> 8 = 100, and 255 × 128 >> 8 = 127.
    EXPECT_EQ(span[0].r, 100);
    EXPECT_EQ(span[0].a, 127);
    EXPECT_EQ(span[1].a, 0);
}

TEST(ColorMath, PremultiplyLerpAndComposite) {
    Color16 c{200, 100, 50, 0};
    // Scaling uses alpha + 1: alpha 0 gives 0, alpha 128 gives 200 × 129 >> 8 = 100, and alpha 255
    // leaves 200 as it is.
    color_premultiply(&c);
    EXPECT_EQ(c.r, 0);
    c = Color16{200, 100, 50, 128};
    color_premultiply(&c);
    EXPECT_EQ(c.r, (200 * 129) >> 8);
    c = Color16{200, 100, 50, 255};
    color_premultiply(&c);
    EXPECT_EQ(c.r, 200);

    const uint8_t a[4] = {0, 100, 255, 255};
    const uint8_t b[4] = {255, 50, 0, 0};
    uint8_t out[4];
    rgba_lerp(a, b, 0, out);
    EXPECT_EQ(out[0], 0);
    rgba_lerp(a, b, 0x10000, out);
    EXPECT_EQ(out[2], 0);
    // A 16.16 weight of 0x8000 is halfway: (0 + 255) / 2 rounds to 128, and (100 + 50) / 2 = 75.
    rgba_lerp(a, b, 0x8000, out);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[1], 75);

    Color16 dst[1] = {{0, 0, 255, 255}};
    const Color16 src[1] = {{128, 0, 0, 128}};
    span_composite_over(dst, src, 1);
    EXPECT_EQ(dst[0].r, 128);
    EXPECT_EQ(dst[0].b, 127);
    EXPECT_EQ(dst[0].a, 255);
}

// A span composited at once, of colours or of one colour, gives pixel by pixel what color16_over
// gives for that pixel: spans long enough for vector steps and a tail, colours not premultiplied
// (a channel above alpha carries into the next lane) and alphas beyond full among them.
TEST(RenderMath, SpanCompositeIsColorOverPerPixel) {
    // A fixed-seed linear congruential generator makes the random spans the same on every run.
    uint32_t seed = 99;
    const auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint16_t>((seed >> 8) % range);
    };
    for (int32_t count : {1, 3, 8, 37, 256}) {
        std::vector<Color16> src, dst;
        for (int32_t i = 0; i < count; ++i) {
            src.push_back(Color16{next(256), next(256), next(256), next(i % 5 == 0 ? 300 : 256)});
            dst.push_back(Color16{next(256), next(256), next(256), next(256)});
        }
        // Each source pixel over its own, and the first one over every pixel.
        std::vector<Color16> expected, expected_one, one = dst;
        for (int32_t i = 0; i < count; ++i) {
            expected.push_back(color16_over(src[i], dst[i]));
            expected_one.push_back(color16_over(src[0], dst[i]));
        }
        span_composite_over(dst.data(), src.data(), count);
        span_color_over(one.data(), src[0], count);
        for (int32_t i = 0; i < count; ++i) {
            SCOPED_TRACE("span of " + std::to_string(count) + ", pixel " + std::to_string(i));
            EXPECT_TRUE(color16_equal(dst[i], expected[i]));
            EXPECT_TRUE(color16_equal(one[i], expected_one[i]));
        }
    }
}

TEST(VectorMath, NormalizeScaleAndLerp) {
    Point32 v{3 << 16, 4 << 16};
    vector_normalize(&v);
    // vector_normalize turns (3, 4) into (0.6, 0.8) in 16.16; a zero vector stays zero, and
    // scaling by 10 gives x = 6.0. A lerp weight of 0x4000 is a quarter: x = 200 / 4 = 50, and y =
    // 100 − 200 / 4 = 50.
    EXPECT_NEAR(v.x, 39322, 2);  // 0.6
    EXPECT_NEAR(v.y, 52429, 2);  // 0.8
    Point32 zero{0, 0};
    vector_normalize(&zero);
    EXPECT_EQ(zero.x, 0);
    vector_scale(&v, 10 << 16);
    EXPECT_NEAR(v.x, 6 << 16, 20);
    Point32 out;
    point_lerp(Point32{0, 100}, Point32{200, -100}, 0x4000, &out);
    EXPECT_EQ(out.x, 50);
    EXPECT_EQ(out.y, 50);
}

TEST(EdgeMath, ControlNearTheChordMakesALine) {
    struct Case {
        int32_t cx, cy;
        int force;
        uint8_t line;
    } cases[] = {{5, 5, 0, 1}, {6, 5, 0, 1}, {6, 6, 0, 1}, {7, 5, 0, 0}, {4, 3, 0, 0}, {50, 5, 1, 1}};
    for (const Case& c : cases) {
        Edge e{};
        edge_set_curve(&e, 0, 0, c.cx, c.cy, 10, 10, c.force);
        EXPECT_EQ(e.line, c.line) << c.cx << "," << c.cy;
        EXPECT_EQ(e.cx, c.cx);
    }
}

TEST(StringMath, PrefixComparesWithoutCase) {
    alignas(16) uint8_t storage[64] = {};
    // Builds the string in place in aligned storage, copying its terminating NUL as well.
    auto make = [&](const char* text) {
        auto* s = reinterpret_cast<ScriptString*>(storage);
        s->length = static_cast<uint32_t>(std::strlen(text));
        std::memcpy(string_bytes(s), text, s->length + 1);
        return s;
    };
    // The first ten bytes match when case is ignored; a string shorter than the prefix fails, as
    // do differing letters. A zero-length prefix always matches.
    EXPECT_EQ(string_prefix_equal_nocase(make("bACKGROUND_2"), "Background", 10), 1);
    EXPECT_EQ(string_prefix_equal_nocase(make("back"), "Background", 10), 0);
    EXPECT_EQ(string_prefix_equal_nocase(make("Backdrop12"), "Background", 10), 0);
    EXPECT_EQ(string_prefix_equal_nocase(make(""), "x", 0), 1);
    EXPECT_EQ(string_prefix_equal_nocase(make("LEFTover"), "left", 5), 1);  // NUL of the prefix ends it
}

}  // namespace
