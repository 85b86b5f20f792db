// The player's own heap: a boundary-tag allocator over the block its creator supplies, growing by
// further host blocks up to a budget when the player was created with a maximum size.
//
// Every engine record, script object, string, table and pool chunk lives here; only whole content
// files, inflated bodies, image files and request data go to the host directly.
//
// Block contract: every block from heap_alloc is preceded by one pointer-sized owner word holding
// its EngineHeap, so any engine code frees a block knowing only its address (heap_free_block, or
// engine_free in pool.h, which also recognises pool items). Chunk payloads are 8-byte aligned; on
// this 64-bit build the owner word is 8 bytes, so the block handed out is 8-byte aligned as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct EngineHeap;
struct HeapSegment;
struct HeapChunk;
struct HeapDirectBlock;

// Hook shapes. `context` is EngineHeap::hook_context (the player).
using HeapSegmentRequestHook = void* (*)(void* context, size_t size, uint32_t budget);
using HeapSegmentReleaseHook = void (*)(void* context, void* base);
using HeapOutOfMemoryHook = void (*)(void* context);
using HeapPurgeHook = void (*)(void* context);

// Flag bit 0 of EngineHeap::flags: the heap may obtain outside blocks through the request hook.
constexpr uint32_t HEAP_FLAG_OUTSIDE_BLOCKS = 1u;
// New segments are whole multiples of this size.
constexpr size_t HEAP_SEGMENT_GRANULARITY = 65536;
// Chunks of this size and more get a dedicated outside block, so freeing them returns memory.
constexpr size_t HEAP_DIRECT_THRESHOLD = 0x40000;
// Extra bytes requested with a dedicated block (its header and end fence).
constexpr size_t HEAP_DIRECT_OVERHEAD = 32;
// Bytes reserved at the end of every segment (end fence and segment record).
constexpr size_t HEAP_END_FENCE = 40;
// Free chunks larger than this count as usable for large blocks in heap_free_bytes.
constexpr uint32_t HEAP_LARGE_FREE_CHUNK = 16384;
// Chunk requests of this many bytes or more fail at once (sizes are kept in 32 bits).
constexpr uint64_t HEAP_MAX_REQUEST = 0xFFFFFFC0u;
// Initial blocks of this size or more are refused.
constexpr uint64_t HEAP_MAX_INIT_SIZE = 0x100000000ull - 4632u;

constexpr uint32_t HEAP_SMALL_BINS = 32;  // exact sizes below 256 bytes, 8 bytes apart
constexpr uint32_t HEAP_LARGE_BINS = 48;  // two bins per power of two from 256 bytes

struct EngineHeap {
    // Allocator state.
    uint32_t small_map;              // bit i: small_bins[i] non-empty
    uint64_t large_map;              // bit i: large_bins[i] non-empty
    uint32_t top_size;               // bytes in the top chunk
    HeapChunk* top;                  // wilderness chunk at the end of the newest segment
    HeapSegment* segments;           // newest segment first (it holds the top chunk)
    HeapDirectBlock* direct_blocks;  // dedicated blocks in use
    uint64_t footprint;              // initial block + outside segments + dedicated blocks
    uint64_t max_footprint;
    uint32_t flags;  // HEAP_FLAG_OUTSIDE_BLOCKS
    uint32_t magic;
    HeapChunk* small_bins[HEAP_SMALL_BINS];
    HeapChunk* large_bins[HEAP_LARGE_BINS];

    // Engine additions.
    void* hook_context;
    HeapSegmentRequestHook segment_request_hook;
    HeapSegmentReleaseHook segment_release_hook;
    HeapOutOfMemoryHook out_of_memory_hook;
    HeapPurgeHook purge_hook;
    uint32_t lowest_top_seen;  // smallest top size reported by the available-memory query
    uint32_t outside_bytes;    // bytes now held from the segment request hook
    uint32_t outside_budget;   // most bytes that may be held from outside
};

// Smallest initial block heap_init accepts: the state chunk, one minimal chunk and the end
// fence must fit. Sizes up to and including this are refused.
extern const size_t HEAP_MIN_INIT_SIZE;

// Builds a heap inside [block, block + size). The state occupies the first chunk; the rest is the
// top chunk. Hooks, flags and budget start cleared. Returns null when the size is refused.
// The block stays owned by the caller; heap_destroy never frees it.
EngineHeap* heap_init(void* block, size_t size);

// Raw allocator entry points: chunk payloads without owner word; no failure sequence.
void* heap_malloc(EngineHeap* heap, size_t bytes);
void* heap_realloc_chunk(EngineHeap* heap, void* raw, size_t bytes);

// Engine blocks (owner word in front). On failure these run the failure sequence: purge hook,
// heap_release_segments, one retry; out-of-memory hook when the retry (or, with no purge hook,
// the first attempt) failed.
void* heap_alloc(EngineHeap* heap, size_t size);
void* heap_alloc_zeroed(EngineHeap* heap, size_t size);
// As heap_alloc without the out-of-memory hook, for a block whose absence the caller handles (a
// pixel store that cannot be had leaves its BitmapData without pixels).
void* heap_alloc_unreported(EngineHeap* heap, size_t size);
// No block: as heap_alloc. Size 0: frees the block, returns null. On failure the old block stays
// valid and unchanged.
void* heap_realloc(EngineHeap* heap, void* block, size_t size);

// Frees the chunk whose payload starts at `raw` (the address of the owner word).
void heap_free(EngineHeap* owner, void* raw);
// Frees an engine block from heap_alloc knowing only its address; null is ignored.
void heap_free_block(void* block);
// The heap a block from heap_alloc belongs to.
inline EngineHeap* heap_owner_of(const void* block) {
    EngineHeap* owner;
    std::memcpy(&owner, static_cast<const uint8_t*>(block) - sizeof owner, sizeof owner);
    return owner;
}
// Bytes usable in a block from heap_alloc (at least what was asked).
size_t heap_block_usable_size(const void* block);

// Lets the heap grow by outside blocks (through the request hook) of at most `budget` bytes in
// all; 0 keeps it to its initial block.
inline void heap_allow_growth(EngineHeap* heap, uint32_t budget) {
    heap->outside_budget = budget;
    if (budget != 0)
        heap->flags |= HEAP_FLAG_OUTSIDE_BLOCKS;
    else
        heap->flags &= ~HEAP_FLAG_OUTSIDE_BLOCKS;
}

// Gives wholly free outside segments back through the release hook; returns the bytes released.
uint64_t heap_release_segments(EngineHeap* heap);

// Free memory usable for large blocks: top + end fence, plus every free chunk above 16384 bytes.
void heap_free_bytes(EngineHeap* heap, uint32_t* out);

// Size of the top chunk; and the available-memory query's rule: the lowest top size seen so far.
uint32_t heap_top_size(const EngineHeap* heap);
uint32_t heap_note_lowest_top(EngineHeap* heap);

// Gives every outside segment and dedicated block back through the release hook. The initial
// block is left to its owner. The heap must not be used afterwards.
void heap_destroy(EngineHeap* heap);
// True for a heap that heap_init built and heap_destroy has not yet taken down.
bool heap_is_live(const EngineHeap* heap);

// Frees an engine block at scope exit unless released; for temporaries on early-return paths.
class HeapBlockGuard {
public:
    explicit HeapBlockGuard(void* block) : block_(block) {}
    ~HeapBlockGuard() { heap_free_block(block_); }
    HeapBlockGuard(const HeapBlockGuard&) = delete;
    HeapBlockGuard& operator=(const HeapBlockGuard&) = delete;
    void* get() const { return block_; }
    void* release() {
        void* b = block_;
        block_ = nullptr;
        return b;
    }

private:
    void* block_;
};
