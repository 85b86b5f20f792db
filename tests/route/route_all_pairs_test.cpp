// Every search on the built-in networks answers a route that keeps every rule, with path fields
// that are the sums of the links taken, or fails cleanly; least time makes more changes than
// fewest transfers only to save a whole minute on the screen; and the finished route shows the
// stops found, each with its own time and distance, the express's passages between them, and at
// each change the car and door the transfer guide gives for the train the route arrives by. The
// sanitized suite runs every pair of cities 1-4, every pair of the capital's line 9 (where the
// express passes stations the route may also stop at) and a fixed sample of the capital's other
// pairs (set LUMIQ_ROUTE_ALL_PAIRS=1 for every pair).

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/route/RouteShownCheck.h"
#include "route/route_fixtures.h"
#include "route/route_rules.h"

using namespace route_test;

namespace {

// Every mode between two stations; false (with the failure recorded) when a check breaks.
// Counts the searches and the routes found.
bool CheckPair(CSubwayNetwork& network, const CGuideDoors& guide, const CStationNode* from, const CStationNode* to,
               const std::string& pair, std::size_t& searched, std::size_t& found) {
    RideTime rides[3];
    bool answered[3] = {};
    for (std::uint32_t mode : {kRouteShortestDistance, kRouteLeastTime, kRouteFewestTransfers}) {
        ++searched;
        if (!Find(network, from->Name(), to->Name(), mode)) continue;
        ++found;
        RouteResult& route = network.Route();
        std::uint64_t cost = 0;
        const std::string broken = CheckRouteRules(network, route, mode, cost);
        EXPECT_TRUE(broken.empty()) << pair << " mode " << mode << ": " << broken;
        if (!broken.empty()) return false;
        answered[mode] = true;
        rides[mode] = RideTimeOf(route, cost);

        // The same route as the user sees it: totals, fare and the express expansion.
        const std::vector<RouteStop> stops = route.path;
        EXPECT_EQ(network.FinishRoute(route), 1) << pair;
        const std::string shown = CheckShownRoute(stops, route, guide);
        EXPECT_TRUE(shown.empty()) << pair << " mode " << mode << ": " << shown;
        EXPECT_GE(route.fare, 900) << pair;
        if (!shown.empty() || route.fare < 900) return false;
    }
    if (answered[kRouteLeastTime] && answered[kRouteFewestTransfers]) {
        const std::string wrong = CheckChangesAgainstMinutes(rides[kRouteLeastTime], rides[kRouteFewestTransfers]);
        EXPECT_TRUE(wrong.empty()) << pair << ": " << wrong;
        if (!wrong.empty()) return false;
    }
    return true;
}

bool OnLine9(const CStationNode* station) {
    for (const StationLink& link : station->Links()) {
        if (link.lineCode == kLine9LineCode || link.lineCode == kExpressLineCode) return true;
    }
    return false;
}

TEST(RouteAllPairs, EveryAnswerKeepsTheRules) {
    const char* all = std::getenv("LUMIQ_ROUTE_ALL_PAIRS");
    const bool everyPair = all && *all == '1';
    for (std::uint32_t city = 1; city <= 5; ++city) {
        CSubwayNetwork network;
        network.LoadCity(city);
        CGuideDoors guide;
        std::string error;
        ASSERT_TRUE(LoadGuideDoors(LUMIQ_SOURCE_DIR "/data/cities", network, guide, error)) << error;
        const auto stations = network.Stations();  // a copy: the search must not reorder them
        const std::size_t n = stations.size();
        // A prime stride walks every start and every arrival over the sample.
        const std::size_t stride = city < kCapitalCityIndex || everyPair ? 1 : 359;
        std::size_t searched = 0, found = 0;
        for (std::size_t k = 0; k < n * n; k += stride) {
            const std::string pair =
                std::to_string(city) + ": " + Utf8(stations[k / n]) + " -> " + Utf8(stations[k % n]);
            ASSERT_TRUE(CheckPair(network, guide, stations[k / n], stations[k % n], pair, searched, found));
        }
        // Budgets may refuse some far pairs, but every network is connected.
        EXPECT_GT(found, searched * 9 / 10) << city;
        if (city != kCapitalCityIndex || everyPair) continue;

        std::vector<const CStationNode*> line9;
        for (const CStationNode* station : stations) {
            if (OnLine9(station)) line9.push_back(station);
        }
        ASSERT_EQ(line9.size(), 24u);
        for (const CStationNode* from : line9) {
            for (const CStationNode* to : line9) {
                if (from == to) continue;
                const std::string pair = "line 9: " + Utf8(from) + " -> " + Utf8(to);
                ASSERT_TRUE(CheckPair(network, guide, from, to, pair, searched, found));
            }
        }
    }
}

}  // namespace
