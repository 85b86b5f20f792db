#include "action_movie.h"

#include <cstdint>

namespace {

void put_u16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

constexpr uint16_t kTagDoAction = 12;
constexpr uint16_t kTagShowFrame = 1;
// The long form of a tag header: its 6-bit length field holds 63 and a u32 follows.
constexpr uint16_t kLongLength = 63;
constexpr uint32_t kHeaderBytes = 8;

}  // namespace

std::vector<uint8_t> action_movie(const uint8_t* code, size_t size, uint8_t version) {
    std::vector<uint8_t> out = {'F', 'W', 'S', version, 0, 0, 0, 0};
    out.push_back(0x00);    // RECT of 0-bit fields: an empty stage
    put_u16(out, 12 << 8);  // 12 frames per second
    put_u16(out, 1);        // one frame
    put_u16(out, kTagDoAction << 6 | kLongLength);
    const uint64_t total = uint64_t{out.size()} + 4 + size + 2 + 2;
    if (total > UINT32_MAX - kHeaderBytes) return {};
    put_u32(out, static_cast<uint32_t>(size));
    out.insert(out.end(), code, code + size);
    put_u16(out, kTagShowFrame << 6);
    put_u16(out, 0);  // End
    const auto length = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    return out;
}
