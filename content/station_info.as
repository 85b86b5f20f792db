// Station information: exit gates, connecting traffic, first and last trains by day and express
// trains, each a tab. Timetables are kept per direction of travel: the program names a direction by
// the next station on a line (GET_NEXT_STATIONS) and fills the rows of the chosen day's table.

// Station information kinds: the command that fills the program's items and the tab's label.
var INFO_KINDS = {gates: {command: "GET_GATE_INFO", label: "출구 정보"},
                  traffic: {command: "GET_TRAFFIC_INFO", label: "주변 교통"},
                  time: {label: "첫차·막차"},
                  express: {label: "급행"}};
// What the screen says where the program's archive has nothing for the station.
var NO_INFO = "정보가 없습니다";
// The timetables of the station files, by day.
var DAYS = [{selector: "weekday", label: "평일"}, {selector: "saturday", label: "토요일"},
            {selector: "holiday", label: "공휴일"}];
// The express tables the program reports, and their days.
var EXPRESS_DAYS = {weekdayexpress: "평일", saturdayexpress: "토요일", holidayexpress: "공휴일"};

// The station the information screen is about: the one chosen last (the station just picked or
// typed, or the station of the slot just tapped), else the other chosen one; none when no station
// is chosen.
function infoStation() {
    var last = app.chosen == "arrival" ? app.arrival : app.start;
    var other = app.chosen == "arrival" ? app.start : app.arrival;
    return last != "" ? last : other;
}

function openInfo() {
    var name = infoStation();
    if (name == "") {
        showMessage(stationScreen.status, "정보를 볼 역을 먼저 고르세요");
        return;
    }
    openInfoOf(name);
}

// "13,임학^1,부개" -> [{line: 13, next: "임학"}, {line: 1, next: "부개"}]
function parseDirections(text) {
    var out = [];
    if (text == undefined || text == "") return out;
    var parts = String(text).split("^");
    for (var i = 0; i < parts.length; i++) {
        var comma = parts[i].indexOf(",");
        if (comma <= 0) continue;
        out.push({line: Number(parts[i].substring(0, comma)), next: parts[i].substring(comma + 1)});
    }
    return out;
}

// The information goes back to the screen it was opened from: the station entry, or the route
// result whose menu asked for the arrival's information.
function openInfoOf(name) {
    app.infoReturn = app.screen == "route" ? "route" : "station";
    app.infoStation = name;
    app.directions = parseDirections(sendCommand("GET_NEXT_STATIONS", name));
    app.direction = 0;
    app.day = 0;
    setTitle(infoScreen, name);
    showScreen("info");
    showInfo("gates");
}

// The program empties an item's texts once they have been read, and keeps its items when a
// station file has no table for the request: an item with neither text is one read before.
function readInfoItems() {
    var items = readList("StationInfo_F", "name^data", "11");
    var fresh = [];
    for (var i = 0; i < items.length; i++) {
        if (items[i].name != "" || items[i].data != "") fresh.push(items[i]);
    }
    return fresh;
}

function itemsText(items) {
    var text = "";
    for (var i = 0; i < items.length; i++) {
        text += items[i].name + (items[i].data != "" ? ": " + items[i].data : "") + "\n";
    }
    return text;
}

// The direction's part of a timetable request: station^next station^line.
function directionQuery() {
    var d = app.directions[app.direction];
    return app.infoStation + "^" + d.next + "^" + d.line;
}

function directionTitle() {
    var d = app.directions[app.direction];
    return d.next + " 방면 (" + lineName(d.line) + ")";
}

function timetableText() {
    var day = DAYS[app.day];
    sendCommand("GET_TIME_INFO", directionQuery() + "^" + day.selector);
    var items = readInfoItems();
    var head = directionTitle() + " · " + day.label + "\n";
    return head + (items.length == 0 ? NO_INFO : itemsText(items));
}

// The program answers the express tables it has for the direction ("weekdayexpress^..."); each is
// then read like a day's timetable.
function expressText() {
    var query = directionQuery();
    var tables = sendCommand("EXPRESS_TIMEINFO", query);
    var head = directionTitle() + " 급행\n";
    if (tables == undefined || tables == "") return head + NO_INFO;
    var selectors = String(tables).split("^");
    var text = head;
    for (var i = 0; i < selectors.length; i++) {
        var label = EXPRESS_DAYS[selectors[i]];
        if (label == undefined) continue;
        sendCommand("GET_TIME_INFO", query + "^" + selectors[i]);
        text += "[" + label + "]\n" + itemsText(readInfoItems());
    }
    return text;
}

// The program fills its station-information items; they are read as "StationInfo_F" (a name
// and a text each).
function showInfo(kind) {
    app.infoKind = kind;
    infoScreen.gates._alpha = kind == "gates" ? 100 : 60;
    infoScreen.traffic._alpha = kind == "traffic" ? 100 : 60;
    infoScreen.timeTab._alpha = kind == "time" ? 100 : 60;
    infoScreen.expressTab._alpha = kind == "express" ? 100 : 60;
    var timed = kind == "time" || kind == "express";
    var directions = app.directions.length;
    infoScreen.direction._visible = timed && directions > 1;
    infoScreen.day._visible = kind == "time" && directions > 0;
    infoScreen.day.label.text = DAYS[app.day].label;
    if (directions > 0) fitLabel(infoScreen.direction.label, app.directions[app.direction].next + " 방면");
    if (timed) {
        infoScreen.list.text = directions == 0 ? NO_INFO : kind == "time" ? timetableText() : expressText();
    } else {
        sendCommand(INFO_KINDS[kind].command, app.infoStation);
        var items = readInfoItems();
        infoScreen.list.text = items.length == 0 ? NO_INFO : itemsText(items);
    }
    infoScreen.list.scroll = 1;
}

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
infoScreen.timeTab.label.text = INFO_KINDS.time.label;
infoScreen.timeTab.btn.onRelease = function() {
    showInfo("time");
};
infoScreen.expressTab.label.text = INFO_KINDS.express.label;
infoScreen.expressTab.btn.onRelease = function() {
    showInfo("express");
};
infoScreen.direction.btn.onRelease = function() {
    if (app.directions.length == 0) return;
    app.direction = (app.direction + 1) % app.directions.length;
    showInfo(app.infoKind);
};
infoScreen.day.btn.onRelease = function() {
    app.day = (app.day + 1) % DAYS.length;
    showInfo(app.infoKind);
};
app.directions = [];
infoScreen.back.label.text = "돌아가기";
function closeInfo() {
    showScreen(app.infoReturn != undefined ? app.infoReturn : "station");
}
infoScreen.back.btn.onRelease = closeInfo;
