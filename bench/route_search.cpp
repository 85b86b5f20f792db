// Time per route search over the ordered station pairs of the capital network (city 5), in each
// mode, for the production search and for the reference search it must agree with.
// "Sample" searches every 97th pair; "AllPairs" searches every ordered pair once (438 x 438
// searches per mode; the reference takes minutes in a release build).
// Arguments: search (0 production, 1 reference), mode (0 shortest distance, 1 least time,
// 2 fewest transfers). Counters, per search in thread CPU time (SearchRoute: both passes,
// totals and fare):
// avg_us, median_us, worst_us, and worst_pair (start index x 1000 + arrival index in the
// network's station order).

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <vector>

#include "app/route/SubwayNetwork.h"

namespace {

// CPU time of this thread in microseconds: on a shared machine wall time would count the time
// the search spent waiting for a core.
double ThreadMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

void RunPairs(benchmark::State& state, std::size_t stride) {
    CSubwayNetwork network;
    network.LoadCity(5);
    const auto stations = network.Stations();
    const std::size_t n = stations.size();
    const bool reference = state.range(0) != 0;
    const auto mode = static_cast<std::uint32_t>(state.range(1));
    std::vector<double> times;
    std::size_t worstPair = 0;
    double worst = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        times.clear();
        for (std::size_t k = 0; k < n * n; k += stride) {
            RouteResult& route = network.Route();
            route.start = stations[k / n]->Name();
            route.arrival = stations[k % n]->Name();
            route.mode = mode;
            route.path.clear();
            const double begin = ThreadMicroseconds();
            found += reference ? network.SearchRouteReference(route) : network.SearchRoute(route);
            const double us = ThreadMicroseconds() - begin;
            times.push_back(us);
            if (us > worst) {
                worst = us;
                worstPair = (k / n) * 1000 + k % n;
            }
        }
    }
    double sum = 0;
    for (double t : times) sum += t;
    std::sort(times.begin(), times.end());
    state.counters["searches"] = static_cast<double>(times.size());
    state.counters["found"] = static_cast<double>(found);
    state.counters["avg_us"] = times.empty() ? 0 : sum / static_cast<double>(times.size());
    state.counters["median_us"] = times.empty() ? 0 : times[times.size() / 2];
    state.counters["worst_us"] = worst;
    state.counters["worst_pair"] = static_cast<double>(worstPair);
}

void BM_RouteSearchSample(benchmark::State& state) { RunPairs(state, 97); }

void BM_RouteSearchAllPairs(benchmark::State& state) { RunPairs(state, 1); }

void Modes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"reference", "mode"});
    for (int reference : {0, 1}) {
        for (int mode : {0, 1, 2}) b->Args({reference, mode});
    }
}

BENCHMARK(BM_RouteSearchSample)->Apply(Modes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouteSearchAllPairs)->Apply(Modes)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
