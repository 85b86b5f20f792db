/*
 * Serves the player's file callbacks from memory, all through one FileBytes function shared across
 * players. Open asks that function for the bytes of a name and returns a heap OpenFile with its
 * own read position. Close deletes that OpenFile.
 */
#include "support/memory_files.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "lumiq/lq_core.h"
#include "player/player.h"

namespace fixture {
namespace {

FileBytes g_bytes;

struct OpenFile {
    const std::vector<uint8_t>* data;
    size_t pos;
};

void* open_file(lqCore*, const char* name, int32_t mode) {
    // An open with mode 0 fails, and so does any open made before a source has been set.
    if (mode == 0 || !g_bytes) return nullptr;
    const std::vector<uint8_t>* data = g_bytes(name);
    return data != nullptr ? new OpenFile{data, 0} : nullptr;
}
uint32_t file_size(lqCore*, void* file) { return static_cast<uint32_t>(static_cast<OpenFile*>(file)->data->size()); }
// The offset and origin are ignored: every seek goes back to the start and reports success.
int32_t rewind_file(lqCore*, void* file, int32_t, int32_t) {
    static_cast<OpenFile*>(file)->pos = 0;
    return 1;
}
uint32_t read_file(lqCore*, void* file, uint8_t* buffer, uint32_t count) {
    auto* f = static_cast<OpenFile*>(file);
    // Each read is clamped to what remains: with 10 bytes, position 8 and count 5, the read
    // returns 2, and the next one returns 0.
    const size_t n = std::min<size_t>(count, f->data->size() - f->pos);
    if (n != 0) std::memcpy(buffer, f->data->data() + f->pos, n);
    f->pos += n;
    return static_cast<uint32_t>(n);
}
void close_file(lqCore*, void* file) { delete static_cast<OpenFile*>(file); }

}  // namespace

void serve_files_from_memory(lqCore* player, FileBytes bytes) {
    // Replaces the single source used by every player on this layer.
    g_bytes = std::move(bytes);
    PlayerCallbacks& cb = player->callbacks;
    cb.open_file = open_file;
    cb.get_file_size = file_size;
    cb.seek_file = rewind_file;
    cb.read_file = read_file;
    cb.close_file = close_file;
}

}  // namespace fixture
