// The route result: the three search modes, the route as a list of stations (lines, transfer
// marks, door hints, times, distances, fare) and the same route on a line diagram.

// Route search modes in the order the mode control steps through them. The program searches the
// least time for "mintime", the fewest transfers for "mintransfer" and the shortest distance for
// any other mode text.
var MODES = ["mintime", "mintransfer", "distance"];
var MODE_NAMES = {mintime: "최소 시간", mintransfer: "최소 환승", distance: "최단 거리"};
// Lines the route list moves per press of its scroll controls.
var SCROLL_STEP = 5;
// Colours of the lines as the operators paint them, by city (in CITY_NAMES order) and line number.
var LINE_COLORS = [{l1: 0xF06A00, l2: 0x81BF48, l3: 0xBB8C00},
                   {l1: 0xD93F5C, l2: 0x00AA80},
                   {l1: 0x007448},
                   {l1: 0x009088},
                   {l1: 0x0052A4, l2: 0x00A84D, l3: 0xEF7C1C, l4: 0x00A5DE, l5: 0x996CAC, l6: 0xCD7C2F,
                    l7: 0x747F00, l8: 0xE6186C, l9: 0xBDB092, l10: 0x77C4A3, l11: 0xF5A200, l12: 0x77C4A3,
                    l13: 0x7CA8D5, l14: 0x0090D2}];
var OTHER_LINE_COLOR = 0x8A94A6;
// The diagram's geometry inside its panel (448 x 408): the line runs down at DIAGRAM_X from
// DIAGRAM_TOP to DIAGRAM_BOTTOM; labels sit right of it, at least DIAGRAM_LABEL_GAP apart.
var DIAGRAM_X = 40;
var DIAGRAM_TOP = 26;
var DIAGRAM_BOTTOM = 380;
var DIAGRAM_LABEL_X = 66;
var DIAGRAM_LABEL_GAP = 27;
var DIAGRAM_LABELS = 10;
// The route fields read per station, with their type letters (0 a number, 1 a text).
var ROUTE_FIELDS = "station_name^line_number^is_transfer_station^pass_time^distance^fare^express^best_transfer_door";
var ROUTE_TYPES = "10000011";

app.routeView = "list";
// Between the start and the arrival of a route. (The device font's "→" loses its thin shaft below
// the title's full size.)
var ROUTE_JOINT = " ⇒ ";

function lineColor(n) {
    var colors = LINE_COLORS[app.city];
    var c = colors != undefined ? colors["l" + n] : undefined;
    return c != undefined ? c : OTHER_LINE_COLOR;
}

// Distances come in units of 100 m: 244 -> "24.4km".
function formatDistance(d) {
    var n = Math.round(Number(d));
    if (isNaN(n) || n < 0) n = 0;
    return Math.floor(n / 10) + "." + (n % 10) + "km";
}

// "1^4^계단 옆" -> "빠른 환승 1-4 계단 옆"; empty when the station has no door hint.
function formatDoor(text) {
    if (text == undefined || text == "") return "";
    var parts = String(text).split("^");
    if (parts.length < 2) return "";
    return "빠른 환승 " + parts[0] + "-" + parts[1] + (parts.length > 2 && parts[2] != "" ? " " + parts[2] : "");
}

// The route changes line at a station carrying the route's transfer mark ("express" "TRUE"); the
// start and the arrival are never counted as transfers.
function isRouteTransfer(stations, i) {
    return stations[i].express == "TRUE" && i > 0 && i < stations.length - 1;
}

// A station an express train passes without stopping: the program puts those back into the route
// between two express stops with neither time nor distance of their own.
function isPassed(stations, i) {
    var s = stations[i];
    return i > 0 && i < stations.length - 1 && Number(s.pass_time) == 0 && Number(s.distance) == 0;
}

// The ride from station i to the next is on the express when it starts or ends at a passed station.
function isExpressRide(stations, i) {
    return i + 1 < stations.length && (isPassed(stations, i) || isPassed(stations, i + 1));
}

// The stations a route travels: every station after the start, the passed ones included, as the
// program counts them in its recent searches.
function stationsTravelled(stations) {
    return Math.max(0, stations.length - 1);
}

// Path times count from the start in minutes, except in the shortest-distance search, whose times
// the program gives in tenths of a minute; a started minute counts as a minute.
function routeMinutes(passTime, mode) {
    var t = Number(passTime);
    if (isNaN(t) || t < 0) return 0;
    return mode == "mintime" || mode == "mintransfer" ? t : Math.ceil(t / 10);
}

// A change of line: the line boarded there, and "급행" when the train boarded is the express
// (the capital's line 9 from 김포공항), as every express ride of the list says.
function transferRowText(stations, i) {
    var s = stations[i];
    var express = isExpressRide(stations, i) ? " 급행" : "";
    var door = formatDoor(s.best_transfer_door);
    return "⇄ " + s.station_name + " (" + lineName(s.line_number) + express + ") 환승 · " + s.minutes + "분"
           + (door != "" ? " · " + door : "");
}

function routeListText(stations) {
    var text = "";
    var last = stations.length - 1;
    for (var i = 0; i <= last; i++) {
        var s = stations[i];
        var line = s.station_name + " (" + lineName(s.line_number) + ")";
        if (i == 0) {
            text += "출발 " + line + "\n";
        } else if (i == last) {
            text += "도착 " + line + " · " + s.minutes + "분 · " + formatDistance(s.distance) + "\n";
        } else if (isPassed(stations, i)) {
            // The passed stations of one express ride on one line.
            if (isPassed(stations, i - 1)) continue;
            var names = s.station_name;
            var count = 1;
            while (i + count < last && isPassed(stations, i + count)) {
                names += ", " + stations[i + count].station_name;
                count++;
            }
            text += "   ↓ 급행 통과 " + count + "개 역: " + names + "\n";
        } else if (isRouteTransfer(stations, i)) {
            text += transferRowText(stations, i) + "\n";
        } else {
            text += (isExpressRide(stations, i) ? "▶ " + s.station_name + " 급행 " : "· " + s.station_name + " ")
                    + s.minutes + "분\n";
        }
    }
    return text;
}

function drawCircle(clip, x, y, r, fill, border) {
    // Eight quadratic arcs: each control point lies r / cos(22.5 degrees) from the centre.
    var k = r / Math.cos(Math.PI / 8);
    // The pen goes to the circle before the fill begins: a fill begun elsewhere would run from
    // where the pen was (the last station drawn) to the circle, over the line.
    clip.moveTo(x + r, y);
    clip.lineStyle(3, border, 100);
    clip.beginFill(fill, 100);
    for (var i = 1; i <= 8; i++) {
        var a = i * Math.PI / 4;
        var m = a - Math.PI / 8;
        clip.curveTo(x + k * Math.cos(m), y + k * Math.sin(m), x + r * Math.cos(a), y + r * Math.sin(a));
    }
    clip.endFill();
}

function drawDiagram(stations) {
    var diagram = routeScreen.diagram;
    var lines = diagram.lines;
    if (lines == undefined) {
        // Drawn in 480-wide units, like the description.
        lines = diagram.createEmptyMovieClip("lines", 5);
        lines._xscale = UNIT * 100;
        lines._yscale = UNIT * 100;
    }
    lines.clear();
    for (var l = 0; l < DIAGRAM_LABELS; l++) diagram["label" + l]._visible = false;
    var n = stations.length;
    if (n == 0) return;
    var step = n > 1 ? (DIAGRAM_BOTTOM - DIAGRAM_TOP) / (n - 1) : 0;
    // The ride from one station to the next is on the line of the station it leaves.
    for (var i = 0; i + 1 < n; i++) {
        lines.lineStyle(10, lineColor(stations[i].line_number), 100);
        lines.moveTo(DIAGRAM_X, DIAGRAM_TOP + i * step);
        lines.lineTo(DIAGRAM_X, DIAGRAM_TOP + (i + 1) * step);
        // An express ride: a white core makes it a double line.
        if (isExpressRide(stations, i)) {
            lines.lineStyle(4, 0xFFFFFF, 100);
            lines.moveTo(DIAGRAM_X, DIAGRAM_TOP + i * step);
            lines.lineTo(DIAGRAM_X, DIAGRAM_TOP + (i + 1) * step);
        }
    }
    var label = 0;
    var labelY = -DIAGRAM_LABEL_GAP;
    for (var j = 0; j < n; j++) {
        var s = stations[j];
        var y = DIAGRAM_TOP + j * step;
        var key = j == 0 || j == n - 1 || isRouteTransfer(stations, j);
        if (!key) {
            if (step >= 6 && !isPassed(stations, j)) drawCircle(lines, DIAGRAM_X, y, 3, 0xFFFFFF, lineColor(s.line_number));
            continue;
        }
        drawCircle(lines, DIAGRAM_X, y, 9, 0xFFFFFF, j == 0 || j == n - 1 ? 0x1B2A41 : lineColor(s.line_number));
        if (label >= DIAGRAM_LABELS) continue;
        var field = diagram["label" + label];
        label++;
        labelY = Math.max(y - 13, labelY + DIAGRAM_LABEL_GAP);
        field._x = DIAGRAM_LABEL_X * UNIT;
        field._y = labelY * UNIT;
        field._visible = true;
        if (j == 0) {
            fitLabel(field, "출발 " + s.station_name + " (" + lineName(s.line_number) + ")");
        } else if (j == n - 1) {
            fitLabel(field, "도착 " + s.station_name + " · " + s.minutes + "분");
        } else {
            var door = formatDoor(s.best_transfer_door);
            fitLabel(field, s.station_name + " " + lineName(s.line_number) + " 환승 · " + s.minutes + "분"
                            + (door != "" ? " · " + door : ""));
        }
    }
}

// The list or the diagram, without telling the program (showScreen does that).
function applyRouteView(view) {
    app.routeView = view;
    var list = view == "list";
    // Turned, the list and the diagram lie side by side whichever view is chosen.
    routeScreen.list._visible = list || app.landscape;
    routeScreen.scrollUp._visible = list || app.landscape;
    routeScreen.scrollDown._visible = list || app.landscape;
    routeScreen.diagram._visible = !list || app.landscape;
    routeScreen.view.label.text = list ? "노선도" : "경로 상세";
}

// On the route screen: the list or the diagram, each with its menu bar.
function showRouteView(view) {
    applyRouteView(view);
    if (app.screen == "route") sendCommand("SET_SCREEN_STATUS", menuScreen("route"));
}

function nextMode() {
    for (var i = 0; i < MODES.length; i++) {
        if (MODES[i] == app.mode) return MODES[(i + 1) % MODES.length];
    }
    return MODES[0];
}

// On the route screen: the next mode, searched again for the same stations.
function toggleMode() {
    app.mode = nextMode();
    routeScreen.mode.label.text = MODE_NAMES[app.mode];
    routeSearch();
}

// The program has found the route: it is read as "ShortestPath_F", one record per station. A
// search with no route leaves the list empty; a search the program could not start keeps the route
// before, which then does not run between the stations asked for.
function showRoute() {
    if (!app.waiting) return;
    app.waiting = false;
    var stations = readList("ShortestPath_F", ROUTE_FIELDS, ROUTE_TYPES);
    var found = stations.length > 0 && stations[0].station_name == app.start
                && stations[stations.length - 1].station_name == app.arrival;
    if (!found) {
        showMessage(stationScreen.status, "'" + app.start + "'에서 '" + app.arrival + "'까지 가는 경로가 없습니다");
        if (app.screen != "station") showScreen("station");
        return;
    }
    for (var m = 0; m < stations.length; m++) stations[m].minutes = routeMinutes(stations[m].pass_time, app.searchMode);
    var last = stations[stations.length - 1];
    var transfers = 0;
    for (var i = 0; i < stations.length; i++) {
        if (isRouteTransfer(stations, i)) transfers++;
    }
    var travelled = stationsTravelled(stations);
    app.route = {stations: travelled, time: last.minutes, distance: Number(last.distance),
                 fare: Number(last.fare), transfers: transfers};
    fitPair(routeScreen.title.label, app.start, ROUTE_JOINT, app.arrival, TITLE_ROOM);
    routeScreen.summary.text = MODE_NAMES[app.mode] + " · " + travelled + "개 역 · " + last.minutes
                               + "분 · 환승 " + transfers + "회\n" + formatDistance(last.distance) + " · "
                               + last.fare + "원";
    var passed = 0;
    for (var p = 0; p < stations.length; p++) {
        if (isPassed(stations, p)) passed++;
    }
    // The changes the list marks as boarding an express train.
    var expressChanges = [];
    for (var c = 0; c < stations.length; c++) {
        if (isRouteTransfer(stations, c) && isExpressRide(stations, c)) {
            expressChanges.push(stations[c].station_name);
        }
    }
    // What the summary says, and where the route changes onto an express, in a record of the run
    // too.
    trace("route: " + travelled + "개 역 · " + last.minutes + "분 · 환승 " + transfers + "회 · 급행 통과 " + passed
          + (expressChanges.length > 0 ? " · 급행 환승 " + expressChanges.join(", ") : ""));
    routeScreen.list.text = routeListText(stations);
    routeScreen.list.scroll = 1;
    routeScreen.mode.label.text = MODE_NAMES[app.mode];
    drawDiagram(stations);
    applyRouteView(app.routeView);
    stationScreen.status.text = "";
    showScreen("route");
}

routeScreen.scrollUp.label.text = "위로";
routeScreen.scrollUp.btn.onRelease = function() {
    routeScreen.list.scroll = Math.max(1, routeScreen.list.scroll - SCROLL_STEP);
};
routeScreen.scrollDown.label.text = "아래로";
routeScreen.scrollDown.btn.onRelease = function() {
    routeScreen.list.scroll = Math.min(routeScreen.list.maxscroll, routeScreen.list.scroll + SCROLL_STEP);
};
routeScreen.mode.label.text = MODE_NAMES[app.mode];
routeScreen.mode.btn.onRelease = toggleMode;
routeScreen.view.btn.onRelease = function() {
    showRouteView(app.routeView == "list" ? "diagram" : "list");
};
routeScreen.alarm.label.text = "도착 알람";
routeScreen.alarm.btn.onRelease = function() {
    openAlarm();
};
routeScreen.back.label.text = "돌아가기";
routeScreen.back.btn.onRelease = function() {
    showScreen("station");
};
applyRouteView("list");
