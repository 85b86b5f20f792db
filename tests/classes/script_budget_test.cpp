// Action budgets in played content: every run (a frame block, a function body) has a budget of its
// own, spent by its actions alone, so ordinary code calling small functions many times finishes and
// long work that natives charge does not cut a run short; one bound on the work of a whole host
// call stops a nest of loops whose run budgets multiply.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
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
    // A bound of four run budgets, the net off: the engine's own bound takes two seconds of a
    // release build, which the sanitizers would multiply.
    px_player_set_host_call_limits(p.player(), 4 * VM_ACTION_BUDGET, 0);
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

// The thread's CPU time since `start` (ns).
int64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The CPU-time net counts the thread's own CPU time: a step whose host waits (its output takes
// 40 ms a line, asleep) runs on far past the net's 30 ms of wall time, to its end.
TEST(ScriptBudgetTest, TheCpuTimeNetLetsAStepThatWaitsOnItsHostRunOn) {
    fixture::ContentPlayer p;
    px_player_set_host_call_limits(p.player(), 0, 30);
    p.host().on_debug([](const std::string&) { std::this_thread::sleep_for(std::chrono::milliseconds(40)); });
    const Traces traces = script_content::run(p, "for (var i = 0; i < 5; i++) trace('line ' + i); trace('done');");
    EXPECT_EQ(traces, (Traces{"line 0", "line 1", "line 2", "line 3", "line 4", "done"}));
    EXPECT_FALSE(player_is_aborted(p.player()));
}

// The net is looked at when charged work is taken off the bound, not only by the interpreter
// between actions: a trace line is charged before it is written, and once the host's writing of the
// (empty) line before has used the step's CPU time (it spins 40 ms of the thread's CPU time; the net
// is 10 ms), the long line traced two actions later is refused and the step stops (-19) there.
TEST(ScriptBudgetTest, TheCpuTimeNetStopsChargedWorkOnceTheTimeIsUsed) {
    fixture::ContentPlayer p;
    px_player_set_host_call_limits(p.player(), 0, 10);
    // The host's line for trace('').
    p.host().on_debug([](const std::string& line) {
        if (line != "<Trace> ") return;
        const int64_t until = thread_cpu_ns() + 40000000;
        while (thread_cpu_ns() < until) {}
    });
    const Traces traces = script_content::run(p,
                                              "function spinThenTrace(line) { trace(''); trace(line); }"
                                              "var s = 'x'; while (s.length < 8192) s = s + s;"
                                              "spinThenTrace('after ' + s); trace('end');");
    EXPECT_EQ(traces, (Traces{""}));
    EXPECT_TRUE(player_is_aborted(p.player()));
    EXPECT_EQ(player_abort_reason(p.player()), VM_ABORT_ACTION_LIMIT);
}

}  // namespace
