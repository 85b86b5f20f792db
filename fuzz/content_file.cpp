// Whole content files as a host plays them: opened through the player API (header, inflate,
// tag loop, or the image path for data without a signature), then 30 frames of play with
// rendering into a small canvas, pointer and key input between frames, and deletion. The first
// byte chooses the host's answers: whether version 9 and later, unknown tags and unknown actions
// are let through, and whether the canvas is RGB565 or 32-bit.
#include <cstddef>
#include <cstdint>

#include "fuzz_player_host.h"

namespace {

constexpr int kFrames = 30;
// As large as lumiq-play's heap: content that nests or recurses without end must meet its limit
// in the engine, not in a heap too small to let it get that far.
constexpr uint32_t kContentHeapBytes = 64u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    FuzzHost host((data[0] & 1) != 0, (data[0] & 2) != 0);
    lqCore* player = lqCore_new(kContentHeapBytes, &host, CLumiqHal::FunctionTable());
    if (player == nullptr) return 0;
    host.own(player);
    if (px_player_open_buffer(player, data + 1, static_cast<uint32_t>(size - 1), 0) < 0) return 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        host.now += 83;
        if (px_player_process(player) < 0) break;
        const int32_t x = (frame * 7) % 48;
        const int32_t y = (frame * 5) % 32;
        px_player_mouse_move(player, x, y);
        if (frame % 5 == 0) px_player_mouse_press(player, x, y);
        if (frame % 5 == 1) px_player_mouse_release(player, x, y);
        if (frame % 7 == 3) px_player_key_down(player, 13);
        if (frame % 7 == 4) px_player_key_up(player, 13);
    }
    return 0;
}
