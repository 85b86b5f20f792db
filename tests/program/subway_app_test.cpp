// The program in process: start-up, the window procedure, the host subclass's stylus rules and
// commands, and shutdown, on the headless platform with the built content.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/shell/InitInfo.h"
#include "app/shell/MenuBar.h"
#include "app/shell/SubwayApp.h"
#include "app/shell/SubwayDataInterface.h"
#include "app/shell/SubwayHal.h"
#include "app/shell/SubwayHeadless.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/recording_launcher.h"
#include "platform/messages.h"
#include "app/shell/ClockAlarmRecord.h"
#include "platform/registry_memory.h"
#include "platform/registry_sqlite.h"
#include "host_command.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

// Counts the writes of the settings' city value, which every save of the settings makes once.
class CountingStore : public platform::MemoryRegistryStore {
public:
    // Counts every write whose value name is the city value, whatever the root or key path; a test
    // reads it before and after an action, so only the difference matters.
    int cityWrites = 0;
    // Counts first and then hands the write to the memory store, so what the program reads back is
    // what a plain memory store would hold.
    platform::RegResult set_value(platform::RegKey root, const std::u16string& path, const std::u16string& name,
                                  const platform::RegistryValue& value) override {
        if (name == kInitInfoCityValue) ++cityWrites;
        return MemoryRegistryStore::set_value(root, path, name, value);
    }
};

// Start builds the platform over the counting store, a launcher on the platform's clock and the
// app, in that order. Members are destroyed in reverse order of declaration, so the app goes
// before the launcher and platform it was given, and the store and folder outlive the platform
// that writes to them.
class SubwayAppTest : public ::testing::Test {
protected:
    // Starts the program with `files` of the built program folder beside it.
    void Start(const std::vector<std::string>& files = {"V_Tramwise.kpx", "StationInfo.zip"}) {
        // The files must be in the folder before the app starts, since the app decides what
        // content it has at start-up.
        CopyProgramFiles(folder.path(), files);
        headless = std::make_unique<platform::HeadlessPlatform>(folder.path(), &store);
        // Read before the app exists: a test that wants a menu bar sets menuBarHeight before
        // calling Start.
        headless->shell().menu_bar_height_px = menuBarHeight;
        // Records the programs the app asks to launch instead of starting them; the low-memory
        // test counts its calls.
        launcher = std::make_unique<platform::RecordingProgramLauncher>(&headless->clock());
        SubwayAppOptions options;
        options.programFolder = folder.path();
        options.launcher = launcher.get();
        // The lambda reads the member at each call, so a test that lowers freeMemory before Start
        // changes what the app sees.
        options.freeMemory = [this] { return freeMemory; };
        options.trace = true;
        // Both stamp parts come back in the registry joined after "[Common] " with two spaces
        // between them, as the first test checks.
        options.buildDate = "Dec 14 2026";
        options.buildTime = "21:00:00";
        app = std::make_unique<CSubwayApp>(headless->platform(), options);
        // Only a started app has a main window to run; a failed start leaves MainWindow as none.
        started = app->Start();
        if (started) Run(300);
    }
    // Advances the headless platform's clock and dispatches its messages and timers for `ms`
    // milliseconds.
    void Run(std::uint32_t ms) { RunSubwayFor(*headless, ms); }
    // Synchronous: the window procedure has handled the message when this returns; the coordinates
    // are packed into lParam and wParam is 0.
    void Send(std::uint32_t message, std::int32_t x, std::int32_t y) {
        headless->windows().send_message(app->MainWindow(), message, 0, platform::make_lparam(x, y));
    }
    // Down and up go straight in, then 100 ms run so timers and the content react before the test
    // reads the trace.
    void Tap(std::int32_t x, std::int32_t y) {
        Send(platform::WM_LBUTTONDOWN, x, y);
        Send(platform::WM_LBUTTONUP, x, y);
        Run(100);
    }
    // The command as the content sends it; "<none>" when the command leaves the result alone.
    std::u16string Command(const char16_t* name, const char16_t* argument = u"") {
        // Empty argument by default; the answer is the command's result as text.
        return HostCommand(app->Host(), name, argument);
    }
    const std::vector<std::string>& Trace() { return headless->debug().lines(); }
    // The stylus lines of the trace since `from`.
    std::vector<std::string> Stylus(std::size_t from = 0) {
        // Keeps only lines that start with "stylus: "; a test passes the trace size taken just
        // before its input so older lines are ignored.
        std::vector<std::string> lines;
        for (std::size_t i = from; i < Trace().size(); ++i) {
            if (Trace()[i].rfind("stylus: ", 0) == 0) lines.push_back(Trace()[i]);
        }
        return lines;
    }

    TempFolder folder;
    CountingStore store;
    // 64 MiB (67108864 bytes), above the minimum, so Start succeeds unless a test lowers it.
    std::uint64_t freeMemory = 64u << 20;
    // Zero means no menu bar; the menu bar test sets 52.
    std::int32_t menuBarHeight = 0;
    std::unique_ptr<platform::HeadlessPlatform> headless;
    std::unique_ptr<platform::RecordingProgramLauncher> launcher;
    std::unique_ptr<CSubwayApp> app;
    bool started = false;
};

TEST_F(SubwayAppTest, StartsOnTheCityScreenAndAnswersATap) {
    Start();
    ASSERT_TRUE(started);
    EXPECT_TRUE(app->HasContent());
    EXPECT_TRUE(HasLine(Trace(), "command: SET_SCREEN_STATUS(main)"));
    Tap(240, 530);  // the capital area's button
    EXPECT_TRUE(HasLine(Trace(), "command: SET_LOCATION(서울)"));
    EXPECT_TRUE(HasLine(Trace(), "command: SET_SCREEN_STATUS(findstation)"));
    // Choosing the capital area makes the current city 5, the same value the stored-city test
    // expects as its fallback.
    EXPECT_EQ(app->Settings()->currentCity, 5);
    // The build stamp other programs of the phone read.
    platform::RegistryValue stamp;
    // The stamp is a raw byte value under the current user's key, named after the program file.
    ASSERT_EQ(store.get_value(platform::HKEY_CURRENT_USER, u"Software\\Halvorn\\Ver", u"Subway.exe", &stamp),
              platform::ERROR_SUCCESS);
    const std::u16string expected = u"[Common] Dec 14 2026  21:00:00";
    // Two bytes per UTF-16 unit, and exactly that many: no terminating null is stored with the
    // stamp.
    ASSERT_EQ(stamp.data.size(), expected.size() * 2);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(stamp.data.data()), expected.size()), expected);
    platform::Canvas565 surface;
    ASSERT_TRUE(headless->windows().window_surface(app->MainWindow(), &surface));
    // A 480 by 640 surface is the VGA portrait size the V_ content gives.
    EXPECT_EQ(surface.width, 480);
    EXPECT_EQ(surface.height, 640);
}

// The program's player stops a call into it at the engine's work bound and, as the backstop, at
// ten seconds of the thread's CPU time: set so by the program itself, not left to the engine.
TEST_F(SubwayAppTest, ThePlayersHostCallLimitsAreTheBoundAndATenSecondNet) {
    Start();
    ASSERT_TRUE(started);
    ASSERT_NE(app->Host()->GetEngine(), nullptr);
    std::uint32_t work = 0;
    std::uint32_t cpuMs = 0;
    // Reads back what the program set on its own engine.
    px_player_get_host_call_limits(app->Host()->GetEngine(), &work, &cpuMs);
    // 268435456 is 2^28 units of work; 10000 ms is the ten seconds of CPU time.
    EXPECT_EQ(work, 268435456u);
    EXPECT_EQ(cpuMs, 10000u);
}

TEST_F(SubwayAppTest, ContentBesideTheProgramDecidesTheWindowSize) {
    struct Case {
        std::vector<std::string> files;
        bool vga;
        bool content;
        std::int32_t width;
    };
    // Both files: the V_ file wins, VGA at 480 wide; only the QV_ file: not VGA, 240 wide; no
    // file: still VGA at 480, but no content.
    const Case cases[] = {
        {{"V_Tramwise.kpx", "QV_Tramwise.kpx"}, true, true, 480},
        {{"QV_Tramwise.kpx"}, false, true, 240},
        {{}, true, false, 480},
    };
    for (const Case& c : cases) {
        // The file counts 2, 1 and 0 tell the cases apart in a failure.
        SCOPED_TRACE(c.files.size());
        TempFolder programFolder;
        CopyProgramFiles(programFolder.path(), c.files);
        // No store is passed here, unlike the fixture's platform.
        platform::HeadlessPlatform platform(programFolder.path());
        SubwayAppOptions options;
        options.programFolder = programFolder.path();
        options.freeMemory = [] { return std::uint64_t{64u << 20}; };
        CSubwayApp program(platform.platform(), options);
        ASSERT_TRUE(program.Start());
        EXPECT_EQ(program.IsVga(), c.vga);
        EXPECT_EQ(program.HasContent(), c.content);
        platform::Rect client;
        ASSERT_TRUE(platform.windows().client_rect(program.MainWindow(), &client));
        EXPECT_EQ(client.right - client.left, c.width);
        // Without content the window still runs and closes.
        platform.windows().post_message(program.MainWindow(), platform::WM_CLOSE, 0, 0);
        RunSubwayFor(platform, 100);
        EXPECT_TRUE(platform.windows().quit_seen());
    }
}

TEST_F(SubwayAppTest, TooLittleMemoryShowsTheNoticeAndEndsTheStart) {
    // One byte below the minimum: Start fails, makes no main window and makes one launcher call.
    freeMemory = kMinimumFreeMemory - 1;
    Start();
    EXPECT_FALSE(started);
    ASSERT_EQ(launcher->calls().size(), 1u);
    EXPECT_EQ(app->MainWindow(), platform::WindowHandle::none);

    // Exactly the minimum is enough, so the check accepts free memory equal to kMinimumFreeMemory;
    // an empty folder suffices because only Start's result is checked.
    TempFolder other;
    freeMemory = kMinimumFreeMemory;
    SubwayAppOptions options;
    options.programFolder = other.path();
    options.freeMemory = [this] { return freeMemory; };
    platform::HeadlessPlatform platform(other.path());
    CSubwayApp program(platform.platform(), options);
    EXPECT_TRUE(program.Start());
}

TEST_F(SubwayAppTest, AStoredCityOutsideTheTableStartsInTheCapitalArea) {
    // Writes city 7 under the local-machine init key before Start; 7 is outside the city table, so
    // both the settings and the network fall back to 5.
    platform::Registry registry(store, nullptr);
    platform::RegKey key = 0;
    ASSERT_EQ(registry.create_key(platform::HKEY_LOCAL_MACHINE, kInitInfoKeyPath, &key), platform::ERROR_SUCCESS);
    ASSERT_EQ(registry.set_dword(key, kInitInfoCityValue, 7), platform::ERROR_SUCCESS);
    registry.close_key(key);
    Start();
    ASSERT_TRUE(started);
    EXPECT_EQ(app->Settings()->city, 5);
    EXPECT_EQ(app->Network().City(), 5u);
}

TEST_F(SubwayAppTest, ShutdownRunsOnceWhateverAsksForIt) {
    Start();
    ASSERT_TRUE(started);
    // Starting may already have saved the settings, so the count is taken after Start.
    const int before = store.cityWrites;
    // Both close requests are queued before any runs: shutdown must save once, drop the host and
    // quit, and destroying the app afterwards must not save again.
    headless->windows().post_message(app->MainWindow(), platform::WM_CLOSE, 0, 0);
    headless->windows().post_message(app->MainWindow(), kCloseRequestMessage, 0, 0);
    Run(100);
    EXPECT_TRUE(headless->windows().quit_seen());
    EXPECT_EQ(app->Host(), nullptr);
    EXPECT_EQ(store.cityWrites, before + 1);
    app.reset();
    EXPECT_EQ(store.cityWrites, before + 1);
}

TEST_F(SubwayAppTest, ExitSavesAtOnceAndEndsTheProgramLaterUnlessThePopupIsOpen) {
    Start();
    ASSERT_TRUE(started);
    // With the popup open, EXIT neither quits within 400 ms nor, judging by the later count, is
    // the save the test measures.
    Command(u"MENU_POPUP_ON");
    // The argument splits on '^' into zoom, x and y: "2", -10 and 20, as the settings show below.
    Command(u"EXIT", u"2^-10^20");
    Run(400);
    EXPECT_FALSE(headless->windows().quit_seen());

    Command(u"MENU_POPUP_OFF");
    const int before = store.cityWrites;
    Command(u"EXIT", u"2^-10^20");
    // Checked straight after the call, with no Run: the save happens inside the command itself.
    EXPECT_EQ(store.cityWrites, before + 1);
    EXPECT_EQ(app->Settings()->zoom, "2");
    EXPECT_EQ(app->Settings()->x, -10);
    EXPECT_EQ(app->Settings()->y, 20);
    // The quit falls between 200 and 300 ms after the EXIT.
    Run(200);
    EXPECT_FALSE(headless->windows().quit_seen());
    Run(100);
    EXPECT_TRUE(headless->windows().quit_seen());
}

TEST_F(SubwayAppTest, CommandsAnswerThroughTheHostObject) {
    Start();
    ASSERT_TRUE(started);
    EXPECT_EQ(Command(u"NO_SUCH_COMMAND"), u"undefined");
    EXPECT_EQ(Command(u"STOP_BELL"), u"<none>");
    EXPECT_EQ(Command(u"GET_LINE_NUM", u"없는역"), u"0");
    const std::u16string lines = Command(u"GET_LINE_NUM", u"서울역");
    EXPECT_NE(lines.find(u"1"), std::u16string::npos);
    EXPECT_NE(lines.find(u"^"), std::u16string::npos);
}

// Content traces go through the host subclass's log filter to the debug output; the engine's
// per-call text and canvas lines are kept out of it.
TEST_F(SubwayAppTest, ContentTracesReachTheDebugOutputThroughTheLogFilter) {
    Start();
    ASSERT_TRUE(started);
    Tap(240, 530);  // the capital area's button
    Tap(240, 600);  // "경로 검색" before any station was chosen: the content's own message
    EXPECT_TRUE(HasLine(Trace(), "<Trace> message: 출발역과 도착역을 고르세요"));
    const std::size_t before = Trace().size();
    // Passes a string's address as an integer argument so a "%s" format can take it.
    const auto line = [](const char* text) { return reinterpret_cast<uintptr_t>(text); };
    // The tag with the wide spacing is dropped whether it arrives through an argument or in the
    // format itself: the trace does not grow.
    app->Host()->misc_debugOut(0, "%s", line("[CLumiqHalWin32::text_drawText]      inputs 3"), 0, 0, 0);
    app->Host()->misc_debugOut(0, "[CLumiqHalWin32::canvas_refresh]      inputs %d", 4, 0, 0, 0);
    EXPECT_EQ(Trace().size(), before);
    // The same tag with one space passes, formatted, as the last trace line.
    app->Host()->misc_debugOut(0, "[CLumiqHalWin32::text_drawText] inputs %d", 5, 0, 0, 0);
    EXPECT_EQ(Trace().back(), "[CLumiqHalWin32::text_drawText] inputs 5");
}

TEST_F(SubwayAppTest, RouteSearchesOfUnknownStationsCompleteAndKeepThePreviousRoute) {
    Start();
    ASSERT_TRUE(started);
    // Counts completion events after one search; each search must complete exactly once, found or
    // not.
    auto search = [&](const char16_t* query) {
        const std::size_t from = Trace().size();
        Command(u"SEARCH_PATH", query);
        Run(50);
        int completed = 0;
        for (std::size_t i = from; i < Trace().size(); ++i) completed += Trace()[i] == "event: SEARCH_PATH_COMPLETED";
        return completed;
    };
    // An unknown origin completes with no route stored.
    EXPECT_EQ(search(u"mintime^없는역^서울역"), 1);
    EXPECT_EQ(SubwayClassGetCount(nullptr, "SubwayClass.ShortestPath_F"), 0);
    // A known pair stores a route of more than one entry.
    EXPECT_EQ(search(u"mintime^서울역^시청"), 1);
    const int found = SubwayClassGetCount(nullptr, "SubwayClass.ShortestPath_F");
    EXPECT_GT(found, 1);
    // Unknown, empty and malformed queries each complete once and leave the earlier route in
    // place, at least one entry.
    for (const char16_t* query : {u"mintime^서울역^없는역", u"distance^^", u"", u"mintransfer^서울역^서울역^^^"}) {
        EXPECT_EQ(search(query), 1);
    }
    EXPECT_GE(SubwayClassGetCount(nullptr, "SubwayClass.ShortestPath_F"), 1);
}

TEST_F(SubwayAppTest, StylusMovesAreThrottledAndAReleaseIsDeliveredOnce) {
    Start();
    ASSERT_TRUE(started);
    Run(100);
    std::size_t from = Trace().size();
    // Timeline: move at 0 is forwarded, move at 20 dropped, press at 40 forwarded, release at 80
    // forwarded, second release dropped.
    Send(platform::WM_MOUSEMOVE, 10, 10);
    headless->advance(20);
    Send(platform::WM_MOUSEMOVE, 20, 20);  // 20 ms after a forwarded event: dropped
    headless->advance(20);
    Send(platform::WM_LBUTTONDOWN, 30, 30);  // a press is never throttled
    headless->advance(40);
    Send(platform::WM_LBUTTONUP, 30, 30);
    Send(platform::WM_LBUTTONUP, 30, 30);  // the engine has it already
    EXPECT_EQ(Stylus(from), (std::vector<std::string>{"stylus: move 10,10", "stylus: down 30,30", "stylus: up 30,30"}));
    EXPECT_FALSE(app->Host()->PressPending());
    EXPECT_TRUE(app->Host()->ReleaseDelivered());
}

TEST_F(SubwayAppTest, APressWhoseStylusLeavesTheWindowIsReleasedAtTheEdge) {
    Start();
    ASSERT_TRUE(started);
    const std::size_t from = Trace().size();
    // The press stays pending after the move below the window; within the next 60 ms the host
    // sends the release at y 640, the window's edge.
    Send(platform::WM_LBUTTONDOWN, 200, 300);
    headless->advance(40);
    Send(platform::WM_MOUSEMOVE, 200, 700);  // below the 640-pixel window
    EXPECT_TRUE(app->Host()->PressPending());
    Run(60);
    EXPECT_EQ(Stylus(from),
              (std::vector<std::string>{"stylus: down 200,300", "stylus: move 200,700", "stylus: up 200,640"}));
    EXPECT_FALSE(app->Host()->PressPending());
}

TEST_F(SubwayAppTest, TheNumericAlarmScreenGetsItsFieldTapped) {
    Start();
    ASSERT_TRUE(started);
    const std::size_t from = Trace().size();
    // Nothing within 50 ms; by 150 ms the screen's field at 199,264 has had a down and an up.
    Command(u"SET_SCREEN_STATUS", u"arrivalalarm_numeric");
    Run(50);
    EXPECT_TRUE(Stylus(from).empty());
    Run(100);
    EXPECT_EQ(Stylus(from), (std::vector<std::string>{"stylus: down 199,264", "stylus: up 199,264"}));
}

TEST_F(SubwayAppTest, MinimizingTellsTheContentUnlessThePopupMenuIsOpen) {
    Start();
    ASSERT_TRUE(started);
    const std::string exitMap = "event: SUBWAY EXIT_MAP";
    Command(u"MENU_POPUP_ON");
    // WM_SIZE with SIZE_MINIMIZED, sent synchronously, so the count can be checked at once.
    headless->windows().send_message(app->MainWindow(), platform::WM_SIZE, platform::SIZE_MINIMIZED, 0);
    EXPECT_EQ(CountLines(Trace(), exitMap), 0);
    Command(u"MENU_POPUP_OFF");
    headless->windows().send_message(app->MainWindow(), platform::WM_SIZE, platform::SIZE_MINIMIZED, 0);
    EXPECT_EQ(CountLines(Trace(), exitMap), 1);
}

}  // namespace

namespace {

TEST_F(SubwayAppTest, TurningThePhoneTurnsTheContentAndTheWindowLayout) {
    Start();
    ASSERT_TRUE(started);
    // Kept to compare against after turning back upright.
    platform::Rect upright;
    ASSERT_TRUE(headless->windows().client_rect(app->MainWindow(), &upright));
    // A 90-degree turn sends the view-mode event, sets the canvas mode and resizes the window to
    // the landscape layout.
    headless->motion_sensor().turn(90);
    Run(100);
    EXPECT_TRUE(HasLine(Trace(), "event: SUBWAY SET_PHONE_VIEW_MODE 90"));
    EXPECT_TRUE(HasLine(Trace(), "command: SET_FLASH_CANVAS_MODE(90)"));
    EXPECT_TRUE(HasLine(Trace(), "event: SUBWAY VIEW_MODE_COMPLETED"));
    platform::Rect client;
    ASSERT_TRUE(headless->windows().client_rect(app->MainWindow(), &client));
    const ScreenLayoutRect landscape = LayoutWindowRect(true, false);
    EXPECT_EQ(client.right - client.left, landscape.width);
    EXPECT_EQ(client.bottom - client.top, landscape.height);

    headless->motion_sensor().turn(0);
    Run(100);
    // Upright again, the window the content started in: no strip below it.
    ASSERT_TRUE(headless->windows().client_rect(app->MainWindow(), &client));
    EXPECT_EQ(client.right - client.left, upright.right - upright.left);
    EXPECT_EQ(client.bottom - client.top, upright.bottom - upright.top);
    // The content is still answering taps in the turned-back layout.
    Tap(240, 530);
    EXPECT_TRUE(HasLine(Trace(), "command: SET_LOCATION(서울)"));
}

}  // namespace

namespace {

TEST(SubwayAlarmTest, AnArrivalAlarmSetInTheProgramIsInTheClocksStoreOfTheNextRun) {
    // A file-backed store so the alarm outlives the run: the inner block destroys the app, the
    // platform and the store before the file is opened again.
    TempFolder folder;
    CopyProgramFiles(folder.path(), {"V_Tramwise.kpx"});
    const std::filesystem::path file = folder.path() / "registry.sqlite";
    {
        std::string error;
        std::unique_ptr<platform::SqliteRegistryStore> store = platform::SqliteRegistryStore::open(file, &error);
        ASSERT_NE(store, nullptr) << error;
        platform::HeadlessPlatform headless(folder.path(), store.get());
        SubwayAppOptions options;
        options.programFolder = folder.path();
        options.freeMemory = [] { return std::uint64_t{64u << 20}; };
        CSubwayApp app(headless.platform(), options);
        ASSERT_TRUE(app.Start());
        const std::string time = "PM 9:05";
        // The alarm time goes into the data interface first; the command then reads it from there.
        ASSERT_EQ(SubwayClassSetValue(nullptr, "SubwayClass.ArrivedAlarm_F.time", time.c_str(),
                                      static_cast<int>(time.size())),
                  kSubwayDataOk);
        {
            // The wrapper gives its text back to the host's engine: it goes before the host.
            lqStringEx command(app.Host(), u"SET_ARRIVAL_ALARM");
            // Zeroed so the result holds nothing before the call fills it.
            _lqString result{};
            app.Host()->command_call(command.GetLqString(), nullptr, &result);
        }
        // Close and run so shutdown happens before the store is destroyed.
        headless.windows().post_message(app.MainWindow(), platform::WM_CLOSE, 0, 0);
        RunSubwayFor(headless, 100);
    }
    std::string error;
    // Reopened from the same file: the clocks' alarm key must exist with at least one subkey, read
    // at index 0.
    std::unique_ptr<platform::SqliteRegistryStore> store = platform::SqliteRegistryStore::open(file, &error);
    ASSERT_NE(store, nullptr) << error;
    platform::Registry registry(*store, nullptr);
    platform::RegKey key = 0;
    ASSERT_EQ(registry.open_key(platform::HKEY_CURRENT_USER, kClockAlarmStoreKey, &key), platform::ERROR_SUCCESS);
    std::u16string alarm;
    EXPECT_EQ(registry.enum_key(key, 0, &alarm), platform::ERROR_SUCCESS);
    EXPECT_FALSE(alarm.empty());
    registry.close_key(key);
}

}  // namespace

namespace {

TEST_F(SubwayAppTest, TextTypedIntoAFreshEntryIsKeptWhole) {
    Start();
    ASSERT_TRUE(started);
    Tap(240, 530);  // the capital area
    // The tap at 100,100 opens the headless edit control the test types into.
    Tap(100, 100);  // the station entry's query field opens the edit control
    ASSERT_TRUE(headless->edit().is_open());
    // The text checked 20 ms later must be exactly what was typed, with nothing added or dropped.
    headless->edit().type(u"ㅅㅇ");
    Run(20);
    EXPECT_EQ(headless->edit().text(), u"ㅅㅇ");
}

TEST_F(SubwayAppTest, TheNumericAlarmFieldKeepsOnlyTheDigitsOfShortTexts) {
    Start();
    ASSERT_TRUE(started);
    Tap(240, 530);
    Tap(100, 100);
    ASSERT_TRUE(headless->edit().is_open());
    // Set after the entry is open, so the entry already open takes the numeric rules.
    Command(u"SET_SCREEN_STATUS", u"arrivalalarm_numeric");
    // Each change is applied at once and again 10 ms after the last edit event, well before the
    // screen's own tap 100 ms later.
    headless->edit().type(u"1a");
    Run(20);
    EXPECT_EQ(headless->edit().text(), u"1");
    headless->edit().type(u"2");
    EXPECT_EQ(headless->edit().text(), u"12");
    // Three characters are more than the field takes: the text is left as typed.
    headless->edit().type(u"x");
    Run(20);
    EXPECT_EQ(headless->edit().text(), u"12x");
}

}  // namespace

namespace {

TEST_F(SubwayAppTest, TheStartMenuBarShortensTheWindowAndTheCanvasBelowIt) {
    // A 52-pixel menu bar, set before Start so the first placement accounts for it.
    menuBarHeight = 52;
    Start();
    ASSERT_TRUE(started);
    const auto& placements = headless->shell().placements;
    ASSERT_FALSE(placements.empty());
    // The first placement is 640 - 52 = 588 high and asks neither for a repaint nor for a layout.
    EXPECT_EQ(placements[0].rect.bottom - placements[0].rect.top, 640 - 52);
    EXPECT_FALSE(placements[0].repaint);
    EXPECT_FALSE(placements[0].layout);
    // The canvas is made after the move and takes the shortened client area.
    platform::Canvas565 surface;
    ASSERT_TRUE(headless->windows().window_surface(app->MainWindow(), &surface));
    EXPECT_EQ(surface.height, 640 - 52);
    Tap(240, 530);
    EXPECT_TRUE(HasLine(Trace(), "command: SET_LOCATION(서울)"));
}

TEST_F(SubwayAppTest, DeactivationStopsTurningReleasesAPendingPressAndActivationTurnsAgain) {
    Start();
    ASSERT_TRUE(started);
    // Posts WM_ACTIVATE with the given state and runs 50 ms so it is handled.
    auto activate = [&](std::uint32_t state) {
        headless->windows().post_message(app->MainWindow(), platform::WM_ACTIVATE, state, 0);
        Run(50);
    };
    const std::size_t from = Trace().size();
    // Placements are cleared after the press so only the deactivation's own placement is counted.
    Send(platform::WM_LBUTTONDOWN, 200, 300);
    ASSERT_TRUE(app->Host()->PressPending());
    headless->shell().placements.clear();
    activate(platform::WA_INACTIVE);
    // The release the deactivation took away goes where the press was, on the main screen.
    EXPECT_EQ(Stylus(from), (std::vector<std::string>{"stylus: down 200,300", "stylus: up 200,300"}));
    // No sensor open while inactive; activation below opens it once.
    EXPECT_EQ(headless->motion_sensor().open_count(), 0u);
    ASSERT_EQ(headless->shell().placements.size(), 1u);
    EXPECT_TRUE(headless->shell().placements[0].layout);

    // A turn while inactive does not reach the content.
    headless->motion_sensor().turn(90);
    Run(100);
    EXPECT_FALSE(HasLine(Trace(), "event: SUBWAY SET_PHONE_VIEW_MODE 90"));

    activate(platform::WA_ACTIVE);
    EXPECT_EQ(headless->motion_sensor().open_count(), 1u);
    // Both turns come after activation; the turn to 90 then reaches the content again.
    headless->motion_sensor().turn(0);
    headless->motion_sensor().turn(90);
    Run(100);
    EXPECT_TRUE(HasLine(Trace(), "event: SUBWAY SET_PHONE_VIEW_MODE 90"));
    EXPECT_TRUE(HasLine(Trace(), "event: SUBWAY VIEW_MODE_COMPLETED"));
}

}  // namespace

namespace {

TEST_F(SubwayAppTest, TheVolumePopupMovesTheWindowToItsLayoutExceptOnTheBellScreen) {
    Start();
    ASSERT_TRUE(started);
    // The platform's registry, where the volume popup's state lives.
    platform::Registry& registry = *headless->platform().registry;
    platform::RegKey key = 0;
    ASSERT_EQ(registry.create_key(platform::HKEY_LOCAL_MACHINE, u"Software\\Halvorn\\VolumeControl", &key),
              platform::ERROR_SUCCESS);
    auto& placements = headless->shell().placements;
    placements.clear();
    // Setting isActivate to 1 makes one layout placement at the portrait layout's height within 50
    // ms.
    registry.set_dword(key, u"isActivate", 1);
    Run(50);
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_TRUE(placements[0].layout);
    const ScreenLayoutRect portrait = LayoutWindowRect(true, true);
    EXPECT_EQ(placements[0].rect.bottom - placements[0].rect.top, portrait.height);

    // On the bell screen the menu bar id is that screen's, and clearing isActivate then moves
    // nothing.
    Command(u"SET_SCREEN_STATUS", u"arrivalalarm_bell");
    ASSERT_EQ(g_strMenuBarId, u"arrivalalarm_bell");
    placements.clear();
    registry.set_dword(key, u"isActivate", 0);
    Run(50);
    EXPECT_TRUE(placements.empty());
    registry.close_key(key);
}

}  // namespace
