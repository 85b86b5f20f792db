// Closing a player must cost about the same per object whatever the number of objects: the
// movie's one frame adds N listeners to a host event's broadcaster, each an object literal with a
// function of its own ({onTick: function () {...}}, made in a loop, so every listener, function
// and function prototype is an object of its own), and the benchmark times px_player_close after
// that frame, in processor time.
//   - BM_ListenerTeardown: the close at 4,000, 8,000 and 16,000 listeners (best of a few runs),
//     with the time per listener;
//   - BM_ListenerTeardownGrowth: 4,000 and 16,000 listeners in one run, their time per listener
//     and its ratio (near 1 for linear work; quadratic work multiplies it by 4), and the ratio of
//     the two closes' whole times (near 4 for linear work).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "action_movie.h"
#include "lumiq/lq_core.h"
#include "player_host.h"
#include "script_compiler.h"

namespace {

constexpr uint32_t kHeapBytes = 64u << 20;

std::vector<uint8_t> listeners_movie(uint32_t listeners) {
    const std::string n = std::to_string(listeners);
    // The functions close over the locals of `listen`, which hold the broadcaster: the listeners
    // are in a cycle (broadcaster, listener, function, locals) that the close's collection breaks,
    // as content that keeps its event source in a local does.
    const std::string source =
        "var ticks = 0;\n"
        "function listen(count) {\n"
        "    var events = ExtendedEvents.TICK;\n"
        "    for (var i = 0; i < count; i++) {\n"
        "        events.addListener({onTick: function () { ticks++; }});\n"
        "    }\n"
        "    return events._listeners.length;\n"
        "}\n"
        "if (listen(" +
        n + ") == " + n + ") trace(\"ok\");\n";
    const ascript::CompileResult compiled = ascript::compile_script(source, "listeners.as");
    if (!compiled.ok) return {};
    return action_movie(compiled.code.data(), compiled.code.size(), 8);
}

// Processor seconds of closing a player after the first frame of `movie`; negative when the movie
// did not open or the frame did not add every listener (it traces once when it did).
double close_after_first_frame(const std::vector<uint8_t>& movie) {
    BenchHost host;
    lqCore* player = host.open(movie, kHeapBytes);
    if (player == nullptr) return -1;
    px_player_process(player);
    if (px_player_get_aborted_reason(player) != 0 || host.traces != 1) return -1;
    const double start = thread_seconds();
    const int32_t closed = px_player_close(player);
    const double spent = thread_seconds() - start;
    return closed == PX_OK ? spent : -1;
}

// Best of `rounds` closes after N listeners; negative on a wrong answer.
double best_close(uint32_t listeners, int rounds) {
    const std::vector<uint8_t> movie = listeners_movie(listeners);
    if (movie.empty()) return -1;
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const double s = close_after_first_frame(movie);
        if (s < 0) return -1;
        best = std::min(best, s);
    }
    return best;
}

void BM_ListenerTeardown(benchmark::State& state) {
    const auto listeners = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        const double s = best_close(listeners, 3);
        if (s < 0) {
            state.SkipWithError("wrong answer or no player");
            return;
        }
        state.SetIterationTime(s);
        state.counters["close_ms"] = s * 1e3;
        state.counters["us_per_listener"] = s / listeners * 1e6;
    }
}
BENCHMARK(BM_ListenerTeardown)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ListenerTeardownGrowth(benchmark::State& state) {
    constexpr uint32_t kSmall = 4000;
    constexpr uint32_t kLarge = 16000;
    for (auto _ : state) {
        const double small = best_close(kSmall, 3);
        const double large = best_close(kLarge, 3);
        if (small < 0 || large < 0) {
            state.SkipWithError("wrong answer or no player");
            return;
        }
        state.counters["us_per_listener_4000"] = small / kSmall * 1e6;
        state.counters["us_per_listener_16000"] = large / kLarge * 1e6;
        state.counters["growth_ratio"] = (large / kLarge) / (small / kSmall);
        state.counters["close_ratio_16000_to_4000"] = large / small;
    }
}
BENCHMARK(BM_ListenerTeardownGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
