// Fixed-size record pools inside the engine heap.
//
// A chunk is one heap block: a link word to the next chunk, then `items_per_chunk` slots, each a
// link word followed by the item. A free slot's link word points to the next free slot; an item
// in use has its pool in the word in front of it, tagged with bit 0, so an item is freed knowing
// only its address and engine_free can tell pool items from heap blocks (whose owner word, an
// EngineHeap address, is 8-aligned and so never has bit 0 set).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/heap.h"

struct ObjectPool {
    EngineHeap* heap;
    uint16_t item_size;  // bytes per item as asked; slots round it up to 8
    uint16_t items_per_chunk;
    uint32_t in_use;
    void* first_chunk;
    void* last_chunk;
    void* free_list;  // first free slot (its link word), or null
};

constexpr uintptr_t POOL_ITEM_TAG = 1u;

// Link and owner words are read and written as plain bytes: the same word holds an EngineHeap
// pointer, a tagged pool pointer or a free-slot link at different times.
inline uintptr_t pool_word_load(const void* at) {
    uintptr_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}
inline void pool_word_store(void* at, uintptr_t word) { std::memcpy(at, &word, sizeof word); }

// Sets up an empty pool; no chunk is allocated until the first pool_alloc.
void pool_init(ObjectPool* pool, EngineHeap* heap, uint16_t item_size, uint16_t items_per_chunk);

// Adds one chunk and threads its slots, in address order, as the new free list. Only called when
// the free list is empty. Null when the heap refused (its failure sequence has then run).
void* pool_grow(ObjectPool* pool);

// Takes the most recently freed item (growing the pool when none is free). Zero-filled, or left as
// it was for pool_alloc_nozero. Null when the pool could not grow.
void* pool_alloc(ObjectPool* pool);
void* pool_alloc_nozero(ObjectPool* pool);

inline bool pool_is_item(const void* item) {
    return (pool_word_load(static_cast<const uint8_t*>(item) - sizeof(uintptr_t)) & POOL_ITEM_TAG) != 0;
}

inline ObjectPool* pool_owner_of(const void* item) {
    uintptr_t word = pool_word_load(static_cast<const uint8_t*>(item) - sizeof(uintptr_t));
    return reinterpret_cast<ObjectPool*>(word & ~POOL_ITEM_TAG);
}

// Returns an item to its pool; it becomes the head of the free list (last freed, first reused).
inline void pool_free(void* item) {
    void* link = static_cast<uint8_t*>(item) - sizeof(uintptr_t);
    ObjectPool* pool = reinterpret_cast<ObjectPool*>(pool_word_load(link) & ~POOL_ITEM_TAG);
    pool_word_store(link, reinterpret_cast<uintptr_t>(pool->free_list));
    pool->free_list = link;
    pool->in_use -= 1;
}

// Gives every chunk back to the heap when no item of the pool is in use; otherwise nothing.
// Returns true when the pool was emptied (or had no chunk).
bool pool_release_if_idle(ObjectPool* pool);
// Gives every chunk back to the heap, items in use or not (their owner is going away).
void pool_release_all(ObjectPool* pool);

// Number of chunks the pool holds.
uint32_t pool_chunk_count(const ObjectPool* pool);

// Frees an engine block or a pool item knowing only its address; null is ignored.
inline void engine_free(void* block) {
    if (block == nullptr) {
        return;
    }
    if (pool_is_item(block)) {
        pool_free(block);
    } else {
        heap_free_block(block);
    }
}
