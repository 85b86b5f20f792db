// Arbitrary bytes as a text field's htmlText: read, written back as htmlText and plain text, laid
// out and edited. The first byte picks the field's switches and the content version (code-page or
// UTF-8 strings). Nothing may crash, hang or over-read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "player/player.h"
#include "player/stage_context.h"
#include "render/rasterizer.h"
#include "render/render_pools.h"
#include "render/stage_view.h"
#include "render/text_model.h"
#include "runtime/heap.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"

namespace {

constexpr size_t kHeapBytes = 32u << 20;

void check(bool condition) {
    if (!condition) std::abort();
}

struct World {
    World() {
        block = std::malloc(kHeapBytes);
        player = player_create(nullptr, kHeapBytes, block, 1, nullptr);
        check(player != nullptr);
        stage = stage_create(player);
        check(stage != nullptr);
        player->stage = stage;
        view = render_view_create(player, stage);
    }
    void* block;
    lqCore* player;
    StageContext* stage;
    RenderView* view;
};

// A line break only ever ends a paragraph, and every paragraph but the last has one.
bool paragraphs_well_formed(const TextModel& m) {
    text_model_settle(&m);
    for (uint32_t i = 0; i < m.paragraph_count; ++i) {
        const TextParagraph* p = m.paragraphs[i];
        const bool last = i + 1 == m.paragraph_count;
        if (!last && (p->length == 0 || !text_is_line_break(p->text[p->length - 1]))) return false;
        for (uint32_t k = 0; k + 1 < p->length; ++k) {
            if (text_is_line_break(p->text[k])) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static World world;
    lqCore* player = world.player;
    const uint8_t flags = data[0];
    version_profile_select(&player->context, (flags & 1) != 0 ? 8 : 5);
    const size_t length = size - 1;
    std::unique_ptr<char[]> text(new char[length == 0 ? 1 : length]);
    if (length != 0) std::memcpy(text.get(), data + 1, length);

    TextModel m;
    text_model_init(&m, nullptr, player);
    m.version = (flags & 1) != 0 ? 8 : 5;
    m.flags = TEXT_FLAG_HTML | ((flags & 2) ? TEXT_FLAG_CONDENSE_WHITE : 0) | ((flags & 4) ? TEXT_FLAG_WORD_WRAP : 0) |
              ((flags & 8) ? TEXT_FLAG_READ_ONLY : 0) | ((flags & 16) ? TEXT_FLAG_PASSWORD : 0);
    m.word_wrap_unit = static_cast<uint8_t>((flags >> 5) & 3);
    m.rect = BoundsRect{0, 0, 100 * 20, 50 * 20};
    text_set_html(&m, text.get(), static_cast<uint32_t>(length));
    check(paragraphs_well_formed(m));
    ScriptString* html = text_get_html(&m);
    ScriptString* plain = text_get_plain(&m);
    text_relayout(&m, nullptr, 0);
    // Write the reader's output back in: what the writer makes must read again.
    if (html != nullptr) text_set_html(&m, string_bytes(html), html->length);
    text_relayout(&m, nullptr, 0);
    const char16_t edit[] = u"x\ny";
    text_replace_range(&m, 1, 5, edit, 3);
    check(paragraphs_well_formed(m));
    // Text with no line break is put in its paragraph in place, around the paragraph's gap.
    const char16_t inside[] = u"zz";
    text_replace_range(&m, 2, 3, inside, 2);
    text_replace_range(&m, text_length(&m) / 2, text_length(&m) / 2, inside, 1);
    check(paragraphs_well_formed(m));
    text_relayout(&m, nullptr, 0);
    (void)text_char_at_field_point(&m, 300, 300);
    // Drawn into a small canvas (no host: device text itself draws nothing, the field's frame,
    // selection and caret do), at a scale and position the input picks.
    if (world.view != nullptr && world.view->rasterizer != nullptr) {
        static uint16_t pixels[64 * 64];
        const CanvasDescriptor canvas{64, 64, pixels, 128, CANVAS_FORMAT_RGB565};
        Rasterizer* r = world.view->rasterizer;
        r->quality = static_cast<uint8_t>(flags >> 6);
        if (raster_begin(r, &canvas, nullptr, 0) == 0) {
            m.flags |= TEXT_FLAG_BORDER | TEXT_FLAG_BACKGROUND;
            m.clip_method = static_cast<int8_t>(flags & 3);
            m.valign = static_cast<uint8_t>((flags >> 2) & 3);
            const int32_t scale = (flags & 0x80) != 0 ? 1 << 20 : (65536 << r->quality) / 20;
            const AffineMatrix matrix{scale, 0, 0, scale, -(int32_t{flags} << 4), int32_t{flags}};
            const TextSelection selection{1, 3, static_cast<uint8_t>(flags & 1), static_cast<uint8_t>(~flags & 1),
                                          0, 1};
            Edge* edges = nullptr;
            RasterPaint* paints = nullptr;
            const TextRenderTarget target{r, &edges, &paints, 0, nullptr};
            text_render(&m, &target, matrix, nullptr, &selection);
            rasterize_pass(r);
            edges_recycle(&edges);
            paint_nodes_free(&paints);
        }
    }
    if (html != nullptr) string_release(html);
    if (plain != nullptr) string_release(plain);
    text_model_free(&m);
    return 0;
}
