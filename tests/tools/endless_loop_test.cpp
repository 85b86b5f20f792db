// Content that repeats one long operation for ever, played by lumiq-play and by the program
// (Subway --headless): the host call's work bound counts the interpreter's actions only, and the
// CPU-time net stops everything else, so the loop stops there (-19) under a net of a millisecond,
// each program says so, the program's registry stays whole and its data folder within the store's
// bound. Finite work of long operations runs to its end under the default limits. The rows
// themselves are shared with the bound's benchmark (tests/support/endless_loops.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "childwait/child_wait.h"
#include "platform/registry_sqlite.h"
#include "support/endless_loops.h"
#include "program/program_fixtures.h"
#include "contentwriter/definition_tags.h"
#include "script_compiler.h"
#include "support/shape_writer.h"
#include "support/swf_writer.h"

namespace {

using endless_loops::kLongField;
using endless_loops::LoopCase;
using program_test::Background;
using program_test::ReadFile;
using program_test::TempFolder;
using program_test::WriteFile;

const std::string kPlay = std::string(LUMIQ_BINARY_DIR) + "/tools/lumiq-play/lumiq-play";
// A loop that never meets the budget would run for ever: the run is ended once the program has
// used this much CPU time, far above what the slowest sound row takes under the sanitizers.
constexpr uint32_t kRunCpuLimitMs = 300000;
// Both programs write traces (and the program its log) on standard output: less than this before
// the loop stops.
constexpr std::uintmax_t kMostOutputBytes = 3u << 20;
// The store a content folder may keep in its data folder (the README's bound).
constexpr std::uintmax_t kMostDataFiles = 128;
constexpr std::uintmax_t kMostDataBytes = 1u << 20;

enum class Program { LumiqPlay, Subway };

struct Param {
    LoopCase loop;
    Program program;
};

// The case's name in test reports (instead of the record's bytes).
void PrintTo(const Param& p, std::ostream* os) { *os << p.loop.name; }

std::vector<Param> Params() {
    std::vector<Param> all;
    for (const LoopCase& c : endless_loops::Cases()) {
        all.push_back({c, Program::LumiqPlay});
        all.push_back({c, Program::Subway});
    }
    return all;
}

// The actions of `source`, compiled as the file `file`.
std::vector<uint8_t> Compiled(const std::string& source, const std::string& file) {
    const ascript::CompileResult script = ascript::compile_script(source, file);
    EXPECT_TRUE(script.ok) << script.error.text();
    return script.code;
}

// The header of the movies here: 480 x 640, version 8.
fixture::SwfHeader MovieHeader(uint16_t frames) {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame = {0, 480 * 20, 0, 640 * 20};
    h.frame_count = frames;
    return h;
}

// The movie `w` ended and written into `folder` as `name`.swf.
std::filesystem::path WriteSwf(const std::filesystem::path& folder, const std::string& name, fixture::SwfWriter& w) {
    w.end();
    const std::vector<uint8_t> bytes = w.finish();
    const std::filesystem::path file = folder / (name + ".swf");
    WriteFile(file, std::string(bytes.begin(), bytes.end()));
    return file;
}

// A movie in `folder` named `name`.swf that runs `source` on its first frame (and, when given,
// `second` on a second one).
std::filesystem::path WriteMovie(const std::filesystem::path& folder, const std::string& name,
                                 const std::string& source, const char* second = nullptr,
                                 const std::vector<uint8_t>& tags = {}) {
    fixture::SwfWriter w(MovieHeader(second != nullptr ? 2 : 1));
    w.raw(tags).do_action(Compiled(source, name + ".as")).show_frame();
    if (second != nullptr) w.do_action(Compiled(second, name + "-2.as")).show_frame();
    return WriteSwf(folder, name, w);
}

constexpr int kStillRunning = -2;

// Runs `program` until it ends, or until it has used kRunCpuLimitMs of CPU time or stands blocked
// (it is then killed): its exit status, -1 when it did not exit, kStillRunning when it was killed.
int RunToTheEnd(const std::string& program, const std::vector<std::string>& arguments, const std::filesystem::path& out,
                const std::filesystem::path& err) {
    const pid_t pid =
        program_test::Spawn(program, arguments, {"ASAN_OPTIONS=detect_leaks=0"}, out.string(), err.string());
    if (pid <= 0) return -1;
    const child_wait::ChildEnd end = child_wait::WaitForChild(pid, kRunCpuLimitMs);
    if (end.ended) return WIFEXITED(end.raw) ? WEXITSTATUS(end.raw) : -1;
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return kStillRunning;
}

// The lines of `text` that hold `word`.
size_t LinesWith(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (const std::string& line : program_test::Lines(text)) n += line.find(word) != std::string::npos ? 1 : 0;
    return n;
}

struct Ended {
    int status;
    std::string out;
    std::string err;
};

// Plays `content` in `program` with `options` until it ends or is given up on (RunToTheEnd); its
// files in `folder`.
Ended Play(Program program, const std::filesystem::path& folder, const std::filesystem::path& content,
           const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {content.string()};
    if (program == Program::LumiqPlay) {
        arguments.insert(arguments.end(), options.begin(), options.end());
    } else {
        arguments = program_test::HeadlessArguments(folder, content, folder / "data", options);
    }
    const std::filesystem::path out = folder / "out";
    const std::filesystem::path err = folder / "err";
    const int status = RunToTheEnd(program == Program::LumiqPlay ? kPlay : SUBWAY_PROGRAM, arguments, out, err);
    return {status, ReadFile(out), ReadFile(err)};
}

// lumiq-play ends with status 2 and the reason; the program closes and says why in one line.
void ExpectStoppedAtTheActionLimit(Program program, const Ended& r) {
    if (program == Program::LumiqPlay) {
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("reason -19 "), std::string::npos) << r.err;
        return;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> lines = program_test::Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find("stopped: a script ran past the action limit (error -19)"), std::string::npos) << lines[0];
}

class EndlessLoopTest : public ::testing::TestWithParam<Param> {
protected:
    // The case's content: its set-up, then its body in while (true) (or in the function that
    // while (true) calls), on the first frame.
    std::filesystem::path WriteContent(const LoopCase& c) {
        // The files the loops read from the content's folder.
        WriteFile(work.path() / "a.png", endless_loops::SmallPng());
        WriteFile(work.path() / "vars.txt", endless_loops::kVarsText);
        return WriteMovie(work.path(), c.name, endless_loops::LoopSource(c), c.called_frame, c.tags);
    }

    TempFolder work;
};

TEST_P(EndlessLoopTest, StopsAtTheCpuTimeNet) {
    const Param& p = GetParam();
    const std::filesystem::path content = WriteContent(p.loop);
    // Under a net of a millisecond and the bound as high as it goes: natives and host commands
    // count nothing toward the bound, so the net stops every row, a nest of plain actions too.
    const Ended r = Play(p.program, work.path(), content, {"--cpu-limit", "1", "--work-limit", "4294967295"});
    ASSERT_NE(r.status, kStillRunning) << "still running";
    EXPECT_LT(r.out.size(), kMostOutputBytes);
    ExpectStoppedAtTheActionLimit(p.program, r);
    if (p.program == Program::LumiqPlay) return;
    // The registry it wrote opens and takes writes, and the content's store kept within its bound.
    const std::filesystem::path data = work.path() / "data";
    if (std::filesystem::exists(data / "registry.sqlite")) {
        std::string error;
        const std::unique_ptr<platform::SqliteRegistryStore> store =
            platform::SqliteRegistryStore::open(data / "registry.sqlite", &error);
        ASSERT_NE(store, nullptr) << error;
        EXPECT_EQ(store->problem(), "");
    }
    std::uintmax_t files = 0;
    std::uintmax_t bytes = 0;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(data)) {
        if (e.path().extension() != ".dat") continue;
        files += 1;
        bytes += e.file_size();
    }
    EXPECT_LE(files, kMostDataFiles);
    EXPECT_LE(bytes, kMostDataBytes);
}

INSTANTIATE_TEST_SUITE_P(Loops, EndlessLoopTest, ::testing::ValuesIn(Params()),
                         [](const ::testing::TestParamInfo<Param>& row) {
                             return row.param.loop.name +
                                    (row.param.program == Program::LumiqPlay ? "_LumiqPlay" : "_Subway");
                         });

// A bounded loop of one long operation on data of its cheapest shape runs to its end under the
// engine's own limits: the bound counts the loop's actions, not the operation's work, and the
// work is far under the net.
TEST(BoundedLoopOfLongOperations, RunsToItsEndUnderTheEnginesOwnLimits) {
    struct Case {
        const char* name;
        std::string setup;
        const char* body;
        int times;
    };
    const std::string field = kLongField + "var tf = new TextFormat(\"_sans\", 12);";
    const Case cases[] = {
        // 65,536 one-character strings per pass.
        {"SplitIntoCharacters", "var s = \"ab\"; while (s.length < 60000) s = s + s;", "s.split(\"\");", 10},
        // Copies that step through the text by character.
        {"Substr", "var s = \"ab\"; while (s.length < 60000) s = s + s;", "s.substr(1);", 100},
        {"ToUpperCase", "var s = \"ab\"; while (s.length < 60000) s = s + s;", "s.toUpperCase();", 100},
        // About 20,000 calls of the compare function per sort.
        {"SortWithACompareFunction",
         "var a = []; for (var i = 0; i < 2000; i++) a.push((i * 7919) % 2011); var by = function(x, y) {};",
         "a.sort(by);", 5},
        {"SetTextFormat", field, "t.setTextFormat(tf);", 100},
        {"GetTextFormat", field, "t.getTextFormat();", 100},
        {"ReplaceText", field, "t.replaceText(0, 1, \"y\");", 100},
        // One character formatted lays its whole paragraph out again when the width is asked.
        {"RelayoutOfAFormattedField", field, "t.setTextFormat(0, 1, tf); var w = t.textWidth;", 10},
        {"GetTextExtent", "var tf = new TextFormat(\"_sans\", 12); var s = \"x\"; while (s.length < 100000) s = s + s;",
         "tf.getTextExtent(s);", 10},
    };
    TempFolder work;
    for (const Case& c : cases) {
        const std::string source = c.setup + "\nfor (var n = 0; n < " + std::to_string(c.times) + "; n++) { " + c.body +
                                   " }\ntrace(\"done\");\n";
        const std::filesystem::path movie = WriteMovie(work.path(), c.name, source);
        const program_test::ProcessResult r =
            program_test::RunProcess(kPlay, {movie.string()}, {"ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_NE(r.out.find("done"), std::string::npos) << c.name;
    }
}

// A movie of two frames, each running `first` and `second`, played by lumiq-play for `frames`
// frames (it loops) with `options`.
program_test::ProcessResult PlayTwoFrames(const std::filesystem::path& folder, const std::string& name,
                                          const std::string& first, const std::string& second, int frames,
                                          std::vector<std::string> options) {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame_count = 2;
    h.frame = {0, 240 * 20, 0, 320 * 20};
    fixture::SwfWriter w(h);
    for (const std::string& source : {first, second}) {
        const ascript::CompileResult script = ascript::compile_script(source, name + ".as");
        EXPECT_TRUE(script.ok) << script.error.text();
        w.do_action(script.code).show_frame();
    }
    w.end();
    const std::vector<uint8_t> bytes = w.finish();
    const std::filesystem::path file = folder / (name + ".swf");
    WriteFile(file, std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> arguments = {file.string(), "--frames", std::to_string(frames)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return program_test::RunProcess(kPlay, arguments, {"ASAN_OPTIONS=detect_leaks=0"});
}

// Every step starts with the whole work bound, whatever the steps before it spent: a frame that
// spends most of it plays again and again, while the same work twice in one step stops there.
TEST(HostCallWorkBound, IsGivenWholeToEveryStep) {
    // About 10 actions a round, three of which look a name up (three units more each): about 1.9
    // million units, under the bound of 3,000,000 once, over it twice.
    const std::string spin = "for (var i = 0; i < 100000; i++) {} trace(\"spun\");";
    struct Case {
        const char* name;
        std::string first;
        int frames;
        int status;
        size_t spins;
    };
    const Case cases[] = {
        {"OncePerStep", spin, 8, 0, 4},
        {"TwiceInOneStep", spin + spin, 2, 2, 1},
    };
    TempFolder work;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const program_test::ProcessResult r =
            PlayTwoFrames(work.path(), c.name, c.first, "", c.frames, {"--work-limit", "3000000", "--cpu-limit", "0"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(LinesWith(r.out, "spun"), c.spins);
    }
}

// Two frames that send the playhead to each other queue each other's actions for ever, each entry
// a few actions: the bound ends the drain, which stops the player (-19) rather than ending the
// step as if the queues were done.
TEST(HostCallWorkBound, StopsADrainThatNeverEnds) {
    TempFolder work;
    const program_test::ProcessResult r =
        PlayTwoFrames(work.path(), "GoToEachOther", "gotoAndStop(2);", "gotoAndStop(1);", 4,
                      {"--work-limit", "100000", "--cpu-limit", "0"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("reason -19 "), std::string::npos) << r.err;
}

// Reading the text of a large field counts nothing toward the work bound, which is set as high
// as it goes: the host call's CPU time alone stops the loop, in both programs, long before the
// run's budget of actions would.
TEST(HostCallCpuTime, StopsALoopOfNativeWork) {
    const std::string source = kLongField +
                               "\nvar rounds = 0; var x;\nwhile (true) { x = t.text; if (++rounds % 1000 == 0) "
                               "trace(\"round \" + rounds); }\n";
    for (const Program program : {Program::LumiqPlay, Program::Subway}) {
        TempFolder work;
        const std::filesystem::path content = WriteMovie(work.path(), "ReadTheTextOfALargeField", source);
        const Ended r = Play(program, work.path(), content,
                             program == Program::LumiqPlay
                                 ? std::vector<std::string>{"--cpu-limit", "100", "--work-limit", "4294967295"}
                                 : std::vector<std::string>{"--cpu-limit", "100"});
        ASSERT_NE(r.status, kStillRunning) << "still running";
        ExpectStoppedAtTheActionLimit(program, r);
        // The run's budget allows some 300,000 rounds.
        EXPECT_LT(LinesWith(r.out, "round ") * 1000, 100000u);
    }
}

// A movie of two frames: the first shows a sprite named "m" (holding `shape` when given) and runs
// `setup`, the second traces "calling", runs `call` and traces "returned". Each frame is a host
// call of its own, with CPU time of its own.
std::filesystem::path WriteCallMovie(const std::filesystem::path& folder, const std::string& name,
                                     const std::string& setup, const std::string& call,
                                     const fixture::ShapeWriter* shape) {
    fixture::SwfWriter w(MovieHeader(2));
    fixture::TagWriter sprite(w.version());
    if (shape != nullptr) {
        w.tag(swfout::TAG_DEFINE_SHAPE3, shape->define_shape3(1, {0, 2880 * 20, 0, 2880 * 20}));
        fixture::PlaceObject2 inner;
        inner.character = 1;
        sprite.place_object2(inner);
    }
    sprite.show_frame().end();
    w.define_sprite(2, 1, sprite);
    fixture::PlaceObject2 outer;
    outer.character = 2;
    outer.name = "m";
    w.place_object2(outer);
    w.do_action(Compiled(setup, name + ".as")).show_frame();
    w.do_action(Compiled("trace(\"calling\"); " + call + " trace(\"returned\");", name + "-2.as")).show_frame();
    return WriteSwf(folder, name, w);
}

// One native call that would hold the player for minutes, its cost growing with its data: it
// looks at the host call's stop while it runs, so the CPU-time net ends it within the call (-19)
// and nothing after it runs, in both programs. lumiq-play's work bound is set as high as it goes,
// so that the net alone decides.
TEST(OneLongNativeCall, StopsAtTheCpuTimeNetWithinTheCall) {
    // 50,000 edges from the top of a 2,880-pixel height to its bottom, side by side: the
    // rasterizer steps every one of them on every sub-row of the height.
    fixture::ShapeWriter spikes;
    spikes.solid({255, 0, 0, 255}).select(0, 1, 0, 0, 0);
    for (int32_t i = 1; i <= 50000; ++i) spikes.line_to(i, (i & 1) != 0 ? 2880 * 20 : 0);
    spikes.line_to(0, 0);
    struct Case {
        const char* name;
        std::string setup;
        const char* call;
        const fixture::ShapeWriter* shape;
        // The program's heap (10 MB) holds the case's data.
        bool in_the_program;
    };
    // `a` holds 16,384 references to one array of 16,384 numbers: each comparison of the sort
    // turns two of them into text.
    const std::string arrays =
        "var inner = []; for (var i = 0; i < 16384; i++) inner.push(i * 7);"
        "var a = []; for (var i = 0; i < 16384; i++) a.push(inner);";
    const std::string fields =
        "var inner = []; for (var i = 0; i < 16384; i++) inner.push(i * 7);"
        "var a = []; for (var i = 0; i < 8192; i++) a.push({k: inner});";
    // A bitmap one pixel wide, so that all the work is the edges'.
    const std::string column = "m._visible = false; var b = new flash.display.BitmapData(1, 2880, true, 0);";
    const Case cases[] = {
        {"SortOfArraysAsText", arrays, "a.sort();", nullptr, true},
        {"SortOnAFieldHoldingArrays", fields, "a.sortOn(\"k\");", nullptr, true},
        // The scan's records of 50,000 edges active at once outgrow the program's heap.
        // Plain actions first, so that the clock's looks are far apart when the draw starts: only
        // the draw's own steps bring the next one.
        {"DrawOfManyFullHeightEdges", column, "for (var i = 0; i < 20000; i++) {} b.draw(m);", &spikes, false},
    };
    for (const Case& c : cases) {
        for (const Program program : {Program::LumiqPlay, Program::Subway}) {
            if (program == Program::Subway && !c.in_the_program) continue;
            SCOPED_TRACE(std::string(c.name) + (program == Program::LumiqPlay ? " in lumiq-play" : " in Subway"));
            TempFolder work;
            const std::filesystem::path content = WriteCallMovie(work.path(), c.name, c.setup, c.call, c.shape);
            const Ended r =
                Play(program, work.path(), content,
                     program == Program::LumiqPlay
                         ? std::vector<std::string>{"--frames", "2", "--cpu-limit", "300", "--work-limit", "4294967295"}
                         : std::vector<std::string>{"--cpu-limit", "300"});
            ASSERT_NE(r.status, kStillRunning) << "still running";
            ExpectStoppedAtTheActionLimit(program, r);
            EXPECT_EQ(LinesWith(r.out, "calling"), 1u) << r.out;
            EXPECT_EQ(LinesWith(r.out, "returned"), 0u) << r.out;
        }
    }
}

// Finite work whose every run stays inside its own action budget, but whose host call does more
// than a few run budgets' worth (calls of small functions, a loop over text, clips that each loop
// once, long loops called a few times, sorts with a compare function): it runs to its end with the
// engine's own bound, in each program that plays it, and traces its answer. The bound stops only
// runaways.
TEST(FiniteNests, RunToTheirEndUnderTheEnginesOwnBound) {
    for (const endless_loops::FiniteNest& n : endless_loops::FiniteNests()) {
        for (const Program program : {Program::LumiqPlay, Program::Subway}) {
            if (program == Program::Subway && !n.in_the_program) continue;
            if (program == Program::LumiqPlay && !n.in_lumiq_play) continue;
            SCOPED_TRACE(n.name + (program == Program::LumiqPlay ? " in lumiq-play" : " in Subway"));
            TempFolder work;
            const std::filesystem::path content = WriteMovie(work.path(), n.name, n.source, nullptr, n.tags);
            const Ended r =
                Play(program, work.path(), content,
                     program == Program::LumiqPlay
                         ? std::vector<std::string>{"--cpu-limit", "0", "--frames", std::to_string(n.frames)}
                         : std::vector<std::string>{"--cpu-limit", "0"});
            ASSERT_NE(r.status, kStillRunning) << "still running";
            EXPECT_EQ(r.status, 0) << r.err;
            std::vector<std::string> traces;
            for (const std::string& line : program_test::Lines(r.out)) {
                if (program == Program::LumiqPlay) {
                    traces.push_back(line);
                } else if (line.rfind("<Trace> ", 0) == 0) {
                    traces.push_back(line.substr(8));
                }
            }
            EXPECT_EQ(traces, n.answer);
        }
    }
}

}  // namespace
