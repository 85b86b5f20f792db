// The shown-route check itself: handed a route that breaks one of its rules, it names that rule,
// and a route that keeps them all passes. The routes are a real answer of a small city, finished
// as a request finishes it, then broken one field at a time.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/route/RouteShownCheck.h"
#include "route/route_fixtures.h"

using namespace route_test;

namespace {

using Names = std::vector<std::string>;

// ExpressCrossingCity: A -> Q rides the express past B and changes at C, where the tables' door
// row and the guide agree on 6-4 for the train towards D.
std::vector<TransferGuideRow> CheckGuide() { return {{"C", "9", "B", 1, 1, "Q"}, {"C", "9", "D", 6, 4, "Q"}}; }

// The stops found (before finishing) and the route shown; a case breaks either or both.
struct Routes {
    std::vector<RouteStop> found;
    RouteResult shown;
};

TEST(RouteShownCheck, NamesTheRuleABrokenRouteBreaks) {
    CTestCity city = ExpressCrossingCity();
    city.Door({"C", "A", 9, 2, "Q", 6, 4, nullptr});
    CSubwayNetwork network(&city);
    network.LoadCity(5);
    const CGuideDoors guide(network, CheckGuide());
    ASSERT_TRUE(Find(network, "A", "Q", kRouteLeastTime));
    Routes good;
    good.found = network.Route().path;
    ASSERT_EQ(network.FinishRoute(network.Route()), 1);
    good.shown = network.Route();
    // Entries of the shown route: the start, the passage, the change, the arrival.
    ASSERT_EQ(PathNames(good.shown.path), (Names{"A", "B", "C", "Q"}));
    ASSERT_EQ(PathNames(good.found), (Names{"A", "C", "Q"}));
    ASSERT_TRUE(good.shown.path[2].pathTransfer);
    ASSERT_NE(good.shown.path[2].doorHint, nullptr);
    ASSERT_GT(good.shown.path[3].pathTime, good.shown.path[2].pathTime);
    ASSERT_GT(good.shown.path[2].pathTime, 0u);

    const TransferDoorHint otherDirection{"C", "A", 9, 2, "Q", 1, 1, nullptr};
    CStationNode* q = network.FindStation("Q");
    struct Case {
        const char* broken;
        std::function<void(Routes&)> breakIt;
        std::string said;
    };
    const Case cases[] = {
        {"nothing", [](Routes&) {}, ""},
        {"no stops", [](Routes& r) { r.shown.path.clear(); }, "empty route"},
        {"the start passed", [](Routes& r) { r.shown.path[0].express = true; }, "the start shows as passed"},
        {"the arrival passed", [](Routes& r) { r.shown.path[3].express = true; }, "the arrival shows as passed"},
        {"time at the start", [](Routes& r) { r.shown.path[0].pathTime = 1; }, "the start shows time or distance"},
        {"a time that falls", [](Routes& r) { r.shown.path[3].pathTime = r.shown.path[2].pathTime - 1; },
         "time or distance falls at entry 3"},
        {"a distance that falls",
         [](Routes& r) { r.found[2].pathDistance = r.shown.path[3].pathDistance = r.found[1].pathDistance - 1; },
         "time or distance falls at entry 3"},
        {"an arrival without time",
         [](Routes& r) {
             for (RouteStop& entry : r.shown.path) entry.pathTime = 0;
         },
         "the arrival shows no time"},
        {"an entry without a station", [](Routes& r) { r.shown.path[1].station = nullptr; }, "no station at entry 1"},
        {"a passage after a local ride",
         [](Routes& r) { r.found[0].pathLineCode = r.shown.path[0].pathLineCode = kLine9LineCode; },
         "a passage after no express stop at entry 1"},
        {"a passage with a time", [](Routes& r) { r.shown.path[1].pathTime = 1; },
         "a passage shows more than being passed at entry 1"},
        {"another stop", [q](Routes& r) { r.shown.path[2].station = q; }, "a stop other than the one found at entry 2"},
        {"a stop without its change", [](Routes& r) { r.shown.path[2].pathTransfer = false; },
         "a stop lost its own line, change or distance at entry 2"},
        {"a stop more", [](Routes& r) { r.shown.path.push_back(r.shown.path.back()); },
         "a stop the search did not find at entry 4"},
        {"a stop fewer", [](Routes& r) { r.found.push_back(r.found.back()); },
         "a stop found is missing or shows as passed"},
        {"the other direction's door",
         [&otherDirection](Routes& r) { r.found[1].doorHint = r.shown.path[2].doorHint = &otherDirection; },
         "a door hint other than the transfer guide's at entry 2: shows 1-1, the guide 6-4"},
        {"no door", [](Routes& r) { r.found[1].doorHint = r.shown.path[2].doorHint = nullptr; },
         "a door hint other than the transfer guide's at entry 2: shows none, the guide 6-4"},
        {"a door without a change",
         [&otherDirection](Routes& r) { r.found[0].doorHint = r.shown.path[0].doorHint = &otherDirection; },
         "a door hint where the route changes no line at entry 0"},
        {"a change off the lines", [](Routes& r) { r.found[1].pathLineCode = r.shown.path[2].pathLineCode = 30; },
         "a change without the links of its line at entry 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.broken);
        Routes routes = good;
        c.breakIt(routes);
        EXPECT_EQ(CheckShownRoute(routes.found, routes.shown, guide), c.said);
    }
    // The same route against a guide whose row for the train towards D says otherwise, and
    // against none.
    const CGuideDoors otherGuide(network, {{"C", "9", "D", 2, 1, "Q"}});
    EXPECT_EQ(CheckShownRoute(good.found, good.shown, otherGuide),
              "a door hint other than the transfer guide's at entry 2: shows 6-4, the guide 2-1");
    EXPECT_EQ(CheckShownRoute(good.found, good.shown, CGuideDoors()),
              "a door hint other than the transfer guide's at entry 2: shows 6-4, the guide none");
}

}  // namespace
