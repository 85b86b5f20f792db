/*
 * Tests the fixed-size object pools owned by a RuntimeContext and the PtrArray pointer list, both
 * built on an EngineHeap inside a block taken from a FakeHost. Pools hand out 8-byte-aligned
 * items, reuse freed items last-in first-out, grow by whole chunks, and give chunks back only on
 * pools_trim. engine_free tells pool items apart from heap blocks. PtrArray grows in steps of 16,
 * and a failed add leaves the array unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/ptr_array.h"
#include "runtime/runtime_context.h"
#include "support/fake_host.h"

namespace {

// Owns the host, the heap block, the heap and a context wired to that heap. A non-zero budget sets
// HEAP_FLAG_OUTSIDE_BLOCKS and outside_budget, which lets the heap use memory beyond the initial
// block; the trim tests need this to grow past 4096 bytes.
struct ContextOnHost {
    FakeHost host;
    void* block = nullptr;
    EngineHeap* heap = nullptr;
    RuntimeContext context{};

    explicit ContextOnHost(size_t initial = 256 * 1024, uint32_t budget = 0) {
        block = host.seam()->memory_alloc(host.seam()->context, initial);
        heap = heap_init(block, initial);
        host.attach_segment_hooks(heap);
        if (budget != 0) {
            heap->flags |= HEAP_FLAG_OUTSIDE_BLOCKS;
            heap->outside_budget = budget;
        }
        runtime_context_init(&context, heap);
        context.host = host.seam();
    }
    // Teardown runs in reverse: pools are freed before the heap they live in is destroyed, and the
    // host block goes last.
    ~ContextOnHost() {
        pools_free(&context);
        heap_destroy(heap);
        host.seam()->memory_free(host.seam()->context, block);
    }
    ObjectPool* pool(PoolKind kind) { return runtime_pool(&context, kind); }
};

// Every pool points at the context's heap, with the listed items per chunk, the item size from
// kRuntimePoolLayouts, and no chunks, free items or items in use.
TEST(RuntimeContext, InitSetsUpTenEmptyPoolsAndRowZero) {
    ContextOnHost t;
    EXPECT_EQ(t.context.heap, t.heap);
    EXPECT_EQ(t.context.profile.flags, 0u);
    const uint16_t per_chunk[POOL_COUNT] = {13, 17, 8, 50, 31, 17, 8, 1, 1, 19};
    for (uint32_t i = 0; i < POOL_COUNT; ++i) {
        const ObjectPool& p = t.context.pools[i];
        EXPECT_EQ(p.heap, t.heap);
        EXPECT_EQ(p.items_per_chunk, per_chunk[i]) << i;
        EXPECT_EQ(p.item_size, kRuntimePoolLayouts[i].item_size) << i;
        EXPECT_EQ(p.in_use, 0u);
        EXPECT_EQ(p.first_chunk, nullptr);
        EXPECT_EQ(p.free_list, nullptr);
    }
}

// Freed items form a stack, so b, freed last, is handed out first.
TEST(Pool, LastFreedIsFirstReused) {
    ContextOnHost t;
    ObjectPool* p = t.pool(POOL_MEMBER_ENTRY);
    void* a = pool_alloc(p);
    void* b = pool_alloc(p);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    pool_free(a);
    pool_free(b);
    EXPECT_EQ(pool_alloc(p), b);
    EXPECT_EQ(pool_alloc(p), a);
    EXPECT_EQ(p->in_use, 2u);
}

// Each item is filled with 0xEE before it is freed, so the reads below can tell whether the slot
// was zeroed when reused.
TEST(Pool, ItemsAreZeroedAlignedAndKnowTheirPool) {
    ContextOnHost t;
    for (uint32_t k = 0; k < POOL_COUNT; ++k) {
        ObjectPool* p = t.pool(static_cast<PoolKind>(k));
        auto* item = static_cast<uint8_t*>(pool_alloc(p));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(item) % 8, 0u);
        EXPECT_TRUE(pool_is_item(item));
        EXPECT_EQ(pool_owner_of(item), p);
        std::memset(item, 0xEE, p->item_size);
        pool_free(item);
        // Reused slot comes back zeroed from pool_alloc, untouched from pool_alloc_nozero.
        auto* again = static_cast<uint8_t*>(pool_alloc_nozero(p));
        ASSERT_EQ(again, item);
        // The last byte still holds 0xEE, so pool_alloc_nozero left the whole slot as it was.
        EXPECT_EQ(again[p->item_size - 1], 0xEE);
        pool_free(again);
        again = static_cast<uint8_t*>(pool_alloc(p));
        for (uint32_t i = 0; i < p->item_size; ++i) ASSERT_EQ(again[i], 0) << k;
        pool_free(again);
    }
}

// Fourteen items from a pool of 13 per chunk need a second chunk. Inside the first chunk the item
// addresses ascend.
TEST(Pool, GrowsByWholeChunksInAddressOrder) {
    ContextOnHost t;
    ObjectPool* p = t.pool(POOL_DISPLAY_OBJECT);  // 13 per chunk
    std::vector<uint8_t*> items;
    for (int i = 0; i < 14; ++i) items.push_back(static_cast<uint8_t*>(pool_alloc(p)));
    EXPECT_EQ(pool_chunk_count(p), 2u);
    for (int i = 1; i < 13; ++i) EXPECT_GT(items[i], items[i - 1]);
    EXPECT_EQ(p->in_use, 14u);
    for (uint8_t* item : items) pool_free(item);
    EXPECT_EQ(p->in_use, 0u);
    EXPECT_EQ(pool_chunk_count(p), 2u);  // chunks stay until a trim
}

// engine_free returns a pool item to its pool and a heap block to the heap, and it accepts null.
// The free list holds the slot start, one pointer-sized word before the item address.
TEST(Pool, EngineFreeTellsPoolItemsFromHeapBlocks) {
    ContextOnHost t;
    ObjectPool* p = t.pool(POOL_SCRIPT_OBJECT);
    void* item = pool_alloc(p);
    void* block = heap_alloc(t.heap, 64);
    EXPECT_FALSE(pool_is_item(block));
    uint32_t top = heap_top_size(t.heap);
    engine_free(item);
    EXPECT_EQ(p->in_use, 0u);
    EXPECT_EQ(p->free_list, static_cast<uint8_t*>(item) - sizeof(void*));
    engine_free(block);
    EXPECT_GT(heap_top_size(t.heap), top);  // the block went back to the heap
    engine_free(nullptr);
}

// pools_trim drops every chunk of a pool with nothing in use and leaves a pool with a live item
// untouched, free list included.
TEST(Pool, TrimReleasesIdlePoolsOnly) {
    ContextOnHost t(4096, 1 << 20);
    ObjectPool* busy = t.pool(POOL_RASTER_EDGE);
    ObjectPool* idle = t.pool(POOL_GRADIENT_RAMP);
    std::vector<void*> edges;
    // The one edge kept at index 0 is what keeps the busy pool from being trimmed.
    for (int i = 0; i < 120; ++i) edges.push_back(pool_alloc(busy));  // three chunks
    void* ramp1 = pool_alloc(idle);
    void* ramp2 = pool_alloc(idle);
    ASSERT_NE(ramp2, nullptr);
    for (int i = 1; i < 120; ++i) pool_free(edges[i]);  // one edge stays in use
    pool_free(ramp1);
    pool_free(ramp2);
    ASSERT_EQ(pool_chunk_count(busy), 3u);
    ASSERT_EQ(pool_chunk_count(idle), 2u);

    pools_trim(&t.context);
    EXPECT_EQ(pool_chunk_count(busy), 3u);
    EXPECT_EQ(busy->in_use, 1u);
    EXPECT_NE(busy->free_list, nullptr);
    EXPECT_EQ(pool_chunk_count(idle), 0u);
    EXPECT_EQ(idle->first_chunk, nullptr);
    EXPECT_EQ(idle->last_chunk, nullptr);
    EXPECT_EQ(idle->free_list, nullptr);
    // The trimmed pool works again from scratch.
    void* ramp3 = pool_alloc(idle);
    EXPECT_NE(ramp3, nullptr);
    pool_free(ramp3);
    pool_free(edges[0]);
}

// Both paths leave the pool with no chunks. Only the trim gives host blocks back; pools_free
// leaves the count of live host blocks as it was.
TEST(Pool, TrimGivesWhollyFreeSegmentsBackButFreeDoesNot) {
    for (bool trim : {true, false}) {
        ContextOnHost t(4096, 1 << 20);
        ObjectPool* p = t.pool(POOL_GRADIENT_RAMP);  // one 1 KB item per chunk
        std::vector<void*> items;
        for (int i = 0; i < 150; ++i) items.push_back(pool_alloc(p));  // spans several segments
        for (void* item : items) pool_free(item);
        size_t held = t.host.live_blocks();
        if (trim) {
            pools_trim(&t.context);
            EXPECT_LT(t.host.live_blocks(), held);
        } else {
            pools_free(&t.context);
            EXPECT_EQ(t.host.live_blocks(), held);
        }
        EXPECT_EQ(pool_chunk_count(p), 0u);
    }
}

TEST(Pool, FailedGrowthReturnsNullAfterTheHeapsFailureSequence) {
    ContextOnHost t(4096);
    // The counter is static so the captureless lambda, used as a plain function pointer, can reach
    // it.
    static int ooms;
    ooms = 0;
    t.heap->out_of_memory_hook = [](void*) { ++ooms; };
    ObjectPool* p = t.pool(POOL_BITMAP_CXFORM);
    void* item = nullptr;
    int taken = 0;
    while ((item = pool_alloc_nozero(p)) != nullptr) ++taken;
    EXPECT_GT(taken, 0);
    EXPECT_EQ(ooms, 1);
    EXPECT_EQ(p->in_use, static_cast<uint32_t>(taken));
    EXPECT_EQ(p->free_list, nullptr);
}

// The 17th add doubles the capacity from 16 to 32. ptr_array_remove drops only the first match,
// keeps the order of the rest, and does nothing for an absent pointer.
TEST(PtrArray, GrowsBySixteenAndRemovesFirstOccurrenceOnly) {
    ContextOnHost t;
    PtrArray a;
    ptr_array_init(&a, t.heap);
    int x = 0, y = 0, z = 0;
    for (int i = 0; i < 16; ++i) ASSERT_EQ(ptr_array_add(&a, &z), 0);
    EXPECT_EQ(a.capacity, 16u);
    ASSERT_EQ(ptr_array_add(&a, &x), 0);
    EXPECT_EQ(a.capacity, 32u);
    ptr_array_free(&a);

    for (void* p : {static_cast<void*>(&x), static_cast<void*>(&y), static_cast<void*>(&x), static_cast<void*>(&z)}) {
        ptr_array_add(&a, p);
    }
    ptr_array_remove(&a, &x);
    ASSERT_EQ(a.count, 3u);
    EXPECT_EQ(a.entries[0], &y);
    EXPECT_EQ(a.entries[1], &x);
    EXPECT_EQ(a.entries[2], &z);
    ptr_array_remove(&a, &t);  // absent: nothing
    EXPECT_EQ(a.count, 3u);
    ptr_array_free(&a);
}

// ptr_array_remove_at fills the hole with the last entry and returns that entry. It returns null
// when the index is the last entry or beyond the count.
TEST(PtrArray, RemovalAtAnIndexMovesTheLastEntryIn) {
    ContextOnHost t;
    PtrArray a;
    ptr_array_init(&a, t.heap);
    int w = 0, x = 0, y = 0, z = 0;
    for (void* p : {static_cast<void*>(&w), static_cast<void*>(&x), static_cast<void*>(&y), static_cast<void*>(&z)}) {
        ASSERT_EQ(ptr_array_add(&a, p), 0);
    }
    EXPECT_EQ(ptr_array_remove_at(&a, 1), &z);  // z takes x's place
    ASSERT_EQ(a.count, 3u);
    EXPECT_EQ(a.entries[0], &w);
    EXPECT_EQ(a.entries[1], &z);
    EXPECT_EQ(a.entries[2], &y);
    EXPECT_EQ(ptr_array_remove_at(&a, 2), nullptr);  // the last entry: nothing moves
    EXPECT_EQ(a.count, 2u);
    EXPECT_EQ(ptr_array_remove_at(&a, 2), nullptr);  // beyond the count: nothing happens
    EXPECT_EQ(a.count, 2u);
    ptr_array_free(&a);
}

TEST(PtrArray, FailedGrowthKeepsTheArray) {
    ContextOnHost t(4096);
    PtrArray a;
    ptr_array_init(&a, t.heap);
    int v = 0;
    int32_t rc = 0;
    int added = 0;
    while ((rc = ptr_array_add(&a, &v)) == 0) ++added;
    EXPECT_EQ(rc, -13);
    EXPECT_EQ(a.count, static_cast<uint16_t>(added));
    for (uint16_t i = 0; i < a.count; ++i) ASSERT_EQ(a.entries[i], &v);
    ptr_array_free(&a);
}

TEST(PtrArray, CountStopsAtSixteenBits) {
    ContextOnHost t(1024 * 1024);
    PtrArray a;
    ptr_array_init(&a, t.heap);
    int v = 0;
    // 0xFFF0 is 4095 steps of 16, so the array is exactly full after the loop, and the next add
    // must grow.
    for (uint32_t i = 0; i < 0xFFF0u; ++i) ASSERT_EQ(ptr_array_add(&a, &v), 0) << i;
    EXPECT_EQ(ptr_array_add(&a, &v), -13);  // 0xFFF0 + 16 no longer fits the capacity field
    EXPECT_EQ(a.count, 0xFFF0u);
    ptr_array_free(&a);
}

}  // namespace
