#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/heap.h"
#include "support/fake_host.h"

namespace {

// A heap on a host block, wired to the fake host as a player wires it to its host. Hooks log
// themselves into the host's event list so their order against host calls is visible.
struct HeapOnHost {
    FakeHost host;
    void* block = nullptr;
    EngineHeap* heap = nullptr;

    // budget 0: the heap may not grow.
    explicit HeapOnHost(size_t initial, uint32_t budget = 0) {
        block = host.seam()->memory_alloc(host.seam()->context, initial);
        heap = heap_init(block, initial);
        host.attach_segment_hooks(heap);
        if (budget != 0) {
            heap->flags |= HEAP_FLAG_OUTSIDE_BLOCKS;
            heap->outside_budget = budget;
        }
        host.clear_events();
    }
    ~HeapOnHost() {
        if (heap != nullptr) {
            heap_destroy(heap);
        }
        host.seam()->memory_free(host.seam()->context, block);
    }

    void log_hooks() {
        heap->purge_hook = [](void* ctx) { owner(ctx)->host.log("purge"); };
        heap->out_of_memory_hook = [](void* ctx) { owner(ctx)->host.log("oom"); };
        heap->hook_context = this;
        heap->segment_request_hook = [](void* ctx, size_t size, uint32_t budget) {
            return host_seam_segment_request(const_cast<HostSeam*>(owner(ctx)->host.seam()), size, budget);
        };
        heap->segment_release_hook = [](void* ctx, void* base) {
            host_seam_segment_release(const_cast<HostSeam*>(owner(ctx)->host.seam()), base);
        };
    }
    static HeapOnHost* owner(void* ctx) { return static_cast<HeapOnHost*>(ctx); }
};

using Events = std::vector<std::string>;

TEST(HeapInit, RefusesBlocksTooSmallOrTooLarge) {
    alignas(8) static uint8_t buffer[4096];
    EXPECT_EQ(heap_init(buffer, HEAP_MIN_INIT_SIZE), nullptr);
    EXPECT_NE(heap_init(buffer, HEAP_MIN_INIT_SIZE + 1), nullptr);
    EXPECT_EQ(heap_init(nullptr, 4096), nullptr);
    // Sizes are kept in 32 bits; the limit is checked before the block is touched.
    EXPECT_EQ(heap_init(buffer, size_t{HEAP_MAX_INIT_SIZE}), nullptr);
}

TEST(HeapInit, StartsEmptyWithHooksAndBudgetCleared) {
    alignas(8) static uint8_t buffer[8192];
    EngineHeap* h = heap_init(buffer + 4, sizeof buffer - 4);  // unaligned start is aligned up
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 8, 0u);
    EXPECT_EQ(h->footprint, sizeof buffer - 4);
    EXPECT_EQ(h->lowest_top_seen, 0xFFFFFFFFu);
    EXPECT_EQ(h->flags, 0u);
    EXPECT_EQ(h->outside_budget, 0u);
    EXPECT_EQ(h->purge_hook, nullptr);
    EXPECT_EQ(h->segment_request_hook, nullptr);
    uint32_t free_bytes = 0;
    heap_free_bytes(h, &free_bytes);
    EXPECT_EQ(free_bytes, heap_top_size(h) + HEAP_END_FENCE);
}

TEST(HeapBlocks, CarryTheirOwnerAndAreAligned) {
    HeapOnHost t(64 * 1024);
    for (size_t size : {0u, 1u, 7u, 8u, 100u, 244u, 245u, 4000u}) {
        auto* b = static_cast<uint8_t*>(heap_alloc(t.heap, size));
        ASSERT_NE(b, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u) << size;
        EXPECT_EQ(heap_owner_of(b), t.heap);
        EXPECT_GE(heap_block_usable_size(b), size);
        std::memset(b, 0xAB, size);
        heap_free_block(b);
    }
    auto* z = static_cast<uint8_t*>(heap_alloc_zeroed(t.heap, 333));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 333; ++i) ASSERT_EQ(z[i], 0) << i;
    heap_free_block(z);
}

TEST(HeapBlocks, FreedMemoryIsReusedAndCoalesced) {
    HeapOnHost t(64 * 1024);
    uint32_t top_before = heap_top_size(t.heap);
    void* a = heap_alloc(t.heap, 1000);
    void* b = heap_alloc(t.heap, 1000);
    void* c = heap_alloc(t.heap, 1000);
    heap_free_block(a);
    heap_free_block(b);
    // a and b merged: a request for both fits where a was, without touching the top.
    uint32_t top_mid = heap_top_size(t.heap);
    void* ab = heap_alloc(t.heap, 2000);
    EXPECT_EQ(ab, a);
    EXPECT_EQ(heap_top_size(t.heap), top_mid);
    heap_free_block(ab);
    heap_free_block(c);
    EXPECT_EQ(heap_top_size(t.heap), top_before);
}

// Segments are whole 64 KB steps above the chunk plus the end fence; 256 KB chunks and more get a
// dedicated block of their size plus 32 bytes, returned to the host as soon as they are freed.
TEST(HeapGrowth, SegmentStepsAndDedicatedBlocks) {
    HeapOnHost t(16 * 1024, 8 * 1024 * 1024);
    void* a = heap_alloc(t.heap, 100000);  // chunk 100016 -> 131072
    ASSERT_NE(a, nullptr);
    void* b = heap_alloc(t.heap, 65536 - 41 - 12 - 8);  // chunk 65488: 65529 still fits one step
    ASSERT_NE(b, nullptr);
    void* c = heap_alloc(t.heap, 65536 - 41 - 12);  // chunk 65496: 65537 needs two steps
    ASSERT_NE(c, nullptr);
    void* d = heap_alloc(t.heap, 300000);  // chunk 300016 -> dedicated 300048
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(t.host.events(), (Events{"alloc 131072", "alloc 65536", "alloc 131072", "alloc 300048"}));
    EXPECT_EQ(t.heap->outside_bytes, 131072u + 65536u + 131072u + 300048u);
    EXPECT_EQ(t.heap->footprint, 16 * 1024 + uint64_t{t.heap->outside_bytes});

    t.host.clear_events();
    heap_free_block(d);
    EXPECT_EQ(t.host.events(), (Events{"free 300048"}));
    EXPECT_EQ(t.heap->outside_bytes, 131072u + 65536u + 131072u);
    heap_free_block(a);
    heap_free_block(b);
    heap_free_block(c);
}

TEST(HeapGrowth, WithoutFlagNothingIsAskedOfTheHost) {
    HeapOnHost t(16 * 1024);
    t.heap->outside_budget = 1 << 20;  // a budget alone does not allow growth
    EXPECT_EQ(heap_alloc(t.heap, 20000), nullptr);
    EXPECT_TRUE(t.host.events().empty());
}

TEST(HeapGrowth, BudgetIsCheckedBeforeTheHostIsAsked) {
    struct Case {
        uint32_t budget;
        bool granted;
    };
    for (Case k : {Case{65536, true}, Case{65535, false}}) {
        HeapOnHost t(4096, k.budget);
        void* p = heap_alloc(t.heap, 10000);
        EXPECT_EQ(p != nullptr, k.granted) << k.budget;
        // The refused request never reached the host.
        EXPECT_EQ(t.host.events(), k.granted ? Events{"alloc 65536"} : Events{}) << k.budget;
        EXPECT_LE(t.heap->outside_bytes, k.budget);
        heap_free_block(p);
    }
}

TEST(HeapGrowth, DedicatedBlockOverBudgetFallsBackToNothing) {
    HeapOnHost t(4096, 200000);
    EXPECT_EQ(heap_alloc(t.heap, 300000), nullptr);
    EXPECT_TRUE(t.host.events().empty());
}

TEST(HeapGrowth, HostRefusalFailsCleanly) {
    HeapOnHost t(4096, 1 << 20);
    t.host.refuse_all(true);
    EXPECT_EQ(heap_alloc(t.heap, 10000), nullptr);
    EXPECT_EQ(t.heap->outside_bytes, 0u);
    EXPECT_EQ(t.heap->footprint, 4096u);
    t.host.refuse_all(false);
    void* p = heap_alloc(t.heap, 10000);
    EXPECT_NE(p, nullptr);
    heap_free_block(p);
}

// Failure sequence: purge, release of free segments, one retry, out-of-memory.
TEST(HeapFailure, PurgeReleaseRetryThenOutOfMemory) {
    HeapOnHost t(4096, 131072);
    t.log_hooks();
    void* a = heap_alloc(t.heap, 40000);  // first segment
    void* b = heap_alloc(t.heap, 40000);  // second segment; the first keeps a's chunk + free rest
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    heap_free_block(a);  // the first segment is now wholly free
    t.host.clear_events();
    EXPECT_EQ(heap_alloc(t.heap, 200000), nullptr);  // a 262144 segment exceeds the budget
    EXPECT_EQ(t.host.events(), (Events{"purge", "free 65536", "oom"}));
    heap_free_block(b);
}

TEST(HeapFailure, PurgeThatFreesEnoughLetsTheRetrySucceed) {
    HeapOnHost t(32 * 1024);
    static void* cache;
    cache = heap_alloc(t.heap, 20000);
    ASSERT_NE(cache, nullptr);
    t.log_hooks();
    t.heap->purge_hook = [](void* ctx) {
        HeapOnHost::owner(ctx)->host.log("purge");
        heap_free_block(cache);
    };
    void* p = heap_alloc(t.heap, 20000);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(t.host.events(), (Events{"purge"}));
    heap_free_block(p);
}

TEST(HeapFailure, WithoutPurgeHookNoReleaseAndNoRetry) {
    HeapOnHost t(4096, 131072);
    t.log_hooks();
    t.heap->purge_hook = nullptr;
    void* a = heap_alloc(t.heap, 40000);
    void* b = heap_alloc(t.heap, 40000);
    heap_free_block(a);
    t.host.clear_events();
    EXPECT_EQ(heap_alloc(t.heap, 200000), nullptr);
    EXPECT_EQ(t.host.events(), (Events{"oom"}));  // the free segment stayed
    heap_free_block(b);
}

TEST(HeapFailure, HugeRequestsFailWithoutWrapping) {
    HeapOnHost t(64 * 1024, 1 << 20);
    t.log_hooks();
    for (size_t size : {size_t{0xFFFFFFC0u}, SIZE_MAX, SIZE_MAX - 7}) {
        t.host.clear_events();
        EXPECT_EQ(heap_alloc(t.heap, size), nullptr);
        EXPECT_EQ(t.host.events(), (Events{"purge", "oom"}));
    }
    void* p = heap_alloc(t.heap, 10);
    EXPECT_EQ(heap_realloc(t.heap, p, SIZE_MAX), nullptr);
    heap_free_block(p);
}

TEST(HeapRealloc, NullAllocatesZeroFreesGrowthKeepsContent) {
    HeapOnHost t(64 * 1024);
    auto* p = static_cast<uint8_t*>(heap_realloc(t.heap, nullptr, 50));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 50; ++i) p[i] = static_cast<uint8_t>(i);
    void* blocker = heap_alloc(t.heap, 16);  // forces a move on growth
    auto* q = static_cast<uint8_t*>(heap_realloc(t.heap, p, 5000));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(q[i], i);
    EXPECT_EQ(heap_owner_of(q), t.heap);
    auto* r = static_cast<uint8_t*>(heap_realloc(t.heap, q, 20));  // shrinks in place
    EXPECT_EQ(r, q);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(r[i], i);
    EXPECT_EQ(heap_realloc(t.heap, r, 0), nullptr);
    heap_free_block(blocker);
}

TEST(HeapRealloc, FailureLeavesTheOldBlockIntact) {
    HeapOnHost t(16 * 1024);
    t.log_hooks();
    auto* p = static_cast<uint8_t*>(heap_alloc(t.heap, 100));
    std::memset(p, 0x5A, 100);
    void* blocker = heap_alloc(t.heap, 16);
    t.host.clear_events();
    EXPECT_EQ(heap_realloc(t.heap, p, 100000), nullptr);
    EXPECT_EQ(t.host.events(), (Events{"purge", "oom"}));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0x5A);
    heap_free_block(p);
    heap_free_block(blocker);
}

TEST(HeapRealloc, DedicatedBlocksMove) {
    HeapOnHost t(16 * 1024, 4 * 1024 * 1024);
    auto* p = static_cast<uint8_t*>(heap_alloc(t.heap, 300000));
    ASSERT_NE(p, nullptr);
    p[0] = 1;
    p[299999] = 2;
    auto* q = static_cast<uint8_t*>(heap_realloc(t.heap, p, 290000));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(q[0], 1);
    heap_free_block(q);
    EXPECT_EQ(t.heap->outside_bytes, t.heap->footprint - 16 * 1024);
}

// Only free chunks above 16384 bytes count, besides the top chunk and the end fence.
TEST(HeapFreeBytes, CountsLargeFreeChunksOnly) {
    struct Case {
        size_t request;  // heap_alloc size whose chunk is freed
        uint32_t chunk;
        bool counted;
    };
    for (Case k : {Case{16372, 16384, false}, Case{16380, 16392, true}}) {
        HeapOnHost t(128 * 1024);
        void* x = heap_alloc(t.heap, k.request);
        void* guard = heap_alloc(t.heap, 8);  // keeps x from merging into the top
        heap_free_block(x);
        uint32_t free_bytes = 0;
        heap_free_bytes(t.heap, &free_bytes);
        EXPECT_EQ(free_bytes, heap_top_size(t.heap) + HEAP_END_FENCE + (k.counted ? k.chunk : 0)) << k.request;
        heap_free_block(guard);
    }
}

TEST(HeapFreeBytes, LowestTopSeenOnlyFalls) {
    HeapOnHost t(64 * 1024);
    uint32_t first = heap_note_lowest_top(t.heap);
    EXPECT_EQ(first, heap_top_size(t.heap));
    void* p = heap_alloc(t.heap, 1000);
    uint32_t lower = heap_note_lowest_top(t.heap);
    EXPECT_LT(lower, first);
    heap_free_block(p);
    EXPECT_EQ(heap_note_lowest_top(t.heap), lower);
}

TEST(HeapRelease, OnlyWhollyFreeOlderSegmentsGoBack) {
    HeapOnHost t(4096, 1 << 20);
    void* a = heap_alloc(t.heap, 40000);  // segment 1
    void* b = heap_alloc(t.heap, 40000);  // segment 2
    void* c = heap_alloc(t.heap, 40000);  // segment 3 (newest)
    t.host.clear_events();
    EXPECT_EQ(heap_release_segments(t.heap), 0u);  // every segment holds a block
    heap_free_block(b);
    heap_free_block(c);  // the newest segment is never released, even when empty
    EXPECT_EQ(heap_release_segments(t.heap), 65536u);
    EXPECT_EQ(t.host.events(), (Events{"free 65536"}));
    EXPECT_EQ(t.heap->outside_bytes, 2u * 65536u);
    EXPECT_EQ(t.heap->footprint, 4096u + 2u * 65536u);
    // Without a release hook nothing is given back and the segment stays usable.
    heap_free_block(a);
    t.heap->segment_release_hook = nullptr;
    EXPECT_EQ(heap_release_segments(t.heap), 0u);
    void* again = heap_alloc(t.heap, 40000);
    EXPECT_NE(again, nullptr);
    heap_free_block(again);
}

// heap_destroy gives back every outside segment and every dedicated block still in use; the
// initial block stays with its owner.
TEST(HeapDestroy, BalancesEveryHostAllocation) {
    FakeHost host;
    void* initial = host.seam()->memory_alloc(host.seam()->context, 8192);
    EngineHeap* h = heap_init(initial, 8192);
    host.attach_segment_hooks(h);
    h->flags |= HEAP_FLAG_OUTSIDE_BLOCKS;
    h->outside_budget = 16 * 1024 * 1024;
    std::vector<void*> live;
    for (int i = 0; i < 40; ++i) {
        live.push_back(heap_alloc(h, (i % 7 == 0) ? 270000 : 3000 + i * 900));
        ASSERT_NE(live.back(), nullptr);
    }
    for (size_t i = 0; i < live.size(); i += 3) heap_free_block(live[i]);
    ASSERT_GT(host.live_blocks(), 3u);
    heap_destroy(h);
    EXPECT_EQ(h->outside_bytes, 0u);
    EXPECT_EQ(host.live_blocks(), 1u);  // the initial block
    EXPECT_EQ(host.live_sizes(), std::vector<size_t>{8192});
    host.seam()->memory_free(host.seam()->context, initial);
    EXPECT_EQ(host.alloc_count(), host.free_count());
}

// Random allocations, reallocations and frees against a shadow model: every live block keeps its
// pattern, blocks never overlap, and the accounting holds throughout.
TEST(HeapSoak, RandomMixAgainstShadowModel) {
    HeapOnHost t(32 * 1024, 6 * 1024 * 1024);
    static int purges;
    purges = 0;
    t.heap->purge_hook = [](void*) { ++purges; };
    struct Live {
        uint8_t* p;
        size_t size;
        uint8_t seed;
    };
    std::vector<Live> live;
    std::mt19937 rng(12345);
    auto fill = [](Live& l) {
        for (size_t i = 0; i < l.size; ++i) l.p[i] = static_cast<uint8_t>(l.seed + i * 7);
    };
    auto check = [](const Live& l) {
        for (size_t i = 0; i < l.size; ++i) {
            if (l.p[i] != static_cast<uint8_t>(l.seed + i * 7)) return false;
        }
        return true;
    };
    auto pick_size = [&]() -> size_t {
        uint32_t r = rng() % 100;
        if (r < 60) return rng() % 64;
        if (r < 90) return rng() % 2048;
        if (r < 98) return rng() % 40000;
        return 262144 + rng() % 100000;
    };
    for (int step = 0; step < 20000; ++step) {
        uint32_t op = rng() % 10;
        if (op < 5 || live.empty()) {
            Live l{nullptr, pick_size(), static_cast<uint8_t>(rng())};
            l.p = static_cast<uint8_t*>(heap_alloc(t.heap, l.size));
            if (l.p != nullptr) {
                fill(l);
                live.push_back(l);
            }
        } else if (op < 7) {
            size_t i = rng() % live.size();
            Live& l = live[i];
            ASSERT_TRUE(check(l)) << "step " << step;
            size_t new_size = pick_size();
            auto* q = static_cast<uint8_t*>(heap_realloc(t.heap, l.p, new_size));
            if (new_size == 0) {
                live.erase(live.begin() + static_cast<long>(i));
                continue;
            }
            if (q == nullptr) {
                ASSERT_TRUE(check(l)) << "failed realloc changed the block, step " << step;
                continue;
            }
            size_t kept = l.size < new_size ? l.size : new_size;
            Live moved{q, kept, l.seed};
            ASSERT_TRUE(check(moved)) << "step " << step;
            l.p = q;
            l.size = new_size;
            fill(l);
        } else {
            size_t i = rng() % live.size();
            ASSERT_TRUE(check(live[i])) << "step " << step;
            heap_free_block(live[i].p);
            live.erase(live.begin() + static_cast<long>(i));
        }
        if (step % 2500 == 0) {
            heap_release_segments(t.heap);
            for (const Live& l : live) ASSERT_TRUE(check(l)) << "step " << step;
        }
        ASSERT_EQ(t.heap->footprint, 32u * 1024 + t.heap->outside_bytes);
        ASSERT_LE(t.heap->outside_bytes, t.heap->outside_budget);
        ASSERT_EQ(t.host.live_bytes(), 32u * 1024 + t.heap->outside_bytes);
    }
    for (const Live& l : live) {
        ASSERT_TRUE(check(l));
        heap_free_block(l.p);
    }
    // The mix reached the host for segments and dedicated blocks, and got some of them back.
    EXPECT_GT(t.host.alloc_count(), 20u);
    EXPECT_GT(t.host.free_count(), 10u);
    heap_release_segments(t.heap);
    // Everything is free: only the newest segment may still be held from outside.
    EXPECT_LE(t.host.live_blocks(), 2u);
    uint32_t free_bytes = 0;
    heap_free_bytes(t.heap, &free_bytes);
    EXPECT_GT(free_bytes, 0u);
}

}  // namespace
