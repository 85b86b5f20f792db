// Many overlapping paints: the order of the paints covering a run (highest order key on top, equal
// keys in the order the scan entered them) decides every pixel. Once many paints are active on a
// row the rasterizer indexes them: a tree finds an entering paint's place, and visible stacks are
// read from the kept lists of the shown paints; these scenes are drawn once that way and once with
// the plain walks down the list kept as the oracle, and must give the same pixels, and an aliased
// pile of translucent and opaque rectangles must give what painting them one pass after another in
// their order gives.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "platform/headless/png_canvas.h"
#include "raster_fixture.h"

namespace {

using platform::CanvasBuffer32;

constexpr uint32_t kBlack = 0xFF000000u;

// One shape of a scene: its own edges and paints, added as one layer.
struct Shape {
    Edge* edges = nullptr;
    RasterPaint* paints = nullptr;
    RasterPaint* first = nullptr;  // the paint its edges name first
    bool masked = false;
    int mask = -1;     // the extra clip (Scene::extra_clip) it shows through instead, when not negative
    int tied_to = -1;  // takes this earlier shape's order key after the adds (equal depth)
    int32_t x0 = 0;    // left side, sub-pixels
};

class Scene {
public:
    // Paints take the operations of the target they are set up for: a 32-bit one here.
    explicit Scene(RasterFixture& f) : f_(f) {
        if (!format_.reset(1, 1)) return;
        begin(format_);
    }
    ~Scene() {
        for (Shape& s : shapes_) {
            paint_nodes_free(&s.paints);
            edges_recycle(&s.edges);
        }
        paint_nodes_free(&clip_paints_);
        edges_recycle(&clip_edges_);
        for (ExtraClip& c : extra_clips_) {
            paint_nodes_free(&c.paints);
            edges_recycle(&c.edges);
        }
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    RasterPaint* solid(Shape& s, uint16_t order, const Color16& c) {
        RasterPaint* p = paint_node_new(&s.paints, f_.cx(), f_.r(), order);
        if (p == nullptr) return nullptr;
        p->color = c;
        paint_setup_solid(p, nullptr);
        return p;
    }
    Shape& add() { return shapes_.emplace_back(); }
    std::vector<Shape>& shapes() { return shapes_; }
    // The clip shape that masked shapes show through: a band of rows and columns.
    void clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        clip_ = paint_node_new_default(&clip_paints_, f_.cx(), f_.r());
        ASSERT_NE(clip_, nullptr);
        f_.rect(&clip_edges_, x0, y0, x1, y1, clip_);
    }

    // A further clip shape, a rectangle, itself shown through the clip `outer` made before it
    // (-1: none); the index shapes name it by.
    int extra_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int outer) {
        ExtraClip& c = extra_clips_.emplace_back();
        c.paint = paint_node_new_default(&c.paints, f_.cx(), f_.r());
        c.outer = outer;
        if (c.paint != nullptr) f_.rect(&c.edges, x0, y0, x1, y1, c.paint);
        return static_cast<int>(extra_clips_.size()) - 1;
    }

    // One pass over the canvas with the shapes in their order, equal depths applied.
    void draw(CanvasBuffer32& canvas, bool walk) {
        begin(canvas);
        f_.r()->walk_paint_order = walk ? 1 : 0;
        if (clip_ != nullptr) raster_add_edges(f_.r(), clip_edges_, clip_paints_, nullptr);
        for (ExtraClip& c : extra_clips_)
            raster_add_edges(f_.r(), c.edges, c.paints, c.outer >= 0 ? extra_clips_[c.outer].paint : nullptr);
        for (Shape& s : shapes_) {
            RasterPaint* mask = s.mask >= 0 ? extra_clips_[s.mask].paint : (s.masked ? clip_ : nullptr);
            raster_add_edges(f_.r(), s.edges, s.paints, mask);
        }
        for (Shape& s : shapes_) {
            if (s.tied_to < 0) continue;
            for (RasterPaint* p = s.paints; p != nullptr; p = p->next)
                p->order_key = shapes_[s.tied_to].first->order_key;
        }
        rasterize_pass(f_.r());
        f_.r()->walk_paint_order = 0;
    }
    // One pass of one shape alone over what the canvas holds.
    void draw_alone(CanvasBuffer32& canvas, Shape& s) {
        begin(canvas);
        raster_add_edges(f_.r(), s.edges, s.paints, nullptr);
        rasterize_pass(f_.r());
    }

private:
    void begin(CanvasBuffer32& canvas) {
        const auto& c = canvas.canvas();
        const CanvasDescriptor t{c.width, c.height, c.pixels, c.stride, CANVAS_FORMAT_ARGB32};
        ASSERT_EQ(raster_begin(f_.r(), &t, nullptr, 0), 0);
    }

    struct ExtraClip {
        Edge* edges = nullptr;
        RasterPaint* paints = nullptr;
        RasterPaint* paint = nullptr;
        int outer = -1;
    };

    RasterFixture& f_;
    CanvasBuffer32 format_;
    std::vector<ExtraClip> extra_clips_;
    std::vector<Shape> shapes_;
    RasterPaint* clip_ = nullptr;
    RasterPaint* clip_paints_ = nullptr;
    Edge* clip_edges_ = nullptr;
};

void fill_black(CanvasBuffer32& canvas, int w, int h) {
    ASSERT_TRUE(canvas.reset(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) canvas.at(x, y) = kBlack;
}

void dump_on_failure(const CanvasBuffer32& b, const std::string& name) {
    if (::testing::Test::HasFailure())
        platform::write_png(b.canvas(), std::string(LUMIQ_BINARY_DIR) + "/overlap_" + name + ".png");
}

// The same pixels both ways: the piles the list is indexed for (many paints on a row), drawn
// by each place of the visible stacks read from the index, compared with the walks.
void expect_same_pixels(const CanvasBuffer32& walked, const CanvasBuffer32& indexed, int w, int h,
                        const std::string& name) {
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (walked.at(x, y) != indexed.at(x, y) && ++differing <= 5)
                ADD_FAILURE() << name << " (" << x << ", " << y << "): " << std::hex << indexed.at(x, y) << " not "
                              << walked.at(x, y);
    EXPECT_EQ(differing, 0) << name;
}

// The scene drawn once by the walks down the ordered list and once as the scan keeps its lists:
// the same pixels, and no blank (the pile shows over more than half the canvas).
void expect_drawn_as_walked(Scene& scene, int w, int h, const std::string& name) {
    CanvasBuffer32 walked, kept;
    fill_black(walked, w, h);
    fill_black(kept, w, h);
    scene.draw(walked, true);
    scene.draw(kept, false);
    expect_same_pixels(walked, kept, w, h, name);
    int drawn = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) drawn += kept.at(x, y) != kBlack ? 1 : 0;
    EXPECT_GT(drawn, w * h / 2);
    dump_on_failure(kept, name);
}

struct SceneCase {
    const char* name;
    int quality;
    int shapes;
    uint32_t seed;
};

class OverlappingPaints : public ::testing::TestWithParam<SceneCase> {};

// Random piles of rectangles, many of them reaching the canvas's left or right side (their edges
// at one x, as a pile of full-stage fills has them), at random depths and sub-pixel places; paints
// translucent, opaque (hiding everything below) or of alpha 0; shapes of two paints whose inner
// rectangle switches from one to the other (two-sided edges) and shapes of one-sided edges; some
// shapes at the depth of an earlier one (equal order keys, down to the very same rectangle), and
// some masked by a clip band.
TEST_P(OverlappingPaints, TreeOrderDrawsAsTheWalkDownTheList) {
    const SceneCase& sc = GetParam();
    constexpr int kW = 96, kH = 20;
    RasterFixture f(32u << 20);
    f.r()->quality = static_cast<uint8_t>(sc.quality);
    const int32_t q = sc.quality;
    std::mt19937 rng(sc.seed);
    const auto pick = [&rng](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    const auto colour = [&](uint16_t alpha) {
        return Color16{static_cast<uint16_t>(pick(256)), static_cast<uint16_t>(pick(256)),
                       static_cast<uint16_t>(pick(256)), alpha};
    };
    constexpr uint16_t kAlphas[] = {128, 128, 77, 200, 255, 0};
    Scene scene(f);
    scene.clip(10 << q, 3 << q, 70 << q, 15 << q);
    for (int i = 0; i < sc.shapes; ++i) {
        Shape& s = scene.add();
        const int32_t width = kW << q, height = kH << q;
        int32_t x0 = pick(width - 1), x1 = x0 + 1 + pick(width - x0);
        if (pick(3) == 0) x0 = 0;
        if (pick(3) == 0) x1 = width;
        const int32_t y0 = pick(height / 2), y1 = height / 2 + 1 + pick(height / 2);
        s.x0 = x0;
        s.first = scene.solid(s, 1, colour(kAlphas[pick(6)]));
        ASSERT_NE(s.first, nullptr);
        switch (pick(4)) {
            case 0: {
                // The inside of an inner rectangle takes the shape's second paint instead.
                RasterPaint* inner = scene.solid(s, 2, colour(kAlphas[pick(6)]));
                ASSERT_NE(inner, nullptr);
                f.rect(&s.edges, x0, y0, x1, y1, s.first, EDGE_KIND_ONE_SIDED);
                const int32_t ix0 = x0 + (x1 - x0) / 4, ix1 = x1 - (x1 - x0) / 4;
                f.line(&s.edges, ix0, y0, ix0, y1, s.first, EDGE_KIND_TWO_SIDED, inner);
                f.line(&s.edges, ix1, y0, ix1, y1, s.first, EDGE_KIND_TWO_SIDED, inner);
                break;
            }
            case 1:
                f.rect(&s.edges, x0, y0, x1, y1, s.first, EDGE_KIND_ONE_SIDED);
                break;
            default:
                f.rect(&s.edges, x0, y0, x1, y1, s.first);
                break;
        }
        s.masked = pick(5) == 0;
        if (i > 0 && pick(4) == 0) s.tied_to = pick(i);
        // The very same rectangle again, at the same depth, in another colour.
        if (i > 0 && pick(8) == 0) {
            Shape& twin = scene.add();
            twin.first = scene.solid(twin, 1, colour(128));
            ASSERT_NE(twin.first, nullptr);
            f.rect(&twin.edges, x0, y0, x1, y1, twin.first);
            twin.tied_to = i;
            ++i;
        }
    }
    expect_drawn_as_walked(scene, kW, kH, sc.name);
}

INSTANTIATE_TEST_SUITE_P(Scenes, OverlappingPaints,
                         ::testing::Values(SceneCase{"aliased", 0, 300, 1}, SceneCase{"aliased_deep", 0, 900, 2},
                                           SceneCase{"quality1", 1, 200, 3}, SceneCase{"quality2", 2, 200, 4},
                                           SceneCase{"quality2_deep", 2, 700, 5}),
                         [](const ::testing::TestParamInfo<SceneCase>& scene) {
                             return std::string(scene.param.name);
                         });

struct SpreadCase {
    const char* name;
    int quality;
    int shapes;
    int opaque_in;  // one shape in this many is opaque (0: none)
    int masked_in;  // one shape in this many shows through a clip (0: none)
    bool slanted;   // bands with slanted sides instead of rectangles
    bool faint;     // translucent alphas of 2 to 17, so that what lies below a full stack shows
    bool columns;   // sides on six columns: bursts of many sides at one x between the runs
    uint32_t seed;
};

class TranslucentSpread : public ::testing::TestWithParam<SpreadCase> {};

// Translucent shapes whose left sides lie at many places on every row, deeper than any visible
// stack holds (30 paints a sub-row, 256 aliased), some reaching the canvas's right side and some
// ending before it; a few opaque ones among them; some shown through clips: three bands, one
// shown through another and one through that (a chain), toggled at their sides on every row.
TEST_P(TranslucentSpread, IndexedStacksDrawAsTheWalkDownTheList) {
    const SpreadCase& sc = GetParam();
    constexpr int kW = 80, kH = 12;
    RasterFixture f(32u << 20);
    f.r()->quality = static_cast<uint8_t>(sc.quality);
    const int32_t q = sc.quality;
    const int32_t width = kW << q, height = kH << q;
    std::mt19937 rng(sc.seed);
    const auto pick = [&rng](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    Scene scene(f);
    const int outer = scene.extra_clip(4 << q, 0, 70 << q, height, -1);
    const int middle = scene.extra_clip(12 << q, 2 << q, 60 << q, height - (2 << q), outer);
    const int inner = scene.extra_clip(20 << q, 0, 76 << q, height, middle);
    const int clips[3] = {outer, middle, inner};
    for (int i = 0; i < sc.shapes; ++i) {
        Shape& s = scene.add();
        const bool opaque = sc.opaque_in > 0 && pick(sc.opaque_in) == 0;
        const auto alpha = static_cast<uint16_t>(opaque ? 255 : sc.faint ? 2 + pick(16) : 30 + pick(200));
        s.first = scene.solid(s, 1,
                              Color16{static_cast<uint16_t>(pick(256)), static_cast<uint16_t>(pick(256)),
                                      static_cast<uint16_t>(pick(256)), alpha});
        ASSERT_NE(s.first, nullptr);
        s.x0 = pick(width - 2);
        int32_t x1 = pick(2) == 0 ? width : s.x0 + 1 + pick(width - s.x0);
        if (sc.columns) {
            s.x0 = (width / 6) * pick(3);
            x1 = (width / 6) * (3 + pick(3));
        }
        const int32_t y0 = pick(height / 3), y1 = height - pick(height / 3);
        if (sc.slanted) {
            const int32_t lean = pick(width / 4) - width / 8;
            f.line(&s.edges, s.x0, y0, s.x0 + lean, y1, s.first, EDGE_KIND_TWO_SIDED);
            f.line(&s.edges, x1, y0, x1 + lean, y1, s.first, EDGE_KIND_TWO_SIDED);
        } else {
            f.rect(&s.edges, s.x0, y0, x1, y1, s.first);
        }
        if (sc.masked_in > 0 && pick(sc.masked_in) == 0) s.mask = clips[pick(3)];
    }
    expect_drawn_as_walked(scene, kW, kH, sc.name);
}

INSTANTIATE_TEST_SUITE_P(Scenes, TranslucentSpread,
                         ::testing::Values(SpreadCase{"aliased", 0, 400, 0, 0, false, false, false, 11},
                                           SpreadCase{"aliased_opaque", 0, 400, 40, 0, false, false, false, 12},
                                           SpreadCase{"aliased_masked", 0, 400, 60, 2, false, false, false, 13},
                                           SpreadCase{"aliased_slanted", 0, 300, 0, 3, true, false, false, 14},
                                           SpreadCase{"aliased_faint_opaque", 0, 900, 60, 4, false, true, false, 21},
                                           SpreadCase{"quality1", 1, 200, 0, 0, false, false, false, 15},
                                           SpreadCase{"quality2", 2, 200, 0, 0, false, false, false, 16},
                                           SpreadCase{"quality2_opaque", 2, 200, 25, 0, false, false, false, 17},
                                           SpreadCase{"quality2_masked", 2, 200, 30, 2, false, false, false, 18},
                                           SpreadCase{"quality2_slanted_masked", 2, 150, 0, 3, true, false, false, 19},
                                           SpreadCase{"quality2_all_masked", 2, 120, 0, 1, false, false, false, 20},
                                           SpreadCase{"quality2_faint_opaque", 2, 200, 20, 3, false, true, false, 22},
                                           SpreadCase{"aliased_columns_masked", 0, 300, 30, 2, false, true, true, 23},
                                           SpreadCase{"quality2_columns_masked", 2, 200, 20, 2, false, true, true, 24}),
                         [](const ::testing::TestParamInfo<SpreadCase>& scene) {
                             return std::string(scene.param.name);
                         });

struct StrokesCase {
    const char* name;
    int quality;
    int strokes;
    int opaque_in;  // one stroke in this many is opaque (0: none)
    int masked_in;  // one stroke in this many shows through the clip band (0: none)
    int tied_in;    // one stroke in this many takes the depth of the one before it (0: none)
    uint32_t seed;
};

class CrossingStrokes : public ::testing::TestWithParam<StrokesCase> {};

// Thin slanted strips, each of its own paint, as strokes of many colours are: each crosses the
// canvas from top to bottom through its middle, so that a few strips cover most runs of a row and
// all of them the rows' middle. The scan keeps such rows' paints in a loose list, entering and
// leaving them at every edge and putting a stack together only for a run that covers something;
// where the strips bunch up, it puts the list in order and indexes it in the middle of the row.
// Strips opaque and translucent, some of alpha 0, some of one depth, some shown through a clip
// band; the same pixels as the walks down the ordered list.
TEST_P(CrossingStrokes, LooseListDrawsAsTheWalkDownTheList) {
    const StrokesCase& sc = GetParam();
    constexpr int kW = 64, kH = 24;
    RasterFixture f(32u << 20);
    f.r()->quality = static_cast<uint8_t>(sc.quality);
    const int32_t q = sc.quality;
    const int32_t width = kW << q, height = kH << q;
    std::mt19937 rng(sc.seed);
    const auto pick = [&rng](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    Scene scene(f);
    scene.clip(8 << q, 0, 40 << q, height);
    for (int i = 0; i < sc.strokes; ++i) {
        Shape& s = scene.add();
        const bool opaque = sc.opaque_in > 0 && pick(sc.opaque_in) == 0;
        const auto alpha = static_cast<uint16_t>(opaque ? 255 : pick(12) == 0 ? 0 : 20 + pick(200));
        s.first = scene.solid(s, 1,
                              Color16{static_cast<uint16_t>(pick(256)), static_cast<uint16_t>(pick(256)),
                                      static_cast<uint16_t>(pick(256)), alpha});
        ASSERT_NE(s.first, nullptr);
        // Through the middle, or (one in four) anywhere: from x0 at the top to its mirror at the
        // bottom, 1 to 3 sub-pixels across, or as wide as a pixel.
        const int32_t x0 = pick(width);
        const int32_t x1 = pick(4) == 0 ? pick(width) : width - 1 - x0;
        const int32_t across = pick(3) == 0 ? 1 << q : 1 + pick(3);
        f.line(&s.edges, x0, 0, x1, height, s.first);
        f.line(&s.edges, x1 + across, height, x0 + across, 0, s.first);
        s.x0 = x0;
        if (sc.masked_in > 0 && pick(sc.masked_in) == 0) s.masked = true;
        if (sc.tied_in > 0 && i > 0 && pick(sc.tied_in) == 0)
            s.tied_to = scene.shapes()[i - 1].tied_to >= 0 ? scene.shapes()[i - 1].tied_to : i - 1;
    }
    expect_drawn_as_walked(scene, kW, kH, sc.name);
}

INSTANTIATE_TEST_SUITE_P(Scenes, CrossingStrokes,
                         ::testing::Values(StrokesCase{"aliased", 0, 300, 0, 0, 0, 31},
                                           StrokesCase{"aliased_opaque_masked_tied", 0, 400, 8, 5, 6, 32},
                                           StrokesCase{"aliased_opaque", 0, 120, 2, 0, 0, 33},
                                           StrokesCase{"quality1_masked", 1, 200, 0, 3, 0, 34},
                                           StrokesCase{"quality2", 2, 200, 0, 0, 0, 35},
                                           StrokesCase{"quality2_opaque_tied", 2, 300, 4, 0, 3, 36},
                                           StrokesCase{"quality2_opaque_masked", 2, 150, 3, 4, 0, 37},
                                           StrokesCase{"quality2_few", 2, 40, 5, 0, 4, 38}),
                         [](const ::testing::TestParamInfo<StrokesCase>& scene) {
                             return std::string(scene.param.name);
                         });

// Aliased, on whole pixels: 200 rectangles of distinct colours, translucent or opaque, entering
// each row at scattered columns in an order unrelated to their depths, give what drawing them one
// pass after another, lowest first, gives: each pixel the composite of the paints over it, an
// opaque one hiding everything below. A group at one depth lies in the order the row entered them:
// the one whose left side comes first lies above.
TEST(OverlappingPaints, PileEqualsPaintingOneAfterAnother) {
    constexpr int kW = 120, kH = 3, kShapes = 200;
    RasterFixture f(32u << 20);
    f.r()->quality = 0;
    std::mt19937 rng(7);
    const auto pick = [&rng](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
    Scene scene(f);
    for (int i = 0; i < kShapes; ++i) {
        Shape& s = scene.add();
        s.x0 = pick(kW / 2);
        const int32_t x1 = kW / 2 + 1 + pick(kW / 2);
        const uint16_t alpha = pick(10) == 0 ? 255 : static_cast<uint16_t>(40 + pick(160));
        s.first = scene.solid(s, 1,
                              Color16{static_cast<uint16_t>(pick(256)), static_cast<uint16_t>(pick(256)),
                                      static_cast<uint16_t>(i), alpha});
        ASSERT_NE(s.first, nullptr);
        f.rect(&s.edges, s.x0, 0, x1, kH, s.first);
    }
    // Shapes 100..109 take shape 100's depth; their left sides are all different.
    std::vector<bool> used(kW / 2, false);
    for (int i = 100; i < 110; ++i) {
        Shape& s = scene.shapes()[i];
        while (used[s.x0]) s.x0 = (s.x0 + 1) % (kW / 2);
        used[s.x0] = true;
        edges_recycle(&s.edges);
        f.rect(&s.edges, s.x0, 0, kW - 1, kH, s.first);
        if (i > 100) s.tied_to = 100;
    }
    CanvasBuffer32 pile, painted;
    fill_black(pile, kW, kH);
    fill_black(painted, kW, kH);
    scene.draw(pile, false);
    // Lowest first: the shapes in their order, the tied group by their left sides, rightmost first.
    std::vector<int> order(kShapes);
    for (int i = 0; i < kShapes; ++i) order[i] = i;
    std::vector<Shape>& shapes = scene.shapes();
    std::stable_sort(order.begin() + 100, order.begin() + 110,
                     [&](int a, int b) { return shapes[a].x0 > shapes[b].x0; });
    for (int i : order) scene.draw_alone(painted, shapes[i]);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) EXPECT_EQ(pile.at(x, y), painted.at(x, y)) << "(" << x << ", " << y << ")";
    dump_on_failure(pile, "pile");
}

}  // namespace
