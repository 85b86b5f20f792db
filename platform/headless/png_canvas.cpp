/*
 * Converts canvases to and from PNG files through libpng's simplified API. Each write_png flattens
 * its canvas into a tightly packed byte buffer and hands it to write_rows. The RGB565 form uses
 * three bytes a pixel and the 32-bit form uses four. Each read_png has read_rows decode the file
 * into the matching byte layout, then packs those bytes back into the canvas pixel by pixel. Only
 * the anonymous helpers call libpng, and refuse is the shared failure path for canvases rejected
 * before any file is touched.
 */
#include "platform/headless/png_canvas.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

// libpng's simplified API reports errors through the image record, so no longjmp crosses C++.
bool write_rows(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height, uint32_t format,
                const std::filesystem::path& file, std::string* error) {
    // The simplified API needs the record zeroed and its version set before the first call.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    // A row stride of 0 lets libpng take the stride from width and format, so the buffer must hold
    // exactly width times height pixels with no padding. On failure the reason in image.message is
    // copied out before the record is freed.
    if (png_image_write_to_file(&image, file.c_str(), 0, bytes.data(), 0, nullptr) == 0) {
        if (error != nullptr) *error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool read_rows(const std::filesystem::path& file, uint32_t format, std::vector<uint8_t>* bytes, uint32_t* width,
               uint32_t* height, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Only the header is read here, giving the size that is checked before any pixel buffer is
    // allocated.
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0) {
        if (error != nullptr) *error = image.message;
        png_image_free(&image);
        return false;
    }
    // Each side is checked against kMaxCanvasSide, so a file naming a huge size is refused before
    // PNG_IMAGE_SIZE allocates for it.
    if (image.width == 0 || image.height == 0 || image.width > static_cast<uint32_t>(kMaxCanvasSide) ||
        image.height > static_cast<uint32_t>(kMaxCanvasSide)) {
        if (error != nullptr) *error = "image size outside the canvas limits";
        png_image_free(&image);
        return false;
    }
    // Setting the format after the header asks libpng to convert whatever the file holds, such as
    // grey, palette or 16-bit, into this layout.
    image.format = format;
    // Sized from width, height and the chosen format: a 10 by 4 image read as RGB needs 120 bytes.
    bytes->assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, bytes->data(), 0, nullptr) == 0) {
        if (error != nullptr) *error = image.message;
        png_image_free(&image);
        return false;
    }
    *width = image.width;
    *height = image.height;
    return true;
}

bool refuse(std::string* error, const char* why) {
    if (error != nullptr) *error = why;
    return false;
}

}  // namespace

bool write_png(const Canvas565& canvas, const std::filesystem::path& file, std::string* error) {
    // Empty canvases are refused along with invalid ones, since a PNG cannot have a zero side.
    if (!canvas_valid(canvas) || canvas.width == 0 || canvas.height == 0)
        return refuse(error, "invalid or empty canvas");
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height) * 3);
    for (int32_t y = 0; y < canvas.height; ++y) {
        const uint16_t* row = canvas_row(canvas, y);
        for (int32_t x = 0; x < canvas.width; ++x) {
            bytes.push_back(rgb565_red(row[x]));
            bytes.push_back(rgb565_green(row[x]));
            bytes.push_back(rgb565_blue(row[x]));
        }
    }
    return write_rows(bytes, static_cast<uint32_t>(canvas.width), static_cast<uint32_t>(canvas.height), PNG_FORMAT_RGB,
                      file, error);
}

bool write_png(const Canvas32& canvas, const std::filesystem::path& file, std::string* error) {
    if (!canvas_valid(canvas) || canvas.width == 0 || canvas.height == 0)
        return refuse(error, "invalid or empty canvas");
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height) * 4);
    for (int32_t y = 0; y < canvas.height; ++y) {
        const uint32_t* row = canvas_row(canvas, y);
        for (int32_t x = 0; x < canvas.width; ++x) {
            // Unpacks 0xAARRGGBB into R, G, B, A byte order: 0x80FF0000 becomes FF 00 00 80.
            bytes.push_back(static_cast<uint8_t>(row[x] >> 16));
            bytes.push_back(static_cast<uint8_t>(row[x] >> 8));
            bytes.push_back(static_cast<uint8_t>(row[x]));
            bytes.push_back(static_cast<uint8_t>(row[x] >> 24));
        }
    }
    return write_rows(bytes, static_cast<uint32_t>(canvas.width), static_cast<uint32_t>(canvas.height), PNG_FORMAT_RGBA,
                      file, error);
}

bool read_png(const std::filesystem::path& file, CanvasBuffer565* canvas, std::string* error) {
    std::vector<uint8_t> bytes;
    uint32_t width = 0, height = 0;
    // A null canvas fails with the error left untouched. The canvas is reset only after a
    // successful read, so a failed read keeps its old contents.
    if (canvas == nullptr || !read_rows(file, PNG_FORMAT_RGB, &bytes, &width, &height, error)) return false;
    canvas->reset(static_cast<int32_t>(width), static_cast<int32_t>(height));
    const uint8_t* p = bytes.data();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x, p += 3) {
            canvas->at(static_cast<int32_t>(x), static_cast<int32_t>(y)) = rgb565(p[0], p[1], p[2]);
        }
    }
    return true;
}

bool read_png(const std::filesystem::path& file, CanvasBuffer32* canvas, std::string* error) {
    std::vector<uint8_t> bytes;
    uint32_t width = 0, height = 0;
    if (canvas == nullptr || !read_rows(file, PNG_FORMAT_RGBA, &bytes, &width, &height, error)) return false;
    canvas->reset(static_cast<int32_t>(width), static_cast<int32_t>(height));
    const uint8_t* p = bytes.data();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x, p += 4) {
            // Repacks R, G, B, A bytes into 0xAARRGGBB, the reverse of the 32-bit write_png: FF 00
            // 00 80 becomes 0x80FF0000.
            canvas->at(static_cast<int32_t>(x), static_cast<int32_t>(y)) = (static_cast<uint32_t>(p[3]) << 24) |
                                                                           (static_cast<uint32_t>(p[0]) << 16) |
                                                                           (static_cast<uint32_t>(p[1]) << 8) | p[2];
        }
    }
    return true;
}

}  // namespace platform
