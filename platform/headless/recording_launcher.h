// The headless launcher: starts nothing, records every call and answers as the test says. A
// call that gets no answer moves the virtual clock by the whole wait, as a blocked UI thread
// would see it, without firing timers (they run once the caller returns to its loop).
#pragma once

#include <deque>

#include "platform/headless/headless_platform.h"
#include "platform/process.h"

namespace platform {

class RecordingProgramLauncher : public ProgramLauncher {
public:
    struct Call {
        std::string program;
        std::vector<std::string> arguments;
        std::vector<std::string> events;
        uint32_t timeout_ms = 0;
    };

    // `clock` may be null when the test does not look at time.
    explicit RecordingProgramLauncher(HeadlessClock* clock = nullptr) : clock_(clock) {}

    // Answers of the next calls in order: an event name the program sets, or "" for none. With
    // nothing queued a call is not answered.
    void queue_answer(std::string event) { answers_.push_back(std::move(event)); }
    // While set, programs fail to start (and nothing is recorded as answered).
    void set_start_fails(bool fails) { start_fails_ = fails; }

    const std::vector<Call>& calls() const { return calls_; }

    int run_and_wait(std::string_view program, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& events, uint32_t timeout_ms) override;

private:
    HeadlessClock* clock_;
    std::deque<std::string> answers_;
    bool start_fails_ = false;
    std::vector<Call> calls_;
};

}  // namespace platform
