// Frames and bitmap draws of many hairlines under the host call's CPU-time net: a finite frame
// renders whole under the default limits; a render far past a net of a millisecond, or a draw far
// past one of a tenth of a second, stops inside itself, named as the net (-19, PX_STOP_CPU_TIME), and keeps nothing half made: the
// host is not shown the part of the frame drawn, and the bitmap is as it was before the draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/player.h"
#include "runtime/vm.h"
#include "script_content.h"
#include "support/content_player.h"
#include "support/spent_net.h"

namespace {

using Traces = std::vector<std::string>;

constexpr uint32_t kLines = 2000;

std::vector<std::string> g_reports;
uint16_t g_canvas[240 * 320];

// The stage's canvas, each refresh the host is asked for recorded.
void give_canvas(fixture::ContentPlayer& p) {
    g_reports.clear();
    p.player()->callbacks.get_canvas = [](lqCore*, _lqCanvas* c) {
        *c = _lqCanvas{240, 320, g_canvas, 480, LQ_CANVAS_RGB565};
    };
    p.player()->callbacks.refresh_canvas = [](lqCore*, const _lqRect* r) {
        g_reports.push_back(std::to_string(r->left) + " " + std::to_string(r->top) + " " + std::to_string(r->right) +
                            " " + std::to_string(r->bottom));
    };
}

// Clip `m` at depth 1 of kLines black hairlines from the top of the 240 x 320 stage to its
// bottom, crossing one another all over: line i runs from column a + 0.5 to column b + 0.5.
std::string hairlines(bool visible) {
    return "var m = _root.createEmptyMovieClip('m', 1); m._visible = " + std::string(visible ? "true" : "false") +
           "; m.lineStyle(0, 0x000000, 100);"
           "for (var i = 0; i < " +
           std::to_string(kLines) +
           "; i++) { var a = (i * 97) % 240; var b = (a + 2 * ((i * 193) % 120)) % 240;"
           " m.moveTo(a + 0.5, 0); m.lineTo(b + 0.5, 320); }";
}

// A file of two frames: the first runs `setup`, the second stops and runs `then`.
std::vector<uint8_t> two_frames(const std::string& setup, const std::string& then) {
    return script_content::frames({setup, "stop(); " + then});
}

void expect_stopped_by_the_net(fixture::ContentPlayer& p) {
    EXPECT_TRUE(player_is_aborted(p.player()));
    EXPECT_EQ(px_player_get_aborted_reason(p.player()), VM_ABORT_ACTION_LIMIT);
    EXPECT_EQ(px_player_get_stop_limit(p.player()), PX_STOP_CPU_TIME);
}

TEST(HairlineFrame, AFrameOfManyHairlinesRendersWholeUnderTheDefaultLimits) {
    fixture::ContentPlayer p(size_t{32} << 20);
    give_canvas(p);
    px_player_set_host_call_limits(p.player(), 0, PX_HOST_CALL_CPU_MS);
    ASSERT_EQ(p.open(two_frames(hairlines(true) + " trace('drawn');", "")), 0);
    p.step();
    EXPECT_EQ(p.take_traces(), Traces{"drawn"});
    EXPECT_FALSE(player_is_aborted(p.player()));
    EXPECT_EQ(g_reports, Traces{"0 0 240 320"});
    // Line 0 runs straight down column 0, line 1 from column 97 to column 291 mod 240 = 51: both
    // show black at the bottom row, the last one drawn.
    EXPECT_EQ(g_canvas[319 * 240 + 0], 0x0000);
    EXPECT_EQ(g_canvas[319 * 240 + 51], 0x0000);
}

// The frame's render is what meets the net, whichever call drives it: the frame step (after a
// script that only shows the clip), or a redraw the host asks for.
TEST(HairlineFrame, ARenderPastTheNetStopsInsideTheFrameAndShowsNothingOfIt) {
    struct Case {
        const char* name;
        bool by_step;
    };
    for (const Case& c : {Case{"frame step", true}, Case{"px_player_redraw_all", false}}) {
        SCOPED_TRACE(c.name);
        fixture::ContentPlayer p(size_t{32} << 20);
        give_canvas(p);
        ASSERT_EQ(p.open(two_frames(hairlines(!c.by_step), "m._visible = true; trace('shown');")), 0);
        p.step();
        ASSERT_FALSE(player_is_aborted(p.player()));
        g_reports.clear();
        if (c.by_step) {
            // The net counted from the script's last line, after which the frame is rendered.
            fixture::NetFromTrace net(p, "shown", 1);
            p.step();
            EXPECT_EQ(p.take_traces(), Traces{"shown"});
        } else {
            px_player_set_host_call_limits(p.player(), 0, 1);
            px_player_redraw_all(p.player());
        }
        expect_stopped_by_the_net(p);
        EXPECT_EQ(g_reports, Traces{});
    }
}

std::vector<uint32_t> pixels_of_bits(fixture::ContentPlayer& p) { return script_content::bitmap_pixels(p, "bits"); }

// A draw into a bitmap of 8 x 2,880 pixels of kLines hairlines from its top to its bottom,
// crossing one another: the rows drawn before the net stops the draw, a tenth of a second into
// the call, go back to what they were.
TEST(HairlineFrame, ADrawPastTheNetLeavesTheBitmapAsItWas) {
    fixture::ContentPlayer p(size_t{32} << 20);
    const std::string tall =
        "var t = _root.createEmptyMovieClip('t', 2); t._visible = false;"
        "t.lineStyle(0, 0x000000, 100); for (var i = 0; i < " +
        std::to_string(kLines) +
        "; i++) { t.moveTo(i % 8 + 0.5, 0); t.lineTo((i * 3) % 8 + 0.5, 2880); }"
        "var bits = new flash.display.BitmapData(8, 2880, true, 0xFF00FF00);";
    ASSERT_EQ(p.open(two_frames(tall, "trace('calling'); bits.draw(t); trace('returned');")), 0);
    p.step();
    ASSERT_FALSE(player_is_aborted(p.player()));
    const std::vector<uint32_t> before(8 * 2880, 0xFF00FF00u);
    ASSERT_EQ(pixels_of_bits(p), before);
    {
        fixture::NetFromTrace net(p, "calling", 100);
        p.step();
    }
    EXPECT_EQ(p.take_traces(), Traces{"calling"});
    expect_stopped_by_the_net(p);
    EXPECT_EQ(pixels_of_bits(p), before);
}

}  // namespace
