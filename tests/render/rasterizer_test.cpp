#include <cmath>
#include <cstdint>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "platform/headless/png_canvas.h"
#include "player/player.h"
#include "raster_fixture.h"

namespace {

using platform::CanvasBuffer32;
using platform::CanvasBuffer565;

CanvasDescriptor describe(const CanvasBuffer32& b) {
    const auto& c = b.canvas();
    return CanvasDescriptor{c.width, c.height, c.pixels, c.stride, CANVAS_FORMAT_ARGB32};
}
CanvasDescriptor describe(const CanvasBuffer565& b) {
    const auto& c = b.canvas();
    return CanvasDescriptor{c.width, c.height, c.pixels, c.stride, CANVAS_FORMAT_RGB565};
}

void fill32(CanvasBuffer32& b, uint32_t v) {
    for (int y = 0; y < b.canvas().height; ++y)
        for (int x = 0; x < b.canvas().width; ++x) b.at(x, y) = v;
}

// Keeps a picture of a failing case next to the build for inspection.
void dump_on_failure(const CanvasBuffer32& b, const std::string& name) {
    if (::testing::Test::HasFailure())
        platform::write_png(b.canvas(), std::string(LUMIQ_BINARY_DIR) + "/raster_" + name + ".png");
}

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;

// Fills the canvas, w x h pixels, with black and begins a pass on it with no clip at quality
// `quality` (the fixture's own when negative).
::testing::AssertionResult begin_black(RasterFixture& f, CanvasBuffer32& canvas, int w, int h, int quality = -1) {
    if (!canvas.reset(w, h)) return ::testing::AssertionFailure() << "no canvas";
    fill32(canvas, kBlack);
    if (quality >= 0) f.r()->quality = static_cast<uint8_t>(quality);
    const CanvasDescriptor t = describe(canvas);
    const int begun = raster_begin(f.r(), &t, nullptr, 0);
    if (begun != 0) return ::testing::AssertionFailure() << "raster_begin gave " << begun;
    return ::testing::AssertionSuccess();
}

class RasterTest : public ::testing::TestWithParam<int> {};

// A rectangle on whole pixels covers exactly those pixels at every quality.
TEST_P(RasterTest, PixelAlignedRectangleCoversExactlyItsPixels) {
    const int q = GetParam();
    RasterFixture f;
    CanvasBuffer32 canvas;
    ASSERT_TRUE(begin_black(f, canvas, 16, 12, q));
    RasterPaint* red = f.solid(255, 0, 0);
    f.rect(&f.edges(), 3 << q, 2 << q, 9 << q, 7 << q, red);
    f.draw();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool in = x >= 3 && x < 9 && y >= 2 && y < 7;
            ASSERT_EQ(canvas.at(x, y), in ? kRed : kBlack) << x << "," << y;
        }
    dump_on_failure(canvas, "aligned_q" + std::to_string(q));
}

INSTANTIATE_TEST_SUITE_P(Qualities, RasterTest, ::testing::Values(0, 1, 2));

// Quality 2: an edge half-way through a pixel column gives that column 8 of 16 samples.
TEST(Rasterizer, HalfPixelEdgeGivesHalfCoverage) {
    RasterFixture f;
    CanvasBuffer32 canvas;
    ASSERT_TRUE(begin_black(f, canvas, 8, 4, 2));
    RasterPaint* red = f.solid(255, 0, 0);
    f.rect(&f.edges(), 4 * 2 + 2, 0, 4 * 6, 4 * 4, red);  // x from 2.5 to 6 pixels
    f.draw();
    // 255 x 8 / 16 = 127 composited over opaque black: alpha 127 + 255 x 129 >> 8 = 255.
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(canvas.at(1, y), kBlack);
        EXPECT_EQ(canvas.at(2, y), 0xFF7F0000u) << y;
        EXPECT_EQ(canvas.at(3, y), kRed);
        EXPECT_EQ(canvas.at(5, y), kRed);
        EXPECT_EQ(canvas.at(6, y), kBlack);
    }
    dump_on_failure(canvas, "half_pixel");
}

// Two overlapping rectangles of one paint: toggling edges leave the overlap empty (even-odd),
// winding edges of the same direction fill it (non-zero).
TEST(Rasterizer, EvenOddAndNonZeroDifferOnOverlap) {
    for (uint8_t kind : {EDGE_KIND_ONE_SIDED, EDGE_KIND_WINDING}) {
        RasterFixture f;
        CanvasBuffer32 canvas;
        ASSERT_TRUE(begin_black(f, canvas, 10, 4));
        RasterPaint* red = f.solid(255, 0, 0);
        f.rect(&f.edges(), 0, 0, 6, 4, red, kind);
        f.rect(&f.edges(), 3, 0, 9, 4, red, kind);
        f.draw();
        EXPECT_EQ(canvas.at(1, 1), kRed);
        EXPECT_EQ(canvas.at(4, 1), kind == EDGE_KIND_WINDING ? kRed : kBlack) << int{kind};
        EXPECT_EQ(canvas.at(7, 1), kRed);
        EXPECT_EQ(canvas.at(9, 1), kBlack);
    }
}

// A scribble of long strokes that cross one another hundreds of times a row, edges starting on
// almost every row among others already in the scan: aliased, a pixel is inside (even-odd) when
// an odd number of the edges crossing its row lie at or left of it, each edge at the x its own
// stepping gives that row, whatever order the scan keeps them in.
TEST(Rasterizer, ACrossingScribbleFillsWhereAnOddNumberOfEdgesLieToTheLeft) {
    constexpr int kW = 96, kH = 64;
    RasterFixture f;
    CanvasBuffer32 canvas;
    ASSERT_TRUE(begin_black(f, canvas, kW, kH, 0));
    RasterPaint* red = f.solid(255, 0, 0);
    struct Segment {
        int32_t x0, y0, x1, y1;
    };
    std::vector<Segment> segments;
    uint32_t seed = 12345;
    const auto next = [&seed](int32_t lo, int32_t hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    // Points a little beyond the canvas too, so that some runs start left of it.
    int32_t px = next(0, kW), py = next(0, kH);
    const int32_t first_x = px, first_y = py;
    for (int i = 0; i < 400; ++i) {
        const bool last = i == 399;
        const int32_t nx = last ? first_x : next(-8, kW + 8), ny = last ? first_y : next(0, kH);
        f.line(&f.edges(), px, py, nx, ny, red, EDGE_KIND_ONE_SIDED);
        if (py != ny) segments.push_back(py < ny ? Segment{px, py, nx, ny} : Segment{nx, ny, px, py});
        px = nx;
        py = ny;
    }
    f.draw();
    int inside = 0;
    for (int y = 0; y < kH; ++y) {
        std::vector<int64_t> xs;
        for (const Segment& s : segments) {
            if (y < s.y0 || y >= s.y1) continue;
            const int64_t total = (int64_t{s.x1} - s.x0) * 65536;
            const int64_t dx = s.y1 - s.y0 == 1 ? total : total / (s.y1 - s.y0);
            xs.push_back((int64_t{s.x0} * 65536 + (y - s.y0) * dx + 0x8000) >> 16);
        }
        for (int x = 0; x < kW; ++x) {
            const auto left = std::count_if(xs.begin(), xs.end(), [x](int64_t e) { return e <= x; });
            inside += left % 2;
            ASSERT_EQ(canvas.at(x, y), left % 2 != 0 ? kRed : kBlack) << x << "," << y;
        }
    }
    EXPECT_GT(inside, kW * kH / 8);  // the scribble covers a good part of the canvas
    dump_on_failure(canvas, "scribble");
}

// A later shape lies above an earlier one; with quality 2 their shared edge pixel averages the
// samples of both.
TEST(Rasterizer, LaterLayerCoversEarlierAndSharedEdgeAverages) {
    RasterFixture f;
    CanvasBuffer32 canvas;
    ASSERT_TRUE(begin_black(f, canvas, 8, 2, 2));
    RasterPaint* red_list = nullptr;
    RasterPaint* red = paint_node_new(&red_list, f.cx(), f.r(), 1);
    red->color = Color16{255, 0, 0, 255};
    paint_setup_solid(red, nullptr);
    Edge* red_edges = nullptr;
    f.rect(&red_edges, 0, 0, 4 * 6, 8, red);
    raster_add_edges(f.r(), red_edges, red_list, nullptr);
    RasterPaint* blue = f.solid(0, 0, 255);
    f.rect(&f.edges(), 4 * 3 + 2, 0, 4 * 8, 8, blue);
    f.draw();
    EXPECT_EQ(canvas.at(2, 0), kRed);
    EXPECT_EQ(canvas.at(3, 0), 0xFF7F007Fu);  // 8 red and 8 blue samples: 2040 / 16 each
    EXPECT_EQ(canvas.at(4, 1), kBlue);
    EXPECT_EQ(canvas.at(7, 1), kBlue);
    paint_nodes_free(&red_list);
    edges_recycle(&red_edges);
}

// A transparent solid over an RGB565 background rounds exactly as the driver composites.
TEST(Rasterizer, TranslucentPaintBlendsOver565) {
    RasterFixture f;
    CanvasBuffer565 canvas;
    ASSERT_TRUE(canvas.reset(6, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) canvas.at(x, y) = platform::rgb565(0, 0, 255);
    const CanvasDescriptor t = describe(canvas);
    ASSERT_EQ(raster_begin(f.r(), &t, nullptr, 0), 0);
    RasterPaint* red = f.solid(255, 0, 0, 128);  // premultiplied: 128, 0, 0, 128
    f.rect(&f.edges(), 1, 0, 5, 3, red);
    f.draw();
    // red 128 + 0; blue 0 + 255 x 128 >> 8 = 127; packed to 565.
    EXPECT_EQ(canvas.at(2, 1), platform::rgb565(128, 0, 127));
    EXPECT_EQ(canvas.at(0, 1), platform::rgb565(0, 0, 255));
    EXPECT_EQ(canvas.at(5, 1), platform::rgb565(0, 0, 255));
}

// A clip rectangle and the canvas bound the pass; shapes far outside draw nothing outside.
TEST(Rasterizer, ClipRectangleAndFarCoordinatesStayInside) {
    for (int q : {0, 2}) {
        RasterFixture f;
        // The canvas is a window into a larger buffer whose border must stay untouched.
        CanvasBuffer32 buffer;
        ASSERT_TRUE(buffer.reset(20, 20));
        fill32(buffer, 0x12345678u);
        CanvasDescriptor t{10, 10, &buffer.at(5, 5), buffer.canvas().stride, CANVAS_FORMAT_ARGB32};
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) buffer.at(5 + x, 5 + y) = kBlack;
        f.r()->quality = static_cast<uint8_t>(q);
        const PixelRect clip{2, 3, 7, 8};
        ASSERT_EQ(raster_begin(f.r(), &t, &clip, 0), 0);
        RasterPaint* red = f.solid(255, 0, 0);
        f.rect(&f.edges(), -32768, -32768, 32767, 32767, red);
        raster_add_edges(f.r(), f.edges(), f.paints(), nullptr);
        // A sliver on top: one sub-row tall with a slope across the whole 16-bit range.
        RasterPaint* blue_list = nullptr;
        RasterPaint* blue = paint_node_new(&blue_list, f.cx(), f.r(), 1);
        blue->color = Color16{0, 0, 255, 255};
        paint_setup_solid(blue, nullptr);
        Edge* sliver = nullptr;
        f.line(&sliver, -32768, 4 << q, 32767, (4 << q) + 1, blue);
        f.line(&sliver, 32767, (4 << q) + 1, 32767, 4 << q, blue);
        raster_add_edges(f.r(), sliver, blue_list, nullptr);
        rasterize_pass(f.r());
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool in_canvas = x >= 5 && x < 15 && y >= 5 && y < 15;
                const bool in_clip = x >= 7 && x < 12 && y >= 8 && y < 13;
                const uint32_t want = !in_canvas ? 0x12345678u : (in_clip ? kRed : kBlack);
                if (in_clip && y == 9) {
                    // Aliased: wholly blue; quality 2: one of four sub-rows blue.
                    ASSERT_EQ(buffer.at(x, y), q == 0 ? kBlue : 0xFFBF003Fu) << x;  // 765 red, 255 blue over 16
                    continue;
                }
                ASSERT_EQ(buffer.at(x, y), want) << "q" << q << " " << x << "," << y;
            }
        paint_nodes_free(&blue_list);
        edges_recycle(&sliver);
    }
}

// Degenerate input: flat edges, inverted edges, edges wholly above or below the clip and stale
// paint indices are skipped; nothing is bucketed for them.
TEST(Rasterizer, DegenerateEdgesDrawNothing) {
    RasterFixture f;
    CanvasBuffer32 canvas;
    ASSERT_TRUE(canvas.reset(8, 8));
    fill32(canvas, kBlack);
    const CanvasDescriptor t = describe(canvas);
    const PixelRect clip{0, 2, 8, 6};
    ASSERT_EQ(raster_begin(f.r(), &t, &clip, 0), 0);
    RasterPaint* red = f.solid(255, 0, 0);
    for (int i = 0; i < 3; ++i) {
        Edge* e = edge_new(&f.edges(), f.cx());
        ASSERT_NE(e, nullptr);
        const int16_t y0 = i == 0 ? 4 : (i == 1 ? 0 : 6);
        const int16_t y1 = i == 0 ? 4 : (i == 1 ? 2 : 8);  // flat, above, below
        edge_set_curve(e, 0, y0, 1, y0, 2, y1, 1);
        e->first_fill = red->index;
        e->second_fill = 0;
        e->kind = EDGE_KIND_ONE_SIDED;
        e->direction = 1;
    }
    Edge* inverted = edge_new(&f.edges(), f.cx());
    edge_set_curve(inverted, 0, 7, 0, 5, 0, 3, 1);
    inverted->first_fill = red->index;
    inverted->second_fill = 0;
    inverted->kind = EDGE_KIND_ONE_SIDED;
    inverted->direction = 1;
    raster_bucket_edges(f.r(), f.edges());
    EXPECT_EQ(f.r()->has_content, 0);
    // An index beyond the table names no paint.
    Edge* stale = nullptr;
    f.line(&stale, 1, 2, 1, 6, red, EDGE_KIND_ONE_SIDED);
    stale->first_fill = 60000;
    raster_bucket_edges(f.r(), stale);
    rasterize_pass(f.r());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(canvas.at(x, y), kBlack);
    edges_recycle(&stale);
}

// Curves: a quadratic bulging right fills more than its chord, never outside its hull.
TEST(Rasterizer, CurveStaysInsideItsHull) {
    for (int q : {0, 2}) {
        RasterFixture f;
        CanvasBuffer32 canvas;
        ASSERT_TRUE(begin_black(f, canvas, 16, 16, q));
        RasterPaint* red = f.solid(255, 0, 0);
        f.line(&f.edges(), 2 << q, 14 << q, 2 << q, 2 << q, red);  // left side, upwards
        Edge* c = edge_new(&f.edges(), f.cx());
        edge_set_curve(c, 2 << q, 2 << q, 14 << q, 8 << q, 2 << q, 14 << q, 0);
        c->first_fill = red->index;
        c->second_fill = 0;
        c->kind = EDGE_KIND_WINDING;
        c->direction = 1;
        ASSERT_EQ(c->line, 0);
        f.draw();
        // The curve's peak reaches x = 8 at y = 8 and bends back below it: x = 8 - (y - 8)^2 / 6,
        // so pixel (7, 8) is covered 17/18 (241 of 255), which 4 x 4 samples follow to a sample.
        if (q == 0)
            EXPECT_EQ(canvas.at(7, 8), kRed);
        else
            EXPECT_NEAR(static_cast<int>((canvas.at(7, 8) >> 16) & 255), 241, 16);
        EXPECT_EQ(canvas.at(6, 8), kRed) << q;
        EXPECT_EQ(canvas.at(9, 8), kBlack) << q;
        EXPECT_EQ(canvas.at(3, 3), kRed) << q;
        EXPECT_EQ(canvas.at(6, 3), kBlack) << q;
        for (int y = 0; y < 16; ++y) EXPECT_EQ(canvas.at(1, y), kBlack);
        dump_on_failure(canvas, "curve_q" + std::to_string(q));
    }
}

// The stepped position of a curve at each sample row lies on the curve at that row's sample
// height: the scanline itself when aliased, the middle of the sub-row at 4 x 4 samples. A flat
// start (x changes fast per row) shows where the sample sits; a short, tightly bent curve shows
// whether the forward differences keep up with it to its end point.
// Curves in sub-pixels, start, control and end point.
struct CurveCase {
    const char* name;
    int32_t x0, y0, cx, cy, x1, y1;
};
const CurveCase kBentCurves[] = {
    {"flat start, quarter arc", 0, 0, 160, 0, 160, 160},
    {"flat end, bending left", 200, 4, 200, 60, 10, 60},
    {"short and tight", 10, 10, 120, 14, 10, 18},
};

TEST(Rasterizer, CurveSamplesLieOnTheCurveAtEachSampleRow) {
    for (const CurveCase& c : kBentCurves) {
        for (int q : {0, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", quality " + std::to_string(q));
            RasterFixture f;
            CanvasBuffer32 canvas;
            ASSERT_TRUE(begin_black(f, canvas, 64, 64, q));
            Edge* e = edge_new(&f.edges(), f.cx());
            ASSERT_NE(e, nullptr);
            edge_set_curve(e, c.x0, c.y0, c.cx, c.cy, c.x1, c.y1, 0);
            e->first_fill = e->second_fill = 0;
            e->kind = EDGE_KIND_WINDING;
            e->direction = 1;
            ASSERT_EQ(e->line, 0);
            raster_bucket_edges(f.r(), f.edges());
            const double ay = c.y1 - 2.0 * c.cy + c.y0, by = 2.0 * (c.cy - c.y0);
            const double ax = c.x1 - 2.0 * c.cx + c.x0, bx = 2.0 * (c.cx - c.x0);
            double worst = 0;
            for (int32_t y = c.y0; y < c.y1; ++y) {
                raster_activate_edges(f.r(), y);
                ASSERT_GT(f.r()->active_count, 0);
                const double sample = y + (q == 0 ? 0.0 : 0.5);
                // t of the curve at the sample height (y is monotone in t on these curves).
                const double rest = c.y0 - sample;
                const double t = ay == 0 ? -rest / by : (-by + std::sqrt(by * by - 4 * ay * rest)) / (2 * ay);
                const double x = c.x0 + bx * t + ax * t * t;
                worst = std::max(worst, std::abs(f.r()->active[0].edge->current_x - x));
                raster_scan_edges(f.r(), y);
            }
            // Rounding to whole sub-pixels accounts for 1/2; the stepping for a little more.
            EXPECT_LE(worst, 0.6);
            rasterize_pass(f.r());
        }
    }
}

// Curves whose forward differences run far from the scanline: taller than about 46,000 rows (the
// second differences round to 0, so the stepping heads off towards twice the control point) or
// with the control point far outside the edge's rows. The correction to the sample height then
// multiplies two large distances; it must saturate (the test build halts on overflow) and
// the runs stay inside the canvas at every quality.
TEST(Rasterizer, FarRunningCurvesSaturateAndStayInside) {
    struct Case {
        const char* name;
        int16_t x0, y0, cx, cy, x1, y1;
    };
    const Case cases[] = {
        {"tall, control point above", 33, 0, -29813, -29813, -29813, 30993},
        {"tall, spanning the canvas", -32768, -32768, 32767, 0, -32768, 32767},
        {"control point far outside short rows", 0, 0, 32767, -32768, 20, 20},
        {"control point far below", 30, -5, -32768, 32767, 2, 9},
    };
    for (const Case& c : cases) {
        for (int q : {0, 1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " q" + std::to_string(q));
            RasterFixture f;
            // A 16 x 12 canvas inside a guard border of one pixel.
            std::vector<uint32_t> pixels(18 * 14, 0xDEADBEEFu);
            const CanvasDescriptor t{16, 12, &pixels[18 + 1], 18 * 4, CANVAS_FORMAT_ARGB32};
            f.r()->quality = static_cast<uint8_t>(q);
            ASSERT_EQ(raster_begin(f.r(), &t, nullptr, 0), 0);
            RasterPaint* red = f.solid(255, 0, 0);
            Edge* e = edge_new(&f.edges(), f.cx());
            edge_set_curve(e, c.x0, c.y0, c.cx, c.cy, c.x1, c.y1, 0);
            e->first_fill = red->index;
            e->kind = EDGE_KIND_WINDING;
            e->direction = 1;
            f.line(&f.edges(), c.x1, c.y1, c.x0, c.y0, red);
            f.draw();
            for (int x = 0; x < 18; ++x) {
                ASSERT_EQ(pixels[x], 0xDEADBEEFu);
                ASSERT_EQ(pixels[13 * 18 + x], 0xDEADBEEFu);
            }
            for (int y = 0; y < 14; ++y) {
                ASSERT_EQ(pixels[y * 18], 0xDEADBEEFu);
                ASSERT_EQ(pixels[y * 18 + 17], 0xDEADBEEFu);
            }
        }
    }
}

// The curve closed by a straight edge back to its start, filled with the paint; the curve's edge.
Edge* add_curve_outline(RasterFixture& f, const CurveCase& c, RasterPaint* paint) {
    Edge* e = edge_new(&f.edges(), f.cx());
    if (e == nullptr) return nullptr;
    edge_set_curve(e, c.x0, c.y0, c.cx, c.cy, c.x1, c.y1, 0);
    e->first_fill = paint->index;
    e->second_fill = 0;
    e->kind = EDGE_KIND_WINDING;
    e->direction = 1;
    f.line(&f.edges(), c.x1, c.y1, c.x0, c.y0, paint);
    return e;
}

// One pass of the fixture's edges over a black 24 x 20 canvas, limited to rect's rows unless its
// ymax is 0.
void draw_pass(RasterFixture& f, const PixelRect& rect, std::vector<uint32_t>* pixels) {
    pixels->assign(24 * 20, kBlack);
    const CanvasDescriptor t{24, 20, pixels->data(), 24 * 4, CANVAS_FORMAT_ARGB32};
    ASSERT_EQ(raster_begin(f.r(), &t, rect.ymax != 0 ? &rect : nullptr, 0), 0);
    f.draw();
}

// Edges of an unchanged shape are drawn pass after pass; a curve among them keeps its stepped
// positions after its second pass. Every pass, whole or limited to a band of rows that starts
// inside the curves, draws what the same curves made afresh for that pass draw, at every quality.
TEST(Rasterizer, KeptCurvesDrawAsFreshOnesPassAfterPass) {
    std::vector<CurveCase> curves(std::begin(kBentCurves), std::end(kBentCurves));
    curves.push_back({"control point far below", 30, -5, -32768, 32767, 2, 9});
    curves.push_back({"tall, spanning the canvas", -32768, -32768, 32767, 0, -32768, 32767});
    // Pixel rows of each pass; ymax 0 draws the whole canvas.
    const PixelRect passes[] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 3, 24, 9}, {0, 0, 0, 0}};
    for (const CurveCase& c : curves) {
        for (int q : {0, 1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " q" + std::to_string(q));
            RasterFixture kept;
            kept.r()->quality = static_cast<uint8_t>(q);
            ASSERT_NE(add_curve_outline(kept, c, kept.solid(255, 0, 0)), nullptr);
            for (size_t i = 0; i < std::size(passes); ++i) {
                SCOPED_TRACE("pass " + std::to_string(i));
                RasterFixture fresh;
                fresh.r()->quality = static_cast<uint8_t>(q);
                ASSERT_NE(add_curve_outline(fresh, c, fresh.solid(255, 0, 0)), nullptr);
                std::vector<uint32_t> expected, drawn;
                draw_pass(fresh, passes[i], &expected);
                draw_pass(kept, passes[i], &drawn);
                ASSERT_EQ(drawn, expected);
            }
        }
    }
    // The in-plane curves were drawn from their kept positions in the last passes.
    RasterFixture f;
    const Edge* curve = add_curve_outline(f, curves[0], f.solid(255, 0, 0));
    ASSERT_NE(curve, nullptr);
    std::vector<uint32_t> pixels;
    for (int i = 0; i < 3; ++i) draw_pass(f, passes[0], &pixels);
    ASSERT_EQ(curve->line, 0);
    EXPECT_NE(curve->stepped_x, nullptr);
}

// Kept curve steps only save time: a heap with little room left keeps none, and its curves are
// stepped every pass, drawing as before.
TEST(Rasterizer, CurvesKeepNoStepsWhereTheHeapIsShortOfRoom) {
    RasterFixture f(2u << 20);
    EngineHeap* heap = f.cx()->heap;
    std::vector<void*> filler;
    while (heap_top_size(heap) > (128u << 10)) {
        void* block = heap_alloc_unreported(heap, 16u << 10);
        ASSERT_NE(block, nullptr);
        filler.push_back(block);
    }
    const Edge* curve = add_curve_outline(f, kBentCurves[0], f.solid(255, 0, 0));
    ASSERT_NE(curve, nullptr);
    std::vector<std::vector<uint32_t>> passes(3);
    for (std::vector<uint32_t>& pixels : passes) draw_pass(f, PixelRect{0, 0, 0, 0}, &pixels);
    EXPECT_EQ(curve->stepped_x, nullptr);
    EXPECT_EQ(passes[2], passes[0]);
    for (void* block : filler) heap_free_block(block);
}

// A clip paint over the left half hides the right half of a masked shape; a chain of two clips
// shows only where both are inside.
TEST(Rasterizer, ClipPaintChainsMaskTheShape) {
    for (int q : {0, 1}) {
        RasterFixture f;
        CanvasBuffer32 canvas;
        ASSERT_TRUE(begin_black(f, canvas, 8, 2, q));
        RasterPaint* outer_list = nullptr;
        RasterPaint* outer = paint_node_new_default(&outer_list, f.cx(), f.r());
        Edge* outer_edges = nullptr;
        f.rect(&outer_edges, 0, 0, 4 << q, 2 << q, outer);
        raster_add_edges(f.r(), outer_edges, outer_list, nullptr);
        RasterPaint* inner_list = nullptr;
        RasterPaint* inner = paint_node_new_default(&inner_list, f.cx(), f.r());
        Edge* inner_edges = nullptr;
        f.rect(&inner_edges, 2 << q, 0, 8 << q, 2 << q, inner);
        raster_add_edges(f.r(), inner_edges, inner_list, outer);
        RasterPaint* red = f.solid(255, 0, 0);
        f.rect(&f.edges(), 0, 0, 8 << q, 2 << q, red);
        raster_add_edges(f.r(), f.edges(), f.paints(), inner);
        rasterize_pass(f.r());
        for (int x = 0; x < 8; ++x) EXPECT_EQ(canvas.at(x, 1), (x >= 2 && x < 4) ? kRed : kBlack) << q << " " << x;
        paint_nodes_free(&outer_list);
        paint_nodes_free(&inner_list);
        edges_recycle(&outer_edges);
        edges_recycle(&inner_edges);
    }
}

// Stacks deeper than their bound keep the top paint visible and never overrun: 40 translucent
// layers anti-aliased (30 slots), 300 aliased (256 slots).
TEST(Rasterizer, DeepPaintStacksAreBounded) {
    for (int q : {0, 2}) {
        RasterFixture f;
        CanvasBuffer32 canvas;
        ASSERT_TRUE(begin_black(f, canvas, 4, 1, q));
        const int layers = q == 0 ? 300 : 40;
        std::vector<RasterPaint*> lists(layers, nullptr);
        std::vector<Edge*> chains(layers, nullptr);
        for (int i = 0; i < layers; ++i) {
            RasterPaint* p = paint_node_new(&lists[i], f.cx(), f.r(), 1);
            ASSERT_NE(p, nullptr);
            p->color = Color16{0, 255, 0, 2};
            paint_setup_solid(p, nullptr);
            f.rect(&chains[i], 0, 0, 4 << q, 1 << q, p);
            raster_add_edges(f.r(), chains[i], lists[i], nullptr);
        }
        rasterize_pass(f.r());
        EXPECT_NE(canvas.at(1, 0), kBlack) << q;
        for (int i = 0; i < layers; ++i) {
            paint_nodes_free(&lists[i]);
            edges_recycle(&chains[i]);
        }
    }
}

// An aborted player ends the pass between scanlines; rows already drawn stay.
TEST(Rasterizer, AbortedPlayerStopsThePass) {
    std::vector<uint8_t> block(4u << 20);
    lqCore* player = player_create(nullptr, block.size(), block.data(), 1, nullptr);
    ASSERT_NE(player, nullptr);
    Rasterizer* r = raster_create(player);
    ASSERT_NE(r, nullptr);
    CanvasBuffer32 canvas;
    ASSERT_TRUE(canvas.reset(4, 8));
    fill32(canvas, kBlack);
    const CanvasDescriptor t = describe(canvas);
    ASSERT_EQ(raster_begin(r, &t, nullptr, 0), 0);
    RasterPaint* list = nullptr;
    RasterPaint* red = paint_node_new(&list, &player->context, r, 1);
    ASSERT_NE(red, nullptr);
    red->color = Color16{255, 0, 0, 255};
    paint_setup_solid(red, nullptr);
    static int rows;
    static lqCore* victim;
    rows = 0;
    victim = player;
    red->direct_span = [](RasterPaint* p, int32_t x0, int32_t x1) {
        PixelOps32.solid_span(p, x0, x1);
        if (++rows == 3) victim->runtime.aborted = 1;
    };
    Edge* edges = nullptr;
    for (auto [ax, ay, bx, by] : {std::tuple{0, 0, 0, 8}, std::tuple{4, 8, 4, 0}}) {
        Edge* e = edge_new(&edges, &player->context);
        edge_set_curve(e, ax, std::min(ay, by), ax, 4, bx, std::max(ay, by), 1);
        e->first_fill = red->index;
        e->second_fill = 0;
        e->kind = EDGE_KIND_WINDING;
        e->direction = static_cast<int8_t>(ay < by ? 1 : -1);
    }
    raster_add_edges(r, edges, list, nullptr);
    rasterize_pass(r);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(canvas.at(1, y), y < 3 ? kRed : kBlack) << y;
    paint_nodes_free(&list);
    edges_recycle(&edges);
    raster_destroy(r);
    player->runtime.aborted = 0;
    player_delete(player);
}

// Targets without rows draw nothing; an unknown format is refused.
TEST(Rasterizer, EmptyOrNegativeTargetsDrawNothing) {
    RasterFixture f;
    CanvasBuffer32 canvas;
    ASSERT_TRUE(canvas.reset(4, 4));
    fill32(canvas, kBlack);
    CanvasDescriptor t = describe(canvas);
    t.width = -4;
    ASSERT_EQ(raster_begin(f.r(), &t, nullptr, 0), 0);
    RasterPaint* red = f.solid(255, 0, 0);
    f.rect(&f.edges(), -10, -10, 10, 10, red);
    f.draw();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(canvas.at(x, y), kBlack);
    t = describe(canvas);
    t.format = 7;
    EXPECT_EQ(raster_begin(f.r(), &t, nullptr, 0), -1);
}

// Paint indices: the first paint gets 1, a released index is reused, and an edge that still
// names a released index draws nothing.
TEST(Rasterizer, PaintIndexTableReusesReleasedEntries) {
    RasterFixture f;
    RasterPaint a, b, c;
    paint_init(&a, f.r(), 0);
    paint_init(&b, f.r(), 0);
    EXPECT_EQ(a.index, 1);
    EXPECT_EQ(b.index, 2);
    EXPECT_EQ(paint_index_lookup(&f.r()->paints, 2), &b);
    paint_release(&a);
    EXPECT_EQ(paint_index_lookup(&f.r()->paints, 1), nullptr);
    paint_init(&c, f.r(), 0);
    EXPECT_EQ(c.index, 1);
    // Growth past the first 255 entries.
    std::vector<RasterPaint> many(600);
    for (auto& p : many) paint_init(&p, f.r(), 0);
    EXPECT_NE(many.back().index, 0);
    EXPECT_EQ(paint_index_lookup(&f.r()->paints, many.back().index), &many.back());
    for (auto& p : many) paint_release(&p);
    paint_release(&b);
    paint_release(&c);
}

}  // namespace
