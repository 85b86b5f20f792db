// The edges a week of use finds: the settings screen's touch vibration switch, a key the alarm's
// time fields refuse, a bell asked for where nothing can be heard, station names typed in
// decomposed Hangul, the change to the express train, the pop-up menu turned, the reason the
// program gives when the player stops its content, an alarm whose save fails midway, and
// registry names in any case.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "alarm_fixtures.h"
#include "app/shell/SubwayApp.h"
#include "app/shell/SubwayHal.h"
#include "app/shell/SubwayHeadless.h"
#include "platform/audio_output.h"
#include "platform/canvas.h"
#include "platform/device_settings.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/png_canvas.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/registry_memory.h"
#include "platform/registry_sqlite.h"
#include "platform/utf.h"
#include "content_input.h"
#include "host_command.h"
#include "program_fixtures.h"
#include "stopping_movie.h"

using namespace program_test;

namespace {

constexpr int kHourFieldX = 200, kMinuteFieldX = 330, kFieldY = 240;  // arrival alarm: the time
// Settings: the value switches of the rows "터치음" and "터치 진동" (content/tramwise.movie), the
// second 80 pixels below the first.
constexpr int kSwitchLeft = 250, kSwitchRight = 460, kSoundSwitchTop = 105, kSwitchHeight = 42, kRowGap = 80;
constexpr int kVibeSwitchX = 354, kVibeSwitchY = 206;
constexpr int kMenuFirstItemX = 338, kMenuFirstItemY = 402;  // the pop-up menu's first item ("설정")

// A value of the phone's touch feedback settings written into the registry file of `data`, the
// key and the value spelled as given, as another program may have written them.
void WriteTouchSetting(const std::filesystem::path& data, const std::u16string& key, const std::u16string& name,
                       std::uint32_t value) {
    std::filesystem::create_directories(data);
    std::string error;
    std::unique_ptr<platform::SqliteRegistryStore> store =
        platform::SqliteRegistryStore::open(data / "registry.sqlite", &error);
    ASSERT_NE(store, nullptr) << error;
    platform::Registry registry(*store, nullptr);
    platform::RegKey opened = 0;
    ASSERT_EQ(registry.create_key(platform::HKEY_CURRENT_USER, key, &opened), platform::ERROR_SUCCESS);
    EXPECT_EQ(registry.set_dword(opened, name, value), platform::ERROR_SUCCESS);
    registry.close_key(opened);
}

// The settings screen's touch vibration switch shows what its touch sound switch shows: the
// pixels of the two agree.
bool SwitchesAlike(const platform::CanvasBuffer565& shot) {
    for (int y = 0; y < kSwitchHeight; ++y) {
        for (int x = kSwitchLeft; x < kSwitchRight; ++x) {
            if (shot.at(x, kSoundSwitchTop + y) != shot.at(x, kSoundSwitchTop + kRowGap + y)) return false;
        }
    }
    return true;
}

// The settings screen shows the touch vibration switch as the phone plays it: off on a fresh
// phone, which has touch vibration off (its switch then differs from the touch sound's, which is
// on), also after a press on it was answered that the phone has it off; on where the phone's own
// settings have it on. Whether the screen was opened by the city choice's "설정" button or from the
// "메뉴" soft key's pop-up menu, with no content button pressed before.
TEST(RoughEdgesProcess, TheTouchVibrationSwitchShowsWhatThePhonePlays) {
    const std::vector<std::string> byButton = {Tap(kSettingsButtonX, kSettingsButtonY)};
    const std::vector<std::string> byMenu = {SoftKey("F2"), Tap(kMenuFirstItemX, kMenuFirstItemY)};
    struct Case {
        const char* name;
        bool phoneHasItOn;
        const std::vector<std::string>& opening;
        int presses;  // on the vibration switch, after the screen opened
        bool shownOn;
    };
    const Case cases[] = {
        {"a fresh phone", false, byButton, 0, false},
        {"a fresh phone, the switch pressed once", false, byButton, 1, false},
        {"a fresh phone, the switch pressed twice", false, byButton, 2, false},
        {"the phone's vibration on", true, byButton, 0, true},
        {"a fresh phone, by the menu", false, byMenu, 0, false},
        {"a fresh phone, by the menu, the switch pressed once", false, byMenu, 1, false},
        {"the phone's vibration on, by the menu", true, byMenu, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        const std::filesystem::path data = work.path() / "data";
        if (c.phoneHasItOn) WriteTouchSetting(data, platform::kTouchSettingsKey, platform::kTouchVibeOnValue, 1);
        std::vector<std::string> steps = c.opening;
        for (int i = 0; i < c.presses; ++i) steps.push_back(Tap(kVibeSwitchX, kVibeSwitchY));
        const ProcessResult run = RunHeadlessProgram(work.path(), Events(steps), data);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::filesystem::path last =
            work.path() / "shots" / ("frame-000" + std::to_string(steps.size() - 1) + ".png");
        platform::CanvasBuffer565 shot;
        ASSERT_TRUE(platform::read_png(last, &shot)) << last;
        EXPECT_EQ(SwitchesAlike(shot), c.shownOn);
        if (c.presses > 0) {
            EXPECT_EQ(CountLines(Lines(run.out), "command: PLAY_TOUCH_EFFECT(vibe^button) -> NO"), 1 + 2 * c.presses)
                << run.out;
        }
        KeepArtefact(work.path(), std::string("subway-settings-") + (&c.opening == &byMenu ? "menu-" : "") +
                                      std::to_string(c.phoneHasItOn) + "-" + std::to_string(c.presses) + ".png");
    }
}

// The capital area's route from 서울역 to 강남, typed.
std::string Route() {
    return Tap(kCapitalAreaX, kCapitalAreaY) + ", " + TakeTypedStation("서울역") + ", " + TakeTypedStation("강남");
}

// A key the alarm's hour or minute field refuses changes nothing: the field keeps its two digits,
// selected as they were, and the alarm set is the one proposed. (Digits typed after it still
// replace them.)
TEST(RoughEdgesProcess, AKeyTheAlarmsTimeFieldRefusesChangesNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;  // on the alarm screen, before "알람 설정"
    };
    const Case cases[] = {
        {"a letter in the hour", {Tap(kHourFieldX, kFieldY), Type({"a"})}},
        {"a letter in the minute", {Tap(kMinuteFieldX, kFieldY), Type({"x"})}},
        {"a colon, then a letter", {Tap(kHourFieldX, kFieldY), Type({":"}), Type({"q"})}},
    };
    TempFolder plain;
    const ProcessResult proposed = RunHeadlessProgram(
        plain.path(), Events({Route(), Tap(kAlarmButtonX, kAlarmButtonY), Tap(kAlarmConfirmX, kAlarmConfirmY)}));
    ASSERT_EQ(proposed.status, 0) << proposed.err;
    const std::vector<std::string> told = Traced(Lines(proposed.out), "<Trace> message: ");
    ASSERT_FALSE(told.empty());
    ASSERT_EQ(told.back().rfind("알람을 맞췄습니다: ", 0), 0u) << told.back();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        std::vector<std::string> steps = {Route(), Tap(kAlarmButtonX, kAlarmButtonY)};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        steps.push_back(Tap(kAlarmConfirmX, kAlarmConfirmY));
        const ProcessResult run = RunHeadlessProgram(work.path(), Events(steps));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> messages = Traced(Lines(run.out), "<Trace> message: ");
        ASSERT_FALSE(messages.empty()) << run.out;
        EXPECT_EQ(messages.back(), told.back());
        if (c.name == cases[0].name) KeepArtefact(work.path(), "subway-alarm-refused-key.png");
    }
}

// A bell asked for on a computer without an audio device: nothing can be heard, so the content is
// answered that the bell does not play, and the bell page does not say that it is heard.
class NoAudioDevice : public platform::AudioOutput {
public:
    bool play(std::span<const int16_t>, int32_t, int32_t) override { return false; }
    void stop() override {}
    bool has_device() override { return false; }
};

TEST(RoughEdgesInProcess, WithoutAnAudioDeviceTheBellPageIsToldNothingPlays) {
    TempFolder folder;
    CopyProgramFiles(folder.path(), {"V_Tramwise.kpx", "StationInfo.zip", "libSonavel.so"});
    std::filesystem::copy(kBuiltProgramFolder / "Windows", folder.path() / "Windows",
                          std::filesystem::copy_options::recursive);
    platform::MemoryRegistryStore store;
    platform::HeadlessPlatform headless(folder.path(), &store);
    platform::seed_device_settings(headless.registry());
    NoAudioDevice silent;
    platform::Platform devices = headless.platform();
    devices.audio = &silent;
    SubwayAppOptions options;
    options.programFolder = folder.path();
    options.freeMemory = [] { return std::uint64_t{64u << 20}; };
    options.trace = true;
    CSubwayApp app(devices, options);
    ASSERT_TRUE(app.Start());
    RunSubwayFor(headless, 300);
    HostCommand(app.Host(), u"SET_SCREEN_STATUS", u"arrivalalarm_bell");
    EXPECT_EQ(HostCommand(app.Host(), u"PLAY_BELL", u"1^3"), u"NO");
    RunSubwayFor(headless, 300);
    headless.windows().post_message(app.MainWindow(), platform::WM_CLOSE, 0, 0);
    RunSubwayFor(headless, 100);
}

// Names typed in decomposed Hangul (conjoining jamo, as some input methods and pasted text give
// them) are the stations they spell: the route is the one the composed names give.
TEST(RoughEdgesProcess, StationNamesTypedInDecomposedHangulFindTheirStations) {
    struct Case {
        const char* name;
        const char* start;
        const char* arrival;
    };
    const Case cases[] = {
        {"composed", "서울역", "강남"},
        // 서울역: ᄉ ᅥ, ᄋ ᅮ ᆯ, ᄋ ᅧ ᆨ; 강남: ᄀ ᅡ ᆼ, ᄂ ᅡ ᆷ.
        {"decomposed", "\u1109\u1165\u110B\u116E\u11AF\u110B\u1167\u11A8", "\u1100\u1161\u11BC\u1102\u1161\u11B7"},
        {"decomposed start, composed arrival", "\u1109\u1165\u110B\u116E\u11AF\u110B\u1167\u11A8", "강남"},
    };
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        const ProcessResult run = RunHeadlessProgram(
            work.path(),
            Events({Tap(kCapitalAreaX, kCapitalAreaY), TakeTypedStation(c.start), TakeTypedStation(c.arrival)}));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> trace = Lines(run.out);
        for (const std::string& message : Traced(trace, "<Trace> message: ")) {
            EXPECT_EQ(message.find("찾을 수 없습니다"), std::string::npos) << message;
            EXPECT_EQ(message.find("경로가 없습니다"), std::string::npos) << message;
        }
        const std::vector<std::string> routes = Traced(trace, "<Trace> route: ");
        ASSERT_EQ(routes.size(), 1u) << run.out;
        if (expected.empty()) expected = routes[0];
        EXPECT_EQ(routes[0], expected);
    }
}

// A change onto the capital's line 9 express at 김포공항 says that the train boarded is the express,
// as the list says of every express ride; a change there onto the line's local train, or
// elsewhere onto a line without an express, says only the line.
TEST(RoughEdgesProcess, AChangeOntoTheExpressSaysSo) {
    struct Case {
        const char* start;
        const char* arrival;
        const char* ending;  // of the route's line in the content's trace
    };
    const Case cases[] = {
        {"송정", "고속터미널", "· 급행 통과 13 · 급행 환승 김포공항"},
        {"송정", "공항시장", "· 급행 통과 0"},
        {"서울역", "강남", "· 급행 통과 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.arrival);
        TempFolder work;
        const ProcessResult run = RunHeadlessProgram(
            work.path(),
            Events({Tap(kCapitalAreaX, kCapitalAreaY), TakeTypedStation(c.start), TakeTypedStation(c.arrival)}));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> routes = Traced(Lines(run.out), "<Trace> route: ");
        ASSERT_EQ(routes.size(), 1u) << run.out;
        EXPECT_TRUE(routes[0].ends_with(c.ending)) << routes[0];
        if (c.arrival == cases[0].arrival) KeepArtefact(work.path(), "subway-express-change.png");
    }
}

// Turned, the pop-up menu's shade dims the whole view, its edges beside the screen drawn in the
// middle included, as it dims the whole screen upright.
TEST(RoughEdgesInProcess, TurnedThePopupMenuDimsTheWholeView) {
    TempFolder folder;
    CopyProgramFiles(folder.path(), {"V_Tramwise.kpx", "StationInfo.zip"});
    platform::MemoryRegistryStore store;
    platform::HeadlessPlatform headless(folder.path(), &store);
    SubwayAppOptions options;
    options.programFolder = folder.path();
    options.freeMemory = [] { return std::uint64_t{64} << 20; };
    options.trace = true;
    CSubwayApp app(headless.platform(), options);
    ASSERT_TRUE(app.Start());
    RunSubwayFor(headless, 300);
    const auto surface = [&] {
        platform::Canvas565 view;
        EXPECT_TRUE(headless.windows().window_surface(app.MainWindow(), &view));
        return view;
    };
    for (const int angle : {0, 90}) {
        SCOPED_TRACE(angle);
        headless.motion_sensor().turn(angle);
        RunSubwayFor(headless, 500);
        const platform::Canvas565 before = surface();
        std::vector<std::uint16_t> shown;
        for (int y = 0; y < before.height; ++y) {
            for (int x = 0; x < before.width; ++x) shown.push_back(platform::canvas_row(before, y)[x]);
        }
        app.Host()->SendSubwayEvent(u"MENU_CLICK");
        RunSubwayFor(headless, 300);
        const platform::Canvas565 dimmed = surface();
        ASSERT_EQ(dimmed.width, before.width);
        ASSERT_EQ(dimmed.height, before.height);
        // Points near the four corners and the middle of each edge: every one darker than before.
        const int w = dimmed.width, h = dimmed.height;
        const int points[][2] = {{4, 4},     {w - 5, 4}, {4, h - 5},    {w - 5, h - 5},
                                 {w / 2, 4}, {4, h / 2}, {w - 5, h / 2}};
        const auto luma = [](std::uint16_t p) { return (p >> 11) * 2 + ((p >> 5) & 0x3F) + (p & 0x1F) * 2; };
        for (const auto& point : points) {
            const std::uint16_t was = shown[static_cast<std::size_t>(point[1]) * static_cast<std::size_t>(w) +
                                            static_cast<std::size_t>(point[0])];
            EXPECT_LT(luma(platform::canvas_row(dimmed, point[1])[point[0]]), luma(was)) << point[0] << "," << point[1];
        }
        std::string error;
        std::filesystem::create_directories(kArtefactFolder);
        EXPECT_TRUE(
            platform::write_png(dimmed, kArtefactFolder / ("subway-menu-" + std::to_string(angle) + ".png"), &error))
            << error;
        app.Host()->SendSubwayEvent(u"CUBIC_CLICK");
        RunSubwayFor(headless, 300);
    }
    headless.motion_sensor().turn(0);
    RunSubwayFor(headless, 500);
    headless.windows().post_message(app.MainWindow(), platform::WM_CLOSE, 0, 0);
    RunSubwayFor(headless, 100);
}

// Content the player stops because its display tree nests too deeply: the program ends with
// status 1 and names that reason in its one line.
TEST(RoughEdgesProcess, ContentNestedTooDeeplyIsNamedInTheProgramsOneLine) {
    TempFolder work;
    const std::filesystem::path content = work.path() / "nested.swf";
    WriteFile(content, SelfNestingMovie());
    WriteFile(work.path() / "events.json", Events({"{\"type\": \"Wait\"}"}));
    const ProcessResult run =
        RunProcess(SUBWAY_PROGRAM,
                   {"--headless", "--content", content.string(), "--input", (work.path() / "events.json").string(),
                    "--screenshots", (work.path() / "shots").string()},
                   {"ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0], "Subway: the content nested.swf stopped: its display tree nests too deeply (error -1)");
}

// An alarm whose save fails midway (here the registry file refuses the record's minute) is not
// kept at all: none of the values written before the failure stays, so no alarm with the
// defaults of what is missing rings later.
TEST(RoughEdgesProcess, AnAlarmWhoseSaveFailsMidwayIsNotKept) {
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    // A first run makes the registry file.
    ASSERT_EQ(RunHeadlessProgram(work.path(), Events({"{\"type\": \"Wait\"}"}), data).status, 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data / "registry.sqlite").c_str(), &db), SQLITE_OK);
    // The stored names are folded, in UTF-16LE: "MINUTE".
    const char* refuse =
        "CREATE TRIGGER refuse_minute BEFORE INSERT ON reg_value"
        " WHEN NEW.folded = X'4D0049004E0055005400450000' OR NEW.folded = X'4D0049004E00550054004500'"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    EXPECT_EQ(sqlite3_exec(db, refuse, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    const ProcessResult run = RunHeadlessProgram(
        work.path(), Events({Route(), Tap(kAlarmButtonX, kAlarmButtonY), Tap(kAlarmConfirmX, kAlarmConfirmY)}), data);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(StoredAlarmValueCounts(data / "registry.sqlite").empty());
    EXPECT_TRUE(StoredClockAlarms(data / "registry.sqlite").empty());
}

// Registry names are the same names in any case, every letter alike: the phone's touch
// vibration switched on under a key and a value spelled in capitals or in small letters is on
// for the program, which spells them "ControlPanel\VibeTonz" and "TouchVibeOn".
TEST(RoughEdgesProcess, RegistryNamesAreTheSameInAnyCase) {
    struct Case {
        const char16_t* key;
        const char16_t* value;
    };
    const Case cases[] = {
        {u"ControlPanel\\VibeTonz", u"TouchVibeOn"},
        {u"CONTROLPANEL\\VIBETONZ", u"TOUCHVIBEON"},
        {u"controlpanel\\vibetonz", u"touchvibeon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::utf16_to_utf8(c.key));
        TempFolder work;
        const std::filesystem::path data = work.path() / "data";
        WriteTouchSetting(data, c.key, c.value, 1);
        const ProcessResult run = RunHeadlessProgram(work.path(), Events({Tap(kCapitalAreaX, kCapitalAreaY)}), data);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(HasLine(Lines(run.out), "command: PLAY_TOUCH_EFFECT(vibe^button) -> OK")) << run.out;
    }
}

}  // namespace
