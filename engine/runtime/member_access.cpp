#include "runtime/member_access.h"

#include <cstring>

#include "runtime/exec_context.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_function.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"

namespace {

enum SpecialLink { LINK_NONE = 0, LINK_PROTOTYPE, LINK_PROTO, LINK_CONSTRUCTOR, LINK_CONSTRUCTOR2 };

inline bool names_equal(RuntimeContext* context, const char* a, const char* b) {
    NameEqualsFn eq = context->profile.name_equals;
    return eq != nullptr ? eq(a, b) != 0 : name_equals_exact(a, b) != 0;
}

// The four link names are recognised by their full hash first, then by the profile's comparison
// (so "PROTOTYPE" is the link below version 7 and an ordinary member from 7).
SpecialLink special_link(const char* name, uint32_t hash, RuntimeContext* context) {
    switch (hash) {
        case NAME_HASH_PROTOTYPE:
            return names_equal(context, name, "prototype") ? LINK_PROTOTYPE : LINK_NONE;
        case NAME_HASH_PROTO:
            return names_equal(context, name, "__proto__") ? LINK_PROTO : LINK_NONE;
        case NAME_HASH_CONSTRUCTOR:
            return names_equal(context, name, "constructor") ? LINK_CONSTRUCTOR : LINK_NONE;
        case NAME_HASH_CONSTRUCTOR2:
            return names_equal(context, name, "__constructor__") ? LINK_CONSTRUCTOR2 : LINK_NONE;
        default:
            return LINK_NONE;
    }
}

inline bool begins_with_on(const char* name) { return name[0] == 'o' && name[1] == 'n'; }

uint32_t clip_event_bit_of(ScriptRuntime* rt, const char* name) {
    if (!begins_with_on(name) || rt->hooks == nullptr || rt->hooks->clip_event_bit == nullptr) return 0;
    return rt->hooks->clip_event_bit(name);
}

inline bool has_accessor(const MemberEntry* e) { return e->getter_object != nullptr || e->setter_object != nullptr; }

// Clears the busy byte of the entry the call started with, after looking the member up again:
// the call may have deleted it (and its memory may now serve another member).
void clear_busy(ScriptObject* owner, const char* name, uint16_t hash, MemberEntry* started_with) {
    MemberEntry* now = member_lookup(owner->members, name, hash, false);
    if (now == started_with) now->busy = 0;
}

// Calls a function object with `self` and the given arguments (args[0] first) in a fresh context.
void call_fresh(ScriptObject* fn, ScriptObject* self, int32_t argc, const ScriptValue* args, ScriptValue* out) {
    ExecContextScope x(fn->runtime);
    if (!x.ok()) return;
    for (int32_t i = argc - 1; i >= 0; --i) {
        if (!vm_push_value(x.get(), &args[i])) return;
    }
    function_call(fn, self, argc, out, x.get(), 0);
}

void pop_left(ExecContext* x, int32_t left) {
    if (left > x->depth) left = x->depth;
    for (int32_t i = 0; i < left; ++i) vm_pop_discard(x);
}

int read_entry(ScriptObject* owner, ScriptObject* self, const char* name, uint16_t hash, MemberEntry* e,
               ScriptValue* out) {
    if (!has_accessor(e)) {
        value_copy(out, &e->value);
        return 1;
    }
    if ((e->flags & MEMBER_SCRIPT_ACCESSORS) == 0) {
        if (e->getter_native != nullptr) e->getter_native(self, 0, out, nullptr);
        return 1;
    }
    if (e->busy >= MEMBER_BUSY || e->getter_object == nullptr) return 1;  // a getter reading itself: undefined
    e->busy = MEMBER_BUSY;
    // The getter and the owner stay alive through the call even if the getter deletes them.
    ScriptObject* getter = object_retain(e->getter_object);
    ScriptObject* keep = object_retain(owner);
    call_fresh(getter, self, 0, nullptr, out);
    clear_busy(keep, name, hash, e);
    object_release(keep);
    object_release(getter);
    return 1;
}

// Calls the __resolve member of the object or its chain, when there is one, with the name the
// finder reads (a string value): 1, the handler's result in `out`; 0 when there is none, or when
// the finder's look at the net ended the name's copy.
template <typename Finder>
int resolve_missing(ScriptObject* o, const Finder& finder, ScriptValue* out) {
    static const char kResolve[] = "__resolve";
    ScriptObject* owner = nullptr;
    MemberEntry* e = nullptr;
    if (!object_find_member(o, kResolve, name_hash16(kResolve), &owner, &e)) return 0;
    ValueGuard handler;
    value_copy(handler.get(), &e->value);
    ValueGuard name;
    if (!finder.name_value(name.get(), o->runtime->context)) return 0;
    if (handler->tag == VALUE_OBJECT && handler->object->call != nullptr) {
        ScriptObject* keep = object_retain(o);
        call_fresh(handler->object, o, 1, name.get(), out);
        object_release(keep);
    } else if (handler->tag == VALUE_NATIVE) {
        ScriptCallDepth depth(o->runtime);
        ExecContextScope x(o->runtime);
        if (depth.enter() && x.ok() && vm_push_value(x.get(), name.get())) {
            ScriptObject* keep = object_retain(o);
            handler->native(o, 1, out, x.get());
            object_release(keep);
        }
    }
    return 1;
}

void run_native_setter(ScriptObject* o, NativeFunction setter, const ScriptValue* v) {
    ExecContextScope x(o->runtime);
    if (!x.ok() || !vm_push_value(x.get(), v)) return;
    ValueGuard ignored;
    setter(o, 1, ignored.get(), x.get());
}

}  // namespace

ProtoWalk::ProtoWalk(ScriptObject* start) : current_(start), tortoise_(start) {}

ScriptObject* ProtoWalk::next() {
    if (current_ == nullptr) return nullptr;
    current_ = current_->proto;
    if (current_ == nullptr) return nullptr;
    if (current_ == tortoise_) {
        current_ = nullptr;
        return nullptr;
    }
    if (++lambda_ == power_) {
        tortoise_ = current_;
        power_ *= 2;
        lambda_ = 0;
    }
    return current_;
}

namespace {

// object_find_member, each link past the object's own table a step of `meter`: -1 once the meter
// ended the search (nothing found).
int find_member(ScriptObject* o, const char* name, uint16_t hash, ScriptObject** out_owner, MemberEntry** out_entry,
                WorkMeter* meter) {
    if (o == nullptr || name == nullptr) return 0;
    ProtoWalk walk(o);
    for (ScriptObject* p = o; p != nullptr; p = walk.next()) {
        if (p != o && !meter->step()) return -1;
        MemberEntry* e = member_lookup(p->members, name, hash, false);
        if (e != nullptr) {
            if (out_owner != nullptr) *out_owner = p;
            if (out_entry != nullptr) *out_entry = e;
            return 1;
        }
    }
    return 0;
}

}  // namespace

int object_find_member(ScriptObject* o, const char* name, uint16_t hash, ScriptObject** out_owner,
                       MemberEntry** out_entry) {
    if (o == nullptr) return 0;
    WorkMeter meter(o->runtime, "member.find_chain");
    return find_member(o, name, hash, out_owner, out_entry, &meter) > 0 ? 1 : 0;
}

namespace {

// How a read finds its name in the tables of the object and its __proto__ chain. By its text: an
// action's name or an engine's, hashed whole before the read; the links of the chain are steps of
// a meter of the read's own.
struct TextFinder {
    const char* name;
    uint16_t hash;
    WorkMeter* meter;
    MemberEntry* find(MemberTable* t) const { return member_lookup(t, name, hash, false); }
    // A lookup by text is never cut short: a player stopped before the read still finds its own
    // members and those its class gives.
    static bool stopped() { return false; }
    // The name as the string a __resolve handler is given.
    bool name_value(ScriptValue* v, RuntimeContext* context) const {
        value_set_cstring(v, name, context);
        return true;
    }
};

// By a native's key: a long name's comparisons and copy look at the native's meter, whose steps
// the links of the chain are too.
struct KeyFinder {
    const MemberKey& key;
    WorkMeter* meter;
    MemberEntry* find(MemberTable* t) const { return member_lookup_key(t, key, false, meter); }
    bool stopped() const { return meter->stopped(); }
    bool name_value(ScriptValue* v, RuntimeContext* context) const {
        // The key's own string when it holds just the name; otherwise a copy of the name.
        if (key.source->length == key.length) {
            value_set_string(v, key.source);
            return true;
        }
        StringRef copy(string_new_looking(key.text, key.length, context->heap, meter));
        if (copy) value_set_string(v, copy.get());
        return !meter->stopped();
    }
};

template <typename Finder>
int get_member(ScriptObject* o, ScriptObject* self, const char* name, uint32_t hash, const Finder& finder,
               ScriptValue* out, ScriptObject** out_owner) {
    if (self == nullptr) self = o;
    RuntimeContext* context = o->runtime->context;
    switch (special_link(name, hash, context)) {
        case LINK_PROTOTYPE:
            value_set_object(out, o->prototype);
            break;
        case LINK_PROTO:
            value_set_object(out, o->proto);
            break;
        case LINK_CONSTRUCTOR:
            value_set_object(out, o->constructor);
            break;
        case LINK_CONSTRUCTOR2:
            value_set_object(out, o->constructor2);
            break;
        case LINK_NONE:
            goto ordinary;
    }
    // A null link reads as undefined, not null.
    if (out->tag == VALUE_NULL) value_set_undefined(out);
    if (out_owner != nullptr) *out_owner = o;
    return 1;

ordinary:
    const uint16_t h16 = static_cast<uint16_t>(hash);
    ScriptObject* owner = o;
    MemberEntry* e = finder.find(o->members);
    if (e == nullptr) {
        WorkMeter* meter = finder.meter;
        if (finder.stopped()) return 0;
        if (o->cls->get != nullptr && o->cls->get(o, name, hash, out) != 0) {
            if (out_owner != nullptr) *out_owner = o;
            return 1;
        }
        // Each link of the chain is a step toward the net; a read it ends answers undefined,
        // and no __resolve runs.
        WorkMeter::Loop named(meter, "member.proto_chain");
        ProtoWalk walk(o);
        for (ScriptObject* p = walk.next(); p != nullptr && e == nullptr; p = walk.next()) {
            if (!meter->step()) return 0;
            e = finder.find(p->members);
            if (e != nullptr) owner = p;
        }
        if (e == nullptr && meter->stopped()) return 0;
    }
    if (e == nullptr) {
        if (!resolve_missing(o, finder, out)) return 0;
        if (out_owner != nullptr) *out_owner = o;
        return 1;
    }
    if (out_owner != nullptr) *out_owner = owner;
    return read_entry(owner, self, name, h16, e, out);
}

}  // namespace

int object_get_member(ScriptObject* o, ScriptObject* self, const char* name, ScriptValue* out,
                      ScriptObject** out_owner) {
    ValueGuard scratch;
    if (out == nullptr) out = scratch.get();
    value_set_undefined(out);
    if (out_owner != nullptr) *out_owner = nullptr;
    if (o == nullptr || name == nullptr) return 0;
    const uint32_t hash = name_hash(name);
    WorkMeter meter(o->runtime);
    return get_member(o, self, name, hash, TextFinder{name, static_cast<uint16_t>(hash), &meter}, out, out_owner);
}

int object_get_member_key(ScriptObject* o, ScriptObject* self, const MemberKey& key, WorkMeter* meter, ScriptValue* out,
                          ScriptObject** out_owner) {
    ValueGuard scratch;
    if (out == nullptr) out = scratch.get();
    value_set_undefined(out);
    if (out_owner != nullptr) *out_owner = nullptr;
    if (o == nullptr || key.text == nullptr) return 0;
    return get_member(o, self, key.text, key.hash, KeyFinder{key, meter}, out, out_owner);
}

namespace {

inline MemberEntry* plain_own_member(ScriptObject* o, const char* name, uint16_t hash) {
    if (o == nullptr || name == nullptr || o->members == nullptr || o->members->watcher_count != 0) return nullptr;
    const bool may_be_link =
        hash == static_cast<uint16_t>(NAME_HASH_PROTOTYPE) || hash == static_cast<uint16_t>(NAME_HASH_PROTO) ||
        hash == static_cast<uint16_t>(NAME_HASH_CONSTRUCTOR) || hash == static_cast<uint16_t>(NAME_HASH_CONSTRUCTOR2);
    if (may_be_link) return nullptr;
    MemberEntry* e = member_lookup_own(o->members, name, hash);
    if (e == nullptr || has_accessor(e) || (e->flags & MEMBER_READ_ONLY) != 0) return nullptr;
    return e;
}

}  // namespace

MemberEntry* object_plain_own_member(ScriptObject* o, const char* name, uint16_t hash) {
    return plain_own_member(o, name, hash);
}

void object_set_member_hashed(ScriptObject* o, const char* name, uint16_t hash, const ScriptValue* value) {
    if (o == nullptr || name == nullptr || value == nullptr) return;
    if (MemberEntry* e = plain_own_member(o, name, hash)) {
        // As on the full path: releasing the old value must not take the object with it, and a
        // class hook sees the name first (clip properties); one that declines leaves the plain
        // member to be written.
        ScriptObject* keep = object_retain(o);
        const ClassDescriptor* cls = o->cls;
        bool taken = false;
        if (cls->set != nullptr) {
            taken = cls->set(o, name, e->full_hash, value) != 0;
        }
        if (!taken) {
            value_copy(&e->value, value);
            member_entry_changed(e);
        }
        object_release(keep);
        return;
    }
    object_set_member(o, name, value);
}

void object_set_member(ScriptObject* o, const char* name, const ScriptValue* value) {
    if (o == nullptr || name == nullptr || value == nullptr) return;
    ScriptRuntime* rt = o->runtime;
    RuntimeContext* context = rt->context;
    const uint32_t hash = name_hash(name);
    const SpecialLink link = special_link(name, hash, context);
    if (link != LINK_NONE) {
        if (value->tag != VALUE_OBJECT) return;
        ScriptObject* v = value->object;
        switch (link) {
            case LINK_PROTOTYPE:
                object_set_prototype(o, v);
                break;
            case LINK_CONSTRUCTOR2:
                object_set_constructor2(o, v);
                break;
            case LINK_PROTO:
                if (o->proto != nullptr && v != o) object_set_proto(o, v);
                break;
            case LINK_CONSTRUCTOR:
                object_set_constructor(o, v);
                break;
            default:
                break;
        }
        return;
    }
    const uint16_t h16 = static_cast<uint16_t>(hash);
    // The object stays alive through watchers and setters that may drop its last other holder.
    ScriptObject* keep = object_retain(o);
    ScriptObject* owner = nullptr;
    MemberEntry* e = nullptr;
    WorkMeter meter(rt, "member.find_chain");
    // A search of the chain the net ended stores nothing.
    if (find_member(o, name, h16, &owner, &e, &meter) < 0) {
        object_release(keep);
        return;
    }
    ValueGuard stored;
    value_copy(stored.get(), value);

    // Watchers of the object's own table. A watcher already running for this name (busy record,
    // or busy member) is not called again, also when the member does not exist yet.
    if (e == nullptr || e->busy < MEMBER_BUSY) {
        WatcherRecord* w = watch_find(o->members, name, context);
        if (w != nullptr && w->busy == 0) {
            ScriptObject* callback = object_retain(w->callback);
            ScriptValue args[4];
            for (ScriptValue& a : args) a = value_undefined();
            value_set_string(&args[0], w->name);                // name (top of the stack)
            if (e != nullptr) value_copy(&args[1], &e->value);  // old value
            value_copy(&args[2], stored.get());                 // new value
            value_copy(&args[3], &w->user_data);                // user data
            w->busy = 1;
            if (e != nullptr) e->busy = MEMBER_BUSY;
            MemberEntry* started_with = e;
            ScriptObject* started_owner = object_retain(owner);
            ValueGuard result;
            if (callback != nullptr) call_fresh(callback, o, 4, args, result.get());
            for (ScriptValue& a : args) value_release(&a);
            object_release(callback);
            // The callback may have removed or replaced its watcher.
            w = watch_find(o->members, name, context);
            if (w != nullptr) w->busy = 0;
            if (started_with != nullptr) clear_busy(started_owner, name, h16, started_with);
            object_release(started_owner);
            value_move(stored.get(), result.get());
            // The callback may have added, deleted or replaced the member.
            owner = nullptr;
            e = nullptr;
            object_find_member(o, name, h16, &owner, &e);
        }
    }

    if (o->cls->set != nullptr && o->cls->set(o, name, hash, stored.get()) != 0) {
        object_release(keep);
        return;
    }

    if (e != nullptr && (e->flags & MEMBER_READ_ONLY) == 0) {
        if (has_accessor(e)) {
            if ((e->flags & MEMBER_SCRIPT_ACCESSORS) == 0) {
                if (e->setter_native != nullptr) run_native_setter(o, e->setter_native, stored.get());
            } else if (e->setter_object != nullptr && e->busy < MEMBER_BUSY) {
                // A re-entrant assignment from inside the setter is dropped.
                e->busy = MEMBER_BUSY;
                ScriptObject* setter = object_retain(e->setter_object);
                ScriptObject* started_owner = object_retain(owner);
                ValueGuard ignored;
                call_fresh(setter, o, 1, stored.get(), ignored.get());
                clear_busy(started_owner, name, h16, e);
                object_release(started_owner);
                object_release(setter);
            }
            object_release(keep);
            return;
        }
        if (owner == o) {
            value_copy(&e->value, stored.get());
            member_entry_changed(e);
            object_release(keep);
            return;
        }
    }

    o->clip_events |= clip_event_bit_of(rt, name);
    MemberEntry* own = member_lookup(o->members, name, h16, true);
    if (own != nullptr && (own->flags & MEMBER_READ_ONLY) == 0) {
        value_copy(&own->value, stored.get());
        member_entry_changed(own);
    }
    object_release(keep);
}

int object_delete_member(ScriptObject* o, const char* name) {
    if (o == nullptr || name == nullptr) return 0;
    if (!member_delete(o->members, name, false)) return 0;
    o->clip_events &= ~clip_event_bit_of(o->runtime, name);
    return 1;
}

void object_enumerate(ScriptObject* o, ExecContext* x, WorkMeter* meter) {
    ProtoWalk walk(o);
    for (ScriptObject* p = o; p != nullptr; p = walk.next()) {
        if (meter != nullptr && !meter->step()) return;
        if (p->cls->enumerate != nullptr) p->cls->enumerate(p, x);
        if (!member_table_push_names(p->members, x, meter)) return;
    }
}

int object_has_clip_event(ScriptObject* o, uint32_t bits) {
    if (o == nullptr) return 0;
    ScriptRuntime* rt = o->runtime;
    const ClassDescriptor* mc = rt->builtins.movieclip_class;
    if (mc != nullptr && o->cls == mc && rt->hooks != nullptr && rt->hooks->clip_actions_have_event != nullptr &&
        rt->hooks->clip_actions_have_event(o, bits)) {
        return 1;
    }
    ProtoWalk walk(o);
    for (ScriptObject* p = o; p != nullptr; p = walk.next()) {
        if ((p->clip_events & bits) != 0) return 1;
    }
    return 0;
}

namespace {

// Calls the method `read` finds (read(self, fn, owner) fills the function value and its owner) on
// `o` with the `argc` arguments on the stack; as object_call_method.
template <typename Read>
int call_method(ScriptObject* o, int32_t argc, ExecContext* x, const Read& read) {
    const bool super_call = x->super_object == o;
    ScriptObject* self = super_call ? x->self : o;
    ValueGuard fn;
    ScriptObject* owner = nullptr;
    // The receiver stays alive through the call even if the callee drops its last other holder.
    ScriptObject* keep = object_retain(o);
    read(self, fn.get(), &owner);
    int called = 0;
    if ((fn->tag == VALUE_OBJECT && fn->object->call != nullptr) || fn->tag == VALUE_NATIVE) {
        ScriptObject* saved_owner = x->method_owner;
        if (owner != nullptr && owner != o) x->method_owner = owner;
        ValueGuard result;
        int32_t left = argc;
        if (fn->tag == VALUE_NATIVE) {
            ScriptCallDepth depth(o->runtime);
            if (depth.enter()) left = fn->native(self, argc, result.get(), x);
        } else if (super_call) {
            ScriptCallDepth depth(o->runtime);
            if (depth.enter()) left = fn->object->call(fn->object, self, argc, result.get(), x, 0);
        } else {
            left = function_call(fn->object, self, argc, result.get(), x, 0);
        }
        x->method_owner = saved_owner;
        pop_left(x, left);
        vm_push_value(x, result.get());
        called = 1;
    }
    object_release(keep);
    return called;
}

// object_call_method_args by a method `call` calls on the context it is given.
template <typename Call>
int call_method_args(ScriptObject* o, int32_t argc, const ScriptValue* args, ScriptValue* result, const Call& call) {
    if (result != nullptr) value_set_undefined(result);
    if (o == nullptr) return 0;
    ExecContextScope x(o->runtime);
    if (!x.ok()) return 0;
    for (int32_t i = argc - 1; i >= 0; --i) {
        if (!vm_push_value(x.get(), &args[i])) return 0;
    }
    if (!call(x.get())) return 0;
    if (result != nullptr) vm_pop_value(x.get(), result);
    return 1;
}

}  // namespace

int object_call_method(ScriptObject* o, const char* name, int32_t argc, ExecContext* x) {
    if (o == nullptr || name == nullptr || x == nullptr) return 0;
    return call_method(o, argc, x, [&](ScriptObject* self, ScriptValue* fn, ScriptObject** owner) {
        object_get_member(o, self, name, fn, owner);
    });
}

int object_call_method_args(ScriptObject* o, const char* name, int32_t argc, const ScriptValue* args,
                            ScriptValue* result) {
    return call_method_args(o, argc, args, result,
                            [&](ExecContext* x) { return object_call_method(o, name, argc, x); });
}

int object_call_method_key_args(ScriptObject* o, const MemberKey& key, WorkMeter* meter, int32_t argc,
                                const ScriptValue* args, ScriptValue* result) {
    if (key.text == nullptr) return 0;
    return call_method_args(o, argc, args, result, [&](ExecContext* x) {
        return call_method(o, argc, x, [&](ScriptObject* self, ScriptValue* fn, ScriptObject** owner) {
            object_get_member_key(o, self, key, meter, fn, owner);
        });
    });
}

void object_call_to_string(ScriptObject* o, ScriptValue* out) {
    value_set_undefined(out);
    if (o == nullptr) return;
    ExecContextScope x(o->runtime);
    if (!x.ok()) return;
    if (object_call_method(o, "toString", 0, x.get())) vm_pop_value(x.get(), out);
}

ScriptObject* variable_path_resolve(ScriptObject* start, char* path, ExecContext* x, ScriptRuntime* runtime) {
    if (path == nullptr || runtime == nullptr) return nullptr;
    char* dot = std::strchr(path, '.');
    if (dot != nullptr) *dot = 0;
    ScriptObject* cur = nullptr;
    if (x != nullptr && std::strcmp(path, "this") == 0) {
        cur = x->self;
    } else if (std::strcmp(path, "_global") == 0) {
        cur = runtime->global;
    } else {
        const uint16_t h = name_hash16(path);
        MemberTable* tables[3] = {x != nullptr ? x->locals : nullptr, start != nullptr ? start->members : nullptr,
                                  runtime->global != nullptr ? runtime->global->members : nullptr};
        for (MemberTable* t : tables) {
            if (t == nullptr) continue;
            MemberEntry* e = member_lookup(t, path, h, false);
            if (e != nullptr && e->value.tag == VALUE_OBJECT) {
                cur = e->value.object;
                break;
            }
        }
    }
    char* rest = dot != nullptr ? dot + 1 : nullptr;
    if (cur == nullptr) {
        if (dot != nullptr) *dot = '.';
        cur = start;
        rest = path;
    }
    while (rest != nullptr && cur != nullptr) {
        char* next_dot = std::strchr(rest, '.');
        if (next_dot != nullptr) *next_dot = 0;
        ValueGuard v;
        object_get_member(cur, cur, rest, v.get(), nullptr);
        // No reference is handed out: an object that only this read kept alive (a getter's fresh
        // result) would be gone on return, so it does not count as found.
        if (v->tag != VALUE_OBJECT || v->object->refcount < 2) return nullptr;
        cur = v->object;
        rest = next_dot != nullptr ? next_dot + 1 : nullptr;
    }
    return cur;
}
