// An arrival alarm rings at most once, at the one time it was set for, across runs of
// `Subway --headless`: one missed while the program was closed never rings later, one still ahead
// rings after a restart, and the alarm page that set it says when it has rung.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

// The messages the alarm page gave from its last opening on. An opening asks for the alarm kept
// for its arrival, says what it shows, then traces its subject ("alarm: ...").
std::vector<std::string> ToldSinceThePageOpened(const std::vector<std::string>& trace) {
    const std::string message = "<Trace> message: ";
    std::vector<std::string> told;
    std::vector<std::string> sinceAsked;
    for (const std::string& line : trace) {
        if (line.rfind("command: GET_ARRIVAL_ALARM(", 0) == 0) sinceAsked.clear();
        if (line.rfind("<Trace> alarm: ", 0) == 0) told = sinceAsked;
        if (line.rfind(message, 0) == 0) {
            told.push_back(line.substr(message.size()));
            sinceAsked.push_back(line.substr(message.size()));
        }
    }
    return told;
}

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

// An arrival's alarm set again after it rang is set anew in the arrival's own record, and is the
// one the arrival's page shows from then on: opened again, the page says when it rings, not that
// it rang.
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
    // The rung alarm's record holds the new one, switched on and no longer marked as rung.
    const ClockAlarmList alarms = StoredClockAlarms(data / "registry.sqlite");
    ASSERT_EQ(alarms.size(), 3u);
    EXPECT_EQ(alarms[2]->minute, 3);
    EXPECT_EQ(alarms[2]->use, 1);
    EXPECT_FALSE(alarms[2]->rang);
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
    // Opened at 23:59, the page turns at midnight; opened again at 00:02, it says the same.
    EXPECT_EQ(told, (std::vector<std::string>{"내일 오전 12:20에 알람이 울립니다", "알람을 맞췄습니다: 내일 오전 12:20",
                                              "내일 오전 12:20에 알람이 울립니다", "오전 12:20에 알람이 울립니다",
                                              "오전 12:20에 알람이 울립니다", "오전 12:20 알람이 울렸습니다"}))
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

// An alarm belongs to its city and arrival: 부산 and the capital area both have a 시청. The
// capital's page does not show Busan's alarm as its own, proposes its arrival's time, and "알람
// 설정" there adds the capital's alarm beside Busan's instead of moving it; both ring, each once,
// and Busan's page afterwards still shows its own. The first run sets Busan's for 00:30; the
// second starts at 00:05, where each wait passes a minute: the capital's page opens at about
// 00:12 and its alarm is set for 00:45; the third starts at 00:55.
TEST_F(AlarmOnceTest, AlarmsOfTheSameArrivalNameInTwoCitiesAreEachTheirCitys) {
    constexpr int kBusanX = 240, kBusanY = 146;  // city choice: the first city
    const std::filesystem::path data = work.path() / "data";
    const std::string busanPage = Tap(kBusanX, kBusanY) + ", " + TakeTypedStation("서면") + ", " +
                                  TakeTypedStation("시청") + ", " + Tap(kAlarmButtonX, kAlarmButtonY);
    const std::vector<std::string> first =
        Run({busanPage, AlarmSetAtMinute("30")}, data, {"--start-time", "2024-01-01T00:00"});
    ASSERT_TRUE(HasLine(first, "<Trace> message: 알람을 맞췄습니다: 오전 12:30")) << ::testing::PrintToString(first);

    std::vector<std::string> steps = {AlarmPageOfRouteTo("시청"), AlarmSetAtMinute("45")};
    const std::vector<std::string> waits = Waits(36);
    steps.insert(steps.end(), waits.begin(), waits.end());
    const std::vector<std::string> second =
        Run(steps, data, {"--wait-ms", "60000", "--start-time", "2024-01-01T00:05"});
    // The capital's page opened proposing its own arrival's time, set it, and heard of its own
    // ring only.
    const std::vector<std::string> opened = Traced(second, "<Trace> alarm: ");
    ASSERT_EQ(opened.size(), 1u) << ::testing::PrintToString(second);
    EXPECT_EQ(opened[0].rfind("시청 도착 (", 0), 0u) << opened[0];
    EXPECT_EQ(ToldSinceThePageOpened(second),
              (std::vector<std::string>{"오전 12:45에 알람이 울립니다", "알람을 맞췄습니다: 오전 12:45",
                                        "오전 12:45 알람이 울렸습니다"}))
        << ::testing::PrintToString(second);
    EXPECT_EQ(Traced(second, "alarm: "),
              (std::vector<std::string>{"00:30 시청 도착 (Morning)", "00:45 시청 도착 (Morning)"}))
        << ::testing::PrintToString(second);

    // Two records of the one name, each of its city, both rung and switched off.
    const ClockAlarmList alarms = StoredClockAlarms(data / "registry.sqlite");
    ASSERT_EQ(alarms.size(), 4u);
    std::vector<std::pair<std::int32_t, std::int32_t>> cityAndMinute;
    for (const auto& record : alarms) {
        if (record->permanent != 0) continue;
        EXPECT_EQ(record->name, u"시청 도착");
        EXPECT_EQ(record->use, 0);
        EXPECT_TRUE(record->rang);
        cityAndMinute.emplace_back(record->city, record->minute);
    }
    EXPECT_EQ(cityAndMinute, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 30}, {5, 45}}));

    const std::vector<std::string> third = Run({busanPage}, data, {"--start-time", "2024-01-01T00:55"});
    EXPECT_EQ(ToldSinceThePageOpened(third), std::vector<std::string>{"오전 12:30 알람이 울렸습니다"})
        << ::testing::PrintToString(third);
}

// A rung alarm gives way to the next trip: on the day it rang the page says so, but on a later
// day the same trip's page proposes the arrival's time as for a new alarm, and "알람 설정" sets
// that time, not the old alarm's for the night to come. Each wait passes a minute. Monday
// 23:41: the page opens at 23:48 and the alarm is set for 00:20, which rings on Tuesday;
// Tuesday 08:00: the page says it rang; Wednesday 08:00: the page opens at 08:07 and proposes
// 8:36 (the route takes 29 minutes), which is confirmed as it stands.
TEST_F(AlarmOnceTest, OnALaterDayThanItsRingTheTripsPageProposesTheArrivalsTimeAgain) {
    const std::filesystem::path data = work.path() / "data";
    std::vector<std::string> steps = {AlarmPageOfRouteTo("강남"), AlarmSetAtMinute("20")};
    const std::vector<std::string> waits = Waits(31);
    steps.insert(steps.end(), waits.begin(), waits.end());
    const std::vector<std::string> monday =
        Run(steps, data, {"--wait-ms", "60000", "--start-time", "2024-01-01T23:41"});
    ASSERT_EQ(Traced(monday, "alarm: "), std::vector<std::string>{"00:20 강남 도착 (Morning)"})
        << ::testing::PrintToString(monday);

    const std::vector<std::string> tuesday =
        Run({AlarmPageOfRouteTo("강남")}, data, {"--wait-ms", "60000", "--start-time", "2024-01-02T08:00"});
    EXPECT_EQ(ToldSinceThePageOpened(tuesday), std::vector<std::string>{"오전 12:20 알람이 울렸습니다"})
        << ::testing::PrintToString(tuesday);

    const std::vector<std::string> wednesday = Run({AlarmPageOfRouteTo("강남"), Tap(kAlarmConfirmX, kAlarmConfirmY)},
                                                   data, {"--wait-ms", "60000", "--start-time", "2024-01-03T08:00"});
    EXPECT_EQ(Traced(wednesday, "<Trace> alarm: "), std::vector<std::string>{"강남 도착 (29분 뒤)"});
    EXPECT_EQ(ToldSinceThePageOpened(wednesday),
              (std::vector<std::string>{"오전 8:36에 알람이 울립니다", "알람을 맞췄습니다: 오전 8:36"}))
        << ::testing::PrintToString(wednesday);
    const ClockAlarmList alarms = StoredClockAlarms(data / "registry.sqlite");
    ASSERT_FALSE(alarms.empty());
    EXPECT_EQ(alarms.back()->name, u"강남 도착");
    EXPECT_EQ(alarms.back()->hour, 8);
    EXPECT_EQ(alarms.back()->minute, 36);
    EXPECT_EQ(alarms.back()->ringDate, 20240103);
    EXPECT_EQ(alarms.back()->use, 1);
}

// The open page follows the clock: it says "내일" until midnight and then, without being opened
// again, the time alone; a page that says its alarm rang before midnight proposes the arrival's
// time after it, and "알람 설정" there sets that time. Each wait passes a minute.
TEST_F(AlarmOnceTest, TheOpenAlarmPageFollowsTheClockPastMidnight) {
    const std::string reopen = Tap(kAlarmBackX, kAlarmBackY) + ", " + Tap(kAlarmButtonX, kAlarmButtonY);
    struct Case {
        const char* what;
        const char* start;
        std::vector<std::string> steps;
        std::vector<std::string> told;  // from the page's last opening on
    };
    std::vector<std::string> tomorrow = {AlarmPageOfRouteTo("강남"), AlarmSetAtMinute("20")};
    // Set at 23:51 for 00:20; opened again at 23:58, and two minutes past midnight.
    for (const std::string& wait : Waits(5)) tomorrow.push_back(wait);
    tomorrow.push_back(reopen);
    for (const std::string& wait : Waits(3)) tomorrow.push_back(wait);
    // The page opens at 23:28 proposing 11:57 PM; set for 11:55 at 23:31, it rings while the page
    // is open; at midnight the page proposes the arrival's time, 12:29 AM, confirmed at 00:01.
    std::vector<std::string> rang = {AlarmPageOfRouteTo("강남"), AlarmSetAtMinute("55")};
    for (const std::string& wait : Waits(30)) rang.push_back(wait);
    rang.push_back(Tap(kAlarmConfirmX, kAlarmConfirmY));
    const Case cases[] = {
        {"tomorrow",
         "2024-01-01T23:41",
         tomorrow,
         {"내일 오전 12:20에 알람이 울립니다", "오전 12:20에 알람이 울립니다"}},
        {"rang yesterday",
         "2024-01-01T23:21",
         rang,
         {"오후 11:55에 알람이 울립니다", "알람을 맞췄습니다: 오후 11:55", "오후 11:55 알람이 울렸습니다",
          "오전 12:29에 알람이 울립니다", "알람을 맞췄습니다: 오전 12:29"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> trace =
            Run(c.steps, work.path() / c.what, {"--wait-ms", "60000", "--start-time", c.start});
        EXPECT_EQ(ToldSinceThePageOpened(trace), c.told) << ::testing::PrintToString(trace);
        KeepArtefact(work.path(),
                     std::string("alarm-page-past-midnight-") + (c.what[0] == 't' ? "tomorrow" : "rang") + ".png");
    }
}

// An alarm whose time has passed is never said to be set, whatever the registry can do. Where the
// program cannot switch it off (a file that can only be read), the alarm page of its arrival still
// proposes the arrival's time, as over a file it writes, and nothing rings of it. The first run
// sets the alarm for Monday 00:05 over a file it writes; the alarm's time then passes while the
// program is closed, or while it runs over the file read-only (it rings then, once); the last
// run opens the page at 22:00 that day.
TEST_F(AlarmOnceTest, AnAlarmWhosePassedTimeCannotBeSwitchedOffIsNotSaidToBeSet) {
    const std::vector<std::string> readOnly = {"--registry-mount", "ro"};
    struct Case {
        const char* what;
        bool runWhileItRings;  // a run over the read-only file from 00:03, through the alarm's time
        std::vector<std::string> lastRun;
    };
    const Case cases[] = {
        {"passed while closed, over a file it writes", false, {}},
        {"passed while closed, over a file it only reads", false, readOnly},
        {"rang over a file it only reads", true, readOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path data = work.path() / c.what;
        const std::vector<std::string> set = Run({AlarmPageOfRouteTo("강남"), AlarmSetAtMinute("05")}, data);
        ASSERT_TRUE(HasLine(set, "<Trace> message: 알람을 맞췄습니다: 오전 12:05")) << ::testing::PrintToString(set);
        if (c.runWhileItRings) {
            const std::vector<std::string> rings = Run(
                Waits(3), data, {"--wait-ms", "60000", "--start-time", "2024-01-01T00:03", "--registry-mount", "ro"});
            ASSERT_EQ(Traced(rings, "alarm: "), std::vector<std::string>{"00:05 강남 도착 (Morning)"})
                << ::testing::PrintToString(rings);
        }
        std::vector<std::string> options = {"--wait-ms", "60000", "--start-time", "2024-01-01T22:00"};
        options.insert(options.end(), c.lastRun.begin(), c.lastRun.end());
        std::vector<std::string> steps = {AlarmPageOfRouteTo("강남")};
        for (const std::string& wait : Waits(3)) steps.push_back(wait);
        const std::vector<std::string> trace = Run(steps, data, options);
        // The page asked for the arrival's alarm and heard of none.
        EXPECT_TRUE(HasLine(trace, "command: GET_ARRIVAL_ALARM(강남 도착) -> ")) << ::testing::PrintToString(trace);
        // It proposes the arrival's time, which says nothing until it is set, and no alarm set.
        EXPECT_EQ(Traced(trace, "<Trace> alarm: "), std::vector<std::string>{"강남 도착 (29분 뒤)"});
        EXPECT_EQ(ToldSinceThePageOpened(trace), std::vector<std::string>{}) << ::testing::PrintToString(trace);
        EXPECT_EQ(Traced(trace, "alarm: "), std::vector<std::string>{}) << ::testing::PrintToString(trace);
    }
}

// An alarm keeps its day and rings once, at its time, however the wall clock is set meanwhile, also
// after an alarm rang at a jump of the clock. Each wait passes a minute; the clock starts on Monday
// 2024-01-01 at 00:00. The first alarm, set at about 00:09 for 00:30, rings when the clock is set
// forward to 01:00; the clock is set right (00:05), the second alarm is set at about 00:09 for
// 00:20, and the clock goes back two hours for a minute and returns (00:11): the page says the
// alarm is set, and it rings at 00:20. Set back once more across its time, it does not ring again.
TEST_F(AlarmOnceTest, AnAlarmKeepsItsTimeAndRingsOnceAcrossJumpsOfTheClock) {
    const auto setClock = [](const std::string& time) {
        return "{\"type\": \"SetClock\", \"time\": \"" + time + "\"}";
    };
    const std::string reopen = Tap(kAlarmBackX, kAlarmBackY) + ", " + Tap(kAlarmButtonX, kAlarmButtonY);
    std::vector<std::string> steps = {AlarmPageOfRouteTo("강남"), AlarmSetAtMinute("30"), setClock("2024-01-01T01:00")};
    const auto wait = [&steps](int count) {
        for (const std::string& w : Waits(count)) steps.push_back(w);
    };
    wait(2);
    steps.insert(steps.end(),
                 {setClock("2024-01-01T00:05"), reopen, AlarmSetAtMinute("20"), setClock("2023-12-31T22:09")});
    wait(1);
    steps.insert(steps.end(), {setClock("2024-01-01T00:11"), reopen});
    wait(10);
    steps.push_back(setClock("2024-01-01T00:15"));
    wait(10);
    const std::vector<std::string> trace =
        Run(steps, work.path() / "data", {"--wait-ms", "60000", "--start-time", "2024-01-01T00:00"});
    EXPECT_EQ(Traced(trace, "alarm: "),
              (std::vector<std::string>{"00:30 강남 도착 (Morning)", "00:20 강남 도착 (Morning)"}))
        << ::testing::PrintToString(trace);
    EXPECT_TRUE(HasLine(trace, "<Trace> message: 알람을 맞췄습니다: 오전 12:20")) << ::testing::PrintToString(trace);
    EXPECT_EQ(ToldSinceThePageOpened(trace),
              (std::vector<std::string>{"오전 12:20에 알람이 울립니다", "오전 12:20 알람이 울렸습니다"}))
        << ::testing::PrintToString(trace);
    const ClockAlarmList alarms = StoredClockAlarms(work.path() / "data" / "registry.sqlite");
    // The clock's two standing records and the arrival's one: set again after it rang, the
    // arrival's alarm took its own record.
    ASSERT_EQ(alarms.size(), 3u);
    EXPECT_EQ(alarms.back()->minute, 20);
    EXPECT_EQ(alarms.back()->ringDate, 20240101);
    EXPECT_TRUE(alarms.back()->rang);
}

// An arrival keeps one alarm: set again after it rang, its record takes the new setting, so runs
// that set the same arrivals day after day leave the store no larger. Each run starts at
// 09:00:50 and sets three arrivals' alarms for 09:01 in its first two seconds; its waits, five
// seconds each, pass 09:01, and all three ring. The same content runs to its end three times on
// one data folder.
TEST_F(AlarmOnceTest, AnArrivalSetAgainAfterItsAlarmRangKeepsOneAlarm) {
    const std::vector<std::string> titles = {"가산 도착", "나루 도착", "다대 도착"};
    const std::filesystem::path movie = WriteAlarmSettingMovie(work.path(), titles, {1}, 3);
    const std::filesystem::path data = work.path() / "data";
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const ProcessResult ran = RunHeadlessProgram(work.path(), Events(Waits(8)), data, movie.string(),
                                                     {"--wait-ms", "5000", "--start-time", "2024-01-01T09:00:50"});
        ASSERT_EQ(ran.status, 0) << ran.err;
        const std::vector<std::string> trace = Lines(ran.out);
        EXPECT_EQ(CountLines(trace, "command: SET_ARRIVAL_ALARM()"), 3) << ran.out;
        EXPECT_EQ(Traced(trace, "alarm: "),
                  (std::vector<std::string>{"09:01 가산 도착 (Morning)", "09:01 나루 도착 (Morning)",
                                            "09:01 다대 도착 (Morning)"}))
            << ran.out;
        std::map<std::string, int> records;
        for (const auto& alarm : StoredClockAlarms(data / "registry.sqlite")) {
            if (alarm->permanent != 0) continue;
            records[platform::utf16_to_utf8(alarm->name)] += 1;
            EXPECT_EQ(alarm->use, 0);
            EXPECT_TRUE(alarm->rang);
        }
        EXPECT_EQ(records, (std::map<std::string, int>{{titles[0], 1}, {titles[1], 1}, {titles[2], 1}}));
    }
}

}  // namespace
