// Arbitrary bitmap characters through the decoding dispatcher, with a host that inflates with
// zlib and "decodes" images by taking their size from the data, so every path the engine owns
// (lossless layouts, the JPEG alpha plane, raw formats, the direct copies, cache release and
// redecoding) sees hostile sizes and bytes. Input: format selector, width, height, extra word,
// then the stored data. Nothing may crash, hang or over-read, and every copy that exists must be
// as large as the bitmap says.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "player/host_shims.h"
#include "lumiq/hal.h"
#include "lumiq/hal_table.h"
#include "player/bitmap_decode.h"
#include "player/player.h"
#include "runtime/heap.h"

namespace {

constexpr size_t kHeapBytes = 8u << 20;

void check(bool condition) {
    if (!condition) std::abort();
}

void* host_alloc_cb(void*, uint32_t size) { return std::malloc(size == 0 ? 1 : size); }
void host_free_cb(void*, void* block) { std::free(block); }
int32_t host_notify_cb(void*, _lqNotify code, int32_t) { return code == LQ_NOTIFY_BITMAP_OUT_OF_MEMORY ? 0 : 1; }

int32_t host_inflate_cb(lqCore*, const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* room) {
    uLongf produced = *room;
    const int rc = uncompress(destination, &produced, source, length);
    *room = static_cast<uint32_t>(produced);
    return rc == Z_OK ? 1 : 0;
}

// The first four bytes of the image data give width and height; the pixels are filled with a
// pattern in the requested format.
int32_t host_decode_cb(lqCore*, const _lqImageData* request, _lqDecodedImage* image) {
    if (request->size < 4) return 0;
    const uint32_t width = (request->data[0] | request->data[1] << 8) & 0x3FF;
    const uint32_t height = (request->data[2] | request->data[3] << 8) & 0x3FF;
    const uint32_t stride = request->output_format == 1 ? width * 4 : (width + 1) / 2 * 4;
    const uint32_t bytes = stride * height;
    if (bytes == 0) return 0;
    auto* pixels = static_cast<uint8_t*>(request->allocator(request->allocator_context, bytes));
    if (pixels == nullptr) return 0;
    std::memset(pixels, 0xC3, bytes);
    image->width = static_cast<uint16_t>(width);
    image->height = static_cast<uint16_t>(height);
    image->pixels = pixels;
    image->size = bytes;
    return 1;
}

BitmapCanvasInfo g_canvas;
bool canvas_query(lqCore*, BitmapCanvasInfo* out) {
    *out = g_canvas;
    return true;
}

void check_copies(const BitmapCharacter* b) {
    if (b->render_copy != nullptr) {
        const size_t bytes = size_t{b->stride} * b->height;
        check(bytes > 0);
        if (b->render_copy != b->data) check(heap_block_usable_size(b->render_copy) >= bytes);
        uint16_t out[4];
        bitmap_fetch_pixel_clamped(b, b->width + 5, b->height + 5, out);
        bitmap_fetch_pixel_clamped(b, -1, -1, out);
    }
    if (b->direct_copy != nullptr) {
        check(heap_block_usable_size(b->direct_copy) >= size_t{b->width} * b->height * 2);
    }
}

// The engine's own codecs (formats 6 and 16) have their own target; their large decodes would
// take most of this one's time.
const uint8_t kFormats[] = {1, 2, 3, 11, 12, 18, 50, 100, 101};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 9) return 0;
    // One player for the whole run: creating one per input costs more than the decode itself.
    // Every input frees all it allocated, so the heap starts each input empty but for the player.
    static lqCore* player = [] {
        lqCore* p = player_create(nullptr, kHeapBytes, std::malloc(kHeapBytes), 1, nullptr);
        check(p != nullptr);
        PlayerCallbacks callbacks{};
        callbacks.alloc = host_alloc_cb;
        callbacks.free = host_free_cb;
        callbacks.notify = host_notify_cb;
        callbacks.inflate = host_inflate_cb;
        callbacks.decode_image = host_decode_cb;
        host_shims_set_callbacks(p, &callbacks);
        return p;
    }();

    auto* b = static_cast<BitmapCharacter*>(heap_alloc_zeroed(player_heap(player), sizeof(BitmapCharacter)));
    check(b != nullptr);
    b->header.type = CHARACTER_BITMAP;
    b->format = kFormats[input[0] % sizeof(kFormats)];
    b->keyed = input[0] >> 7;
    b->colour_key = 0xC3C3;
    b->width = static_cast<uint16_t>(input[1] | input[2] << 8);
    b->height = static_cast<uint16_t>(input[3] | input[4] << 8);
    std::memcpy(&b->extra, input + 5, 4);
    const size_t data_size = size - 9;
    if (data_size > 0) {
        b->data = heap_alloc(player_heap(player), data_size);
        check(b->data != nullptr);
        std::memcpy(b->data, input + 9, data_size);
        b->owns_data = 1;
    }
    b->data_size = static_cast<uint32_t>(data_size);

    g_canvas = {b->width, b->height, bitmap_direct_decode_lossless, bitmap_direct_decode_lo, bitmap_direct_decode_uc};
    bitmap_decode_set_canvas_query(canvas_query);
    for (int round = 0; round < 2; ++round) {
        bitmap_decode_character(b, BITMAP_DECODE_RENDER, player);
        bitmap_decode_character(b, BITMAP_DECODE_DIRECT, player);
        check(player->runtime.abort_notify_suppressed == 0);
        check_copies(b);
        bitmap_free_pixels(b);
        player_clear_abort(player);
    }
    bitmap_decode_set_canvas_query(nullptr);
    bitmap_destroy(&b->header);
    heap_free_block(b);
    return 0;
}
