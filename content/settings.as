// Settings: touch sound and touch vibration on the content's buttons, and whether the screens
// follow the phone's rotation. The device's own touch-feedback settings still apply: the program
// plays an effect only when they allow it, and answers "NO" otherwise.

var SETTING_NAMES = {touchSound: "터치음", touchVibe: "터치 진동", rotation: "화면 회전"};
// The program's touch-effect names: the sound of a selection and the short vibration of a button.
var TOUCH_SOUND = "sound^23_Select";
var TOUCH_VIBE = "vibe^button";
app.settings = {touchSound: true, touchVibe: true, rotation: true};
// The switches are kept in a shared object, so they survive a restart of the program. A stored
// value that is not a boolean (nothing stored yet, or a damaged store) leaves the default.
var settingsStore = SharedObject.getLocal("settings");
for (var settingKey in app.settings) {
    if (typeof settingsStore.data[settingKey] == "boolean") app.settings[settingKey] = settingsStore.data[settingKey];
}

// The program gives the soft keys' touch feedback, and gives it as these switches allow: it is
// told of them whenever they change, and at the start when one of them is off (it takes both as
// on until told).
function tellTouchFeedback() {
    var sound = app.settings.touchSound ? "1" : "0";
    sendCommand("SET_TOUCH_FEEDBACK", sound + "^" + (app.settings.touchVibe ? "1" : "0"));
}
if (!app.settings.touchSound || !app.settings.touchVibe) tellTouchFeedback();

// What the phone's own settings last answered for an effect: "NO" when they have it off. A
// switch shows on only while the phone plays its effect, so a fresh phone, which has touch
// vibration off, shows it off.
var TOUCH_EFFECTS = {touchSound: TOUCH_SOUND, touchVibe: TOUCH_VIBE};
var phoneAnswers = {};

function playTouchEffect(key) {
    phoneAnswers[key] = sendCommand("PLAY_TOUCH_EFFECT", TOUCH_EFFECTS[key]);
    return phoneAnswers[key];
}

function settingShownOn(key) {
    return app.settings[key] && phoneAnswers[key] != "NO";
}

function touchFeedback() {
    if (app.settings.touchSound) playTouchEffect("touchSound");
    if (app.settings.touchVibe) playTouchEffect("touchVibe");
}

// Every press of the control plays the touch feedback before its own work.
function addTouchFeedback(control) {
    var handler = control.btn.onRelease;
    if (typeof handler != "function") return;
    control.btn.onRelease = function() {
        touchFeedback();
        handler.call(this);
    };
}

function addTouchFeedbackTo(screen, names) {
    for (var i = 0; i < names.length; i++) {
        var parts = names[i].split(".");
        var control = screen;
        for (var j = 0; j < parts.length; j++) control = control[parts[j]];
        if (control != undefined) addTouchFeedback(control);
    }
}

function showSettings() {
    for (var key in SETTING_NAMES) {
        var row = settingsScreen[key];
        row.name.text = SETTING_NAMES[key];
        row.value.label.text = settingShownOn(key) ? "켜짐" : "꺼짐";
    }
}

function openSettings() {
    // A switched-on effect the phone has not answered for yet (no content button was pressed
    // before this screen, as when the menu opened it) is tried now, so the switch shows what the
    // phone plays, not what it has not been asked.
    for (var key in TOUCH_EFFECTS) {
        if (app.settings[key] && phoneAnswers[key] == undefined) playTouchEffect(key);
    }
    settingsScreen.title.label.text = "설정";
    settingsScreen.status.text = "";
    showSettings();
    showScreen("settings");
}

// A switch turns from what it shows. A switched-on effect is tried at once; the program says
// when the phone has it off, and the switch then stays off.
function toggleSetting(key) {
    app.settings[key] = !settingShownOn(key);
    settingsStore.data[key] = app.settings[key];
    settingsStore.flush();
    var answer = "";
    if (TOUCH_EFFECTS[key] != undefined) tellTouchFeedback();
    if (app.settings[key] && TOUCH_EFFECTS[key] != undefined) answer = playTouchEffect(key);
    showSettings();
    settingsScreen.status.text = answer == "NO" ? "휴대폰 설정에서 꺼져 있습니다" : "";
}

settingsScreen.touchSound.value.btn.onRelease = function() {
    toggleSetting("touchSound");
};
settingsScreen.touchVibe.value.btn.onRelease = function() {
    toggleSetting("touchVibe");
};
settingsScreen.rotation.value.btn.onRelease = function() {
    toggleSetting("rotation");
    // Switched off while turned, the screen does not wait for the phone to be held upright: it
    // turns upright at once, as the content answers a turn to upright.
    if (!app.settings.rotation && app.angle != 0) answerViewMode(0);
};
settingsScreen.back.label.text = "돌아가기";
settingsScreen.back.btn.onRelease = function() {
    showScreen("city");
};
cityScreen.settings.label.text = "설정";
cityScreen.settings.btn.onRelease = openSettings;

addTouchFeedbackTo(cityScreen, ["city0", "city1", "city2", "city3", "city4", "settings", "exit"]);
addTouchFeedbackTo(stationScreen, ["filter", "startSlot", "arrivalSlot", "row0", "row1", "row2", "row3", "row4",
                                   "row5", "prevPage", "routeButton", "nextPage", "infoButton", "recentButton"]);
addTouchFeedbackTo(routeScreen, ["scrollUp", "back", "scrollDown", "mode", "view", "alarm"]);
addTouchFeedbackTo(infoScreen, ["gates", "traffic", "back", "timeTab", "expressTab", "direction", "day"]);
addTouchFeedbackTo(recentScreen, ["row0", "row1", "row2", "row3", "row4", "row5", "prevPage", "back", "nextPage",
                                  "kind"]);
addTouchFeedbackTo(alarmScreen, ["timeTab", "touchTab", "bellTab", "ampm", "snooze.value", "repeat.value",
                                 "bellMode.value", "vibration.value", "vibeTest", "prevBell", "nextBell",
                                 "volume.value", "playBell", "stopBell", "back", "confirm"]);
addTouchFeedbackTo(settingsScreen, ["touchSound.value", "touchVibe.value", "rotation.value", "back"]);
