// The program killed (SIGKILL) at moments of runs that set the alarms of a few arrivals again and
// again while one of them rings: a saved alarm stays saved.
#include <gtest/gtest.h>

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
// 00:00:42 for 00:01, rings before the third is set, so the later setting of its arrival adds a
// new alarm where the others move theirs. The runs share one data folder, each going on from what
// the one before stored. After each kill the alarm stored for every arrival is the last one the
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

}  // namespace
