// Whether a process of this machine still runs, read from /proc.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace test_support {

// False once the process `pid` is gone, or has ended and waits only to be reaped (a zombie).
inline bool StillRuns(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    if (!std::getline(stat, fields)) return false;
    const std::size_t close = fields.rfind(')');
    return close != std::string::npos && close + 2 < fields.size() && fields[close + 2] != 'Z' &&
           fields[close + 2] != 'X';
}

}  // namespace test_support
