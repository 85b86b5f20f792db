// What the CPU-time net leaves when it stops a timeline's walks, played by a production-wired
// player on content whose tags make the data: a seek of gotoAndStop or prevFrame over a timeline of
// 3,000 frames (clip.seek, and the commands of each frame, clip.frame_commands), and attachMovie of
// a symbol whose first frame places 4,000 instances (the read of the symbol's tags, content.tags,
// and its first frame's placements). The net falls due at the first look of the loop each case
// names: the call is stopped there, the display tree is whole, the seek leaves the clip on a frame
// whose instances it holds and the attached clip is not placed; the frame after (no net) seeks and
// attaches as ever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumiq/player_api.h"
#include "player/player.h"
#include "render/clip_properties.h"
#include "render/display_list.h"
#include "script_compiler.h"
#include "support/content_player.h"
#include "support/display_tree.h"
#include "support/spent_net.h"
#include "support/swf_writer.h"

namespace {

constexpr uint16_t kTallFrames = 3000;
constexpr uint16_t kWideInstances = 4000;
// Script depth 5 as the list stores it.
constexpr uint32_t kAttachedDepth = 16384 + 5;

std::vector<uint8_t> Compiled(const std::string& source) {
    const ascript::CompileResult r = ascript::compile_script(source, "t.as");
    EXPECT_TRUE(r.ok) << r.error.text() << " in " << source;
    return r.code;
}

// A movie of version 8 of one frame: a shape (id 1); "tall" (id 2), 3,000 frames, frame i placing
// the shape at depth i + 1, its last frame tracing "reached"; "wide" (id 3, exported), one frame
// placing the shape at depths 1 to 4,000. The root places tall as "m" at depth 1, stops both and
// runs `setup`; its first enterFrame traces "calling", runs `call` and traces "called", its second
// runs `left`. No timeline plays in those frame steps: only the call walks a timeline's loops.
std::vector<uint8_t> TimelineMovie(const std::string& setup, const std::string& call, const std::string& left) {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame_count = 1;
    fixture::SwfWriter w(h);
    w.define_shape_rect(1, {0, 200, 0, 200}, 255, 0, 0);
    // The shape placed at depth i + 1.
    const auto place_shape = [](fixture::TagWriter& t, uint16_t i) {
        fixture::PlaceObject2 place;
        place.depth = static_cast<uint16_t>(i + 1);
        place.character = 1;
        t.place_object2(place);
    };
    fixture::TagWriter tall(w.version());
    for (uint16_t i = 0; i < kTallFrames; ++i) {
        place_shape(tall, i);
        if (i + 1 == kTallFrames) tall.do_action(Compiled("stop(); trace(\"reached\");"));
        tall.show_frame();
    }
    tall.end();
    w.define_sprite(2, kTallFrames, tall);
    fixture::TagWriter wide(w.version());
    for (uint16_t i = 0; i < kWideInstances; ++i) place_shape(wide, i);
    wide.show_frame().end();
    w.define_sprite(3, 1, wide);
    w.export_assets({{3, "wide"}});
    fixture::PlaceObject2 m;
    m.depth = 1;
    m.character = 2;
    m.name = "m";
    w.place_object2(m);
    w.do_action(Compiled("stop(); m.stop();\n" + setup + "\nvar round = 0;\nthis.onEnterFrame = function () {\n" +
                         "round++;\nif (round == 1) {\ntrace(\"calling\");\n" + call +
                         "\ntrace(\"called\");\n} else if (round == 2) {\n" + left + "\n}\n};"))
        .show_frame();
    w.end();
    return w.finish();
}

// The direct children of `obj`.
uint32_t ChildCount(const DisplayObject* obj) {
    uint32_t n = 0;
    for (const DisplayObject* c = obj != nullptr ? obj->first_child : nullptr; c != nullptr; c = c->next_sibling) ++n;
    return n;
}

TEST(TimelineStop, AStoppedSeekOrAttachLeavesTheTreeWhole) {
    struct Case {
        const char* name;
        const char* setup;
        const char* call;
        const char* loop;
        uint32_t children;       // of m after the stopped call
        const char* left;        // run in the frame after, with no net
        uint32_t left_children;  // of m, or of the attached clip, after `left`
        std::vector<std::string> traced;
    };
    const Case cases[] = {
        {"gotoAndStop's frames",
         "",
         "m.gotoAndStop(3000);",
         "clip.seek",
         1,
         "m.gotoAndStop(3000);",
         kTallFrames,
         {"1 true", "3000", "reached"}},
        {"gotoAndStop's placements",
         "",
         "m.gotoAndStop(3000);",
         "clip.frame_commands",
         1,
         "m.gotoAndStop(3000);",
         kTallFrames,
         {"1 true", "3000", "reached"}},
        {"prevFrame's frames",
         "m.gotoAndStop(3000);",
         "m.prevFrame();",
         "clip.seek",
         2999,
         "m.gotoAndStop(2500);",
         2500,
         {"reached", "2999 true", "2500"}},
        {"attachMovie's placements",
         "",
         "_root.attachMovie(\"wide\", \"w\", 5);",
         "clip.frame_commands",
         1,
         "_root.attachMovie(\"wide\", \"w\", 5);",
         kWideInstances,
         {"1 true", "1"}},
        {"attachMovie's read of the symbol",
         "",
         "_root.attachMovie(\"wide\", \"w\", 5);",
         "content.tags",
         1,
         "_root.attachMovie(\"wide\", \"w\", 5);",
         kWideInstances,
         {"1 true", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::ContentPlayer p(size_t{64} << 20);
        const std::string report = "trace(m._currentframe + \" \" + (w == undefined));\n";
        ASSERT_EQ(
            p.open(TimelineMovie(c.setup, c.call,
                                 report + c.left + "\ntrace(w != undefined ? w._currentframe : m._currentframe);")),
            0);
        px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 0);
        p.step();
        ASSERT_FALSE(player_is_aborted(p.player()));
        DisplayObject* root = clip_object_display(p.root_clip());
        ASSERT_NE(root, nullptr);
        const DisplayObject* m = display_find_child_by_depth(root, 1);
        ASSERT_NE(m, nullptr);
        std::vector<std::string> traces = p.take_traces();

        px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 600000);
        {
            fixture::StopAtLoop at(p.player(), c.loop);
            p.step();
            EXPECT_TRUE(at.stopped_there(c.loop));
        }
        EXPECT_EQ(p.take_traces(), std::vector<std::string>{"calling"});
        EXPECT_NE(fixture::WholeTreeCount(root), 0u) << "a link of the display list is broken";
        EXPECT_EQ(ChildCount(m), c.children);
        EXPECT_EQ(display_find_child_by_depth(root, kAttachedDepth), nullptr) << "a clip half made is placed";

        player_clear_abort(p.player());
        px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 0);
        p.step();
        for (const std::string& t : p.take_traces()) traces.push_back(t);
        EXPECT_EQ(traces, c.traced);
        const DisplayObject* attached = display_find_child_by_depth(root, kAttachedDepth);
        EXPECT_EQ(ChildCount(attached != nullptr ? attached : m), c.left_children);
        EXPECT_NE(fixture::WholeTreeCount(root), 0u);
    }
}

}  // namespace
