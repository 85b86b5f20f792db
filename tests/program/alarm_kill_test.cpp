// The program killed (SIGKILL) at moments of runs that set the alarms of a few arrivals again and
// again while one of them rings: a saved alarm stays saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "alarm_fixtures.h"
#include "content_input.h"
#include "platform/utf.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

struct AlarmSet {
    const char* arrival;
    int minute;
};

// The alarms stored for each arrival's title: the newest record of the title (the one its page
// shows and a new setting moves), by its minute (every alarm here is set in the hour 0).
std::map<std::string, int> StoredMinutes(const std::filesystem::path& registryFile) {
    std::map<std::string, int> minutes;
    for (const auto& record : StoredClockAlarms(registryFile)) {
        if (record->permanent == 0) minutes[platform::utf16_to_utf8(record->name)] = record->minute;
    }
    return minutes;
}

// Every run starts at 00:00:30 and each wait passes a second: the first alarm, set at about
// 00:00:42 for 00:01, rings before the third is set, so the later setting of its arrival sets
// a rung alarm anew where the others move theirs before they ring. The runs share one data
// folder, each going on from what the one before stored. After each kill the alarm stored for every arrival is the last one the
// program answered as set ("command: SET_ARRIVAL_ALARM()" without an answer), or the one it was
// setting when it was killed.
TEST(AlarmKillTest, TheLastAlarmAnsweredAsSetStaysStoredWhenTheProgramIsKilledAnywhere) {
    const std::vector<AlarmSet> sets = {{"잠실", 1}, {"강남", 3}, {"시청", 4}, {"잠실", 5}, {"강남", 6}, {"시청", 7}};
    std::vector<std::string> steps;
    for (const AlarmSet& set : sets) {
        steps.push_back(steps.empty() ? AlarmPageOfRouteTo(set.arrival) : AlarmPageOfAnotherArrival(set.arrival));
        steps.push_back(AlarmSetAtMinute((set.minute < 10 ? "0" : "") + std::to_string(set.minute)));
    }
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    const std::vector<std::string> arguments =
        HeadlessArguments(work.path(), kBuiltProgramFolder / "V_Tramwise.kpx", data,
                          {"--wait-ms", "1000", "--start-time", "2024-01-01T00:00:30"});
    WriteFile(work.path() / "events.json", Events(steps));
    std::map<std::string, int> expected;
    // Folds a run's answers into what must be stored, given what is: each setting answered as
    // set is stored; the one in flight may be.
    const auto check = [&](const std::vector<std::string>& trace, const std::string& when) {
        std::size_t done = 0;
        for (const std::string& line : trace) {
            if (line.rfind("command: SET_ARRIVAL_ALARM(", 0) != 0 || done == sets.size()) continue;
            if (line == "command: SET_ARRIVAL_ALARM()")
                expected[std::string(sets[done].arrival) + " 도착"] = sets[done].minute;
            ++done;
        }
        const std::map<std::string, int> stored = StoredMinutes(data / "registry.sqlite");
        if (done < sets.size()) {
            const std::string arrival = std::string(sets[done].arrival) + " 도착";
            const auto found = stored.find(arrival);
            if (found != stored.end() && found->second == sets[done].minute) expected[arrival] = found->second;
        }
        EXPECT_EQ(stored, expected) << when << "\n" << ::testing::PrintToString(trace);
    };

    // A whole run first: its length spreads the kills, and it rings the first alarm.
    const auto begin = std::chrono::steady_clock::now();
    const ProcessResult whole = RunProcess(SUBWAY_PROGRAM, arguments);
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(Traced(Lines(whole.out), "alarm: "), std::vector<std::string>{"00:01 잠실 도착 (Morning)"});
    check(Lines(whole.out), "a whole run");
    ASSERT_EQ(expected.size(), 3u);

    // The moments are drawn once from a fixed seed, over the whole length of a run.
    std::mt19937 draw(20261216);
    std::uniform_int_distribution<int> percent(5, 100);
    for (int kill = 0; kill < 6; ++kill) {
        const int moment = percent(draw);
        {
            Background run(SUBWAY_PROGRAM, arguments, {}, work.path() / "killed.log");
            std::this_thread::sleep_for(length * moment / 100);
            run.Kill();
        }
        check(Lines(ReadFile(work.path() / "killed.log")), "killed at " + std::to_string(moment) + "% of a run");
    }
}

// The program killed right after the Nth alarm it answered as set, in runs that set the alarms of
// three arrivals again and again, one every six frames (two a second of the program's clock), each
// time at another of the minutes 09:01 to 09:04, while the clock passes them from 09:00:40 on, so
// the alarms ring and are switched off between the settings. The runs share one data folder. After
// each kill every arrival's alarm in the store is the last one the program answered as set, or the
// one it was setting when it was killed.
TEST(AlarmKillTest, RapidSettingsOfAlarmsThatRingStayStoredWhenTheProgramIsKilledAfterAnyAnswer) {
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    const std::vector<std::string> arguments =
        HeadlessArguments(work.path(),
                          WriteAlarmSettingMovie(work.path(), {"가산 도착", "나루 도착", "다대 도착"},
                                                 {1, 3, 2, 4, 2, 1, 3, 4, 1, 2, 4, 3, 2}, -1),
                          data, {"--wait-ms", "60000", "--start-time", "2024-01-01T09:00:40"});
    WriteFile(work.path() / "events.json", Events(std::vector<std::string>(5, "{\"type\": \"Wait\"}")));
    const std::string setLine = "command: SET_ARRIVAL_ALARM(";
    const std::string answeredSet = "command: SET_ARRIVAL_ALARM()";
    // Kills before the first ring (about the 40th setting), right after it, and before and after
    // the second (about the 160th).
    for (const int answers : {20, 45, 130, 175}) {
        SCOPED_TRACE("killed after " + std::to_string(answers) + " alarms answered as set");
        const std::filesystem::path log = work.path() / "killed.log";
        {
            Background run(SUBWAY_PROGRAM, arguments, {}, log);
            ASSERT_TRUE(run.Started());
            int seen = 0;
            while (seen < answers && run.WaitExit(0) < 0) {
                const std::vector<std::string> lines = Lines(ReadFile(log));
                seen = static_cast<int>(std::count(lines.begin(), lines.end(), answeredSet));
                if (seen < answers) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ASSERT_GE(seen, answers) << "the run ended first";
            run.Kill();
        }
        // What each arrival must hold: its last setting answered as set; the setting in flight
        // (traced, not yet answered) may be there instead.
        std::map<std::string, std::string> expected, inFlight;
        std::string asked;
        for (const std::string& line : Lines(ReadFile(log))) {
            if (line.rfind("<Trace> save ", 0) == 0) {
                asked = line.substr(std::string("<Trace> save ").size());
            } else if (line.rfind(setLine, 0) == 0 && !asked.empty()) {
                if (line == answeredSet) expected[asked.substr(0, asked.find('^'))] = asked.substr(asked.find('^') + 1);
                asked.clear();
            }
        }
        if (!asked.empty()) inFlight[asked.substr(0, asked.find('^'))] = asked.substr(asked.find('^') + 1);
        ASSERT_EQ(expected.size(), 3u);
        std::map<std::string, const ClockAlarmRecord*> newest;
        const ClockAlarmList stored = StoredClockAlarms(data / "registry.sqlite");
        for (const auto& record : stored) {
            const std::string title = platform::utf16_to_utf8(record->name);
            if (record->permanent == 0 && (newest[title] == nullptr || record->id > newest[title]->id)) {
                newest[title] = record.get();
            }
        }
        for (const auto& [title, time] : expected) {
            SCOPED_TRACE(title);
            ASSERT_NE(newest[title], nullptr);
            const std::string held = "AM " + std::to_string(newest[title]->hour) + ":" +
                                     (newest[title]->minute < 10 ? "0" : "") + std::to_string(newest[title]->minute);
            const auto flying = inFlight.find(title);
            if (flying == inFlight.end() || held != flying->second) {
                EXPECT_EQ(held, time);
            }
        }
    }
}

}  // namespace
