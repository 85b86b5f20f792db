/*
 * Answers launches from the test's queue: each started call consumes one queued answer, matched or
 * not, and returns the index of the first event equal to it.
 */
#include "platform/headless/recording_launcher.h"

namespace platform {

int RecordingProgramLauncher::run_and_wait(std::string_view program, const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& events, uint32_t timeout_ms) {
    calls_.push_back({std::string(program), arguments, events, timeout_ms});
    // The call is recorded before this check, so refused starts still appear in calls().
    if (start_fails_ || !is_plain_program_name(program)) return kProgramNotStarted;
    std::string answer;
    if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
    }
    for (size_t i = 0; i < events.size(); ++i) {
        if (!answer.empty() && events[i] == answer) return static_cast<int>(i);
    }
    if (clock_ != nullptr) clock_->move_to(clock_->monotonic_ms() + timeout_ms);
    return kProgramNoAnswer;
}

}  // namespace platform
