// Arbitrary bytes as a PNG block, through the chunk walk that image files and the PNG writer use.
// The walk must neither crash, hang nor over-read whatever lengths the chunks declare, and every
// chunk it yields must lie inside the block, after the one before. A pxSo chunk inserted where
// the writer puts it must be found again, between the pxSo chunks the block already held before
// and after that place, with nothing else changed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/png_chunk.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

struct Found {
    const uint8_t* data;
    uint32_t length;
};

// The sound pxSo chunks of [png, png + size) from `from` on.
std::vector<Found> pxso_chunks(const uint8_t* png, uint32_t size, uint32_t from) {
    std::vector<Found> out;
    uint32_t offset = from;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    while (png_pxso_next(png, size, &offset, &data, &length)) {
        check(data >= png + PNG_SIGNATURE_SIZE && data + length + 4 <= png + size);
        out.push_back({data, length});
    }
    return out;
}

bool same(const Found& a, const Found& b) {
    return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFF) return 0;
    const auto n = static_cast<uint32_t>(size);

    uint32_t offset = PNG_SIGNATURE_SIZE;
    uint32_t previous_end = PNG_SIGNATURE_SIZE;
    PngChunk chunk;
    while (png_chunk_next(data, n, &offset, &chunk)) {
        check(chunk.offset == previous_end);
        check(uint64_t{chunk.offset} + PNG_CHUNK_OVERHEAD + chunk.length == offset && offset <= n);
        check(chunk.data == data + chunk.offset + 8);
        (void)png_chunk_crc_ok(&chunk);
        previous_end = offset;
    }
    check(offset == previous_end);

    const int64_t at = png_pxso_insert_offset(data, n);
    if (at < 0) return 0;
    check(at >= PNG_SIGNATURE_SIZE && at + int64_t{PNG_CHUNK_OVERHEAD} <= n);
    check(std::memcmp(data + at + 4, kPngTypeIEND, 4) == 0);

    // The payload: the block's own first bytes (at most 64), so it varies with the input.
    const uint32_t payload_size = n < 64 ? n : 64;
    uint8_t head[8];
    uint8_t tail[4];
    png_pxso_frame(data, payload_size, head, tail);
    std::vector<uint8_t> out(data, data + at);
    out.insert(out.end(), head, head + 8);
    out.insert(out.end(), data, data + payload_size);
    out.insert(out.end(), tail, tail + 4);
    out.insert(out.end(), data + at, data + n);
    const auto out_size = static_cast<uint32_t>(out.size());
    const auto shift = static_cast<uint32_t>(PNG_CHUNK_OVERHEAD + payload_size);

    const auto at32 = static_cast<uint32_t>(at);
    // The chunks in front of the insertion place end exactly there.
    std::vector<Found> before = pxso_chunks(data, at32, PNG_SIGNATURE_SIZE);
    std::vector<Found> after = pxso_chunks(data, n, at32);
    std::vector<Found> now = pxso_chunks(out.data(), out_size, PNG_SIGNATURE_SIZE);
    check(now.size() == before.size() + 1 + after.size());
    for (size_t i = 0; i < before.size(); ++i) check(same(now[i], before[i]));
    check(same(now[before.size()], Found{data, payload_size}));
    for (size_t i = 0; i < after.size(); ++i) check(same(now[before.size() + 1 + i], after[i]));
    // The first IEND is still the one the block had, moved past the new chunk.
    check(png_pxso_insert_offset(out.data(), out_size) == at + shift);
    return 0;
}
