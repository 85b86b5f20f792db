#include "classes/mouse_object.h"

#include "classes/global_listener_natives.h"

#include "runtime/action_queue.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/listener_list.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"

namespace {

// show and hide: the device has a stylus and draws no pointer, so there is nothing to show or
// hide and the host is not told. Pops nothing; the result stays undefined.
int32_t noop_native(ScriptObject*, int32_t argc, ScriptValue*, ExecContext*) { return argc; }

struct MouseMember {
    const char* name;
    NativeFunction method;
    NativeFunction getter;
};

constexpr MouseMember kMembers[] = {
    {"addListener", global_listeners_add<&GlobalObject::mouse_listeners>, nullptr},
    {"hide", noop_native, nullptr},
    {"removeListener", global_listeners_remove<&GlobalObject::mouse_listeners>, nullptr},
    {"show", noop_native, nullptr},
    // Read-only: without a setter, assignments are ignored.
    {"_listeners", nullptr, global_listeners_get<&GlobalObject::mouse_listeners>},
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
