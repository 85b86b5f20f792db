// PNG files of rendered canvases for the rendering goldens: canvases are turned into RGBA
// images, written for inspection, and compared with stored goldens within a tolerance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct RgbaImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;  // 4 bytes a pixel, row by row
};

RgbaImage image_from_rgb565(const void* pixels, int32_t width, int32_t height, int32_t stride);
// 0xAARRGGBB words with straight alpha.
RgbaImage image_from_argb32(const void* pixels, int32_t width, int32_t height, int32_t stride);

bool png_write(const std::string& path, const RgbaImage& image);
bool png_read(const std::string& path, RgbaImage* image);

// Channels differing by more than tolerance; -1 when the sizes differ.
int64_t image_count_differences(const RgbaImage& a, const RgbaImage& b, int tolerance);

// Compares with the golden at path, or writes it when the environment variable
// LUMIQ_UPDATE_GOLDENS is set (how goldens are regenerated). An empty string on success, else what
// went wrong; the rendered image is then left beside the build for inspection.
std::string golden_check(const std::string& path, const RgbaImage& image, int tolerance);

}  // namespace fixture
