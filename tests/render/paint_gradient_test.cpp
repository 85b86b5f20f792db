#include <cstdint>
#include <cstring>
#include <initializer_list>

#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "raster_fixture.h"
#include "render/paint_gradient.h"
#include "render/path_geometry.h"

namespace {

using platform::CanvasBuffer32;

struct Stop {
    uint8_t ratio, r, g, b, a;
};

GradientStops stops_of(std::initializer_list<Stop> list, uint8_t spread = GRADIENT_SPREAD_PAD,
                       uint8_t interpolation = GRADIENT_INTERPOLATION_RGB) {
    GradientStops s{};
    for (const Stop& st : list) {
        const uint8_t c[4] = {st.r, st.g, st.b, st.a};
        std::memcpy(s.colors[s.count], c, 4);
        s.ratios[s.count] = st.ratio;
        ++s.count;
    }
    s.spread = spread;
    s.interpolation = interpolation;
    return s;
}

// A pool record holding the stops.
GradientFill* record_of(RasterFixture& f, const GradientStops& stops) {
    auto* g = static_cast<GradientFill*>(gradient_record_alloc(f.cx()));
    std::memset(g, 0, sizeof *g);
    g->stops = stops;
    return g;
}

// The gradient square laid over pixels [x0, x0 + size) in x (and y, centred, for radial ones)
// with a render matrix of one sub-pixel per twip at the rasterizer's quality.
struct Placed {
    AffineMatrix gradient;
    AffineMatrix render;
};
Placed place(int32_t x0, int32_t y0, int32_t size, uint8_t quality) {
    const Fixed16 a = static_cast<Fixed16>((int64_t{size} << 16) / 32768);
    return Placed{AffineMatrix{a, 0, 0, a, x0 + size / 2, y0 + size / 2},
                  AffineMatrix{0x10000 << quality, 0, 0, 0x10000 << quality, 0, 0}};
}

RasterPaint* gradient_paint(RasterFixture& f, int32_t kind, const GradientStops& stops, const Placed& at,
                            const CxForm* cx = nullptr, uint8_t not_opaque = 0) {
    RasterPaint* p = paint_node_new(&f.paints(), f.cx(), f.r(), 1);
    p->not_opaque = not_opaque;
    paint_setup_gradient(p, kind, record_of(f, stops), at.gradient, at.render, cx);
    return p;
}

Color16 pixel_at(RasterPaint* p, int32_t x, int32_t y) {
    gradient_pixel(p, x, y);
    return p->color;
}

CanvasDescriptor describe(const CanvasBuffer32& b) {
    const auto& c = b.canvas();
    return CanvasDescriptor{c.width, c.height, c.pixels, c.stride, CANVAS_FORMAT_ARGB32};
}

constexpr uint32_t grey(uint32_t v) { return 0xFF000000u | v << 16 | v << 8 | v; }

// Black to white over 256 pixels: every pixel x shows ramp position x, through the span, the
// direct-span (aliased) and the pixel (anti-aliased) operations alike.
TEST(PaintGradient, LinearRampValuesAtSamplePixels) {
    for (uint8_t q : {0, 2}) {
        RasterFixture f;
        CanvasBuffer32 canvas;
        ASSERT_TRUE(canvas.reset(260, 2));
        f.r()->quality = q;
        const CanvasDescriptor t = describe(canvas);
        ASSERT_EQ(raster_begin(f.r(), &t, nullptr, 0), 0);
        RasterPaint* p = gradient_paint(f, GRADIENT_KIND_LINEAR,
                                        stops_of({{0, 0, 0, 0, 255}, {255, 255, 255, 255, 255}}), place(0, 0, 256, q));
        ASSERT_EQ(p->kind, RASTER_PAINT_GRADIENT);
        path_add_rect(&f.edges(), BoundsRect{0, 0, 260 << q, 2 << q}, nullptr, p, f.r());
        f.draw();
        for (int32_t x : {0, 1, 77, 128, 200, 254, 255})
            for (int y = 0; y < 2; ++y) EXPECT_EQ(canvas.at(x, y), grey(x)) << int{q} << " x=" << x;
        EXPECT_EQ(canvas.at(259, 1), grey(255));  // padded past the square
    }
}

TEST(PaintGradient, RadialCentreEdgeAndOutside) {
    RasterFixture f;
    RasterPaint* p = gradient_paint(f, GRADIENT_KIND_RADIAL, stops_of({{0, 255, 0, 0, 255}, {255, 0, 0, 255, 255}}),
                                    place(0, 0, 64, 0));  // centre (32, 32), radius 32 pixels
    const Color16 centre = pixel_at(p, 32, 32);
    EXPECT_EQ(centre.r, 255);
    EXPECT_EQ(centre.b, 0);
    const Color16 half = pixel_at(p, 48, 32);  // radius 16 pixels: ramp position 128
    EXPECT_EQ(half.r, 127);
    EXPECT_EQ(half.b, 128);
    const Color16 rim = pixel_at(p, 32, 63);  // 31 pixels out: position 248
    EXPECT_NEAR(rim.b, 248, 1);
    for (Point32 outside : {Point32{0, 0}, Point32{200, 32}, Point32{-90, -90}}) {
        const Color16 c = pixel_at(p, outside.x, outside.y);
        EXPECT_EQ(c.r, 0);
        EXPECT_EQ(c.b, 255);
    }
    // The span walk agrees with the pixel operation along a row through the centre, but for
    // distances on a whole ramp step, which keep the neighbour the walk reaches first.
    Color16 row[64];
    f.r()->pixel_row = 32;
    gradient_span(p, 0, 64, row);
    for (int32_t x = 0; x < 64; ++x) {
        const Color16 c = pixel_at(p, x, 32);
        EXPECT_NEAR(row[x].b, c.b, 1) << x;
    }
}

// A padded radial gradient's pixel operation (the anti-aliased edges' colours) agrees exactly
// with a span's first pixel (the interiors' colours) at every position, on the centre row, where
// every distance is a whole ramp step that either neighbour fits, as elsewhere, and far outside.
// The square's 61 pixels put pixels at fractions of a ramp step.
TEST(PaintGradient, RadialPixelAgreesWithSpanStart) {
    RasterFixture f;
    RasterPaint* p = gradient_paint(f, GRADIENT_KIND_RADIAL, stops_of({{0, 0, 0, 0, 255}, {255, 0, 0, 255, 255}}),
                                    place(0, 0, 61, 0));
    for (int32_t y = -70; y < 140; ++y) {
        f.r()->pixel_row = y;
        for (int32_t x = -70; x < 140; ++x) {
            Color16 first;
            gradient_span(p, x, x + 1, &first);
            const Color16 c = pixel_at(p, x, y);
            ASSERT_TRUE(color16_equal(c, first)) << x << "," << y << ": " << c.b << " " << first.b;
        }
    }
}

// Every squared distance below 2^16 gets the ramp index whose squares enclose it; where two
// indices do (the distance is a square), the guess picks the upper one only from it upwards.
TEST(PaintGradient, RadiusIndexEnclosesEverySquaredDistance) {
    const auto square = [](int32_t v) { return v >= 256 ? 65535u : static_cast<uint32_t>(v * v); };
    for (uint32_t d2 = 0; d2 < 65536u; ++d2) {
        int32_t low = -1, high = -1;  // the enclosing indices
        for (int32_t k = 0; k <= 256; ++k) {
            if (square(k) <= d2 && (k == 256 || d2 <= square(k + 1))) {
                if (low < 0) low = k;
                high = k;
            }
        }
        ASSERT_GE(low, 0) << d2;
        for (int32_t guess : {-3, low - 1, low, high, high + 1, 400}) {
            const int32_t want = (high > low && guess >= high) ? high : low;
            ASSERT_EQ(gradient_radius_index(d2, guess), want) << "d2 " << d2 << " guess " << guess;
        }
    }
}

// Ramp positions of interest for stop layouts from the edge-case lists.
TEST(PaintGradient, RampBuildingForStopLayouts) {
    GradientRamp ramp;
    // One stop: the whole ramp is that colour, premultiplied.
    gradient_ramp_build(stops_of({{40, 200, 100, 50, 128}}), &ramp);
    for (uint32_t i = 0; i < GRADIENT_RAMP_SIZE; ++i) {
        ASSERT_EQ(ramp.entries[i][0], 200 * 129 >> 8) << i;
        ASSERT_EQ(ramp.entries[i][1], 100 * 129 >> 8);
        ASSERT_EQ(ramp.entries[i][3], 128);
    }
    // First ratio 100: entry 0 up to position 100; past the last ratio the last entry.
    gradient_ramp_build(stops_of({{100, 0, 0, 0, 255}, {200, 200, 0, 0, 255}}), &ramp);
    EXPECT_EQ(ramp.entries[0][0], 0);
    EXPECT_EQ(ramp.entries[100][0], 0);
    EXPECT_EQ(ramp.entries[150][0], 100);
    EXPECT_EQ(ramp.entries[200][0], 200);
    EXPECT_EQ(ramp.entries[256][0], 200);
    // Ratios 0, 0, 255: positions 0 and 1 take entry 0, then entry 1 towards entry 2.
    gradient_ramp_build(stops_of({{0, 10, 0, 0, 255}, {0, 0, 0, 0, 255}, {255, 255, 0, 0, 255}}), &ramp);
    EXPECT_EQ(ramp.entries[0][0], 10);
    EXPECT_EQ(ramp.entries[1][0], 10);
    EXPECT_EQ(ramp.entries[2][0], 2);
    EXPECT_EQ(ramp.entries[255][0], 255);
    // Fifteen stops: each ratio shows its stop exactly.
    GradientStops many{};
    for (uint8_t i = 0; i < 15; ++i) {
        many.ratios[i] = static_cast<uint8_t>(i * 18);
        const uint8_t c[4] = {static_cast<uint8_t>(i * 17), static_cast<uint8_t>(255 - i * 17),
                              static_cast<uint8_t>(i & 1 ? 255 : 0), 255};
        std::memcpy(many.colors[i], c, 4);
    }
    many.count = 15;
    gradient_ramp_build(many, &ramp);
    for (uint32_t i = 0; i < 15; ++i) {
        EXPECT_EQ(ramp.entries[i * 18][0], i * 17) << i;
        EXPECT_EQ(ramp.entries[i * 18][2], i & 1 ? 255 : 0) << i;
    }
    EXPECT_EQ(ramp.entries[256][0], 14 * 17);
}

// Ratios out of order: a span that ends before the position it is entered at gives its end stop,
// never a weight outside the two stops.
TEST(PaintGradient, StopsOutOfOrderStayBetweenTheirStops) {
    GradientRamp ramp;
    gradient_ramp_build(
        stops_of({{0, 0, 0, 0, 255}, {100, 255, 255, 0, 255}, {50, 0, 100, 0, 255}, {60, 100, 0, 0, 255}}), &ramp);
    EXPECT_EQ(ramp.entries[100][0], 255);
    EXPECT_EQ(ramp.entries[101][0], 255);  // the backwards span keeps its start stop
    for (uint32_t i = 102; i < GRADIENT_RAMP_SIZE; ++i) {
        ASSERT_EQ(ramp.entries[i][0], 100) << i;
        ASSERT_EQ(ramp.entries[i][1], 0) << i;
    }
}

TEST(PaintGradient, LinearRgbInterpolationFollowsTheSrgbCurve) {
    struct Row {
        uint8_t in, to_linear;
    } to_linear[] = {{0, 0}, {13, 1}, {64, 13}, {128, 55}, {192, 134}, {255, 254}};
    for (const Row& r : to_linear) EXPECT_EQ(kSrgbToLinear[r.in], r.to_linear) << int{r.in};
    struct Row2 {
        uint8_t in, to_srgb;
    } to_srgb[] = {{0, 0}, {1, 12}, {2, 21}, {64, 137}, {128, 187}, {192, 224}, {255, 255}};
    for (const Row2& r : to_srgb) EXPECT_EQ(kLinearToSrgb[r.in], r.to_srgb) << int{r.in};
    GradientRamp ramp;
    gradient_ramp_build(stops_of({{0, 0, 0, 0, 255}, {255, 255, 255, 255, 100}}, GRADIENT_SPREAD_PAD,
                                 GRADIENT_INTERPOLATION_LINEAR_RGB),
                        &ramp);
    // Alpha is interpolated unmapped; the colour channels through linear light.
    const uint32_t alpha = (100 * 128 + 255 * 127) / 255;
    const uint32_t straight = kLinearToSrgb[254 * 128 / 255];
    EXPECT_EQ(ramp.entries[128][3], alpha);
    EXPECT_EQ(ramp.entries[128][0], straight * (alpha + 1) >> 8);
}

TEST(PaintGradient, SpreadModesOfALinearGradient) {
    struct Case {
        uint8_t spread;
        int32_t x;
        uint32_t position;
    } cases[] = {
        {GRADIENT_SPREAD_PAD, 300, 256},    {GRADIENT_SPREAD_PAD, -40, 0},      {GRADIENT_SPREAD_REPEAT, 300, 44},
        {GRADIENT_SPREAD_REPEAT, -40, 216}, {GRADIENT_SPREAD_REPEAT, 256, 256}, {GRADIENT_SPREAD_REFLECT, 300, 212},
        {GRADIENT_SPREAD_REFLECT, 600, 88}, {GRADIENT_SPREAD_REFLECT, -40, 40},
    };
    for (const Case& k : cases) {
        RasterFixture f;
        // Red rises 1 per position up to 255, so the colour names the ramp position.
        RasterPaint* p =
            gradient_paint(f, GRADIENT_KIND_LINEAR, stops_of({{0, 0, 0, 0, 255}, {255, 255, 0, 0, 255}}, k.spread),
                           place(0, 0, 256, 0));
        EXPECT_EQ(pixel_at(p, k.x, 3).r, k.position > 255 ? 255 : k.position) << int{k.spread} << " " << k.x;
    }
    // In spans, repeat folds position 256 back to 0.
    RasterFixture f;
    RasterPaint* p = gradient_paint(f, GRADIENT_KIND_LINEAR,
                                    stops_of({{0, 0, 0, 0, 255}, {255, 255, 0, 0, 255}}, GRADIENT_SPREAD_REPEAT),
                                    place(0, 0, 256, 0));
    Color16 span[4];
    gradient_span(p, 255, 259, span);
    EXPECT_EQ(span[0].r, 255);
    EXPECT_EQ(span[1].r, 0);
    EXPECT_EQ(span[3].r, 2);
}

TEST(PaintGradient, ColourTransformAppliesToTheStops) {
    RasterFixture f;
    CxForm cx{};
    cx.mult_r = cx.mult_g = cx.mult_b = 256;
    cx.mult_a = 128;
    cx.add_b = 255;
    cx.flags = CXFORM_HAS_MULT | CXFORM_HAS_ADD;
    RasterPaint* p = gradient_paint(f, GRADIENT_KIND_LINEAR, stops_of({{0, 255, 0, 0, 255}, {255, 0, 255, 0, 255}}),
                                    place(0, 0, 256, 0), &cx);
    const auto* g = static_cast<const GradientFill*>(p->kind_data);
    EXPECT_EQ(g->stops.colors[0][2], 255);
    EXPECT_EQ(g->stops.colors[0][3], 255 * 128 >> 8);
    EXPECT_EQ(p->not_opaque, 1);
    EXPECT_EQ(p->span, gradient_span_blend);
    const uint32_t alpha = 255 * 128 >> 8;
    const Color16 c = pixel_at(p, 0, 0);  // (255, 0, 255, alpha) premultiplied
    EXPECT_EQ(c.r, 255 * (alpha + 1) >> 8);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 255 * (alpha + 1) >> 8);
    EXPECT_EQ(c.a, alpha);
    // Blended over white: colour + 255 * (256 - alpha) >> 8.
    Color16 line[2] = {{255, 255, 255, 255}, {255, 255, 255, 255}};
    f.r()->pixel_row = 0;
    gradient_span_blend(p, 0, 2, line);
    EXPECT_EQ(line[0].r, c.r + (255 * (256 - alpha) >> 8));
    EXPECT_EQ(line[0].g, 255 * (256 - alpha) >> 8);
    EXPECT_EQ(line[0].a, 255);
}

TEST(PaintGradient, EqualStopsShareOneRampUntilReleased) {
    RasterFixture f;
    const GradientStops s = stops_of({{0, 1, 2, 3, 255}, {255, 9, 8, 7, 255}});
    RasterPaint* a = gradient_paint(f, GRADIENT_KIND_LINEAR, s, place(0, 0, 256, 0));
    GradientStops reflected = s;
    reflected.spread = GRADIENT_SPREAD_REFLECT;
    RasterPaint* b = gradient_paint(f, GRADIENT_KIND_RADIAL, reflected, place(5, 5, 64, 0));
    GradientStops other = s;
    other.colors[1][0] = 10;
    RasterPaint* c = gradient_paint(f, GRADIENT_KIND_LINEAR, other, place(0, 0, 256, 0));
    auto ramp_of = [](RasterPaint* p) { return static_cast<GradientFill*>(p->kind_data)->ramp; };
    ASSERT_NE(ramp_of(a), nullptr);
    EXPECT_EQ(ramp_of(a), ramp_of(b));
    EXPECT_NE(ramp_of(a), ramp_of(c));
    EXPECT_EQ(ramp_of(a)->references, 2u);
    GradientRamp* shared = ramp_of(b);
    paint_release(a);
    EXPECT_EQ(shared->references, 1u);
    EXPECT_EQ(shared->entries[256][0], 9);
    EXPECT_EQ(pixel_at(b, 37, 37).r, 1);  // the radial centre
}

TEST(PaintGradient, MissingRecordFallsBackToOpaqueBlue) {
    RasterFixture f;
    RasterPaint* p = paint_node_new(&f.paints(), f.cx(), f.r(), 1);
    paint_setup_gradient(p, GRADIENT_KIND_LINEAR, nullptr, kMatrixIdentity, kMatrixIdentity, nullptr);
    EXPECT_EQ(p->kind, RASTER_PAINT_SOLID);
    EXPECT_EQ(p->kind_data, nullptr);
    EXPECT_EQ(p->color.b, 255);
    EXPECT_EQ(p->color.r, 0);
    EXPECT_EQ(p->not_opaque, 0);
}

// A focal point on or beyond the circle divides by zero; every pixel still gets a ramp colour.
TEST(PaintGradient, FocalPointOnTheCircleStaysInTheRamp) {
    for (int16_t focal : {int16_t{0}, int16_t{128}, int16_t{256}, int16_t{-256}, int16_t{0x7FFF}}) {
        RasterFixture f;
        GradientStops s = stops_of({{0, 255, 0, 0, 255}, {255, 0, 0, 255, 255}});
        s.focal = 1;
        s.focal_ratio = focal;
        RasterPaint* p = gradient_paint(f, GRADIENT_KIND_FOCAL, s, place(0, 0, 64, 0));
        for (Point32 at : {Point32{32, 32}, Point32{0, 32}, Point32{63, 32}, Point32{32, 0}, Point32{500, -500}}) {
            const Color16 c = pixel_at(p, at.x, at.y);
            EXPECT_EQ(c.r + c.b, 255) << focal << " " << at.x << "," << at.y;
        }
        Color16 row[64];
        f.r()->pixel_row = 10;
        gradient_span(p, 0, 64, row);
        for (const Color16& c : row) EXPECT_EQ(c.r + c.b, 255);
        if (focal == 0) {
            EXPECT_EQ(pixel_at(p, 32, 32).r, 255);  // centred: the first stop
        }
    }
}

TEST(PaintGradient, SolidFindOrAddReusesEqualColours) {
    RasterFixture f;
    const uint8_t red[4] = {255, 0, 0, 255}, clear[4] = {10, 20, 30, 0};
    RasterPaint* a = paint_solid_find_or_add(&f.paints(), red, f.r());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->order_key, 1u);
    EXPECT_EQ(paint_solid_find_or_add(&f.paints(), red, f.r()), a);
    RasterPaint* b = paint_solid_find_or_add(&f.paints(), clear, f.r());
    ASSERT_NE(b, a);
    EXPECT_EQ(b->order_key, 2u);
    EXPECT_EQ(b->color.r, 0);  // alpha 0 premultiplies to nothing
    EXPECT_EQ(b->not_opaque, 1);
}

}  // namespace
