/*
 * Converts raw RGB565 and ARGB32 pixel buffers into 8-bit RGBA images, reads and writes them as
 * PNG through libpng's simplified API, and compares them against golden files. golden_check ties
 * these together: it either rewrites the golden when LUMIQ_UPDATE_GOLDENS is set, or reads the
 * golden and counts channels that differ beyond a tolerance. An empty returned string means pass.
 * Any other string is a message, and on a mismatch the rendered image is also written under the
 * working directory.
 */
#include "support/png_image.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fixture {

// stride is in bytes per source row, so padded rows are skipped correctly; each 16-bit pixel is
// read with memcpy in host byte order.
RgbaImage image_from_rgb565(const void* pixels, int32_t width, int32_t height, int32_t stride) {
    RgbaImage img{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (int32_t y = 0; y < height; ++y) {
        const auto* row = static_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            uint16_t v;
            std::memcpy(&v, row + x * 2, 2);
            uint8_t* o = &img.rgba[(static_cast<size_t>(y) * width + x) * 4];
            const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            // Replicating the top bits widens 5 or 6 bits to the full 8-bit range, e.g. r=31 gives
            // 248|7=255 and r=16 gives 128|4=132.
            o[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
            o[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
            o[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
            o[3] = 255;
        }
    }
    return img;
}

RgbaImage image_from_argb32(const void* pixels, int32_t width, int32_t height, int32_t stride) {
    RgbaImage img{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (int32_t y = 0; y < height; ++y) {
        const auto* row = static_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t v;
            std::memcpy(&v, row + x * 4, 4);
            uint8_t* o = &img.rgba[(static_cast<size_t>(y) * width + x) * 4];
            // Alpha sits in the top byte of the native-order word and red in bits 16 to 23; the
            // output reorders the channels to R, G, B, A.
            o[0] = static_cast<uint8_t>(v >> 16);
            o[1] = static_cast<uint8_t>(v >> 8);
            o[2] = static_cast<uint8_t>(v);
            o[3] = static_cast<uint8_t>(v >> 24);
        }
    }
    return img;
}

bool png_write(const std::string& path, const RgbaImage& image) {
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    p.width = static_cast<png_uint_32>(image.width);
    p.height = static_cast<png_uint_32>(image.height);
    p.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&p, path.c_str(), 0, image.rgba.data(), 0, nullptr) != 0;
}

bool png_read(const std::string& path, RgbaImage* image) {
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&p, path.c_str()) == 0) return false;
    // The format is set after the header is read so that finish_read converts any stored PNG
    // layout to RGBA, and PNG_IMAGE_SIZE then sizes the buffer for that format.
    p.format = PNG_FORMAT_RGBA;
    image->width = static_cast<int32_t>(p.width);
    image->height = static_cast<int32_t>(p.height);
    image->rgba.assign(PNG_IMAGE_SIZE(p), 0);
    if (png_image_finish_read(&p, nullptr, image->rgba.data(), 0, nullptr) == 0) {
        png_image_free(&p);
        return false;
    }
    return true;
}

int64_t image_count_differences(const RgbaImage& a, const RgbaImage& b, int tolerance) {
    // -1 marks a size mismatch; the count is over channels, not pixels, so with tolerance 2 a red
    // value of 100 against 103 counts but 100 against 102 does not.
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return -1;
    int64_t n = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) {
        if (std::abs(int{a.rgba[i]} - int{b.rgba[i]}) > tolerance) ++n;
    }
    return n;
}

std::string golden_check(const std::string& path, const RgbaImage& image, int tolerance) {
    if (std::getenv("LUMIQ_UPDATE_GOLDENS") != nullptr) {
        return png_write(path, image) ? std::string() : "cannot write " + path;
    }
    RgbaImage golden;
    if (!png_read(path, &golden)) return "cannot read golden " + path;
    const int64_t diff = image_count_differences(golden, image, tolerance);
    if (diff == 0) return std::string();
    // With no '/', find_last_of yields npos and npos+1 wraps to 0, so the whole path becomes the
    // base name.
    const std::string base = path.substr(path.find_last_of('/') + 1);
    const std::string actual = "actual_" + base;
    png_write(actual, image);
    return path + ": " + (diff < 0 ? std::string("size differs") : std::to_string(diff) + " channels beyond tolerance") +
           " (rendered image written to " + actual + ")";
}

}  // namespace fixture
