// Arbitrary bytes as a value store (a SharedObject data file or a pxSo chunk), read into a fresh
// script runtime with the real Array storage. Whatever the reader rebuilds is written back,
// measured and then written, and the result read and written again: a graph the writer produced
// must read back to the same bytes. The reader must neither crash, hang nor over-read on any
// input, and the writer must never pass the size it measured.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/array_storage.h"
#include "runtime/function_class.h"
#include "runtime/heap.h"
#include "runtime/object_class.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/value_store.h"

namespace {

constexpr size_t kHeapBytes = 16u << 20;

void check(bool condition) {
    if (!condition) std::abort();
}

struct Runtime {
    EngineHeap* heap = nullptr;
    RuntimeContext context{};
    ScriptRuntime runtime{};
    ScriptHooks hooks{};
};

// One runtime per input over the same block: nothing survives from one input to the next.
void runtime_build(Runtime* r, void* block) {
    r->heap = heap_init(block, kHeapBytes);
    check(r->heap != nullptr);
    r->context = RuntimeContext{};
    runtime_context_init(&r->context, r->heap);
    version_profile_select(&r->context, 7);
    r->hooks = ScriptHooks{};
    array_install_hooks(&r->hooks);
    r->runtime = ScriptRuntime{};
    script_runtime_init(&r->runtime, &r->context, nullptr, &r->hooks);
    object_release(register_object_class(&r->runtime));
    object_release(function_class_create(&r->runtime));
    ScriptObject* array_prototype = new_plain_object(&r->runtime);
    script_runtime_set_builtin(&r->runtime.builtins.array_prototype, array_prototype);
    object_release(array_prototype);
    r->runtime.builtins.array_class = &kArrayClass;
}

std::vector<uint8_t> write(ScriptObject* o) {
    const uint32_t n = value_store_write(o, nullptr, 0);
    std::vector<uint8_t> out(n);
    if (n != 0) check(value_store_write(o, out.data(), n) == n);
    check(o->mark == 0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static void* block = std::malloc(kHeapBytes);
    if (size > 0xFFFFFFFFu) return 0;
    // An exact-size copy: a read past the end of the input is a sanitizer report.
    std::vector<uint8_t> input(data, data + size);
    Runtime r;
    runtime_build(&r, block);

    ScriptObject* root = value_store_read(&r.runtime, input.data(), static_cast<uint32_t>(input.size()));
    if (root == nullptr) return 0;
    const std::vector<uint8_t> first = write(root);
    object_release(root);
    if (first.empty()) return 0;

    ScriptObject* again = value_store_read(&r.runtime, first.data(), static_cast<uint32_t>(first.size()));
    check(again != nullptr);
    const std::vector<uint8_t> second = write(again);
    object_release(again);
    check(second == first);
    gc_collect(&r.runtime);
    return 0;
}
