// The route finder's screens: city choice, station entry (typed or initial-consonant search with
// a line filter, start and arrival) and the screen switching they share. The route result, the
// station information, the favourites, the arrival alarm, the settings and the landscape layout
// follow in scripts of their own (route.as, station_info.as, favourites.as, alarm.as,
// settings.as, layout.as), which run after this one. The program answers commands sent through
// PXExt.command, serves its data through pellux_DataInterface and sends its events through the
// ExtendedEvents broadcasters "SUBWAY", "SEARCH_PATH_COMPLETED", "ALARM_BELL_PLAY_FINISHED",
// "VIBE_BELL_PLAY_FINISHED" and "ARRIVAL_ALARM_RANG".

var CITY_NAMES = ["부산", "대구", "대전", "광주", "수도권"];
// The program knows the capital area by the name of its network, "서울".
var CITY_KEYS = ["부산", "대구", "대전", "광주", "서울"];
// Line numbers each city's filter steps through after "all".
var CITY_LINES = [[1, 2, 3], [1, 2], [1], [1], [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14]];
// Line numbers above 9 in the capital area are named lines.
var NAMED_LINES = {l10: "중앙선", l11: "분당선", l12: "경의선", l13: "인천1호선", l14: "공항철도"};
// The station search's line filters for "every line" and for "stations searched recently".
var LINE_ALL = 100;
var LINE_RECENT = 101;
var ROWS_PER_PAGE = 6;
// Screen ids the program keeps its soft-key menu bars by. The alarm screen tells the program
// which of its pages shows (alarm.as); the settings use the bar with one confirming soft key.
var MENU_SCREENS = {city: "main", station: "findstation", route: "searchresult", info: "info",
                    recent: "recentsearch", alarm: "arrivalalarm", settings: "info"};
// Every screen's clip by its id; one shows at a time.
var SCREENS = ["city", "station", "route", "info", "recent", "alarm", "settings"];
var SCREEN_CLIPS = {city: cityScreen, station: stationScreen, route: routeScreen, info: infoScreen,
                    recent: recentScreen, alarm: alarmScreen, settings: settingsScreen};

// The screens are described at 480 x 640 and built at other sizes too (the QVGA content at half
// scale): positions and sizes that scripts set are in 480-wide units, times UNIT. The title bar
// is as wide as the stage.
var UNIT = cityScreen.title._width > 0 ? cityScreen.title._width / 480 : 1;

// "picking" is the slot the next station fills; "chosen" the slot chosen last (filled, or tapped).
// "servedQuery" is the query field's text when a station last took a slot, "typed" true when the
// field changed since.
var app = {screen: "", city: -1, filterIndex: 0, page: 0, rows: [], picking: "start", chosen: "start", start: "", arrival: "",
           waiting: false, mode: "mintime", servedQuery: "", typed: false};
// Screens added later as clips of their own read the state here.
_global.tramwise = app;

function sendCommand(name, arg) {
    if (typeof PXExt != "object") return undefined;
    return PXExt.command(name, arg);
}

function readData(path, fields, types, count, first) {
    if (typeof pellux_DataInterface != "function") return undefined;
    return pellux_DataInterface("R", path, fields, types, count, first, "R");
}

function readCount(object) {
    var counted = readData("SubwayClass." + object + ".*.count", "count", "0", 1, 1);
    var n = counted == undefined ? 0 : Number(counted.count);
    return n > 0 ? n : 0;
}

// `count` records of a data-interface list ("SubwayClass.X_F") from record number `first`.
function readRows(object, fields, types, count, first) {
    if (count == 0) return [];
    var rows = readData("SubwayClass." + object + ".*", fields, types, count, first);
    return rows == undefined ? [] : rows;
}

// A list whose records count from 1: the count first, then the rows.
function readList(object, fields, types) {
    return readRows(object, fields, types, readCount(object), 1);
}

function lineName(n) {
    var named = NAMED_LINES["l" + n];
    return named != undefined ? named : n + "호선";
}

// "2^4" -> "2호선 4호선"
function formatLines(text) {
    if (text == undefined || text == "") return "";
    var parts = String(text).split("^");
    var out = "";
    for (var i = 0; i < parts.length; i++) {
        if (parts[i] == "" || parts[i] == "0") continue;
        out += (out == "" ? "" : " ") + lineName(Number(parts[i]));
    }
    return out;
}

// The widest a label's text may be, in 480-wide units: the field's own width less its gutters,
// or less where controls lie over the field (the title bar's buttons).
function labelRoom(field, room) {
    var own = field._width / UNIT - 4;
    return room != undefined && room < own ? room : own;
}

// Shows `text` in the field whole when it fits; else in smaller type down to four fifths of the
// field's size, and what still does not fit is cut with "…". The field keeps the whole text in
// `full`.
function fitLabel(field, text, room) {
    fitParts(field, [text], room);
}

// Two names joined by `joint` (kept whole), the longer name cut first: "동대문역… ⇒ 디지털…".
function fitPair(field, first, joint, second, room) {
    fitParts(field, [first, joint, second], room);
}

// The parts at even places may be cut, those between them not.
function fitParts(field, parts, room) {
    if (field == undefined) return;
    if (field.baseSize == undefined) field.baseSize = field.getNewTextFormat().size;
    var shown = [];
    for (var i = 0; i < parts.length; i++) shown.push(String(parts[i]));
    field.full = shown.join("");
    var width = labelRoom(field, room) * UNIT;
    var format = new TextFormat();
    format.size = field.baseSize;
    field.text = field.full;
    field.setTextFormat(format);
    if (field.textWidth <= width) return;
    format.size = Math.floor(field.baseSize * 4 / 5);
    field.setTextFormat(format);
    var cut = [];
    for (var c = 0; c < parts.length; c++) cut.push(false);
    while (field.textWidth > width) {
        var longest = -1;
        for (var j = 0; j < shown.length; j += 2) {
            if (shown[j].length > 1 && (longest < 0 || shown[j].length > shown[longest].length)) longest = j;
        }
        if (longest < 0) break;
        shown[longest] = shown[longest].substring(0, shown[longest].length - 1);
        cut[longest] = true;
        var text = "";
        for (var k = 0; k < shown.length; k++) text += shown[k] + (cut[k] ? "…" : "");
        field.text = text;
        field.setTextFormat(format);
    }
}

// A screen title: centred on the bar between the bar's buttons, which leave 200 units free.
var TITLE_ROOM = 200;
function setTitle(screen, text) {
    fitLabel(screen.title.label, text, TITLE_ROOM);
}

// The route result has a menu bar of its own for the line diagram.
function menuScreen(id) {
    if (id == "route" && app.routeView == "diagram") return "searchresultmap";
    return MENU_SCREENS[id];
}

function screenClip(id) {
    return SCREEN_CLIPS[id];
}

function showScreen(id) {
    // The on-screen keyboard belongs to the station entry's query field and the alarm's time.
    if ((app.screen == "station" || app.screen == "alarm") && id != app.screen) sendCommand("HIDE_SIP", "");
    if (app.screen == "alarm" && id != "alarm") leaveAlarm();
    for (var i = 0; i < SCREENS.length; i++) {
        var clip = screenClip(SCREENS[i]);
        if (clip != undefined) clip._visible = SCREENS[i] == id;
    }
    app.screen = id;
    sendCommand("SET_SCREEN_STATUS", menuScreen(id));
    if (app.landscape) applyLayout();
}

// The city the program keeps in its settings (by the program's name of it), else the first.
function savedCity() {
    var rows = readRows("InitInfo_F", "city", "1", 1, 0);
    var name = rows[0] != undefined ? rows[0].city : "";
    for (var i = 0; i < CITY_KEYS.length; i++) {
        if (CITY_KEYS[i] == name) return i;
    }
    return 0;
}

function selectCity(i) {
    if (isNaN(i) || i < 0 || i >= CITY_NAMES.length) return;
    app.city = i;
    app.filterIndex = 0;
    app.start = "";
    app.arrival = "";
    app.picking = "start";
    app.chosen = "start";
    sendCommand("SET_LOCATION", CITY_KEYS[i]);
    sendCommand("TEXT_LIMIT", "20");
    setTitle(stationScreen, CITY_NAMES[i] + " 역 검색");
    stationScreen.query.text = "";
    updateFilter();
    updateSelection();
    showScreen("station");
    searchStations();
}

// The filter steps through "all", each line of the city, then the recent stations.
function lineFilter() {
    var lines = CITY_LINES[app.city];
    if (app.filterIndex == 0) return LINE_ALL;
    return app.filterIndex <= lines.length ? lines[app.filterIndex - 1] : LINE_RECENT;
}

function updateFilter() {
    var filter = lineFilter();
    var label = lineName(filter);
    if (filter == LINE_ALL) label = "전체";
    if (filter == LINE_RECENT) label = "최근";
    stationScreen.filter.label.text = label;
}

function nextFilter() {
    app.filterIndex = (app.filterIndex + 1) % (CITY_LINES[app.city].length + 2);
    updateFilter();
    searchStations();
}

// Searches the city's stations by the typed text (whole syllables or initial consonants).
function searchStations() {
    var q = stationScreen.query.text;
    if (q == undefined) q = "";
    var filter = lineFilter();
    app.lastQuery = q;
    sendCommand("SEARCH_STATIONS", CITY_KEYS[app.city] + "^" + filter + "^" + q);
    // The program answers the recent stations' search in a list of its own.
    app.rows = readList(filter == LINE_RECENT ? "RecentStationList_F" : "StationList_F", "station_name^line_number", "11");
    app.page = 0;
    showRows();
}

function pageCount() {
    return Math.max(1, Math.ceil(app.rows.length / ROWS_PER_PAGE));
}

function showRows() {
    for (var i = 0; i < ROWS_PER_PAGE; i++) {
        var row = stationScreen["row" + i];
        var record = app.rows[app.page * ROWS_PER_PAGE + i];
        row._visible = record != undefined;
        if (record != undefined) {
            fitLabel(row.label, record.station_name);
            fitLabel(row.lines, formatLines(record.line_number));
        }
    }
    stationScreen.status.text = app.rows.length == 0 ? "검색 결과가 없습니다"
                                                    : app.rows.length + "개 역 (" + (app.page + 1) + "/" + pageCount() + ")";
}

function turnPage(step) {
    var page = app.page + step;
    if (page < 0 || page >= pageCount()) return;
    app.page = page;
    showRows();
}

function updateSelection() {
    fitLabel(stationScreen.startSlot.label, "출발: " + (app.start == "" ? "선택" : app.start));
    fitLabel(stationScreen.arrivalSlot.label, "도착: " + (app.arrival == "" ? "선택" : app.arrival));
    stationScreen.startSlot._alpha = app.picking == "start" ? 100 : 60;
    stationScreen.arrivalSlot._alpha = app.picking == "arrival" ? 100 : 60;
}

// The query's text has served once a station took a slot: it names no further station until it
// is typed again.
function serveQuery() {
    app.servedQuery = stationScreen.query.text;
    app.typed = false;
}

// True while the query field holds text typed since a station last took a slot. (Text the
// program's edit control put in this very frame has not been followed yet: it differs from the
// text served.)
function queryTyped() {
    return app.typed || stationScreen.query.text != app.servedQuery;
}

// The station fills the slot being chosen, which becomes the slot chosen last; the other slot is
// chosen next.
function fillSlot(name) {
    serveQuery();
    app.chosen = app.picking;
    if (app.picking == "start") {
        app.start = name;
        app.picking = "arrival";
    } else {
        app.arrival = name;
        app.picking = "start";
    }
    updateSelection();
}

function pickStation(i) {
    var record = app.rows[app.page * ROWS_PER_PAGE + i];
    if (record == undefined) return;
    var name = record.station_name;
    sendCommand("ADD_RECENT_SEARCH", "station^" + name);
    fillSlot(name);
}

// Whether the character is a blank: the Unicode white space (a space, a tab, a line break, the
// ideographic space a Korean input method types in full-width mode, the no-break and the other
// typographic spaces).
function isBlank(c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
           || c == 0x3000;
}

// The text as station names are written: without the blanks before and after it, and with the
// full-width forms (U+FF01 to U+FF5E, typed by a Korean input method in full-width mode) as their
// plain characters. A name typed with a blank or a full-width digit or bracket is still the name:
// "　종로３가" is 종로3가, "신촌（경의선）" 신촌(경의선).
function plainName(text) {
    if (text == undefined) return "";
    var s = String(text);
    var begin = 0;
    var end = s.length;
    while (begin < end && isBlank(s.charCodeAt(begin))) begin++;
    while (end > begin && isBlank(s.charCodeAt(end - 1))) end--;
    var plain = "";
    for (var i = begin; i < end; i++) {
        var c = s.charCodeAt(i);
        plain += c >= 0xFF01 && c <= 0xFF5E ? String.fromCharCode(c - 0xFEE0) : s.charAt(i);
    }
    return plain;
}

// A message of the content's own on a screen's status line; traced too, so that a record of a
// run shows what the user was told.
function showMessage(field, text) {
    field.text = text;
    trace("message: " + text);
}

// Initial-consonant queries ("ㅅㅁ") search; they never name a station.
function hasInitialConsonants(text) {
    for (var i = 0; i < text.length; i++) {
        var c = text.charCodeAt(i);
        if (c >= 0x3131 && c <= 0x314E) return true;
    }
    return false;
}

// The station the program's network has under `text`, by the station's own name; "" when it has
// none. The program looks names up in its code page, which drops what it cannot hold (a no-break
// space, a zero-width space, an emoji): the name it answers has none of that, so a slot that
// takes it holds the name the route search will find and the route comes back under.
function stationNamed(text) {
    var name = sendCommand("EXIST_STATION", text);
    return name == undefined ? text : String(name);
}

// The slot being chosen takes the station named `text` by the station's own name; a name no
// station has is refused with a message, and the slots stay as they were.
function takeStation(text) {
    var named = stationNamed(text);
    if (named == "") {
        showMessage(stationScreen.status, "'" + text + "' 역을 찾을 수 없습니다");
        return false;
    }
    fillSlot(named);
    return true;
}

// Where the route search is refused before it is asked: the message to show, or "" when the
// search may go ahead. Whatever put a name into a slot (the list, typing, a recent search), the
// slot then holds the station's own name.
function routeQueryProblem() {
    if (app.start == "" && app.arrival == "") return "출발역과 도착역을 고르세요";
    if (app.start == "") return "출발역을 고르세요";
    if (app.arrival == "") return "도착역을 고르세요";
    var start = stationNamed(app.start);
    if (start == "") return "'" + app.start + "' 역을 찾을 수 없습니다";
    var arrival = stationNamed(app.arrival);
    if (arrival == "") return "'" + app.arrival + "' 역을 찾을 수 없습니다";
    if (start != app.start || arrival != app.arrival) {
        app.start = start;
        app.arrival = arrival;
        updateSelection();
    }
    if (start == arrival) return "출발역과 도착역이 같습니다";
    return "";
}

function routeSearch() {
    // A station name typed in full and not picked from the list fills the slot being chosen, as a
    // tap on its row would, whether or not that slot holds a station already: a name typed after a
    // route is the next search's.
    var typed = plainName(stationScreen.query.text);
    if (app.screen == "station" && queryTyped() && typed != "") {
        // Initial consonants search the list; they name no station.
        if (hasInitialConsonants(typed)) {
            showMessage(stationScreen.status, "초성으로는 역을 정할 수 없습니다: 목록에서 고르세요");
            return;
        }
        // A name the network does not know is refused here, before it takes a slot.
        if (!takeStation(typed)) return;
    }
    var problem = routeQueryProblem();
    if (problem != "") {
        showMessage(stationScreen.status, problem);
        if (app.screen == "route") showScreen("station");
        return;
    }
    app.waiting = true;
    app.searchMode = app.mode;
    stationScreen.status.text = "경로를 찾는 중...";
    sendCommand("SEARCH_PATH", app.mode + "^" + app.start + "^" + app.arrival);
}



// Events of the soft keys and the program ("SUBWAY", what[, value]).
function handleSubwayEvent(what, value) {
    switch (what) {
        case "SET_PHONE_VIEW_MODE":
            // The rotation handshake: the program turns the view once the content agrees.
            answerViewMode(Number(value));
            break;
        case "VIEW_MODE_COMPLETED":
            finishViewMode();
            break;
        case "CUBIC_CLICK":
            // A soft key while the pop-up menu shows: it closes the menu.
            closeMenu();
            break;
        case "SEARCH_PATH":
            // "경로검색": the route search of the station entry; from the city choice, the station
            // entry of the city chosen last (at first the city the program was left in).
            if (app.screen == "station") routeSearch();
            else if (app.screen == "city") selectCity(app.city >= 0 ? app.city : savedCity());
            break;
        case "CANCEL":
            if (app.screen == "station") showScreen("city");
            if (app.screen == "alarm") showScreen("route");
            break;
        case "COMPLETE":
            if (app.screen == "route") showScreen("station");
            else if (app.screen == "info") closeInfo();
            // The recent searches' "노선도": the line diagram of the newest route searched.
            else if (app.screen == "recent") showRecentRouteMap();
            else if (app.screen == "alarm") confirmAlarm();
            else if (app.screen == "settings") showScreen("city");
            break;
        case "MENU_CLICK":
            openMenu();
            break;
        case "GOTO_SEARCH_RESULT_MAP":
            if (app.screen == "route") showRouteView("diagram");
            break;
        case "GOTO_SEARCH_RESULT_DETAIL":
            if (app.screen == "route") showRouteView("list");
            break;
        case "GOTO_ARRIVAL_STATION_INFO":
            if (app.screen == "route") openInfoOf(app.arrival);
            break;
    }
}

var subwayListener = {};
subwayListener.onEvent = function(what, value) {
    handleSubwayEvent(what, value);
};
ExtendedEvents.SUBWAY.addListener(subwayListener);

var routeListener = {};
routeListener.onEvent = function() {
    showRoute();
};
ExtendedEvents.SEARCH_PATH_COMPLETED.addListener(routeListener);

// Controls.
cityScreen.title.label.text = "도시 선택";
for (var c = 0; c < CITY_NAMES.length; c++) {
    var control = cityScreen["city" + c];
    control.index = c;
    control.label.text = CITY_NAMES[c];
    control.btn.onRelease = function() {
        selectCity(this._parent.index);
    };
}
for (var r = 0; r < ROWS_PER_PAGE; r++) {
    var row = stationScreen["row" + r];
    row.index = r;
    row.btn.onRelease = function() {
        pickStation(this._parent.index);
    };
}
// The search follows the query field: on onChanged, and from frame to frame for text the program's
// own edit control puts in without it; a text already searched is not searched again.
function followQuery() {
    var q = stationScreen.query.text;
    if (app.screen == "station" && q != undefined && q != app.lastQuery) {
        app.typed = true;
        searchStations();
    }
}
stationScreen.query.onChanged = followQuery;
stationScreen.onEnterFrame = followQuery;
stationScreen.filter.btn.onRelease = nextFilter;
stationScreen.startSlot.btn.onRelease = function() {
    app.picking = "start";
    app.chosen = "start";
    updateSelection();
};
stationScreen.arrivalSlot.btn.onRelease = function() {
    app.picking = "arrival";
    app.chosen = "arrival";
    updateSelection();
};
stationScreen.prevPage.label.text = "이전";
stationScreen.prevPage.btn.onRelease = function() {
    turnPage(-1);
};
stationScreen.nextPage.label.text = "다음";
stationScreen.nextPage.btn.onRelease = function() {
    turnPage(1);
};
stationScreen.routeButton.label.text = "경로 검색";
stationScreen.routeButton.btn.onRelease = routeSearch;
// Leaving the program: the map settings the program keeps are handed back as they were.
function exitProgram() {
    var rows = readRows("InitInfo_F", "zoom_rate^position_x^position_y", "100", 1, 0);
    var s = rows[0];
    var zoom = s != undefined && s.zoom_rate != "" ? s.zoom_rate : "1";
    var x = s != undefined ? Number(s.position_x) : 0;
    var y = s != undefined ? Number(s.position_y) : 0;
    sendCommand("EXIT", zoom + "^" + x + "^" + y);
}
cityScreen.exit.label.text = "끝내기";
cityScreen.exit.btn.onRelease = exitProgram;
stop();
