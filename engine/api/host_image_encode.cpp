// PNG encoding for the host's compression_encodeImage: the engine hands a decoded-image record
// (format 1: 32-bit pixels B, G, R, A in memory order; otherwise RGB565) and receives the PNG in a
// block from the host's allocator.
#include "api/host_image_encode.h"

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

#include "player/codec_libraries.h"

namespace {

// Collects the whole encoded stream in memory because its length is known only after libpng
// finishes; hostimage_encode_png then copies it into the host's block.
struct Sink {
    std::vector<uint8_t> bytes;
};

// Called by libpng only, so the library is open.
void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    // The Sink comes back through libpng's io pointer, which encode set with png_set_write_fn.
    auto* sink = static_cast<Sink*>(codec_png()->png_get_io_ptr(png));
    sink->bytes.insert(sink->bytes.end(), data, data + length);
}

// Nothing is buffered outside the vector, so a flush has nothing to do.
void flush_nothing(png_structp) {}

// Rows of RGBA bytes; false when the record's size does not hold its pixels.
bool rgba_rows(const _lqDecodedImage* image, std::vector<uint8_t>* out) {
    const size_t width = image->width;
    const size_t height = image->height;
    // Format 1 is the only 32-bit layout; any other format value is read as RGB565.
    const bool wide = image->format == 1;
    const size_t need = width * height * (wide ? 4 : 2);
    // Zero dimensions are refused, as are records whose size holds fewer bytes than width x height
    // pixels need.
    if (image->pixels == nullptr || width == 0 || height == 0 || image->size < need) return false;
    out->resize(width * height * 4);
    const auto* src = static_cast<const uint8_t*>(image->pixels);
    for (size_t i = 0; i < width * height; ++i) {
        uint8_t* d = &(*out)[i * 4];
        if (wide) {
            d[0] = src[i * 4 + 2];
            d[1] = src[i * 4 + 1];
            d[2] = src[i * 4 + 0];
            d[3] = src[i * 4 + 3];
        } else {
            uint16_t p;
            std::memcpy(&p, src + i * 2, 2);
            // Each channel is widened by repeating its top bits in the freed low bits: red 31
            // gives (31 << 3) | (31 >> 2) = 248 | 7 = 255, and 0 stays 0.
            d[0] = static_cast<uint8_t>(((p >> 11) << 3) | ((p >> 11) >> 2));
            d[1] = static_cast<uint8_t>((((p >> 5) & 0x3F) << 2) | (((p >> 5) & 0x3F) >> 4));
            d[2] = static_cast<uint8_t>(((p & 0x1F) << 3) | ((p & 0x1F) >> 2));
            d[3] = 0xFF;
        }
    }
    return true;
}

bool encode(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, Sink* sink) {
    const PngEntries* lib = codec_png();
    if (lib == nullptr) return false;
    png_structp png = lib->png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = lib->png_create_info_struct(png);
    // png_jmpbuf(png), with the library's entry.
    if (info == nullptr || setjmp(*lib->png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) {
        lib->png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    lib->png_set_write_fn(png, sink, write_bytes, flush_nothing);
    lib->png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                      PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    lib->png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are written in memory order, so the record's first row becomes the top of the PNG.
        lib->png_write_row(png, const_cast<png_bytep>(&rgba[size_t{y} * width * 4]));
    }
    lib->png_write_end(png, nullptr);
    lib->png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

uint8_t hostimage_encode_png(CLumiqHal* host, const _lqDecodedImage* image, uint8_t** data, uint32_t* size) {
    if (host == nullptr || image == nullptr || data == nullptr || size == nullptr) return 0;
    std::vector<uint8_t> rgba;
    if (!rgba_rows(image, &rgba)) return 0;
    Sink sink;
    // Streams longer than 32 bits can express are refused, because the host allocator and the size
    // answer take uint32_t.
    if (!encode(rgba, image->width, image->height, &sink) || sink.bytes.size() > UINT32_MAX) return 0;
    // On any failure *data and *size keep their earlier values.
    auto* block = static_cast<uint8_t*>(host->memory_alloc(static_cast<uint32_t>(sink.bytes.size())));
    if (block == nullptr) return 0;
    std::memcpy(block, sink.bytes.data(), sink.bytes.size());
    *data = block;
    *size = static_cast<uint32_t>(sink.bytes.size());
    return 1;
}
