// The route finder's screens played by the engine: the content description and scripts as the
// build reads them, with a stand-in for the program (its commands, its data interface and its
// event broadcasters, written in script on the root timeline, where they come before the
// engine's own objects of those names) and a driver script that presses the screens' buttons and
// traces what they show. The clips, text fields and buttons are the real ones, so a control the
// scripts name but the description lacks shows up here.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "content_builder.h"
#include "movie_description.h"
#include "player/player.h"
#include "support/content_player.h"

namespace {

namespace fs = std::filesystem;

// The program as the screens see it. Commands are traced as "command NAME ARG" (touch effects only
// when `traceTouch` is set); data-interface writes as "write PATH FIELDS VALUES".
const char kProgram[] = R"(
var traceTouch = false;
var noRoute = false;
var ringerSilent = false;
var lastArgument = "";
var PXExt = {command: function(name, arg) {
    lastArgument = arg;
    if (name != "PLAY_TOUCH_EFFECT" || traceTouch) trace("command " + name + " " + arg);
    if (name == "EXIST_STATION") return arg == "없는역" ? "" : arg;
    if (name == "GET_NEXT_STATIONS") return "13,임학^1,부개";
    if (name == "EXPRESS_TIMEINFO") return arg.split("^")[2] == "1" ? "" : "weekdayexpress^holidayexpress";
    if (name == "PLAY_BELL") return ringerSilent ? "NO" : "OK";
    if (name == "PLAY_TOUCH_EFFECT") return "OK";
    return "";
}};
var ExtendedEvents = {SUBWAY: {}, SEARCH_PATH_COMPLETED: {}, ALARM_BELL_PLAY_FINISHED: {}, VIBE_BELL_PLAY_FINISHED: {}};
for (var b in ExtendedEvents) AsBroadcaster.initialize(ExtendedEvents[b]);
function send(what, value) {
    ExtendedEvents.SUBWAY.broadcastMessage("onEvent", what, value);
}
var stationRows = [];
var names = ["박촌", "부평", "신도림", "임학"];
for (var n = 0; n < names.length; n++) stationRows.push({station_name: names[n], line_number: n == 1 ? "1^13" : "13"});
// 박촌 to 신도림: line 13 to 부평, where the route changes to line 1 (the route's transfer mark).
var routeNames = ["박촌", "임학", "부평시장", "부평", "부개", "신도림"];
var routeRows = [];
for (var q = 0; q < routeNames.length; q++) {
    routeRows.push({station_name: routeNames[q], line_number: q < 3 ? 13 : 1, is_transfer_station: q == 3 ? 1 : 0,
                    pass_time: q * 4, distance: q * 23, fare: 1250, express: q == 3 ? "TRUE" : "FALSE",
                    best_transfer_door: q == 3 ? "1^4^계단 옆" : ""});
}
function pellux_DataInterface(mode, path, fields, types, count, first, op) {
    if (op == "A") {
        trace("write " + path + " " + fields + " " + arguments.slice(7).join("|"));
        return undefined;
    }
    var rows = routeRows;
    if (path.indexOf("ShortestPath_F") >= 0 && noRoute) rows = [];
    if (path.indexOf("StationList_F") >= 0) rows = stationRows;
    if (path.indexOf("StationInfo_F") >= 0) rows = [{name: "첫차", data: "05:30"}, {name: "막차", data: "23:50"}];
    // A station file without a holiday table: the program keeps the items it has read out before.
    if (path.indexOf("StationInfo_F") >= 0 && lastArgument.split("^")[3] == "holiday") rows = [{name: "", data: ""}];
    if (path.indexOf("FavorityList_F") >= 0) rows = [{station_name: "부평", line_number: "1^13"}, {station_name: "", line_number: ""}];
    if (path.indexOf("FavorityList_Type_F") >= 0) rows = [{type: 1}, {type: 2}];
    if (path.indexOf("ShortestPathListInfo_F") >= 0) {
        rows = [{StartingStation: "", ArrivalStation: "", NumberOfStations: 0, Fare: 0, Time: 0},
                {StartingStation: "박촌", ArrivalStation: "신도림", NumberOfStations: 21, Fare: 1200, Time: 29}];
    }
    if (path.indexOf("ArrivedAlarm_F") >= 0) {
        rows = [{snooze: 5, snooze_cnt: 3, volume: 4, bell_mode: 1, sound_index: 1, vib_index: 2}];
    }
    if (path.indexOf("InitInfo_F") >= 0) rows = [{zoom_rate: "2.5", position_x: -890, position_y: -442}];
    if (path.indexOf("DownloadBell_F") >= 0) rows = [{value: 1, text: "종소리"}, {value: 2, text: "새소리"}, {value: 3, text: "기차"}];
    if (path.indexOf(".count") >= 0) return {count: rows.length};
    return rows.slice(0, count);
}
// From the city choice to the route 박촌 -> 신도림 of the capital area.
function findRoute() {
    cityScreen.city4.btn.onRelease();
    stationScreen.row0.btn.onRelease();
    stationScreen.row2.btn.onRelease();
    send("SEARCH_PATH");
    ExtendedEvents.SEARCH_PATH_COMPLETED.broadcastMessage("onEvent");
}
)";

// The program's keyed data store (the data files it keeps for the content), kept by the test across
// players. The host callbacks take the player only, so the store of the playing test is reached
// globally.
struct DataStore {
    std::map<std::string, std::vector<uint8_t>> blobs;
    FakeHost* host = nullptr;
};
DataStore* g_data = nullptr;

void load_data(lqCore*, const char* key, _lqHALFileDataType, uint8_t** out, int32_t* size) {
    auto it = g_data->blobs.find(key);
    if (it == g_data->blobs.end()) return;
    const HostSeam* seam = g_data->host->seam();
    auto* block = static_cast<uint8_t*>(seam->memory_alloc(seam->context, it->second.size() + 1));
    if (!it->second.empty()) std::memcpy(block, it->second.data(), it->second.size());
    *out = block;
    *size = static_cast<int32_t>(it->second.size());
}

void save_data(lqCore*, const char* key, _lqHALFileDataType, const uint8_t* bytes, int32_t size) {
    g_data->blobs[key] = std::vector<uint8_t>(bytes, bytes + size);
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Plays the content with the program's stand-in in front of its scripts and `driver` after them,
// then `more_frames` further frames; the traces from the driver on (those of the start-up are
// dropped).
// With `data` the content is played as the program's V_Tramwise.kpx with that data store; the player
// is closed (and so flushes its shared objects) before the traces come back.
std::vector<std::string> play_screens(const std::string& driver, int more_frames = 0, double scale = 1,
                                      DataStore* data = nullptr) {
    const fs::path folder = fs::path(LUMIQ_BINARY_DIR) / "content_screens_test";
    fs::create_directories(folder);
    const std::string info = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const fs::path program = folder / (info + "_program.as");
    const fs::path drive = folder / (info + "_driver.as");
    std::ofstream(program, std::ios::binary) << kProgram;
    std::ofstream(drive, std::ios::binary) << "trace(\"-- driver\");\n" << driver;

    const fs::path content = fs::path(LUMIQ_SOURCE_DIR) / "content";
    std::string text = read_text(content / "tramwise.movie");
    // The stand-in runs before the first script, the driver after the last.
    const size_t first = text.find("\nscript ");
    EXPECT_NE(first, std::string::npos);
    if (first == std::string::npos) return {};
    text.insert(first + 1, "script " + program.string() + "\n");
    text += "\nscript " + drive.string() + "\n";

    content::MovieDescription movie;
    content::DescriptionError error;
    EXPECT_TRUE(content::parse_movie_description(text, &movie, &error)) << error.line << ": " << error.message;
    content::BuildOptions options;
    options.script_folder = content.string();
    options.scale = scale;
    std::vector<uint8_t> bytes;
    std::string why;
    EXPECT_TRUE(content::build_movie(movie, "tramwise.movie", options, &bytes, &why)) << why;

    struct StoreInUse {
        explicit StoreInUse(DataStore* store) { g_data = store; }
        ~StoreInUse() { g_data = nullptr; }
    } store_in_use(data);
    std::vector<std::string> traces;
    {
        fixture::ContentPlayer player(size_t{32} << 20);
        if (data != nullptr) {
            data->host = &player.host();
            player.player()->callbacks.load_data = load_data;
            player.player()->callbacks.save_data = save_data;
        }
        EXPECT_EQ(player.open(bytes, data != nullptr ? "V_Tramwise.kpx" : nullptr), 0);
        player.step(0);
        for (int i = 0; i < more_frames; ++i) player.step(100);
        traces = player.take_traces();
    }
    std::vector<std::string> out;
    bool driving = false;
    for (const std::string& t : traces) {
        if (driving) out.push_back(t);
        if (t == "-- driver") driving = true;
    }
    EXPECT_TRUE(driving) << "the driver did not run";
    return out;
}

using Lines = std::vector<std::string>;

std::string joined(const Lines& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// Compares as text, one trace a line, so a difference reads as the screens would show it.
#define EXPECT_LINES(actual, expected) EXPECT_EQ(joined(actual), joined(expected))

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The commands of choosing the capital area.
const Lines kCapitalChosen = {"command SET_LOCATION 서울", "command TEXT_LIMIT 20",
                              "command SET_SCREEN_STATUS findstation", "command SEARCH_STATIONS 서울^100^"};

// A route search from 박촌 to 신도림: both stations checked, then the search asked.
Lines route_search(const std::string& mode) {
    return {"command EXIST_STATION 박촌", "command EXIST_STATION 신도림",
            "command SEARCH_PATH " + mode + "^박촌^신도림"};
}

// The commands of findRoute() up to the route screen.
const Lines kRouteFound = kCapitalChosen +
                          Lines{"command ADD_RECENT_SEARCH station^박촌", "command ADD_RECENT_SEARCH station^신도림"} +
                          route_search("mintime") +
                          Lines{"route: 5개 역 · 20분 · 환승 1회 · 급행 통과 0", "command HIDE_SIP ",
                                "command SET_SCREEN_STATUS searchresult"};

TEST(ContentScreens, RouteResultShowsRowsDiagramAndTheThreeModes) {
    const Lines traces = play_screens(R"JS(
findRoute();
trace(routeScreen._visible + " " + routeScreen.summary.text);
var rows = routeScreen.list.text.split("\n");
trace(rows[0]);
trace(rows[3]);
trace(rows[5]);
routeScreen.view.btn.onRelease();
var d = routeScreen.diagram;
trace(routeScreen.list._visible + " " + d._visible + " " + routeScreen.view.label.text);
trace(d.label0.text + " | " + d.label1.text + " | " + d.label2.text + " | " + d.label3._visible);
trace(d.label1._y > d.label0._y && d.label2._y > d.label1._y);
routeScreen.view.btn.onRelease();
trace(routeScreen.list._visible + " " + d._visible);
for (var i = 0; i < 3; i++) {
    routeScreen.mode.btn.onRelease();
    trace(routeScreen.mode.label.text);
}
)JS");
    const Lines expected =
        kRouteFound +
        Lines{"true 최소 시간 · 5개 역 · 20분 · 환승 1회\n11.5km · 1250원",
              "출발 박촌 (인천1호선)",
              "⇄ 부평 (1호선) 환승 · 12분 · 빠른 환승 1-4 계단 옆",
              "도착 신도림 (1호선) · 20분 · 11.5km",
              "command SET_SCREEN_STATUS searchresultmap",
              "false true 경로 상세",
              "출발 박촌 (인천1호선) | 부평 1호선 환승 · 12분 · 빠른 환승 1-4 계단 옆 | 도착 신도림 · 20분 | false",
              "true",
              "command SET_SCREEN_STATUS searchresult",
              "true false"} +
        route_search("mintransfer") + Lines{"최소 환승"} + route_search("distance") + Lines{"최단 거리"} +
        route_search("mintime") + Lines{"최소 시간"};
    EXPECT_LINES(traces, expected);
}

// The content's own messages: a station the network does not know is refused before the search
// is asked; a search the program answers with no stations says there is no route.
TEST(ContentScreens, UnknownStationAndNoRouteShowTheContentsMessage) {
    const Lines traces = play_screens(R"JS(
cityScreen.city4.btn.onRelease();
stationScreen.row0.btn.onRelease();
stationScreen.query.text = "없는역";
stationScreen.routeButton.btn.onRelease();
trace(app.screen + " " + stationScreen.status.text + " " + stationScreen.arrivalSlot.label.text);
stationScreen.query.text = "ㅅㄷㄹ";
app.arrival = "";
stationScreen.arrivalSlot.btn.onRelease();
stationScreen.routeButton.btn.onRelease();
trace(stationScreen.status.text);
noRoute = true;
stationScreen.row2.btn.onRelease();
stationScreen.routeButton.btn.onRelease();
ExtendedEvents.SEARCH_PATH_COMPLETED.broadcastMessage("onEvent");
trace(app.screen + " " + stationScreen.status.text);
// The route the program kept from before runs elsewhere: no route for these stations either.
noRoute = false;
stationScreen.startSlot.btn.onRelease();
stationScreen.row3.btn.onRelease();
stationScreen.routeButton.btn.onRelease();
ExtendedEvents.SEARCH_PATH_COMPLETED.broadcastMessage("onEvent");
trace(app.screen + " " + stationScreen.status.text);
)JS");
    const Lines expected = kCapitalChosen +
                           Lines{"command ADD_RECENT_SEARCH station^박촌",
                                 "command EXIST_STATION 없는역",
                                 "message: '없는역' 역을 찾을 수 없습니다",
                                 "station '없는역' 역을 찾을 수 없습니다 도착: 선택",
                                 "message: 초성으로는 역을 정할 수 없습니다: 목록에서 고르세요",
                                 "초성으로는 역을 정할 수 없습니다: 목록에서 고르세요",
                                 "command ADD_RECENT_SEARCH station^신도림"} +
                           route_search("mintime") +
                           Lines{"message: '박촌'에서 '신도림'까지 가는 경로가 없습니다",
                                 "station '박촌'에서 '신도림'까지 가는 경로가 없습니다",
                                 "command ADD_RECENT_SEARCH station^임학",
                                 "command EXIST_STATION 임학",
                                 "command EXIST_STATION 신도림",
                                 "command SEARCH_PATH mintime^임학^신도림",
                                 "message: '임학'에서 '신도림'까지 가는 경로가 없습니다",
                                 "station '임학'에서 '신도림'까지 가는 경로가 없습니다"};
    EXPECT_LINES(traces, expected);
}

TEST(ContentScreens, StationInformationReadsTimetablesByDirectionAndDay) {
    const Lines traces = play_screens(R"JS(
cityScreen.city4.btn.onRelease();
stationScreen.row1.btn.onRelease();
stationScreen.infoButton.btn.onRelease();
trace(infoScreen.direction._visible + " " + infoScreen.day._visible);
infoScreen.timeTab.btn.onRelease();
trace(infoScreen.direction.label.text + " " + infoScreen.day.label.text + " " + infoScreen.day._visible);
infoScreen.day.btn.onRelease();
trace(infoScreen.list.text);
infoScreen.day.btn.onRelease();
trace(infoScreen.list.text);
infoScreen.expressTab.btn.onRelease();
trace(infoScreen.list.text);
infoScreen.direction.btn.onRelease();
trace(infoScreen.list.text);
)JS");
    const Lines expected =
        kCapitalChosen +
        Lines{
            "command ADD_RECENT_SEARCH station^부평",
            "command GET_NEXT_STATIONS 부평",
            "command HIDE_SIP ",
            "command SET_SCREEN_STATUS info",
            "command GET_GATE_INFO 부평",
            "false false",
            "command GET_TIME_INFO 부평^임학^13^weekday",
            "임학 방면 평일 true",
            "command GET_TIME_INFO 부평^임학^13^saturday",
            "임학 방면 (인천1호선) · 토요일\n첫차: 05:30\n막차: 23:50\n",
            "command GET_TIME_INFO 부평^임학^13^holiday",
            "임학 방면 (인천1호선) · 공휴일\n정보가 없습니다",
            "command EXPRESS_TIMEINFO 부평^임학^13",
            "command GET_TIME_INFO 부평^임학^13^weekdayexpress",
            "command GET_TIME_INFO 부평^임학^13^holidayexpress",
            "임학 방면 (인천1호선) 급행\n[평일]\n첫차: 05:30\n막차: 23:50\n[공휴일]\n첫차: 05:30\n막차: 23:50\n",
            "command EXPRESS_TIMEINFO 부평^부개^1",
            "부개 방면 (1호선) 급행\n정보가 없습니다",
        };
    EXPECT_LINES(traces, expected);
}

// The settings reach the program through the data interface before it is asked to write the
// alarm; a time that is not one is refused on the time page; previews stop when they end or
// when the screen is left.
TEST(ContentScreens, ArrivalAlarmWritesTheSettingsThenSetsTheAlarm) {
    const Lines traces = play_screens(R"JS(
findRoute();
routeScreen.alarm.btn.onRelease();
trace(app.screen + " " + alarmScreen.subject.text + " " + alarmScreen.hour._visible + " " + alarmScreen.volume._visible);
alarmScreen.hour.text = "13";
send("COMPLETE");
trace(alarmScreen.status.text);
alarmScreen.hour.text = "12";
alarmScreen.minute.text = "5";
app.alarm.pm = false;
alarmScreen.ampm.btn.onRelease();
alarmScreen.touchTab.btn.onRelease();
trace(alarmScreen.snooze.value.label.text + " " + alarmScreen.repeat.value.label.text + " "
      + alarmScreen.vibration.value.label.text);
alarmScreen.snooze.value.btn.onRelease();
alarmScreen.vibeTest.btn.onRelease();
ExtendedEvents.VIBE_BELL_PLAY_FINISHED.broadcastMessage("onEvent");
trace(alarmScreen.status.text);
alarmScreen.bellTab.btn.onRelease();
// The vibration's message belongs to the page it was given on.
trace("[" + alarmScreen.status.text + "]");
trace(alarmScreen.bellName.text + " " + alarmScreen.volume.value.label.text);
alarmScreen.nextBell.btn.onRelease();
alarmScreen.playBell.btn.onRelease();
trace(alarmScreen.status.text);
ExtendedEvents.ALARM_BELL_PLAY_FINISHED.broadcastMessage("onEvent");
trace(alarmScreen.status.text);
alarmScreen.playBell.btn.onRelease();
send("COMPLETE");
trace(alarmScreen.status.text);
ringerSilent = true;
alarmScreen.playBell.btn.onRelease();
trace(alarmScreen.status.text);
alarmScreen.playBell.btn.onRelease();
send("CANCEL");
trace(app.screen);
)JS");
    const Lines expected = {
        "alarm 신도림 도착 (20분 뒤) true false",
        "command SET_SCREEN_STATUS arrivalalarm_numeric",
        "message: 알람 시각을 확인하세요 (1~12시, 0~59분)",
        "알람 시각을 확인하세요 (1~12시, 0~59분)",
        "command SET_SCREEN_STATUS arrivalalarm_touch",
        "5분 3회 패턴 3",
        "command PLAY_VIBRATION 3",
        "진동이 끝났습니다",
        "command SET_SCREEN_STATUS arrivalalarm_bell",
        "[]",
        "새소리 음량 4",
        "command PLAY_BELL 3^4",
        "듣는 중: 기차",
        "벨소리가 끝났습니다",
        "command PLAY_BELL 3^4",
        "write SubwayClass.ArrivedAlarm_F title^time^snooze^snooze_cnt^volume^bell_mode^sound_index^vib_index "
        "신도림 도착|PM 12:05|10|3|4|1|3|3",
        "command SET_ARRIVAL_ALARM ",
        "command STOP_BELL ",
        "message: 오후 12:05에 알람이 울립니다",
        "message: 알람을 맞췄습니다: 오후 12:05",
        "알람을 맞췄습니다: 오후 12:05",
        "command PLAY_BELL 3^4",
        "무음·진동 모드이거나 소리 장치가 없어 들을 수 없습니다",
        "command PLAY_BELL 3^4",
        "command HIDE_SIP ",
        "command SET_SCREEN_STATUS searchresult",
        "route",
    };
    // The commands of the way to the route are the route test's.
    Lines tail(traces.begin() + std::min(traces.size(), kRouteFound.size()), traces.end());
    ASSERT_FALSE(tail.empty());
    // The page asks for the alarm kept for its arrival; with none, it proposes the arrival's time.
    EXPECT_EQ(tail[0], "command GET_ARRIVAL_ALARM 신도림 도착");
    tail.erase(tail.begin());
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(tail[0], "alarm: 신도림 도착 (20분 뒤)");
    tail.erase(tail.begin());
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(tail[0], "command SET_SCREEN_STATUS arrivalalarm");
    tail.erase(tail.begin());
    if (!tail.empty() && tail[0] == "command SET_SCREEN_STATUS arrivalalarm_numeric") tail.erase(tail.begin());
    EXPECT_LINES(tail, expected);
}

// The rotation handshake: the content answers with the angle it will show, lays the screens out
// for landscape once the program reports the view turned, and stays upright with rotation off.
TEST(ContentScreens, RotationAnswersTheProgramAndSwitchesTheLayout) {
    const Lines traces = play_screens(R"JS(
function layout() {
    trace(cityScreen._xscale + " " + cityScreen._x + " " + routeScreen._x + " " + routeScreen.diagram._x + " "
          + routeScreen.diagram._visible);
}
send("SET_PHONE_VIEW_MODE", 90);
layout();
send("VIEW_MODE_COMPLETED");
layout();
send("SET_PHONE_VIEW_MODE", 270);
layout();
send("SET_PHONE_VIEW_MODE", 0);
send("VIEW_MODE_COMPLETED");
layout();
cityScreen.settings.btn.onRelease();
settingsScreen.rotation.value.btn.onRelease();
trace(settingsScreen.rotation.value.label.text);
send("SET_PHONE_VIEW_MODE", 90);
layout();
send("COMPLETE");
trace(app.screen);
)JS");
    const Lines expected = {
        "command SET_FLASH_CANVAS_MODE 90",
        "100 0 0 16 false",
        "75 220 16 476 true",
        "command SET_FLASH_CANVAS_MODE 270",
        "75 220 16 476 true",
        "command SET_FLASH_CANVAS_MODE 0",
        // Upright again, the content names its screen for the soft keys.
        "command SET_SCREEN_STATUS main",
        "100 0 0 16 false",
        "command SET_SCREEN_STATUS info",
        "꺼짐",
        "command SET_FLASH_CANVAS_MODE 0",
        "100 0 0 16 false",
        "command SET_SCREEN_STATUS main",
        "city",
    };
    EXPECT_LINES(traces, expected);
}

TEST(ContentScreens, FavouritesShowTheKindsTheProgramGives) {
    const Lines traces = play_screens(R"JS(
cityScreen.city4.btn.onRelease();
stationScreen.recentButton.btn.onRelease();
function rows() {
    var out = recentScreen.kind.label.text + ":";
    for (var i = 0; i < 3; i++) {
        var r = recentScreen["row" + i];
        if (r._visible) out += " " + r.label.text + " (" + r.lines.text + ")";
    }
    trace(out + " " + recentScreen.status.text);
}
rows();
recentScreen.kind.btn.onRelease();
rows();
recentScreen.kind.btn.onRelease();
rows();
recentScreen.row0.btn.onRelease();
)JS");
    const Lines expected = kCapitalChosen + Lines{"recent: 박촌 ⇒ 신도림 29분 · 21개 역",
                                                  "command HIDE_SIP ",
                                                  "command SET_SCREEN_STATUS recentsearch",
                                                  "전체: 부평 (1호선 인천1호선) 박촌 ⇒ 신도림 (29분 · 21개 역) 2건",
                                                  "역: 부평 (1호선 인천1호선) 1건",
                                                  "recent: 박촌 ⇒ 신도림 29분 · 21개 역",
                                                  "경로: 박촌 ⇒ 신도림 (29분 · 21개 역) 1건",
                                                  "command SET_SCREEN_STATUS findstation"} +
                           route_search("mintime");
    EXPECT_LINES(traces, expected);
}

// The query is searched once per text: on onChanged, and on the next frame for text the program's
// edit control puts into the field with no onChanged.
TEST(ContentScreens, QueryTextIsSearchedOnceWhicheverWayItArrives) {
    const Lines traces = play_screens(R"JS(
cityScreen.city4.btn.onRelease();
stationScreen.query.text = "ㅂ";
stationScreen.query.onChanged();
stationScreen.query.onChanged();
stationScreen.query.text = "ㅂㅍ";
)JS",
                                      3);
    const Lines expected =
        kCapitalChosen + Lines{"command SEARCH_STATIONS 서울^100^ㅂ", "command SEARCH_STATIONS 서울^100^ㅂㅍ"};
    EXPECT_LINES(traces, expected);
}

// The soft keys' events reach the screens they belong to: "메뉴" opens the screen's pop-up menu,
// which a soft key ("CUBIC_CLICK" while it shows) closes; leaving the program hands back the map
// settings the program keeps.
TEST(ContentScreens, SoftKeysAndLeavingTheProgram) {
    const Lines traces = play_screens(R"JS(
send("MENU_CLICK");
trace(app.menuOpen + " " + menuPopup.item0.label.text + " " + menuPopup.item1.label.text + " "
      + menuPopup.item2._visible);
menuPopup.item0.btn.onRelease();
trace(app.screen);
send("COMPLETE");
findRoute();
send("GOTO_SEARCH_RESULT_MAP");
trace(app.routeView);
send("GOTO_SEARCH_RESULT_DETAIL");
send("MENU_CLICK");
send("CUBIC_CLICK");
trace(app.menuOpen + " " + app.screen + " " + menuPopup._visible);
send("MENU_CLICK");
menuPopup.item0.btn.onRelease();
trace(app.screen);
send("CANCEL");
send("GOTO_ARRIVAL_STATION_INFO");
trace(app.screen + " " + infoScreen.title.label.text);
send("COMPLETE");
trace(app.screen);
send("COMPLETE");
send("CANCEL");
cityScreen.exit.btn.onRelease();
)JS");
    const Lines expected = Lines{"command MENU_POPUP_ON ",
                                 "true 설정 끝내기 false",
                                 "command MENU_POPUP_OFF ",
                                 "command SET_SCREEN_STATUS info",
                                 "settings",
                                 "command SET_SCREEN_STATUS main"} +
                           kRouteFound +
                           Lines{"command SET_SCREEN_STATUS searchresultmap",
                                 "diagram",
                                 "command SET_SCREEN_STATUS searchresult",
                                 "command MENU_POPUP_ON ",
                                 "command MENU_POPUP_OFF ",
                                 "false route false",
                                 "command MENU_POPUP_ON ",
                                 "command MENU_POPUP_OFF ",
                                 "command GET_ARRIVAL_ALARM 신도림 도착",
                                 "alarm: 신도림 도착 (20분 뒤)",
                                 "command SET_SCREEN_STATUS arrivalalarm",
                                 "command SET_SCREEN_STATUS arrivalalarm_numeric",
                                 "alarm",
                                 "command HIDE_SIP ",
                                 "command SET_SCREEN_STATUS searchresult",
                                 "command GET_NEXT_STATIONS 신도림",
                                 "command SET_SCREEN_STATUS info",
                                 "command GET_GATE_INFO 신도림",
                                 "info 신도림",
                                 "command SET_SCREEN_STATUS searchresult",
                                 "route",
                                 "command SET_SCREEN_STATUS findstation",
                                 "command HIDE_SIP ",
                                 "command SET_SCREEN_STATUS main",
                                 "command EXIT 2.5^-890^-442"};
    EXPECT_LINES(traces, expected);
}

// What the scripts place themselves (the diagram's drawing and labels, the landscape layout)
// follows the size the content is built at.
TEST(ContentScreens, ScriptPlacedPartsFollowTheBuiltSize) {
    const char* driver = R"JS(
findRoute();
var d = routeScreen.diagram;
trace(UNIT + " " + d.lines._xscale + " " + d.label0._x + " " + Math.round(d.label1._y) + " " + d._y);
send("SET_PHONE_VIEW_MODE", 90);
send("VIEW_MODE_COMPLETED");
trace(cityScreen._x + " " + routeScreen._x + " " + d._x + " " + d._y);
)JS";
    const struct {
        double scale;
        const char* diagram;
        const char* landscape;
    } cases[] = {{1, "1 100 66 ", "220 16 476 76"}, {0.5, "0.5 50 33 ", "110 8 238 38"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        Lines traces = play_screens(driver, 0, c.scale);
        traces.erase(traces.begin(), traces.begin() + std::min(traces.size(), kRouteFound.size()));
        ASSERT_EQ(traces.size(), 3u) << joined(traces);
        EXPECT_EQ(traces[0].rfind(c.diagram, 0), 0u) << traces[0];
        EXPECT_EQ(traces[2], c.landscape);
    }
}

// Every button gives the touch feedback the settings switch on, before its own work.
TEST(ContentScreens, ButtonsPlayTheTouchFeedbackTheSettingsAllow) {
    const Lines traces = play_screens(R"JS(
traceTouch = true;
cityScreen.settings.btn.onRelease();
settingsScreen.touchSound.value.btn.onRelease();
settingsScreen.back.btn.onRelease();
cityScreen.city0.btn.onRelease();
)JS");
    const Lines expected = {
        "command PLAY_TOUCH_EFFECT sound^23_Select",
        "command PLAY_TOUCH_EFFECT vibe^button",
        "command SET_SCREEN_STATUS info",
        "command PLAY_TOUCH_EFFECT sound^23_Select",
        "command PLAY_TOUCH_EFFECT vibe^button",
        "command SET_TOUCH_FEEDBACK 0^1",
        "command PLAY_TOUCH_EFFECT vibe^button",
        "command SET_SCREEN_STATUS main",
        "command PLAY_TOUCH_EFFECT vibe^button",
        "command SET_LOCATION 부산",
    };
    Lines head(traces.begin(), traces.begin() + std::min<size_t>(traces.size(), expected.size()));
    EXPECT_LINES(head, expected);
}

// The three switches are kept in the program's data store: a later run starts with them as they
// were left, and follows the rotation switch; a store that does not read gives the defaults.
TEST(ContentScreens, SettingsAreKeptAcrossRuns) {
    DataStore data;
    play_screens(R"JS(
cityScreen.settings.btn.onRelease();
settingsScreen.rotation.value.btn.onRelease();
settingsScreen.touchSound.value.btn.onRelease();
)JS",
                 0, 1, &data);
    ASSERT_EQ(data.blobs.count("V_Tramwise_settings"), 1u);
    EXPECT_FALSE(data.blobs["V_Tramwise_settings"].empty());

    const char kShowSettings[] = R"JS(
trace(app.settings.touchSound + " " + app.settings.touchVibe + " " + app.settings.rotation);
cityScreen.settings.btn.onRelease();
trace(settingsScreen.touchSound.value.label.text + " " + settingsScreen.touchVibe.value.label.text + " "
      + settingsScreen.rotation.value.label.text);
send("SET_PHONE_VIEW_MODE", 90);
)JS";
    EXPECT_LINES(play_screens(kShowSettings, 0, 1, &data),
                 (Lines{"false true false", "command SET_SCREEN_STATUS info", "꺼짐 켜짐 꺼짐",
                        "command SET_FLASH_CANVAS_MODE 0"}));

    data.blobs["V_Tramwise_settings"] = {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'o', 'r', 'e'};
    EXPECT_LINES(play_screens(kShowSettings, 0, 1, &data),
                 (Lines{"true true true", "command SET_SCREEN_STATUS info", "켜짐 켜짐 켜짐",
                        "command SET_FLASH_CANVAS_MODE 90"}));
}

}  // namespace
