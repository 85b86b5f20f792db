// What the phone's own devices did for the program, done by our platform, shown through the
// program: the built ringtones listed and heard (decoded samples on the headless sound output),
// the clock's alarms rung at their time on the virtual clock, and the touch settings a fresh
// device comes with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/shell/ClockAlarmRecord.h"
#include "app/shell/SubwayApp.h"
#include "app/shell/SubwayDataInterface.h"
#include "app/shell/SubwayHal.h"
#include "app/shell/SubwayHeadless.h"
#include "platform/device_settings.h"
#include "platform/headless/headless_platform.h"
#include "platform/messages.h"
#include "platform/registry_memory.h"
#include "platform/registry_sqlite.h"
#include "platform/touch_sound.h"
#include "content_input.h"
#include "host_command.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

namespace fs = std::filesystem;

constexpr int kMinuteMs = 60000;
// The first ringtone of the device's list opens on the note C5 alone.
constexpr double kC5 = 523.25;

// Power of `frequency` in the first `count` samples of a mono sound (Goertzel's filter).
double PowerAt(const std::vector<std::int16_t>& samples, std::size_t count, double rate, double frequency) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < count && i < samples.size(); ++i) {
        const double s0 = samples[i] / 32768.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The program on the headless platform as `Subway --headless` runs it: the built program folder
// (content, MP3 library, ringtone packages) and the virtual phone's own settings.
class DevicesTest : public ::testing::Test {
protected:
    void Start(platform::RegistryStore* store = nullptr, int startMinute = 0) {
        CopyProgramFiles(folder.path(), {"V_Tramwise.kpx", "StationInfo.zip", "libSonavel.so"});
        fs::copy(kBuiltProgramFolder / "Windows", folder.path() / "Windows",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        headless = std::make_unique<platform::HeadlessPlatform>(folder.path(), store != nullptr ? store : &memory);
        platform::LocalTime start = headless->clock().local_time();
        start.minute = static_cast<std::uint16_t>(startMinute);
        headless->clock().set_local_time(start);
        platform::seed_device_settings(headless->registry());
        SubwayAppOptions options;
        options.programFolder = folder.path();
        options.freeMemory = [] { return std::uint64_t{64u << 20}; };
        options.trace = true;
        app = std::make_unique<CSubwayApp>(headless->platform(), options);
        ASSERT_TRUE(app->Start());
        Run(300);
    }
    void Run(std::uint32_t ms) { RunSubwayFor(*headless, ms); }
    void Close() {
        headless->windows().post_message(app->MainWindow(), platform::WM_CLOSE, 0, 0);
        Run(100);
    }
    std::u16string Command(const char16_t* name, const char16_t* argument = u"") {
        return HostCommand(app->Host(), name, argument);
    }
    // The arrival alarm as the alarm screen sets it: its settings, then "SET_ARRIVAL_ALARM".
    void SetArrivalAlarm(const std::string& title, const std::string& time) {
        for (const auto& [path, value] :
             {std::pair{"SubwayClass.ArrivedAlarm_F.title", title}, std::pair{"SubwayClass.ArrivedAlarm_F.time", time},
              std::pair{"SubwayClass.ArrivedAlarm_F.volume", std::string("5")}}) {
            ASSERT_EQ(SubwayClassSetValue(nullptr, path, value.c_str(), static_cast<int>(value.size())), kSubwayDataOk)
                << path;
        }
        Command(u"SET_ARRIVAL_ALARM");
    }
    const std::vector<std::string>& Trace() { return headless->debug().lines(); }
    int AlarmLines() {
        int n = 0;
        for (const std::string& line : Trace()) n += line.rfind("alarm: ", 0) == 0 ? 1 : 0;
        return n;
    }

    TempFolder folder;
    platform::MemoryRegistryStore memory;
    std::unique_ptr<platform::HeadlessPlatform> headless;
    std::unique_ptr<CSubwayApp> app;
};

TEST_F(DevicesTest, TheBuiltRingtonesAreListedAndABellIsHeardThroughTheSoundOutput) {
    Start();
    EXPECT_EQ(SubwayClassGetCount(nullptr, "SubwayClass.DownloadBell_F"), 8);

    EXPECT_EQ(Command(u"PLAY_BELL", u"1^5"), u"OK");
    Run(200);
    ASSERT_EQ(headless->audio().played().size(), 1u);
    const platform::PlayedSound& sound = headless->audio().played()[0];
    EXPECT_EQ(sound.rate, 22050);
    EXPECT_EQ(sound.channels, 1);
    // The chime lasts about three seconds.
    EXPECT_GT(sound.samples.size(), 22050u * 2);
    EXPECT_LT(sound.samples.size(), 22050u * 5);
    // Real decoded sound: loud, and its first fifth of a second is the note C5.
    int peak = 0;
    for (const std::int16_t s : sound.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 16000);
    const std::size_t opening = 22050 / 5;
    EXPECT_GT(PowerAt(sound.samples, opening, 22050, kC5), 20 * PowerAt(sound.samples, opening, 22050, 700.0));

    // When the sound has played out on the virtual clock the content hears that the bell ended.
    EXPECT_FALSE(HasLine(Trace(), "event: ALARM_BELL_PLAY_FINISHED"));
    Run(5000);
    EXPECT_TRUE(HasLine(Trace(), "event: ALARM_BELL_PLAY_FINISHED"));
    EXPECT_TRUE(headless->audio().playing());  // the recorder knows no end; the program does
}

TEST_F(DevicesTest, AnAlarmSetOneMinuteAheadRingsInTheTraceAtItsMinute) {
    Start();
    SetArrivalAlarm("Gangnam", "AM 12:01");
    headless->audio().clear();
    Run(kMinuteMs - 1000);
    EXPECT_EQ(AlarmLines(), 0);
    EXPECT_TRUE(headless->audio().played().empty());
    Run(2000);
    EXPECT_TRUE(HasLine(Trace(), "alarm: 00:01 Gangnam (Morning)"));
    ASSERT_EQ(headless->audio().played().size(), 1u);
    EXPECT_GT(headless->audio().played()[0].samples.size(), 22050u);
    // Once: the next time is a week later.
    Run(3 * kMinuteMs);
    EXPECT_EQ(AlarmLines(), 1);
}

// An alarm stored by an earlier run rings in a later one when its time is still ahead at the
// start, and not when it passed while the program was not running.
TEST_F(DevicesTest, AnAlarmOfAnEarlierRunRingsOnlyWhenStillAhead) {
    platform::MemoryRegistryStore store;
    Start(&store);
    SetArrivalAlarm("Seoul", "AM 12:05");
    Close();
    app.reset();
    headless.reset();

    const struct {
        int startMinute;
        bool rings;
    } cases[] = {{2, true}, {7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startMinute);
        Start(&store, c.startMinute);
        Run(6 * kMinuteMs);
        EXPECT_EQ(HasLine(Trace(), "alarm: 00:05 Seoul (Morning)"), c.rings);
        Close();
        app.reset();
        headless.reset();
    }
}

TEST_F(DevicesTest, AFreshDeviceHasTouchSoundsOnAndNoVibrator) {
    Start();
    EXPECT_EQ(Command(u"PLAY_TOUCH_EFFECT", u"sound^23_Select"), u"OK");
    ASSERT_EQ(headless->sounds().calls().size(), 1u);
    EXPECT_EQ(headless->sounds().calls()[0].path, u"\\Windows\\23_Select.wav");
    EXPECT_EQ(Command(u"PLAY_TOUCH_EFFECT", u"vibe^button"), u"NO");
    EXPECT_TRUE(headless->leds().calls().empty());
}

// The desktop's touch-sound player plays the built touch sounds to the sound output.
TEST(TouchSoundFiles, TheBuiltTouchSoundsPlayFromTheProgramsWindowsFolder) {
    platform::RecordingAudioOutput output;
    platform::WavSoundPlayer player(kBuiltProgramFolder, output);
    for (const char16_t* name : {u"\\Windows\\23_Select.wav", u"\\Windows\\12_List Popup.wav",
                                 u"\\Windows\\03_Tool bar.wav", u"\\Windows\\22_Cancel.wav"}) {
        output.clear();
        EXPECT_TRUE(player.play_sound(name, platform::SND_ASYNC));
        ASSERT_EQ(output.played().size(), 1u);
        EXPECT_EQ(output.played()[0].rate, 22050);
        EXPECT_FALSE(output.played()[0].samples.empty());
    }
}

// `Subway --headless` as a user previews a bell: route, arrival alarm, bell page, "듣기". The bell
// list holds the built ringtones, the decoded chime goes to the sound output, and once it has
// played the content hears that it ended.
TEST(DevicesProcess, ABellPreviewedOnTheAlarmScreenIsHeardAndEnds) {
    TempFolder work;
    constexpr int kBellTabX = 394, kBellTabY = 100, kPlayBellX = 86, kPlayBellY = 414;
    std::vector<std::string> steps = {
        Tap(kCapitalAreaX, kCapitalAreaY), Tap(kRowX, kFirstRowY),     Tap(kRowX, kFirstRowY + kRowStep),
        Tap(kRouteButtonX, kRouteButtonY), "{\"type\": \"Wait\"}",     Tap(kAlarmButtonX, kAlarmButtonY),
        Tap(kBellTabX, kBellTabY),         Tap(kPlayBellX, kPlayBellY)};
    // The chime lasts about three seconds: twenty more frames of 200 ms.
    for (int i = 0; i < 20; ++i) steps.push_back("{\"type\": \"Wait\"}");
    const ProcessResult run = RunHeadlessProgram(work.path(), Events(steps));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = Lines(run.out);
    EXPECT_TRUE(HasLine(trace, "count: SubwayClass.DownloadBell_F = 8"));
    EXPECT_TRUE(HasLine(trace, "data: SubwayClass.DownloadBell_F.1.text = \"Morning\""));
    const auto bell = std::find(trace.begin(), trace.end(), "command: PLAY_BELL(1^3) -> OK");
    ASSERT_NE(bell, trace.end()) << run.out;
    ASSERT_NE(bell + 1, trace.end());
    EXPECT_TRUE((bell + 1)->starts_with("sound: ") && (bell + 1)->ends_with(" samples, 22050 Hz, 1 channel(s)"))
        << *(bell + 1);
    EXPECT_NE(std::find(bell, trace.end(), "event: ALARM_BELL_PLAY_FINISHED"), trace.end());
    // The bell page while the bell plays, kept for a person to look at.
    const fs::path listening = work.path() / "shots" / "frame-0008.png";
    ASSERT_TRUE(fs::exists(listening));
    fs::create_directories(kArtefactFolder);
    fs::copy_file(listening, kArtefactFolder / "subway-bell-preview.png", fs::copy_options::overwrite_existing);
}

// The MP3 library (and the audio libraries it brings) is loaded by the first sound, and the
// window system's library by the desktop window only: a headless run that rings no bell maps
// neither. Its first screen shows device text, so the fonts are loaded.
TEST(DevicesProcess, AHeadlessRunWithoutSoundLoadsNeitherTheMp3NorTheWindowLibrary) {
    TempFolder work;
    WriteFile(work.path() / "events.json", Events({"{\"type\": \"Wait\"}"}));
    // The loader names every library it maps.
    const ProcessResult run =
        RunProcess(SUBWAY_PROGRAM,
                   {"--headless", "--content", (kBuiltProgramFolder / "V_Tramwise.kpx").string(), "--input",
                    (work.path() / "events.json").string(), "--screenshots", (work.path() / "shots").string()},
                   {"LD_DEBUG=files"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("libSonavel"), std::string::npos);
    EXPECT_EQ(run.err.find("libSDL2"), std::string::npos);
    EXPECT_NE(run.err.find("libfontconfig"), std::string::npos);
}

// `Subway --headless` with a clock alarm stored by an earlier run: at its minute the alarm's
// line and the decoded bell's line are in the trace, and the message-box program's notice names
// the alarm (its time and name), so a machine without sound says which alarm rang.
TEST(DevicesProcess, TheHeadlessProgramRingsAStoredAlarmIntoItsTrace) {
    TempFolder data;
    {
        std::string error;
        std::unique_ptr<platform::SqliteRegistryStore> store =
            platform::SqliteRegistryStore::open(data.path() / "registry.sqlite", &error);
        ASSERT_NE(store, nullptr) << error;
        platform::Registry registry(*store, nullptr);
        platform::LocalTime monday;
        monday.year = 2024;
        monday.month = 1;
        monday.day = 1;
        monday.day_of_week = 1;
        ClockAlarmRecord record(monday);
        record.id = kClockAlarmBaseId + 1;
        record.name = u"Busan";
        record.hour = 0;
        record.minute = 1;
        record.ringToneName = u"Chime";
        record.ringTonePath = u"\\Windows\\Bell_Chime.pkg";
        ASSERT_TRUE(record.Save(registry));
    }
    TempFolder shots;
    const fs::path input = data.path() / "events.json";
    WriteFile(input, R"([{"type":"Wait"},{"type":"Wait"},{"type":"Wait"},{"type":"Wait"}])");
    const ProcessResult run =
        RunProcess(SUBWAY_PROGRAM, {"--headless", "--content", (kBuiltProgramFolder / "V_Tramwise.kpx").string(),
                                    "--input", input.string(), "--screenshots", shots.path().string(), "--data-dir",
                                    data.path().string(), "--wait-ms", "20000"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    EXPECT_TRUE(HasLine(lines, "alarm: 00:01 Busan (Chime)")) << run.out;
    bool bell = false;
    for (const std::string& line : lines)
        bell = bell || (line.rfind("sound: ", 0) == 0 && line.find(" 22050 Hz, 1 channel(s)") != std::string::npos);
    EXPECT_TRUE(bell) << run.out;
    bool told = false;
    for (const std::string& line : lines)
        told = told || (line.rfind("message box: Notiq2 \"0\" ", 0) == 0 &&
                        line.find(" \"오전_12:01_알람^Busan^\" ") != std::string::npos);
    EXPECT_TRUE(told) << run.out;
}

}  // namespace
