// What stops a runaway, timed: for each row, the processor time lumiq-play (and `Subway
// --headless` for the rows whose work is the program's) takes under the default limits of a host
// call until the player stops a runaway with -19, and which limit stopped it, or until finite work
// ends with its answer. The work bound counts the interpreter's actions alone, so it stops the
// nests of plain actions and of calls; no native charges it, so a runaway of natives (the endless
// loops the tests play, tests/support/endless_loops.h) runs until the CPU-time net stops it. Each
// stop time is given beside the median of the plain nests measured in the same run, as a ratio
// that holds on any machine; the closing lines give the plain nests' median beside the net. Single
// calls on the largest data of the XML classes and htmlText (start tags of 32,700 attribute names, a
// 4 MB namespace prefix under 16,384 ancestors) are finite rows of this file's own, beside endless
// loops of them.
//
//   bench_host_call_bound [--jobs N] [--repeat N | --rounds N] [--only TEXT] [--work-limit N]
//                         [--cpu-limit MS] [--give-up S]
//
// --only keeps the rows whose name holds TEXT, or one of the texts it separates by commas (the
// plain nests always run: they are the measure);
// --work-limit and --cpu-limit play under another bound or net than the engine's own (a short net
// makes a quick run of the runaways of natives); --repeat plays each row N times and reports the
// least time (on a machine busy with other work a run's processor time grows, never shrinks);
// --rounds plays N interleaved rounds instead, each the plain nests, then every other row, then the
// plain nests again, and gives each row the median over the rounds of its ratio to its own round's
// plain nests (a load that comes and goes then weighs on both sides of a ratio alike); --give-up
// ends a row still running after S seconds of its CPU time (30 unless given), reported as not
// stopped. LUMIQ_PLAY and SUBWAY_PROGRAM point it at another build's programs (the time of each
// row is the child's user and system time, from wait4, start-up included).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/script_runtime.h"
#include "script_compiler.h"
#include "support/endless_loops.h"
#include "support/swf_writer.h"

extern char** environ;

namespace {

std::string ProgramPath(const char* variable, const char* built) {
    const char* chosen = std::getenv(variable);
    return chosen != nullptr && *chosen != '\0' ? chosen : built;
}

struct Row {
    std::string kind;  // "plain", "calls", "natives", "trace" or "finite"
    std::string name;
    std::string source;
    const char* called_frame = nullptr;
    bool in_the_program = false;  // played by Subway --headless, not lumiq-play
    int frames = 1;
    std::vector<std::string> answer;  // finite rows: the traces they end with
    std::vector<uint8_t> tags = {};   // finite rows: tags before the frame's actions
};

// A loop calling a function whose loop of 100,000 rounds runs `body`: each call is a run of its own,
// so only the bound on the host call stops it.
Row PlainNest(const char* name, const char* setup, const char* body) {
    return {"plain",
            name,
            std::string(setup) + "\nfunction g() { for (var i = 0; i < 100000; i++) { " + body +
                " } }\nwhile (true) g();\n",
            nullptr,
            false,
            1,
            {}};
}

Row CallNest(const char* name, const char* setup, const char* call) {
    return {
        "calls",
        name,
        std::string(setup) + "\nfunction g() { for (var i = 0; i < 10000; i++) { " + call + " } }\nwhile (true) g();\n",
        nullptr,
        false,
        1,
        {}};
}

// The start tags of 32,700 distinct attribute names (`attrs`, the attributes' text), one call on
// each of a few of them, and a loop of such calls: the repeated names are found by hashing, and the
// net looks at each attribute, so a call answers in well under the net and the loop stops at it.
const char kAttributeNames[] =
    "var half = []; for (var i = 0; i < 16350; i++) half.push(\"a\" + i + \"=\\\"1\\\"\");"
    "var rest = []; for (var j = 16350; j < 32700; j++) rest.push(\"a\" + j + \"=\\\"1\\\"\");"
    "var attrs = half.join(\" \") + \" \" + rest.join(\" \"); half = null; rest = null;";

// `d`: `count` elements of those attributes under a root.
std::string Elements(int count) {
    return std::string(kAttributeNames) + "var d = \"<r>\"; for (var k = 0; k < " + std::to_string(count) +
           "; k++) d += \"<e \" + attrs + \"/>\"; d += \"</r>\";";
}

// `t`: an HTML field; `d`: `count` font tags of those attributes, each around an "x" (made by
// doubling, so that the program's heap holds the parse beside it).
std::string FontTags(int count) {
    return std::string(kAttributeNames) +
           "_root.createTextField(\"t\", 1, 0, 0, 200, 200); t.html = true;"
           "var f = \"<font \" + attrs + \">x</font>\"; attrs = null; var d = f; for (var k = 1; k < " +
           std::to_string(count / 3) + "; k *= 2) d = d + d; d = d + d + d; f = null;";
}

// `d`: the innermost of 16,384 nested elements under a root declaring the prefix "p"; `p`: a prefix
// of 4 MB.
const char kDeepPrefix[] =
    "var s = \"<a b=\\\"1\\\">\"; while (s.length < 9 * 16384) s = s + s;"
    "var x = new XML(\"<q xmlns:p=\\\"u\\\">\" + s); var d = x; while (d.firstChild != null) d = d.firstChild;"
    "var p = \"p\"; while (p.length < 4194304) p = p + p;";

Row OneCall(const char* name, const std::string& source, std::vector<std::string> answer, bool in_the_program = false) {
    return {"finite", name, "stop(); " + source, nullptr, in_the_program, 1, std::move(answer)};
}

Row CallLoop(const char* name, const std::string& setup, const char* body, bool in_the_program = false) {
    return {"natives", name, setup + "\nwhile (true) { " + body + " }\n", nullptr, in_the_program, 1, {}};
}

std::vector<Row> XmlRows() {
    return {
        OneCall("XmlParseOfSixTagsOfManyAttributes",
                Elements(6) + "var x = new XML(); x.parseXML(d); trace(x.firstChild.childNodes.length);", {"6"}),
        OneCall("XmlOfSixTagsOfManyAttributes",
                Elements(6) + "var y = new XML(d); trace(y.firstChild.childNodes.length);", {"6"}),
        OneCall("XmlParseOfTwelveTagsOfManyAttributes",
                Elements(12) + "var x = new XML(); x.parseXML(d); trace(x.firstChild.childNodes.length);", {"12"}),
        OneCall("HtmlTextOfSixFontTagsOfManyAttributes", FontTags(6) + "t.htmlText = d; trace(t.text);", {"xxxxxx"}),
        OneCall("HtmlTextOfSixFontTagsOfManyAttributes", FontTags(6) + "t.htmlText = d; trace(t.text);", {"xxxxxx"},
                true),
        OneCall("HtmlTextOf24FontTagsOfManyAttributes", FontTags(24) + "t.htmlText = d; trace(t.text.length);", {"24"}),
        OneCall("NamespaceOfA4MbPrefixUnder16384Ancestors",
                std::string(kDeepPrefix) + "trace(d.getNamespaceForPrefix(p));", {"null"}),
        CallLoop("XmlParseOfSixTagsOfManyAttributesLoop", Elements(6) + "var x = new XML();", "x.parseXML(d);"),
        CallLoop("HtmlTextOfSixFontTagsOfManyAttributesLoop", FontTags(6), "t.htmlText = d;"),
        CallLoop("HtmlTextOfSixFontTagsOfManyAttributesLoop", FontTags(6), "t.htmlText = d;", true),
    };
}

std::vector<Row> Rows() {
    std::vector<Row> rows = {
        PlainNest("RegisterLoop", "", ""),
        PlainNest("RegisterArithmetic", "", "var k = (i * 3 + 1) & 7;"),
        PlainNest("GlobalVariables", "var n = 0;", "n = n + 1;"),
        PlainNest("Members", "var o = {x: 1};", "o.x = o.x + 1;"),
        PlainNest("ArrayElements", "var a = [1, 2, 3, 4];", "a[i & 3] = i;"),
        PlainNest("StringsJoined", "var s;", "s = \"a\" + i;"),
        PlainNest("ObjectsMade", "var q;", "q = {a: i};"),
        PlainNest("NativeMethodCalls", "var n;", "n = Math.floor(i / 3);"),
        PlainNest("StringLengthAndChar", "var s = \"abcdef\"; var n;", "n = s.charCodeAt(i % s.length);"),
        CallNest("EmptyFunction", "function f() {}", "f();"),
        CallNest("FunctionWithArguments", "function f(a, b) { return a + b; } var n = 0;", "n = f(n, 1);"),
        CallNest("Method", "var o = {v: 0}; o.m = function(a) { this.v = a; };", "o.m(i);"),
        CallNest("Recursion", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }", "fib(3);"),
        CallNest("NewObjectOfAClass", "function P(a) { this.a = a; } var p;", "p = new P(i);"),
    };
    for (const endless_loops::LoopCase& c : endless_loops::Cases()) {
        // A loop of traces meets the bound on a host call's trace, not its work: not timed against
        // the plain nests.
        Row r{c.stopped_by_the_trace_bound ? "trace" : "natives",
              c.name,
              endless_loops::LoopSource(c),
              c.called_frame,
              false,
              1,
              {},
              c.tags};
        r.in_the_program = c.answered_by_the_program;
        rows.push_back(r);
    }
    // Single calls whose walks the data sets, on data near the heap's sizes: each runs to its end
    // under the default net, and the row gives its CPU time.
    const std::string long_name = "var n = \"x\"; while (n.length < 4194304) n = n + n;\n";
    const std::string chain = "var q = {}; for (var i = 0; i < 60000; i++) { var p = {}; p.__proto__ = q; q = p; }\n";
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"SortOnByAFourMegabyteName",
         long_name + "var a = []; for (var i = 0; i < 16000; i++) a.push({k: i}); a.sortOn(n); trace(\"done\");"},
        {"BroadcastOfAFourMegabyteName",
         long_name + "var b = {}; AsBroadcaster.initialize(b); for (var i = 0; i < 16000; i++) b.addListener({});"
                     "b.broadcastMessage(n); trace(\"done\");"},
        {"CaselessSortOfTwoFourMegabyteTexts",
         long_name + "var a = [n + \"b\", n + \"A\"]; a.sort(Array.CASEINSENSITIVE); trace(\"done\");"},
        {"MemberReadThroughSixtyThousandLinks", chain + "var v = q.absent; trace(\"done\");"},
        {"InstanceOfOverSixtyThousandLinks", chain + "var v = q instanceof Array; trace(\"done\");"},
        {"ForInOverSixtyThousandMembers",
         "var m = {}; for (var i = 0; i < 60000; i++) m[\"k\" + i] = i; var c = 0; for (var k in m) c++;"
         "trace(\"done\");"},
        {"Add2OfTwoFourMegabyteTexts", long_name + "var t = n + n; trace(\"done\");"},
    };
    for (const auto& [name, source] : calls) rows.push_back({"finite", name, source, nullptr, false, 1, {"done"}});
    // Each finite nest in each program that plays it (some in lumiq-play only, a nest of the
    // program's data interface in the program only).
    for (const endless_loops::FiniteNest& n : endless_loops::FiniteNests()) {
        if (n.in_lumiq_play) rows.push_back({"finite", n.name, n.source, nullptr, false, n.frames, n.answer, n.tags});
        rows.push_back({"finite", n.name, n.source, nullptr, true, n.frames, n.answer, n.tags});
    }
    for (Row& r : XmlRows()) rows.push_back(std::move(r));
    return rows;
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool WriteMovie(const std::filesystem::path& file, const Row& row) {
    swfout::SwfHeader h;
    h.version = 8;
    h.frame = {0, 480 * 20, 0, 640 * 20};
    h.frame_count = row.called_frame != nullptr ? 2 : 1;
    swfout::SwfWriter w(h);
    const ascript::CompileResult script = ascript::compile_script(row.source, row.name + ".as");
    if (!script.ok) return false;
    w.raw(row.tags).do_action(script.code).show_frame();
    if (row.called_frame != nullptr) {
        const ascript::CompileResult called = ascript::compile_script(row.called_frame, row.name + "-2.as");
        if (!called.ok) return false;
        w.do_action(called.code).show_frame();
    }
    w.end();
    const std::vector<uint8_t> bytes = w.finish();
    WriteFile(file, std::string(bytes.begin(), bytes.end()));
    return true;
}

struct Outcome {
    bool ran = false;
    bool given_up = false;  // still running at --give-up, killed
    int status = -1;
    double cpu = 0;
    std::string out;
    std::string err;
};

// The limit a stopped run names: lumiq-play names each, the program only the net.
std::string StopLimit(const Outcome& o) {
    for (const char* limit : {"work bound", "CPU-time net", "trace output", "action budget"}) {
        if (o.err.find(limit) != std::string::npos) return limit;
    }
    if (o.err.find("CPU time used up") != std::string::npos) return "CPU-time net";
    return o.err.find("-19") != std::string::npos ? "a limit" : "";
}

std::string ReadWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The processor time a running child has taken so far (its user and system time), 0 when unknown.
double CpuSeconds(pid_t child) {
    std::ifstream in("/proc/" + std::to_string(child) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which ends at the last ')': utime and stime are the
    // 12th and 13th of them.
    const size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 1));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i >= 12) ticks += std::atof(field.c_str());
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Outcome Run(const std::vector<std::string>& arguments, const std::filesystem::path& folder, double give_up) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out = (folder / "out").string();
    const std::string err = (folder / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Outcome o;
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return o;
    int status = 0;
    rusage usage{};
    bool given_up = false;
    for (;;) {
        const pid_t ended = wait4(child, &status, WNOHANG, &usage);
        if (ended == child) break;
        if (ended != 0) return o;
        if (!given_up && CpuSeconds(child) > give_up) {
            ::kill(child, SIGKILL);
            given_up = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    o.ran = true;
    o.given_up = given_up;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    o.out = ReadWhole(out);
    o.err = ReadWhole(err);
    return o;
}

// The traces of a run: lumiq-play writes them as lines, the program as "<Trace> TEXT" lines.
std::vector<std::string> Traces(const std::string& out, bool in_the_program) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (!in_the_program) {
            lines.push_back(line);
        } else if (line.rfind("<Trace> ", 0) == 0) {
            lines.push_back(line.substr(8));
        }
    }
    return lines;
}

// What the row did: "stopped" (-19), "answered" (finite work, its answer), or what went wrong.
std::string Verdict(const Row& row, const Outcome& o) {
    if (!o.ran) return "did not run";
    if (o.given_up) return "not stopped";
    const bool stopped = o.err.find("-19") != std::string::npos;
    if (row.kind != "finite") return stopped ? "stopped" : "ended (status " + std::to_string(o.status) + ")";
    if (stopped) return "stopped -19";
    if (o.err.find("-13") != std::string::npos) return "out of memory -13";
    if (o.status != 0) return "failed (status " + std::to_string(o.status) + ")";
    return Traces(o.out, row.in_the_program) == row.answer ? "answered" : "wrong answer";
}

// Plays every row `repeat` times with `jobs` at once; each row's least time.
std::vector<Outcome> PlayAll(const std::vector<Row>& rows, int repeat, unsigned jobs,
                             const std::filesystem::path& scratch, const std::string& play, const std::string& subway,
                             const std::string& work_limit, const std::string& cpu_limit, double give_up) {
    std::vector<Outcome> outcomes(rows.size());
    std::mutex taking;
    // Every row once, then every row again: the runs of a row are spread over the whole time, so
    // that a busy stretch of the machine does not fall on all of one row's runs.
    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (size_t task = next++; task < rows.size() * static_cast<size_t>(repeat); task = next++) {
            const size_t k = task % rows.size();
            const Row& row = rows[k];
            const std::filesystem::path folder = scratch / (row.name + "-" + std::to_string(task));
            std::filesystem::create_directories(folder / "data");
            WriteFile(folder / "a.png", endless_loops::SmallPng());
            WriteFile(folder / "vars.txt", endless_loops::kVarsText);
            WriteFile(folder / "events.json", "[]");
            const std::filesystem::path movie = folder / (row.name + ".swf");
            if (!WriteMovie(movie, row)) continue;
            std::vector<std::string> arguments;
            if (row.in_the_program) {
                arguments = {subway,          "--headless",
                             "--content",     movie.string(),
                             "--input",       (folder / "events.json").string(),
                             "--screenshots", (folder / "shots").string(),
                             "--data-dir",    (folder / "data").string()};
            } else {
                arguments = {play, movie.string(), "--frames", std::to_string(row.frames)};
            }
            if (!cpu_limit.empty()) arguments.insert(arguments.end(), {"--cpu-limit", cpu_limit});
            if (!work_limit.empty()) arguments.insert(arguments.end(), {"--work-limit", work_limit});
            const Outcome o = Run(arguments, folder, give_up);
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
            const std::lock_guard<std::mutex> hold(taking);
            if (!outcomes[k].ran || (o.ran && o.cpu < outcomes[k].cpu)) outcomes[k] = o;
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();

    return outcomes;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median stop time of the plain nests among `outcomes` of `rows` that stopped.
double PlainMedian(const std::vector<Row>& rows, const std::vector<Outcome>& outcomes);

// Plays `rounds` interleaved rounds: the plain nests, every other row, the plain nests again. Each
// row other than a plain nest gets the median of its rounds' ratios to their plain nests' median,
// as a time of that ratio times the median of all the rounds' plain nests (so the table's ratio is
// that median); a plain nest gets its median time.
std::vector<Outcome> PlayRounds(const std::vector<Row>& rows, int rounds, unsigned jobs,
                                const std::filesystem::path& scratch, const std::string& play,
                                const std::string& subway, const std::string& work_limit, const std::string& cpu_limit,
                                double give_up) {
    std::vector<Row> plain, others;
    std::vector<size_t> plain_at, others_at;
    for (size_t k = 0; k < rows.size(); ++k) {
        (rows[k].kind == "plain" ? plain : others).push_back(rows[k]);
        (rows[k].kind == "plain" ? plain_at : others_at).push_back(k);
    }
    std::vector<Outcome> outcomes(rows.size());
    std::vector<std::vector<double>> ratios(rows.size()), times(rows.size());
    std::vector<double> medians;
    for (int r = 0; r < rounds; ++r) {
        const std::vector<Outcome> before =
            PlayAll(plain, 1, jobs, scratch, play, subway, work_limit, cpu_limit, give_up);
        const std::vector<Outcome> middle =
            PlayAll(others, 1, jobs, scratch, play, subway, work_limit, cpu_limit, give_up);
        const std::vector<Outcome> after =
            PlayAll(plain, 1, jobs, scratch, play, subway, work_limit, cpu_limit, give_up);
        std::vector<Row> both = plain;
        both.insert(both.end(), plain.begin(), plain.end());
        std::vector<Outcome> both_outcomes = before;
        both_outcomes.insert(both_outcomes.end(), after.begin(), after.end());
        const double median = PlainMedian(both, both_outcomes);
        medians.push_back(median);
        for (size_t i = 0; i < plain.size(); ++i) {
            for (const Outcome* o : {&before[i], &after[i]}) times[plain_at[i]].push_back(o->cpu);
            outcomes[plain_at[i]] = before[i];
        }
        for (size_t i = 0; i < others.size(); ++i) {
            const size_t k = others_at[i];
            // A round that did not stop the row decides its verdict.
            if (!outcomes[k].ran || Verdict(others[i], middle[i]) != "stopped") outcomes[k] = middle[i];
            if (median > 0) ratios[k].push_back(middle[i].cpu / median);
        }
    }
    const double overall = Median(medians);
    for (size_t k = 0; k < rows.size(); ++k) {
        outcomes[k].cpu = rows[k].kind == "plain" ? Median(times[k]) : Median(ratios[k]) * overall;
    }
    return outcomes;
}

double PlainMedian(const std::vector<Row>& rows, const std::vector<Outcome>& outcomes) {
    std::vector<double> plain;
    for (size_t k = 0; k < rows.size(); ++k) {
        if (rows[k].kind == "plain" && Verdict(rows[k], outcomes[k]) == "stopped") plain.push_back(outcomes[k].cpu);
    }
    return Median(plain);
}

}  // namespace

int main(int argc, char** argv) {
    unsigned jobs = 1;
    int repeat = 1;
    int rounds = 0;
    std::string only;
    std::string work_limit;
    std::string cpu_limit;
    double give_up = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--jobs" && i + 1 < argc) {
            jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (a == "--work-limit" && i + 1 < argc) {
            work_limit = argv[++i];
        } else if (a == "--cpu-limit" && i + 1 < argc) {
            cpu_limit = argv[++i];
        } else if (a == "--give-up" && i + 1 < argc) {
            give_up = std::max(1.0, std::atof(argv[++i]));
        } else {
            std::fprintf(
                stderr,
                "usage: bench_host_call_bound [--jobs N] [--repeat N | --rounds N] [--only TEXT] [--work-limit N] "
                "[--cpu-limit MS] [--give-up S]\n");
            return 1;
        }
    }
    const std::string play = ProgramPath("LUMIQ_PLAY", LUMIQ_PLAY_PROGRAM);
    const std::string subway = ProgramPath("SUBWAY_PROGRAM", SUBWAY_PROGRAM);
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("lumiq-bound-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);

    std::vector<Row> rows;
    for (const Row& r : Rows()) {
        bool kept = only.empty() || r.kind == "plain";
        std::istringstream texts(only);
        for (std::string text; !kept && std::getline(texts, text, ',');) kept = r.name.find(text) != std::string::npos;
        if (kept) rows.push_back(r);
    }
    std::vector<Outcome> outcomes;
    if (rounds == 0) {
        outcomes = PlayAll(rows, repeat, jobs, scratch, play, subway, work_limit, cpu_limit, give_up);
    } else {
        outcomes = PlayRounds(rows, rounds, jobs, scratch, play, subway, work_limit, cpu_limit, give_up);
    }

    // The measure: the median stop time of the nests of plain actions in this run.
    std::vector<double> plain;
    for (size_t k = 0; k < rows.size(); ++k) {
        if (rows[k].kind == "plain" && Verdict(rows[k], outcomes[k]) == "stopped") plain.push_back(outcomes[k].cpu);
    }
    std::sort(plain.begin(), plain.end());
    const double median = PlainMedian(rows, outcomes);
    std::printf("%-8s %-48s %-10s %-16s %-14s %8s %7s\n", "kind", "row", "program", "outcome", "stopped by", "cpu_s",
                "ratio");
    // The runaways of natives: the latest stop, as a ratio to the plain nests.
    double latest = 0;
    size_t unstopped = 0, natives = 0;
    for (size_t k = 0; k < rows.size(); ++k) {
        const Row& row = rows[k];
        const Outcome& o = outcomes[k];
        const std::string verdict = Verdict(row, o);
        const double ratio = median > 0 ? o.cpu / median : 0;
        if (row.kind == "natives") {
            natives += 1;
            if (verdict == "stopped") {
                latest = std::max(latest, ratio);
            } else {
                unstopped += 1;
            }
        }
        std::printf("%-8s %-48s %-10s %-16s %-14s %8.3f %7.2f\n", row.kind.c_str(), row.name.c_str(),
                    row.in_the_program ? "Subway" : "lumiq-play", verdict.c_str(), StopLimit(o).c_str(), o.cpu, ratio);
    }
    if (plain.empty()) {
        std::printf("no plain nest stopped: no measure\n");
    } else {
        std::printf("plain nests stopped after %.3f to %.3f s of CPU time, median %.3f s\n", plain.front(),
                    plain.back(), median);
        std::printf("runaways of natives stopped at most %.2f times the median; %zu of %zu not stopped\n", latest,
                    unstopped, natives);
        const double net = (cpu_limit.empty() ? SCRIPT_HOST_CALL_CPU_MS : std::atof(cpu_limit.c_str())) / 1000.0;
        std::printf("the %s CPU-time net is %.3f s, %.2f times the plain nests' median%s\n",
                    cpu_limit.empty() ? "default" : "given", net, median > 0 ? net / median : 0.0,
                    work_limit.empty() ? "" : (" (under --work-limit " + work_limit + ")").c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return 0;
}
