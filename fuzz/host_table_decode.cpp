// Image decoding and inflate as the engine reaches them: through a player's host shims, the host
// function table and the production host class, with the pixel buffer from the engine's heap.
// The first byte picks the output format, the tables handling and the colour key; the rest is the
// data.
#include <cstdint>
#include <cstring>

#include "player/host_shims.h"
#include "lumiq/hal_win32.h"
#include "lumiq/lq_core.h"
#include "platform/headless/headless_platform.h"
#include "player/player.h"
#include "runtime/heap.h"

namespace {

platform::HeadlessPlatform* g_platform = nullptr;
CLumiqHalWin32* g_host = nullptr;
lqCore* g_player = nullptr;

intptr_t ignore_messages(void*, platform::WindowHandle, uint32_t, uintptr_t, intptr_t) { return 0; }

void* engine_alloc(void* context, uint32_t size) {
    return heap_alloc(player_heap(static_cast<lqCore*>(context)), size);
}

}  // namespace

// The platform, host and player are made once, so they are not taken for leaks of an input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_platform = new platform::HeadlessPlatform();
    const platform::WindowHandle window =
        g_platform->windows().create_window(platform::WindowParams{u"fuzz", 16, 16, ignore_messages, nullptr});
    const _lqRect canvas{0, 0, 16, 16};
    g_host = new CLumiqHalWin32(g_platform->platform(), window, &canvas, 24u << 20, 24u << 20);
    g_player = lqCore_new(24u << 20, g_host, CLumiqHal::FunctionTable());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || g_player == nullptr) return 0;
    const uint8_t control = data[0];
    ++data;
    --size;
    _lqImageData request{};
    request.output_format = control & 3;
    request.data = data;
    request.size = static_cast<uint32_t>(size);
    request.separate_tables = (control >> 2) & 1;
    request.allocator_context = g_player;
    request.allocator = engine_alloc;
    _lqDecodedImage image{};
    image.colour_key_option = (control >> 3) & 1;
    image.colour_key = 0xF81F;
    if (host_decode_image(g_player, &request, &image) != 0) {
        // Touch every byte the answer claims, so that a wrong size shows.
        volatile uint8_t sum = 0;
        const auto* p = static_cast<const uint8_t*>(image.pixels);
        for (uint32_t i = 0; i < image.size; ++i) sum = sum + p[i];
    }
    heap_free_block(image.pixels);

    uint8_t* out = static_cast<uint8_t*>(heap_alloc(player_heap(g_player), 1u << 16));
    if (out != nullptr) {
        uint32_t length = (control >> 4) == 0 ? (1u << 16) : (uint32_t{control} >> 4) * 997u;
        host_inflate(g_player, data, static_cast<uint32_t>(size), out, &length);
        heap_free_block(out);
    }
    return 0;
}
