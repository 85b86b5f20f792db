// lumiq-actions: runs a file of raw action bytes (one action block, as the body of a DoAction
// tag) on a player and writes the text of each trace as one line on standard output.
//
//   lumiq-actions FILE [--swf-version N] [--cpu-limit MS] [--work-limit N]
//
// The block is the only frame action of a movie of version N (default 8), played for one frame
// on a player made ready by the production wiring: the block runs on the real root clip
// "_level0" with the whole global object. The host answers as the phone's host does (every
// question 0: an unknown action aborts the player); content of version 9 and later needs a host
// that lets it play, so for such versions the host lets unknown actions through as well. Exit
// status 0; when the player was aborted, the reason goes to standard error and the status is 2.
// Usage and file errors give status 1. getTimer counts the milliseconds since the program
// started, so a block can measure how long it runs. --cpu-limit and --work-limit set what the
// step may spend, as for lumiq-play (a profiler that slows the run down needs the net off).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "action_movie.h"
#include "headless_host.h"
#include "host_call_limits.h"
#include "lumiq/player_api.h"
#include "platform/files.h"

namespace {

constexpr uint32_t kHeapBytes = 64u << 20;
constexpr uint64_t kMaxFileBytes = 64u << 20;
// First content version the phone's host refuses to play.
constexpr long kFirstRefusedVersion = 9;

// The play host with a real clock in place of the virtual one.
class ClockedHost : public HeadlessHost {
public:
    using HeadlessHost::HeadlessHost;
    uint32_t time_getTime() override {
        const auto elapsed = std::chrono::steady_clock::now() - started_;
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }

private:
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

int usage(const std::string& why = "") {
    if (!why.empty()) std::fprintf(stderr, "lumiq-actions: %s\n", why.c_str());
    std::fprintf(stderr, "usage: lumiq-actions FILE [--swf-version N] [--cpu-limit MS] [--work-limit N]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    long version = 8;
    HostCallLimits limits;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        if (bool ok = true; i + 1 < argc && parse_host_call_limit(argv[i], argv[i + 1], &limits, &ok, &error)) {
            ++i;
            if (!ok) return usage(error);
        } else if (std::strcmp(argv[i], "--swf-version") == 0) {
            if (i + 1 >= argc) return usage();
            char* end = nullptr;
            version = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || version < 0 || version > 255) return usage();
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (path == nullptr) return usage();

    const std::optional<std::vector<uint8_t>> code = platform::read_whole_file(path, kMaxFileBytes);
    if (!code) {
        std::fprintf(stderr, "lumiq-actions: %s is not a readable file of at most %llu bytes\n", path,
                     static_cast<unsigned long long>(kMaxFileBytes));
        return 1;
    }
    const std::vector<uint8_t> movie = action_movie(code->data(), code->size(), static_cast<uint8_t>(version));

    ClockedHost host(version < kFirstRefusedVersion, false, std::filesystem::current_path());
    lqCore* player = lqCore_new(kHeapBytes, &host, CLumiqHal::FunctionTable());
    if (player == nullptr) {
        std::fprintf(stderr, "lumiq-actions: no player could be created\n");
        return 1;
    }
    host.adopt(player);
    px_player_set_host_call_limits(player, limits.work_limit, limits.cpu_limit_ms);
    int32_t rc = px_player_open_buffer(player, movie.data(), static_cast<uint32_t>(movie.size()), 1);
    if (rc == PX_OK) rc = px_player_process(player);
    std::fflush(stdout);
    const int32_t reason = px_player_get_aborted_reason(player);
    if (reason != 0 || rc < 0) {
        const char* limit = stop_limit_text(player);
        std::fprintf(stderr, "lumiq-actions: player aborted with reason %d%s%s\n", reason != 0 ? reason : rc,
                     limit[0] != '\0' ? ", stopped by " : "", limit);
        return 2;
    }
    return 0;
}
