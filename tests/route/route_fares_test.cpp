// Route totals: display rounding, the fare of each city and the express expansion.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "route/route_fixtures.h"

using namespace route_test;

namespace {

using Names = std::vector<std::string>;

TEST(Fares, DistanceFareSteps) {
    const std::pair<std::int64_t, std::int32_t> cases[] = {
        {-5, 900},   {0, 900},    {100, 900},  {101, 1000}, {150, 1000},  {151, 1100},
        {400, 1500}, {401, 1600}, {500, 1600}, {501, 1700}, {4000, 5100},
    };
    for (const auto& [distance, fare] : cases) EXPECT_EQ(DistanceFareOf(distance), fare) << distance;
}

TEST(Fares, City1PaysMoreAboveTenPointSixKilometresOrForListedPairs) {
    CTestCity city(1);
    city.Line(10, {S("A", 10, 50), S("B", 10, 10), S("C")}).HigherFarePair("B", "A");
    const CityRules& rules = city.Tables(1)->rules;
    EXPECT_EQ(FareForCity1(rules, 106, "B", "C"), 1100);
    EXPECT_EQ(FareForCity1(rules, 107, "B", "C"), 1300);
    EXPECT_EQ(FareForCity1(rules, 50, "A", "B"), 1300);
    EXPECT_EQ(FareForCity1(rules, 50, "B", "A"), 1300);

    CSubwayNetwork network(&city);
    network.LoadCity(1);
    ASSERT_EQ(Search(network, "A", "B", kRouteLeastTime), 1);
    EXPECT_EQ(network.Route().fare, 1300);
    ASSERT_EQ(Search(network, "A", "C", kRouteLeastTime), 1);
    EXPECT_EQ(network.Route().fare, 1100);
}

TEST(Fares, FlatFaresOfCities2To4) {
    struct Case {
        std::uint32_t city;
        std::uint32_t distance;
        std::int32_t fare;
    };
    const Case cases[] = {{3, 100, 950}, {3, 101, 1050}, {2, 100, 950}, {2, 900, 950}, {4, 900, 950}};
    for (const Case& c : cases) {
        CTestCity city(c.city);
        city.Line(10, {S("A", 10, c.distance), S("B")});
        CSubwayNetwork network(&city);
        network.LoadCity(c.city);
        ASSERT_EQ(Search(network, "A", "B", kRouteShortestDistance), 1);
        EXPECT_EQ(network.Route().fare, c.fare) << c.city << " " << c.distance;
    }
}

TEST(Fares, TimesAreRoundedUpToDisplayUnits) {
    CTestCity city(2);
    city.Line(10, {S("A", 25, 10), S("B", 31, 10), S("C")});
    CSubwayNetwork network(&city);
    network.LoadCity(2);
    ASSERT_EQ(Search(network, "A", "C", kRouteLeastTime), 1);
    const RouteResult& route = network.Route();
    // Tenths of a minute become whole minutes.
    EXPECT_EQ(route.path[1].pathTime, 3u);
    EXPECT_EQ(route.path[2].pathTime, 6u);
    EXPECT_EQ(route.totalTime, 6u);
    // Mode 0: hundredths become tenths.
    ASSERT_EQ(Search(network, "A", "C", kRouteShortestDistance), 1);
    EXPECT_EQ(route.path[1].pathTime, 25u);
    EXPECT_EQ(route.path[2].pathTime, 56u);
}

// City 5 in small: line 10 meets the airport line (140) at its far end GMP; line 20 leaves the
// airport line at T3; line 11 carries the surcharge zone Z0..Z3 behind M1 and M0.
CTestCity CapitalCity() {
    CTestCity city(5);
    city.Line(10, {S("P", 10, 50), X("GMP")});
    city.Line(140, {X("GMP", 10, 30), S("T4", 10, 30), X("T3", 10, 30), S("T2", 10, 30), S("T1", 10, 30), S("ICN")});
    city.Line(20, {X("T3", 10, 120), S("R")});
    city.Line(11, {S("M1", 10, 50), S("M0", 10, 100), S("Z0", 10, 50), S("Z1", 10, 50), S("Z2", 10, 100), S("Z3")});
    city.Markers("Z2", "ICN").Zone({"Z0", "Z1", "Z2", "Z3"}).Airport({"ICN", "T1", "T2", "T3", "T4", "GMP"});
    return city;
}

TEST(Fares, CapitalCityAirportLineAndSurchargeZone) {
    const CTestCity city = CapitalCity();
    const CityRules& rules = city.Tables(5)->rules;
    EXPECT_EQ(AirportRailFare(rules, "ICN", "GMP"), 3200);
    EXPECT_EQ(AirportRailFare(rules, "GMP", "ICN"), 3200);
    EXPECT_EQ(AirportRailFare(rules, "T3", "T4"), 1000);
    EXPECT_EQ(AirportRailFare(rules, "T3", "P"), 0);

    CSubwayNetwork network(&city);
    network.LoadCity(5);
    EXPECT_EQ(network.SpecialLine1(), 11u);
    EXPECT_EQ(network.SpecialLine2(), 140u);

    struct Case {
        const char* from;
        const char* to;
        std::int32_t fare;
    };
    const Case cases[] = {
        // Only the airport line: no main distance, the base fare plus the airport table.
        {"ICN", "GMP", 900 + 3200},
        {"GMP", "ICN", 900 + 3200},
        // Onto the airport line and off again: the part after it pays a second base fare.
        {"P", "R", 900 + 1100 + 1000},
        // Into the zone: 10 km main distance, 10 km in the zone at 100 won per started 4 km.
        {"M0", "Z2", 900 + 300},
        // Inside the zone: the zone distance is the base fare, no surcharge.
        {"Z1", "Z3", 1000},
        // Leaving the zone from its entry station: Z0 counts only for the step into the zone.
        {"Z0", "M0", 900},
        // From Z0 away from the zone, on past M0: 15 km of main distance, none in the zone.
        {"Z0", "M1", 1000},
        // Out of the zone through Z0: Z2-Z1-Z0 is 10 km in the zone (300 won), Z0-M0 10 km of
        // main distance (900 won).
        {"Z2", "M0", 900 + 300},
    };
    for (const Case& c : cases) {
        for (std::uint32_t mode : {kRouteShortestDistance, kRouteLeastTime, kRouteFewestTransfers}) {
            ASSERT_EQ(Search(network, c.from, c.to, mode), 1) << c.from << c.to;
            EXPECT_EQ(network.Route().fare, c.fare) << c.from << " -> " << c.to << " mode " << mode;
        }
    }
}

CTestCity ExpressCity() {
    CTestCity city(5);
    city.Line(90, {X("L1", 10, 10), S("L2", 10, 10), X("L3", 10, 10), S("L4", 10, 10), X("L5")});
    city.Line(91, {X("L1", 5, 25), X("L3", 5, 25), X("L5")});
    return city;
}

TEST(Fares, ExpressRunsGetTheirSkippedStationsBack) {
    const CTestCity city = ExpressCity();
    CSubwayNetwork network(&city);
    network.LoadCity(5);

    struct Case {
        const char* from;
        const char* to;
        Names path;
    };
    const Case cases[] = {
        {"L1", "L5", {"L1", "L2", "L3", "L4", "L5"}},
        {"L5", "L1", {"L5", "L4", "L3", "L2", "L1"}},
        {"L3", "L1", {"L3", "L2", "L1"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Search(network, c.from, c.to, kRouteLeastTime), 1);
        const RouteResult& route = network.Route();
        ASSERT_EQ(PathNames(route.path), c.path) << c.from;
        for (std::size_t i = 0; i < route.path.size(); ++i) {
            const RouteStop* station = &route.path[i];
            const bool passed = i % 2 == 1;  // the local stations between the stops
            EXPECT_EQ(station->express, passed) << station->Name();
            if (passed) {
                EXPECT_EQ(station->pathLineCode, kExpressLineCode);
                EXPECT_EQ(station->pathTime, 0u);
                EXPECT_EQ(station->pathDistance, 0u);
                EXPECT_FALSE(station->pathTransfer);
            }
        }
        // Fares price the shortest distance (the local line here) and the path before expansion.
        EXPECT_EQ(route.fare, 900);
    }
    // The time-pass route itself is all express stops; the expansion only inserts.
    ASSERT_TRUE(Find(network, "L1", "L5", kRouteLeastTime));
    EXPECT_EQ(PathNames(network.Route().path), (Names{"L1", "L3", "L5"}));
    EXPECT_EQ(network.Route().distance, 40u);
}

// The express L1-L3-L5 is so much faster than the slow local L3-L4 that the quickest way to L4
// rides the express past it to L5 and comes back one stop; from L4 it goes to L5 first and rides
// the express back past L4. L4 is then passed (no time, no distance) and a stop (its own).
CTestCity ExpressPastCity() {
    CTestCity city(5);
    city.Line(90, {X("L1", 10, 10), S("L2", 10, 10), X("L3", 40, 10), S("L4", 5, 10), X("L5")});
    city.Line(91, {X("L1", 5, 25), X("L3", 5, 25), X("L5")});
    return city;
}

TEST(Fares, AStationTheExpressPassesWhereTheRouteStopsKeepsItsStop) {
    const CTestCity city = ExpressPastCity();
    CSubwayNetwork network(&city);
    network.LoadCity(5);
    struct Case {
        const char* from;
        const char* to;
        Names path;
        std::vector<bool> passed;
        std::vector<std::uint32_t> minutes;    // tenths of a minute from the table, started minutes
        std::vector<std::uint32_t> distances;  // tenths of a km
    };
    const Case cases[] = {
        {"L1",
         "L4",
         {"L1", "L2", "L3", "L4", "L5", "L4"},
         {0, 1, 0, 1, 0, 0},
         {0, 0, 1, 0, 1, 2},
         {0, 0, 25, 0, 50, 60}},
        {"L4",
         "L1",
         {"L4", "L5", "L4", "L3", "L2", "L1"},
         {0, 0, 1, 0, 1, 0},
         {0, 1, 0, 1, 0, 2},
         {0, 10, 0, 35, 0, 60}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Search(network, c.from, c.to, kRouteLeastTime), 1) << c.from;
        const RouteResult& route = network.Route();
        ASSERT_EQ(PathNames(route.path), c.path) << c.from;
        for (std::size_t i = 0; i < route.path.size(); ++i) {
            const RouteStop& entry = route.path[i];
            EXPECT_EQ(entry.express, c.passed[i]) << c.from << " entry " << i;
            EXPECT_EQ(entry.pathTime, c.minutes[i]) << c.from << " entry " << i;
            EXPECT_EQ(entry.pathDistance, c.distances[i]) << c.from << " entry " << i;
            // The change from the express onto the local at L5 is the route's only one.
            EXPECT_EQ(entry.pathTransfer, entry.Name() == std::string("L5")) << c.from << " entry " << i;
        }
        // The arrival is reached on the local, the start left on the line it leaves by.
        EXPECT_EQ(route.path.back().pathLineCode, c.to == std::string("L4") ? 90 : 91) << c.from;
        EXPECT_EQ(route.path.front().pathLineCode, c.from == std::string("L4") ? 90 : 91) << c.from;
    }
}

// On the capital's line 9, least time to or from a station the express skips may ride the
// express past it and change back: the trip's minutes and distance are the arrival's, and the
// start is a stop.
TEST(Fares, TheCapitalsExpressPassingTheArrivalOrTheStartLeavesTheirStops) {
    CSubwayNetwork network;
    network.LoadCity(5);
    struct Case {
        const char* from;
        const char* to;
        const char* passedTwice;  // passed by the express and a stop of the route
        std::uint32_t minutes;
        std::uint32_t distance;    // tenths of a km
        std::int32_t arrivalLine;  // the line the arrival is reached on
    };
    const Case cases[] = {
        {"가양", "사평", "사평", 31, 191, kLine9LineCode},
        {"고속터미널", "신목동", "신목동", 24, 145, kLine9LineCode},
        {"사평", "가양", "사평", 37, 191, kExpressLineCode},
    };
    for (const Case& c : cases) {
        const std::string from = Cp949(c.from), to = Cp949(c.to), twice = Cp949(c.passedTwice);
        ASSERT_EQ(Search(network, from.c_str(), to.c_str(), kRouteLeastTime), 1) << c.from;
        const std::vector<RouteStop>& path = network.Route().path;
        const RouteStop& start = path.front();
        const RouteStop& arrival = path.back();
        EXPECT_FALSE(start.express) << c.from;
        EXPECT_EQ(start.pathLineCode / 10, 9) << c.from;
        EXPECT_FALSE(arrival.express) << c.from;
        EXPECT_EQ(arrival.pathLineCode, c.arrivalLine) << c.from;
        EXPECT_EQ(arrival.pathTime - start.pathTime, c.minutes) << c.from;
        EXPECT_EQ(arrival.pathDistance, c.distance) << c.from;
        std::vector<bool> passed;
        for (const RouteStop& entry : path) {
            if (entry.Name() == twice) passed.push_back(entry.express);
        }
        EXPECT_EQ(passed.size(), 2u) << c.from;
        EXPECT_EQ(std::count(passed.begin(), passed.end(), true), 1) << c.from;
    }
}

TEST(Fares, ExpressExpansionSkipsConsecutiveStationsOfOneName) {
    const CTestCity city = ExpressCity();
    CSubwayNetwork network(&city);
    network.LoadCity(5);
    CStationNode* l1 = network.FindStation("L1");
    CStationNode* l5 = network.FindStation("L5");
    std::vector<RouteStop> path(3);
    path[0].station = path[1].station = l1;
    path[2].station = l5;
    path[0].pathLineCode = path[1].pathLineCode = kExpressLineCode;
    network.ExpandExpressStops(path);
    EXPECT_EQ(PathNames(path), (Names{"L1", "L1", "L2", "L3", "L4", "L5"}));

    std::vector<RouteStop> empty;
    network.ExpandExpressStops(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(Fares, EmptyPathAndNoSpecialLinesCostLittle) {
    const CTestCity city = ExpressCity();
    CSubwayNetwork network(&city);
    network.LoadCity(5);
    EXPECT_EQ(DistanceFare(network, 300, {}), 0);
    ASSERT_TRUE(Find(network, "L1", "L5", kRouteShortestDistance));
    EXPECT_EQ(DistanceFare(network, 501, network.Route().path), 1700);
}

}  // namespace
