// The host's image decoders (JPEG, PNG, BMP by signature) and its one-shot zlib inflate on
// arbitrary bytes. The first byte picks the output format and the tables handling; the rest is
// the data. The allocator refuses blocks beyond an engine heap's size, as the engine's does.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "api/host_image_decode.h"
#include "api/host_zlib.h"

namespace {

constexpr uint32_t kMaxBlock = 16u << 20;

void* fuzz_alloc(void* context, uint32_t size) {
    if (size > kMaxBlock) return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    *static_cast<void**>(context) = block;
    return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    ++data;
    --size;
    void* block = nullptr;
    _lqImageData request{};
    request.output_format = control & 3;
    request.data = data;
    request.size = static_cast<uint32_t>(size);
    request.separate_tables = (control >> 2) & 1;
    request.allocator_context = &block;
    request.allocator = fuzz_alloc;
    _lqDecodedImage image{};
    image.colour_key_option = (control >> 3) & 1;
    image.colour_key = 0xF81F;
    if (hostimage_decode(&request, &image) == 1) {
        // Touch every byte the answer claims, so that a wrong size shows.
        volatile uint8_t sum = 0;
        const auto* p = static_cast<const uint8_t*>(image.pixels);
        for (uint32_t i = 0; i < image.size; ++i) sum = sum + p[i];
    }
    std::free(block);

    static uint8_t out[1 << 16];
    uint32_t length = (control >> 4) == 0 ? sizeof out : (uint32_t{control} >> 4) * 997u;
    hostzlib_inflate(nullptr, data, static_cast<uint32_t>(size), out, &length);
    return 0;
}
