// Subway: the route finder. Without arguments it opens its window on the desktop; with
// --headless it runs on the headless platform under scripted input (app/shell/SubwayHeadless.h).
//
//   Subway [--cpu-limit MS] [--work-limit N]
//   Subway --headless --content FILE --input EVENTS.json --screenshots DIR [--data-dir DIR]
//          [--registry-mount ro|rw|full] [--wait-ms N] [--start-time YYYY-MM-DDTHH:MM[:SS]]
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
#include <sys/stat.h>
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
#include "platform/registry_sqlite.h"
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

// What a start learns from one lock file.
enum class LockFile {
    ours,     // this start holds it now
    held,     // another run holds it; that run was asked forward
    foreign,  // the name is taken by what is not this user's plain file: it decides nothing
    none,     // no file can be made there: it decides nothing
};

// Takes the lock on the file `lock`, which the first run holds until it ends, with its process id
// in it. The lock goes with the process, so a file an ended run left behind locks nothing out. A
// shared folder (the temporary one) lets any user make the name first: a symbolic link, something
// other than a plain file, a file of another owner or one linked elsewhere too is never locked nor
// read, so another user can neither lock this one out nor have it signal a process of theirs.
LockFile ClaimLockFile(const std::filesystem::path& lock) {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return errno == ELOOP || errno == EACCES || errno == EPERM ? LockFile::foreign : LockFile::none;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || status.st_nlink != 1) {
        ::close(fd);
        return LockFile::foreign;
    }
    if ((status.st_mode & 077) != 0) (void)::fchmod(fd, 0600);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char text[24] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        CallForward(n > 0 ? std::strtol(text, nullptr, 10) : 0);
        ::close(fd);
        return LockFile::held;
    }
    // Without its process id a later start still ends; it only cannot call this one forward.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    return LockFile::ours;
}

// The lock in the user's runtime folder ($XDG_RUNTIME_DIR). Unset, relative or a folder where no
// file can be made: nothing is decided.
std::optional<bool> ClaimInRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
    const LockFile claim = ClaimLockFile(std::filesystem::path(runtime) / "tramwise-Subway.lock");
    if (claim == LockFile::held) return false;
    if (claim == LockFile::ours) return true;
    return std::nullopt;
}

// How many names of the temporary folder a start tries before it gives the lock there up.
constexpr int kTempLockNames = 4;

// The lock in the temporary folder ($TMPDIR, else /tmp), named after the user id: the one place a
// start without a runtime folder shares with a start in another network namespace, and one that
// can be written where the data folder cannot. Another user may have made the name first; every
// start of this user then passes to the next name in the same order, so they still meet, and says
// so. When every name is taken so, or no file can be made there, nothing is decided and the start
// runs on: it is never locked out by what another user left.
std::optional<bool> ClaimInTempFolder() {
    const char* configured = std::getenv("TMPDIR");
    const std::filesystem::path folder =
        configured != nullptr && configured[0] == '/' ? std::filesystem::path(configured) : "/tmp";
    const std::string user = std::to_string(::getuid());
    for (int n = 0; n < kTempLockNames; ++n) {
        const std::string suffix = n == 0 ? "" : "." + std::to_string(n);
        const std::filesystem::path lock = folder / ("tramwise-Subway-" + user + suffix + ".lock");
        switch (ClaimLockFile(lock)) {
            case LockFile::ours:
                return true;
            case LockFile::held:
                return false;
            case LockFile::none:
                return std::nullopt;
            case LockFile::foreign:
                std::fprintf(stderr, "Subway: %s is not this user's lock file; it is left alone\n", lock.c_str());
                break;
        }
    }
    std::fprintf(stderr,
                 "Subway: no lock file of this user can be made in %s; a start in another network "
                 "namespace without a runtime folder may run a second instance\n",
                 folder.c_str());
    return std::nullopt;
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

// Whether `fd` is a FIFO of this user's.
bool OwnFifo(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode) && status.st_uid == ::geteuid();
}

// The first run's ear in the data folder: a FIFO it reads for as long as it runs, each request
// turned into the front signal to itself. A second start in a process namespace of its own cannot
// signal the first (the process id its lock file names is not one it can reach), but it can write
// here. The reading thread is never joined: it only signals, which once the window is gone stays
// pending (the signal is blocked in every thread), and it ends with the process.
void ListenForFrontRequests(const std::filesystem::path& fifo) {
    if (::mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) return;
    // Read and write: the FIFO then never reads as ended while no start is writing to it.
    const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    if (!OwnFifo(fd)) {
        ::close(fd);
        return;
    }
    std::thread([fd] {
        char bytes[64];
        for (;;) {
            const ssize_t n = ::read(fd, bytes, sizeof bytes);
            if (n > 0) {
                ::kill(::getpid(), kFrontSignal);
            } else if (n == 0 || errno != EINTR) {
                return;
            }
        }
    }).detach();
}

// Asks the first run forward through its FIFO; nothing when no run reads it.
void RequestFrontThroughFifo(const std::filesystem::path& fifo) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    if (OwnFifo(fd)) (void)!::write(fd, "1", 1);
    ::close(fd);
}

// The lock beside the registry file in the data folder: two starts that share their settings and
// alarms share it whatever else of theirs differs (temporary and runtime folders, network and
// process namespaces, as two sandboxes over one home folder have). The holder listens on a FIFO
// beside it, which a later start writes to as well as signalling the process the lock names. A
// data folder where no file can be made (one that can only be read) decides nothing; the other
// locks still do.
std::optional<bool> ClaimInDataFolder() {
    std::string error;
    const std::filesystem::path registry = platform::default_registry_file(&error);
    if (registry.empty()) return std::nullopt;
    const std::filesystem::path fifo = registry.parent_path() / "Subway.front";
    switch (ClaimLockFile(registry.parent_path() / "Subway.lock")) {
        case LockFile::ours:
            ListenForFrontRequests(fifo);
            return true;
        case LockFile::held:
            RequestFrontThroughFifo(fifo);
            return false;
        case LockFile::foreign:
        case LockFile::none:
            break;
    }
    return std::nullopt;
}

// One instance per user: the first start holds its locks until it ends; a later start finds one
// held, asks the holder to the front and ends. Every start takes the user's socket, the user's
// file in the temporary folder and the file in the data folder, with or without a runtime folder:
// the socket needs no folder at all, and the files cross network namespaces (whose abstract
// sockets are their own); the data folder's is the one two starts share whatever their temporary
// folders. A start with a runtime folder also takes the file in it, which stays this user's when
// the temporary folder's name is another user's. Their descriptors are left open on purpose; the
// locks go with the process.
bool ClaimSingleInstance() {
    if (!ClaimAbstractSocket()) return false;
    if (!ClaimInDataFolder().value_or(true)) return false;
    if (!ClaimInTempFolder().value_or(true)) return false;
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
    options.registryRepair = start.registry_repair;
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
                     "[--registry-mount ro|rw|full] [--wait-ms N] [--start-time YYYY-MM-DDTHH:MM[:SS]] "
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
