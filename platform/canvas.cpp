/*
 * Validity checks and storage setup for the 16-bit and 32-bit canvas records. reset clears the
 * buffer first and fills in the record only after the storage is allocated.
 */
#include "platform/canvas.h"

namespace platform {

bool canvas_valid(const Canvas565& canvas) {
    if (canvas.width < 0 || canvas.height < 0 || canvas.stride < 0) return false;
    // Widening to 64 bits keeps the width * 2 product from overflowing.
    if (static_cast<int64_t>(canvas.stride) < static_cast<int64_t>(canvas.width) * 2) return false;
    // A zero-area canvas may have null pixels.
    return canvas.width == 0 || canvas.height == 0 || canvas.pixels != nullptr;
}

bool canvas_valid(const Canvas32& canvas) {
    if (canvas.width < 0 || canvas.height < 0 || canvas.stride < 0) return false;
    if (static_cast<int64_t>(canvas.stride) < static_cast<int64_t>(canvas.width) * 4) return false;
    return canvas.width == 0 || canvas.height == 0 || canvas.pixels != nullptr;
}

bool CanvasBuffer565::reset(int32_t width, int32_t height) {
    // Clearing the buffer first leaves it empty whenever reset returns false.
    storage_.reset();
    canvas_ = Canvas565{};
    if (width < 0 || height < 0 || width > kMaxCanvasSide || height > kMaxCanvasSide) return false;
    const int32_t stride = canvas565_stride(width);
    // The stride is a multiple of 4, so stride / 2 is a whole count of 16-bit units. For width 3,
    // the stride is (6 + 3) & ~3 = 8 bytes, or 4 units per row.
    if (!storage_.assign(static_cast<size_t>(stride / 2) * static_cast<size_t>(height))) return false;
    canvas_ = Canvas565{width, height, stride, storage_.empty() ? nullptr : storage_.data()};
    return true;
}

bool CanvasBuffer32::reset(int32_t width, int32_t height) {
    storage_.reset();
    canvas_ = Canvas32{};
    if (width < 0 || height < 0 || width > kMaxCanvasSide || height > kMaxCanvasSide) return false;
    if (!storage_.assign(static_cast<size_t>(width) * static_cast<size_t>(height))) return false;
    // Rows have no padding here. At kMaxCanvasSide, the stride is 65536 bytes.
    canvas_ = Canvas32{width, height, width * 4, storage_.empty() ? nullptr : storage_.data()};
    return true;
}

}  // namespace platform
