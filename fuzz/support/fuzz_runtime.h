// A script runtime on a heap of its own for the fuzz targets that drive script objects without a
// player: the heap over the target's block, the runtime context at a content version, and, when
// asked, the Object, Function and Array basics that plain objects and arrays need.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "runtime/array_storage.h"
#include "runtime/function_class.h"
#include "runtime/heap.h"
#include "runtime/object_class.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/version_profile.h"

inline void fuzz_check(bool condition) {
    if (!condition) std::abort();
}

struct FuzzRuntime {
    RuntimeContext context{};
    ScriptHooks hooks{};  // filled by the target before fuzz_runtime_start
    ScriptRuntime runtime{};
    EngineHeap* heap = nullptr;
};

// A fresh heap over `block` (a failure to make it is a finding) and the runtime on it.
inline void fuzz_runtime_start(FuzzRuntime* f, void* block, size_t bytes, int version) {
    f->heap = heap_init(block, bytes);
    fuzz_check(f->heap != nullptr);
    runtime_context_init(&f->context, f->heap);
    version_profile_select(&f->context, version);
    script_runtime_init(&f->runtime, &f->context, nullptr, &f->hooks);
}

// Object and Function classes and an Array prototype (install the array hooks before starting).
inline void fuzz_runtime_add_basics(FuzzRuntime* f) {
    ScriptRuntime* runtime = &f->runtime;
    object_release(register_object_class(runtime));
    object_release(function_class_create(runtime));
    ScriptObject* array_prototype = new_plain_object(runtime);
    script_runtime_set_builtin(&runtime->builtins.array_prototype, array_prototype);
    object_release(array_prototype);
    runtime->builtins.array_class = &kArrayClass;
}
