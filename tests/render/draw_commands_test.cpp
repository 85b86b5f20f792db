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
