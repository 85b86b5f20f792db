// The function registry holds at most 65,535 live script functions. Past that, a function
// expression yields undefined in its place, so the values around it keep theirs: a call's
// arguments, an object literal's pairs and an array literal's elements do not shift. A function
// let go makes room again.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumiq/lq_core.h"
#include "script_content.h"

namespace {

TEST(FunctionCapacity, AFunctionExpressionPastTheRegistrysCapacityLeavesUndefinedInItsPlace) {
    // Room for the functions, and no CPU-time net: the frame finishes on any machine (its work
    // stays far below the bound).
    fixture::ContentPlayer p(size_t{256} << 20);
    ASSERT_EQ(p.open(script_content::movie(R"(
        function show(a, b, c) { trace(arguments.length + ": " + a + " " + typeof(b) + " " + c); }
        var keep = {};
        var made = 0;
        // Four calls, each with a run's budget of its own.
        function fill(from) {
            for (var i = from; i < from + 16400; i++) {
                var f = function() {};
                if (typeof(f) == "function") { keep["f" + i] = f; made++; }
            }
        }
        fill(0); fill(16400); fill(32800); fill(49200);
        trace(made > 65500 && made < 65535);
        show(1, function() {}, 2);
        var o = {a: 1, f: function() {}, b: 2};
        trace(o.a + " " + typeof(o.f) + " " + o.b);
        var list = [1, function() {}, 2];
        trace(list.length + " " + list[0] + " " + typeof(list[1]) + " " + list[2]);
        var inner = [3, [4, function() {}, 5], 6];
        trace(inner + " " + inner[1].length);
        delete keep.f0;
        var again = function() { return "runs"; };
        trace(typeof(again) + " " + again());
    )")),
              0);
    px_player_set_host_call_limits(p.player(), 0, 0);
    p.step();
    const std::vector<std::string> traces = p.take_traces();
    // The loop made all but the few functions already alive (`show`, `fill` and the player's own).
    EXPECT_EQ(traces, (std::vector<std::string>{"true", "3: 1 undefined 2", "1 undefined 2", "3 1 undefined 2",
                                                "3,4,,5,6 3", "function runs"}));
}

}  // namespace
