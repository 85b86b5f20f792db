// The production search must leave exactly the route of the reference search (path, path fields,
// totals, fare) for every request. The sanitized suite compares a fixed sample of the built-in
// cities' ordered pairs and every pair of small random networks; LUMIQ_ROUTE_ALL_PAIRS=1 compares
// every ordered pair of every built-in city in all three modes (run it in a release build).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "route/route_fixtures.h"

using namespace route_test;

namespace {

// A station name from a pattern and numbers ("l%ds%d" -> "l3s7"), kept alive by the caller.
std::string NameOf(const char* pattern, int a, int b = 0) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

constexpr std::uint32_t kModes[] = {kRouteShortestDistance, kRouteLeastTime, kRouteFewestTransfers};

bool AllPairsRequested() {
    const char* all = std::getenv("LUMIQ_ROUTE_ALL_PAIRS");
    return all && *all == '1';
}

struct PairRun {
    std::size_t compared = 0;
    std::size_t found = 0;
    std::vector<std::string> differences;
};

// Compares the pairs k = first, first + step, ... below n * n (start k / n, arrival k % n) on
// a network of its own.
PairRun ComparePairs(std::uint32_t city, std::size_t first, std::size_t step) {
    PairRun run;
    CSubwayNetwork network;
    network.LoadCity(city);
    const std::vector<CStationNode*> stations = network.Stations();
    const std::size_t n = stations.size();
    for (std::size_t k = first; k < n * n; k += step) {
        for (std::uint32_t mode : kModes) {
            ++run.compared;
            std::string difference = DiffFromReference(network, stations[k / n]->Name(), stations[k % n]->Name(), mode);
            if (!difference.empty() && run.differences.size() < 5)
                run.differences.push_back(std::to_string(k) + ": " + difference);
            run.found += network.Route().path.empty() ? 0 : 1;
        }
    }
    return run;
}

TEST(RouteSearchIdentity, BuiltInCitiesLeaveTheReferenceRoute) {
    const bool all = AllPairsRequested();
    for (std::uint32_t city = 1; city <= 5; ++city) {
        PairRun total;
        if (all) {
            // Every pair: a few threads, each with a network of its own, on interleaved pairs.
            const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
            std::vector<PairRun> runs(threads);
            std::vector<std::thread> workers;
            for (std::size_t t = 0; t < threads; ++t)
                workers.emplace_back([&runs, city, t, threads] { runs[t] = ComparePairs(city, t, threads); });
            for (std::thread& worker : workers) worker.join();
            for (const PairRun& run : runs) {
                total.compared += run.compared;
                total.found += run.found;
                total.differences.insert(total.differences.end(), run.differences.begin(), run.differences.end());
            }
            std::printf("city %u: %zu requests compared, %zu differences\n", city, total.compared,
                        total.differences.size());
        } else {
            // Prime strides walk every start and every arrival over the sample.
            total = ComparePairs(city, 0, city == 5 ? 1031 : 97);
        }
        EXPECT_TRUE(total.differences.empty()) << "city " << city << ": " << total.differences.front();
        EXPECT_GT(total.found, total.compared / 2) << city;
    }
}

TEST(RouteSearchIdentity, CapitalPairWhereAVisitWalkingFewerLinksGoesDeeper) {
    // Ordered pair 20292 of the capital (start 46, arrival 144 in load order). In the
    // fewest-transfers pass a visit with no change left walks fewer links than an earlier visit
    // over the same link with one change left, so the depth extension goes to a later link of it
    // and reaches further: what the earlier visit found must not stand for it.
    const PairRun run = ComparePairs(5, 20292, 438 * 438);
    EXPECT_EQ(run.compared, 3u);
    EXPECT_TRUE(run.differences.empty()) << run.differences.front();
}

// A random city shaped like the real ones: lines of plain stations that meet at a few transfer
// stations, some plain names repeated on other lines, some lines closed into circles, and
// through pairs, one-way blocks, reuse limits and door hints wherever the dice land. (Dense
// random graphs would not do: the search is exponential on them, the reference as much.)
class CRandomCity {
public:
    explicit CRandomCity(std::uint32_t seed) : m_random(seed), m_city(5) {
        static std::vector<std::string> pool;
        if (pool.empty()) {
            for (int i = 0; i < 6; ++i) pool.push_back(NameOf("t%d", i));
            for (int line = 0; line < 6; ++line) {
                for (int row = 0; row < 9; ++row) pool.push_back(NameOf("l%ds%d", line, row));
            }
        }
        const int lines = 3 + Pick(4);
        for (int line = 0; line < lines; ++line) {
            std::vector<Stop> stops;
            const int rows = 2 + Pick(8);
            const char* previous = nullptr;
            for (int r = 0; r < rows; ++r) {
                const char* name;
                std::uint32_t transfer = 0;
                const int dice = Pick(12);
                if (dice < 3) {
                    name = pool[Pick(6)].c_str();  // a transfer station shared between lines
                    transfer = 1;
                } else if (dice == 3) {
                    name = pool[6 + Pick(54)].c_str();  // a plain name that may exist elsewhere
                } else {
                    name = pool[6 + 9 * line + r].c_str();
                }
                if (name == previous) name = pool[6 + 9 * line + r].c_str();
                previous = name;
                stops.push_back({name, 1 + static_cast<std::uint32_t>(Pick(60)),
                                 1 + static_cast<std::uint32_t>(Pick(40)), transfer,
                                 static_cast<std::uint32_t>(Pick(50))});
            }
            if (Pick(5) != 0) {  // an open line; otherwise the last row leads back to the first
                stops.back().time = kRouteNone;
                stops.back().distance = kRouteNone;
            }
            const std::uint32_t code =
                10 * static_cast<std::uint32_t>(1 + line / 2) + static_cast<std::uint32_t>(line % 2);
            m_city.LineFrom(code, stops, Pick(4) == 0 ? 2 : 1);
            m_lines.emplace_back();
            for (const Stop& stop : stops) {
                m_names.push_back(stop.name);
                m_lines.back().push_back(stop.name);
            }
        }
        std::sort(m_names.begin(), m_names.end());
        m_names.erase(std::unique(m_names.begin(), m_names.end()), m_names.end());
        for (int i = 0; i < 4; ++i) m_city.Through(AnyName(), AnyName(), AnyName());
        // Through passages between real neighbours on two lines, so that going on without a
        // change forks and joins as at the junctions of the big city.
        for (int i = 0; i < 4; ++i) {
            const std::vector<const char*>& a = m_lines[Pick(static_cast<int>(m_lines.size()))];
            const std::vector<const char*>& b = m_lines[Pick(static_cast<int>(m_lines.size()))];
            const int ra = Pick(static_cast<int>(a.size()));
            for (std::size_t rb = 0; rb < b.size(); ++rb) {
                if (b[rb] != a[ra] || (&a == &b && static_cast<int>(rb) == ra)) continue;
                const char* before = ra > 0 ? a[ra - 1] : a.back();
                const char* after = rb + 1 < b.size() ? b[rb + 1] : b.front();
                m_city.Through(a[ra], before, after);
                break;
            }
        }
        for (int i = 0; i < 2; ++i) m_city.Block(AnyName(), AnyName());
        for (int i = 0; i < 6; ++i) {
            m_city.Door({AnyName(), AnyName(), Pick(3), Pick(3), Pick(2) ? AnyName() : nullptr, 1 + Pick(10),
                         1 + Pick(4), nullptr});
        }
    }

    const CTestCity& City() const { return m_city; }
    const std::vector<const char*>& Names() const { return m_names; }

private:
    int Pick(int below) { return static_cast<int>(m_random() % static_cast<std::uint32_t>(below)); }
    const char* AnyName() { return m_names.empty() ? "r0" : m_names[Pick(static_cast<int>(m_names.size()))]; }

    std::mt19937 m_random;
    CTestCity m_city;
    std::vector<const char*> m_names;
    std::vector<std::vector<const char*>> m_lines;  // station names of each line in row order
};

TEST(RouteSearchIdentity, RandomNetworksLeaveTheReferenceRoute) {
    std::size_t compared = 0, found = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        const CRandomCity random(seed);
        CSubwayNetwork network(&random.City());
        network.LoadCity(5);
        for (const char* start : random.Names()) {
            for (const char* arrival : random.Names()) {
                for (std::uint32_t mode : kModes) {
                    ++compared;
                    const std::string difference = DiffFromReference(network, start, arrival, mode);
                    ASSERT_TRUE(difference.empty()) << "seed " << seed << ": " << difference;
                    found += network.Route().path.size() > 1 ? 1 : 0;
                }
            }
        }
    }
    // The dice must make networks where routes exist, not only dead ends.
    EXPECT_GT(found, compared / 4);
}

TEST(RouteSearchIdentity, GraphChangesAfterTheLoadReachTheNextSearch) {
    CTestCity city(3);
    city.Line(10, {X("A", 10, 10), S("B", 10, 10), X("C")});
    city.Line(20, {X("A", 50, 50), S("D", 50, 50), X("C")});
    CSubwayNetwork network(&city);
    network.LoadCity(3);
    ASSERT_TRUE(Find(network, "A", "C", kRouteLeastTime));
    EXPECT_EQ(PathNames(network.Route().path), (std::vector<std::string>{"A", "B", "C"}));

    network.BlockLink("B", "C");
    ASSERT_TRUE(Find(network, "A", "C", kRouteLeastTime));
    EXPECT_EQ(PathNames(network.Route().path), (std::vector<std::string>{"A", "D", "C"}));
    EXPECT_EQ(DiffFromReference(network, "A", "C", kRouteLeastTime), "");

    // Changing lines at A is no transfer once A has a through pair for it.
    ASSERT_TRUE(Find(network, "B", "D", kRouteLeastTime));
    EXPECT_TRUE(network.Route().path[1]->pathTransfer);
    network.AddThroughPair("A", "B", "D");
    ASSERT_TRUE(Find(network, "B", "D", kRouteLeastTime));
    EXPECT_FALSE(network.Route().path[1]->pathTransfer);
    EXPECT_EQ(DiffFromReference(network, "B", "D", kRouteLeastTime), "");
}

TEST(RouteSearchIdentity, StationWithMoreLinksThanTheTablesHoldIsSearchedByTheReference) {
    // H lies in the middle of 17 lines: 34 links.
    static std::vector<std::string> names;
    if (names.empty()) {
        for (int i = 0; i < 17; ++i) {
            names.push_back(NameOf("p%d", i));
            names.push_back(NameOf("q%d", i));
        }
    }
    CTestCity city(4);
    for (int i = 0; i < 17; ++i) {
        city.Line(static_cast<std::uint32_t>(10 * (i + 1)),
                  {S(names[2 * i].c_str(), 10, 10), X("H", 10, 10, 5), S(names[2 * i + 1].c_str())});
    }
    CSubwayNetwork network(&city);
    network.LoadCity(4);
    ASSERT_EQ(network.FindStation("H")->Links().size(), 34u);
    ASSERT_TRUE(Find(network, "p0", "q16", kRouteLeastTime));
    EXPECT_EQ(PathNames(network.Route().path), (std::vector<std::string>{"p0", "H", "q16"}));
    EXPECT_TRUE(network.Route().path[1]->pathTransfer);
    EXPECT_EQ(network.Route().totalTime, 25u);
    EXPECT_EQ(DiffFromReference(network, "q3", "p9", kRouteFewestTransfers), "");
}

}  // namespace
