// Action budgets in played content: every run (a frame block, a function body) has a budget of its
// own, spent by its actions alone, so ordinary code calling small functions many times finishes and
// long work that natives charge does not cut a run short; one bound on the work of a whole host
// call stops a nest of loops whose run budgets multiply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "player/player.h"
#include "runtime/vm.h"
#include "script_content.h"
#include "support/content_player.h"

namespace {

using Traces = std::vector<std::string>;

// 120,000 calls of a function of about twenty actions, some four million actions in all: more
// than one run's budget, but each call has its own and the calling loop (locals in registers)
// stays inside its own.
TEST(ScriptBudgetTest, ManyCallsOfASmallFunctionFinish) {
    fixture::ContentPlayer p;
    const Traces traces = script_content::run(p,
                                              "function f(a) { var s = a + 1; s = s * 2; s = s - a; s = s + 1;"
                                              " s = s * 2; return s; }"
                                              "function main() { var done = 0; var sum = 0;"
                                              " for (var i = 0; i < 120000; i++) { sum = f(i); done++; }"
                                              " trace(done); trace(sum); }"
                                              "main();");
    EXPECT_EQ(traces, (Traces{"120000", "240004"}));
    EXPECT_FALSE(player_is_aborted(p.player()));
}

// A loop that calls a function that loops: each call stays inside its own budget and the loop
// inside its own, but their product would hold the host for hours; the bound of the host call ends
// the step with -19, after more inner loops have finished than one run's budget allows.
TEST(ScriptBudgetTest, ALoopCallingALoopingFunctionStopsWithTheActionLimit) {
    fixture::ContentPlayer p;
    const Traces traces =
        script_content::run(p,
                            "function spin() { var k = 0; while (k < 200000) { k++; } trace('spun'); }"
                            "while (true) { spin(); }");
    EXPECT_TRUE(player_is_aborted(p.player()));
    EXPECT_EQ(player_abort_reason(p.player()), VM_ABORT_ACTION_LIMIT);
    // One run's budget holds one spin (1.8 million actions): more finished, so each call had a
    // budget of its own.
    EXPECT_GE(traces.size(), 3u);
}

// Text work that a run does to the end: 5,000 searches of a 2 KB text, each charged as long work,
// come to more than a run's budget of actions' worth, but a run's budget counts its actions, and
// the work fits the host call's bound. Splits, copies and case changes of the same text beside them.
TEST(ScriptBudgetTest, ManySearchesOfALongTextFinish) {
    fixture::ContentPlayer p;
    // The CPU-time net is not what this shows (a sanitizer build runs several times slower).
    px_player_set_host_call_limits(p.player(), 0, 0);
    const Traces traces = script_content::run(p,
                                              "var s = 'x'; while (s.length < 2048) s = s + s;"
                                              "var found = 0; for (var i = 0; i < 5000; i++) {"
                                              " if (s.indexOf('y') < 0) found++; }"
                                              "trace(found);"
                                              "var parts = 0; var copied = 0;"
                                              "for (var k = 0; k < 200; k++) { parts += s.split('').length;"
                                              " copied += s.substr(1).toUpperCase().length; }"
                                              "trace(parts); trace(copied);");
    EXPECT_EQ(traces, (Traces{"5000", "409600", "409400"}));
    EXPECT_FALSE(player_is_aborted(p.player()));
}

}  // namespace
