// Time per route search over every ordered station pair of a city, in each mode: the production
// search (FindBestRoute: the distance pass, and in modes 1 and 2 the time pass, with the route
// rebuilt) beside a plain Dijkstra over the same graph without any route rule (unblocked links,
// link costs only, stopping at the arrival, the route walked back), doing the same passes on
// tables made before the clock runs. Each pair runs three times and counts its fastest run.
// Arguments: city, mode (0 shortest distance, 1 least time, 2 fewest transfers). Counters, in
// thread CPU time: mean_us and worst_us of each, mean_ratio (production mean / Dijkstra mean),
// worst_ratio (production's slowest pair / Dijkstra's slowest pair), worst_pair_ratio (the
// largest production / Dijkstra ratio of one pair), and worst_pair (start index x 1000 +
// arrival index in the network's station order) of production's slowest pair.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <unordered_map>
#include <vector>

#include "app/route/SubwayNetwork.h"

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

void BM_RouteSearchBesideDijkstra(benchmark::State& state) {
    CSubwayNetwork network;
    network.LoadCity(static_cast<std::uint32_t>(state.range(0)));
    const auto mode = static_cast<std::uint32_t>(state.range(1));
    const auto stations = network.Stations();
    const std::size_t n = stations.size();
    CPlainDijkstra plain(stations);
    std::vector<std::uint32_t> route;
    double searchSum = 0, plainSum = 0, searchWorst = 0, plainWorst = 0, pairRatioWorst = 0;
    std::size_t worstPair = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < n * n; ++k) {
            const auto from = static_cast<std::uint32_t>(k / n), to = static_cast<std::uint32_t>(k % n);
            double search = 1e300, dijkstra = 1e300;
            for (int run = 0; run < 3; ++run) {
                RouteResult& result = network.Route();
                result.start = stations[from]->Name();
                result.arrival = stations[to]->Name();
                result.mode = mode;
                result.path.clear();
                double begin = ThreadMicroseconds();
                const bool ok = network.FindBestRoute(result);
                search = std::min(search, ThreadMicroseconds() - begin);
                if (run == 0) found += ok;
                begin = ThreadMicroseconds();
                std::uint32_t cost = plain.Run(from, to, 0, route);
                if (mode != kRouteShortestDistance) cost = plain.Run(from, to, 1, route);
                dijkstra = std::min(dijkstra, ThreadMicroseconds() - begin);
                benchmark::DoNotOptimize(cost);
            }
            searchSum += search;
            plainSum += dijkstra;
            plainWorst = std::max(plainWorst, dijkstra);
            pairRatioWorst = std::max(pairRatioWorst, search / std::max(dijkstra, 0.05));
            if (search > searchWorst) {
                searchWorst = search;
                worstPair = from * 1000 + to;
            }
        }
    }
    const double pairs = static_cast<double>(n * n);
    state.counters["found"] = static_cast<double>(found);
    state.counters["mean_us"] = searchSum / pairs;
    state.counters["worst_us"] = searchWorst;
    state.counters["dijkstra_mean_us"] = plainSum / pairs;
    state.counters["dijkstra_worst_us"] = plainWorst;
    state.counters["mean_ratio"] = searchSum / plainSum;
    state.counters["worst_ratio"] = searchWorst / plainWorst;
    state.counters["worst_pair_ratio"] = pairRatioWorst;
    state.counters["worst_pair"] = static_cast<double>(worstPair);
}

void CitiesAndModes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"city", "mode"});
    for (int city = 1; city <= 5; ++city) {
        for (int mode : {0, 1, 2}) b->Args({city, mode});
    }
}

BENCHMARK(BM_RouteSearchBesideDijkstra)->Apply(CitiesAndModes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
