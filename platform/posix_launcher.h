// The real launcher: posix_spawn of a program in one folder (the executable's), with the
// answer channel standing in for the phone's named events. The program receives the write end
// of a pipe as file descriptor 3 and the variable TRAMWISE_ANSWER_FD=3 in its environment; it
// answers by writing one event name followed by a line break there. It lives in the core library
// (it needs no SDL) so the headless suites can run it against small test programs.
#pragma once

#include <filesystem>

#include "platform/process.h"

namespace platform {

// The descriptor and the environment variable a started program answers through.
constexpr int kAnswerDescriptor = 3;
constexpr char kAnswerEnvironmentVariable[] = "TRAMWISE_ANSWER_FD";

class PosixProgramLauncher : public ProgramLauncher {
public:
    explicit PosixProgramLauncher(std::filesystem::path folder) : folder_(std::move(folder)) {}

    int run_and_wait(std::string_view program, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& events, uint32_t timeout_ms) override;

private:
    std::filesystem::path folder_;
};

}  // namespace platform
