// The "메뉴" soft key's pop-up menu: the items of the screen it was opened on. While it shows, the
// program turns every soft key into "CUBIC_CLICK", which closes it, as does a tap beside it.

var MENU_ITEMS = 4;

app.menuOpen = false;
app.menuItems = [];

// The items each screen's menu offers: a label and what it does.
function menuItemsFor(screen) {
    if (screen == "city") {
        return [{label: "설정", run: openSettings}, {label: "끝내기", run: exitProgram}];
    }
    if (screen == "route") {
        return [{label: "도착 알람", run: openAlarm},
                {label: "도착역 정보", run: function() { openInfoOf(app.arrival); }},
                {label: app.routeView == "list" ? "노선도" : "경로 상세",
                 run: function() { showRouteView(app.routeView == "list" ? "diagram" : "list"); }},
                {label: "최근 검색", run: openRecent}];
    }
    return [];
}

// The shade dims the whole view: turned, the menu is drawn smaller in the middle of a wider view,
// and the shade is stretched back over all of it from there.
function coverViewWithShade() {
    var viewWidth = app.landscape ? LANDSCAPE_WIDTH : 480;
    var viewHeight = app.landscape ? LANDSCAPE_HEIGHT : 640;
    var xScale = menuPopup._xscale / 100;
    var yScale = menuPopup._yscale / 100;
    var shade = menuPopup.shade;
    shade._x = -menuPopup._x / xScale;
    shade._y = -menuPopup._y / yScale;
    shade._xscale = 100 * viewWidth / 480 / xScale;
    shade._yscale = 100 * viewHeight / 640 / yScale;
}

function openMenu() {
    var items = menuItemsFor(app.screen);
    if (items.length == 0) return;
    app.menuItems = items;
    for (var i = 0; i < MENU_ITEMS; i++) {
        var control = menuPopup["item" + i];
        control._visible = i < items.length;
        if (i < items.length) fitLabel(control.label, items[i].label);
    }
    app.menuOpen = true;
    coverViewWithShade();
    menuPopup._visible = true;
    sendCommand("MENU_POPUP_ON", "");
}

function closeMenu() {
    if (!app.menuOpen) return;
    app.menuOpen = false;
    menuPopup._visible = false;
    sendCommand("MENU_POPUP_OFF", "");
}

function chooseMenuItem(i) {
    var item = app.menuItems[i];
    closeMenu();
    if (item != undefined) item.run();
}

for (var m = 0; m < MENU_ITEMS; m++) {
    var menuItem = menuPopup["item" + m];
    menuItem.index = m;
    menuItem.btn.onRelease = function() {
        chooseMenuItem(this._parent.index);
    };
}
menuPopup.shade.onRelease = closeMenu;
// The shade takes the taps beside the menu, without a hand cursor.
menuPopup.shade.useHandCursor = false;
menuPopup._visible = false;
