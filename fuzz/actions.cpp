// Runs arbitrary bytes as one action block (a DoAction body) on a stand-in root clip, with the
// whole global object lumiq-actions builds (String, Date, Math, Array and its sort, parseInt,
// escape and the other natives), in a fresh runtime per input. The host answers the unknown-action
// question with yes so that decoding goes on past unassigned codes.
//
// A block may legitimately run its whole action budget (2,097,151 actions, each possibly a
// conversion that calls into script), which takes seconds under the sanitizers: run with
// -timeout=30 or more so such units are not reported as hangs.
#include <cstddef>
#include <cstdint>

#include "runtime/exec_context.h"
#include "runtime/host_seam.h"
#include "standalone_runtime.h"

namespace {

constexpr size_t kHeapBytes = 8u << 20;

int32_t answer_yes(void*, int32_t, intptr_t) { return 1; }
void drop_text(void*, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0xFFFF) return 0;
    HostSeam host{};
    host.notify = answer_yes;
    host.debug_out = drop_text;
    StandaloneRuntime standalone;
    // The first byte picks the content version, so version rules are exercised too.
    const int32_t version = data[0] % 10;
    if (!standalone_runtime_open(&standalone, kHeapBytes, version, STANDALONE_ROOT_ANY_PATH, host)) return 0;
    standalone_runtime_build_global(&standalone, version);

    ScriptValue result = value_undefined();
    standalone_runtime_run(&standalone, data + 1, static_cast<uint32_t>(size - 1), &result);
    value_release(&result);
    standalone_runtime_close(&standalone);
    return 0;
}
