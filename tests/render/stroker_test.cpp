#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "raster_fixture.h"
#include "render/stroker.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u;

// A small 32-bit canvas, the fixture's rasterizer and a stroker builder writing into its edges.
struct StrokeCanvas {
    RasterFixture f;
    int w, h;
    std::vector<uint32_t> px;
    StrokeBuilder b{};
    RasterPaint* red = nullptr;

    StrokeCanvas(int quality, int width = 24, int height = 16)
        : w(width), h(height), px(size_t(width) * height, kBlack) {
        f.r()->quality = static_cast<uint8_t>(quality);
        const CanvasDescriptor t{w, h, px.data(), w * 4, CANVAS_FORMAT_ARGB32};
        EXPECT_EQ(raster_begin(f.r(), &t, nullptr, 0), 0);
        red = f.solid(255, 0, 0);
        stroker_setup(&b, f.r(), &f.edges(), quality);
    }
    // Width in twips through a matrix that maps twips to this quality's sub-pixels.
    void init(int32_t width_twips, uint16_t flags, int32_t miter = 0) {
        const Fixed16 s = 3277 << (b.pixel_size >> 1);
        matrix = AffineMatrix{s, 0, 0, s, 0, 0};
        const StrokeStyle style{flags, miter, &matrix, width_twips};
        stroker_init(&b, &style, red);
    }
    void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        StrokeSegment s;
        stroke_segment_from_line(&s, Point32{x0, y0}, Point32{x1, y1});
        stroker_add_segment(&b, &s);
    }
    void render() { f.draw(); }
    uint32_t red_at(int x, int y) const { return (px[size_t(y) * w + x] >> 16) & 0xFF; }
    AffineMatrix matrix{};
};

}  // namespace

// RasterFixture keeps its list private behind edges(); count through a helper.
static int count_edges(Edge* e) {
    int n = 0;
    for (; e != nullptr; e = e->next) ++n;
    return n;
}

TEST(Stroker, WidthScaledFollowsScaleFlags) {
    const AffineMatrix twice{2 * 13104, 0, 0, 2 * 13104, 0, 0};  // 2x at quality 2
    const AffineMatrix wide_x{2 * 13104, 0, 0, 13104, 0, 0};
    struct Case {
        const AffineMatrix* m;
        uint16_t flags;
        int32_t expect;
    };
    const Case cases[] = {
        {nullptr, 0, 4},                                   // plain twips to sub-pixels
        {&twice, 0, 8},                                    // normal scaling follows the matrix
        {&twice, STROKE_NO_VSCALE | STROKE_NO_HSCALE, 4},  // scale mode none ignores it
        {&wide_x, STROKE_NO_VSCALE, 8},                    // only the horizontal factor applies
    };
    for (const Case& c : cases) {
        const StrokeStyle style{c.flags, 0, c.m, 20};
        EXPECT_EQ(stroke_width_scaled(&style, 2), c.expect) << c.flags;
    }
    const AffineMatrix huge{0x7FFFFFFF, 0, 0, 0x7FFFFFFF, 0, 0};
    const StrokeStyle big{0, 0, &huge, 5100};
    EXPECT_LE(stroke_width_scaled(&big, 2), STROKE_MAX_WIDTH);
    EXPECT_GE(stroke_width_scaled(&big, 2), 0);
}

// A 20-twip horizontal line between pixel centres at quality 2 is moved onto the pixel row and
// covers exactly its pixels, with flat and (at this width) round caps alike.
TEST(Stroker, HorizontalOnePixelLineCoversExactlyItsRow) {
    for (uint16_t flags : {uint16_t(STROKE_NO_START_CAP | STROKE_NO_END_CAP), uint16_t(0)}) {
        StrokeCanvas c(2);
        c.init(20, flags);
        EXPECT_EQ(c.b.width, 4);
        EXPECT_EQ(c.b.thick, 1);
        c.line(8, 21, 40, 21);  // y 21 sub-pixels: inside row 5, snapped to its centre
        stroker_flush(&c.b);
        c.render();
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const bool in = y == 5 && x >= 2 && x < 10;
                EXPECT_EQ(c.red_at(x, y), in ? 0xFFu : 0u) << "flags " << flags << " at " << x << "," << y;
            }
    }
}

// Right-angle corner of an 8-pixel line at quality 2: (10,10)-(30,10)-(30,30) pixels. Outer corner
// pixels tell the joins apart: (33,6) only under a miter, (32,7) under miter and round.
TEST(Stroker, RightAngleJoins) {
    struct Case {
        uint16_t flags;
        bool tip;
        bool near;
    };
    const Case cases[] = {
        {STROKE_MITER_JOIN, true, true},
        {0, false, true},  // round
        {STROKE_BEVEL_JOIN, false, false},
    };
    for (const Case& k : cases) {
        StrokeCanvas c(2, 40, 40);
        c.init(160, k.flags, 10);
        c.line(40, 40, 120, 40);
        c.line(120, 40, 120, 120);
        stroker_flush(&c.b);
        c.render();
        EXPECT_EQ(c.red_at(33, 6) >= 0x80, k.tip) << k.flags;
        EXPECT_EQ(c.red_at(32, 7) >= 0xC0, k.near) << k.flags;
        EXPECT_GE(c.red_at(31, 9), 0xC0u) << k.flags;  // inside the corner every join fills
        EXPECT_EQ(c.red_at(20, 16), 0u);               // the inner side stays empty
    }
}

// Caps of a 6-pixel horizontal line at quality 0 ending at x = 20 (y = 8).
TEST(Stroker, CapsAtTheEnds) {
    struct Case {
        uint16_t flags;
        bool beyond;
        bool corner;
    };
    const Case cases[] = {
        {STROKE_NO_START_CAP | STROKE_NO_END_CAP, false, false},
        {STROKE_SQUARE_START_CAP | STROKE_SQUARE_END_CAP, true, true},
        {0, true, false},  // round: beyond the end on the axis, not in the square's corner
    };
    for (const Case& k : cases) {
        StrokeCanvas c(0, 32, 16);
        c.init(120, k.flags);
        c.line(6, 8, 20, 8);
        stroker_flush(&c.b);
        c.render();
        EXPECT_EQ(c.red_at(21, 8) != 0, k.beyond) << k.flags;
        EXPECT_EQ(c.red_at(22, 5) != 0, k.corner) << k.flags;
        EXPECT_NE(c.red_at(12, 8), 0u);
    }
}

TEST(Stroker, ClosedPathHasNoCapsUnlessNoClose) {
    for (uint16_t flags : {uint16_t(0), uint16_t(STROKE_NO_CLOSE)}) {
        StrokeCanvas c(0, 40, 40);
        c.init(120, flags | STROKE_SQUARE_START_CAP | STROKE_SQUARE_END_CAP);
        c.line(10, 10, 30, 10);
        c.line(30, 10, 30, 30);
        c.line(30, 30, 10, 30);
        c.line(10, 30, 10, 10);
        stroker_flush(&c.b);
        c.render();
        // A square cap at the start would poke out left of the top-left corner's round join.
        EXPECT_EQ(c.red_at(8, 7) != 0, flags != 0) << flags;
    }
}

TEST(Stroker, ZeroLengthSegmentsDrawNothing) {
    for (int q : {0, 2}) {
        StrokeCanvas c(q);
        c.init(100, 0);
        c.line(30, 30, 30, 30);
        const StrokeSegment dot{5, 5, 5, 5, 5, 5, 0};
        stroker_add_segment(&c.b, &dot);
        stroker_flush(&c.b);
        EXPECT_EQ(count_edges(c.f.edges()), 0);
        EXPECT_EQ(c.b.pending, 0);
    }
}

// At quality 0 a 1-pixel line is a hairline strip exactly one pixel across its dominant axis.
TEST(Stroker, HairlineStrip) {
    StrokeCanvas c(0);
    c.init(20, 0);
    EXPECT_EQ(c.b.thick, 0);
    c.line(2, 5, 10, 5);
    c.line(10, 5, 10, 12);
    stroker_flush(&c.b);
    c.render();
    EXPECT_EQ(c.red_at(5, 5), 0xFFu);
    EXPECT_EQ(c.red_at(5, 4), 0u);
    EXPECT_EQ(c.red_at(5, 6), 0u);
    EXPECT_EQ(c.red_at(10, 9), 0xFFu);  // the vertical piece: one column
    EXPECT_EQ(c.red_at(8, 9), 0u);
    EXPECT_EQ(c.red_at(12, 9), 0u);
}

// A width far beyond the canvas is clamped and simply covers everything near the line.
TEST(Stroker, HugeWidthCoversCanvasWithoutOverflow) {
    StrokeCanvas c(2);
    const AffineMatrix big{0x7FFF0000, 0, 0, 0x7FFF0000, 0, 0};
    const StrokeStyle style{STROKE_MITER_JOIN, 255, &big, 5100};
    stroker_init(&c.b, &style, c.red);
    EXPECT_EQ(c.b.width, STROKE_MAX_WIDTH);
    c.line(0, 30, 60, 30);
    c.line(60, 30, 0, 31);  // a reversal: the miter has no tip
    stroker_flush(&c.b);
    c.render();
    EXPECT_EQ(c.red_at(12, 8), 0xFFu);
}

// Degenerate and far-away input: controls on the ends, reversals, curves and coordinates near
// +-2^31 go through every mode without overflow, and every edge runs top to bottom.
TEST(Stroker, DegenerateAndExtremeInputStaysSane) {
    const int32_t lo = INT32_MIN + 1, hi = INT32_MAX;
    const StrokeSegment segs[] = {
        {0, 0, 0, 0, 40, 40, 0},    // control on the start
        {40, 40, 80, 0, 80, 0, 0},  // control on the end
        {80, 0, 0, 0, 80, 0, 0},    // out and back
        {80, 0, 200, 300, -50, 10, 0}, {lo, lo, 0, hi, hi, hi, 0}, {hi, hi, hi, lo, lo, 5, 1}, {lo, 5, lo, 5, hi, 5, 1},
    };
    for (int q = 0; q <= 2; ++q) {
        for (int32_t width : {1, 20, 200, 5100}) {
            for (uint16_t flags :
                 {uint16_t(0), uint16_t(STROKE_MITER_JOIN), uint16_t(STROKE_BEVEL_JOIN | STROKE_SQUARE_END_CAP)}) {
                StrokeCanvas c(q);
                c.init(width, flags, 255);
                for (const StrokeSegment& s : segs) stroker_add_segment(&c.b, &s);
                stroker_flush(&c.b);
                for (Edge* e = c.f.edges(); e != nullptr; e = e->next) ASSERT_LT(e->y0, e->y1);
                c.render();
            }
        }
    }
}

TEST(Stroker, TextBorderPathIsClosedOutline) {
    StrokeCanvas c(0);
    const AffineMatrix m{3277, 0, 0, 3277, 0, 0};
    const BoundsRect r{40, 40, 200, 160};
    stroke_path(&c.b, &r, &m, c.red);
    c.render();
    EXPECT_NE(c.red_at(5, 2), 0u);  // top side
    EXPECT_EQ(c.red_at(5, 5), 0u);  // interior stays empty
    EXPECT_EQ(c.b.pending, 0);
}
