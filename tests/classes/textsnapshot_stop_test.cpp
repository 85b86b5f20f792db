// TextSnapshot's walks over the characters of a content file's static texts look at the host
// call's CPU-time net: each is stopped inside its call at its own loop (fixture::StopAtLoop, so no
// verdict depends on the machine's speed), and a stopped setSelected leaves the selection as it
// was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumiq/player_api.h"
#include "player/player.h"
#include "script_content.h"
#include "support/content_player.h"
#include "support/endless_loops.h"
#include "support/spent_net.h"

namespace {

struct StoppedWalk {
    const char* loop;
    const char* call;
};

TEST(TextSnapshotStop, EachWalkIsStoppedAtItsLoopAndASelectionStoppedChangesNothing) {
    const StoppedWalk walks[] = {
        {"textsnapshot.find", "s.findText(0, 'b', true);"},
        {"textsnapshot.select", "s.setSelected(0, s.getCount(), true);"},
        {"textsnapshot.selected", "s.getSelected(0, s.getCount());"},
        {"textsnapshot.selected_text", "s.getSelectedText(true);"},
        {"textsnapshot.text", "s.getText(0, s.getCount(), true);"},
        {"textsnapshot.hit_test", "s.hitTestTextNearPos(1, 1);"},
        {"textsnapshot.run_info", "s.getTextRunInfo(0, s.getCount());"},
    };
    for (const StoppedWalk& w : walks) {
        SCOPED_TRACE(w.loop);
        fixture::ContentPlayer p(size_t{32} << 20);
        ASSERT_EQ(p.open(script_content::frames(
                      {"var s = _root.getTextSnapshot(); trace(s.getCount());",
                       std::string("trace('calling'); ") + w.call + " trace('called');",
                       "stop(); trace(s.getSelected(0, s.getCount()) + ' ' + s.findText(0, 'b', true));"},
                      endless_loops::ManyStaticTexts())),
                  0);
        p.step();
        ASSERT_EQ(p.take_traces(), std::vector<std::string>{"40000"});
        {
            fixture::StopAtLoop at(p.player(), w.loop);
            p.step();
            ASSERT_TRUE(at.stopped_there(w.loop));
        }
        EXPECT_EQ(player_abort_reason(p.player()), -19);
        EXPECT_EQ(p.take_traces(), std::vector<std::string>{"calling"});
        player_clear_abort(p.player());
        p.step();
        // Nothing selected; the "b" of the last text found after its 72nd character.
        EXPECT_EQ(p.take_traces(), std::vector<std::string>{"false 39872"});
    }
}

}  // namespace
