// What a text field shows changes only through a redraw of its area: setters that change the
// drawing (password) mark the field for the next render, which reports its rectangle.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/player.h"
#include "script_content.h"
#include "support/content_player.h"

namespace {

std::vector<std::string> g_reports;
uint16_t g_pixels[240 * 320];

TEST(TextFieldRedraw, SwitchingToPasswordRedrawsTheField) {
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
        "_root.createTextField('pin', 1, 10, 10, 100, 20); pin.text = '1234';\n"
        "setTimeout(function() { pin.password = true; }, 0);\n";
    ASSERT_EQ(p.open(script_content::movie(source)), 0);
    p.step();
    g_reports.clear();
    p.step();
    EXPECT_FALSE(g_reports.empty());
}

}  // namespace
