// What a text field shows changes only through a redraw of its area: setters that change the
// drawing (password, valign) mark the field for the next render, which reports its rectangle.
#include <string>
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
    const std::string source = "_root.createTextField('pin', 1, 10, 10, 100, 40); pin.text = '1234';\n"
                               "setTimeout(function() { " + change + " }, 0);\n";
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

}  // namespace
