// lumiq-conformance: plays every conformance case with lumiq-play and compares its traces with
// the reference output.
//
//   lumiq-conformance --player LUMIQ_PLAY --cases DIR [--list PASSING.txt]
//                     [--divergences DIVERGENCES.txt] [--results OUT.tsv] [--jobs N] [--timeout CPU_SECONDS]
//                     [--case NAME]...
//
// A case is a folder under DIR holding test.swf, output.txt and case.json (the number of frames
// to run), and sometimes input.json; its name is its path below DIR.
//
// With --list alone only the listed cases run (one name a line, '#' starts a comment) and the
// status is 1 when any of them fails or is missing. With --divergences as well, every case runs
// and each must be accounted for: a case of the passing list passes; a case of the divergence
// list (name, behaviour and a pattern, separated by tabs) fails, and its first difference
// matches the pattern (text found anywhere in the difference as the results table writes it,
// where '*' stands for any run of characters); any other case is unexplained. The status is 1 when a case is not
// accounted for. Without lists every case runs and the status is 0 whatever the outcome.
//
// --case (repeatable) runs only the named cases and prints each one's results line; with the
// lists it also says how the case is accounted for, and the status is 1 when one is not.
//
// The results table has one line per case: name, "pass" or "fail", and for a failure the first
// line that differs (or why the run failed).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "childwait/child_wait.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string player;
    fs::path cases;
    std::string list;
    std::string divergences;
    std::string results;
    unsigned jobs = 4;
    int timeout_s = 120;
    std::vector<std::string> only;  // --case: the cases to run, all when empty
};

struct Outcome {
    std::string name;
    bool pass = false;
    std::string detail;
};

int usage(const std::string& why) {
    std::fprintf(stderr, "lumiq-conformance: %s\n", why.c_str());
    std::fprintf(
        stderr,
        "usage: lumiq-conformance --player LUMIQ_PLAY --cases DIR [--list PASSING.txt] "
        "[--divergences DIVERGENCES.txt] [--results OUT.tsv] [--jobs N] [--timeout CPU_SECONDS] [--case NAME]...\n"
        "  --case NAME  run only this case (repeatable) and print its first difference\n");
    return 1;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Lines without their line ends; a last empty line (a file ending in a newline) is not a line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string shorten(const std::string& s) {
    std::string out;
    for (char c : s) out.push_back(c == '\t' ? ' ' : c);
    return out.size() > 120 ? out.substr(0, 117) + "..." : out;
}

std::vector<std::string> find_cases(const fs::path& root) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_directory()) continue;
        const fs::path& d = it->path();
        if (fs::exists(d / "test.swf") && fs::exists(d / "output.txt")) {
            names.push_back(fs::relative(d, root).generic_string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> read_list(const std::string& path) {
    std::vector<std::string> names;
    std::istringstream in(read_text(path));
    std::string line;
    while (std::getline(in, line)) {
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        size_t start = 0;
        while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) ++start;
        if (start < line.size()) names.push_back(line.substr(start));
    }
    return names;
}

// A documented divergence: the behaviour that makes the case differ and a pattern of the first
// difference it explains.
struct Divergence {
    std::string behaviour;
    std::string pattern;
};

// Lines "case<TAB>behaviour<TAB>pattern"; '#' lines and blank lines are comments. Malformed lines
// are reported in `errors`.
std::map<std::string, Divergence> read_divergences(const std::string& path, std::vector<std::string>* errors) {
    std::map<std::string, Divergence> out;
    std::istringstream in(read_text(path));
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t a = line.find('\t');
        const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos || b + 1 >= line.size()) {
            errors->push_back(path + ":" + std::to_string(number) + ": needs case, behaviour and pattern");
            continue;
        }
        Divergence d{line.substr(a + 1, b - a - 1), line.substr(b + 1)};
        if (!out.emplace(line.substr(0, a), d).second) {
            errors->push_back(path + ":" + std::to_string(number) + ": case listed twice: " + line.substr(0, a));
        }
    }
    return out;
}

// Whether `pattern` occurs in `text`, a '*' in it matching any run of characters: its pieces
// are found in order, each after the one before.
bool pattern_found(const std::string& text, const std::string& pattern) {
    size_t at = 0;
    size_t start = 0;
    for (;;) {
        const size_t star = pattern.find('*', start);
        const std::string piece = pattern.substr(start, star == std::string::npos ? std::string::npos : star - start);
        const size_t found = text.find(piece, at);
        if (found == std::string::npos) return false;
        at = found + piece.size();
        if (star == std::string::npos) return true;
        start = star + 1;
    }
}

// The "frames" number of case.json; -1 when there is none.
int frames_of(const fs::path& case_json) {
    const std::string text = read_text(case_json);
    const size_t key = text.find("\"frames\"");
    if (key == std::string::npos) return -1;
    size_t p = text.find(':', key);
    if (p == std::string::npos) return -1;
    ++p;
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) return -1;
    return std::atoi(text.c_str() + p);
}

// Runs the player with stdout and stderr in files; -1 once it has used `timeout_s` of CPU time or
// stands blocked (the child is killed), else the exit status (128 + signal for a crash). CPU time,
// not the wall's: cases run side by side on a machine that may be busy with much else.
int run_player(const std::vector<std::string>& args, const fs::path& out, const fs::path& err, int timeout_s) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 127;
    const child_wait::ChildEnd end = child_wait::WaitForChild(pid, static_cast<uint32_t>(timeout_s) * 1000u);
    if (!end.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    const int status = end.raw;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

Outcome run_case(const Options& o, const std::string& name, const fs::path& scratch) {
    Outcome r;
    r.name = name;
    const fs::path dir = o.cases / name;
    if (!fs::exists(dir / "test.swf") || !fs::exists(dir / "output.txt")) {
        r.detail = "no such case";
        return r;
    }
    std::vector<std::string> args = {o.player, (dir / "test.swf").string()};
    const int frames = frames_of(dir / "case.json");
    if (frames >= 0) {
        args.push_back("--frames");
        args.push_back(std::to_string(frames));
    }
    if (fs::exists(dir / "input.json")) {
        args.push_back("--input");
        args.push_back((dir / "input.json").string());
    }
    std::string stem = name;
    std::replace(stem.begin(), stem.end(), '/', '_');
    const fs::path out = scratch / (stem + ".out");
    const fs::path err = scratch / (stem + ".err");
    const int status = run_player(args, out, err, o.timeout_s);
    const std::vector<std::string> got = split_lines(read_text(out));
    const std::vector<std::string> want = split_lines(read_text(dir / "output.txt"));
    const std::vector<std::string> err_lines = split_lines(read_text(err));
    std::error_code ec;
    fs::remove(out, ec);
    fs::remove(err, ec);
    if (status == -1) {
        r.detail = "given up after " + std::to_string(o.timeout_s) + " s of CPU time, or blocked";
        return r;
    }
    const size_t n = std::min(got.size(), want.size());
    for (size_t i = 0; i < n; ++i) {
        if (got[i] != want[i]) {
            r.detail = "line " + std::to_string(i + 1) + ": expected \"" + shorten(want[i]) + "\" got \"" +
                       shorten(got[i]) + "\"";
            break;
        }
    }
    if (r.detail.empty() && got.size() != want.size()) {
        r.detail = got.size() < want.size()
                       ? "line " + std::to_string(n + 1) + ": expected \"" + shorten(want[n]) + "\" got end of output"
                       : "line " + std::to_string(n + 1) + ": expected end of output got \"" + shorten(got[n]) + "\"";
    }
    if (status != 0) {
        std::string why = "exit status " + std::to_string(status);
        for (const std::string& line : err_lines) {
            if (line.find("aborted") != std::string::npos) why = shorten(line);
        }
        r.detail = r.detail.empty() ? why : why + "; " + r.detail;
        return r;
    }
    r.pass = r.detail.empty();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage("plays conformance cases and compares their traces");
            return 0;
        }
        if (i + 1 >= argc) return usage("missing value for " + a);
        const std::string v = argv[++i];
        if (a == "--player") {
            o.player = v;
        } else if (a == "--cases") {
            o.cases = v;
        } else if (a == "--list") {
            o.list = v;
        } else if (a == "--divergences") {
            o.divergences = v;
        } else if (a == "--results") {
            o.results = v;
        } else if (a == "--jobs") {
            o.jobs = static_cast<unsigned>(std::max(1, std::atoi(v.c_str())));
        } else if (a == "--timeout") {
            o.timeout_s = std::max(1, std::atoi(v.c_str()));
        } else if (a == "--case") {
            o.only.push_back(v);
        } else {
            return usage("unexpected argument " + a);
        }
    }
    if (o.player.empty() || o.cases.empty()) return usage("--player and --cases are required");
    if (!fs::is_directory(o.cases)) return usage("no case folder " + o.cases.string());

    if (!o.divergences.empty() && o.list.empty()) return usage("--divergences needs --list");
    const bool account = !o.divergences.empty();
    std::vector<std::string> list_errors;
    const std::map<std::string, Divergence> divergences =
        account ? read_divergences(o.divergences, &list_errors) : std::map<std::string, Divergence>{};
    const std::vector<std::string> listed = o.list.empty() ? std::vector<std::string>{} : read_list(o.list);
    const std::vector<std::string> names =
        !o.only.empty() ? o.only : (o.list.empty() || account ? find_cases(o.cases) : listed);
    const fs::path scratch = fs::temp_directory_path() / ("lumiq-conformance-" + std::to_string(getpid()));
    fs::create_directories(scratch);

    std::vector<Outcome> outcomes(names.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < o.jobs; ++j) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < names.size(); i = next++) outcomes[i] = run_case(o, names[i], scratch);
        });
    }
    for (std::thread& t : workers) t.join();
    std::error_code ec;
    fs::remove_all(scratch, ec);

    size_t passed = 0;
    std::ostringstream table;
    for (const Outcome& r : outcomes) {
        passed += r.pass ? 1 : 0;
        table << r.name << '\t' << (r.pass ? "pass" : "fail") << '\t' << r.detail << '\n';
    }
    if (!o.results.empty()) std::ofstream(o.results) << table.str();
    if (!o.only.empty()) std::fputs(table.str().c_str(), stdout);
    std::printf("%zu of %zu cases pass\n", passed, outcomes.size());
    if (o.list.empty()) return 0;
    if (account) {
        const std::set<std::string> passing(listed.begin(), listed.end());
        const std::set<std::string> found(names.begin(), names.end());
        std::vector<std::string> problems = list_errors;
        // With --case only the named cases are accounted for; the lists' other lines are not checked.
        const bool whole = o.only.empty();
        for (const std::string& name : passing) {
            if (whole && found.count(name) == 0) problems.push_back("listed case missing: " + name);
            if (divergences.count(name) != 0) problems.push_back("case in both lists: " + name);
        }
        for (const auto& [name, d] : divergences) {
            if (whole && found.count(name) == 0) problems.push_back("divergence of a missing case: " + name);
        }
        size_t explained = 0;
        for (const Outcome& r : outcomes) {
            const auto d = divergences.find(r.name);
            if (passing.count(r.name) != 0) {
                if (!r.pass) problems.push_back("listed case fails: " + r.name + "\t" + r.detail);
            } else if (d != divergences.end()) {
                if (r.pass) {
                    problems.push_back("divergence passes (list it as passing): " + r.name);
                } else if (pattern_found(r.detail, d->second.pattern)) {
                    ++explained;
                    if (!whole) std::printf("explained: %s\t%s\n", r.name.c_str(), d->second.behaviour.c_str());
                } else {
                    problems.push_back("unexplained: " + r.name + "\t" + r.detail +
                                       "\t(listed: " + d->second.behaviour + ")");
                }
            } else {
                problems.push_back(std::string(r.pass ? "passes, not listed: " : "unexplained: ") + r.name + "\t" +
                                   r.detail);
            }
        }
        const size_t unexplained = outcomes.size() - passed - explained;
        std::printf("%zu pass, %zu explained, %zu unexplained\n", passed, explained, unexplained);
        for (const std::string& p : problems) std::printf("%s\n", p.c_str());
        return problems.empty() ? 0 : 1;
    }
    for (const Outcome& r : outcomes) {
        if (!r.pass) std::printf("listed case fails: %s\t%s\n", r.name.c_str(), r.detail.c_str());
    }
    return passed == outcomes.size() ? 0 : 1;
}
