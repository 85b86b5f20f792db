#include "platform/large_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void* allocate_block(size_t bytes) {
    if (bytes < kLargeBlockMinimum) return std::malloc(bytes == 0 ? 1 : bytes);
    if (bytes > SIZE_MAX - kHugePage) return nullptr;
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
