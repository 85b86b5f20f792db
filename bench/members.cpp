// Member get and set by name on a plain object with a few dozen members, and a native's lookup of
// a short own name: by its text, and by the key whose hash and compares look at the CPU-time net
// (the same lookup costs about the same).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"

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

// A native's lookup of an own member by its text, as the natives looked names up before keys.
void BM_OwnMemberByText(benchmark::State& state) {
    Bench b;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(member_lookup_cstr(b.object->members, b.names[i], false));
        i = (i + 1) % 40;
    }
}
BENCHMARK(BM_OwnMemberByText);

// The same by a key read from the name's string, with the native's meter.
void BM_OwnMemberByKey(benchmark::State& state) {
    Bench b;
    ScriptString* strings[40];
    for (int k = 0; k < 40; ++k) strings[k] = string_from_cstr(b.names[k], b.heap);
    int i = 0;
    for (auto _ : state) {
        WorkMeter meter(&b.runtime);
        MemberKey key;
        if (member_key_of(strings[i], &meter, &key)) {
            benchmark::DoNotOptimize(member_lookup_key(b.object->members, key, false, &meter));
        }
        i = (i + 1) % 40;
    }
    for (ScriptString* s : strings) string_release(s);
}
BENCHMARK(BM_OwnMemberByKey);

}  // namespace
