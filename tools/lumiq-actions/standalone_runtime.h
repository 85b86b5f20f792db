// A script runtime with no player around it, for running one action block on its own: an engine
// heap of its own, the host seam the caller fills, Array storage, and the clip hooks of a stand-in
// root clip that is always on stage. The caller builds the global object it wants between open
// and run.
//
// One at a time per process: the clip hooks find the root clip and the content version through
// file-level state, as they get no context pointer of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/host_seam.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_value.h"

// How the stand-in root clip answers target paths.
enum StandaloneRoot : uint8_t {
    // "_level0": that is its dot path, and only its own names ("_level0", "_root", "/") resolve,
    // to it.
    STANDALONE_ROOT_NAMED,
    // No dot path; every target path resolves to it.
    STANDALONE_ROOT_ANY_PATH,
};

// The runtime points into this record: it must stay where it was opened until closed.
struct StandaloneRuntime {
    void* block;  // the memory of the engine heap
    RuntimeContext context;
    HostSeam host;
    ScriptHooks hooks;
    ScriptRuntime runtime;
};

// Sets up a heap of `heap_bytes`, the context (with a copy of `host`), the hooks and the runtime,
// whose clips report `swf_version`. False when the heap's memory cannot be had; nothing is then
// left to close.
bool standalone_runtime_open(StandaloneRuntime* s, size_t heap_bytes, int32_t swf_version, StandaloneRoot root,
                             const HostSeam& host);

// Selects the version rules of `swf_version`, seeds the random generator with 0 and builds the
// whole global object (every class of the engine, natives included) as lumiq-actions runs with.
void standalone_runtime_build_global(StandaloneRuntime* s, int32_t swf_version);

// Runs `code` as one action block on a new root clip whose prototype is Object.prototype; the
// clip is released afterwards. `result` may be null. False when the engine heap could not hold
// the clip or the execution context (nothing ran).
bool standalone_runtime_run(StandaloneRuntime* s, const uint8_t* code, uint32_t size, ScriptValue* result);

// Releases the builtins, collects everything and gives the heap's memory back.
void standalone_runtime_close(StandaloneRuntime* s);
