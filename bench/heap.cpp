// Engine heap and object pools: an allocate/free mix shaped like script work (many small records,
// some tables and strings, rare large buffers), and pool take/return.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "runtime/heap.h"
#include "runtime/runtime_context.h"

namespace {

// benchmark::DoNotOptimize on a non-const lvalue (its "+m,r" asm constraint) produced wrong code
// with GCC 12 at -O1 here;
// passing a copy takes the input-only overload.
inline void keep(void* p) { benchmark::DoNotOptimize(static_cast<void*>(p)); }

struct BenchHeap {
    static constexpr size_t kInitial = 8u * 1024 * 1024;
    void* block = std::malloc(kInitial);
    // The heap starts inside an 8 MB block from malloc.
    EngineHeap* heap = heap_init(block, kInitial);

    BenchHeap() {
        // The heap takes further segments from malloc and returns them with free; outside_budget
        // caps them at 64 MB, room for the rare large buffers.
        heap->segment_request_hook = [](void*, size_t size, uint32_t) { return std::malloc(size); };
        heap->segment_release_hook = [](void*, void* base) { std::free(base); };
        heap->flags |= HEAP_FLAG_OUTSIDE_BLOCKS;
        heap->outside_budget = 64u * 1024 * 1024;
    }
    ~BenchHeap() {
        heap_destroy(heap);
        std::free(block);
    }
};

void BM_HeapMix(benchmark::State& state) {
    BenchHeap h;
    std::mt19937 rng(7);
    std::vector<size_t> sizes(4096);
    for (size_t& s : sizes) {
        uint32_t r = rng() % 100;
        // 70% are 8 to 63 bytes, 27% are 64 to 2,063, and 3% are 4,096 to 64,095; rng() is drawn a
        // second time for the size.
        s = r < 70 ? 8 + rng() % 56 : r < 97 ? 64 + rng() % 2000 : 4096 + rng() % 60000;
    }
    // Up to 1,024 blocks stay live; each slot starts empty.
    std::vector<void*> slots(1024, nullptr);
    size_t i = 0;
    for (auto _ : state) {
        size_t slot = rng() % slots.size();
        // Each iteration frees a random slot and refills it, and the sizes cycle every 4,096
        // iterations.
        heap_free_block(slots[slot]);
        slots[slot] = heap_alloc(h.heap, sizes[i++ % sizes.size()]);
        keep(slots[slot]);
    }
    for (void* p : slots) heap_free_block(p);
}
BENCHMARK(BM_HeapMix);

void BM_HeapGrowRealloc(benchmark::State& state) {
    BenchHeap h;
    for (auto _ : state) {
        void* p = nullptr;
        // Eleven reallocations, 16 to 16,384 bytes, starting from a null pointer.
        for (size_t n = 16; n <= 16384; n *= 2) {
            p = heap_realloc(h.heap, p, n);
        }
        heap_free_block(p);
    }
}
BENCHMARK(BM_HeapGrowRealloc);

void BM_PoolAllocFree(benchmark::State& state) {
    BenchHeap h;
    RuntimeContext context;
    runtime_context_init(&context, h.heap);
    ObjectPool* pool = runtime_pool(&context, POOL_MEMBER_ENTRY);
    std::vector<void*> items(256, nullptr);
    // All 256 entries are taken before timing.
    for (void*& item : items) item = pool_alloc(pool);
    size_t i = 0;
    for (auto _ : state) {
        // 37 shares no factor with 256, so every slot is visited once in each 256 iterations.
        size_t k = (i++ * 37) % items.size();
        pool_free(items[k]);
        items[k] = pool_alloc(pool);
        keep(items[k]);
    }
    for (void* item : items) pool_free(item);
    // The items go back to their pool before the context's pools are freed.
    pools_free(&context);
}
BENCHMARK(BM_PoolAllocFree);

void BM_HeapSmallAllocFree(benchmark::State& state) {
    BenchHeap h;
    for (auto _ : state) {
        // A single 48-byte allocate and free per iteration.
        void* p = heap_alloc(h.heap, 48);
        keep(p);
        heap_free_block(p);
    }
}
BENCHMARK(BM_HeapSmallAllocFree);

}  // namespace
