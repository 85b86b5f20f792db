// Interpreter throughput: a counting loop in bytecode (register arithmetic, comparison, branch),
// reported as actions per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/version_profile.h"
#include "runtime/vm.h"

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
    c.insert(c.end(), {0x48, 0x12});  // Less2, Not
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
    if (runtime.aborted != 0 || x.registers[1].number.integer != rounds) state.SkipWithError("loop did not complete");
    state.SetItemsProcessed(state.iterations() * (int64_t{rounds} * 9 + 7));
    exec_context_free(&x);
    ptr_array_free(&runtime.functions);
    std::free(block);
}

BENCHMARK(BM_CountingLoop)->Arg(1000)->Arg(100000);

}  // namespace
