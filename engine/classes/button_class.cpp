#include "classes/button_class.h"

#include "render/clip_properties.h"
#include "render/display_list.h"
#include "runtime/as_broadcaster_class.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_value.h"
#include "runtime/process_tables.h"

namespace {

// Set once at start-up by the owner of the button record; read by every player.
const ButtonObjectOps* g_button_ops = nullptr;

// Script depths are stored raised by 16384 so that they sort above the timeline's.
constexpr int64_t kScriptDepthBase = 16384;

bool is_button(const ScriptObject* o) {
    return o != nullptr && o->runtime->builtins.button_class != nullptr && o->cls == o->runtime->builtins.button_class;
}

// The button's display object, or null when `self` is not a button or its instance is gone.
DisplayObject* button_display(ScriptObject* self) {
    if (!is_button(self)) return nullptr;
    return clip_object_display(self);
}

uint8_t* losing_focus_flag(ScriptObject* self) {
    if (button_display(self) == nullptr) return nullptr;
    if (g_button_ops == nullptr || g_button_ops->losing_focus_disabled == nullptr) return nullptr;
    return g_button_ops->losing_focus_disabled(self);
}

int32_t button_get_depth(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    DisplayObject* d = button_display(self);
    if (d != nullptr) value_set_int(result, static_cast<int32_t>(int64_t{d->depth} - kScriptDepthBase));
    return argc;
}

int32_t button_get_losing_focus_disabled(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    const uint8_t* flag = losing_focus_flag(self);
    if (flag != nullptr) value_set_bool(result, *flag != 0);
    return argc;
}

int32_t button_set_losing_focus_disabled(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    uint8_t* flag = losing_focus_flag(self);
    if (flag == nullptr || argc < 1) return argc;
    ValueGuard v;
    vm_pop_value(x, v.get());
    *flag = value_to_bool(v.get(), x->context) != 0 ? 1 : 0;
    return argc - 1;
}

constexpr ClassMember kPrototypeMembers[] = {
    member_method("getDepth", button_get_depth),
    member_property("losingFocusDisabled", button_get_losing_focus_disabled, button_set_losing_focus_disabled),
};

}  // namespace

void button_set_object_ops(const ButtonObjectOps* ops) {
    if (!process_tables_sealed()) g_button_ops = ops;
}

ScriptObject* register_button_class(ScriptRuntime* runtime) {
    // Instances come from the display list, never from `new Button`, so the class has no
    // instance descriptor and its constructor does nothing.
    ScriptObject* button = make_class(&kNativeFunctionClass, noop_constructor, nullptr, runtime);
    if (button == nullptr) return nullptr;
    global_set_prototype(runtime, GLOBAL_PROTO_BUTTON, button->prototype);
    class_install_members(button->prototype, kPrototypeMembers);
    return button;
}
