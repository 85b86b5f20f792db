#include "runtime/vm_scope.h"

#include <cstring>

#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/vm.h"

ScriptObject* vm_function_target(const VmRun* run) {
    // Version 5 players called functions against the clip a method runs on.
    const uint32_t version = run->context->profile.flags & PROFILE_VERSION_MASK;
    ScriptObject* self = run->x->self;
    if (version == 5 && self != nullptr && object_is_live_clip(self)) return self;
    return run->target;
}

namespace {

struct Separators {
    const char* colon = nullptr;  // the last of each, null when absent
    const char* slash = nullptr;
    const char* dot = nullptr;
    const char* end = nullptr;  // the zero byte
};

Separators scan_separators(const char* name) {
    Separators s;
    const char* p = name;
    for (; *p != 0; ++p) {
        if (*p == ':')
            s.colon = p;
        else if (*p == '/')
            s.slash = p;
        else if (*p == '.')
            s.dot = p;
    }
    s.end = p;
    return s;
}

// The dot separates a path only from version 5.
bool dot_separates(const VmRun* run) { return (run->context->profile.flags & PROFILE_VERSION_MASK) >= 5; }

}  // namespace

const char* vm_variable_separator(const VmRun* run, const char* name) {
    const Separators s = scan_separators(name);
    if (s.colon != nullptr) return s.colon;
    if (s.slash != nullptr) return s.slash;
    if (s.dot != nullptr && dot_separates(run)) return s.dot;
    return nullptr;
}

bool vm_name_scan_separators(const VmRun* run, ScriptString* name) {
    const Separators s = scan_separators(string_bytes(name));
    const auto flags =
        static_cast<uint16_t>((s.colon != nullptr || s.slash != nullptr ? STRING_HAS_PATH_SEPARATOR : 0) |
                              (s.dot != nullptr ? STRING_HAS_DOT : 0));
    // A text with a zero byte inside keeps being scanned: its scan ends early.
    if (s.end == string_bytes(name) + name->length) name->flags |= flags | STRING_SEPARATORS_KNOWN;
    return vm_separator_flags_name_path(run, flags);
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

MemberEntry* vm_assignment_entry(const VmRun* run, ScriptString* name) {
    if (run->x->with_scope != nullptr || name == nullptr) return nullptr;
    if (vm_name_has_separator(run, name)) return nullptr;
    const char* text = string_bytes(name);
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
