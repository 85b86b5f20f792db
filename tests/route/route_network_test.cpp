// Building the graph from city tables: the built-in cities, station merging, links, loading and
// reloading, and the small lookups.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "route/route_fixtures.h"

using namespace route_test;

namespace {

std::vector<std::uint32_t> Lines(const CSubwayNetwork& network, const std::string& name) {
    std::vector<std::uint32_t> out{999};
    network.GetStationLines(name.c_str(), out);
    return out;
}

TEST(CityTables, BuiltInCitiesLoadWithTheRealStationCounts) {
    struct Case {
        std::uint32_t city;
        std::size_t stations;
        std::uint32_t lineRows;
    };
    const Case cases[] = {{1, 88, 3}, {2, 55, 2}, {3, 22, 1}, {4, 20, 1}, {5, 437, 23}};
    for (const Case& c : cases) {
        CSubwayNetwork network;
        EXPECT_EQ(network.LoadCity(c.city), 1);
        EXPECT_EQ(network.City(), c.city);
        EXPECT_EQ(network.Stations().size(), c.stations) << c.city;
        const LineTableRow* lines = nullptr;
        const TransferDoorHint* doors = nullptr;
        std::uint32_t lineCount = 0, doorCount = 0;
        EXPECT_EQ(GetCityTables(c.city, lines, lineCount, doors, doorCount), 1);
        EXPECT_EQ(lineCount, c.lineRows);
        // No station lies on more than three line numbers. Every station flagged as a transfer
        // station lies on two line rows or more: the flag merges rows of one name only, so a flagged
        // station on one row is an interchange whose other line was left apart, where no change is
        // possible.
        std::vector<std::uint32_t> numbers;
        for (const CStationNode* station : network.Stations()) {
            station->GetLines(numbers, 10);
            EXPECT_LE(numbers.size(), 3u) << station->Name();
            station->GetLines(numbers, 1);
            if (station->IsTransferStation()) {
                EXPECT_GE(numbers.size(), 2u) << c.city << " " << station->Name();
            }
        }
    }
}

TEST(CityTables, CityNamesAndIndexes) {
    EXPECT_EQ(CityName(0), nullptr);
    EXPECT_EQ(CityName(7), nullptr);
    EXPECT_STREQ(CityName(6), "Test");
    EXPECT_EQ(CityName(5), Cp949("서울"));
    EXPECT_EQ(CityName(1), Cp949("부산"));
    for (std::uint32_t city = 1; city <= 6; ++city) EXPECT_EQ(CityIndexFromName(CityName(city)), city);
    EXPECT_EQ(CityIndexFromName("test"), 0u);
    EXPECT_EQ(CityIndexFromName(nullptr), 0u);

    const LineTableRow* lines = reinterpret_cast<const LineTableRow*>(1);
    const TransferDoorHint* doors = reinterpret_cast<const TransferDoorHint*>(1);
    std::uint32_t lineCount = 1, doorCount = 1;
    EXPECT_EQ(GetCityTables(6, lines, lineCount, doors, doorCount), 0);
    EXPECT_EQ(lines, nullptr);
    EXPECT_EQ(doors, nullptr);
    EXPECT_EQ(lineCount + doorCount, 0u);

    CSubwayNetwork network;
    EXPECT_EQ(network.LoadCity(6), 1);
    EXPECT_TRUE(network.IsEmpty());
    EXPECT_EQ(network.City(), 6u);
    EXPECT_EQ(Search(network, "a", "b", kRouteLeastTime), 0);
}

TEST(CityTables, CapitalCityRulesAndLines) {
    CSubwayNetwork network;
    network.LoadCity(5);

    // The reuse limits of the line rows above 1, in table order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> limits;
    for (const LineUseLimit& row : network.LineUseLimits()) limits.emplace_back(row.lineCode, row.maxEntries);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{10, 3}, {50, 2}, {61, 2}, {70, 2}, {90, 2}};
    EXPECT_EQ(limits, expected);

    EXPECT_EQ(network.SpecialLine1(), 11u);
    EXPECT_EQ(network.SpecialLine2(), 140u);
    EXPECT_EQ(network.LineName(2), Cp949("2호선"));
    EXPECT_EQ(network.LineName(14), Cp949("공항철도"));
    EXPECT_EQ(network.LineName(15), nullptr);

    // Ring halves, branches and the express service report their line number once.
    EXPECT_EQ(Lines(network, Cp949("시청")), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(Lines(network, Cp949("교대")), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(Lines(network, Cp949("여의도")), (std::vector<std::uint32_t>{5, 9}));
    EXPECT_EQ(Lines(network, "nowhere"), std::vector<std::uint32_t>{});

    // The line-6 loop runs one way: 응암 -> 역촌 -> 불광 -> 독바위 -> 연신내 -> 구산 -> 응암.
    const char* loop[] = {"응암", "역촌", "불광", "독바위", "연신내", "구산", "응암"};
    for (int i = 0; i + 1 < 7; ++i) {
        CStationNode* here = network.FindStation(Cp949(loop[i]).c_str());
        ASSERT_NE(here, nullptr) << i;
        StationLink* forward = here->FindLinkTo(Cp949(loop[i + 1]).c_str());
        ASSERT_NE(forward, nullptr) << i;
        EXPECT_LT(forward->time, kRouteNone) << i;
        StationLink* back = forward->FindReverse();
        ASSERT_NE(back, nullptr) << i;
        EXPECT_EQ(back->time, kRouteNone) << i;
    }

    // Door hints were derived for the transfer stations.
    std::size_t hinted = 0;
    for (const CStationNode* station : network.Stations()) hinted += station->DoorHints().empty() ? 0 : 1;
    EXPECT_GT(hinted, 50u);
}

// A station is found by the other names the tables give it, as by its own: all of its lines, and
// a route from or to it. An other name never takes a station's own name from it, and one of a
// station that does not exist names nothing.
TEST(CityTables, OtherNamesFindTheirStation) {
    CTestCity city(3);
    city.Line(10, {S("A", 10, 10), X("AB", 10, 10, 20), S("B")})
        .Line(20, {S("C", 10, 10), X("AB", 10, 10, 20), S("D")})
        .OtherName("A-side", "AB")
        .OtherName("C", "AB")
        .OtherName("ghost", "nowhere");
    CSubwayNetwork network(&city);
    network.LoadCity(3);
    CStationNode* both = network.FindStation("AB");
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(network.FindStation("A-side"), both);
    EXPECT_STREQ(network.FindStation("C")->Name(), "C");
    EXPECT_EQ(network.FindStation("ghost"), nullptr);
    EXPECT_EQ(Lines(network, "A-side"), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(network.Stations().size(), 5u);
    ASSERT_EQ(Search(network, "A-side", "D", kRouteLeastTime), 1);
    EXPECT_EQ(PathNames(network.Route().path), (std::vector<std::string>{"AB", "D"}));
    ASSERT_EQ(Search(network, "A", "A-side", kRouteLeastTime), 1);
    EXPECT_EQ(PathNames(network.Route().path), (std::vector<std::string>{"A", "AB"}));
}

TEST(CityTables, LoadingTheSameCityAgainDoesNotRebuild) {
    CTestCity city(3);
    city.Line(10, {S("A", 10, 10), S("B")}, 2);
    CSubwayNetwork network(&city);
    network.LoadCity(3);
    CStationNode* first = network.FindStation("A");
    network.LoadCity(3);
    EXPECT_EQ(city.Requests(), 1);
    EXPECT_EQ(network.FindStation("A"), first);
    EXPECT_EQ(network.LineUseLimits().size(), 1u);

    network.LoadCity(6);  // no tables: empty, and the line-use table with it
    EXPECT_EQ(city.Requests(), 2);
    EXPECT_TRUE(network.IsEmpty());
    EXPECT_TRUE(network.LineUseLimits().empty());
    network.LoadCity(3);
    EXPECT_EQ(city.Requests(), 3);
    EXPECT_EQ(network.Stations().size(), 2u);
}

TEST(CityTables, ReloadingBuiltInCitiesKeepsOnlyTheLoadedLimits) {
    CSubwayNetwork network;
    network.LoadCity(3);
    network.LoadCity(5);
    EXPECT_EQ(network.LineUseLimits().size(), 5u);
    network.LoadCity(3);
    EXPECT_TRUE(network.LineUseLimits().empty());
    EXPECT_EQ(network.Stations().size(), 22u);
    EXPECT_EQ(network.SpecialLine1(), kNoSpecialLine);
    EXPECT_EQ(network.SpecialLine2(), kNoSpecialLine);
}

TEST(StationGraph, TransferFlagDecidesWhetherRowsMerge) {
    CTestCity city(3);
    city.Line(10, {S("A", 10, 10), X("M", 20, 30, 4), S("D", 10, 10), S("B")})
        .Line(20, {S("C", 10, 10), X("M", 10, 10, 7), S("E", 10, 10), S("D")});
    CSubwayNetwork network(&city);
    network.LoadCity(3);
    // M merges; the unflagged D rows stay two stations.
    EXPECT_EQ(network.Stations().size(), 7u);

    CStationNode* m = network.FindStation("M");
    ASSERT_EQ(m->Links().size(), 4u);
    // Link pairs take time and distance from the earlier row, transfer time from their source.
    const StationLink& toA = m->Links()[0];
    EXPECT_STREQ(toA.to->Name(), "A");
    EXPECT_EQ(toA.time, 100u);
    EXPECT_EQ(toA.distance, 10u);
    EXPECT_EQ(toA.transferTime, 40u);
    const StationLink& toD = m->Links()[1];
    EXPECT_EQ(toD.time, 200u);
    EXPECT_EQ(toD.distance, 30u);
    EXPECT_EQ(toD.transferTime, 40u);
    EXPECT_EQ(m->Links()[2].lineCode, 20);
    EXPECT_EQ(m->Links()[3].transferTime, 70u);
    EXPECT_EQ(network.FindStation("A")->Links()[0].transferTime, 0u);

    // FindStation answers the first D created (on line 10).
    CStationNode* d = network.FindStation("D");
    EXPECT_EQ(d->Links().front().lineCode, 10);
    std::vector<std::uint32_t> numbers;
    network.GetStationLinesBy("M", numbers, 1);
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{10, 20}));

    // Sorting by name keeps equal names in creation order.
    network.SortStations();
    std::vector<std::string> names;
    for (const CStationNode* station : network.Stations()) names.emplace_back(station->Name());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D", "D", "E", "M"}));
    EXPECT_EQ(network.FindStation("D"), d);
}

TEST(StationGraph, CircularLineClosesOnItsFirstRow) {
    CTestCity city(3);
    city.Line(10, {S("A", 10, 11), S("B", 20, 22), S("C", 30, 5)});
    CSubwayNetwork network(&city);
    network.LoadCity(3);
    CStationNode* c = network.FindStation("C");
    StationLink* closing = c->FindLinkTo("A");
    ASSERT_NE(closing, nullptr);
    EXPECT_EQ(closing->time, 300u);
    EXPECT_EQ(closing->distance, 5u);
    ASSERT_NE(closing->FindReverse(), nullptr);
    EXPECT_EQ(closing->FindReverse()->distance, 5u);
    ASSERT_TRUE(Find(network, "A", "C", kRouteShortestDistance));
    EXPECT_EQ(network.Route().path.size(), 2u);
}

TEST(StationGraph, RulesNamingUnknownStationsAreSkipped) {
    CTestCity city(5);
    city.Line(10, {S("A", 10, 10), S("B")})
        .Through("nowhere", "A", "B")
        .Block("nowhere", "A")
        .Block("A", "nowhere")
        .Door({"nowhere", "A", 0, 0, nullptr, 1, 1, nullptr});
    CSubwayNetwork network(&city);
    network.LoadCity(5);
    EXPECT_EQ(network.Stations().size(), 2u);
    EXPECT_TRUE(Find(network, "A", "B", kRouteLeastTime));
    EXPECT_EQ(network.SpecialLine1(), kNoSpecialLine);
}

}  // namespace
