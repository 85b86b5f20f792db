// The order of what the drawing API draws: each stroke and each fill lies over everything drawn
// before it, whatever paints strokes of one style may share to keep a scribble cheap. Drawn by
// BitmapData.draw into a white bitmap, each case's pixels are what painting its shapes one after
// another in call order gives: worked out by hand, not by the renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "script_content.h"
#include "support/content_player.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;

// One channel of white under `layers` coats of blue at alpha 127 (a script alpha of 50): each coat
// keeps (255 - 127) / 255 of what lies below.
int white_under_blue(int layers) {
    double v = 255;
    for (int i = 0; i < layers; ++i) v = v * (255 - 127) / 255.0;
    return static_cast<int>(v + 0.5);
}

struct Probe {
    int x, y;
    uint32_t expected;  // 0xAARRGGBB
};

struct OrderCase {
    const char* name;
    std::string drawing;  // into clip `m`, all in call order
    std::vector<Probe> probes;
    int tolerance;  // per channel
};

// A square of 30 pixels filled blue at (5, 5), outlined by the line style in force.
const std::string kBlueSquare =
    "m.beginFill(0x0000FF, 100); m.moveTo(5, 5); m.lineTo(35, 5); m.lineTo(35, 35); m.lineTo(5, 35); "
    "m.lineTo(5, 5); m.endFill();";

const std::vector<OrderCase> kCases = {
    // The second hairline keeps the style of the first, and the blue fill lies between them: the
    // first is under the fill, the second over it.
    {"a hairline drawn after a fill lies over it, in the style of one drawn before it",
     ("m.lineStyle(0, 0xFF0000, 100); m.moveTo(10.5, 0); m.lineTo(10.5, 40);" + kBlueSquare +
      "m.moveTo(20.5, 0); m.lineTo(20.5, 40);"),
     {{10, 20, kBlue}, {20, 20, kRed}, {10, 2, kRed}, {20, 2, kRed}},
     0},
    {"a thick line drawn after a fill lies over it, in the style of one drawn before it",
     ("m.lineStyle(6, 0xFF0000, 100); m.moveTo(10, 0); m.lineTo(10, 40);" + kBlueSquare +
      "m.moveTo(22, 0); m.lineTo(22, 40);"),
     {{10, 20, kBlue}, {22, 20, kRed}, {10, 2, kRed}, {22, 2, kRed}},
     0},
    // Red, blue across it, red again across the blue: each crossing shows the later line.
    {"hairlines of two colours in turn each lie over the ones before",
     "m.lineStyle(0, 0xFF0000, 100); m.moveTo(10.5, 0); m.lineTo(10.5, 40);"
     "m.lineStyle(0, 0x0000FF, 100); m.moveTo(0, 20.5); m.lineTo(40, 20.5);"
     "m.lineStyle(0, 0xFF0000, 100); m.moveTo(30.5, 0); m.lineTo(30.5, 40);",
     {{10, 20, kBlue}, {30, 20, kRed}, {20, 20, kBlue}},
     0},
    // Translucent strokes of one style cover each other where they cross: two coats of blue there.
    {"translucent lines of one style crossing each other show both coats",
     "m.lineStyle(6, 0x0000FF, 50); m.moveTo(0, 20); m.lineTo(40, 20); m.moveTo(20, 0); m.lineTo(20, 40);",
     {{10, 20, 0xFF000000u | uint32_t(white_under_blue(1)) << 16 | uint32_t(white_under_blue(1)) << 8 | 0xFFu},
      {20, 20, 0xFF000000u | uint32_t(white_under_blue(2)) << 16 | uint32_t(white_under_blue(2)) << 8 | 0xFFu}},
     2},
};

uint32_t channel_off(uint32_t a, uint32_t b, int shift) {
    return static_cast<uint32_t>(
        std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
}

TEST(DrawingPaintOrder, EachShapeLiesOverTheShapesDrawnBeforeIt) {
    for (const OrderCase& c : kCases) {
        SCOPED_TRACE(c.name);
        fixture::ContentPlayer p(size_t{16} << 20);
        const std::string source = "var m = _root.createEmptyMovieClip('m', 1); m._visible = false;" + c.drawing +
                                   "var bits = new flash.display.BitmapData(40, 40, false, 0xFFFFFF);"
                                   "bits.draw(m); trace('drawn');";
        ASSERT_EQ(script_content::run(p, source), std::vector<std::string>{"drawn"});
        const std::vector<uint32_t> px = script_content::bitmap_pixels(p, "bits");
        ASSERT_EQ(px.size(), 40u * 40u);
        for (const Probe& probe : c.probes) {
            const uint32_t got = px[static_cast<size_t>(probe.y) * 40 + probe.x];
            uint32_t off = 0;
            for (int shift : {0, 8, 16, 24}) off = std::max(off, channel_off(got, probe.expected, shift));
            EXPECT_LE(off, static_cast<uint32_t>(c.tolerance))
                << "(" << probe.x << ", " << probe.y << "): " << std::hex << got << " not " << probe.expected;
        }
    }
}

}  // namespace
