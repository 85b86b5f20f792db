// Runs arbitrary bytes as one action block (a DoAction body) on a stand-in root clip, with the
// Object and Function classes and Array storage, in a fresh runtime per input. The host answers
// the unknown-action question with yes so that decoding goes on past unassigned codes.
//
// A block may legitimately run its whole action budget (2,097,151 actions, each possibly a
// conversion that calls into script), which takes seconds under the sanitizers: run with
// -timeout=30 or more so such units are not reported as hangs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "runtime/array_storage.h"
#include "runtime/clip_event_names.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/object_class.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/version_profile.h"
#include "runtime/vm.h"

namespace {

constexpr size_t kHeapBytes = 4u << 20;

struct FuzzClip {
    ScriptObject header;
};
const ClassDescriptor kFuzzClipClass = {sizeof(FuzzClip), nullptr, nullptr, nullptr, nullptr, nullptr};
ScriptObject* g_root = nullptr;
int32_t g_version = 8;

bool clip_is_live(const ScriptObject*) { return true; }
ScriptObject* clip_root(ScriptObject* clip) { return clip; }
ScriptObject* lowest_level_root(ScriptRuntime*) { return g_root; }
ScriptObject* resolve_target(ScriptRuntime*, ScriptObject*, const char*) { return g_root; }
int32_t clip_swf_version(ScriptObject*) { return g_version; }
int32_t answer_yes(void*, int32_t, intptr_t) { return 1; }
void drop_text(void*, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0xFFFF) return 0;
    // The first byte picks the content version, so version rules are exercised too.
    g_version = data[0] % 10;
    void* block = std::malloc(kHeapBytes);
    if (block == nullptr) return 0;
    EngineHeap* heap = heap_init(block, kHeapBytes);
    RuntimeContext context{};
    runtime_context_init(&context, heap);
    HostSeam host{};
    host.notify = answer_yes;
    host.debug_out = drop_text;
    context.host = &host;

    ScriptHooks hooks{};
    hooks.run_actions = vm_run_hook;
    hooks.clip_is_live = clip_is_live;
    hooks.clip_root = clip_root;
    hooks.lowest_level_root = lowest_level_root;
    hooks.resolve_target = resolve_target;
    hooks.clip_swf_version = clip_swf_version;
    hooks.clip_event_bit = clip_event_bit;
    array_install_hooks(&hooks);

    ScriptRuntime runtime{};
    script_runtime_init(&runtime, &context, nullptr, &hooks);
    runtime.builtins.movieclip_class = &kFuzzClipClass;
    runtime.builtins.array_class = &kArrayClass;
    object_release(register_object_class(&runtime));
    object_release(function_class_create(&runtime));
    ScriptObject* global = new_plain_object(&runtime);
    script_runtime_set_global(&runtime, global);
    object_release(global);

    g_root = object_alloc(&kFuzzClipClass, &runtime);
    if (g_root != nullptr) {
        object_set_proto(g_root, runtime.builtins.object_prototype);
        ExecContext x{};
        if (exec_context_init(&x, &runtime) != 0) {
            CodeBlock body{data + 1, static_cast<uint32_t>(size - 1)};
            ScriptValue result = value_undefined();
            vm_run_actions(&body, g_root, &x, &result, &runtime);
            value_release(&result);
            exec_context_free(&x);
        }
        object_release(g_root);
        g_root = nullptr;
    }
    script_runtime_clear_builtins(&runtime);
    gc_collect(&runtime);
    ptr_array_free(&runtime.functions);
    std::free(block);
    return 0;
}
