// A played frame holding a device-font text field with Hangul text, drawn by the render traversal of
// a player made by the production wiring, whose host draws device text with the platform's fonts.
// The field sits inside a timeline mask with a shape above it, so the frame also shows that what
// follows device text in the same pass stays clipped by the masks around it.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "api/player_wiring.h"
#include "contentwriter/definition_tags.h"
#include "lumiq/hal_table.h"
#include "lumiq/lq_core.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/frame_step.h"
#include "player/stage_context.h"
#include "platform/canvas.h"
#include "render/display_list.h"
#include "render/rasterizer.h"
#include "render/character_draw.h"
#include "render/stage_view.h"
#include "support/action_assembler.h"
#include "support/golden_image.h"
#include "support/swf_writer.h"
#include "support/canvas_hal.h"
#include "support/canvas_stage.h"
#include "support/text_hal.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::filesystem::path kGoldenDir = std::filesystem::path(LUMIQ_SOURCE_DIR) / "tests/render/golden";

constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 80;
// Hangul station names and an arrow, as the route screens show them.
constexpr char kRoute[] = "\xEA\xB0\x95\xEB\x82\xA8\xEC\x97\xAD \xE2\x86\x92 \xEC\x9D\xB8\xEC\xB2\x9C";

// `field_turn`: the frame script turns the field itself by that many degrees.
Bytes content(bool field_as_mask = false, int32_t field_turn = 0) {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame = fixture::TwipsRect{0, kWidth * 20, 0, kHeight * 20};
    fixture::SwfWriter w(h);
    w.set_background_color(255, 255, 255);
    w.define_shape_rect(1, {0, 150 * 20, 0, kHeight * 20}, 0, 0, 0);  // the mask: x below 150
    w.define_shape_rect(2, {100 * 20, 190 * 20, 45 * 20, 70 * 20}, 220, 0, 0);
    w.tag(swfout::TAG_DEFINE_FONT2, swfout::define_device_font_data(3, "NanumGothic"));
    swfout::EditTextDefinition e;
    e.bounds = {5 * 20, 185 * 20, 5 * 20, 35 * 20};
    e.flags = swfout::EDIT_READ_ONLY | swfout::EDIT_BORDER;
    e.font_id = 3;
    e.font_height = 16 * 20;
    e.has_color = true;
    e.color = {0, 0, 0, 255};
    e.variable = "label";
    e.has_text = true;
    e.text = "...";
    w.tag(swfout::TAG_DEFINE_EDIT_TEXT, swfout::define_edit_text_data(4, e));
    if (!field_as_mask) {
        fixture::PlaceObject2 mask;
        mask.depth = 1;
        mask.character = 1;
        mask.clip_depth = 3;
        w.place_object2(mask);
    }
    fixture::PlaceObject2 field;
    field.depth = 2;
    field.character = 4;
    field.name = "route";
    w.place_object2(field);
    fixture::ActionAssembler a;
    a.push({fixture::PushValue::string("label"), fixture::PushValue::string(kRoute)}).op("SetVariable");
    if (field_turn != 0) {
        a.push({fixture::PushValue::string("route")}).op("GetVariable");
        a.push({fixture::PushValue::string("_rotation"), fixture::PushValue::integer(field_turn)}).op("SetMember");
        // Turned about its top-left corner: moved right so that it stays on the canvas.
        a.push({fixture::PushValue::string("route")}).op("GetVariable");
        a.push({fixture::PushValue::string("_x"), fixture::PushValue::integer(100)}).op("SetMember");
    }
    if (field_as_mask) {
        // A clip filled red, masked by the field: red shows only inside the field's rectangle.
        w.define_shape_rect(5, {0, kWidth * 20, 0, kHeight * 20}, 220, 0, 0);
        fixture::TagWriter body(8);
        fixture::PlaceObject2 fill;
        fill.depth = 1;
        fill.character = 5;
        body.place_object2(fill).show_frame().end();
        w.define_sprite(6, 1, body);
        fixture::PlaceObject2 clip;
        clip.depth = 3;
        clip.character = 6;
        clip.name = "mc";
        w.place_object2(clip);
        a.push({fixture::PushValue::string("route")}).op("GetVariable");
        a.push({fixture::PushValue::integer(1), fixture::PushValue::string("mc")}).op("GetVariable");
        a.push({fixture::PushValue::string("setMask")}).op("CallMethod").op("Pop");
    } else {
        fixture::PlaceObject2 shape;
        shape.depth = 3;
        shape.character = 2;
        w.place_object2(shape);
    }
    a.end();
    w.do_action(a.bytes());
    w.show_frame().end();
    return w.finish();
}

using CanvasTextHal = CanvasHalOf<TextHal>;

class TextFieldFrame : public ::testing::Test {
protected:
    static constexpr size_t kHeapBytes = 16u << 20;

    void SetUp() override {
        ASSERT_TRUE(hal_.fonts().available());
        block_ = std::malloc(kHeapBytes);
        player_ = player_create(static_cast<CLumiqHal*>(&hal_), kHeapBytes, block_, 1, nullptr);
        ASSERT_NE(player_, nullptr);
        lqCore_setHAL(player_, CLumiqHal::FunctionTable());
        player_wiring_install(player_);
    }
    void TearDown() override {
        if (player_->stage != nullptr) stage_destroy(player_->stage);
        player_delete(player_);
        std::free(block_);
        std::free(data_);
    }

    void play_one_frame(bool field_as_mask = false, int32_t field_turn = 0) {
        ASSERT_TRUE(hal_.buffer.reset(kWidth, kHeight));
        hal_.set_canvas(hal_.buffer.canvas());
        fixture::open_stage(player_, content(field_as_mask, field_turn), &data_);
        ASSERT_NE(player_->stage, nullptr);
        stage_step(player_->stage);
        ASSERT_FALSE(player_is_aborted(player_));
    }

    std::array<int, 3> rgb(int32_t x, int32_t y) const {
        const platform::Canvas565& c = hal_.buffer.canvas();
        const uint16_t v = *reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(c.pixels) +
                                                              static_cast<size_t>(y) * c.stride + x * 2);
        const int r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
    }

    CanvasTextHal hal_;
    void* block_ = nullptr;
    void* data_ = nullptr;
    lqCore* player_ = nullptr;
};

TEST_F(TextFieldFrame, HangulDeviceFieldInAMaskedTimeline) {
    play_one_frame();
    // The field shows the text the frame script stored into its variable.
    ASSERT_FALSE(hal_.drawn().empty());
    EXPECT_EQ(hal_.drawn().back(), u"\uAC15\uB0A8\uC5ED \u2192 \uC778\uCC9C");
    // The shape drawn after the device text keeps the mask: red left of x = 150, nothing right of it.
    const std::array<int, 3> red{222, 0, 0};
    const std::array<int, 3> white{255, 255, 255};
    EXPECT_EQ(rgb(120, 57), red);
    EXPECT_EQ(rgb(170, 57), white);
    // The field's border is masked as well: drawn at x = 100, not at x = 170.
    EXPECT_NE(rgb(100, 5), white);
    EXPECT_EQ(rgb(170, 5), white);
    // Glyph edges are the host's anti-aliasing: a small tolerance per channel.
    EXPECT_EQ(fixture::golden_check((kGoldenDir / "textfield_hangul_frame.png").string(), hal_.buffer.canvas(), 8), "");
}

// A field used as a mask clips to its rectangle and is not painted itself.
TEST_F(TextFieldFrame, FieldAsAMaskClipsToItsRectangle) {
    play_one_frame(true);
    const std::array<int, 3> red{222, 0, 0};
    const std::array<int, 3> white{255, 255, 255};
    EXPECT_EQ(rgb(50, 20), red);
    EXPECT_EQ(rgb(50, 60), white);
    EXPECT_EQ(rgb(195, 20), white);
}

// The phone turned to landscape: the view turns by a quarter turn about (40, 40) pixels and the
// field's text shows turned with it, each upright pixel (x, y) at (79 - y, x).
TEST_F(TextFieldFrame, TurnedViewShowsTheFieldTurned) {
    play_one_frame();
    std::vector<std::array<int, 3>> upright;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kHeight; ++x) upright.push_back(rgb(x, y));
    }
    const size_t drawn = hal_.drawn().size();
    ASSERT_EQ(px_player_rotate(player_, 90 << 16, 40 << 16, 40 << 16), 1);
    ASSERT_EQ(px_player_redraw_all(player_), 0);
    ASSERT_GT(hal_.drawn().size(), drawn);
    EXPECT_EQ(hal_.drawn().back(), u"\uAC15\uB0A8\uC5ED \u2192 \uC778\uCC9C");
    // Inside the border (the stroke's own rounding may move it a pixel); the closest of the shifts
    // by up to a pixel is compared, as a reversed axis rounds the other way.
    const std::array<int, 3> white{255, 255, 255};
    int32_t ink = 0;
    int32_t best = INT32_MAX;
    for (int32_t sy = -1; sy <= 1; ++sy) {
        for (int32_t sx = -1; sx <= 1; ++sx) {
            int32_t misplaced = 0;
            ink = 0;
            for (int32_t y = 7; y < 33; ++y) {
                for (int32_t x = 7; x < kHeight - 1; ++x) {
                    const std::array<int, 3>& a = upright[static_cast<size_t>(y) * kHeight + x];
                    const std::array<int, 3> b = rgb(kHeight - 1 - y + sx, x + sy);
                    ink += a != white ? 1 : 0;
                    misplaced += (a == white) != (b == white) ? 1 : 0;
                }
            }
            best = std::min(best, misplaced);
        }
    }
    EXPECT_GT(ink, 150);
    EXPECT_LE(best * 20, ink);
}

// A field that content turns shows no device text, and a view turned the same way does not bring it
// back; only a view that turns it upright again does.
TEST_F(TextFieldFrame, FieldTurnedByContentShowsNoDeviceText) {
    play_one_frame(false, 90);
    EXPECT_TRUE(hal_.drawn().empty());
    // Not even its border: the canvas keeps only the red shape where the field would be.
    int32_t dark = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 60; x < 100; ++x) dark += rgb(x, y)[1] < 128 && rgb(x, y)[0] < 128 ? 1 : 0;
    }
    EXPECT_EQ(dark, 0);
    ASSERT_EQ(px_player_rotate(player_, 90 << 16, 40 << 16, 40 << 16), 1);
    ASSERT_EQ(px_player_redraw_all(player_), 0);
    EXPECT_TRUE(hal_.drawn().empty());
    ASSERT_EQ(px_player_reset_transform(player_), 1);
    ASSERT_EQ(px_player_rotate(player_, 270 << 16, 60 << 16, 60 << 16), 1);
    ASSERT_EQ(px_player_redraw_all(player_), 0);
    ASSERT_FALSE(hal_.drawn().empty());
    EXPECT_EQ(hal_.drawn().back(), u"\uAC15\uB0A8\uC5ED \u2192 \uC778\uCC9C");
}

// A draw into a bitmap turns device text only as the view is turned: a turned draw (as
// BitmapData.draw with a turned matrix) under an upright view shows none, the same draw under a view
// turned that way (as a clip's bitmap cache there) shows the text.
TEST_F(TextFieldFrame, BitmapDrawTurnsDeviceTextOnlyWithTheView) {
    play_one_frame();
    auto* view = static_cast<RenderView*>(player_->stage->render_view);
    ASSERT_NE(view->root, nullptr);
    const DisplayObject* level0 = view->root->first_child;
    ASSERT_NE(level0, nullptr);
    DisplayObject* route = display_find_child_by_name(level0, "route", 8);
    ASSERT_NE(route, nullptr);
    std::vector<uint32_t> bitmap(40 * 200);
    const auto draw_turned = [&]() {
        std::fill(bitmap.begin(), bitmap.end(), 0u);
        const CanvasDescriptor target{40, 200, bitmap.data(), 40 * 4, CANVAS_FORMAT_ARGB32};
        Rasterizer* r = view->rasterizer;
        const uint8_t quality = r->quality;
        r->quality = 0;
        EXPECT_EQ(raster_begin(r, &target, nullptr, 1), 0);
        // The field's 5..35 pixel rows turned into the bitmap's 40 columns.
        const AffineMatrix turned{0, 3277, -3277, 0, 40, 0};
        render_edit_text_pass(route, r, turned, kCxFormNeutral, nullptr, 1);
        rasterize_pass(r);
        r->quality = quality;
        int32_t ink = 0;
        for (uint32_t px : bitmap) ink += (px >> 24) != 0 ? 1 : 0;
        return ink;
    };
    const size_t before = hal_.drawn().size();
    // Nothing of the field at all, not even its border.
    EXPECT_EQ(draw_turned(), 0);
    EXPECT_EQ(hal_.drawn().size(), before);
    ASSERT_EQ(px_player_rotate(player_, 90 << 16, 40 << 16, 40 << 16), 1);
    ASSERT_EQ(px_player_redraw_all(player_), 0);
    const size_t turned_view = hal_.drawn().size();
    EXPECT_GT(draw_turned(), 100);
    EXPECT_GT(hal_.drawn().size(), turned_view);
}

}  // namespace
