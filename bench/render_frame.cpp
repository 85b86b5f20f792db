// One full redraw of a busy frame at 480 x 640 on an RGB565 canvas (the phone's screen, quality 2):
// a few hundred shapes with solid, linear and radial gradient fills and strokes, and a bitmap fill
// in the background. Each iteration marks the whole view for redraw (the root is invalidated, so
// every instance is transformed again; shapes whose place did not change keep their edges).
// The moving variant moves every shape by one pixel (across and down, back and forth) before each
// redraw, so that no shape keeps its place from one frame to the next.
//
// Where cairo is there, the same shapes (the same path data, anti-aliased, on an RGB565 image
// surface) are drawn by cairo as the anchor, and the run ends with the ratios of the times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "player/tag_loop.h"
#include "render/display_list.h"
#include "render/render_tables.h"
#include "render/stage_view.h"
#include "runtime/heap.h"
#include "support/fake_host.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"

#ifdef LUMIQ_BENCH_CAIRO
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#endif

namespace {

using fixture::GradientStop;
using fixture::Rgba;
using fixture::ShapeWriter;
using fixture::SwfMatrix;
using fixture::TagWriter;
using fixture::TwipsRect;

constexpr int32_t kWidth = 480;
constexpr int32_t kHeight = 640;
constexpr int32_t kShapes = 300;
constexpr int32_t kPx = 20;

SpriteDefinition* root_sprite(MovieStream* stream, uint16_t frame_count, lqCore*) {
    auto* s = static_cast<SpriteDefinition*>(heap_alloc_zeroed(stream->heap, sizeof(SpriteDefinition)));
    if (s == nullptr) return nullptr;
    s->header.type = CHARACTER_SPRITE;
    s->header.owner = stream;
    s->frame_count = frame_count;
    dict_add(stream, &s->header);
    return s;
}

SwfMatrix gradient_box(int32_t size_px, int32_t cx_px, int32_t cy_px) {
    SwfMatrix m;
    m.has_scale = true;
    m.scale_x = m.scale_y = 0x10000 * size_px * kPx / 32768;
    m.translate_x = cx_px * kPx;
    m.translate_y = cy_px * kPx;
    return m;
}

TagWriter busy_content() {
    TagWriter t(8);
    // Background: a 32 x 32 bitmap tiled over the whole stage.
    std::vector<Rgba> px;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            px.push_back(Rgba{static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 8), 128, 255});
    t.tag(TAG_DEFINE_BITS_LOSSLESS2, fixture::define_bits_lossless2(1, 32, 32, px));
    ShapeWriter bg;
    SwfMatrix tile;
    tile.has_scale = true;
    tile.scale_x = tile.scale_y = kPx << 16;
    bg.bitmap(0x40, 1, tile).select(0, 1, 0, 0, 0).rect(0, 0, kWidth * kPx, kHeight * kPx);
    t.tag(TAG_DEFINE_SHAPE3, bg.define_shape3(2, TwipsRect{0, kWidth * kPx, 0, kHeight * kPx}));
    // Three kinds of small shapes, 40 pixels across.
    ShapeWriter solid, linear, radial;
    solid.solid(Rgba{200, 60, 30, 200}).line_style(2 * kPx, Rgba{0, 0, 0, 255});
    solid.select(0, 1, 1, 0, 0).circle(20 * kPx, 20 * kPx, 18 * kPx);
    linear.gradient(0x10, gradient_box(40, 20, 20),
                    {GradientStop{0, Rgba{255, 0, 0, 255}}, GradientStop{255, Rgba{0, 0, 255, 255}}});
    linear.select(0, 1, 0, 0, 0).rect(0, 0, 40 * kPx, 30 * kPx);
    radial.gradient(0x12, gradient_box(40, 20, 20),
                    {GradientStop{0, Rgba{255, 255, 0, 255}}, GradientStop{255, Rgba{0, 90, 0, 180}}});
    radial.select(0, 1, 0, 0, 0).circle(20 * kPx, 20 * kPx, 20 * kPx);
    const TwipsRect box{0, 40 * kPx, 0, 40 * kPx};
    t.tag(TAG_DEFINE_SHAPE3, solid.define_shape3(3, box));
    t.tag(TAG_DEFINE_SHAPE3, linear.define_shape3(4, box));
    t.tag(TAG_DEFINE_SHAPE3, radial.define_shape3(5, box));
    return t;
}

// Where each of the kShapes small shapes goes: its kind (0 solid circle with a stroke, 1 linear
// gradient rectangle, 2 radial gradient circle) and its top-left corner in pixels.
struct Placement {
    int kind;
    int32_t x, y;
};

std::vector<Placement> placements() {
    std::vector<Placement> out;
    std::mt19937 rng(7);
    for (int32_t i = 0; i < kShapes; ++i) {
        const auto x = static_cast<int32_t>(rng() % (kWidth - 40));
        const auto y = static_cast<int32_t>(rng() % (kHeight - 40));
        out.push_back(Placement{i % 3, x, y});
    }
    return out;
}

struct Frame {
    FakeHost host;
    std::vector<uint8_t> block = std::vector<uint8_t>(48u << 20);
    std::vector<uint16_t> canvas = std::vector<uint16_t>(static_cast<size_t>(kWidth) * kHeight);
    PlayerContentHooks hooks{};
    lqCore* player = nullptr;
    RenderView* view = nullptr;

    bool open(int quality = 2) {
        player = player_create(nullptr, block.size(), block.data(), 1, host.seam());
        if (player == nullptr) return false;
        tag_loop_fill_content_hooks(&hooks);
        hooks.root_sprite_create = root_sprite;
        player->content_hooks = &hooks;
        render_install_draw_tables();
        fixture::SwfHeader h;
        h.version = 8;
        h.frame = TwipsRect{0, kWidth * kPx, 0, kHeight * kPx};
        fixture::SwfWriter w(h);
        w.raw(busy_content().bytes());
        w.show_frame().end();
        const std::vector<uint8_t> file = w.finish();
        auto* data = static_cast<uint8_t*>(host.seam()->memory_alloc(host.seam()->context, file.size()));
        std::memcpy(data, file.data(), file.size());
        StageContext* stage = stage_create_with_root(data, static_cast<int32_t>(file.size()), 1, player);
        if (stage == nullptr) return false;
        player->stage = stage;
        stage->streams->data_complete(stage->streams, 1);
        view = render_view_create(player, stage);
        if (view == nullptr) return false;
        render_view_set_quality(view, quality);
        view->canvas_mode = 0x11;
        const CanvasDescriptor c{kWidth, kHeight, canvas.data(), kWidth * 2, CANVAS_FORMAT_RGB565};
        render_view_set_canvas(view, &c);
        place(2, 1, 0, 0);
        uint32_t depth = 2;
        for (const Placement& p : placements_) place(static_cast<uint16_t>(3 + p.kind), depth++, p.x, p.y);
        return !player_is_aborted(player);
    }

    // Places a character at a depth, or (id 0) moves the instance there.
    void place(uint16_t id, uint32_t depth, int32_t x, int32_t y) {
        PlaceCommand cmd{};
        cmd.flags = id != 0 ? PLACE_HAS_CHARACTER | PLACE_HAS_MATRIX : PLACE_MOVE | PLACE_HAS_MATRIX;
        cmd.character = id != 0 ? dict_lookup(player->stage->streams, id) : nullptr;
        cmd.depth = depth;
        cmd.matrix = AffineMatrix{kFixed16One, 0, 0, kFixed16One, x * kPx, y * kPx};
        cmd.cxform = kCxFormNeutral;
        display_place(view->root, DISPLAY_FRAME_SCRIPT, &cmd, 0, nullptr, player);
    }

    // Every small shape moved to its place plus offset pixels across and down.
    void move_all(int32_t offset) {
        uint32_t depth = 2;
        for (const Placement& p : placements_) place(0, depth++, p.x + offset, p.y + offset);
    }

    const std::vector<Placement> placements_ = placements();

    ~Frame() {
        if (view != nullptr) render_view_free(view);
        if (player != nullptr) {
            if (player->stage != nullptr) stage_destroy(player->stage);
            player_delete(player);
        }
    }
};

void BM_FullRedrawBusyFrame(benchmark::State& state) {
    Frame frame;
    if (!frame.open()) {
        state.SkipWithError("content could not be opened");
        return;
    }
    for (auto _ : state) {
        frame.view->full_redraw = 1;
        display_invalidate(frame.view->root);
        BoundsRect report;
        benchmark::DoNotOptimize(render_view_render_frame(frame.view, &report));
        benchmark::DoNotOptimize(frame.canvas.data());
    }
    state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_FullRedrawBusyFrame)->Unit(benchmark::kMillisecond);

// The shapes' offset in pixels at frame k: up by one each frame to 15, then down by one to 0.
int32_t moving_offset(uint64_t k) {
    const auto phase = static_cast<int32_t>(k % 30);
    return phase <= 15 ? phase : 30 - phase;
}

void BM_MovingBusyFrame(benchmark::State& state) {
    Frame frame;
    if (!frame.open()) {
        state.SkipWithError("content could not be opened");
        return;
    }
    uint64_t k = 0;
    for (auto _ : state) {
        frame.move_all(moving_offset(++k));
        frame.view->full_redraw = 1;
        BoundsRect report;
        benchmark::DoNotOptimize(render_view_render_frame(frame.view, &report));
        benchmark::DoNotOptimize(frame.canvas.data());
    }
    state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_MovingBusyFrame)->Unit(benchmark::kMillisecond);

// The redrawn frame's pixels at each quality as an FNV-1a hash, so that a change meant to keep
// the picture can be checked to keep it byte for byte (the redraw is repeated: a second frame
// that draws over the first must give the same pixels). The moving frame's hash is taken after
// twenty moved frames.
uint64_t canvas_hash(const std::vector<uint16_t>& canvas) {
    uint64_t h = 0xcbf29ce484222325u;
    for (const uint16_t px : canvas) {
        h = (h ^ (px & 0xFFu)) * 0x100000001b3u;
        h = (h ^ (px >> 8)) * 0x100000001b3u;
    }
    return h;
}

void print_frame_hashes() {
    for (int quality = 0; quality <= 2; ++quality) {
        Frame frame;
        if (!frame.open(quality)) continue;
        for (int round = 0; round < 2; ++round) {
            frame.view->full_redraw = 1;
            display_invalidate(frame.view->root);
            BoundsRect report;
            render_view_render_frame(frame.view, &report);
        }
        std::printf("busy frame pixels at quality %d: %016llx\n", quality,
                    static_cast<unsigned long long>(canvas_hash(frame.canvas)));
    }
    for (int quality = 0; quality <= 2; ++quality) {
        Frame frame;
        if (!frame.open(quality)) continue;
        for (uint64_t k = 1; k <= 20; ++k) {
            frame.move_all(moving_offset(k));
            BoundsRect report;
            render_view_render_frame(frame.view, &report);
        }
        std::printf("moving frame pixels at quality %d: %016llx\n", quality,
                    static_cast<unsigned long long>(canvas_hash(frame.canvas)));
    }
}

#ifdef LUMIQ_BENCH_CAIRO

// The shape writer's circle: eight quadratic arcs, control points on the tangents' crossings,
// given to cairo as the equal cubics.
void cairo_circle(cairo_t* cr, double cx, double cy, double radius) {
    const double pi = 3.14159265358979323846;
    const double k = radius / std::cos(pi / 8);
    double x = cx + radius, y = cy;
    cairo_move_to(cr, x, y);
    for (int i = 1; i <= 8; ++i) {
        const double a0 = (i - 1) * pi / 4, a1 = i * pi / 4, am = (a0 + a1) / 2;
        const double qx = cx + k * std::cos(am), qy = cy + k * std::sin(am);
        const double ex = cx + radius * std::cos(a1), ey = cy + radius * std::sin(a1);
        cairo_curve_to(cr, x + 2.0 / 3 * (qx - x), y + 2.0 / 3 * (qy - y), ex + 2.0 / 3 * (qx - ex),
                       ey + 2.0 / 3 * (qy - ey), ex, ey);
        x = ex;
        y = ey;
    }
    cairo_close_path(cr);
}

struct CairoFrame {
    cairo_antialias_t antialias = CAIRO_ANTIALIAS_GRAY;
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, kWidth, kHeight);
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    std::vector<Placement> shapes = placements();
    int32_t offset = 0;  // pixels added to every small shape's place, across and down

    CairoFrame() {
        cairo_surface_flush(tile);
        auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(tile));
        const int stride = cairo_image_surface_get_stride(tile) / 4;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                px[y * stride + x] =
                    0xFF000000u | static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(y * 8) << 8 | 128u;
        cairo_surface_mark_dirty(tile);
    }
    ~CairoFrame() {
        cairo_surface_destroy(tile);
        cairo_surface_destroy(target);
    }

    void draw() {
        cairo_t* cr = cairo_create(target);
        cairo_set_antialias(cr, antialias);
        cairo_pattern_t* background = cairo_pattern_create_for_surface(tile);
        cairo_pattern_set_extend(background, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(background, CAIRO_FILTER_BILINEAR);
        cairo_set_source(cr, background);
        cairo_rectangle(cr, 0, 0, kWidth, kHeight);
        cairo_fill(cr);
        cairo_pattern_destroy(background);
        for (const Placement& p : shapes) {
            const double x = p.x + offset, y = p.y + offset;
            if (p.kind == 0) {
                cairo_circle(cr, x + 20, y + 20, 18);
                cairo_set_source_rgba(cr, 200 / 255.0, 60 / 255.0, 30 / 255.0, 200 / 255.0);
                cairo_fill_preserve(cr);
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_set_line_width(cr, 2);
                cairo_stroke(cr);
            } else if (p.kind == 1) {
                cairo_pattern_t* g = cairo_pattern_create_linear(x, 0, x + 40, 0);
                cairo_pattern_add_color_stop_rgb(g, 0, 1, 0, 0);
                cairo_pattern_add_color_stop_rgb(g, 1, 0, 0, 1);
                cairo_set_source(cr, g);
                cairo_rectangle(cr, x, y, 40, 30);
                cairo_fill(cr);
                cairo_pattern_destroy(g);
            } else {
                cairo_pattern_t* g = cairo_pattern_create_radial(x + 20, y + 20, 0, x + 20, y + 20, 20);
                cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 0);
                cairo_pattern_add_color_stop_rgba(g, 1, 0, 90 / 255.0, 0, 180 / 255.0);
                cairo_set_source(cr, g);
                cairo_circle(cr, x + 20, y + 20, 20);
                cairo_fill(cr);
                cairo_pattern_destroy(g);
            }
        }
        cairo_destroy(cr);
        cairo_surface_flush(target);
    }
};

// Cairo's default (gray) anti-aliasing samples fills much finer than the engine's 4 x 4 at
// quality 2; its fast anti-aliasing samples them 4 x 4 as well. Both are timed, so that the ratio
// can be read against the anchor as given and against the one of equal sampling.
void BM_FullRedrawBusyFrameCairo(benchmark::State& state, cairo_antialias_t antialias) {
    CairoFrame frame;
    frame.antialias = antialias;
    for (auto _ : state) {
        frame.draw();
        benchmark::DoNotOptimize(cairo_image_surface_get_data(frame.target));
    }
    state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK_CAPTURE(BM_FullRedrawBusyFrameCairo, gray, CAIRO_ANTIALIAS_GRAY)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullRedrawBusyFrameCairo, fast4x4, CAIRO_ANTIALIAS_FAST)->Unit(benchmark::kMillisecond);

// Cairo builds every path anew for each frame anyway: the moving frame only changes the places.
void BM_MovingBusyFrameCairo(benchmark::State& state, cairo_antialias_t antialias) {
    CairoFrame frame;
    frame.antialias = antialias;
    uint64_t k = 0;
    for (auto _ : state) {
        frame.offset = moving_offset(++k);
        frame.draw();
        benchmark::DoNotOptimize(cairo_image_surface_get_data(frame.target));
    }
    state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK_CAPTURE(BM_MovingBusyFrameCairo, gray, CAIRO_ANTIALIAS_GRAY)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MovingBusyFrameCairo, fast4x4, CAIRO_ANTIALIAS_FAST)->Unit(benchmark::kMillisecond);

// The console report, and the CPU time of every repetition of each benchmark, by its name
// without the repetition count.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            // CPU time: the wall clock of a shared machine says little.
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            times_[name].push_back(run.GetAdjustedCPUTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> times_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

#endif

}  // namespace

#ifdef LUMIQ_BENCH_CAIRO
// Unless told otherwise the two redraws run in interleaved repetitions, so that a shared
// machine's changing load falls on both alike; the ratio is given of the fastest and of the median
// repetitions.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    const auto given = [&](const char* flag) {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
        return false;
    };
    char repetitions[] = "--benchmark_repetitions=9";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    if (!given("--benchmark_repetitions")) args.push_back(repetitions);
    if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleaving);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ratio = [&reporter](const char* frame_name, const char* engine_name, const std::string& anchor_name,
                                   const char* anchor) {
        const std::vector<double>& engine_times = reporter.times_[engine_name];
        const std::vector<double>& times = reporter.times_[anchor_name];
        if (engine_times.empty() || times.empty()) return;
        // The fastest run of each is the one a busy machine disturbed least.
        const double engine = *std::min_element(engine_times.begin(), engine_times.end());
        const double cairo = *std::min_element(times.begin(), times.end());
        const double engine_median = median(engine_times), cairo_median = median(times);
        std::printf(
            "%s, engine / %s: %.2f (fastest of %zu runs each: %.3f ms / %.3f ms; medians %.2f: "
            "%.3f ms / %.3f ms)\n",
            frame_name, anchor, engine / cairo, engine_times.size(), engine, cairo, engine_median / cairo_median,
            engine_median, cairo_median);
    };
    for (const char* kind : {"FullRedraw", "Moving"}) {
        const std::string engine = std::string("BM_") + kind + "BusyFrame";
        const char* frame_name = kind[0] == 'M' ? "moving busy frame" : "busy frame";
        ratio(frame_name, engine.c_str(), engine + "Cairo/gray", "cairo");
        ratio(frame_name, engine.c_str(), engine + "Cairo/fast4x4", "cairo with 4 x 4 samples");
    }
    print_frame_hashes();
    return 0;
}
#endif
