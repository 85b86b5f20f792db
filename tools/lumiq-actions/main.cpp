// lumiq-actions: runs a file of raw action bytes (one action block, as the body of a DoAction
// tag) in the interpreter and writes the text of each trace as one line on standard output.
//
//   lumiq-actions FILE [--swf-version N]
//
// The block runs on a stand-in root clip ("_level0") of a movie of version N (default 8), with
// the global object that global_object_create builds. Exit status 0; when
// the player was marked aborted, the reason goes to standard error and the status is 2. Usage
// and file errors give status 1.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/array_storage.h"
#include "runtime/clip_event_names.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/heap.h"
#include "runtime/member_table.h"
#include "runtime/object_class.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"
#include "runtime/vm.h"

namespace {

constexpr size_t kHeapBytes = 64u << 20;
constexpr size_t kMaxFileBytes = 64u << 20;
constexpr char kTracePrefix[] = "<Trace> ";

int32_t g_version = 8;

// The stand-in root clip: a clip object that is always on stage.
struct ToolClip {
    ScriptObject header;
};
const ClassDescriptor kToolClipClass = {sizeof(ToolClip), nullptr, nullptr, nullptr, nullptr, nullptr};
ScriptObject* g_root = nullptr;

bool clip_is_live(const ScriptObject*) { return true; }
ScriptObject* clip_root(ScriptObject* clip) { return clip; }
ScriptObject* clip_parent(ScriptObject*) { return nullptr; }
ScriptObject* lowest_level_root(ScriptRuntime*) { return g_root; }
ScriptString* clip_dot_path(ScriptObject* clip) { return string_from_cstr("_level0", clip->runtime->context->heap); }
ScriptObject* resolve_target(ScriptRuntime*, ScriptObject*, const char* path) {
    // Only the root exists: its own names resolve to it.
    return std::strcmp(path, "_level0") == 0 || std::strcmp(path, "_root") == 0 || std::strcmp(path, "/") == 0 ? g_root
                                                                                                               : nullptr;
}
int32_t clip_swf_version(ScriptObject*) { return g_version; }

void host_debug_out(void*, const char* text) {
    const size_t prefix = sizeof(kTracePrefix) - 1;
    if (std::strncmp(text, kTracePrefix, prefix) == 0) {
        std::fputs(text + prefix, stdout);
        std::fputc('\n', stdout);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

// This system's host answers every question with 0: an unknown action aborts the player.
int32_t host_notify(void*, int32_t, intptr_t) { return 0; }

int usage() {
    std::fprintf(stderr, "usage: lumiq-actions FILE [--swf-version N]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--swf-version") == 0) {
            if (i + 1 >= argc) return usage();
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || v < 0 || v > 255) return usage();
            g_version = static_cast<int32_t>(v);
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (path == nullptr) return usage();

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lumiq-actions: cannot open %s\n", path);
        return 1;
    }
    std::vector<uint8_t> code;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes) {
        std::fprintf(stderr, "lumiq-actions: %s is not a readable file of at most %zu bytes\n", path, kMaxFileBytes);
        return 1;
    }
    code.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

    void* block = std::malloc(kHeapBytes);
    if (block == nullptr) return 1;
    EngineHeap* heap = heap_init(block, kHeapBytes);
    RuntimeContext context{};
    runtime_context_init(&context, heap);
    version_profile_select(&context, g_version);
    HostSeam host{};
    host.debug_out = host_debug_out;
    host.notify = host_notify;
    context.host = &host;

    ScriptHooks hooks{};
    hooks.run_actions = vm_run_hook;
    hooks.clip_is_live = clip_is_live;
    hooks.clip_root = clip_root;
    hooks.clip_parent = clip_parent;
    hooks.lowest_level_root = lowest_level_root;
    hooks.clip_dot_path = clip_dot_path;
    hooks.resolve_target = resolve_target;
    hooks.clip_swf_version = clip_swf_version;
    hooks.clip_event_bit = clip_event_bit;
    array_install_hooks(&hooks);

    ScriptRuntime runtime{};
    script_runtime_init(&runtime, &context, nullptr, &hooks);
    random_seed(&runtime.random, 0);
    runtime.builtins.movieclip_class = &kToolClipClass;
    runtime.builtins.array_class = &kArrayClass;

    ScriptObject* global = global_object_new(&runtime);
    script_runtime_set_global(&runtime, global);
    object_release(global);
    global_object_create(&runtime);

    g_root = object_alloc(&kToolClipClass, &runtime);
    int status = 0;
    if (g_root == nullptr) {
        std::fprintf(stderr, "lumiq-actions: out of engine memory\n");
        status = 1;
    } else {
        object_set_proto(g_root, runtime.builtins.object_prototype);
        ExecContext x{};
        if (exec_context_init(&x, &runtime) == 0) {
            std::fprintf(stderr, "lumiq-actions: out of engine memory\n");
            status = 1;
        } else {
            CodeBlock body{code.data(), static_cast<uint32_t>(code.size())};
            vm_run_actions(&body, g_root, &x, nullptr, &runtime);
            exec_context_free(&x);
        }
        object_release(g_root);
        g_root = nullptr;
    }
    std::fflush(stdout);
    if (status == 0 && runtime.aborted != 0) {
        std::fprintf(stderr, "lumiq-actions: player aborted with reason %d\n", runtime.abort_reason);
        status = 2;
    }

    script_runtime_clear_builtins(&runtime);
    gc_collect(&runtime);
    ptr_array_free(&runtime.functions);
    std::free(block);
    return status;
}
