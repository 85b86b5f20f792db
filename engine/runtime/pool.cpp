/*
 * Hands out fixed-size items from chunks taken from the engine heap, with free slots threaded
 * through their link words. pool_init only records the layout; pool_alloc_nozero pops the free
 * list, calling pool_grow when it is empty, and stamps the slot's link word with the tagged pool
 * address so that pool_free in the header can push the slot back. Chunks are chained through their
 * first word from first_chunk to last_chunk, and they go back to the heap only all together.
 */
#include "runtime/pool.h"

#include <cstring>

namespace {

constexpr size_t LINK = sizeof(void*);

inline size_t slot_stride(const ObjectPool* pool) {
    // Items stay 8-aligned: the chunk block is, and every slot is a multiple of 8 long.
    return LINK + ((static_cast<size_t>(pool->item_size) + 7) & ~static_cast<size_t>(7));
}

inline void* link_load(const void* at) { return reinterpret_cast<void*>(pool_word_load(at)); }
inline void link_store(void* at, const void* link) { pool_word_store(at, reinterpret_cast<uintptr_t>(link)); }

}  // namespace

void pool_init(ObjectPool* pool, EngineHeap* heap, uint16_t item_size, uint16_t items_per_chunk) {
    pool->heap = heap;
    pool->item_size = item_size;
    // A chunk always has at least one slot, so pool_grow's final link store lands inside the
    // block.
    pool->items_per_chunk = items_per_chunk == 0 ? 1 : items_per_chunk;
    pool->in_use = 0;
    pool->first_chunk = nullptr;
    pool->last_chunk = nullptr;
    pool->free_list = nullptr;
}

void* pool_grow(ObjectPool* pool) {
    size_t stride = slot_stride(pool);
    size_t n = pool->items_per_chunk;
    auto* chunk = static_cast<uint8_t*>(heap_alloc(pool->heap, LINK + n * stride));
    if (chunk == nullptr) {
        return nullptr;
    }
    link_store(chunk, nullptr);
    if (pool->last_chunk == nullptr) {
        pool->first_chunk = chunk;
    } else {
        link_store(pool->last_chunk, chunk);
    }
    pool->last_chunk = chunk;

    uint8_t* slot = chunk + LINK;
    // The loop links n - 1 slots to their successors; for 13 items per chunk it links 12, and the
    // 13th is handled below.
    for (size_t i = 0; i + 1 < n; ++i, slot += stride) {
        link_store(slot, slot + stride);
    }
    // The last slot continues into the previous free list, so the new slots come first in address
    // order.
    link_store(slot, pool->free_list);
    pool->free_list = chunk + LINK;
    // The chunk is returned only as a non-null success mark; callers take items from free_list.
    return chunk;
}

void* pool_alloc_nozero(ObjectPool* pool) {
    if (pool->free_list == nullptr && pool_grow(pool) == nullptr) {
        return nullptr;
    }
    void* slot = pool->free_list;
    pool->free_list = link_load(slot);
    // The link word now names the owner instead of a successor, and bit 0 marks it as a pool item.
    pool_word_store(slot, reinterpret_cast<uintptr_t>(pool) | POOL_ITEM_TAG);
    pool->in_use += 1;
    // The caller's item starts right after the link word.
    return static_cast<uint8_t*>(slot) + LINK;
}

void* pool_alloc(ObjectPool* pool) {
    void* item = pool_alloc_nozero(pool);
    if (item != nullptr) {
        // Only item_size bytes are cleared, not the rounding padding.
        std::memset(item, 0, pool->item_size);
    }
    return item;
}

bool pool_release_if_idle(ObjectPool* pool) {
    if (pool->in_use != 0) {
        return false;
    }
    pool_release_all(pool);
    return true;
}

void pool_release_all(ObjectPool* pool) {
    void* chunk = pool->first_chunk;
    while (chunk != nullptr) {
        // The next link is read before the free, because it lives inside the block being freed.
        void* next = link_load(chunk);
        heap_free_block(chunk);
        chunk = next;
    }
    pool->first_chunk = nullptr;
    pool->last_chunk = nullptr;
    pool->free_list = nullptr;
    pool->in_use = 0;
}

uint32_t pool_chunk_count(const ObjectPool* pool) {
    uint32_t n = 0;
    for (void* c = pool->first_chunk; c != nullptr; c = link_load(c)) {
        ++n;
    }
    return n;
}
