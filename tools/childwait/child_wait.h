// The wait for a program started as a child (by the tests, by the conformance runner), guarded by
// what the program itself does rather than by the clock on the wall: a loaded machine (other builds, the sanitizers, every test program at
// once) stretches a child's wall time many times over but not the CPU time its work takes, so a
// guard of wall time either fails sound runs there or sits so high it guards nothing. A child is
// given up on once it has used a CPU-time limit of its own, or once its CPU time has not moved for
// minutes of wall time (blocked on something that never comes: a machine however loaded still
// gives a runnable process some of its time).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace child_wait {

// Wall time a child's CPU time may stand still before it counts as blocked.
constexpr std::chrono::minutes kChildStallLimit{5};

// The CPU time, user and system, of every thread of the live process `pid` (/proc/PID/stat), in
// milliseconds; -1 when it cannot be read.
inline int64_t ChildCpuMs(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) return -1;
    // The command name, in brackets, may hold spaces and brackets itself: fields are counted from
    // the last closing bracket, after which the state is the first (the third of the record) and
    // utime and stime are the twelfth and thirteenth.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    uint64_t ticks = 0;
    for (int i = 0; i < 13 && fields >> field; ++i) {
        if (i >= 11) ticks += std::stoull(field);
    }
    const long per_second = sysconf(_SC_CLK_TCK);
    return per_second > 0 ? static_cast<int64_t>(ticks * 1000 / static_cast<uint64_t>(per_second)) : -1;
}

struct ChildEnd {
    bool ended = false;  // false: given up on, still running (the caller kills it)
    int raw = 0;         // the wait status, when it ended
    rusage usage{};      // the child's own use, when it ended
};

// Waits for the child `pid` to end, giving up once it has used `cpu_limit_ms` of CPU time (0: look
// once), or once its CPU time has stood still for kChildStallLimit.
inline ChildEnd WaitForChild(pid_t pid, uint32_t cpu_limit_ms) {
    ChildEnd end;
    int64_t last_cpu = -1;
    auto last_move = std::chrono::steady_clock::now();
    for (;;) {
        if (wait4(pid, &end.raw, WNOHANG, &end.usage) == pid) {
            end.ended = true;
            return end;
        }
        const int64_t cpu = ChildCpuMs(pid);
        if (cpu_limit_ms == 0 || cpu >= int64_t{cpu_limit_ms}) return end;
        const auto now = std::chrono::steady_clock::now();
        if (cpu != last_cpu) {
            last_cpu = cpu;
            last_move = now;
        } else if (now - last_move > kChildStallLimit) {
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace child_wait
