// "SEARCH_PATH" requests on the headless platform's virtual clock: the deferred search, what the
// shell is told and in which order, the recent entry, the query fields, and the small neighbour
// queries behind "GET_NEXT_STATIONS".

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "app/route/RouteQuery.h"
#include "app/route/RouteRequest.h"
#include "platform/headless/headless_platform.h"
#include "route/route_fixtures.h"

using namespace route_test;

namespace {

using Names = std::vector<std::string>;

// Records every call the route core makes on the shell, in order.
class CRecordingShell final : public CRecentSearchAccess, public CRouteSearchHost {
public:
    bool AddSearch(const RecentSearchEntry& entry) override {
        log.push_back("recent");
        added.push_back(entry);
        return true;
    }
    int GetCount() override { return static_cast<int>(added.size()); }
    const RecentSearchEntry* At(int n) override {
        return n >= 0 && n < GetCount() ? &added[static_cast<std::size_t>(n)] : nullptr;
    }
    std::uintptr_t ShowWaitCursor() override {
        log.push_back("wait-cursor");
        return 77;
    }
    void RestoreCursor(std::uintptr_t previous) override {
        log.push_back("restore-cursor " + std::to_string(previous));
    }
    void WakeUpFromIdlePause() override { log.push_back("wake"); }
    void SendEvent(const char16_t* argument) override {
        log.push_back("event " + std::string(argument, argument + std::char_traits<char16_t>::length(argument)));
        busyDuringEvent.push_back(g_routeSearchBusy);
        pathDuringEvent.push_back(PathNames(network->Route().path));
    }

    CSubwayNetwork* network = nullptr;
    std::vector<std::string> log;
    std::vector<RecentSearchEntry> added;
    std::vector<std::int32_t> busyDuringEvent;
    std::vector<Names> pathDuringEvent;
};

// S-P-R on line 10; P-Q (20), Q-Z (30) is fast with two changes, R-Z (40) slow with one. A
// station with a name of exactly 29 bytes hangs off R.
constexpr char kLongName[] = "L2345678901234567890123456789";
static_assert(sizeof(kLongName) == 30);

CTestCity RequestCity() {
    CTestCity city(4);
    city.Line(10, {S("S", 10, 10), X("P", 10, 10, 1), X("R", 10, 10), S(kLongName)});
    city.Line(20, {X("P", 10, 10, 1), X("Q")});
    city.Line(30, {X("Q", 10, 10, 1), X("Z")});
    city.Line(40, {X("R", 200, 100, 1), X("Z")});
    return city;
}

class RouteRequestTest : public ::testing::Test {
protected:
    RouteRequestTest() : city(RequestCity()), network(&city) {
        network.LoadCity(4);
        shell.network = &network;
        ConnectRouteShell({&platform.windows(), &shell, &shell});
        g_routeSearchBusy = 0;
    }
    ~RouteRequestTest() override {
        ConnectRouteShell({});
        g_routeSearchBusy = 0;
    }

    platform::HeadlessPlatform platform;
    CTestCity city;
    CSubwayNetwork network;
    CRecordingShell shell;
};

TEST_F(RouteRequestTest, ASearchStillWaitingWhenTheShellGoesIsCancelled) {
    EXPECT_NE(network.RequestRouteSearch("mintime^S^Z"), 0u);
    ConnectRouteShell({});
    EXPECT_EQ(g_routeSearchBusy, 0);
    platform.advance(1000);
    EXPECT_TRUE(shell.log.empty());
    EXPECT_TRUE(network.Route().path.empty());
}

// Two requests before the timer fires; a disconnect stops the search, so it never tells a shell
// connected afterwards of a search it never asked for.
TEST_F(RouteRequestTest, EveryWaitingSearchIsCancelledWhenTheShellGoes) {
    EXPECT_NE(network.RequestRouteSearch("mintime^S^Z"), 0u);
    EXPECT_NE(network.RequestRouteSearch("mintime^S^R"), 0u);
    ConnectRouteShell({});
    ConnectRouteShell({&platform.windows(), &shell, &shell});
    platform.advance(1000);
    EXPECT_TRUE(shell.log.empty());
    EXPECT_TRUE(network.Route().path.empty());
}

TEST_F(RouteRequestTest, RequestReturnsAtOnceAndTheTimerSearchesAndTellsTheContentOnce) {
    EXPECT_NE(network.RequestRouteSearch("mintime^S^Z"), 0u);
    EXPECT_EQ(g_routeSearchBusy, 1);
    EXPECT_TRUE(shell.log.empty());
    EXPECT_TRUE(network.Route().path.empty());

    platform.advance(kRouteSearchDelayMs - 1);
    EXPECT_TRUE(shell.log.empty());
    platform.advance(1);
    EXPECT_EQ(shell.log, (Names{"wait-cursor", "recent", "restore-cursor 77", "wake", "event SEARCH_PATH_COMPLETED"}));
    // The content reads the new route inside the event, still marked busy.
    EXPECT_EQ(shell.pathDuringEvent, (std::vector<Names>{{"S", "P", "Q", "Z"}}));
    EXPECT_EQ(shell.busyDuringEvent, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(g_routeSearchBusy, 0);
    EXPECT_EQ(network.Route().mode, kRouteLeastTime);
    // The names pointed into the search's own buffer.
    EXPECT_EQ(network.Route().start, nullptr);
    EXPECT_EQ(network.Route().arrival, nullptr);

    ASSERT_EQ(shell.added.size(), 1u);
    const RecentSearchEntry& entry = shell.added[0];
    EXPECT_EQ(entry.kind, kRecentSearchRoute);
    EXPECT_EQ(entry.start, "S");
    EXPECT_EQ(entry.arrival, "Z");
    EXPECT_EQ(entry.stations, 3);
    EXPECT_EQ(entry.fare, network.Route().fare);
    EXPECT_GT(entry.fare, 0);
    EXPECT_EQ(entry.time, static_cast<std::int32_t>(network.Route().path.back().pathTime));
    EXPECT_GT(entry.time, 0);

    // One-shot: the timer killed itself.
    platform.advance(1000);
    EXPECT_EQ(shell.log.size(), 5u);
}

// The recent list keeps minutes whatever the mode: the shortest-distance search's path times are
// tenths of a minute, and a started minute counts whole.
TEST_F(RouteRequestTest, TheRecentEntryKeepsMinutesInEveryMode) {
    struct Case {
        const char* query;
        std::uint32_t tenthsPerUnit;
    };
    for (const Case& c : {Case{"mintime^S^Z", 1}, Case{"mintransfer^S^Z", 1}, Case{"distance^S^Z", 10}}) {
        shell.added.clear();
        network.RequestRouteSearch(c.query);
        platform.advance(kRouteSearchDelayMs);
        ASSERT_EQ(shell.added.size(), 1u) << c.query;
        const std::uint32_t time = network.Route().path.back().pathTime - network.Route().path.front().pathTime;
        const std::uint32_t minutes = (time + c.tenthsPerUnit - 1) / c.tenthsPerUnit;
        EXPECT_EQ(shell.added[0].time, static_cast<std::int32_t>(minutes)) << c.query;
        if (c.tenthsPerUnit == 10) {
            EXPECT_NE(time % 10, 0u) << "the fixture's distance route should end mid-minute";
        }
    }
}

TEST_F(RouteRequestTest, FailedSearchesStillSendTheEventButAddNoRecentEntry) {
    network.RequestRouteSearch("mintransfer^S^Z");
    platform.advance(kRouteSearchDelayMs);
    ASSERT_EQ(PathNames(network.Route().path), (Names{"S", "P", "R", "Z"}));
    shell.log.clear();
    shell.added.clear();

    // Unknown arrival, unknown start, empty query: the previous route stays.
    for (const char* query : {"mintime^S^nowhere", "mintime^nowhere^Z", "", "mintime"}) {
        network.RequestRouteSearch(query);
        platform.advance(kRouteSearchDelayMs);
        EXPECT_EQ(PathNames(network.Route().path), (Names{"S", "P", "R", "Z"})) << query;
        EXPECT_EQ(g_routeSearchBusy, 0);
    }
    EXPECT_TRUE(shell.added.empty());
    EXPECT_EQ(std::count(shell.log.begin(), shell.log.end(), "event SEARCH_PATH_COMPLETED"), 4);

    // A station to itself is a one-station route: its entry (0 stations) goes to the list, whose
    // validation refuses it.
    network.RequestRouteSearch("mintime^Q^Q");
    platform.advance(kRouteSearchDelayMs);
    ASSERT_EQ(shell.added.size(), 1u);
    EXPECT_EQ(shell.added[0].stations, 0);
    EXPECT_EQ(shell.added[0].time, 0);
}

// Requests before the timer fires replace the query of the one search armed: it runs once, with
// the newest, and tells the content once.
TEST_F(RouteRequestTest, LaterRequestsBeforeTheTimerReplaceTheQueryOfTheOneSearch) {
    const std::uintptr_t first = network.RequestRouteSearch("mintime^S^Z");
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(network.RequestRouteSearch("mintime^S^Q"), first);
    EXPECT_EQ(network.RequestRouteSearch("mintime^S^R"), first);
    EXPECT_EQ(network.Query(), "mintime^S^R");
    platform.advance(10 * kRouteSearchDelayMs);
    EXPECT_EQ(shell.pathDuringEvent, (std::vector<Names>{{"S", "P", "R"}}));
    EXPECT_EQ(g_routeSearchBusy, 0);
    // Once it has run, a request arms a search again.
    network.RequestRouteSearch("mintime^S^Z");
    platform.advance(kRouteSearchDelayMs);
    EXPECT_EQ(shell.pathDuringEvent, (std::vector<Names>{{"S", "P", "R"}, {"S", "P", "Q", "Z"}}));
}

TEST_F(RouteRequestTest, OverlongAndExtraFieldsAreCut) {
    // The start runs 11 bytes past its 29; the arrival is followed by further fields.
    const std::string start = std::string(kLongName) + "overflowing";
    network.RequestRouteSearch(("mintime^" + start + "^S^Z^" + std::string(300, 'x') + "^^^").c_str());
    platform.advance(kRouteSearchDelayMs);
    EXPECT_EQ(PathNames(network.Route().path), (Names{kLongName, "R", "P", "S"}));
    ASSERT_EQ(shell.added.size(), 1u);
    EXPECT_EQ(shell.added[0].start, kLongName);
    EXPECT_EQ(shell.added[0].arrival, "S");

    // An overlong mode field is cut too and still reads as its leading bytes.
    network.RequestRouteSearch(("mintransfer" + std::string(100, 'y') + "^S^Z").c_str());
    platform.advance(kRouteSearchDelayMs);
    EXPECT_EQ(network.Route().mode, kRouteFewestTransfers);
    EXPECT_EQ(PathNames(network.Route().path), (Names{"S", "P", "R", "Z"}));
}

TEST_F(RouteRequestTest, WithoutATimerNothingStaysBusy) {
    ConnectRouteShell({nullptr, &shell, &shell});
    EXPECT_EQ(network.RequestRouteSearch("mintime^S^Z"), 0u);
    EXPECT_EQ(g_routeSearchBusy, 0);
    EXPECT_EQ(network.Query(), "mintime^S^Z");
}

TEST(RouteQuery, FieldsAndModes) {
    struct Case {
        const char* query;
        const char* mode;
        const char* start;
        const char* arrival;
        std::uint32_t routeMode;
    };
    const Case cases[] = {
        {"mintime^A^B", "mintime", "A", "B", kRouteLeastTime},
        {"mintransfer^A^B", "mintransfer", "A", "B", kRouteFewestTransfers},
        {"mintimeplus^A^B", "mintimeplus", "A", "B", kRouteLeastTime},
        {"mintransferred^A^B", "mintransferred", "A", "B", kRouteFewestTransfers},
        {"mintim^A^B", "mintim", "A", "B", kRouteShortestDistance},
        {"MINTIME^A^B", "MINTIME", "A", "B", kRouteShortestDistance},
        {"1^A^B", "1", "A", "B", kRouteShortestDistance},
        {"^A^B", "", "A", "B", kRouteShortestDistance},
        {"mintime^A", "mintime", "A", "", kRouteLeastTime},
        {"mintime^^B", "mintime", "", "B", kRouteLeastTime},
        {"a^b^c^d^e", "a", "b", "c", kRouteShortestDistance},
        {"", "", "", "", kRouteShortestDistance},
    };
    for (const Case& c : cases) {
        RouteQueryFields fields;
        SplitRouteQuery(c.query, fields);
        EXPECT_STREQ(fields.Mode(), c.mode) << c.query;
        EXPECT_STREQ(fields.Start(), c.start) << c.query;
        EXPECT_STREQ(fields.Arrival(), c.arrival) << c.query;
        EXPECT_EQ(RouteModeFromField(fields.Mode()), c.routeMode) << c.query;
    }

    // Each field keeps 29 bytes; the rest of it never reaches the next field.
    RouteQueryFields fields;
    const std::string a(40, 'a'), b(29, 'b'), c(30, 'c');
    SplitRouteQuery((a + "^" + b + "^" + c).c_str(), fields);
    EXPECT_EQ(std::string(fields.Mode()), std::string(29, 'a'));
    EXPECT_EQ(std::string(fields.Start()), b);
    EXPECT_EQ(std::string(fields.Arrival()), std::string(29, 'c'));
    SplitRouteQuery(nullptr, fields);
    EXPECT_STREQ(fields.Start(), "");
}

TEST(RouteQuery, ScanFieldsStopWhereTheDevicePatternStopped) {
    using Fields = std::vector<std::string>;
    struct Case {
        const char* argument;
        Fields fields;
    };
    const Case cases[] = {
        {"city^3^query", {"city", "3", "query"}},
        {"city^3^query^more", {"city", "3", "query"}},
        {"city^3^", {"city", "3", ""}},
        {"city^3", {"city", "3", ""}},
        {"^3^query", {"", "", ""}},  // an empty first field stops the scan
        {"city^^query", {"city", "", ""}},
        {"city^1'0^query", {"city", "1", ""}},  // an apostrophe ends its field and the scan
        {"", {"", "", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitScanFields(c.argument, 3, 509), c.fields) << c.argument;
    EXPECT_EQ(SplitScanFields(nullptr, 3, 509), (Fields{"", "", ""}));

    const std::string longField(600, 'q');
    const Fields cut = SplitScanFields(("c^100^" + longField).c_str(), 3, 509);
    EXPECT_EQ(cut[2], std::string(509, 'q'));
    const Fields cutMiddle = SplitScanFields(("c^" + longField + "^q").c_str(), 3, 509);
    EXPECT_EQ(cutMiddle, (Fields{"c", std::string(509, 'q'), "q"}));
}

TEST(NextStations, LeaveOutTheExpressAndBlockedLinksAndKeepOutputsForUnknownNames) {
    // Line 9 with its express service over the same stops; the loop of line 2 runs one way.
    CTestCity city(5);
    city.Line(90, {X("A", 10, 10), X("B", 10, 10), S("C", 10, 10), X("D")});
    city.Line(91, {X("A", 10, 10), X("D")});
    city.Line(20, {X("B", 10, 10), S("E", 10, 10), S("F", 10, 10), X("B")});
    city.Block("B", "F");
    CSubwayNetwork network(&city);
    network.LoadCity(5);

    std::vector<std::int32_t> lines;
    std::vector<std::string> stations;
    network.GetNextStations("A", lines, stations);
    EXPECT_EQ(lines, (std::vector<std::int32_t>{9}));
    EXPECT_EQ(stations, (Names{"B"}));

    network.GetNextStations("B", lines, stations);
    EXPECT_EQ(lines, (std::vector<std::int32_t>{9, 9, 2}));
    EXPECT_EQ(stations, (Names{"A", "C", "E"}));

    network.GetAdjacentStations("D", lines, stations);
    EXPECT_EQ(lines, (std::vector<std::int32_t>{90}));
    EXPECT_EQ(stations, (Names{"C"}));

    lines = {42};
    stations = {"kept"};
    network.GetNextStations("nowhere", lines, stations);
    network.GetAdjacentStations(nullptr, lines, stations);
    EXPECT_EQ(lines, (std::vector<std::int32_t>{42}));
    EXPECT_EQ(stations, (Names{"kept"}));
}

}  // namespace
