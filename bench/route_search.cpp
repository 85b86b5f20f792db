// Time per route search over the ordered station pairs of the capital network (city 5), in each
// mode. "AllPairs" searches every ordered pair once (438 x 438 searches per mode; minutes in a
// release build); "Sample" searches every 97th pair for a quick comparison.
// The counter "search_time" is the time of one search (FindBestRoute and the totals).

#include <benchmark/benchmark.h>

#include "app/route/SubwayNetwork.h"

namespace {

void RunPairs(benchmark::State& state, std::size_t stride)
{
    CSubwayNetwork network;
    network.LoadCity(5);
    const auto stations = network.Stations();
    const std::size_t n = stations.size();
    const auto mode = static_cast<std::uint32_t>(state.range(0));
    std::int64_t searches = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < n * n; k += stride) {
            RouteResult& route = network.Route();
            route.start = stations[k / n]->Name();
            route.arrival = stations[k % n]->Name();
            route.mode = mode;
            route.path.clear();
            found += network.SearchRoute(route);
            ++searches;
        }
    }
    state.counters["searches"] = static_cast<double>(searches);
    state.counters["found"] = static_cast<double>(found);
    state.counters["search_time"] =
        benchmark::Counter(static_cast<double>(searches), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RouteSearchSample(benchmark::State& state)
{
    RunPairs(state, 97);
}

void BM_RouteSearchAllPairs(benchmark::State& state)
{
    RunPairs(state, 1);
}

// Modes: 0 shortest distance, 1 least time, 2 fewest transfers.
BENCHMARK(BM_RouteSearchSample)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RouteSearchAllPairs)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
