/*
 * Sets up the built-in Error class: register_error_class builds the constructor and prototype
 * through make_class, error_construct stores one value popped from the caller's stack as the
 * instance's own "message", and error_to_string reads "message" back through a member lookup that
 * starts at the instance, so an instance without its own message shows the prototype's "Error".
 */
#include "runtime/error_class.h"

#include <initializer_list>

#include "runtime/exec_context.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"

const ClassDescriptor kErrorClass = {sizeof(ScriptObject), nullptr, nullptr, nullptr, nullptr, nullptr};

namespace {

// Only a construction with a message stores it; Error called as a function, or with no
// argument, does nothing and the instance shows the prototype's message.
int32_t error_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* caller,
                        int construct) {
    if (construct == 0 || argc <= 0 || caller == nullptr || self == nullptr) return argc;
    ValueGuard message;
    // Only one value is taken from the caller's stack, however large argc is, and the count
    // returned drops by that one.
    vm_pop_value(caller, message.get());
    object_set_member(self, "message", message.get());
    return argc - 1;
}

int32_t error_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    // Any object of another class leaves result untouched.
    if (self != nullptr && self->cls == &kErrorClass) object_get_member(self, self, "message", result, nullptr);
    return argc;
}

}  // namespace

ScriptObject* register_error_class(ScriptRuntime* runtime) {
    ScriptObject* error = make_class(&kNativeFunctionClass, error_construct, &kErrorClass, runtime);
    if (error == nullptr) return nullptr;
    MemberTable* members = error->prototype->members;
    MemberEntry* e = member_add(members, "toString");
    if (e != nullptr) {
        value_set_native(&e->value, error_to_string);
        e->flags = MEMBER_FLAGS_METHOD;
    }
    // Both start as "Error", so toString of an Error built without a message returns "Error".
    for (const char* name : {"name", "message"}) {
        e = member_add(members, name);
        if (e != nullptr) value_set_cstring(&e->value, "Error", runtime->context);
    }
    return error;
}
