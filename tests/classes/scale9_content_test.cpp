// Shapes inside a clip with a scaling grid, played as content: the grid comes from the file's
// DefineScalingGrid tag and the clip is scaled by its placement. Lines keep their own width and
// bitmap fills their own pixel size in every zone, however far the clip is stretched.
#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/tag_loop.h"
#include "render/stage_view.h"
#include "support/content_player.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"

namespace {

using fixture::Rgba;
using fixture::ShapeWriter;
using fixture::SwfMatrix;
using fixture::TagWriter;
using fixture::TwipsRect;

constexpr int32_t kPx = 20;
constexpr int32_t kCanvas = 360;
constexpr int32_t kScale = 8;

// A 40-pixel square: a 2 x 2 checker bitmap repeated at one bitmap pixel per canvas pixel, and
// its outline stroked one pixel wide. The clip around it has a grid 10 pixels in from each side.
std::vector<uint8_t> gridded_movie() {
    TagWriter t(8);
    t.set_background_color(255, 255, 255);
    t.tag(TAG_DEFINE_BITS_LOSSLESS2,
          fixture::define_bits_lossless2(3, 2, 2,
                                         {Rgba{255, 240, 160, 255}, Rgba{160, 240, 255, 255}, Rgba{160, 240, 255, 255},
                                          Rgba{255, 240, 160, 255}}));
    SwfMatrix bitmap_scale;
    bitmap_scale.has_scale = true;
    bitmap_scale.scale_x = bitmap_scale.scale_y = kPx << 16;
    ShapeWriter s;
    s.bitmap(0x42, 3, bitmap_scale).line_style(kPx, Rgba{0, 0, 0, 255});
    s.select(0, 1, 1, 0, 0).rect(0, 0, 40 * kPx, 40 * kPx);
    t.tag(TAG_DEFINE_SHAPE3, s.define_shape3(1, TwipsRect{-kPx, 41 * kPx, -kPx, 41 * kPx}));
    TagWriter body(8);
    fixture::PlaceObject2 inner;
    inner.character = 1;
    body.place_object2(inner).show_frame().end();
    t.define_sprite(2, 1, body);
    fixture::BitWriter grid;
    grid.u16(2).rect(TwipsRect{10 * kPx, 30 * kPx, 10 * kPx, 30 * kPx});
    t.tag(TAG_DEFINE_SCALING_GRID, grid.data());
    fixture::PlaceObject2 outer;
    outer.character = 2;
    SwfMatrix m;
    m.has_scale = true;
    m.scale_x = m.scale_y = kScale << 16;
    m.translate_x = m.translate_y = 4 * kPx;
    outer.matrix = m;
    t.place_object2(outer);
    fixture::SwfHeader h;
    h.version = 8;
    h.frame = TwipsRect{0, kCanvas * kPx, 0, kCanvas * kPx};
    fixture::SwfWriter w(h);
    w.raw(t.bytes());
    w.show_frame().end();
    return w.finish();
}

class Scale9Content : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(player_.open(gridded_movie()), 0);
        player_.step();
        auto* view = static_cast<RenderView*>(player_.stage()->render_view);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(canvas_.reset(kCanvas, kCanvas));
        CanvasDescriptor canvas{kCanvas, kCanvas, canvas_.canvas().pixels, canvas_.canvas().stride,
                                CANVAS_FORMAT_RGB565};
        render_view_set_quality(view, 2);
        view->canvas_mode = 0x11;
        render_view_set_canvas(view, &canvas);
        BoundsRect report;
        render_view_render_frame(view, &report);
        ASSERT_FALSE(player_is_aborted(player_.player()));
    }
    uint16_t at(int32_t x, int32_t y) const {
        const platform::Canvas565& c = canvas_.canvas();
        return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(c.pixels) +
                                                 static_cast<size_t>(y) * c.stride)[x];
    }
    // Pixels of `count` from (x, y) on in steps of (dx, dy) that the black line darkens: both
    // checker colours have a green of 240, and a line covering a quarter of a pixel takes 60.
    int dark_run(int32_t x, int32_t y, int32_t dx, int32_t dy, int count) const {
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const int g = (at(x + i * dx, y + i * dy) >> 5) & 63;
            if (g < 52) ++n;
        }
        return n;
    }
    fixture::ContentPlayer player_;
    platform::CanvasBuffer565 canvas_;
};

// The outline is 1 pixel wide on the canvas in the corners and along the stretched borders (it
// straddles at most two pixels); scaled with the clip it would be 8.
TEST_F(Scale9Content, LinesKeepTheirWidth) {
    struct Case {
        const char* where;
        int32_t x, y, dx, dy;
    };
    const Case cases[] = {
        {"left border, stretched rows", 0, 160, 1, 0},
        {"top border, stretched columns", 160, 0, 0, 1},
        {"left border, top corner", 0, 9, 1, 0},
        {"right border, bottom corner", 328, 334, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const int n = dark_run(c.x, c.y, c.dx, c.dy, 20);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 2);
    }
}

// In a corner zone the checker keeps one bitmap pixel per canvas pixel: neighbours differ.
TEST_F(Scale9Content, BitmapFillsKeepTheirPixelSize) {
    for (int32_t x = 6; x < 10; ++x) {
        SCOPED_TRACE(x);
        EXPECT_NE(at(x, 8), at(x + 1, 8));
        EXPECT_NE(at(x, 8), at(x, 9));
    }
}

}  // namespace
