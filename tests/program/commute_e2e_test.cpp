// A commuter's round through `Subway --headless`: the station information of the station chosen
// last and back to where it was opened, names typed with blanks around them, a bell changed while
// one is heard, an alarm whose time of day has passed, the line diagram's last leg, and alarms
// saved while the program is killed.
#include <gtest/gtest.h>

#include <sqlite3.h>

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
constexpr int kArrivalSlotX = 354;                                    // station entry: the arrival slot
constexpr int kBackX = 240, kBackY = 600;                             // route and alarm: "돌아가기"

// The trace from the first line equal to `line` on; empty when there is none.
std::vector<std::string> From(const std::vector<std::string>& trace, const std::string& line) {
    const auto at = std::find(trace.begin(), trace.end(), line);
    return at == trace.end() ? std::vector<std::string>() : std::vector<std::string>(at, trace.end());
}

// The trace from the last line equal to `line` on; empty when there is none.
std::vector<std::string> FromLast(const std::vector<std::string>& trace, const std::string& line) {
    const auto at = std::find(trace.rbegin(), trace.rend(), line);
    return at == trace.rend() ? std::vector<std::string>() : std::vector<std::string>(at.base() - 1, trace.end());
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

// The capital area's route from 서울역 to `arrival`, typed.
std::string RouteTo(const std::string& arrival) {
    return Tap(kCapitalAreaX, kCapitalAreaY) + ", " + TakeTypedStation("서울역") + ", " + TakeTypedStation(arrival);
}

// On the alarm page: the minute (of the proposed hour, 12 in the small hours) typed and "알람 설정".
std::string SetAlarmMinute(const std::string& minute) {
    return Tap(kMinuteFieldX, kFieldY) + ", " + Type({minute.substr(0, 1), minute.substr(1, 1)}) + ", " +
           Tap(kAlarmConfirmX, kAlarmConfirmY);
}

// From the alarm page back to the station entry, where the arrival slot is chosen and `arrival`
// picked from the list found by typing it; then the route searched.
std::string AnotherArrival(const std::string& arrival) {
    return Tap(kBackX, kBackY) + ", " + Tap(kBackX, kBackY) + ", " + Tap(kArrivalSlotX, kSlotY) + ", " +
           PickFirstFound(arrival) + ", " + Tap(kRouteButtonX, kRouteButtonY);
}

// `count` waits in a row.
std::vector<std::string> Waits(int count) { return std::vector<std::string>(count, "{\"type\": \"Wait\"}"); }

// The trace lines that start with `prefix`, without it.
std::vector<std::string> Starting(const std::vector<std::string>& trace, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : trace) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    }
    return found;
}

// Marks the registry file as one of a newer layout, which the program only reads.
void SetUserVersion(const std::filesystem::path& file, int version) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::string sql = "PRAGMA user_version=" + std::to_string(version) + ";";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class CommuteTest : public ::testing::Test {
protected:
    std::vector<std::string> Run(const std::vector<std::string>& steps, const std::filesystem::path& data = {},
                                 const std::vector<std::string>& options = {}) {
        const ProcessResult run = RunHeadlessProgram(work.path(), Events(steps), data, "V_Tramwise.kpx", options);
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
// alarm record of the clock's store holds all its values, none is torn. Each run starts from an
// empty store, so each adds its records (the clock's two standing ones and the arrival's, which
// the later settings of the same arrival move).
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
    // Two standing alarms of an empty store and the arrival's, set eight times.
    ASSERT_EQ(StoredAlarmValueCounts(data / "registry.sqlite").size(), 3u);

    constexpr int kKills = 24;
    int added = 0;
    for (int moment = 0; moment < kKills; ++moment) {
        std::filesystem::remove_all(data);
        {
            Background run(SUBWAY_PROGRAM, arguments, {}, work.path() / "killed.log");
            std::this_thread::sleep_for(length * (kKills / 4 + moment) / (kKills + kKills / 4));
            run.Kill();
        }
        for (const auto& [name, values] : StoredAlarmValueCounts(data / "registry.sqlite")) {
            ASSERT_EQ(values, kValuesOfARecord)
                << "alarm " << platform::utf16_to_utf8(name) << ", killed at moment " << moment;
        }
        added += StoredAlarmValueCounts(data / "registry.sqlite").size() == 3u ? 1 : 0;
    }
    // One more run is killed once its log shows the first alarm set, whatever this machine's speed
    // made of the moments above: a kill after the alarm was stored leaves it whole.
    std::filesystem::remove_all(data);
    {
        Background run(SUBWAY_PROGRAM, arguments, {}, work.path() / "killed.log");
        for (int wait = 0; wait < 1200; ++wait) {
            if (ReadFile(work.path() / "killed.log").find("command: SET_ARRIVAL_ALARM() -> ") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        run.Kill();
    }
    const auto stored = StoredAlarmValueCounts(data / "registry.sqlite");
    for (const auto& [name, values] : stored) {
        ASSERT_EQ(values, kValuesOfARecord) << "alarm " << platform::utf16_to_utf8(name) << ", killed after its set";
    }
    added += stored.size() == 3u ? 1 : 0;
    // Some runs were killed after their alarm was stored.
    EXPECT_GT(added, 0);
}

// An arrival alarm rings once, at the time it was last set for. The program's clock starts on a
// Monday at 00:00 and the waits here pass two seconds each: the alarms are set within the first
// minute. Setting the alarm of an arrival again before it rang moves it; the alarm of another
// arrival rings at its own time all the same. Each rings with its notice in the screens' form
// of the time.
TEST_F(CommuteTest, ACorrectedAlarmRingsOnceAtTheCorrectedTimeAndAnotherArrivalsAlarmStillRings) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::vector<std::string> rung;     // the "alarm: " lines, in order
        std::vector<std::string> notices;  // the first two lines of each notice
    };
    const Case cases[] = {
        {"corrected",
         {RouteTo("강남"), Tap(kAlarmButtonX, kAlarmButtonY), SetAlarmMinute("01"), SetAlarmMinute("02")},
         {"00:02 강남 도착 (Morning)"},
         {"오전_12:02_알람^강남_도착^"}},
        {"another arrival",
         {RouteTo("시청"), Tap(kAlarmButtonX, kAlarmButtonY), SetAlarmMinute("02"), AnotherArrival("강남"),
          Tap(kAlarmButtonX, kAlarmButtonY), SetAlarmMinute("01"), SetAlarmMinute("03")},
         {"00:02 시청 도착 (Morning)", "00:03 강남 도착 (Morning)"},
         {"오전_12:02_알람^시청_도착^", "오전_12:03_알람^강남_도착^"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path data = work.path() / c.what;
        std::vector<std::string> steps = c.steps;
        const std::vector<std::string> waits = Waits(75);  // to 00:04 or later
        steps.insert(steps.end(), waits.begin(), waits.end());
        const std::vector<std::string> trace = Run(steps, data, {"--wait-ms", "2000"});
        EXPECT_EQ(Starting(trace, "alarm: "), c.rung) << ::testing::PrintToString(trace);
        std::vector<std::string> notices;
        // The box's fourth argument is its text.
        for (const std::string& box : Starting(trace, "message box: Notiq2 ")) {
            std::vector<std::string> arguments;
            for (std::size_t open = box.find('"'); open != std::string::npos; open = box.find('"', open + 1)) {
                const std::size_t close = box.find('"', open + 1);
                if (close == std::string::npos) break;
                arguments.push_back(box.substr(open + 1, close - open - 1));
                open = close;
            }
            notices.push_back(arguments.size() > 3 ? arguments[3] : box);
        }
        EXPECT_EQ(notices, c.notices);
        // Each arrival has one record in the clock's store, beside its two permanent ones, switched
        // off now that it has rung.
        const ClockAlarmList alarms = StoredClockAlarms(data / "registry.sqlite");
        ASSERT_EQ(alarms.size(), 2 + c.rung.size());
        for (std::size_t i = 2; i < alarms.size(); ++i) {
            EXPECT_EQ(alarms[i]->use, 0) << platform::utf16_to_utf8(alarms[i]->name);
        }
        Keep(std::string("commute-alarm-rung-") + (c.rung.size() == 1 ? "corrected" : "two-arrivals") + ".png");
    }
}

// An alarm that has rung rings no more: a week later, on its weekday, at its time, the program
// running then stays silent. The week before, the first time set, corrected before it rang, has
// no record to ring either.
TEST_F(CommuteTest, AnAlarmThatHasRungDoesNotRingAWeekLater) {
    const std::filesystem::path data = work.path() / "data";
    std::vector<std::string> steps = {RouteTo("강남"), Tap(kAlarmButtonX, kAlarmButtonY), SetAlarmMinute("01"),
                                      SetAlarmMinute("02")};
    const std::vector<std::string> waits = Waits(75);
    steps.insert(steps.end(), waits.begin(), waits.end());
    const std::vector<std::string> first = Run(steps, data, {"--wait-ms", "2000"});
    ASSERT_EQ(Starting(first, "alarm: "), std::vector<std::string>{"00:02 강남 도착 (Morning)"});

    const std::vector<std::string> week =
        Run(Waits(5), data, {"--wait-ms", "60000", "--start-time", "2024-01-08T00:00"});
    EXPECT_EQ(Starting(week, "alarm: "), std::vector<std::string>{}) << ::testing::PrintToString(week);
}

// The alarm notice gives the time as the screens do: 23:11 is "오후 11:11".
TEST_F(CommuteTest, TheAlarmNoticeShowsTheTimeAsTheScreensDo) {
    std::vector<std::string> steps = {RouteTo("강남"), Tap(kAlarmButtonX, kAlarmButtonY), SetAlarmMinute("11")};
    const std::vector<std::string> waits = Waits(30);
    steps.insert(steps.end(), waits.begin(), waits.end());
    const std::vector<std::string> trace = Run(steps, {}, {"--wait-ms", "2000", "--start-time", "2024-01-01T23:10"});
    ASSERT_TRUE(HasLine(trace, "<Trace> message: 알람을 맞췄습니다: 오후 11:11")) << ::testing::PrintToString(trace);
    const std::vector<std::string> boxes = Starting(trace, "message box: Notiq2 ");
    ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(trace);
    EXPECT_NE(boxes[0].find("\"오후_11:11_알람^강남_도착^\""), std::string::npos) << boxes[0];
}

// The alarm page says what is set: once another time than the arrival's is set, no longer that
// the alarm rings at the arrival.
TEST_F(CommuteTest, TheAlarmPageSaysWhatTimeIsSet) {
    const std::vector<std::string> trace = Run({Route(), Tap(kAlarmButtonX, kAlarmButtonY), SetAlarmMinute("05")});
    const std::vector<std::string> told = From(Starting(trace, "<Trace> message: "), "오전 12:05에 알람이 울립니다");
    EXPECT_EQ(told, (std::vector<std::string>{"오전 12:05에 알람이 울립니다", "알람을 맞췄습니다: 오전 12:05"}))
        << ::testing::PrintToString(trace);
    Keep("commute-alarm-page-set.png");
}

// After a route and "돌아가기", a name typed in the query field and "경로 검색" search with that name
// in the slot being chosen, as a tap on its row would fill it; initial consonants name no
// station, and the screen says so instead of searching the route before again.
TEST_F(CommuteTest, ATypedSecondSearchTakesTheTypedName) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;  // after the route and "돌아가기"
        const char* searched;            // the second search's stations; "" for none
        const char* told;                // the message, if any
        const char* shot;
    };
    const Case cases[] = {
        {"the start slot, chosen next", {TakeTypedStation("시청")}, "시청^강남", nullptr, "start"},
        {"the arrival slot tapped",
         {Tap(kArrivalSlotX, kSlotY), TakeTypedStation("시청")},
         "서울역^시청",
         nullptr,
         "arrival"},
        {"initial consonants",
         {TakeTypedStation("ㅅㅊ")},
         "",
         "초성으로는 역을 정할 수 없습니다: 목록에서 고르세요",
         "consonants"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> steps = {Route(), Tap(kBackX, kBackY)};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        const std::vector<std::string> trace = Run(steps);
        const std::vector<std::string> second = FromLast(trace, "command: SET_SCREEN_STATUS(findstation)");
        ASSERT_FALSE(second.empty()) << ::testing::PrintToString(trace);
        const std::vector<std::string> searched = Starting(second, "command: SEARCH_PATH(mintime^");
        if (std::string(c.searched).empty()) {
            EXPECT_EQ(searched, std::vector<std::string>{}) << ::testing::PrintToString(second);
        } else {
            EXPECT_EQ(searched, std::vector<std::string>{std::string(c.searched) + ")"})
                << ::testing::PrintToString(second);
        }
        if (c.told != nullptr) {
            EXPECT_TRUE(HasLine(second, std::string("<Trace> message: ") + c.told)) << ::testing::PrintToString(second);
        }
        Keep(std::string("commute-second-search-") + c.shot + ".png");
    }
}

// A registry the program cannot keep its alarms in: one whose file cannot be read at all lives in
// memory for the run, so an alarm rings in this run only, and one that can only be read takes no
// alarm. The program says at its start that alarms are not kept, and the alarm page says what
// became of the alarm instead of that it is set.
TEST_F(CommuteTest, AnAlarmThatCannotBeKeptIsNotSaidToBeSet) {
    struct Case {
        const char* what;
        void (*spoil)(const std::filesystem::path& file);
        const char* answer;
        const char* told;
    };
    const Case cases[] = {
        {"not a registry file", [](const std::filesystem::path& file) { WriteFile(file, std::string(8192, '\x11')); },
         "UNSAVED", "알람을 맞췄지만 끄면 지워집니다: 오전 12:05"},
        {"a newer layout", [](const std::filesystem::path& file) { SetUserVersion(file, 7); }, "NO",
         "알람을 맞추지 못했습니다: 설정을 저장할 수 없습니다"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path data = work.path() / c.what;
        Run({Tap(kCapitalAreaX, kCapitalAreaY)}, data);
        c.spoil(data / "registry.sqlite");
        const std::vector<std::string> trace =
            Run({Route(), Tap(kAlarmButtonX, kAlarmButtonY), SetAlarmMinute("05")}, data);
        const std::vector<std::string> start =
            Starting(trace, "Subway: settings and recent searches cannot be saved: ");
        ASSERT_EQ(start.size(), 1u) << ::testing::PrintToString(trace);
        EXPECT_NE(start[0].find("nor are alarms kept"), std::string::npos) << start[0];
        EXPECT_TRUE(HasLine(trace, std::string("command: SET_ARRIVAL_ALARM() -> ") + c.answer));
        const std::vector<std::string> told = Starting(trace, "<Trace> message: ");
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back(), c.told);
        EXPECT_FALSE(HasLine(trace, "<Trace> message: 알람을 맞췄습니다: 오전 12:05"));
        Keep(std::string("commute-alarm-not-kept-") + c.answer + ".png");
    }
}

}  // namespace
