#include "runtime/global_object.h"

#include "runtime/array_class.h"
#include "runtime/array_storage.h"
#include "runtime/as_broadcaster_class.h"
#include "runtime/boolean_class.h"
#include "runtime/class_members.h"
#include "runtime/date_class.h"
#include "runtime/error_class.h"
#include "runtime/exec_context.h"
#include "runtime/function_class.h"
#include "runtime/global_functions.h"
#include "runtime/global_timers.h"
#include "runtime/heap.h"
#include "runtime/math_class.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/number_class.h"
#include "runtime/object_class.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/string_class.h"
#include "runtime/work_meter.h"

namespace {

// The ExtendedEvents object, made here (below): the host's events reach content through it.
ScriptObject* extended_events_create(ScriptRuntime* runtime);

// A step whose routine comes from the runtime's class_routines table.
using ClassRoutineSlot = RegistrationRoutine GlobalClassRoutines::*;

struct BuildStep {
    const char* name;
    // Null (and no slot): the object of the step before, under a second name (ExtendedKey is Key).
    RegistrationRoutine registration;
    ClassRoutineSlot supplied = nullptr;
};

// The build order of _global. Later routines read the Object and Function prototypes, and those
// after Array that make arrays read its prototype, so the order is fixed.
constexpr BuildStep kBuildOrder[] = {
    {"Object", register_object_class},
    {"Function", function_class_create},
    {"Array", register_array_class},
    {"Boolean", register_boolean_class},
    {"Button", nullptr, &GlobalClassRoutines::button},
    {"Color", nullptr, &GlobalClassRoutines::color},
    {"Date", register_date_class},
    {"Error", register_error_class},
    {"Key", nullptr, &GlobalClassRoutines::key},
    {"ExtendedKey", nullptr},
    {"LoadVars", nullptr, &GlobalClassRoutines::loadvars},
    {"Math", register_math_object},
    {"PXExt", nullptr, &GlobalClassRoutines::pxext},
    {"Mouse", nullptr, &GlobalClassRoutines::mouse},
    {"MovieClip", nullptr, &GlobalClassRoutines::movieclip},
    {"MovieClipLoader", nullptr, &GlobalClassRoutines::movieclip_loader},
    {"Number", register_number_class},
    {"Selection", nullptr, &GlobalClassRoutines::selection},
    {"SharedObject", nullptr, &GlobalClassRoutines::sharedobject},
    {"Sound", nullptr, &GlobalClassRoutines::sound},
    {"Stage", nullptr, &GlobalClassRoutines::stage},
    {"String", register_string_class},
    {"System", nullptr, &GlobalClassRoutines::system},
    {"TextField", nullptr, &GlobalClassRoutines::textfield},
    {"TextFormat", nullptr, &GlobalClassRoutines::textformat},
    {"TextSnapshot", nullptr, &GlobalClassRoutines::textsnapshot},
    {"XMLNode", nullptr, &GlobalClassRoutines::xmlnode},
    {"XML", nullptr, &GlobalClassRoutines::xml},
    {"flash", nullptr, &GlobalClassRoutines::flash},
    {"AsBroadcaster", register_asbroadcaster},
    {"ExtendedEvents", extended_events_create},
};

// Steps after which only an aborted player stops the build (Object and Function come first).
constexpr size_t kStepsBeforeAbortCheck = 2;

constexpr ClassMember kGlobalFunctions[] = {
    member_method("ASSetPropFlags", global_as_set_prop_flags),
    member_method("clearInterval", global_clear_timer),
    member_method("clearTimeout", global_clear_timer),
    member_method("escape", global_escape),
    member_method("isFinite", global_is_finite),
    member_method("isNaN", global_is_nan),
    member_method("parseFloat", global_parse_float),
    member_method("parseInt", global_parse_int),
    member_method("setInterval", global_set_interval),
    member_method("setTimeout", global_set_timeout),
    member_method("toString", global_to_string),
    member_method("unescape", global_unescape),
    member_method("updateAfterEvent", global_update_after_event),
};

// The builtins slot that mirrors a prototype slot, or null.
ScriptObject** mirrored_slot(ScriptRuntime* runtime, GlobalPrototype which) {
    ScriptBuiltins& b = runtime->builtins;
    switch (which) {
        case GLOBAL_PROTO_OBJECT:
            return &b.object_prototype;
        case GLOBAL_PROTO_FUNCTION:
            return &b.function_prototype;
        case GLOBAL_PROTO_ARRAY:
            return &b.array_prototype;
        case GLOBAL_PROTO_BOOLEAN:
            return &b.boolean_prototype;
        case GLOBAL_PROTO_NUMBER:
            return &b.number_prototype;
        case GLOBAL_PROTO_STRING:
            return &b.string_prototype;
        case GLOBAL_PROTO_DATE:
            return &b.date_prototype;
        default:
            return nullptr;
    }
}

// Routines that record their prototypes in the builtins only (Object, Function, String, Date):
// the _global record takes them from there.
void adopt_builtin_prototypes(ScriptRuntime* runtime, GlobalObject* g) {
    for (uint32_t i = 0; i < GLOBAL_PROTO_COUNT; ++i) {
        ScriptObject** mirror = mirrored_slot(runtime, static_cast<GlobalPrototype>(i));
        if (mirror != nullptr && *mirror != nullptr && g->prototypes[i] != *mirror) {
            script_runtime_set_builtin(&g->prototypes[i], *mirror);
        }
    }
}

void global_destroy(ScriptObject* o) {
    auto* g = reinterpret_cast<GlobalObject*>(o);
    listener_slots_clear(&g->key_listeners);
    listener_slots_clear(&g->mouse_listeners);
    listener_slots_clear(&g->stage_listeners);
    listener_slots_clear(&g->selection_listeners);
    // Closing the stage saves every open SharedObject.
    ScriptObject* so = g->shared_objects;
    g->shared_objects = nullptr;
    const SharedObjectListOps* ops = g->shared_object_ops;
    while (so != nullptr && ops != nullptr) {
        ScriptObject* next = ops->next(so);
        ops->flush(so);
        object_release(so);
        so = next;
    }
    heap_free_block(g->shared_object_index);
    g->shared_object_index = nullptr;
    for (ScriptObject*& p : g->prototypes) script_runtime_set_builtin(&p, nullptr);
}

void global_mark(ScriptObject* o) {
    auto* g = reinterpret_cast<GlobalObject*>(o);
    for (ScriptObject* p : g->prototypes) gc_mark(p);
    listener_slots_mark(&g->key_listeners);
    listener_slots_mark(&g->mouse_listeners);
    listener_slots_mark(&g->stage_listeners);
    listener_slots_mark(&g->selection_listeners);
    if (g->shared_object_ops != nullptr) {
        for (ScriptObject* so = g->shared_objects; so != nullptr; so = g->shared_object_ops->next(so)) gc_mark(so);
    }
}

ScriptObject* extended_events_create(ScriptRuntime* runtime) {
    ScriptObject* events = new_plain_object(runtime);
    if (events == nullptr) return nullptr;
    ScriptValue resolve = value_undefined();
    value_set_native(&resolve, extended_events_resolve);
    object_set_member(events, "__resolve", &resolve);
    return events;
}

// Replaces the three attribute bits; the entry's other flag bits stay.
void apply_flags(MemberEntry* e, int32_t set) {
    if (e != nullptr) {
        e->flags = static_cast<uint8_t>((e->flags & ~uint32_t{7}) | (static_cast<uint32_t>(set) & 7));
    }
}

// The own member a name names, looked up by a key that looks at `meter`; null when there is none
// or the meter ended the lookup.
MemberEntry* own_member(ScriptObject* o, ScriptString* name, WorkMeter* meter) {
    MemberKey key;
    return member_key_of(name, meter, &key) ? member_lookup_key(o->members, key, false, meter) : nullptr;
}

// The names of a list argument made text, then the members they name: an element's toString may
// run script that changes the object's members, so every text is made before any member is
// looked up, and every member is found before any of them changes.
class NamedMembers {
public:
    NamedMembers(EngineHeap* heap, uint32_t count)
        : slots_(count != 0 ? static_cast<Slot*>(heap_alloc_zeroed(heap, sizeof(Slot) * size_t{count})) : nullptr) {}
    ~NamedMembers() {
        for (uint32_t i = 0; i < made_; ++i) string_release(slots_[i].text);
        heap_free_block(slots_);
    }
    NamedMembers(const NamedMembers&) = delete;
    NamedMembers& operator=(const NamedMembers&) = delete;
    bool ok() const { return slots_ != nullptr; }

    // The texts of the first `count` elements (fewer when script shortened the array); false once
    // the meter ends the walk.
    bool make_texts(ScriptObject* array, uint32_t count, ExecContext* x, WorkMeter* meter) {
        for (; made_ < count && made_ < array_length(array); ++made_) {
            if (!meter->step()) return false;
            slots_[made_].text = value_to_string(array_element(array, made_), x->context);
            if (meter->stopped()) return false;
        }
        return true;
    }
    // The member each text names; false once the meter ends a lookup.
    bool find(ScriptObject* o, WorkMeter* meter) {
        for (uint32_t i = 0; i < made_; ++i) {
            if (slots_[i].text == nullptr) continue;
            slots_[i].entry = own_member(o, slots_[i].text, meter);
            if (meter->stopped()) return false;
        }
        return true;
    }
    void apply(int32_t set) {
        for (uint32_t i = 0; i < made_; ++i) apply_flags(slots_[i].entry, set);
    }

private:
    struct Slot {
        ScriptString* text;  // one reference; null when the text could not be made
        MemberEntry* entry;
    };
    Slot* slots_;
    uint32_t made_ = 0;
};

// ASSetPropFlags's change of the members `names` names: all of them, or none when the net ends
// the walk that finds them.
void set_prop_flags(ScriptObject* o, const ScriptValue* names, int32_t set, ExecContext* x) {
    WorkMeter meter(x->runtime);
    if (names->tag == VALUE_STRING) {
        // One member named by the whole text: it is not split at commas.
        apply_flags(own_member(o, names->string, &meter), set);
    } else if (names->tag == VALUE_NULL) {
        // The walk that looks at the net changes nothing; the one that changes every member comes
        // after it, at a fixed small cost a member.
        for (MemberEntry* e = o->members->first; e != nullptr; e = e->next) {
            if (!meter.step()) return;
        }
        for (MemberEntry* e = o->members->first; e != nullptr; e = e->next) apply_flags(e, set);
    } else if (names->tag == VALUE_OBJECT && array_is_array(names->object)) {
        ScriptObject* array = names->object;
        const uint32_t count = array_length(array);
        NamedMembers named(x->context->heap, count);
        if (named.ok() && named.make_texts(array, count, x, &meter) && named.find(o, &meter)) named.apply(set);
    }
}

}  // namespace

const ClassDescriptor kGlobalObjectClass = {sizeof(GlobalObject), global_destroy, nullptr, nullptr, nullptr,
                                            global_mark};

ScriptObject* global_object_new(ScriptRuntime* runtime) { return object_alloc(&kGlobalObjectClass, runtime); }

GlobalObject* global_object_data(ScriptRuntime* runtime) {
    ScriptObject* g = runtime != nullptr ? runtime->global : nullptr;
    if (g == nullptr || g->cls != &kGlobalObjectClass) return nullptr;
    return reinterpret_cast<GlobalObject*>(g);
}

ScriptObject* global_prototype(ScriptRuntime* runtime, GlobalPrototype which) {
    if (which >= GLOBAL_PROTO_COUNT) return nullptr;
    GlobalObject* g = global_object_data(runtime);
    if (g != nullptr && g->prototypes[which] != nullptr) return g->prototypes[which];
    ScriptObject** mirror = mirrored_slot(runtime, which);
    return mirror != nullptr ? *mirror : nullptr;
}

void global_set_prototype(ScriptRuntime* runtime, GlobalPrototype which, ScriptObject* prototype) {
    if (runtime == nullptr || which >= GLOBAL_PROTO_COUNT) return;
    GlobalObject* g = global_object_data(runtime);
    if (g != nullptr) script_runtime_set_builtin(&g->prototypes[which], prototype);
    ScriptObject** mirror = mirrored_slot(runtime, which);
    if (mirror != nullptr) script_runtime_set_builtin(mirror, prototype);
}

void global_object_create(ScriptRuntime* runtime) {
    ScriptObject* global = runtime != nullptr ? runtime->global : nullptr;
    if (global == nullptr) return;
    GlobalObject* g = global_object_data(runtime);
    ScriptObject* previous = nullptr;  // the object of the step before (borrowed from its member)
    size_t step = 0;
    for (const BuildStep& s : kBuildOrder) {
        if (step++ >= kStepsBeforeAbortCheck && runtime->aborted) return;
        ScriptObject* made = nullptr;
        if (s.supplied != nullptr) {
            const GlobalClassRoutines* table = runtime->class_routines;
            RegistrationRoutine routine = table != nullptr ? table->*s.supplied : nullptr;
            if (routine != nullptr) made = routine(runtime);
        } else {
            made = s.registration != nullptr ? s.registration(runtime) : object_retain(previous);
        }
        if (g != nullptr) adopt_builtin_prototypes(runtime, g);
        previous = made;
        if (made == nullptr) continue;
        MemberEntry* e = member_add(global->members, s.name);
        if (e != nullptr) {
            value_set_object(&e->value, made);
            e->flags = MEMBER_FLAGS_CONSTANT;
        }
        object_release(made);
        // The member keeps the object alive; without it the alias step has nothing to repeat.
        if (e == nullptr) previous = nullptr;
    }
    class_install_members(global, kGlobalFunctions);
    MemberEntry* nan = member_add(global->members, "NaN");
    if (nan != nullptr) value_set_number(&nan->value, kFixedNaN);
    MemberEntry* infinity = member_add(global->members, "Infinity");
    if (infinity != nullptr) value_set_number(&infinity->value, kFixedPosInfinity);
}

int32_t global_as_set_prop_flags(ScriptObject*, int32_t argc, ScriptValue*, ExecContext* x) {
    if (argc < 3) return argc;
    ScriptObject* o = vm_pop_object(x);
    ValueGuard names;
    vm_pop_value(x, names.get());
    ValueGuard set_value;
    vm_pop_value(x, set_value.get());
    const int32_t set = value_to_int(set_value.get(), x->context);
    // The clear flags are read and have no effect.
    if (argc >= 4) vm_pop_discard(x);
    if (o != nullptr) set_prop_flags(o, names.get(), set, x);
    object_release(o);
    return argc >= 4 ? argc - 4 : argc - 3;
}

int32_t extended_events_resolve(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc <= 0) return argc;
    StringRef name(vm_pop_string(x));
    if (!name || self == nullptr) return argc - 1;
    // The name hashed, compared and copied into its new member looking at the net: a stop makes
    // no member.
    WorkMeter meter(x->runtime);
    MemberKey key;
    if (!member_key_of(name.get(), &meter, &key)) return argc - 1;
    MemberEntry* e = member_lookup_key(self->members, key, true, &meter);
    if (e == nullptr) return argc - 1;
    if (e->value.tag != VALUE_OBJECT) {
        ScriptObject* broadcaster = new_plain_object(x->runtime);
        if (broadcaster == nullptr) return argc - 1;
        asbroadcaster_add_methods(broadcaster);
        member_entry_set_object(e, broadcaster);
        object_release(broadcaster);
    }
    value_copy(result, &e->value);
    return argc - 1;
}
