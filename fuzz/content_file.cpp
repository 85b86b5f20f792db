// Whole content files as a host plays them: opened through the player API (header, inflate,
// tag loop, or the image path for data without a signature), then 30 frames of play with
// rendering into a small canvas, pointer and key input between frames, and deletion. The first
// byte chooses the host's answers: whether version 9 and later, unknown tags and unknown actions
// are let through, and whether the canvas is RGB565 or 32-bit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "api/host_image_decode.h"
#include "api/host_zlib.h"
#include "lumiq/player_api.h"

namespace {

constexpr uint32_t kHeapBytes = 4u << 20;
// Host blocks above this are refused, as a device with little memory would.
constexpr uint32_t kHostLimit = 64u << 20;
constexpr int kFrames = 30;

class FuzzHost : public CLumiqHal {
public:
    FuzzHost(bool lets_through, bool argb32) : lets_through_(lets_through), argb32_(argb32) {}
    ~FuzzHost() override { DeleteEngine(); }
    void own(lqCore* player) { m_engine = player; }

    uint32_t time_getTime() override { return now; }
    void* memory_alloc(uint32_t size) override { return size > kHostLimit ? nullptr : std::malloc(size == 0 ? 1 : size); }
    void memory_free(void* block) override { std::free(block); }
    void canvas_get(_lqCanvas* c) override {
        *c = argb32_ ? _lqCanvas{48, 32, pixels32_.data(), 48 * 4, LQ_CANVAS_32BIT}
                     : _lqCanvas{48, 32, pixels16_.data(), 48 * 2, LQ_CANVAS_RGB565};
    }
    void canvas_refresh(const _lqRect*) override {}
    uint8_t compression_decodeZlib(const uint8_t* source, uint32_t source_length, uint8_t* destination,
                                   uint32_t* length) override {
        return hostzlib_inflate(this, source, source_length, destination, length);
    }
    uint8_t compression_decodeImage(const _lqImageData* request, _lqDecodedImage* image) override {
        return hostimage_decode(request, image);
    }
    int32_t misc_notify(_lqNotify code) override { return code == LQ_NOTIFY_MAY_CONTINUE && lets_through_ ? 1 : 0; }

    uint32_t now = 1000;

private:
    bool lets_through_;
    bool argb32_;
    std::vector<uint16_t> pixels16_ = std::vector<uint16_t>(48 * 32);
    std::vector<uint32_t> pixels32_ = std::vector<uint32_t>(48 * 32);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    FuzzHost host((data[0] & 1) != 0, (data[0] & 2) != 0);
    lqCore* player = lqCore_new(kHeapBytes, &host, CLumiqHal::FunctionTable());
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
