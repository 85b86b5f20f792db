// The search answers, for every ordered pair of the four small cities and a fixed sample of the
// capital, a route that keeps every rule, costs what the exhaustive enumeration finds cheapest
// and is the first such route in link order; in least time, where routes showing the same whole
// minutes make fewer changes, the first of those with the fewest changes and the least cost. Set
// LUMIQ_ROUTE_ALL_PAIRS=1 for every pair of the capital too (under a minute in a release build).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "route/route_fixtures.h"
#include "route/route_rules.h"

using namespace route_test;

namespace {

const std::uint32_t kModes[] = {kRouteShortestDistance, kRouteLeastTime, kRouteFewestTransfers};

std::string Describe(const std::vector<const CStationNode*>& route) {
    std::string text;
    for (const CStationNode* station : route) text += std::string(" ") + station->Name();
    return text;
}

// One request checked against the enumeration; empty when the answer is right.
std::string CheckPair(CSubwayNetwork& network, CRouteEnumeration& enumeration, CRouteEnumeration& distance,
                      const CStationNode* from, const CStationNode* to, std::uint32_t mode) {
    const std::string pair = std::string(from->Name()) + " -> " + to->Name() + " mode " + std::to_string(mode) + ": ";
    std::vector<const CStationNode*> expected;
    if (!Find(network, from->Name(), to->Name(), mode)) {
        // Modes 1 and 2 also need a route in the distance pass, whose budget may differ.
        if (enumeration.Cheapest(from, to->Name(), kRouteNone, expected) >= kRouteNone) return {};
        if (mode != kRouteShortestDistance) {
            if (distance.Cheapest(from, to->Name(), kRouteNone, expected) >= kRouteNone) return {};
        }
        return pair + "no route answered, but" + Describe(expected) + " keeps the rules";
    }
    std::uint64_t cost = 0;
    const std::string broken = CheckRouteRules(network, network.Route(), mode, cost);
    if (!broken.empty()) return pair + broken;
    std::vector<const CStationNode*> answered;
    for (const RouteStop& stop : network.Route().path) answered.push_back(stop.station);
    // The answer costs no less than the cheapest route, so its cost bounds the enumeration.
    const std::uint64_t cheapest = mode == kRouteLeastTime
                                       ? enumeration.LeastTimeAnswer(from, to->Name(), cost + 1, expected)
                                       : enumeration.Cheapest(from, to->Name(), cost + 1, expected);
    if (cheapest != cost || expected != answered) {
        return pair + "answered" + Describe(answered) + " (" + std::to_string(cost) + "), expected" +
               Describe(expected) + " (" + std::to_string(cheapest) + ")";
    }
    return {};
}

TEST(RouteOracle, SmallCitiesAnswerTheCheapestRouteForEveryPair) {
    for (std::uint32_t city = 1; city <= 4; ++city) {
        CSubwayNetwork network;
        network.LoadCity(city);
        const auto stations = network.Stations();
        CRouteEnumeration distance(network, kRouteShortestDistance);
        CRouteEnumeration enumerations[] = {
            {network, kRouteShortestDistance}, {network, kRouteLeastTime}, {network, kRouteFewestTransfers}};
        for (const CStationNode* to : stations) {
            for (const CStationNode* from : stations) {
                for (std::uint32_t mode : kModes) {
                    const std::string wrong = CheckPair(network, enumerations[mode], distance, from, to, mode);
                    ASSERT_TRUE(wrong.empty()) << "city " << city << " " << wrong;
                }
            }
        }
    }
}

TEST(RouteOracle, CapitalSampleAnswersTheCheapestRoute) {
    CSubwayNetwork network;
    network.LoadCity(5);
    const auto stations = network.Stations();
    const std::size_t n = stations.size();
    const char* all = std::getenv("LUMIQ_ROUTE_ALL_PAIRS");
    // The default stride, a prime, walks every start and every arrival over the sample.
    const std::size_t stride = all && *all == '1' ? 1 : 499;
    CRouteEnumeration distance(network, kRouteShortestDistance);
    CRouteEnumeration enumerations[] = {
        {network, kRouteShortestDistance}, {network, kRouteLeastTime}, {network, kRouteFewestTransfers}};
    for (std::size_t k = 0; k < n * n; k += stride) {
        for (std::uint32_t mode : kModes) {
            const std::string wrong =
                CheckPair(network, enumerations[mode], distance, stations[k % n], stations[k / n], mode);
            ASSERT_TRUE(wrong.empty()) << wrong;
        }
    }
}

}  // namespace

// Trips whose answers once broke the rules or missed the best route: least time and shortest
// distance from 대야미 to 상계 left line 4 and came back to it, fewest transfers from 당고개
// to 대야미 changed three times where line 4 runs through.
TEST(RouteOracle, CapitalTripsAnswerRuleKeepingBestRoutes) {
    // Line 4 from 당고개 to 대야미.
    const char* const line4[] = {"당고개",       "상계",
                                 "노원",         "창동",
                                 "쌍문",         "수유",
                                 "미아",         "미아사거리",
                                 "길음",         "성신여대입구",
                                 "한성대입구",   "혜화",
                                 "동대문",       "동대문역사문화공원",
                                 "충무로",       "명동",
                                 "회현",         "서울역",
                                 "숙대입구",     "삼각지",
                                 "신용산",       "이촌",
                                 "동작",         "총신대입구(이수)",
                                 "사당",         "남태령",
                                 "선바위",       "경마공원",
                                 "대공원",       "과천",
                                 "정부과천청사", "인덕원",
                                 "평촌",         "범계",
                                 "금정",         "산본",
                                 "수리산",       "대야미"};
    const std::vector<std::string> outbound(std::begin(line4), std::end(line4));
    const std::vector<std::string> inbound(outbound.rbegin(), outbound.rend() - 1);
    struct Case {
        const char* from;
        const char* to;
        std::uint32_t mode;
        const std::vector<std::string>& path;
        std::uint32_t total;  // minutes after the display rounding; the distance for mode 0
    };
    const Case cases[] = {
        {"대야미", "상계", kRouteLeastTime, inbound, 77},
        {"대야미", "상계", kRouteShortestDistance, inbound, 503},
        {"당고개", "대야미", kRouteFewestTransfers, outbound, 79},
    };
    CSubwayNetwork network;
    network.LoadCity(5);
    for (const Case& c : cases) {
        const std::string from = Cp949(c.from), to = Cp949(c.to);
        ASSERT_EQ(Search(network, from.c_str(), to.c_str(), c.mode), 1) << c.from << " " << c.mode;
        const RouteResult& route = network.Route();
        std::vector<std::string> expected;
        for (const std::string& name : c.path) expected.push_back(Cp949(name.c_str()));
        EXPECT_EQ(PathNames(route.path), expected) << c.from << " " << c.mode;
        for (const RouteStop& stop : route.path) {
            EXPECT_FALSE(stop.pathTransfer) << c.from << " " << c.mode;
            EXPECT_EQ(stop.pathLineCode / 10, 4) << c.from << " " << c.mode;
        }
        EXPECT_EQ(c.mode == kRouteShortestDistance ? route.distance : route.totalTime, c.total) << c.from;
    }
}
