// Variable actions: GetVariable, SetVariable, DefineLocal, DefineLocal2, Delete and Delete2.
#include <cstring>

#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/vm.h"
#include "runtime/vm_scope.h"
#include "runtime/vm_stack.h"

namespace {

// Whether the object has the member, without running getters or __resolve: its tables, its
// __proto__ chain or its class hook.
bool has_member(ScriptObject* o, const char* name) {
    const uint32_t hash = name_hash(name);
    if (object_find_member(o, name, static_cast<uint16_t>(hash), nullptr, nullptr)) return true;
    return o->cls->get != nullptr && o->cls->get(o, name, hash, nullptr) != 0;
}

// The object a dotted path names, tried from the with-scope object and then from the current
// target clip. `path` is not changed.
ScriptObject* resolve_dotted(VmRun* run, const char* path) {
    ScriptObject* starts[2] = {run->x->with_scope, run->target};
    for (int i = run->x->with_scope != nullptr ? 0 : 1; i < 2; ++i) {
        ScriptObject* start = starts[i];
        CStringGuard scratch(cstr_dup(path, run->context->heap));
        if (!scratch) return nullptr;
        ScriptObject* o = variable_path_resolve(start, scratch.get(), run->x, run->runtime);
        if (o != nullptr) return o;
    }
    return nullptr;
}

// The table DefineLocal writes to: the locals inside a function, the target clip's own table at
// top level.
MemberTable* define_table(VmRun* run) {
    if (run->x->self != nullptr) return run->x->locals;
    return run->target != nullptr ? run->target->members : nullptr;
}

}  // namespace

namespace {

// The variable part of a name operand and the clip it lives on. Most names hold no path: they
// are used in place, from the popped string's own bytes and its kept hash; only a path is copied,
// to be cut at its separator.
struct VariableName {
    const char* variable = nullptr;
    uint16_t hash = 0;
    bool had_separator = false;
    ScriptObject* clip = nullptr;  // borrowed; null when the path resolved to nothing
    char* path = nullptr;          // the cut copy of a path (heap), else null
    ~VariableName() {
        if (path != nullptr) heap_free_block(path);
    }
};

// False when memory for the copy of a path ran out. `has_separator` is what
// vm_name_has_separator answered for the name.
bool split_name(VmRun* run, ScriptString* name, bool has_separator, VariableName* out) {
    const char* text = string_bytes(name);
    out->clip = vm_variable_clip(run);
    if (!has_separator) {
        out->variable = text;
        out->hash = string_name_hash16(name);
        return true;
    }
    out->path = cstr_dup(text, run->context->heap);
    if (out->path == nullptr) return false;
    char* variable = nullptr;
    out->clip = vm_split_variable(run, out->clip, out->path, &variable, &out->had_separator);
    out->variable = variable;
    out->hash = name_hash16(variable);
    return true;
}

}  // namespace

namespace {

bool is_global_name(const char* text) { return text[0] == '_' && std::strcmp(text, "_global") == 0; }

// GetVariable of a name that is neither "_global" nor found in the with-scope object.
void get_variable_named(VmRun* run, ScriptString* name, bool has_separator) {
    ExecContext* x = run->x;
    const char* text = string_bytes(name);
    VariableName n;
    if (!split_name(run, name, has_separator, &n)) {
        vm_push_undefined(x);
        return;
    }
    ScriptObject* clip = n.clip;
    if (clip == nullptr) {
        // No clip: the name (or its part before the separator) may be an object path such as a
        // dotted chain through object variables.
        ScriptObject* o = resolve_dotted(run, n.had_separator ? n.path : text);
        if (o == nullptr) {
            vm_push_undefined(x);
        } else if (!n.had_separator) {
            vm_push_object(x, o);
        } else {
            ScriptObject* keep = object_retain(o);
            ValueGuard v;
            object_get_member(o, o, n.variable, v.get(), nullptr);
            vm_push_value(x, v.get());
            object_release(keep);
        }
        return;
    }
    if (*n.variable == 0) {
        vm_push_object(x, clip);
        return;
    }
    MemberEntry* e = vm_scope_lookup(run, clip, n.variable, n.hash);
    if (e != nullptr) {
        vm_push_value(x, &e->value);
        return;
    }
    ScriptObject* keep = object_retain(clip);
    ValueGuard v;
    object_get_member(clip, clip, n.variable, v.get(), nullptr);
    vm_push_value(x, v.get());
    object_release(keep);
}

}  // namespace

bool vm_get_variable_at_once(VmRun* run, ScriptString* name, LiteralVariable* kept) {
    ExecContext* x = run->x;
    if (!vm_run_next_is(run, ACTION_GET_VARIABLE) || x->with_scope != nullptr) return false;
    ScriptObject* clip = vm_variable_clip(run);
    RuntimeContext* context = run->context;
    MemberEntry* e = nullptr;
    if (kept != nullptr && kept->entry != nullptr && kept->member_changes == context->member_changes &&
        kept->locals == x->locals && kept->clip == clip && kept->profile_flags == context->profile.flags) {
        e = kept->entry;
    } else {
        const char* text = string_bytes(name);
        if (clip == nullptr || text[0] == 0 || is_global_name(text) || !vm_name_known_plain(run, name)) return false;
        e = vm_scope_lookup(run, clip, text, string_name_hash16(name));
        if (e == nullptr) return false;
        if (kept != nullptr)
            *kept = LiteralVariable{e, x->locals, clip, context->member_changes, context->profile.flags};
    }
    if (!vm_run_take_next(run, ACTION_GET_VARIABLE)) return false;
    vm_push_value(x, &e->value);
    return true;
}

void vm_action_get_variable(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    // Most reads name a plain variable of the scope outside any With: its value replaces the name
    // on the stack in place. Every other case takes the general path below, in the same order.
    bool has_separator = false;
    bool separator_known = false;
    if (x->with_scope == nullptr && vm_top_is(x, VALUE_STRING)) {
        ScriptValue* top = &x->stack[x->depth - 1];
        ScriptString* name = top->string;
        const char* text = string_bytes(name);
        if (!is_global_name(text)) {
            has_separator = vm_name_has_separator(run, name);
            separator_known = true;
            ScriptObject* clip = vm_variable_clip(run);
            if (!has_separator && clip != nullptr && text[0] != 0) {
                if (MemberEntry* e = vm_scope_lookup(run, clip, text, string_name_hash16(name))) {
                    value_copy(top, &e->value);
                    return;
                }
            }
        }
    }
    StringRef name(vm_pop_string(x));
    if (!name) {
        vm_push_undefined(x);
        return;
    }
    const char* text = string_bytes(name.get());
    if (is_global_name(text)) {
        vm_push_object(x, run->runtime->global);
        return;
    }
    if (x->with_scope != nullptr) {
        ValueGuard v;
        if (object_get_member(x->with_scope, x->with_scope, text, v.get(), nullptr)) {
            vm_push_value(x, v.get());
            return;
        }
    }
    if (!separator_known) has_separator = vm_name_has_separator(run, name.get());
    get_variable_named(run, name.get(), has_separator);
}

namespace {

void set_variable(VmRun* run) {
    ExecContext* x = run->x;
    ValueGuard value;
    vm_pop_value(x, value.get());
    StringRef name(vm_pop_string(x));
    if (!name) return;
    const char* text = string_bytes(name.get());
    if (x->with_scope != nullptr && has_member(x->with_scope, text)) {
        object_set_member(x->with_scope, text, value.get());
        return;
    }
    VariableName n;
    if (!split_name(run, name.get(), vm_name_has_separator(run, name.get()), &n) || n.clip == nullptr) return;
    // An existing local (of this function or an enclosing one) is changed in place; a new name
    // never becomes a local by assignment.
    MemberEntry* e = member_lookup(x->locals, n.variable, n.hash, false);
    if (e != nullptr) {
        if ((e->flags & MEMBER_READ_ONLY) == 0) {
            value_copy(&e->value, value.get());
            member_entry_changed(e);
        }
        return;
    }
    object_set_member_hashed(n.clip, n.variable, n.hash, value.get());
}

}  // namespace

void vm_action_set_variable(VmRun* run, const uint8_t*, uint32_t) {
    set_variable(run);
    vm_run_pushes(run);
}

void vm_run_store_result(VmRun* run) {
    if (vm_run_take_next(run, ACTION_SET_VARIABLE)) vm_action_set_variable(run, nullptr, 0);
}

void vm_action_define_local(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    ValueGuard value;
    vm_pop_value(x, value.get());
    StringRef name(vm_pop_string(x));
    MemberTable* table = define_table(run);
    if (!name || table == nullptr) return;
    member_set_value(table, string_bytes(name.get()), value.get());
}

void vm_action_define_local2(VmRun* run, const uint8_t*, uint32_t) {
    StringRef name(vm_pop_string(run->x));
    MemberTable* table = define_table(run);
    if (!name || table == nullptr) return;
    member_lookup(table, string_bytes(name.get()), string_name_hash16(name.get()), true);
}

void vm_action_delete(VmRun* run, const uint8_t*, uint32_t) {
    ExecContext* x = run->x;
    StringRef name(vm_pop_string(x));
    ScriptObject* o = vm_pop_object(x);
    const bool deleted = name && o != nullptr && object_delete_member(o, string_bytes(name.get())) != 0;
    object_release(o);
    vm_push_bool(x, deleted);
}

void vm_action_delete2(VmRun* run, const uint8_t*, uint32_t) {
    StringRef name(vm_pop_string(run->x));
    const bool deleted =
        name && run->target != nullptr && object_delete_member(run->target, string_bytes(name.get())) != 0;
    vm_push_bool(run->x, deleted);
}
