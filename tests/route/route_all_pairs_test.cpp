// Every search on the real capital network returns a walk over unblocked links whose path
// fields are the sums of the links taken, or fails cleanly. The sanitized suite runs a fixed
// sample of the ordered pairs (set LUMIQ_ROUTE_ALL_PAIRS=1 for every pair); bench_route_search
// runs them all.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "route/route_fixtures.h"

using namespace route_test;

namespace {

// The link from `here` to `next` on the line the path says it leaves on, unblocked.
const StationLink* PathLink(const CStationNode* here, const CStationNode* next) {
    for (const StationLink& link : here->Links()) {
        if (link.to == next && link.lineCode == here->pathLineCode && link.time < kRouteNone) return &link;
    }
    return nullptr;
}

// Checks a route as FindBestRoute leaves it; returns an empty string when it is sound.
std::string CheckRoute(const RouteResult& route, std::uint32_t mode) {
    const auto& path = route.path;
    if (path.empty()) return "empty path";
    if (std::strcmp(path.front()->Name(), route.start) != 0 || std::strcmp(path.back()->Name(), route.arrival) != 0)
        return "path does not join start and arrival";
    std::uint64_t time = 0;
    std::uint64_t distance = 0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const StationLink* link = PathLink(path[i], path[i + 1]);
        if (!link) return std::string("no unblocked link after ") + path[i]->Name();
        distance += link->distance;
        time += link->time;
        if (path[i]->pathTransfer) time += link->transferTime % 50000;
        if (path[i + 1]->pathDistance != distance) return std::string("distance breaks at ") + path[i + 1]->Name();
        const std::uint64_t shown = mode == kRouteShortestDistance ? time : (time % 50000) / 10;
        if (path[i + 1]->pathTime != shown) return std::string("time breaks at ") + path[i + 1]->Name();
    }
    if (mode == kRouteShortestDistance && route.distance != distance) return "route distance differs from the path";
    return {};
}

TEST(RouteAllPairs, CapitalCitySearchesReturnValidWalks) {
    CSubwayNetwork network;
    network.LoadCity(5);
    const auto stations = network.Stations();  // a copy: the search must not reorder them
    const std::size_t n = stations.size();
    ASSERT_EQ(n, 438u);

    const char* all = std::getenv("LUMIQ_ROUTE_ALL_PAIRS");
    // A prime stride walks every start and every arrival over the sample.
    const std::size_t stride = all && *all == '1' ? 1 : 359;
    std::size_t searched = 0, found = 0;
    for (std::size_t k = 0; k < n * n; k += stride) {
        const CStationNode* from = stations[k / n];
        const CStationNode* to = stations[k % n];
        for (std::uint32_t mode : {kRouteShortestDistance, kRouteLeastTime, kRouteFewestTransfers}) {
            ++searched;
            if (!Find(network, from->Name(), to->Name(), mode)) continue;
            ++found;
            const std::string problem = CheckRoute(network.Route(), mode);
            ASSERT_TRUE(problem.empty()) << k << " mode " << mode << ": " << problem;
        }
        // The whole request as the user sees it: totals, fare and the express expansion.
        if (Search(network, from->Name(), to->Name(), kRouteLeastTime)) {
            const RouteResult& route = network.Route();
            ASSERT_STREQ(route.path.front()->Name(), from->Name()) << k;
            ASSERT_STREQ(route.path.back()->Name(), to->Name()) << k;
            EXPECT_GE(route.fare, 900) << k;
        }
    }
    // Budgets may refuse some far pairs, but the network is connected.
    EXPECT_GT(found, searched * 9 / 10);
}

}  // namespace
