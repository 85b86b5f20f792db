// One full redraw of a busy frame at 480 x 640 on an RGB565 canvas (the phone's screen, quality 2):
// a few hundred shapes with solid, linear and radial gradient fills and strokes, and a bitmap fill
// in the background. Each iteration marks the whole view for redraw, so the shapes' edges are
// rebuilt from their records as well as rasterized.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "player/tag_loop.h"
#include "render/display_list.h"
#include "render/render_tables.h"
#include "render/stage_view.h"
#include "runtime/heap.h"
#include "support/fake_host.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"

namespace {

using fixture::GradientStop;
using fixture::Rgba;
using fixture::ShapeWriter;
using fixture::SwfMatrix;
using fixture::TagWriter;
using fixture::TwipsRect;

constexpr int32_t kWidth = 480;
constexpr int32_t kHeight = 640;
constexpr int32_t kShapes = 300;
constexpr int32_t kPx = 20;

SpriteDefinition* root_sprite(MovieStream* stream, uint16_t frame_count, lqCore*) {
    auto* s = static_cast<SpriteDefinition*>(heap_alloc_zeroed(stream->heap, sizeof(SpriteDefinition)));
    if (s == nullptr) return nullptr;
    s->header.type = CHARACTER_SPRITE;
    s->header.owner = stream;
    s->frame_count = frame_count;
    dict_add(stream, &s->header);
    return s;
}

SwfMatrix gradient_box(int32_t size_px, int32_t cx_px, int32_t cy_px) {
    SwfMatrix m;
    m.has_scale = true;
    m.scale_x = m.scale_y = 0x10000 * size_px * kPx / 32768;
    m.translate_x = cx_px * kPx;
    m.translate_y = cy_px * kPx;
    return m;
}

TagWriter busy_content() {
    TagWriter t(8);
    // Background: a 32 x 32 bitmap tiled over the whole stage.
    std::vector<Rgba> px;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            px.push_back(Rgba{static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 8), 128, 255});
    t.tag(TAG_DEFINE_BITS_LOSSLESS2, fixture::define_bits_lossless2(1, 32, 32, px));
    ShapeWriter bg;
    SwfMatrix tile;
    tile.has_scale = true;
    tile.scale_x = tile.scale_y = kPx << 16;
    bg.bitmap(0x40, 1, tile).select(0, 1, 0, 0, 0).rect(0, 0, kWidth * kPx, kHeight * kPx);
    t.tag(TAG_DEFINE_SHAPE3, bg.define_shape3(2, TwipsRect{0, kWidth * kPx, 0, kHeight * kPx}));
    // Three kinds of small shapes, 40 pixels across.
    ShapeWriter solid, linear, radial;
    solid.solid(Rgba{200, 60, 30, 200}).line_style(2 * kPx, Rgba{0, 0, 0, 255});
    solid.select(0, 1, 1, 0, 0).circle(20 * kPx, 20 * kPx, 18 * kPx);
    linear.gradient(0x10, gradient_box(40, 20, 20),
                    {GradientStop{0, Rgba{255, 0, 0, 255}}, GradientStop{255, Rgba{0, 0, 255, 255}}});
    linear.select(0, 1, 0, 0, 0).rect(0, 0, 40 * kPx, 30 * kPx);
    radial.gradient(0x12, gradient_box(40, 20, 20),
                    {GradientStop{0, Rgba{255, 255, 0, 255}}, GradientStop{255, Rgba{0, 90, 0, 180}}});
    radial.select(0, 1, 0, 0, 0).circle(20 * kPx, 20 * kPx, 20 * kPx);
    const TwipsRect box{0, 40 * kPx, 0, 40 * kPx};
    t.tag(TAG_DEFINE_SHAPE3, solid.define_shape3(3, box));
    t.tag(TAG_DEFINE_SHAPE3, linear.define_shape3(4, box));
    t.tag(TAG_DEFINE_SHAPE3, radial.define_shape3(5, box));
    return t;
}

struct Frame {
    FakeHost host;
    std::vector<uint8_t> block = std::vector<uint8_t>(48u << 20);
    std::vector<uint16_t> canvas = std::vector<uint16_t>(static_cast<size_t>(kWidth) * kHeight);
    PlayerContentHooks hooks{};
    lqCore* player = nullptr;
    RenderView* view = nullptr;

    bool open() {
        player = player_create(nullptr, block.size(), block.data(), 1, host.seam());
        if (player == nullptr) return false;
        tag_loop_fill_content_hooks(&hooks);
        hooks.root_sprite_create = root_sprite;
        player->content_hooks = &hooks;
        render_install_draw_tables();
        fixture::SwfHeader h;
        h.version = 8;
        h.frame = TwipsRect{0, kWidth * kPx, 0, kHeight * kPx};
        fixture::SwfWriter w(h);
        w.raw(busy_content().bytes());
        w.show_frame().end();
        const std::vector<uint8_t> file = w.finish();
        auto* data = static_cast<uint8_t*>(host.seam()->memory_alloc(host.seam()->context, file.size()));
        std::memcpy(data, file.data(), file.size());
        StageContext* stage = stage_create_with_root(data, static_cast<int32_t>(file.size()), 1, player);
        if (stage == nullptr) return false;
        player->stage = stage;
        stage->streams->data_complete(stage->streams, 1);
        view = render_view_create(player, stage);
        if (view == nullptr) return false;
        render_view_set_quality(view, 2);
        view->canvas_mode = 0x11;
        const CanvasDescriptor c{kWidth, kHeight, canvas.data(), kWidth * 2, CANVAS_FORMAT_RGB565};
        render_view_set_canvas(view, &c);
        place(2, 1, 0, 0);
        std::mt19937 rng(7);
        for (int32_t i = 0; i < kShapes; ++i) {
            place(static_cast<uint16_t>(3 + i % 3), static_cast<uint32_t>(2 + i),
                  static_cast<int32_t>(rng() % (kWidth - 40)), static_cast<int32_t>(rng() % (kHeight - 40)));
        }
        return !player_is_aborted(player);
    }

    void place(uint16_t id, uint32_t depth, int32_t x, int32_t y) {
        PlaceCommand cmd{};
        cmd.flags = PLACE_HAS_CHARACTER | PLACE_HAS_MATRIX;
        cmd.character = dict_lookup(player->stage->streams, id);
        cmd.depth = depth;
        cmd.matrix = AffineMatrix{kFixed16One, 0, 0, kFixed16One, x * kPx, y * kPx};
        cmd.cxform = kCxFormNeutral;
        display_place(view->root, DISPLAY_FRAME_SCRIPT, &cmd, 0, nullptr, player);
    }

    ~Frame() {
        if (view != nullptr) render_view_free(view);
        if (player != nullptr) {
            if (player->stage != nullptr) stage_destroy(player->stage);
            player_delete(player);
        }
    }
};

void BM_FullRedrawBusyFrame(benchmark::State& state) {
    Frame frame;
    if (!frame.open()) {
        state.SkipWithError("content could not be opened");
        return;
    }
    for (auto _ : state) {
        frame.view->full_redraw = 1;
        display_invalidate(frame.view->root);
        BoundsRect report;
        benchmark::DoNotOptimize(render_view_render_frame(frame.view, &report));
        benchmark::DoNotOptimize(frame.canvas.data());
    }
    state.SetItemsProcessed(state.iterations() * kShapes);
}
BENCHMARK(BM_FullRedrawBusyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
