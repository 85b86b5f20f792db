/*
 * Builds the Function constructor and Function.prototype and installs apply, call and toString on
 * the prototype. The prototype goes into the runtime builtins and becomes the proto of Function
 * and, when Object was built first, of the Object constructor, whose constructor becomes Function.
 * apply and call share one path. The first popped value is the receiver, or the global object when
 * it is not an object. The arguments are pushed onto a fresh ExecContextScope, and function_call
 * runs there, not on the caller's stack.
 */
#include "runtime/function_class.h"

#include <cstring>

#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/object_class.h"
#include "runtime/runtime_context.h"
#include "runtime/script_function.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"

namespace {

// Calling Function as a constructor pops nothing, leaves result as given and reports every
// argument as left.
int32_t function_constructor_call(ScriptObject*, ScriptObject*, int32_t argc, ScriptValue*, ExecContext*, int) {
    return argc;
}

// After the receiver, a second argument is popped as the array, and its elements are pushed last
// to first, so [a, b, c] goes in as c, b, a with element 0 on top and n = 3. A value that is not
// an Array instance, or missing array hooks, runs the call with no arguments. The return drops the
// two popped values, or one when only the receiver was given.
int32_t function_apply(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (self == nullptr || self->call == nullptr || argc <= 0) return argc;
    ScriptRuntime* rt = self->runtime;
    ScriptObject* receiver = object_to_object(x, rt);
    if (receiver == nullptr) receiver = object_retain(rt->global);
    ExecContextScope y(rt);
    int32_t n = 0;
    if (argc >= 2) {
        ScriptObject* array = vm_pop_object(x);
        const ScriptHooks* h = rt->hooks;
        if (y.ok() && array != nullptr && rt->builtins.array_class != nullptr &&
            array->cls == rt->builtins.array_class && h != nullptr && h->array_length != nullptr &&
            h->array_element != nullptr) {
            const uint32_t length = h->array_length(array);
            for (uint32_t i = length; i > 0; --i) {
                if (!vm_push_value(y.get(), h->array_element(array, i - 1))) break;
                ++n;
            }
            // A stack that could not take every element runs with none rather than a shifted list.
            if (static_cast<uint32_t>(n) != length) {
                while (y.get()->depth > 0) vm_pop_discard(y.get());
                n = 0;
            }
        }
        object_release(array);
    }
    if (y.ok()) function_call(self, receiver, n, result, y.get(), 0);
    object_release(receiver);
    return argc >= 2 ? argc - 2 : argc - 1;
}

// The arguments after the receiver are copied from the top of the caller's stack, not popped, with
// n clamped to its depth. A failed push skips the call.
int32_t function_call_native(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (self == nullptr || self->call == nullptr || argc <= 0) return argc;
    ScriptRuntime* rt = self->runtime;
    ScriptObject* receiver = object_to_object(x, rt);
    if (receiver == nullptr) receiver = object_retain(rt->global);
    int32_t n = argc - 1;
    if (n > x->depth) n = x->depth;
    ExecContextScope y(rt);
    if (y.ok()) {
        // Same order as on the caller's stack (the second argument of call on top).
        bool copied = true;
        for (int32_t i = x->depth - n; i < x->depth && copied; ++i) copied = vm_push_value(y.get(), &x->stack[i]) != 0;
        if (copied) function_call(self, receiver, n, result, y.get(), 0);
    }
    object_release(receiver);
    return argc - 1;
}

int32_t function_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    // Function.prototype itself reports as a plain object; any other receiver gets the function
    // text.
    const bool is_prototype = self != nullptr && self == x->runtime->builtins.function_prototype;
    value_set_cstring(result, is_prototype ? "[object Object]" : "[type Function]", x->context);
    return argc;
}

constexpr ClassMember kFunctionPrototypeMembers[] = {
    member_method("apply", function_apply),
    member_method("call", function_call_native),
    member_method("toString", function_to_string),
};

}  // namespace

ScriptObject* function_class_create(ScriptRuntime* runtime) {
    ScriptObject* function_class = make_class(&kNativeFunctionClass, function_constructor_call, nullptr, runtime);
    if (function_class == nullptr) return nullptr;
    ScriptObject* prototype = function_class->prototype;
    script_runtime_set_builtin(&runtime->builtins.function_prototype, prototype);
    object_set_proto(function_class, prototype);
    object_set_constructor(function_class, function_class);
    ScriptObject* object_class = runtime->builtins.object_constructor;
    // Object is built before Function, so this links it when that step succeeded.
    if (object_class != nullptr && runtime->builtins.object_prototype != nullptr) {
        object_set_proto(object_class, prototype);
        object_set_constructor(object_class, function_class);
    }
    class_install_members(prototype, kFunctionPrototypeMembers);
    return function_class;
}
