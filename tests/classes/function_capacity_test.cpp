// The function registry holds at most 65,535 live script functions. Past that, a function
// expression yields undefined in its place, so the values around it keep theirs: a call's
// arguments, an object literal's pairs and an array literal's elements do not shift. A function
// let go makes room again.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script_content.h"

namespace {

TEST(FunctionCapacity, AFunctionExpressionPastTheRegistrysCapacityLeavesUndefinedInItsPlace) {
    fixture::ContentPlayer p;
    const std::vector<std::string> traces = script_content::run(p, R"(
        function show(a, b, c) { trace(arguments.length + ": " + a + " " + typeof(b) + " " + c); }
        var keep = {};
        var made = 0;
        for (var i = 0; i < 65600; i++) {
            var f = function() {};
            if (typeof(f) == "function") { keep["f" + i] = f; made++; }
        }
        f = undefined;
        trace(made);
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
    )");
    // `show` is the one function alive beside those the loop made.
    EXPECT_EQ(traces, (std::vector<std::string>{"65534", "3: 1 undefined 2", "1 undefined 2", "3 1 undefined 2",
                                                "3,4,,5,6 3", "function runs"}));
}

}  // namespace
