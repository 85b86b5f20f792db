/*
 * Vets a helper program's name as one bare file name, and tells whether a process id runs this
 * same executable by comparing the device and inode of the /proc exe links.
 */
#include "platform/process.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <limits>

namespace platform {

bool is_plain_program_name(std::string_view program) {
    if (program.empty() || program == "." || program == "..") return false;
    for (char c : program) {
        if (c == '/' || c == '\\' || c == '\0') return false;
    }
    return true;
}

bool runs_this_program(long pid) {
    // Refuses 0, 1, negatives and ids that pid_t cannot hold.
    if (pid <= 1 || pid > std::numeric_limits<pid_t>::max()) return false;
    struct stat mine {};
    struct stat theirs {};
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    return ::stat("/proc/self/exe", &mine) == 0 && ::stat(exe.c_str(), &theirs) == 0 && mine.st_dev == theirs.st_dev &&
           mine.st_ino == theirs.st_ino;
}

}  // namespace platform
