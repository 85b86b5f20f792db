/*
 * Tests the path-addressed data interface that gives screens the route, station lists, favourites,
 * start-up settings, arrival alarm, station information and ringtones. The fixture builds one
 * small network and one of each source object, connects them before each test and disconnects them
 * after it. Reads name "SubwayClass.<object>.<record>.<property>" and write into a buffer first
 * filled with 0xAA, so a test can tell bytes written, zeroed or left alone. Writes and kind
 * queries name "<object>.<property>" with no record, and counts name only the object. Tests
 * compare the returned status, then the buffer or the connected object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "app/route/RouteRequest.h"
#include "app/route/StationIndex.h"
#include "app/route/StationInfo.h"
#include "app/shell/ArrivalAlarm.h"
#include "app/shell/InitInfo.h"
#include "app/shell/SubwayDataInterface.h"
#include "settings_fixtures.h"

using namespace settings_test;

namespace {

// Given both to the test tables and to SelectCity, so the network searches the tables built here.
constexpr std::uint32_t kCity = 2;

// Builds one recent-search record; a station entry needs only its kind and start, and the route
// fields default to empty and zero.
RecentSearchEntry Entry(int kind, const char* start, const char* arrival = "", int stations = 0, int fare = 0,
                        int time = 0) {
    RecentSearchEntry e;
    e.kind = kind;
    e.start = start;
    e.arrival = arrival;
    e.stations = stations;
    e.fare = fare;
    e.time = time;
    return e;
}

// A route A-B-C on line 1 changing at C (a transfer station with a door hint) to line 2 for D;
// index results, recent searches, station information, settings and alarm around it.
// One read through the interface and what it must give: a text, or a number when text is null.
struct ReadCase {
    const char* path;
    const char* text;
    // Compared with the buffer's first four bytes read little-endian; ignored whenever text is
    // set.
    std::int32_t number;
};

// Members are built in declaration order, and the initializers rely on it: registry takes store,
// settings takes registry and alarm takes platform, so moving one above what it uses would hand it
// an object not yet constructed.
class DataInterfaceTest : public ::testing::Test {
protected:
    route_test::CTestCity tables{kCity};
    std::unique_ptr<CSubwayNetwork> network;
    CStationIndex allStations;
    CStationIndex recentStations;
    CStationInfo stationInfo;
    FakeRecent recent;
    FlakyRegistryStore store;
    platform::Registry registry{store, nullptr};
    CInitInfo settings{registry};
    platform::Platform platform{};
    CArrivalAlarm alarm{platform};
    // Every Get writes here; its 64 bytes are the default capacity, and smaller capacities show
    // that the interface stops short of the rest.
    unsigned char buffer[64];

    // A failed ASSERT here skips the test body, so no test runs unless the route is exactly
    // A-B-C-D, which the route-row and transfer-door reads depend on.
    void SetUp() override {
        using route_test::S;
        using route_test::X;
        // The door record for changing at C, coming from B and going on to D; its last fields 3, 2
        // and "n" are what best_transfer_door reads back as "3^2^n".
        tables.Line(10, {S("A", 20, 10), S("B", 20, 10), X("C")})
            .Line(20, {X("C", 30, 15), S("D")})
            .Door({"C", "B", 1, 2, "D", 3, 2, "n"});
        network = std::make_unique<CSubwayNetwork>(&tables);
        network->SelectCity(kCity);
        ASSERT_EQ(route_test::Search(*network, "A", "D", kRouteShortestDistance), 1);
        ASSERT_EQ(route_test::PathNames(network->Route().path), (std::vector<std::string>{"A", "B", "C", "D"}));

        allStations.AddStation(u"서울역", 1, 2, 3);
        allStations.AddStation(u"B", 1, 0, 0);
        allStations.Search("2^100^");
        recentStations.AddStation(u"D", 2, 0, 0);
        recentStations.Search("2^101^");

        // Two rows, so a test can show that reading row 1 leaves row 2 alone.
        stationInfo.Items() = {{u"1", u"출구"}, {u"2", u"exit two"}};
        // Entry 0 is the route C to D (1 station, fare 900, time 3), entry 1 the station B, and
        // entry 2 a station the network does not have.
        recent.entries = {Entry(kRecentSearchRoute, "C", "D", 1, 900, 3), Entry(kRecentSearchStation, "B"),
                          Entry(kRecentSearchStation, "Nowhere")};
        settings.city = 1;
        settings.zoom = "2.5";
        // A negative value checks that the four-byte number keeps its sign.
        settings.x = -300;
        settings.y = 42;
        alarm.SetRingtoneList({{u"bell.pkg", u"Bell"}, {u"chime.pkg", u"Chime"}}, 1);

        // Only addresses of fixture members are passed, so the interface reads their current state
        // on every call.
        ConnectSubwayDataInterface(
            {network.get(), &allStations, &recentStations, &stationInfo, &recent, &settings, &alarm});
    }
    // Connecting an empty set keeps the interface from reaching members of this fixture after it
    // is destroyed.
    void TearDown() override { ConnectSubwayDataInterface({}); }

    // The 0xAA fill makes unwritten bytes visible. Each read is expected to leave the release
    // callback null, so nothing has to be freed by the caller.
    int Get(const std::string& path, int capacity = sizeof(buffer)) {
        std::memset(buffer, 0xAA, sizeof buffer);
        FlashDataRelease release{};
        const int result = SubwayClassGetValue(nullptr, path.c_str(), buffer, capacity, &release);
        EXPECT_EQ(release.release, nullptr);
        return result;
    }
    std::string Text() const { return reinterpret_cast<const char*>(buffer); }
    // Rebuilds a little-endian int. Byte 3 is widened to unsigned before the shift so that 0xFF <<
    // 24 does not overflow int. For example, -300 arrives as D4 FE FF FF, becomes 0xFFFFFED4 and
    // converts back to -300.
    std::int32_t Number() const {
        return static_cast<std::int32_t>(buffer[0] | buffer[1] << 8 | buffer[2] << 16 |
                                         static_cast<std::uint32_t>(buffer[3]) << 24);
    }
    template <std::size_t N>
    void ExpectReads(const ReadCase (&cases)[N]) {
        for (const ReadCase& c : cases) {
            SCOPED_TRACE(c.path);
            // An ASSERT in this helper returns only from the helper, so the first failing read
            // ends the remaining cases.
            ASSERT_EQ(Get(c.path), kSubwayDataOk);
            if (c.text)
                EXPECT_EQ(Text(), c.text);
            else
                EXPECT_EQ(Number(), c.number);
        }
    }
    // True when the first four bytes are zero, as a refused read or an empty value leaves them;
    // the 0xAA fill makes it false when nothing was written.
    bool Cleared() const { return buffer[0] == 0 && buffer[1] == 0 && buffer[2] == 0 && buffer[3] == 0; }
    // The length excludes the terminator, so the interface gets the exact byte count of the value.
    int Set(const std::string& path, const std::string& value) {
        return SubwayClassSetValue(nullptr, path.c_str(), value.c_str(), static_cast<int>(value.size()));
    }
    int Count(const std::string& path) { return SubwayClassGetCount(nullptr, path.c_str()); }
};

// Rows count from 1 to the path's length. Distance is cumulative: row 2 (B) has 10, and row 4 (D)
// has 10 + 10 + 15 = 35. The fare is the same on every row, and the test reads it from the
// network's route.
TEST_F(DataInterfaceTest, RouteRowsCountFromOneAndReadEveryProperty) {
    const int fare = network->Route().fare;
    ASSERT_GT(fare, 0);
    const ReadCase cases[] = {
        {"SubwayClass.ShortestPath_F.1.station_name", "A", 0},
        {"SubwayClass.ShortestPath_F.4.station_name", "D", 0},
        {"SubwayClass.ShortestPath_F.1.line_number", nullptr, 1},
        {"SubwayClass.ShortestPath_F.3.line_number", nullptr, 2},  // the line it leaves on
        {"SubwayClass.ShortestPath_F.4.line_number", nullptr, 2},
        {"SubwayClass.ShortestPath_F.3.is_transfer_station", nullptr, 1},
        {"SubwayClass.ShortestPath_F.2.is_transfer_station", nullptr, 0},
        {"SubwayClass.ShortestPath_F.1.pass_time", nullptr, 0},
        {"SubwayClass.ShortestPath_F.2.distance", nullptr, 10},
        {"SubwayClass.ShortestPath_F.4.distance", nullptr, 35},
        {"SubwayClass.ShortestPath_F.2.fare", nullptr, fare},
        {"SubwayClass.ShortestPath_F.3.express", "TRUE", 0},  // the route changes line here
        {"SubwayClass.ShortestPath_F.2.express", "FALSE", 0},
        {"SubwayClass.ShortestPath_F.3.best_transfer_door", "3^2^n", 0},
        {"SubwayClass.ShortestPath_F.2.best_transfer_door", "", 0},
    };
    ExpectReads(cases);
    EXPECT_EQ(Count("SubwayClass.ShortestPath_F"), 4);
}

// Each record string misses. 0 and 5 fall outside every list set up here; negatives, overflowing
// numbers, empty text, trailing letters, a leading blank and a plus sign are refused. Every miss
// zeroes the buffer's start.
TEST_F(DataInterfaceTest, RecordsOutsideTheListsAndMalformedRecordNumbersReadCleared) {
    const char* records[] = {"0",  "5",  "-1", "99999999999999999999999", "-99999999999999999999", "abc", "",
                             "1x", " 1", "+1"};
    const char* objects[] = {"ShortestPath_F.%s.station_name",     "StationList_F.%s.station_name",
                             "RecentStationList_F.%s.line_number", "StationInfo_F.%s.name",
                             "FavorityList_Type_F.%s.type",        "DownloadBell_F.%s.text"};
    for (const char* object : objects) {
        for (const char* record : records) {
            char path[128];
            std::snprintf(path, sizeof path, (std::string("SubwayClass.") + object).c_str(), record);
            SCOPED_TRACE(path);
            EXPECT_EQ(Get(path), kSubwayDataUnknownPath);
            EXPECT_TRUE(Cleared());
        }
    }
    // The favourites count from 0: their first missing entry is the count.
    EXPECT_EQ(Get("SubwayClass.FavorityList_F.3.station_name"), kSubwayDataUnknownPath);
    EXPECT_EQ(Get("SubwayClass.FavorityList_F.-1.station_name"), kSubwayDataUnknownPath);
    // The nested route-info list counts from 0 over the same three recent entries, so 3 misses.
    EXPECT_EQ(Get("SubwayClass.FavorityList_F.0.ShortestPathListInfo_F.3.Fare"), kSubwayDataUnknownPath);
    EXPECT_TRUE(Cleared());
    // A station-information row past the count must not empty anything.
    EXPECT_EQ(stationInfo.Items()[1].first, u"2");
}

// The root must match exactly, case included. A missing, empty, extra or unknown property gives
// UnknownProperty, while an unknown root or object, or an overlong path, gives UnknownPath.
// GetKind and Set do not make that split: both answer UnknownPath, and GetKind leaves the sentinel
// 7 untouched.
TEST_F(DataInterfaceTest, UnknownRootsObjectsPropertiesAndMalformedPaths) {
    const std::string overlong = "SubwayClass.ShortestPath_F.1.station_name" + std::string(200, '.');
    struct Case {
        std::string path;
        int get;
    } cases[] = {
        {"SubwayClass", kSubwayDataUnknownPath},
        {"SubwayClass.", kSubwayDataUnknownPath},
        {"", kSubwayDataUnknownPath},
        {"SubwayClassX.ShortestPath_F.1.fare", kSubwayDataUnknownPath},
        {"subwayclass.ShortestPath_F.1.fare", kSubwayDataUnknownPath},
        {".SubwayClass.ShortestPath_F.1.fare", kSubwayDataUnknownPath},
        {"SubwayClass.Nothing_F.1.fare", kSubwayDataUnknownPath},
        {"SubwayClass.ShortestPath_F", kSubwayDataUnknownProperty},
        {"SubwayClass.ShortestPath_F.1", kSubwayDataUnknownProperty},
        {"SubwayClass.ShortestPath_F.1.", kSubwayDataUnknownProperty},
        {"SubwayClass.ShortestPath_F.1.fare.x", kSubwayDataUnknownProperty},
        {"SubwayClass.ShortestPath_F.1.Fare", kSubwayDataUnknownProperty},
        {"SubwayClass.StationList_F.1.name", kSubwayDataUnknownProperty},
        {"SubwayClass.FavorityList_F.0.type", kSubwayDataUnknownProperty},
        {"SubwayClass.FavorityList_F.0.ShortestPathListInfo_F.0.Nothing", kSubwayDataUnknownProperty},
        {"SubwayClass.FavorityList_F.0.ShortestPathListInfo_F", kSubwayDataUnknownProperty},
        {"SubwayClass.InitInfo_F.0.town", kSubwayDataUnknownProperty},
        {"SubwayClass.ArrivedAlarm_F.0.ringtone", kSubwayDataUnknownProperty},
        {"SubwayClass.StationInfo_F.1.num", kSubwayDataUnknownPath},
        {"SubwayClass.DownloadBell_F.1.name", kSubwayDataUnknownPath},
        {overlong, kSubwayDataUnknownPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Get(c.path), c.get);
        EXPECT_TRUE(Cleared());
        int kind = 7;
        EXPECT_EQ(SubwayClassGetKind(nullptr, c.path.c_str(), &kind), kSubwayDataUnknownPath);
        EXPECT_EQ(kind, 7);
        EXPECT_EQ(Set(c.path, "1"), kSubwayDataUnknownPath);
    }
    // Counts name only the object. An unknown object counts 0 rather than failing, while a bad
    // root or an overlong path is UnknownPath.
    EXPECT_EQ(Count("SubwayClassX.ShortestPath_F"), kSubwayDataUnknownPath);
    EXPECT_EQ(Count("SubwayClass"), kSubwayDataUnknownPath);
    EXPECT_EQ(Count(overlong), kSubwayDataUnknownPath);
    EXPECT_EQ(Count("SubwayClass.Nothing_F"), 0);

    // Null texts and buffers are refused, never read.
    FlashDataRelease release{};
    // Each null argument and the negative length are refused with UnknownPath.
    EXPECT_EQ(SubwayClassGetValue(nullptr, nullptr, buffer, sizeof buffer, &release), kSubwayDataUnknownPath);
    EXPECT_EQ(SubwayClassGetValue(nullptr, "SubwayClass.ShortestPath_F.1.fare", nullptr, 4, &release),
              kSubwayDataUnknownPath);
    EXPECT_EQ(SubwayClassGetCount(nullptr, nullptr), kSubwayDataUnknownPath);
    EXPECT_EQ(SubwayClassSetValue(nullptr, nullptr, "1", 1), kSubwayDataUnknownPath);
    EXPECT_EQ(SubwayClassSetValue(nullptr, "SubwayClass.InitInfo_F.position_x", nullptr, 3), kSubwayDataUnknownPath);
    EXPECT_EQ(SubwayClassSetValue(nullptr, "SubwayClass.InitInfo_F.position_x", "1", -1), kSubwayDataUnknownPath);
    EXPECT_EQ(SubwayClassGetKind(nullptr, "SubwayClass.InitInfo_F.city", nullptr), kSubwayDataUnknownPath);

    // The longest path the device could hold still works.
    std::string longest = "SubwayClass.ShortestPath_F.";
    // Pads the record number with leading zeros so the path is exactly kSubwayDataMaxPath
    // characters long; 6 is the length of "1.fare". The zeros still parse as record 1, unlike " 1"
    // or "+1".
    longest += std::string(kSubwayDataMaxPath - longest.size() - 6, '0') + "1.fare";
    ASSERT_EQ(longest.size(), static_cast<std::size_t>(kSubwayDataMaxPath));
    EXPECT_EQ(Get(longest), kSubwayDataOk);
    EXPECT_EQ(Number(), network->Route().fare);
}

// Names are converted from UTF-16 to multibyte text on reading, and Wide converts them back.
// StationList_F counts from 1. RecentStationList_F has one row, so row 2 misses.
TEST_F(DataInterfaceTest, StationIndexRowsGiveNamesAndLineLists) {
    ASSERT_EQ(Get("SubwayClass.StationList_F.1.station_name"), kSubwayDataOk);
    EXPECT_EQ(Wide(Text().c_str()), u"서울역");
    ASSERT_EQ(Get("SubwayClass.StationList_F.1.line_number"), kSubwayDataOk);
    EXPECT_EQ(Text(), "1^2^3");
    ASSERT_EQ(Get("SubwayClass.StationList_F.2.line_number"), kSubwayDataOk);
    EXPECT_EQ(Text(), "1");
    ASSERT_EQ(Get("SubwayClass.RecentStationList_F.1.station_name"), kSubwayDataOk);
    EXPECT_EQ(Text(), "D");
    EXPECT_EQ(Get("SubwayClass.RecentStationList_F.2.station_name"), kSubwayDataUnknownPath);
    EXPECT_EQ(Count("SubwayClass.StationList_F"), 2);
    EXPECT_EQ(Count("SubwayClass.RecentStationList_F"), 1);
}

// Entry 0 is the route C to D. Its station_name is the start, and line_number lists C's lines in
// the network, 1 and 2, since C lies on both.
TEST_F(DataInterfaceTest, FavouritesReadEntriesTotalsAndKinds) {
    ASSERT_EQ(Get("SubwayClass.FavorityList_F.0.station_name"), kSubwayDataOk);
    EXPECT_EQ(Text(), "C");
    ASSERT_EQ(Get("SubwayClass.FavorityList_F.0.line_number"), kSubwayDataOk);
    EXPECT_EQ(Text(), "1^2");
    // A station the network does not have: no lines, nothing written, still success.
    ASSERT_EQ(Get("SubwayClass.FavorityList_F.2.line_number"), kSubwayDataOk);
    EXPECT_TRUE(Cleared());

    // In the nested form, the number after ShortestPathListInfo_F picks the entry; the favourite
    // number before it (0 or 9) is not checked. The property "Time'x" is matched as written.
    const ReadCase cases[] = {
        {"SubwayClass.FavorityList_F.0.ShortestPathListInfo_F.0.StartingStation", "C", 0},
        {"SubwayClass.FavorityList_F.9.ShortestPathListInfo_F.0.ArrivalStation", "D", 0},
        {"SubwayClass.FavorityList_F.0.ShortestPathListInfo_F.0.NumberOfStations", nullptr, 1},
        {"SubwayClass.FavorityList_F.0.ShortestPathListInfo_F.0.Fare", nullptr, 900},
        {"SubwayClass.FavorityList_F.0.ShortestPathListInfo_F.0.Time'x", nullptr, 3},
        {"SubwayClass.FavorityList_F.0.ShortestPathListInfo_F.1.StartingStation", "B", 0},
    };
    ExpectReads(cases);

    // The type list counts from 1 while FavorityList_F counts from 0: type row 1 describes entry 0
    // (a route, 2) and type row 2 describes entry 1 (a station, 1). Its count still reads 0.
    ASSERT_EQ(Get("SubwayClass.FavorityList_Type_F.1.type"), kSubwayDataOk);
    EXPECT_EQ(Number(), 2);  // the newest entry is a route
    ASSERT_EQ(Get("SubwayClass.FavorityList_Type_F.2.type"), kSubwayDataOk);
    EXPECT_EQ(Number(), 1);
    // An index read succeeds but writes only zeros.
    EXPECT_EQ(Get("SubwayClass.FavorityList_Type_F.1.index"), kSubwayDataOk);
    EXPECT_TRUE(Cleared());
    EXPECT_EQ(Count("SubwayClass.FavorityList_F"), 3);
    EXPECT_EQ(Count("SubwayClass.FavorityList_Type_F"), 0);

    // Written back by the favourites screen and kept nowhere.
    EXPECT_EQ(Set("SubwayClass.FavorityList_F.station_name", "X"), kSubwayDataOk);
    EXPECT_EQ(Set("SubwayClass.FavorityList_F.line_number", "1"), kSubwayDataOk);
    EXPECT_EQ(recent.entries.front().start, "C");
}

// The count for favourite 0 issues a search built from that entry's start and arrival, "1^C^D",
// and returns the current route's four rows.
TEST_F(DataInterfaceTest, CountOfAFavouriteRouteRequestsItsShortestDistanceSearch) {
    ConnectRouteShell({});
    EXPECT_EQ(Count("SubwayClass.FavorityList_F.ShortestPath_F.0"), 4);  // the current route
    EXPECT_EQ(network->Query(), "1^C^D");
    EXPECT_EQ(g_routeSearchBusy, 0);  // no window system: no timer is left pending

    // The marker shows that favourite numbers past the list, missing, non-numeric or negative
    // request no search, yet still count the current route's four rows.
    network->Query() = "unchanged";
    for (const char* path :
         {"SubwayClass.FavorityList_F.ShortestPath_F.7", "SubwayClass.FavorityList_F.ShortestPath_F",
          "SubwayClass.FavorityList_F.ShortestPath_F.x", "SubwayClass.FavorityList_F.ShortestPath_F.-1"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Count(path), 4);
        EXPECT_EQ(network->Query(), "unchanged");
    }
}

// InitInfo_F has one record and ignores the record number, so 0, 77 and x all read it. The city
// reads as its name text.
TEST_F(DataInterfaceTest, StartUpSettingsReadAndWrite) {
    ASSERT_EQ(Get("SubwayClass.InitInfo_F.0.city"), kSubwayDataOk);
    EXPECT_EQ(Text(), CityName(1));
    ASSERT_EQ(Get("SubwayClass.InitInfo_F.77.zoom_rate"), kSubwayDataOk);
    EXPECT_EQ(Text(), "2.5");
    ASSERT_EQ(Get("SubwayClass.InitInfo_F.x.position_x"), kSubwayDataOk);
    EXPECT_EQ(Number(), -300);
    EXPECT_EQ(Count("SubwayClass.InitInfo_F"), 1);

    // zoom_rate is read-only: the write is refused and the setting is unchanged.
    EXPECT_EQ(Set("SubwayClass.InitInfo_F.zoom_rate", "3"), kSubwayDataUnknownPath);
    EXPECT_EQ(settings.zoom, "2.5");

    // The city arrives as the bytes of the menu position k: 0 to 4 give cities 5, 1, 2, 4, 3.
    const std::int32_t expected[] = {5, 1, 2, 4, 3};
    // Position 0 arrives as an empty value (length 0), and positions 1 to 4 arrive as one byte.
    // Each write sets city and currentCity together. The loop ends on position 4, leaving city 3.
    for (int k = 0; k < 5; ++k) {
        const char value[4] = {static_cast<char>(k), 0, 0, 0};
        ASSERT_EQ(SubwayClassSetValue(nullptr, "SubwayClass.InitInfo_F.city", value, k ? 1 : 0), kSubwayDataOk);
        EXPECT_EQ(settings.city, expected[k]);
        EXPECT_EQ(settings.currentCity, expected[k]);
    }
    // Any other value names no city and leaves the setting alone.
    for (const std::string& value : {std::string("0"), std::string("\x05", 1), std::string("\xff\xff", 2)}) {
        EXPECT_EQ(Set("SubwayClass.InitInfo_F.city", value), kSubwayDataUnknownPath);
        EXPECT_EQ(settings.city, 3);
        EXPECT_EQ(settings.currentCity, 3);
    }

    // A position takes the leading integer and ignores trailing text. No digits gives 0, and
    // values are clamped to int16: 99999 becomes 32767 and the 21-digit negative becomes -32768.
    // The read returns the same value in four bytes.
    struct Case {
        const char* value;
        std::int16_t stored;
    } positions[] = {{"-120", -120}, {"77abc", 77}, {"abc", 0}, {"99999", 32767}, {"-999999999999999999999", -32768}};
    for (const Case& c : positions) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(Set("SubwayClass.InitInfo_F.position_y", c.value), kSubwayDataOk);
        EXPECT_EQ(settings.y, c.stored);
        ASSERT_EQ(Get("SubwayClass.InitInfo_F.0.position_y"), kSubwayDataOk);
        EXPECT_EQ(Number(), c.stored);
    }
}

// The title is written as multibyte text made by WideChar2MultiByte, and both title and time are
// held as UTF-16.
TEST_F(DataInterfaceTest, ArrivalAlarmReadAndWrite) {
    char title[32];
    WideChar2MultiByte(u"도착 알람", -1, title, sizeof title);
    ASSERT_EQ(Set("SubwayClass.ArrivedAlarm_F.title", title), kSubwayDataOk);
    ASSERT_EQ(Set("SubwayClass.ArrivedAlarm_F.time", "PM 9:05"), kSubwayDataOk);
    EXPECT_EQ(alarm.Settings().title, u"도착 알람");
    EXPECT_EQ(alarm.Settings().time, u"PM 9:05");

    // The title is read as UTF-16, the time as code page 949.
    ASSERT_EQ(Get("SubwayClass.ArrivedAlarm_F.0.title"), kSubwayDataOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), u"도착 알람");
    ASSERT_EQ(Get("SubwayClass.ArrivedAlarm_F.0.time"), kSubwayDataOk);
    EXPECT_EQ(Text(), "PM 9:05");

    // Values are read back through any record number, but not always as written: sound_index 3
    // gives 2 with two ringtones set up, vib_index 1 and -7 both give 0, and volume 70000 gives
    // the int16 maximum 32767.
    struct Case {
        const char* property;
        const char* value;
        std::int32_t readBack;
    } cases[] = {
        {"snooze", "10", 10},    {"snooze_cnt", "3", 3},  {"volume", "5", 5},
        {"bell_mode", "2", 2},   {"sound_index", "3", 2}, {"vib_index", "1", 0},
        {"sound_index", "0", 0}, {"vib_index", "-7", 0},  {"volume", "70000", 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + "=" + c.value);
        ASSERT_EQ(Set(std::string("SubwayClass.ArrivedAlarm_F.") + c.property, c.value), kSubwayDataOk);
        ASSERT_EQ(Get(std::string("SubwayClass.ArrivedAlarm_F.1.") + c.property), kSubwayDataOk);
        EXPECT_EQ(Number(), c.readBack);
    }
    EXPECT_EQ(Count("SubwayClass.ArrivedAlarm_F"), 1);
}

// A station-information text is emptied once it is read: the second read of row 1's name gives "".
// Row 2 and the count of 2 stay as they were.
TEST_F(DataInterfaceTest, StationInfoTextsAreHandedOutOnce) {
    EXPECT_EQ(Count("SubwayClass.StationInfo_F"), 2);
    ASSERT_EQ(Get("SubwayClass.StationInfo_F.1.name"), kSubwayDataOk);
    EXPECT_EQ(Text(), "1");
    ASSERT_EQ(Get("SubwayClass.StationInfo_F.1.name"), kSubwayDataOk);
    EXPECT_EQ(Text(), "");
    ASSERT_EQ(Get("SubwayClass.StationInfo_F.1.data"), kSubwayDataOk);
    EXPECT_EQ(Wide(Text().c_str()), u"출구");
    ASSERT_EQ(Get("SubwayClass.StationInfo_F.2.data"), kSubwayDataOk);
    EXPECT_EQ(Text(), "exit two");
    EXPECT_EQ(stationInfo.Items()[1].first, u"2");
    EXPECT_EQ(Count("SubwayClass.StationInfo_F"), 2);
}

// Ringtones count from 1, and a row's value equals its row number; row 3 lies past the two set up.
TEST_F(DataInterfaceTest, RingtonesAreListedFromOne) {
    EXPECT_EQ(Count("SubwayClass.DownloadBell_F"), 2);
    ASSERT_EQ(Get("SubwayClass.DownloadBell_F.2.text"), kSubwayDataOk);
    EXPECT_EQ(Text(), "Chime");
    ASSERT_EQ(Get("SubwayClass.DownloadBell_F.2.value"), kSubwayDataOk);
    EXPECT_EQ(Number(), 2);
    EXPECT_EQ(Get("SubwayClass.DownloadBell_F.3.text"), kSubwayDataUnknownPath);
}

// Kind is 1 for each writable property, named without a record. Any other path, whether a
// read-only property, an extra segment or a bare object, answers UnknownPath, leaves the kind
// alone and is refused for writing.
TEST_F(DataInterfaceTest, KindReportsExactlyTheWritableProperties) {
    const char* writable[] = {"FavorityList_F.station_name", "FavorityList_F.line_number", "InitInfo_F.city",
                              "InitInfo_F.position_x",       "InitInfo_F.position_y",      "ArrivedAlarm_F.title",
                              "ArrivedAlarm_F.time",         "ArrivedAlarm_F.snooze",      "ArrivedAlarm_F.snooze_cnt",
                              "ArrivedAlarm_F.volume",       "ArrivedAlarm_F.bell_mode",   "ArrivedAlarm_F.sound_index",
                              "ArrivedAlarm_F.vib_index",    "StationInfo_F.name",         "StationInfo_F.num",
                              "StationInfo_F.data"};
    for (const char* tail : writable) {
        SCOPED_TRACE(tail);
        int kind = 0;
        EXPECT_EQ(SubwayClassGetKind(nullptr, (std::string("SubwayClass.") + tail).c_str(), &kind), kSubwayDataOk);
        EXPECT_EQ(kind, 1);
    }
    const char* readOnly[] = {"InitInfo_F.zoom_rate",
                              "ShortestPath_F.fare",
                              "StationList_F.station_name",
                              "DownloadBell_F.text",
                              "FavorityList_Type_F.type",
                              "InitInfo_F.city.x",
                              "InitInfo_F"};
    for (const char* tail : readOnly) {
        SCOPED_TRACE(tail);
        int kind = 5;
        const std::string path = std::string("SubwayClass.") + tail;
        EXPECT_EQ(SubwayClassGetKind(nullptr, path.c_str(), &kind), kSubwayDataUnknownPath);
        EXPECT_EQ(kind, 5);
        EXPECT_EQ(Set(path, "1"), kSubwayDataUnknownPath);
    }
}

TEST_F(DataInterfaceTest, ValuesNeverOverrunTheGivenCapacity) {
    // Texts are cut before a character that no longer fits; a two-byte character is never split.
    ASSERT_EQ(Get("SubwayClass.StationList_F.1.station_name", 4), kSubwayDataOk);
    EXPECT_EQ(Wide(Text().c_str()), u"서");
    EXPECT_EQ(buffer[4], 0xAA);
    ASSERT_EQ(Get("SubwayClass.ShortestPath_F.3.best_transfer_door", 3), kSubwayDataOk);
    EXPECT_EQ(Text(), "3^");
    EXPECT_EQ(buffer[3], 0xAA);
    // A number needs four bytes; a UTF-16 text at least its zero.
    EXPECT_EQ(Get("SubwayClass.ShortestPath_F.1.fare", 3), kSubwayDataUnknownPath);
    EXPECT_EQ(buffer[3], 0xAA);
    // One byte cannot hold a UTF-16 zero. Six bytes hold two units and the zero, so the title is
    // cut to "Al".
    EXPECT_EQ(Get("SubwayClass.ArrivedAlarm_F.0.title", 1), kSubwayDataUnknownPath);
    EXPECT_EQ(buffer[1], 0xAA);
    ASSERT_EQ(Get("SubwayClass.ArrivedAlarm_F.0.title", 6), kSubwayDataOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), u"Al");
    // Zero and negative capacities are refused with nothing written.
    EXPECT_EQ(Get("SubwayClass.ShortestPath_F.1.station_name", 0), kSubwayDataUnknownPath);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(Get("SubwayClass.ShortestPath_F.1.station_name", -5), kSubwayDataUnknownPath);
}

// With nothing connected, each read and write answers UnknownPath, and each count is 0, including
// the favourite-route count that would otherwise start a search.
TEST_F(DataInterfaceTest, MissingObjectsAnswerUnknownAndCountZero) {
    ConnectSubwayDataInterface({});
    EXPECT_EQ(Get("SubwayClass.ShortestPath_F.1.fare"), kSubwayDataUnknownPath);
    EXPECT_EQ(Get("SubwayClass.InitInfo_F.0.city"), kSubwayDataUnknownPath);
    EXPECT_EQ(Set("SubwayClass.ArrivedAlarm_F.volume", "2"), kSubwayDataUnknownPath);
    for (const char* object : {"ShortestPath_F", "StationList_F", "FavorityList_F", "StationInfo_F", "DownloadBell_F",
                               "FavorityList_F.ShortestPath_F.0"})
        EXPECT_EQ(Count(std::string("SubwayClass.") + object), 0) << object;
}

// The exported callback table: get, set, count and kind point at the SubwayClass functions, and
// remove is null.
TEST(SubwayDataInterfaceCallbacksTest, RecordHoldsTheFourCallbacksAndNoDelete) {
    EXPECT_EQ(SubwayDataInterfaceCallbacks.get, &SubwayClassGetValue);
    EXPECT_EQ(SubwayDataInterfaceCallbacks.set, &SubwayClassSetValue);
    EXPECT_EQ(SubwayDataInterfaceCallbacks.count, &SubwayClassGetCount);
    EXPECT_EQ(SubwayDataInterfaceCallbacks.remove, nullptr);
    EXPECT_EQ(SubwayDataInterfaceCallbacks.kind, &SubwayClassGetKind);
}

}  // namespace
