// BitmapData pixel operations on a full 320 x 240 screen: flood fill of an open area and of a
// winding corridor, copyPixels between stores, onto itself and blended over an opaque store, and
// the premultiplying render-copy update.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "player/bitmap_store.h"
#include "player/player.h"
#include "runtime/heap.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

struct BenchPlayer {
    static constexpr size_t kBytes = 16u << 20;
    void* block = std::malloc(kBytes);
    lqCore* player = player_create(nullptr, kBytes, block, 1, nullptr);
    ~BenchPlayer() {
        player_delete(player);
        std::free(block);
    }
    BitmapDataStore make(uint32_t colour, uint8_t format) {
        BitmapDataStore s{};
        bitmap_store_create(&s, kWidth, kHeight, colour, format, player);
        return s;
    }
    EngineHeap* heap() { return player_heap(player); }
};

void BM_FloodFillOpen(benchmark::State& state) {
    BenchPlayer p;
    BitmapDataStore s = p.make(0xFF000000u, BITMAP_FORMAT_ARGB_OPAQUE);
    uint32_t colours[2] = {0xFFFFFFFFu, 0xFF000000u};
    int turn = 0;
    for (auto _ : state) {
        bitmap_store_flood_fill(&s, kWidth / 2, kHeight / 2, colours[turn], p.heap());
        turn ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    bitmap_store_dispose(&s);
}
BENCHMARK(BM_FloodFillOpen);

void BM_FloodFillCorridor(benchmark::State& state) {
    BenchPlayer p;
    BitmapDataStore s = p.make(0xFF000000u, BITMAP_FORMAT_ARGB_OPAQUE);
    uint32_t* px = bitmap_store_pixels32(&s);
    // Walls on every odd row with the gap alternating ends: one serpentine path.
    for (int32_t y = 1; y < kHeight; y += 2)
        for (int32_t x = 0; x < kWidth; ++x)
            if (x != ((y / 2) % 2 == 0 ? kWidth - 1 : 0)) px[y * kWidth + x] = 0xFF808080u;
    uint32_t colours[2] = {0xFFFFFFFFu, 0xFF000000u};
    int turn = 0;
    for (auto _ : state) {
        bitmap_store_flood_fill(&s, 0, 0, colours[turn], p.heap());
        turn ^= 1;
    }
    bitmap_store_dispose(&s);
}
BENCHMARK(BM_FloodFillCorridor);

void BM_CopyPixels(benchmark::State& state) {
    BenchPlayer p;
    const auto source_format = static_cast<uint8_t>(state.range(0));
    const auto dest_format = static_cast<uint8_t>(state.range(1));
    BitmapDataStore src = p.make(0x80FF8040u, source_format);
    BitmapDataStore dst = p.make(0xFF102030u, dest_format);
    const BoundsRect all{0, 0, kWidth, kHeight};
    for (auto _ : state)
        benchmark::DoNotOptimize(bitmap_store_copy_pixels(&dst, &src, &all, 0, 0, nullptr, 0, 0, p.heap()));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    bitmap_store_dispose(&src);
    bitmap_store_dispose(&dst);
}
BENCHMARK(BM_CopyPixels)
    ->Args({BITMAP_FORMAT_ARGB, BITMAP_FORMAT_ARGB})
    ->Args({BITMAP_FORMAT_ARGB_OPAQUE, BITMAP_FORMAT_ARGB})
    ->Args({BITMAP_FORMAT_ARGB, BITMAP_FORMAT_ARGB_OPAQUE});

void BM_CopyPixelsOntoItself(benchmark::State& state) {
    BenchPlayer p;
    BitmapDataStore s = p.make(0x80FF8040u, BITMAP_FORMAT_ARGB);
    const BoundsRect all{0, 0, kWidth, kHeight};
    for (auto _ : state)
        benchmark::DoNotOptimize(bitmap_store_copy_pixels(&s, &s, &all, 3, 2, nullptr, 0, 0, p.heap()));
    bitmap_store_dispose(&s);
}
BENCHMARK(BM_CopyPixelsOntoItself);

void BM_SyncWholeTransparentStore(benchmark::State& state) {
    BenchPlayer p;
    BitmapDataStore s = p.make(0x80FF8040u, BITMAP_FORMAT_ARGB);
    s.bitmap.render_copy = heap_alloc(p.heap(), size_t{kWidth} * kHeight * 4);
    s.bitmap.pixel_kind = PIXEL_KIND_ARGB32;
    s.bitmap.stride = kWidth * 4;
    DisplayObject* viewer = reinterpret_cast<DisplayObject*>(&s);  // never dereferenced by the store
    bitmap_store_attach_clip(&s, viewer);
    for (auto _ : state) {
        bitmap_store_invalidate(&s, nullptr);
        benchmark::DoNotOptimize(bitmap_store_sync(&s, viewer));
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    bitmap_store_dispose(&s);
}
BENCHMARK(BM_SyncWholeTransparentStore);

}  // namespace
