// Every search on the built-in networks answers a route that keeps every rule, with path fields
// that are the sums of the links taken, or fails cleanly; least time makes more changes than
// fewest transfers only to save a whole minute on the screen. The sanitized suite runs every
// pair of cities 1-4 and a fixed sample of the capital's (set LUMIQ_ROUTE_ALL_PAIRS=1 for every
// pair).

#include <gtest/gtest.h>

#include <cstdlib>

#include "route/route_fixtures.h"
#include "route/route_rules.h"

using namespace route_test;

namespace {

TEST(RouteAllPairs, EveryAnswerKeepsTheRules) {
    const char* all = std::getenv("LUMIQ_ROUTE_ALL_PAIRS");
    for (std::uint32_t city = 1; city <= 5; ++city) {
        CSubwayNetwork network;
        network.LoadCity(city);
        const auto stations = network.Stations();  // a copy: the search must not reorder them
        const std::size_t n = stations.size();
        // A prime stride walks every start and every arrival over the sample.
        const std::size_t stride = city < 5 || (all && *all == '1') ? 1 : 359;
        std::size_t searched = 0, found = 0;
        for (std::size_t k = 0; k < n * n; k += stride) {
            const CStationNode* from = stations[k / n];
            const CStationNode* to = stations[k % n];
            RideTime rides[3];
            bool answered[3] = {};
            for (std::uint32_t mode : {kRouteShortestDistance, kRouteLeastTime, kRouteFewestTransfers}) {
                ++searched;
                if (!Find(network, from->Name(), to->Name(), mode)) continue;
                ++found;
                std::uint64_t cost = 0;
                const std::string broken = CheckRouteRules(network, network.Route(), mode, cost);
                ASSERT_TRUE(broken.empty()) << city << ": " << k << " mode " << mode << ": " << broken;
                answered[mode] = true;
                rides[mode] = RideTimeOf(network.Route(), cost);
            }
            if (answered[kRouteLeastTime] && answered[kRouteFewestTransfers]) {
                const std::string wrong =
                    CheckChangesAgainstMinutes(rides[kRouteLeastTime], rides[kRouteFewestTransfers]);
                ASSERT_TRUE(wrong.empty()) << city << ": " << k << ": " << wrong;
            }
            // The whole request as the user sees it: totals, fare and the express expansion.
            if (Search(network, from->Name(), to->Name(), kRouteLeastTime)) {
                const RouteResult& route = network.Route();
                ASSERT_STREQ(route.path.front().Name(), from->Name()) << k;
                ASSERT_STREQ(route.path.back().Name(), to->Name()) << k;
                EXPECT_GE(route.fare, 900) << k;
            }
        }
        // Budgets may refuse some far pairs, but every network is connected.
        EXPECT_GT(found, searched * 9 / 10) << city;
    }
}

}  // namespace
