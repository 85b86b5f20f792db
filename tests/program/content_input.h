// Scripted input for the headless program at the VGA content's own layout
// (content/tramwise.movie): the points of its controls, the events of the conformance input
// format that tap them or type, a run of the program on them, and the commands of its trace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contentwriter/swf_writer.h"
#include "program_fixtures.h"
#include "script_compiler.h"

namespace program_test {

constexpr int kCapitalAreaX = 240, kCapitalAreaY = 530;       // city choice: the fifth city
constexpr int kRowX = 100, kFirstRowY = 232, kRowStep = 56;   // station entry: result rows
constexpr int kQueryFieldX = 100, kQueryFieldY = 100;         // station entry: the query field
constexpr int kRouteButtonX = 240, kRouteButtonY = 600;       // station entry: "경로 검색"
constexpr int kRecentButtonX = 60, kRecentButtonY = 32;       // station entry: "최근"
constexpr int kAlarmButtonX = 420, kAlarmButtonY = 105;       // route result: "도착 알람"
constexpr int kRouteModeX = 396, kRouteModeY = 33;            // route result: the search mode
constexpr int kAlarmConfirmX = 394, kAlarmConfirmY = 602;     // arrival alarm: "알람 설정"
constexpr int kSettingsButtonX = 420, kSettingsButtonY = 33;  // city choice: "설정"
constexpr int kRotationValueX = 354, kRotationValueY = 286;   // settings: the rotation switch
constexpr int kInfoButtonX = 420, kInfoButtonY = 33;          // station entry: "역 정보"
constexpr int kTrafficTabX = 354, kTrafficTabY = 106;         // station information: traffic
constexpr int kTimeTabX = 86, kTimeTabY = 602;                // station information: timetables
constexpr int kExpressTabX = 394, kExpressTabY = 602;         // station information: express trains
constexpr int kDirectionX = 60, kDirectionY = 33;             // station information: next direction

// A press and release at the point, then a Wait.
inline std::string Tap(int x, int y) {
    const std::string pos = "\"pos\": [" + std::to_string(x) + ", " + std::to_string(y) + "]";
    return "{\"type\": \"MouseDown\", " + pos + "}, {\"type\": \"MouseUp\", " + pos + "}, {\"type\": \"Wait\"}";
}

// A press and release at the point with no Wait after it: what comes next arrives at once.
inline std::string TapNoWait(int x, int y) {
    const std::string pos = "\"pos\": [" + std::to_string(x) + ", " + std::to_string(y) + "]";
    return "{\"type\": \"MouseDown\", " + pos + "}, {\"type\": \"MouseUp\", " + pos + "}";
}

// A soft key (F1 left, F2 right) pressed, then a Wait.
inline std::string SoftKey(const std::string& key) {
    return "{\"type\": \"KeyDown\", \"key\": \"" + key + "\"}, {\"type\": \"Wait\"}";
}

// The station entry's slot being chosen filled by typing the station's whole name and "경로 검색"
// (with both slots filled, that asks for the route).
inline std::string TakeTypedStation(const std::string& name) {
    return Tap(kQueryFieldX, kQueryFieldY) + ", " + "{\"type\": \"TextInput\", \"codepoint\": \"" + name +
           "\"}, {\"type\": \"Wait\"}, " + Tap(kRouteButtonX, kRouteButtonY);
}

// The characters typed one by one, then a Wait.
inline std::string Type(const std::vector<std::string>& characters) {
    std::string json;
    for (const std::string& c : characters) json += "{\"type\": \"TextInput\", \"codepoint\": \"" + c + "\"}, ";
    return json + "{\"type\": \"Wait\"}";
}

// The steps as one event list.
inline std::string Events(const std::vector<std::string>& steps) {
    std::string json = "[";
    for (std::size_t i = 0; i < steps.size(); ++i) json += (i ? ",\n " : "") + steps[i];
    return json + "]";
}

// Runs the headless program on the built content (VGA unless named) with `events`, written to
// `work`; its screenshots go to work/shots (emptied first). With `dataDir` the registry lives there;
// `more` are further options of the program.
inline ProcessResult RunHeadlessProgram(const std::filesystem::path& work, const std::string& events,
                                        const std::filesystem::path& dataDir = {},
                                        const std::string& content = "V_Tramwise.kpx",
                                        const std::vector<std::string>& more = {}) {
    WriteFile(work / "events.json", events);
    std::filesystem::remove_all(work / "shots");
    std::vector<std::string> arguments = {"--headless",
                                          "--content",
                                          (kBuiltProgramFolder / content).string(),
                                          "--input",
                                          (work / "events.json").string(),
                                          "--screenshots",
                                          (work / "shots").string()};
    if (!dataDir.empty()) {
        arguments.push_back("--data-dir");
        arguments.push_back(dataDir.string());
    }
    arguments.insert(arguments.end(), more.begin(), more.end());
    NetOffUnlessSet(&arguments);
    return RunProcess(SUBWAY_PROGRAM, arguments);
}

// Runs the headless program for one Wait on a one-frame version 8 movie whose frame runs the
// action block `actions` (written to work/movie.swf), with the data folder `dataDir` when given;
// `traced` holds the content's trace lines ("<Trace> ...") of its output.
struct MovieRun {
    ProcessResult run;
    std::vector<std::string> traced;
};
// Writes `file`: a version 8 movie of one frame that runs the action block `actions`.
inline void WriteActionMovie(const std::filesystem::path& file, const std::vector<uint8_t>& actions) {
    swfout::SwfHeader h;
    h.version = 8;
    swfout::SwfWriter w(h);
    w.do_action(actions).show_frame().end();
    const std::vector<uint8_t> movie = w.finish();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
}

// Writes work/movie.swf: a version 8 movie of one frame that runs `script`.
inline void WriteScriptMovie(const std::filesystem::path& work, const std::string& script) {
    const ascript::CompileResult code = ascript::compile_script(script, "movie.as");
    EXPECT_TRUE(code.ok) << code.error.text();
    WriteActionMovie(work / "movie.swf", code.code);
}

// Plays `script`, a version 8 movie of one frame, in `Subway --headless` for `waits` waits of 400 ms
// with the data folder `data`; the content's trace lines (without "<Trace> ").
inline std::vector<std::string> PlayScriptMovie(const std::filesystem::path& work, const std::filesystem::path& data,
                                                const std::string& script, int waits) {
    WriteScriptMovie(work, script);
    const ProcessResult run =
        RunHeadlessProgram(work, Events(std::vector<std::string>(static_cast<size_t>(waits), "{\"type\": \"Wait\"}")),
                           data, (work / "movie.swf").string(), {"--wait-ms", "400"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> traced;
    for (const std::string& line : Lines(run.out)) {
        if (line.rfind("<Trace> ", 0) == 0) traced.push_back(line.substr(8));
    }
    return traced;
}

inline MovieRun RunHeadlessActions(const std::filesystem::path& work, const std::vector<uint8_t>& actions,
                                   const std::filesystem::path& dataDir = {}) {
    WriteActionMovie(work / "movie.swf", actions);
    MovieRun r;
    r.run = RunHeadlessProgram(work, Events({"{\"type\": \"Wait\"}"}), dataDir, (work / "movie.swf").string());
    for (const std::string& line : Lines(r.run.out)) {
        if (line.rfind("<Trace>", 0) == 0) r.traced.push_back(line);
    }
    return r;
}

// The fields of the last command `name` in the trace ("command: NAME(a^b^c)"), split at "^".
inline std::vector<std::string> LastCommand(const std::vector<std::string>& trace, const std::string& name) {
    const std::string prefix = "command: " + name + "(";
    std::vector<std::string> fields;
    for (const std::string& line : trace) {
        if (line.rfind(prefix, 0) != 0) continue;
        // The argument ends at the bracket before the answer (a station name may hold brackets).
        const std::size_t arrow = line.find(") -> ", prefix.size());
        const std::size_t close = arrow != std::string::npos ? arrow : line.rfind(')');
        const std::string argument = line.substr(prefix.size(), close - prefix.size());
        fields.clear();
        std::size_t begin = 0;
        for (;;) {
            const std::size_t end = argument.find('^', begin);
            fields.push_back(argument.substr(begin, end - begin));
            if (end == std::string::npos) break;
            begin = end + 1;
        }
    }
    return fields;
}

}  // namespace program_test
