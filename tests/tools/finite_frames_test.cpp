// Finite frames of natives on the data that makes their work cheapest, played by lumiq-play and by
// the program (Subway --headless) under the default work bound of a host call: each repeats one
// native call many times in one frame, and each costs a small part of what a runaway nest of
// plain actions costs before the work bound stops it. The work bound counts the interpreter's
// actions and nothing a native does, so such a frame runs to its end and traces its last line; a
// bound that charged the natives by a weight fixed up front cut these frames short, though each
// call does far less work than its weight said.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "program/program_fixtures.h"
#include "script_compiler.h"
#include "support/swf_writer.h"

namespace {

using program_test::TempFolder;

const std::string kPlay = std::string(LUMIQ_BINARY_DIR) + "/tools/lumiq-play/lumiq-play";

// `s`: a text of 1 MB of "x" (doubled up to its size).
constexpr char kMegabyte[] = "var s = \"x\"; while (s.length < 1048576) s = s + s;";
// `s`: a text of 256 KB, for the loops that copy their text: the program's heap of 10 MB holds
// their copies without collecting at every one.
constexpr char kQuarterMegabyte[] = "var s = \"x\"; while (s.length < 262144) s = s + s;";
// `b`: a bitmap the draws draw into.
constexpr char kBitmap[] = "var b = new flash.display.BitmapData(100, 100, true, 0);";
// `t`: a field of 128 K characters.
constexpr char kField[] =
    "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t; var s = \"x\";"
    "while (s.length < 131072) s = s + s; t.text = s;";
// `a`: an array of 16,384 numbers in order.
constexpr char kSorted[] = "var a = []; for (var i = 0; i < 16384; i++) a.push(i);";

struct Frame {
    const char* name;
    std::string setup;  // runs once, before the loop
    const char* body;   // the call repeated
    int times;          // how many times
    // Played by the program too. A shared object's flush in the program writes the program's
    // store, which has limits of its own: it is played by lumiq-play only.
    bool in_the_program = true;
};

// The frames: each body's call on its cheapest data, repeated `times` times: more times than a
// bound that weighed the call by its data let run before it stopped the frame (from 1.2 times for
// the dearest, whose frames take some seconds in a sanitizer build, to 10 times), so that such a
// bound fails every row.
std::vector<Frame> Frames() {
    return {
        {"DrawOf3000EmptyChildren",
         std::string(kBitmap) + "var m = _root.createEmptyMovieClip(\"m\", 1); m._visible = false;"
                                "for (var i = 0; i < 3000; i++) m.createEmptyMovieClip(\"c\" + i, i + 1);",
         "b.draw(m);", 5500},
        {"ParseXmlOfATextBeginningWithAnEndTag",
         std::string("var s = \"</a>\"; while (s.length < 1048576) s = s + s; var x = new XML();"), "x.parseXML(s);",
         20000},
        {"ParseXmlOfAnUnterminatedComment", std::string(kMegabyte) + "s = \"<!--\" + s; var x = new XML();",
         "x.parseXML(s);", 20000},
        {"PrefixAndLocalNameOfANameWhoseColonIsFirst",
         std::string(kQuarterMegabyte) + "var e = new XML().createElement(\":\" + s); var v;",
         "v = e.prefix; v = e.localName;", 100000},
        {"PrefixAndLocalNameOfANameWithoutAColon",
         std::string(kQuarterMegabyte) + "var e = new XML().createElement(s); var v;", "v = e.prefix; v = e.localName;",
         100000},
        {"ConcatSliceAndSubstringOf256K", std::string(kQuarterMegabyte) + "var v;",
         "v = s.concat(); v = s.slice(0); v = s.substring(0);", 36000},
        {"JoinAndToStringOfTwo128KTexts", "var h = \"x\"; while (h.length < 131072) h = h + h; var a = [h, h]; var v;",
         "v = a.join(\"\"); v = a.toString();", 40000},
        {"SpliceOfNothingAt16000Of16384Elements", kSorted, "a.splice(16000, 0);", 200000},
        {"ReverseOf16384Elements", kSorted, "a.reverse();", 84000},
        {"SortOnOfASortedArray", "var a = []; for (var i = 0; i < 16384; i++) a.push({k: i});", "a.sortOn(\"k\");", 36},
        {"ReplaceTextOfNothingIn128K", kField, "t.replaceText(0, 0, \"\");", 200000},
        {"TextSetAgainToTheSameText", kField, "t.text = s;", 2300},
        {"HtmlTextSetAgainToTheSameText", kField + std::string("t.html = true; t.htmlText = s;"), "t.htmlText = s;",
         1600},
        {"TextSetToNewHangulText",
         "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t; var k = \"\\uAC00\\uB098\";"
         "while (k.length < 1024) k = k + k; var n = 0;",
         "t.text = k + (n++);", 245000},
        {"TextSetToNewAsciiText",
         "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t; var k = \"ab\";"
         "while (k.length < 1024) k = k + k; var n = 0;",
         "t.text = k + (n++);", 350000},
        {"DecodeOfAmpersands", "var lv = new LoadVars(); var d = \"&\"; while (d.length < 65536) d = d + d;",
         "lv.decode(d);", 1800},
        {"DecodeOfEmptyPairs", "var lv = new LoadVars(); var d = \"=&\"; while (d.length < 65536) d = d + d;",
         "lv.decode(d);", 3400},
        {"FlushOfUnchangedData",
         "var so = SharedObject.getLocal(\"frames\"); for (var i = 0; i < 100; i++) so.data[\"k\" + i] = i;"
         "so.flush();",
         "so.flush();", 108000, false},
        {"NoiseWithoutChannels", kBitmap, "b.noise(1, 0, 255, 0);", 41000},
        {"NoiseOfOneValue", kBitmap, "b.noise(1, 7, 7);", 17400},
        {"NoiseInGrey", kBitmap, "b.noise(1, 0, 255, 7, true);", 24000},
        {"EscapeXmlOfTextWithNothingToEscape", kMegabyte, "var v = flash.external.ExternalInterface._escapeXML(s);",
         930},
    };
}

// Calls of the body in one run of the function the frame calls: each run keeps within its own
// budget of actions, however many times the frame calls it.
constexpr int kCallsPerRun = 100;

// The frame's script: the set-up, the call repeated `times` times, then the marker.
std::string Source(const Frame& f) {
    return f.setup + "\nfunction repeat(calls) { for (var call = 0; call < calls; call++) { " + f.body +
           " } }\nfor (var run = 0; run < " + std::to_string(f.times / kCallsPerRun) + "; run++) repeat(" +
           std::to_string(kCallsPerRun) + ");\nrepeat(" + std::to_string(f.times % kCallsPerRun) +
           ");\ntrace(\"finished\");\n";
}

// A movie of one frame running `source`, written into `folder`.
std::filesystem::path WriteMovie(const std::filesystem::path& folder, const std::string& name,
                                 const std::string& source) {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame = {0, 240 * 20, 0, 320 * 20};
    h.frame_count = 1;
    fixture::SwfWriter w(h);
    const ascript::CompileResult script = ascript::compile_script(source, name + ".as");
    EXPECT_TRUE(script.ok) << script.error.text();
    w.do_action(script.code).show_frame();
    w.end();
    const std::vector<uint8_t> bytes = w.finish();
    const std::filesystem::path file = folder / (name + ".swf");
    program_test::WriteFile(file, std::string(bytes.begin(), bytes.end()));
    return file;
}

enum class Program { LumiqPlay, Subway };

struct Param {
    Frame frame;
    Program program;
};

void PrintTo(const Param& p, std::ostream* os) { *os << p.frame.name; }

std::vector<Param> Params() {
    std::vector<Param> all;
    for (const Frame& f : Frames()) {
        all.push_back({f, Program::LumiqPlay});
        if (f.in_the_program) all.push_back({f, Program::Subway});
    }
    return all;
}

class FiniteFrameTest : public ::testing::TestWithParam<Param> {};

// The frame runs to its end under the default work bound of each program: its marker is traced,
// and nothing stopped it. The CPU-time net is off: where it falls follows the machine's speed and
// load, which no verdict here may depend on (what such work costs under the net is measured by
// bench_host_call_bound).
TEST_P(FiniteFrameTest, RunsToItsEndUnderTheDefaultBound) {
    const Param& p = GetParam();
    TempFolder work;
    const std::filesystem::path movie = WriteMovie(work.path(), p.frame.name, Source(p.frame));
    program_test::ProcessResult r;
    if (p.program == Program::LumiqPlay) {
        r = program_test::RunProcess(kPlay, {movie.string(), "--cpu-limit", "0"}, {"ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(program_test::Lines(r.out), std::vector<std::string>{"finished"}) << r.err;
    } else {
        r = program_test::RunProcess(
            SUBWAY_PROGRAM,
            program_test::HeadlessArguments(work.path(), movie, work.path() / "data", {"--cpu-limit", "0"}),
            {"ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(program_test::Traced(program_test::Lines(r.out), "<Trace> "), std::vector<std::string>{"finished"})
            << r.err;
    }
    EXPECT_EQ(r.err.find("stopped"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Frames, FiniteFrameTest, ::testing::ValuesIn(Params()),
                         [](const ::testing::TestParamInfo<Param>& row) {
                             return std::string(row.param.frame.name) +
                                    (row.param.program == Program::LumiqPlay ? "_LumiqPlay" : "_Subway");
                         });

}  // namespace
