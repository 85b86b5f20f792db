// Single calls whose walks the data sets, on data as large as a player's heap holds, each stopped
// inside the call by the CPU-time net falling due at the first look of the loop the row names
// (fixture::StopAtLoop): the natives that look a script-given name up on many objects (its key
// hashed once, its compare with a stored name of each table), text comparisons of a sort, the
// interpreter's walks through __proto__ chains, over many members and over long texts, and the
// second passes of natives whose first pass is short. The statement after the call never runs, and
// what the stop left, read in a frame after it with the stop lifted, is whole. A loop whose look
// was taken away would run its call to the end, or be stopped at another loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "player/player.h"
#include "script_content.h"
#include "support/content_player.h"
#include "support/spent_net.h"

namespace {

// `n`: a member name of 4 MB; `s`: a text of 4 MB.
constexpr char kLongName[] = "var n = \"x\"; while (n.length < 4194304) n = n + n; var s = n;\n";
// `a`: 16,000 objects numbered by their member k.
constexpr char kObjects[] = "var a = []; for (var i = 0; i < 16000; i++) a.push({k: i});\n";
// `q`: the end of a __proto__ chain of 60,000 links.
constexpr char kChain[] = "var q = {}; for (var i = 0; i < 60000; i++) { var p = {}; p.__proto__ = q; q = p; }\n";

struct Case {
    const char* name;
    std::string setup;
    std::string call;
    const char* loop;
    std::string left;  // traces "whole" when the stop left things as they were
};

TEST(RuntimeLoopsStopTest, EachCallIsStoppedInsideAtItsLoopAndLeavesThingsWhole) {
    const std::string name = kLongName;
    const Case cases[] = {
        {"sortOn by a 4 MB name: the name's key", name + kObjects, "a.sortOn(n);", "member.key_hash",
         "if (a[0].k == 0 && a[15999].k == 15999) trace(\"whole\");"},
        {"sortOn by a 4 MB name each element holds: its compare", name + "var a = [{}, {}]; a[0][n] = 2; a[1][n] = 1;",
         "a.sortOn(n, Array.NUMERIC);", "member.key_compare", "if (a[0][n] == 2) trace(\"whole\");"},
        {"sortOn by a 4 MB name on the elements' prototype: its compare there",
         name + "var pa = {}; pa[n] = 2; var pb = {}; pb[n] = 1; var a = [{}, {}]; a[0].__proto__ = pa;"
                "a[1].__proto__ = pb;",
         "a.sortOn(n, Array.NUMERIC);", "member.key_compare", "if (a[0][n] == 2) trace(\"whole\");"},
        {"broadcastMessage of a 4 MB name: the name's key",
         name + "var b = {}; AsBroadcaster.initialize(b); for (var i = 0; i < 16000; i++) b.addListener({});",
         "b.broadcastMessage(n);", "member.key_hash", "if (b._listeners.length == 16000) trace(\"whole\");"},
        {"broadcastMessage of a 4 MB name a listener answers: its compare",
         name + "var heard = 0; var b = {}; AsBroadcaster.initialize(b); var l = {}; l[n] = function() { heard++; };"
                "b.addListener(l);",
         "b.broadcastMessage(n);", "member.key_compare", "if (heard == 0) trace(\"whole\");"},
        {"a caseless sort of two 4 MB texts that differ at their end", name + "var a = [s + \"b\", s + \"A\"];",
         "a.sort(Array.CASEINSENSITIVE);", "text.compare",
         "if (a[0].charAt(a[0].length - 1) == \"b\") trace(\"whole\");"},
        {"a sort of two 4 MB texts that differ at their end", name + "var a = [s + \"b\", s + \"a\"];", "a.sort();",
         "text.compare", "if (a[0].charAt(a[0].length - 1) == \"b\") trace(\"whole\");"},
        {"a member read through a __proto__ chain of 60,000 links", kChain + std::string("var v = 1;"), "v = q.absent;",
         "member.proto_chain", "if (v == 1) trace(\"whole\");"},
        {"a member write through a __proto__ chain of 60,000 links", kChain, "q.absent = 1;", "member.find_chain",
         "if (!q.hasOwnProperty(\"absent\")) trace(\"whole\");"},
        {"instanceof over a __proto__ chain of 60,000 links", kChain + std::string("var v = 1;"),
         "v = q instanceof Array;", "vm.instance_chain", "if (v == 1) trace(\"whole\");"},
        {"for-in over 60,000 members", "var m = {}; for (var i = 0; i < 60000; i++) m[\"k\" + i] = i; var c = 0;",
         "for (var k in m) c++;", "vm.enumerate", "if (c == 0) trace(\"whole\");"},
        {"Add2 of two 4 MB texts", name + "var t = 1;", "t = s + n;", "vm.concat", "if (t == 1) trace(\"whole\");"},
        {"the case fold of toUpperCase over 4 MB", name + "var t = 1;", "t = s.toUpperCase();", "string.case_fold",
         "if (t == 1) trace(\"whole\");"},
        {"the second pass of ExternalInterface's quoting",
         name + "var t = 1; var EI = flash.external.ExternalInterface; s = s + \"\\\"\";", "t = EI._jsQuoteString(s);",
         "externalinterface.quote_write", "if (t == 1) trace(\"whole\");"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::ContentPlayer p(size_t{96} << 20);
        const std::vector<uint8_t> movie =
            script_content::frames({c.setup + "trace(\"made\");",
                                    "trace(\"calling\");\n" + c.call + "\ntrace(\"called\");", "stop();\n" + c.left});
        ASSERT_EQ(p.open(movie), 0);
        px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 0);
        p.step();
        ASSERT_EQ(p.take_traces(), std::vector<std::string>{"made"});
        // A net far longer than any of these calls takes: only the stop at the loop falls due.
        px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 600000);
        {
            fixture::StopAtLoop at(p.player(), c.loop);
            p.step();
            EXPECT_TRUE(at.stopped_there(c.loop))
                << "stopped at "
                << (p.player()->runtime.stopped_loop != nullptr ? p.player()->runtime.stopped_loop : "");
        }
        EXPECT_EQ(p.take_traces(), std::vector<std::string>{"calling"});
        player_clear_abort(p.player());
        px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 0);
        p.step();
        EXPECT_EQ(p.take_traces(), std::vector<std::string>{"whole"});
    }
}

}  // namespace
