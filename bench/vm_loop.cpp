// Interpreter throughput, reported as actions per second: a counting loop in bytecode (register
// arithmetic, comparison, branch), and a variable-heavy loop on a clip with the whole global object
// (variables read and written by name, string literals pushed), the shape of
// `for (i = 0; i < n; i++) s += i & 7;` as content compiles it; and calls per second of the call
// shapes content makes (a function, a method, a recursion), compiled from script.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "action_movie.h"
#include "player_host.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/version_profile.h"
#include "runtime/vm.h"
#include "script_compiler.h"
#include "standalone_runtime.h"

namespace {

void put_i32(std::vector<uint8_t>& out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// for (r1 = 0; r1 < rounds; r1++) {}: nine actions per round, seven more around the rounds.
std::vector<uint8_t> counting_loop(int32_t rounds) {
    std::vector<uint8_t> c;
    c.insert(c.end(), {0x96, 0x05, 0x00, 0x07});  // Push 0
    put_i32(c, 0);
    c.insert(c.end(), {0x87, 0x01, 0x00, 0x01, 0x17});  // StoreRegister 1, Pop
    const size_t top = c.size();
    c.insert(c.end(), {0x96, 0x07, 0x00, 0x04, 0x01, 0x07});  // Push r1, rounds
    put_i32(c, rounds);
    c.insert(c.end(), {0x48, 0x12});                    // Less2, Not
    c.insert(c.end(), {0x9D, 0x02, 0x00, 0x00, 0x00});  // If -> end (offset patched below)
    const size_t if_offset = c.size() - 2;
    const size_t after_if = c.size();
    c.insert(c.end(), {0x96, 0x02, 0x00, 0x04, 0x01, 0x50});  // Push r1, Increment
    c.insert(c.end(), {0x87, 0x01, 0x00, 0x01, 0x17});        // StoreRegister 1, Pop
    c.insert(c.end(), {0x99, 0x02, 0x00, 0x00, 0x00});        // Jump -> top
    const auto back = static_cast<int16_t>(static_cast<int64_t>(top) - static_cast<int64_t>(c.size()));
    std::memcpy(&c[c.size() - 2], &back, 2);
    const auto forward = static_cast<uint16_t>(c.size() - after_if);
    std::memcpy(&c[if_offset], &forward, 2);
    return c;
}

void BM_CountingLoop(benchmark::State& state) {
    const auto rounds = static_cast<int32_t>(state.range(0));
    constexpr size_t kHeapBytes = 8u << 20;
    void* block = std::malloc(kHeapBytes);
    EngineHeap* heap = heap_init(block, kHeapBytes);
    RuntimeContext context{};
    runtime_context_init(&context, heap);
    version_profile_select(&context, 8);
    ScriptRuntime runtime{};
    script_runtime_init(&runtime, &context, nullptr, nullptr);
    // As the player and lumiq-actions do: they report clip removals, so the loop asks about
    // liveness only after one.
    runtime.clip_removals_counted = 1;
    ExecContext x{};
    if (exec_context_init(&x, &runtime) == 0) {
        state.SkipWithError("no execution context");
        std::free(block);
        return;
    }
    const std::vector<uint8_t> code = counting_loop(rounds);
    for (auto _ : state) {
        CodeBlock body{code.data(), static_cast<uint32_t>(code.size())};
        vm_run_actions(&body, nullptr, &x, nullptr, &runtime);
    }
    if (runtime.aborted != 0 || exec_register(&x, 1)->number.integer != rounds)
        state.SkipWithError("loop did not complete");
    state.SetItemsProcessed(state.iterations() * (int64_t{rounds} * 9 + 7));
    exec_context_free(&x);
    ptr_array_free(&runtime.functions);
    std::free(block);
}

BENCHMARK(BM_CountingLoop)->Arg(1000)->Arg(100000);

void push_string(std::vector<uint8_t>& c, const char* text) {
    const size_t n = std::strlen(text);
    c.push_back(0x96);
    c.push_back(static_cast<uint8_t>(n + 2));
    c.push_back(0x00);
    c.push_back(0x00);
    c.insert(c.end(), text, text + n + 1);
}

void push_int(std::vector<uint8_t>& c, int32_t v) {
    c.insert(c.end(), {0x96, 0x05, 0x00, 0x07});
    put_i32(c, v);
}

// i = 0; s = 0; while (i < rounds) { s = s + (i & 7); i = i + 1; }: 21 actions per round (six
// string pushes, four variable reads, two writes), 12 more around the rounds.
std::vector<uint8_t> variable_loop(int32_t rounds) {
    std::vector<uint8_t> c;
    push_string(c, "i");
    push_int(c, 0);
    c.push_back(0x1D);  // SetVariable
    push_string(c, "s");
    push_int(c, 0);
    c.push_back(0x1D);
    const size_t top = c.size();
    push_string(c, "i");
    c.push_back(0x1C);  // GetVariable
    push_int(c, rounds);
    c.insert(c.end(), {0x48, 0x12});                    // Less2, Not
    c.insert(c.end(), {0x9D, 0x02, 0x00, 0x00, 0x00});  // If -> end (patched below)
    const size_t if_offset = c.size() - 2;
    const size_t after_if = c.size();
    push_string(c, "s");
    push_string(c, "s");
    c.push_back(0x1C);
    push_string(c, "i");
    c.push_back(0x1C);
    push_int(c, 7);
    c.insert(c.end(), {0x60, 0x47, 0x1D});  // BitAnd, Add2, SetVariable
    push_string(c, "i");
    push_string(c, "i");
    c.insert(c.end(), {0x1C, 0x50, 0x1D});              // GetVariable, Increment, SetVariable
    c.insert(c.end(), {0x99, 0x02, 0x00, 0x00, 0x00});  // Jump -> top
    const auto back = static_cast<int16_t>(static_cast<int64_t>(top) - static_cast<int64_t>(c.size()));
    std::memcpy(&c[c.size() - 2], &back, 2);
    const auto forward = static_cast<uint16_t>(c.size() - after_if);
    std::memcpy(&c[if_offset], &forward, 2);
    return c;
}

// `removals_counted`: whether the embedder reports clip removals (the standalone runtime does), so
// the loop asks about its target's liveness only after one; otherwise it asks before every action.
void BM_VariableLoop(benchmark::State& state, bool removals_counted) {
    const auto rounds = static_cast<int32_t>(state.range(0));
    StandaloneRuntime s;
    if (!standalone_runtime_open(&s, 16u << 20, 8, STANDALONE_ROOT_NAMED, HostSeam{})) {
        state.SkipWithError("no heap");
        return;
    }
    ScriptRuntime* runtime = &s.runtime;
    standalone_runtime_install_globals(&s, 8);
    runtime->clip_removals_counted = removals_counted ? 1 : 0;
    const std::vector<uint8_t> code = variable_loop(rounds);
    for (auto _ : state) standalone_runtime_run(&s, code.data(), static_cast<uint32_t>(code.size()), nullptr);
    if (runtime->aborted != 0) {
        state.SkipWithError(("the loop aborted: " + std::to_string(runtime->abort_reason)).c_str());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t{rounds} * 21 + 12));
    standalone_runtime_close(&s);
}

BENCHMARK_CAPTURE(BM_VariableLoop, removals_counted, true)->Arg(1000)->Arg(50000);
BENCHMARK_CAPTURE(BM_VariableLoop, liveness_every_action, false)->Arg(50000);

// Each shape calls a small function `rounds` times from a loop whose locals live in registers, as
// the content compiler writes it (DefineFunction2, parameters and locals in registers).
struct CallShape {
    const char* source;  // calls drive(rounds) last; `calls` is how many calls a round makes
    int32_t calls;
};

std::string call_source(const CallShape& shape, int32_t rounds) {
    return std::string(shape.source) + " _global.calls_result = drive(" + std::to_string(rounds) + ");";
}

void BM_Calls(benchmark::State& state, CallShape shape) {
    const auto rounds = static_cast<int32_t>(state.range(0));
    const ascript::CompileResult compiled = ascript::compile_script(call_source(shape, rounds), "calls.as");
    if (!compiled.ok) {
        state.SkipWithError(compiled.error.text().c_str());
        return;
    }
    StandaloneRuntime s;
    if (!standalone_runtime_open(&s, 16u << 20, 8, STANDALONE_ROOT_NAMED, HostSeam{})) {
        state.SkipWithError("no heap");
        return;
    }
    standalone_runtime_install_globals(&s, 8);
    for (auto _ : state) {
        standalone_runtime_run(&s, compiled.code.data(), static_cast<uint32_t>(compiled.code.size()), nullptr);
    }
    ScriptValue result = value_undefined();
    object_get_member(s.runtime.global, s.runtime.global, "calls_result", &result, nullptr);
    if (s.runtime.aborted != 0 || value_to_int(&result, &s.context) != rounds) {
        state.SkipWithError(("the calls did not complete: " + std::to_string(s.runtime.abort_reason)).c_str());
    }
    value_release(&result);
    state.SetItemsProcessed(state.iterations() * int64_t{rounds} * shape.calls);
    standalone_runtime_close(&s);
}

BENCHMARK_CAPTURE(BM_Calls, function,
                  CallShape{"function f(a) { return a + 1; }"
                            "function drive(r) { var n = 0; for (var i = 0; i < r; i++) n = f(n); return n; }",
                            1})
    ->Arg(10000);
BENCHMARK_CAPTURE(BM_Calls, method,
                  CallShape{"var o = {k: 1, m: function (a) { return a + this.k; }};"
                            "function drive(r) { var n = 0; for (var i = 0; i < r; i++) n = o.m(n); return n; }",
                            1})
    ->Arg(10000);
// Two calls a round, one of them nesting a second level.
BENCHMARK_CAPTURE(BM_Calls, nested,
                  CallShape{"function g(a) { return a; } function f(a) { return g(a) + 1; }"
                            "function drive(r) { var n = 0; for (var i = 0; i < r; i++) n = f(n); return n; }",
                            2})
    ->Arg(10000);

// The loop of a naive interpreter in C++: every variable a map entry found by its name each time,
// the same statements as the variable loop. Each round does the script's work: four reads and two
// writes by name, each through a key string made from a literal (the script's six name pushes).
double naive_map_loop(int32_t rounds) {
    std::map<std::string, double> vars;
    vars["i"] = 0;
    vars["s"] = 0;
    while (vars["i"] < rounds) {
        vars["s"] = vars["s"] + (static_cast<int32_t>(vars["i"]) & 7);
        vars["i"] = vars["i"] + 1;
    }
    return vars["s"];
}

// The variable loop played as the frame action of a movie on a player (as lumiq-actions runs a
// block), against the naive map loop doing ten times the rounds, in processor time. Both exclude
// start-up: the player is made and its movie opened before the clock starts; the ratio is engine
// time over map time.
void BM_VariableLoopVersusMap(benchmark::State& state) {
    constexpr int32_t kRounds = 50000;
    const std::vector<uint8_t> code = variable_loop(kRounds);
    const std::vector<uint8_t> movie = action_movie(code.data(), code.size(), 8);
    for (auto _ : state) {
        double engine = 1e30;
        double naive = 1e30;
        for (int r = 0; r < 5; ++r) {
            BenchHost host;
            lqCore* player = host.open(movie, 16u << 20);
            if (player == nullptr) {
                state.SkipWithError("the movie did not open");
                return;
            }
            double start = thread_seconds();
            px_player_process(player);
            engine = std::min(engine, thread_seconds() - start);
            if (px_player_get_aborted_reason(player) != 0) {
                state.SkipWithError("the loop aborted");
                return;
            }
            start = thread_seconds();
            benchmark::DoNotOptimize(naive_map_loop(kRounds * 10));
            naive = std::min(naive, thread_seconds() - start);
        }
        state.counters["engine_ms"] = engine * 1e3;
        state.counters["map_loop_ms"] = naive * 1e3;
        state.counters["ratio"] = engine / naive;
    }
}
BENCHMARK(BM_VariableLoopVersusMap)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
