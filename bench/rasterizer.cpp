// Fills a 240 x 320 RGB565 canvas with a few hundred random triangles (straight edges) or circles
// (quadratic arcs) per pass, at each quality; and a drawing of many edges and two paints: 100,000
// long segments criss-crossing the canvas, half of them outlining one paint and half the other
// (even-odd), so that every sub-scanline enters and leaves the two paints thousands of times.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "render/path_geometry.h"
#include "render/raster_paint.h"
#include "render/rasterizer.h"
#include "render/render_pools.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;
constexpr int kShapes = 300;

void add_line(Edge** list, RuntimeContext* cx, int32_t ax, int32_t ay, int32_t bx, int32_t by, uint16_t fill) {
    if (ay == by) return;
    int8_t dir = 1;
    if (ay > by) {
        std::swap(ax, bx);
        std::swap(ay, by);
        dir = -1;
    }
    Edge* e = edge_new(list, cx);
    if (e == nullptr) return;
    edge_set_curve(e, ax, ay, (ax + bx) / 2, (ay + by) / 2, bx, by, 1);
    e->first_fill = fill;
    e->second_fill = 0;
    e->kind = EDGE_KIND_WINDING;
    e->direction = dir;
}

// A rasterizer on its own heap with an RGB565 canvas and one solid paint and edge list per shape;
// every third paint is half transparent.
struct Scene {
    std::vector<uint8_t> block = std::vector<uint8_t>(16u << 20);
    RuntimeContext context{};
    Rasterizer* r = nullptr;
    std::vector<uint16_t> pixels = std::vector<uint16_t>(kWidth * kHeight);
    CanvasDescriptor target{kWidth, kHeight, pixels.data(), kWidth * 2, CANVAS_FORMAT_RGB565};
    std::vector<RasterPaint*> paints = std::vector<RasterPaint*>(kShapes, nullptr);
    std::vector<Edge*> edges = std::vector<Edge*>(kShapes, nullptr);
    std::mt19937 rng;

    Scene(uint8_t quality, uint32_t seed) : rng(seed) {
        runtime_context_init(&context, heap_init(block.data(), block.size()));
        r = raster_create_with_runtime(nullptr, &context);
        r->quality = quality;
        raster_begin(r, &target, nullptr, 0);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < kShapes; ++i) {
            RasterPaint* p = paint_node_new(&paints[i], &context, r, 1);
            p->color = Color16{static_cast<uint16_t>(byte(rng)), static_cast<uint16_t>(byte(rng)),
                               static_cast<uint16_t>(byte(rng)), static_cast<uint16_t>(i % 3 == 0 ? 128 : 255)};
            paint_setup_solid(p, nullptr);
        }
    }
    ~Scene() {
        for (int i = 0; i < kShapes; ++i) {
            paint_nodes_free(&paints[i]);
            edges_recycle(&edges[i]);
        }
        raster_destroy(r);
        pools_free(&context);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void run(benchmark::State& state) {
        for (auto _ : state) {
            raster_begin(r, &target, nullptr, 0);
            for (int i = 0; i < kShapes; ++i) raster_add_edges(r, edges[i], paints[i], nullptr);
            rasterize_pass(r);
            benchmark::DoNotOptimize(pixels.data());
        }
    }
};

void BM_RandomTriangles(benchmark::State& state) {
    const auto quality = static_cast<uint8_t>(state.range(0));
    Scene scene(quality, 1234);
    std::uniform_int_distribution<int32_t> px(-20 << quality, (kWidth + 20) << quality);
    std::uniform_int_distribution<int32_t> py(-20 << quality, (kHeight + 20) << quality);
    for (int i = 0; i < kShapes; ++i) {
        const int32_t x[3] = {px(scene.rng), px(scene.rng), px(scene.rng)};
        const int32_t y[3] = {py(scene.rng), py(scene.rng), py(scene.rng)};
        for (int k = 0; k < 3; ++k)
            add_line(&scene.edges[i], &scene.context, x[k], y[k], x[(k + 1) % 3], y[(k + 1) % 3],
                     scene.paints[i]->index);
    }
    scene.run(state);
}

BENCHMARK(BM_RandomTriangles)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Circles of eight quadratic arcs each (control points on the tangents' crossings), radii of 4 to
// 60 pixels: the curve stepping of every sample row.
void BM_RandomCircles(benchmark::State& state) {
    const auto quality = static_cast<uint8_t>(state.range(0));
    Scene scene(quality, 4321);
    std::uniform_real_distribution<double> cx(0, kWidth), cy(0, kHeight), radius(4, 60);
    const double pi = 3.14159265358979323846;
    const double sub = 1 << quality;
    for (int i = 0; i < kShapes; ++i) {
        PathBuilder builder{};
        builder.rasterizer = scene.r;
        builder.edges = &scene.edges[i];
        builder.first_paint = scene.paints[i];
        builder.edge_kind = EDGE_KIND_WINDING;
        const double ox = cx(scene.rng), oy = cy(scene.rng), rad = radius(scene.rng), k = rad / std::cos(pi / 8);
        auto at = [&](double v) { return static_cast<int32_t>(std::lround(v * sub)); };
        for (int a = 0; a < 8; ++a) {
            const double a0 = a * pi / 4, am = (a + 0.5) * pi / 4, a1 = (a + 1) * pi / 4;
            const PathCurve curve{at(ox + rad * std::cos(a0)),
                                  at(oy + rad * std::sin(a0)),
                                  at(ox + k * std::cos(am)),
                                  at(oy + k * std::sin(am)),
                                  at(ox + rad * std::cos(a1)),
                                  at(oy + rad * std::sin(a1)),
                                  0};
            builder.split_depth = 0;
            edges_add_curve(&builder, curve);
        }
    }
    scene.run(state);
}

BENCHMARK(BM_RandomCircles)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_CrissCrossTwoPaints(benchmark::State& state) {
    const auto quality = static_cast<uint8_t>(state.range(0));
    Scene scene(quality, 99);
    std::uniform_int_distribution<int32_t> px(0, (kWidth << quality) - 1);
    std::uniform_int_distribution<int32_t> py(0, (kHeight << quality) - 1);
    constexpr int kSegments = 100000;
    for (int shape = 0; shape < 2; ++shape) {
        const int32_t x0 = px(scene.rng), y0 = py(scene.rng);
        int32_t x = x0, y = y0;
        for (int k = 1; k < kSegments / 2; ++k) {
            const int32_t nx = px(scene.rng), ny = py(scene.rng);
            add_line(&scene.edges[shape], &scene.context, x, y, nx, ny, scene.paints[shape]->index);
            x = nx;
            y = ny;
        }
        add_line(&scene.edges[shape], &scene.context, x, y, x0, y0, scene.paints[shape]->index);
        // Filled as drawn shapes are, by the even-odd rule: every edge crossed enters or leaves.
        for (Edge* e = scene.edges[shape]; e != nullptr; e = e->next) e->kind = EDGE_KIND_ONE_SIDED;
    }
    scene.run(state);
}

BENCHMARK(BM_CrissCrossTwoPaints)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
