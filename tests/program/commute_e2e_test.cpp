// A commuter's round through `Subway --headless`: the station information of the station chosen
// last and back to where it was opened, names typed with blanks around them, a bell changed while
// one is heard, an alarm whose time of day has passed, the line diagram's last leg, and alarms
// saved while the program is killed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "alarm_fixtures.h"
#include "content_input.h"
#include "platform/headless/png_canvas.h"
#include "platform/utf.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

constexpr int kStartSlotX = 126, kSlotY = 164;                        // station entry: the start slot
constexpr int kInfoBackX = 240, kInfoBackY = 602;                     // station information: "돌아가기"
constexpr int kArrivalInfoItemX = 338, kArrivalInfoItemY = 462;       // route menu: "도착역 정보"
constexpr int kHourFieldX = 200, kMinuteFieldX = 330, kFieldY = 240;  // arrival alarm: the time
constexpr int kBellTabX = 394, kBellTabY = 100;                       // arrival alarm: the bell page
constexpr int kPlayBellX = 86, kPlayBellY = 414;                      // bell page: "듣기"
constexpr int kNextBellX = 394, kNextBellY = 216;                     // bell page: "다음"

// The trace from the first line equal to `line` on; empty when there is none.
std::vector<std::string> From(const std::vector<std::string>& trace, const std::string& line) {
    const auto at = std::find(trace.begin(), trace.end(), line);
    return at == trace.end() ? std::vector<std::string>() : std::vector<std::string>(at, trace.end());
}

std::string Stylus(const char* what, int x, int y) {
    return std::string("stylus: ") + what + " " + std::to_string(x) + "," + std::to_string(y);
}

// The station entry's query field filled with `typed` and the first station of the list picked.
std::string PickFirstFound(const std::string& typed) {
    return Tap(kQueryFieldX, kQueryFieldY) + ", " + Type({typed}) + ", " + Tap(kRowX, kFirstRowY);
}

// The capital area's route from 서울역 to 강남, typed.
std::string Route() {
    return Tap(kCapitalAreaX, kCapitalAreaY) + ", " + TakeTypedStation("서울역") + ", " + TakeTypedStation("강남");
}

class CommuteTest : public ::testing::Test {
protected:
    std::vector<std::string> Run(const std::vector<std::string>& steps, const std::filesystem::path& data = {}) {
        const ProcessResult run = RunHeadlessProgram(work.path(), Events(steps), data);
        EXPECT_EQ(run.status, 0) << run.err;
        return Lines(run.out);
    }
    // The run's last screenshot, kept among the test artefacts.
    std::filesystem::path Keep(const std::string& name) {
        std::filesystem::path last;
        for (const auto& entry : std::filesystem::directory_iterator(work.path() / "shots")) {
            if (last.empty() || entry.path().filename() > last.filename()) last = entry.path();
        }
        std::filesystem::create_directories(kArtefactFolder);
        if (!last.empty()) {
            std::filesystem::copy_file(last, kArtefactFolder / name, std::filesystem::copy_options::overwrite_existing);
        }
        return last;
    }

    TempFolder work;
};

// "역 정보" is about the station chosen last: the arrival just picked, or the station of the slot
// tapped after it.
TEST_F(CommuteTest, StationInformationIsOfTheStationChosenLast) {
    struct Case {
        const char* what;
        std::vector<std::string> after;  // steps after 강남 and then 을지로4가 were picked
        const char* shown;
    };
    const Case cases[] = {
        {"the arrival picked last", {}, "을지로4가"},
        {"the start slot tapped afterwards", {Tap(kStartSlotX, kSlotY)}, "강남"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> steps = {Tap(kCapitalAreaX, kCapitalAreaY), PickFirstFound("강남"),
                                          PickFirstFound("을지로4가")};
        steps.insert(steps.end(), c.after.begin(), c.after.end());
        steps.push_back(Tap(kInfoButtonX, kInfoButtonY));
        const std::vector<std::string> trace = Run(steps);
        ASSERT_TRUE(HasLine(trace, "command: ADD_RECENT_SEARCH(station^을지로4가)"));
        EXPECT_EQ(LastCommand(trace, "GET_GATE_INFO"), std::vector<std::string>{c.shown});
    }
    Keep("commute-info-of-the-arrival.png");
}

// The arrival's information opened from the route's menu goes back to the route, by its own
// "돌아가기" or by the soft key, not to the station entry.
TEST_F(CommuteTest, TheArrivalsInformationFromTheRouteGoesBackToTheRoute) {
    for (const std::string& back : {Tap(kInfoBackX, kInfoBackY), SoftKey("F2")}) {
        SCOPED_TRACE(back);
        const std::vector<std::string> trace =
            Run({Route(), SoftKey("F2"), Tap(kArrivalInfoItemX, kArrivalInfoItemY), back});
        const std::vector<std::string> info = From(trace, "command: GET_GATE_INFO(강남)");
        ASSERT_FALSE(info.empty()) << ::testing::PrintToString(trace);
        EXPECT_TRUE(HasLine(info, "command: SET_SCREEN_STATUS(searchresult)")) << ::testing::PrintToString(info);
        EXPECT_FALSE(HasLine(info, "command: SET_SCREEN_STATUS(findstation)")) << ::testing::PrintToString(info);
    }
    Keep("commute-route-after-arrival-info.png");
}

// Blanks typed before or after a name are no part of it: the list finds the station, and the name
// typed in full takes the slot and searches the route.
TEST_F(CommuteTest, ANameTypedWithBlanksAroundItFindsTheStation) {
    const std::vector<std::string> trace =
        Run({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kQueryFieldX, kQueryFieldY), Type({" 강남 "}),
             Tap(kRouteButtonX, kRouteButtonY), TakeTypedStation(" 서울역")});
    const std::vector<std::string> searched = From(trace, "command: SEARCH_STATIONS(서울^100^ 강남 )");
    ASSERT_FALSE(searched.empty()) << ::testing::PrintToString(trace);
    ASSERT_GT(searched.size(), 2u);
    EXPECT_NE(searched[1], "count: SubwayClass.StationList_F = 0");
    EXPECT_EQ(searched[2], "data: SubwayClass.StationList_F.1.station_name = \"강남\"");
    EXPECT_TRUE(HasLine(trace, "command: SEARCH_PATH(mintime^강남^서울역)")) << ::testing::PrintToString(trace);
    Keep("commute-blanks-around-a-name.png");
}

// The next ringtone chosen while one is heard stops the one heard: the bell shown is the only one
// that may play.
TEST_F(CommuteTest, ChoosingAnotherBellStopsTheBellHeard) {
    const std::vector<std::string> trace = Run({Route(), Tap(kAlarmButtonX, kAlarmButtonY), Tap(kBellTabX, kBellTabY),
                                                Tap(kPlayBellX, kPlayBellY), Tap(kNextBellX, kNextBellY)});
    ASSERT_TRUE(HasLine(trace, "command: PLAY_BELL(1^3) -> OK")) << ::testing::PrintToString(trace);
    const std::vector<std::string> next = From(trace, Stylus("up", kNextBellX, kNextBellY));
    ASSERT_FALSE(next.empty());
    EXPECT_TRUE(HasLine(next, "command: STOP_BELL()")) << ::testing::PrintToString(next);
    Keep("commute-next-bell.png");
}

// The program's clock starts on a Monday at 00:00. A time of day that has begun already (the
// minute 00:00) is set for tomorrow, Tuesday, and the screen says so; the proposed time, the
// arrival 29 minutes on, rings today.
TEST_F(CommuteTest, AnAlarmTimeAlreadyPastTodayRingsTomorrowAndSaysSo) {
    constexpr std::int32_t kMonday = 1 << 1, kTuesday = 1 << 2;
    struct Case {
        const char* what;
        std::vector<std::string> typed;
        const char* told;
        std::int32_t minute;
        std::int32_t weekdays;
    };
    const Case cases[] = {
        {"the arrival's time", {}, "알람을 맞췄습니다: 오전 12:29", 29, kMonday},
        {"a minute begun already",
         {Tap(kMinuteFieldX, kFieldY), Type({"0", "0"})},
         "알람을 맞췄습니다: 내일 오전 12:00",
         0,
         kTuesday},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path data = work.path() / c.what;
        std::vector<std::string> steps = {Route(), Tap(kAlarmButtonX, kAlarmButtonY)};
        steps.insert(steps.end(), c.typed.begin(), c.typed.end());
        steps.push_back(Tap(kAlarmConfirmX, kAlarmConfirmY));
        const std::vector<std::string> trace = Run(steps, data);
        EXPECT_TRUE(HasLine(trace, std::string("<Trace> message: ") + c.told)) << ::testing::PrintToString(trace);
        const ClockAlarmList alarms = StoredClockAlarms(data / "registry.sqlite");
        ASSERT_FALSE(alarms.empty());
        EXPECT_EQ(alarms.back()->hour, 0);
        EXPECT_EQ(alarms.back()->minute, c.minute);
        EXPECT_EQ(alarms.back()->repeatMask, c.weekdays);
        Keep(std::string("commute-alarm-") + (c.weekdays == kTuesday ? "tomorrow" : "today") + ".png");
    }
}

// A tap on the alarm's hour field, which the program opened itself, or on the minute field selects
// the field's two digits whole: two BackSpaces empty it and the digits typed are the time set.
TEST_F(CommuteTest, TheAlarmsHourAndMinuteAreRetypedAfterATapOnEach) {
    const std::string backspace = "{\"type\": \"TextControl\", \"code\": \"Backspace\"}";
    const std::vector<std::string> trace =
        Run({Route(), Tap(kAlarmButtonX, kAlarmButtonY), Tap(kHourFieldX, kFieldY), backspace, backspace, Type({"5"}),
             Tap(kMinuteFieldX, kFieldY), backspace, backspace, Type({"4", "7"}), Tap(kAlarmConfirmX, kAlarmConfirmY)});
    EXPECT_TRUE(HasLine(trace, "<Trace> message: 알람을 맞췄습니다: 오전 5:47")) << ::testing::PrintToString(trace);
}

// The line diagram's last leg, into the arrival, is drawn in its line's colour across the line's
// whole width, as every other leg is.
TEST_F(CommuteTest, TheLineDiagramsLastLegIsDrawnInItsLinesColour) {
    constexpr int kLineX = 56, kTop = 150 + 26, kBottom = 150 + 380;  // the content's diagram geometry
    const std::vector<std::string> trace = Run({Route(), SoftKey("F1")});
    ASSERT_TRUE(HasLine(trace, "command: SET_SCREEN_STATUS(searchresultmap)"));
    int stations = 0;
    const std::string counted = "count: SubwayClass.ShortestPath_F = ";
    for (const std::string& line : trace) {
        if (line.rfind(counted, 0) == 0) stations = std::stoi(line.substr(counted.size()));
    }
    ASSERT_GT(stations, 2);
    platform::CanvasBuffer565 shot;
    ASSERT_TRUE(platform::read_png(Keep("commute-route-diagram.png"), &shot));
    const auto green = [&](int x, int y) {
        const std::uint16_t p = shot.at(x, y);
        const int r = (p >> 11) << 3, g = ((p >> 5) & 0x3F) << 2, b = (p & 0x1F) << 3;
        return g > r + 80 && g > b + 60;
    };
    // The ride into 강남 is on line 2 (green); the leg from the last station before it.
    const double step = static_cast<double>(kBottom - kTop) / (stations - 1);
    const int legTop = static_cast<int>(kTop + (stations - 2) * step) + 6;
    const int legBottom = kBottom - 12;
    ASSERT_LT(legTop, legBottom);
    int other = 0;
    for (int y = legTop; y <= legBottom; ++y) {
        for (int x = kLineX - 3; x <= kLineX + 3; ++x) other += green(x, y) ? 0 : 1;
    }
    EXPECT_EQ(other, 0) << "pixels of other colours on the leg from y " << legTop << " to " << legBottom;
}

// Alarms set again and again while the program is killed at moments spread over its run: every
// alarm record of the clock's store holds all its values, none is torn.
TEST_F(CommuteTest, AlarmRecordsAreWholeWhenTheProgramIsKilledWhileSavingThem) {
    constexpr int kValuesOfARecord = 17;
    const std::filesystem::path data = work.path() / "data";
    std::vector<std::string> steps = {Route(), Tap(kAlarmButtonX, kAlarmButtonY)};
    for (int i = 0; i < 8; ++i) steps.push_back(TapNoWait(kAlarmConfirmX, kAlarmConfirmY));
    steps.push_back("{\"type\": \"Wait\"}");
    WriteFile(work.path() / "alarms.json", Events(steps));
    const std::vector<std::string> arguments = {"--headless",
                                                "--content",
                                                (kBuiltProgramFolder / "V_Tramwise.kpx").string(),
                                                "--input",
                                                (work.path() / "alarms.json").string(),
                                                "--screenshots",
                                                (work.path() / "shots").string(),
                                                "--data-dir",
                                                data.string()};
    // The kill moments spread over the length of one whole run on this machine.
    const auto begin = std::chrono::steady_clock::now();
    const ProcessResult whole = RunProcess(SUBWAY_PROGRAM, arguments);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
    // Two standing alarms of an empty store and the eight set.
    ASSERT_EQ(StoredAlarmValueCounts(data / "registry.sqlite").size(), 10u);

    constexpr int kKills = 24;
    for (int moment = 0; moment < kKills; ++moment) {
        {
            Background run(SUBWAY_PROGRAM, arguments, {}, work.path() / "killed.log");
            std::this_thread::sleep_for(length * (kKills / 4 + moment) / (kKills + kKills / 4));
            run.Kill();
        }
        for (const auto& [name, values] : StoredAlarmValueCounts(data / "registry.sqlite")) {
            ASSERT_EQ(values, kValuesOfARecord)
                << "alarm " << platform::utf16_to_utf8(name) << ", killed at moment " << moment;
        }
    }
    EXPECT_GT(StoredAlarmValueCounts(data / "registry.sqlite").size(), 10u);
}

}  // namespace
