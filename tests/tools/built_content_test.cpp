// The route finder's content as the build writes it (V_Tramwise.kpx and QV_Tramwise.kpx beside
// the program): the engine's header parser and tag loop read every file and every sprite body
// without an error, and the first frame's scripts run in the interpreter to their end. Then the
// screens' script logic, driven as the program and the user would drive it, with the program's
// side (PXExt.command, pellux_DataInterface, the ExtendedEvents broadcasters) and the clips
// played by stand-ins written in script on the root timeline, where they come before the
// engine's own objects of those names.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "opened_content.h"
#include "player/sprite_definition.h"
#include "script_runner.h"

namespace {

using script_runner::Bytes;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty Bytes, which the
// size assertion of the first test then reports.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Like read_file but into a string; binary mode keeps the bytes as written, so the newline
// searches of content_scripts see the same text on every platform.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What parse_content found: the abort reason left after every read, the number of sprite bodies
// read, the stage rectangle in twips, and a copy of each DoAction block of the root's first frame,
// in frame order.
struct ParsedContent {
    int32_t abort_reason = 0;
    uint32_t sprites = 0;
    BoundsRect stage{};
    std::vector<Bytes> first_frame_actions;
};

// Reads every sprite body too and copies the DoAction blocks of the root's first frame.
ParsedContent parse_content(const Bytes& file) {
    ParsedContent out;
    OpenedContent c(file);
    // Probes character ids 1 to 399; ids that are not sprites give nullptr and are skipped, and
    // the loop stops at the first abort so no body is read after a failure.
    for (uint16_t id = 1; id < 400 && c.abort_reason() == 0; ++id) {
        auto* sprite = c.character<SpriteDefinition>(id, CHARACTER_SPRITE);
        if (sprite == nullptr) continue;
        sprite_read_body(sprite, c.player());
        out.sprites += 1;
    }
    // Taken after the loop, so it covers the header parse done by OpenedContent and every body
    // read above.
    out.abort_reason = c.abort_reason();
    out.stage = c.stream()->stage_rect;
    // After an abort, or without a root sprite, the actions stay empty and the test's count of
    // blocks fails instead of reading a broken stream.
    if (out.abort_reason == 0 && c.stream()->root_sprite != nullptr) {
        // frames[0] is the first frame's command list, walked through next in its own order.
        for (FrameCommand* f = c.stream()->root_sprite->frames[0].first; f != nullptr; f = f->next) {
            if (f->kind != FRAME_COMMAND_ACTION) continue;
            // The kind checked above is what makes this cast hold; the bytes are copied so the
            // result does not point into c, which is destroyed on return.
            const auto* a = reinterpret_cast<const ActionCommand*>(f);
            out.first_frame_actions.emplace_back(a->actions, a->actions + a->length);
        }
    }
    return out;
}

using script_runner::compile;
using script_runner::run_blocks;

// The scripts of the root timeline, as tramwise.movie lists them.
std::vector<std::string> content_scripts() {
    // A missing description reads as empty and gives an empty list.
    const std::string movie = read_text(std::string(LUMIQ_SOURCE_DIR) + "/content/tramwise.movie");
    std::vector<std::string> files;
    size_t at = 0;
    // Each match is a line starting with "script " after a newline, so a script line at the very
    // start of the file is not found; at + 8 skips those eight characters and the name runs to the
    // next newline, or to the end when none follows. For "\nscript app.as\n" the name is "app.as".
    while ((at = movie.find("\nscript ", at)) != std::string::npos) {
        at += 8;
        files.push_back(movie.substr(at, movie.find('\n', at) - at));
    }
    return files;
}

TEST(BuiltContent, BothSizesParseAndRunTheirFirstFrame) {
    const struct {
        const char* file;
        int32_t width, height;  // twips
    } files[] = {{"V_Tramwise.kpx", 480 * 20, 640 * 20}, {"QV_Tramwise.kpx", 240 * 20, 320 * 20}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const Bytes bytes = read_file(std::string(LUMIQ_BINARY_DIR) + "/app/" + f.file);
        ASSERT_GT(bytes.size(), 100u);
        // The first three bytes must be the uncompressed SWF signature and the fourth the version,
        // 8.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "FWS");
        EXPECT_EQ(bytes[3], 8);
        const ParsedContent parsed = parse_content(bytes);
        EXPECT_EQ(parsed.abort_reason, 0);
        EXPECT_EQ(parsed.stage.xmax - parsed.stage.xmin, f.width);
        EXPECT_EQ(parsed.stage.ymax - parsed.stage.ymin, f.height);
        // At least 8 sprite bodies were read without an abort.
        EXPECT_GE(parsed.sprites, 8u);
        // One DoAction per script the description names, in its order.
        ASSERT_EQ(parsed.first_frame_actions.size(), content_scripts().size());

        // A copy, since parsed is const; the probe block runs last, after every script of the
        // first frame.
        std::vector<Bytes> blocks = parsed.first_frame_actions;
        // The runner gives each block a root of its own, so only what the first script leaves
        // in _global can be seen here; the screens played whole are ContentScreens' business.
        blocks.push_back(compile("trace(_global.tramwise.mode);", "probe.as"));
        // The probe's line must be the only trace, so the first-frame blocks trace nothing under
        // this runner and leave _global.tramwise.mode as "mintime".
        EXPECT_EQ(run_blocks(blocks), std::vector<std::string>{"mintime"});
    }
}

// Stand-ins on the root timeline: the program's command channel and data, the event
// broadcasters, and the clips of the three screens (a control has a label, a button and lines).
const char kPrelude[] = R"(
var PXExt = {command: function(name, arg) {
    if (name != "PLAY_TOUCH_EFFECT" && name != "EXIST_STATION") trace("command " + name + " " + arg);
    return name == "EXIST_STATION" ? arg : "";
}};
var ExtendedEvents = {SUBWAY: {}, SEARCH_PATH_COMPLETED: {}};
AsBroadcaster.initialize(ExtendedEvents.SUBWAY);
AsBroadcaster.initialize(ExtendedEvents.SEARCH_PATH_COMPLETED);
var stationRows = [];
var names = ["서면", "부산역", "남포", "해운대", "동래", "연산", "사상"];
for (var n = 0; n < names.length; n++) stationRows.push({station_name: names[n], line_number: n == 0 ? "1^2" : "1"});
var routeRows = [{station_name: "서면", line_number: 1, pass_time: 0, distance: 0, express: "FALSE", fare: 1300},
                 {station_name: "범내골", line_number: 1, pass_time: 2, distance: 10, express: "FALSE", fare: 1300},
                 {station_name: "부산역", line_number: 1, pass_time: 9, distance: 35, express: "FALSE", fare: 1300}];
function pellux_DataInterface(mode, path, fields, types, count, first, op) {
    var rows = path.indexOf("StationList_F") >= 0 ? stationRows : routeRows;
    if (path.indexOf("StationInfo_F") >= 0) rows = [{name: "1번 출구", data: "시청"}, {name: "2번 출구", data: ""}];
    if (path.indexOf("FavorityList_F") >= 0) rows = [{station_name: "동래", line_number: "1^4"}, {station_name: "", line_number: ""}];
    if (path.indexOf("FavorityList_Type_F") >= 0) rows = [{type: 1}, {type: 2}];
    if (path.indexOf("ShortestPathListInfo_F") >= 0) {
        rows = [{StartingStation: "", ArrivalStation: "", NumberOfStations: 0, Fare: 0, Time: 0},
                {StartingStation: "서면", ArrivalStation: "해운대", NumberOfStations: 12, Fare: 1400, Time: 25}];
    }
    if (path.indexOf(".count") >= 0) return {count: rows.length};
    trace("read " + path + " " + fields + " " + types + " " + count + " from " + first);
    return rows;
}
function control() {
    var c = {label: {}, btn: {}, lines: {}};
    c.btn._parent = c;
    return c;
}
var cityScreen = {title: control()};
for (var i = 0; i < 5; i++) cityScreen["city" + i] = control();
var stationScreen = {title: control(), query: {text: ""}, filter: control(), startSlot: control(),
                     arrivalSlot: control(), status: {}, prevPage: control(), nextPage: control(),
                     routeButton: control()};
for (var j = 0; j < 6; j++) stationScreen["row" + j] = control();
var routeScreen = {title: control(), summary: {}, list: {maxscroll: 8}, back: control(), scrollUp: control(),
                   scrollDown: control(), mode: control()};
stationScreen.infoButton = control();
stationScreen.recentButton = control();
var recentScreen = {title: control(), status: {}, prevPage: control(), nextPage: control(), back: control()};
for (var m = 0; m < 6; m++) recentScreen["row" + m] = control();
var infoScreen = {title: control(), gates: control(), traffic: control(), list: {}, back: control()};
)";

const char kDriver[] = R"(
trace("screen " + app.screen + " " + cityScreen._visible + " " + cityScreen.city4.label.text);
cityScreen.city0.btn.onRelease();
trace("title " + stationScreen.title.label.text + " rows " + stationScreen.row0.label.text + "|"
      + stationScreen.row0.lines.text + " " + stationScreen.status.text);
stationScreen.nextPage.btn.onRelease();
trace("page2 " + stationScreen.row0.label.text + " " + stationScreen.row1._visible + " " + stationScreen.status.text);
stationScreen.filter.btn.onRelease();
trace("filter " + stationScreen.filter.label.text);
for (var k = 0; k < 3; k++) stationScreen.filter.btn.onRelease();
trace("filter " + stationScreen.filter.label.text);
stationScreen.filter.btn.onRelease();
stationScreen.filter.btn.onRelease();
trace("filter " + stationScreen.filter.label.text);
stationScreen.query.text = "ㅅㅁ";
stationScreen.query.onChanged();
stationScreen.row0.btn.onRelease();
stationScreen.row1.btn.onRelease();
trace(stationScreen.startSlot.label.text + " / " + stationScreen.arrivalSlot.label.text);
ExtendedEvents.SUBWAY.broadcastMessage("onEvent", "SEARCH_PATH");
ExtendedEvents.SEARCH_PATH_COMPLETED.broadcastMessage("onEvent");
trace(routeScreen.summary.text);
trace(routeScreen.list.text);
routeScreen.scrollDown.btn.onRelease();
routeScreen.scrollDown.btn.onRelease();
trace("scroll " + routeScreen.list.scroll + " " + routeScreen.mode.label.text);
routeScreen.mode.btn.onRelease();
trace(routeScreen.mode.label.text);
ExtendedEvents.SEARCH_PATH_COMPLETED.broadcastMessage("onEvent");
ExtendedEvents.SUBWAY.broadcastMessage("onEvent", "COMPLETE");
stationScreen.infoButton.btn.onRelease();
trace(infoScreen.title.label.text + " " + infoScreen.list.text);
infoScreen.traffic.btn.onRelease();
ExtendedEvents.SUBWAY.broadcastMessage("onEvent", "COMPLETE");
ExtendedEvents.SUBWAY.broadcastMessage("onEvent", "SET_PHONE_VIEW_MODE", "90");
stationScreen.recentButton.btn.onRelease();
trace(recentScreen.title.label.text + ": " + recentScreen.row0.label.text + "|" + recentScreen.row0.lines.text + "|"
      + recentScreen.row1.label.text + "|" + recentScreen.row1.lines.text + "|" + recentScreen.row2._visible);
recentScreen.row1.btn.onRelease();
ExtendedEvents.SUBWAY.broadcastMessage("onEvent", "CANCEL");
trace("back at " + app.screen);
)";

TEST(ContentScripts, CityChoiceStationSearchAndRouteTalkToTheProgram) {
    // The runner gives each block a root of its own, so the scripts run as one.
    std::string source = kPrelude;
    for (const std::string& file : content_scripts()) {
        const std::string script = read_text(std::string(LUMIQ_SOURCE_DIR) + "/content/" + file);
        // An empty text means the file the description names could not be read.
        ASSERT_FALSE(script.empty()) << file;
        source += script + "\n";
    }
    const std::vector<std::string> traces = run_blocks({compile(source + kDriver, "content.as")});
    const std::vector<std::string> expected = {
        "command SET_SCREEN_STATUS main",
        "screen city true 수도권",
        "command SET_LOCATION 부산",
        "command TEXT_LIMIT 20",
        "command SET_SCREEN_STATUS findstation",
        "command SEARCH_STATIONS 부산^100^",
        "read SubwayClass.StationList_F.* station_name^line_number 11 7 from 1",
        "title 부산 역 검색 rows 서면|1호선 2호선 7개 역 (1/2)",
        "page2 사상 false 7개 역 (2/2)",
        "command SEARCH_STATIONS 부산^1^",
        "read SubwayClass.StationList_F.* station_name^line_number 11 7 from 1",
        "filter 1호선",
        "command SEARCH_STATIONS 부산^2^",
        "read SubwayClass.StationList_F.* station_name^line_number 11 7 from 1",
        "command SEARCH_STATIONS 부산^3^",
        "read SubwayClass.StationList_F.* station_name^line_number 11 7 from 1",
        "command SEARCH_STATIONS 부산^101^",
        "read SubwayClass.RecentStationList_F.* station_name^line_number 11 7 from 1",
        "filter 최근",
        "command SEARCH_STATIONS 부산^100^",
        "read SubwayClass.StationList_F.* station_name^line_number 11 7 from 1",
        "command SEARCH_STATIONS 부산^1^",
        "read SubwayClass.StationList_F.* station_name^line_number 11 7 from 1",
        "filter 1호선",
        "command SEARCH_STATIONS 부산^1^ㅅㅁ",
        "read SubwayClass.StationList_F.* station_name^line_number 11 7 from 1",
        "command ADD_RECENT_SEARCH station^서면",
        "command ADD_RECENT_SEARCH station^부산역",
        "출발: 서면 / 도착: 부산역",
        "command SEARCH_PATH mintime^서면^부산역",
        "read SubwayClass.ShortestPath_F.* "
        "station_name^line_number^is_transfer_station^pass_time^distance^fare^express^best_transfer_door 10000011 3 "
        "from 1",
        "route: 2개 역 · 9분 · 환승 0회 · 급행 통과 0",
        "command HIDE_SIP ",
        "command SET_SCREEN_STATUS searchresult",
        "최소 시간 · 2개 역 · 9분 · 환승 0회\n3.5km · 1300원",
        "출발 서면 (1호선)\n· 범내골 2분\n도착 부산역 (1호선) · 9분 · 3.5km\n",
        "scroll 8 최소 시간",
        "command SEARCH_PATH mintransfer^서면^부산역",
        "최소 환승",
        "read SubwayClass.ShortestPath_F.* "
        "station_name^line_number^is_transfer_station^pass_time^distance^fare^express^best_transfer_door 10000011 3 "
        "from 1",
        "route: 2개 역 · 9분 · 환승 0회 · 급행 통과 0",
        "command SET_SCREEN_STATUS searchresult",
        "command SET_SCREEN_STATUS findstation",
        "command GET_NEXT_STATIONS 부산역",
        "command HIDE_SIP ",
        "command SET_SCREEN_STATUS info",
        "command GET_GATE_INFO 부산역",
        "read SubwayClass.StationInfo_F.* name^data 11 2 from 1",
        "부산역 1번 출구: 시청\n2번 출구\n",
        "command GET_TRAFFIC_INFO 부산역",
        "read SubwayClass.StationInfo_F.* name^data 11 2 from 1",
        "command SET_SCREEN_STATUS findstation",
        "command SET_FLASH_CANVAS_MODE 90",
        "read SubwayClass.FavorityList_Type_F.* type 0 2 from 1",
        "read SubwayClass.FavorityList_F.* station_name^line_number 11 2 from 0",
        "read SubwayClass.FavorityList_F.ShortestPathListInfo_F.0.* "
        "StartingStation^ArrivalStation^NumberOfStations^Fare^Time 11000 2 from 0",
        "recent: 서면 ⇒ 해운대 25분 · 12개 역",
        "command HIDE_SIP ",
        "command SET_SCREEN_STATUS recentsearch",
        "부산 최근 검색: 동래|1호선 4호선|서면 ⇒ 해운대|25분 · 12개 역|false",
        "command SET_SCREEN_STATUS findstation",
        "command SEARCH_PATH mintransfer^서면^해운대",
        "command HIDE_SIP ",
        "command SET_SCREEN_STATUS main",
        "back at city",
    };
    // As text, one trace a line, so a difference reads as the screens would show it.
    std::string actual_text, expected_text;
    // Each trace is ended with a newline, so a trace that holds newlines itself, like the route
    // list, runs over several lines of the text.
    for (const std::string& t : traces) actual_text += t + "\n";
    for (const std::string& t : expected) expected_text += t + "\n";
    // Compared as one string, a missing or extra trace shows at its place in the difference
    // instead of as a length mismatch of two vectors.
    EXPECT_EQ(actual_text, expected_text);
}

}  // namespace
