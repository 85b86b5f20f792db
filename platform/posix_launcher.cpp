#include "platform/posix_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

// Owns one descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Reads one answer line (at most 255 bytes) until `deadline`; empty on time-out or end of file.
std::string read_answer(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    char chunk[64];
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return {};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        if (ready == 0) continue;  // the deadline check above ends the wait
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return {};
        }
        if (got == 0) return {};  // ended without a complete answer
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[i] == '\n') return line;
            if (line.size() >= 255) return {};
            line.push_back(chunk[i]);
        }
    }
}

}  // namespace

int PosixProgramLauncher::run_and_wait(std::string_view program, const std::vector<std::string>& arguments,
                                       const std::vector<std::string>& events, uint32_t timeout_ms) {
    if (!is_plain_program_name(program)) return kProgramNotStarted;
    for (const std::string& argument : arguments) {
        if (argument.find('\0') != std::string::npos) return kProgramNotStarted;
    }
    const std::string path = (folder_ / std::string(program)).string();

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return kProgramNotStarted;
    Descriptor reader(ends[0]);
    Descriptor writer(ends[1]);
    // dup2 onto the descriptor itself would keep its close-on-exec flag: move it out of the way.
    if (writer.get() == kAnswerDescriptor) {
        const int moved = ::fcntl(writer.get(), F_DUPFD_CLOEXEC, kAnswerDescriptor + 1);
        if (moved < 0) return kProgramNotStarted;
        writer.reset(moved);
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const std::string answer_variable =
        std::string(kAnswerEnvironmentVariable) + "=" + std::to_string(kAnswerDescriptor);
    std::vector<char*> envp;
    const size_t prefix = std::strlen(kAnswerEnvironmentVariable);
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, kAnswerEnvironmentVariable, prefix) == 0 && (*entry)[prefix] == '=') continue;
        envp.push_back(*entry);
    }
    envp.push_back(const_cast<char*>(answer_variable.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return kProgramNotStarted;
    // A child inherits the calling thread's signal mask, and the program blocks signals it waits
    // for on a thread of its own: the helper starts with none blocked.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return kProgramNotStarted;
    }
    sigset_t none;
    sigemptyset(&none);
    pid_t child = -1;
    int spawned = posix_spawnattr_setsigmask(&attributes, &none);
    // The helper leads a process group of its own, so that whatever it starts goes with it when it
    // is ended: a message box drawn by a process the helper forked stays up after the helper alone
    // is gone.
    if (spawned == 0) spawned = posix_spawnattr_setpgroup(&attributes, 0);
    if (spawned == 0) spawned = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    if (spawned == 0) spawned = posix_spawn_file_actions_adddup2(&actions, writer.get(), kAnswerDescriptor);
    if (spawned == 0) spawned = posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return kProgramNotStarted;
    writer.reset();  // only the child holds the write end now: its exit ends the wait

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const std::string answer = read_answer(reader.get(), deadline);

    // The phone's helper closes itself; here an unanswered or lingering program is ended, with
    // every process of its group, so no window stays up and no child is left behind.
    ::kill(-child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}

    // Where posix_spawn forks before it executes (valgrind's, older libraries'), a program that
    // cannot be executed is reported by a child that exits with 127, as a shell reports it.
    if (answer.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 127) return kProgramNotStarted;
    if (answer.empty()) return kProgramNoAnswer;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i] == answer) return static_cast<int>(i);
    }
    return kProgramNoAnswer;
}

}  // namespace platform
