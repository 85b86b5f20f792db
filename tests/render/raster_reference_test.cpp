// The rasterizer's anti-aliased coverage against an independent rasterizer (FreeType's smooth
// renderer) on the same quadratic outline: a circle of eight arcs, white on black.
#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "raster_fixture.h"
#include "render/freetype_reference.h"
#include "render/path_geometry.h"

namespace {

constexpr int kSize = 64;

struct Arc {
    double cx, cy, x, y;  // control and end point, pixels, y down
};

// Eight quadratic arcs around (ox, oy), control points on the tangents' crossings; or, straight,
// the octagon of their end points (control points at the chords' middles).
std::vector<Arc> circle(double ox, double oy, double r, bool straight, double* start_x, double* start_y) {
    const double pi = 3.14159265358979323846;
    const double k = r / std::cos(pi / 8);
    std::vector<Arc> arcs;
    for (int i = 1; i <= 8; ++i) {
        const double a0 = (i - 1) * pi / 4, am = (i - 0.5) * pi / 4, a1 = i * pi / 4;
        const double cx = straight ? ox + r * (std::cos(a0) + std::cos(a1)) / 2 : ox + k * std::cos(am);
        const double cy = straight ? oy + r * (std::sin(a0) + std::sin(a1)) / 2 : oy + k * std::sin(am);
        arcs.push_back(Arc{cx, cy, ox + r * std::cos(a1), oy + r * std::sin(a1)});
    }
    *start_x = ox + r;
    *start_y = oy;
    return arcs;
}

// Coverage 0..255 per pixel from FreeType, rows top first.
std::vector<uint8_t> freetype_coverage(const std::vector<Arc>& arcs, double sx, double sy) {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    // 26.6 units, y up: the bitmap's top row is y = kSize.
    auto pt = [](double x, double y) {
        return FT_Vector{static_cast<FT_Pos>(std::lround(x * 64)), static_cast<FT_Pos>(std::lround((kSize - y) * 64))};
    };
    points.push_back(pt(sx, sy));
    tags.push_back(FT_CURVE_TAG_ON);
    for (const Arc& a : arcs) {
        points.push_back(pt(a.cx, a.cy));
        tags.push_back(FT_CURVE_TAG_CONIC);
        points.push_back(pt(a.x, a.y));
        tags.push_back(FT_CURVE_TAG_ON);
    }
    points.pop_back();  // the last end point is the start again
    tags.pop_back();
    std::vector<short> ends{static_cast<short>(points.size() - 1)};
    return freetype_coverage_of(points, tags, ends, kSize, false);
}

struct ReferenceCase {
    const char* name;
    bool straight;
    double ox, oy, radius;  // pixels
};

// Off the pixel grid, and centred on a pixel corner with a whole radius (where every outline
// crosses sample rows at the same fractions, so a sample placed high in its row shows most).
const ReferenceCase kReferenceCases[] = {
    {"octagon", true, 31.3, 32.6, 23.7},
    {"circle", false, 31.3, 32.6, 23.7},
    {"octagon_on_grid", true, 32, 32, 20},
    {"circle_on_grid", false, 32, 32, 20},
};

class RasterReference : public ::testing::TestWithParam<ReferenceCase> {};

// Quality 2 (4 x 4 samples a pixel) against FreeType's exact-area coverage.
TEST_P(RasterReference, CoverageMatchesFreeType) {
    const ReferenceCase& rc = GetParam();
    double sx, sy;
    const std::vector<Arc> arcs = circle(rc.ox, rc.oy, rc.radius, rc.straight, &sx, &sy);
    RasterFixture f;
    platform::CanvasBuffer32 canvas;
    ASSERT_TRUE(canvas.reset(kSize, kSize));
    const platform::Canvas32& c = canvas.canvas();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) c.pixels[static_cast<size_t>(y) * (c.stride / 4) + x] = 0xFF000000u;
    f.r()->quality = 2;
    const CanvasDescriptor target{kSize, kSize, c.pixels, c.stride, CANVAS_FORMAT_ARGB32};
    ASSERT_EQ(raster_begin(f.r(), &target, nullptr, 0), 0);
    RasterPaint* white = f.solid(255, 255, 255);
    PathBuilder builder{};
    builder.rasterizer = f.r();
    builder.edges = &f.edges();
    builder.first_paint = white;
    builder.edge_kind = EDGE_KIND_ONE_SIDED;
    auto sub = [](double v) { return static_cast<int32_t>(std::lround(v * 4)); };
    int32_t px = sub(sx), py = sub(sy);
    for (const Arc& a : arcs) {
        const PathCurve curve{
            px, py, sub(a.cx), sub(a.cy), sub(a.x), sub(a.y), static_cast<uint8_t>(rc.straight ? 1 : 0)};
        builder.split_depth = 0;
        edges_add_curve(&builder, curve);
        px = sub(a.x);
        py = sub(a.y);
    }
    f.draw();

    const std::vector<uint8_t> reference = freetype_coverage(arcs, sx, sy);
    // Over the pixels the outline crosses (partly covered in either image): the mean difference
    // (a bias, such as a shifted or swollen outline) and the mean absolute difference stay within
    // 1/16 of full coverage. Single pixels may differ by up to one sample row (1/4): 4 x 4 point
    // samples cannot follow an edge running along a sample row.
    int worst = 0;
    long edge_pixels = 0, signed_sum = 0, abs_sum = 0, covered = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const int ours = static_cast<int>((c.pixels[static_cast<size_t>(y) * (c.stride / 4) + x] >> 16) & 255);
            const int ref = reference[static_cast<size_t>(y) * kSize + x];
            covered += ref > 0 ? 1 : 0;
            if ((ours == 0 || ours == 255) && (ref == 0 || ref == 255) && ours == ref) continue;
            ++edge_pixels;
            signed_sum += ours - ref;
            abs_sum += std::abs(ours - ref);
            worst = std::max(worst, std::abs(ours - ref));
        }
    }
    ASSERT_GT(covered, 1000);  // the reference really drew the circle
    ASSERT_GT(edge_pixels, 100);
    const double bias = static_cast<double>(signed_sum) / edge_pixels / 255.0;
    const double mean = static_cast<double>(abs_sum) / edge_pixels / 255.0;
    EXPECT_LE(std::abs(bias), 1.0 / 16) << "mean difference " << bias;
    EXPECT_LE(mean, 1.0 / 16) << "mean absolute difference " << mean;
    EXPECT_LE(worst, 64 + 8) << "largest coverage difference " << worst << "/255";
    RecordProperty("coverage_bias", std::to_string(bias));
    RecordProperty("coverage_mean_abs", std::to_string(mean));
}

INSTANTIATE_TEST_SUITE_P(Outlines, RasterReference, ::testing::ValuesIn(kReferenceCases),
                         [](const ::testing::TestParamInfo<ReferenceCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

}  // namespace
