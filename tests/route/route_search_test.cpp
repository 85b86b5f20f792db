// Route search on small hand-built networks: the routes each mode chooses, the path fields the
// rebuild writes, and the budgets.

#include <gtest/gtest.h>

#include "route/route_fixtures.h"

using namespace route_test;

namespace {

using Names = std::vector<std::string>;

TEST(RouteSearch, FollowsOneLineWithSummedTimesAndDistances) {
    CTestCity city(3);
    city.Line(10, {S("A", 20, 10), S("B", 30, 15), S("C")});
    CSubwayNetwork network(&city);
    network.LoadCity(3);

    // Least time: path times are tenths of a minute after the penalties are stripped.
    ASSERT_TRUE(Find(network, "A", "C", kRouteLeastTime));
    const RouteResult& route = network.Route();
    EXPECT_EQ(PathNames(route.path), (Names{"A", "B", "C"}));
    EXPECT_EQ(route.path[0].pathTime, 0u);
    EXPECT_EQ(route.path[1].pathTime, 20u);
    EXPECT_EQ(route.path[2].pathTime, 50u);
    EXPECT_EQ(route.path[2].pathDistance, 25u);
    EXPECT_EQ(route.distance, 25u);
    EXPECT_EQ(route.totalTime, 50u);
    for (const RouteStop& stop : route.path) {
        EXPECT_FALSE(stop.pathTransfer);
        EXPECT_EQ(stop.pathLineCode, 10);
    }

    // Shortest distance keeps the link times in hundredths of a minute.
    ASSERT_TRUE(Find(network, "C", "A", kRouteShortestDistance));
    EXPECT_EQ(PathNames(route.path), (Names{"C", "B", "A"}));
    EXPECT_EQ(route.path[1].pathTime, 300u);
    EXPECT_EQ(route.path[2].pathTime, 500u);
    EXPECT_EQ(route.distance, 25u);
}

TEST(RouteSearch, StartEqualsArrivalAndMissingStations) {
    CTestCity city(3);
    city.Line(10, {S("A", 20, 10), S("B", 30, 15), S("C")});
    city.Line(20, {S("P", 10, 10), S("Q")});  // not connected to line 10
    CSubwayNetwork network(&city);
    network.LoadCity(3);

    ASSERT_TRUE(Find(network, "B", "B", kRouteLeastTime));
    ASSERT_EQ(network.Route().path.size(), 1u);
    EXPECT_EQ(network.Route().path[0].pathLineCode, 10);
    EXPECT_EQ(network.Route().totalTime, 0u);
    EXPECT_EQ(network.Route().distance, 0u);

    // An unknown name leaves the previous path alone.
    RouteResult& route = network.Route();
    route.start = "A";
    route.arrival = "nowhere";
    EXPECT_FALSE(network.FindBestRoute(route));
    EXPECT_EQ(route.path.size(), 1u);

    EXPECT_FALSE(Find(network, "A", "Q", kRouteShortestDistance));
    EXPECT_TRUE(network.Route().path.empty());
    EXPECT_EQ(Search(network, "A", "Q", kRouteLeastTime), 0);
}

// S-P-R on line 10; P-Q (20), Q-Z (30) is fast with two changes, R-Z (40) slow with one.
CTestCity TwoWaysCity() {
    CTestCity city(4);
    city.Line(10, {S("S", 10, 10), X("P", 10, 10, 1), X("R")});
    city.Line(20, {X("P", 10, 10, 1), X("Q")});
    city.Line(30, {X("Q", 10, 10, 1), X("Z")});
    city.Line(40, {X("R", 200, 100, 1), X("Z")});
    return city;
}

TEST(RouteSearch, ModesChooseLeastTimeFewestTransfersOrShortestDistance) {
    const CTestCity city = TwoWaysCity();
    CSubwayNetwork network(&city);
    network.LoadCity(4);
    const RouteResult& route = network.Route();

    ASSERT_TRUE(Find(network, "S", "Z", kRouteLeastTime));
    EXPECT_EQ(PathNames(route.path), (Names{"S", "P", "Q", "Z"}));
    EXPECT_TRUE(route.path[1].pathTransfer);
    EXPECT_TRUE(route.path[2].pathTransfer);
    // 3 links of 100 plus two transfers of 10: 32 tenths; the search adds 1 per change.
    EXPECT_EQ(route.path[3].pathTime, 32u);
    EXPECT_EQ(route.totalTime, 32u);

    ASSERT_TRUE(Find(network, "S", "Z", kRouteFewestTransfers));
    EXPECT_EQ(PathNames(route.path), (Names{"S", "P", "R", "Z"}));
    EXPECT_FALSE(route.path[1].pathTransfer);
    EXPECT_TRUE(route.path[2].pathTransfer);
    EXPECT_EQ(route.path[3].pathTime, 221u);  // penalties stripped
    EXPECT_EQ(route.totalTime, 221u);
    // The fare distance is always the shortest one.
    EXPECT_EQ(route.distance, 30u);

    ASSERT_TRUE(Find(network, "S", "Z", kRouteShortestDistance));
    EXPECT_EQ(PathNames(route.path), (Names{"S", "P", "Q", "Z"}));
    EXPECT_EQ(route.path[3].pathLineCode, 30);
    // Mode 0 times are hundredths and include the transfer times of the changes.
    EXPECT_EQ(route.path[3].pathTime, 320u);
}

TEST(RouteSearch, TransferDoorHintIsTheFirstMatchingRow) {
    CTestCity city = TwoWaysCity();
    city.Door({"P", "R", 1, 2, nullptr, 9, 9, nullptr})  // arrives from elsewhere
        .Door({"P", "S", 1, 3, "Q", 8, 8, nullptr})      // leaves on another line
        .Door({"P", "S", 1, 2, "Q", 3, 2, nullptr})
        .Door({"P", "S", 0, 0, nullptr, 7, 7, nullptr})  // matches, but comes later
        .Door({"Q", "P", 0, 0, nullptr, 5, 1, "walk"});
    CSubwayNetwork network(&city);
    network.LoadCity(4);

    ASSERT_TRUE(Find(network, "S", "Z", kRouteLeastTime));
    const RouteResult& route = network.Route();
    ASSERT_EQ(route.path.size(), 4u);
    ASSERT_NE(route.path[1].doorHint, nullptr);
    EXPECT_EQ(route.path[1].doorHint->carriage, 3);
    ASSERT_NE(route.path[2].doorHint, nullptr);
    EXPECT_EQ(route.path[2].doorHint->carriage, 5);
    EXPECT_EQ(route.path[0].doorHint, nullptr);
    EXPECT_EQ(route.path[3].doorHint, nullptr);
}

// Two ring halves meeting at J1 and J2, as in the big city.
CTestCity RingCity(bool throughPairs, std::uint32_t line20Reuse) {
    CTestCity city(5);
    city.Line(20, {X("J1", 10, 10), S("a", 10, 10), S("b", 10, 10), X("J2")}, line20Reuse);
    city.Line(21, {X("J2", 10, 10), S("c", 10, 10), S("d", 10, 10), X("J1")});
    if (throughPairs) city.Through("J1", "d", "a").Through("J2", "b", "c");
    city.Block("b", "a");
    return city;
}

TEST(RouteSearch, RingThroughPairIsNoTransferButLeavesTheLine) {
    {
        const CTestCity city = RingCity(true, 1);
        CSubwayNetwork network(&city);
        network.LoadCity(5);
        ASSERT_TRUE(Find(network, "b", "c", kRouteLeastTime));
        const RouteResult& route = network.Route();
        EXPECT_EQ(PathNames(route.path), (Names{"b", "J2", "c"}));
        EXPECT_FALSE(route.path[1].pathTransfer);
        EXPECT_EQ(route.path[1].pathLineCode, 21);
        EXPECT_EQ(route.totalTime, 20u);

        // b -> a is blocked; going round re-enters line 20, which it left at J2.
        EXPECT_FALSE(Find(network, "b", "a", kRouteLeastTime));
    }
    {
        const CTestCity city = RingCity(true, 2);
        CSubwayNetwork network(&city);
        network.LoadCity(5);
        ASSERT_TRUE(Find(network, "b", "a", kRouteLeastTime));
        const RouteResult& route = network.Route();
        EXPECT_EQ(PathNames(route.path), (Names{"b", "J2", "c", "d", "J1", "a"}));
        for (const RouteStop& stop : route.path) EXPECT_FALSE(stop.pathTransfer) << stop.Name();
    }
    {
        const CTestCity city = RingCity(false, 1);
        CSubwayNetwork network(&city);
        network.LoadCity(5);
        ASSERT_TRUE(Find(network, "b", "c", kRouteLeastTime));
        EXPECT_TRUE(network.Route().path[1].pathTransfer);
        EXPECT_EQ(network.Route().path[1].pathLineCode, 21);
    }
}

TEST(RouteSearch, ReuseLimitDecidesWhetherALineMayBeEnteredAgain) {
    struct Case {
        std::uint32_t reuse;
        Names path;
    };
    const Case cases[] = {
        {1, {"A", "X", "B", "Y", "C"}},
        {2, {"A", "X", "W", "Y", "C"}},
    };
    for (const Case& c : cases) {
        // Line 20 first, so the detour is explored before the costs of line 10 are known: a
        // cost memoised on a link is reused whatever the left lines were when it was found.
        CTestCity city(4);
        city.Line(20, {X("X", 10, 10), S("W", 10, 10), X("Y")});
        city.Line(10, {S("A", 10, 10), X("X", 100, 100), S("B", 100, 100), X("Y", 10, 10), S("C")}, c.reuse);
        CSubwayNetwork network(&city);
        network.LoadCity(4);
        ASSERT_TRUE(Find(network, "A", "C", kRouteLeastTime)) << c.reuse;
        EXPECT_EQ(PathNames(network.Route().path), c.path) << c.reuse;
    }
}

TEST(RouteSearch, OneWayBlockIsNeverTaken) {
    CTestCity city(5);
    city.Line(10, {X("A", 10, 10), S("B", 10, 10), X("C")});
    city.Line(20, {X("A", 50, 50), S("D", 50, 50), X("C")});
    city.Block("B", "A");
    CSubwayNetwork network(&city);
    network.LoadCity(5);

    for (std::uint32_t mode : {kRouteShortestDistance, kRouteLeastTime, kRouteFewestTransfers}) {
        ASSERT_TRUE(Find(network, "C", "A", mode));
        EXPECT_EQ(PathNames(network.Route().path), (Names{"C", "D", "A"})) << mode;
        ASSERT_TRUE(Find(network, "A", "C", mode));
        EXPECT_EQ(PathNames(network.Route().path), (Names{"A", "B", "C"})) << mode;
    }
}

TEST(RouteSearch, EqualTimesPreferNoChangeWhateverTheLinkOrder) {
    // The change costs its transfer time + 1, so the route without it is cheaper even when the
    // changing link comes first at X.
    for (bool changingLineFirst : {false, true}) {
        CTestCity city(4);
        if (changingLineFirst) city.Line(20, {X("X", 10, 10), X("B")});
        city.Line(10, {S("A", 10, 10), X("X", 10, 10), X("B")});
        if (!changingLineFirst) city.Line(20, {X("X", 10, 10), X("B")});
        CSubwayNetwork network(&city);
        network.LoadCity(4);
        ASSERT_TRUE(Find(network, "A", "B", kRouteLeastTime)) << changingLineFirst;
        EXPECT_FALSE(network.Route().path[1].pathTransfer) << changingLineFirst;
        EXPECT_EQ(network.Route().path[1].pathLineCode, 10) << changingLineFirst;
        EXPECT_EQ(network.Route().totalTime, 20u) << changingLineFirst;
    }
}

TEST(RouteSearch, EqualCostRoutesFollowTheFirstLinkWhereTheyPart) {
    // Two routes of equal cost part at S (and, in the second city, at P): the one whose link
    // comes first in the station's link order wins, in every mode.
    struct Case {
        bool line20First;
        Names path;
    };
    const Case cases[] = {
        {true, {"S", "M1", "T"}},
        {false, {"S", "M2", "T"}},
    };
    for (const Case& c : cases) {
        CTestCity city(4);
        auto line20 = [&] { city.Line(20, {X("S", 10, 10), S("M1", 10, 10), X("T")}); };
        if (c.line20First) line20();
        city.Line(10, {X("S", 10, 10), S("M2", 10, 10), X("T")});
        if (!c.line20First) line20();
        CSubwayNetwork network(&city);
        network.LoadCity(4);
        for (std::uint32_t mode : {kRouteShortestDistance, kRouteLeastTime, kRouteFewestTransfers}) {
            ASSERT_TRUE(Find(network, "S", "T", mode)) << mode;
            EXPECT_EQ(PathNames(network.Route().path), c.path) << mode << " " << c.line20First;
            ASSERT_TRUE(Find(network, "T", "S", mode)) << mode;
            const Names back(c.path.rbegin(), c.path.rend());
            EXPECT_EQ(PathNames(network.Route().path), back) << mode << " " << c.line20First;
        }
    }
}

TEST(RouteSearch, TransferBudgetIsWiderForListedStationsInTheDistancePassOnly) {
    // Five changes from S to Z.
    auto chain = [](CTestCity& city) {
        city.Line(10, {S("S", 10, 10), X("X1")});
        city.Line(20, {X("X1", 10, 10), X("X2")});
        city.Line(30, {X("X2", 10, 10), X("X3")});
        city.Line(40, {X("X3", 10, 10), X("X4")});
        city.Line(50, {X("X4", 10, 10), X("X5")});
        city.Line(60, {X("X5", 10, 10), X("Z")});
    };
    {
        CTestCity city(5);
        chain(city);
        CSubwayNetwork network(&city);
        network.LoadCity(5);
        EXPECT_EQ(network.MaxTransfers("S", "Z"), 4u);
        EXPECT_FALSE(Find(network, "S", "Z", kRouteShortestDistance));
        // Four changes are within the budget.
        EXPECT_TRUE(Find(network, "S", "X5", kRouteShortestDistance));
    }
    {
        CTestCity city(5);
        chain(city);
        city.WideTransfer("Z");
        CSubwayNetwork network(&city);
        network.LoadCity(5);
        EXPECT_EQ(network.MaxTransfers("S", "Z"), 6u);
        EXPECT_EQ(network.MaxTransfers("Z", "X1"), 6u);
        ASSERT_TRUE(Find(network, "S", "Z", kRouteShortestDistance));
        EXPECT_EQ(network.Route().path.size(), 7u);
        EXPECT_EQ(network.Route().distance, 60u);
        // The time pass allows four: it fails and leaves the start alone in the path.
        EXPECT_FALSE(Find(network, "S", "Z", kRouteLeastTime));
        EXPECT_EQ(PathNames(network.Route().path), (Names{"S"}));
    }
}

TEST(RouteSearch, LongRoutesAreFoundWhateverTheirLength) {
    // A line of 100 stations with a transfer station at its second row: no count of stations
    // passed limits a route.
    static std::vector<std::string> names;
    if (names.empty()) {
        for (int i = 0; i < 100; ++i) names.push_back("N" + std::to_string(i));
    }
    std::vector<Stop> line;
    for (int i = 0; i < 100; ++i) line.push_back(i + 1 < 100 ? S(names[i].c_str(), 10, 10) : S(names[i].c_str()));
    line[1].transfer = 1;
    CTestCity city(3);
    city.LineFrom(10, line);
    city.Line(20, {X("N1", 10, 10), S("side")});
    CSubwayNetwork network(&city);
    network.LoadCity(3);
    for (std::uint32_t mode : {kRouteShortestDistance, kRouteLeastTime, kRouteFewestTransfers}) {
        ASSERT_TRUE(Find(network, "side", "N99", mode)) << mode;
        EXPECT_EQ(network.Route().path.size(), 100u) << mode;
        EXPECT_EQ(network.Route().distance, 990u) << mode;
    }
}

}  // namespace
