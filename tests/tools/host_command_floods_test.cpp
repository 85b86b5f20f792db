// Content that floods the program with its commands, frame after frame, played by the program
// (Subway --headless) as hostile content would: each flood costs what one of its commands costs
// at most once a frame (route searches), or is cut where the program's own bounds lie (the log of
// one unit of work, the devices' recorders, the store's write time), and the program plays on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "childwait/child_wait.h"
#include "platform/registry_sqlite.h"
#include "platform/utf.h"
#include "program/program_fixtures.h"
#include "script_compiler.h"
#include "support/swf_writer.h"

namespace {

using program_test::ReadFile;
using program_test::TempFolder;
using program_test::WriteFile;

// A flood that no bound stops would run for ever: the run is ended once the program has used this
// much CPU time, far above what the longest flood takes under the sanitizers.
constexpr uint32_t kRunCpuLimitMs = 300000;
// What one unit of the program's work may write to the log (kSubwayLogUnitBytes).
constexpr std::uintmax_t kLogUnitBytes = 4u << 20;
constexpr char kDroppedLine[] = "log: the rest of this call's lines are dropped (";

// A movie that runs `source` once on its first frame, then `perFrame` on every frame it enters.
std::filesystem::path WriteMovie(const std::filesystem::path& folder, const std::string& source,
                                 const std::string& perFrame = std::string()) {
    const std::string script =
        source +
        (perFrame.empty() ? "" : "\nvar frames = 0;\n_root.onEnterFrame = function() {\n" + perFrame + "\n};\n");
    const ascript::CompileResult code = ascript::compile_script(script, "flood.as");
    EXPECT_TRUE(code.ok) << code.error.text();
    fixture::SwfHeader h;
    h.version = 8;
    h.frame = {0, 480 * 20, 0, 640 * 20};
    fixture::SwfWriter w(h);
    w.do_action(code.code).show_frame();
    w.end();
    const std::vector<uint8_t> bytes = w.finish();
    const std::filesystem::path file = folder / "flood.swf";
    WriteFile(file, std::string(bytes.begin(), bytes.end()));
    return file;
}

struct Ended {
    int status = -1;
    std::string out;
    std::string err;
    long maxRssKb = 0;  // the child's own peak resident set
};

// Subway --headless playing `content` with no input (500 ms of virtual time, then closed), its
// registry and data files in `data`, with `more` options.
Ended PlaySubway(const std::filesystem::path& folder, const std::filesystem::path& content,
                 const std::filesystem::path& data, const std::vector<std::string>& more) {
    const std::vector<std::string> arguments = program_test::HeadlessArguments(folder, content, data, more);
    const std::filesystem::path out = folder / "out";
    const std::filesystem::path err = folder / "err";
    // The sanitizer keeps freed blocks for a while; a small quarantine lets the resident set show
    // what the program holds rather than what it has freed.
    const pid_t pid = program_test::Spawn(
        SUBWAY_PROGRAM, arguments, {"ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16"}, out.string(), err.string());
    Ended ended;
    if (pid <= 0) return ended;
    const child_wait::ChildEnd end = child_wait::WaitForChild(pid, kRunCpuLimitMs);
    if (end.ended) {
        ended.status = WIFEXITED(end.raw) ? WEXITSTATUS(end.raw) : -1;
        ended.maxRssKb = end.usage.ru_maxrss;
        ended.out = ReadFile(out);
        ended.err = ReadFile(err);
        return ended;
    }
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ADD_FAILURE() << "still running";
    return ended;
}

size_t LinesWith(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (const std::string& line : program_test::Lines(text)) n += line.find(word) != std::string::npos ? 1 : 0;
    return n;
}

// Thousands of route searches asked for in one frame are one search: the one armed and not yet
// run takes the newest query, and the content hears of it once.
TEST(HostCommandFloods, RouteSearchesAskedForInOneFrameRunOnce) {
    TempFolder work;
    const std::filesystem::path content =
        WriteMovie(work.path(),
                   "for (var i = 0; i < 3000; i++) PXExt.command(\"SEARCH_PATH\", \"mintime^서울역^시청\");\n"
                   "PXExt.command(\"SEARCH_PATH\", \"mintime^서울역^종각\");");
    const Ended r = PlaySubway(work.path(), content, work.path() / "data", {"--cpu-limit", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LinesWith(r.out, "command: SEARCH_PATH("), 3001u);
    EXPECT_EQ(LinesWith(r.out, "event: SEARCH_PATH_COMPLETED"), 1u);
    // The search ran the last query: its route is the recent search the program added.
    EXPECT_EQ(LinesWith(r.out, "command: SEARCH_PATH(mintime^서울역^종각)"), 1u);
}

// Commands whose lines flood the log, thousands a frame for three frames: each frame's lines
// stop at the bound with one line saying so, the program plays on to its end, and its memory
// stays small (the vibration recorder keeps the last few calls, not every effect block).
TEST(HostCommandFloods, TheLogOfEachFrameStopsAtItsBoundAndMemoryStaysSmall) {
    constexpr size_t kFrames = 3;
    struct Case {
        const char* name;
        const char* setup;
        int perFrame;  // enough for more than the bound's bytes
        const char* command;
    };
    const Case cases[] = {
        // An unknown station of a kilobyte: each line carries it.
        {"GET_NEXT_STATIONS", "var s = \"x\"; while (s.length < 1000) s = s + s;", 6000,
         "PXExt.command(\"GET_NEXT_STATIONS\", s);"},
        // A vibration writes three lines of the device and the command's, some 200 bytes.
        {"PLAY_VIBRATION", "", 25000, "PXExt.command(\"PLAY_VIBRATION\", \"3\");"},
    };
    // The program's own size under the sanitizer, playing content that asks for nothing.
    long idleRssKb = 0;
    {
        TempFolder work;
        const Ended idle = PlaySubway(work.path(), WriteMovie(work.path(), "var idle = 1;"), work.path() / "data", {});
        idleRssKb = idle.maxRssKb;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        const std::filesystem::path content =
            WriteMovie(work.path(), c.setup,
                       "if (++frames > " + std::to_string(kFrames) + ") return;\nfor (var i = 0; i < " +
                           std::to_string(c.perFrame) + "; i++) " + c.command);
        const Ended r = PlaySubway(work.path(), content, work.path() / "data", {"--cpu-limit", "0"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(LinesWith(r.out, kDroppedLine), kFrames);
        EXPECT_LE(r.out.size(), kFrames * kLogUnitBytes + (1u << 20));
        // The program closed as a user closes it: its last line comes after the floods.
        EXPECT_NE(r.out.find("engine heap: "), std::string::npos);
        // Far less than a copy of each call's arguments (some 290 MB in a release build after six
        // frames, 140 MB here after three). The sanitizer's allocator keeps freed blocks of each
        // size apart, so even the bounded program's resident set grows by some 15 MB a frame here
        // (a release build stays under 20 MB).
        EXPECT_LT(r.maxRssKb, idleRssKb + 64 * 1024);
    }
}

// The log of the whole run is bounded too: frames that each write more than half a unit's bound
// and less than all of it (which a bound given once for the run instead of to each unit would cut
// in the second) are written whole until the run's bound, where one line says the rest is
// dropped, and nothing of the trace follows it.
TEST(HostCommandFloods, TheLogOfTheWholeRunStopsAtItsBound) {
    constexpr size_t kFrames = 4;
    constexpr size_t kPerFrame = 2800;  // lines of some 1,060 bytes: about 3 MB a frame
    constexpr std::uintmax_t kRunBytes = 7u << 20;
    const std::string command = "command: GET_NEXT_STATIONS(";
    TempFolder work;
    const std::filesystem::path content =
        WriteMovie(work.path(), "var s = \"x\"; while (s.length < 1000) s = s + s;",
                   "if (++frames > " + std::to_string(kFrames) + ") return;\nfor (var i = 0; i < " +
                       std::to_string(kPerFrame) + "; i++) PXExt.command(\"GET_NEXT_STATIONS\", s);");
    const Ended r = PlaySubway(work.path(), content, work.path() / "data",
                               {"--cpu-limit", "0", "--log-limit", std::to_string(kRunBytes)});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = program_test::Lines(r.out);
    ASSERT_GE(lines.size(), 2u);
    // A frame's lines are more than half a unit's bound and less than all of it.
    size_t commandBytes = 0, commands = 0;
    for (const std::string& line : lines) {
        if (line.rfind(command, 0) != 0) continue;
        commandBytes += line.size() + 1;
        ++commands;
    }
    ASSERT_GT(commands, 0u);
    const size_t frameBytes = commandBytes / commands * kPerFrame;
    EXPECT_GT(frameBytes, kLogUnitBytes / 2);
    EXPECT_LT(frameBytes, kLogUnitBytes * 9 / 10);
    EXPECT_EQ(LinesWith(r.out, "log: the rest of this call's lines are dropped"), 0u);
    // Two frames whole, the third up to the run's bound.
    EXPECT_GE(commands, 2 * kPerFrame);
    EXPECT_LT(commands, 3 * kPerFrame);
    // The run's line closes the trace; the program's last line follows it.
    EXPECT_EQ(LinesWith(r.out, "log: the rest of this run's lines are dropped ("), 1u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("log: the rest of this run's lines are dropped (", 0), 0u)
        << lines[lines.size() - 2];
    EXPECT_EQ(lines.back().rfind("engine heap: ", 0), 0u) << lines.back();
    const size_t closing = lines[lines.size() - 2].size() + lines.back().size() + 2;
    EXPECT_LE(r.out.size() - closing, kRunBytes);
    EXPECT_GT(r.out.size() - closing, kRunBytes - 2 * 1024);
}

// The newest recent search the registry keeps (its value "00"), as UTF-8; empty when none.
std::string NewestStoredRecentSearch(const std::filesystem::path& data) {
    std::string error;
    const std::unique_ptr<platform::SqliteRegistryStore> store =
        platform::SqliteRegistryStore::open(data / "registry.sqlite", &error);
    if (store == nullptr) return "no registry: " + error;
    const std::u16string root = u"Software\\Halvorn\\Tramwise\\RecentSearch";
    std::u16string city;
    if (store->subkey_at(platform::HKEY_LOCAL_MACHINE, root, 0, &city) != platform::ERROR_SUCCESS) return {};
    platform::RegistryValue value;
    if (store->get_value(platform::HKEY_LOCAL_MACHINE, root + u"\\" + city, u"00", &value) != platform::ERROR_SUCCESS)
        return {};
    std::u16string text;
    for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return platform::utf16_to_utf8(text);
}

// Recent searches added in a loop write the registry for as long as one unit of work may spend
// on writing (here one second, on a store whose every write takes at least 2 ms: well over a save
// of the whole list of 100, well under a thousand saves, whatever the disk's speed): the later ones
// of the frame are refused as a store refuses a write, so the registry keeps an earlier list; a
// search added in a later frame is written again.
TEST(HostCommandFloods, StoreWritesStopAtTheUnitsWriteTime) {
    const std::vector<std::string> slowStore = {"--cpu-limit",        "0", "--store-write-limit", "1000",
                                                "--store-write-time", "2"};
    const std::string setup = "var names = [\"서울역\", \"시청\", \"종각\"];";
    const std::string flood =
        "if (++frames == 1) {\n"
        "  for (var i = 0; i < 1000; i++) PXExt.command(\"ADD_RECENT_SEARCH\", \"x^\" + names[i % 3]);\n"
        "  PXExt.command(\"ADD_RECENT_SEARCH\", \"x^동대문\");\n"
        "}\n";
    {
        TempFolder work;
        const std::filesystem::path content = WriteMovie(work.path(), setup, flood);
        const Ended r = PlaySubway(work.path(), content, work.path() / "data", slowStore);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string newest = NewestStoredRecentSearch(work.path() / "data");
        EXPECT_NE(newest, "");
        EXPECT_EQ(newest.find("동대문"), std::string::npos) << newest;
        // A slow store is not a broken one: the program does not say that nothing can be saved.
        EXPECT_EQ(r.out.find("cannot be saved"), std::string::npos);
    }
    {
        TempFolder work;
        const std::filesystem::path content = WriteMovie(
            work.path(), setup, flood + "if (frames == 3) PXExt.command(\"ADD_RECENT_SEARCH\", \"x^종로3가\");");
        const Ended r = PlaySubway(work.path(), content, work.path() / "data", slowStore);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string newest = NewestStoredRecentSearch(work.path() / "data");
        EXPECT_NE(newest.find("종로3가"), std::string::npos) << newest;
    }
}

// A frame of thousands of commands that neither write the store nor read a file runs to its end
// under the default limits: the work bound counts the loop's actions, nothing of the commands.
TEST(HostCommandFloods, AFrameOfCommandsThatWriteNothingRunsToItsEnd) {
    struct Case {
        const char* name;
        const char* command;
    };
    const Case cases[] = {
        // No alarm is stored: the clock's store is looked at once.
        {"GET_ARRIVAL_ALARM", "PXExt.command(\"GET_ARRIVAL_ALARM\", \"신도림 도착\");"},
        // 서울역 is not on line 13: no file is read.
        {"GET_TIME_INFO", "PXExt.command(\"GET_TIME_INFO\", \"서울역^시청^13^weekday\");"},
        // No time of day: the alarm is refused before the store is read.
        {"SET_ARRIVAL_ALARM",
         "pellux_DataInterface(\"A\", \"SubwayClass.ArrivedAlarm_F\", \"time\", \"1\", 1, 0, \"A\", \"AM 99:99\");"
         "PXExt.command(\"SET_ARRIVAL_ALARM\", \"\");"},
        // The bell starts later, from its timer.
        {"PLAY_BELL", "PXExt.command(\"PLAY_BELL\", \"1^3\");"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        const std::filesystem::path content = WriteMovie(
            work.path(), std::string("for (var i = 0; i < 16500; i++) ") + c.command + "\ntrace(\"done \" + i);");
        const Ended r = PlaySubway(work.path(), content, work.path() / "data", {"--cpu-limit", "0"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(LinesWith(r.out, "<Trace> done 16500"), 1u);
    }
}

// Each of the program's commands and data-interface calls, repeated by a loop that never ends,
// counts nothing toward the work bound (set as high as it goes): the CPU-time net of a millisecond
// stops the loop, the program says so and ends with status 1.
TEST(HostCommandFloods, EachCommandAndCallRepeatedForEverStopsAtTheNet) {
    struct Case {
        const char* name;
        std::string setup;
        std::string body;
    };
    const std::string alarm =
        "pellux_DataInterface(\"A\", \"SubwayClass.ArrivedAlarm_F\", \"title^time\", \"11\", 1, 0, \"A\","
        " \"신도림 도착\", \"PM 11:05\");";
    const std::string noTime =
        "pellux_DataInterface(\"A\", \"SubwayClass.ArrivedAlarm_F\", \"time\", \"1\", 1, 0, \"A\", \"AM 99:99\");";
    const auto command = [](const char* name, const char* argument) {
        return std::string("PXExt.command(\"") + name + "\", \"" + argument + "\");";
    };
    const Case cases[] = {
        {"SEARCH_STATIONS", "", command("SEARCH_STATIONS", "서울^100^")},
        {"SEARCH_PATH", "", command("SEARCH_PATH", "mintime^서울역^시청")},
        // The list of three written in one batch: a transaction, three values and their lookups.
        {"ADD_RECENT_SEARCH written", "var names = [\"서울역\", \"시청\", \"종각\"]; var n = 0;",
         "PXExt.command(\"ADD_RECENT_SEARCH\", \"x^\" + names[n++ % 3]);"},
        {"ADD_RECENT_SEARCH of no station", "", command("ADD_RECENT_SEARCH", "x^nowhere")},
        // The arrival's alarm found through the index beside the clock's store, and written with its
        // index entry in one unit.
        {"SET_ARRIVAL_ALARM written", alarm, command("SET_ARRIVAL_ALARM", "")},
        // No time of day: refused before the store is read, with a line of the log.
        {"SET_ARRIVAL_ALARM of no time of day", noTime, command("SET_ARRIVAL_ALARM", "")},
        // One lookup: the clock's store is not there.
        {"GET_ARRIVAL_ALARM of none", "", command("GET_ARRIVAL_ALARM", "신도림 도착")},
        // The archive opened; the station's first line has no file.
        {"GET_GATE_INFO", "", command("GET_GATE_INFO", "부평")},
        {"GET_TRAFFIC_INFO", "", command("GET_TRAFFIC_INFO", "부평")},
        {"GET_NEXT_STATIONS", "", command("GET_NEXT_STATIONS", "서울역")},
        // The archive opened and a file of a kilobyte parsed.
        {"GET_TIME_INFO read", "", command("GET_TIME_INFO", "부평^임학^13^weekday")},
        {"GET_TIME_INFO off its line", "", command("GET_TIME_INFO", "서울역^시청^13^weekday")},
        // The device's settings looked up in the store.
        {"PLAY_BELL", "", command("PLAY_BELL", "1^3")},
        {"STOP_BELL", "", command("STOP_BELL", "")},
        // Three lines of the device's calls.
        {"PLAY_VIBRATION", "", command("PLAY_VIBRATION", "3")},
        // A line of the device's call, or of the input panel.
        {"STOP_VIBRATION", "", command("STOP_VIBRATION", "")},
        {"SET_SCREEN_STATUS", "", command("SET_SCREEN_STATUS", "findstation")},
        {"SET_FLASH_CANVAS_MODE", "", command("SET_FLASH_CANVAS_MODE", "90")},
        {"EXIST_STATION", "", command("EXIST_STATION", "서울역")},
        {"HIDE_SIP", "", command("HIDE_SIP", "")},
        // The touch settings looked up, a line of the sound played.
        {"PLAY_TOUCH_EFFECT", "", command("PLAY_TOUCH_EFFECT", "sound^23_Select")},
        // Another city's network built each time: hundreds of stations.
        {"SET_LOCATION", "var n = 0;", "PXExt.command(\"SET_LOCATION\", n++ % 2 == 0 ? \"부산\" : \"서울\");"},
        {"GOTO_STATION_SEARCH", "", command("GOTO_STATION_SEARCH", "")},
        {"GOTO_RECENT_SEARCH", "", command("GOTO_RECENT_SEARCH", "")},
        {"GOTO_ARRIVAL_ALARM", "", command("GOTO_ARRIVAL_ALARM", "")},
        {"GET_LINE_NUM", "", command("GET_LINE_NUM", "서울역")},
        {"EXPRESS_TIMEINFO", "", command("EXPRESS_TIMEINFO", "부평^임학^13")},
        // Four settings written, each in a transaction of its own with its key.
        {"EXIT", "", command("EXIT", "1^10^20")},
        {"TEXT_LIMIT", "", command("TEXT_LIMIT", "20")},
        {"MENU_POPUP_ON", "", command("MENU_POPUP_ON", "")},
        {"MENU_POPUP_OFF", "", command("MENU_POPUP_OFF", "")},
        {"SET_TOUCH_FEEDBACK", "", command("SET_TOUCH_FEEDBACK", "0^1")},
        // A read with its line of the log, a write of a setting kept in memory, a count.
        {"data get", "", "pellux_DataInterface(\"R\", \"SubwayClass.InitInfo_F\", \"city\", \"1\", 1, 0, \"R\");"},
        {"data set", "",
         "pellux_DataInterface(\"A\", \"SubwayClass.InitInfo_F\", \"position_x\", \"1\", 1, 0, \"A\", \"12\");"},
        {"data count", "",
         "pellux_DataInterface(\"R\", \"SubwayClass.FavorityList_F.*.count\", \"count\", \"0\", 1, 1, \"R\");"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        const std::filesystem::path content =
            WriteMovie(work.path(), c.setup + "\nvar rounds = 0;\nfunction f() { " + c.body +
                                        " trace(\"round \" + (++rounds)); }\nwhile (true) f();\n");
        const Ended r =
            PlaySubway(work.path(), content, work.path() / "data",
                       {"--cpu-limit", "1", "--work-limit", "4294967295", "--store-write-limit", "3600000"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("(error -19), its CPU time used up"), std::string::npos) << r.err;
    }
}

// The program tells the user which limit stopped content that ran away: the work bound, which stops
// the same content at the same place on any machine, or the CPU-time net, a backstop whose stop
// follows the machine's speed. A nest of calls that never ends meets the bound when the net is off,
// and the net when the bound is out of reach (4,294,967,295 units take half a minute even here, the
// net a millisecond): the limits hold on a machine many times slower.
TEST(HostCommandFloods, TheProgramSaysWhetherTheBoundOrTheNetStoppedTheContent) {
    struct Case {
        const char* name;
        std::vector<std::string> limits;
        const char* why;
    };
    const Case cases[] = {
        {"the work bound", {"--cpu-limit", "0", "--work-limit", "100000"}, "(error -19)"},
        {"the net", {"--cpu-limit", "1", "--work-limit", "4294967295"}, "(error -19), its CPU time used up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        const std::filesystem::path content =
            WriteMovie(work.path(), "function inner() { for (var i = 0; i < 1000; i++) {} } while (true) inner();");
        const Ended r = PlaySubway(work.path(), content, work.path() / "data", c.limits);
        EXPECT_EQ(r.status, 1) << r.err;
        const std::vector<std::string> lines = program_test::Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        const std::string said = std::string("stopped: a script ran past the action limit ") + c.why;
        ASSERT_GE(lines[0].size(), said.size()) << lines[0];
        EXPECT_EQ(lines[0].substr(lines[0].size() - said.size()), said);
    }
}

}  // namespace
