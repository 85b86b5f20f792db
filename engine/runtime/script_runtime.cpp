/*
 * Sets up and tears down the ScriptRuntime record a player embeds. Init zeroes it, links it both
 * ways with its runtime context, and sets the host-call limits and the function registry. Each
 * builtin slot holds one reference, swapped by set_builtin and dropped together by clear_builtins.
 */
#include "runtime/script_runtime.h"

#include <cstring>

#include "runtime/runtime_context.h"
#include "runtime/script_object.h"

void script_runtime_init(ScriptRuntime* runtime, RuntimeContext* context, void* player, const ScriptHooks* hooks) {
    // Zeroing first leaves every counter, flag, list and builtin slot empty or null; only the
    // fields below get other starting values.
    std::memset(runtime, 0, sizeof(*runtime));
    runtime->context = context;
    context->runtime = runtime;
    runtime->player = player;
    runtime->hooks = hooks;
    runtime->host_work_limit = SCRIPT_HOST_CALL_WORK_LIMIT;
    runtime->host_cpu_limit_ms = SCRIPT_HOST_CALL_CPU_MS;
    runtime->chain_epoch = 1;  // a new object's stamp (0) names no epoch
    ptr_array_init(&runtime->functions, context->heap);
}

void script_runtime_set_builtin(ScriptObject** slot, ScriptObject* o) {
    ScriptObject* old = *slot;
    *slot = object_retain(o);
    // The old object is released only after the new one is retained, so storing the object a slot
    // already holds keeps it alive.
    object_release(old);
}

void script_runtime_set_global(ScriptRuntime* runtime, ScriptObject* global) {
    runtime->context->member_changes += 1;
    script_runtime_set_builtin(&runtime->global, global);
}

void script_runtime_clear_builtins(ScriptRuntime* runtime) {
    ScriptBuiltins& b = runtime->builtins;
    ScriptObject** slots[] = {&runtime->global,      &b.object_constructor, &b.object_prototype,
                              &b.function_prototype, &b.boolean_prototype,  &b.number_prototype,
                              &b.string_prototype,   &b.array_prototype,    &b.date_prototype};
    // Storing null gives back each slot's reference, the global object's included.
    for (ScriptObject** slot : slots) script_runtime_set_builtin(slot, nullptr);
    literal_cache_clear(&runtime->literals);
}
