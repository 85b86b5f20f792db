// Rotation and the landscape layout. The program asks with "SET_PHONE_VIEW_MODE" (the angle); the
// content answers "SET_FLASH_CANVAS_MODE" with the angle it will be shown at, and the program
// reports "VIEW_MODE_COMPLETED" once the view is turned (not when it turns by 180 degrees, which
// keeps the layout). With rotation switched off in the settings the content stays at its angle,
// except that it always returns upright.
//
// Turned by 90 or 270 degrees the view shows an area of 800 x 480 of the stage: each screen is
// then shown at three quarters of its size in the middle, and the route result keeps its list on
// the left with the line diagram beside it.

var LANDSCAPE_WIDTH = 800;
var LANDSCAPE_HEIGHT = 480;
var LANDSCAPE_SCALE = 75;
// Where the diagram goes beside the route list in landscape, in the route screen's own units.
var LANDSCAPE_DIAGRAM_X = 476;
var LANDSCAPE_DIAGRAM_Y = 76;
app.angle = 0;
app.requestedAngle = 0;
app.landscape = false;

function isLandscapeAngle(angle) {
    return angle == 90 || angle == 270;
}

function answerViewMode(angle) {
    var target = app.settings.rotation || angle == 0 ? angle : app.angle;
    if (!(target == 0 || target == 90 || target == 180 || target == 270)) target = app.angle;
    app.requestedAngle = target;
    sendCommand("SET_FLASH_CANVAS_MODE", String(target));
    // No "VIEW_MODE_COMPLETED" follows when the angle stays or the layout does not change.
    if (isLandscapeAngle(target) == isLandscapeAngle(app.angle)) app.angle = target;
}

function finishViewMode() {
    app.angle = app.requestedAngle;
    app.landscape = isLandscapeAngle(app.angle);
    applyLayout();
    // The program keeps no screen it is told of while turned: upright again, it hears the
    // screen shown now, so the soft keys are this screen's.
    if (!app.landscape) sendCommand("SET_SCREEN_STATUS", menuScreen(app.screen));
}

// Turned, the screen drawn in the middle leaves the view's edges beside its title bar: a strip
// of the bar's colours behind every screen carries the bar on to both edges.
var TITLE_HEIGHT = 64;
var TITLE_COLORS = [0x3A7BDB, 0x1D4E9E];
var titleStrip = _root.createEmptyMovieClip("titleStrip", -16384);

function drawTitleStrip() {
    titleStrip.clear();
    if (!app.landscape) return;
    var w = LANDSCAPE_WIDTH * UNIT;
    var h = TITLE_HEIGHT * LANDSCAPE_SCALE / 100 * UNIT;
    var box = {matrixType: "box", x: 0, y: 0, w: w, h: h, r: Math.PI / 2};
    titleStrip.beginGradientFill("linear", TITLE_COLORS, [100, 100], [0, 255], box);
    titleStrip.moveTo(0, 0);
    titleStrip.lineTo(w, 0);
    titleStrip.lineTo(w, h);
    titleStrip.lineTo(0, h);
    titleStrip.lineTo(0, 0);
    titleStrip.endFill();
}

function applyLayout() {
    var width = app.landscape ? LANDSCAPE_WIDTH : 480;
    var scale = app.landscape ? LANDSCAPE_SCALE : 100;
    var clips = [menuPopup];
    for (var s = 0; s < SCREENS.length; s++) clips.push(screenClip(SCREENS[s]));
    for (var i = 0; i < clips.length; i++) {
        var clip = clips[i];
        clip._xscale = scale;
        clip._yscale = scale;
        clip._x = Math.round((width - 480 * scale / 100) / 2 * UNIT);
        clip._y = 0;
    }
    drawTitleStrip();
    coverViewWithShade();
    var diagram = routeScreen.diagram;
    if (app.landscape) {
        routeScreen._x = 16 * UNIT;
        diagram._x = LANDSCAPE_DIAGRAM_X * UNIT;
        diagram._y = LANDSCAPE_DIAGRAM_Y * UNIT;
    } else {
        diagram._x = 16 * UNIT;
        diagram._y = 150 * UNIT;
    }
    applyRouteView(app.routeView);
}

showScreen("city");
