#include "classes/mouse_object.h"

#include "runtime/action_queue.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/listener_list.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"

namespace {

// Accessors are called without a context (this, 0, out, null); the runtime is the object's.
ScriptRuntime* runtime_of(ScriptObject* self, ExecContext* x) {
    if (x != nullptr) return x->runtime;
    return self != nullptr ? self->runtime : nullptr;
}

int32_t mouse_add_listener(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    GlobalObject* g = global_object_data(runtime_of(self, x));
    if (g == nullptr) return argc;
    return listener_add(&g->mouse_listeners, argc, result, x);
}

int32_t mouse_remove_listener(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    GlobalObject* g = global_object_data(runtime_of(self, x));
    if (g == nullptr) return argc;
    return listener_remove(&g->mouse_listeners, argc, result, x);
}

int32_t mouse_get_listeners(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptRuntime* runtime = runtime_of(self, x);
    GlobalObject* g = global_object_data(runtime);
    if (g == nullptr) return argc;
    return listener_slots_to_array(&g->mouse_listeners, argc, result, runtime);
}

// show and hide: the device has a stylus and draws no pointer, so there is nothing to show or
// hide and the host is not told. Pops nothing; the result stays undefined.
int32_t noop_native(ScriptObject*, int32_t argc, ScriptValue*, ExecContext*) { return argc; }

struct MouseMember {
    const char* name;
    NativeFunction method;
    NativeFunction getter;
};

constexpr MouseMember kMembers[] = {
    {"addListener", mouse_add_listener, nullptr},
    {"hide", noop_native, nullptr},
    {"removeListener", mouse_remove_listener, nullptr},
    {"show", noop_native, nullptr},
    // Read-only: without a setter, assignments are ignored.
    {"_listeners", nullptr, mouse_get_listeners},
};

}  // namespace

ScriptObject* register_mouse_object(ScriptRuntime* runtime) {
    ScriptObject* mouse = new_plain_object(runtime);
    if (mouse == nullptr) return nullptr;
    for (const MouseMember& m : kMembers) {
        MemberEntry* e = member_add(mouse->members, m.name);
        if (e == nullptr) continue;
        if (m.method != nullptr) {
            value_set_native(&e->value, m.method);
        } else {
            e->getter_native = m.getter;
        }
        e->flags = MEMBER_FLAGS_METHOD;
    }
    return mouse;
}

int mouse_queue_listeners(ActionQueue* queue, ScriptRuntime* runtime, const char* handler) {
    GlobalObject* g = global_object_data(runtime);
    if (g == nullptr || queue == nullptr) return 0;
    return listener_queue_event(queue, &g->mouse_listeners, handler);
}
