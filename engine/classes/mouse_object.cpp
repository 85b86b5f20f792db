#include "classes/mouse_object.h"

#include "classes/global_listener_natives.h"

#include "runtime/action_queue.h"
#include "runtime/class_members.h"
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

constexpr ClassMember kMembers[] = {
    member_method("addListener", global_listeners_add<&GlobalObject::mouse_listeners>),
    member_method("hide", noop_native),
    member_method("removeListener", global_listeners_remove<&GlobalObject::mouse_listeners>),
    member_method("show", noop_native),
    // Read-only: without a setter, assignments are ignored.
    member_property("_listeners", global_listeners_get<&GlobalObject::mouse_listeners>, nullptr),
};

}  // namespace

ScriptObject* register_mouse_object(ScriptRuntime* runtime) {
    ScriptObject* mouse = new_plain_object(runtime);
    if (mouse == nullptr) return nullptr;
    class_install_members(mouse, kMembers);
    return mouse;
}

int mouse_queue_listeners(ActionQueue* queue, ScriptRuntime* runtime, const char* handler) {
    GlobalObject* g = global_object_data(runtime);
    if (g == nullptr || queue == nullptr) return 0;
    return listener_queue_event(queue, &g->mouse_listeners, handler);
}
