#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "raster_fixture.h"
#include "render/path_geometry.h"

namespace {

using platform::CanvasBuffer32;

std::vector<const Edge*> edge_list(const Edge* e) {
    std::vector<const Edge*> v;
    for (; e != nullptr; e = e->next) v.push_back(e);
    return v;
}

PathBuilder builder_for(RasterFixture& f, RasterPaint* paint, uint8_t kind = EDGE_KIND_WINDING) {
    PathBuilder b{};
    b.rasterizer = f.r();
    b.edges = &f.edges();
    b.first_paint = paint;
    b.edge_kind = kind;
    return b;
}

// Every edge a builder emits keeps its positions within the limits, runs downwards and is
// monotone in y.
void expect_well_formed(const Edge* edges) {
    for (const Edge* e : edge_list(edges)) {
        EXPECT_LT(e->y0, e->y1);
        EXPECT_TRUE(e->cy >= e->y0 && e->cy <= e->y1) << e->y0 << " " << e->cy << " " << e->y1;
        for (int v : {e->x0, e->y0, e->cx, e->cy, e->x1, e->y1}) {
            EXPECT_GE(v, -PATH_COORD_LIMIT);
            EXPECT_LE(v, PATH_COORD_LIMIT);
        }
    }
}

// Distance from (x, y) to the exact quadratic, sampled finely.
double distance_to_curve(const PathCurve& c, double x, double y) {
    double best = 1e18;
    for (int i = 0; i <= 4000; ++i) {
        const double t = i / 4000.0, u = 1 - t;
        const double px = u * u * c.x0 + 2 * u * t * c.cx + t * t * c.x1;
        const double py = u * u * c.y0 + 2 * u * t * c.cy + t * t * c.y1;
        best = std::min(best, std::hypot(px - x, py - y));
    }
    return best;
}

TEST(PathGeometry, TallCurveIsHalvedIntoPiecesThatFollowTheCurve) {
    RasterFixture f;
    RasterPaint* p = f.solid(255, 0, 0);
    PathBuilder b = builder_for(f, p);
    const PathCurve c{0, 0, 900, 500, 100, 1000, 0};
    edges_add_curve(&b, c);
    EXPECT_EQ(b.split_depth, 0);
    const auto edges = edge_list(f.edges());
    ASSERT_GE(edges.size(), 4u);
    expect_well_formed(f.edges());
    int32_t covered = 0;
    for (const Edge* e : edges) {
        EXPECT_LE(e->y1 - e->y0, PATH_MAX_CURVE_HEIGHT);
        EXPECT_EQ(e->direction, 1);
        EXPECT_EQ(e->first_fill, p->index);
        EXPECT_EQ(e->kind, EDGE_KIND_WINDING);
        covered += e->y1 - e->y0;
        // Split points lie on the curve up to the truncation of the midpoints.
        EXPECT_LE(distance_to_curve(c, e->x0, e->y0), 2.0);
        EXPECT_LE(distance_to_curve(c, e->x1, e->y1), 2.0);
        // The piece's own middle is within tolerance of the curve too.
        const double mx = 0.25 * e->x0 + 0.5 * e->cx + 0.25 * e->x1;
        const double my = 0.25 * e->y0 + 0.5 * e->cy + 0.25 * e->y1;
        EXPECT_LE(distance_to_curve(c, mx, my), 2.0);
    }
    EXPECT_EQ(covered, 1000);  // the pieces tile the height once
}

TEST(PathGeometry, NonMonotoneCurveSplitsAtItsExtremum) {
    RasterFixture f;
    PathBuilder b = builder_for(f, nullptr);
    edges_add_curve(&b, PathCurve{0, 0, 100, 200, 200, 0, 0});
    const auto edges = edge_list(f.edges());
    ASSERT_EQ(edges.size(), 2u);
    expect_well_formed(f.edges());
    // Added first part first; the list has it at the back.
    EXPECT_EQ(edges[1]->direction, 1);
    EXPECT_EQ(edges[0]->direction, -1);
    EXPECT_EQ(edges[1]->y1, 100);  // the peak of the curve
    EXPECT_EQ(edges[1]->x1, 100);
    EXPECT_EQ(edges[1]->x1, edges[0]->x1);
}

// A control 1 or 2 sub-pixels beyond an end is clamped; 3 or more splits the curve at its
// extremum, so no piece keeps the original control point.
TEST(PathGeometry, ControlJustBeyondAnEndIsClampedFurtherSplits) {
    struct Case {
        int32_t cy;
        bool split;
    } cases[] = {{-1, false}, {-2, false}, {-3, true}, {-9, true}, {52, false}, {53, true}};
    for (const Case& k : cases) {
        RasterFixture f;
        PathBuilder b = builder_for(f, nullptr);
        edges_add_curve(&b, PathCurve{0, 0, 40, k.cy, 80, 50, 0});
        const auto edges = edge_list(f.edges());
        expect_well_formed(f.edges());
        if (!k.split) {
            ASSERT_EQ(edges.size(), 1u) << k.cy;
            EXPECT_EQ(edges[0]->cx, 40);
            EXPECT_EQ(edges[0]->cy, k.cy < 0 ? 0 : 50);
        } else {
            ASSERT_GE(edges.size(), 1u) << k.cy;
            for (const Edge* e : edges) EXPECT_NE(e->cx, 40) << k.cy;
        }
    }
}

TEST(PathGeometry, LinesAndDegenerateSegments) {
    RasterFixture f;
    PathBuilder b = builder_for(f, nullptr);
    edges_add_line(&b, Point32{0, 5}, Point32{90, 5});       // horizontal
    edges_add_curve(&b, PathCurve{7, 7, 7, 7, 7, 7, 0});     // a point
    edges_add_curve(&b, PathCurve{0, 9, 50, 9, 100, 9, 0});  // flat curve
    EXPECT_EQ(f.edges(), nullptr);

    edges_add_line(&b, Point32{10, 30}, Point32{20, 0});  // upwards: stored reversed
    ASSERT_NE(f.edges(), nullptr);
    const Edge* e = f.edges();
    EXPECT_EQ(e->direction, -1);
    EXPECT_EQ(e->x0, 20);
    EXPECT_EQ(e->y0, 0);
    EXPECT_EQ(e->cx, 15);
    EXPECT_EQ(e->cy, 15);
    EXPECT_EQ(e->line, 1);

    // A control on the chord, or at an end, makes a straight or still well-formed edge.
    edges_add_curve(&b, PathCurve{0, 0, 50, 50, 100, 100, 0});
    EXPECT_EQ(f.edges()->line, 1);
    edges_add_curve(&b, PathCurve{0, 0, 0, 0, 100, 100, 0});
    edges_add_curve(&b, PathCurve{0, 0, 100, 100, 100, 100, 0});
    expect_well_formed(f.edges());
}

TEST(PathGeometry, SplitsKeepTheLineFlagAndHalveTowardZero) {
    PathCurve first, second;
    const PathCurve c{-3, 0, 4, 9, 10, -5, 0};
    curve_split_half(c, &first, &second);
    EXPECT_EQ(first.cx, 0);  // (-3 + 4) / 2
    EXPECT_EQ(first.cy, 4);
    EXPECT_EQ(second.cx, 7);
    EXPECT_EQ(second.cy, 2);
    EXPECT_EQ(first.x1, 3);  // (0 + 7) / 2
    EXPECT_EQ(first.y1, 3);
    EXPECT_EQ(second.x0, 3);
    PathCurve a, z;
    curve_split_at(PathCurve{0, 0, 100, 100, 200, 0, 1}, 0x4000, &a, &z);  // t = 1/4
    EXPECT_EQ(a.cx, 25);
    EXPECT_EQ(a.x1, 50);
    EXPECT_EQ(a.y1, 38);  // 25 + (75 - 25) / 4 = 37.5, rounded
    EXPECT_EQ(a.line, 1);
    EXPECT_EQ(z.line, 1);
    EXPECT_EQ(curve_deviation(PathCurve{0, 0, 4, 7, 10, 0, 0}), 7);  // |dx| 1, |dy| 7: 7 + 1 / 2
    EXPECT_EQ(curve_deviation(PathCurve{0, 0, 9, 7, 10, 0, 1}), 0);
}

TEST(PathGeometry, RectangleWithoutMatrixGivesTwoVerticalWindingEdges) {
    RasterFixture f;
    RasterPaint* p = f.solid(0, 255, 0);
    path_add_rect(&f.edges(), BoundsRect{10, 20, 50, 60}, nullptr, p, f.r());
    const auto edges = edge_list(f.edges());
    ASSERT_EQ(edges.size(), 2u);
    for (const Edge* e : edges) {
        EXPECT_EQ(e->kind, EDGE_KIND_WINDING);
        EXPECT_EQ(e->first_fill, p->index);
        EXPECT_EQ(e->second_fill, 0);
        EXPECT_EQ(e->direction, e->x0 == 50 ? 1 : -1);
    }
}

CanvasDescriptor describe(const CanvasBuffer32& b) {
    const auto& c = b.canvas();
    return CanvasDescriptor{c.width, c.height, c.pixels, c.stride, CANVAS_FORMAT_ARGB32};
}

// Huge coordinates are clipped, not wrapped: a rectangle around the whole 32-bit plane fills the
// canvas, and a triangle with far corners keeps its diagonal where it crosses the canvas.
TEST(PathGeometry, HugeCoordinatesAreClippedWithoutChangingTheFill) {
    for (int shape = 0; shape < 3; ++shape) {
        RasterFixture f;
        CanvasBuffer32 canvas;
        ASSERT_TRUE(canvas.reset(16, 16));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) canvas.at(x, y) = 0xFF000000u;
        const CanvasDescriptor t = describe(canvas);
        ASSERT_EQ(raster_begin(f.r(), &t, nullptr, 0), 0);
        RasterPaint* red = f.solid(255, 0, 0);
        PathBuilder b = builder_for(f, red);
        const int32_t big = 2000000000;
        if (shape == 0) {
            path_add_rect(&f.edges(), BoundsRect{-big, -big, big, big}, nullptr, red, f.r());
        } else if (shape == 1) {
            const AffineMatrix m{0x7FFF0000, 0, 0, 0x7FFF0000, 0, 0};  // corners far beyond 32 bits
            path_add_rect(&f.edges(), BoundsRect{-100000, -100000, 100000, 100000}, &m, red, f.r());
        } else {
            // (0, 0) -> (big, big) -> (0, big) -> back, the diagonal as a curve with its
            // control on it: inside where x < y.
            edges_add_curve(&b, PathCurve{0, 0, big / 2, big / 2, big, big, 0});
            edges_add_curve(&b, PathCurve{big, big, big / 2, big, 0, big, 0});
            edges_add_line(&b, Point32{0, big}, Point32{0, 0});
        }
        expect_well_formed(f.edges());
        f.draw();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                if (shape < 2) {
                    ASSERT_EQ(canvas.at(x, y), 0xFFFF0000u) << shape << " " << x << "," << y;
                } else if (x + 1 < y) {
                    ASSERT_EQ(canvas.at(x, y), 0xFFFF0000u) << x << "," << y;
                } else if (x > y + 1) {
                    ASSERT_EQ(canvas.at(x, y), 0xFF000000u) << x << "," << y;
                }
            }
    }
}

TEST(PathGeometry, ExtremeCurvesStayWellFormed) {
    RasterFixture f;
    PathBuilder b = builder_for(f, nullptr);
    const PathCurve cases[] = {
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, 0},
        {INT32_MAX, 0, INT32_MIN, 10, INT32_MAX, 20, 0},
        {5, INT32_MIN, 5, INT32_MAX, 6, INT32_MIN, 0},
        {-40000, 100, 40000, 200, -40000, 300, 0},
    };
    for (const PathCurve& c : cases) {
        edges_add_curve(&b, c);
        EXPECT_EQ(b.split_depth, 0);
    }
    expect_well_formed(f.edges());
    EXPECT_NE(f.edges(), nullptr);
}

TEST(PathGeometry, ContainsPointFollowsTheFillRules) {
    RasterFixture f;
    RasterPaint* p = f.solid(1, 2, 3);
    EXPECT_EQ(edges_contain_point(nullptr, f.paints(), Point32{5, 5}), 0);
    EXPECT_EQ(p->inside, 0);

    path_add_rect(&f.edges(), BoundsRect{10, 10, 50, 40}, nullptr, p, f.r());
    EXPECT_EQ(edges_contain_point(f.edges(), f.paints(), Point32{20, 10}), 1);  // top edge y: inside
    EXPECT_EQ(edges_contain_point(f.edges(), f.paints(), Point32{20, 40}), 0);  // bottom edge y: outside
    EXPECT_EQ(edges_contain_point(f.edges(), f.paints(), Point32{60, 20}), 0);
    EXPECT_EQ(edges_contain_point(f.edges(), f.paints(), Point32{5, 20}), 0);  // both sides crossed
    EXPECT_EQ(p->inside, 0);

    // A bulging curve: the bulge counts, the hull beyond it does not.
    RasterFixture g;
    RasterPaint* q = g.solid(1, 2, 3);
    PathBuilder b = builder_for(g, q, EDGE_KIND_ONE_SIDED);
    edges_add_curve(&b, PathCurve{0, 0, 200, 100, 0, 200, 0});
    edges_add_line(&b, Point32{0, 200}, Point32{0, 0});
    EXPECT_EQ(edges_contain_point(g.edges(), g.paints(), Point32{90, 100}), 1);
    EXPECT_EQ(edges_contain_point(g.edges(), g.paints(), Point32{110, 100}), 0);
    EXPECT_EQ(edges_contain_point(g.edges(), g.paints(), Point32{60, 20}), 0);
    EXPECT_EQ(edges_contain_point(g.edges(), g.paints(), Point32{20, 20}), 1);
}

}  // namespace

#include "render/shape_raster.h"
#include "runtime/heap.h"

namespace {

// A decoded square (one solid style on its left, side mode one) reaches the canvas through the
// glue, with the colour transform applied to its fill.
TEST(ShapeRaster, DecodedGeometryDrawsItsFills) {
    RasterFixture f;
    CanvasBuffer32 canvas;
    ASSERT_TRUE(canvas.reset(8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) canvas.at(x, y) = 0xFF000000u;
    const CanvasDescriptor t = describe(canvas);
    ASSERT_EQ(raster_begin(f.r(), &t, nullptr, 0), 0);

    ShapeGeometry g;
    shape_geometry_init(&g, f.cx()->heap);
    ShapePaint* style = shape_paint_new(&g, 1);
    ASSERT_NE(style, nullptr);
    style->kind = SHAPE_PAINT_SOLID;
    style->color = ColorChannels{0, 200, 0, 255};
    g.fill_edges = static_cast<ShapeFillEdge*>(heap_alloc(f.cx()->heap, 4 * sizeof(ShapeFillEdge)));
    ASSERT_NE(g.fill_edges, nullptr);
    g.fill_edge_capacity = 4;
    const Point32 corners[4] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
    for (int i = 0; i < 4; ++i) {
        const Point32 a = corners[i], b = corners[(i + 1) & 3];
        g.fill_edges[g.fill_edge_count++] = ShapeFillEdge{
            ShapeEdge{a.x, a.y, (a.x + b.x) / 2, (a.y + b.y) / 2, b.x, b.y, 1}, style, nullptr, SHAPE_SIDES_ONE, 0};
    }
    g.paint_count = 1;
    CxForm cx{};
    cx.mult_r = cx.mult_g = cx.mult_b = cx.mult_a = 256;
    cx.add_r = 100;
    cx.flags = CXFORM_HAS_ADD;
    ASSERT_EQ(shape_geometry_to_raster(&g, f.r(), kMatrixIdentity, &cx, &f.edges(), &f.paints()), 0);
    f.draw();
    EXPECT_EQ(canvas.at(3, 3), 0xFF64C800u);
    EXPECT_EQ(canvas.at(5, 5), 0xFF64C800u);
    EXPECT_EQ(canvas.at(1, 3), 0xFF000000u);
    EXPECT_EQ(canvas.at(6, 3), 0xFF000000u);
    shape_geometry_free(&g);
}

}  // namespace
