// Canvases to and from PNG files, for tests, goldens and tools. RGB565 pixels are written as
// 8-bit RGB with the high bits replicated, so reading back packs to the same 565 values; 32-bit
// pixels (0xAARRGGBB, not premultiplied) are written as 8-bit RGBA.
#pragma once

#include <filesystem>
#include <string>

#include "platform/canvas.h"

namespace platform {

// Largest image read_png accepts, in pixels (a PNG names any size up to 2^31 per side).
constexpr uint64_t kMaxPngPixels = static_cast<uint64_t>(kMaxCanvasSide) * kMaxCanvasSide;

// False with `*error` for an invalid or empty canvas or a write failure.
bool write_png(const Canvas565& canvas, const std::filesystem::path& file, std::string* error = nullptr);
bool write_png(const Canvas32& canvas, const std::filesystem::path& file, std::string* error = nullptr);

// Reads any PNG (converted to RGB or RGBA); false for an unreadable or oversized image.
bool read_png(const std::filesystem::path& file, CanvasBuffer565* canvas, std::string* error = nullptr);
bool read_png(const std::filesystem::path& file, CanvasBuffer32* canvas, std::string* error = nullptr);

}  // namespace platform
