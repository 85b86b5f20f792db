// Recent searches and favourites: the stations and routes searched in the city, newest first, as
// the program keeps them. The kind control shows them all or one kind only.

// Kinds of recent searches as the program numbers them.
var RECENT_STATION = 1;
var RECENT_ROUTE = 2;
// The kind control steps through all entries, the stations and the routes.
var RECENT_FILTERS = [{kind: 0, label: "전체"}, {kind: RECENT_STATION, label: "역"}, {kind: RECENT_ROUTE, label: "경로"}];
app.recentFilter = 0;
app.recent = [];
app.recentAll = [];

// The recent searches of the city: their kinds (records from 1), their stations (from 0) and,
// for routes, the route's summary (from 0).
function openRecent() {
    var n = readCount("FavorityList_F");
    var kinds = readRows("FavorityList_Type_F", "type", "0", n, 1);
    var stations = readRows("FavorityList_F", "station_name^line_number", "11", n, 0);
    var routes = readRows("FavorityList_F.ShortestPathListInfo_F.0",
                          "StartingStation^ArrivalStation^NumberOfStations^Fare^Time", "11000", n, 0);
    app.recentAll = [];
    for (var i = 0; i < n; i++) {
        var kind = kinds[i] != undefined ? Number(kinds[i].type) : 0;
        if (kind == RECENT_STATION && stations[i] != undefined) {
            app.recentAll.push({kind: kind, station: stations[i].station_name, lines: stations[i].line_number});
        } else if (kind == RECENT_ROUTE && routes[i] != undefined) {
            var r = routes[i];
            app.recentAll.push({kind: kind, start: r.StartingStation, arrival: r.ArrivalStation,
                                stations: r.NumberOfStations, fare: r.Fare, time: r.Time});
        }
    }
    setTitle(recentScreen, CITY_NAMES[app.city] + " 최근 검색");
    filterRecent();
    showScreen("recent");
}

// The entries of the chosen kind, from the first page.
function filterRecent() {
    var wanted = RECENT_FILTERS[app.recentFilter].kind;
    app.recent = [];
    for (var i = 0; i < app.recentAll.length; i++) {
        if (wanted == 0 || app.recentAll[i].kind == wanted) app.recent.push(app.recentAll[i]);
    }
    app.recentPage = 0;
    recentScreen.kind.label.text = RECENT_FILTERS[app.recentFilter].label;
    showRecent();
}

function showRecent() {
    for (var i = 0; i < ROWS_PER_PAGE; i++) {
        var row = recentScreen["row" + i];
        var entry = app.recent[app.recentPage * ROWS_PER_PAGE + i];
        row._visible = entry != undefined;
        if (entry == undefined) continue;
        if (entry.kind == RECENT_STATION) {
            fitLabel(row.label, entry.station);
            fitLabel(row.lines, formatLines(entry.lines));
        } else {
            fitPair(row.label, entry.start, ROUTE_JOINT, entry.arrival);
            fitLabel(row.lines, entry.time + "분 · " + entry.stations + "개 역");
            trace("recent: " + row.label.full + " " + row.lines.full);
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
        takeStation(entry.station);
        return;
    }
    // The route chosen from the list is the one searched, whatever the query field holds.
    serveQuery();
    app.start = entry.start;
    app.arrival = entry.arrival;
    updateSelection();
    routeSearch();
}

// The newest route of the list searched again and shown on the line diagram.
function showRecentRouteMap() {
    for (var i = 0; i < app.recentAll.length; i++) {
        var entry = app.recentAll[i];
        if (entry.kind != RECENT_ROUTE) continue;
        app.start = entry.start;
        app.arrival = entry.arrival;
        updateSelection();
        applyRouteView("diagram");
        routeSearch();
        return;
    }
    showMessage(recentScreen.status, "노선도를 볼 경로가 없습니다");
}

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
recentScreen.kind.btn.onRelease = function() {
    app.recentFilter = (app.recentFilter + 1) % RECENT_FILTERS.length;
    filterRecent();
};
recentScreen.kind.label.text = RECENT_FILTERS[0].label;
recentScreen.back.label.text = "돌아가기";
recentScreen.back.btn.onRelease = function() {
    showScreen("station");
};
