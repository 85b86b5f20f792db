// What the CPU-time net leaves when it stops a clip's removal, its replacement at a depth or its
// duplicate, played by a production-wired player on a clip of so many children (or drawing
// commands) that no machine frees or copies them in a millisecond: the display list is whole at
// once (the clip is gone from it, or the duplicate was never left in it), what the stop did not
// free waits off the list, and closing the content frees every instance to the last, after which
// the same player plays new content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/clip_properties.h"
#include "render/display_list.h"
#include "render/draw_commands.h"
#include "render/drawing_state.h"
#include "runtime/runtime_context.h"
#include "script_content.h"
#include "support/content_player.h"
#include "support/spent_net.h"
#include "support/display_tree.h"

namespace {

using fixture::WholeTreeCount;
using script_content::setup_then_call;

uint32_t InstancesInUse(lqCore* player) { return runtime_pool(&player->context, POOL_DISPLAY_OBJECT)->in_use; }

// `m`: a clip of 32,768 small fields at depth 1 (a field has no timeline: the frame step before
// the call does not walk them).
const std::string kManyChildren =
    "var m = _root.createEmptyMovieClip(\"m\", 1); for (var i = 0; i < 32768; i++) m.createTextField(\"c\" + i, "
    "i + 1, i % 200, 0, 10, 10);";

// The stored depth of script depth 1.
constexpr uint32_t kDepthOne = 16384 + 1;

struct Stopped {
    const char* name;
    const char* call;
    bool replaced;  // a new instance takes the depth
};

// A removal or a replacement the net stops: the call is stopped inside (part of the clip's
// instances still wait to be freed), the display list is whole without the clip, and closing the
// content frees every instance.
TEST(StoppedDisplayFreesTest, AClipsFreeStoppedLeavesTheListWholeAndTheRestIsFreedLater) {
    const Stopped cases[] = {
        {"removeMovieClip", "m.removeMovieClip();", false},
        {"createEmptyMovieClip", "_root.createEmptyMovieClip(\"m\", 1);", true},
        {"createTextField", "_root.createTextField(\"m\", 1, 0, 0, 10, 10);", true},
    };
    for (const Stopped& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::ContentPlayer p(size_t{96} << 20);
        ASSERT_EQ(p.open(setup_then_call(kManyChildren, c.call, "called")), 0);
        p.step();
        ASSERT_FALSE(player_is_aborted(p.player()));
        p.take_traces();
        DisplayObject* root = clip_object_display(p.root_clip());
        ASSERT_NE(root, nullptr);
        const DisplayObject* m = display_find_child_by_depth(root, kDepthOne);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(WholeTreeCount(m), 32769u);

        {
            fixture::NetFromTrace net(p, "calling", 1);
            p.step();
        }
        EXPECT_EQ(player_abort_reason(p.player()), -19);
        EXPECT_EQ(px_player_get_stop_limit(p.player()), PX_STOP_CPU_TIME);
        EXPECT_EQ(p.take_traces(), std::vector<std::string>{"calling"});

        const DisplayObject* at_depth = display_find_child_by_depth(root, kDepthOne);
        if (c.replaced) {
            ASSERT_NE(at_depth, nullptr);
            EXPECT_NE(at_depth, m);
            EXPECT_EQ(at_depth->first_child, nullptr);
        } else {
            EXPECT_EQ(at_depth, nullptr);
        }
        const uint32_t listed = WholeTreeCount(root->parent);
        ASSERT_NE(listed, 0u) << "a link of the display list is broken";
        // The stop came inside the free: instances off the list are still to free.
        EXPECT_GT(InstancesInUse(p.player()), listed) << "the free ran to its end before the stop";

        EXPECT_EQ(px_player_close(p.player()), PX_OK);
        EXPECT_EQ(InstancesInUse(p.player()), 0u);
        // The player plays on with new content.
        ASSERT_EQ(p.open(setup_then_call("trace(\"again\");", "", "called")), 0);
        p.step();
        p.step();
        EXPECT_EQ(p.take_traces(), (std::vector<std::string>{"again", "calling", "called"}));
    }
}

// A duplicate whose copy of the drawing the net stops is not left half made: no clip stands at
// its depth, and the source keeps every command.
TEST(StoppedDisplayFreesTest, ADuplicateWhoseCopyIsStoppedIsDropped) {
    const std::string gradients =
        "var m = _root.createEmptyMovieClip(\"m\", 1); var c = []; var al = []; var ra = [];"
        "for (var k = 0; k < 15; k++) { c.push(k * 1000); al.push(50); ra.push(k * 17); }"
        "var mx = {matrixType: \"box\", x: 0, y: 0, w: 100, h: 100, r: 0};"
        "for (var i = 0; i < 65535; i++) m.beginGradientFill(\"linear\", c, al, ra, mx);";
    fixture::ContentPlayer p(size_t{96} << 20);
    ASSERT_EQ(p.open(setup_then_call(gradients, "var d = m.duplicateMovieClip(\"d\", 5);", "called")), 0);
    p.step();
    ASSERT_FALSE(player_is_aborted(p.player()));
    p.take_traces();
    DisplayObject* root = clip_object_display(p.root_clip());
    const DisplayObject* m = display_find_child_by_depth(root, kDepthOne);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->drawing_state, nullptr);
    ASSERT_EQ(m->drawing_state->buffer->count, 65535u);
    const uint32_t before = InstancesInUse(p.player());

    {
        fixture::NetFromTrace net(p, "calling", 1);
        p.step();
    }
    EXPECT_EQ(player_abort_reason(p.player()), -19);
    EXPECT_EQ(px_player_get_stop_limit(p.player()), PX_STOP_CPU_TIME);
    EXPECT_EQ(p.take_traces(), std::vector<std::string>{"calling"});
    EXPECT_EQ(display_find_child_by_depth(root, 16384 + 5), nullptr) << "the half-made duplicate stayed";
    EXPECT_EQ(InstancesInUse(p.player()), before);
    EXPECT_EQ(display_find_child_by_depth(root, kDepthOne), m);
    EXPECT_EQ(m->drawing_state->buffer->count, 65535u);
}

}  // namespace
