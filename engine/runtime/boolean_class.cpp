/*
 * Implements the Boolean built-in. register_boolean_class makes the constructor with
 * kBooleanWrapperClass as its instance class, records that descriptor and the prototype in the
 * runtime, and puts toString and valueOf on the prototype. The constructor converts at most one
 * argument with value_to_bool and stores it in the wrapper when constructing, or in the result
 * when called as a function. Both prototype methods read the stored primitive through
 * boolean_instance.
 */
#include "runtime/boolean_class.h"

#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"

namespace {

// The Boolean instance `o`, or null for anything else.
PrimitiveWrapper* boolean_instance(ScriptObject* o) {
    if (o == nullptr || o->cls != &kBooleanWrapperClass) return nullptr;
    return reinterpret_cast<PrimitiveWrapper*>(o);
}

// An instance whose constructor never ran (a subclass that skipped super) holds false.
bool boolean_value(const PrimitiveWrapper* w) { return w->primitive.tag == VALUE_BOOLEAN && w->primitive.boolean != 0; }

// Pops the first argument only when there is one and a caller stack to pop it from. The count
// returned is what is left for the caller to drop: argc 3 returns 2, and argc 0 returns 0 with the
// value false.
int32_t boolean_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* caller,
                          int construct) {
    bool value = false;
    int32_t left = argc;
    if (argc > 0 && caller != nullptr) {
        ValueGuard v;
        vm_pop_value(caller, v.get());
        value = value_to_bool(v.get(), caller->context) != 0;
        left = argc - 1;
    }
    if (construct != 0) {
        // A self of any other class is left unchanged rather than reinterpreted as a wrapper.
        if (self != nullptr && self->cls == &kBooleanWrapperClass) {
            value_set_bool(&reinterpret_cast<PrimitiveWrapper*>(self)->primitive, value);
        }
    } else if (result != nullptr) {
        value_set_bool(result, value);
    }
    return left;
}

int32_t boolean_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    // For a receiver that is not a Boolean wrapper the result stays as the caller set it. No
    // argument is taken in either case.
    PrimitiveWrapper* w = boolean_instance(self);
    // These words whatever the content version (the profile's texts may differ).
    if (w != nullptr) value_set_cstring(result, boolean_value(w) ? "true" : "false", x->context);
    return argc;
}

int32_t boolean_value_of(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    PrimitiveWrapper* w = boolean_instance(self);
    if (w != nullptr) value_set_bool(result, boolean_value(w));
    return argc;
}

constexpr ClassMember kPrototypeMembers[] = {
    member_method("toString", boolean_to_string),
    member_method("valueOf", boolean_value_of),
};

}  // namespace

ScriptObject* register_boolean_class(ScriptRuntime* runtime) {
    ScriptObject* boolean = make_class(&kNativeFunctionClass, boolean_construct, &kBooleanWrapperClass, runtime);
    if (boolean == nullptr) return nullptr;
    runtime->builtins.boolean_class = &kBooleanWrapperClass;
    // The prototype is recorded for boxing before its members are installed.
    global_set_prototype(runtime, GLOBAL_PROTO_BOOLEAN, boolean->prototype);
    class_install_members(boolean->prototype, kPrototypeMembers);
    return boolean;
}
