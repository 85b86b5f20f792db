// Rendered frames of small fixtures against PNG goldens in tests/render/goldens. The goldens were
// written from runs inspected by eye; regenerate them with LUMIQ_UPDATE_GOLDENS=1 set while
// running this suite (then look at every changed image before committing it).
#include <functional>

#include "render/render_fixture.h"

namespace {

using namespace render_fixture;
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

const GoldenCase kCases[] = {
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
};

class GoldenTest : public RenderTest, public ::testing::WithParamInterface<GoldenCase> {
public:
    void TestBody() override {}
};

TEST_P(GoldenTest, MatchesGolden) {
    const GoldenCase& c = GetParam();
    TagWriter t(8);
    c.content(t);
    open(t, kSize, kSize);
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
