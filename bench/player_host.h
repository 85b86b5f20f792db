// A host for benchmarks that play whole content through the player API: memory from the C heap,
// a clock the benchmark advances, a 240 x 320 RGB565 canvas, traces dropped.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "lumiq/player_api.h"
#include "player/player.h"
#include "player/stage_context.h"

class BenchHost : public CLumiqHal {
public:
    ~BenchHost() override { DeleteEngine(); }
    uint32_t time_getTime() override { return now; }
    void* memory_alloc(uint32_t size) override { return std::malloc(size == 0 ? 1 : size); }
    void memory_free(void* block) override { std::free(block); }
    void canvas_get(_lqCanvas* c) override { *c = _lqCanvas{240, 320, pixels.data(), 480, LQ_CANVAS_RGB565}; }
    void canvas_refresh(const _lqRect*) override {}
    int32_t misc_notify(_lqNotify code) override { return code == LQ_NOTIFY_MAY_CONTINUE ? 1 : 0; }
    // Trace lines are counted, not kept.
    void misc_debugOut(uint8_t, const char*, uintptr_t, uintptr_t, uintptr_t, uintptr_t) override { traces += 1; }

    // A player playing `movie` (copied), its root timeline looping; null on failure.
    lqCore* open(const std::vector<uint8_t>& movie, uint32_t heap_bytes) {
        lqCore* player = lqCore_new(heap_bytes, this, CLumiqHal::FunctionTable());
        if (player == nullptr) return nullptr;
        m_engine = player;
        if (px_player_open_buffer(player, movie.data(), static_cast<uint32_t>(movie.size()), 0) != PX_OK)
            return nullptr;
        player->stage->main_loop = 1;
        return player;
    }

    uint32_t now = 1000;
    uint64_t traces = 0;
    std::vector<uint16_t> pixels = std::vector<uint16_t>(240 * 320);
};

// The thread's processor time in seconds: a shared machine's load does not stretch it as it
// stretches the wall clock.
inline double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs the two sizes (best of `rounds` each; a negative time is a wrong answer) and reports the
// time per item of both and their ratio, which stays near 1 for linear work, and the ratio of the
// two whole times (the size ratio for linear work).
inline void report_growth(benchmark::State& state, uint32_t small, uint32_t large, int rounds,
                          const std::function<double(uint32_t)>& seconds_for) {
    for (auto _ : state) {
        double best[2] = {1e30, 1e30};
        const uint32_t sizes[2] = {small, large};
        for (int k = 0; k < 2; ++k) {
            for (int r = 0; r < rounds; ++r) {
                const double s = seconds_for(sizes[k]);
                if (s < 0) {
                    state.SkipWithError("wrong answer or no player");
                    return;
                }
                best[k] = std::min(best[k], s);
            }
        }
        const double per_small = best[0] / small;
        const double per_large = best[1] / large;
        state.counters["us_per_item_" + std::to_string(small)] = per_small * 1e6;
        state.counters["us_per_item_" + std::to_string(large)] = per_large * 1e6;
        state.counters["growth_ratio"] = per_large / per_small;
        state.counters["whole_ratio"] = best[1] / best[0];
    }
}
