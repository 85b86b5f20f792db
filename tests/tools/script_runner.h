// Runs action blocks the way lumiq-actions does (the standalone runtime with the whole global
// object, content version 8) and collects their traces; compiles test scripts.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/host_seam.h"
#include "script_compiler.h"
#include "standalone_runtime.h"

namespace script_runner {

using Bytes = std::vector<uint8_t>;

inline std::vector<std::string>* g_traces = nullptr;

inline void collect_trace(void*, const char* text) {
    static const char kPrefix[] = "<Trace> ";
    if (g_traces != nullptr && std::strncmp(text, kPrefix, sizeof kPrefix - 1) == 0) {
        g_traces->push_back(text + sizeof kPrefix - 1);
    }
}
inline int32_t answer_no(void*, int32_t, intptr_t) { return 0; }

// Runs the blocks in order in one runtime (each on a fresh root clip; _global stays); the traces,
// with "aborted" appended when the player was marked aborted.
inline std::vector<std::string> run_blocks(const std::vector<Bytes>& blocks) {
    std::vector<std::string> traces;
    HostSeam host{};
    host.debug_out = collect_trace;
    host.notify = answer_no;
    StandaloneRuntime s;
    if (!standalone_runtime_open(&s, 16u << 20, 8, STANDALONE_ROOT_NAMED, host)) return {"no memory"};
    standalone_runtime_install_globals(&s, 8);
    g_traces = &traces;
    for (const Bytes& b : blocks) standalone_runtime_run(&s, b.data(), static_cast<uint32_t>(b.size()), nullptr);
    g_traces = nullptr;
    if (s.runtime.aborted != 0) traces.push_back("aborted");
    standalone_runtime_close(&s);
    return traces;
}

// The code of a script that must compile (a failure is reported and gives no code).
inline Bytes compile(const std::string& source, const char* name) {
    const ascript::CompileResult r = ascript::compile_script(source, name);
    EXPECT_TRUE(r.ok) << r.error.text();
    return r.code;
}

}  // namespace script_runner
