#include "runtime/as_broadcaster_class.h"

#include "runtime/array_storage.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"

namespace {

constexpr char kListenersName[] = "_listeners";

// The Array held by the object's own "_listeners" member (borrowed), or null.
ScriptObject* own_listeners(ScriptObject* self) {
    MemberEntry* e = member_lookup_own(self->members, kListenersName, name_hash16(kListenersName));
    if (e == nullptr || e->value.tag != VALUE_OBJECT || !array_is_array(e->value.object)) return nullptr;
    return e->value.object;
}

int32_t broadcaster_add_listener(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc <= 0 || self == nullptr) {
        value_set_bool(result, false);
        return argc;
    }
    MemberEntry* e = member_lookup_own(self->members, kListenersName, name_hash16(kListenersName));
    if (e == nullptr) {
        ScriptObject* made = array_new(x->runtime, 0);
        if (made == nullptr) return argc;
        ScriptValue v = value_undefined();
        value_set_object(&v, made);
        object_set_member(self, kListenersName, &v);
        value_release(&v);
        object_release(made);
    }
    ScriptObject* array = own_listeners(self);
    if (array == nullptr) {
        value_set_bool(result, false);
        return argc;
    }
    ScriptObject* keep = object_retain(array);
    ScriptObject* listener = vm_pop_object(x);
    if (listener != nullptr) {
        // The array's index of the objects it holds answers at a constant cost while only the
        // listener methods changed the array; after a change made elsewhere it is made again from
        // the elements.
        const bool listening = array_holds_object(array, listener);
        // The array's own limit may refuse the growth: the listener is then not added.
        if (!listening) array_insert_object(array, array_length(array), listener);
    }
    object_release(listener);
    object_release(keep);
    value_set_bool(result, true);
    return argc - 1;
}

int32_t broadcaster_remove_listener(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptObject* array = self != nullptr ? own_listeners(self) : nullptr;
    if (argc <= 0 || array == nullptr) {
        value_set_bool(result, false);
        return argc;
    }
    ScriptObject* keep = object_retain(array);
    ScriptObject* listener = vm_pop_object(x);
    if (listener != nullptr) {
        // Only a listener the array holds is searched for: the first element holding it goes.
        if (array_holds_object(array, listener)) array_remove_object(array, listener);
    }
    object_release(listener);
    object_release(keep);
    value_set_bool(result, true);
    return argc - 1;
}

int32_t broadcaster_broadcast_message(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc <= 0 || self == nullptr) return argc;
    StringRef name(vm_pop_string(x));
    int32_t left = argc - 1;
    ValueGuard listeners;
    object_get_member(self, self, kListenersName, listeners.get(), nullptr);
    if (!name || listeners->tag != VALUE_OBJECT || !array_is_array(listeners->object)) return left;
    ScriptObject* array = listeners->object;
    EngineHeap* heap = x->context->heap;

    // Listeners that a called listener adds or removes do not change who hears this broadcast.
    const uint32_t length = array_length(array);
    auto** snapshot = static_cast<ScriptObject**>(heap_alloc_zeroed(heap, sizeof(ScriptObject*) * (length + 1)));
    if (snapshot == nullptr) return left;
    uint32_t count = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const ScriptValue* v = array_element(array, i);
        if (v->tag == VALUE_OBJECT) snapshot[count++] = object_retain(v->object);
    }

    // Arguments the stack does not hold would read as undefined; they are not stored, so a bogus
    // count cannot ask for a huge array.
    const int32_t argument_count = left < x->depth ? left : x->depth;
    ScriptValue* arguments = nullptr;
    if (argument_count > 0) {
        arguments = static_cast<ScriptValue*>(
            heap_alloc_zeroed(heap, sizeof(ScriptValue) * static_cast<uint32_t>(argument_count)));
    }
    if (argument_count <= 0 || arguments != nullptr) {
        for (int32_t i = 0; i < argument_count; ++i) vm_pop_value(x, &arguments[i]);
        left = 0;
        // The message's name is hashed once, a piece at a time; each listener told is a step of
        // the loop, and each table its method is looked up in another, with the pieces of a long
        // name compared there: the loop ends where the net says so.
        WorkMeter meter(x->runtime);
        MemberKey key;
        if (member_key_of(name.get(), &meter, &key)) {
            WorkMeter::Loop named(&meter, "broadcast.listeners");
            for (uint32_t i = 0; i < count && meter.step() && x->runtime->aborted == 0; ++i) {
                if (object_call_method_key_args(snapshot[i], key, &meter, argument_count, arguments, nullptr)) {
                    value_set_bool(result, true);
                }
            }
        }
        for (int32_t i = argument_count; i > 0; --i) value_release(&arguments[i - 1]);
        heap_free_block(arguments);
    }
    for (uint32_t i = count; i > 0; --i) object_release(snapshot[i - 1]);
    heap_free_block(snapshot);
    return left;
}

int32_t asbroadcaster_initialize(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    value_set_bool(result, true);
    if (argc <= 0) return argc;
    ScriptObject* o = vm_pop_object(x);
    if (o != nullptr) asbroadcaster_add_methods(o);
    object_release(o);
    return argc - 1;
}

constexpr ClassMember kBroadcasterMethods[] = {
    member_method("addListener", broadcaster_add_listener),
    member_method("broadcastMessage", broadcaster_broadcast_message),
    member_method("removeListener", broadcaster_remove_listener),
};

}  // namespace

int32_t noop_constructor(ScriptObject*, ScriptObject*, int32_t argc, ScriptValue*, ExecContext*, int) { return argc; }

void asbroadcaster_add_methods(ScriptObject* o) { class_install_members(o, kBroadcasterMethods); }

ScriptObject* register_asbroadcaster(ScriptRuntime* runtime) {
    ScriptObject* broadcaster = make_class(&kNativeFunctionClass, noop_constructor, nullptr, runtime);
    if (broadcaster == nullptr) return nullptr;
    MemberEntry* e = member_add(broadcaster->members, "initialize");
    if (e != nullptr) {
        value_set_native(&e->value, asbroadcaster_initialize);
        e->flags = MEMBER_FLAGS_METHOD;
    }
    return broadcaster;
}
