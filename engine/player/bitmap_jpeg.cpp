#include "player/bitmap_jpeg.h"

#include <cstring>

#include "player/host_shims.h"
#include "lumiq/hal.h"
#include "player/player.h"
#include "runtime/heap.h"
#include "runtime/host_seam.h"
#include "runtime/work_meter.h"

namespace {

// Output formats of the image request.
constexpr uint32_t JPEG_OUTPUT_RGB565 = 0;
constexpr uint32_t JPEG_OUTPUT_ARGB32 = 1;

// The host allocates the decoded pixels in the engine heap, so they can become the render copy.
void* jpeg_pixel_alloc(void* context, uint32_t size) {
    if (size == 0) return nullptr;
    return heap_alloc(static_cast<EngineHeap*>(context), size);
}

// Asks the host to decode; on success the bitmap's render copy, size, stride and pixel kind are
// set and true is returned. The host's answer is outside input: a pixel block smaller than the
// image it describes is refused rather than read past.
bool decode_through_host(const uint8_t* data, uint32_t size, uint32_t output_format, const uint8_t* tables,
                         uint32_t tables_size, BitmapCharacter* bitmap, lqCore* player) {
    _lqImageData request{};
    request.output_format = output_format;
    request.data = data;
    request.size = size;
    request.separate_tables = 1;  // a bitmap character's stream, not an image file
    request.tables = tables;
    request.tables_size = tables != nullptr ? tables_size : 0;
    request.allocator_context = player_heap(player);
    request.allocator = jpeg_pixel_alloc;
    _lqDecodedImage image{};
    image.format = output_format;
    image.pixels = nullptr;

    const int32_t ok = host_seam_decode_image(&player->host, &request, &image);
    if (ok == 0 || image.pixels == nullptr) {
        heap_free_block(image.pixels);
        return false;
    }
    const uint8_t kind = image.format == JPEG_OUTPUT_ARGB32 ? PIXEL_KIND_ARGB32 : PIXEL_KIND_RGB565;
    const uint32_t width = image.width;
    const uint32_t height = image.height;
    const uint32_t stride = kind == PIXEL_KIND_ARGB32 ? width * 4 : (width + 1) / 2 * 2 * 2;
    if (width == 0 || height == 0 || heap_block_usable_size(image.pixels) < uint64_t{stride} * height) {
        heap_free_block(image.pixels);
        return false;
    }
    bitmap->width = static_cast<uint16_t>(width);
    bitmap->height = static_cast<uint16_t>(height);
    bitmap->pixel_kind = kind;
    bitmap->palette = nullptr;
    bitmap->stride = stride;
    bitmap->render_copy = image.pixels;
    return true;
}

// Applies the zlib alpha plane that follows the JPEG part: one byte per pixel, row-major. Colours
// are lowered to the alpha so the copy stays premultiplied. Pixels the plane does not reach (a
// short stream) stay opaque; a plane the host cannot inflate leaves the copy without alpha.
// False once `meter` ended the walk of the rows, the pixels then half done.
bool apply_alpha_plane(const uint8_t* plane, uint32_t plane_size, BitmapCharacter* bitmap, lqCore* player,
                       WorkMeter* meter) {
    const uint32_t width = bitmap->width;
    const uint32_t height = bitmap->height;
    const size_t count = size_t{width} * height;
    // The render copy is already this bitmap's: a purge while the buffer is found must skip it.
    ++bitmap->lock_count;
    auto* alpha = static_cast<uint8_t*>(heap_alloc(player_heap(player), count));
    --bitmap->lock_count;
    if (alpha == nullptr) {
        bitmap->has_alpha = 0;
        return true;
    }
    std::memset(alpha, 255, count);
    uint32_t produced = static_cast<uint32_t>(count);
    if (plane_size == 0 || host_seam_inflate(&player->host, plane, plane_size, alpha, &produced) == 0) {
        heap_free_block(alpha);
        bitmap->has_alpha = 0;
        return true;
    }
    auto* pixels = static_cast<uint8_t*>(bitmap->render_copy);
    const size_t row_steps = 1 + width / WorkMeter::kPassBytesPerStep;
    for (uint32_t y = 0; y < height; ++y) {
        if (meter != nullptr && !meter->step(row_steps)) {
            heap_free_block(alpha);
            return false;
        }
        uint8_t* row = pixels + size_t{y} * bitmap->stride;
        const uint8_t* a = alpha + size_t{y} * width;
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = row + size_t{x} * 4;
            const uint8_t v = a[x];
            p[3] = v;
            for (int c = 0; c < 3; ++c) {
                if (p[c] > v) p[c] = v;
            }
        }
    }
    heap_free_block(alpha);
    return true;
}

}  // namespace

void jpeg_decode(uint8_t* data, uint32_t size, bool with_alpha, uint32_t alpha_offset, BitmapCharacter* bitmap,
                 lqCore* player, WorkMeter* meter) {
    if (data == nullptr) return;
    // The JPEG part cannot extend past the data.
    if (with_alpha && alpha_offset > size) return;
    if (size >= 4 && data[0] == 0xFF && data[1] == 0xD9 && data[2] == 0xFF && data[3] == 0xD8) {
        data[1] = 0xD8;
        data[3] = 0xD9;
    }
    const uint32_t jpeg_size = with_alpha ? alpha_offset : size;
    const uint32_t format = with_alpha ? JPEG_OUTPUT_ARGB32 : JPEG_OUTPUT_RGB565;
    if (!decode_through_host(data, jpeg_size, format, nullptr, 0, bitmap, player)) return;
    bitmap->has_alpha = with_alpha ? 1 : 0;
    // Alpha goes into 32-bit pixels only; a host that answered RGB565 keeps the image opaque.
    if (with_alpha) {
        if (bitmap->pixel_kind == PIXEL_KIND_ARGB32) {
            if (!apply_alpha_plane(data + alpha_offset, size - alpha_offset, bitmap, player, meter)) {
                heap_free_block(bitmap->render_copy);
                bitmap->render_copy = nullptr;
            }
        } else {
            bitmap->has_alpha = 0;
        }
    }
}

void jpeg_decode_shared_tables(const uint8_t* data, uint32_t size, const uint8_t* tables, uint32_t tables_size,
                               BitmapCharacter* bitmap, lqCore* player) {
    if (data == nullptr) return;
    if (!decode_through_host(data, size, JPEG_OUTPUT_RGB565, tables, tables_size, bitmap, player)) return;
    bitmap->has_alpha = 0;
}
