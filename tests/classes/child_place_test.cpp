// Where a child goes among its siblings, played by a production-wired player: a clip's children
// stay in one list in rising depths, each found at its depth, whatever order script places,
// removes and swaps them in, among few siblings (a walk of the list) and among many (the tree the
// clip keeps once a search walked far). The tree's build looks at the CPU-time net: a stop there
// leaves the list whole, the placement that asked refused and a swap made whole.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/player.h"
#include "render/clip_properties.h"
#include "render/display_list.h"
#include "script_content.h"
#include "support/content_player.h"
#include "support/spent_net.h"

namespace {

// Script depth 0 as the list stores it.
constexpr uint32_t kScriptDepthZero = 16384;

// The depths of `clip`'s children in list order, each checked to be linked both ways with the
// clip and its neighbours; empty when a link is broken.
std::vector<uint32_t> ListedDepths(const DisplayObject* clip) {
    std::vector<uint32_t> depths;
    const DisplayObject* before = nullptr;
    for (const DisplayObject* c = clip->first_child; c != nullptr; c = c->next_sibling) {
        if (c->parent != clip || c->prev_sibling != before || c->listed == 0) return {};
        depths.push_back(c->depth);
        before = c;
    }
    return clip->last_child == before ? depths : std::vector<uint32_t>{};
}

// The clip `m` of the root.
const DisplayObject* ClipM(fixture::ContentPlayer& p) {
    const DisplayObject* root = clip_object_display(p.root_clip());
    return root != nullptr ? display_find_child_by_depth(root, kScriptDepthZero + 1) : nullptr;
}

// Whether every depth of `depths` rises, and each child is found at its own depth and nothing at
// the depths between.
bool FoundAsListed(const DisplayObject* clip, const std::vector<uint32_t>& depths) {
    for (size_t i = 0; i < depths.size(); ++i) {
        if (i > 0 && depths[i - 1] >= depths[i]) return false;
        const DisplayObject* found = display_find_child_by_depth(clip, depths[i]);
        if (found == nullptr || found->depth != depths[i]) return false;
        if (depths[i] > 0 && (i == 0 || depths[i - 1] + 1 < depths[i]) &&
            display_find_child_by_depth(clip, depths[i] - 1) != nullptr) {
            return false;
        }
    }
    return true;
}

// 300 children placed at scrambled depths (most land between siblings), a fifth removed, some
// moved to empty depths and some exchanged with another: the list holds exactly the children
// left, in rising depths, each at the depth its clip reports.
TEST(ChildPlace, EachChildTakesItsPlaceByDepthAmongFewAndManySiblings) {
    for (const int count : {12, 300}) {
        SCOPED_TRACE(count);
        fixture::ContentPlayer p(size_t{32} << 20);
        const std::string n = std::to_string(count);
        ASSERT_EQ(p.open(script_content::movie(R"(
            var m = _root.createEmptyMovieClip("m", 1);
            var n = )" + n + R"(;
            for (var i = 0; i < n; i++) m.createEmptyMovieClip("c" + i, (i * 7919) % 2003);
            for (var i = 0; i < n; i += 5) m["c" + i].removeMovieClip();
            for (var i = 1; i < n; i += 7) m["c" + i].swapDepths(1000 + i);
            for (var i = 3; i + 1 < n; i += 11) m["c" + i].swapDepths(m["c" + (i + 1)]);
            for (var i = 0; i < n; i++) trace(m["c" + i] == undefined ? "gone" : m["c" + i].getDepth());
        )",
                                               8)),
                  0);
        p.step();
        ASSERT_FALSE(player_is_aborted(p.player()));
        std::set<uint32_t> reported;
        for (const std::string& t : p.take_traces()) {
            if (t != "gone") reported.insert(kScriptDepthZero + static_cast<uint32_t>(std::stoul(t)));
        }
        const DisplayObject* m = ClipM(p);
        ASSERT_NE(m, nullptr);
        const std::vector<uint32_t> listed = ListedDepths(m);
        EXPECT_EQ(listed, std::vector<uint32_t>(reported.begin(), reported.end()));
        EXPECT_TRUE(FoundAsListed(m, listed));
    }
}

// `m`: a clip of 400 children at the even script depths 0 to 798, placed in rising order (each
// goes to the end: no search, and no tree yet).
const std::string kEvenChildren =
    "var m = _root.createEmptyMovieClip(\"m\", 1); for (var i = 0; i < 400; i++) m.createEmptyMovieClip(\"c\" + i, "
    "2 * i);";

// A call whose search for a child's place walks past many children, under a net that falls due at
// the first look of the tree's build: the call is stopped there, the list is whole and found as
// listed, with no tree; a placement is refused, a swap made whole; the next frame (no net) places
// and finds as ever.
TEST(ChildPlace, AStopInTheTreesBuildLeavesTheListWhole) {
    struct Case {
        const char* name;
        const char* call;
        size_t children;     // after the stopped call
        const char* placed;  // the stopped call's change, as the frame after it traces it
    };
    const Case cases[] = {
        {"a placement between siblings", "m.createEmptyMovieClip(\"mid\", 401);", 400, "undefined 20 600"},
        {"an exchange of two children", "m.c10.swapDepths(m.c300);", 400, "undefined 600 20"},
    };
    const char* left =
        "var before = (m.mid == undefined ? \"undefined\" : m.mid.getDepth()) + \" \" + m.c10.getDepth() + \" \" + "
        "m.c300.getDepth();"
        "m.createEmptyMovieClip(\"late\", 403);"
        "trace(before + \"|\" + m.getInstanceAtDepth(403)._name + \" \" + m.getInstanceAtDepth(404)._name);";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::ContentPlayer p(size_t{32} << 20);
        ASSERT_EQ(p.open(script_content::frames({kEvenChildren,
                                                 std::string("trace(\"calling\");\n") + c.call + "\ntrace(\"called\");",
                                                 std::string("stop();\n") + left})),
                  0);
        p.step();
        ASSERT_FALSE(player_is_aborted(p.player()));
        p.take_traces();
        const DisplayObject* m = ClipM(p);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->depth_root, nullptr) << "the children were indexed before the call";

        px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 600000);
        {
            fixture::StopAtLoop at(p.player(), "display.depth_index");
            p.step();
            EXPECT_TRUE(at.stopped_there("display.depth_index"));
        }
        EXPECT_EQ(p.take_traces(), std::vector<std::string>{"calling"});
        const std::vector<uint32_t> listed = ListedDepths(m);
        EXPECT_EQ(listed.size(), c.children) << "a link of the list is broken, or the list lost a child";
        EXPECT_EQ(m->depth_root, nullptr) << "a tree half made";
        EXPECT_TRUE(FoundAsListed(m, listed));

        player_clear_abort(p.player());
        px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 0);
        p.step();
        EXPECT_EQ(p.take_traces(), std::vector<std::string>{std::string(c.placed) + "|late c202"});
        EXPECT_TRUE(FoundAsListed(m, ListedDepths(m)));
    }
}

}  // namespace
