// Subway: the route finder. Without arguments it opens its window on the desktop; with
// --headless it runs on the headless platform under scripted input (app/shell/SubwayHeadless.h).
//
//   Subway [--cpu-limit MS] [--work-limit N]
//   Subway --headless --content FILE --input EVENTS.json --screenshots DIR [--data-dir DIR]
//          [--registry-mount ro|rw] [--wait-ms N] [--start-time YYYY-MM-DDTHH:MM[:SS]]
//          [--first-frame-time FILE] [--cpu-limit MS] [--work-limit N] [--store-write-limit MS]
//
// --cpu-limit: the thread CPU time in milliseconds that one call into the player (a frame step, an
// event) may use before the player stops the content's script (default 10000, a backstop under
// which the work bound decides; 0 for no limit).
// --work-limit: the bound on the work of one call into the player, in units of a plain action
// (default the engine's own, about two seconds of CPU time).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/MessageBox.h"
#include "app/shell/SubwayApp.h"
#include "app/shell/SubwayHeadless.h"
#include "platform/desktop/desktop_platform.h"
#include "platform/files.h"
#include "platform/posix_launcher.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

// The signal a second start sends the first to bring its window to the front.
constexpr int kFrontSignal = SIGUSR1;
// How long a problem's message box stays before the program goes on (or ends).
constexpr std::uint32_t kNoticeTimeoutMs = 10000;

// Asks the process `pid` to the front when it is another run of this program. A lock's holder
// names itself just after taking the lock, so a file may still hold an earlier run's id, reused
// since by another process: only our own program is signalled.
void CallForward(long pid) {
    if (pid > 0 && pid != ::getpid() && platform::runs_this_program(pid)) ::kill(static_cast<pid_t>(pid), kFrontSignal);
}

// The lock in the user's runtime folder ($XDG_RUNTIME_DIR): a file the first run holds locked
// until it ends, with its process id in it. The lock goes with the process, so a file an ended
// run left behind locks nothing out. Unset, relative or a folder where no file can be made:
// nothing is decided.
std::optional<bool> ClaimInRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
    const std::filesystem::path lock = std::filesystem::path(runtime) / "tramwise-Subway.lock";
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char text[24] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        CallForward(n > 0 ? std::strtol(text, nullptr, 10) : 0);
        ::close(fd);
        return false;
    }
    // Without its process id a later start still ends; it only cannot call this one forward.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    return true;
}

// An abstract socket named after the user id, which needs no folder at all and vanishes with its
// holder. The first run listens on it; a later start connects, learns the holder's process id
// from the connection's credentials and ends. A name another user holds is not this user's
// instance.
bool ClaimAbstractSocket() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "tramwise/Subway/" + std::to_string(::getuid());
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const auto* at = reinterpret_cast<const sockaddr*>(&address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return true;
    if (::bind(fd, at, length) == 0) {
        if (::listen(fd, SOMAXCONN) != 0) ::close(fd);
        return true;
    }
    const bool taken = errno == EADDRINUSE;
    ::close(fd);
    if (!taken) return true;
    bool ours = true;
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (peer >= 0 && ::connect(peer, at, length) == 0) {
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
            ours = credentials.uid == ::getuid();
            if (ours) CallForward(credentials.pid);
        }
    }
    if (peer >= 0) ::close(peer);
    return !ours;
}

// One instance per user: the first start holds its locks until it ends; a later start finds one
// held, asks the holder to the front and ends. Every start takes the user's socket, with or
// without a runtime folder, so a start that has one and a start that has none meet there; a start
// with a runtime folder also takes the file in it, which a start in another network namespace
// (whose abstract sockets are its own) shares. The locks never live in the data folder, which may
// be one that cannot be written. Their descriptors are left open on purpose; the locks go with the
// process.
bool ClaimSingleInstance() {
    if (!ClaimAbstractSocket()) return false;
    return ClaimInRuntimeFolder().value_or(true);
}

// Waits for the front signal on a thread of its own and posts the window the request; the
// signal is blocked in every other thread (the mask is set before any thread starts).
class FrontRequests {
public:
    FrontRequests() {
        sigemptyset(&m_set);
        sigaddset(&m_set, kFrontSignal);
        pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
    }
    ~FrontRequests() { Stop(); }
    // Ends the thread; afterwards no request reaches the window system.
    void Stop() {
        if (!m_thread.joinable()) return;
        m_stopping = true;
        pthread_kill(m_thread.native_handle(), kFrontSignal);
        m_thread.join();
    }
    void Start(platform::WindowSystem* windows, platform::WindowHandle window) {
        m_thread = std::thread([this, windows, window] {
            for (;;) {
                int signal = 0;
                if (sigwait(&m_set, &signal) != 0 || m_stopping) return;
                windows->post_message(window, kBringToFrontMessage, 0, 0);
            }
        });
    }

private:
    sigset_t m_set;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// A display the window can open on: an X or Wayland session, or a video driver the user chose
// for SDL. Without one SDL may still find a console driver and open nothing anyone sees.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// A problem the program names in one line on standard error and, with a display, in a message
// box that closes by itself after a while.
void TellUser(platform::ProgramLauncher* launcher, const std::string& line) {
    std::fprintf(stderr, "Subway: %s\n", line.c_str());
    if (launcher == nullptr) return;
    ShowNotiqMessage(*launcher, kNotiqNoButtons, kWindowTitle, NotiqLiteralText(platform::utf8_to_utf16(line)),
                     kNoticeTimeoutMs);
}

int RunDesktop(std::uint32_t cpuLimitMs, std::uint32_t workLimit) {
    if (!HasDisplay()) {
        std::fprintf(stderr, "Subway: no display to open the window on (DISPLAY is not set); see --headless\n");
        return 1;
    }
    FrontRequests front;
    // Before the platform starts: a second start ends at once, before anything it would tell the
    // user (a settings file that can only be read) could keep it waiting.
    if (!ClaimSingleInstance()) return 0;
    platform::PosixProgramLauncher launcher(platform::executable_folder());
    platform::DesktopStart start;
    std::unique_ptr<platform::DesktopPlatform> desktop = platform::DesktopPlatform::create(&start);
    if (desktop == nullptr) {
        // Without a display there is nowhere to show a box.
        TellUser(start.failure == platform::DesktopStart::Failure::display ? nullptr : &launcher, start.reason);
        return 1;
    }
    SubwayAppOptions options;
    options.programFolder = platform::executable_folder();
    options.buildDate = __DATE__;
    options.buildTime = __TIME__;
    options.launcher = &launcher;
    options.cpuLimitMs = cpuLimitMs;
    options.workLimit = workLimit;
    options.settingsProblem = start.settings_problem;
    options.tellUser = [&launcher](const std::string& line) { TellUser(&launcher, line); };
    CSubwayApp app(desktop->platform(), options);
    if (!app.Start()) return 0;
    // The phone's program ran on with an empty window; here the user learns why and it ends.
    if (!app.HasContent()) {
        TellUser(&launcher, app.ContentProblem());
        return 1;
    }
    front.Start(desktop->platform().windows, app.MainWindow());
    const int code = app.Run();
    front.Stop();
    // The player stopped the content and the program closed itself: the user learns why.
    if (!app.ContentProblem().empty()) TellUser(&launcher, app.ContentProblem());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::uint32_t cpuLimitMs = kSubwayCpuLimitMs;
    std::uint32_t workLimit = 0;
    // The desktop's options come in pairs, each at most once.
    const bool desktop = arguments.empty() || arguments[0] != "--headless";
    bool cpuGiven = false;
    bool workGiven = false;
    for (size_t i = 0; desktop && i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == "--cpu-limit" && !cpuGiven) {
            cpuGiven = true;
            if (!ParseSubwayCpuLimit(arguments[i + 1], &cpuLimitMs)) {
                std::fprintf(stderr, "Subway: --cpu-limit takes milliseconds from 0 to 3600000\n");
                return 2;
            }
        } else if (arguments[i] == "--work-limit" && !workGiven) {
            workGiven = true;
            if (!ParseSubwayWorkLimit(arguments[i + 1], &workLimit)) {
                std::fprintf(stderr, "Subway: --work-limit takes a number from 1 to 4294967295\n");
                return 2;
            }
        } else {
            break;
        }
    }
    if (desktop && arguments.size() == (cpuGiven ? 2u : 0u) + (workGiven ? 2u : 0u)) {
        return RunDesktop(cpuLimitMs, workLimit);
    }
    if (arguments[0] != "--headless") {
        std::fprintf(stderr,
                     "Subway: unexpected argument %s (usage: Subway [--cpu-limit MS] [--work-limit N] | Subway "
                     "--headless --content FILE --input EVENTS.json --screenshots DIR [--data-dir DIR] "
                     "[--registry-mount ro|rw] [--wait-ms N] [--start-time YYYY-MM-DDTHH:MM[:SS]] "
                     "[--first-frame-time FILE] [--cpu-limit MS] [--work-limit N] [--store-write-limit MS])\n",
                     arguments[0].c_str());
        return 2;
    }
    SubwayHeadlessOptions options;
    std::string error;
    if (!ParseSubwayHeadlessArguments({arguments.begin() + 1, arguments.end()}, &options, &error)) {
        std::fprintf(stderr, "Subway: %s\n", error.c_str());
        return 2;
    }
    options.programFolder = platform::executable_folder();
    options.buildDate = __DATE__;
    options.buildTime = __TIME__;
    return RunSubwayHeadless(options);
}
