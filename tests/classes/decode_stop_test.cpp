// The decoders of the content's bitmaps and shapes look at the CPU-time net, played on the
// production wiring: a bitmap's decode (bitmap.decode) the net stops keeps no pixels and decodes
// whole at its next use (the codecs' own walks are shown stopped in the codec suites); a shape's
// records (shape.records, in the decode of shape.decode)
// whose decode the net stops in a frame's render leave nothing drawn and no geometry kept, and
// the next render draws the shape whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/bitmap_decode.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "script_content.h"
#include "contentwriter/definition_tags.h"
#include "player/frame_step.h"
#include "support/canvas_stage.h"
#include "support/content_player.h"
#include "support/shape_writer.h"
#include "support/spent_net.h"
#include "support/swf_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A bitmap record of `format` over `data` (kept by the caller), `width` x `height`.
BitmapCharacter BitmapOf(uint8_t format, Bytes* data, uint16_t width, uint16_t height) {
    BitmapCharacter b{};
    b.header.type = CHARACTER_BITMAP;
    b.format = format;
    b.data = data->data();
    b.data_size = static_cast<uint32_t>(data->size());
    b.width = width;
    b.height = height;
    return b;
}

// The first 32-bit render-copy pixel as 0xAARRGGBB (bytes blue, green, red, alpha).
uint32_t FirstArgb(const BitmapCharacter& b) {
    const auto* p = static_cast<const uint8_t*>(b.render_copy);
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

TEST(DecodeStop, ABitmapsDecodeStoppedKeepsNoPixelsAndDecodesWholeAtItsNextUse) {
    constexpr uint16_t kW = 256;
    constexpr uint16_t kH = 128;
    // Straight-alpha words 0x80FF0000 (half red), little-endian: premultiplied into a copy.
    Bytes argb;
    for (int i = 0; i < kW * kH; ++i) argb.insert(argb.end(), {0x00, 0x00, 0xFF, 0x80});
    // RGB565 words 0xF800 (red) with the key 0x001F (blue) never met: a 32-bit keyed copy.
    Bytes rgb565;
    for (int i = 0; i < kW * kH; ++i) rgb565.insert(rgb565.end(), {0x00, 0xF8});
    struct Case {
        const char* name;
        uint8_t format;
        Bytes* data;
        bool keyed;
        uint32_t first;  // the first pixel, 0xAARRGGBB premultiplied
    };
    const Case cases[] = {
        {"raw 32-bit words", BITMAP_FORMAT_ARGB, &argb, false, 0x80800000},
        {"raw RGB565 under a colour key", BITMAP_FORMAT_RGB565, &rgb565, true, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::ContentPlayer p(size_t{16} << 20);
        ASSERT_EQ(p.open(script_content::movie("stop();", 8)), 0);
        BitmapCharacter b = BitmapOf(c.format, c.data, kW, kH);
        b.keyed = c.keyed ? 1 : 0;
        b.colour_key = 0x001F;
        {
            fixture::LongNetCall call(p.player());
            fixture::StopAtLoop at(p.player(), "bitmap.decode");
            bitmap_decode_character(&b, BITMAP_DECODE_RENDER, p.player());
            EXPECT_TRUE(at.stopped_there("bitmap.decode"));
        }
        EXPECT_EQ(b.render_copy, nullptr) << "a decode half done is kept";
        EXPECT_EQ(b.palette, nullptr);
        player_clear_abort(p.player());
        bitmap_decode_character(&b, BITMAP_DECODE_RENDER, p.player());
        ASSERT_NE(b.render_copy, nullptr);
        ASSERT_EQ(b.pixel_kind, PIXEL_KIND_ARGB32);
        EXPECT_EQ(FirstArgb(b), c.first);
        bitmap_free_pixels(&b);
    }
}

constexpr int32_t kWidth = 40;
constexpr int32_t kHeight = 20;

// A stage drawing into its own canvas, playing one frame on white that shows a red square (the
// pixel at 10, 10) outlined by 20,000 edges of its own.
class ShapeDecodeStop : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::SwfHeader h;
        h.version = 8;
        h.frame = fixture::TwipsRect{0, kWidth * 20, 0, kHeight * 20};
        fixture::SwfWriter w(h);
        w.set_background_color(255, 255, 255);
        // The square's top side as 20,000 steps, then its other three sides.
        fixture::ShapeWriter square;
        square.solid({255, 0, 0, 255}).select(0, 1, 0, 0, 0);
        for (int32_t i = 1; i <= 20000; ++i) square.line_to(i * 20 * 20 / 20000, 0);
        square.line_to(400, 400).line_to(0, 400).line_to(0, 0);
        w.tag(swfout::TAG_DEFINE_SHAPE3, square.define_shape3(1, {0, 400, 0, 400}));
        fixture::PlaceObject2 place;
        place.character = 1;
        w.place_object2(place);
        w.show_frame().end();
        stage_.open(w.finish());
    }

    // The square's instance.
    const DisplayObject* square() const {
        const auto* view = static_cast<const RenderView*>(player_->stage->render_view);
        const DisplayObject* level = view != nullptr ? display_find_child_by_depth(view->root, 0) : nullptr;
        return level != nullptr ? display_find_child_by_depth(level, 1) : nullptr;
    }
    uint16_t pixel(int32_t x, int32_t y) const { return stage_.pixel(x, y); }

    fixture::CanvasStage stage_{kWidth, kHeight};
    lqCore* const player_ = stage_.player();
};

constexpr uint16_t kRed = 0xF800;

TEST_F(ShapeDecodeStop, AShapeWhoseDecodeIsStoppedIsNotDrawnAndTheNextRenderDrawsItWhole) {
    px_player_set_host_call_limits(player_, UINT32_MAX, 600000);
    {
        fixture::StopAtLoop at(player_, "shape.records");
        stage_step(player_->stage);
        EXPECT_TRUE(at.stopped_there("shape.records"));
    }
    EXPECT_NE(pixel(10, 10), kRed);
    ASSERT_NE(square(), nullptr);
    EXPECT_EQ(square()->edges, nullptr) << "a geometry half decoded is kept";

    player_clear_abort(player_);
    px_player_set_host_call_limits(player_, UINT32_MAX, 0);
    ASSERT_EQ(px_player_redraw_all(player_), PX_OK);
    EXPECT_FALSE(player_is_aborted(player_));
    EXPECT_EQ(pixel(10, 10), kRed);
}

}  // namespace
