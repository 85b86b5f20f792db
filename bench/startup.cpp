// Whole-process start-up: the time from starting a program to its end, for runs that do almost
// nothing else, so what is measured is what every run pays before its first frame: loading the
// program and its libraries, the player's set-up and the first step.
//
// - BM_EmptyProcess: a program that does nothing (the machine's floor for starting a process).
// - BM_LumiqActions: lumiq-actions on a block that only traces one line.
// - BM_LumiqPlay: lumiq-play, one frame of a plain movie (no device text).
// - BM_SubwayHeadless: Subway --headless with no input events: start, its first screen (500 ms
//   of virtual time), and the close; so the first drawn frame comes earlier than this.
// - BM_SubwayFirstFrame: the same run, timed from just before the program is started to the
//   moment its window first showed a frame, as the program reports it (--first-frame-time);
//   "first_frame_cpu_ms" is the processor time its threads had used by then.
//
// Wall time is the benchmark's time; "cpu_ms" is the processor time the child used (user and
// system, from wait4). To compare two builds, point LUMIQ_ACTIONS, LUMIQ_PLAY or SUBWAY_PROGRAM at
// the other build's programs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string ProgramPath(const char* variable, const char* built) {
    const char* chosen = std::getenv(variable);
    return chosen != nullptr && *chosen != '\0' ? chosen : built;
}

// A folder of this run's own for the inputs, removed at the end.
struct ScratchFolder {
    ScratchFolder() : path(std::filesystem::temp_directory_path() / ("lumiq-startup-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    const std::filesystem::path path;
};

const std::filesystem::path& Scratch() {
    static const ScratchFolder folder;
    return folder.path;
}

std::filesystem::path WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path file = Scratch() / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// Push "started", Trace, End.
std::vector<uint8_t> TraceBlock() {
    return {0x96, 0x09, 0x00, 0x00, 's', 't', 'a', 'r', 't', 'e', 'd', 0x00, 0x26, 0x00};
}

// A version-8 movie of 100 x 100 pixels at 12 frames a second with one frame that only sets the
// background colour.
std::vector<uint8_t> PlainMovie() {
    std::vector<uint8_t> movie = {'F', 'W', 'S', 8, 0, 0, 0, 0,
                                  // Stage rectangle 0..2000 twips both ways, 12 fps, 1 frame.
                                  0x60, 0x00, 0x3E, 0x80, 0x00, 0x3E, 0x80, 0x00, 0x0C, 0x01, 0x00,
                                  // SetBackgroundColor (9) 3 bytes, ShowFrame, End.
                                  0x43, 0x02, 0x20, 0x60, 0xA0, 0x40, 0x00, 0x00, 0x00};
    const uint32_t size = static_cast<uint32_t>(movie.size());
    for (int i = 0; i < 4; ++i) movie[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    return movie;
}

// Starts the program with standard output and error going nowhere and waits for it; false when it
// could not be started or did not end with status 0. `started`, when given, receives the
// monotonic clock just before the start.
bool RunOnce(const std::vector<std::string>& arguments, double* wall_seconds, double* cpu_seconds,
             std::chrono::steady_clock::time_point* started = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    if (started != nullptr) *started = start;
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return false;
    *wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    *cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void TimeProgram(benchmark::State& state, const std::vector<std::string>& arguments) {
    double cpu_total = 0;
    for (auto _ : state) {
        double wall = 0;
        double cpu = 0;
        if (!RunOnce(arguments, &wall, &cpu)) {
            state.SkipWithError((arguments[0] + " did not run to a clean end").c_str());
            return;
        }
        state.SetIterationTime(wall);
        cpu_total += cpu;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu_total * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_EmptyProcess(benchmark::State& state) { TimeProgram(state, {"/bin/true"}); }
BENCHMARK(BM_EmptyProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LumiqActions(benchmark::State& state) {
    static const std::filesystem::path block = WriteFile("trace.bin", TraceBlock());
    TimeProgram(state, {ProgramPath("LUMIQ_ACTIONS", LUMIQ_ACTIONS_PROGRAM), block.string()});
}
BENCHMARK(BM_LumiqActions)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LumiqPlay(benchmark::State& state) {
    static const std::filesystem::path movie = WriteFile("plain.swf", PlainMovie());
    TimeProgram(state, {ProgramPath("LUMIQ_PLAY", LUMIQ_PLAY_PROGRAM), movie.string(), "--frames", "1"});
}
BENCHMARK(BM_LumiqPlay)->UseManualTime()->Unit(benchmark::kMillisecond);

#ifdef SUBWAY_PROGRAM
void BM_SubwayHeadless(benchmark::State& state) {
    static const std::filesystem::path input = WriteFile("no-events.json", {'[', ']'});
    const std::string program = ProgramPath("SUBWAY_PROGRAM", SUBWAY_PROGRAM);
    const std::filesystem::path content = std::filesystem::path(program).parent_path() / "V_Tramwise.kpx";
    TimeProgram(state, {program, "--headless", "--content", content.string(), "--input", input.string(),
                        "--screenshots", (Scratch() / "frames").string()});
}
BENCHMARK(BM_SubwayHeadless)->UseManualTime()->Unit(benchmark::kMillisecond);

// The benchmark's time is start to first frame; "whole_ms" is the whole run with its close.
void BM_SubwayFirstFrame(benchmark::State& state) {
    static const std::filesystem::path input = WriteFile("no-events.json", {'[', ']'});
    const std::string program = ProgramPath("SUBWAY_PROGRAM", SUBWAY_PROGRAM);
    const std::filesystem::path content = std::filesystem::path(program).parent_path() / "V_Tramwise.kpx";
    const std::filesystem::path report = Scratch() / "first-frame.txt";
    const std::vector<std::string> arguments = {program,
                                                "--headless",
                                                "--content",
                                                content.string(),
                                                "--input",
                                                input.string(),
                                                "--screenshots",
                                                (Scratch() / "frames").string(),
                                                "--first-frame-time",
                                                report.string()};
    double whole_total = 0;
    double cpu_total = 0;
    for (auto _ : state) {
        double wall = 0;
        double cpu = 0;
        std::chrono::steady_clock::time_point started;
        std::filesystem::remove(report);
        if (!RunOnce(arguments, &wall, &cpu, &started)) {
            state.SkipWithError("Subway did not run to a clean end");
            return;
        }
        std::ifstream in(report);
        std::string key, start_key, cpu_key;
        long long shown_ns = 0, after_start_ms = 0, cpu_us = 0;
        if (!(in >> key >> shown_ns >> start_key >> after_start_ms >> cpu_key >> cpu_us) ||
            key != "first_frame_monotonic_ns" || cpu_key != "first_frame_cpu_us") {
            state.SkipWithError("Subway reported no first frame");
            return;
        }
        cpu_total += static_cast<double>(cpu_us) * 1e-6;
        const auto shown = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(shown_ns));
        state.SetIterationTime(std::chrono::duration<double>(shown - started).count());
        whole_total += wall;
    }
    state.counters["whole_ms"] = benchmark::Counter(whole_total * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["first_frame_cpu_ms"] = benchmark::Counter(cpu_total * 1e3, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SubwayFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

#endif

}  // namespace
