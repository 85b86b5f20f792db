// Call actions: CallFunction and NewObject (calls by name through the scope chain), CallMethod and
// NewMethod (calls on an object). Every path leaves the stack as it found it minus the arguments
// plus one result; argument counts come from content and are clamped to the stack depth before
// they bound anything.
#include <cstring>

#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/vm.h"
#include "runtime/vm_scope.h"
#include "runtime/vm_stack.h"

namespace {

inline bool is_function_object(const ScriptValue* v) {
    return v->tag == VALUE_OBJECT && v->object != nullptr && v->object->call != nullptr;
}

// Drops what the callee left of its arguments and pushes the result.
void finish_call(ExecContext* x, int32_t left, const ScriptValue* result) {
    vm_pop_discard_count(x, left);
    vm_push_value(x, result);
}

// No call happened: the arguments go and undefined takes their place.
void no_call(ExecContext* x, int32_t argc) {
    vm_pop_discard_count(x, argc);
    vm_push_undefined(x);
}

void call_native(NativeFunction f, ScriptObject* self, int32_t argc, ExecContext* x) {
    ValueGuard result;
    int32_t left = argc;
    ScriptCallDepth depth(x->runtime);
    if (depth.enter()) left = f(self, argc, result.get(), x);
    finish_call(x, left, result.get());
}

// A dotted name that no scope holds: a walk from a _global member through object members, which
// calls a native function found at the last segment (the built-in packages' functions). 1 when
// a native was called.
int call_dotted_native(VmRun* run, const char* name, ScriptObject* self, int32_t argc) {
    ScriptObject* global = run->runtime->global;
    if (global == nullptr) return 0;
    CStringGuard path(cstr_dup(name, run->context->heap));
    if (!path) return 0;
    char* segment = path.get();
    char* dot = std::strchr(segment, '.');
    *dot = 0;
    MemberEntry* e = member_lookup(global->members, segment, name_hash16(segment), false);
    if (e == nullptr || e->value.tag != VALUE_OBJECT) return 0;
    ValueGuard current;
    value_copy(current.get(), &e->value);
    while (dot != nullptr) {
        segment = dot + 1;
        dot = std::strchr(segment, '.');
        if (dot != nullptr) *dot = 0;
        ValueGuard member;
        object_get_member(current->object, current->object, segment, member.get(), nullptr);
        if (dot == nullptr) {
            if (member->tag != VALUE_NATIVE) return 0;
            call_native(member->native, self, argc, run->x);
            return 1;
        }
        // A native met before the last segment ends the walk: nothing is called.
        if (member->tag != VALUE_OBJECT) return 0;
        value_move(current.get(), member.get());
    }
    return 0;
}

void call_by_name(VmRun* run, int construct) {
    ExecContext* x = run->x;
    StringRef name(vm_pop_string(x));
    const int32_t argc = vm_clamp_count(x, vm_pop_int(x));
    if (!name) {
        no_call(x, argc);
        return;
    }
    // The name is used in place, with the hash its string keeps.
    const char* text = string_bytes(name.get());
    if (x->with_scope != nullptr && object_call_method(x->with_scope, text, argc, x)) return;
    ScriptObject* target = vm_function_target(run);
    if (target == nullptr) {
        no_call(x, argc);
        return;
    }
    const uint16_t hash = string_name_hash16(name.get());
    MemberEntry* e = member_lookup(x->locals, text, hash, false);
    if (e == nullptr) e = member_lookup(target->members, text, hash, false);
    // Natives are called only when _global holds them; a local or clip member that is no
    // function object gives way to the _global entry.
    if (e == nullptr || !is_function_object(&e->value)) {
        ScriptObject* global = run->runtime->global;
        e = global != nullptr ? member_lookup(global->members, text, hash, false) : nullptr;
    }
    if (e != nullptr) {
        // The entry may go away during the call: the value is held apart.
        ValueGuard fn;
        value_copy(fn.get(), &e->value);
        if (is_function_object(fn.get())) {
            // A call of the super object is the superclass constructor run on this.
            ScriptObject* self = fn->object == x->super_object ? x->self : target;
            ScriptObject* keep_target = object_retain(target);
            ValueGuard result;
            const int32_t left = function_call(fn->object, self, argc, result.get(), x, construct);
            finish_call(x, left, result.get());
            object_release(keep_target);
        } else if (fn->tag == VALUE_NATIVE) {
            ScriptObject* keep_target = object_retain(target);
            call_native(fn->native, target, argc, x);
            object_release(keep_target);
        } else {
            no_call(x, argc);
        }
        return;
    }
    if (std::strchr(text, '.') != nullptr) {
        ScriptObject* keep_target = object_retain(target);
        if (!call_dotted_native(run, text, target, argc)) no_call(x, argc);
        object_release(keep_target);
        return;
    }
    if (!object_call_method(target, text, argc, x)) no_call(x, argc);
}

}  // namespace

void vm_action_call_function(VmRun* run, const uint8_t*, uint32_t) { call_by_name(run, 0); }

void vm_action_new_object(VmRun* run, const uint8_t*, uint32_t) { call_by_name(run, 1); }

void vm_action_call_method(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    ValueGuard name;
    vm_pop_value(x, name.get());
    ScriptObject* o = object_to_object(x, run->runtime);
    const int32_t argc = vm_clamp_count(x, vm_pop_int(x));
    if (o == nullptr) {
        no_call(x, argc);
        return;
    }
    if (name->tag == VALUE_STRING || name->tag == VALUE_NUMBER) {
        StringRef text(value_to_string(name.get(), run->context));
        if (!text || !object_call_method(o, string_bytes(text.get()), argc, x)) no_call(x, argc);
    } else if (o->call != nullptr) {
        // No method name: the object itself is the function.
        ValueGuard result;
        const int32_t left = function_call(o, x->self, argc, result.get(), x, 0);
        finish_call(x, left, result.get());
    } else {
        no_call(x, argc);
    }
    object_release(o);
}

void vm_action_new_method(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    ValueGuard name;
    vm_pop_value(x, name.get());
    ScriptObject* o = vm_pop_object(x);
    const int32_t argc = vm_clamp_count(x, vm_pop_int(x));
    ValueGuard constructor;
    if (o != nullptr && name->tag == VALUE_STRING) {
        object_get_member(o, o, string_bytes(name->string), constructor.get(), nullptr);
    } else if (o != nullptr) {
        value_set_object(constructor.get(), o);
    }
    ValueGuard result;
    int32_t left = argc;
    if (is_function_object(constructor.get()))
        left = function_call(constructor->object, nullptr, argc, result.get(), x, 1);
    finish_call(x, left, result.get());
    object_release(o);
}
