// Whole content files through the header and the tag loop, with the dictionary's teardown at the
// end: tag headers, lengths, the dispatch of every code and the inline handlers. The first byte
// chooses the host's answer to notification 6 (unrecognised tags skipped or refused, version 9
// and later let through or not). ImportAssets sources are served from the same input, so nested
// imports, reuse and failed sources are explored too.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "api/player_wiring.h"
#include "player/content_header.h"
#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "player/tag_loop.h"
#include "runtime/heap.h"

namespace {

constexpr size_t kHeapBytes = 4u << 20;
constexpr size_t kHostLimit = 64u << 20;

int32_t g_notify_answer = 0;
const uint8_t* g_input = nullptr;
size_t g_input_size = 0;
// Sources served per input: a file importing itself under many URLs fans out at every level.
constexpr uint32_t kMaxImportLoads = 16;
uint32_t g_import_loads = 0;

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

// Every import URL is served the fuzz input itself.
void import_load(MovieStream* movie, const char* url, const ImportList* list, lqCore* player) {
    if (g_import_loads >= kMaxImportLoads) return;
    g_import_loads += 1;
    auto* copy = static_cast<uint8_t*>(fuzz_alloc(nullptr, g_input_size));
    if (g_input_size != 0) std::memcpy(copy, g_input, g_input_size);
    import_source_loaded(movie, list, copy, static_cast<int32_t>(g_input_size), url, nullptr, player);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    g_notify_answer = data[0] & 1;
    g_input = data + 1;
    g_input_size = size - 1;
    g_import_loads = 0;

    HostSeam seam{};
    seam.memory_alloc = fuzz_alloc;
    seam.memory_free = fuzz_free;
    seam.notify = fuzz_notify;
    seam.inflate = fuzz_inflate;
    static uint8_t* block = static_cast<uint8_t*>(std::malloc(kHeapBytes));
    lqCore* player = player_create(nullptr, kHeapBytes, block, 1, &seam);
    if (player == nullptr) return 0;
    player_wiring_install(player);
    // The production hooks, with import sources served from the input in place of a loader.
    PlayerContentHooks hooks = *player_wiring_content_hooks();
    hooks.import_load = import_load;
    player->content_hooks = &hooks;

    auto* copy = static_cast<uint8_t*>(fuzz_alloc(nullptr, g_input_size));
    if (g_input_size != 0) std::memcpy(copy, g_input, g_input_size);
    StageContext* stage = stage_create_with_root(copy, static_cast<int32_t>(g_input_size), 1, player);
    if (stage != nullptr) {
        player->stage = stage;
        if (stage->streams != nullptr) stage->streams->data_complete(stage->streams, 1);
        stage_find_export(stage, nullptr, "a");
        stage_destroy(stage);
    }
    player_delete(player);
    return 0;
}
