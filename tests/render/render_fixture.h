// Content opened by the real tag loop (definition tags built with the shape writer), a render
// view over a small canvas with the production draw tables, and helpers that place characters on
// the view's root and render frames.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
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
#include "platform/canvas.h"
#include "support/golden_image.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"

namespace render_fixture {

using Bytes = std::vector<uint8_t>;

// Allocates a zeroed sprite record from the stream's heap, marks it as the root sprite with the
// given frame count and adds it to the stream's dictionary. If the allocation fails it returns
// null and nothing is registered.
inline SpriteDefinition* root_sprite(MovieStream* stream, uint16_t frame_count, lqCore*) {
    auto* s = static_cast<SpriteDefinition*>(heap_alloc_zeroed(stream->heap, sizeof(SpriteDefinition)));
    if (s == nullptr) return nullptr;
    s->header.type = CHARACTER_SPRITE;
    s->header.id = CHARACTER_ID_ROOT;
    s->header.owner = stream;
    s->frame_count = frame_count;
    dict_add(stream, &s->header);
    return s;
}

// LUMIQ_SOURCE_DIR must be defined when the tests are built. For example, "gradients" gives
// "<source>/tests/render/goldens/gradients.png".
inline std::string golden_path(const std::string& name) {
    return std::string(LUMIQ_SOURCE_DIR) + "/tests/render/goldens/" + name + ".png";
}

// SetUp builds a player over a block taken with malloc. open must run before place, render, golden
// or rgb, because those use view_, stream_ and the canvas buffers it sets up.
class RenderTest : public ::testing::Test {
public:
    // 24 << 20 is 25165824 bytes; the same count is both the malloc size and the heap size given
    // to the player.
    static constexpr size_t kHeapBytes = 24u << 20;

    void SetUp() override {
        block_ = std::malloc(kHeapBytes);
        player_ = player_create(nullptr, kHeapBytes, block_, 1, host_.seam());
        ASSERT_NE(player_, nullptr);
        // The hooks are filled from the tag loop first, and only then is root creation replaced.
        // The player points at them before any content is opened.
        tag_loop_fill_content_hooks(&hooks_);
        hooks_.root_sprite_create = root_sprite;
        player_->content_hooks = &hooks_;
        render_install_draw_tables();
    }
    void TearDown() override {
        // A test that sets view_ to null before calling TearDown and SetUp again leaves the stage
        // holding a view link; that link is cleared so the stage is destroyed without one.
        // Teardown runs in order: view, stage, player, and then the block the player lives in.
        if (view_ == nullptr && player_ != nullptr && player_->stage != nullptr) player_->stage->render_view = nullptr;
        if (view_ != nullptr) render_view_free(view_);
        if (player_->stage != nullptr) stage_destroy(player_->stage);
        player_delete(player_);
        std::free(block_);
    }

    // Opens the tags as the main movie of a width x height pixel stage and attaches a canvas of
    // that size (no scale, top-left), at the quality given.
    void open(const fixture::TagWriter& tags, int32_t width, int32_t height, uint16_t format = CANVAS_FORMAT_RGB565,
              uint8_t quality = 2) {
        fixture::SwfHeader h;
        h.version = 8;
        // SWF frames are in twips, 20 per pixel, so a 64-pixel stage becomes 0..1280.
        h.frame = fixture::TwipsRect{0, width * 20, 0, height * 20};
        fixture::SwfWriter w(h);
        w.raw(tags.bytes());
        w.set_background_color(255, 255, 255).show_frame().end();
        const Bytes file = w.finish();
        // The stage is given host memory rather than the vector, because the vector is destroyed
        // when open returns.
        auto* data = static_cast<uint8_t*>(host_.seam()->memory_alloc(host_.seam()->context, file.size()));
        std::memcpy(data, file.data(), file.size());
        StageContext* stage = stage_create_with_root(data, static_cast<int32_t>(file.size()), 1, player_);
        ASSERT_NE(stage, nullptr);
        player_->stage = stage;
        stream_ = stage->streams;
        // Reports all data as arrived, so the tag loop defines every character before the view is
        // made.
        stream_->data_complete(stream_, 1);
        ASSERT_FALSE(player_is_aborted(player_)) << "abort reason " << player_abort_reason(player_);
        stage->background[0] = stage->background[1] = stage->background[2] = 255;
        view_ = render_view_create(player_, stage);
        ASSERT_NE(view_, nullptr);
        format_ = format;
        // The descriptor starts without pixels; they come from whichever buffer matches the
        // format.
        CanvasDescriptor canvas{width, height, nullptr, 0, format};
        if (format == CANVAS_FORMAT_RGB565) {
            ASSERT_TRUE(canvas565_.reset(width, height));
            canvas.pixels = canvas565_.canvas().pixels;
            canvas.stride = canvas565_.canvas().stride;
        } else {
            ASSERT_TRUE(canvas32_.reset(width, height));
            canvas.pixels = canvas32_.canvas().pixels;
            canvas.stride = canvas32_.canvas().stride;
        }
        render_view_set_quality(view_, quality);
        view_->canvas_mode = 0x11;
        render_view_set_canvas(view_, &canvas);
    }

    CharacterRecord* character(uint16_t id) { return dict_lookup(stream_, id); }

    // The parent defaults to the view's root. A ratio of 32768 places a morph halfway, and a
    // nonzero clip_depth makes the object mask depths up to that value. The colour transform is
    // always neutral. The result may be null, so tests assert on it.
    DisplayObject* place(uint16_t id, uint32_t depth, const AffineMatrix& m = kMatrixIdentity,
                         DisplayObject* parent = nullptr, uint16_t ratio = 0, uint32_t clip_depth = 0) {
        PlaceCommand cmd{};
        cmd.flags = PLACE_HAS_CHARACTER | PLACE_HAS_MATRIX;
        cmd.character = character(id);
        cmd.depth = depth;
        cmd.matrix = m;
        cmd.cxform = kCxFormNeutral;
        cmd.ratio = ratio;
        cmd.clip_depth = clip_depth;
        return display_place(parent != nullptr ? parent : view_->root, DISPLAY_FRAME_SCRIPT, &cmd, 0, nullptr, player_);
    }

    // Tests expect 1 when a frame drew something and 0 when it was unchanged; the reported bounds
    // are discarded.
    int render() {
        BoundsRect report;
        return render_view_render_frame(view_, &report);
    }

    // The canvas compared with the named golden.
    std::string golden(const std::string& name, int tolerance) const {
        // Returns an empty string on a match, otherwise a description of the mismatch.
        return format_ == CANVAS_FORMAT_RGB565
                   ? fixture::golden_check(golden_path(name), canvas565_.canvas(), tolerance)
                   : fixture::golden_check(golden_path(name), canvas32_.canvas(), tolerance);
    }

    // The pixel at (x, y) as r, g, b (RGB565 channels widened with their high bits).
    std::array<int, 3> rgb(int32_t x, int32_t y) const {
        if (format_ == CANVAS_FORMAT_RGB565) {
            const platform::Canvas565& c = canvas565_.canvas();
            // The row starts at y times stride bytes, and x is scaled by 2 bytes per pixel.
            const uint16_t v = *reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(c.pixels) +
                                                                  static_cast<size_t>(y) * c.stride + x * 2);
            const int r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            // Widening repeats the top bits: r = 31 gives 248 | 7 = 255, r = 16 gives 128 | 4 =
            // 132, and g = 63 gives 252 | 3 = 255.
            return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
        }
        const platform::Canvas32& c = canvas32_.canvas();
        const uint32_t v = *reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(c.pixels) +
                                                              static_cast<size_t>(y) * c.stride + x * 4);
        // Red sits in bits 16..23, green in 8..15 and blue in 0..7; the alpha byte is ignored.
        return {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)};
    }

    FakeHost host_;
    void* block_ = nullptr;
    lqCore* player_ = nullptr;
    MovieStream* stream_ = nullptr;
    PlayerContentHooks hooks_{};
    RenderView* view_ = nullptr;
    uint16_t format_ = CANVAS_FORMAT_RGB565;
    // Both buffers always exist, but only the one that format_ selects is attached and read.
    platform::CanvasBuffer565 canvas565_;
    platform::CanvasBuffer32 canvas32_;
};

// Offsets are in twips, so translate(5 * 20, 5 * 20) moves an object 5 pixels right and down.
inline AffineMatrix translate(int32_t tx, int32_t ty) { return AffineMatrix{kFixed16One, 0, 0, kFixed16One, tx, ty}; }

}  // namespace render_fixture
