#include "platform/large_block.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// A block aligned to 2 MB is asked of malloc as twice its size, more than any aligned block it
// ever frees, so malloc's own rising threshold never lets it keep such blocks: each was mapped
// afresh, faulted in page by page and unmapped when freed (a 2 MB bitmap made and disposed in a
// loop cost a millisecond each, ten times its filling). Blocks under 32 MB are kept by malloc
// instead, and memory freed at the top of its heap is given back past 64 MB only.
constexpr int kKeptBlockBytes = 32 << 20;
constexpr int kKeptTopBytes = 64 << 20;

bool keep_large_blocks() {
    mallopt(M_MMAP_THRESHOLD, kKeptBlockBytes);
    mallopt(M_TRIM_THRESHOLD, kKeptTopBytes);
    return true;
}

}  // namespace

void* allocate_block(size_t bytes) {
    if (bytes < kLargeBlockMinimum) return std::malloc(bytes == 0 ? 1 : bytes);
    if (bytes > SIZE_MAX - kHugePage) return nullptr;
    static const bool kept = keep_large_blocks();
    (void)kept;
    const size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, whole);
    // Only a hint: without huge pages the block works as any other.
    if (block != nullptr) (void)madvise(block, whole, MADV_HUGEPAGE);
    return block;
}

void* allocate_zeroed_block(size_t bytes) {
    // calloc leaves memory fresh from the system untouched (it is zero already), so a block that
    // is filled later, or only in part, costs no page faults until then.
    if (bytes < kLargeBlockMinimum) return std::calloc(bytes == 0 ? 1 : bytes, 1);
    void* block = allocate_block(bytes);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

}  // namespace platform
