// BitmapData's fills, region copies and noise under the host call's CPU-time net: a fillRect,
// floodFill, copyPixels, copyChannel, merge or noise whose net falls due well inside its loop
// stops there, named as the net, and leaves every pixel as it was before the call; the same calls
// on a bitmap too large to write at once but small enough to finish run to their end under the
// default net and change exactly the pixels their rules name.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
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

struct FillCase {
    const char* name;
    const char* loop;   // the loop that looks at the net
    const char* setup;  // after `bits` is made
    const char* call;
    uint32_t colour;          // what the call fills with
    size_t changed_in_small;  // pixels of the 800 x 400 bitmap the call changes
};

// Walls of white on every odd row, each open at one end, the ends alternating: one corridor winding
// through the bitmap, which the flood walks row by row, leaking back at every turn.
constexpr char kCorridor[] =
    "for (var y = 1; y < bits.height; y += 2)"
    " bits.fillRect(new flash.geom.Rectangle(y % 4 == 1 ? 0 : 8, y, bits.width - 8, 1), 0xFFFFFFFF);";

// `c`: a transparent bitmap of the same size to copy from, `p` the point it lands at.
constexpr char kSource[] =
    "var c = new flash.display.BitmapData(bits.width, bits.height, true, 0x80FF0000);"
    "var p = new flash.geom.Point(0, 0);";

const FillCase kCases[] = {
    {"fillRect of the whole bitmap", "bitmap.fill_rect", "", "bits.fillRect(bits.rectangle, 0xFF00FF00);", 0xFF00FF00u,
     800 * 400},
    {"fillRect of an inner rectangle clipped at the right and bottom", "bitmap.fill_rect", "",
     "bits.fillRect(new flash.geom.Rectangle(100, 10, 2000, 1400), 0x8000FF00);", 0x8000FF00u, 700 * 390},
    {"floodFill of one colour", "bitmap.flood_fill", "", "bits.floodFill(5, 5, 0xFF000000);", 0xFF000000u, 800 * 400},
    // The 200 walls of the small bitmap hold 792 pixels each.
    {"floodFill of a winding corridor", "bitmap.flood_fill", kCorridor, "bits.floodFill(0, 0, 0xFF000000);",
     0xFF000000u, 800 * 400 - 200 * 792},
    {"copyPixels", "bitmap.copy_pixels", kSource, "bits.copyPixels(c, bits.rectangle, p);", 0x80FF0000u, 800 * 400},
    // The left column green, then the whole bitmap one pixel to the right: the second column
    // turns green. Beside a bitmap a quarter its size, the large one leaves the heap room for the
    // copy of the source taken first but none to set its rows aside: the copy must look.
    {"copyPixels of the bitmap onto itself", "bitmap.copy_pixels",
     "var quarter = new flash.display.BitmapData(bits.width, bits.height / 4, true, 0);"
     "bits.fillRect(new flash.geom.Rectangle(0, 0, 1, bits.height), 0xFF00FF00);",
     "bits.copyPixels(bits, bits.rectangle, new flash.geom.Point(1, 0));", 0xFF00FF00u, 400},
    // Green takes the source's red.
    {"copyChannel", "bitmap.copy_channel", kSource, "bits.copyChannel(c, bits.rectangle, p, 1, 2);", 0xFF33FF99u,
     800 * 400},
    // Every channel halfway: alpha (255 + 128) / 2, red (0x33 + 0xFF) / 2, green 0x66 / 2, blue
    // 0x99 / 2, each rounded down.
    {"merge", "bitmap.merge", kSource, "bits.merge(c, bits.rectangle, p, 128, 128, 128, 128);", 0xBF99334Cu, 800 * 400},
    // Red, green and blue drawn from a range of the one value 0; alpha kept.
    {"noise", "bitmap.noise", "", "bits.noise(7, 0, 1, 7);", 0xFF000000u, 800 * 400},
};

std::vector<uint8_t> fill_movie(const FillCase& c, int width, int height) {
    return script_content::frames({"var bits = new flash.display.BitmapData(" + std::to_string(width) + ", " +
                                       std::to_string(height) + ", true, 0xFF336699);" + c.setup,
                                   std::string("stop(); trace('calling'); ") + c.call + " trace('returned');"});
}

size_t count_changed(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after) {
    size_t changed = 0;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) changed += before[i] != after[i] ? 1 : 0;
    return changed;
}

struct Played {
    std::vector<uint32_t> before;  // the pixels before the call
    std::vector<uint32_t> after;
    Traces traces;  // of the call's frame
    bool stopped_by_the_net;
    bool stopped_inside = false;  // at a look of the call's own loop
};

// Makes `bits` of the size in the first frame, then plays the call's frame under a net of `cpu_ms`,
// which falls due at the call's loop after `passes` of its looks when `stop_inside` is set.
Played play(const FillCase& c, int width, int height, uint32_t cpu_ms, bool stop_inside = false, uint32_t passes = 0) {
    fixture::ContentPlayer p(size_t{64} << 20);
    EXPECT_EQ(p.open(fill_movie(c, width, height)), 0);
    p.step();
    EXPECT_FALSE(player_is_aborted(p.player()));
    Played played;
    played.before = script_content::bitmap_pixels(p, "bits");
    EXPECT_EQ(played.before.size(), static_cast<size_t>(width) * static_cast<size_t>(height));
    px_player_set_host_call_limits(p.player(), 0, cpu_ms);
    {
        std::optional<fixture::StopAtLoop> at;
        if (stop_inside) at.emplace(p.player(), c.loop, passes);
        p.step();
        played.stopped_inside = at.has_value() && at->stopped_there(c.loop);
    }
    played.after = script_content::bitmap_pixels(p, "bits");
    played.traces = p.take_traces();
    played.stopped_by_the_net = player_is_aborted(p.player()) &&
                                px_player_get_aborted_reason(p.player()) == VM_ABORT_ACTION_LIMIT &&
                                px_player_get_stop_limit(p.player()) == PX_STOP_CPU_TIME;
    return played;
}

// 2,880 x 1,440 pixels, the net falling due at the call's loop at its start and after a hundred
// of its looks (a look a row, or a few, of the pixels written), as if the call had run that long.
TEST(BitmapDataStop, AFillStoppedByTheNetLeavesEveryPixelAsItWas) {
    for (const FillCase& c : kCases) {
        for (const uint32_t passes : {0u, 100u}) {
            SCOPED_TRACE(std::string(c.name) + ", after " + std::to_string(passes) + " looks");
            const Played played = play(c, 2880, 1440, 600000, true, passes);
            EXPECT_EQ(played.traces, Traces{"calling"});
            EXPECT_TRUE(played.stopped_by_the_net);
            EXPECT_TRUE(played.stopped_inside);
            EXPECT_EQ(count_changed(played.before, played.after), 0u);
        }
    }
}

// 800 x 400 pixels: more than a fill writes at once, so they are set aside (or recorded) as the
// fill goes, and let go at its end.
TEST(BitmapDataStop, AFillThatFinishesUnderTheDefaultNetChangesThePixelsItNames) {
    for (const FillCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Played played = play(c, 800, 400, PX_HOST_CALL_CPU_MS);
        EXPECT_EQ(played.traces, (Traces{"calling", "returned"}));
        EXPECT_FALSE(played.stopped_by_the_net);
        EXPECT_EQ(count_changed(played.before, played.after), c.changed_in_small);
        for (size_t i = 0; i < played.after.size(); ++i) {
            if (played.after[i] != played.before[i]) {
                ASSERT_EQ(played.after[i], c.colour) << "pixel " << i;
            }
        }
    }
}

}  // namespace
