// With LUMIQ_ROUTE_ANSWER_CHANGES=1 (a release build; the earlier walk takes minutes on the
// capital), prints per city and mode how many ordered pairs the search now answers differently
// from the earlier depth-first walk, and how: the earlier answer broke a rule, cost more, cost
// the same by another route, or was missing. Fails when a rule-keeping earlier answer was
// cheaper.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "route/route_fixtures.h"
#include "route/route_rules.h"

using namespace route_test;

namespace {

// One search's outcome. broken holds CheckRouteRules' failure text, empty when the route keeps
// every rule. path keeps the answer as station pointers, so two answers compare equal only when
// they pass the same stations in the same order.
struct Answer {
    bool found = false;
    std::string broken;
    std::uint64_t cost = 0;
    std::vector<const CStationNode*> path;
};

// Both searches share network.Route(), so start, arrival, mode and path are reset before each one.
// When nothing is found, broken stays empty and cost stays 0.
Answer Ask(CSubwayNetwork& network, const char* from, const char* to, std::uint32_t mode, bool earlier) {
    RouteResult& route = network.Route();
    route.start = from;
    route.arrival = to;
    route.mode = mode;
    route.path.clear();
    Answer answer;
    answer.found = earlier ? network.FindBestRouteReference(route) : network.FindBestRoute(route);
    if (!answer.found) return answer;
    answer.broken = CheckRouteRules(network, route, mode, answer.cost);
    answer.path.assign(route.path.begin(), route.path.end());
    return answer;
}

TEST(RouteAnswerChanges, CountPerCityAndMode) {
    const char* wanted = std::getenv("LUMIQ_ROUTE_ANSWER_CHANGES");
    // Only the first character is checked, so any value starting with '1' runs the count.
    if (!wanted || *wanted != '1') GTEST_SKIP() << "set LUMIQ_ROUTE_ANSWER_CHANGES=1";
    std::printf("city mode pairs differ broke_rules dearer same_cost_other_route missing newly_none saving_max\n");
    for (std::uint32_t city = 1; city <= 5; ++city) {
        CSubwayNetwork network;
        network.LoadCity(city);
        const auto stations = network.Stations();
        for (std::uint32_t mode : {kRouteShortestDistance, kRouteLeastTime, kRouteFewestTransfers}) {
            std::size_t pairs = 0, differ = 0, broke = 0, dearer = 0, same = 0, missing = 0, none = 0;
            std::uint64_t savingMax = 0;
            for (const CStationNode* from : stations) {
                for (const CStationNode* to : stations) {
                    ++pairs;
                    const Answer before = Ask(network, from->Name(), to->Name(), mode, true);
                    const Answer now = Ask(network, from->Name(), to->Name(), mode, false);
                    EXPECT_TRUE(now.broken.empty()) << now.broken;
                    // An equal found state and equal path counts as no change. The branches below
                    // classify a change in a fixed order: an earlier answer that broke a rule
                    // lands in broke even when it was cheaper.
                    if (before.found == now.found && before.path == now.path) continue;
                    ++differ;
                    if (!now.found) {
                        ++none;
                        // When the search now answers nothing, the earlier walk must not have had
                        // a rule-keeping route.
                        EXPECT_FALSE(before.found && before.broken.empty()) << from->Name() << " " << to->Name();
                    } else if (!before.found) {
                        ++missing;
                    } else if (!before.broken.empty()) {
                        ++broke;
                    } else if (before.cost > now.cost) {
                        ++dearer;
                        savingMax = std::max(savingMax, before.cost - now.cost);
                    } else {
                        ++same;
                        EXPECT_EQ(before.cost, now.cost) << from->Name() << " " << to->Name() << " " << mode;
                    }
                }
            }
            std::printf("%u %u %zu %zu %zu %zu %zu %zu %zu %llu\n", city, mode, pairs, differ, broke, dearer, same,
                        missing, none, static_cast<unsigned long long>(savingMax));
            // Flushing after each row lets the rows appear while the remaining cities are still
            // being searched.
            std::fflush(stdout);
        }
    }
}

}  // namespace
