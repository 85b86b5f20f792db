// Fills a 240 x 320 RGB565 canvas with a few hundred random triangles per pass, at each quality.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/raster_paint.h"
#include "render/rasterizer.h"
#include "render/render_pools.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;
constexpr int kTriangles = 300;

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

void BM_RandomTriangles(benchmark::State& state) {
    const auto quality = static_cast<uint8_t>(state.range(0));
    std::vector<uint8_t> block(16u << 20);
    EngineHeap* heap = heap_init(block.data(), block.size());
    RuntimeContext context{};
    runtime_context_init(&context, heap);
    Rasterizer* r = raster_create_with_runtime(nullptr, &context);
    r->quality = quality;
    std::vector<uint16_t> pixels(kWidth * kHeight);
    const CanvasDescriptor target{kWidth, kHeight, pixels.data(), kWidth * 2, CANVAS_FORMAT_RGB565};
    raster_begin(r, &target, nullptr, 0);

    std::mt19937 rng(1234);
    std::uniform_int_distribution<int32_t> px(-20 << quality, (kWidth + 20) << quality);
    std::uniform_int_distribution<int32_t> py(-20 << quality, (kHeight + 20) << quality);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<RasterPaint*> paints(kTriangles, nullptr);
    std::vector<Edge*> edges(kTriangles, nullptr);
    for (int i = 0; i < kTriangles; ++i) {
        RasterPaint* p = paint_node_new(&paints[i], &context, r, 1);
        p->color = Color16{static_cast<uint16_t>(byte(rng)), static_cast<uint16_t>(byte(rng)),
                           static_cast<uint16_t>(byte(rng)), static_cast<uint16_t>(i % 3 == 0 ? 128 : 255)};
        paint_setup_solid(p, nullptr);
        const int32_t x[3] = {px(rng), px(rng), px(rng)};
        const int32_t y[3] = {py(rng), py(rng), py(rng)};
        for (int k = 0; k < 3; ++k) add_line(&edges[i], &context, x[k], y[k], x[(k + 1) % 3], y[(k + 1) % 3], p->index);
    }
    for (auto _ : state) {
        raster_begin(r, &target, nullptr, 0);
        for (int i = 0; i < kTriangles; ++i) raster_add_edges(r, edges[i], paints[i], nullptr);
        rasterize_pass(r);
        benchmark::DoNotOptimize(pixels.data());
    }
    for (int i = 0; i < kTriangles; ++i) {
        paint_nodes_free(&paints[i]);
        edges_recycle(&edges[i]);
    }
    raster_destroy(r);
    pools_free(&context);
}

BENCHMARK(BM_RandomTriangles)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
