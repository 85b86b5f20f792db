// The render traversal over content-defined characters: the input is cut into a few definition
// tags (shapes, morph shapes, bitmaps, fonts, static texts; a selector byte, a u16 length and the
// data each), the content is opened, and every defined character is placed on a small canvas, the
// first as a clip-depth mask, the second masked by the third, the last cached as a bitmap and the
// one before it under a scroll rectangle, with matrices, morph ratios and the rectangle taken from
// the input's tail. Two frames are rendered: one whole, one after a move.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_tag_bytes.h"
#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "player/tag_loop.h"
#include "render/bitmap_cache.h"
#include "render/display_list.h"
#include "render/drawing_state.h"
#include "render/render_tables.h"
#include "render/stage_view.h"

namespace {

constexpr size_t kHeapBytes = 8u << 20;
constexpr uint32_t kMaxTags = 6;
constexpr int32_t kCanvas = 48;

constexpr uint16_t kCodes[] = {
    TAG_DEFINE_SHAPE,        TAG_DEFINE_SHAPE3,        TAG_DEFINE_SHAPE4,         TAG_DEFINE_MORPH_SHAPE,
    TAG_DEFINE_MORPH_SHAPE2, TAG_DEFINE_BITS_LOSSLESS, TAG_DEFINE_BITS_LOSSLESS2, TAG_DEFINE_FONT,
    TAG_DEFINE_FONT3,        TAG_DEFINE_TEXT,          TAG_DEFINE_TEXT2,
};

void* fuzz_alloc(void*, size_t size) { return std::malloc(size == 0 ? 1 : size); }
void fuzz_free(void*, void* block) { std::free(block); }
int32_t fuzz_notify(void*, int32_t, intptr_t) { return 1; }

int32_t read32(const uint8_t* tail, size_t tail_size, size_t* at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= static_cast<uint32_t>(*at < tail_size ? tail[*at] : 0) << (8 * i);
        *at += 1;
    }
    return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    const uint8_t quality = data[0] % 3;
    const uint32_t tag_count = 1 + data[1] % kMaxTags;
    size_t pos = 2;
    // 48 x 48 pixel stage.
    std::vector<uint8_t> file{'F', 'W', 'S', 8, 0, 0, 0, 0, 0x60, 0x00, 0x1E, 0x00, 0x00, 0x1E, 0x00, 0, 12, 1, 0};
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

    HostSeam seam{};
    seam.memory_alloc = fuzz_alloc;
    seam.memory_free = fuzz_free;
    seam.notify = fuzz_notify;
    static uint8_t* block = static_cast<uint8_t*>(std::malloc(kHeapBytes));
    lqCore* player = player_create(nullptr, kHeapBytes, block, 1, &seam);
    if (player == nullptr) return 0;
    PlayerContentHooks hooks{};
    tag_loop_fill_content_hooks(&hooks);
    hooks.root_sprite_create = sprite_root_create;
    player->content_hooks = &hooks;
    render_install_draw_tables();

    auto* copy = static_cast<uint8_t*>(fuzz_alloc(nullptr, file.size()));
    std::memcpy(copy, file.data(), file.size());
    StageContext* stage = stage_create_with_root(copy, static_cast<int32_t>(file.size()), 1, player);
    if (stage != nullptr) {
        player->stage = stage;
        MovieStream* stream = stage->streams;
        if (stream != nullptr) stream->data_complete(stream, 1);
        RenderView* view =
            stream != nullptr && !player_is_aborted(player) ? render_view_create(player, stage) : nullptr;
        if (view != nullptr) {
            static uint16_t pixels[kCanvas * kCanvas];
            render_view_set_quality(view, quality);
            view->canvas_mode = 0x11;
            const CanvasDescriptor canvas{kCanvas, kCanvas, pixels, kCanvas * 2, CANVAS_FORMAT_RGB565};
            render_view_set_canvas(view, &canvas);
            size_t at = 0;
            std::vector<DisplayObject*> placed;
            uint32_t depth = 1;
            for (uint16_t id : ids) {
                PlaceCommand cmd{};
                cmd.flags = PLACE_HAS_CHARACTER | PLACE_HAS_MATRIX;
                cmd.character = dict_lookup(stream, id);
                if (cmd.character == nullptr || cmd.character->type == CHARACTER_SPRITE) continue;
                cmd.depth = depth++;
                cmd.matrix = AffineMatrix{read32(tail, tail_size, &at), read32(tail, tail_size, &at),
                                          read32(tail, tail_size, &at), read32(tail, tail_size, &at),
                                          read32(tail, tail_size, &at), read32(tail, tail_size, &at)};
                cmd.cxform = kCxFormNeutral;
                cmd.ratio = static_cast<uint16_t>(read32(tail, tail_size, &at));
                cmd.clip_depth = placed.empty() ? 2 : 0;
                DisplayObject* obj = display_place(view->root, DISPLAY_FRAME_SCRIPT, &cmd, 0, nullptr, player);
                if (obj != nullptr) placed.push_back(obj);
            }
            if (placed.size() >= 3) display_set_mask(placed[1], placed[2]);
            // The last instance cached as a bitmap, the one before under a scroll rectangle.
            if (!placed.empty()) bitmap_cache_request(placed.back(), 1);
            if (placed.size() >= 2) {
                const BoundsRect scroll{read32(tail, tail_size, &at), read32(tail, tail_size, &at),
                                        read32(tail, tail_size, &at), read32(tail, tail_size, &at)};
                display_set_scroll_rect(placed[placed.size() - 2], &scroll);
            }
            BoundsRect report;
            render_view_render_frame(view, &report);
            if (!placed.empty() && !player_is_aborted(player)) {
                // Moved a little; a translation at the edge of the range wraps rather than overflows.
                int32_t& tx = placed.back()->matrix.tx;
                tx = static_cast<int32_t>(static_cast<uint32_t>(tx) + 37u);
                display_invalidate(placed.back());
                render_view_render_frame(view, &report);
            }
            render_view_free(view);
        }
        stage_destroy(stage);
    }
    player_delete(player);
    return 0;
}
