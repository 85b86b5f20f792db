#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "raster_fixture.h"
#include "render/draw_commands.h"

namespace {

struct Owner {
    int invalidations = 0;
};
void count_invalidation(void* owner) { ++static_cast<Owner*>(owner)->invalidations; }

struct BufferTest : ::testing::Test {
    RasterFixture f;
    Owner owner;
    DrawingBuffer* buf = nullptr;
    void SetUp() override {
        buf = drawing_create(f.cx()->heap, &owner, count_invalidation);
        ASSERT_NE(buf, nullptr);
    }
    void TearDown() override { drawing_destroy(buf); }
};

bool rect_eq(const BoundsRect& r, int32_t a, int32_t b, int32_t c, int32_t d) {
    return r.xmin == a && r.ymin == b && r.xmax == c && r.ymax == d;
}

}  // namespace

TEST_F(BufferTest, CommandsAreKeptInCallOrderAndInvalidate) {
    ASSERT_EQ(drawing_line_style(buf, 1, 60, 255, 0x112233, 0, 1, 1, 1, 3), 0);
    ASSERT_EQ(drawing_begin_fill(buf, 1, 0xFF0000, 127), 0);
    ASSERT_EQ(drawing_move_to(buf, 10, 20), 0);
    ASSERT_EQ(drawing_line_to(buf, 30, 40), 0);
    ASSERT_EQ(drawing_curve_to(buf, 50, 60, 70, 80), 0);
    ASSERT_EQ(drawing_end_fill(buf), 0);
    const uint32_t kinds[] = {DRAWING_LINE_STYLE, DRAWING_BEGIN_FILL, DRAWING_MOVE_TO,
                              DRAWING_LINE_TO,    DRAWING_CURVE_TO,   DRAWING_END_FILL};
    ASSERT_EQ(buf->count, 6u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(drawing_command_kind(buf, i), kinds[i]);
    EXPECT_EQ(drawing_command_kind(buf, 6), 0u);
    EXPECT_EQ(owner.invalidations, 6);
    EXPECT_EQ(buf->pen_x, 70);
    EXPECT_EQ(buf->pen_y, 80);
    DrawingCurveCommand c;
    std::memcpy(&c, drawing_command_at(buf, 4), sizeof c);
    EXPECT_EQ(c.cx, 50);
    EXPECT_EQ(c.ay, 80);
}

TEST(DrawingValues, ScriptAlphaAndClamps) {
    EXPECT_EQ(drawing_alpha_from_script(50), 127);
    EXPECT_EQ(drawing_alpha_from_script(-5), 0);
    EXPECT_EQ(drawing_alpha_from_script(250), 255);
}

TEST_F(BufferTest, LineStyleClampsThicknessAndMiter) {
    struct Case {
        int32_t in, thickness;
        int32_t miter_in, miter;
    };
    const Case cases[] = {{-100, 1, -3, 0}, {8000, DRAWING_MAX_THICKNESS, 900, 255}, {60, 60, 3, 3}};
    for (const Case& k : cases) {
        ASSERT_EQ(drawing_line_style(buf, 1, k.in, 255, 0, 0, 1, 1, 2, k.miter_in), 0);
        DrawingLineStyleCommand c;
        std::memcpy(&c, drawing_command_at(buf, buf->count - 1u), sizeof c);
        EXPECT_EQ(c.thickness, k.thickness);
        EXPECT_EQ(c.miter_limit, k.miter);
        EXPECT_EQ(buf->thickness, k.thickness);
    }
}

TEST_F(BufferTest, BoundsWithAndWithoutStroke) {
    EXPECT_TRUE(rect_is_empty(buf->bounds));
    drawing_move_to(buf, 0, 0);
    EXPECT_TRUE(rect_is_empty(buf->bounds));  // a move alone draws nothing
    drawing_line_to(buf, 100, 0);
    EXPECT_TRUE(rect_eq(buf->bounds, 0, 0, 100, 0));
    drawing_line_style(buf, 1, 60, 255, 0, 0, 1, 1, 1, 3);
    drawing_line_to(buf, 100, 50);
    EXPECT_TRUE(rect_eq(buf->bounds, 0, -30, 130, 80));
    drawing_curve_to(buf, 300, 50, 100, 100);  // the hull includes the control point
    EXPECT_TRUE(rect_eq(buf->bounds, 0, -30, 330, 130));
    // Outside coordinates saturate instead of wrapping into the empty marker.
    drawing_line_to(buf, INT32_MIN, INT32_MIN);
    EXPECT_FALSE(rect_is_empty(buf->bounds));
    EXPECT_EQ(buf->bounds.xmin, INT32_MIN + 1);
}

TEST_F(BufferTest, GradientWithBadRatioAppendsNothing) {
    const uint32_t colors[2] = {0xFF0000, 0x0000FF};
    const uint16_t alphas[2] = {255, 255};
    const int32_t bad[2] = {0, 300};
    const int32_t good[2] = {0, 255};
    EXPECT_NE(drawing_begin_gradient_fill(buf, 1, 1, 2, colors, alphas, bad, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(buf->count, 0u);
    EXPECT_EQ(drawing_begin_gradient_fill(buf, 1, 1, 2, colors, alphas, good, nullptr, 0, 0, 0, 0), 0);
    DrawingGradientCommand c;
    std::memcpy(&c, drawing_command_at(buf, 0), sizeof c);
    EXPECT_EQ(c.gradient.count, 2);
    EXPECT_EQ(c.gradient.colors[1][2], 0xFF);
}

TEST_F(BufferTest, GrowthKeepsEveryCommandAndStopsAtTheLimit) {
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(drawing_line_to(buf, i, i), 0);
    EXPECT_GE(buf->capacity, 1000u * sizeof(DrawingPointCommand));
    EXPECT_EQ(buf->capacity & (buf->capacity - 1), 0u);  // doubled from 4096
    for (uint32_t i = 0; i < 1000; i += 111) {
        DrawingPointCommand c;
        std::memcpy(&c, drawing_command_at(buf, i), sizeof c);
        EXPECT_EQ(c.x, static_cast<int32_t>(i));
    }
    while (buf->count < DRAWING_MAX_COMMANDS) ASSERT_EQ(drawing_end_fill(buf), 0);
    const uint32_t used = buf->used;
    EXPECT_EQ(drawing_end_fill(buf), -13);
    EXPECT_EQ(buf->count, DRAWING_MAX_COMMANDS);
    EXPECT_EQ(buf->used, used);  // the refused command's bytes were given back
}

TEST_F(BufferTest, ClearEmptiesAndCloneCopies) {
    drawing_line_style(buf, 1, 40, 255, 0, 0, 1, 1, 1, 3);
    drawing_line_to(buf, 100, 100);
    DrawingBuffer* copy = drawing_clone(buf, &owner, count_invalidation);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->count, 2u);
    EXPECT_TRUE(rect_eq(copy->bounds, -20, -20, 120, 120));
    const int before = owner.invalidations;
    drawing_clear(buf);
    EXPECT_EQ(owner.invalidations, before + 1);
    EXPECT_EQ(buf->count, 0u);
    EXPECT_EQ(buf->used, 0u);
    EXPECT_TRUE(rect_is_empty(buf->bounds));
    EXPECT_EQ(buf->pen_x, 0);
    EXPECT_EQ(buf->thickness, 0);
    EXPECT_EQ(drawing_command_kind(copy, 1), DRAWING_LINE_TO);  // the copy is independent
    drawing_destroy(copy);
}

namespace {

// Replays into a 20 x 20 canvas at quality 0 with twips mapped to pixels.
struct ReplayTest : BufferTest {
    std::vector<uint32_t> px = std::vector<uint32_t>(400, 0xFF000000u);
    const AffineMatrix to_pixels{3277, 0, 0, 3277, 0, 0};
    void render(int shape_only = 0) {
        const CanvasDescriptor t{20, 20, px.data(), 80, CANVAS_FORMAT_ARGB32};
        ASSERT_EQ(raster_begin(f.r(), &t, nullptr, 0), 0);
        EXPECT_EQ(drawing_render(buf, f.r(), &to_pixels, nullptr, shape_only, &f.edges(), &f.paints()), 1);
        f.draw();
    }
    uint32_t at(int x, int y) const { return px[size_t(y) * 20 + x] & 0xFFFFFFu; }
};

}  // namespace

// A fill without endFill's closing lineTo is still closed back to its start, (0, 0) here.
TEST_F(ReplayTest, OpenFillClosesToSubpathStart) {
    drawing_begin_fill(buf, 1, 0xFF0000, 255);
    drawing_line_to(buf, 300, 0);
    drawing_line_to(buf, 300, 300);
    drawing_end_fill(buf);
    render();
    EXPECT_EQ(at(12, 4), 0xFF0000u);  // inside the triangle (0,0) (15,0) (15,15)
    EXPECT_EQ(at(4, 12), 0u);         // beyond its closing diagonal
}

// Later paints are on top: a thick blue line over a red square shows blue on the square's edge.
TEST_F(ReplayTest, ReplayOrderPutsLaterPaintsOnTop) {
    drawing_begin_fill(buf, 1, 0xFF0000, 255);
    drawing_move_to(buf, 40, 40);
    drawing_line_to(buf, 340, 40);
    drawing_line_to(buf, 340, 340);
    drawing_line_to(buf, 40, 340);
    drawing_end_fill(buf);
    drawing_line_style(buf, 1, 80, 255, 0x0000FF, 0, 1, 3, 1, 3);
    drawing_move_to(buf, 40, 200);
    drawing_line_to(buf, 340, 200);
    render();
    EXPECT_EQ(at(8, 10), 0x0000FFu);
    EXPECT_EQ(at(8, 5), 0xFF0000u);
    EXPECT_EQ(at(18, 10), 0u);
    // The cache is current: a second replay into the same lists adds nothing.
    int edges = 0;
    for (Edge* e = f.edges(); e != nullptr; e = e->next) ++edges;
    EXPECT_EQ(drawing_render(buf, f.r(), &to_pixels, nullptr, 0, &f.edges(), &f.paints()), 1);
    int again = 0;
    for (Edge* e = f.edges(); e != nullptr; e = e->next) ++again;
    EXPECT_EQ(again, edges);
}

TEST_F(ReplayTest, ShapeOnlyIgnoresLines) {
    drawing_line_style(buf, 1, 100, 255, 0x0000FF, 0, 1, 1, 1, 3);
    drawing_move_to(buf, 40, 40);
    drawing_line_to(buf, 340, 340);
    render(1);
    EXPECT_EQ(f.edges(), nullptr);
    ASSERT_NE(f.paints(), nullptr);
    EXPECT_EQ(f.paints()->kind, RASTER_PAINT_CLIP);
}

namespace {

// The pixels of a 64 x 64 ARGB canvas after one replay of `buffer` at `quality`, twips to pixels.
std::vector<uint32_t> replayed(const DrawingBuffer* buffer, uint8_t quality) {
    RasterFixture f;
    std::vector<uint32_t> px(64 * 64, 0xFFFFFFFFu);
    const CanvasDescriptor t{64, 64, px.data(), 256, CANVAS_FORMAT_ARGB32};
    f.r()->quality = quality;
    const AffineMatrix to_sub{static_cast<Fixed16>(3277 << quality), 0, 0, static_cast<Fixed16>(3277 << quality), 0, 0};
    EXPECT_EQ(raster_begin(f.r(), &t, nullptr, 0), 0);
    EXPECT_EQ(drawing_render(buffer, f.r(), &to_sub, nullptr, 0, &f.edges(), &f.paints()), 1);
    f.draw();
    return px;
}

}  // namespace

// Subpaths drawn one after another in one opaque colour share their paint; the oracle draws the
// same lines with the style given again before each subpath, which gives each its own paint, as
// every line had before. Both must show the same pixels at every quality: a scribble of crossing
// hairlines with thick lines over them, in an opaque colour and in a translucent one (which keeps
// a paint per subpath); and 256 strokes of one hairline, which all wind the shared paint round on
// the same samples (none may wind it back to nothing), against that hairline alone.
TEST_F(BufferTest, LinesSharingAPaintShowWhatALineStyleEachShows) {
    struct Line {
        int32_t thickness;  // twips: 1 is what lineStyle(0) gives, a hairline
        int32_t x0, y0, x1, y1;
    };
    std::vector<Line> scribble;
    for (int32_t i = 0; i < 200; ++i) {
        const int32_t a = (i * 97) % 64, b = (i * 193 + 7) % 64;
        scribble.push_back(Line{1, a * 20 + 10, 0, b * 20 + 10, 1280});
    }
    for (int32_t i = 0; i < 8; ++i) scribble.push_back(Line{60 + 20 * i, 0, i * 150, 1280, 1280 - i * 150});
    const std::vector<Line> stacked(256, Line{1, 650, 0, 650, 1280});
    const std::vector<Line> single(1, Line{1, 650, 0, 650, 1280});
    struct Case {
        const char* name;
        const std::vector<Line>* lines;
        uint16_t alpha;
        const std::vector<Line>* oracle;  // null: the same lines, a style each
    };
    const Case cases[] = {
        {"opaque scribble", &scribble, 255, nullptr},
        {"translucent scribble", &scribble, 128, nullptr},
        {"one hairline stroked 256 times", &stacked, 255, &single},
    };
    // The lines into a buffer: the style given once for each run of one thickness, or (`each`)
    // before every subpath.
    const auto fill = [](DrawingBuffer* d, const std::vector<Line>& lines, uint16_t alpha, bool each) {
        int32_t thickness = -1;
        for (const Line& l : lines) {
            if (each || l.thickness != thickness) drawing_line_style(d, 1, l.thickness, alpha, 0x336699, 0, 1, 1, 1, 3);
            thickness = l.thickness;
            drawing_move_to(d, l.x0, l.y0);
            drawing_line_to(d, l.x1, l.y1);
        }
    };
    for (const Case& c : cases) {
        for (uint8_t quality = 0; quality <= 2; ++quality) {
            SCOPED_TRACE(::testing::Message() << c.name << ", quality " << int{quality});
            Owner shared_owner, oracle_owner;
            DrawingBuffer* shared = drawing_create(f.cx()->heap, &shared_owner, count_invalidation);
            DrawingBuffer* oracle = drawing_create(f.cx()->heap, &oracle_owner, count_invalidation);
            ASSERT_NE(shared, nullptr);
            ASSERT_NE(oracle, nullptr);
            fill(shared, *c.lines, c.alpha, false);
            fill(oracle, c.oracle != nullptr ? *c.oracle : *c.lines, c.alpha, c.oracle == nullptr);
            const std::vector<uint32_t> drawn = replayed(shared, quality);
            EXPECT_EQ(drawn, replayed(oracle, quality));
            EXPECT_NE(drawn, std::vector<uint32_t>(64 * 64, 0xFFFFFFFFu));  // something was drawn
            drawing_destroy(shared);
            drawing_destroy(oracle);
        }
    }
}
