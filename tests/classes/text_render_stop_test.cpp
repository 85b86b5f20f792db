// A render of text that the host call's CPU-time net stops while the text's glyphs are being
// placed keeps nothing of that text: a static text's screen outlines are made whole or not at all,
// and a field's drawing cut short keeps no layers for later passes, so a later render (once the
// stop is over, as after a movie a load dropped) draws the text whole instead of the part placed
// before the stop; a device-text field stopped inside a line draws no part of a run and no caret.
// Each case has the net fall due at one named loop of the drawing (fixture::StopAtLoop), at its
// first look or after a number of them, so each look is shown where it is, on any machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/player_wiring.h"
#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "platform/canvas.h"
#include "player/frame_step.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/dictionary.h"
#include "render/character_draw.h"
#include "render/display_list.h"
#include "render/render_pools.h"
#include "render/stage_view.h"
#include "render/text_model.h"
#include "support/endless_loops.h"
#include "support/canvas_hal.h"
#include "support/canvas_stage.h"
#include "support/text_hal.h"
#include "script_compiler.h"
#include "support/spent_net.h"
#include "support/swf_writer.h"

namespace {

constexpr int32_t kWidth = 40;
constexpr int32_t kHeight = 20;
// The static text's square letter, at the end of a million marks of no advance, covers this pixel.
constexpr int32_t kSquareX = 4;
constexpr int32_t kSquareY = 11;

// Device text is drawn on the canvas with the platform's fonts.
using CanvasHal = CanvasHalOf<TextHal>;

class TextRenderStop : public ::testing::Test {
protected:
    static constexpr size_t kHeapBytes = 32u << 20;

    void SetUp() override {
        block_ = std::malloc(kHeapBytes);
        player_ = player_create(static_cast<CLumiqHal*>(&hal_), kHeapBytes, block_, 1, nullptr);
        ASSERT_NE(player_, nullptr);
        lqCore_setHAL(player_, CLumiqHal::FunctionTable());
        player_wiring_install(player_);
        ASSERT_TRUE(hal_.buffer.reset(kWidth, kHeight));
        hal_.set_canvas(hal_.buffer.canvas());
    }
    void TearDown() override {
        if (player_->stage != nullptr) stage_destroy(player_->stage);
        player_delete(player_);
        std::free(block_);
        std::free(data_);
    }

    // Opens a movie of one frame on white showing the static text of marks (or the static text
    // `tags` give), or running `script` over the font of marks.
    void open(const std::string& script = "", const std::vector<uint8_t>& tags = {}) {
        fixture::SwfHeader h;
        h.version = 8;
        h.frame = fixture::TwipsRect{0, kWidth * 20, 0, kHeight * 20};
        fixture::SwfWriter w(h);
        w.set_background_color(255, 255, 255);
        if (!tags.empty()) {
            w.raw(tags);
        } else if (script.empty()) {
            w.raw(endless_loops::StaticTextOfMarks(4111));
        } else {
            w.raw(endless_loops::FontOfMarks());
            const ascript::CompileResult r = ascript::compile_script(script, "field.as");
            ASSERT_TRUE(r.ok) << r.error.text();
            w.do_action(r.code);
        }
        w.show_frame().end();
        fixture::open_stage(player_, w.finish(), &data_);
    }

    // Paints the canvas white in place (the stage keeps drawing into the same buffer).
    void whiten() {
        const platform::Canvas565& c = hal_.buffer.canvas();
        for (int32_t y = 0; y < kHeight; ++y) {
            std::memset(reinterpret_cast<uint8_t*>(c.pixels) + static_cast<size_t>(y) * c.stride, 0xFF,
                        static_cast<size_t>(kWidth) * 2);
        }
    }
    // The first instance on the display list (depth first) that `wanted` takes, or null.
    template <typename Wanted>
    DisplayObject* first_instance(Wanted&& wanted) const {
        auto* view = static_cast<RenderView*>(player_->stage->render_view);
        DisplayObject* o = view->root;
        while (o != nullptr) {
            if (wanted(o)) return o;
            if (o->first_child != nullptr) {
                o = o->first_child;
                continue;
            }
            while (o != nullptr && o->next_sibling == nullptr) o = o->parent;
            if (o != nullptr) o = o->next_sibling;
        }
        return nullptr;
    }
    // The first text field on the display list, or null.
    DisplayObject* field() const {
        return first_instance([](DisplayObject* o) {
            TextModel* model = nullptr;
            TextSelection selection{};
            return display_text_draw_state(o, &model, &selection);
        });
    }
    uint16_t pixel(int32_t x, int32_t y) const {
        const platform::Canvas565& c = hal_.buffer.canvas();
        return *reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(c.pixels) +
                                                  static_cast<size_t>(y) * c.stride + static_cast<size_t>(x) * 2);
    }

    CanvasHal hal_;
    void* block_ = nullptr;
    void* data_ = nullptr;
    lqCore* player_ = nullptr;
};

constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kBlack = 0x0000;

// Unstopped, the frame's render draws the square letter at the static text's end; stopped (-19,
// the net) at the first look of the loop over its records or over its glyphs, nothing of the text
// is drawn, and a redraw of the whole stage once the stop is over draws it whole: the stopped
// render left no outlines of what it placed before the stop to be drawn again.
TEST_F(TextRenderStop, ARenderStoppedInsideTheTextKeepsNothingOfItAndTheNextDrawsItWhole) {
    open();
    stage_step(player_->stage);
    ASSERT_FALSE(player_is_aborted(player_));
    ASSERT_EQ(pixel(kSquareX, kSquareY), kBlack);
    for (const char* loop : {"text.static_records", "text.static_glyphs"}) {
        SCOPED_TRACE(loop);
        stage_destroy(player_->stage);
        player_->stage = nullptr;
        std::free(data_);
        data_ = nullptr;
        ASSERT_TRUE(hal_.buffer.reset(kWidth, kHeight));
        open();
        {
            fixture::StopAtLoop at(player_, loop);
            stage_step(player_->stage);
            ASSERT_TRUE(at.stopped_there(loop));
        }
        EXPECT_EQ(player_abort_reason(player_), -19);
        EXPECT_NE(pixel(kSquareX, kSquareY), kBlack);
        player_clear_abort(player_);
        ASSERT_EQ(px_player_redraw_all(player_), PX_OK);
        EXPECT_FALSE(player_is_aborted(player_));
        EXPECT_EQ(pixel(kSquareX, kSquareY), kBlack);
    }
}

// Stopped once its first glyph is drawn, the static text keeps none of it: the next redraw draws
// both squares, not the outline of the first kept from the stopped render.
TEST_F(TextRenderStop, AStaticTextStoppedAfterItsFirstGlyphKeepsNoneOfIt) {
    open("", endless_loops::StaticTextOfTwoSquares());
    {
        fixture::StopAtLoop at(player_, "text.static_glyphs");
        stage_step(player_->stage);
        ASSERT_TRUE(at.stopped_there("text.static_glyphs"));
    }
    player_clear_abort(player_);
    ASSERT_EQ(px_player_redraw_all(player_), PX_OK);
    EXPECT_FALSE(player_is_aborted(player_));
    EXPECT_EQ(pixel(4, 11), kBlack);
    EXPECT_EQ(pixel(19, 11), kBlack);
}

}  // namespace

namespace {

// The field's square letter, after its gutter, covers this pixel.
constexpr int32_t kFieldSquareX = 6;
constexpr int32_t kFieldSquareY = 6;

// A field of marks of no advance, then the square letter, in the font of marks, in three
// paragraphs; the frame lays it out.
constexpr char kFieldOfMarks[] =
    "stop(); var t = _root.createTextField('t', 2, 0, 0, 40, 20); t.embedFonts = true; t.multiline = true;"
    "t.setNewTextFormat(new TextFormat('marks', 12)); t.text = 'aab\\naa\\na'; var w = t.textWidth;";

// A screen draw of the field stopped at the first look of each loop of its drawing (over its
// paragraphs, its lines, its characters, a glyph's outline) shows nothing of the field's glyphs
// and keeps no layers: the next redraw draws the field whole.
TEST_F(TextRenderStop, AFieldRenderStoppedInsideItsGlyphsKeepsNothingOfThemAndTheNextDrawsItWhole) {
    open(kFieldOfMarks);
    // The frame's script lays the field out with nothing rendered.
    px_player_set_config(player_, 8);
    stage_step(player_->stage);
    ASSERT_FALSE(player_is_aborted(player_));
    px_player_set_config(player_, 0);
    ASSERT_EQ(px_player_redraw_all(player_), PX_OK);
    ASSERT_EQ(pixel(kFieldSquareX, kFieldSquareY), kBlack);
    for (const char* loop : {"text.draw_paragraphs", "text.draw_lines", "text.draw_chars", "text.draw_glyph"}) {
        SCOPED_TRACE(loop);
        whiten();
        // Drawn anew, not from the layers the last draw kept.
        ASSERT_NE(field(), nullptr);
        display_invalidate(field());
        {
            fixture::StopAtLoop at(player_, loop);
            px_player_redraw_all(player_);
            ASSERT_TRUE(at.stopped_there(loop));
        }
        EXPECT_NE(pixel(kFieldSquareX, kFieldSquareY), kBlack);
        player_clear_abort(player_);
        ASSERT_EQ(px_player_redraw_all(player_), PX_OK);
        EXPECT_FALSE(player_is_aborted(player_));
        EXPECT_EQ(pixel(kFieldSquareX, kFieldSquareY), kBlack);
    }
}

}  // namespace

namespace {

// A focused input field of device text, its selection or caret set by `select`.
std::string DeviceField(const char* text, const char* select) {
    return std::string(
               "stop(); var t = _root.createTextField('t', 2, 0, 0, 40, 20); t.type = 'input';"
               "t.setNewTextFormat(new TextFormat('_sans', 8, 0xCC0000)); t.text = '") +
           text + "'; Selection.setFocus(t); " + select;
}

struct MidLineStop {
    const char* name;
    std::string script;
    const char* loop;
    uint32_t passes;  // looks of the loop that go by before the net falls due
};

// Each stop comes inside the field's only line before any run of it went to the host whole.
std::vector<MidLineStop> MidLineStops() {
    return {
        // Two selected characters walked: their run's selection box goes without its text.
        {"InsideASelectedRun", DeviceField("abcdef", "Selection.setSelection(0, 4);"), "text.draw_chars", 2},
        // Three characters walked: the caret after the line's last goes at the stopped walk's pen.
        {"BeforeTheCaretAtTheLineEnd", DeviceField("abcdef", "Selection.setSelection(6, 6);"), "text.draw_chars", 3},
        // In the hand-over of the run of twenty characters (scrolled in) before the caret.
        {"HandingOverTheRunBeforeTheCaret", DeviceField("aaaaaaaaaaaaaaaaaaaabb", "Selection.setSelection(20, 20);"),
         "text.draw", 0},
    };
}

// A render of a selected device-text field that the net stops in the middle of its line draws on
// the canvas what a render stopped before the line draws (the field's frame), the host is handed
// no run, no caret is drawn, nothing is kept for later passes, and the next render draws the field
// as a render never stopped does.
TEST_F(TextRenderStop, ADeviceFieldStoppedMidLineDrawsNoPartOfARunNorTheCaret) {
    ASSERT_TRUE(hal_.fonts().available());
    auto pixels = [&] {
        std::vector<uint16_t> out;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) out.push_back(pixel(x, y));
        }
        return out;
    };
    // The field drawn anew on a white canvas, the net falling due at `loop` after `passes` looks
    // (none when `loop` is null).
    auto render = [&](const char* loop, uint32_t passes) {
        whiten();
        display_invalidate(field());
        if (loop == nullptr) {
            EXPECT_EQ(px_player_redraw_all(player_), PX_OK);
        } else {
            fixture::StopAtLoop at(player_, loop, passes);
            px_player_redraw_all(player_);
            EXPECT_TRUE(at.stopped_there(loop));
        }
        return pixels();
    };
    for (const MidLineStop& c : MidLineStops()) {
        SCOPED_TRACE(c.name);
        if (player_->stage != nullptr) stage_destroy(player_->stage);
        player_->stage = nullptr;
        std::free(data_);
        data_ = nullptr;
        open(c.script);
        px_player_set_config(player_, 8);
        stage_step(player_->stage);
        ASSERT_FALSE(player_is_aborted(player_));
        px_player_set_config(player_, 0);
        ASSERT_NE(field(), nullptr);
        TextModel* model = nullptr;
        TextSelection selection{};
        ASSERT_TRUE(display_text_draw_state(field(), &model, &selection));
        ASSERT_TRUE(selection.show_selection || selection.show_caret);

        const std::vector<uint16_t> whole = render(nullptr, 0);
        const std::vector<uint16_t> bare = render("text.draw_paragraphs", 0);
        player_clear_abort(player_);
        ASSERT_NE(bare, whole);
        const size_t drawn = hal_.drawn().size();
        EXPECT_EQ(render(c.loop, c.passes), bare);
        EXPECT_EQ(hal_.drawn().size(), drawn);
        EXPECT_EQ(model->render_cache.valid, 0);
        player_clear_abort(player_);
        EXPECT_EQ(render(nullptr, 0), whole);
        EXPECT_FALSE(player_is_aborted(player_));
    }
}

}  // namespace

namespace {

// The render's own walk drops what a stopped build of an instance made (the traversal keeps
// nothing of a build the stop cut short), which would hide a drawing that went on after the stop:
// these call the text's own drawing inside a host call, as the traversal does, and require that
// it hands back nothing once stopped.
class TextDrawStop : public TextRenderStop {
protected:
    // The first instance of `type` on the display list (depth first), or null.
    DisplayObject* instance_of(uint16_t type) const {
        return first_instance(
            [type](const DisplayObject* o) { return o->character != nullptr && o->character->type == type; });
    }
    // Steps the frame with nothing rendered (the script lays its fields out), and gives the first
    // instance of `type` then.
    DisplayObject* stepped_instance_of(uint16_t type) {
        px_player_set_config(player_, 8);
        stage_step(player_->stage);
        px_player_set_config(player_, 0);
        return instance_of(type);
    }
};

// Stopped once its first glyph is drawn, the static text makes no edges of it.
TEST_F(TextDrawStop, AStaticTextStoppedAfterItsFirstGlyphMakesNoEdges) {
    open("", endless_loops::StaticTextOfTwoSquares());
    DisplayObject* text = stepped_instance_of(CHARACTER_STATIC_TEXT);
    ASSERT_NE(text, nullptr);
    auto* view = static_cast<RenderView*>(player_->stage->render_view);
    Edge* edges = nullptr;
    RasterPaint* paints = nullptr;
    script_runtime_begin_host_call(&player_->runtime);
    {
        fixture::StopAtLoop at(player_, "text.static_glyphs");
        EXPECT_EQ(render_static_text_character(text, view, text->device_matrix, text->world_cxform, 0, &edges, &paints),
                  0);
        EXPECT_TRUE(at.stopped_there("text.static_glyphs"));
    }
    script_runtime_end_host_call(&player_->runtime);
    EXPECT_EQ(edges, nullptr);
    edges_recycle(&edges);
    paint_nodes_free(&paints);
}

// An embedded-font field stopped at the first look of each loop of its drawing hands over none of
// its layers (not the field's clip nor the glyphs placed before the stop) and keeps none for later
// passes.
TEST_F(TextDrawStop, AFieldStoppedInsideItsDrawingMakesNoEdgesAndKeepsNoLayers) {
    open(kFieldOfMarks);
    DisplayObject* field = stepped_instance_of(CHARACTER_EDIT_TEXT);
    ASSERT_NE(field, nullptr);
    auto* view = static_cast<RenderView*>(player_->stage->render_view);
    for (const char* loop : {"text.draw_paragraphs", "text.draw_lines", "text.draw_chars", "text.draw_glyph"}) {
        SCOPED_TRACE(loop);
        TextModel* model = nullptr;
        TextSelection selection{};
        ASSERT_TRUE(display_text_draw_state(field, &model, &selection));
        Edge* edges = nullptr;
        RasterPaint* paints = nullptr;
        const TextRenderTarget target{view->rasterizer, &edges, &paints, 0, nullptr};
        script_runtime_begin_host_call(&player_->runtime);
        {
            fixture::StopAtLoop at(player_, loop);
            text_render(model, &target, field->device_matrix, nullptr, &selection);
            EXPECT_TRUE(at.stopped_there(loop));
        }
        script_runtime_end_host_call(&player_->runtime);
        EXPECT_EQ(edges, nullptr);
        EXPECT_EQ(model->render_cache.valid, 0);
        edges_recycle(&edges);
        paint_nodes_free(&paints);
        player_clear_abort(player_);
    }
}

// The field with its first characters selected, stopped after the first of them was walked (its
// selection box made, its glyph not): none of the boxes goes to the target without its glyph.
TEST_F(TextDrawStop, ASelectedFieldStoppedMidLineHandsOverNoSelectionBox) {
    open(std::string(kFieldOfMarks) + "Selection.setFocus(t); Selection.setSelection(0, 3);");
    DisplayObject* field = stepped_instance_of(CHARACTER_EDIT_TEXT);
    ASSERT_NE(field, nullptr);
    auto* view = static_cast<RenderView*>(player_->stage->render_view);
    TextModel* model = nullptr;
    TextSelection selection{};
    ASSERT_TRUE(display_text_draw_state(field, &model, &selection));
    ASSERT_TRUE(selection.show_selection);
    Edge* edges = nullptr;
    RasterPaint* paints = nullptr;
    const TextRenderTarget target{view->rasterizer, &edges, &paints, 0, nullptr};
    script_runtime_begin_host_call(&player_->runtime);
    {
        fixture::StopAtLoop at(player_, "text.draw_chars", 1);
        text_render(model, &target, field->device_matrix, nullptr, &selection);
        EXPECT_TRUE(at.stopped_there("text.draw_chars"));
    }
    script_runtime_end_host_call(&player_->runtime);
    EXPECT_EQ(edges, nullptr);
    EXPECT_EQ(model->render_cache.valid, 0);
    edges_recycle(&edges);
    paint_nodes_free(&paints);
}

// A bordered field whose layout the stop cut short draws nothing of itself, its border neither.
TEST_F(TextDrawStop, AFieldWhoseLayoutWasStoppedDrawsNothing) {
    open("stop(); var t = _root.createTextField('t', 2, 0, 0, 40, 20); t.border = true; t.text = 'ab';");
    DisplayObject* field = stepped_instance_of(CHARACTER_EDIT_TEXT);
    TextModel* model = nullptr;
    TextSelection selection{};
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(display_text_draw_state(field, &model, &selection));
    auto* view = static_cast<RenderView*>(player_->stage->render_view);
    Edge* edges = nullptr;
    RasterPaint* paints = nullptr;
    const TextRenderTarget target{view->rasterizer, &edges, &paints, 1, nullptr};
    script_runtime_begin_host_call(&player_->runtime);
    {
        fixture::StopAtLoop at(player_, "text.layout");
        text_render(model, &target, field->device_matrix, nullptr, &selection);
        EXPECT_TRUE(at.stopped_there("text.layout"));
    }
    script_runtime_end_host_call(&player_->runtime);
    EXPECT_EQ(edges, nullptr);
    edges_recycle(&edges);
    paint_nodes_free(&paints);
}

}  // namespace
