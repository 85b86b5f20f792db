// The listener slots of a FileReference and a FileReferenceList, played by a production-wired
// player: the walks over the slots look at the CPU-time net, and a stop there leaves the slots
// whole. A listener added while the free slot it goes to lies far past the lowest kept one is not
// added at all when its search is stopped; a listener removed while its next slot lies far on is
// removed from its first slot, and still listens from the other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classes/filereference_class.h"
#include "lumiq/player_api.h"
#include "player/player.h"
#include "runtime/member_access.h"
#include "runtime/script_value.h"
#include "script_content.h"
#include "support/content_player.h"
#include "support/spent_net.h"

namespace {

// The slots of the FileReference or FileReferenceList `f` of the root.
const FileListeners* ListenersOfF(fixture::ContentPlayer& p) {
    ValueGuard v;
    object_get_member(p.root_clip(), p.root_clip(), "f", v.get(), nullptr);
    if (v->tag != VALUE_OBJECT) return nullptr;
    ScriptObject* o = v->object;
    if (o->cls == &kFileReferenceClass) return &reinterpret_cast<FileReferenceObject*>(o)->listeners;
    if (o->cls == &kFileReferenceListClass) return &reinterpret_cast<FileReferenceListObject*>(o)->listeners;
    return nullptr;
}

// The object `name` of the root.
const ScriptObject* RootObject(fixture::ContentPlayer& p, const char* name) {
    ValueGuard v;
    object_get_member(p.root_clip(), p.root_clip(), name, v.get(), nullptr);
    return v->tag == VALUE_OBJECT ? v->object : nullptr;
}

// How many slots hold `o`.
uint32_t SlotsHolding(const FileListeners* l, const ScriptObject* o) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < l->count; ++i) n += l->slots[i] == o ? 1 : 0;
    return n;
}

// `f` with 600 listeners `ls`, the first and the 599th removed, then `x` added (it takes the first
// slot): the next free slot lies 597 slots past the lowest one kept. `y` has not been added.
const char kFreeSlotFarOn[] =
    "var ls = []; for (var i = 0; i < 600; i++) { ls.push({}); f.addListener(ls[i]); }"
    "f.removeListener(ls[0]); f.removeListener(ls[598]); var x = {}; f.addListener(x); var y = {};";
// `f` whose listener `y` holds the first slot and the last of 600.
const char kSecondSlotFarOn[] =
    "var y = {}; f.addListener(y); for (var i = 0; i < 598; i++) f.addListener({}); f.addListener(y);";

TEST(FileReferenceListeners, AWalkOverTheSlotsStoppedByTheNetLeavesThemWhole) {
    struct Case {
        const char* name;
        const char* made;  // makes `f`
        const char* setup;
        const char* call;
        const char* loop;
        uint32_t y_slots;  // the slots holding y after the stopped call
        const char* left;  // y removed twice, in the frame after the stop
    };
    const Case cases[] = {
        {"FileReference.addListener", "var f = new flash.net.FileReference();", kFreeSlotFarOn, "f.addListener(y);",
         "filereference.free_slot", 0, "false false"},
        {"FileReferenceList.addListener", "var f = new flash.net.FileReferenceList();", kFreeSlotFarOn,
         "f.addListener(y);", "filereference.free_slot", 0, "false false"},
        {"FileReference.removeListener", "var f = new flash.net.FileReference();", kSecondSlotFarOn,
         "f.removeListener(y);", "filereference.listener_slots", 1, "true false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::ContentPlayer p(size_t{16} << 20);
        ASSERT_EQ(p.open(script_content::frames({std::string(c.made) + c.setup,
                                                 std::string("trace(\"calling\"); ") + c.call + " trace(\"called\");",
                                                 "stop(); trace(f.removeListener(y) + \" \" + f.removeListener(y));"})),
                  0);
        p.step();
        ASSERT_FALSE(player_is_aborted(p.player()));
        const FileListeners* l = ListenersOfF(p);
        ASSERT_NE(l, nullptr);
        const uint32_t count = l->count;
        const uint32_t holes = l->holes;
        const ScriptObject* y = RootObject(p, "y");
        ASSERT_NE(y, nullptr);

        px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 600000);
        {
            fixture::StopAtLoop at(p.player(), c.loop);
            p.step();
            EXPECT_TRUE(at.stopped_there(c.loop));
        }
        EXPECT_EQ(p.take_traces(), std::vector<std::string>{"calling"});
        // An add changed nothing; a removal emptied the listener's first slot and no other.
        const bool removal = c.y_slots != 0;
        EXPECT_EQ(l->count, count);
        EXPECT_EQ(l->holes, holes + (removal ? 1 : 0));
        EXPECT_EQ(SlotsHolding(l, y), c.y_slots);
        EXPECT_EQ(SlotsHolding(l, nullptr), l->holes);

        player_clear_abort(p.player());
        px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 0);
        p.step();
        EXPECT_EQ(p.take_traces(), std::vector<std::string>{c.left});
    }
}

}  // namespace
