// The route finder's screens: city choice, station entry (typed or initial-consonant search with
// a line filter, start and arrival), route result, station information (exit gates, connecting
// traffic) and recent searches. The program answers commands sent through
// PXExt.command, serves its data through pellux_DataInterface and sends its events through the
// ExtendedEvents broadcasters "SUBWAY" and "SEARCH_PATH_COMPLETED".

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
// Screen ids the program keeps its soft-key menu bars by.
var MENU_SCREENS = {city: "main", station: "findstation", route: "searchresult", info: "info",
                    recent: "recentsearch"};
// Kinds of recent searches as the program numbers them.
var RECENT_STATION = 1;
var RECENT_ROUTE = 2;
// Station information kinds: the command that fills the program's items and the tab's label.
var INFO_KINDS = {gates: {command: "GET_GATE_INFO", label: "출구 정보"},
                  traffic: {command: "GET_TRAFFIC_INFO", label: "주변 교통"}};

var app = {screen: "", city: -1, filterIndex: 0, page: 0, rows: [], picking: "start", start: "", arrival: "",
           waiting: false, mode: "mintime"};
// Route search modes the program knows; it searches the shortest distance for any other.
var MODE_NAMES = {mintime: "최소 시간", mintransfer: "최소 환승"};
// Lines the route list moves per press of its scroll controls.
var SCROLL_STEP = 5;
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

function showScreen(id) {
    // The on-screen keyboard belongs to the station entry's query field.
    if (app.screen == "station" && id != "station") sendCommand("HIDE_SIP", "");
    cityScreen._visible = id == "city";
    stationScreen._visible = id == "station";
    routeScreen._visible = id == "route";
    infoScreen._visible = id == "info";
    recentScreen._visible = id == "recent";
    app.screen = id;
    sendCommand("SET_SCREEN_STATUS", MENU_SCREENS[id]);
}

function selectCity(i) {
    if (!(i >= 0 && i < CITY_NAMES.length)) return;
    app.city = i;
    app.filterIndex = 0;
    app.start = "";
    app.arrival = "";
    app.picking = "start";
    sendCommand("SET_LOCATION", CITY_KEYS[i]);
    sendCommand("TEXT_LIMIT", "20");
    stationScreen.title.label.text = CITY_NAMES[i] + " 역 검색";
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
            row.label.text = record.station_name;
            row.lines.text = formatLines(record.line_number);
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
    stationScreen.startSlot.label.text = "출발: " + (app.start == "" ? "선택" : app.start);
    stationScreen.arrivalSlot.label.text = "도착: " + (app.arrival == "" ? "선택" : app.arrival);
    stationScreen.startSlot._alpha = app.picking == "start" ? 100 : 60;
    stationScreen.arrivalSlot._alpha = app.picking == "arrival" ? 100 : 60;
}

function pickStation(i) {
    var record = app.rows[app.page * ROWS_PER_PAGE + i];
    if (record == undefined) return;
    var name = record.station_name;
    if (app.picking == "start") {
        app.start = name;
        app.picking = "arrival";
    } else {
        app.arrival = name;
        app.picking = "start";
    }
    sendCommand("ADD_RECENT_SEARCH", "station^" + name);
    updateSelection();
}

function routeSearch() {
    if (app.start == "" || app.arrival == "") {
        stationScreen.status.text = "출발역과 도착역을 고르세요";
        return;
    }
    if (app.start == app.arrival) {
        stationScreen.status.text = "출발역과 도착역이 같습니다";
        return;
    }
    app.waiting = true;
    stationScreen.status.text = "경로를 찾는 중...";
    sendCommand("SEARCH_PATH", app.mode + "^" + app.start + "^" + app.arrival);
}

// On the route screen: the other mode, searched again for the same stations.
function toggleMode() {
    app.mode = app.mode == "mintime" ? "mintransfer" : "mintime";
    routeScreen.mode.label.text = MODE_NAMES[app.mode];
    routeSearch();
}

// The program has found the route: it is read as "ShortestPath_F", one record per station.
function showRoute() {
    if (!app.waiting) return;
    app.waiting = false;
    var stations = readList("ShortestPath_F", "station_name^line_number^pass_time^express^fare", "10010");
    if (stations.length == 0) {
        stationScreen.status.text = "경로가 없습니다";
        return;
    }
    var last = stations[stations.length - 1];
    var transfers = 0;
    var text = "";
    for (var i = 0; i < stations.length; i++) {
        var s = stations[i];
        var changes = s.express == "TRUE" && i > 0 && i < stations.length - 1;
        if (changes) transfers++;
        text += (changes ? "⇄ " : "· ") + s.station_name + " (" + lineName(s.line_number) + ")\n";
    }
    routeScreen.title.label.text = app.start + " → " + app.arrival;
    routeScreen.summary.text = "역 " + stations.length + "개 · " + last.pass_time + "분 · 환승 " + transfers + "회 · "
                               + last.fare + "원";
    routeScreen.list.text = text;
    routeScreen.list.scroll = 1;
    routeScreen.mode.label.text = MODE_NAMES[app.mode];
    showScreen("route");
}

// The station the information screen is about: the chosen start, else the first result.
function infoStation() {
    if (app.start != "") return app.start;
    var first = app.rows[app.page * ROWS_PER_PAGE];
    return first != undefined ? first.station_name : "";
}

function openInfo() {
    app.infoStation = infoStation();
    if (app.infoStation == "") {
        stationScreen.status.text = "역을 고르세요";
        return;
    }
    infoScreen.title.label.text = app.infoStation;
    showScreen("info");
    showInfo("gates");
}

// The program fills its station-information items; they are read as "StationInfo_F" (a name
// and a text each).
function showInfo(kind) {
    infoScreen.gates._alpha = kind == "gates" ? 100 : 60;
    infoScreen.traffic._alpha = kind == "traffic" ? 100 : 60;
    sendCommand(INFO_KINDS[kind].command, app.infoStation);
    var items = readList("StationInfo_F", "name^data", "11");
    var text = "";
    for (var i = 0; i < items.length; i++) {
        text += items[i].name + (items[i].data != "" ? ": " + items[i].data : "") + "\n";
    }
    infoScreen.list.text = items.length == 0 ? "정보가 없습니다" : text;
    infoScreen.list.scroll = 1;
}

// The recent searches of the city: their kinds (records from 1), their stations (from 0) and,
// for routes, the route's summary (from 0).
function openRecent() {
    var n = readCount("FavorityList_F");
    var kinds = readRows("FavorityList_Type_F", "type", "0", n, 1);
    var stations = readRows("FavorityList_F", "station_name^line_number", "11", n, 0);
    var routes = readRows("FavorityList_F.ShortestPathListInfo_F.0",
                          "StartingStation^ArrivalStation^NumberOfStations^Fare^Time", "11000", n, 0);
    app.recent = [];
    for (var i = 0; i < n; i++) {
        var kind = kinds[i] != undefined ? Number(kinds[i].type) : 0;
        if (kind == RECENT_STATION && stations[i] != undefined) {
            app.recent.push({kind: kind, station: stations[i].station_name, lines: stations[i].line_number});
        } else if (kind == RECENT_ROUTE && routes[i] != undefined) {
            var r = routes[i];
            app.recent.push({kind: kind, start: r.StartingStation, arrival: r.ArrivalStation,
                             stations: r.NumberOfStations, time: r.Time});
        }
    }
    app.recentPage = 0;
    recentScreen.title.label.text = CITY_NAMES[app.city] + " 최근 검색";
    showRecent();
    showScreen("recent");
}

function showRecent() {
    for (var i = 0; i < ROWS_PER_PAGE; i++) {
        var row = recentScreen["row" + i];
        var entry = app.recent[app.recentPage * ROWS_PER_PAGE + i];
        row._visible = entry != undefined;
        if (entry == undefined) continue;
        if (entry.kind == RECENT_STATION) {
            row.label.text = entry.station;
            row.lines.text = formatLines(entry.lines);
        } else {
            row.label.text = entry.start + " → " + entry.arrival;
            row.lines.text = entry.stations + "개 역 · " + entry.time + "분";
        }
    }
    recentScreen.status.text = app.recent.length == 0 ? "최근 검색이 없습니다" : app.recent.length + "건";
}

function turnRecentPage(step) {
    var page = app.recentPage + step;
    if (page < 0 || page * ROWS_PER_PAGE >= app.recent.length) return;
    app.recentPage = page;
    showRecent();
}

// A recent station fills the slot being chosen; a recent route is searched again.
function pickRecent(i) {
    var entry = app.recent[app.recentPage * ROWS_PER_PAGE + i];
    if (entry == undefined) return;
    showScreen("station");
    if (entry.kind == RECENT_STATION) {
        if (app.picking == "start") {
            app.start = entry.station;
            app.picking = "arrival";
        } else {
            app.arrival = entry.station;
            app.picking = "start";
        }
        updateSelection();
        return;
    }
    app.start = entry.start;
    app.arrival = entry.arrival;
    updateSelection();
    routeSearch();
}

// Events of the soft keys and the program ("SUBWAY", what[, value]).
function handleSubwayEvent(what, value) {
    switch (what) {
        case "SET_PHONE_VIEW_MODE":
            // The rotation handshake: the program turns the view once the content agrees.
            sendCommand("SET_FLASH_CANVAS_MODE", String(value));
            break;
        case "SEARCH_PATH":
            if (app.screen == "station") routeSearch();
            break;
        case "CANCEL":
            if (app.screen == "station") showScreen("city");
            break;
        case "COMPLETE":
            if (app.screen == "route" || app.screen == "info" || app.screen == "recent") showScreen("station");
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
stationScreen.query.onChanged = function() {
    searchStations();
};
stationScreen.filter.btn.onRelease = nextFilter;
stationScreen.startSlot.btn.onRelease = function() {
    app.picking = "start";
    updateSelection();
};
stationScreen.arrivalSlot.btn.onRelease = function() {
    app.picking = "arrival";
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
routeScreen.scrollUp.label.text = "위로";
routeScreen.scrollUp.btn.onRelease = function() {
    routeScreen.list.scroll = Math.max(1, routeScreen.list.scroll - SCROLL_STEP);
};
routeScreen.scrollDown.label.text = "아래로";
routeScreen.scrollDown.btn.onRelease = function() {
    routeScreen.list.scroll = Math.min(routeScreen.list.maxscroll, routeScreen.list.scroll + SCROLL_STEP);
};
routeScreen.mode.btn.onRelease = toggleMode;
stationScreen.recentButton.label.text = "최근";
stationScreen.recentButton.btn.onRelease = openRecent;
for (var e = 0; e < ROWS_PER_PAGE; e++) {
    var recentRow = recentScreen["row" + e];
    recentRow.index = e;
    recentRow.btn.onRelease = function() {
        pickRecent(this._parent.index);
    };
}
recentScreen.prevPage.label.text = "이전";
recentScreen.prevPage.btn.onRelease = function() {
    turnRecentPage(-1);
};
recentScreen.nextPage.label.text = "다음";
recentScreen.nextPage.btn.onRelease = function() {
    turnRecentPage(1);
};
recentScreen.back.label.text = "돌아가기";
recentScreen.back.btn.onRelease = function() {
    showScreen("station");
};
stationScreen.infoButton.label.text = "역 정보";
stationScreen.infoButton.btn.onRelease = openInfo;
infoScreen.gates.label.text = INFO_KINDS.gates.label;
infoScreen.gates.btn.onRelease = function() {
    showInfo("gates");
};
infoScreen.traffic.label.text = INFO_KINDS.traffic.label;
infoScreen.traffic.btn.onRelease = function() {
    showInfo("traffic");
};
infoScreen.back.label.text = "돌아가기";
infoScreen.back.btn.onRelease = function() {
    showScreen("station");
};
routeScreen.back.label.text = "돌아가기";
routeScreen.back.btn.onRelease = function() {
    showScreen("station");
};

showScreen("city");
stop();
