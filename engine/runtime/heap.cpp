// Boundary-tag allocator with exact-size small bins, size-class large bins and a wilderness (top)
// chunk, after the published mspace design, plus the engine's hooks, budget and owner words.
//
// Chunk layout: a u32 `prev_foot` (size of the previous chunk while that one is free; otherwise
// the last bytes of its payload), a u32 `head` (size | flags), then the payload, 8-aligned. Sizes
// are multiples of 8, so the low three bits of `head` carry the flags.
//
// Segment layout: chunks from the first 8-aligned address to the segment's end fence; the last
// HEAP_END_FENCE bytes hold a permanently in-use fence header and the segment's record, so walks
// and coalescing stop there and records need no memory of their own.
#include "runtime/heap.h"

#include <cstring>

struct HeapChunk {
    uint32_t prev_foot;
    uint32_t head;
    HeapChunk* fd;  // free chunks only: bin links
    HeapChunk* bk;
};

struct HeapSegment {
    uint8_t* base;  // as obtained (what the release hook is given)
    HeapSegment* next;
    uint32_t size;
    uint32_t flags;
};

// Header of a dedicated block, in front of its single chunk; links the blocks in use so that
// heap_destroy can give them back.
struct HeapDirectBlock {
    HeapDirectBlock* prev;
    HeapDirectBlock* next;
};

namespace {

constexpr uint32_t PINUSE = 1u;  // previous chunk in use
constexpr uint32_t CINUSE = 2u;  // this chunk in use
constexpr uint32_t DIRECT = 4u;  // chunk of a dedicated outside block
constexpr uint32_t FLAG_BITS = 7u;

constexpr uint32_t SEG_EXTERNAL = 1u;  // the creator's block: never released, never merged
constexpr uint32_t SEG_OUTSIDE = 2u;   // obtained through the segment request hook

constexpr size_t CHUNK_HEADER = 8;
constexpr uint32_t MIN_CHUNK = sizeof(HeapChunk);  // room for the bin links when free
constexpr uint32_t SMALL_LIMIT = HEAP_SMALL_BINS * 8;
constexpr uint32_t HEAP_MAGIC = 0x4C51484Du;  // "LQHM"
constexpr size_t DIRECT_HEADER = sizeof(HeapDirectBlock);

static_assert(sizeof(HeapChunk) == 24);
static_assert(sizeof(HeapSegment) + CHUNK_HEADER <= HEAP_END_FENCE);
static_assert(DIRECT_HEADER + CHUNK_HEADER + 7 <= HEAP_DIRECT_OVERHEAD);
static_assert(alignof(EngineHeap) == 8);

constexpr size_t align8(size_t v) { return (v + 7) & ~static_cast<size_t>(7); }

constexpr size_t STATE_CHUNK = align8(CHUNK_HEADER + sizeof(EngineHeap));

inline uint8_t* align_up8(uint8_t* p) {
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return p + (((v + 7) & ~uintptr_t{7}) - v);
}
inline uint8_t* align_down8(uint8_t* p) {
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return p - (v & 7);
}

inline uint32_t chunk_size(const HeapChunk* c) { return c->head & ~FLAG_BITS; }
inline HeapChunk* chunk_at(void* p, size_t offset = 0) {
    return reinterpret_cast<HeapChunk*>(static_cast<uint8_t*>(p) + offset);
}
inline void* chunk_payload(HeapChunk* c) { return reinterpret_cast<uint8_t*>(c) + CHUNK_HEADER; }
inline HeapChunk* chunk_of(void* raw) { return chunk_at(static_cast<uint8_t*>(raw) - CHUNK_HEADER); }

inline HeapChunk* segment_first(const HeapSegment* s) { return reinterpret_cast<HeapChunk*>(align_up8(s->base)); }
inline HeapChunk* segment_tail(const HeapSegment* s) {
    return reinterpret_cast<HeapChunk*>(align_down8(s->base + s->size) - HEAP_END_FENCE);
}
inline HeapSegment* record_of_tail(HeapChunk* tail) {
    return reinterpret_cast<HeapSegment*>(reinterpret_cast<uint8_t*>(tail) + CHUNK_HEADER);
}

// Chunk size for a payload request: the request plus the 4-byte head (the next chunk's
// prev_foot is usable payload while this chunk is in use), rounded up to 8.
inline uint32_t request_to_chunk(uint64_t bytes) {
    uint64_t nb = (bytes + 4 + 7) & ~uint64_t{7};
    return nb < MIN_CHUNK ? MIN_CHUNK : static_cast<uint32_t>(nb);
}

inline uint32_t large_index(uint32_t size) {
    uint32_t k = 31u - static_cast<uint32_t>(__builtin_clz(size));  // size >= 256, so k >= 8
    return (k - 8) * 2 + ((size >> (k - 1)) & 1u);
}

void bin_insert(EngineHeap* h, HeapChunk* c, uint32_t size) {
    HeapChunk** bin;
    if (size < SMALL_LIMIT) {
        uint32_t i = size >> 3;
        bin = &h->small_bins[i];
        h->small_map |= 1u << i;
    } else {
        uint32_t i = large_index(size);
        bin = &h->large_bins[i];
        h->large_map |= uint64_t{1} << i;
    }
    c->fd = *bin;
    c->bk = nullptr;
    if (c->fd != nullptr) {
        c->fd->bk = c;
    }
    *bin = c;
}

void bin_unlink(EngineHeap* h, HeapChunk* c, uint32_t size) {
    HeapChunk** bin;
    bool small = size < SMALL_LIMIT;
    uint32_t i = small ? size >> 3 : large_index(size);
    bin = small ? &h->small_bins[i] : &h->large_bins[i];
    if (c->bk != nullptr) {
        c->bk->fd = c->fd;
    } else {
        *bin = c->fd;
    }
    if (c->fd != nullptr) {
        c->fd->bk = c->bk;
    }
    if (*bin == nullptr) {
        if (small) {
            h->small_map &= ~(1u << i);
        } else {
            h->large_map &= ~(uint64_t{1} << i);
        }
    }
}

// Marks an unlinked free chunk in use for nb bytes, splitting off a remainder that can stand as
// a free chunk of its own.
void use_chunk(EngineHeap* h, HeapChunk* c, uint32_t csize, uint32_t nb) {
    uint32_t rem = csize - nb;
    if (rem >= MIN_CHUNK) {
        c->head = nb | (c->head & PINUSE) | CINUSE;
        HeapChunk* r = chunk_at(c, nb);
        r->head = rem | PINUSE;
        chunk_at(r, rem)->prev_foot = rem;
        bin_insert(h, r, rem);
    } else {
        c->head |= CINUSE;
        chunk_at(c, csize)->head |= PINUSE;
    }
}

// Looks at no more than this many chunks of a bin for the best fit, so that a bin holding many
// free chunks of near sizes costs a bounded walk per request rather than one growing with it.
constexpr uint32_t FIT_SCAN_LIMIT = 16;

// The smallest chunk of at least nb bytes among the bin's first FIT_SCAN_LIMIT chunks (none if
// they are all smaller: a higher bin serves then). Every chunk of a bin above nb's own fits, so
// there the first one is taken.
HeapChunk* best_fit_in_bin(HeapChunk* c, uint32_t nb) {
    HeapChunk* best = nullptr;
    uint32_t best_size = 0;
    uint32_t seen = 0;
    for (; c != nullptr && seen < FIT_SCAN_LIMIT; c = c->fd, ++seen) {
        uint32_t s = chunk_size(c);
        if (s >= nb && (best == nullptr || s < best_size)) {
            best = c;
            best_size = s;
            if (s == nb) {
                break;
            }
        }
    }
    return best;
}

HeapChunk* take_from_bins(EngineHeap* h, uint32_t nb) {
    if (nb < SMALL_LIMIT) {
        uint32_t idx = nb >> 3;
        uint32_t bits = h->small_map & (~0u << idx);
        if (bits != 0) {
            uint32_t i = static_cast<uint32_t>(__builtin_ctz(bits));
            HeapChunk* c = h->small_bins[i];
            uint32_t s = chunk_size(c);
            bin_unlink(h, c, s);
            use_chunk(h, c, s, nb);
            return c;
        }
    }
    uint32_t start = nb < SMALL_LIMIT ? 0 : large_index(nb);
    HeapChunk* c = best_fit_in_bin(h->large_bins[start], nb);
    if (c == nullptr && start + 1 < HEAP_LARGE_BINS) {
        uint64_t bits = h->large_map & (~uint64_t{0} << (start + 1));
        if (bits != 0) {
            uint32_t i = static_cast<uint32_t>(__builtin_ctzll(bits));
            c = h->large_bins[i];
        }
    }
    if (c == nullptr) {
        return nullptr;
    }
    uint32_t s = chunk_size(c);
    bin_unlink(h, c, s);
    use_chunk(h, c, s, nb);
    return c;
}

HeapChunk* carve_top(EngineHeap* h, uint32_t nb) {
    HeapChunk* c = h->top;
    uint32_t rem = h->top_size - nb;
    h->top = chunk_at(c, nb);
    h->top_size = rem;
    h->top->head = rem | PINUSE;
    c->head = nb | PINUSE | CINUSE;
    return c;
}

// Obtains `size` bytes through the request hook within the outside budget.
void* obtain_outside(EngineHeap* h, uint64_t size) {
    if (h->segment_request_hook == nullptr || uint64_t{h->outside_bytes} + size > uint64_t{h->outside_budget}) {
        return nullptr;
    }
    void* block = h->segment_request_hook(h->hook_context, static_cast<size_t>(size), h->outside_budget);
    if (block == nullptr) {
        return nullptr;
    }
    h->outside_bytes += static_cast<uint32_t>(size);
    return block;
}

void note_footprint(EngineHeap* h, uint64_t grow) {
    h->footprint += grow;
    if (h->footprint > h->max_footprint) {
        h->max_footprint = h->footprint;
    }
}

HeapChunk* direct_alloc(EngineHeap* h, uint32_t nb) {
    uint64_t total = uint64_t{nb} + HEAP_DIRECT_OVERHEAD;
    uint8_t* base = static_cast<uint8_t*>(obtain_outside(h, total));
    if (base == nullptr) {
        return nullptr;
    }
    uint8_t* a = align_up8(base);
    auto* d = reinterpret_cast<HeapDirectBlock*>(a);
    d->prev = nullptr;
    d->next = h->direct_blocks;
    if (d->next != nullptr) {
        d->next->prev = d;
    }
    h->direct_blocks = d;
    HeapChunk* c = chunk_at(a, DIRECT_HEADER);
    c->prev_foot = static_cast<uint32_t>(a - base);
    c->head = nb | PINUSE | CINUSE | DIRECT;
    chunk_at(c, nb)->head = PINUSE | CINUSE;  // end fence
    note_footprint(h, total);
    return c;
}

// Hands a dedicated block back; returns its byte size. The caller checked the release hook.
uint64_t direct_release(EngineHeap* h, HeapDirectBlock* d) {
    HeapChunk* c = chunk_at(d, DIRECT_HEADER);
    uint8_t* base = reinterpret_cast<uint8_t*>(d) - c->prev_foot;
    uint64_t total = uint64_t{chunk_size(c)} + HEAP_DIRECT_OVERHEAD;
    if (d->prev != nullptr) {
        d->prev->next = d->next;
    } else {
        h->direct_blocks = d->next;
    }
    if (d->next != nullptr) {
        d->next->prev = d->prev;
    }
    h->outside_bytes -= static_cast<uint32_t>(total);
    h->footprint -= total;
    h->segment_release_hook(h->hook_context, base);
    return total;
}

// Makes [base, base + size) a new segment holding the top chunk. The old top becomes an ordinary
// free chunk of its segment.
//
// Segments are never merged with neighbouring outside blocks, even when adjacent: the host frees
// exactly the blocks it handed out, so one release per obtained block is the only safe contract.
void add_segment(EngineHeap* h, uint8_t* base, uint32_t size) {
    HeapChunk* old_top = h->top;
    uint32_t old_size = h->top_size;
    if (old_size >= MIN_CHUNK) {
        old_top->head = old_size | PINUSE;
        HeapChunk* fence = chunk_at(old_top, old_size);
        fence->prev_foot = old_size;
        fence->head &= ~PINUSE;
        bin_insert(h, old_top, old_size);
    } else {
        // Too small to hold bin links: it stays a permanently used sliver.
        old_top->head = old_size | PINUSE | CINUSE;
    }

    HeapSegment tmp{base, h->segments, size, SEG_OUTSIDE};
    HeapChunk* tail = segment_tail(&tmp);
    HeapSegment* rec = record_of_tail(tail);
    *rec = tmp;
    tail->head = PINUSE | CINUSE;
    h->segments = rec;

    HeapChunk* first = segment_first(rec);
    h->top = first;
    h->top_size = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(tail) - reinterpret_cast<uint8_t*>(first));
    first->head = h->top_size | PINUSE;
}

HeapChunk* sys_alloc(EngineHeap* h, uint32_t nb) {
    if ((h->flags & HEAP_FLAG_OUTSIDE_BLOCKS) == 0) {
        return nullptr;
    }
    if (nb >= HEAP_DIRECT_THRESHOLD) {
        HeapChunk* c = direct_alloc(h, nb);
        if (c != nullptr) {
            return c;
        }
    }
    // Smallest multiple of the granularity above nb plus the end fence.
    uint64_t asize =
        (uint64_t{nb} + HEAP_END_FENCE + 1 + HEAP_SEGMENT_GRANULARITY - 1) & ~uint64_t{HEAP_SEGMENT_GRANULARITY - 1};
    if (asize > 0xFFFFFFFFu) {
        return nullptr;
    }
    uint8_t* base = static_cast<uint8_t*>(obtain_outside(h, asize));
    if (base == nullptr) {
        return nullptr;
    }
    note_footprint(h, asize);
    add_segment(h, base, static_cast<uint32_t>(asize));
    if (nb < h->top_size) {
        return carve_top(h, nb);
    }
    return nullptr;
}

// Frees an in-use chunk of a segment: coalesces with free neighbours and the top chunk.
void free_chunk(EngineHeap* h, HeapChunk* c) {
    uint32_t s = chunk_size(c);
    HeapChunk* next = chunk_at(c, s);
    HeapChunk* p = c;
    if ((c->head & PINUSE) == 0) {
        uint32_t ps = c->prev_foot;
        p = chunk_at(reinterpret_cast<uint8_t*>(c) - ps);
        bin_unlink(h, p, ps);
        s += ps;
    }
    if (next == h->top) {
        h->top = p;
        h->top_size += s;
        p->head = h->top_size | PINUSE;
        return;
    }
    if ((next->head & CINUSE) == 0) {
        uint32_t ns = chunk_size(next);
        bin_unlink(h, next, ns);
        s += ns;
    } else {
        next->head &= ~PINUSE;
    }
    p->head = s | PINUSE;
    chunk_at(p, s)->prev_foot = s;
    bin_insert(h, p, s);
}

void* heap_malloc_chunk(EngineHeap* h, uint32_t nb) {
    HeapChunk* c = take_from_bins(h, nb);
    if (c == nullptr) {
        c = nb < h->top_size ? carve_top(h, nb) : sys_alloc(h, nb);
    }
    return c == nullptr ? nullptr : chunk_payload(c);
}

// The failure sequence shared by heap_alloc and heap_realloc: purge, release, one retry, then the
// out-of-memory hook. Without a purge hook there is no release and no retry.
template <class Attempt>
void* with_failure_sequence(EngineHeap* h, Attempt attempt, bool report = true) {
    void* raw = attempt();
    if (raw != nullptr) {
        return raw;
    }
    if (h->purge_hook != nullptr) {
        h->purge_hook(h->hook_context);
        heap_release_segments(h);
        raw = attempt();
        if (raw != nullptr) {
            return raw;
        }
    }
    if (report && h->out_of_memory_hook != nullptr) {
        h->out_of_memory_hook(h->hook_context);
    }
    return nullptr;
}

inline void* set_owner(EngineHeap* h, void* raw) {
    std::memcpy(raw, &h, sizeof h);
    return static_cast<uint8_t*>(raw) + sizeof(EngineHeap*);
}

// Request size including the owner word; sizes that cannot be served stay unservable instead of
// wrapping around to a small request.
inline size_t with_owner_word(size_t size) {
    return size >= HEAP_MAX_REQUEST ? static_cast<size_t>(HEAP_MAX_REQUEST) : size + sizeof(EngineHeap*);
}

inline void* raw_of_block(void* block) { return static_cast<uint8_t*>(block) - sizeof(EngineHeap*); }

}  // namespace

const size_t HEAP_MIN_INIT_SIZE = STATE_CHUNK + MIN_CHUNK + HEAP_END_FENCE;

EngineHeap* heap_init(void* block, size_t size) {
    if (block == nullptr || size <= HEAP_MIN_INIT_SIZE || uint64_t{size} >= HEAP_MAX_INIT_SIZE) {
        return nullptr;
    }
    auto* base = static_cast<uint8_t*>(block);
    HeapSegment seg{base, nullptr, static_cast<uint32_t>(size), SEG_EXTERNAL};
    HeapChunk* state_chunk = segment_first(&seg);
    HeapChunk* tail = segment_tail(&seg);
    HeapChunk* top = chunk_at(state_chunk, STATE_CHUNK);
    if (reinterpret_cast<uint8_t*>(tail) < reinterpret_cast<uint8_t*>(top) + MIN_CHUNK) {
        return nullptr;  // an unaligned block lost the bytes the size check counted on
    }

    auto* h = static_cast<EngineHeap*>(chunk_payload(state_chunk));
    std::memset(static_cast<void*>(h), 0, sizeof(EngineHeap));
    state_chunk->head = static_cast<uint32_t>(STATE_CHUNK) | PINUSE | CINUSE;

    HeapSegment* rec = record_of_tail(tail);
    *rec = seg;
    tail->head = PINUSE | CINUSE;
    h->segments = rec;

    h->top = top;
    h->top_size = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(tail) - reinterpret_cast<uint8_t*>(top));
    top->head = h->top_size | PINUSE;

    h->footprint = size;
    h->max_footprint = size;
    h->magic = HEAP_MAGIC;
    h->lowest_top_seen = 0xFFFFFFFFu;
    return h;
}

void* heap_malloc(EngineHeap* heap, size_t bytes) {
    if (uint64_t{bytes} >= HEAP_MAX_REQUEST) {
        return nullptr;
    }
    return heap_malloc_chunk(heap, request_to_chunk(bytes));
}

void* heap_realloc_chunk(EngineHeap* heap, void* raw, size_t bytes) {
    if (raw == nullptr) {
        return heap_malloc(heap, bytes);
    }
    if (uint64_t{bytes} >= HEAP_MAX_REQUEST) {
        return nullptr;
    }
    uint32_t nb = request_to_chunk(bytes);
    HeapChunk* c = chunk_of(raw);
    uint32_t cs = chunk_size(c);
    if ((c->head & DIRECT) == 0) {
        if (cs >= nb) {
            uint32_t rem = cs - nb;
            if (rem >= MIN_CHUNK) {
                c->head = nb | (c->head & PINUSE) | CINUSE;
                HeapChunk* r = chunk_at(c, nb);
                r->head = rem | PINUSE | CINUSE;
                chunk_at(r, rem)->head |= PINUSE;
                free_chunk(heap, r);
            }
            return raw;
        }
        HeapChunk* next = chunk_at(c, cs);
        if (next == heap->top && uint64_t{cs} + heap->top_size > nb) {
            uint32_t new_top = cs + heap->top_size - nb;
            c->head = nb | (c->head & PINUSE) | CINUSE;
            heap->top = chunk_at(c, nb);
            heap->top_size = new_top;
            heap->top->head = new_top | PINUSE;
            return raw;
        }
    }
    void* moved = heap_malloc_chunk(heap, nb);
    if (moved == nullptr) {
        return nullptr;
    }
    size_t usable = cs - 4;
    std::memcpy(moved, raw, usable < bytes ? usable : bytes);
    heap_free(heap, raw);
    return moved;
}

void* heap_alloc(EngineHeap* heap, size_t size) {
    if (heap == nullptr) {
        return nullptr;
    }
    size_t bytes = with_owner_word(size);
    void* raw = with_failure_sequence(heap, [&] { return heap_malloc(heap, bytes); });
    return raw == nullptr ? nullptr : set_owner(heap, raw);
}

void* heap_alloc_unreported(EngineHeap* heap, size_t size) {
    if (heap == nullptr) {
        return nullptr;
    }
    size_t bytes = with_owner_word(size);
    void* raw = with_failure_sequence(
        heap, [&] { return heap_malloc(heap, bytes); }, false);
    return raw == nullptr ? nullptr : set_owner(heap, raw);
}

void* heap_alloc_zeroed(EngineHeap* heap, size_t size) {
    void* block = heap_alloc(heap, size);
    if (block != nullptr) {
        std::memset(block, 0, size);
    }
    return block;
}

void* heap_realloc(EngineHeap* heap, void* block, size_t size) {
    if (block == nullptr) {
        return heap_alloc(heap, size);
    }
    if (size == 0) {
        heap_free_block(block);
        return nullptr;
    }
    void* old_raw = raw_of_block(block);
    size_t bytes = with_owner_word(size);
    void* raw = with_failure_sequence(heap, [&] { return heap_realloc_chunk(heap, old_raw, bytes); });
    return raw == nullptr ? nullptr : set_owner(heap, raw);
}

void heap_free(EngineHeap* owner, void* raw) {
    if (owner == nullptr || raw == nullptr) {
        return;
    }
    HeapChunk* c = chunk_of(raw);
    if ((c->head & DIRECT) != 0) {
        // Without a release hook a dedicated block stays allocated until the heap goes.
        if (owner->segment_release_hook != nullptr) {
            direct_release(owner, reinterpret_cast<HeapDirectBlock*>(reinterpret_cast<uint8_t*>(c) - DIRECT_HEADER));
        }
        return;
    }
    free_chunk(owner, c);
}

void heap_free_block(void* block) {
    if (block == nullptr) {
        return;
    }
    heap_free(heap_owner_of(block), raw_of_block(block));
}

size_t heap_block_usable_size(const void* block) {
    auto* c = chunk_of(raw_of_block(const_cast<void*>(block)));
    return chunk_size(c) - 4 - sizeof(EngineHeap*);
}

uint64_t heap_release_segments(EngineHeap* heap) {
    uint64_t released = 0;
    HeapSegment* prev = heap->segments;
    if (prev == nullptr) {
        return 0;
    }
    // The newest segment holds the top chunk and is never released.
    HeapSegment* s = prev->next;
    while (s != nullptr) {
        HeapSegment* next = s->next;
        if ((s->flags & SEG_OUTSIDE) != 0 && heap->segment_release_hook != nullptr) {
            HeapChunk* first = segment_first(s);
            uint32_t fs = chunk_size(first);
            if ((first->head & CINUSE) == 0 && chunk_at(first, fs) == segment_tail(s)) {
                bin_unlink(heap, first, fs);
                prev->next = next;
                heap->footprint -= s->size;
                heap->outside_bytes -= s->size;
                released += s->size;
                heap->segment_release_hook(heap->hook_context, s->base);  // s is gone now
                s = next;
                continue;
            }
        }
        prev = s;
        s = next;
    }
    return released;
}

void heap_free_bytes(EngineHeap* heap, uint32_t* out) {
    uint64_t total = uint64_t{heap->top_size} + HEAP_END_FENCE;
    for (HeapSegment* s = heap->segments; s != nullptr; s = s->next) {
        HeapChunk* tail = segment_tail(s);
        for (HeapChunk* c = segment_first(s); c < tail && c != heap->top;) {
            uint32_t cs = chunk_size(c);
            if (cs == 0) {
                break;
            }
            if ((c->head & CINUSE) == 0 && cs > HEAP_LARGE_FREE_CHUNK) {
                total += cs;
            }
            c = chunk_at(c, cs);
        }
    }
    *out = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

uint32_t heap_top_size(const EngineHeap* heap) { return heap->top_size; }

uint32_t heap_note_lowest_top(EngineHeap* heap) {
    if (heap->top_size < heap->lowest_top_seen) {
        heap->lowest_top_seen = heap->top_size;
    }
    return heap->lowest_top_seen;
}

bool heap_is_live(const EngineHeap* heap) { return heap != nullptr && heap->magic == HEAP_MAGIC; }

void heap_destroy(EngineHeap* heap) {
    if (heap == nullptr) {
        return;
    }
    // Dedicated blocks still in use go back too: the host would otherwise never see them again.
    if (heap->segment_release_hook != nullptr) {
        while (heap->direct_blocks != nullptr) {
            direct_release(heap, heap->direct_blocks);
        }
    }
    HeapSegment* s = heap->segments;
    heap->segments = nullptr;
    while (s != nullptr) {
        HeapSegment* next = s->next;  // the record lives inside the segment being released
        if ((s->flags & SEG_OUTSIDE) != 0) {
            heap->outside_bytes -= s->size;
            heap->footprint -= s->size;
            if (heap->segment_release_hook != nullptr) {
                heap->segment_release_hook(heap->hook_context, s->base);
            }
        }
        s = next;
    }
    heap->top = nullptr;
    heap->top_size = 0;
    heap->magic = 0;
}
