#include <gtest/gtest.h>

#include <deque>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/route/RouteRequest.h"
#include "app/route/StationIndex.h"
#include "app/shell/InitInfo.h"
#include "app/shell/MenuBar.h"
#include "app/shell/TouchVibe.h"
#include "app/shell/UiCommandDispatcher.h"
#include "app/shell/UiMenuCommands.h"
#include "platform/headless/headless_platform.h"
#include "settings_fixtures.h"

using namespace settings_test;

namespace {

// The one city id, given both to the test tables and to SelectCity.
constexpr std::uint32_t kCity = 2;

// Test names and commands are ASCII: enough for failure messages.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// Each host-control call appends a fixed tag to `calls`, so a test can compare the exact sequence;
// LimitEditText answers `editAnswer`, which lets TEXT_LIMIT be driven to fail.
class RecordingHost final : public CUiHostControls {
public:
    std::vector<std::string> calls;
    bool editAnswer = true;
    void ForceInputPanelDown() override { calls.push_back("sip-down"); }
    bool LimitEditText(int limit) override {
        calls.push_back("limit " + std::to_string(limit));
        return editAnswer;
    }
    void ShowDoneButton(bool show) override { calls.push_back(show ? "done-show" : "done-hide"); }
    void ArmKeypadTapTimer() override { calls.push_back("keypad-timer"); }
    void ArmExitTimer() override { calls.push_back("exit-timer"); }
};

// Line 1: A - B - C, line 2: C - D; C is the transfer station.
class UiCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        using route_test::S;
        using route_test::X;
        // The menu-bar id is global state shared by all tests, so each test starts from the main
        // screen.
        g_strMenuBarId = kMainScreenId;
        // C is the station on both lines, so station queries on it answer two lines; "C-side" is a
        // second name of C that EXIST_STATION must map back to "C".
        tables.Line(10, {S("A", 20, 10), S("B", 20, 10), X("C")})
            .Line(20, {X("C", 30, 15), S("D")})
            .OtherName("C-side", "C");
        network = std::make_unique<CSubwayNetwork>(&tables);
        network->SelectCity(kCity);
        allStations.AddStation(u"B", 1, 0, 0);
        allStations.AddStation(u"D", 2, 0, 0);
        // A procedure that ignores every message: the window exists only to give CTouchVibe a
        // handle.
        auto proc = [](void*, platform::WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
        window = headless.windows().create_window(platform::WindowParams{u"main", 240, 320, proc, nullptr});
        // The vibration object's events are dropped; no test here checks them.
        vibe = std::make_unique<CTouchVibe>(headless.platform(), window, [](std::u16string_view) {});

        // The links hold raw pointers into this fixture. The dispatcher is the last member
        // declared, so it is destroyed first and never outlives what it points to.
        links.network = network.get();
        links.allStations = &allStations;
        links.recentStations = &recentStations;
        links.recent = &recent;
        links.vibe = vibe.get();
        links.settings = &settings;
        links.platform = &headless.platform();
        links.host = &host;
        dispatcher = std::make_unique<CUiCommandDispatcher>(links);
    }
    void TearDown() override { g_strMenuBarId = kMainScreenId; }

    // The answer, or "<none>" when the command leaves the result record alone.
    std::u16string Run(std::u16string_view command, std::u16string_view argument = u"") {
        std::u16string result = u"<none>";
        dispatcher->Dispatch(command, argument, &result);
        return result;
    }

    route_test::CTestCity tables{kCity};
    std::unique_ptr<CSubwayNetwork> network;
    CStationIndex allStations;
    CStationIndex recentStations;
    FakeRecent recent;
    // Declaration order matters here: the registry is built over `store`, and `settings` reads
    // through `registry`, so each must come after what it uses.
    FlakyRegistryStore store;
    platform::Registry registry{store, nullptr};
    CInitInfo settings{registry};
    platform::HeadlessPlatform headless;
    platform::WindowHandle window{};
    std::unique_ptr<CTouchVibe> vibe;
    RecordingHost host;
    UiCommandLinks links;
    std::unique_ptr<CUiCommandDispatcher> dispatcher;
};

TEST_F(UiCommandsTest, AnswersOfTheQueryCommands) {
    struct Case {
        const char16_t* command;
        const char16_t* argument;
        const char16_t* answer;
    } cases[] = {
        {u"NO_SUCH_COMMAND", u"", u"undefined"},
        {u"search_path", u"", u"undefined"},  // names compare exactly
        {u"GET_LINE_NUM", u"C", u"1^2"},
        {u"GET_LINE_NUM", u"A", u"1"},
        {u"GET_LINE_NUM", u"nowhere", u"0"},
        {u"GET_NEXT_STATIONS", u"C", u"1,B^2,D"},
        {u"GET_NEXT_STATIONS", u"nowhere", u""},
        {u"STOP_BELL", u"", u"<none>"},
        // The station by its own name: what the code page cannot hold (a no-break space, a
        // zero-width space, an emoji) is no part of the name looked up or answered.
        {u"EXIST_STATION", u"C", u"C"},
        {u"EXIST_STATION", u"C\u00A0", u"C"},
        {u"EXIST_STATION", u"\u200BC", u"C"},
        {u"EXIST_STATION", u"C\U0001F687", u"C"},
        // Blanks around the name are no part of it, whatever the blank, also where a character the
        // code page drops stood between them and the name.
        {u"EXIST_STATION", u"\u3000C\u3000", u"C"},
        {u"EXIST_STATION", u"\tC ", u"C"},
        {u"EXIST_STATION", u"C\u200B\u3000", u"C"},
        {u"EXIST_STATION", u"\u3000", u""},
        // Full-width forms, as an input method in full-width mode types them, are their plain
        // characters, with blanks around them or without.
        {u"EXIST_STATION", u"\uFF23", u"C"},
        {u"EXIST_STATION", u"\u3000\uFF24\u3000", u"D"},
        {u"GET_LINE_NUM", u"\uFF23", u"0"},  // a query of names as stored, not of names as typed
        // A name the station is also known by answers the station's own name.
        {u"EXIST_STATION", u"C-side", u"C"},
        {u"EXIST_STATION", u"\uFF23\uFF0D\uFF53\uFF49\uFF44\uFF45", u"C"},  // typed in full-width forms
        {u"GET_LINE_NUM", u"C-side", u"1^2"},
        {u"EXIST_STATION", u"nowhere", u""},
        {u"EXIST_STATION", u"", u""},
        {u"PLAY_BELL", u"1^3", u"NO"},  // no bell player connected
        {u"TEXT_LIMIT", u"40", u"YES"},
    };
    // The command and argument go into each failure message, so a failing row can be told apart.
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.command, c.argument), std::u16string(c.answer))
            << Narrow(c.command) << " " << Narrow(c.argument);
    }
    // An accepted TEXT_LIMIT is also kept by the dispatcher, so it reports 40.
    EXPECT_EQ(dispatcher->TextLimit(), 40);
    // When the host refuses the limit, the command answers "NO".
    host.editAnswer = false;
    EXPECT_EQ(Run(u"TEXT_LIMIT", u"12"), u"NO");
}

// FakeRecent puts each new entry in front, so the list is [route B to D, station A].
// SEARCH_STATIONS "2^101^" fills only the recent index and keeps only station entries, giving the
// single row A. "2^100^" fills the index of all stations instead.
TEST_F(UiCommandsTest, RecentStationSearchRebuildsItsIndexFromTheList) {
    RecentSearchEntry station;
    station.kind = kRecentSearchStation;
    station.start = "A";
    recent.AddSearch(station);
    RecentSearchEntry route;
    route.kind = kRecentSearchRoute;
    route.start = "B";
    route.arrival = "D";
    recent.AddSearch(route);

    EXPECT_EQ(Run(u"SEARCH_STATIONS", u"2^101^"), u"<none>");
    ASSERT_EQ(recentStations.ResultCount(), 1);
    EXPECT_EQ(std::u16string(recentStations.Row(0)->name), u"A");
    EXPECT_EQ(allStations.ResultCount(), 0);  // untouched

    Run(u"SEARCH_STATIONS", u"2^100^");
    EXPECT_EQ(allStations.ResultCount(), 2);
}

// The second field is cut at the quote, as CommandField(..., 1, true) does: "D'trailing" becomes
// "D", stored as a station search.
TEST_F(UiCommandsTest, AddRecentSearchTakesTheSecondFieldUpToQuoteOrCaret) {
    Run(u"ADD_RECENT_SEARCH", u"ignored^D'trailing");
    ASSERT_EQ(recent.entries.size(), 1u);
    EXPECT_EQ(recent.entries[0].kind, kRecentSearchStation);
    EXPECT_EQ(recent.entries[0].start, "D");
}

// While the popup is open, EXIT only shows the done button and does not arm the exit timer. Once
// it is closed, EXIT arms the timer and stores zoom and position; y = 99999 is clamped to
// INT16_MAX (32767). A second CInitInfo over the same registry reads the stored values back.
TEST_F(UiCommandsTest, ExitSavesSettingsAndArmsTheTimerUnlessThePopupIsOpen) {
    Run(u"MENU_POPUP_ON");
    EXPECT_TRUE(dispatcher->PopupMenuOn());
    Run(u"EXIT", u"2^-120^99999");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"done-show"}));

    Run(u"MENU_POPUP_OFF");
    host.calls.clear();
    Run(u"EXIT", u"2^-120^99999");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"exit-timer"}));
    EXPECT_EQ(settings.zoom, "2");
    EXPECT_EQ(settings.x, -120);
    EXPECT_EQ(settings.y, INT16_MAX);  // saturated to the map position's range

    CInitInfo reread(registry);
    EXPECT_EQ(reread.zoom, "2");
    EXPECT_EQ(reread.x, -120);
}

// The numeric alarm screen arms the keypad tap timer. A 40-character id is kept only up to
// kScreenStatusMaxChars and arms nothing.
TEST_F(UiCommandsTest, ScreenStatusIsKeptAndTheNumericScreenArmsTheKeypadTap) {
    Run(u"SET_SCREEN_STATUS", u"arrivalalarm_numeric");
    EXPECT_EQ(dispatcher->ScreenStatus(), kAlarmNumericScreen);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"keypad-timer"}));

    host.calls.clear();
    const std::u16string longId(40, u'x');
    Run(u"SET_SCREEN_STATUS", longId);
    EXPECT_EQ(dispatcher->ScreenStatus().size(), kScreenStatusMaxChars);
    EXPECT_TRUE(host.calls.empty());
}

// The argument counts from one: "3" plays built-in block 2. Only the last play_effect call is kept
// for the comparison.
TEST_F(UiCommandsTest, VibrationNumbersCountFromOne) {
    headless.haptics().clear();
    Run(u"PLAY_VIBRATION", u"3");
    std::vector<std::uint8_t> played;
    for (const platform::HapticsCall& call : headless.haptics().calls()) {
        if (call.kind == platform::HapticsCall::Kind::play_effect) played = call.block;
    }
    const auto expected = BuiltinVibeEffect(2);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(played, std::vector<std::uint8_t>(expected.begin(), expected.end()));
}

// The table of commands is the census of the program's commands: the content's 27 names in the
// order the dispatcher compares them, and GET_ARRIVAL_ALARM, each once, each saying what its cost
// grows with; a row weighs items only when its handler walks data of its own.
TEST(UiCommandTableTest, HoldsEveryCommandOnceInTheOrderOfComparison) {
    // The expected order of the table rows. The size check that follows also rules out extra rows.
    const std::u16string_view names[] = {
        u"SEARCH_STATIONS",
        u"SEARCH_PATH",
        u"ADD_RECENT_SEARCH",
        u"SET_ARRIVAL_ALARM",
        u"GET_ARRIVAL_ALARM",
        u"GET_GATE_INFO",
        u"GET_TRAFFIC_INFO",
        u"GET_NEXT_STATIONS",
        u"GET_TIME_INFO",
        u"PLAY_BELL",
        u"STOP_BELL",
        u"PLAY_VIBRATION",
        u"STOP_VIBRATION",
        u"SET_SCREEN_STATUS",
        u"SET_FLASH_CANVAS_MODE",
        u"EXIST_STATION",
        u"HIDE_SIP",
        u"PLAY_TOUCH_EFFECT",
        u"SET_LOCATION",
        u"GOTO_STATION_SEARCH",
        u"GOTO_RECENT_SEARCH",
        u"GOTO_ARRIVAL_ALARM",
        u"GET_LINE_NUM",
        u"EXPRESS_TIMEINFO",
        u"EXIT",
        u"TEXT_LIMIT",
        u"MENU_POPUP_ON",
        u"MENU_POPUP_OFF",
        u"SET_TOUCH_FEEDBACK",
    };
    const std::span<const UiCommandRow> rows = UiCommands();
    ASSERT_EQ(rows.size(), std::size(names));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(Narrow(names[i]));
        EXPECT_EQ(std::u16string_view(rows[i].name), names[i]);
        // The lookup must return the table's own row, not a copy of it.
        EXPECT_EQ(FindUiCommand(names[i]), &rows[i]);
        ASSERT_NE(rows[i].run, nullptr);
        ASSERT_NE(rows[i].growsWith, nullptr);
        EXPECT_NE(std::string(rows[i].growsWith), "");
    }
    // Names are matched exactly: a different case or a trailing blank finds nothing.
    EXPECT_EQ(FindUiCommand(u"search_path"), nullptr);
    EXPECT_EQ(FindUiCommand(u"SEARCH_PATH "), nullptr);
}

// A field index past the last '^' gives an empty field. The quote splits fields only when the
// third argument is true, so field 1 of "a'b^c" is "b".
TEST(CommandFieldTest, SplitsAtCaretAndOptionallyAtQuote) {
    EXPECT_EQ(CommandField(u"a^b^c", 0), u"a");
    EXPECT_EQ(CommandField(u"a^b^c", 2), u"c");
    EXPECT_EQ(CommandField(u"a^b^c", 3), u"");
    EXPECT_EQ(CommandField(u"a'b^c", 0), u"a'b");
    EXPECT_EQ(CommandField(u"a'b^c", 1, true), u"b");
    EXPECT_EQ(CommandField(u"", 0), u"");
}

class MenuCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_strMenuBarId = kMainScreenId;
        // Empty links: these tests use the dispatcher only for its popup state.
        dispatcher = std::make_unique<CUiCommandDispatcher>(UiCommandLinks{});
        links.dispatcher = dispatcher.get();
        links.sendEvent = [this](std::u16string_view event) { log.push_back(u"event " + std::u16string(event)); };
        // Besides logging, the bar callback updates the global id, just as a real bar change
        // would, so later soft keys see the new screen.
        links.changeMenuBar = [this](std::u16string_view screen) {
            log.push_back(u"bar " + std::u16string(screen));
            g_strMenuBarId = std::u16string(screen);
        };
    }
    void TearDown() override { g_strMenuBarId = kMainScreenId; }

    std::unique_ptr<CUiCommandDispatcher> dispatcher;
    UiMenuLinks links;
    std::vector<std::u16string> log;
};

TEST_F(MenuCommandsTest, MenuCommandsSendTheirEventAndChangeTheBar) {
    struct Case {
        std::uint32_t id;
        std::vector<std::u16string> log;
    } cases[] = {
        {40015, {u"event GOTO_SEARCH_RESULT_MAP", u"bar searchresultmap"}},
        {32795, {u"bar main", u"event COMPLETE"}},  // the bar changes before the event
        {40018, {u"event MENU_CLICK"}},
        {40004, {u"event SEARCH_PATH"}},
        {12345, {}},
    };
    for (const Case& c : cases) {
        log.clear();
        // Known ids report handled; the unknown id 12345 reports false and logs nothing.
        EXPECT_EQ(OnMenuCommand(links, c.id), c.id != 12345) << c.id;
        EXPECT_EQ(log, c.log) << c.id;
    }
}

TEST_F(MenuCommandsTest, OpenPopupTurnsEveryKeyIntoCubicClick) {
    // With the popup open, both the menu command and soft key 1 send CUBIC_CLICK instead of their
    // usual events.
    dispatcher->SetPopupMenu(true);
    EXPECT_TRUE(OnMenuCommand(links, 40016));
    OnSoftKey(links, 1);
    EXPECT_EQ(log, (std::vector<std::u16string>{u"event CUBIC_CLICK", u"event CUBIC_CLICK"}));
}

TEST_F(MenuCommandsTest, SoftKeyFollowsTheCurrentScreen) {
    struct Case {
        const char16_t* screen;
        std::vector<std::u16string> log;
    } cases[] = {
        {u"searchpath", {u"event CANCEL", u"bar main"}},
        {u"findstation", {u"event CANCEL"}},
        {u"info", {u"event COMPLETE"}},
        {u"main", {}},
    };
    for (const Case& c : cases) {
        // Soft key 1 acts on the current screen: on "searchpath" it cancels and returns the bar to
        // main, and on "main" it does nothing.
        g_strMenuBarId = c.screen;
        log.clear();
        OnSoftKey(links, 1);
        EXPECT_EQ(log, c.log) << Narrow(c.screen);
    }
    g_strMenuBarId = u"searchpath";
    log.clear();
    OnSoftKey(links, 2);  // only the left soft key does anything
    EXPECT_TRUE(log.empty());
}

}  // namespace
