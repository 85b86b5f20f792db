// Pixel canvases the renderer draws into. The records are plain views (they do not own their
// pixels) so the engine can hold them without the standard library; CanvasBuffer565 and
// CanvasBuffer32 own storage for the platform, tests and tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/large_block.h"

namespace platform {

// Rows are `stride` bytes apart, top row first.
struct Canvas565 {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    uint16_t* pixels = nullptr;
};

// 0xAARRGGBB, not premultiplied (the engine's 32-bit format).
struct Canvas32 {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    uint32_t* pixels = nullptr;
};

// Largest side a canvas buffer accepts; far above any screen, small enough that
// width * height * 4 stays well inside 32 bits of stride arithmetic.
constexpr int32_t kMaxCanvasSide = 16384;

// Row stride of a 16-bit DIB section: rows padded to 4 bytes.
constexpr int32_t canvas565_stride(int32_t width) { return (2 * width + 3) & ~3; }

// A record is usable when its sizes are non-negative, rows hold the width, and pixels exist
// whenever there is anything to draw.
bool canvas_valid(const Canvas565& canvas);
bool canvas_valid(const Canvas32& canvas);

inline uint16_t* canvas_row(const Canvas565& canvas, int32_t y) {
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(canvas.pixels) +
                                       static_cast<intptr_t>(y) * canvas.stride);
}
inline uint32_t* canvas_row(const Canvas32& canvas, int32_t y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(canvas.pixels) +
                                       static_cast<intptr_t>(y) * canvas.stride);
}

constexpr uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>(((r & 0xF8u) << 8) | ((g & 0xFCu) << 3) | ((b & 0xFFu) >> 3));
}
// Expansion to 8 bits replicates the high bits, so 0x1F becomes 0xFF and packing the result
// again gives the same 565 value.
constexpr uint8_t rgb565_red(uint16_t p) { return static_cast<uint8_t>(((p >> 11) << 3) | ((p >> 11) >> 2)); }
constexpr uint8_t rgb565_green(uint16_t p) {
    return static_cast<uint8_t>((((p >> 5) & 0x3Fu) << 2) | (((p >> 5) & 0x3Fu) >> 4));
}
constexpr uint8_t rgb565_blue(uint16_t p) { return static_cast<uint8_t>(((p & 0x1Fu) << 3) | ((p & 0x1Fu) >> 2)); }

class CanvasBuffer565 {
public:
    CanvasBuffer565() = default;
    // The record points into the storage: copies are refused, moves leave the source empty.
    CanvasBuffer565(const CanvasBuffer565&) = delete;
    CanvasBuffer565& operator=(const CanvasBuffer565&) = delete;
    CanvasBuffer565(CanvasBuffer565&& other) noexcept { *this = std::move(other); }
    CanvasBuffer565& operator=(CanvasBuffer565&& other) noexcept {
        storage_ = std::move(other.storage_);
        canvas_ = other.canvas_;
        other.canvas_ = {};
        return *this;
    }
    // Zero-filled canvas with the DIB row layout; false (and an empty canvas) for a size outside
    // 0..kMaxCanvasSide or pixels the memory cannot hold.
    bool reset(int32_t width, int32_t height);
    const Canvas565& canvas() const { return canvas_; }
    uint16_t& at(int32_t x, int32_t y) { return canvas_row(canvas_, y)[x]; }
    uint16_t at(int32_t x, int32_t y) const { return canvas_row(canvas_, y)[x]; }

private:
    ZeroedBlock<uint16_t> storage_;  // the allocation is aligned and strides are multiples of 4
    Canvas565 canvas_;
};

class CanvasBuffer32 {
public:
    CanvasBuffer32() = default;
    // The record points into the storage: copies are refused, moves leave the source empty.
    CanvasBuffer32(const CanvasBuffer32&) = delete;
    CanvasBuffer32& operator=(const CanvasBuffer32&) = delete;
    CanvasBuffer32(CanvasBuffer32&& other) noexcept { *this = std::move(other); }
    CanvasBuffer32& operator=(CanvasBuffer32&& other) noexcept {
        storage_ = std::move(other.storage_);
        canvas_ = other.canvas_;
        other.canvas_ = {};
        return *this;
    }
    bool reset(int32_t width, int32_t height);
    const Canvas32& canvas() const { return canvas_; }
    uint32_t& at(int32_t x, int32_t y) { return canvas_row(canvas_, y)[x]; }
    uint32_t at(int32_t x, int32_t y) const { return canvas_row(canvas_, y)[x]; }

private:
    ZeroedBlock<uint32_t> storage_;
    Canvas32 canvas_;
};

}  // namespace platform
