// Time per route search over every ordered station pair of a city, in each mode: the production
// search (FindBestRoute: the distance pass, and in modes 1 and 2 the time pass, with the route
// rebuilt) beside a plain Dijkstra over the same graph without any route rule (unblocked links,
// link costs only, stopping at the arrival, the route walked back), doing the same passes on
// tables made before the clock runs. The two are timed back to back, each pair several times,
// and a pair counts the fastest run of each; the pairs that look worst are timed many times more,
// so that the worst pair is the search's and not the machine's load.
// Arguments: city, mode (0 shortest distance, 1 least time, 2 fewest transfers). Counters, in
// thread CPU time: mean_us of each, mean_ratio (production mean / Dijkstra mean),
// worst_pair_ratio (the largest production / Dijkstra ratio of one pair), slowest_us and
// slowest_pair_ratio (production's slowest pair and its ratio). The label names both pairs.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/route/SubwayNetwork.h"
#include "lumiq/codepage.h"
#include "platform/utf.h"

namespace {

double ThreadMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The graph as flat arrays: per station its range of out-links, each with its neighbour and
// both costs; per station whether its name is that of the first station of its name.
class CPlainDijkstra {
public:
    explicit CPlainDijkstra(const std::vector<CStationNode*>& stations) {
        std::unordered_map<const CStationNode*, std::uint32_t> index;
        std::unordered_map<std::string_view, std::uint32_t> named;
        for (std::uint32_t s = 0; s < stations.size(); ++s) {
            index[stations[s]] = s;
            named.try_emplace(stations[s]->Name(), s);
        }
        for (const CStationNode* station : stations) {
            m_first.push_back(static_cast<std::uint32_t>(m_to.size()));
            m_name.push_back(named.at(station->Name()));
            for (const StationLink& link : station->Links()) {
                if (link.time >= kRouteNone) continue;
                m_to.push_back(index.at(link.to));
                m_cost[0].push_back(link.distance);
                m_cost[1].push_back(link.time);
            }
        }
        m_first.push_back(static_cast<std::uint32_t>(m_to.size()));
        m_best.resize(stations.size());
        m_previous.resize(stations.size());
    }

    // The least link-cost sum from `start` to a station named like `target`; the route's
    // stations, from the arrival back, go to `route`.
    std::uint32_t Run(std::uint32_t start, std::uint32_t target, int costs, std::vector<std::uint32_t>& route) {
        std::fill(m_best.begin(), m_best.end(), kRouteNone);
        using Entry = std::pair<std::uint32_t, std::uint32_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
        m_best[start] = 0;
        queue.push({0, start});
        const std::uint32_t name = m_name[target];
        route.clear();
        while (!queue.empty()) {
            const auto [cost, s] = queue.top();
            queue.pop();
            if (cost != m_best[s]) continue;
            if (m_name[s] == name) {
                for (std::uint32_t at = s; at != start; at = m_previous[at]) route.push_back(at);
                route.push_back(start);
                return cost;
            }
            for (std::uint32_t l = m_first[s]; l < m_first[s + 1]; ++l) {
                const std::uint32_t next = cost + m_cost[costs][l];
                if (next < m_best[m_to[l]]) {
                    m_best[m_to[l]] = next;
                    m_previous[m_to[l]] = s;
                    queue.push({next, m_to[l]});
                }
            }
        }
        return kRouteNone;
    }

private:
    std::vector<std::uint32_t> m_first, m_to, m_name, m_cost[2], m_best, m_previous;
};

// A station name as the terminal shows it.
std::string Utf8Name(const CStationNode* station) {
    char16_t wide[64];
    const int n = MultiByte2WideChar(station->Name(), -1, wide, 64);
    return platform::utf16_to_utf8(std::u16string_view(wide, n > 0 ? static_cast<std::size_t>(n) : 0));
}

// The fastest of `runs` back-to-back timings of both searches of one pair, in microseconds of
// thread CPU time.
struct PairTimes {
    double search = 1e300;
    double plain = 1e300;
    // Below a twentieth of a microsecond the clock's own cost decides the figure.
    double Ratio() const { return search / std::max(plain, 0.05); }
};

class CPairTimer {
public:
    CPairTimer(CSubwayNetwork& network, std::uint32_t mode)
        : m_network(network), m_stations(network.Stations()), m_plain(m_stations), m_mode(mode) {}

    std::size_t Stations() const { return m_stations.size(); }
    std::string Name(std::size_t pair) const {
        const std::size_t n = m_stations.size();
        return Utf8Name(m_stations[pair / n]) + "->" + Utf8Name(m_stations[pair % n]);
    }

    // Times pair `pair` (start * stations + arrival) `runs` times more, keeping the fastest runs
    // in `times`; true when the production search found a route.
    bool Time(std::size_t pair, int runs, PairTimes& times) {
        const std::size_t n = m_stations.size();
        const auto from = static_cast<std::uint32_t>(pair / n), to = static_cast<std::uint32_t>(pair % n);
        bool ok = false;
        for (int run = 0; run < runs; ++run) {
            RouteResult& result = m_network.Route();
            result.start = m_stations[from]->Name();
            result.arrival = m_stations[to]->Name();
            result.mode = m_mode;
            result.path.clear();
            double begin = ThreadMicroseconds();
            ok = m_network.FindBestRoute(result);
            times.search = std::min(times.search, ThreadMicroseconds() - begin);
            begin = ThreadMicroseconds();
            std::uint32_t cost = m_plain.Run(from, to, 0, m_route);
            if (m_mode != kRouteShortestDistance) cost = m_plain.Run(from, to, 1, m_route);
            times.plain = std::min(times.plain, ThreadMicroseconds() - begin);
            benchmark::DoNotOptimize(cost);
        }
        return ok;
    }

private:
    CSubwayNetwork& m_network;
    std::vector<CStationNode*> m_stations;
    CPlainDijkstra m_plain;
    std::uint32_t m_mode;
    std::vector<std::uint32_t> m_route;
};

// Every pair is timed kSweepRuns times; the pairs that look worst (by ratio and by production
// time) are then timed kRecheckRuns times more, so that a load spike during one pair's runs
// cannot make it the figure.
constexpr int kSweepRuns = 15;
constexpr int kRecheckRuns = 200;
constexpr std::size_t kRecheckPairs = 64;

void BM_RouteSearchBesideDijkstra(benchmark::State& state) {
    CSubwayNetwork network;
    network.LoadCity(static_cast<std::uint32_t>(state.range(0)));
    CPairTimer timer(network, static_cast<std::uint32_t>(state.range(1)));
    const std::size_t pairs = timer.Stations() * timer.Stations();
    std::vector<PairTimes> times(pairs);
    std::int64_t found = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < pairs; ++k) found += timer.Time(k, kSweepRuns, times[k]);
        std::vector<std::size_t> order(pairs);
        for (std::size_t k = 0; k < pairs; ++k) order[k] = k;
        const std::size_t recheck = std::min(kRecheckPairs, pairs);
        const auto retime = [&](auto worseFirst) {
            std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(recheck), order.end(),
                              worseFirst);
            for (std::size_t i = 0; i < recheck; ++i) timer.Time(order[i], kRecheckRuns, times[order[i]]);
        };
        retime([&](std::size_t a, std::size_t b) { return times[a].Ratio() > times[b].Ratio(); });
        retime([&](std::size_t a, std::size_t b) { return times[a].search > times[b].search; });
    }
    double searchSum = 0, plainSum = 0;
    std::size_t worst = 0, slowest = 0;
    for (std::size_t k = 0; k < pairs; ++k) {
        searchSum += times[k].search;
        plainSum += times[k].plain;
        if (times[k].Ratio() > times[worst].Ratio()) worst = k;
        if (times[k].search > times[slowest].search) slowest = k;
    }
    state.counters["found"] = static_cast<double>(found);
    state.counters["mean_us"] = searchSum / static_cast<double>(pairs);
    state.counters["dijkstra_mean_us"] = plainSum / static_cast<double>(pairs);
    state.counters["mean_ratio"] = searchSum / plainSum;
    state.counters["worst_pair_ratio"] = times[worst].Ratio();
    state.counters["slowest_us"] = times[slowest].search;
    state.counters["slowest_pair_ratio"] = times[slowest].Ratio();
    char text[64];
    std::snprintf(text, sizeof text, " %.1f/%.1f us; slowest ", times[worst].search, times[worst].plain);
    std::string label = "worst " + timer.Name(worst) + text + timer.Name(slowest);
    std::snprintf(text, sizeof text, " %.1f/%.1f us", times[slowest].search, times[slowest].plain);
    state.SetLabel(label + text);
}

void CitiesAndModes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"city", "mode"});
    for (int city = 1; city <= 5; ++city) {
        for (int mode : {0, 1, 2}) b->Args({city, mode});
    }
}

BENCHMARK(BM_RouteSearchBesideDijkstra)->Apply(CitiesAndModes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
