// Scope rules the naming actions share: which clip a variable lives on, which clip a called
// function runs against, and the target-path split of a variable name.
#pragma once

#include <cstdint>

struct MemberEntry;
struct ScriptObject;
struct ScriptString;
struct VmRun;

// The current target clip, or the root clip of the run when there is no target.
ScriptObject* vm_variable_clip(const VmRun* run);

// The current target clip; but in version 5 content whose this object is a live clip, that clip.
ScriptObject* vm_function_target(const VmRun* run);

// Where `name` splits into a clip path and a variable: its last ":", else its last "/", else
// (version 5 and later) its last "."; null when it names a variable alone. One pass over the name.
const char* vm_variable_separator(const VmRun* run, const char* name);
// Whether vm_variable_separator finds a separator in the string's text; what the scan learns is
// kept with the string, so a literal named again and again is scanned once.
bool vm_name_has_separator(const VmRun* run, ScriptString* name);
// True when the string is already known to name a variable alone (vm_name_has_separator would
// answer false); asks nothing and charges nothing.
bool vm_name_known_plain(const VmRun* run, const ScriptString* name);
// Splits `name` (cut in place) into a clip and a variable part: at its last ":", else its last
// "/", else (version 5 and later) its last "."; the clip is the text before the separator
// resolved as a target path from `from`. Without a separator the variable is the whole name and
// the clip is `from`. *had_separator tells which case applied. The clip is borrowed (may be null).
ScriptObject* vm_split_variable(const VmRun* run, ScriptObject* from, char* name, char** variable, bool* had_separator);

// The entry of `name` in the locals (with their parents), else in the clip's own table, else in
// the global object's table; null when none has it. `clip` may be null.
MemberEntry* vm_scope_lookup(const VmRun* run, ScriptObject* clip, const char* name, uint16_t hash);

// GetVariable of a literal name the running Push would leave on the stack, done in the same
// step: when the next record is GetVariable, the read is a plain one (no With, a name known to hold
// no path, found in the scope) and the loop would run it at once, takes that record and pushes
// the value. False leaves the name to be pushed and read by the loop.
bool vm_get_variable_at_once(VmRun* run, ScriptString* name);

// The entry a SetVariable of `name` overwrites as a plain value, with no script, hook or watcher
// running on the way: an existing writable local, else a plain own member of the variable clip
// whose class hook does not claim the name. Null whenever the assignment could take another path
// (with scope, target path, accessors, watchers, read-only flags, link names).
MemberEntry* vm_assignment_entry(const VmRun* run, ScriptString* name);
