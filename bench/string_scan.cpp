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

// Runs `setup` once, then per iteration `rewind` and the slices of `chars` characters, and last
// `report`, whose trace must hold `expected`. Each run has a root clip of its own: what the runs
// share lives in _global.
void run_slices(benchmark::State& state, int32_t chars, const std::string& setup, const std::string& rewind,
                const std::string& slice, const std::string& report, const std::string& expected) {
    const std::vector<uint8_t> setup_code = compiled(setup);
    const std::vector<uint8_t> rewind_code = compiled(rewind);
    const std::vector<uint8_t> slice_code = compiled(slice);
    const std::vector<uint8_t> report_code = compiled(report);
    HostSeam host{};
    host.debug_out = keep_trace;
    StandaloneRuntime s;
    if (setup_code.empty() || rewind_code.empty() || slice_code.empty() || report_code.empty() ||
        !standalone_runtime_open(&s, 16u << 20, 8, STANDALONE_ROOT_NAMED, host)) {
        state.SkipWithError("no runtime");
        return;
    }
    standalone_runtime_install_globals(&s, 8);
    if (!run(&s, setup_code)) state.SkipWithError("the set-up aborted");
    for (auto _ : state) {
        if (!run(&s, rewind_code)) break;
        for (int32_t at = 0; at < chars; at += kSlice) {
            if (!run(&s, slice_code)) {
                state.SkipWithError(("a slice aborted: " + std::to_string(s.runtime.abort_reason)).c_str());
                break;
            }
        }
    }
    run(&s, report_code);
    if (g_last_trace.find(expected) == std::string::npos) state.SkipWithError(("the run gave " + g_last_trace).c_str());
    state.SetItemsProcessed(state.iterations() * int64_t{chars});
    standalone_runtime_close(&s);
}

// `unit`: the script expression of the character the text repeats; `found`: how many of the
// text's characters are "a" (all or none).
void BM_CharAtScan(benchmark::State& state, const char* unit, bool all_found) {
    const auto chars = static_cast<int32_t>(state.range(0));
    run_slices(
        state, chars,
        "var t = " + std::string(unit) + "; while (t.length < " + std::to_string(chars) + ") t = t + t; _global.s = t;",
        "_global.n = 0; _global.from = 0;",
        "var to = from + " + std::to_string(kSlice) +
            "; var k = 0; for (var i = from; i < to; i++) if (s.charAt(i) == \"a\") k++;"
            " _global.n += k; _global.from = to;",
        "trace(s.length + \" \" + n);", std::to_string(chars) + " " + (all_found ? std::to_string(chars) : "0"));
}

// A text built a character at a time, its length read after each append (`h = h + c;` with h the
// text's one holder, so it grows in its own block): in linear time the rate is the same at both sizes.
void BM_AppendThenLength(benchmark::State& state, const char* unit) {
    const auto chars = static_cast<int32_t>(state.range(0));
    run_slices(state, chars, "",
               "_global.g = \"\"; _global.n = 0; _global.bad = 0; _global.c = " + std::string(unit) + ";",
               "var h = g; _global.g = null; var m = n; var k = 0; for (var i = 0; i < " + std::to_string(kSlice) +
                   "; i++) { h = h + c; m++; if (h.length != m) k++; } _global.g = h; _global.n = m; _global.bad += k;",
               "trace(g.length + \" \" + bad);", std::to_string(chars) + " 0");
}

BENCHMARK_CAPTURE(BM_CharAtScan, ascii, "\"a\"", true)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CharAtScan, hangul, "String.fromCharCode(0xAC00)", false)
    ->Arg(16384)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_AppendThenLength, ascii, "\"a\"")->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AppendThenLength, hangul, "String.fromCharCode(0xAC00)")
    ->Arg(16384)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond);

}  // namespace
