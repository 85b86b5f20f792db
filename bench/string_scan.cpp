// A script scanning a text character by character, as content parses what it loaded:
// `for (i = from; i < to; i++) if (s.charAt(i) == "a") k++;` over ASCII and over Hangul text of
// 16K and 64K characters. Each slice of 1,024 characters is one run of the standalone runtime (one
// host call), so the scan stays inside every budget however each call is charged. Reported as
// characters per second: a scan in linear time shows the same rate at both sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/host_seam.h"
#include "runtime/script_runtime.h"
#include "script_compiler.h"
#include "standalone_runtime.h"

namespace {

constexpr int32_t kSlice = 1024;

std::vector<uint8_t> compiled(const std::string& source) {
    const ascript::CompileResult r = ascript::compile_script(source, "scan.as");
    return r.ok ? r.code : std::vector<uint8_t>{};
}

// The last trace of the script, which says what the scan found.
std::string g_last_trace;
void keep_trace(void*, const char* text) { g_last_trace = text; }

bool run(StandaloneRuntime* s, const std::vector<uint8_t>& code) {
    standalone_runtime_run(s, code.data(), static_cast<uint32_t>(code.size()), nullptr);
    return s->runtime.aborted == 0;
}

// `unit`: the script expression of the character the text repeats; `found`: how many of the
// text's characters are "a" (all or none).
void BM_CharAtScan(benchmark::State& state, const char* unit, bool all_found) {
    const auto chars = static_cast<int32_t>(state.range(0));
    // Each run has a root clip of its own: what the runs share lives in _global.
    const std::vector<uint8_t> setup = compiled("var t = " + std::string(unit) + "; while (t.length < " +
                                                std::to_string(chars) + ") t = t + t; _global.s = t;");
    const std::vector<uint8_t> rewind = compiled("_global.n = 0; _global.from = 0;");
    const std::vector<uint8_t> slice =
        compiled("var to = from + " + std::to_string(kSlice) +
                 "; var k = 0; for (var i = from; i < to; i++) if (s.charAt(i) == \"a\") k++;"
                 " _global.n += k; _global.from = to;");
    const std::vector<uint8_t> report = compiled("trace(s.length + \" \" + n);");
    HostSeam host{};
    host.debug_out = keep_trace;
    StandaloneRuntime s;
    if (setup.empty() || slice.empty() || report.empty() ||
        !standalone_runtime_open(&s, 16u << 20, 8, STANDALONE_ROOT_NAMED, host)) {
        state.SkipWithError("no runtime");
        return;
    }
    standalone_runtime_install_globals(&s, 8);
    if (!run(&s, setup)) state.SkipWithError("the set-up aborted");
    for (auto _ : state) {
        if (!run(&s, rewind)) break;
        for (int32_t at = 0; at < chars; at += kSlice) {
            if (!run(&s, slice)) {
                state.SkipWithError(("the scan aborted: " + std::to_string(s.runtime.abort_reason)).c_str());
                break;
            }
        }
    }
    run(&s, report);
    const std::string found = std::to_string(chars) + " " + (all_found ? std::to_string(chars) : "0");
    if (g_last_trace.find(found) == std::string::npos) state.SkipWithError(("the scan found " + g_last_trace).c_str());
    state.SetItemsProcessed(state.iterations() * int64_t{chars});
    standalone_runtime_close(&s);
}

BENCHMARK_CAPTURE(BM_CharAtScan, ascii, "\"a\"", true)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CharAtScan, hangul, "String.fromCharCode(0xAC00)", false)
    ->Arg(16384)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond);

}  // namespace
