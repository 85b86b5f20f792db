// Fixtures of the desktop program's tests: the X tools, a virtual X display of a test's own, the
// program's window on it, and a network namespace of a test's own for the programs it starts.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "program_fixtures.h"
#include "../support/process_state.h"

namespace program_test {

inline std::string FindTool(const char* name) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        const std::string path = std::string(folder) + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// How long a wait for the desktop program to show or do something gives it before the test takes
// it for hung: far above what a sanitizer build on a loaded machine takes (a wait that sees what it
// waits for returns at once, so only a hang pays it).
inline constexpr int kPatienceSeconds = 180;

// The first visible window of the process `pid`; empty when none shows within `seconds` or the
// process ends first. A window the program makes and ends while it starts can vanish in the middle
// of xdotool's search, which then fails (BadWindow): the search is simply asked again.
inline std::string WindowOf(pid_t pid, const std::string& display, int seconds = kPatienceSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
        const ProcessResult found =
            RunProcess(FindTool("xdotool"), {"search", "--onlyvisible", "--pid", std::to_string(pid)}, {display});
        if (found.status == 0 && !Lines(found.out).empty()) return Lines(found.out).at(0);
        if (!test_support::StillRuns(pid)) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

// The one-instance lock is the user's, and every test runs as the same user: what this thread
// starts while the object lives runs in a network namespace of its own, whose abstract sockets
// (the user's lock among them) no program of another test sees. The thread goes back to its
// namespace with the object. Made only where the machine lets a test make one (as root).
class OwnNetwork {
public:
    OwnNetwork() {
        saved_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        made_ = saved_ >= 0 && ::unshare(CLONE_NEWNET) == 0;
    }
    ~OwnNetwork() {
        if (made_) (void)::setns(saved_, CLONE_NEWNET);
        if (saved_ >= 0) ::close(saved_);
    }
    OwnNetwork(const OwnNetwork&) = delete;
    OwnNetwork& operator=(const OwnNetwork&) = delete;
    bool Made() const { return made_; }
    // Another namespace of its own for what the thread starts from now on; false when none.
    bool Renew() { return made_ && ::unshare(CLONE_NEWNET) == 0; }
    // Whether a test can make one, asked on a thread of its own that ends with its namespace.
    static bool Possible() {
        static const bool possible = [] {
            bool made = false;
            std::thread probe([&made] { made = ::unshare(CLONE_NEWNET) == 0; });
            probe.join();
            return made;
        }();
        return possible;
    }

private:
    int saved_ = -1;
    bool made_ = false;
};

// The network namespace this test program started in, taken before any test makes one of its own.
inline const int kStartingNetwork = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);

// An X server of its own for one test, on a display number it chose itself. Left to itself the
// server resets whenever its last client leaves, dropping every client then still connecting: a
// program starting while an xdotool poll ends would find no display. It is kept from resetting.
// Every server starts in the namespace the test program started in, whatever namespace the test
// made since: a server picks the first number whose abstract socket is free in its own namespace
// and then replaces that number's socket file, with no lock file. Two servers in two namespaces
// would share a number, and a client that reaches them through the file (every program of a test
// in a namespace of its own) would reach the other test's server.
class VirtualDisplay {
public:
    VirtualDisplay(const std::filesystem::path& work, const std::string& screen) {
        const std::string xvfb = FindTool("Xvfb");
        int pipeFds[2];
        if (xvfb.empty() || ::pipe(pipeFds) != 0) return;
        // The server writes the display number it took to descriptor 3.
        // Where the test may not change namespaces it made none either: the server then starts in
        // the one the thread is in.
        std::thread([&] {
            if (kStartingNetwork >= 0) (void)::setns(kStartingNetwork, CLONE_NEWNET);
            server_ = std::make_unique<Background>(
                xvfb,
                std::vector<std::string>{"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                std::vector<std::string>{}, work / "xvfb.log", pipeFds[1]);
        }).join();
        ::close(pipeFds[1]);
        std::string number;
        char c = 0;
        while (server_ != nullptr && server_->Started() && ::read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(pipeFds[0]);
        if (!number.empty()) display_ = "DISPLAY=:" + number;
    }
    bool Ready() const { return !display_.empty(); }
    // "DISPLAY=:N"
    const std::string& Environment() const { return display_; }

private:
    std::unique_ptr<Background> server_;
    std::string display_;
};

// Asks `done` every 100 ms until it answers true (true) or `seconds` pass (false).
inline bool WaitUntil(const std::function<bool()>& done, int seconds = kPatienceSeconds) {
    for (int attempt = 0; attempt < seconds * 10; ++attempt) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

inline bool Contains(const std::filesystem::path& log, const std::string& text) {
    return ReadFile(log).find(text) != std::string::npos;
}

inline constexpr char kDesktopNeeds[] =
    "Xvfb, xdotool, xwd, xmodmap and xset are needed (scripts/install-deps.sh installs them), and a network "
    "namespace of the test's own (as root)";

inline bool HaveXTools() {
    return !FindTool("Xvfb").empty() && !FindTool("xdotool").empty() && !FindTool("xwd").empty() &&
           !FindTool("xmodmap").empty() && !FindTool("xset").empty();
}

// What a test of the desktop program needs: the X tools, and a network namespace of its own for
// the test's programs (OwnNetwork).
inline bool CanRunDesktopProgram() { return HaveXTools() && OwnNetwork::Possible(); }

// The environment of a desktop program on `display` with the data folder `data`, the temporary
// folder `temporary` and, unless it is empty, the runtime folder `runtime` (an empty
// XDG_RUNTIME_DIR: a start without one). The temporary folder holds the user's one-instance lock
// that every start takes: a test's own keeps programs of other tests running beside it other
// users' instances, as its own network namespace does for the user's socket.
inline std::vector<std::string> DesktopEnvironment(const VirtualDisplay& display, const std::filesystem::path& data,
                                                   const std::filesystem::path& temporary,
                                                   const std::filesystem::path& runtime) {
    if (!runtime.empty()) std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(temporary);
    return {display.Environment(),          "XDG_DATA_HOME=" + data.string(),
            "TMPDIR=" + temporary.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
            "SDL_AUDIODRIVER=dummy",        "ASAN_OPTIONS=detect_leaks=0"};
}

}  // namespace program_test
