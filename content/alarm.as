// The arrival alarm: the time to ring (proposed from the route's travel time), snooze, repeats,
// bell mode, vibration pattern, ringtone and volume. The settings go to the program as the data
// object "ArrivedAlarm_F"; "SET_ARRIVAL_ALARM" then writes the alarm into the phone clock's store.
// Each page tells the program which alarm screen shows: the numeric one raises the number pad
// and has the program tap the hour field, the bell one plays at the device's volume.

var ALARM_PAGES = {time: "arrivalalarm_numeric", touch: "arrivalalarm_touch", bell: "arrivalalarm_bell"};
var ALARM_PAGE_CONTROLS = {time: ["ampm", "hour", "colon", "minute", "hint"],
                           touch: ["snooze", "repeat", "bellMode", "vibration", "vibeTest"],
                           bell: ["prevBell", "bellName", "nextBell", "volume", "playBell", "stopBell"]};
// The values each setting steps through, with their labels; the program keeps the numbers.
var SNOOZES = [{value: 0, label: "없음"}, {value: 5, label: "5분"}, {value: 10, label: "10분"}];
var REPEATS = [{value: 0, label: "없음"}, {value: 2, label: "2회"}, {value: 3, label: "3회"}, {value: 5, label: "5회"},
               {value: 10, label: "10회"}];
var BELL_MODES = [{value: 0, label: "벨소리+진동"}, {value: 1, label: "벨소리"}, {value: 2, label: "진동"}];
var VIBRATION_PATTERNS = 7;
var VOLUMES = 5;
var ALARM_FIELDS = "title^time^snooze^snooze_cnt^volume^bell_mode^sound_index^vib_index";
var ARRIVAL_HINT = "도착 예정 시각에 알람이 울립니다";

// The page of an arrival shows the alarm the program keeps for it (by its title), from this run
// or an earlier one; an arrival without one gets the arrival's time proposed.
app.alarm = {page: "time", snooze: 0, repeat: 0, bellMode: 0, vibration: 1, volume: 3, bell: 1, title: ""};
app.bells = [];
app.bellPlaying = false;
app.vibrating = false;

function indexOfValue(list, value) {
    for (var i = 0; i < list.length; i++) {
        if (list[i].value == value) return i;
    }
    return 0;
}

// n when it is a whole number from low to high, else otherwise. (A comparison with NaN is not
// false in every form the player evaluates, so NaN is ruled out first.)
function numberIn(n, low, high, otherwise) {
    if (isNaN(n) || n < low || n > high || Math.floor(n) != n) return otherwise;
    return n;
}

function twoDigits(n) {
    return n < 10 ? "0" + n : String(n);
}

// The time the train arrives: now plus the route's travel time, on the 12-hour clock.
function proposeAlarmTime() {
    var now = new Date();
    var minutes = now.getHours() * 60 + now.getMinutes() + (app.route != undefined ? app.route.time : 0);
    minutes = minutes % (24 * 60);
    var hour = Math.floor(minutes / 60);
    app.alarm.pm = hour >= 12;
    hour = hour % 12;
    alarmScreen.hour.text = String(hour == 0 ? 12 : hour);
    alarmScreen.minute.text = twoDigits(minutes % 60);
}

// The program's alarm settings (indexes 0-based there, 1-based here) and its ringtones.
function loadAlarmSettings() {
    var rows = readRows("ArrivedAlarm_F", "snooze^snooze_cnt^volume^bell_mode^sound_index^vib_index", "000000", 1, 0);
    var s = rows[0];
    if (s != undefined) {
        app.alarm.snooze = indexOfValue(SNOOZES, Number(s.snooze));
        app.alarm.repeat = indexOfValue(REPEATS, Number(s.snooze_cnt));
        app.alarm.bellMode = indexOfValue(BELL_MODES, Number(s.bell_mode));
        app.alarm.volume = numberIn(Number(s.volume), 1, VOLUMES, app.alarm.volume);
        app.alarm.bell = numberIn(Number(s.sound_index) + 1, 1, 1000, 1);
        app.alarm.vibration = numberIn(Number(s.vib_index) + 1, 1, VIBRATION_PATTERNS, 1);
    }
    app.bells = readList("DownloadBell_F", "value^text", "01");
    if (!(app.alarm.bell >= 1 && app.alarm.bell <= app.bells.length)) app.alarm.bell = 1;
}

function openAlarm() {
    if (app.route == undefined) return;
    var a = app.alarm;
    a.title = app.arrival + " 도착";
    loadAlarmSettings();
    alarmScreen.title.label.text = "도착 알람";
    alarmScreen.status.text = "";
    a.day = dayNumber(new Date());
    followAlarmDay();
    var set = storedAlarm(a.title);
    if (set == undefined) {
        proposeNewAlarm();
    } else {
        // The alarm set, in the fields and the settings: confirmed again, it stays as it is.
        a.pm = set.pm;
        alarmScreen.hour.text = String(set.hour);
        alarmScreen.minute.text = twoDigits(set.minute);
        a.snooze = set.snooze;
        a.repeat = set.repeat;
        a.bellMode = set.bellMode;
        a.vibration = set.vibration;
        a.volume = set.volume;
        if (set.bell >= 1 && set.bell <= app.bells.length) a.bell = set.bell;
        showSetAlarm(set);
    }
    trace("alarm: " + alarmScreen.subject.full);
    showAlarmValues();
    showScreen("alarm");
    showAlarmPage("time");
}

// The page of an arrival without an alarm (or whose alarm rang on an earlier day) proposes the
// time the train arrives.
function proposeNewAlarm() {
    app.alarm.shows = "new";
    proposeAlarmTime();
    fitLabel(alarmScreen.subject, app.alarm.title + " (" + app.route.time + "분 뒤)");
    alarmScreen.hint.text = ARRIVAL_HINT;
}

// The page says when the alarm set rings, or once it has rung, that it has, and then no longer
// how far off the arrival is.
function showSetAlarm(set) {
    app.alarm.shows = set.rang ? "rang" : "set";
    if (set.rang) {
        fitLabel(alarmScreen.subject, app.alarm.title);
        showMessage(alarmScreen.hint, set.time + " 알람이 울렸습니다");
    } else {
        fitLabel(alarmScreen.subject, app.alarm.title + " (" + app.route.time + "분 뒤)");
        showMessage(alarmScreen.hint, (set.day != dayNumber(new Date()) ? "내일 " : "") + set.time + "에 알람이 울립니다");
    }
}

// The open page follows the clock: at midnight an alarm said to ring "내일" rings today, by its
// time alone, and one that rang yesterday gives way to the next trip (the page proposes the
// arrival's time). The page looks at the date every second while it is open; the store is read
// only when the day has turned.
function followAlarmDay() {
    if (app.alarmDayWatch == undefined) app.alarmDayWatch = setInterval(checkAlarmDay, 1000);
}

function checkAlarmDay() {
    if (app.screen != "alarm") {
        clearInterval(app.alarmDayWatch);
        app.alarmDayWatch = undefined;
        return;
    }
    var today = dayNumber(new Date());
    if (today == app.alarm.day) return;
    app.alarm.day = today;
    // What the page proposes or what was typed into it stays; only a stored alarm is said anew.
    if (app.alarm.shows == "new") return;
    var set = storedAlarm(app.alarm.title);
    // The message given before the day turned ("알람을 맞췄습니다: 내일 ...") is of the day before.
    alarmScreen.status.text = "";
    if (set != undefined) {
        showSetAlarm(set);
    } else {
        proposeNewAlarm();
        showAlarmValues();
    }
}

// The date as YYYYMMDD.
function dayNumber(date) {
    return date.getFullYear() * 10000 + (date.getMonth() + 1) * 100 + date.getDate();
}

// The alarm the program keeps for the arrival `title` ("GET_ARRIVAL_ALARM"): {rang, time (as the
// page shows it), pm, hour, minute, day (YYYYMMDD, the day it rings on), and the settings as the
// page steps through them}; undefined when it keeps none.
function storedAlarm(title) {
    var answer = sendCommand("GET_ARRIVAL_ALARM", title);
    if (answer == undefined || answer == "") return undefined;
    var f = String(answer).split("^");
    if (f.length < 9 || (f[0] != "SET" && f[0] != "RANG")) return undefined;
    var clock = f[1].substr(3).split(":");
    var hour = numberIn(Number(clock[0]), 1, 12, -1);
    var minute = numberIn(Number(clock[1]), 0, 59, -1);
    if (hour < 0 || minute < 0) return undefined;
    var pm = f[1].substr(0, 2) == "PM";
    return {rang: f[0] == "RANG", pm: pm, hour: hour, minute: minute,
            time: (pm ? "오후 " : "오전 ") + hour + ":" + twoDigits(minute), day: Number(f[2]),
            snooze: indexOfValue(SNOOZES, Number(f[3])), repeat: indexOfValue(REPEATS, Number(f[4])),
            volume: numberIn(Number(f[5]), 1, VOLUMES, 3), bellMode: indexOfValue(BELL_MODES, Number(f[6])),
            bell: Number(f[7]) + 1, vibration: numberIn(Number(f[8]) + 1, 1, VIBRATION_PATTERNS, 1)};
}

function showAlarmValues() {
    var a = app.alarm;
    alarmScreen.ampm.label.text = a.pm ? "오후" : "오전";
    alarmScreen.snooze.value.label.text = SNOOZES[a.snooze].label;
    alarmScreen.repeat.value.label.text = REPEATS[a.repeat].label;
    alarmScreen.bellMode.value.label.text = BELL_MODES[a.bellMode].label;
    alarmScreen.vibration.value.label.text = "패턴 " + a.vibration;
    alarmScreen.volume.value.label.text = "음량 " + a.volume;
    var bell = app.bells[a.bell - 1];
    fitLabel(alarmScreen.bellName, bell != undefined ? bell.text : "벨소리가 없습니다");
}

function showAlarmPage(page) {
    app.alarm.page = page;
    for (var p in ALARM_PAGE_CONTROLS) {
        var names = ALARM_PAGE_CONTROLS[p];
        for (var i = 0; i < names.length; i++) alarmScreen[names[i]]._visible = p == page;
    }
    alarmScreen.timeTab._alpha = page == "time" ? 100 : 60;
    alarmScreen.touchTab._alpha = page == "touch" ? 100 : 60;
    alarmScreen.bellTab._alpha = page == "bell" ? 100 : 60;
    // A message belongs to the page it was given on.
    alarmScreen.status.text = "";
    if (page != "bell") stopBellPreview();
    if (page != "touch") stopVibrationPreview();
    sendCommand("SET_SCREEN_STATUS", ALARM_PAGES[page]);
}

function stopBellPreview() {
    if (!app.bellPlaying) return;
    app.bellPlaying = false;
    sendCommand("STOP_BELL", "");
}

function stopVibrationPreview() {
    if (!app.vibrating) return;
    app.vibrating = false;
    sendCommand("STOP_VIBRATION", "");
}

// Leaving the alarm screen silences what it started.
function leaveAlarm() {
    stopBellPreview();
    stopVibrationPreview();
}

function playBellPreview() {
    stopBellPreview();
    var answer = sendCommand("PLAY_BELL", app.alarm.bell + "^" + app.alarm.volume);
    if (answer == "OK") {
        app.bellPlaying = true;
        alarmScreen.status.text = "듣는 중: " + alarmScreen.bellName.full;
    } else {
        alarmScreen.status.text = "무음·진동 모드이거나 소리 장치가 없어 들을 수 없습니다";
    }
}

function playVibrationPreview() {
    app.vibrating = true;
    sendCommand("PLAY_VIBRATION", String(app.alarm.vibration));
    alarmScreen.status.text = "진동 패턴 " + app.alarm.vibration;
}

// The hour (1 to 12) and minute (0 to 59) typed, or undefined when they are not a time.
function typedAlarmTime() {
    var hourText = alarmScreen.hour.text;
    var minuteText = alarmScreen.minute.text;
    if (hourText == "" || minuteText == "") return undefined;
    var hour = numberIn(Number(hourText), 1, 12, -1);
    var minute = numberIn(Number(minuteText), 0, 59, -1);
    if (hour < 0 || minute < 0) return undefined;
    return {hour: hour, minute: minute};
}

// The settings go to the program first, then the program writes the alarm. Its time text is the
// half of the day, one blank, the hour, ":" and the minute.
function confirmAlarm() {
    var t = typedAlarmTime();
    if (t == undefined) {
        showAlarmPage("time");
        showMessage(alarmScreen.status, "알람 시각을 확인하세요 (1~12시, 0~59분)");
        return;
    }
    var a = app.alarm;
    var time = (a.pm ? "PM" : "AM") + " " + t.hour + ":" + twoDigits(t.minute);
    if (typeof pellux_DataInterface == "function") {
        pellux_DataInterface("A", "SubwayClass.ArrivedAlarm_F", ALARM_FIELDS, "11111111", 1, 0, "A", a.title, time,
                             String(SNOOZES[a.snooze].value), String(REPEATS[a.repeat].value), String(a.volume),
                             String(BELL_MODES[a.bellMode].value), String(a.bell), String(a.vibration));
    }
    // The program answers "NO" when the clock's store refused the alarm (its registry cannot be
    // written), and "UNSAVED" when the registry keeps nothing past this run.
    var answer = sendCommand("SET_ARRIVAL_ALARM", "");
    leaveAlarm();
    if (answer == "NO") {
        showMessage(alarmScreen.status, "알람을 맞추지 못했습니다: 설정을 저장할 수 없습니다");
        return;
    }
    a.shows = "set";
    var time = (a.pm ? "오후 " : "오전 ") + t.hour + ":" + twoDigits(t.minute);
    var when = (ringsTomorrow(t.hour, t.minute, a.pm) ? "내일 " : "") + time;
    // The page says what is set now, which need not be the arrival's time any more.
    showMessage(alarmScreen.hint, when + "에 알람이 울립니다");
    showMessage(alarmScreen.status, (answer == "UNSAVED" ? "알람을 맞췄지만 끄면 지워집니다: " : "알람을 맞췄습니다: ")
                                        + when);
}

// An alarm rings at its next hour and minute: a time of day already begun today (this minute
// included) rings tomorrow, as the program sets it.
function ringsTomorrow(hour, minute, pm) {
    var now = new Date();
    var at = (hour % 12 + (pm ? 12 : 0)) * 60 + minute;
    return at <= now.getHours() * 60 + now.getMinutes();
}

function stepOption(name, count) {
    app.alarm[name] = (app.alarm[name] + 1) % count;
    showAlarmValues();
}

// The program tells of every alarm that rang, by its title: the page showing it says so at once.
var rangListener = {};
rangListener.onEvent = function(title) {
    if (app.screen != "alarm" || app.alarm.title != title) return;
    var set = storedAlarm(title);
    if (set == undefined || !set.rang) return;
    alarmScreen.status.text = "";
    showSetAlarm(set);
};
ExtendedEvents.ARRIVAL_ALARM_RANG.addListener(rangListener);

var bellListener = {};
bellListener.onEvent = function() {
    if (!app.bellPlaying) return;
    app.bellPlaying = false;
    alarmScreen.status.text = "벨소리가 끝났습니다";
};
ExtendedEvents.ALARM_BELL_PLAY_FINISHED.addListener(bellListener);
var vibeListener = {};
vibeListener.onEvent = function() {
    if (!app.vibrating) return;
    app.vibrating = false;
    alarmScreen.status.text = "진동이 끝났습니다";
};
ExtendedEvents.VIBE_BELL_PLAY_FINISHED.addListener(vibeListener);

alarmScreen.timeTab.label.text = "시각";
alarmScreen.timeTab.btn.onRelease = function() {
    showAlarmPage("time");
};
alarmScreen.touchTab.label.text = "반복·진동";
alarmScreen.touchTab.btn.onRelease = function() {
    showAlarmPage("touch");
};
alarmScreen.bellTab.label.text = "벨소리";
alarmScreen.bellTab.btn.onRelease = function() {
    showAlarmPage("bell");
};
alarmScreen.colon.text = ":";
alarmScreen.hint.text = ARRIVAL_HINT;
alarmScreen.ampm.btn.onRelease = function() {
    app.alarm.pm = !app.alarm.pm;
    showAlarmValues();
};
alarmScreen.snooze.name.text = "다시 알림";
alarmScreen.snooze.value.btn.onRelease = function() {
    stepOption("snooze", SNOOZES.length);
};
alarmScreen.repeat.name.text = "반복 횟수";
alarmScreen.repeat.value.btn.onRelease = function() {
    stepOption("repeat", REPEATS.length);
};
alarmScreen.bellMode.name.text = "알림 방식";
alarmScreen.bellMode.value.btn.onRelease = function() {
    stepOption("bellMode", BELL_MODES.length);
};
alarmScreen.vibration.name.text = "진동 패턴";
alarmScreen.vibration.value.btn.onRelease = function() {
    app.alarm.vibration = app.alarm.vibration % VIBRATION_PATTERNS + 1;
    showAlarmValues();
};
alarmScreen.vibeTest.label.text = "진동 확인";
alarmScreen.vibeTest.btn.onRelease = playVibrationPreview;
// Another ringtone chosen: the one being heard stops, so what plays is never other than what is
// shown.
function chooseBell(step) {
    if (app.bells.length == 0) return;
    if (app.bellPlaying) {
        stopBellPreview();
        alarmScreen.status.text = "";
    }
    app.alarm.bell = (app.alarm.bell - 1 + step + app.bells.length) % app.bells.length + 1;
    showAlarmValues();
}
alarmScreen.prevBell.label.text = "이전";
alarmScreen.prevBell.btn.onRelease = function() {
    chooseBell(-1);
};
alarmScreen.nextBell.label.text = "다음";
alarmScreen.nextBell.btn.onRelease = function() {
    chooseBell(1);
};
alarmScreen.volume.name.text = "음량";
alarmScreen.volume.value.btn.onRelease = function() {
    app.alarm.volume = app.alarm.volume % VOLUMES + 1;
    showAlarmValues();
};
alarmScreen.playBell.label.text = "듣기";
alarmScreen.playBell.btn.onRelease = playBellPreview;
alarmScreen.stopBell.label.text = "멈춤";
alarmScreen.stopBell.btn.onRelease = function() {
    stopBellPreview();
    alarmScreen.status.text = "";
};
alarmScreen.back.label.text = "돌아가기";
alarmScreen.back.btn.onRelease = function() {
    showScreen("route");
};
alarmScreen.confirm.label.text = "알람 설정";
alarmScreen.confirm.btn.onRelease = confirmAlarm;
