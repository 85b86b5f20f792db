// The button tags through the tag loop: a shape (id 1) and a sound (id 2) are defined first so that
// records and sound entries can name them; the input is then cut into a few tags of the button codes
// and DefineSound (a selector byte, a u16 length and the data each). Every button defined gets its
// hit bounds taken and is torn down with the dictionary.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_tag_bytes.h"
#include "api/player_wiring.h"
#include "player/button_tags.h"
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
    TAG_DEFINE_BUTTON,        TAG_DEFINE_BUTTON2,      TAG_DEFINE_BUTTON2,
    TAG_DEFINE_BUTTON_CXFORM, TAG_DEFINE_BUTTON_SOUND, TAG_DEFINE_SOUND,
};

// DefineShape id 1: bounds 0..200 x 0..100 twips (RECT with 9-bit fields), no styles, no records.
constexpr uint8_t kShape[] = {0x01, 0x00, 0x48, 0x01, 0x90, 0x00, 0x19, 0x00, 0x00, 0x00, 0x00, 0x00};
// DefineSound id 2: uncompressed mono 16-bit, two samples.
constexpr uint8_t kSound[] = {0x02, 0x00, 0x0A, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};

void* fuzz_alloc(void*, size_t size) { return std::malloc(size == 0 ? 1 : size); }
void fuzz_free(void*, void* block) { std::free(block); }
int32_t fuzz_notify(void*, int32_t, intptr_t) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    size_t pos = 1;
    const uint32_t tag_count = 1 + data[0] % kMaxTags;

    std::vector<uint8_t> file{'F', 'W', 'S', 6, 0, 0, 0, 0, 0x00, 0, 12, 1, 0};
    fuzz_put_tag(file, TAG_DEFINE_SHAPE, kShape, sizeof kShape);
    fuzz_put_tag(file, TAG_DEFINE_SOUND, kSound, sizeof kSound);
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
            AffineMatrix skewed = kMatrixIdentity;
            skewed.b = kFixed16One / 3;
            skewed.tx = -5000;
            for (uint16_t id : ids) {
                CharacterRecord* c = dict_lookup(stream, id);
                if (c == nullptr || c->type != CHARACTER_BUTTON) continue;
                auto* button = reinterpret_cast<ButtonCharacter*>(c);
                BoundsRect bounds;
                button_hit_bounds(button, kMatrixIdentity, &bounds);
                button_hit_bounds(button, skewed, &bounds);
                // What the state code does with a record: its action block must lie in the content.
                for (const ButtonCondAction* a = button->cond_actions; a != nullptr; a = a->next) {
                    if (a->length != 0 &&
                        (a->actions < stream->data || a->actions + a->length > stream->data + stream->length)) {
                        std::abort();
                    }
                }
            }
        }
        stage_destroy(stage);
    }
    player_delete(player);
    return 0;
}
