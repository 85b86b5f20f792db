// Frames of many overlapping shapes, played by the real player on its 240 x 320 RGB565 canvas:
// N instances of one full-stage rectangle at depths 1..N, filled with a 50 % alpha colour or an
// opaque one. Each row times the first frame (placing and drawing the N instances, the best of a
// few fresh players, in processor time) at 1,000 and 4,000 instances, and reports the
// milliseconds of both frames and their ratio: drawing N shapes costs about N times one, so the
// ratio stays near 4 (quadratic work would make it 16).
//
// The rows at many places give each of N half-transparent shapes its own left side: full-stage
// rectangles moved right by i/N of the stage, strips a quarter of the stage wide, slanted bands,
// and the rectangles masked by a clip layer inset 10 pixels; each times the first frame at 250
// and 1,000 shapes, whose ratio a painter's loop over the shapes would hold near 4.
//
// The moved row is the program's case of one clip moved over the fills: a small rectangle at the
// top depth moves by a pixel every frame, and the frame after the first redraws the moved
// clip's old and new places through every fill below it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "player_host.h"
#include "contentwriter/definition_tags.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"

namespace {

using fixture::PlaceObject2;
using fixture::Rgba;
using fixture::ShapeWriter;
using fixture::SwfMatrix;
using fixture::TwipsRect;

constexpr uint32_t kHeapBytes = 64u << 20;
constexpr int32_t kStageWidth = 240 * 20;
constexpr int32_t kStageHeight = 320 * 20;
constexpr uint16_t kFill = 1;
constexpr uint16_t kMover = 2;
constexpr int kRounds = 3;

// The movie: the fill shape placed `fills` times; with `moved`, a 40 x 40 pixel opaque square
// above them that moves one pixel right on each of the later frames.
std::vector<uint8_t> fills_movie(uint32_t fills, uint8_t alpha, bool moved) {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame_count = moved ? 3 : 1;
    fixture::SwfWriter w(h);
    ShapeWriter fill;
    fill.solid(Rgba{0x33, 0x66, 0xCC, alpha}).select(0, 1, 0, 0, 0).rect(0, 0, kStageWidth, kStageHeight);
    w.tag(fixture::TAG_DEFINE_SHAPE3, fill.define_shape3(kFill, TwipsRect{0, kStageWidth, 0, kStageHeight}));
    ShapeWriter square;
    square.solid(Rgba{0xCC, 0x22, 0x00, 0xFF}).select(0, 1, 0, 0, 0).rect(0, 0, 800, 800);
    w.tag(fixture::TAG_DEFINE_SHAPE3, square.define_shape3(kMover, TwipsRect{0, 800, 0, 800}));
    for (uint32_t i = 0; i < fills; ++i) {
        PlaceObject2 p;
        p.depth = static_cast<uint16_t>(i + 1);
        p.character = kFill;
        w.place_object2(p);
    }
    const auto mover_at = [&](int32_t x_px, bool move) {
        PlaceObject2 p;
        p.move = move;
        p.depth = static_cast<uint16_t>(fills + 1);
        if (!move) p.character = kMover;
        SwfMatrix m;
        m.translate_x = x_px * 20;
        m.translate_y = 100 * 20;
        p.matrix = m;
        w.place_object2(p);
    };
    if (moved) mover_at(100, false);
    w.show_frame();
    if (moved) {
        for (int32_t f = 1; f < 3; ++f) {
            mover_at(100 + f, true);
            w.show_frame();
        }
    }
    w.end();
    return w.finish();
}

// Processor seconds of frame `timed` (from 0) of the movie on a fresh player; negative when the
// player did not open, aborted, or drew nothing at the stage's middle.
double frame_seconds(const std::vector<uint8_t>& movie, int timed) {
    BenchHost host;
    lqCore* player = host.open(movie, kHeapBytes);
    if (player == nullptr) return -1;
    double spent = 0;
    for (int f = 0; f <= timed; ++f) {
        host.now += 84;
        const double start = thread_seconds();
        px_player_process(player);
        spent = thread_seconds() - start;
    }
    if (px_player_get_aborted_reason(player) != 0 || host.pixels[160 * 240 + 120] == 0) return -1;
    return spent;
}

// Times frame `timed` of the movie of each of the two sizes (the best of kRounds fresh players)
// and reports both and their ratio.
void report_sizes(benchmark::State& state, const uint32_t (&sizes)[2], int timed,
                  const std::function<std::vector<uint8_t>(uint32_t)>& movie_of) {
    for (auto _ : state) {
        double best[2] = {1e30, 1e30};
        for (int k = 0; k < 2; ++k) {
            const std::vector<uint8_t> movie = movie_of(sizes[k]);
            for (int r = 0; r < kRounds; ++r) {
                const double s = frame_seconds(movie, timed);
                if (s < 0) {
                    state.SkipWithError("no player, an abort or nothing drawn");
                    return;
                }
                best[k] = std::min(best[k], s);
            }
        }
        for (int k = 0; k < 2; ++k) state.counters["ms_per_frame_" + std::to_string(sizes[k])] = best[k] * 1e3;
        state.counters["frame_ratio"] = best[1] / best[0];
    }
}

void report_frames(benchmark::State& state, uint8_t alpha, bool moved) {
    const uint32_t sizes[2] = {1000, 4000};
    report_sizes(state, sizes, moved ? 1 : 0, [=](uint32_t n) { return fills_movie(n, alpha, moved); });
}

enum class Spread { kRects, kStrips, kSlanted, kMasked };

// The movie of `shapes` half-transparent shapes whose left sides lie at `shapes` places across
// the stage.
std::vector<uint8_t> spread_movie(uint32_t shapes, Spread spread) {
    fixture::SwfHeader h;
    h.version = 8;
    fixture::SwfWriter w(h);
    constexpr int32_t kStrip = kStageWidth / 4;
    ShapeWriter fill;
    fill.solid(Rgba{0x33, 0x66, 0xCC, 0x80}).select(0, 1, 0, 0, 0);
    TwipsRect bounds{0, kStageWidth, 0, kStageHeight};
    if (spread == Spread::kStrips) {
        fill.rect(0, 0, kStrip, kStageHeight);
        bounds = TwipsRect{0, kStrip, 0, kStageHeight};
    } else if (spread == Spread::kSlanted) {
        fill.move_to(0, 0)
            .line_to(kStrip, 0)
            .line_to(2 * kStrip, kStageHeight)
            .line_to(kStrip, kStageHeight)
            .line_to(0, 0);
        bounds = TwipsRect{0, 2 * kStrip, 0, kStageHeight};
    } else {
        fill.rect(0, 0, kStageWidth, kStageHeight);
    }
    w.tag(fixture::TAG_DEFINE_SHAPE3, fill.define_shape3(kFill, bounds));
    uint16_t depth = 1;
    if (spread == Spread::kMasked) {
        ShapeWriter mask;
        mask.solid(Rgba{0, 0, 0, 0xFF}).select(0, 1, 0, 0, 0).rect(200, 200, kStageWidth - 200, kStageHeight - 200);
        w.tag(fixture::TAG_DEFINE_SHAPE3,
              mask.define_shape3(kMover, TwipsRect{200, kStageWidth - 200, 200, kStageHeight - 200}));
        PlaceObject2 p;
        p.depth = depth++;
        p.character = kMover;
        p.clip_depth = static_cast<uint16_t>(shapes + 1);
        w.place_object2(p);
    }
    const int32_t span = spread == Spread::kStrips ? kStageWidth - kStrip : kStageWidth;
    for (uint32_t i = 0; i < shapes; ++i) {
        PlaceObject2 p;
        p.depth = depth++;
        p.character = kFill;
        SwfMatrix m;
        m.translate_x =
            static_cast<int32_t>(static_cast<int64_t>(span) * i / shapes) - (spread == Spread::kSlanted ? kStrip : 0);
        p.matrix = m;
        w.place_object2(p);
    }
    w.show_frame();
    w.end();
    return w.finish();
}

void report_spread(benchmark::State& state, Spread spread) {
    const uint32_t sizes[2] = {250, 1000};
    report_sizes(state, sizes, 0, [=](uint32_t n) { return spread_movie(n, spread); });
}

void BM_TranslucentRectsAtManyPlaces(benchmark::State& state) { report_spread(state, Spread::kRects); }
BENCHMARK(BM_TranslucentRectsAtManyPlaces)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TranslucentStripsAtManyPlaces(benchmark::State& state) { report_spread(state, Spread::kStrips); }
BENCHMARK(BM_TranslucentStripsAtManyPlaces)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TranslucentSlantedBandsAtManyPlaces(benchmark::State& state) { report_spread(state, Spread::kSlanted); }
BENCHMARK(BM_TranslucentSlantedBandsAtManyPlaces)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MaskedTranslucentRectsAtManyPlaces(benchmark::State& state) { report_spread(state, Spread::kMasked); }
BENCHMARK(BM_MaskedTranslucentRectsAtManyPlaces)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TranslucentFillsFrame(benchmark::State& state) { report_frames(state, 0x80, false); }
BENCHMARK(BM_TranslucentFillsFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OpaqueFillsFrame(benchmark::State& state) { report_frames(state, 0xFF, false); }
BENCHMARK(BM_OpaqueFillsFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ClipMovedOverTranslucentFills(benchmark::State& state) { report_frames(state, 0x80, true); }
BENCHMARK(BM_ClipMovedOverTranslucentFills)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
