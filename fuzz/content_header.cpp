// Content files as the player opens them: signature, inflate of compressed bodies through the
// host, version and length checks and the header fields, then the stage's teardown. The first
// byte chooses whether the host lets version 9 and later through, so both paths are explored.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "api/player_wiring.h"
#include "player/content_header.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"

namespace {

constexpr size_t kHeapBytes = 4u << 20;
// Host blocks above this are refused, as a device with little memory would.
constexpr size_t kHostLimit = 64u << 20;

int32_t g_notify_answer = 0;

void* fuzz_alloc(void*, size_t size) { return size > kHostLimit ? nullptr : std::malloc(size == 0 ? 1 : size); }
void fuzz_free(void*, void* block) { std::free(block); }
int32_t fuzz_notify(void*, int32_t code, intptr_t) { return code == HOST_NOTIFY_MAY_CONTINUE ? g_notify_answer : 0; }
int32_t fuzz_inflate(void*, const uint8_t* source, uint32_t source_length, uint8_t* destination, uint32_t* length) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return 0;
    z.next_in = const_cast<Bytef*>(source);
    z.avail_in = source_length;
    z.next_out = destination;
    z.avail_out = *length;
    const int rc = inflate(&z, Z_FINISH);
    *length = static_cast<uint32_t>(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    g_notify_answer = data[0] & 1;
    data += 1;
    size -= 1;

    ContentHeader h;
    content_header_read(data, size, &h);

    HostSeam seam{};
    seam.memory_alloc = fuzz_alloc;
    seam.memory_free = fuzz_free;
    seam.notify = fuzz_notify;
    seam.inflate = fuzz_inflate;
    static uint8_t* block = static_cast<uint8_t*>(std::malloc(kHeapBytes));
    lqCore* player = player_create(nullptr, kHeapBytes, block, 1, &seam);
    if (player == nullptr) return 0;
    player_wiring_install(player);
    auto* copy = static_cast<uint8_t*>(fuzz_alloc(nullptr, size));
    if (size != 0) std::memcpy(copy, data, size);
    StageContext* stage = stage_create_with_root(copy, static_cast<int32_t>(size), 1, player);
    if (stage != nullptr) {
        player->stage = stage;
        if (stage->streams != nullptr) stage->streams->data_complete(stage->streams, 1);
        stage_destroy(stage);
    }
    player_delete(player);
    return 0;
}
