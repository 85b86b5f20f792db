// Fixtures of the program suite: a program folder with the built content, the program's trace
// lines, and the headless program run as a process.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "childwait/child_wait.h"

extern char** environ;

namespace program_test {

inline const std::filesystem::path kBuiltProgramFolder = std::filesystem::path(LUMIQ_BINARY_DIR) / "app";
// Where tests keep what a person may want to look at after a run (screenshots).
inline const std::filesystem::path kArtefactFolder = std::filesystem::path(LUMIQ_BINARY_DIR) / "test-artefacts";

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("subway-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A small file system of its own mounted on an existing folder (where this machine lets a test
// mount one: as root), detached with the object.
class ScratchMount {
public:
    // `size`: tmpfs's size option ("4m").
    ScratchMount(const std::filesystem::path& folder, const char* size) {
        if (::geteuid() == 0 &&
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0)
            path_ = folder;
    }
    ~ScratchMount() {
        if (!path_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    bool Mounted() const { return !path_.empty(); }
    // Mounts it again read-only; false when that fails.
    bool MakeReadOnly() {
        return Mounted() && ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::filesystem::path path_;
};

// Fills the file system of `folder` to its last block; false when it was not filled.
inline bool FillDisk(const std::filesystem::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
    return !filler;
}

// The ways a registry file a first run wrote becomes one a later run cannot write: as on a
// read-only mount or a full disk (the program's own stand-ins, on every machine), or on a real file
// system mounted read-only or filled up (where this machine lets a test mount one).
enum class Unwritable { programReadOnly, realReadOnly, programFull, realFull };

// The data folder `data` (made here) of a registry that runs write until Spoil() makes it one the
// next run cannot write, by `how`.
class UnwritableDataFolder {
public:
    UnwritableDataFolder(const std::filesystem::path& data, Unwritable how) : data_(data), how_(how) {
        std::filesystem::create_directories(data);
        if (how == Unwritable::realReadOnly || how == Unwritable::realFull) {
            mount_.emplace(data, how == Unwritable::realFull ? "512k" : "4m");
        }
    }
    // False, with a note that the case `what` is left out, when the way needs a file system this
    // machine cannot mount.
    bool Ready(const char* what) const {
        if (!mount_ || mount_->Mounted()) return true;
        std::printf("[ NOTE ] no file system can be mounted here: %s left out\n", what);
        return false;
    }
    // Makes the registry one the next run cannot write, adding the options that run needs to
    // `options`; false (errno set) when that failed.
    bool Spoil(std::vector<std::string>* options) {
        switch (how_) {
            case Unwritable::programReadOnly:
                options->insert(options->end(), {"--registry-mount", "ro"});
                return true;
            case Unwritable::realReadOnly:
                return mount_->MakeReadOnly();
            case Unwritable::programFull:
                options->insert(options->end(), {"--registry-mount", "full"});
                return true;
            case Unwritable::realFull:
                return FillDisk(data_);
        }
        return false;
    }

private:
    std::filesystem::path data_;
    Unwritable how_;
    std::optional<ScratchMount> mount_;
};

// Copies the built files the program looks for beside itself into `folder` (those named).
inline void CopyProgramFiles(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        std::filesystem::copy_file(kBuiltProgramFolder / name, folder / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

// A folder of the built program's own for one test's desktop program: the desktop keeps the
// content's settings (화면 회전 among them) in the program's folder, so programs of tests running side
// by side would turn one another's switches. The files are hard links (copies where a link cannot be
// made), so the one-instance check, which asks whether another process runs this very program
// file, still holds between two starts from this folder. Returns the program's path.
inline std::filesystem::path LinkProgramFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder / "Windows");
    auto place = [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::create_hard_link(from, to, ec);
        if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    };
    for (const char* name :
         {"Subway", "Notiq2", "libSonavel.so", "V_Tramwise.kpx", "QV_Tramwise.kpx", "StationInfo.zip"}) {
        if (fs::exists(kBuiltProgramFolder / name)) place(kBuiltProgramFolder / name, folder / name);
    }
    for (const fs::directory_entry& e : fs::directory_iterator(kBuiltProgramFolder / "Windows")) {
        if (e.is_regular_file()) place(e.path(), folder / "Windows" / e.path().filename());
    }
    return folder / "Subway";
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Content plays with the player's CPU-time net off unless a test sets one: where the net stops a
// script follows the machine's speed, so no verdict may rest on it; the work bound still stops a
// runaway.
inline void NetOffUnlessSet(std::vector<std::string>* arguments) {
    if (std::find(arguments->begin(), arguments->end(), "--cpu-limit") == arguments->end()) {
        arguments->insert(arguments->end(), {"--cpu-limit", "0"});
    }
}

// The arguments of `Subway --headless` playing `content` with no input (500 ms of virtual time,
// then closed as a user closes it), its frames under `folder` and its registry and data files in
// `data`, followed by `more` (and the net off unless `more` sets it).
inline std::vector<std::string> HeadlessArguments(const std::filesystem::path& folder,
                                                  const std::filesystem::path& content,
                                                  const std::filesystem::path& data,
                                                  const std::vector<std::string>& more) {
    WriteFile(folder / "events.json", "[]");
    std::filesystem::create_directories(data);
    std::vector<std::string> arguments = {"--headless",
                                          "--content",
                                          content.string(),
                                          "--input",
                                          (folder / "events.json").string(),
                                          "--screenshots",
                                          (folder / "shots").string(),
                                          "--data-dir",
                                          data.string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    NetOffUnlessSet(&arguments);
    return arguments;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines) {
        if (l == line) return true;
    }
    return false;
}

inline int CountLines(const std::vector<std::string>& lines, const std::string& line) {
    int n = 0;
    for (const std::string& l : lines) n += l == line ? 1 : 0;
    return n;
}

// The lines of `trace` that begin with `prefix` ("<Trace> route: "), without the prefix.
inline std::vector<std::string> Traced(const std::vector<std::string>& trace, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : trace) {
        if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    }
    return out;
}

// The last screenshot of a run whose screenshots went to `work`/shots, kept as a test artefact
// under `name` for a person to look at.
inline void KeepArtefact(const std::filesystem::path& work, const std::string& name) {
    std::filesystem::path shot;
    for (const auto& entry : std::filesystem::directory_iterator(work / "shots")) {
        if (shot.empty() || entry.path().filename() > shot.filename()) shot = entry.path();
    }
    ASSERT_FALSE(shot.empty());
    std::filesystem::create_directories(kArtefactFolder);
    std::filesystem::copy_file(shot, kArtefactFolder / name, std::filesystem::copy_options::overwrite_existing);
}

// This process's environment with the given variables ("NAME=value") in place of the inherited
// ones of the same name.
inline std::vector<std::string> Environment(const std::vector<std::string>& given) {
    std::vector<std::string> env = given;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string inherited(*e);
        const std::string name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = false;
        for (const std::string& g : given) replaced = replaced || g.rfind(name, 0) == 0;
        if (!replaced) env.push_back(inherited);
    }
    return env;
}

// Starts `program` with `arguments` (no shell), its output to `out` and `err` (one file when
// they name the same), and `fd3` (unless -1) as its descriptor 3; the process id, or 0.
inline pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, const std::string& out, const std::string& err,
                   int fd3 = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err == out) {
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = Environment(environment);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct ProcessResult {
    int status = -1;  // exit status, or -1 when the process did not end normally
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` (no shell) and collects what it writes; `environment` entries
// ("NAME=value") replace inherited variables of the same name.
inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                                const std::vector<std::string>& environment = {}) {
    TempFolder capture;
    const std::string outFile = (capture.path() / "out").string();
    const std::string errFile = (capture.path() / "err").string();
    ProcessResult result;
    const pid_t pid = Spawn(program, arguments, environment, outFile, errFile);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = ReadFile(outFile);
    result.err = ReadFile(errFile);
    return result;
}

// A started process that is stopped with the object.
class Background {
public:
    Background(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::filesystem::path& log, int displayFd = -1) {
        pid_ = Spawn(program, arguments, environment, log.string(), log.string(), displayFd);
    }
    ~Background() { Stop(); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Waits for the process to end by itself, until it has used `cpuMs` of CPU time or stands
    // blocked (child_wait::WaitForChild; 0: looks once); its exit status, or -1 (it is then still running).
    int WaitExit(uint32_t cpuMs) {
        if (pid_ <= 0) return -1;
        const child_wait::ChildEnd end = child_wait::WaitForChild(pid_, cpuMs);
        if (!end.ended) return -1;
        pid_ = 0;
        return WIFEXITED(end.raw) ? WEXITSTATUS(end.raw) : -1;
    }
    // SIGTERM, which the desktop program turns into closing its window; its exit status.
    int Stop() { return Signal(SIGTERM); }
    // SIGKILL: the process ends at once, wherever it was.
    void Kill() { Signal(SIGKILL); }

private:
    // A process that does not end within a minute of CPU time after the signal, or stands blocked,
    // is killed and answers -1, so a program stuck on its way out fails its test instead of
    // holding it until the run's time-out.
    int Signal(int signal) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, signal);
        const int status = WaitExit(60000);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int ignored = 0;
            (void)waitpid(pid_, &ignored, 0);
            pid_ = 0;
        }
        return status;
    }

    pid_t pid_ = 0;
};

}  // namespace program_test
