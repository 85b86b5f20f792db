// Laying out and drawing a 2,000-character text field with several formats, in a device font
// drawn by the platform's font provider (the program's own host text path); and a pass over an
// unchanged 2,000-character embedded-font field, drawn anew or from the outlines its last draw kept.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/host_text_device.h"
#include "lumiq/hal.h"
#include "lumiq/hal_table.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/rasterizer.h"
#include "render/render_pools.h"
#include "render/stage_view.h"
#include "render/text_model.h"
#include "render/text_font_fixture.h"
#include "runtime/version_profile.h"

namespace {

class BenchHal : public CLumiqHal {
public:
    void* memory_alloc(uint32_t size) override { return std::malloc(size); }
    void memory_free(void* block) override { std::free(block); }
    void* text_createFont(_lqHALTextFontInfo* info) override { return host_text_create_font(fonts, info); }
    void text_deleteFont(void* font) override { host_text_delete_font(fonts, font); }
    void text_getFontMetrics(void* font, int32_t* a, int32_t* d) override { host_text_font_metrics(fonts, font, a, d); }
    int32_t text_getTextWidth(void* font, _lqString* text) override { return host_text_width(fonts, font, text); }
    void text_drawText(_lqHALTextDrawInfo* info) override { host_text_draw(fonts, info, canvas.canvas()); }
    void text_drawTextCanvas(_lqHALTextDrawInfo* info, _lqCanvas* target) override {
        host_text_draw_canvas(fonts, info, target);
    }

    platform::DeviceFonts fonts;
    platform::CanvasBuffer565 canvas;
};

struct Field {
    Field() {
        block = std::malloc(kHeap);
        player = player_create(static_cast<CLumiqHal*>(&hal), kHeap, block, 1, nullptr);
        lqCore_setHAL(player, CLumiqHal::FunctionTable());
        stage = stage_create(player);
        player->stage = stage;
        view = render_view_create(player, stage);
        version_profile_select(&player->context, 8);
        hal.canvas.reset(320, 480);
        text_model_init(&model, nullptr, player);
        model.version = 8;
        model.flags = TEXT_FLAG_WORD_WRAP | TEXT_FLAG_HTML | TEXT_FLAG_BACKGROUND | TEXT_FLAG_BORDER;
        model.rect = BoundsRect{0, 0, 300 * 20, 460 * 20};
        std::string html;
        const char* const pieces[] = {
            "<font face=\"_sans\" size=\"12\">\xEA\xB0\x95\xEB\x82\xA8\xEC\x97\xAD \xEC\x9D\xB8\xEC\xB2\x9C </font>",
            "<b>Subway route </b>", "<font color=\"#CC0000\">line 2 </font>", "<i>transfer </i>",
            "<font size=\"16\">\xEC\x97\xAD </font>"};
        uint32_t chars = 0;
        for (int i = 0; chars < 2040; ++i) {
            html += pieces[i % 5];
            chars += (i % 5 == 0) ? 7 : (i % 5 == 4 ? 2 : 10);
            if (i % 12 == 11) html += "<br>";
        }
        text_set_html(&model, html.data(), static_cast<uint32_t>(html.size()));
    }
    ~Field() {
        text_model_free(&model);
        render_view_free(view);
        stage_destroy(stage);
        player_delete(player);
        std::free(block);
    }
    void dirty_all() {
        text_layout_stale(&model);
        for (uint32_t i = 0; i < model.paragraph_count; ++i) {
            model.paragraphs[i]->relayout_start = 0;
            model.paragraphs[i]->relayout_end = TEXT_RELAYOUT_CLEAN_START;
        }
    }

    static constexpr size_t kHeap = 16u << 20;
    BenchHal hal;
    void* block = nullptr;
    lqCore* player = nullptr;
    StageContext* stage = nullptr;
    RenderView* view = nullptr;
    TextModel model{};
};

void BM_TextLayout2000(benchmark::State& state) {
    Field f;
    for (auto _ : state) {
        f.dirty_all();
        text_relayout(&f.model, nullptr, 0);
        benchmark::DoNotOptimize(f.model.maxscroll);
    }
    state.counters["chars"] = text_length(&f.model);
}
BENCHMARK(BM_TextLayout2000);

// Draws the field on a 320 x 480 canvas through `m` (quality 1) once per iteration.
void draw_field(benchmark::State& state, const AffineMatrix& m) {
    Field f;
    Rasterizer* r = f.view->rasterizer;
    r->quality = 1;
    const CanvasDescriptor target{320, 480, f.hal.canvas.canvas().pixels, f.hal.canvas.canvas().stride,
                                  CANVAS_FORMAT_RGB565};
    for (auto _ : state) {
        Edge* edges = nullptr;
        RasterPaint* paints = nullptr;
        raster_begin(r, &target, nullptr, 0);
        const TextRenderTarget t{r, &edges, &paints, 0, nullptr};
        text_render(&f.model, &t, m, nullptr, nullptr);
        rasterize_pass(r);
        edges_recycle(&edges);
        paint_nodes_free(&paints);
    }
}

void BM_TextDraw2000(benchmark::State& state) {
    draw_field(state, AffineMatrix{(65536 << 1) / 20, 0, 0, (65536 << 1) / 20, 20, 20});
}
BENCHMARK(BM_TextDraw2000);

// The same field under a view turned by a quarter turn (a landscape screen): each run goes through
// a buffer of its own and is turned onto the canvas. The canvas shows the field's first 300 pixels.
void BM_TurnedTextDraw2000(benchmark::State& state) {
    draw_field(state, AffineMatrix{0, (65536 << 1) / 20, -(65536 << 1) / 20, 0, (320 - 10) << 1, 20});
}
BENCHMARK(BM_TurnedTextDraw2000);

// A screen pass over an unchanged embedded-font field, as the render traversal makes one when
// another object's dirty rectangle covers the field: range(0) = 1 lets the field add the outlines
// its last draw kept, 0 draws it anew every pass.
void BM_EmbeddedTextPass2000(benchmark::State& state) {
    Field f;
    EmbeddedFontFixture font;
    f.model.flags =
        TEXT_FLAG_WORD_WRAP | TEXT_FLAG_MULTILINE | TEXT_FLAG_BACKGROUND | TEXT_FLAG_BORDER | TEXT_FLAG_EMBEDDED_FONTS;
    f.model.default_char.style |= CHAR_STYLE_EMBEDDED;
    f.model.default_char.font = reinterpret_cast<uintptr_t>(font.font());
    f.model.default_char.size = 12 * 20;
    f.model.default_char.color[3] = 255;
    std::string text;
    while (text.size() < 2000) text += text.size() % 120 == 119 ? "\r" : "Subway route line two transfer ";
    text_set_plain(&f.model, text.data(), static_cast<uint32_t>(text.size()));
    Rasterizer* r = f.view->rasterizer;
    r->quality = 1;
    const CanvasDescriptor target{320, 480, f.hal.canvas.canvas().pixels, f.hal.canvas.canvas().stride,
                                  CANVAS_FORMAT_RGB565};
    const AffineMatrix m{(65536 << 1) / 20, 0, 0, (65536 << 1) / 20, 20, 20};
    const bool keep = state.range(0) != 0;
    Edge* edges = nullptr;
    RasterPaint* paints = nullptr;
    for (auto _ : state) {
        raster_begin(r, &target, nullptr, 0);
        const TextRenderTarget t{r, &edges, &paints, 0, nullptr};
        if (!keep || !text_render_cached(&f.model, &t, m, nullptr, nullptr)) {
            edges_recycle(&edges);
            paint_nodes_free(&paints);
            text_render(&f.model, &t, m, nullptr, nullptr);
        }
        rasterize_pass(r);
    }
    edges_recycle(&edges);
    paint_nodes_free(&paints);
}
BENCHMARK(BM_EmbeddedTextPass2000)->Arg(0)->Arg(1);

}  // namespace
