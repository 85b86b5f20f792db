/*
 * Wraps libjpeg-turbo to build JPEG fixtures and to answer the engine's image requests. The
 * encoders write RGB rows into a malloc'd memory destination, which take() copies into a vector
 * and then frees. Decoding joins tables and data into one buffer and turns libjpeg's fatal errors
 * into a longjmp back to decode. It allocates the pixels through the request's allocator.
 */
#include "support/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace jpeg_codec {
namespace {

// The base member comes first, so the jpeg_error_mgr pointer that libjpeg passes around can be
// cast back to the whole struct.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// Replaces libjpeg's default fatal handler, which exits the process, with a jump back to the
// setjmp in decode.
void error_exit(j_common_ptr info) { longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
void quiet(j_common_ptr, int) {}

void setup_compress(jpeg_compress_struct* c, int width, int height, int quality) {
    c->image_width = static_cast<JDIMENSION>(width);
    c->image_height = static_cast<JDIMENSION>(height);
    // The input colour space must be set before jpeg_set_defaults is called, because that call
    // reads it.
    c->input_components = 3;
    c->in_color_space = JCS_RGB;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, quality, TRUE);
}

void write_rows(jpeg_compress_struct* c, const std::vector<uint8_t>& rgb, int width) {
    while (c->next_scanline < c->image_height) {
        // Rows are width * 3 bytes placed back to back, and one scanline is written per call.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + size_t(c->next_scanline) * width * 3);
        jpeg_write_scanlines(c, &row, 1);
    }
}

std::vector<uint8_t> take(unsigned char* buffer, unsigned long size) {
    // libjpeg mallocs the jpeg_mem_dest buffer, so the bytes are copied out and the buffer is
    // given back with free.
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace

std::vector<uint8_t> encode(const std::vector<uint8_t>& rgb, int width, int height, int quality) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    setup_compress(&c, width, height, quality);
    jpeg_start_compress(&c, TRUE);
    write_rows(&c, rgb, width);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return take(buffer, size);
}

SplitStream encode_split(const std::vector<uint8_t>& rgb, int width, int height, int quality) {
    SplitStream out;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    setup_compress(&c, width, height, quality);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    // Emits a tables-only stream and marks the tables as already sent.
    jpeg_write_tables(&c);
    out.tables = take(buffer, size);
    // A fresh destination is needed for the image, because take() has already freed the tables
    // buffer.
    buffer = nullptr;
    size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    jpeg_suppress_tables(&c, TRUE);
    // FALSE leaves out the tables already sent, so the result is an abbreviated image.
    jpeg_start_compress(&c, FALSE);
    write_rows(&c, rgb, width);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    out.image = take(buffer, size);
    return out;
}

uint8_t decode(const _lqImageData* request, _lqDecodedImage* image) {
    if (request == nullptr || image == nullptr || request->data == nullptr || request->size < 2) return 0;
    // Tables first, then the data, as one byte sequence: libjpeg reads tables-only streams and
    // keeps their tables for the image that follows.
    std::vector<uint8_t> bytes;
    if (request->tables != nullptr && request->tables_size > 0) {
        bytes.assign(request->tables, request->tables + request->tables_size);
    }
    bytes.insert(bytes.end(), request->data, request->data + request->size);
    const bool argb = request->output_format == 1;

    jpeg_decompress_struct d;
    ErrorManager err;
    d.err = jpeg_std_error(&err.base);
    err.base.error_exit = error_exit;
    err.base.emit_message = quiet;
    jpeg_create_decompress(&d);
    // Volatile: the block must still be known after a longjmp to give it back.
    uint8_t* volatile pixels = nullptr;
    // Control lands here after a libjpeg error; a block already allocated is handed back for the
    // engine to free.
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&d);
        image->pixels = pixels;
        return 0;
    }
    jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
    int header = jpeg_read_header(&d, FALSE);
    while (header == JPEG_HEADER_TABLES_ONLY) header = jpeg_read_header(&d, FALSE);
    if (header != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&d);
        return 0;
    }
    d.out_color_space = argb ? JCS_EXT_BGRA : JCS_RGB565;
    d.dither_mode = JDITHER_NONE;
    jpeg_start_decompress(&d);
    const uint32_t width = d.output_width;
    const uint32_t height = d.output_height;
    // RGB565 rows round up to an even pixel count: width 3 gives (3 + 1) / 2 * 4 = 8 bytes, which
    // is four pixels. In BGRA, width 3 gives 12 bytes.
    const uint32_t stride = argb ? width * 4 : (width + 1) / 2 * 4;
    const uint64_t bytes_needed = uint64_t{stride} * height;
    // The width and height must fit the 16-bit image fields, and the total size must fit the
    // 32-bit allocator argument.
    if (width > 0xFFFF || height > 0xFFFF || bytes_needed > 0xFFFFFFFFu) {
        jpeg_destroy_decompress(&d);
        return 0;
    }
    pixels = static_cast<uint8_t*>(request->allocator(request->allocator_context, uint32_t(bytes_needed)));
    if (pixels == nullptr) {
        jpeg_destroy_decompress(&d);
        return 0;
    }
    // Zeroing also fills the padding pixel, which no scanline writes.
    std::memset(pixels, 0, bytes_needed);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = pixels + size_t(d.output_scanline) * stride;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    image->width = static_cast<uint16_t>(width);
    image->height = static_cast<uint16_t>(height);
    image->pixels = pixels;
    image->size = uint32_t(bytes_needed);
    return 1;
}

}  // namespace jpeg_codec
