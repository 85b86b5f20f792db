/*
 * Drives the screen rotation against a headless platform and a fake engine host. A sensor turn
 * becomes a request to the content, the content's answer arms a timer, and the timer turns the
 * canvas under the engine lock, then lays out the window and bars. Each fixture test starts from a
 * 480×696 window (240×348 for QVGA) with a menu bar object shared with the rotation. The global
 * menu-bar id and search-busy flag are reset before and after each test. The free functions for
 * layout rectangles, angle parsing and per-screen menu bars are checked directly.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/route/RouteRequest.h"
#include "app/shell/MenuBar.h"
#include "app/shell/ScreenRotation.h"
#include "platform/headless/headless_platform.h"
#include "platform/messages.h"

using namespace platform;

namespace {

// The host object as the rotation sees it: every engine call is logged by name, results are
// set per call, and the engine lock is counted so a step that fails cannot keep it.
class FakeRotationHost : public CRotationHost {
public:
    bool HasContent() override { return hasContent; }
    bool GetAccessRightToEngine() override {
        // With lockAvailable false no lock is taken, and the rotation must then make no engine
        // call at all.
        if (!lockAvailable) return false;
        ++locksHeld;
        return true;
    }
    void ReleaseAccessRightToEngine() override { --locksHeld; }
    // ResetTransform's result is settable, so a test can make the first step of a cycle fail.
    std::int32_t ResetTransform() override {
        Log("ResetTransform", locksHeld > 0);
        return resetTransformResult;
    }
    std::int32_t ResetCanvasArea(const Rect& area) override {
        canvasAreas.push_back(area);
        Log("ResetCanvasArea", locksHeld > 0);
        return 0;
    }
    void TakeDirtyRects() override { Log("TakeDirtyRects", locksHeld > 0); }
    std::int32_t Rotate(std::int32_t angle16, std::int32_t centerX16, std::int32_t centerY16) override {
        rotations.push_back({angle16, centerX16, centerY16});
        Log("Rotate", locksHeld > 0);
        return 0;
    }
    std::int32_t SetCanvasMode(std::int32_t mode) override {
        canvasModes.push_back(mode);
        Log("SetCanvasMode", locksHeld > 0);
        return 0;
    }
    std::int32_t Process() override {
        Log("Process", locksHeld > 0);
        return 0;
    }
    std::int32_t Play() override {
        Log("Play", locksHeld > 0);
        return 0;
    }
    void Redraw(const Rect& area) override { redraws.push_back(area); }
    void SendEvent(std::u16string_view name, std::u16string_view argument) override {
        events.push_back(std::u16string(name) + u"," + std::u16string(argument));
    }
    void SendEvent(std::u16string_view name, std::u16string_view argument, std::int32_t number) override {
        // The number is appended as decimal digits after a third comma, giving texts such as
        // kAsk90.
        std::u16string text = std::u16string(name) + u"," + std::u16string(argument) + u",";
        for (char c : std::to_string(number)) text.push_back(static_cast<char16_t>(c));
        events.push_back(text);
    }

    struct Rotation {
        std::int32_t angle16, x16, y16;
    };
    bool hasContent = true;
    bool lockAvailable = true;
    std::int32_t resetTransformResult = 0;
    // Counted up and down; zero after a cycle shows every lock taken was given back.
    int locksHeld = 0;
    std::vector<std::string> calls;     // engine calls by name
    std::vector<std::string> unlocked;  // engine calls made that need the lock but ran without it
    std::vector<Rect> canvasAreas;
    std::vector<Rotation> rotations;
    std::vector<std::int32_t> canvasModes;
    std::vector<Rect> redraws;
    std::vector<std::u16string> events;

private:
    // Only ResetTransform, Rotate and Process are checked for the lock; other engine calls are
    // logged but never recorded as unlocked.
    void Log(const char* name, bool locked) {
        calls.push_back(name);
        const std::string call = name;
        if (!locked && (call == "ResetTransform" || call == "Rotate" || call == "Process")) unlocked.push_back(call);
    }
};

// Writes the sensor's rotation value; the ASSERTs return only from this helper on failure.
void PutRotation(Registry& registry, uint32_t type, std::vector<uint8_t> data) {
    RegKey key = 0;
    ASSERT_EQ(registry.create_key(HKEY_CURRENT_USER, kMotionSettingsKey, &key), ERROR_SUCCESS);
    ASSERT_EQ(registry.set_value(key, kMotionRotationValue, type, data.data(), static_cast<uint32_t>(data.size())),
              ERROR_SUCCESS);
    registry.close_key(key);
}

// The request and completion texts the content receives, in the form the fake's SendEvent builds.
const std::u16string kAsk0 = u"SUBWAY,SET_PHONE_VIEW_MODE,0";
const std::u16string kAsk90 = u"SUBWAY,SET_PHONE_VIEW_MODE,90";
const std::u16string kAsk270 = u"SUBWAY,SET_PHONE_VIEW_MODE,270";
const std::u16string kCompleted = u"SUBWAY,VIEW_MODE_COMPLETED";

class RotationTest : public ::testing::Test {
protected:
    explicit RotationTest(int32_t width = 480, int32_t height = 696) {
        auto proc = [](void*, WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
        window = host.windows().create_window(WindowParams{u"main", width, height, proc, nullptr});
        // The globals are set here and again in the destructor because tests change them and they
        // outlive the fixture.
        g_strMenuBarId = kMainScreenId;
        g_routeSearchBusy = 0;
        menuBar = std::make_unique<CMenuBar>(host.platform(), window);
        ScreenRotationHooks hooks;
        hooks.stopBell = [this] { ++bellStops; };
        hooks.stopAlarmBell = [this] { ++alarmBellStops; };
        rotation = std::make_unique<CScreenRotation>(host.platform(), window, *menuBar, hooks);
        rotation->SetHost(&engine);
    }
    ~RotationTest() override {
        // The rotation is destroyed first because it was built with a reference to *menuBar.
        rotation.reset();
        menuBar.reset();
        g_strMenuBarId = kMainScreenId;
        g_routeSearchBusy = 0;
    }

    // One whole handshake: the sensor reports, the content answers with the angle it was asked
    // for, and the timer turns the canvas.
    void Turn(uint32_t angle) {
        host.motion_sensor().turn(angle);
        // Any angle but 90 or 270 is answered as "0", so Turn(180) answers upright.
        rotation->SetFlashCanvasMode(std::u16string(u"") + (angle == 90 ? u"90" : angle == 270 ? u"270" : u"0"));
        host.advance(kRotateCanvasDelayMs);
    }

    Rect Client() {
        Rect rect;
        host.windows().client_rect(window, &rect);
        return rect;
    }

    HeadlessPlatform host;
    WindowHandle window;
    FakeRotationHost engine;
    std::unique_ptr<CMenuBar> menuBar;
    std::unique_ptr<CScreenRotation> rotation;
    int bellStops = 0;
    int alarmBellStops = 0;
};

TEST_F(RotationTest, SensorOpensOnceStartsWithTheWindowAndStopsOnClose) {
    rotation->OpenRotationSensor();
    // The second open adds no call: only the device open and the start code, sent to the main
    // window, are recorded.
    rotation->OpenRotationSensor();
    ASSERT_TRUE(rotation->IsRotationSensorOpen());
    const auto& calls = host.motion_sensor().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].device_name, u"MAG0:");
    EXPECT_EQ(calls[1].code, kMotionSensorStartCode);
    EXPECT_EQ(calls[1].window, window);

    host.motion_sensor().turn(90);
    EXPECT_EQ(engine.events, std::vector<std::u16string>{kAsk90});  // one registration, one request

    rotation->CloseRotationSensor();
    EXPECT_FALSE(rotation->IsRotationSensorOpen());
    EXPECT_EQ(host.motion_sensor().open_count(), 0u);
    // After closing, the stop code is the second-to-last sensor call, and turns no longer reach
    // the content.
    EXPECT_EQ(calls[calls.size() - 2].code, kMotionSensorStopCode);
    engine.events.clear();
    host.motion_sensor().turn(270);
    EXPECT_TRUE(engine.events.empty());

    // Restarting opens the device again.
    rotation->RestartRotationSensor();
    EXPECT_TRUE(rotation->IsRotationSensorOpen());
    EXPECT_EQ(host.motion_sensor().open_count(), 1u);
}

TEST_F(RotationTest, QuarterTurnRotatesTheCanvasAndLaysOutLandscape) {
    rotation->OpenRotationSensor();
    rotation->ChangeMenuBar(u"searchresult");
    host.motion_sensor().turn(90);
    EXPECT_EQ(engine.events, std::vector<std::u16string>{kAsk90});
    EXPECT_TRUE(rotation->IsRequestInProgress());

    rotation->SetFlashCanvasMode(u"90");
    // The timer fires at exactly kRotateCanvasDelayMs after the answer and not one millisecond
    // earlier.
    host.advance(kRotateCanvasDelayMs - 1);
    EXPECT_TRUE(engine.calls.empty());
    host.advance(1);

    // Entering landscape runs the full sequence, all under the lock; TakeDirtyRects and Rotate are
    // absent when returning upright.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"ResetTransform", "ResetCanvasArea", "TakeDirtyRects", "Rotate",
                                                      "SetCanvasMode", "Process", "Play"}));
    EXPECT_TRUE(engine.unlocked.empty());
    EXPECT_EQ(engine.locksHeld, 0);
    ASSERT_EQ(engine.canvasAreas.size(), 1u);
    EXPECT_EQ(engine.canvasAreas[0].right, 480);
    EXPECT_EQ(engine.canvasAreas[0].bottom, 800);
    ASSERT_EQ(engine.rotations.size(), 1u);
    // The angle is in 16.16 fixed point, 0x5A0000 being 90 << 16, and the centre (240, 240) is
    // half the 480-wide canvas on both axes.
    EXPECT_EQ(engine.rotations[0].angle16, 0x5A0000);
    EXPECT_EQ(engine.rotations[0].x16, 240 << 16);
    EXPECT_EQ(engine.rotations[0].y16, 240 << 16);
    EXPECT_EQ(engine.canvasModes, std::vector<std::int32_t>{17});
    EXPECT_EQ(engine.events.back(), kCompleted);

    EXPECT_EQ(rotation->CurrentAngle(), 90);
    EXPECT_FALSE(rotation->IsRequestInProgress());
    EXPECT_EQ(Client().bottom, 800);
    // In landscape the taskbar and start icon are hidden, no menu bar is live, and the menu-bar id
    // keeps the portrait screen.
    EXPECT_EQ(host.shell().full_screen_calls.back(), SHFS_HIDETASKBAR | SHFS_HIDESTARTICON);
    EXPECT_EQ(host.shell().live_bar_count(), 0u);
    EXPECT_EQ(g_strMenuBarId, u"searchresult");
}

TEST_F(RotationTest, ReturningUprightRestoresBarsWindowAndTheLastPortraitScreensMenu) {
    rotation->OpenRotationSensor();
    rotation->ChangeMenuBar(u"searchresult");
    Turn(90);
    rotation->ChangeMenuBar(u"info");  // in landscape: no bar, screen kept
    EXPECT_EQ(host.shell().live_bar_count(), 0u);
    EXPECT_EQ(g_strMenuBarId, u"searchresult");

    engine.calls.clear();
    host.shell().clear();
    Turn(0);
    // Returning upright skips TakeDirtyRects and Rotate, and the canvas goes back to the 696-high
    // portrait area.
    EXPECT_EQ(engine.calls,
              (std::vector<std::string>{"ResetTransform", "ResetCanvasArea", "SetCanvasMode", "Process", "Play"}));
    EXPECT_EQ(engine.canvasAreas.back().bottom, 696);
    EXPECT_EQ(engine.events.back(), kCompleted);
    EXPECT_EQ(host.shell().full_screen_calls, std::vector<uint32_t>{SHFS_SHOWTASKBAR | SHFS_SHOWSTARTICON});
    // Exactly one window placement happens.
    ASSERT_EQ(host.shell().placements.size(), 1u);
    const Rect placed = host.shell().placements[0].rect;
    EXPECT_EQ(placed.top, 52);
    EXPECT_EQ(placed.bottom - placed.top, 696);  // work area bottom 800 - 2 x 52
    EXPECT_EQ(Client().bottom, 696);
    ASSERT_NE(host.shell().current_bar(), nullptr);
    // The restored bar is searchresult's (146), the last screen chosen in portrait, not info.
    EXPECT_EQ(host.shell().current_bar()->resource_id, 146u);
}

// The timer restarts from the second answer: 6 ms after it nothing has run, 10 ms after it the
// canvas turns once with the later angle.
TEST_F(RotationTest, SecondAnswerBeforeTheTimerRearmsItAndTurnsOnce) {
    rotation->OpenRotationSensor();
    host.motion_sensor().turn(90);
    rotation->SetFlashCanvasMode(u"90");
    host.advance(6);
    rotation->SetFlashCanvasMode(u"270");
    host.advance(6);
    EXPECT_TRUE(engine.calls.empty());
    host.advance(4);
    ASSERT_EQ(engine.rotations.size(), 1u);
    EXPECT_EQ(engine.rotations[0].angle16, 270 << 16);
    EXPECT_EQ(engine.rotations[0].x16, 400 << 16);  // half the landscape canvas height
    host.advance(100);
    EXPECT_EQ(engine.rotations.size(), 1u);  // the timer killed itself
}

// Turns during a request are not sent: only the newest, 270, is kept, the intermediate 0 is
// dropped, and it is sent right after the completion.
TEST_F(RotationTest, ChangesDuringARequestWaitAndTheNewestIsSentAfterIt) {
    rotation->OpenRotationSensor();
    host.motion_sensor().turn(90);
    host.motion_sensor().turn(0);
    host.motion_sensor().turn(270);
    EXPECT_EQ(engine.events, std::vector<std::u16string>{kAsk90});
    EXPECT_TRUE(rotation->HasPendingAngle());

    rotation->SetFlashCanvasMode(u"90");
    host.advance(kRotateCanvasDelayMs);
    EXPECT_EQ(engine.events, (std::vector<std::u16string>{kAsk90, kCompleted, kAsk270}));
    EXPECT_TRUE(rotation->IsRequestInProgress());
    EXPECT_FALSE(rotation->HasPendingAngle());
}

// From upright 180 is ignored, but from landscape it asks for 0, since IsPortraitAngle counts 180
// as portrait.
TEST_F(RotationTest, TurnedOverIsIgnoredUprightAndMeansUprightFromLandscape) {
    rotation->OpenRotationSensor();
    host.motion_sensor().turn(180);
    EXPECT_TRUE(engine.events.empty());
    EXPECT_FALSE(rotation->IsRequestInProgress());

    Turn(90);
    engine.events.clear();
    host.motion_sensor().turn(180);
    EXPECT_EQ(engine.events, std::vector<std::u16string>{kAsk0});
}

// Changes while a route search is busy or while deactivated are dropped, not queued: after
// reactivation only the new turn is sent.
TEST_F(RotationTest, ChangesAreIgnoredWhileSearchingInactiveOrClosed) {
    rotation->OpenRotationSensor();
    g_routeSearchBusy = 1;
    host.motion_sensor().turn(90);
    g_routeSearchBusy = 0;
    rotation->SetDeactivated(true);
    host.motion_sensor().turn(270);
    rotation->SetDeactivated(false);
    EXPECT_TRUE(engine.events.empty());
    EXPECT_FALSE(rotation->IsRequestInProgress());

    host.motion_sensor().turn(90);
    EXPECT_EQ(engine.events, std::vector<std::u16string>{kAsk90});
}

// Writing the sensor's value is enough to produce a request here, and each malformed value reads
// as upright.
TEST_F(RotationTest, RotationValueOfWrongTypeOrSizeReadsAsUpright) {
    struct Case {
        const char* what;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {"binary", REG_BINARY, {90, 0, 0, 0}}, {"string", REG_SZ, {'9', 0, '0', 0, 0, 0}},
        {"short dword", REG_DWORD, {90, 0}},   {"long dword", REG_DWORD, {90, 0, 0, 0, 0, 0, 0, 0}},
        {"empty dword", REG_DWORD, {}},
    };
    rotation->OpenRotationSensor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine.events.clear();
        PutRotation(host.registry(), c.type, c.data);
        EXPECT_EQ(engine.events, std::vector<std::u16string>{kAsk0});
        // Finishing each handshake leaves no request in progress for the next case.
        rotation->SetFlashCanvasMode(u"0");
        host.advance(kRotateCanvasDelayMs);
        EXPECT_EQ(rotation->CurrentAngle(), 0);
    }
}

// Going from 90 to 270 sends the request but no completion, and asking for 270 again makes no
// engine call and just ends the request.
TEST_F(RotationTest, BetweenLandscapesTheContentIsNotToldAndTheSameAngleOnlyFinishes) {
    rotation->OpenRotationSensor();
    Turn(90);
    engine.events.clear();
    Turn(270);
    EXPECT_EQ(engine.events, std::vector<std::u16string>{kAsk270});  // no VIEW_MODE_COMPLETED
    EXPECT_EQ(rotation->CurrentAngle(), 270);
    EXPECT_FALSE(rotation->IsRequestInProgress());

    engine.calls.clear();
    Turn(270);
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_FALSE(rotation->IsRequestInProgress());
}

// A ResetTransform result of -1 ends the cycle at once: the lock is given back, the angle stays 0,
// and the request stays in progress.
TEST_F(RotationTest, FailingStepStopsTheCycleAndGivesTheLockBack) {
    rotation->OpenRotationSensor();
    engine.resetTransformResult = -1;
    Turn(90);
    EXPECT_EQ(engine.calls, std::vector<std::string>{"ResetTransform"});
    EXPECT_EQ(engine.locksHeld, 0);
    EXPECT_EQ(rotation->CurrentAngle(), 0);
    EXPECT_TRUE(rotation->IsRequestInProgress());  // until a later cycle finishes

    engine.resetTransformResult = 0;
    // With the lock unavailable, the timer makes no engine call.
    engine.lockAvailable = false;
    engine.calls.clear();
    rotation->SetFlashCanvasMode(u"90");
    host.advance(kRotateCanvasDelayMs);
    EXPECT_TRUE(engine.calls.empty());  // no engine call without the lock
}

// Before the sensor opens, and again after the host is cleared, an answer makes no engine call and
// leaves the angle at 0.
TEST_F(RotationTest, AnswersWithoutAnOpenSensorOrHostDoNothing) {
    rotation->SetFlashCanvasMode(u"90");
    host.advance(100);
    EXPECT_TRUE(engine.calls.empty());

    rotation->OpenRotationSensor();
    rotation->SetHost(nullptr);
    rotation->SetFlashCanvasMode(u"90");
    host.advance(100);
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(rotation->CurrentAngle(), 0);
}

TEST_F(RotationTest, DeactivationClosesTheSensorStopsBellsAndActivationReopens) {
    rotation->OpenRotationSensor();
    Turn(90);
    g_strMenuBarId = u"arrivalalarm_bell";
    host.shell().clear();
    // Deactivation closes the sensor, stops both bells, and places the window at the 800-high
    // landscape size with a layout move.
    rotation->OnActivate(WA_INACTIVE);
    EXPECT_TRUE(rotation->IsDeactivated());
    EXPECT_FALSE(rotation->IsRotationSensorOpen());
    EXPECT_EQ(bellStops, 1);
    EXPECT_EQ(alarmBellStops, 1);
    ASSERT_EQ(host.shell().placements.size(), 1u);
    EXPECT_EQ(host.shell().placements[0].rect.bottom, 800);
    EXPECT_TRUE(host.shell().placements[0].layout);  // a layout move the desktop may keep its size for

    // Reactivating while still at 90 reopens the sensor, hides the taskbar and input panel button,
    // and redraws the 480×800 landscape area.
    rotation->OnActivate(WA_CLICKACTIVE);
    EXPECT_FALSE(rotation->IsDeactivated());
    EXPECT_TRUE(rotation->IsRotationSensorOpen());
    EXPECT_EQ(host.shell().full_screen_calls.back(), SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
    ASSERT_EQ(engine.redraws.size(), 1u);
    EXPECT_EQ(engine.redraws[0].right, 480);
    EXPECT_EQ(engine.redraws[0].bottom, 800);

    g_strMenuBarId = u"main";
    // With the id at main, deactivating stops no alarm bell, so the earlier stop went with
    // arrivalalarm_bell.
    rotation->OnActivate(WA_INACTIVE);
    EXPECT_EQ(alarmBellStops, 1);
    engine.hasContent = false;
    // Without content, activation leaves the sensor closed.
    rotation->OnActivate(WA_ACTIVE);
    EXPECT_FALSE(rotation->IsRotationSensorOpen());  // no content: nothing to turn
}

TEST_F(RotationTest, DisplayIsTurnedUprightOnlyWhenItIsNot) {
    struct Case {
        uint32_t orientation;
        int32_t queryResult;
        size_t sets;
    };
    // The display is set to DMDO_0 only when it is turned and the query succeeds; an upright
    // display or a failed query leaves it alone.
    for (const Case& c : {Case{DMDO_90, DISP_CHANGE_SUCCESSFUL, 1}, Case{DMDO_0, DISP_CHANGE_SUCCESSFUL, 0},
                          Case{DMDO_270, DISP_CHANGE_FAILED, 0}}) {
        host.display().sets.clear();
        host.display().orientation = c.orientation;
        host.display().query_result = c.queryResult;
        rotation->ResetDisplayOrientation();
        ASSERT_EQ(host.display().sets.size(), c.sets);
        if (c.sets == 1) {
            EXPECT_EQ(host.display().sets[0], DMDO_0);
        }
    }
}

class QvgaRotationTest : public RotationTest {
protected:
    // A 240×348 window selects the QVGA layout.
    QvgaRotationTest() : RotationTest(240, 348) {}
};

TEST_F(QvgaRotationTest, QvgaCanvasIsTheSmallLandscapeCanvas) {
    rotation->OpenRotationSensor();
    Turn(270);
    ASSERT_EQ(engine.canvasAreas.size(), 1u);
    // The QVGA landscape canvas is 240×400, and the rotation's y centre, 200, is half its height.
    EXPECT_EQ(engine.canvasAreas[0].right, 240);
    EXPECT_EQ(engine.canvasAreas[0].bottom, 400);
    ASSERT_EQ(engine.rotations.size(), 1u);
    EXPECT_EQ(engine.rotations[0].y16, 200 << 16);
}

TEST(ScreenLayout, WindowAndCanvasSizesPerScreenAndOrientation) {
    struct Case {
        bool vga, portrait;
        ScreenLayoutRect window, canvas;
    };
    // The QVGA landscape window is 240×480 while its canvas is 240×400; portrait windows start at
    // y 52 on VGA and 26 on QVGA.
    const Case cases[] = {
        {true, true, {0, 52, 480, 696}, {0, 0, 480, 696}},
        {true, false, {0, 0, 480, 800}, {0, 0, 480, 800}},
        {false, true, {0, 26, 240, 348}, {0, 0, 240, 348}},
        {false, false, {0, 0, 240, 480}, {0, 0, 240, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vga ? "VGA " : "QVGA ") + (c.portrait ? "portrait" : "landscape"));
        const ScreenLayoutRect w = LayoutWindowRect(c.vga, c.portrait);
        const ScreenLayoutRect v = LayoutCanvasRect(c.vga, c.portrait);
        EXPECT_EQ((std::vector<int32_t>{w.x, w.y, w.width, w.height}),
                  (std::vector<int32_t>{c.window.x, c.window.y, c.window.width, c.window.height}));
        EXPECT_EQ((std::vector<int32_t>{v.x, v.y, v.width, v.height}),
                  (std::vector<int32_t>{c.canvas.x, c.canvas.y, c.canvas.width, c.canvas.height}));
    }
    EXPECT_TRUE(IsPortraitAngle(0));
    EXPECT_TRUE(IsPortraitAngle(180));
    EXPECT_FALSE(IsPortraitAngle(90));
    EXPECT_FALSE(IsPortraitAngle(270));
}

TEST(ScreenLayout, AngleTextReadsAsAtoiWithoutOverflow) {
    // atoi rules: leading spaces are skipped, a sign is taken, reading stops at the first
    // non-digit, and out-of-range values saturate.
    const std::pair<std::u16string, int32_t> cases[] = {
        {u"90", 90},
        {u" 270", 270},
        {u"+90x", 90},
        {u"-90", -90},
        {u"abc", 0},
        {u"", 0},
        {u"99999999999999999999", INT_MAX},
        {u"-99999999999999999999", INT_MIN},
    };
    for (const auto& [text, angle] : cases) EXPECT_EQ(ParseAngleText(text), angle);
}

// The content's angle is parsed the same way, so out-of-range text becomes INT_MIN or INT_MAX as
// the current angle, and each cycle still returns the lock.
TEST_F(RotationTest, HugeAnglesFromTheContentTurnWithoutOverflow) {
    rotation->OpenRotationSensor();
    rotation->SetFlashCanvasMode(u"-99999999999");
    host.advance(kRotateCanvasDelayMs);
    EXPECT_EQ(rotation->CurrentAngle(), INT_MIN);
    rotation->SetFlashCanvasMode(u"99999999999");
    host.advance(kRotateCanvasDelayMs);
    EXPECT_EQ(rotation->CurrentAngle(), INT_MAX);
    EXPECT_EQ(engine.locksHeld, 0);
}

// One row per screen: bar resource, whether the input panel button stays, left and right commands,
// whether left is hidden, the right label, and the done-button argument.
struct ScreenBarCase {
    const char16_t* screen;
    uint32_t bar;
    bool inputPanel;
    uint32_t left, right;
    bool leftHidden;
    const char16_t* rightLabel;
    bool done;
};

TEST_F(RotationTest, EachScreenGetsItsMenuBar) {
    // An unknown screen gets main's bar but passes true to the done button; only main passes
    // false, and the arrivalalarm screens share bar 144 while differing in the input panel.
    const ScreenBarCase cases[] = {
        {u"searchpath", 141, false, 40007, 40008, false, u"취소", true},
        {u"findstation", 142, true, 40009, 40009, true, u"취소", true},
        {u"info", 143, false, 32805, 40010, true, u"확인", true},
        {u"arrivalalarm", 144, true, 40012, 40011, false, u"취소", true},
        {u"arrivalalarm_numeric", 144, true, 40012, 40011, false, u"취소", true},
        {u"arrivalalarm_bell", 144, false, 40012, 40011, false, u"취소", true},
        {u"arrivalalarm_touch", 144, false, 40012, 40011, false, u"취소", true},
        {u"recentsearch", 145, false, 40014, 40013, true, u"노선도", true},
        {u"searchresult", 146, false, 40015, 40018, false, u"메뉴", true},
        {u"searchresultmap", 149, false, 40016, 40017, false, u"메뉴", true},
        {u"no such screen", 138, false, 40004, 32780, false, u"메뉴", true},
        {u"main", 138, false, 40004, 32780, false, u"메뉴", false},
    };
    for (const ScreenBarCase& c : cases) {
        SCOPED_TRACE(std::string(c.screen, c.screen + std::char_traits<char16_t>::length(c.screen)));
        host.shell().clear();
        rotation->ChangeMenuBar(c.screen);
        ASSERT_EQ(host.shell().live_bar_count(), 1u);
        const MenuBarSpec& spec = *host.shell().current_bar();
        EXPECT_EQ(spec.resource_id, c.bar);
        EXPECT_EQ(spec.parent, window);
        // Screens without the input panel get SHCMBF_HIDESIPBUTTON.
        EXPECT_EQ(spec.flags, c.inputPanel ? 0u : SHCMBF_HIDESIPBUTTON);
        EXPECT_EQ(spec.left.command, c.left);
        EXPECT_EQ(spec.right.command, c.right);
        EXPECT_EQ(spec.left.hidden, c.leftHidden);
        EXPECT_FALSE(spec.right.hidden);
        EXPECT_EQ(spec.right.label, c.rightLabel);
        EXPECT_EQ(host.shell().done_button_calls, std::vector<bool>{c.done});
        EXPECT_EQ(g_strMenuBarId, c.screen);
    }
}

TEST_F(RotationTest, SameScreenKeepsItsBarAndAFailedBarLeavesNone) {
    rotation->ChangeMenuBar(u"info");
    rotation->ChangeMenuBar(u"info");
    // Asking for the current screen again creates no second bar.
    EXPECT_EQ(host.shell().created_bars.size(), 1u);

    host.shell().fail_menu_bar = true;
    rotation->ChangeMenuBar(u"searchpath");
    // A failed bar leaves none live, yet the id still moves to the new screen.
    EXPECT_EQ(host.shell().live_bar_count(), 0u);
    EXPECT_FALSE(menuBar->HasMenuBar());
    EXPECT_EQ(g_strMenuBarId, u"searchpath");
    host.shell().fail_menu_bar = false;
    rotation->ChangeMenuBar(u"searchpath");  // no bar up yet: asking again creates it
    EXPECT_TRUE(menuBar->HasMenuBar());

    host.shell().destroy_result = false;
    // When destroying fails, ShowMenuBar(false) returns false and the bar stays.
    EXPECT_FALSE(rotation->ShowMenuBar(false));
    EXPECT_TRUE(menuBar->HasMenuBar());
    host.shell().destroy_result = true;
    EXPECT_TRUE(rotation->ShowMenuBar(false));
    EXPECT_FALSE(menuBar->HasMenuBar());
    // Showing again rebuilds the bar for the remembered screen, searchpath's 141.
    EXPECT_TRUE(rotation->ShowMenuBar(true));
    EXPECT_EQ(host.shell().current_bar()->resource_id, 141u);
}

TEST_F(RotationTest, LandscapeLayoutShowsTheBarsAgainWhenAStepFails) {
    rotation->OpenRotationSensor();
    host.shell().move_result = false;
    // When the window move fails, the bars hidden a moment before are shown again and the call
    // returns false.
    EXPECT_FALSE(rotation->SetLandscapeLayout(true, window));
    EXPECT_EQ(host.shell().full_screen_calls,
              (std::vector<uint32_t>{SHFS_HIDETASKBAR | SHFS_HIDESTARTICON, SHFS_SHOWTASKBAR | SHFS_SHOWSTARTICON}));

    rotation->CloseRotationSensor();
    host.shell().move_result = true;
    EXPECT_FALSE(rotation->SetLandscapeLayout(true, window));  // only while the sensor is open
}

}  // namespace
