// Timelines through the placement, action and frame tags: the input after three control bytes is
// the tag list of a root timeline, wrapped in a small SWF header. Every DefineSprite body found is
// then read as its first instantiation would (bodies define further sprites, so this repeats),
// and the frames are looked up by number and label. Control bytes: content version, declared
// frame count, load kind (bit 0: asset movie, whose init actions run while loading).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "api/player_wiring.h"
#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "player/tag_loop.h"

namespace {

constexpr size_t kHeapBytes = 4u << 20;
constexpr size_t kHostLimit = 64u << 20;
// Header: signature, version, u32 length, an empty RECT byte, frame rate, frame count.
constexpr size_t kHeaderSize = 13;
// Sprite bodies read per input; each read may define more sprites.
constexpr uint32_t kMaxBodyReads = 64;

void* fuzz_alloc(void*, size_t size) { return size > kHostLimit ? nullptr : std::malloc(size == 0 ? 1 : size); }
void fuzz_free(void*, void* block) { std::free(block); }
int32_t fuzz_notify(void*, int32_t code, intptr_t) { return code == HOST_NOTIFY_MAY_CONTINUE ? 1 : 0; }

SpriteDefinition* next_unread_sprite(MovieStream* stream) {
    for (void* head : stream->dictionary) {
        for (auto* c = static_cast<CharacterRecord*>(head); c != nullptr; c = c->next) {
            if (c->type != CHARACTER_SPRITE) continue;
            auto* s = reinterpret_cast<SpriteDefinition*>(c);
            if (s->body != nullptr) return s;
        }
    }
    return nullptr;
}

void look_up_frames(const SpriteDefinition* s) {
    static const char* const kTexts[] = {"1", "0", "3abc", "a", "A", " -2", "99999999999"};
    for (const char* text : kTexts) {
        frame_find(s, text, 0);
        frame_find(s, text, 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20)) return 0;
    const size_t tags = size - 3;
    const size_t total = kHeaderSize + tags;
    auto* file = static_cast<uint8_t*>(fuzz_alloc(nullptr, total));
    if (file == nullptr) return 0;
    const uint8_t header[kHeaderSize] = {'F',
                                         'W',
                                         'S',
                                         data[0],
                                         static_cast<uint8_t>(total),
                                         static_cast<uint8_t>(total >> 8),
                                         static_cast<uint8_t>(total >> 16),
                                         static_cast<uint8_t>(total >> 24),
                                         0x00,
                                         0x00,
                                         0x0C,
                                         data[1],
                                         0x00};
    std::memcpy(file, header, kHeaderSize);
    if (tags != 0) std::memcpy(file + kHeaderSize, data + 3, tags);

    HostSeam seam{};
    seam.memory_alloc = fuzz_alloc;
    seam.memory_free = fuzz_free;
    seam.notify = fuzz_notify;
    static uint8_t* block = static_cast<uint8_t*>(std::malloc(kHeapBytes));
    lqCore* player = player_create(nullptr, kHeapBytes, block, 1, &seam);
    if (player == nullptr) {
        fuzz_free(nullptr, file);
        return 0;
    }
    player_wiring_install(player);

    StageContext* stage = stage_create_with_root(file, static_cast<int32_t>(total), 1, player);
    if (stage != nullptr) {
        player->stage = stage;
        MovieStream* stream = stage->streams;
        if (stream != nullptr) {
            stream->load_kind = (data[2] & 1) != 0 ? MOVIE_LOAD_ASSET : MOVIE_LOAD_MAIN;
            stream->data_complete(stream, 1);
            for (uint32_t i = 0; i < kMaxBodyReads && !player_is_aborted(player); ++i) {
                SpriteDefinition* s = next_unread_sprite(stream);
                if (s == nullptr) break;
                sprite_read_body(s, player);
                look_up_frames(s);
            }
            if (stream->root_sprite != nullptr) look_up_frames(stream->root_sprite);
            movie_empty_sprite_definition(stream);
        }
        stage_destroy(stage);
    }
    player_delete(player);
    return 0;
}
