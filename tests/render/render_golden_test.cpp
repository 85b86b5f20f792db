// Rendered frames of small fixtures against PNG goldens in tests/render/goldens. The goldens were
// written from runs inspected by eye; regenerate them with LUMIQ_UPDATE_GOLDENS=1 set while
// running this suite (then look at every changed image before committing it).
#include <cmath>
#include <functional>

#include "render/render_fixture.h"

namespace {

using namespace render_fixture;
using fixture::GradientForm;
using fixture::GradientStop;
using fixture::Rgba;
using fixture::ShapeWriter;
using fixture::SwfMatrix;
using fixture::TagWriter;
using fixture::TwipsRect;

// Channels of an RGB565 canvas may move by a step or two when the rasterizer's rounding changes.
constexpr int kTolerance = 12;
constexpr int32_t kSize = 64;
constexpr int32_t kPx = 20;  // twips per pixel

SwfMatrix scale_translate(int32_t sx, int32_t sy, int32_t tx, int32_t ty) {
    SwfMatrix m;
    m.has_scale = true;
    m.scale_x = sx;
    m.scale_y = sy;
    m.translate_x = tx;
    m.translate_y = ty;
    return m;
}

TwipsRect whole() { return TwipsRect{0, kSize * kPx, 0, kSize * kPx}; }

struct GoldenCase {
    const char* name;
    std::function<void(TagWriter&)> content;
    std::function<void(RenderTest&)> place;
    int32_t size = kSize;  // pixels, square canvas
};

void filled_and_stroked(TagWriter& t) {
    ShapeWriter s;
    s.solid(Rgba{220, 40, 40, 255}).solid(Rgba{40, 90, 220, 160}).line_style(3 * kPx, Rgba{0, 0, 0, 255});
    s.select(0, 1, 1, 6 * kPx, 6 * kPx).rect(6 * kPx, 6 * kPx, 36 * kPx, 30 * kPx);
    s.select(0, 2, 1, 0, 0).circle(40 * kPx, 40 * kPx, 18 * kPx);
    t.tag(TAG_DEFINE_SHAPE3, s.define_shape3(1, whole()));
}

void gradients(TagWriter& t) {
    // Gradient square (-16384..16384 twips) scaled to the shape's boxes.
    ShapeWriter s;
    s.gradient(0x10, scale_translate(0x10000 * 28 * kPx / 32768, 0x10000, 16 * kPx, 16 * kPx),
               {GradientStop{0, Rgba{255, 0, 0, 255}}, GradientStop{128, Rgba{0, 255, 0, 255}},
                GradientStop{255, Rgba{0, 0, 255, 255}}});
    s.gradient(0x12, scale_translate(0x10000 * 28 * kPx / 32768, 0x10000 * 28 * kPx / 32768, 46 * kPx, 46 * kPx),
               {GradientStop{0, Rgba{255, 255, 0, 255}}, GradientStop{255, Rgba{0, 0, 128, 255}}});
    s.select(0, 1, 0, 2 * kPx, 2 * kPx).rect(2 * kPx, 2 * kPx, 30 * kPx, 30 * kPx);
    s.select(0, 2, 0, 0, 0).rect(32 * kPx, 32 * kPx, 60 * kPx, 60 * kPx);
    t.tag(TAG_DEFINE_SHAPE3, s.define_shape3(1, whole()));
}

std::vector<Rgba> checker(int n) {
    std::vector<Rgba> px;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            px.push_back(((x + y) & 1) != 0 ? Rgba{250, 200, 0, 255} : Rgba{0, 120, 60, 255});
        }
    }
    return px;
}

void bitmap_fill(TagWriter& t) {
    t.tag(TAG_DEFINE_BITS_LOSSLESS2, fixture::define_bits_lossless2(2, 4, 4, checker(4)));
    ShapeWriter s;
    // Repeating and unsmoothed: each bitmap pixel 5 x 5 canvas pixels (100 twips).
    s.bitmap(0x42, 2, scale_translate(100 << 16, 100 << 16, 4 * kPx, 4 * kPx));
    s.select(0, 1, 0, 4 * kPx, 4 * kPx).circle(32 * kPx, 32 * kPx, 27 * kPx);
    t.tag(TAG_DEFINE_SHAPE3, s.define_shape3(1, whole()));
}

void clip_mask(TagWriter& t) {
    ShapeWriter mask;
    mask.solid(Rgba{0, 0, 0, 255}).select(0, 1, 0, 0, 0).circle(32 * kPx, 32 * kPx, 22 * kPx);
    t.tag(TAG_DEFINE_SHAPE3, mask.define_shape3(1, whole()));
    ShapeWriter stripes;
    stripes.solid(Rgba{200, 0, 120, 255});
    for (int i = 0; i < 8; ++i) stripes.select(0, 1, 0, 0, 0).rect(0, i * 8 * kPx, kSize * kPx, (i * 8 + 4) * kPx);
    t.tag(TAG_DEFINE_SHAPE3, stripes.define_shape3(2, whole()));
    ShapeWriter outside;
    outside.solid(Rgba{0, 160, 0, 255}).select(0, 1, 0, 0, 0).rect(0, 0, 12 * kPx, 12 * kPx);
    t.tag(TAG_DEFINE_SHAPE3, outside.define_shape3(3, whole()));
}

void morph(TagWriter& t) {
    ShapeWriter start, end;
    start.select(0, 1, 0, 0, 0).rect(4 * kPx, 4 * kPx, 20 * kPx, 20 * kPx);
    end.move_to(0, 0).rect(30 * kPx, 30 * kPx, 60 * kPx, 50 * kPx);
    t.tag(TAG_DEFINE_MORPH_SHAPE,
          fixture::define_morph_shape(1, whole(), whole(), Rgba{255, 0, 0, 255}, Rgba{0, 0, 255, 255}, start, end));
}

void static_text(TagWriter& t) {
    // Glyphs on the 1024-unit EM square, baseline at 0: a box and a triangle.
    ShapeWriter box, tri;
    box.select(0, 1, 0, 0, 0).rect(100, -700, 600, 0);
    tri.select(0, 1, 0, 0, 0).move_to(100, 0);
    tri.line_to(700, 0).line_to(400, -800).line_to(100, 0);
    t.tag(TAG_DEFINE_FONT, fixture::define_font(5, {box.records_only(), tri.records_only()}));
    t.tag(TAG_DEFINE_TEXT, fixture::define_text(1, whole(), 5, Rgba{20, 20, 160, 255}, 4 * kPx, 40 * kPx, 20 * kPx,
                                                {{0, 16 * kPx}, {1, 16 * kPx}, {0, 16 * kPx}}));
}

// Outlined shapes as a common generator writes them (DefineShape3, fills chosen by fill 0 and
// fill 1, styles changed along the path), over a background that a fill running on would cover:
// a square whose line changes halfway, two regions sharing an edge, a shape of new style arrays,
// an open stroke, and two filled paths left open (one misses its left side, one its right).
void outlined_shapes(TagWriter& t) {
    ShapeWriter bg;
    bg.solid(Rgba{235, 235, 210, 255}).select(0, 1, 0, 0, 0).rect(0, 0, kSize * kPx, kSize * kPx);
    t.tag(TAG_DEFINE_SHAPE3, bg.define_shape3(1, whole()));
    ShapeWriter s;
    s.solid(Rgba{220, 40, 40, 255}).solid(Rgba{40, 90, 220, 255});
    s.line_style(kPx, Rgba{0, 0, 0, 255}).line_style(2 * kPx, Rgba{0, 160, 0, 255});
    s.select(0, 1, 1, 4 * kPx, 4 * kPx).line_to(24 * kPx, 4 * kPx).change(-1, -1, 2).line_to(24 * kPx, 24 * kPx);
    s.change(-1, -1, 1).line_to(4 * kPx, 24 * kPx).line_to(4 * kPx, 4 * kPx);
    s.select(1, 0, 1, 30 * kPx, 4 * kPx).line_to(30 * kPx, 24 * kPx).line_to(46 * kPx, 24 * kPx);
    s.change(-1, 2, -1).line_to(46 * kPx, 4 * kPx).change(0, 1, -1).line_to(30 * kPx, 4 * kPx);
    s.select(0, 2, 1, 46 * kPx, 4 * kPx).line_to(58 * kPx, 4 * kPx).curve_to(62 * kPx, 14 * kPx, 58 * kPx, 24 * kPx);
    s.line_to(46 * kPx, 24 * kPx);
    s.new_styles(0, 1, 1, 4 * kPx, 32 * kPx).solid(Rgba{250, 200, 0, 255}).line_style(2 * kPx, Rgba{80, 0, 80, 255});
    s.curve_to(14 * kPx, 28 * kPx, 24 * kPx, 32 * kPx).line_to(24 * kPx, 44 * kPx).line_to(4 * kPx, 44 * kPx);
    s.line_to(4 * kPx, 32 * kPx);
    s.select(0, 0, 1, 30 * kPx, 32 * kPx).line_to(38 * kPx, 44 * kPx).line_to(46 * kPx, 32 * kPx);
    s.select(0, 1, 0, 6 * kPx, 48 * kPx).line_to(24 * kPx, 48 * kPx).line_to(24 * kPx, 60 * kPx);
    s.line_to(6 * kPx, 60 * kPx);
    s.select(0, 1, 0, 46 * kPx, 60 * kPx).line_to(30 * kPx, 60 * kPx).line_to(30 * kPx, 48 * kPx);
    s.line_to(46 * kPx, 48 * kPx);
    t.tag(TAG_DEFINE_SHAPE3, s.define_shape3(2, whole()));
}

// A gradient square of `size` pixels centred at (cx, cy), turned by `angle`.
SwfMatrix gradient_square(double size, int32_t cx, int32_t cy, double angle) {
    const double k = 65536.0 * size * kPx / 32768;
    SwfMatrix m;
    m.has_scale = true;
    m.scale_x = m.scale_y = static_cast<int32_t>(std::lround(k * std::cos(angle)));
    if (angle != 0) {
        m.has_rotate = true;
        m.rotate_skew0 = static_cast<int32_t>(std::lround(k * std::sin(angle)));
        m.rotate_skew1 = static_cast<int32_t>(std::lround(-k * std::sin(angle)));
    }
    m.translate_x = cx * kPx;
    m.translate_y = cy * kPx;
    return m;
}

// 25 squares of SWF 8 gradients (DefineShape4) on a 5 x 5 grid: linear, radial and focal with
// pad, reflect and repeat spread and RGB and linear-RGB interpolation, stops toward full
// transparency, turned gradients, focal points on both sides and on the circle, repeated ratios
// and a first ratio above 0.
constexpr int32_t kGradientGrid = 160;

void gradient_squares(TagWriter& t) {
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, yellow{255, 220, 0, 255}, green{0, 160, 0, 255};
    const Rgba clear{255, 0, 0, 0};
    const std::vector<GradientStop> rb{{0, red}, {255, blue}};
    const std::vector<GradientStop> ryb{{0, yellow}, {128, red}, {255, blue}};
    const std::vector<GradientStop> fade{{0, red}, {255, clear}};
    struct Square {
        uint8_t type;
        double scale, angle;
        GradientForm form;  // spread, interpolation, focal point
        std::vector<GradientStop> stops;
    };
    const Square squares[] = {
        {0x10, 1, 0, {0, 0, 0}, rb},
        {0x10, 0.5, 0, {1, 0, 0}, rb},
        {0x10, 0.5, 0, {2, 0, 0}, rb},
        {0x10, 1, 0, {0, 1, 0}, rb},
        {0x10, 1, 0, {0, 0, 0}, fade},
        {0x12, 1, 0, {0, 0, 0}, ryb},
        {0x12, 0.5, 0, {1, 0, 0}, ryb},
        {0x12, 0.5, 0, {2, 0, 0}, ryb},
        {0x12, 1, 0, {0, 1, 0}, ryb},
        {0x12, 1, 0, {0, 0, 0}, fade},
        {0x13, 1, 0, {0, 0, 128}, ryb},
        {0x13, 0.5, 0, {1, 0, -192}, ryb},
        {0x13, 0.5, 0, {2, 0, 230}, ryb},
        {0x13, 1, 0, {0, 1, 128}, ryb},
        {0x13, 1, 0, {0, 0, 256}, ryb},
        {0x10, 1, 0.7, {0, 0, 0}, ryb},
        {0x12, 1, 0.7, {0, 0, 0}, ryb},
        {0x13, 1, 2.0, {0, 0, -128}, ryb},
        {0x12, 0.2, 0, {1, 0, 0}, rb},
        {0x13, 1, 0, {0, 0, 0}, fade},
        {0x10, 1, 0, {0, 0, 0}, {{100, red}, {200, blue}}},
        {0x10, 1, 0, {0, 0, 0}, {{0, red}, {0, green}, {255, blue}}},
        {0x12, 1, 0, {2, 1, 0}, fade},
        {0x13, 0.7, 1, {1, 1, -250}, fade},
        {0x10, 1, 0, {1, 0, 0}, {{0, green}, {128, clear}, {255, blue}}},
    };
    uint16_t id = 1;
    for (const Square& q : squares) {
        const int32_t x0 = (id - 1) % 5 * 32 + 2, y0 = (id - 1) / 5 * 32 + 2;
        ShapeWriter s;
        s.gradient(q.type, gradient_square(28 * q.scale, x0 + 14, y0 + 14, q.angle), q.stops, q.form);
        s.select(0, 1, 0, 0, 0).rect(x0 * kPx, y0 * kPx, (x0 + 28) * kPx, (y0 + 28) * kPx);
        t.tag(TAG_DEFINE_SHAPE4, s.define_shape4(id, TwipsRect{x0 * kPx, (x0 + 28) * kPx, y0 * kPx, (y0 + 28) * kPx}));
        ++id;
    }
}

// Many overlapping shapes over a tiled bitmap, as a busy screen has them: translucent solids
// with strokes, linear and radial gradients (one fading out), turned and placed at fractions of
// a pixel, so that every pixel row holds deep and changing stacks of paints.
constexpr int32_t kLayerCanvas = 96;
constexpr int32_t kLayerShapes = 60;

void overlapping_layers(TagWriter& t) {
    std::vector<Rgba> tile;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            tile.push_back(Rgba{static_cast<uint8_t>(x * 32), static_cast<uint8_t>(y * 32), 128, 255});
    t.tag(TAG_DEFINE_BITS_LOSSLESS2, fixture::define_bits_lossless2(1, 8, 8, tile));
    const TwipsRect canvas{0, kLayerCanvas * kPx, 0, kLayerCanvas * kPx};
    ShapeWriter bg;
    bg.bitmap(0x40, 1, scale_translate(3 * kPx << 16, 3 * kPx << 16, 0, 0));
    bg.select(0, 1, 0, 0, 0).rect(0, 0, kLayerCanvas * kPx, kLayerCanvas * kPx);
    t.tag(TAG_DEFINE_SHAPE3, bg.define_shape3(2, canvas));
    const TwipsRect box{-20 * kPx, 20 * kPx, -20 * kPx, 20 * kPx};
    ShapeWriter solid, linear, radial, faded;
    solid.solid(Rgba{200, 60, 30, 200}).line_style(2 * kPx, Rgba{0, 0, 0, 255});
    solid.select(0, 1, 1, 0, 0).circle(0, 0, 11 * kPx);
    t.tag(TAG_DEFINE_SHAPE3, solid.define_shape3(3, box));
    linear.gradient(0x10, gradient_square(20, 0, 0, 0.3),
                    {GradientStop{0, Rgba{255, 0, 0, 255}}, GradientStop{255, Rgba{0, 0, 255, 255}}});
    linear.select(0, 1, 0, 0, 0).rect(-10 * kPx, -7 * kPx, 10 * kPx, 7 * kPx);
    t.tag(TAG_DEFINE_SHAPE3, linear.define_shape3(4, box));
    radial.gradient(0x12, gradient_square(24, 0, 0, 0),
                    {GradientStop{0, Rgba{255, 255, 0, 255}}, GradientStop{255, Rgba{0, 90, 0, 180}}});
    radial.select(0, 1, 0, 0, 0).circle(0, 0, 12 * kPx);
    t.tag(TAG_DEFINE_SHAPE3, radial.define_shape3(5, box));
    faded.gradient(0x10, gradient_square(16, 0, 0, 1.2),
                   {GradientStop{0, Rgba{0, 200, 255, 255}}, GradientStop{255, Rgba{255, 0, 200, 0}}});
    faded.line_style(kPx, Rgba{40, 40, 40, 128});
    faded.select(0, 1, 1, -9 * kPx, -9 * kPx).rect(-9 * kPx, -9 * kPx, 9 * kPx, 9 * kPx);
    t.tag(TAG_DEFINE_SHAPE3, faded.define_shape3(6, box));
}

void place_overlapping_layers(RenderTest& f) {
    f.place(2, 1);
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int32_t i = 0; i < kLayerShapes; ++i) {
        const double angle = static_cast<double>(next(628)) / 100;
        const auto c = static_cast<int32_t>(std::lround(65536 * std::cos(angle)));
        const auto s = static_cast<int32_t>(std::lround(65536 * std::sin(angle)));
        // Positions in twips: most shapes sit at fractions of a pixel.
        const auto x = static_cast<int32_t>(next(kLayerCanvas * kPx));
        const auto y = static_cast<int32_t>(next(kLayerCanvas * kPx));
        f.place(static_cast<uint16_t>(3 + i % 4), static_cast<uint32_t>(2 + i), AffineMatrix{c, s, -s, c, x, y});
    }
}

const GoldenCase kCases[] = {
    {"outlined_shapes", outlined_shapes,
     [](RenderTest& f) {
         f.place(1, 1);
         f.place(2, 2);
     }},
    {"gradient_squares", gradient_squares,
     [](RenderTest& f) {
         for (uint16_t id = 1; id <= 25; ++id) f.place(id, id);
     },
     kGradientGrid},
    {"filled_and_stroked", filled_and_stroked, [](RenderTest& f) { f.place(1, 1); }},
    {"gradients", gradients, [](RenderTest& f) { f.place(1, 1); }},
    {"bitmap_fill", bitmap_fill, [](RenderTest& f) { f.place(1, 1); }},
    {"clip_depth_mask", clip_mask,
     [](RenderTest& f) {
         f.place(1, 1, kMatrixIdentity, nullptr, 0, 2);  // masks depth 2 only
         f.place(2, 2);
         f.place(3, 3);
     }},
    {"morph_half", morph, [](RenderTest& f) { f.place(1, 1, kMatrixIdentity, nullptr, 32768); }},
    {"static_text", static_text, [](RenderTest& f) { f.place(1, 1); }},
    {"overlapping_layers", overlapping_layers, place_overlapping_layers, kLayerCanvas},
};

class GoldenTest : public RenderTest, public ::testing::WithParamInterface<GoldenCase> {
public:
    void TestBody() override {}
};

TEST_P(GoldenTest, MatchesGolden) {
    const GoldenCase& c = GetParam();
    TagWriter t(8);
    c.content(t);
    open(t, c.size, c.size);
    c.place(*this);
    ASSERT_EQ(render(), 1);
    ASSERT_FALSE(player_is_aborted(player_));
    const std::string problem = golden(c.name, kTolerance);
    EXPECT_TRUE(problem.empty()) << problem;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

}  // namespace
