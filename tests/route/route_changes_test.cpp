// Least time against fewest transfers over a fixed sample of 300 capital pairs. A change costs its
// walk and the mean wait for the train boarded, and least time still changes more often than
// fewest transfers to save under two minutes on a few pairs: the savings are real in the tables
// (an express ride, the other half of the ring, a faster parallel line), and each saves at least
// a whole minute on the screen, so they are the answers the rule promises. A change that saves
// less than a shown minute is not made: routes showing the same minutes answer the one with the
// fewest changes. The pairs are listed with their savings, so that a change to the data or to the
// search that adds or removes one is seen and read, not passed unnoticed.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>

#include "route/route_fixtures.h"
#include "route/route_rules.h"

using namespace route_test;

namespace {

bool Answered(CSubwayNetwork& network, const CStationNode* from, const CStationNode* to, std::uint32_t mode,
              RideTime& answer) {
    if (!Find(network, from->Name(), to->Name(), mode)) return false;
    std::uint64_t cost = 0;
    if (!CheckRouteRules(network, network.Route(), mode, cost).empty()) return false;
    answer = RideTimeOf(network.Route(), cost);
    return true;
}

}  // namespace

TEST(RouteChanges, LeastTimeChangesThatSaveUnderTwoMinutesAreTheKnownOnes) {
    using Saving = std::tuple<std::string, std::string, std::uint64_t>;  // from, to, hundredths of a minute
    const std::set<Saving> known = {
        {"가좌", "버티고개", 110}, {"과천", "천왕", 140},       {"교대", "당산", 60},          {"구로", "고덕", 110},
        {"금릉", "개봉", 170},     {"동대입구", "도림천", 170}, {"동춘", "목동", 160},         {"반포", "제물포", 110},
        {"배방", "답십리", 110},   {"백마", "인천시청", 170},   {"백운", "오목교", 160},       {"신금호", "화서", 40},
        {"신흥", "종로3가", 170},  {"오금", "공항시장", 130},   {"월드컵경기장", "상계", 150}, {"월롱", "주안", 170},
        {"응암", "상봉", 160},     {"천안", "봉천", 70},        {"파주", "센트럴파크", 170},   {"풍산", "의왕", 170},
    };
    CSubwayNetwork network;
    network.LoadCity(5);
    const auto stations = network.Stations();
    std::uint64_t state = 2026;
    const auto draw = [&state, &stations] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return stations[(state >> 33) % stations.size()];
    };
    std::set<Saving> found;
    for (int pairs = 0; pairs < 300;) {
        const CStationNode* from = draw();
        const CStationNode* to = draw();
        RideTime least, fewest;
        if (from == to || !Answered(network, from, to, kRouteLeastTime, least) ||
            !Answered(network, from, to, kRouteFewestTransfers, fewest))
            continue;
        ++pairs;
        ASSERT_LE(least.time, fewest.time) << Utf8(from) << " -> " << Utf8(to);
        const std::string wrong = CheckChangesAgainstMinutes(least, fewest);
        EXPECT_TRUE(wrong.empty()) << Utf8(from) << " -> " << Utf8(to) << ": " << wrong;
        if (least.changes > fewest.changes && fewest.time - least.time < 200)
            found.emplace(Utf8(from), Utf8(to), fewest.time - least.time);
    }
    EXPECT_EQ(found, known);
}

// Where fewest transfers shows the least time's minutes with fewer changes, least time answers
// that route: the trips a rider found making three or four changes for nothing.
TEST(RouteChanges, LeastTimeTakesTheFewestChangesOfTheRoutesShowingItsMinutes) {
    struct Case {
        const char* from;
        const char* to;
        std::uint32_t minutes;
        std::uint32_t changes;
    };
    const Case cases[] = {{"장승배기", "화정", 74, 1}, {"공항화물청사", "상도", 88, 2}};
    CSubwayNetwork network;
    network.LoadCity(5);
    for (const Case& c : cases) {
        for (const char* mode : {"mintime", "mintransfer"}) {
            network.Query() = Cp949((std::string(mode) + "^" + c.from + "^" + c.to).c_str());
            ASSERT_EQ(network.RunRouteSearch(), 1) << c.from << " " << mode;
            const std::vector<RouteStop>& path = network.Route().path;
            std::uint32_t changes = 0;
            for (const RouteStop& stop : path) changes += stop.pathTransfer ? 1 : 0;
            EXPECT_EQ(path.back().pathTime, c.minutes) << c.from << " " << mode;
            EXPECT_EQ(changes, c.changes) << c.from << " " << mode;
        }
    }
}
