// Scope rules the naming actions share: which clip a variable lives on, which clip a called
// function runs against, and the target-path split of a variable name.
#pragma once

#include <cstdint>

#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/vm.h"

// The current target clip, or the root clip of the run when there is no target.
inline ScriptObject* vm_variable_clip(const VmRun* run) { return run->target != nullptr ? run->target : run->root; }

// The current target clip; but in version 5 content whose this object is a live clip, that clip.
ScriptObject* vm_function_target(const VmRun* run);

// Where `name` splits into a clip path and a variable: its last ":", else its last "/", else
// (version 5 and later) its last "."; null when it names a variable alone. One pass over the name.
const char* vm_variable_separator(const VmRun* run, const char* name);
// Whether the separator facts a string's flags hold name a path: a ":" or "/", or (version 5
// and later) a ".".
inline bool vm_separator_flags_name_path(const VmRun* run, uint16_t flags) {
    return (flags & STRING_HAS_PATH_SEPARATOR) != 0 ||
           ((flags & STRING_HAS_DOT) != 0 && (run->context->profile.flags & PROFILE_VERSION_MASK) >= 5);
}
// vm_name_has_separator for a string whose text was not scanned yet.
bool vm_name_scan_separators(const VmRun* run, ScriptString* name);
// Whether vm_variable_separator finds a separator in the string's text; what the scan learns is
// kept with the string, so a literal named again and again is scanned once.
inline bool vm_name_has_separator(const VmRun* run, ScriptString* name) {
    if ((name->flags & STRING_SEPARATORS_KNOWN) == 0) return vm_name_scan_separators(run, name);
    return vm_separator_flags_name_path(run, name->flags);
}
// True when the string is already known to name a variable alone (vm_name_has_separator would
// answer false); asks nothing.
inline bool vm_name_known_plain(const VmRun* run, const ScriptString* name) {
    return (name->flags & STRING_SEPARATORS_KNOWN) != 0 && !vm_separator_flags_name_path(run, name->flags);
}
// Splits `name` (cut in place) into a clip and a variable part: at its last ":", else its last
// "/", else (version 5 and later) its last "."; the clip is the text before the separator
// resolved as a target path from `from`. Without a separator the variable is the whole name and
// the clip is `from`. *had_separator tells which case applied. The clip is borrowed (may be null).
ScriptObject* vm_split_variable(const VmRun* run, ScriptObject* from, char* name, char** variable, bool* had_separator);

// The entry of `name` in the locals (with their parents), else in the clip's own table, else in
// the global object's table; null when none has it. `clip` may be null.
inline MemberEntry* vm_scope_lookup(const VmRun* run, ScriptObject* clip, const char* name, uint16_t hash) {
    MemberEntry* e = member_lookup(run->x->locals, name, hash, false);
    if (e == nullptr && clip != nullptr) e = member_lookup(clip->members, name, hash, false);
    ScriptObject* global = run->runtime->global;
    if (e == nullptr && global != nullptr) e = member_lookup(global->members, name, hash, false);
    return e;
}

// GetVariable of a literal name the running Push would leave on the stack, done in the same
// step: when the next record is GetVariable, the read is a plain one (no With, a name known to hold
// no path, found in the scope) and the loop would run it at once, takes that record and pushes
// the value. False leaves the name to be pushed and read by the loop. `kept` (may be null) is the
// literal's record of the entry it named last: used while still valid, refreshed otherwise.
bool vm_get_variable_at_once(VmRun* run, ScriptString* name, LiteralVariable* kept);

// Stores the value the running action just pushed when the next record is a SetVariable the
// loop would run at once: that record is done in the same step.
void vm_run_store_result(VmRun* run);

// The entry a SetVariable of `name` overwrites as a plain value, with no script, hook or watcher
// running on the way: an existing writable local, else a plain own member of the variable clip
// whose class hook does not claim the name. Null whenever the assignment could take another path
// (with scope, target path, accessors, watchers, read-only flags, link names).
MemberEntry* vm_assignment_entry(const VmRun* run, ScriptString* name);
