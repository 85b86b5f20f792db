// lumiq-actions: runs a file of raw action bytes (one action block, as the body of a DoAction
// tag) in the interpreter and writes the text of each trace as one line on standard output.
//
//   lumiq-actions FILE [--swf-version N]
//
// The block runs on a stand-in root clip ("_level0") of a movie of version N (default 8), with
// the global object that global_object_create builds; getTimer counts the milliseconds since the
// program started. Exit status 0; when
// the player was marked aborted, the reason goes to standard error and the status is 2. Usage
// and file errors give status 1.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/host_seam.h"
#include "standalone_runtime.h"

namespace {

constexpr size_t kHeapBytes = 64u << 20;
constexpr size_t kMaxFileBytes = 64u << 20;
constexpr char kTracePrefix[] = "<Trace> ";

void host_debug_out(void*, const char* text) {
    const size_t prefix = sizeof(kTracePrefix) - 1;
    if (std::strncmp(text, kTracePrefix, prefix) == 0) {
        std::fputs(text + prefix, stdout);
        std::fputc('\n', stdout);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

// The host clock: milliseconds since the program started (the block's load time), so getTimer
// measures how long the block has been running.
const auto g_started = std::chrono::steady_clock::now();
uint32_t host_time_ms(void*) {
    const auto elapsed = std::chrono::steady_clock::now() - g_started;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// This system's host answers every question with 0: an unknown action aborts the player.
int32_t host_notify(void*, int32_t, intptr_t) { return 0; }

int usage() {
    std::fprintf(stderr, "usage: lumiq-actions FILE [--swf-version N]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    int32_t version = 8;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--swf-version") == 0) {
            if (i + 1 >= argc) return usage();
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || v < 0 || v > 255) return usage();
            version = static_cast<int32_t>(v);
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (path == nullptr) return usage();

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lumiq-actions: cannot open %s\n", path);
        return 1;
    }
    std::vector<uint8_t> code;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes) {
        std::fprintf(stderr, "lumiq-actions: %s is not a readable file of at most %zu bytes\n", path, kMaxFileBytes);
        return 1;
    }
    code.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

    HostSeam host{};
    host.debug_out = host_debug_out;
    host.notify = host_notify;
    host.time_get_ms = host_time_ms;
    StandaloneRuntime standalone;
    if (!standalone_runtime_open(&standalone, kHeapBytes, version, STANDALONE_ROOT_NAMED, host)) return 1;
    ScriptRuntime* runtime = &standalone.runtime;
    standalone_runtime_build_global(&standalone, version);

    int status = 0;
    if (!standalone_runtime_run(&standalone, code.data(), static_cast<uint32_t>(code.size()), nullptr)) {
        std::fprintf(stderr, "lumiq-actions: out of engine memory\n");
        status = 1;
    }
    std::fflush(stdout);
    if (status == 0 && runtime->aborted != 0) {
        std::fprintf(stderr, "lumiq-actions: player aborted with reason %d\n", runtime->abort_reason);
        status = 2;
    }

    standalone_runtime_close(&standalone);
    return status;
}
