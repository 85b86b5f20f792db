// A registry file the program cannot write: it starts with what it can read, says once why
// nothing will be saved, and leaves the file as it was.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "alarm_fixtures.h"
#include "content_input.h"
#include "recent_fixtures.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

constexpr char kCannotSave[] = "Subway: settings and recent searches cannot be saved: ";

// A station, the next one and the route between them: three saves of the recent list.
std::string SearchEvents() {
    return Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kRowX, kFirstRowY), Tap(kRowX, kFirstRowY + kRowStep),
                   Tap(kRouteButtonX, kRouteButtonY)});
}

int CountStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

void Execute(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST(RegistryFailureTest, AFileThatCannotBeWrittenIsReadToldOfOnceAndKept) {
    struct Case {
        const char* name;
        // Makes the file in the data folder, after a run that stored searches in it.
        void (*spoil)(const std::filesystem::path& file);
        const char* reason;
        bool searchesRead;  // the older searches still come up
    };
    const Case cases[] = {
        {"tables of another program",
         [](const std::filesystem::path& file) { Execute(file, "CREATE TABLE notes(text TEXT);"); },
         "tables of another program", true},
        {"a newer layout", [](const std::filesystem::path& file) { Execute(file, "PRAGMA user_version=7;"); },
         "newer layout", true},
        {"damage inside the value table",
         [](const std::filesystem::path& file) {
             // Past the first page: the file still opens, its pages no longer check out.
             std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(4096 + 16);
             const std::string junk(3000, '\x5A');
             f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         },
         "damaged", false},
        {"not an SQLite file", [](const std::filesystem::path& file) { WriteFile(file, std::string(8192, '\x11')); },
         "not a registry file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        const std::filesystem::path data = work.path() / "data";
        ASSERT_EQ(RunHeadlessProgram(work.path(), SearchEvents(), data).status, 0);
        const std::vector<std::string> older = StoredRecentSearches(data);
        ASSERT_FALSE(older.empty());
        c.spoil(data / "registry.sqlite");
        const std::string spoiled = ReadFile(data / "registry.sqlite");

        // Another run that shows the recent searches and saves its settings at the end.
        const ProcessResult run = RunHeadlessProgram(
            work.path(), Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kRecentButtonX, kRecentButtonY)}), data);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> trace = Lines(run.out);
        EXPECT_EQ(CountStarting(trace, kCannotSave), 1) << run.out;
        EXPECT_EQ(CountStarting(trace, std::string(kCannotSave) + (data / "registry.sqlite").string() + ": "), 1);
        const bool named = std::any_of(trace.begin(), trace.end(), [&](const std::string& l) {
            return l.rfind(kCannotSave, 0) == 0 && l.find(c.reason) != std::string::npos;
        });
        EXPECT_TRUE(named) << run.out;
        // One line, the system's reason and all: what follows the reason closes the same line.
        for (const std::string& line : trace) {
            if (line.rfind(kCannotSave, 0) == 0) {
                EXPECT_TRUE(line.ends_with(" (nor are alarms kept, nor that they rang)")) << line;
            }
        }
        // The run went on, with the searches stored before where they could be read.
        const std::string count = "count: SubwayClass.FavorityList_F = ";
        EXPECT_EQ(CountStarting(trace, count), 1) << run.out;
        if (c.searchesRead) {
            EXPECT_EQ(CountStarting(trace, count + std::to_string(older.size())), 1) << run.out;
        }
        EXPECT_EQ(ReadFile(data / "registry.sqlite"), spoiled) << "the file was changed";
    }
}

// A small file system of its own that the run fills: the first refused write is told of once,
// the run goes on, and the file keeps the searches stored before.
TEST(RegistryFailureTest, AFullDiskIsToldOfOnceAndTheOlderSearchesStay) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system for the full disk needs root";
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    std::filesystem::create_directories(data);
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "no tmpfs could be mounted here: " << std::strerror(errno);
    }
    struct Unmount {
        std::filesystem::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{data};

    ASSERT_EQ(RunHeadlessProgram(work.path(), SearchEvents(), data).status, 0);
    const std::vector<std::string> older = StoredRecentSearches(data);
    ASSERT_FALSE(older.empty());
    // The rest of the disk taken, up to the last byte.
    {
        std::ofstream filler(data / "filler", std::ios::binary);
        const std::string block(4096, '\0');
        while (filler.write(block.data(), block.size())) {}
    }
    {
        std::ofstream last(data / "filler-tail", std::ios::binary);
        while (last.put('\0')) last.flush();
    }

    const ProcessResult run =
        RunHeadlessProgram(work.path(),
                           Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kRowX, kFirstRowY + 3 * kRowStep),
                                   Tap(kRowX, kFirstRowY + 4 * kRowStep), Tap(kRouteButtonX, kRouteButtonY)}),
                           data);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = Lines(run.out);
    EXPECT_EQ(CountStarting(trace, kCannotSave), 1) << run.out;
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(),
                            [](const std::string& l) { return l.rfind("command: SEARCH_PATH(", 0) == 0; }));
    std::filesystem::remove(data / "filler");
    EXPECT_EQ(StoredRecentSearches(data), older);
}

// A disk that fills while the program runs: the first write it refuses (the route's recent
// search) is told of once, and an alarm set afterwards, whose record the store cannot keep, is
// answered as not set, as on a registry that can only be read. The page says so, the store holds
// no alarm of the arrival, and none rings at its time. The waits pass two seconds each: the alarm
// is set for 00:02 in the first minute, and the run goes on past 00:02.
TEST(RegistryFailureTest, AnAlarmSetAfterTheDiskFilledIsSaidNotToBeSetAndDoesNotRing) {
    TempFolder work;
    const std::filesystem::path data = work.path() / "data";
    std::filesystem::create_directories(data);
    // Room for the registry the program makes at its start, and for little more.
    ScratchMount mount(data, "48k");
    if (!mount.Mounted()) GTEST_SKIP() << "no small file system can be mounted here for the full disk";
    std::vector<std::string> steps = {AlarmPageOfRouteTo("강남"), AlarmSetAtMinute("02")};
    const std::vector<std::string> waits(60, "{\"type\": \"Wait\"}");
    steps.insert(steps.end(), waits.begin(), waits.end());
    const ProcessResult run =
        RunHeadlessProgram(work.path(), Events(steps), data, "V_Tramwise.kpx", {"--wait-ms", "2000"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = Lines(run.out);
    // The disk filled after the start: the first refused write came with the route.
    const auto full =
        std::find_if(trace.begin(), trace.end(), [](const std::string& l) { return l.rfind(kCannotSave, 0) == 0; });
    ASSERT_NE(full, trace.end()) << run.out;
    EXPECT_EQ(CountStarting(trace, kCannotSave), 1) << run.out;
    EXPECT_TRUE(std::any_of(trace.begin(), full, [](const std::string& l) {
        return l.rfind("command: SEARCH_PATH(", 0) == 0;
    })) << run.out;

    EXPECT_TRUE(HasLine(trace, "command: SET_ARRIVAL_ALARM() -> NO")) << run.out;
    const std::vector<std::string> told = Traced(trace, "<Trace> message: ");
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), "알람을 맞추지 못했습니다: 설정을 저장할 수 없습니다");
    EXPECT_FALSE(HasLine(trace, "<Trace> message: 알람을 맞췄습니다: 오전 12:02")) << run.out;
    EXPECT_EQ(Traced(trace, "alarm: "), std::vector<std::string>{}) << run.out;
    for (const auto& alarm : StoredClockAlarms(data / "registry.sqlite")) EXPECT_NE(alarm->name, u"강남 도착");
}

// A registry file that cannot be written when the program starts is read as it is: the recent
// searches stored there come up and the alarm stored there rings at its time; the start line says
// once why nothing can be saved, an alarm set in such a run is said not to be set, and the file
// stays as it was. Cannot be written: on a file system mounted read-only, or on a disk that filled
// up since the alarm was set. The program's stand-ins for both (--registry-mount ro, full) run on
// every machine; a real mount where this machine lets a test mount a file system.
TEST(RegistryFailureTest, ARegistryThatCannotBeWrittenAtTheStartIsReadAndItsAlarmRings) {
    struct Case {
        const char* what;
        Unwritable how;
        const char* reason;  // in the start's line
    };
    const Case cases[] = {
        {"the program's read-only mount", Unwritable::programReadOnly, "can only be read"},
        {"a file system mounted read-only", Unwritable::realReadOnly, "can only be read"},
        {"the program's full disk", Unwritable::programFull, "cannot be written (database or disk is full)"},
        {"a file system that is full", Unwritable::realFull, "cannot be written (database or disk is full)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder work;
        const std::filesystem::path data = work.path() / "data";
        UnwritableDataFolder folder(data, c.how);
        if (!folder.Ready(c.what)) continue;
        // A first run, free to write, keeps the route searched and the arrival's alarm for 00:05.
        ASSERT_EQ(
            RunHeadlessProgram(work.path(), Events({AlarmPageOfRouteTo("강남"), AlarmSetAtMinute("05")}), data).status,
            0);
        const std::vector<std::string> older = StoredRecentSearches(data);
        ASSERT_FALSE(older.empty());
        ASSERT_EQ(StoredClockAlarms(data / "registry.sqlite").size(), 3u);
        std::vector<std::string> access;
        ASSERT_TRUE(folder.Spoil(&access)) << std::strerror(errno);
        const std::string kept = ReadFile(data / "registry.sqlite");

        // From 00:03 on, a minute each wait: the recent searches at 00:04, the alarm at 00:05.
        std::vector<std::string> options = {"--wait-ms", "60000", "--start-time", "2024-01-01T00:03"};
        options.insert(options.end(), access.begin(), access.end());
        const ProcessResult run = RunHeadlessProgram(
            work.path(),
            Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kRecentButtonX, kRecentButtonY), "{\"type\": \"Wait\"}"}),
            data, "V_Tramwise.kpx", options);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> trace = Lines(run.out);
        EXPECT_EQ(CountStarting(trace, kCannotSave), 1) << run.out;
        EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [&](const std::string& l) {
            return l.rfind(kCannotSave, 0) == 0 && l.find(c.reason) != std::string::npos;
        })) << run.out;
        EXPECT_EQ(CountStarting(trace, "count: SubwayClass.FavorityList_F = " + std::to_string(older.size())), 1)
            << run.out;
        EXPECT_EQ(Traced(trace, "alarm: "), std::vector<std::string>{"00:05 강남 도착 (Morning)"}) << run.out;

        // The stored alarm's page shows it set; an alarm set in such a run is not set.
        const ProcessResult set = RunHeadlessProgram(
            work.path(),
            Events({AlarmPageOfRouteTo("강남"), AlarmPageOfAnotherArrival("시청"), AlarmSetAtMinute("30")}), data,
            "V_Tramwise.kpx", access);
        EXPECT_EQ(set.status, 0) << set.err;
        const std::vector<std::string> asked = Traced(Lines(set.out), "command: GET_ARRIVAL_ALARM(강남 도착) -> ");
        ASSERT_FALSE(asked.empty()) << set.out;
        EXPECT_EQ(asked[0].rfind("SET^AM 12:05^", 0), 0u) << asked[0];
        EXPECT_TRUE(HasLine(Lines(set.out), "<Trace> message: 알람을 맞추지 못했습니다: 설정을 저장할 수 없습니다"))
            << set.out;
        EXPECT_EQ(ReadFile(data / "registry.sqlite"), kept) << "the file was changed";
    }
}

// A folder the headless program cannot make (a file stands where a folder of its path would go,
// or at the folder's own path) is named with the system's reason, as the desktop names its data
// folder's.
TEST(RegistryFailureTest, AFolderTheHeadlessProgramCannotMakeIsNamedWithItsReason) {
    TempFolder work;
    WriteFile(work.path() / "file", "in the way");
    WriteFile(work.path() / "events.json", "[]");
    struct Case {
        const char* option;
        std::filesystem::path blocked;
    };
    const Case cases[] = {
        {"--data-dir", work.path() / "file" / "sub"},
        {"--data-dir", work.path() / "file"},
        {"--screenshots", work.path() / "file" / "sub"},
        {"--screenshots", work.path() / "file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.blocked.string());
        const bool data = std::string(c.option) == "--data-dir";
        std::vector<std::string> arguments = {"--headless",
                                              "--content",
                                              (kBuiltProgramFolder / "V_Tramwise.kpx").string(),
                                              "--input",
                                              (work.path() / "events.json").string(),
                                              "--screenshots",
                                              (data ? work.path() / "shots" : c.blocked).string()};
        if (data) arguments.insert(arguments.end(), {"--data-dir", c.blocked.string()});
        const ProcessResult r = RunProcess(SUBWAY_PROGRAM, arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Subway: cannot create " + c.blocked.string() + ": Not a directory\n");
    }
}

// `--store-write-time` stands for a slow disk, whose writes take real time: the write-time bound
// of a unit, counted on the machine's clock, cuts a unit of writes that the slow disk makes long.
// An alarm set on a fresh store (the clock's two standing alarms and the alarm, some sixty writes
// in one unit) at 50 ms a write meets a bound of 400 ms after eight of them and is answered as not
// set; the run takes at least that long in real time.
TEST(RegistryFailureTest, TheSlowStoresWritesTakeRealTime) {
    TempFolder work;
    const std::filesystem::path movie = WriteAlarmSettingMovie(work.path(), {"가산 도착"}, {30}, 1);
    const auto begin = std::chrono::steady_clock::now();
    const ProcessResult run =
        RunHeadlessProgram(work.path(), Events({"{\"type\": \"Wait\"}"}), work.path() / "data", movie.string(),
                           {"--store-write-time", "50", "--store-write-limit", "400"});
    const auto taken = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(HasLine(Lines(run.out), "command: SET_ARRIVAL_ALARM() -> NO")) << run.out;
    EXPECT_GE(taken, std::chrono::milliseconds(400));
}

}  // namespace
