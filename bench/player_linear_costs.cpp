// Costs that must stay linear in what content holds, played through a real player from script
// compiled by the project's compiler and timed in processor time, with the host call's bound and
// CPU-time net lifted (the rows time the work, not where a stop would end it):
//   - BM_StreamsFreedWithFunctionsAlive: 2,000 clips each load a movie and then load it again,
//     freeing the first 2,000 streams, while 60,000 script functions live; timed against the two
//     apart (the loads with no functions, the functions with no loads), whose sum the whole should
//     stay near (a walk over every function per freed stream multiplies it);
//   - growth rows at 4,000 and 16,000 items, their time per item and its ratio (near 1 for linear
//     work, near 4 for quadratic): watch on N members and then a store to each; removing N
//     children of an XML node one by one after its childNodes was read; clearInterval of N
//     timers; addListener of N distinct listeners, and that followed by removeListener of each in
//     the order they were added.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "action_movie.h"
#include "lumiq/lq_core.h"
#include "player/player.h"
#include "support/content_player.h"
#include "player_host.h"
#include "script_compiler.h"

namespace {

constexpr uint32_t kHeapBytes = 256u << 20;
constexpr int kStepLimit = 50;

std::vector<uint8_t> script_movie(const std::string& source) {
    const ascript::CompileResult compiled = ascript::compile_script(source, "linear.as");
    if (!compiled.ok) return {};
    return action_movie(compiled.code.data(), compiled.code.size(), 8);
}

// The one file the stream rows load: a frame that counts itself loaded and defines a function
// over its own data.
std::vector<uint8_t> g_child;

// Every file read opens the child (the only file the rows load); the position read so far is the
// open file.
void* open_child(lqCore*, const char*, int32_t mode) { return mode != 0 ? new size_t{0} : nullptr; }
uint32_t child_size(lqCore*, void*) { return static_cast<uint32_t>(g_child.size()); }
int32_t rewind_child(lqCore*, void* file, int32_t, int32_t) {
    *static_cast<size_t*>(file) = 0;
    return 1;
}
uint32_t read_child(lqCore*, void* file, uint8_t* buffer, uint32_t count) {
    size_t* pos = static_cast<size_t*>(file);
    const size_t n = std::min<size_t>(count, g_child.size() - *pos);
    if (n != 0) std::memcpy(buffer, g_child.data() + *pos, n);
    *pos += n;
    return static_cast<uint32_t>(n);
}
void close_child(lqCore*, void* file) { delete static_cast<size_t*>(file); }

// Processor seconds of playing `movie` until it traces once (at most kStepLimit frames), the
// bound and the net lifted; negative when it did not, or traced anything but "ok".
double play_until_traced(const std::vector<uint8_t>& movie) {
    fixture::ContentPlayer p(kHeapBytes);
    PlayerCallbacks& cb = p.player()->callbacks;
    cb.open_file = open_child;
    cb.get_file_size = child_size;
    cb.seek_file = rewind_child;
    cb.read_file = read_child;
    cb.close_file = close_child;
    if (p.open(movie, "content/main.swf") != 0) return -1;
    px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 0);
    std::vector<std::string> traces;
    const double start = thread_seconds();
    for (int i = 0; i < kStepLimit && traces.empty(); ++i) {
        p.step(100);
        traces = p.take_traces();
    }
    const double spent = thread_seconds() - start;
    if (px_player_get_aborted_reason(p.player()) != 0 || traces != std::vector<std::string>{"ok"}) return -1;
    return spent;
}

// N clips load the child, then load it again once every first load is in, while F functions
// made by the first frame live.
std::vector<uint8_t> streams_movie(uint32_t clips, uint32_t functions) {
    const std::string n = std::to_string(clips);
    return script_movie(
        "stop();\n"
        "_global.loaded = 0;\n"
        "var keep = {};\n"
        "for (var i = 0; i < " +
        std::to_string(functions) +
        "; i++) keep[\"f\" + i] = function () { return 1; };\n"
        "for (var j = 0; j < " +
        n +
        "; j++) createEmptyMovieClip(\"c\" + j, j + 1).loadMovie(\"child.swf\");\n"
        "var replaced = false;\n"
        "this.onEnterFrame = function () {\n"
        "    if (!replaced && loaded == " +
        n +
        ") {\n"
        "        replaced = true;\n"
        "        for (var k = 0; k < " +
        n +
        "; k++) this[\"c\" + k].loadMovie(\"child.swf\");\n"
        "    } else if (replaced && loaded == 2 * " +
        n +
        ") {\n"
        "        delete this.onEnterFrame;\n"
        "        trace(\"ok\");\n"
        "    }\n"
        "};\n");
}

void BM_StreamsFreedWithFunctionsAlive(benchmark::State& state) {
    constexpr uint32_t kClips = 2000;
    constexpr uint32_t kFunctions = 60000;
    g_child = script_movie("stop(); _global.loaded++; var g = function () { return 2; };");
    for (auto _ : state) {
        double best[3] = {1e30, 1e30, 1e30};
        const uint32_t shapes[3][2] = {{kClips, kFunctions}, {kClips, 0}, {0, kFunctions}};
        for (int round = 0; round < 3; ++round) {
            for (int k = 0; k < 3; ++k) {
                const double s = play_until_traced(streams_movie(shapes[k][0], shapes[k][1]));
                if (s < 0) {
                    state.SkipWithError("wrong answer or no player");
                    return;
                }
                best[k] = std::min(best[k], s);
            }
        }
        state.counters["ms_together"] = best[0] * 1e3;
        state.counters["ms_loads_alone"] = best[1] * 1e3;
        state.counters["ms_functions_alone"] = best[2] * 1e3;
        state.counters["ratio_to_the_two_apart"] = best[0] / (best[1] + best[2]);
    }
}
BENCHMARK(BM_StreamsFreedWithFunctionsAlive)->Iterations(1)->Unit(benchmark::kMillisecond);

// A growth row: `source_for(n)` traces once when its work came out right.
template <typename Source>
void growth_row(benchmark::State& state, Source source_for) {
    report_growth(state, 4000, 16000, 3,
                  [&source_for](uint32_t n) { return play_until_traced(script_movie(source_for(std::to_string(n)))); });
}

void BM_WatchGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) {
        return "stop();\n"
               "var o = {};\n"
               "var hits = 0;\n"
               "function seen(name, old, v) { hits++; return v; }\n"
               "for (var i = 0; i < " +
               n +
               "; i++) o.watch(\"m\" + i, seen);\n"
               "for (var j = 0; j < " +
               n +
               "; j++) o[\"m\" + j] = j;\n"
               "if (hits == " +
               n + ") trace(\"ok\");\n";
    });
}
BENCHMARK(BM_WatchGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChildRemovalAfterChildNodesGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) {
        return "stop();\n"
               "var x = new XML();\n"
               "var top = x.createElement(\"r\");\n"
               "x.appendChild(top);\n"
               "for (var i = 0; i < " +
               n +
               "; i++) top.appendChild(x.createElement(\"e\"));\n"
               "var kids = top.childNodes;\n"
               "var before = kids.length;\n"
               "while (top.firstChild != null) top.firstChild.removeNode();\n"
               "if (before == " +
               n + " && kids.length == 0) trace(\"ok\");\n";
    });
}
BENCHMARK(BM_ChildRemovalAfterChildNodesGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ClearIntervalGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) {
        return "stop();\n"
               "function tick() {}\n"
               "var ids = {};\n"
               "for (var i = 0; i < " +
               n +
               "; i++) ids[i] = setInterval(tick, 100000);\n"
               "for (var j = 0; j < " +
               n +
               "; j++) clearInterval(ids[j]);\n"
               "if (ids[" +
               n + " - 1] == " + n + ") trace(\"ok\");\n";
    });
}
BENCHMARK(BM_ClearIntervalGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// N distinct listeners added, then (`remove`) each removed in the order it was added: every
// removal takes the first element out of the listener array, whose later elements move down.
std::string listeners_source(const std::string& n, bool remove) {
    return "stop();\n"
           "var b = {};\n"
           "AsBroadcaster.initialize(b);\n"
           "var them = {};\n"
           "for (var i = 0; i < " +
           n +
           "; i++) { them[i] = {}; b.addListener(them[i]); }\n"
           "var most = b._listeners.length;\n" +
           (remove ? "for (var j = 0; j < " + n + "; j++) b.removeListener(them[j]);\n" : std::string()) +
           "if (most == " + n + " && b._listeners.length == " + (remove ? std::string("0") : n) + ") trace(\"ok\");\n";
}

void BM_AddListenerGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) { return listeners_source(n, false); });
}
BENCHMARK(BM_AddListenerGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AddAndRemoveListenerGrowth(benchmark::State& state) {
    growth_row(state, [](const std::string& n) { return listeners_source(n, true); });
}
BENCHMARK(BM_AddAndRemoveListenerGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
