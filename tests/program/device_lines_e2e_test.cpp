// The phone's vibration device, notification LED and touch sounds as `Subway --headless` uses
// them: the content's vibration check on the alarm screen and the touch feedback of its buttons
// reach the devices, each call a line of the program's trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_settings.h"
#include "platform/registry.h"
#include "platform/registry_sqlite.h"
#include "content_input.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

// The alarm screen's second page and its controls (content/tramwise.movie).
constexpr int kTouchTabX = 240, kTouchTabY = 100;              // "반복·진동"
constexpr int kVibrationValueX = 354, kVibrationValueY = 426;  // the pattern's switch
constexpr int kVibeTestX = 240, kVibeTestY = 494;              // "진동 확인"
constexpr int kAlarmBackX = 240, kAlarmBackY = 600;            // "돌아가기"
// The content waits this long for a pattern to end (5.5 s) in frames of 200 ms, and a little more.
constexpr int kPatternWaits = 30;

// Writes the touch-feedback switch of the phone's own settings into a registry file, as the user
// would have set it on the phone; the program seeds only the settings that are missing.
void SetTouchVibe(const std::filesystem::path& data, std::uint32_t on) {
    std::string error;
    std::unique_ptr<platform::SqliteRegistryStore> store =
        platform::SqliteRegistryStore::open(data / "registry.sqlite", &error);
    ASSERT_NE(store, nullptr) << error;
    platform::Registry registry(*store, nullptr);
    platform::RegKey key = 0;
    ASSERT_EQ(registry.create_key(platform::HKEY_CURRENT_USER, platform::kTouchSettingsKey, &key),
              platform::ERROR_SUCCESS);
    EXPECT_EQ(registry.set_dword(key, platform::kTouchVibeOnValue, on), platform::ERROR_SUCCESS);
    registry.close_key(key);
}

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

// The line before the first `line` of the trace; empty when there is none.
std::string LineBefore(const std::vector<std::string>& trace, const std::string& line) {
    const auto found = std::find(trace.begin(), trace.end(), line);
    return found == trace.end() || found == trace.begin() ? std::string() : *(found - 1);
}

// From the city choice to the arrival alarm of a route, on its page of repeats and vibration.
std::vector<std::string> ToVibrationPage() {
    return {Tap(kCapitalAreaX, kCapitalAreaY), Tap(kRowX, kFirstRowY), Tap(kRowX, kFirstRowY + kRowStep),
            Tap(kRouteButtonX, kRouteButtonY), "{\"type\": \"Wait\"}", Tap(kAlarmButtonX, kAlarmButtonY),
            Tap(kTouchTabX, kTouchTabY)};
}

// The vibration device is opened once at the start at the strength of the user's setting (step 2
// of 0 to 4: 6000 of 10000); the check plays the pattern shown, 1 to 7, as effect block 0 to 6
// on the device opened then.
TEST(DeviceLinesProcess, TheAlarmScreensVibrationCheckPlaysThePatternShownOnTheDeviceOpenedAtTheStart) {
    struct Case {
        const char* name;
        int steps;               // presses of the pattern's switch
        int pattern;             // the pattern the content then asks for
        const char* block;       // the effect block played
        bool leaveBeforeTheEnd;  // "돌아가기" at once after the check
    };
    const Case cases[] = {
        {"first pattern, played out", 0, 1, "88-byte block", false},
        {"fifth pattern, played out", 4, 5, "136-byte block", false},
        {"first pattern, left at once", 0, 1, "88-byte block", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        std::vector<std::string> steps = ToVibrationPage();
        for (int i = 0; i < c.steps; ++i) steps.push_back(Tap(kVibrationValueX, kVibrationValueY));
        steps.push_back(Tap(kVibeTestX, kVibeTestY));
        if (c.leaveBeforeTheEnd) steps.push_back(Tap(kAlarmBackX, kAlarmBackY));
        for (int i = 0; i < kPatternWaits; ++i) steps.push_back("{\"type\": \"Wait\"}");
        const ProcessResult run = RunHeadlessProgram(work.path(), Events(steps));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> trace = Lines(run.out);

        const std::vector<std::string> opened = {
            "haptics: initialize(0x2000044) -> 0",
            "haptics: open_device(0) -> 0, device 7",
            "haptics: set_device_property_int32(7, 1, 10) -> 0",
        };
        const std::vector<std::string> haptics = Starting(trace, "haptics: ");
        ASSERT_GE(haptics.size(), opened.size()) << run.out;
        EXPECT_EQ(std::vector<std::string>(haptics.begin(), haptics.begin() + opened.size()), opened) << run.out;
        EXPECT_EQ(CountLines(trace, "haptics: open_device(0) -> 0, device 7"), 1) << run.out;
        EXPECT_TRUE(HasLine(trace, "haptics: set_device_property_int32(7, 3, 6000) -> 0")) << run.out;

        // The device's calls come before the command's own line, which is written once it returns.
        const std::string command = "command: PLAY_VIBRATION(" + std::to_string(c.pattern) + ")";
        const auto played = std::find(trace.begin(), trace.end(), command);
        ASSERT_NE(played, trace.end()) << run.out;
        ASSERT_GE(played - trace.begin(), 3);
        EXPECT_EQ(std::vector<std::string>(played - 3, played),
                  (std::vector<std::string>{
                      "haptics: stop_all_playing_effects(7) -> 0",
                      "haptics: play_ivt_effect_repeat(7, " + std::string(c.block) + ", 0, 0) -> 0, effect 1",
                      "haptics: get_ivt_effect_duration(" + std::string(c.block) + ", 0) -> 0"}))
            << run.out;

        // Played out, the content hears that the pattern is over; left first, it stops the device.
        if (c.leaveBeforeTheEnd) {
            const auto stopped = std::find(played, trace.end(), "command: STOP_VIBRATION()");
            ASSERT_NE(stopped, trace.end()) << run.out;
            EXPECT_EQ(*(stopped - 1), "haptics: stop_all_playing_effects(7) -> 0") << run.out;
        } else {
            EXPECT_NE(std::find(played, trace.end(), "event: VIBE_BELL_PLAY_FINISHED"), trace.end()) << run.out;
        }
    }
}

// The touch feedback of a content button: the sound of a selection and, when the phone's own
// settings have touch vibration on, the short vibration the LED driver plays from its file. With
// it off (as a fresh phone has it) the driver is never called and the content is answered "NO".
TEST(DeviceLinesProcess, TouchFeedbackSoundsAlwaysAndVibratesThroughTheLedOnlyWhenThePhoneHasItOn) {
    struct Case {
        const char* name;
        bool touchVibeOn;  // the phone's setting; off is left unset, as on a fresh phone
    };
    const Case cases[] = {
        {"touch vibration on", true},
        {"touch vibration off", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work, data;
        if (c.touchVibeOn) SetTouchVibe(data.path(), 1);
        // A city chosen: its button plays the touch feedback before it opens the station entry.
        const ProcessResult run =
            RunHeadlessProgram(work.path(), Events({Tap(kCapitalAreaX, kCapitalAreaY)}), data.path());
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> trace = Lines(run.out);

        // Each effect's device call is the line just before that of the command that made it.
        EXPECT_EQ(LineBefore(trace, "command: PLAY_TOUCH_EFFECT(sound^23_Select) -> OK"),
                  "touch sound: play_sound(\"\\Windows\\23_Select.wav\", 0x1) -> true")
            << run.out;
        if (c.touchVibeOn) {
            EXPECT_EQ(LineBefore(trace, "command: PLAY_TOUCH_EFFECT(vibe^button) -> OK"),
                      "led: set_device(2, LED 10 on, \"\\Windows\\button.ivt\") -> true")
                << run.out;
        } else {
            EXPECT_TRUE(HasLine(trace, "command: PLAY_TOUCH_EFFECT(vibe^button) -> NO")) << run.out;
            EXPECT_TRUE(Starting(trace, "led: ").empty()) << run.out;
        }
    }
}

// The soft keys sound as the content's own buttons do: with the settings' 터치음 on, "확인" (F2) on
// the settings screen clicks; switched off there, it is silent, in that run and in a later one,
// and so are the content's buttons. The soft key's click is the line just before the event it
// sends.
TEST(DeviceLinesProcess, TheSoftKeysSoundOnlyWhileTheContentsTouchSoundIsOn) {
    constexpr int kSoundSwitchX = 354, kSoundSwitchY = 126;  // settings: 터치음
    const std::string click = "touch sound: play_sound(\"\\Windows\\23_Select.wav\", 0x1) -> true";
    const std::string settings = Tap(kSettingsButtonX, kSettingsButtonY);
    struct Case {
        const char* name;
        std::vector<std::string> before;  // a run before, with the same data
        std::vector<std::string> steps;
        bool softKeyClicks;
        // Clicks in the whole run: the content's buttons' while 터치음 was on, and the soft key's.
        int clicks;
    };
    const Case cases[] = {
        {"터치음 on", {}, {settings, SoftKey("F2")}, true, 2},
        {"터치음 switched off", {}, {settings, Tap(kSoundSwitchX, kSoundSwitchY), SoftKey("F2")}, false, 2},
        {"터치음 switched off in an earlier run",
         {settings, Tap(kSoundSwitchX, kSoundSwitchY)},
         {settings, SoftKey("F2")},
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work, data;
        if (!c.before.empty()) {
            ASSERT_EQ(RunHeadlessProgram(work.path(), Events(c.before), data.path()).status, 0);
        }
        const ProcessResult run = RunHeadlessProgram(work.path(), Events(c.steps), data.path());
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> trace = Lines(run.out);
        ASSERT_TRUE(HasLine(trace, "event: SUBWAY COMPLETE")) << run.out;
        EXPECT_EQ(LineBefore(trace, "event: SUBWAY COMPLETE") == click, c.softKeyClicks) << run.out;
        EXPECT_EQ(std::count(trace.begin(), trace.end(), click), c.clicks) << run.out;
    }
}

}  // namespace
