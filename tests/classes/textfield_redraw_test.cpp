// What a text field shows changes only through a redraw of its area: setters that change the
// drawing (password, valign) mark the field for the next render, which reports its rectangle; a
// focused field is shaded, and takes the focus with it when it goes.
#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "player/player.h"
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

// A focused editable field that nobody types into (the host has no text entry here) is covered by
// the focus overlay, black at alpha 50, while focus rectangles are shown, and gets no focus frame:
// the frame belongs to other focused objects. A focused read-only field shows neither; nor do an
// unfocused field and one focused with _focusrect off. The field is white on a black stage.
TEST(TextFieldRedraw, AFocusedEditableFieldHasTheOverlayAndNoFrame) {
    // The overlay over white, composited as every translucent span is: dst + (256 - alpha) >> 8
    // per channel, on the white the canvas holds (RGB565 0xFFFF reads as 255).
    const uint32_t shade = (255u * (256u - 50u)) >> 8;
    const uint16_t overlay = static_cast<uint16_t>((shade & 0xF8) << 8 | (shade & 0xFC) << 3 | shade >> 3);
    constexpr uint16_t kWhite = 0xFFFF;
    constexpr uint16_t kBlack = 0x0000;
    struct Case {
        const char* setup;
        uint16_t inside;
    };
    const Case cases[] = {
        {"f.type = 'input'; Selection.setFocus(f);", overlay},
        {"f.type = 'input'; Selection.setFocus(f, true);", overlay},
        {"f.type = 'input';", kWhite},
        {"f.type = 'input'; _focusrect = false; Selection.setFocus(f);", kWhite},
        {"Selection.setFocus(f);", kWhite},
    };
    for (const Case& c : cases) {
        fixture::ContentPlayer p;
        static uint16_t pixels[40 * 40];
        std::fill(std::begin(pixels), std::end(pixels), uint16_t{0x1234});
        p.player()->callbacks.get_canvas = [](lqCore*, _lqCanvas* canvas) {
            *canvas = _lqCanvas{40, 40, pixels, 80, LQ_CANVAS_RGB565};
        };
        p.player()->callbacks.refresh_canvas = [](lqCore*, const _lqRect*) {};
        const std::string source =
            "_root.createTextField('f', 1, 4, 4, 30, 20); f.background = true;"
            "f.backgroundColor = 0xFFFFFF;" +
            std::string(c.setup);
        fixture::TagWriter black(8);
        black.set_background_color(0, 0, 0);
        ASSERT_EQ(p.open(script_content::movie(source, 8, black.bytes(), 40, 40)), 0);
        p.step();
        const auto at = [](int x, int y) { return pixels[y * 40 + x]; };
        // The field covers pixels 4..33 by 4..23; a frame would cover the three pixels from two
        // outside its top-left corner and up to one outside its bottom-right one.
        EXPECT_EQ(at(20, 14), c.inside) << c.setup << " " << std::hex << at(20, 14);
        EXPECT_EQ(at(4, 14), c.inside) << c.setup << ": the field's first column";
        for (const auto& [x, y] :
             {std::pair{3, 14}, std::pair{2, 14}, std::pair{34, 14}, std::pair{20, 3}, std::pair{20, 24}}) {
            EXPECT_EQ(at(x, y), kBlack) << c.setup << ": no frame at " << x << "," << y << " " << std::hex << at(x, y);
        }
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
