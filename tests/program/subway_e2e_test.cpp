// The headless program run as a process, as a person would use it: the screens tapped at the
// content's own layout (content/tramwise.movie), its trace of commands and data-interface reads
// checked against the route tool, its registry folder reused by a second run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "content_input.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

// One station of a route as the content read it, or as the route tool printed it.
struct RouteRow {
    std::string name;
    int line = 0;
    int time = 0;
    bool transfer = false;
    bool operator==(const RouteRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RouteRow& row) {
    return out << row.name << " line " << row.line << " at " << row.time << (row.transfer ? " (transfer)" : "");
}

struct Route {
    std::vector<RouteRow> rows;
    int fare = -1;
};

// The route rows the program served through "ShortestPath_F" (the last read of each field wins).
// Trace lines read "data: SubwayClass.ShortestPath_F.<n>.<field> = <number>" or "= "<text>"".
Route ServedRoute(const std::vector<std::string>& trace) {
    const std::string prefix = "data: SubwayClass.ShortestPath_F.";
    std::map<int, RouteRow> rows;
    Route route;
    for (const std::string& line : trace) {
        if (line.rfind(prefix, 0) != 0) continue;
        const std::size_t dot = line.find('.', prefix.size());
        const std::size_t equals = line.find(" = ", dot);
        if (dot == std::string::npos || equals == std::string::npos) continue;
        RouteRow& row = rows[std::stoi(line.substr(prefix.size(), dot - prefix.size()))];
        const std::string field = line.substr(dot + 1, equals - dot - 1);
        std::string value = line.substr(equals + 3);
        const bool text = value.size() >= 2 && value.front() == '"' && value.back() == '"';
        if (text) value = value.substr(1, value.size() - 2);
        if (field == "station_name") row.name = value;
        if (field == "line_number") row.line = std::stoi(value);
        if (field == "pass_time") row.time = std::stoi(value);
        if (field == "express") row.transfer = value == "TRUE";
        if (field == "fare") route.fare = std::stoi(value);
    }
    for (const auto& [n, row] : rows) route.rows.push_back(row);
    return route;
}

// The text after `key` up to the next ',' or '}' (a JSON string keeps its quotes off).
std::string JsonField(const std::string& json, std::size_t* at, const std::string& key) {
    const std::size_t found = json.find("\"" + key + "\": ", *at);
    if (found == std::string::npos) {
        *at = std::string::npos;
        return {};
    }
    std::size_t begin = found + key.size() + 4;
    std::size_t end;
    if (json[begin] == '"') {
        end = json.find('"', ++begin);
        *at = end + 1;
    } else {
        end = json.find_first_of(",}", begin);
        *at = end;
    }
    return json.substr(begin, end - begin);
}

// The route tool's JSON: {"stations": [{"name": ..., "line": ..., "time": ..., "distance": ...,
// "transfer": ...}, ...], ..., "fare": ...}.
Route ToolRoute(const std::string& json) {
    Route route;
    std::size_t at = 0;
    for (;;) {
        RouteRow row;
        row.name = JsonField(json, &at, "name");
        if (at == std::string::npos) break;
        row.line = std::stoi(JsonField(json, &at, "line"));
        row.time = std::stoi(JsonField(json, &at, "time"));
        row.transfer = JsonField(json, &at, "transfer") == "true";
        route.rows.push_back(row);
    }
    const std::size_t fareAt = json.rfind("\"fare\": ");
    if (fareAt != std::string::npos) route.fare = std::stoi(json.substr(fareAt + 8));
    return route;
}

class SubwayE2eTest : public ::testing::Test {
protected:
    ProcessResult RunProgram(const std::string& events, const std::filesystem::path& dataDir = {}) {
        return RunHeadlessProgram(work.path(), events, dataDir);
    }
    std::filesystem::path shots() const { return work.path() / "shots"; }
    std::filesystem::path Shot(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", n);
        return shots() / name;
    }
    // Capital area, the first two stations of the unfiltered list as start and arrival, least
    // time.
    static std::string RouteSearchEvents() {
        return Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kRowX, kFirstRowY), Tap(kRowX, kFirstRowY + kRowStep),
                       Tap(kRouteButtonX, kRouteButtonY), "{\"type\": \"Wait\"}"});
    }

    TempFolder work;
};

TEST_F(SubwayE2eTest, TheRouteTheContentReadsIsTheRouteToolsRoute) {
    const ProcessResult run = RunProgram(RouteSearchEvents());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = Lines(run.out);
    EXPECT_TRUE(HasLine(trace, "command: SET_LOCATION(서울)"));
    const std::vector<std::string> query = LastCommand(trace, "SEARCH_PATH");
    ASSERT_EQ(query.size(), 3u) << run.out;
    EXPECT_EQ(query[0], "mintime");
    EXPECT_TRUE(HasLine(trace, "event: SEARCH_PATH_COMPLETED"));
    EXPECT_TRUE(HasLine(trace, "command: SET_SCREEN_STATUS(searchresult)"));

    const ProcessResult tool =
        RunProcess(SUBWAY_ROUTE_TOOL, {"--city", "5", "route", query[1], query[2], "--mode", "mintime"});
    ASSERT_EQ(tool.status, 0) << tool.err;
    const Route expected = ToolRoute(tool.out);
    const Route served = ServedRoute(trace);
    ASSERT_GT(expected.rows.size(), 2u) << tool.out;
    EXPECT_EQ(served.rows, expected.rows);
    EXPECT_TRUE(HasLine(trace, "count: SubwayClass.ShortestPath_F = " + std::to_string(expected.rows.size())));
    EXPECT_EQ(served.fare, expected.fare);

    // The result screen, kept for a person to look at.
    ASSERT_TRUE(std::filesystem::exists(Shot(4)));
    std::filesystem::create_directories(kArtefactFolder);
    std::filesystem::copy_file(Shot(4), kArtefactFolder / "subway-route-result.png",
                               std::filesystem::copy_options::overwrite_existing);
}

// The run ends with the engine heap's use; a route search keeps it inside the program's initial
// heap of 3 MB (0x300000 bytes), so the heap never had to grow.
TEST_F(SubwayE2eTest, TheEngineHeapOfARouteSearchStaysWithinTheInitialHeap) {
    const ProcessResult run = RunProgram(RouteSearchEvents());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = Lines(run.out);
    ASSERT_FALSE(trace.empty());
    unsigned long inUse = 0;
    unsigned long peak = 0;
    ASSERT_EQ(std::sscanf(trace.back().c_str(), "engine heap: %lu bytes, peak %lu", &inUse, &peak), 2) << trace.back();
    EXPECT_GT(inUse, 0u);
    EXPECT_LE(inUse, peak);
    EXPECT_LT(peak, 0x300000u);
}

// The route screen's mode control searches again in the other modes; each route the content then
// reads is the route tool's for that mode.
TEST_F(SubwayE2eTest, EachRouteModeTheContentChoosesIsTheRouteToolsRoute) {
    std::string events = RouteSearchEvents();
    events.pop_back();  // the closing bracket
    events += ", " + Tap(kRouteModeX, kRouteModeY) + ", " + Tap(kRouteModeX, kRouteModeY) + "]";
    const ProcessResult run = RunProgram(events);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = Lines(run.out);
    // The trace cut at each search: what the content read after it belongs to that search.
    std::vector<std::vector<std::string>> searches;
    for (const std::string& line : trace) {
        if (line.rfind("command: SEARCH_PATH(", 0) == 0) searches.emplace_back();
        if (!searches.empty()) searches.back().push_back(line);
    }
    ASSERT_EQ(searches.size(), 3u) << run.out;
    const std::string modes[] = {"mintime", "mintransfer", "distance"};
    for (std::size_t i = 0; i < searches.size(); ++i) {
        SCOPED_TRACE(modes[i]);
        const std::vector<std::string> query = LastCommand(searches[i], "SEARCH_PATH");
        ASSERT_EQ(query.size(), 3u);
        EXPECT_EQ(query[0], modes[i]);
        const ProcessResult tool =
            RunProcess(SUBWAY_ROUTE_TOOL, {"--city", "5", "route", query[1], query[2], "--mode", modes[i]});
        ASSERT_EQ(tool.status, 0) << tool.err;
        const Route expected = ToolRoute(tool.out);
        ASSERT_GE(expected.rows.size(), 2u) << tool.out;
        EXPECT_EQ(ServedRoute(searches[i]).rows, expected.rows);
        EXPECT_EQ(ServedRoute(searches[i]).fare, expected.fare);
    }
}

TEST_F(SubwayE2eTest, RecentSearchesAreThereAfterARestartWithTheSameDataFolder) {
    const std::filesystem::path data = work.path() / "data";
    const ProcessResult first = RunProgram(RouteSearchEvents(), data);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::vector<std::string> query = LastCommand(Lines(first.out), "SEARCH_PATH");
    ASSERT_EQ(query.size(), 3u);

    const std::string openRecent = Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kRecentButtonX, kRecentButtonY)});
    const std::string start =
        "data: SubwayClass.FavorityList_F.ShortestPathListInfo_F.0.0.StartingStation = \"" + query[1] + "\"";
    const std::string arrival =
        "data: SubwayClass.FavorityList_F.ShortestPathListInfo_F.0.0.ArrivalStation = \"" + query[2] + "\"";
    const ProcessResult second = RunProgram(openRecent, data);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(HasLine(Lines(second.out), start)) << second.out;
    EXPECT_TRUE(HasLine(Lines(second.out), arrival));

    // Another folder knows nothing of it.
    const ProcessResult fresh = RunProgram(openRecent, work.path() / "other");
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_FALSE(HasLine(Lines(fresh.out), start));
}

TEST_F(SubwayE2eTest, TheSoftKeysOfTheMenuBarReachTheContent) {
    // On the station entry the right soft key cancels back to the city choice.
    const ProcessResult run = RunProgram(
        Events({Tap(kCapitalAreaX, kCapitalAreaY), "{\"type\": \"KeyDown\", \"key\": \"F2\"}, {\"type\": \"Wait\"}"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = Lines(run.out);
    const auto cancel = std::find(trace.begin(), trace.end(), "event: SUBWAY CANCEL");
    ASSERT_NE(cancel, trace.end()) << run.out;
    EXPECT_NE(std::find(cancel, trace.end(), "command: SET_SCREEN_STATUS(main)"), trace.end());
}

// Text typed into the host's edit control reaches the query field through the engine
// (lqCore_applyInputTextValue), and the field's change runs the station search.
TEST_F(SubwayE2eTest, AnInitialConsonantQueryFindsTheStationsToRouteBetween) {
    const std::string type =
        "{\"type\": \"TextInput\", \"codepoint\": \"ㅅ\"}, "
        "{\"type\": \"TextInput\", \"codepoint\": \"ㅇ\"}, {\"type\": \"Wait\"}";
    const ProcessResult run = RunProgram(
        Events({Tap(kCapitalAreaX, kCapitalAreaY), Tap(kQueryFieldX, kQueryFieldY), type, Tap(kRowX, kFirstRowY),
                Tap(kRowX, kFirstRowY + kRowStep), Tap(kRouteButtonX, kRouteButtonY), "{\"type\": \"Wait\"}"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = Lines(run.out);
    EXPECT_TRUE(HasLine(trace, "command: SEARCH_STATIONS(서울^100^ㅅㅇ)")) << run.out;
    const std::vector<std::string> query = LastCommand(trace, "SEARCH_PATH");
    ASSERT_EQ(query.size(), 3u);
    const ProcessResult tool =
        RunProcess(SUBWAY_ROUTE_TOOL, {"--city", "5", "route", query[1], query[2], "--mode", "mintime"});
    ASSERT_EQ(tool.status, 0) << tool.err;
    EXPECT_EQ(ServedRoute(trace).rows, ToolRoute(tool.out).rows);
}

// A typed name no station bears: the search finds nothing and the program goes on.
TEST_F(SubwayE2eTest, AQueryNamingNoStationFindsNothingAndTheProgramCarriesOn) {
    const std::string type =
        "{\"type\": \"TextInput\", \"codepoint\": \"없\"}, "
        "{\"type\": \"TextInput\", \"codepoint\": \"는\"}, {\"type\": \"Wait\"}";
    const ProcessResult run = RunProgram(Events(
        {Tap(kCapitalAreaX, kCapitalAreaY), Tap(kQueryFieldX, kQueryFieldY), type, Tap(kRouteButtonX, kRouteButtonY)}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> trace = Lines(run.out);
    EXPECT_TRUE(HasLine(trace, "command: SEARCH_STATIONS(서울^100^없는)")) << run.out;
    EXPECT_TRUE(HasLine(trace, "count: SubwayClass.StationList_F = 0"));
    EXPECT_TRUE(LastCommand(trace, "SEARCH_PATH").empty());
}

TEST_F(SubwayE2eTest, BadArgumentsAndFilesEndWithOneLine) {
    WriteFile(work.path() / "bad.json", "[{\"type\": ");
    WriteFile(work.path() / "object.json", "{\"type\": \"Wait\"}");
    const std::string content = (kBuiltProgramFolder / "V_Tramwise.kpx").string();
    const std::string shots = (work.path() / "shots").string();
    WriteFile(work.path() / "list.json", "[{\"type\": \"Wait\"}]");
    WriteFile(work.path() / "garbage.kpx", std::string(4096, '\x5A'));
    WriteFile(work.path() / "truncated.kpx", ReadFile(content).substr(0, 2000));
    WriteFile(work.path() / "empty.kpx", "");
    // The header kept, every byte of the body after it zeroed: its frames never come.
    std::string zeroed = ReadFile(content);
    const std::size_t rectBits = 5 + 4 * (static_cast<unsigned char>(zeroed[8]) >> 3);
    const std::size_t headerBytes = 8 + (rectBits + 7) / 8 + 4;
    zeroed.replace(headerBytes, zeroed.size() - headerBytes, zeroed.size() - headerBytes, '\0');
    WriteFile(work.path() / "zeroed.kpx", zeroed);
    // A header of a 0 x 0 stage (a RECT of no bits) with no frames, then End tags: nothing to play.
    WriteFile(work.path() / "nothing.swf", std::string("FWS\x08\x15\0\0\0\0\0\x0c\0\0", 13) + std::string(8, '\0'));
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--headless"},
        {"--headless", "--content", content, "--input"},
        {"--headless", "--content", (work.path() / "missing.kpx").string(), "--input",
         (work.path() / "bad.json").string(), "--screenshots", shots},
        {"--headless", "--content", content, "--input", (work.path() / "bad.json").string(), "--screenshots", shots},
        {"--headless", "--content", content, "--input", (work.path() / "object.json").string(), "--screenshots", shots},
        {"--headless", "--content", (work.path() / "garbage.kpx").string(), "--input",
         (work.path() / "list.json").string(), "--screenshots", shots},
        {"--headless", "--content", (work.path() / "truncated.kpx").string(), "--input",
         (work.path() / "list.json").string(), "--screenshots", shots},
        {"--headless", "--content", content, "--input", (work.path() / "missing.json").string(), "--screenshots",
         shots},
        {"--headless", "--content", (work.path() / "empty.kpx").string(), "--input",
         (work.path() / "list.json").string(), "--screenshots", shots},
        {"--headless", "--content", (work.path() / "zeroed.kpx").string(), "--input",
         (work.path() / "list.json").string(), "--screenshots", shots},
        {"--headless", "--content", (work.path() / "nothing.swf").string(), "--input",
         (work.path() / "list.json").string(), "--screenshots", shots},
        {"--headless", "--content", content, "--content", content, "--input", (work.path() / "list.json").string(),
         "--screenshots", shots},
        {"--headless", "--content", content, "--input", (work.path() / "list.json").string(), "--screenshots", shots,
         "--screenshots", shots},
        {"--headless", "--content", content, "--input", (work.path() / "bad.json").string(), "--screenshots", shots,
         "--wait-ms", "0"},
        // A start time that is no time of the calendar.
        {"--headless", "--content", content, "--input", (work.path() / "list.json").string(), "--screenshots", shots,
         "--start-time", "2024-02-30T10:00"},
        {"--headless", "--content", content, "--input", (work.path() / "list.json").string(), "--screenshots", shots,
         "--start-time", "2024-01-01T24:00"},
        {"--headless", "--content", content, "--input", (work.path() / "list.json").string(), "--screenshots", shots,
         "--start-time", "2024-1-01T10:00:00"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        const ProcessResult run = RunProcess(SUBWAY_PROGRAM, arguments);
        EXPECT_GT(run.status, 0);
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    }
}

// The first frame's moment is reported on the monotonic clock and against the process's start as
// the kernel records it (in its 10 ms ticks), both inside the run as the test saw it, with the
// processor time used by then.
TEST_F(SubwayE2eTest, TheFirstFrameTimeIsReportedAgainstTheProcessStart) {
    WriteFile(work.path() / "events.json", "[]");
    const std::filesystem::path report = work.path() / "first-frame.txt";
    const auto before = std::chrono::steady_clock::now();
    const ProcessResult run =
        RunProcess(SUBWAY_PROGRAM, {"--headless", "--content", (kBuiltProgramFolder / "V_Tramwise.kpx").string(),
                                    "--input", (work.path() / "events.json").string(), "--screenshots",
                                    (work.path() / "shots").string(), "--first-frame-time", report.string()});
    const auto after = std::chrono::steady_clock::now();
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream fields(ReadFile(report));
    std::string monotonicKey, startKey, cpuKey;
    long long monotonicNs = 0, afterStartMs = -1, cpuUs = 0;
    ASSERT_TRUE(fields >> monotonicKey >> monotonicNs >> startKey >> afterStartMs >> cpuKey >> cpuUs)
        << ReadFile(report);
    EXPECT_EQ(monotonicKey, "first_frame_monotonic_ns");
    EXPECT_EQ(startKey, "first_frame_after_start_ms");
    EXPECT_EQ(cpuKey, "first_frame_cpu_us");
    EXPECT_GT(cpuUs, 0);
    const auto shown = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(monotonicNs));
    EXPECT_GT(shown, before);
    EXPECT_LT(shown, after);
    const auto runMs = std::chrono::duration_cast<std::chrono::milliseconds>(after - before).count();
    EXPECT_GE(afterStartMs, 0);
    EXPECT_LE(afterStartMs, runMs + 10);
}

TEST_F(SubwayE2eTest, WithoutADisplayTheDesktopProgramSaysSoAndEnds) {
    const ProcessResult run = RunProcess(SUBWAY_PROGRAM, {}, {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="});
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("display"), std::string::npos);
}

}  // namespace
