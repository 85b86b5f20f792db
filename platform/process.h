// Starting one of the program's own helper programs (the message box) and waiting for its
// answer. The phone's helper answers by setting one of several named events; here a launcher
// reports which of the names the program answered with. Programs are started with an argument
// vector, never through a shell, and are found beside the executable by a plain name, never on
// a search path: nothing a caller passes is ever parsed as a command line or as options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// run_and_wait results besides an event index.
constexpr int kProgramNoAnswer = -1;    // time-out, or the program ended without answering
constexpr int kProgramNotStarted = -2;  // no such program, a refused name, or the start failed

class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // Starts `program` with `arguments` (its argv[1...], passed as they are) and blocks the calling
    // thread until the program answers with one of `events` or `timeout_ms` passes. Returns the
    // index of the event in `events`, or one of the results above. The program is not left
    // running once this returns.
    virtual int run_and_wait(std::string_view program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& events, uint32_t timeout_ms) = 0;
};

// A program name the launchers accept: one file name of the program's folder ("" , "." , "..",
// separators and zero characters are refused).
bool is_plain_program_name(std::string_view program);

// Whether `pid` (as read from a file another process wrote) names a running process of this very
// executable: in the range of process ids, above 1, and its executable the same file as ours.
// Signals sent on the strength of a stored id go only where this holds, never to a process that
// took over a stale id.
bool runs_this_program(long pid);

}  // namespace platform
