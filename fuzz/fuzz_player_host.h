// The host of the fuzz targets that play content through the player API: memory from the C
// heap with a ceiling, a clock the target advances, a 48 x 32 canvas (RGB565 or 32-bit), the
// host-side zlib and image decoders, traces dropped, and a chosen answer to the engine's
// questions (whether version 9 and later, unknown tags and unknown actions are let through).
#pragma once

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

class FuzzHost : public CLumiqHal {
public:
    FuzzHost(bool lets_through, bool argb32) : lets_through_(lets_through), argb32_(argb32) {}
    ~FuzzHost() override { DeleteEngine(); }
    void own(lqCore* player) { m_engine = player; }

    uint32_t time_getTime() override { return now; }
    void* memory_alloc(uint32_t size) override {
        return size > kHostLimit ? nullptr : std::malloc(size == 0 ? 1 : size);
    }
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

// Opens `movie` on a new player of this host and plays its first frame.
inline void play_first_frame(const std::vector<uint8_t>& movie, bool lets_through, bool argb32) {
    FuzzHost host(lets_through, argb32);
    lqCore* player = lqCore_new(kHeapBytes, &host, CLumiqHal::FunctionTable());
    if (player == nullptr) return;
    host.own(player);
    if (px_player_open_buffer(player, movie.data(), static_cast<uint32_t>(movie.size()), 1) == PX_OK) {
        px_player_process(player);
    }
}

}  // namespace
