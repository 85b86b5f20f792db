// Runaways of natives: an endless loop of one native call, and one call on data so huge that no
// machine finishes it in a millisecond, played by a production-wired player under a CPU-time net
// of a millisecond. The work bound counts the interpreter's actions only, and a loop of calls
// spends few of them, so the net is what ends it: the player stops with -19 and names the net as
// the stop. The huge call is stopped while its native runs: its result is never assigned and the
// statement after it never runs.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/player.h"
#include "runtime/member_access.h"
#include "runtime/script_value.h"
#include "script_content.h"
#include "support/content_player.h"
#include "support/native_census.h"

namespace {

struct Played {
    int32_t reason = 0;
    int32_t stop = PX_STOP_NONE;
    std::vector<std::string> traces;
    bool result_assigned = true;  // the root's `r` no longer holds the false it was set to
};

// Plays `setup` with no net, then `call` under a net of a millisecond and the default bound.
Played Play(const std::string& setup, const std::string& call) {
    fixture::ContentPlayer p(size_t{96} << 20);
    EXPECT_EQ(p.open(script_content::setup_then_call(setup + "\nvar r = false;", call, "returned")), 0);
    p.step();
    EXPECT_FALSE(player_is_aborted(p.player())) << "the set-up stopped";
    p.take_traces();
    px_player_set_host_call_limits(p.player(), 0, 1);
    p.step();
    Played played;
    played.reason = player_is_aborted(p.player()) ? player_abort_reason(p.player()) : 0;
    played.stop = px_player_get_stop_limit(p.player());
    played.traces = p.take_traces();
    ScriptValue r = value_undefined();
    object_get_member(p.root_clip(), p.root_clip(), "r", &r, nullptr);
    played.result_assigned = !(r.tag == VALUE_BOOLEAN && r.boolean == 0);
    value_release(&r);
    return played;
}

struct Runaway {
    const char* name;
    const char* native;  // the census row of the native called
    std::string setup;
    const char* repeated;  // the loop's one call, on small data
    std::string huge;      // set-up of the huge data, after `setup`
    const char* once;      // the one call on it, whose result is assigned to `r`
};

std::vector<Runaway> Runaways() {
    // `s`: a text of {16 MB} bytes, doubled up to its size.
    const std::string big = "var s = \"x\"; while (s.length < 16777216) s = s + s;";
    return {
        // A draw that draws nothing: an empty clip. Huge: a clip of 30,000 empty fields (a field
        // has no timeline: the frame step before the call does not walk them).
        {"DrawOfNothing", "flash.display.BitmapData.prototype.draw",
         "var b = new flash.display.BitmapData(100, 100, true, 0); var e = _root.createEmptyMovieClip(\"e\", 1);",
         "b.draw(e);",
         "var m = _root.createEmptyMovieClip(\"m\", 2); for (var i = 0; i < 30000; i++) "
         "m.createTextField(\"c\" + i, i + 1, 0, 0, 10, 10);",
         "r = b.draw(m);"},
        // concat() of a text: the text itself. Huge: a text of 16 MB and one more byte, a copy of
        // the 16 MB (concat() of nothing copies nothing).
        {"ConcatOfNothing", "String.prototype.concat", "var k = \"abcdefgh\";", "var v = k.concat();", big,
         "r = s.concat(\"!\");"},
        // A text set. Huge: 4 MB laid out.
        {"TextSet", "TextField.prototype.text.set",
         "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t; var k = \"abc def\";", "t.text = k;",
         "var s = \"ab \"; while (s.length < 4194304) s = s + s;", "r = (t.text = s);"},
        // reverse of an array. Huge: the array's most elements, each holding the array itself
        // reversed as text by the join after it.
        {"Reverse", "Array.prototype.join", "var a = [1, 2, 3, 4, 5, 6, 7, 8];", "a.reverse();",
         "var inner = []; for (var i = 0; i < 64; i++) inner.push(i); var h = [];"
         "for (var i = 0; i < 16384; i++) h.push(inner);",
         "r = h.reverse().join();"},
        // decode of "&"s. Huge: 16 MB of them.
        {"DecodeOfAmpersands", "LoadVars.prototype.decode", "var lv = new LoadVars(); var k = \"&&&&&&&&\";",
         "lv.decode(k);", "var s = \"&\"; while (s.length < 16777216) s = s + s;", "r = lv.decode(s);"},
    };
}

TEST(NativeRunawayTest, AnEndlessLoopOfCallsEndsAtTheNet) {
    for (const Runaway& c : Runaways()) {
        SCOPED_TRACE(c.name);
        const Played played = Play(c.setup, std::string("while (true) { ") + c.repeated + " }");
        EXPECT_EQ(played.reason, -19);
        EXPECT_EQ(played.stop, PX_STOP_CPU_TIME);
        EXPECT_EQ(played.traces, std::vector<std::string>{"calling"});
    }
}

// A native whose walk the census lists as not looking at the net yet (native_census_unlooked.cpp)
// finishes its huge call and returns: the call runs to its end, past the net, and that is what
// the engine has yet to mend.
TEST(NativeRunawayTest, OneHugeCallIsStoppedInsideItself) {
    std::set<std::string> unlooked;
    for (const census::Unlooked& u : census::NotLookedAtYet()) unlooked.insert(u.native);
    for (const Runaway& c : Runaways()) {
        SCOPED_TRACE(c.name);
        const Played played = Play(c.setup + c.huge, c.once);
        if (unlooked.count(c.native) != 0) {
            EXPECT_TRUE(played.result_assigned) << "stopped inside: the census entry of " << c.native << " goes";
            continue;
        }
        EXPECT_EQ(played.reason, -19);
        EXPECT_EQ(played.stop, PX_STOP_CPU_TIME);
        EXPECT_EQ(played.traces, std::vector<std::string>{"calling"});
        EXPECT_FALSE(played.result_assigned) << "the call returned its result before the stop";
    }
}

}  // namespace
