// The definition tags through the tag loop: the input is cut into a few tags of the definition
// codes (a selector byte, a u16 length and the data each), written into an SWF file whose bytes
// after the content are the input's tail, so the own tags' after-content payloads are explored too.
// Then every defined character's bounds are taken and the tail is read as a SOUNDINFO record for
// every id, and the dictionary is torn down.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_tag_bytes.h"
#include "api/player_wiring.h"
#include "player/define_tags.h"
#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "player/tag_loop.h"
#include "runtime/heap.h"

namespace {

constexpr size_t kHeapBytes = 4u << 20;
constexpr uint32_t kMaxTags = 8;

constexpr uint16_t kCodes[] = {
    TAG_DEFINE_SHAPE,
    TAG_DEFINE_SHAPE2,
    TAG_DEFINE_SHAPE3,
    TAG_DEFINE_SHAPE4,
    TAG_OWN_SHAPE,
    TAG_OWN_SHAPE3,
    TAG_DEFINE_MORPH_SHAPE,
    TAG_DEFINE_MORPH_SHAPE2,
    TAG_DEFINE_BITS,
    TAG_DEFINE_BITS_JPEG3,
    TAG_DEFINE_BITS_LOSSLESS,
    TAG_OWN_BITMAP,
    TAG_OWN_BITMAP_AFTER_CONTENT_16,
    TAG_OWN_BITMAP_AFTER_CONTENT_50,
    TAG_DEFINE_FONT,
    TAG_DEFINE_FONT2,
    TAG_DEFINE_FONT3,
    TAG_OWN_FONT,
    TAG_OWN_FONT2,
    TAG_DEFINE_FONT_INFO,
    TAG_DEFINE_FONT_INFO2,
    TAG_DEFINE_TEXT,
    TAG_DEFINE_TEXT2,
    TAG_DEFINE_EDIT_TEXT,
    TAG_DEFINE_SOUND,
    TAG_OWN_SOUND,
    TAG_OWN_SOUND_AFTER_CONTENT,
};

void* fuzz_alloc(void*, size_t size) { return std::malloc(size == 0 ? 1 : size); }
void fuzz_free(void*, void* block) { std::free(block); }
int32_t fuzz_notify(void*, int32_t, intptr_t) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    size_t pos = 1;
    const uint32_t tag_count = 1 + data[0] % kMaxTags;

    std::vector<uint8_t> file{'F', 'W', 'S', 6, 0, 0, 0, 0, 0x00, 0, 12, 1, 0};
    std::vector<uint16_t> ids;
    for (uint32_t i = 0; i < tag_count && pos + 3 <= size; ++i) {
        const uint16_t code = kCodes[data[pos] % (sizeof kCodes / sizeof kCodes[0])];
        size_t length = static_cast<size_t>(data[pos + 1] | data[pos + 2] << 8);
        pos += 3;
        if (length > size - pos) length = size - pos;
        if (length >= 2) ids.push_back(static_cast<uint16_t>(data[pos] | data[pos + 1] << 8));
        fuzz_put_tag(file, code, data + pos, length);
        pos += length;
    }
    fuzz_put_tag(file, TAG_SHOW_FRAME, nullptr, 0);
    fuzz_put_tag(file, TAG_END, nullptr, 0);
    const auto total = static_cast<uint32_t>(file.size());
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(total >> (8 * i));
    const uint8_t* tail = data + pos;
    const size_t tail_size = size - pos;
    file.insert(file.end(), tail, tail + tail_size);

    HostSeam seam{};
    seam.memory_alloc = fuzz_alloc;
    seam.memory_free = fuzz_free;
    seam.notify = fuzz_notify;
    static uint8_t* block = static_cast<uint8_t*>(std::malloc(kHeapBytes));
    lqCore* player = player_create(nullptr, kHeapBytes, block, 1, &seam);
    if (player == nullptr) return 0;
    player_wiring_install(player);

    auto* copy = static_cast<uint8_t*>(fuzz_alloc(nullptr, file.size()));
    std::memcpy(copy, file.data(), file.size());
    StageContext* stage = stage_create_with_root(copy, static_cast<int32_t>(file.size()), 1, player);
    if (stage != nullptr) {
        player->stage = stage;
        MovieStream* stream = stage->streams;
        if (stream != nullptr) {
            stream->data_complete(stream, 1);
            movie_empty_text_definition(stream);
            for (uint16_t id : ids) {
                CharacterRecord* c = dict_lookup(stream, id);
                BoundsRect bounds;
                if (c != nullptr) character_bounds(c, &bounds, nullptr);
                if (player_is_aborted(player)) continue;
                // A SOUNDINFO over the tail: aborts the player when the id names no sound.
                bit_reader_init(&stream->cursor, tail, tail_size);
                SoundCharacter* sound = nullptr;
                SoundInfo info{};
                sound_info_read(stream, id, &sound, &info, player);
            }
        }
        stage_destroy(stage);
    }
    player_delete(player);
    return 0;
}
