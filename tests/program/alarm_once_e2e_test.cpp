// An arrival alarm rings at most once, at the one time it was set for, across runs of
// `Subway --headless`: one missed while the program was closed never rings later, one still ahead
// rings after a restart, and the alarm page that set it says when it has rung.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alarm_fixtures.h"
#include "content_input.h"
#include "platform/utf.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

// `count` waits in a row.
std::vector<std::string> Waits(int count) { return std::vector<std::string>(count, "{\"type\": \"Wait\"}"); }

class AlarmOnceTest : public ::testing::Test {
protected:
    std::vector<std::string> Run(const std::vector<std::string>& steps, const std::filesystem::path& data,
                                 const std::vector<std::string>& options = {}) {
        const ProcessResult run = RunHeadlessProgram(work.path(), Events(steps), data, "V_Tramwise.kpx", options);
        EXPECT_EQ(run.status, 0) << run.err;
        return Lines(run.out);
    }

    TempFolder work;
};

// The program's clock starts on Monday 2024-01-01 at 00:00; the first run sets the arrival's
// alarm for 00:05 within its first seconds and ends long before. The clock's record of it rings
// every Monday, but the alarm was set for that one Monday: a start before 00:05 that day rings
// it, a start before 00:05 a week later does not. Either way it ends switched off, which the
// store's "Changed" counts, so the clock reloads it.
TEST_F(AlarmOnceTest, AMissedAlarmNeverRingsLaterAndOneStillAheadRingsAfterARestart) {
    struct Case {
        const char* what;
        const char* restart;
        std::vector<std::string> rung;
    };
    const Case cases[] = {
        {"the same day, before its time", "2024-01-01T00:03", {"00:05 강남 도착 (Morning)"}},
        {"a week later, before its time", "2024-01-08T00:03", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path data = work.path() / c.what;
        const std::vector<std::string> first = Run({AlarmPageOfRouteTo("강남"), AlarmSetAtMinute("05")}, data);
        ASSERT_TRUE(HasLine(first, "<Trace> message: 알람을 맞췄습니다: 오전 12:05"))
            << ::testing::PrintToString(first);
        ASSERT_EQ(Traced(first, "alarm: "), std::vector<std::string>{});
        const std::int64_t changed = StoredAlarmsChanged(data / "registry.sqlite");
        ASSERT_GE(changed, 1);

        // Three minutes from the restart.
        const std::vector<std::string> second = Run(Waits(3), data, {"--wait-ms", "60000", "--start-time", c.restart});
        EXPECT_EQ(Traced(second, "alarm: "), c.rung) << ::testing::PrintToString(second);
        const ClockAlarmList alarms = StoredClockAlarms(data / "registry.sqlite");
        ASSERT_EQ(alarms.size(), 3u);
        EXPECT_EQ(alarms.back()->name, u"강남 도착");
        EXPECT_EQ(alarms.back()->use, 0);
        // Marked as rung only when it did: one missed while the program was closed is not.
        EXPECT_EQ(alarms.back()->rang, !c.rung.empty());
        EXPECT_EQ(StoredAlarmsChanged(data / "registry.sqlite"), changed + 1);

        // Switched off, it rings no more, on its day or any other.
        const std::vector<std::string> third =
            Run(Waits(3), data, {"--wait-ms", "60000", "--start-time", "2024-01-15T00:03"});
        EXPECT_EQ(Traced(third, "alarm: "), std::vector<std::string>{}) << ::testing::PrintToString(third);
        EXPECT_EQ(StoredAlarmsChanged(data / "registry.sqlite"), changed + 1);
    }
}

// Once the alarm the page set has rung, the page says so: not that it is to ring, nor how many
// minutes off the arrival is. The waits pass two seconds each; the alarm is set for 00:01.
TEST_F(AlarmOnceTest, TheAlarmPageSaysItsAlarmHasRung) {
    std::vector<std::string> steps = {AlarmPageOfRouteTo("강남"), AlarmSetAtMinute("01")};
    const std::vector<std::string> waits = Waits(40);
    steps.insert(steps.end(), waits.begin(), waits.end());
    const std::vector<std::string> trace = Run(steps, work.path() / "data", {"--wait-ms", "2000"});
    ASSERT_EQ(Traced(trace, "alarm: "), std::vector<std::string>{"00:01 강남 도착 (Morning)"})
        << ::testing::PrintToString(trace);
    EXPECT_TRUE(HasLine(trace, "event: ARRIVAL_ALARM_RANG 강남 도착")) << ::testing::PrintToString(trace);
    std::vector<std::string> told = Traced(trace, "<Trace> message: ");
    // The messages from the alarm set on.
    told.erase(told.begin(), std::find(told.begin(), told.end(), "오전 12:01에 알람이 울립니다"));
    EXPECT_EQ(told, (std::vector<std::string>{"오전 12:01에 알람이 울립니다", "알람을 맞췄습니다: 오전 12:01",
                                              "오전 12:01 알람이 울렸습니다"}));
    KeepArtefact(work.path(), "alarm-page-after-the-ring.png");
}

// The alarm page shows the alarm set for its route's arrival. Left and opened again, it names the
// time set and holds it in its fields, so "알람 설정" there keeps the alarm where it was instead of
// moving it to the arrival's time; after the ring, opened again, it says the alarm rang, and no
// longer how far off the arrival is. The clock starts at 00:56 and the waits pass six seconds
// each: the page first opens at about 00:56:48, proposes the arrival's hour (the route takes 29
// minutes), and the minute typed makes the alarm 1:00, ringing three minutes later.
TEST_F(AlarmOnceTest, TheAlarmPageOpenedAgainShowsTheAlarmSetAndThatItRang) {
    const std::string reopen = Tap(kAlarmBackX, kAlarmBackY) + ", " + Tap(kAlarmButtonX, kAlarmButtonY);
    std::vector<std::string> steps = {AlarmPageOfRouteTo("강남"), AlarmSetAtMinute("00"), reopen,
                                      Tap(kAlarmConfirmX, kAlarmConfirmY)};
    const std::vector<std::string> waits = Waits(40);
    steps.insert(steps.end(), waits.begin(), waits.end());
    steps.push_back(reopen);
    const std::vector<std::string> trace =
        Run(steps, work.path() / "data", {"--wait-ms", "6000", "--start-time", "2024-01-01T00:56"});
    EXPECT_EQ(Traced(trace, "alarm: "), std::vector<std::string>{"01:00 강남 도착 (Morning)"})
        << ::testing::PrintToString(trace);
    // What the page said from the alarm set on: set; opened again; confirmed; rung while open;
    // opened again.
    std::vector<std::string> told = Traced(trace, "<Trace> message: ");
    told.erase(told.begin(), std::find(told.begin(), told.end(), "오전 1:00에 알람이 울립니다"));
    EXPECT_EQ(told, (std::vector<std::string>{"오전 1:00에 알람이 울립니다", "알람을 맞췄습니다: 오전 1:00",
                                              "오전 1:00에 알람이 울립니다", "오전 1:00에 알람이 울립니다",
                                              "알람을 맞췄습니다: 오전 1:00", "오전 1:00 알람이 울렸습니다",
                                              "오전 1:00 알람이 울렸습니다"}))
        << ::testing::PrintToString(trace);
    // The page's subject each time it opened: the arrival and its minutes until the ring.
    EXPECT_EQ(Traced(trace, "<Trace> alarm: "),
              (std::vector<std::string>{"강남 도착 (29분 뒤)", "강남 도착 (29분 뒤)", "강남 도착"}));
    KeepArtefact(work.path(), "alarm-page-reopened-after-the-ring.png");
}

// The alarm set belongs to its arrival: the page of a route to another arrival proposes that
// arrival's time, and the first arrival's page, opened again, shows its alarm still.
TEST_F(AlarmOnceTest, AnotherArrivalsAlarmPageProposesItsOwnTime) {
    const std::vector<std::string> trace = Run({AlarmPageOfRouteTo("강남"), AlarmSetAtMinute("05"),
                                                AlarmPageOfAnotherArrival("잠실"), AlarmPageOfAnotherArrival("강남")},
                                               work.path() / "data");
    std::vector<std::string> told = Traced(trace, "<Trace> message: ");
    told.erase(told.begin(), std::find(told.begin(), told.end(), "오전 12:05에 알람이 울립니다"));
    EXPECT_EQ(told, (std::vector<std::string>{"오전 12:05에 알람이 울립니다", "알람을 맞췄습니다: 오전 12:05",
                                              "오전 12:05에 알람이 울립니다"}));
    const std::vector<std::string> opened = Traced(trace, "<Trace> alarm: ");
    ASSERT_EQ(opened.size(), 3u) << ::testing::PrintToString(opened);
    EXPECT_EQ(opened[1].rfind("잠실 도착 (", 0), 0u) << opened[1];
    EXPECT_EQ(opened[2], "강남 도착 (29분 뒤)");
}

// An arrival's alarm set again after it rang is a new alarm, and the one the arrival's page shows
// from then on: opened again, the page says when the new one rings, not that the old one rang.
// The waits pass two seconds each: the first alarm, for 00:01, rings while the page is open.
TEST_F(AlarmOnceTest, AnAlarmSetAgainAfterItRangIsTheOneThePageShows) {
    const std::string reopen = Tap(kAlarmBackX, kAlarmBackY) + ", " + Tap(kAlarmButtonX, kAlarmButtonY);
    std::vector<std::string> steps = {AlarmPageOfRouteTo("강남"), AlarmSetAtMinute("01")};
    const std::vector<std::string> waits = Waits(40);
    steps.insert(steps.end(), waits.begin(), waits.end());
    steps.insert(steps.end(), {reopen, AlarmSetAtMinute("03"), reopen});
    const std::filesystem::path data = work.path() / "data";
    const std::vector<std::string> trace = Run(steps, data, {"--wait-ms", "2000"});
    ASSERT_EQ(Traced(trace, "alarm: "), std::vector<std::string>{"00:01 강남 도착 (Morning)"})
        << ::testing::PrintToString(trace);
    ASSERT_TRUE(HasLine(trace, "<Trace> message: 알람을 맞췄습니다: 오전 12:03")) << ::testing::PrintToString(trace);
    const std::vector<std::string> told = Traced(trace, "<Trace> message: ");
    EXPECT_EQ(told.back(), "오전 12:03에 알람이 울립니다") << ::testing::PrintToString(told);
    // The rung alarm stays as it was, switched off; the new one is set.
    const ClockAlarmList alarms = StoredClockAlarms(data / "registry.sqlite");
    ASSERT_EQ(alarms.size(), 4u);
    EXPECT_EQ(alarms[2]->minute, 1);
    EXPECT_EQ(alarms[2]->use, 0);
    EXPECT_EQ(alarms[3]->minute, 3);
    EXPECT_EQ(alarms[3]->use, 1);
}

// An alarm set before midnight for a time after it rings tomorrow, and the page says "내일" until
// that day comes: opened again on the alarm's own day it names the time alone. The clock starts
// on Monday 2024-01-01 at 23:41 and each wait passes a minute: the page opens at 23:48 (the
// route takes 29 minutes, so it proposes 12:17), the minute typed makes the alarm 00:20, set at
// 23:51; the page is opened again at 23:59 and at 00:02, and the alarm rings once, at 00:20.
TEST_F(AlarmOnceTest, TheAlarmPageSaysTomorrowUntilMidnightAndTheTimeAloneOnTheAlarmsDay) {
    const std::string reopen = Tap(kAlarmBackX, kAlarmBackY) + ", " + Tap(kAlarmButtonX, kAlarmButtonY);
    std::vector<std::string> steps = {AlarmPageOfRouteTo("강남"), AlarmSetAtMinute("20")};
    const auto wait = [&steps](int count) {
        const std::vector<std::string> waits = Waits(count);
        steps.insert(steps.end(), waits.begin(), waits.end());
    };
    wait(6);
    steps.push_back(reopen);  // 23:59
    wait(1);
    steps.push_back(reopen);  // 00:02
    wait(18);
    const std::vector<std::string> trace =
        Run(steps, work.path() / "data", {"--wait-ms", "60000", "--start-time", "2024-01-01T23:41"});
    EXPECT_EQ(Traced(trace, "alarm: "), std::vector<std::string>{"00:20 강남 도착 (Morning)"})
        << ::testing::PrintToString(trace);
    std::vector<std::string> told = Traced(trace, "<Trace> message: ");
    told.erase(told.begin(), std::find(told.begin(), told.end(), "내일 오전 12:20에 알람이 울립니다"));
    EXPECT_EQ(told, (std::vector<std::string>{"내일 오전 12:20에 알람이 울립니다", "알람을 맞췄습니다: 내일 오전 12:20",
                                              "내일 오전 12:20에 알람이 울립니다", "오전 12:20에 알람이 울립니다",
                                              "오전 12:20 알람이 울렸습니다"}))
        << ::testing::PrintToString(trace);
}

// The alarm page of an arrival shows the alarm stored for it after the program was closed and
// started again: its time and settings, so confirming keeps it where it is and it rings at its
// time with its ringtone; after it rang, a later start's page says that it has. Each wait passes
// a minute. The first run starts at 00:00 and sets the alarm at 00:12 for 00:40 with the second
// ringtone; the second starts at 00:20, opens the page at 00:27 (the arrival's time would be
// 00:56) and confirms what it shows; the third starts at 00:45, after the ring.
TEST_F(AlarmOnceTest, AfterARestartThePageShowsTheStoredAlarmAndConfirmingKeepsIt) {
    constexpr int kBellTabX = 394, kBellTabY = 100;    // arrival alarm: the bell page
    constexpr int kNextBellX = 394, kNextBellY = 216;  // bell page: "다음"
    const std::filesystem::path data = work.path() / "data";
    const std::vector<std::string> minuteOnly = {Tap(kAlarmMinuteFieldX, kAlarmMinuteFieldY), Type({"4", "0"})};
    const std::vector<std::string> first =
        Run({AlarmPageOfRouteTo("강남"), minuteOnly[0], minuteOnly[1], Tap(kBellTabX, kBellTabY),
             Tap(kNextBellX, kNextBellY), Tap(kAlarmConfirmX, kAlarmConfirmY)},
            data, {"--wait-ms", "60000", "--start-time", "2024-01-01T00:00"});
    ASSERT_TRUE(HasLine(first, "<Trace> message: 알람을 맞췄습니다: 오전 12:40")) << ::testing::PrintToString(first);
    ClockAlarmList alarms = StoredClockAlarms(data / "registry.sqlite");
    ASSERT_EQ(alarms.size(), 3u);
    const std::string ringtone = platform::utf16_to_utf8(alarms.back()->ringToneName);
    ASSERT_NE(ringtone, "Morning");  // the second ringtone, not the first

    std::vector<std::string> steps = {AlarmPageOfRouteTo("강남"), Tap(kAlarmConfirmX, kAlarmConfirmY)};
    const std::vector<std::string> waits = Waits(14);
    steps.insert(steps.end(), waits.begin(), waits.end());
    const std::vector<std::string> second =
        Run(steps, data, {"--wait-ms", "60000", "--start-time", "2024-01-01T00:20"});
    // The messages from the page's opening on (the station entry's come before).
    std::vector<std::string> told = Traced(second, "<Trace> message: ");
    told.erase(told.begin(), std::find(told.begin(), told.end(), "오전 12:40에 알람이 울립니다"));
    EXPECT_EQ(told, (std::vector<std::string>{"오전 12:40에 알람이 울립니다", "오전 12:40에 알람이 울립니다",
                                              "알람을 맞췄습니다: 오전 12:40", "오전 12:40 알람이 울렸습니다"}))
        << ::testing::PrintToString(second);
    EXPECT_EQ(Traced(second, "alarm: "), std::vector<std::string>{"00:40 강남 도착 (" + ringtone + ")"})
        << ::testing::PrintToString(second);
    alarms = StoredClockAlarms(data / "registry.sqlite");
    ASSERT_EQ(alarms.size(), 3u);  // kept in place, not added
    EXPECT_EQ(alarms.back()->hour, 0);
    EXPECT_EQ(alarms.back()->minute, 40);
    EXPECT_EQ(alarms.back()->use, 0);

    const std::vector<std::string> third =
        Run({AlarmPageOfRouteTo("강남")}, data, {"--wait-ms", "60000", "--start-time", "2024-01-01T00:45"});
    told = Traced(third, "<Trace> message: ");
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), "오전 12:40 알람이 울렸습니다") << ::testing::PrintToString(third);
    EXPECT_EQ(Traced(third, "alarm: "), std::vector<std::string>{});
}

}  // namespace
