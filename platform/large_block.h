// Memory for the large buffers a program fills soon after making them: canvases, the engine's
// heap. On these machines the first touch of each fresh 4 KB page costs some 20 microseconds (a
// 480 x 640 canvas, 150 pages, about 3 ms, more than its drawing), while a 2 MB huge page costs
// about ten of them. Blocks from kLargeBlockMinimum up are therefore placed on 2 MB boundaries,
// rounded up to whole 2 MB, and marked for transparent huge pages (where the kernel offers them
// for marked memory, as Debian's does); smaller ones are plain heap blocks. Either kind is
// released with std::free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace platform {

constexpr size_t kLargeBlockMinimum = size_t{512} << 10;

// Null when the memory cannot be had; the contents are undefined, as malloc's.
void* allocate_block(size_t bytes);
// The same, filled with zeroes.
void* allocate_zeroed_block(size_t bytes);

// An owned, zero-filled block of `count` T: for types whose value with every byte zero is their
// initial one and that need no destructor (numbers, plain records of them).
template <typename T>
class ZeroedBlock {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    ZeroedBlock() = default;
    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;
    ZeroedBlock(ZeroedBlock&& other) noexcept { *this = std::move(other); }
    ZeroedBlock& operator=(ZeroedBlock&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
        other.reset();
        return *this;
    }
    ~ZeroedBlock() { std::free(data_); }

    // Replaces the block with `count` zeroes; false (and no block) when the memory cannot be had.
    bool assign(size_t count);
    void reset() {
        std::free(data_);
        data_ = nullptr;
        count_ = 0;
    }
    T* data() const { return data_; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

private:
    T* data_ = nullptr;
    size_t count_ = 0;
};

template <typename T>
bool ZeroedBlock<T>::assign(size_t count) {
    reset();
    if (count == 0) return true;
    if (count > SIZE_MAX / sizeof(T)) return false;
    data_ = static_cast<T*>(allocate_zeroed_block(count * sizeof(T)));
    if (data_ == nullptr) return false;
    count_ = count;
    return true;
}

}  // namespace platform
