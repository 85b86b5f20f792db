/*
 * Implements the Object constructor and the natives of Object.prototype and Object.registerClass.
 * Each native pops its arguments from the caller's stack in order, sets result, and returns how
 * much of argc it did not consume. Several first peek at a later argument, so that a call they
 * refuse pops nothing. Name lookups go through a MemberKey and a WorkMeter, so a long name is
 * hashed and compared under the runtime's work limit, and a stopped meter answers false.
 * register_object_class builds the class, ends the prototype chain at Object.prototype, and
 * installs the members, with watch as a boxed native.
 */
#include "runtime/object_class.h"

#include <cstring>

#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"

namespace {

// The value `depth_from_top` places below the top of the caller's stack (0 = top), or null.
const ScriptValue* peek(const ExecContext* x, int32_t depth_from_top) {
    // Any depth outside the stack, including one deeper than the stack holds, gives null rather
    // than reading past it.
    if (depth_from_top < 0 || depth_from_top >= x->depth) return nullptr;
    return &x->stack[x->depth - 1 - depth_from_top];
}

bool is_callable(const ScriptObject* o) { return o != nullptr && o->call != nullptr; }

int32_t object_add_property(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    value_set_bool(result, false);
    const ScriptValue* setter_arg = peek(x, 2);
    // peek(x, 2) is the third argument, the setter, still unpopped. An undefined setter, or fewer
    // than three arguments, returns false before anything is popped.
    if (argc < 3 || setter_arg == nullptr || setter_arg->tag == VALUE_UNDEFINED || self == nullptr) return argc;
    StringRef name(vm_pop_string(x));
    ScriptObject* getter = object_to_object(x, x->runtime);
    ScriptObject* setter = object_to_object(x, x->runtime);
    // The name must be non-empty and the getter callable. The setter may be null but, if present,
    // must be callable too.
    if (name && name.get()->length != 0 && is_callable(getter) && (setter == nullptr || is_callable(setter))) {
        WorkMeter meter(x->runtime);
        MemberKey key;
        MemberEntry* e =
            member_key_of(name.get(), &meter, &key) ? member_lookup_key(self->members, key, true, &meter) : nullptr;
        if (e != nullptr) {
            // Earlier accessors are taken only under MEMBER_SCRIPT_ACCESSORS, because without that
            // flag the unions hold native functions, which carry no reference to release.
            ScriptObject* old_getter = (e->flags & MEMBER_SCRIPT_ACCESSORS) != 0 ? e->getter_object : nullptr;
            ScriptObject* old_setter = (e->flags & MEMBER_SCRIPT_ACCESSORS) != 0 ? e->setter_object : nullptr;
            e->flags |= MEMBER_SCRIPT_ACCESSORS;
            e->getter_object = getter;  // the references taken when they were popped
            e->setter_object = setter;
            object_release(old_getter);
            object_release(old_setter);
            value_set_bool(result, true);
            return argc - 3;
        }
    }
    // On any refusal the popped references are dropped. argc - 3 is still returned, since all
    // three arguments were popped.
    object_release(getter);
    object_release(setter);
    return argc - 3;
}

// The member of `name` in this object's own table, looked up by a key that looks at `meter`; null
// when there is none or the meter ended the lookup. `key` holds the name's key once it was read.
MemberEntry* own_member_of(ScriptObject* self, ScriptString* name, WorkMeter* meter, MemberKey* key) {
    // The lookup is made without create, so asking never adds a member.
    if (name == nullptr || self == nullptr || !member_key_of(name, meter, key)) return nullptr;
    return member_lookup_key(self->members, *key, false, meter);
}

int32_t object_has_own_property(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    StringRef name(argc > 0 ? vm_pop_string(x) : nullptr);
    bool has = false;
    if (name && self != nullptr) {
        const char* text = string_bytes(name.get());
        // __proto__ answers whether the object has a prototype, not whether a member of that name
        // exists.
        if (std::strncmp(text, "__proto__", 9) == 0) {
            has = self->proto != nullptr;
        } else {
            WorkMeter meter(x->runtime);
            MemberKey key;
            has = own_member_of(self, name.get(), &meter, &key) != nullptr ||
                  (!meter.stopped() && self->cls->get != nullptr && self->cls->get(self, text, key.hash, nullptr) != 0);
        }
    }
    value_set_bool(result, has);
    return argc > 0 ? argc - 1 : argc;
}

int32_t object_is_property_enumerable(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc <= 0) return argc;
    StringRef name(vm_pop_string(x));
    WorkMeter meter(x->runtime);
    MemberKey key;
    MemberEntry* e = own_member_of(self, name.get(), &meter, &key);
    // An absent member and a stopped meter both answer false.
    value_set_bool(result, e != nullptr && (e->flags & MEMBER_DONT_ENUM) == 0);
    return argc - 1;
}

int32_t object_is_prototype_of(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    bool found = false;
    if (argc > 0) {
        ScriptObject* o = vm_pop_object(x);
        if (o != nullptr && self != nullptr) {
            // Each link of the chain is a step; a walk the net ends answers false.
            WorkMeter meter(x->runtime, "object.prototype_chain");
            ProtoWalk walk(o);
            // The walk starts at o itself, so an object counts as a prototype of itself:
            // x.isPrototypeOf(x) is true.
            for (ScriptObject* p = o; p != nullptr && !found && meter.step(); p = walk.next()) found = p == self;
        }
        object_release(o);
    }
    value_set_bool(result, found);
    return argc > 0 ? argc - 1 : argc;
}

int32_t object_to_string(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    value_set_cstring(result, "[object Object]", x->context);
    return argc;
}

int32_t object_value_of(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    // A clip answers its dot path while it is live and a path is available. A dead clip, or a
    // failed path, gives an empty string instead of the object.
    if (object_is_clip(self)) {
        const ScriptHooks* h = self->runtime->hooks;
        if (object_is_live_clip(self) && h->clip_dot_path != nullptr) {
            StringRef path(h->clip_dot_path(self));
            if (path) {
                value_set_string(result, path.get());
                return argc;
            }
        }
        value_set_cstring(result, "", x->context);
        return argc;
    }
    value_set_object(result, self);
    return argc;
}

int32_t object_watch(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    value_set_bool(result, false);
    if (argc < 2 || self == nullptr) return argc;
    StringRef name(vm_pop_string(x));
    ScriptObject* callback = object_to_object(x, x->runtime);
    ValueGuard user;
    // The third argument, the user data, is optional; argc decides both whether it is popped and
    // the count returned.
    if (argc >= 3) vm_pop_value(x, user.get());
    if (name) {
        WorkMeter meter(x->runtime);
        value_set_bool(result, watch_add(self->members, name.get(), callback, user.get(), x->context, &meter) != 0);
    }
    // The callback reference from object_to_object is dropped here on every path, whether or not a
    // watcher was added.
    object_release(callback);
    return argc >= 3 ? argc - 3 : argc - 2;
}

int32_t object_unwatch(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    value_set_bool(result, false);
    if (argc <= 0) return argc;
    StringRef name(vm_pop_string(x));
    if (name && self != nullptr) {
        WorkMeter meter(x->runtime);
        value_set_bool(result, watch_remove(self->members, name.get(), x->context, &meter) != 0);
    }
    return argc - 1;
}

int32_t object_register_class(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    value_set_bool(result, false);
    const ScriptValue* cls_arg = peek(x, 1);
    // The class argument, peek(x, 1), is checked before anything is popped. Anything but
    // undefined, null or an object leaves both arguments on the stack.
    if (argc < 2 || cls_arg == nullptr ||
        (cls_arg->tag != VALUE_UNDEFINED && cls_arg->tag != VALUE_NULL && cls_arg->tag != VALUE_OBJECT)) {
        return argc;
    }
    StringRef name(vm_pop_string(x));
    ValueGuard cls;
    vm_pop_value(x, cls.get());
    ScriptObject* class_object = cls->tag == VALUE_OBJECT ? cls->object : nullptr;
    // Only a missing class or a script function is passed to the hook. Other objects are popped
    // and answer false.
    if (class_object == nullptr || class_object->cls == &kScriptFunctionClass) {
        ScriptRuntime* rt = x->runtime;
        if (name && rt->hooks != nullptr && rt->hooks->register_class_symbol != nullptr) {
            // The hook receives the calling context's target along with the name and the class
            // object.
            rt->hooks->register_class_symbol(rt, x->target, string_bytes(name.get()), class_object);
        }
        value_set_bool(result, true);
    }
    return argc - 2;
}

// Object.prototype's natives; watch is added apart, as a boxed function.
constexpr ClassMember kObjectPrototypeMembers[] = {
    member_method("addProperty", object_add_property),
    member_method("hasOwnProperty", object_has_own_property),
    member_method("isPropertyEnumerable", object_is_property_enumerable),
    member_method("isPrototypeOf", object_is_prototype_of),
    member_method("toString", object_to_string),
    member_method("unwatch", object_unwatch),
    member_method("valueOf", object_value_of),
};

constexpr ClassMember kObjectConstructorMembers[] = {
    member_method("registerClass", object_register_class),
};

}  // namespace

int32_t object_constructor_call(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result,
                                ExecContext* caller, int construct) {
    (void)self;
    (void)construct;
    ScriptRuntime* rt = function->runtime;
    // With no arguments, or no caller stack to pop from, the constructor answers a new plain
    // object. Otherwise the first argument is popped and converted by object_to_object.
    if (argc <= 0 || caller == nullptr) {
        ScriptObject* o = new_plain_object(rt);
        if (o != nullptr && result != nullptr) value_set_object(result, o);
        object_release(o);
        return argc;
    }
    ScriptObject* boxed = object_to_object(caller, rt);
    if (boxed != nullptr && result != nullptr) value_set_object(result, boxed);
    object_release(boxed);
    return argc - 1;
}

ScriptObject* register_object_class(ScriptRuntime* runtime) {
    ScriptObject* object_class =
        make_class(&kNativeFunctionClass, object_constructor_call, &kPlainObjectClass, runtime);
    if (object_class == nullptr) return nullptr;
    ScriptObject* prototype = object_class->prototype;
    // The end of every chain: Object.prototype has no __proto__.
    object_set_proto(prototype, nullptr);
    script_runtime_set_builtin(&runtime->builtins.object_prototype, prototype);
    script_runtime_set_builtin(&runtime->builtins.object_constructor, object_class);

    class_install_members(prototype, kObjectPrototypeMembers);
    ScriptValue native = value_undefined();
    value_set_native(&native, object_watch);
    ScriptObject* watch = object_box_value(&native, runtime);
    // watch is stored as an object boxing the native rather than as a native member. If boxing or
    // adding fails, the prototype simply has no watch.
    MemberEntry* e = watch != nullptr ? member_add(prototype->members, "watch") : nullptr;
    if (e != nullptr) {
        value_set_object(&e->value, watch);
        e->flags = MEMBER_FLAGS_METHOD;
    }
    object_release(watch);
    class_install_members(object_class, kObjectConstructorMembers);
    return object_class;
}
