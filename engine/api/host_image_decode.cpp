#include "api/host_image_decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "player/codec_libraries.h"

namespace {

constexpr uint32_t OUTPUT_BGRA_TOP_DOWN = 1;
constexpr uint32_t OUTPUT_RGBA_BOTTOM_UP = 2;

// Sizes the pixel buffer of a width x height image with `row_bytes` per row. The answer's size
// field and the allocator are 32-bit and the answer's width and height 16-bit: anything larger is
// refused here, before anything is allocated.
bool pixel_buffer_size(uint64_t width, uint64_t height, uint64_t row_bytes, uint32_t* size) {
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return false;
    const uint64_t bytes = row_bytes * height;
    if (bytes > UINT32_MAX) return false;
    *size = static_cast<uint32_t>(bytes);
    return true;
}

void* request_pixels(const _lqImageData* request, uint32_t size) {
    if (request->allocator == nullptr) return nullptr;
    return request->allocator(request->allocator_context, size);
}

void answer(_lqDecodedImage* image, uint32_t width, uint32_t height, void* pixels, uint32_t size) {
    image->width = static_cast<uint16_t>(width);
    image->height = static_cast<uint16_t>(height);
    image->pixels = pixels;
    image->size = size;
}

inline uint16_t pack_rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

inline void store_u16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

inline uint32_t load_u16(const uint8_t* at) { return uint32_t{at[0]} | uint32_t{at[1]} << 8; }
inline uint32_t load_u32(const uint8_t* at) {
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// ---------------------------------------------------------------------------------------------
// JPEG

// libjpeg's default error handler ends the process; ours jumps back to the decode call. The
// frames between the jump and its target are libjpeg's C frames and our source callbacks, none
// of which own anything with a destructor.
struct JpegErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

void jpeg_error_exit(j_common_ptr info) { longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1); }
void jpeg_quiet(j_common_ptr, int) {}

// The source over one memory block (the tables stream, then the image data). `position` is the
// first byte not yet handed to libjpeg; it may lie beyond the end after a skip.
struct JpegMemorySource {
    jpeg_source_mgr base;
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
};

// Handed out when the data runs out: libjpeg then ends the image where the data ended (the rest
// stays grey) or fails on a marker it did not expect, instead of waiting for bytes that never
// come, which would leave the scan-line loop without progress.
const JOCTET kJpegEndOfImage[2] = {0xFF, JPEG_EOI};

// libjpeg calls this again at the start of every stream, also after a tables-only stream whose
// following image sits in the same buffer, so it must not drop buffered bytes: the buffer is set
// up when the source is switched to a block.
void jpeg_source_init(j_decompress_ptr) {}

boolean jpeg_source_fill(j_decompress_ptr d) {
    auto* src = reinterpret_cast<JpegMemorySource*>(d->src);
    if (src->position >= src->size) {
        src->base.next_input_byte = kJpegEndOfImage;
        src->base.bytes_in_buffer = sizeof kJpegEndOfImage;
        return TRUE;
    }
    src->base.next_input_byte = src->data + src->position;
    src->base.bytes_in_buffer = static_cast<size_t>(src->size - src->position);
    src->position = src->size;
    return TRUE;
}

void jpeg_source_skip(j_decompress_ptr d, long count) {
    if (count <= 0) return;
    auto* src = reinterpret_cast<JpegMemorySource*>(d->src);
    const uint64_t n = static_cast<uint64_t>(count);
    if (n > src->base.bytes_in_buffer) {
        const uint64_t rest = n - src->base.bytes_in_buffer;
        src->base.next_input_byte = nullptr;
        src->base.bytes_in_buffer = 0;
        src->position = rest > src->size - src->position ? src->size : src->position + rest;
    } else {
        src->base.next_input_byte += n;
        src->base.bytes_in_buffer -= static_cast<size_t>(n);
    }
}

void jpeg_source_term(j_decompress_ptr) {}

void jpeg_source_switch(JpegMemorySource* src, const uint8_t* data, uint32_t size) {
    src->data = data;
    src->size = size;
    src->position = 0;
    src->base.next_input_byte = nullptr;
    src->base.bytes_in_buffer = 0;
}

// libjpeg's own working memory (progressive coefficient buffers grow with the image) is capped so
// that a small stream declaring a huge progressive image fails cleanly instead of exhausting the
// machine; device-sized images need a small fraction of it.
constexpr long kJpegWorkingMemoryLimit = 256L << 20;

// Everything that must survive a longjmp lives in this record or is volatile.
struct JpegJob {
    jpeg_decompress_struct d;
    JpegErrorManager err;
    JpegMemorySource src;
};

uint8_t decode_jpeg_job(const JpegEntries* lib, JpegJob* job, const _lqImageData* request, _lqDecodedImage* image) {
    jpeg_decompress_struct* d = &job->d;
    uint8_t* volatile pixels = nullptr;
    volatile bool created = false;
    d->err = lib->jpeg_std_error(&job->err.base);
    job->err.base.error_exit = jpeg_error_exit;
    job->err.base.emit_message = jpeg_quiet;
    if (setjmp(job->err.jump) != 0) {
        if (created) lib->jpeg_destroy_decompress(d);
        if (pixels != nullptr) image->pixels = pixels;
        return 0;
    }
    lib->jpeg_CreateDecompress(d, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    created = true;
    d->mem->max_memory_to_use = kJpegWorkingMemoryLimit;
    job->src.base.init_source = jpeg_source_init;
    job->src.base.fill_input_buffer = jpeg_source_fill;
    job->src.base.skip_input_data = jpeg_source_skip;
    job->src.base.resync_to_restart = lib->jpeg_resync_to_restart;
    job->src.base.term_source = jpeg_source_term;
    d->src = &job->src.base;

    // Bitmap characters carry their tables apart from the image: either a tables stream of the
    // movie (DefineBits), or tables-only streams in front of the image inside the data.
    if (request->separate_tables != 0 && request->tables != nullptr && request->tables_size > 0) {
        jpeg_source_switch(&job->src, request->tables, request->tables_size);
        const int tables = lib->jpeg_read_header(d, FALSE);
        if (tables == JPEG_HEADER_OK) {
            lib->jpeg_abort_decompress(d);  // an image inside the tables stream: keep only its tables
        } else if (tables != JPEG_HEADER_TABLES_ONLY) {
            lib->jpeg_destroy_decompress(d);
            return 0;
        }
    }
    jpeg_source_switch(&job->src, request->data, request->size);
    // Each tables-only stream consumes its bytes, and past the end the source yields a lone EOI,
    // which libjpeg refuses as the start of a stream: the loop ends.
    int header = lib->jpeg_read_header(d, FALSE);
    while (header == JPEG_HEADER_TABLES_ONLY) header = lib->jpeg_read_header(d, FALSE);
    if (header != JPEG_HEADER_OK) {
        lib->jpeg_destroy_decompress(d);
        return 0;
    }
    const bool bgra = request->output_format == OUTPUT_BGRA_TOP_DOWN;
    d->out_color_space = bgra ? JCS_EXT_BGRA : JCS_RGB565;
    d->dither_mode = JDITHER_NONE;
    lib->jpeg_calc_output_dimensions(d);
    const uint32_t width = d->output_width;
    const uint32_t height = d->output_height;
    // RGB565 rows hold an even number of pixels, as the engine's 16-bit blits expect.
    const uint64_t row_bytes = bgra ? uint64_t{width} * 4 : (uint64_t{width} + (width & 1)) * 2;
    uint32_t size = 0;
    if (!pixel_buffer_size(width, height, row_bytes, &size)) {
        lib->jpeg_destroy_decompress(d);
        return 0;
    }
    pixels = static_cast<uint8_t*>(request_pixels(request, size));
    if (pixels == nullptr) {
        lib->jpeg_destroy_decompress(d);
        return 0;
    }
    std::memset(pixels, 0, size);
    lib->jpeg_start_decompress(d);
    while (d->output_scanline < d->output_height) {
        JSAMPROW row = pixels + static_cast<size_t>(d->output_scanline) * row_bytes;
        if (lib->jpeg_read_scanlines(d, &row, 1) != 1) {
            lib->jpeg_destroy_decompress(d);
            image->pixels = pixels;
            return 0;
        }
    }
    lib->jpeg_finish_decompress(d);
    lib->jpeg_destroy_decompress(d);
    answer(image, width, height, pixels, size);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// PNG

// libpng's simplified reader reports errors by its answer, so no jump crosses these frames. It
// expands every colour type and depth to 8-bit channels; the source's colour type decides which
// alpha the output keeps.
uint8_t decode_png_image(const _lqImageData* request, _lqDecodedImage* image) {
    const PngEntries* lib = codec_png();
    if (lib == nullptr) return 0;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (lib->png_image_begin_read_from_memory(&png, request->data, request->size) == 0) return 0;
    const uint32_t width = png.width;
    const uint32_t height = png.height;
    // The reader accepted the signature and an IHDR chunk (length 13, CRC checked) as the first
    // chunk, so the colour type is byte 25 of the data. Only colour types with an alpha channel
    // keep their alpha: palette and colour or grey images give opaque pixels, a transparency
    // chunk notwithstanding.
    const bool source_alpha = (request->data[25] & PNG_COLOR_MASK_ALPHA) != 0;
    const uint32_t format = request->output_format;
    const bool wide = format == OUTPUT_BGRA_TOP_DOWN || format == OUTPUT_RGBA_BOTTOM_UP;
    uint32_t size = 0;
    if (!pixel_buffer_size(width, height, uint64_t{width} * (wide ? 4 : 2), &size)) {
        lib->png_image_free(&png);
        return 0;
    }
    auto* pixels = static_cast<uint8_t*>(request_pixels(request, size));
    if (pixels == nullptr) {
        lib->png_image_free(&png);
        return 0;
    }
    const size_t count = size_t{width} * height;
    if (wide) {
        // Straight into the caller's block: a negative stride makes libpng write the last row
        // first, which is the bottom-up order of format 2.
        png.format = format == OUTPUT_BGRA_TOP_DOWN ? PNG_FORMAT_BGRA : PNG_FORMAT_RGBA;
        const png_int_32 stride =
            format == OUTPUT_BGRA_TOP_DOWN ? static_cast<png_int_32>(width) * 4 : -static_cast<png_int_32>(width) * 4;
        if (lib->png_image_finish_read(&png, nullptr, pixels, stride, nullptr) == 0) {
            image->pixels = pixels;
            return 0;
        }
        if (!source_alpha) {
            for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 255;
        }
        answer(image, width, height, pixels, size);
        return 1;
    }
    std::unique_ptr<uint8_t[]> rgba(new (std::nothrow) uint8_t[count * 4]);
    if (rgba == nullptr) {
        lib->png_image_free(&png);
        image->pixels = pixels;
        return 0;
    }
    png.format = PNG_FORMAT_RGBA;
    if (lib->png_image_finish_read(&png, nullptr, rgba.get(), static_cast<png_int_32>(width) * 4, nullptr) == 0) {
        image->pixels = pixels;
        return 0;
    }
    const bool keyed = source_alpha && image->colour_key_option != 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &rgba[i * 4];
        const uint16_t v = keyed && p[3] == 0 ? image->colour_key : pack_rgb565(p[0], p[1], p[2]);
        store_u16(pixels + i * 2, v);
    }
    answer(image, width, height, pixels, size);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// BMP

constexpr uint32_t kBmpFileHeaderSize = 14;
constexpr uint32_t kBmpInfoHeaderSize = 40;  // BITMAPINFOHEADER; the later versions extend it
constexpr uint32_t BMP_RGB = 0;
constexpr uint32_t BMP_BITFIELDS = 3;

// One colour channel of a packed pixel: where it sits and how to widen it to 8 bits.
struct BmpChannel {
    uint32_t mask;
    uint32_t shift;
    uint32_t max;  // largest value of the channel after the shift
};

BmpChannel bmp_channel(uint32_t mask) {
    BmpChannel c{mask, 0, 0};
    if (mask == 0) return c;
    while (((mask >> c.shift) & 1) == 0) ++c.shift;
    c.max = mask >> c.shift;
    return c;
}

inline uint32_t bmp_channel_value(const BmpChannel& c, uint32_t pixel) {
    if (c.max == 0) return 0;
    const uint64_t v = (pixel & c.mask) >> c.shift;
    return static_cast<uint32_t>((v * 255 + c.max / 2) / c.max);
}

uint8_t decode_bmp_image(const _lqImageData* request, _lqDecodedImage* image) {
    const uint8_t* data = request->data;
    const uint64_t size = request->size;
    if (size < kBmpFileHeaderSize + kBmpInfoHeaderSize) return 0;
    const uint64_t pixel_offset = load_u32(data + 10);
    const uint64_t header_size = load_u32(data + 14);
    const int32_t width = static_cast<int32_t>(load_u32(data + 18));
    const int32_t height = static_cast<int32_t>(load_u32(data + 22));
    const uint32_t depth = load_u16(data + 28);
    const uint32_t compression = load_u32(data + 30);
    const uint64_t image_size = load_u32(data + 34);
    const uint32_t colours_used = load_u32(data + 46);
    // Rows are stored bottom-up; a negative height (top-down rows) counts as no image, as does an
    // empty one.
    if (width < 1 || height < 1) return 0;
    if (header_size < kBmpInfoHeaderSize || kBmpFileHeaderSize + header_size > size) return 0;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return 0;
    const bool packed = depth == 16 || depth == 32;
    if (compression != BMP_RGB && !(compression == BMP_BITFIELDS && packed)) return 0;

    // Channel layout of packed pixels: the masks follow the 40-byte header (or are its extension);
    // without them 16-bit pixels are 5-5-5 and 32-bit pixels blue, green, red, unused.
    BmpChannel red{}, green{}, blue{};
    const uint64_t masks_end = kBmpFileHeaderSize + kBmpInfoHeaderSize + 12;
    if (compression == BMP_BITFIELDS) {
        if (masks_end > size) return 0;
        red = bmp_channel(load_u32(data + 54));
        green = bmp_channel(load_u32(data + 58));
        blue = bmp_channel(load_u32(data + 62));
    } else if (depth == 16) {
        red = bmp_channel(0x7C00);
        green = bmp_channel(0x03E0);
        blue = bmp_channel(0x001F);
    } else if (depth == 32) {
        red = bmp_channel(0x00FF0000);
        green = bmp_channel(0x0000FF00);
        blue = bmp_channel(0x000000FF);
    }

    // The pixel data starts where the file header says; it cannot overlap the headers.
    const uint64_t headers_end = compression == BMP_BITFIELDS && header_size == kBmpInfoHeaderSize
                                     ? masks_end
                                     : kBmpFileHeaderSize + header_size;
    if (pixel_offset < headers_end || pixel_offset > size) return 0;

    // Palette of indexed images: blue, green, red, unused entries between the headers and the
    // pixels; indices past its end are black.
    uint8_t palette[256][3] = {};
    if (depth <= 8) {
        uint64_t entries = colours_used != 0 ? colours_used : (1u << depth);
        if (entries > 256) entries = 256;
        const uint64_t room = (pixel_offset - headers_end) / 4;
        if (entries > room) entries = room;
        for (uint64_t i = 0; i < entries; ++i) {
            const uint8_t* e = data + headers_end + i * 4;
            palette[i][0] = e[2];
            palette[i][1] = e[1];
            palette[i][2] = e[0];
        }
    }

    // The source stride is the image-size field over the height; a field of 0 (allowed for
    // uncompressed data) means rows padded to four bytes.
    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t h = static_cast<uint64_t>(height);
    const uint64_t min_row = (w * depth + 7) / 8;
    const uint64_t stride = image_size != 0 ? image_size / h : (w * depth + 31) / 32 * 4;
    if (stride < min_row) return 0;
    if (pixel_offset + stride * (h - 1) + min_row > size) return 0;

    const bool bgra = request->output_format == OUTPUT_BGRA_TOP_DOWN;
    const uint64_t row_bytes = w * (bgra ? 4 : 2);
    uint32_t out_size = 0;
    if (!pixel_buffer_size(w, h, row_bytes, &out_size)) return 0;
    auto* pixels = static_cast<uint8_t*>(request_pixels(request, out_size));
    if (pixels == nullptr) return 0;

    for (uint64_t y = 0; y < h; ++y) {
        const uint8_t* src = data + pixel_offset + (h - 1 - y) * stride;
        uint8_t* out = pixels + y * row_bytes;
        for (uint64_t x = 0; x < w; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            if (depth <= 8) {
                const uint64_t bit = x * depth;
                const uint32_t index = (src[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
                r = palette[index][0];
                g = palette[index][1];
                b = palette[index][2];
            } else if (depth == 24) {
                const uint8_t* p = src + x * 3;
                b = p[0];
                g = p[1];
                r = p[2];
            } else {
                const uint32_t pixel = depth == 16 ? load_u16(src + x * 2) : load_u32(src + x * 4);
                r = bmp_channel_value(red, pixel);
                g = bmp_channel_value(green, pixel);
                b = bmp_channel_value(blue, pixel);
            }
            if (bgra) {
                uint8_t* o = out + x * 4;
                o[0] = static_cast<uint8_t>(b);
                o[1] = static_cast<uint8_t>(g);
                o[2] = static_cast<uint8_t>(r);
                o[3] = 255;
            } else {
                store_u16(out + x * 2, pack_rgb565(r, g, b));
            }
        }
    }
    answer(image, static_cast<uint32_t>(w), static_cast<uint32_t>(h), pixels, out_size);
    return 1;
}

bool request_usable(const _lqImageData* request, const _lqDecodedImage* image) {
    return request != nullptr && image != nullptr && request->data != nullptr;
}

}  // namespace

uint8_t hostimage_decode_jpeg(const _lqImageData* request, _lqDecodedImage* image) {
    if (!request_usable(request, image)) return 0;
    // The job is a plain record (no destructors) so that libjpeg's error jump may cross it.
    const JpegEntries* lib = codec_jpeg();
    if (lib == nullptr) return 0;
    std::unique_ptr<JpegJob> job(new (std::nothrow) JpegJob());
    if (job == nullptr) return 0;
    return decode_jpeg_job(lib, job.get(), request, image);
}

uint8_t hostimage_decode_png(const _lqImageData* request, _lqDecodedImage* image) {
    if (!request_usable(request, image)) return 0;
    return decode_png_image(request, image);
}

uint8_t hostimage_decode_bmp(const _lqImageData* request, _lqDecodedImage* image) {
    if (!request_usable(request, image)) return 0;
    return decode_bmp_image(request, image);
}

uint8_t hostimage_decode(const _lqImageData* request, _lqDecodedImage* image) {
    if (!request_usable(request, image)) return 0;
    const uint8_t* d = request->data;
    const uint32_t n = request->size;
    if (n >= 2 && d[0] == 0xFF && d[1] == 0xD8) return hostimage_decode_jpeg(request, image);
    if (n >= 4 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G')
        return hostimage_decode_png(request, image);
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return hostimage_decode_bmp(request, image);
    return 0;
}
