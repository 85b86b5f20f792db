// The listener natives that Key, Mouse, Stage and Selection share: each object keeps its
// listeners in one ListenerSlots record of the _global object, and the natives differ only in
// which record they use.
#pragma once

#include <cstdint>

#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/listener_list.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"

// Accessors are called without a context (this, 0, out, null); the runtime is then the object's.
inline ScriptRuntime* native_runtime_of(ScriptObject* self, ExecContext* x) {
    if (x != nullptr) return x->runtime;
    return self != nullptr ? self->runtime : nullptr;
}

template <ListenerSlots GlobalObject::*Slots>
int32_t global_listeners_add(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    GlobalObject* g = global_object_data(native_runtime_of(self, x));
    if (g == nullptr) return argc;
    return listener_add(&(g->*Slots), argc, result, x);
}

template <ListenerSlots GlobalObject::*Slots>
int32_t global_listeners_remove(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    GlobalObject* g = global_object_data(native_runtime_of(self, x));
    if (g == nullptr) return argc;
    return listener_remove(&(g->*Slots), argc, result, x);
}

// The read-only `_listeners` accessor: a new Array of the listeners in slot order.
template <ListenerSlots GlobalObject::*Slots>
int32_t global_listeners_get(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptRuntime* runtime = native_runtime_of(self, x);
    GlobalObject* g = global_object_data(runtime);
    if (g == nullptr) return argc;
    return listener_slots_to_array(&(g->*Slots), argc, result, runtime);
}
