// A render of text that the host call's CPU-time net stops while the text's glyphs are being
// placed keeps nothing of that text: a static text's screen outlines are made whole or not at all,
// and a field's drawing cut short keeps no layers for later passes, so a later render (once the
// stop is over, as after a movie a load dropped) draws the text whole instead of the part placed
// before the stop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/frame_step.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "support/canvas_stage.h"
#include "support/endless_loops.h"
#include "script_compiler.h"
#include "support/swf_writer.h"

namespace {

constexpr int32_t kWidth = 40;
constexpr int32_t kHeight = 20;
// The static text's square letter, at the end of a million marks of no advance, covers this pixel.
constexpr int32_t kSquareX = 4;
constexpr int32_t kSquareY = 11;

// A stage of kWidth x kHeight drawing into its own canvas.
class TextRenderStop : public ::testing::Test {
protected:
    // Opens a movie of one frame on white showing the static text of marks, or running `script`
    // over the font of marks.
    void open(const std::string& script = "") {
        fixture::SwfHeader h;
        h.version = 8;
        h.frame = fixture::TwipsRect{0, kWidth * 20, 0, kHeight * 20};
        fixture::SwfWriter w(h);
        w.set_background_color(255, 255, 255);
        if (script.empty()) {
            w.raw(endless_loops::StaticTextOfMarks(4111));
        } else {
            w.raw(endless_loops::FontOfMarks());
            const ascript::CompileResult r = ascript::compile_script(script, "field.as");
            ASSERT_TRUE(r.ok) << r.error.text();
            w.do_action(r.code);
        }
        w.show_frame().end();
        stage_.open(w.finish());
    }

    uint16_t pixel(int32_t x, int32_t y) const { return stage_.pixel(x, y); }

    fixture::CanvasStage stage_{kWidth, kHeight};
    lqCore* const player_ = stage_.player();
};

constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kBlack = 0x0000;

TEST_F(TextRenderStop, ARenderStoppedInsideTheTextKeepsNothingOfItAndTheNextDrawsItWhole) {
    // Unstopped, the frame's render draws the square letter at the text's end.
    open();
    stage_step(player_->stage);
    ASSERT_FALSE(player_is_aborted(player_));
    ASSERT_EQ(pixel(kSquareX, kSquareY), kBlack);

    // Under a net of a millisecond the render stops (-19, the net) while it places the million
    // marks, before the square: nothing of the text is drawn.
    open();
    px_player_set_host_call_limits(player_, UINT32_MAX, 1);
    stage_step(player_->stage);
    ASSERT_TRUE(player_is_aborted(player_));
    EXPECT_EQ(player_abort_reason(player_), -19);
    EXPECT_EQ(px_player_get_stop_limit(player_), PX_STOP_CPU_TIME);
    EXPECT_NE(pixel(kSquareX, kSquareY), kBlack);

    // The stop over and the net off, a redraw of the whole stage draws the text whole: the
    // stopped render left no outlines of the marks placed before the stop to be drawn again.
    player_clear_abort(player_);
    px_player_set_host_call_limits(player_, UINT32_MAX, 0);
    ASSERT_EQ(px_player_redraw_all(player_), PX_OK);
    EXPECT_FALSE(player_is_aborted(player_));
    EXPECT_EQ(pixel(kSquareX, kSquareY), kBlack);
}

}  // namespace

namespace {

// The field's square letter, after its gutter, covers this pixel.
constexpr int32_t kFieldSquareX = 6;
constexpr int32_t kFieldSquareY = 6;

// A field of half a million marks of no advance, then the square letter, in the font of marks; the
// frame lays it out.
constexpr char kFieldOfMarks[] =
    "stop(); var t = _root.createTextField('t', 2, 0, 0, 40, 20); t.embedFonts = true;"
    "t.setNewTextFormat(new TextFormat('marks', 12)); var s = 'a'; while (s.length < 500000) s = s + s;"
    "t.text = s + 'b'; var w = t.textWidth;";

TEST_F(TextRenderStop, AFieldRenderStoppedInsideItsGlyphsKeepsNothingOfThemAndTheNextDrawsItWhole) {
    open(kFieldOfMarks);
    // The frame's script lays the field out with no net and nothing rendered.
    px_player_set_config(player_, 8);
    stage_step(player_->stage);
    ASSERT_FALSE(player_is_aborted(player_));
    px_player_set_config(player_, 0);
    px_player_set_host_call_limits(player_, UINT32_MAX, 1);
    px_player_redraw_all(player_);
    ASSERT_TRUE(player_is_aborted(player_));
    EXPECT_EQ(px_player_get_stop_limit(player_), PX_STOP_CPU_TIME);
    const uint16_t stopped = pixel(kFieldSquareX, kFieldSquareY);
    player_clear_abort(player_);
    px_player_set_host_call_limits(player_, UINT32_MAX, 0);
    ASSERT_EQ(px_player_redraw_all(player_), PX_OK);
    EXPECT_FALSE(player_is_aborted(player_));
    EXPECT_NE(stopped, kBlack);
    EXPECT_EQ(pixel(kFieldSquareX, kFieldSquareY), kBlack);
}

}  // namespace
