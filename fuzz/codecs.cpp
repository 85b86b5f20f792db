// Arbitrary bytes through the engine's own bitmap codecs. The first byte picks the decoder; for
// the signature-checked ones the signature is put in front of the rest, so the fuzzer spends its
// effort on headers and bodies. Every decoder must neither crash, hang nor over-read, and must
// hand back either a complete image of the size its header declares or nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "player/codec_fallback.h"
#include "player/codec_uc_lo.h"
#include "player/codec_vqe.h"
#include "runtime/heap.h"

namespace {

// Small enough that oversized headers fail fast, large enough for a 240 x 320 image.
constexpr size_t kHeapBytes = 8u << 20;

void check(bool condition) {
    if (!condition) std::abort();
}

void check_image(int32_t result, CodecImage* image) {
    if (result != CODEC_OK) {
        check(image->pixels == nullptr && image->palette == nullptr);
        return;
    }
    check(image->pixels != nullptr);
    size_t bytes = static_cast<size_t>(image->stride) * image->height;
    check(heap_block_usable_size(image->pixels) >= bytes);
    // Touch the last byte: a short block shows up under the sanitizer.
    volatile uint8_t last = static_cast<uint8_t*>(image->pixels)[bytes - 1];
    (void)last;
    check((image->pixel_kind == PIXEL_KIND_INDEX8) == (image->palette != nullptr));
    codec_image_release(image);
}

void check_direct(int32_t result, CodecDirectImage* image) {
    if (result != CODEC_OK) {
        check(image->pixels == nullptr);
        return;
    }
    check(heap_block_usable_size(image->pixels) >= static_cast<size_t>(image->width) * image->height * 2);
    heap_free_block(image->pixels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static void* block = std::malloc(kHeapBytes);
    if (size < 1) return 0;
    EngineHeap* heap = heap_init(block, kHeapBytes);
    check(heap != nullptr);

    uint32_t selector = data[0] % 6;
    static const char* const signatures[6] = {"VQE", "", "UCL", "LO", "UCL", "LO"};
    size_t prefix = std::strlen(signatures[selector]);
    size_t length = prefix + size - 1;
    // An exact-size copy, so any read past the stream is caught.
    uint8_t* stream = static_cast<uint8_t*>(std::malloc(length == 0 ? 1 : length));
    std::memcpy(stream, signatures[selector], prefix);
    if (size > 1) std::memcpy(stream + prefix, data + 1, size - 1);

    CodecImage image;
    CodecDirectImage direct;
    switch (selector) {
        case 0:
            check_image(vqe_decode(stream, length, heap, &image), &image);
            break;
        case 1:
            check_image(fallback_decode(stream, length, heap, &image), &image);
            break;
        case 2:
            check_image(uc_decode(stream, length, heap, &image), &image);
            break;
        case 3:
            check_image(lo_decode(stream, length, heap, &image), &image);
            break;
        case 4:
            check_direct(uc_decode_direct(stream, length, heap, &direct), &direct);
            break;
        default:
            check_direct(lo_decode_direct(stream, length, heap, &direct), &direct);
            break;
    }
    std::free(stream);
    heap_destroy(heap);
    return 0;
}
