// The route finder's screens through the program: rotation turns the view and the content lays
// itself out for landscape, and the route list says which change boards the express and where to
// alight for a change (in process, where the test can turn the phone and read the content's
// fields); an arrival alarm set on the alarm screen lands in the clock's store and stays there for
// the next run with the same data folder; a station the network does not know gets the content's
// message, not a search (the headless program as a process, tapped at the content's own layout).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/ClockAlarmRecord.h"
#include "app/shell/MenuBar.h"
#include "app/shell/SubwayApp.h"
#include "app/shell/SubwayHal.h"
#include "app/shell/SubwayHeadless.h"
#include "lumiq/lq_core.h"
#include "platform/canvas.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/png_canvas.h"
#include "platform/headless/recording_launcher.h"
#include "platform/messages.h"
#include "platform/registry_memory.h"
#include "platform/registry_sqlite.h"
#include "platform/utf.h"
#include "content_input.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

bool StartsAnyLine(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Near-black pixels: nearly all of them are the screens' text (their shapes are coloured or light).
int DarkPixels(const platform::Canvas565& c) {
    int n = 0;
    for (int y = 0; y < c.height; ++y) {
        const std::uint16_t* row = reinterpret_cast<const std::uint16_t*>(
            reinterpret_cast<const std::uint8_t*>(c.pixels) + static_cast<std::ptrdiff_t>(c.stride) * y);
        for (int x = 0; x < c.width; ++x) {
            const std::uint16_t p = row[x];
            n += (p >> 11) < 9 && ((p >> 5) & 0x3F) < 18 && (p & 0x1F) < 9 ? 1 : 0;
        }
    }
    return n;
}

class ScreensInProcessTest : public ::testing::Test {
protected:
    void Start() {
        CopyProgramFiles(folder.path(), {"V_Tramwise.kpx", "StationInfo.zip"});
        headless = std::make_unique<platform::HeadlessPlatform>(folder.path(), &store);
        launcher = std::make_unique<platform::RecordingProgramLauncher>(&headless->clock());
        SubwayAppOptions options;
        options.programFolder = folder.path();
        options.launcher = launcher.get();
        options.freeMemory = [] { return std::uint64_t{64} << 20; };
        options.trace = true;
        app = std::make_unique<CSubwayApp>(headless->platform(), options);
        ASSERT_TRUE(app->Start());
        ASSERT_TRUE(app->HasContent());
        RunSubwayFor(*headless, 300);
    }
    void TapAt(int x, int y) {
        headless->windows().send_message(app->MainWindow(), platform::WM_LBUTTONDOWN, platform::MK_LBUTTON,
                                         platform::make_lparam(x, y));
        headless->windows().send_message(app->MainWindow(), platform::WM_LBUTTONUP, 0, platform::make_lparam(x, y));
        RunSubwayFor(*headless, 200);
    }
    // The capital area, the first two stations of the list, then "경로 검색".
    void ShowRoute() {
        TapAt(kCapitalAreaX, kCapitalAreaY);
        TapAt(kRowX, kFirstRowY);
        TapAt(kRowX, kFirstRowY + kRowStep);
        TapAt(kRouteButtonX, kRouteButtonY);
    }
    platform::Canvas565 Surface() {
        platform::Canvas565 surface;
        EXPECT_TRUE(headless->windows().window_surface(app->MainWindow(), &surface));
        return surface;
    }
    // The name typed into the query field and "경로 검색", as TakeTypedStation scripts it.
    void TakeTypedStation(const std::u16string& name) {
        TapAt(kQueryFieldX, kQueryFieldY);
        headless->edit().type(name);
        RunSubwayFor(*headless, 200);
        TapAt(kRouteButtonX, kRouteButtonY);
    }
    // The rows of the route list as the route screen shows them: the lines of the content's list
    // field.
    std::vector<std::string> RouteListRows() {
        lqCore* engine = app->Host()->GetEngine();
        _lqString path{}, value{};
        lqCore_initUTF8String(engine, &path, "routeScreen.list.text");
        lqCore_getVariable(engine, &path, &value);
        lqCore_freeString(engine, &path);
        std::string text;
        if (value.text != nullptr && value.encoding == LQ_STRING_UTF8) {
            text.assign(static_cast<const char*>(value.text), value.length);
        }
        lqCore_freeString(engine, &value);
        // The field ends its lines with carriage returns.
        std::replace(text.begin(), text.end(), '\r', '\n');
        return Lines(text);
    }
    // The rows of the route list that say where the route changes line, for a route of the
    // capital area between two typed stations.
    std::vector<std::string> ChangeRowsOfRoute(const char16_t* start, const char16_t* arrival) {
        Start();
        TapAt(kCapitalAreaX, kCapitalAreaY);
        TakeTypedStation(start);
        TakeTypedStation(arrival);
        RunSubwayFor(*headless, 300);
        std::vector<std::string> changes;
        for (const std::string& row : RouteListRows()) {
            if (row.rfind("⇄ ", 0) == 0 && row.find(" 환승") != std::string::npos) changes.push_back(row);
        }
        return changes;
    }
    std::vector<std::string> TraceSince(std::size_t from) {
        const std::vector<std::string>& all = headless->debug().lines();
        return std::vector<std::string>(all.begin() + std::min(from, all.size()), all.end());
    }

    TempFolder folder;
    platform::MemoryRegistryStore store;
    std::unique_ptr<platform::HeadlessPlatform> headless;
    std::unique_ptr<platform::RecordingProgramLauncher> launcher;
    std::unique_ptr<CSubwayApp> app;
};

// "돌아가기" of the route screen sits where "경로 검색" was: the second tap at the same pixel, with
// no stylus move between, goes to the screen that the first one brought up.
TEST_F(ScreensInProcessTest, ATapWhereTheLastTapSwitchedTheScreenReachesTheNewScreen) {
    Start();
    ShowRoute();
    ASSERT_TRUE(HasLine(headless->debug().lines(), "command: SET_SCREEN_STATUS(searchresult)"));
    const std::size_t mark = headless->debug().lines().size();
    TapAt(kRouteButtonX, kRouteButtonY);
    const std::vector<std::string> trace = TraceSince(mark);
    EXPECT_TRUE(HasLine(trace, "command: SET_SCREEN_STATUS(findstation)")) << ::testing::PrintToString(trace);
    EXPECT_FALSE(StartsAnyLine(trace, "command: SEARCH_PATH("));
}

// Turning the phone: the program asks, the content answers with the angle, the program turns the
// view and reports it done, and the window takes the landscape size (the landscape picture is kept
// as an artefact); turning back restores a portrait window.
// The search shows the system's wait cursor while it runs and the cursor shown before it after.
TEST_F(ScreensInProcessTest, TheRouteSearchShowsTheWaitCursorWhileItRuns) {
    Start();
    headless->shell().cursor_calls.clear();
    ShowRoute();
    EXPECT_EQ(headless->shell().cursor_calls,
              (std::vector<platform::Cursor>{platform::Cursor::wait, platform::Cursor::arrow}));
    EXPECT_EQ(headless->shell().cursor, platform::Cursor::arrow);
}

TEST_F(ScreensInProcessTest, RotationSwitchesTheLayout) {
    Start();
    ShowRoute();
    ASSERT_TRUE(HasLine(headless->debug().lines(), "command: SET_SCREEN_STATUS(searchresult)"));
    const platform::Canvas565 portrait = Surface();
    ASSERT_EQ(portrait.width, 480);
    const int portraitText = DarkPixels(portrait);
    ASSERT_GT(portraitText, 1000);

    std::size_t mark = headless->debug().lines().size();
    headless->motion_sensor().turn(90);
    RunSubwayFor(*headless, 500);
    std::vector<std::string> trace = TraceSince(mark);
    EXPECT_TRUE(HasLine(trace, "event: SUBWAY SET_PHONE_VIEW_MODE 90")) << ::testing::PrintToString(trace);
    EXPECT_TRUE(HasLine(trace, "command: SET_FLASH_CANVAS_MODE(90)"));
    EXPECT_TRUE(HasLine(trace, "event: SUBWAY VIEW_MODE_COMPLETED"));
    const platform::Canvas565 landscape = Surface();
    EXPECT_NE(landscape.height, portrait.height);
    // The turned view shows the result's text too, smaller by the landscape layout's scale.
    const int landscapeText = DarkPixels(landscape);
    EXPECT_GT(landscapeText * 3, portraitText);
    std::filesystem::create_directories(kArtefactFolder);
    std::string error;
    EXPECT_TRUE(platform::write_png(landscape, kArtefactFolder / "subway-route-landscape.png", &error)) << error;

    mark = headless->debug().lines().size();
    headless->motion_sensor().turn(0);
    RunSubwayFor(*headless, 500);
    trace = TraceSince(mark);
    EXPECT_TRUE(HasLine(trace, "command: SET_FLASH_CANVAS_MODE(0)")) << ::testing::PrintToString(trace);
    EXPECT_TRUE(HasLine(trace, "event: SUBWAY VIEW_MODE_COMPLETED"));
    // Upright again: the canvas the content had before it turned, with no strip below it.
    const platform::Canvas565 upright = Surface();
    EXPECT_EQ(upright.width, portrait.width);
    EXPECT_EQ(upright.height, portrait.height);
}

// A screen shown while the phone is turned gets no soft keys then; turned back upright, the
// content names its screen again and the bar is that screen's, not the one shown before turning.
TEST_F(ScreensInProcessTest, TurnedBackUprightTheSoftKeysAreThoseOfTheScreenShownNow) {
    Start();
    ShowRoute();
    ASSERT_NE(headless->shell().current_bar(), nullptr);
    const std::uint32_t routeBar = headless->shell().current_bar()->resource_id;
    headless->motion_sensor().turn(90);
    RunSubwayFor(*headless, 500);
    ASSERT_EQ(headless->shell().current_bar(), nullptr);
    // The route screen's "완료" soft key event, which brings back the station entry.
    const std::size_t mark = headless->debug().lines().size();
    app->Host()->SendSubwayEvent(u"COMPLETE");
    RunSubwayFor(*headless, 300);
    ASSERT_TRUE(HasLine(TraceSince(mark), "command: SET_SCREEN_STATUS(findstation)"))
        << ::testing::PrintToString(TraceSince(mark));
    EXPECT_EQ(headless->shell().current_bar(), nullptr);

    headless->motion_sensor().turn(0);
    RunSubwayFor(*headless, 500);
    ASSERT_NE(headless->shell().current_bar(), nullptr);
    EXPECT_EQ(headless->shell().current_bar()->resource_id, MenuBarLayoutForScreen(u"findstation").resourceId);
    EXPECT_NE(headless->shell().current_bar()->resource_id, routeBar);
}

// Every screen, upright and turned, with the longest station names of each city, kept as test
// artefacts (test-artefacts/screens/CITY-NN-SCREEN-{portrait,landscape}.png) for a person to
// look at: the labels must fit or be cut with "…". Each screen must draw text in both
// orientations.
// The row of a change onto the capital's line 9 express at 김포공항 says that the train boarded is
// the express, as the list says of every express ride; a change there onto the line's local train,
// or elsewhere onto a line without an express, names only the line.
struct ChangeRow {
    const char16_t* start;
    const char16_t* arrival;
    const char* change;  // the change's row, up to "환승"
};

class ChangeRowTest : public ScreensInProcessTest, public ::testing::WithParamInterface<ChangeRow> {};

TEST_P(ChangeRowTest, TheRowOfAChangeOntoTheExpressSaysExpress) {
    std::vector<std::string> changes;
    for (const std::string& row : ChangeRowsOfRoute(GetParam().start, GetParam().arrival))
        changes.push_back(row.substr(0, row.find(" 환승") + std::string(" 환승").size()));
    EXPECT_EQ(changes, std::vector<std::string>{GetParam().change});
}

INSTANTIATE_TEST_SUITE_P(Routes, ChangeRowTest,
                         ::testing::Values(ChangeRow{u"송정", u"고속터미널", "⇄ 김포공항 (9호선 급행) 환승"},
                                           ChangeRow{u"송정", u"공항시장", "⇄ 김포공항 (9호선) 환승"},
                                           ChangeRow{u"송정", u"서울역", "⇄ 신길 (1호선) 환승"},
                                           ChangeRow{u"강남", u"서울역", "⇄ 사당 (4호선) 환승"}));

// The row of a change names the car and door that the transfer guide (data/cities/sources) gives
// for the direction of the train the route rides into the station, whether the line 9 express or
// the local brings it: 김포공항 -> 시청 rides the express from 염창 into 당산 towards 국회의사당, as
// 신목동 -> 시청 rides the local from 선유도, and both alight at the guide's 6-4 for that direction
// (the express's far neighbour 여의도 once counted as a station the train came from, so the
// express rides showed the other direction's row: 1-1 here). A train of the other direction
// alights elsewhere (개화 -> 송정), and a branch train that ends at the station runs in no
// direction of the guide and shows none (도림천 -> 영등포 at 신도림).
struct DoorRow {
    const char16_t* start;
    const char16_t* arrival;
    const char* change;  // the change's row, up to "환승"
    const char* door;    // what the row shows after "빠른 환승 ", or "" for no hint
};

class DoorRowTest : public ScreensInProcessTest, public ::testing::WithParamInterface<DoorRow> {};

TEST_P(DoorRowTest, TheRowOfAChangeShowsTheGuidesDoorForTheTrainRidden) {
    std::vector<std::string> changes;
    for (const std::string& row : ChangeRowsOfRoute(GetParam().start, GetParam().arrival)) {
        const std::size_t transfer = row.find(" 환승");
        const std::size_t door = row.find(" · 빠른 환승 ");
        changes.push_back(row.substr(0, transfer + std::string(" 환승").size()) + " | " +
                          (door == std::string::npos ? "" : row.substr(door + std::string(" · 빠른 환승 ").size())));
    }
    EXPECT_EQ(changes, std::vector<std::string>{std::string(GetParam().change) + " | " + GetParam().door});
}

INSTANTIATE_TEST_SUITE_P(Routes, DoorRowTest,
                         ::testing::Values(DoorRow{u"김포공항", u"시청", "⇄ 당산 (2호선) 환승", "6-4"},
                                           DoorRow{u"신목동", u"시청", "⇄ 당산 (2호선) 환승", "6-4"},
                                           DoorRow{u"가양", u"송정", "⇄ 김포공항 (5호선) 환승", "2-4"},
                                           DoorRow{u"공항시장", u"송정", "⇄ 김포공항 (5호선) 환승", "2-4"},
                                           DoorRow{u"개화", u"송정", "⇄ 김포공항 (5호선) 환승", "6-4"},
                                           DoorRow{u"여의도", u"용산", "⇄ 노량진 (1호선) 환승", "2-3"},
                                           DoorRow{u"샛강", u"용산", "⇄ 노량진 (1호선) 환승", "2-3"},
                                           DoorRow{u"동작", u"대방", "⇄ 노량진 (1호선) 환승", "5-2"},
                                           DoorRow{u"흑석", u"대방", "⇄ 노량진 (1호선) 환승", "5-2"},
                                           DoorRow{u"신논현", u"반포", "⇄ 고속터미널 (7호선) 환승", "5-1"},
                                           DoorRow{u"사평", u"반포", "⇄ 고속터미널 (7호선) 환승", "5-1"},
                                           DoorRow{u"도림천", u"영등포", "⇄ 신도림 (1호선) 환승", ""}));

TEST_F(ScreensInProcessTest, EveryScreenWithTheLongestNamesOfEachCity) {
    struct City {
        const char* file;
        int y;  // of its button on the city choice
        const char16_t* start;
        const char16_t* arrival;
    };
    const City cities[] = {
        {"busan", 146, u"국제금융센터.부산은행", u"경성대.부경대"},
        {"daegu", 242, u"수성알파시티", u"서부정류장"},
        {"daejeon", 338, u"서대전네거리", u"월드컵경기장"},
        {"gwangju", 434, u"김대중컨벤션센터", u"학동증심사입구"},
        {"capital", 530, u"동대문역사문화공원", u"디지털미디어시티"},
    };
    Start();
    const std::filesystem::path shots = kArtefactFolder / "screens";
    std::filesystem::create_directories(shots);
    int shot = 0;
    std::string city;
    const auto both = [&](const std::string& screen) {
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "%s-%02d-", city.c_str(), shot++);
        const platform::Canvas565 upright = Surface();
        EXPECT_GT(DarkPixels(upright), 200) << prefix << screen;
        std::string error;
        EXPECT_TRUE(platform::write_png(upright, shots / (prefix + screen + "-portrait.png"), &error)) << error;
        headless->motion_sensor().turn(90);
        RunSubwayFor(*headless, 500);
        const platform::Canvas565 turned = Surface();
        EXPECT_GT(DarkPixels(turned), 200) << prefix << screen;
        EXPECT_TRUE(platform::write_png(turned, shots / (prefix + screen + "-landscape.png"), &error)) << error;
        headless->motion_sensor().turn(0);
        RunSubwayFor(*headless, 500);
    };
    const auto take = [&](const char16_t* name) {
        TapAt(kQueryFieldX, kQueryFieldY);
        headless->edit().type(name);
        RunSubwayFor(*headless, 200);
        TapAt(kRouteButtonX, kRouteButtonY);
    };
    const auto key = [&](std::uint32_t which) {
        const platform::MenuBarSpec* bar = headless->shell().current_bar();
        ASSERT_NE(bar, nullptr);
        const platform::SoftKey& k = which == 1 ? bar->left : bar->right;
        headless->windows().send_message(app->MainWindow(), platform::WM_COMMAND, k.command, 0);
        RunSubwayFor(*headless, 300);
    };
    for (const City& c : cities) {
        city = c.file;
        shot = 0;
        if (city == "busan") both("city");
        TapAt(240, c.y);
        take(c.start);
        take(c.arrival);
        both("route-list");
        key(1);
        both("route-diagram");
        key(2);
        both("route-menu");
        key(1);
        key(1);
        TapAt(kAlarmButtonX, kAlarmButtonY);
        both("alarm-time");
        TapAt(240, 102);
        both("alarm-touch");
        TapAt(394, 102);
        both("alarm-bell");
        key(2);
        TapAt(kRouteButtonX, kRouteButtonY);
        both("station");
        TapAt(kInfoButtonX, kInfoButtonY);
        both("info-gates");
        TapAt(86, 602);
        both("info-time");
        TapAt(kRouteButtonX, kRouteButtonY);
        TapAt(kRecentButtonX, kRecentButtonY);
        both("recent");
        TapAt(kRouteButtonX, kRouteButtonY);
        key(2);
        if (city == "busan") {
            TapAt(kSettingsButtonX, kSettingsButtonY);
            both("settings");
            key(2);
        }
    }
}

class ScreensProcessTest : public ::testing::Test {
protected:
    ProcessResult RunProgram(const std::string& events, const std::filesystem::path& dataDir = {},
                             const std::string& content = "V_Tramwise.kpx") {
        return RunHeadlessProgram(work.path(), events, dataDir, content);
    }

    // The ids of the clock's alarms in the data folder's registry, and its "Changed" counter; with
    // `lastName`, the name of the alarm of the highest id.
    static std::vector<std::u16string> ClockAlarms(const std::filesystem::path& dataDir, std::uint32_t* changed,
                                                   std::u16string* lastName = nullptr) {
        std::string error;
        std::unique_ptr<platform::SqliteRegistryStore> registry =
            platform::SqliteRegistryStore::open(dataDir / "registry.sqlite", &error);
        EXPECT_NE(registry, nullptr) << error;
        std::vector<std::u16string> ids;
        if (registry == nullptr) return ids;
        std::u16string name;
        for (std::uint32_t i = 0;
             registry->subkey_at(platform::HKEY_CURRENT_USER, kClockAlarmStoreKey, i, &name) == platform::ERROR_SUCCESS;
             ++i) {
            ids.push_back(name);
        }
        platform::RegistryValue value;
        *changed = 0;
        if (registry->get_value(platform::HKEY_CURRENT_USER, kClockAlarmStoreKey, kClockAlarmChangedValue, &value) ==
                platform::ERROR_SUCCESS &&
            value.data.size() >= 4) {
            *changed = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                       static_cast<std::uint32_t>(value.data[3]) << 24;
        }
        std::sort(ids.begin(), ids.end());
        if (lastName != nullptr && !ids.empty() &&
            registry->get_value(platform::HKEY_CURRENT_USER, std::u16string(kClockAlarmStoreKey) + u"\\" + ids.back(),
                                u"Name", &value) == platform::ERROR_SUCCESS) {
            // REG_SZ: UTF-16 with its terminating zero.
            lastName->clear();
            for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
                const char16_t c = static_cast<char16_t>(value.data[i] | value.data[i + 1] << 8);
                if (c == 0) break;
                lastName->push_back(c);
            }
        }
        return ids;
    }

    TempFolder work;
};

// Route, alarm screen, "알람 설정": the settings reach the program and the alarm its clock's store
// (after the two standing 09:00 alarms an empty store is given); a second run with the same data
// folder finds it there and, as it has not rung, sets it again in its own record.
TEST_F(ScreensProcessTest, AnAlarmSetPersistsInTheClocksStoreAcrossARestart) {
    const std::string events =
        Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kRowX, kFirstRowY), Tap(kRowX, kFirstRowY + kRowStep),
                Tap(kRouteButtonX, kRouteButtonY), "{\"type\": \"Wait\"}", Tap(kAlarmButtonX, kAlarmButtonY),
                Tap(kAlarmConfirmX, kAlarmConfirmY)});
    const std::filesystem::path data = work.path() / "data";
    const ProcessResult first = RunProgram(events, data);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::vector<std::string> trace = Lines(first.out);
    // The program's tap of the numeric field lands on the hour field: the number pad comes up.
    const auto numeric = std::find(trace.begin(), trace.end(), "command: SET_SCREEN_STATUS(arrivalalarm_numeric)");
    ASSERT_NE(numeric, trace.end()) << first.out;
    EXPECT_NE(std::find(numeric, trace.end(), "input panel: mode 4"), trace.end()) << first.out;
    ASSERT_TRUE(HasLine(trace, "command: SET_ARRIVAL_ALARM()")) << first.out;

    std::uint32_t changed = 0;
    std::u16string name;
    const std::vector<std::u16string> once = ClockAlarms(data, &changed, &name);
    EXPECT_EQ(once, (std::vector<std::u16string>{u"1048577", u"1048578", u"1048579"}));
    EXPECT_EQ(changed, 1u);
    // The title the content wrote through the data interface: the arrival and "도착".
    const std::vector<std::string> query = LastCommand(trace, "SEARCH_PATH");
    ASSERT_EQ(query.size(), 3u);
    EXPECT_EQ(platform::utf16_to_utf8(name), query[2] + " 도착");

    const ProcessResult second = RunProgram(events, data);
    ASSERT_EQ(second.status, 0) << second.err;
    const std::vector<std::u16string> twice = ClockAlarms(data, &changed);
    EXPECT_EQ(twice, (std::vector<std::u16string>{u"1048577", u"1048578", u"1048579"}));
    EXPECT_EQ(changed, 2u);
}

// The alarm screen proposes the arrival, now plus the route's minutes, on the 12-hour clock: the
// noon hour is 오후 12, the midnight hour 오전 12, the hour after noon 오후 1, the one before it
// 오전 11. The virtual clock starts where the proposal lands on the time wanted; the alarm set
// shows it in its message.
TEST_F(ScreensProcessTest, TheProposedAlarmTimeNamesTheHalfOfTheDayAroundNoonAndMidnight) {
    const std::string events =
        Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kRowX, kFirstRowY), Tap(kRowX, kFirstRowY + kRowStep),
                Tap(kRouteButtonX, kRouteButtonY), "{\"type\": \"Wait\"}", Tap(kAlarmButtonX, kAlarmButtonY),
                Tap(kAlarmConfirmX, kAlarmConfirmY)});
    // "신도림 도착 (20분 뒤)": the route's minutes.
    const auto routeMinutes = [](const std::vector<std::string>& trace) {
        const std::vector<std::string> alarms = Traced(trace, "<Trace> alarm: ");
        const std::size_t open = alarms.empty() ? std::string::npos : alarms.back().rfind('(');
        return open == std::string::npos ? -1 : std::atoi(alarms.back().c_str() + open + 1);
    };
    const ProcessResult first = RunProgram(events);
    ASSERT_EQ(first.status, 0) << first.err;
    const int minutes = routeMinutes(Lines(first.out));
    ASSERT_TRUE(minutes > 0 && minutes < 24 * 60) << first.out;

    struct Case {
        int hour, minute;  // the proposal wanted, on the 24-hour clock
        const char* shown;
    };
    // The proposal past midnight is of a time of day already gone today: it rings tomorrow.
    const Case cases[] = {
        {12, 5, "오후 12:05"}, {0, 5, "내일 오전 12:05"}, {13, 0, "오후 1:00"}, {11, 59, "오전 11:59"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const int start = ((c.hour * 60 + c.minute - minutes) % (24 * 60) + 24 * 60) % (24 * 60);
        char startTime[32];
        std::snprintf(startTime, sizeof startTime, "2024-01-02T%02d:%02d", start / 60, start % 60);
        const ProcessResult run =
            RunHeadlessProgram(work.path(), events, {}, "V_Tramwise.kpx", {"--start-time", startTime});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> trace = Lines(run.out);
        ASSERT_EQ(routeMinutes(trace), minutes) << run.out;
        const std::vector<std::string> messages = Traced(trace, "<Trace> message: ");
        EXPECT_NE(std::find(messages.begin(), messages.end(), std::string("알람을 맞췄습니다: ") + c.shown),
                  messages.end())
            << startTime << "\n"
            << run.out;
    }
}

// The rotation switch turned off on the settings screen is kept in the data folder: the next run
// with the same folder shows the settings screen as the first run left it, and a run with a
// folder of its own shows the switch on again.
TEST_F(ScreensProcessTest, TheRotationSwitchStaysOffAcrossARestart) {
    const std::string openSettings = Tap(kSettingsButtonX, kSettingsButtonY);
    const std::filesystem::path data = work.path() / "data";
    // The switch's face: the label of the rotation row's control.
    const auto rotationSwitch = [&](int frame) {
        platform::CanvasBuffer565 shot;
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", frame);
        EXPECT_TRUE(platform::read_png(work.path() / "shots" / name, &shot)) << name;
        std::vector<std::uint16_t> face;
        const platform::Canvas565& c = shot.canvas();
        for (int y = kRotationValueY - 24; y < kRotationValueY + 24 && y < c.height; ++y) {
            for (int x = kRotationValueX - 108; x < kRotationValueX + 108 && x < c.width; ++x) {
                face.push_back(shot.at(x, y));
            }
        }
        return face;
    };

    const ProcessResult first = RunProgram(Events({openSettings, Tap(kRotationValueX, kRotationValueY)}), data);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(HasLine(Lines(first.out), "command: SET_SCREEN_STATUS(info)")) << first.out;
    const std::vector<std::uint16_t> on = rotationSwitch(0), off = rotationSwitch(1);
    ASSERT_FALSE(on.empty());
    ASSERT_NE(on, off);
    EXPECT_TRUE(std::filesystem::exists(data / "Tramwise_settings.dat"));

    const ProcessResult second = RunProgram(Events({openSettings}), data);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(rotationSwitch(0), off);

    const ProcessResult fresh = RunProgram(Events({openSettings}));
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(rotationSwitch(0), on);
}

// The QVGA content at half size: the program's tap of the alarm's numeric field (at its own QVGA
// point) lands on the hour field, so the number pad comes up, and the alarm is set.
TEST_F(ScreensProcessTest, TheHalfSizeContentsAlarmTakesTheProgramsKeypadTap) {
    const auto half = [](int x, int y) { return Tap(x / 2, y / 2); };
    const ProcessResult run = RunProgram(
        Events({half(kCapitalAreaX, kCapitalAreaY), half(kRowX, kFirstRowY), half(kRowX, kFirstRowY + kRowStep),
                half(kRouteButtonX, kRouteButtonY), "{\"type\": \"Wait\"}", half(kAlarmButtonX, kAlarmButtonY),
                half(kAlarmConfirmX, kAlarmConfirmY)}),
        {}, "QV_Tramwise.kpx");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = Lines(run.out);
    const auto numeric = std::find(trace.begin(), trace.end(), "command: SET_SCREEN_STATUS(arrivalalarm_numeric)");
    ASSERT_NE(numeric, trace.end()) << run.out;
    EXPECT_NE(std::find(numeric, trace.end(), "input panel: mode 4"), trace.end()) << run.out;
    EXPECT_TRUE(HasLine(trace, "command: SET_ARRIVAL_ALARM()"));
}

// A typed name the network does not know: the content asks for the station of that name, is
// told none (an empty answer) and says so on the station entry instead of asking for a route (the screen is kept as an artefact).
TEST_F(ScreensProcessTest, AnUnknownStationGetsTheContentsMessage) {
    const ProcessResult run =
        RunProgram(Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kRowX, kFirstRowY), Tap(kQueryFieldX, kQueryFieldY),
                           Type({"없는역"}), Tap(kRouteButtonX, kRouteButtonY)}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = Lines(run.out);
    // What reached the field, the typed name, is what the station search was last asked for.
    const std::string searched = "command: SEARCH_STATIONS(서울^100^";
    std::string typed;
    for (const std::string& line : trace) {
        if (line.rfind(searched, 0) == 0 && line.size() > searched.size() + 1) {
            typed = line.substr(searched.size(), line.size() - searched.size() - 1);
        }
    }
    ASSERT_EQ(typed, "없는역") << run.out;
    EXPECT_TRUE(HasLine(trace, "command: EXIST_STATION(" + typed + ") -> ")) << run.out;
    EXPECT_FALSE(StartsAnyLine(trace, "command: SEARCH_PATH("));
    const std::filesystem::path last = work.path() / "shots" / "frame-0004.png";
    ASSERT_TRUE(std::filesystem::exists(last));
    std::filesystem::create_directories(kArtefactFolder);
    std::filesystem::copy_file(last, kArtefactFolder / "subway-unknown-station.png",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

namespace {

// The number a data read of the trace answered last ("data: PATH = 231").
int LastNumberRead(const std::vector<std::string>& trace, const std::string& path) {
    int value = -1;
    const std::string prefix = "data: " + path + " = ";
    for (const std::string& line : trace) {
        if (line.rfind(prefix, 0) == 0) value = std::stoi(line.substr(prefix.size()));
    }
    return value;
}

// The UTF-8 characters of `text`, one string each.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// A route in each search mode: the route screen, the alarm's proposal and the recent searches all
// show the trip's minutes (the shortest-distance search's path times come in tenths of a minute)
// and count its stations alike. 김포공항 to 고속터미널 in least time rides the line 9 express: the
// stations it passes are counted but folded, not listed as stops. 가양 to 사평 rides the express
// past 사평 to 신논현 and back one stop: 사평 is passed and the arrival, and the arrival keeps the
// trip's minutes and distance.
TEST_F(ScreensProcessTest, EveryScreenShowsARoutesMinutesAndStationsAlike) {
    struct Case {
        const char* start;
        const char* arrival;
        int modePresses;  // from least time: 1 fewest transfers, 2 shortest distance
        int tenthsPerMinute;
        bool express;
    };
    const Case cases[] = {
        {"서울역", "강남", 0, 1, false},
        {"서울역", "강남", 2, 10, false},
        {"김포공항", "고속터미널", 0, 1, true},
        {"가양", "사평", 0, 1, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> steps = {Tap(kCapitalAreaX, kCapitalAreaY), TakeTypedStation(c.start),
                                          TakeTypedStation(c.arrival)};
        for (int i = 0; i < c.modePresses; ++i) steps.push_back(Tap(kRouteModeX, kRouteModeY));
        steps.push_back(Tap(kAlarmButtonX, kAlarmButtonY));
        steps.push_back(SoftKey("F2"));                      // the alarm's "취소": back to the route
        steps.push_back(Tap(kRouteButtonX, kRouteButtonY));  // "돌아가기"
        steps.push_back(Tap(kRecentButtonX, kRecentButtonY));
        const ProcessResult run = RunProgram(Events(steps));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> trace = Lines(run.out);
        const std::string label =
            std::string(c.start) + " -> " + c.arrival + " mode presses " + std::to_string(c.modePresses);

        int stations = 0;
        const std::string counting = "count: SubwayClass.ShortestPath_F = ";
        for (const std::string& line : trace) {
            if (line.rfind(counting, 0) == 0) stations = std::stoi(line.substr(counting.size()));
        }
        ASSERT_GT(stations, 1) << label;
        const int lastTime =
            LastNumberRead(trace, "SubwayClass.ShortestPath_F." + std::to_string(stations) + ".pass_time");
        ASSERT_GT(lastTime, 0) << label;
        EXPECT_GT(LastNumberRead(trace, "SubwayClass.ShortestPath_F." + std::to_string(stations) + ".distance"), 0)
            << label;
        const int minutes = (lastTime + c.tenthsPerMinute - 1) / c.tenthsPerMinute;
        const std::string counted = std::to_string(stations - 1) + "개 역";

        const std::vector<std::string> routes = Traced(trace, "<Trace> route: ");
        ASSERT_FALSE(routes.empty()) << label << run.out;
        EXPECT_EQ(routes.back().rfind(counted + " · " + std::to_string(minutes) + "분 ·", 0), 0u)
            << label << ": " << routes.back();
        const bool folded = routes.back().find("급행 통과 0") == std::string::npos;
        EXPECT_EQ(folded, c.express) << label << ": " << routes.back();

        const std::vector<std::string> alarms = Traced(trace, "<Trace> alarm: ");
        ASSERT_FALSE(alarms.empty()) << label;
        EXPECT_NE(alarms.back().find("(" + std::to_string(minutes) + "분 뒤)"), std::string::npos) << alarms.back();
        KeepArtefact(work.path(), std::string("subway-route-") + (c.express ? "express" : "minutes") + "-" +
                                      std::to_string(c.modePresses) + ".png");

        const std::vector<std::string> recent = Traced(trace, "<Trace> recent: ");
        const std::string row =
            std::string(c.start) + " ⇒ " + c.arrival + " " + std::to_string(minutes) + "분 · " + counted;
        EXPECT_NE(std::find(recent.begin(), recent.end(), row), recent.end())
            << label << ": " << ::testing::PrintToString(recent);
    }
}

// Least time makes no change that saves no minute on the screen: where fewest transfers shows the
// same minutes with fewer changes, least time shows that route's minutes and changes too.
TEST_F(ScreensProcessTest, LeastTimeMakesNoChangeThatSavesNoShownMinute) {
    struct Case {
        const char* start;
        const char* arrival;
        const char* shown;  // minutes and changes, as the route screen says them
    };
    const Case cases[] = {{"장승배기", "화정", "74분 · 환승 1회"}, {"공항화물청사", "상도", "88분 · 환승 2회"}};
    for (const Case& c : cases) {
        const ProcessResult run = RunProgram(Events({Tap(kCapitalAreaX, kCapitalAreaY), TakeTypedStation(c.start),
                                                     TakeTypedStation(c.arrival), Tap(kRouteModeX, kRouteModeY)}));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> routes = Traced(Lines(run.out), "<Trace> route: ");
        ASSERT_EQ(routes.size(), 2u) << c.start << run.out;  // least time, then fewest transfers
        EXPECT_NE(routes[0].find(c.shown), std::string::npos) << c.start << ": " << routes[0];
        EXPECT_EQ(routes[0], routes[1]) << c.start;
    }
}

// A typed name that is no station is refused where it is typed: the slot stays free (a second
// "경로 검색" says the same, not that a station is missing), and no route is asked for.
TEST_F(ScreensProcessTest, ANameThatIsNoStationIsRefusedWhereItIsTyped) {
    const ProcessResult run = RunProgram(
        Events({Tap(kCapitalAreaX, kCapitalAreaY), TakeTypedStation("없는역"), Tap(kRouteButtonX, kRouteButtonY)}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = Lines(run.out);
    EXPECT_TRUE(HasLine(trace, "command: EXIST_STATION(없는역) -> ")) << run.out;
    const std::vector<std::string> messages = Traced(trace, "<Trace> message: ");
    EXPECT_EQ(messages, (std::vector<std::string>{"'없는역' 역을 찾을 수 없습니다", "'없는역' 역을 찾을 수 없습니다"}));
    EXPECT_FALSE(StartsAnyLine(trace, "command: ADD_RECENT_SEARCH("));
    EXPECT_FALSE(StartsAnyLine(trace, "command: SEARCH_PATH("));
    KeepArtefact(work.path(), "subway-no-station-typed.png");
}

// "역 정보" asks for a station when none is chosen, instead of opening one of the list; with a
// station chosen it opens that one, and the archive, which holds no invented information, has
// nothing for 강남: the screen says so.
TEST_F(ScreensProcessTest, StationInformationIsOfTheChosenStationAndNeverInvented) {
    const ProcessResult none = RunProgram(Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kInfoButtonX, kInfoButtonY)}));
    ASSERT_EQ(none.status, 0) << none.err;
    std::vector<std::string> trace = Lines(none.out);
    EXPECT_FALSE(StartsAnyLine(trace, "command: GET_GATE_INFO(")) << none.out;
    EXPECT_EQ(Traced(trace, "<Trace> message: "), (std::vector<std::string>{"정보를 볼 역을 먼저 고르세요"}));

    const ProcessResult chosen =
        RunProgram(Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kQueryFieldX, kQueryFieldY), Type({"강남"}),
                           Tap(kRowX, kFirstRowY), Tap(kInfoButtonX, kInfoButtonY)}));
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    trace = Lines(chosen.out);
    EXPECT_TRUE(HasLine(trace, "command: GET_GATE_INFO(강남)")) << chosen.out;
    EXPECT_TRUE(HasLine(trace, "count: SubwayClass.StationInfo_F = 0")) << chosen.out;
    KeepArtefact(work.path(), "subway-station-info-none.png");

    std::ifstream archive(kBuiltProgramFolder / "StationInfo.zip", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(archive)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find("[예시]"), std::string::npos);
}

// The query field: characters past its 20 stop and the text stays; a character typed at once
// after the tap that opened the field is kept.
TEST_F(ScreensProcessTest, TheQueryFieldKeepsWhatWasTyped) {
    const std::string twenty = "가나다라마바사아자차카타파하가나다라마바";
    struct Case {
        std::vector<std::string> typing;  // each a step of its own
        bool waitAfterTap;
        std::string searched;  // the last query searched
    };
    const Case cases[] = {
        {{twenty + "사아자", "차", "카"}, true, twenty},
        {{"서울역"}, false, "서울역"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> steps = {
            Tap(kCapitalAreaX, kCapitalAreaY),
            c.waitAfterTap ? Tap(kQueryFieldX, kQueryFieldY) : TapNoWait(kQueryFieldX, kQueryFieldY)};
        for (const std::string& typed : c.typing) steps.push_back(Type(Characters(typed)));
        const ProcessResult run = RunProgram(Events(steps));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> query = LastCommand(Lines(run.out), "SEARCH_STATIONS");
        ASSERT_EQ(query.size(), 3u) << run.out;
        EXPECT_EQ(query[2], c.searched) << run.out;
    }
}

// Each soft key does what its label says: on the city choice "경로검색" opens the station entry;
// on the route "메뉴" opens the pop-up menu, which any soft key closes, and "노선도" shows the
// line diagram; on the recent searches "노선도" shows the newest route on the line diagram.
TEST_F(ScreensProcessTest, EachSoftKeyDoesWhatItsLabelSays) {
    const std::string route =
        Tap(kCapitalAreaX, kCapitalAreaY) + ", " + TakeTypedStation("서울역") + ", " + TakeTypedStation("강남");
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::vector<std::string> after;  // in this order, after the last route shown (or from the start)
    };
    const Case cases[] = {
        {"city 경로검색", {SoftKey("F1")}, {"command: SET_SCREEN_STATUS(findstation)"}},
        {"route 메뉴", {route, SoftKey("F2")}, {"command: MENU_POPUP_ON()"}},
        {"route 메뉴 closed by a soft key",
         {route, SoftKey("F2"), SoftKey("F1")},
         {"command: MENU_POPUP_ON()", "event: SUBWAY CUBIC_CLICK", "command: MENU_POPUP_OFF()"}},
        {"route 노선도", {route, SoftKey("F1")}, {"command: SET_SCREEN_STATUS(searchresultmap)"}},
        {"recent 노선도",
         {route, Tap(kRouteButtonX, kRouteButtonY), Tap(kRecentButtonX, kRecentButtonY), SoftKey("F2")},
         {"command: SET_SCREEN_STATUS(recentsearch)", "command: SEARCH_PATH(mintime^서울역^강남)",
          "command: SET_SCREEN_STATUS(searchresultmap)"}},
    };
    for (const Case& c : cases) {
        const ProcessResult run = RunProgram(Events(c.steps));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> trace = Lines(run.out);
        auto at = trace.begin();
        for (const std::string& expected : c.after) {
            at = std::find(at, trace.end(), expected);
            ASSERT_NE(at, trace.end()) << c.what << ": " << expected << "\n" << run.out;
        }
        // A popup that shows changes no screen: the route stays.
        if (std::string(c.what) == "route 메뉴") {
            EXPECT_FALSE(StartsAnyLine(std::vector<std::string>(at, trace.end()), "command: SET_SCREEN_STATUS("));
            KeepArtefact(work.path(), "subway-route-menu.png");
        }
    }
}

}  // namespace
