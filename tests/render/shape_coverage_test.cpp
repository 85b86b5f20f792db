// The coverage of shapes decoded from their records and drawn by the real pipeline (tag loop,
// shape decoder, rasterizer) against an independent rasterizer, FreeType's, fed the same segments.
//
// Each fill style is checked alone: the style under test is opaque black, every other style has
// alpha 0, on a transparent 32-bit canvas, so a pixel's alpha is that style's coverage. The
// reference fills the style's outline by the even-odd rule: a segment with the style on exactly
// one side (fill 0 or fill 1) bounds it, one with the style on both sides bounds nothing; the
// bounding segments are joined into closed contours for FreeType.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "render/freetype_reference.h"
#include "render/render_fixture.h"

namespace {

using namespace render_fixture;
using fixture::Rgba;
using fixture::ShapeWriter;
using fixture::TagWriter;
using fixture::TwipsRect;

constexpr int32_t kSize = 64;
constexpr int32_t kPx = 20;

// One segment in twips with the global ids of the styles on its two sides (0 = none).
struct Segment {
    int32_t x0, y0, cx, cy, x1, y1;
    bool line;
    int fill0, fill1;
};

// Writes the records with the shape writer and keeps the segments for the reference. Styles are
// numbered globally: array a's style i is a * 16 + i.
class Recorder {
public:
    explicit Recorder(int target) : target_(target) {}

    // Adds `count` solid fill styles to the current arrays.
    Recorder& fills(int count) {
        for (int i = 1; i <= count; ++i) {
            const bool shown = array_ * 16 + i == target_;
            writer_.solid(shown ? Rgba{0, 0, 0, 255} : Rgba{200, 40, 40, 0});
        }
        return *this;
    }
    Recorder& select(int f0, int f1, int32_t x, int32_t y) {
        writer_.select(static_cast<uint32_t>(f0), static_cast<uint32_t>(f1), 0, x, y);
        set(f0, f1);
        pen_x_ = x;
        pen_y_ = y;
        return *this;
    }
    Recorder& change(int f0, int f1) {
        writer_.change(f0, f1, -1);
        set(f0, f1);
        return *this;
    }
    Recorder& move(int32_t x, int32_t y) {
        writer_.move_to(x, y);
        pen_x_ = x;
        pen_y_ = y;
        return *this;
    }
    // New style arrays of `count` fills, selecting f0 and f1 of them and moving the pen.
    Recorder& new_styles(int count, int f0, int f1, int32_t x, int32_t y) {
        ++array_;
        writer_.new_styles(static_cast<uint32_t>(f0), static_cast<uint32_t>(f1), 0, x, y);
        fills(count);
        set(f0, f1);
        pen_x_ = x;
        pen_y_ = y;
        return *this;
    }
    Recorder& line(int32_t x, int32_t y) {
        writer_.line_to(x, y);
        add(Segment{pen_x_, pen_y_, 0, 0, x, y, true, fill0_, fill1_});
        return *this;
    }
    Recorder& curve(int32_t cx, int32_t cy, int32_t x, int32_t y) {
        writer_.curve_to(cx, cy, x, y);
        add(Segment{pen_x_, pen_y_, cx, cy, x, y, false, fill0_, fill1_});
        return *this;
    }

    // A segment the records leave out but the fill is closed by (an open path's way back).
    Recorder& implied(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        segments_.push_back(Segment{x0, y0, 0, 0, x1, y1, true, fill0_, fill1_});
        return *this;
    }
    // A style change selecting a fill 0 beyond the arrays: the shape ends there.
    Recorder& bad_fill(int f0) {
        writer_.change(f0, -1, -1);
        ended_ = true;
        return *this;
    }

    const ShapeWriter& writer() const { return writer_; }
    const std::vector<Segment>& segments() const { return segments_; }

private:
    void set(int f0, int f1) {
        fill0_ = f0 == 0 ? 0 : array_ * 16 + f0;
        fill1_ = f1 == 0 ? 0 : array_ * 16 + f1;
    }
    void add(Segment s) {
        if (!ended_) segments_.push_back(s);
        pen_x_ = s.x1;
        pen_y_ = s.y1;
    }
    int target_;
    int array_ = 0;
    int fill0_ = 0, fill1_ = 0;
    bool ended_ = false;  // the records after a bad style index are never read
    int32_t pen_x_ = 0, pen_y_ = 0;
    ShapeWriter writer_;
    std::vector<Segment> segments_;
};

// The target style's bounding segments joined into closed loops (each segment taken forwards or
// backwards), as FreeType wants its contours: its exact-area coverage sums overlapping contours
// before the fill rule, so the outline must be given as it is, not as overlapping pieces.
std::vector<std::vector<Segment>> style_loops(const std::vector<Segment>& segments, int target) {
    std::vector<Segment> left;
    for (const Segment& s : segments) {
        if ((s.fill0 == target) != (s.fill1 == target)) left.push_back(s);
    }
    std::vector<std::vector<Segment>> loops;
    while (!left.empty()) {
        std::vector<Segment> loop{left.front()};
        left.erase(left.begin());
        while (loop.back().x1 != loop.front().x0 || loop.back().y1 != loop.front().y0) {
            const Segment& at = loop.back();
            auto next = left.end();
            bool reversed = false;
            for (auto it = left.begin(); it != left.end(); ++it) {
                if (it->x0 == at.x1 && it->y0 == at.y1) {
                    next = it;
                    break;
                }
                if (it->x1 == at.x1 && it->y1 == at.y1) {
                    next = it;
                    reversed = true;
                    break;
                }
            }
            EXPECT_NE(next, left.end()) << "the style's outline is not closed";
            if (next == left.end()) return loops;
            Segment s = *next;
            left.erase(next);
            if (reversed) {
                std::swap(s.x0, s.x1);
                std::swap(s.y0, s.y1);
            }
            loop.push_back(s);
        }
        loops.push_back(loop);
    }
    return loops;
}

// FreeType's coverage (0..255 per pixel, rows top first) of the target style's outline.
std::vector<uint8_t> reference_coverage(const std::vector<Segment>& segments, int target) {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    // 26.6 units, y up: the bitmap's top row is y = kSize.
    auto pt = [](double x_twips, double y_twips) {
        return FT_Vector{static_cast<FT_Pos>(std::lround(x_twips * 64 / kPx)),
                         static_cast<FT_Pos>(std::lround((kSize - y_twips / kPx) * 64))};
    };
    for (const std::vector<Segment>& loop : style_loops(segments, target)) {
        for (const Segment& s : loop) {
            points.push_back(pt(s.x0, s.y0));
            tags.push_back(FT_CURVE_TAG_ON);
            if (!s.line) {
                points.push_back(pt(s.cx, s.cy));
                tags.push_back(FT_CURVE_TAG_CONIC);
            }
        }
        ends.push_back(static_cast<short>(points.size() - 1));
    }
    return freetype_coverage_of(points, tags, ends, kSize, true);
}

struct CoverageCase {
    const char* name;
    int target;  // global style id
    std::function<void(Recorder&)> records;
};

// Positions in twips on a 64-pixel canvas; many lie off the pixel grid.
void both_sides(Recorder& r) {
    // Two regions sharing one edge, written once with style 1 on one side and 2 on the other.
    r.fills(2).select(0, 1, 163, 207).line(617, 207).change(2, 1).line(617, 1011).change(0, 1);
    r.line(163, 1011).line(163, 207);
    r.select(0, 2, 617, 207).line(1101, 207).curve(1230, 600, 1101, 1011).line(617, 1011);
}

void changes_mid_path(Recorder& r) {
    // One outline whose fill side flips halfway (the rest is drawn the other way round) and whose
    // edges come in several runs without moves.
    r.fills(2).select(0, 1, 640, 90).curve(1150, 110, 1170, 640).change(1, 0).move(640, 90);
    r.curve(110, 130, 130, 640).curve(150, 1150, 640, 1170).change(2, 0).change(1, 0);
    r.curve(1140, 1190, 1170, 640);
    // A hole of the same style (even-odd), and a square of style 2 in it.
    r.select(1, 0, 500, 500).line(780, 500).line(780, 780).line(500, 780).line(500, 500);
    r.select(0, 2, 560, 560).line(720, 560).line(720, 720).line(560, 720).line(560, 560);
}

void new_arrays(Recorder& r) {
    r.fills(1).select(0, 1, 100, 100).line(1100, 130).line(600, 620).line(100, 100);
    // The second arrays' style 1 is another style (global 17) than the first arrays' style 1.
    r.new_styles(2, 0, 1, 120, 700).curve(640, 520, 1180, 700).line(1150, 1200).line(120, 1180).line(120, 700);
    r.select(2, 0, 300, 800).line(300, 1000).line(500, 1000).line(500, 800).line(300, 800);
}

void thin_and_steep(Recorder& r) {
    // Slivers thinner than a sub-row and a curve whose control point lies far outside its ends.
    r.fills(1).select(0, 1, 50, 300).line(1250, 303).line(1250, 309).line(50, 300);
    r.select(0, 1, 200, 1200).curve(640, -900, 1080, 1200).line(200, 1200);
}

void open_paths(Recorder& r) {
    // Paths that stop short of their start, one by a whole side and one by a twip: each is filled
    // as if closed by a straight way back.
    r.fills(2).select(0, 1, 100, 100).line(900, 120).line(880, 560).line(90, 600).implied(90, 600, 100, 100);
    r.select(0, 2, 200, 700).curve(640, 640, 1100, 700).line(1100, 1150).line(200, 1150).line(200, 701);
    r.implied(200, 701, 200, 700);
}

void cut_short(Recorder& r) {
    // A style index beyond the arrays ends the shape halfway round its outline.
    r.fills(1).select(0, 1, 150, 150).line(1100, 170).curve(1200, 640, 1080, 1100);
    r.implied(1080, 1100, 150, 150).bad_fill(7).line(170, 1120).line(150, 150);
}

const CoverageCase kCases[] = {
    {"open_paths_first", 1, open_paths},
    {"open_paths_second", 2, open_paths},
    {"cut_short_by_a_bad_style_index", 1, cut_short},
    {"both_sides_first", 1, both_sides},
    {"both_sides_second", 2, both_sides},
    {"changes_mid_path_first", 1, changes_mid_path},
    {"changes_mid_path_second", 2, changes_mid_path},
    {"new_arrays_old_style", 1, new_arrays},
    {"new_arrays_new_style", 17, new_arrays},
    {"new_arrays_other_new_style", 18, new_arrays},
    {"thin_and_steep", 1, thin_and_steep},
};

class ShapeCoverage : public RenderTest, public ::testing::WithParamInterface<CoverageCase> {
public:
    void TestBody() override {}
};

TEST_P(ShapeCoverage, MatchesFreeType) {
    const CoverageCase& c = GetParam();
    Recorder rec(c.target);
    c.records(rec);
    TagWriter t(8);
    t.tag(TAG_DEFINE_SHAPE3, rec.writer().define_shape3(1, TwipsRect{0, kSize * kPx, 0, kSize * kPx}));
    open(t, kSize, kSize, CANVAS_FORMAT_ARGB32);
    place(1, 1);
    ASSERT_EQ(render(), 1);
    ASSERT_FALSE(player_is_aborted(player_));
    const std::vector<uint8_t> reference = reference_coverage(rec.segments(), c.target);
    const platform::Canvas32& canvas = canvas32_.canvas();
    // Over the pixels either image covers partly, the mean difference stays within 1/16 of full
    // coverage and the mean absolute difference within 1/8 (4 x 4 point samples meet a straight
    // edge at a fraction of a pixel with up to 1/8 more or less than its exact area), and no pixel
    // differs by more than a sample row's worth (a fill running on, or missing, differs by all).
    int worst = 0, worst_x = 0, worst_y = 0;
    long edge_pixels = 0, signed_sum = 0, abs_sum = 0, covered = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const int ours = static_cast<int>(canvas.pixels[static_cast<size_t>(y) * (canvas.stride / 4) + x] >> 24);
            const int ref = reference[static_cast<size_t>(y) * kSize + x];
            covered += ref > 0 ? 1 : 0;
            if ((ours == 0 || ours == 255) && ours == ref) continue;
            ++edge_pixels;
            signed_sum += ours - ref;
            abs_sum += std::abs(ours - ref);
            if (std::abs(ours - ref) > worst) {
                worst = std::abs(ours - ref);
                worst_x = x;
                worst_y = y;
            }
        }
    }
    ASSERT_GT(covered, 40);  // the reference really drew the style
    const double bias = edge_pixels != 0 ? static_cast<double>(signed_sum) / edge_pixels / 255.0 : 0.0;
    const double mean = edge_pixels != 0 ? static_cast<double>(abs_sum) / edge_pixels / 255.0 : 0.0;
    EXPECT_LE(std::abs(bias), 1.0 / 16) << "mean difference " << bias;
    EXPECT_LE(mean, 1.0 / 8) << "mean absolute difference " << mean;
    EXPECT_LE(worst, 64 + 8) << "largest coverage difference " << worst << "/255 at " << worst_x << ", " << worst_y;
}

INSTANTIATE_TEST_SUITE_P(Records, ShapeCoverage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CoverageCase>& case_info) {
                             return std::string(case_info.param.name);
                         });

}  // namespace
