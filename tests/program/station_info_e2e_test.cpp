// Station information through the real program: the information screen's tabs send the program's
// station-information commands, and what the content then reads through the data interface is
// what `subway-route info` answers for the same station, direction and day.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "content_input.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;  // name, data

// One station-information command of the trace: its argument fields, its answer, and the items
// the content read after it (until the next command).
struct InfoCommand {
    std::string name;
    std::vector<std::string> fields;
    std::string answer;
    Items served;
};

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        out.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos) return out;
        begin = end + 1;
    }
}

// The text between `open` and the next `close` from *at on; *at moves past it (npos at the end).
std::string Between(const std::string& text, std::size_t* at, const std::string& open, const std::string& close) {
    const std::size_t begin = text.find(open, *at);
    const std::size_t end = begin == std::string::npos ? begin : text.find(close, begin + open.size());
    if (end == std::string::npos) {
        *at = std::string::npos;
        return {};
    }
    *at = end + close.size();
    return text.substr(begin + open.size(), end - begin - open.size());
}

std::vector<InfoCommand> InfoCommands(const std::vector<std::string>& trace) {
    const std::string names[] = {"GET_GATE_INFO", "GET_TRAFFIC_INFO", "GET_TIME_INFO", "EXPRESS_TIMEINFO"};
    const std::string item = "data: SubwayClass.StationInfo_F.";
    std::vector<InfoCommand> out;
    bool open = false;
    for (const std::string& line : trace) {
        if (line.rfind("command: ", 0) == 0) {
            open = false;
            for (const std::string& name : names) {
                const std::string prefix = "command: " + name + "(";
                if (line.rfind(prefix, 0) != 0) continue;
                const std::size_t close = line.rfind(')');
                const std::size_t arrow = line.find(") -> ", prefix.size());
                const std::size_t end = arrow != std::string::npos ? arrow : close;
                out.push_back({name,
                               Split(line.substr(prefix.size(), end - prefix.size()), '^'),
                               arrow != std::string::npos ? line.substr(arrow + 5) : "",
                               {}});
                open = true;
            }
        } else if (open && line.rfind(item, 0) == 0) {
            // data: SubwayClass.StationInfo_F.<n>.<name|data> = "<text>"
            const std::size_t dot = line.find('.', item.size());
            const std::size_t equals = line.find(" = \"", dot);
            if (dot == std::string::npos || equals == std::string::npos || line.back() != '"') continue;
            const std::size_t n = std::stoul(line.substr(item.size(), dot - item.size()));
            const std::string field = line.substr(dot + 1, equals - dot - 1);
            const std::string value = line.substr(equals + 4, line.size() - equals - 5);
            Items& served = out.back().served;
            if (n == 0) continue;
            if (served.size() < n) served.resize(n);
            (field == "name" ? served[n - 1].first : served[n - 1].second) = value;
        }
    }
    return out;
}

// The product's archive holds real data only, which has no gates, traffic or express tables; these
// tests run a copy of the program beside an archive of the test samples and the real data,
// packed by the build's own packer, and ask the tool about the same archive.
class SampleArchiveProgram {
public:
    SampleArchiveProgram() {
        namespace fs = std::filesystem;
        const fs::path sources = folder_.path() / "sources";
        fs::copy(fs::path(LUMIQ_SOURCE_DIR) / "data" / "stationinfo", sources, fs::copy_options::recursive);
        fs::copy(fs::path(LUMIQ_SOURCE_DIR) / "tests" / "route" / "stationinfo_samples", sources,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        program_ = folder_.path() / "program";
        fs::create_directories(program_);
        fs::copy_file(SUBWAY_PROGRAM, program_ / "Subway");
        const ProcessResult pack =
            RunProcess((fs::path(LUMIQ_BINARY_DIR) / "tools" / "pack_stationinfo" / "pack_stationinfo").string(),
                       {sources.string(), (program_ / "StationInfo.zip").string()});
        EXPECT_EQ(pack.status, 0) << pack.err;
    }
    std::string program() const { return (program_ / "Subway").string(); }
    std::string folder() const { return program_.string(); }

private:
    TempFolder folder_;
    std::filesystem::path program_;
};

const SampleArchiveProgram& Samples() {
    static const SampleArchiveProgram samples;
    return samples;
}

// The headless program run from the copy beside the sample archive.
ProcessResult RunWithSamples(const std::filesystem::path& work, const std::string& events) {
    WriteFile(work / "events.json", events);
    return RunProcess(Samples().program(),
                      {"--headless", "--content", (kBuiltProgramFolder / "V_Tramwise.kpx").string(), "--input",
                       (work / "events.json").string(), "--screenshots", (work / "shots").string()});
}

// What `subway-route info` answers about the sample archive: its answer text and items.
std::pair<std::string, Items> ToolInfo(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"--city", "5", "info"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.push_back("--archive");
    all.push_back(Samples().folder());
    const ProcessResult tool = RunProcess(SUBWAY_ROUTE_TOOL, all);
    EXPECT_EQ(tool.status, 0) << tool.err;
    std::pair<std::string, Items> out;
    std::size_t at = 0;
    out.first = Between(tool.out, &at, "\"answer\": \"", "\"");
    while (at != std::string::npos) {
        std::string name = Between(tool.out, &at, "{\"name\": \"", "\", \"data\": \"");
        if (at == std::string::npos) break;
        --at;  // the data's opening quote
        std::string data = Between(tool.out, &at, "\"", "\"}");
        if (at == std::string::npos) break;
        out.second.emplace_back(std::move(name), std::move(data));
    }
    return out;
}

// Each command the program served checked against the tool: the items for gates, traffic and
// timetables, the answer for the express tables. `line` is any line of the station (the tool
// needs one; gates and traffic do not depend on it).
void ExpectServedAsTheToolAnswers(const std::vector<InfoCommand>& commands, const std::string& line) {
    for (const InfoCommand& c : commands) {
        SCOPED_TRACE(c.name + " " + c.fields[0]);
        if (c.name == "GET_GATE_INFO") {
            EXPECT_EQ(c.served, ToolInfo({c.fields[0], line, "gate"}).second);
        } else if (c.name == "GET_TRAFFIC_INFO") {
            EXPECT_EQ(c.served, ToolInfo({c.fields[0], line, "traffic"}).second);
        } else if (c.name == "GET_TIME_INFO") {
            ASSERT_EQ(c.fields.size(), 4u);
            EXPECT_EQ(c.served, ToolInfo({c.fields[0], c.fields[2], "time", c.fields[1], c.fields[3]}).second);
        } else {
            ASSERT_EQ(c.fields.size(), 3u);
            EXPECT_EQ(c.answer, ToolInfo({c.fields[0], c.fields[2], "express", c.fields[1]}).first);
        }
    }
}

// The station typed on the station entry, chosen, and its information opened.
std::vector<std::string> OpenInfo(const std::vector<std::string>& typed) {
    return {Tap(kCapitalAreaX, kCapitalAreaY), Tap(kQueryFieldX, kQueryFieldY), Type(typed), Tap(kRowX, kFirstRowY),
            Tap(kInfoButtonX, kInfoButtonY)};
}

TEST(StationInfoProcessTest, GatesTrafficAndTimetablesAreTheStationsOwn) {
    TempFolder work;
    std::vector<std::string> steps = OpenInfo({"신", "도", "림"});
    steps.push_back(Tap(kTrafficTabX, kTrafficTabY));
    steps.push_back(Tap(kTimeTabX, kTimeTabY));
    const ProcessResult run = RunWithSamples(work.path(), Events(steps));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<InfoCommand> commands = InfoCommands(Lines(run.out));
    ASSERT_EQ(commands.size(), 3u) << run.out;
    EXPECT_EQ(commands[0].name, "GET_GATE_INFO");
    EXPECT_EQ(commands[1].name, "GET_TRAFFIC_INFO");
    EXPECT_EQ(commands[2].name, "GET_TIME_INFO");
    // The sample files hold two gates, one traffic entry and a first and a last train.
    EXPECT_EQ(commands[0].served.size(), 2u);
    EXPECT_EQ(commands[1].served.size(), 1u);
    EXPECT_EQ(commands[2].served.size(), 2u);
    ExpectServedAsTheToolAnswers(commands, "1");
}

TEST(StationInfoProcessTest, ExpressTablesFollowTheChosenDirection) {
    TempFolder work;
    std::vector<std::string> steps = OpenInfo({"당", "산"});
    steps.push_back(Tap(kExpressTabX, kExpressTabY));
    for (int i = 0; i < 3; ++i) steps.push_back(Tap(kDirectionX, kDirectionY));
    const ProcessResult run = RunWithSamples(work.path(), Events(steps));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<InfoCommand> commands = InfoCommands(Lines(run.out));
    int express = 0;
    int with_tables = 0;
    for (const InfoCommand& c : commands) {
        if (c.name != "EXPRESS_TIMEINFO") continue;
        ++express;
        with_tables += c.answer.empty() ? 0 : 1;
    }
    // Four directions, of which the two on line 9 have express tables.
    EXPECT_EQ(express, 4) << run.out;
    EXPECT_EQ(with_tables, 2) << run.out;
    ExpectServedAsTheToolAnswers(commands, "9");
}

}  // namespace
