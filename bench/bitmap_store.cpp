// BitmapData pixel operations, on a full 320 x 240 screen unless said: fillRect (and of a 1024 x
// 1024 store) and flood fill of an open area and of a winding corridor, each without a meter (/0)
// and with one as content calls them (/1: the rows set aside or the runs recorded so that a stop
// can be undone); the pixels of a 2048 x 2048 store set aside before a draw; copyPixels between
// stores, onto itself and blended over an opaque store; and the premultiplying render-copy update.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "player/bitmap_store.h"
#include "player/player.h"
#include "runtime/heap.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

struct BenchPlayer {
    explicit BenchPlayer(size_t bytes = size_t{16} << 20)
        : block(std::malloc(bytes)), player(player_create(nullptr, bytes, block, 1, nullptr)) {}
    BenchPlayer(const BenchPlayer&) = delete;
    BenchPlayer& operator=(const BenchPlayer&) = delete;
    void* block;
    lqCore* player;
    ~BenchPlayer() {
        player_delete(player);
        std::free(block);
    }
    BitmapDataStore make(uint32_t colour, uint8_t format, int32_t width = kWidth, int32_t height = kHeight) {
        BitmapDataStore s{};
        bitmap_store_create(&s, width, height, colour, format, player);
        return s;
    }
    EngineHeap* heap() { return player_heap(player); }
};

// A meter of the player when the case asks for one (outside a host call it never stops).
struct BenchWork {
    WorkMeter meter;
    RowWork work;
    BenchWork(BenchPlayer& p, const benchmark::State& state)
        : meter(&p.player->runtime), work{state.range(0) != 0 ? &meter : nullptr} {}
};

// Of a store of the given sides: the screen's (written at once) and one of four megabytes (set
// aside row by row when metered).
void BM_FillRect(benchmark::State& state) {
    BenchPlayer p;
    const auto width = static_cast<int32_t>(state.range(1));
    const auto height = static_cast<int32_t>(state.range(2));
    BitmapDataStore s = p.make(0xFF000000u, BITMAP_FORMAT_ARGB_OPAQUE, width, height);
    const BoundsRect all{0, 0, width, height};
    uint32_t colours[2] = {0xFFFFFFFFu, 0xFF000000u};
    int turn = 0;
    for (auto _ : state) {
        BenchWork w(p, state);
        benchmark::DoNotOptimize(bitmap_store_fill_rect(&s, &all, colours[turn], w.work));
        turn ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * width * height);
    bitmap_store_dispose(&s);
}
BENCHMARK(BM_FillRect)
    ->Args({0, kWidth, kHeight})
    ->Args({1, kWidth, kHeight})
    ->Args({0, 1024, 1024})
    ->Args({1, 1024, 1024});

// The pixels of a 2048 x 2048 store set aside as a draw over all of them does (/1, row by row),
// beside one plain copy of them at once (/0).
void BM_SetAsideBeforeDraw(benchmark::State& state) {
    BenchPlayer p(size_t{64} << 20);
    BitmapDataStore s = p.make(0xFF102030u, BITMAP_FORMAT_ARGB, 2048, 2048);
    const BoundsRect all{0, 0, 2048, 2048};
    const size_t bytes = s.bitmap.data_size;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            void* copy = heap_alloc(p.heap(), bytes);
            std::memcpy(copy, s.bitmap.data, bytes);
            benchmark::DoNotOptimize(copy);
            heap_free_block(copy);
        } else {
            BenchWork w(p, state);
            PixelsAside aside(&s, all, w.work);
            for (int row = 0; row < 2048; ++row) aside.keep_row();
            benchmark::DoNotOptimize(aside.held());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    bitmap_store_dispose(&s);
}
BENCHMARK(BM_SetAsideBeforeDraw)->Arg(0)->Arg(1);

void BM_FloodFillOpen(benchmark::State& state) {
    BenchPlayer p;
    BitmapDataStore s = p.make(0xFF000000u, BITMAP_FORMAT_ARGB_OPAQUE);
    uint32_t colours[2] = {0xFFFFFFFFu, 0xFF000000u};
    int turn = 0;
    for (auto _ : state) {
        BenchWork w(p, state);
        bitmap_store_flood_fill(&s, kWidth / 2, kHeight / 2, colours[turn], p.heap(), w.work);
        turn ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    bitmap_store_dispose(&s);
}
BENCHMARK(BM_FloodFillOpen)->Arg(0)->Arg(1);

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
        BenchWork w(p, state);
        bitmap_store_flood_fill(&s, 0, 0, colours[turn], p.heap(), w.work);
        turn ^= 1;
    }
    bitmap_store_dispose(&s);
}
BENCHMARK(BM_FloodFillCorridor)->Arg(0)->Arg(1);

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
