// What a text field shows changes only through a redraw of its area: setters that change the
// drawing (password, valign) mark the field for the next render, which reports its rectangle; a
// focused field is shaded, and takes the focus with it when it goes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/stage_view.h"
#include "script_content.h"
#include "support/content_player.h"

namespace {

std::vector<std::string> g_reports;
uint16_t g_pixels[240 * 320];

// The field is drawn on the first frame; a timer then runs `change` on it, and the next render
// reports what it redrew.
std::vector<std::string> reports_after(const std::string& change) {
    fixture::ContentPlayer p;
    g_reports.clear();
    p.player()->callbacks.get_canvas = [](lqCore*, _lqCanvas* c) {
        *c = _lqCanvas{240, 320, g_pixels, 480, LQ_CANVAS_RGB565};
    };
    p.player()->callbacks.refresh_canvas = [](lqCore*, const _lqRect* r) {
        g_reports.push_back(std::to_string(r->left) + " " + std::to_string(r->top) + " " + std::to_string(r->right) +
                            " " + std::to_string(r->bottom));
    };
    const std::string source =
        "_root.createTextField('pin', 1, 10, 10, 100, 40); pin.text = '1234';\n"
        "setTimeout(function() { " +
        change + " }, 0);\n";
    EXPECT_EQ(p.open(script_content::movie(source)), 0);
    p.step();
    g_reports.clear();
    p.step();
    return g_reports;
}

TEST(TextFieldRedraw, SettersThatChangeTheDrawingRedrawTheField) {
    for (const char* change : {"pin.password = true;", "pin.valign = 'bottom';", "pin.text = '5678';"}) {
        EXPECT_FALSE(reports_after(change).empty()) << change;
    }
    EXPECT_TRUE(reports_after("var unrelated = 1;").empty());
}

// A focused editable field that nobody types into (the host has no text entry here) is shaded
// while focus rectangles are shown; a read-only field, an unfocused one and _focusrect off are not.
TEST(TextFieldRedraw, AFocusedEditableFieldIsShaded) {
    struct Case {
        const char* setup;
        bool shaded;
    };
    const Case cases[] = {
        {"f.type = 'input'; Selection.setFocus(f);", true},
        {"f.type = 'input'; Selection.setFocus(f, true);", true},
        {"f.type = 'input';", false},
        {"f.type = 'input'; _focusrect = false; Selection.setFocus(f);", false},
        {"Selection.setFocus(f);", false},
    };
    for (const Case& c : cases) {
        fixture::ContentPlayer p;
        const std::string source =
            "_root.createTextField('f', 1, 4, 4, 30, 20); f.background = true;"
            "f.backgroundColor = 0xFFFFFF;" +
            std::string(c.setup);
        fixture::TagWriter black(8);
        black.set_background_color(0, 0, 0);
        ASSERT_EQ(p.open(script_content::movie(source, 8, black.bytes(), 40, 40)), 0);
        p.step();
        auto* view = static_cast<RenderView*>(p.stage()->render_view);
        ASSERT_NE(view, nullptr);
        platform::CanvasBuffer565 canvas565;
        ASSERT_TRUE(canvas565.reset(40, 40));
        CanvasDescriptor canvas{40, 40, canvas565.canvas().pixels, canvas565.canvas().stride, CANVAS_FORMAT_RGB565};
        render_view_set_canvas(view, &canvas);
        view->full_redraw = 1;
        BoundsRect report;
        ASSERT_GE(render_view_render_frame(view, &report), 1);
        const uint16_t inside = platform::canvas_row(canvas565.canvas(), 14)[20];
        EXPECT_NE(inside, 0) << c.setup << ": the field is drawn";
        EXPECT_EQ(inside != 0xFFFF, c.shaded) << c.setup << " " << std::hex << inside;
    }
}

// A focused field that goes (by itself or with its clip) moves the
// focus to nothing the ordinary way: its onKillFocus and the Selection listeners hear of it.
TEST(TextFieldRedraw, RemovingTheFocusedFieldTellsItAndTheSelectionListeners) {
    for (const char* remove : {"box.f.removeTextField();", "box.removeMovieClip();"}) {
        fixture::ContentPlayer p;
        const std::string source =
            "createEmptyMovieClip('box', 1); box.createTextField('f', 1, 0, 0, 50, 20); box.f.type = 'input';"
            "Selection.setFocus(box.f);"
            "box.f.onKillFocus = function(n) { trace('kill ' + n); };"
            "var l = {}; l.onSetFocus = function(o, n) { trace('set ' + o + ' ' + n); }; Selection.addListener(l);" +
            std::string(remove) + "trace('focus ' + Selection.getFocus());";
        EXPECT_EQ(script_content::run(p, source),
                  (std::vector<std::string>{"kill null", "set _level0.box.f null", "focus null"}))
            << remove;
    }
}

}  // namespace
