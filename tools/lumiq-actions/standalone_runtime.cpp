/*
 * Runs one action block on a script runtime that has no player around it. Open takes a malloc'd
 * block as the engine heap, fills the context, a copy of the host and the hooks, and points the
 * runtime at them. Install_globals then selects the version rules and builds the global object.
 * Run executes a block on a fresh root clip, and close frees the builtins and the heap. The clip
 * hooks get no context of their own, so they read the root and version from file-level state that
 * open and run set.
 */
#include "standalone_runtime.h"

#include <cstdlib>
#include <cstring>

#include "classes/class_routines.h"
#include "runtime/array_storage.h"
#include "runtime/clip_event_names.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/heap.h"
#include "runtime/math_random.h"
#include "runtime/script_object.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"
#include "runtime/vm.h"

namespace {

struct StandaloneClip {
    ScriptObject header;
};
// The clip is only an object header; the descriptor gives its size and no routines.
const ClassDescriptor kStandaloneClipClass = {sizeof(StandaloneClip), nullptr, nullptr, nullptr, nullptr, nullptr};

// Set only while standalone_runtime_run is executing a block; null otherwise.
ScriptObject* g_root = nullptr;
int32_t g_version = 8;

bool clip_is_live(const ScriptObject*) { return true; }
ScriptObject* clip_root(ScriptObject* clip) { return clip; }
ScriptObject* clip_parent(ScriptObject*) { return nullptr; }
ScriptObject* lowest_level_root(ScriptRuntime*) { return g_root; }
int32_t clip_swf_version(ScriptObject*) { return g_version; }

ScriptString* named_dot_path(ScriptObject* clip) { return string_from_cstr("_level0", clip->runtime->context->heap); }
// Only "_level0", "_root" and "/" resolve, all to g_root; any other path gives null.
ScriptObject* resolve_named(ScriptRuntime*, ScriptObject*, const char* path) {
    return std::strcmp(path, "_level0") == 0 || std::strcmp(path, "_root") == 0 || std::strcmp(path, "/") == 0
               ? g_root
               : nullptr;
}
ScriptObject* resolve_any(ScriptRuntime*, ScriptObject*, const char*) { return g_root; }

}  // namespace

bool standalone_runtime_open(StandaloneRuntime* s, size_t heap_bytes, int32_t swf_version, StandaloneRoot root,
                             const HostSeam& host) {
    // The heap lives in this block until close frees it; on failure nothing has been allocated.
    s->block = std::malloc(heap_bytes);
    if (s->block == nullptr) return false;
    g_version = swf_version;
    s->context = RuntimeContext{};
    runtime_context_init(&s->context, heap_init(s->block, heap_bytes));
    s->host = host;
    // The context points at the record's own copy of the host, one reason the record must not
    // move.
    s->context.host = &s->host;

    s->hooks = ScriptHooks{};
    s->hooks.run_actions = vm_run_hook;
    s->hooks.clip_is_live = clip_is_live;
    s->hooks.clip_root = clip_root;
    s->hooks.clip_parent = clip_parent;
    s->hooks.lowest_level_root = lowest_level_root;
    if (root == STANDALONE_ROOT_NAMED) {
        s->hooks.clip_dot_path = named_dot_path;
        s->hooks.resolve_target = resolve_named;
    } else {
        s->hooks.resolve_target = resolve_any;
    }
    s->hooks.clip_swf_version = clip_swf_version;
    s->hooks.clip_event_bit = clip_event_bit;
    array_install_hooks(&s->hooks);

    script_runtime_init(&s->runtime, &s->context, nullptr, &s->hooks);
    s->runtime.builtins.movieclip_class = &kStandaloneClipClass;
    s->runtime.builtins.array_class = &kArrayClass;
    // The stand-in root clip never leaves the stage: there are no removals to report.
    s->runtime.clip_removals_counted = 1;
    return true;
}

void standalone_runtime_install_globals(StandaloneRuntime* s, int32_t swf_version) {
    ScriptRuntime* runtime = &s->runtime;
    version_profile_select(&s->context, swf_version);
    // Seed 0 makes the random sequence the same on every run.
    random_seed(&runtime->random, 0);
    runtime->class_routines = &kEngineClassRoutines;
    ScriptObject* global = global_object_new(runtime);
    script_runtime_set_global(runtime, global);
    object_release(global);
    global_object_create(runtime);
}

bool standalone_runtime_run(StandaloneRuntime* s, const uint8_t* code, uint32_t size, ScriptValue* result) {
    // A new root clip for each run, released below whether or not the block ran.
    g_root = object_alloc(&kStandaloneClipClass, &s->runtime);
    if (g_root == nullptr) return false;
    object_set_proto(g_root, s->runtime.builtins.object_prototype);
    ExecContext x{};
    const bool ran = exec_context_init(&x, &s->runtime) != 0;
    if (ran) {
        CodeBlock body{code, size};
        vm_run_actions(&body, g_root, &x, result, &s->runtime);
        exec_context_free(&x);
    }
    object_release(g_root);
    g_root = nullptr;
    return ran;
}

void standalone_runtime_close(StandaloneRuntime* s) {
    // The heap block is freed last, after the builtins are cleared and the objects in it are
    // collected.
    script_runtime_clear_builtins(&s->runtime);
    gc_collect(&s->runtime);
    ptr_array_free(&s->runtime.functions);
    std::free(s->block);
    s->block = nullptr;
}
