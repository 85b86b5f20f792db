// Member and object actions: GetMember, SetMember, InitArray, InitObject, TypeOf, TargetPath,
// Enumerate, Enumerate2, InstanceOf, CastOp, Extends and ImplementsOp.
#include <cstring>

#include "runtime/array_storage.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/vm.h"
#include "runtime/vm_stack.h"
#include "runtime/work_meter.h"

namespace {

// Whether the constructor's prototype object lies on the object's __proto__ chain, either as a
// link of the chain or in the interface list of one of its prototypes (searched last to first).
// Each link, with its interfaces, is a step of `meter`: a walk it ends answers no.
bool is_instance(ScriptObject* o, ScriptObject* constructor, WorkMeter* meter) {
    if (o == nullptr || constructor == nullptr || constructor->prototype == nullptr) return false;
    ScriptObject* wanted = constructor->prototype;
    ProtoWalk walk(o->proto);
    for (ScriptObject* p = o->proto; p != nullptr; p = walk.next()) {
        if (!meter->step(size_t{1} + p->interface_count)) return false;
        if (p == wanted) return true;
        for (uint32_t i = p->interface_count; i > 0; --i) {
            if (p->interfaces[i - 1] == wanted) return true;
        }
    }
    return false;
}

void instance_test(VmRun* run, bool cast) {
    ExecContext* x = run->x;
    ScriptObject* first = vm_pop_object(x);
    ScriptObject* second = vm_pop_object(x);
    // InstanceOf pops the constructor first, CastOp the object.
    ObjectRef constructor(cast ? second : first);
    ObjectRef object(cast ? first : second);
    WorkMeter meter(run->runtime, "vm.instance_chain");
    const bool yes = is_instance(object.get(), constructor.get(), &meter);
    if (!cast)
        vm_push_bool(x, yes);
    else if (yes)
        vm_push_object(x, object.get());
    else
        vm_push_null(x);
}

// Pushes each enumerable name of the object once, after the null end marker. The names are
// collected on a scratch context and folded through a scratch member table, so a name that
// both an object and one of its prototypes have comes out once. Every name collected, folded (as
// a key, a long one hashed, compared and copied a piece at a time) and pushed is a step toward the
// net, in the loop "vm.enumerate": an enumeration it ends pushes the end marker alone.
void enumerate_object(VmRun* run, ScriptObject* o) {
    ExecContext* x = run->x;
    vm_push_null(x);
    if (o == nullptr) return;
    ExecContextScope scratch(run->runtime);
    if (!scratch.ok()) return;
    MemberTable* names = member_table_new(run->context);
    if (names == nullptr) return;
    WorkMeter meter(run->runtime, "vm.enumerate");
    object_enumerate(o, scratch.get(), &meter);
    ExecContext* y = scratch.get();
    for (int32_t i = 0; i < y->depth && !meter.stopped(); ++i) {
        if (!meter.step()) break;
        StringRef name(value_to_string(&y->stack[i], run->context));
        MemberKey key;
        if (name && member_key_of(name.get(), &meter, &key)) member_lookup_key(names, key, true, &meter);
    }
    const int32_t marker = x->depth;
    if (!meter.stopped()) member_table_push_names(names, x, &meter);
    // What a stop left pushed goes: the loop that takes the names meets the end marker at once.
    if (meter.stopped()) vm_pop_discard_count(x, x->depth - marker);
    member_table_release(names);
}

}  // namespace

void vm_action_get_member(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    if (x->depth <= 0) return;
    StringRef name(vm_pop_string(x));
    if (!name) return;
    const char* text = string_bytes(name.get());
    if (name.get()->length == 0 || std::strcmp(text, "_global") == 0) {
        vm_pop_discard(x);
        if (name.get()->length == 0)
            vm_push_undefined(x);
        else
            vm_push_object(x, run->runtime->global);
        return;
    }
    ObjectRef o(object_to_object(x, run->runtime));
    if (o.get() == nullptr) {
        vm_push_undefined(x);
        return;
    }
    // Reading through super runs getters against the current this.
    ScriptObject* self = o.get() == x->super_object ? x->self : o.get();
    ValueGuard v;
    object_get_member(o.get(), self, text, v.get(), nullptr);
    vm_push_value(x, v.get());
}

void vm_action_set_member(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    ValueGuard value;
    vm_pop_value(x, value.get());
    StringRef name(vm_pop_string(x));
    ObjectRef o(vm_pop_object(x));
    if (name && o.get() != nullptr) object_set_member(o.get(), string_bytes(name.get()), value.get());
}

void vm_action_init_array(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    const int32_t count = vm_pop_int(x);
    const int32_t n = vm_clamp_count(x, count);
    // The array takes the count the content asked for (up to the length limit); only the values
    // really on the stack are popped.
    ObjectRef array(array_new(run->runtime, count > 0 ? static_cast<uint32_t>(count) : 0));
    for (int32_t i = 0; i < n; ++i) {
        ValueGuard v;
        vm_pop_value(x, v.get());
        ScriptValue* slot = array_element(array.get(), static_cast<uint32_t>(i));
        if (slot != nullptr) value_move(slot, v.get());
    }
    if (array.get() == nullptr)
        vm_push_undefined(x);
    else
        vm_push_object(x, array.get());
}

void vm_action_init_object(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    const int32_t count = vm_pop_int(x);
    ObjectRef o(new_plain_object(run->runtime));
    for (int32_t i = 0; i < count && x->depth > 0; ++i) {
        ValueGuard value;
        vm_pop_value(x, value.get());
        StringRef name(vm_pop_string(x));
        if (name && o.get() != nullptr) object_set_member(o.get(), string_bytes(name.get()), value.get());
    }
    if (o.get() == nullptr)
        vm_push_undefined(x);
    else
        vm_push_object(x, o.get());
}

void vm_action_type_of(VmRun* run, const uint8_t*, uint32_t) {
    ValueGuard v;
    vm_pop_value(run->x, v.get());
    value_typeof(v.get(), run->context);
    vm_push_value(run->x, v.get());
}

void vm_action_target_path(VmRun* run, const uint8_t*, uint32_t) {
    ObjectRef o(vm_pop_object(run->x));
    const ScriptHooks* h = run->runtime->hooks;
    StringRef path;
    if (object_is_live_clip(o.get()) && h != nullptr && h->clip_dot_path != nullptr)
        path.reset(h->clip_dot_path(o.get()));
    if (path)
        vm_push_string(run->x, path.get());
    else
        vm_push_undefined(run->x);
}

void vm_action_enumerate(VmRun* run, const uint8_t*, uint32_t) {
    StringRef name(vm_pop_string(run->x));
    ScriptObject* o = nullptr;
    if (name && run->target != nullptr) {
        const char* text = string_bytes(name.get());
        const uint16_t hash = string_name_hash16(name.get());
        MemberEntry* e = member_lookup(run->x->locals, text, hash, false);
        if (e == nullptr) e = member_lookup(run->target->members, text, hash, false);
        if (e != nullptr && e->value.tag == VALUE_OBJECT) {
            o = e->value.object;
        } else {
            const ScriptHooks* h = run->runtime->hooks;
            if (h != nullptr && h->resolve_target != nullptr) o = h->resolve_target(run->runtime, run->target, text);
        }
    }
    // The collection runs no script, but the object must outlive the scratch work regardless.
    ObjectRef keep(object_retain(o));
    enumerate_object(run, o);
}

void vm_action_enumerate2(VmRun* run, const uint8_t*, uint32_t) {
    ObjectRef o(vm_pop_object(run->x));
    enumerate_object(run, o.get());
}

void vm_action_instance_of(VmRun* run, const uint8_t*, uint32_t) { instance_test(run, false); }

void vm_action_cast_op(VmRun* run, const uint8_t*, uint32_t) { instance_test(run, true); }

void vm_action_extends(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    ObjectRef superclass(vm_pop_object(x));
    ObjectRef subclass(vm_pop_object(x));
    if (superclass.get() == nullptr || subclass.get() == nullptr) return;
    ScriptObject* prototype = subclass.get()->prototype;
    if (prototype == nullptr) return;
    ScriptObject* super_prototype = superclass.get()->prototype;
    object_set_proto(prototype, super_prototype);
    object_set_constructor2(prototype, superclass.get());
    object_set_constructor(prototype, super_prototype != nullptr ? super_prototype->constructor : nullptr);
}

void vm_action_implements_op(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    ObjectRef constructor(vm_pop_object(x));
    const int32_t n = vm_clamp_count(x, vm_pop_int(x));
    ScriptObject* prototype = constructor.get() != nullptr ? constructor.get()->prototype : nullptr;
    if (prototype == nullptr) {
        vm_pop_discard_count(x, n);
        return;
    }
    for (uint32_t i = prototype->interface_count; i > 0; --i) object_release(prototype->interfaces[i - 1]);
    heap_free_block(prototype->interfaces);
    prototype->interfaces = nullptr;
    prototype->interface_count = 0;
    if (n != 0) {
        prototype->interfaces = static_cast<ScriptObject**>(
            heap_alloc_zeroed(run->context->heap, sizeof(ScriptObject*) * static_cast<size_t>(n)));
    }
    for (int32_t i = 0; i < n; ++i) {
        ObjectRef iface(vm_pop_object(x));
        // Values that are no object, or objects without a prototype, add no entry.
        if (prototype->interfaces == nullptr || iface.get() == nullptr || iface.get()->prototype == nullptr) continue;
        prototype->interfaces[prototype->interface_count++] = object_retain(iface.get()->prototype);
    }
    if (prototype->interface_count == 0) {
        heap_free_block(prototype->interfaces);
        prototype->interfaces = nullptr;
    }
}
