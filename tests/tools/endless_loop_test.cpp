// Content that repeats one long operation for ever, played by lumiq-play and by the program
// (Subway --headless): each operation is charged to the host call's work bound by the data it
// walks, or by the disk work it asks of the host, so the loop stops there (-19) as a nest of loops
// of plain actions does, each program says so, the program's registry stays whole and its data
// folder within the store's bound. The CPU-time net is off in these runs (--cpu-limit 0): the
// charges alone must stop them, the same way on every machine; the net has tests of its own. The
// rows themselves are shared with the bound's benchmark (tests/support/endless_loops.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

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
// A loop that never meets the budget would run for minutes: the run is ended there.
constexpr int kRunLimitMs = 120000;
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

// Runs `program` until it ends or kRunLimitMs have passed (it is then killed): its exit status,
// -1 when it did not exit, kStillRunning when it was killed.
int RunToTheEnd(const std::string& program, const std::vector<std::string>& arguments, const std::filesystem::path& out,
                const std::filesystem::path& err) {
    const pid_t pid =
        program_test::Spawn(program, arguments, {"ASAN_OPTIONS=detect_leaks=0"}, out.string(), err.string());
    if (pid <= 0) return -1;
    for (int waited = 0; waited < kRunLimitMs; waited += 20) {
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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

// Plays `content` in `program` with `options` until it ends or kRunLimitMs have passed; its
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

TEST_P(EndlessLoopTest, StopsAtTheActionBudget) {
    const Param& p = GetParam();
    const std::filesystem::path content = WriteContent(p.loop);
    // Under a bound of the tests' size: the engine's own takes about two seconds of a release
    // build's CPU time, which the sanitizers would multiply.
    const Ended r =
        Play(p.program, work.path(), content, {"--cpu-limit", "0", "--work-limit", std::to_string(p.loop.work_limit)});
    ASSERT_NE(r.status, kStillRunning) << "still running";
    if (p.loop.most_rounds != 0 && (p.program == Program::Subway || !p.loop.rounds_in_the_program)) {
        EXPECT_LE(uint64_t{LinesWith(r.out, "round ")} * 100 * endless_loops::kTestWorkLimit,
                  uint64_t{p.loop.most_rounds} * p.loop.work_limit);
    }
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

// A bounded loop of one operation whose plain actions fit well inside a host call's work bound but
// whose work, as charged, does not: lumiq-play stops it (-19) before it finishes. What decides is
// the count of actions charged, not the time the work takes (the bound is set to one run budget of
// actions and the CPU-time net is off).
TEST(BoundedLoopOfLongOperations, StopsAtTheActionBudgetBeforeItEnds) {
    struct Case {
        const char* name;
        std::string setup;
        const char* body;
        int times;
    };
    const std::string field = kLongField + "var tf = new TextFormat(\"_sans\", 12);";
    const Case cases[] = {
        // 65,536 one-character strings per pass.
        {"SplitIntoCharacters", "var s = \"ab\"; while (s.length < 60000) s = s + s;", "s.split(\"\");", 1000},
        // Copies that step through the text by character.
        {"Substr", "var s = \"ab\"; while (s.length < 60000) s = s + s;", "s.substr(1);", 2500},
        {"ToUpperCase", "var s = \"ab\"; while (s.length < 60000) s = s + s;", "s.toUpperCase();", 2500},
        // About 20,000 calls of the compare function per sort, each of them charged.
        {"SortWithACompareFunction",
         "var a = []; for (var i = 0; i < 2000; i++) a.push((i * 7919) % 2011); var by = function(x, y) {};",
         "a.sort(by);", 100},
        {"SetTextFormat", field, "t.setTextFormat(tf);", 3000},
        {"GetTextFormat", field, "t.getTextFormat();", 3000},
        {"ReplaceText", field, "t.replaceText(0, 1, \"y\");", 3000},
        // One character formatted lays its whole paragraph out again when the width is asked.
        {"RelayoutOfAFormattedField", field, "t.setTextFormat(0, 1, tf); var w = t.textWidth;", 100},
        {"GetTextExtent", "var tf = new TextFormat(\"_sans\", 12); var s = \"x\"; while (s.length < 100000) s = s + s;",
         "tf.getTextExtent(s);", 100},
    };
    TempFolder work;
    for (const Case& c : cases) {
        const std::string source = c.setup + "\nfor (var n = 0; n < " + std::to_string(c.times) + "; n++) { " + c.body +
                                   " }\ntrace(\"done\");\n";
        const std::filesystem::path movie = WriteMovie(work.path(), c.name, source);
        const program_test::ProcessResult r = program_test::RunProcess(
            kPlay, {movie.string(), "--work-limit", "2097152", "--cpu-limit", "0"}, {"ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("reason -19 "), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out.find("done"), std::string::npos) << c.name;
    }
}

// A loop of one charged operation under a small work bound (--work-limit) stops after about the
// bound divided by what a round costs: the operation's charge and the loop's own actions. The
// rounds show the charge: an operation charged less runs many more rounds before the bound.
TEST(ChargedLoop, StopsAfterTheRoundsItsChargeAllows) {
    struct Case {
        const char* name;
        std::string setup;
        const char* body;
        bool in_a_function;
        const char* work_limit;
        // Rounds of the charge alone (the bound over the operation's charge), and the loop's own
        // actions at most take that down to `least`.
        size_t most;
        size_t least;
    };
    const std::string chain =
        "var o = {}; for (var i = 0; i < 4000; i++) { var p = {}; p.__proto__ = o; o = p; } var x;";
    const std::string text = "var s = \"x\"; while (s.length < 2048) s = s + s;";
    const Case cases[] = {
        // 4,000 links at three thirty-seconds of a charged action each: 375 charged actions' worth
        // a walk, 1,500 units of the bound (four a charged action), and a missing member is looked
        // for more than once (its getter, __resolve): about three walks a round.
        {"MissingMemberThroughALongPrototypeChain", chain, "x = o.missing;", false, "1000000", 667, 200},
        // 2,048 positions tried at 48 bytes' worth each: 384 charged actions' worth a search, 1,536
        // units, and a little more for the byte compared at each.
        {"StringIndexOfOnTwoKilobytes", text, "s.indexOf(\"y\");", false, "1536000", 1000, 500},
        // Each call is a run of its own: its charged work still counts toward the host call.
        {"StringIndexOfOnTwoKilobytesInAFunction", text, "s.indexOf(\"y\");", true, "1536000", 1000, 500},
    };
    TempFolder work;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = std::string(c.body) + " trace(\"round \" + (++rounds));";
        const std::string loop = c.in_a_function ? "\nfunction f() { " + body + " }\nwhile (true) f();\n"
                                                 : "\nwhile (true) { " + body + " }\n";
        const std::filesystem::path movie = WriteMovie(work.path(), c.name, c.setup + "\nvar rounds = 0;" + loop);
        const program_test::ProcessResult r = program_test::RunProcess(
            kPlay, {movie.string(), "--work-limit", c.work_limit, "--cpu-limit", "0"}, {"ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("reason -19 "), std::string::npos) << r.err;
        const size_t rounds = LinesWith(r.out, "round ");
        EXPECT_LE(rounds, c.most);
        EXPECT_GE(rounds, c.least);
    }
}

// What the program charges its own work: a data-interface read the headless log records is charged
// its line only while the log writes (a log past its bound, --log-limit, costs the read nothing),
// and a recent search is charged a store write only when it writes one (not for a station the
// network does not have, nor when the store refuses the write: a store whose every write takes 2
// ms, and a unit given 1 ms of writes). 4,000 of them in one frame, reads under a bound that holds
// at most 3,200 logged reads, searches under one that holds at most 250 written searches, and each
// all 4,000 of the others: the charged ones stop (-19), the others run to the end.
TEST(ProgramCharges, ARoundIsChargedOnlyForWhatTheProgramWrites) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> options;
        bool stops;
    };
    const std::string read =
        "pellux_DataInterface(\"R\", \"SubwayClass.StationList_F\", \"station_name\", \"1\", 1, 0, \"R\");";
    const std::string search = "PXExt.command(\"ADD_RECENT_SEARCH\", \"x^\" + names[i % 3]);";
    // A search costs the command's own share beside the call, a read does not.
    const std::vector<std::string> reads = {"--work-limit", "600000"};
    const std::vector<std::string> searches = {"--work-limit", "4000000", "--store-write-limit", "3600000"};
    const Case cases[] = {
        {"ReadsTheLogWrites", read, reads, true},
        {"ReadsPastTheLogsBound", read, {"--work-limit", "600000", "--log-limit", "4096"}, false},
        {"SearchesWritten", search, searches, true},
        {"SearchesOfNoStation", "PXExt.command(\"ADD_RECENT_SEARCH\", \"x^nowhere\" + i);", searches, false},
        {"SearchesTheStoreRefuses",
         search,
         {"--work-limit", "4000000", "--store-write-limit", "1", "--store-write-time", "2"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        const std::filesystem::path content = WriteMovie(work.path(), c.name,
                                                         "stop(); var names = [\"서울역\", \"시청\", \"종각\"];"
                                                         "for (var i = 0; i < 4000; i++) { " +
                                                             c.body + " }");
        std::vector<std::string> options = {"--cpu-limit", "0"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const Ended r = Play(Program::Subway, work.path(), content, options);
        ASSERT_NE(r.status, kStillRunning) << "still running";
        if (c.stops) {
            ExpectStoppedAtTheActionLimit(Program::Subway, r);
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
        }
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

// A loop of one charged operation per case, on data the first frame made, in the second frame.
struct ChargedCase {
    const char* name;
    std::string setup;
    const char* body;
    const char* work_limit;
    size_t most;
    size_t least;
};

template <size_t N>
void RunChargedLoops(const ChargedCase (&cases)[N]) {
    for (const ChargedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder work;
        const std::string loop = "var rounds = 0; while (rounds < " + std::to_string(4 * c.most) + ") { " + c.body +
                                 " trace(\"round \" + (++rounds)); } trace(\"done\"); stop();";
        const program_test::ProcessResult r =
            PlayTwoFrames(work.path(), c.name, c.setup, loop, 2, {"--work-limit", c.work_limit, "--cpu-limit", "0"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("reason -19 "), std::string::npos) << r.err;
        const size_t rounds = LinesWith(r.out, "round ");
        EXPECT_LE(rounds, c.most);
        EXPECT_GE(rounds, c.least);
    }
}

// A charge that counts for most of what its operation costs: a loop of the operation, on data the
// first frame made, stops at a small work bound in the second frame after the rounds the charge
// allows, at most `most` and at least `least` (a charge taken away lets the loop run all its
// 4 x most rounds to the end, a charge too heavy stops it before `least`). The rounds count work,
// not time: they are the same on every machine and under the sanitizers.
TEST(ChargedLoop, StopsAfterTheRoundsOfTheChargesThatWeighMostOfItsWork) {
    using Case = ChargedCase;
    const std::string deep =
        "var s = \"<a b=\\\"1\\\">\"; while (s.length < 40000) s = s + s; var x = new XML(s); var d = x;"
        "while (d.firstChild != null) d = d.firstChild; var p = \"p\"; while (p.length < 256) p = p + p;";
    const std::string name = "var n = \"x\"; while (n.length < 16384) n = n + n; var o = {};";
    const std::string text16 = "var s = \"a b\\\"<\\n\"; while (s.length < 16384) s = s + s;";
    const Case cases[] = {
        // 1,000 numbers written as text: their text is most of what join costs.
        {"JoinOfNumbers", "var a = []; for (var i = 0; i < 1000; i++) a.push(i * 7);", "a.join(\",\");", "1000000", 175,
         95},
        // Each comparison of a sort without a compare function writes its two numbers as text.
        {"SortOfNumbersAsText", "var a = []; for (var i = 0; i < 500; i++) a.push((i * 7919) % 1009);",
         "var b = a.concat(); b.sort();", "4000000", 110, 60},
        // From the innermost of 4,096 nested elements: the key hashed in each ancestor, or each
        // ancestor's attributes read.
        {"NamespaceSearchFromADeepNode", deep, "d.getNamespaceForPrefix(p);", "16000000", 38, 20},
        {"PrefixSearchFromADeepNode", deep, "d.getPrefixForNamespace(\"u\");", "4000000", 78, 42},
        // A child added after 4,000 and the first one taken out: the 4,000 slots after it in the
        // childNodes array read before move up, a quarter of a walked value each.
        {"AppendChildWithItsChildNodesRead",
         "var x = new XML(); for (var i = 0; i < 4000; i++) x.appendChild(x.createElement(\"e\"));"
         "var a = x.childNodes;",
         "x.appendChild(x.createElement(\"e\")); x.firstChild.removeNode();", "1000000", 4000, 2200},
        // Once content wrote into the childNodes array itself, each child added sets all 2,000
        // and more of its slots again.
        {"AppendChildAfterContentChangedChildNodes",
         "var x = new XML(); for (var i = 0; i < 2000; i++) x.appendChild(x.createElement(\"e\"));"
         "var a = x.childNodes;",
         "a[0] = a[0]; x.appendChild(x.createElement(\"e\"));", "1000000", 390, 210},
        // The runtime's core natives, each charged by the data it walks. 500 texts whose first
        // kilobyte is alike: every comparison of the sort reads that far.
        {"SortOfTextsSharingALongBeginning",
         "var p = \"x\"; while (p.length < 1024) p = p + p; var a = [];"
         "for (var i = 0; i < 500; i++) a.push(p + ((i * 7919) % 503));",
         "var b = a.concat(); b.sort();", "4000000", 37, 24},
        // A name of 16 KB hashed and compared at each set and read.
        {"SetAMemberByALongName", name, "o[n] = 1;", "4000000", 1152, 768},
        {"GetAMemberByALongName", name + "o[n] = 1; var v;", "v = o[n];", "4000000", 1151, 767},
        {"HasOwnPropertyByALongName", name + "o[n] = 1;", "o.hasOwnProperty(n);", "4000000", 1152, 768},
        // 2,048 one-character strings made.
        {"SplitIntoCharacters", "var s = \"ab\"; while (s.length < 2048) s = s + s;", "s.split(\"\");", "4000000", 2351,
         1567},
        // Each comparison of 500 objects reads the field of both.
        {"SortOnAField", "var a = []; for (var i = 0; i < 500; i++) a.push({k: (i * 7919) % 503});",
         "var b = a.concat(); b.sortOn(\"k\");", "4000000", 55, 36},
        {"ConcatOfTwoArrays", "var a = []; for (var i = 0; i < 1000; i++) a.push(i); var b = a.concat(); var c;",
         "c = a.concat(b);", "1000000", 754, 502},
        // 16 KB texts escaped, unescaped and quoted.
        {"Escape", text16, "escape(s);", "1000000", 154, 102},
        {"Unescape", "var s = \"%41%20\"; while (s.length < 16384) s = s + s;", "unescape(s);", "1000000", 380, 253},
        {"EscapeXml", text16 + "var ei = flash.external.ExternalInterface;", "ei._escapeXML(s);", "1000000", 140, 93},
        {"UnescapeXml",
         "var s = \"&lt;a&amp;\"; while (s.length < 16384) s = s + s; var ei = flash.external.ExternalInterface;",
         "ei._unescapeXML(s);", "1000000", 1148, 765},
        {"QuoteString", text16 + "var ei = flash.external.ExternalInterface;", "ei._jsQuoteString(s);", "1000000", 305,
         203},
        // 1,000 codes made into characters.
        {"FromCharCode", "var a = []; for (var i = 0; i < 1000; i++) a.push(65);",
         "String.fromCharCode.apply(null, a);", "1000000", 247, 164},
        // Timers cleared among 4,096, each found by twelve steps of a search.
        {"ClearIntervalAmongMany",
         "var ids = []; for (var i = 0; i < 4096; i++) ids.push(setInterval(function() {}, 1000000)); var n = 0;",
         "for (var k = 0; k < 64; k++) clearInterval(ids[n++ & 4095]);", "1000000", 256, 170},
        // A member missing from a chain of 4,000 links: the links stepped.
        {"MissingMemberThroughALongChain",
         "var o = {}; for (var i = 0; i < 4000; i++) { var p = {}; p.__proto__ = o; o = p; } var x;", "x = o.missing;",
         "1000000", 389, 259},
        {"SetPropertyFlagsOfManyMembers", "var o = {}; for (var i = 0; i < 2000; i++) o[\"k\" + i] = i;",
         "ASSetPropFlags(o, null, 1);", "1000000", 1446, 964},
        // 64 KB searched by a needle of a kilobyte that differs at its first byte: a byte compared
        // at each position, not the needle's length.
        {"IndexOfByALongNeedle",
         "var s = \"x\"; while (s.length < 65536) s = s + s; var k = \"y\"; while (k.length < 1024) k = k + k;",
         "s.indexOf(k);", "4000000", 91, 60},
        // A bitmap of 128 x 128 pixels drawn into another: the pixels covered, weighed as a fill
        // (the blend's weight before allowed a fifth of the rounds), the pass over the rows and the
        // edges the rasterizer steps.
        {"DrawOfABitmap",
         "var b = new flash.display.BitmapData(128, 128, true, 0xFF336699);"
         "var c = new flash.display.BitmapData(128, 128, true, 0x80FF0000);",
         "b.draw(c);", "1000000", 800, 590},
        // The data and load classes. Variables written out as text: 200 pairs at 768 walked bytes'
        // worth each and twelve a byte of their names and values (about 2,850 units a round); a load
        // that posts 1,000 of them, with the request made. Each case fails when the charge is set
        // back to what it was: the text written after the fact, or the variables posted for nothing.
        {"LoadVarsToStringOfManyMembers",
         "var lv = new LoadVars(); for (var i = 0; i < 200; i++) lv[\"k\" + i] = \"value\" + i;", "lv.toString();",
         "1000000", 360, 250},
        {"LoadVariablesPostOfManyMembers",
         "var m = _root.createEmptyMovieClip(\"m\", 1); for (var i = 0; i < 1000; i++) m[\"k\" + i] = \"value\" + i;",
         "m.loadVariables(\"vars.txt\", \"POST\");", "2000000", 140, 95},
        // A load queued under one object: the request made (1,024 units; the queue's tail is kept,
        // so joining it costs the same at any length): about 3,600 rounds in a bound of four
        // million, where a charge for the file as well (4,096 units) allowed fewer than a thousand.
        {"LoadsQueuedUnderOneObject", "var lv = new LoadVars();", "lv.load(\"vars.txt\");", "4000000", 3900, 3000},
        // A document of 200 elements with an attribute and a text each written as text: 601 items at
        // 512 walked bytes' worth and 2,800 bytes at 20 (the weights before made twice the rounds).
        {"XmlToStringOf200Elements",
         "var s = \"<r>\"; for (var i = 0; i < 200; i++) s += \"<e a=\\\"1\\\">t</e>\"; s += \"</r>\";"
         "var x = new XML(s);",
         "x.toString();", "1000000", 180, 125},
        // getSize over 300 members: each byte of the stored form measured at nine walked bytes (four
        // before made more than twice the rounds).
        {"SharedObjectGetSizeOf300Members",
         "var so = SharedObject.getLocal(\"big\"); for (var i = 0; i < 300; i++) so.data[\"k\" + i] = \"value\" + i;",
         "so.getSize();", "500000", 760, 520},
        // getLocal of the first of 2,000 open shared objects: the open list walked to its end, two
        // links' worth an object (one before made twice the rounds, three two thirds of them). The
        // set-up's own getLocal calls spend most of the bound's first frame.
        {"SharedObjectGetLocalAtTheEndOfTheOpenList",
         "for (var i = 0; i < 2000; i++) SharedObject.getLocal(\"so\" + i);", "SharedObject.getLocal(\"so0\");",
         "12000000", 8700, 6500},
        // LoadVars.decode of 500 pairs: a byte eight walked bytes' worth and a pair 448 (1,024 a pair
        // before stopped such a loop at less than half a plain nest's time).
        {"LoadVarsDecodeOf500Pairs",
         "var lv = new LoadVars(); var s = \"\"; for (var i = 0; i < 500; i++) s += \"a=1&\";", "lv.decode(s);",
         "1000000", 270, 190},
    };
    RunChargedLoops(cases);
}

// The same for the display and text classes' walks: a field's characters, lines and format runs
// read by its queries, a shape's edges and a clip's instances tested, drawn, copied or looked at.
TEST(ChargedLoop, StopsAfterTheRoundsOfTheDisplayAndTextWalks) {
    using Case = ChargedCase;
    const std::string field = "_root.createTextField(\"t\", 1, 0, 0, 200, 200); var t = _root.t;";
    const std::string chars = field + "var s = \"x\"; while (s.length < 4096) s = s + s; t.text = s;";
    const std::string html =
        field + "t.html = true; var s = \"<b>x</b>x\"; while (s.length < 4096) s = s + s; t.htmlText = s;";
    // A field 20 pixels wide: some 1,400 lines of a few characters each.
    const std::string wrapped =
        "_root.createTextField(\"t\", 1, 0, 0, 20, 200); var t = _root.t; t.multiline = true; t.wordWrap = true;"
        "var s = \"x \"; while (s.length < 4096) s = s + s; t.text = s;";
    const std::string segments =
        "var m = _root.createEmptyMovieClip(\"m\", 1); m.beginFill(0xFF0000, 50); m.moveTo(0, 0);"
        "for (var i = 1; i <= 2000; i++) m.lineTo((i * 37) % 240, (i * 53) % 320); m.endFill();";
    const std::string children =
        "var m = _root.createEmptyMovieClip(\"m\", 1); for (var i = 0; i < 1000; i++) m.createEmptyMovieClip(\"c\" + "
        "i, i + 1);";
    const Case cases[] = {
        // 4,096 characters of one line stepped to the last one's box, or measured to its column.
        {"CharBoundaries", chars, "t.getCharBoundaries(4095);", "1000000", 710, 524},
        {"CharXPos", chars, "t.getCharXPos(0, 4095);", "1000000", 3416, 2524},
        // The lines of a wrapped paragraph stepped to the last character's: a twentieth of a
        // round's work, so the band is narrow (without the charge the loop runs 11,400 rounds).
        {"LocationOfChar", wrapped, "t.getLocationOfChar(4095);", "1000000", 10500, 9000},
        // A slot for each of 4,096 characters.
        {"LinesMetrics", chars, "t.getLinesMetrics();", "1000000", 796, 588},
        // 4,096 bytes of plain text read; HTML of some 900 characters in as many runs of a format.
        {"TextRead", chars, "var r = t.text;", "1000000", 2162, 1598},
        {"HtmlTextRead", html, "var r = t.htmlText;", "1000000", 226, 166},
        // A field bound to a variable holding 4,096 characters, and to another by turns.
        {"VariableBound", chars + "var n = 0; var u = \"y\";", "t.variable = (n++ & 1) ? \"s\" : \"u\";", "1000000",
         1892, 1398},
        // 2,000 edges of a shape tested for a point, with the shape flag.
        {"ShapeHitTestOfManySegments", segments, "m.hitTest(5, 5, true);", "1000000", 1386, 1024},
        // 1,000 children passed by a shape hit test, drawn into a bitmap, or looked at for static
        // text.
        {"ShapeHitTestOfManyChildren", children, "m.hitTest(300, 300, true);", "1000000", 689, 509},
        {"DrawOfManyChildren", children + "var b = new flash.display.BitmapData(16, 16, true, 0);", "b.draw(m);",
         "1000000", 51, 37},
        {"TextSnapshotOfManyChildren", children, "m.getTextSnapshot();", "1000000", 2181, 1611},
        // The 2,000 commands of a drawing copied with the clip.
        {"DuplicateOfManySegments", segments, "m.duplicateMovieClip(\"d\", 5);", "1000000", 2103, 1553},
        // 400 edges stepped down a bitmap one pixel wide and 320 high: the edges' steps are most of
        // the work (a pixel each row).
        {"DrawOfTallEdges",
         "var m = _root.createEmptyMovieClip(\"m\", 1); m.beginFill(0xFF0000); m.moveTo(0, 0);"
         "for (var i = 1; i <= 400; i++) m.lineTo(i & 1, (i & 2) ? 320 : 0); m.endFill();"
         "var b = new flash.display.BitmapData(1, 320, true, 0);",
         "b.draw(m);", "40000000", 286, 210},
    };
    RunChargedLoops(cases);
}

// A symbol of `shapes` instances of one square, exported as "many": attached again and again at one
// depth, each attach places them all and frees the ones the last attach placed. The placements
// and the instances freed are charged, so the loop stops after the rounds they allow (uncharged,
// it ran until only the run's budget ended it, some twenty seconds in a release build for a
// symbol of 1,000).
TEST(ChargedLoop, AttachMovieIsChargedByThePlacementsOfItsSymbol) {
    fixture::SwfWriter w(MovieHeader(1));
    w.raw(endless_loops::SymbolOfManyShapes());
    w.do_action(Compiled("var rounds = 0; while (rounds < 4000) { _root.attachMovie(\"many\", \"a\", 1);"
                         " trace(\"round \" + (++rounds)); } trace(\"done\");",
                         "attach.as"))
        .show_frame();
    TempFolder work;
    const std::filesystem::path movie = WriteSwf(work.path(), "AttachMovie", w);
    const program_test::ProcessResult r = program_test::RunProcess(
        kPlay, {movie.string(), "--work-limit", "4000000", "--cpu-limit", "0"}, {"ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("reason -19 "), std::string::npos) << r.err;
    const size_t rounds = LinesWith(r.out, "round ");
    // 1,000 placements and 1,000 instances freed a round: some 7,500 units of the bound (the
    // weights before, three times the work of a shape's instance, allowed some 170 rounds).
    EXPECT_LE(rounds, 610u);
    EXPECT_GE(rounds, 450u);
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

// Reading the text of a large field costs nothing of the work bound, which is set as high as it
// goes: the host call's CPU time alone stops the loop, in both programs, long before the run's
// budget of actions would.
TEST(HostCallCpuTime, StopsWhatNoChargeCovers) {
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

// One native call that would hold the player for minutes, its cost growing with its data faster
// than what it is charged: it looks at the host call's stop while it runs, so the CPU-time net
// ends it within the call (-19) and nothing after it runs, in both programs. lumiq-play's work
// bound is set as high as it goes, so that the net alone decides.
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
        // Plain actions first, so that the clock's looks are far apart when the draw starts: the
        // charge of the pixels alone does not bring the next one.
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
