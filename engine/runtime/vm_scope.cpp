#include "runtime/vm_scope.h"

#include <cstring>

#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/vm.h"

ScriptObject* vm_variable_clip(const VmRun* run) { return run->target != nullptr ? run->target : run->root; }

ScriptObject* vm_function_target(const VmRun* run) {
    // Version 5 players called functions against the clip a method runs on.
    const uint32_t version = run->context->profile.flags & PROFILE_VERSION_MASK;
    ScriptObject* self = run->x->self;
    if (version == 5 && self != nullptr && object_is_live_clip(self)) return self;
    return run->target;
}

const char* vm_variable_separator(const VmRun* run, const char* name) {
    const char* colon = nullptr;
    const char* slash = nullptr;
    const char* dot = nullptr;
    const char* p = name;
    for (; *p != 0; ++p) {
        if (*p == ':')
            colon = p;
        else if (*p == '/')
            slash = p;
        else if (*p == '.')
            dot = p;
    }
    runtime_charge_work(run->context, static_cast<size_t>(p - name));
    if (colon != nullptr) return colon;
    if (slash != nullptr) return slash;
    if (dot != nullptr && (run->context->profile.flags & PROFILE_VERSION_MASK) >= 5) return dot;
    return nullptr;
}

ScriptObject* vm_split_variable(const VmRun* run, ScriptObject* from, char* name, char** variable,
                                bool* had_separator) {
    char* sep = const_cast<char*>(vm_variable_separator(run, name));
    if (sep == nullptr) {
        *variable = name;
        *had_separator = false;
        return from;
    }
    *sep = 0;
    *variable = sep + 1;
    *had_separator = true;
    // Without a starting clip or a display list nothing resolves.
    const ScriptHooks* h = run->runtime->hooks;
    if (from == nullptr || h == nullptr || h->resolve_target == nullptr) return nullptr;
    return h->resolve_target(run->runtime, from, name);
}

MemberEntry* vm_scope_lookup(const VmRun* run, ScriptObject* clip, const char* name, uint16_t hash) {
    MemberEntry* e = member_lookup(run->x->locals, name, hash, false);
    if (e == nullptr && clip != nullptr) e = member_lookup(clip->members, name, hash, false);
    ScriptObject* global = run->runtime->global;
    if (e == nullptr && global != nullptr) e = member_lookup(global->members, name, hash, false);
    return e;
}

MemberEntry* vm_assignment_entry(const VmRun* run, ScriptString* name) {
    if (run->x->with_scope != nullptr || name == nullptr) return nullptr;
    const char* text = string_bytes(name);
    if (vm_variable_separator(run, text) != nullptr) return nullptr;
    ScriptObject* clip = vm_variable_clip(run);
    if (clip == nullptr) return nullptr;
    const uint16_t hash = string_name_hash16(name);
    // SetVariable changes an existing local in place, whatever else it holds.
    if (MemberEntry* local = member_lookup(run->x->locals, text, hash, false)) {
        return (local->flags & MEMBER_READ_ONLY) == 0 ? local : nullptr;
    }
    MemberEntry* e = object_plain_own_member(clip, text, hash);
    if (e == nullptr) return nullptr;
    // A class whose set hook would take the name also answers for it when asked whether it has it
    // (clip properties, array indices), so a hook that declines the question declines the write.
    const ClassDescriptor* cls = clip->cls;
    if (cls->set != nullptr && (cls->get == nullptr || cls->get(clip, text, name_hash(text), nullptr) != 0)) {
        return nullptr;
    }
    return e;
}
