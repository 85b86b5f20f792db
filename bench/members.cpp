// Member get and set by name on a plain object with a few dozen members.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"

namespace {

struct Bench {
    Bench() {
        block = std::malloc(16u << 20);
        heap = heap_init(block, 16u << 20);
        runtime_context_init(&context, heap);
        version_profile_select(&context, 7);
        script_runtime_init(&runtime, &context, nullptr, nullptr);
        object = object_alloc(nullptr, &runtime);
        for (int i = 0; i < 40; ++i) {
            std::snprintf(names[i], sizeof names[i], "member%d", i);
            ScriptValue v = value_undefined();
            value_set_int(&v, i);
            object_set_member(object, names[i], &v);
        }
    }
    ~Bench() {
        object_release(object);
        ptr_array_free(&runtime.functions);
        std::free(block);
    }
    void* block;
    EngineHeap* heap;
    RuntimeContext context{};
    ScriptRuntime runtime{};
    ScriptObject* object;
    char names[40][24];
};

void BM_MemberGet(benchmark::State& state) {
    Bench b;
    ScriptValue out = value_undefined();
    int i = 0;
    for (auto _ : state) {
        object_get_member(b.object, b.object, b.names[i], &out, nullptr);
        i = (i + 1) % 40;
    }
    value_release(&out);
}
BENCHMARK(BM_MemberGet);

void BM_MemberSet(benchmark::State& state) {
    Bench b;
    ScriptValue v = value_undefined();
    value_set_int(&v, 7);
    int i = 0;
    for (auto _ : state) {
        object_set_member(b.object, b.names[i], &v);
        i = (i + 1) % 40;
    }
}
BENCHMARK(BM_MemberSet);

}  // namespace
