// The property protocol of script objects: reading and writing members with the four special
// link names, the __proto__ chain, class hooks, getters and setters with their re-entry guard,
// watchers, __resolve, ReadOnly shadowing and clip-event bits; deletion, enumeration, calls by
// name and dotted variable paths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/script_value.h"

struct ExecContext;
struct MemberEntry;
struct MemberKey;
struct ScriptObject;
struct ScriptRuntime;
class WorkMeter;

// 1 when the name is found in the object's table (parents included) or on its __proto__ chain.
int object_find_member(ScriptObject* o, const char* name, uint16_t hash, ScriptObject** out_owner,
                       MemberEntry** out_entry);
// 1 when the member exists (special names, getters and __resolve included), else 0 and
// undefined. `out` and `out_owner` may be null; `out` receives a copy with its own reference.
int object_get_member(ScriptObject* o, ScriptObject* self, const char* name, ScriptValue* out,
                      ScriptObject** out_owner);
// object_get_member by a native's key (member_table.h): each table asked along the chain is a step
// of `meter`, and a long name's comparisons look at it too. Once it ends the read the answer is 0
// and undefined, and no __resolve has run.
int object_get_member_key(ScriptObject* o, ScriptObject* self, const MemberKey& key, WorkMeter* meter, ScriptValue* out,
                          ScriptObject** out_owner);
// Assignment through watchers, the class set hook, setters and flags.
void object_set_member(ScriptObject* o, const char* name, const ScriptValue* value);
// The plain own member an assignment of `name` overwrites directly once the class set hook has
// declined the name: no watchers on the object, no accessors, not read-only, not a special link
// name; null otherwise. The class hook itself is the caller's question.
MemberEntry* object_plain_own_member(ScriptObject* o, const char* name, uint16_t hash);
// object_set_member when the 16-bit hash of `name` is known. An existing plain own member (no
// accessors, not read-only) of an object without watchers, under a name that cannot be a special
// link, is written at once unless the class set hook takes the name; every other case takes
// object_set_member's path.
void object_set_member_hashed(ScriptObject* o, const char* name, uint16_t hash, const ScriptValue* value);
int object_delete_member(ScriptObject* o, const char* name);
// Pushes the enumerable names of the object and its __proto__ chain; each link and each name is a
// step of `meter` (null: none), and the walk ends where it says so.
void object_enumerate(ScriptObject* o, ExecContext* x, WorkMeter* meter = nullptr);
int object_has_clip_event(ScriptObject* o, uint32_t bits);
// 1 when a function was found and called; its result is then pushed on the context's stack and
// the arguments the callee left are popped. 0 leaves the stack as it was.
int object_call_method(ScriptObject* o, const char* name, int32_t argc, ExecContext* x);
// Calls with a fresh context; args[0] is the first argument. `result` may be null.
int object_call_method_args(ScriptObject* o, const char* name, int32_t argc, const ScriptValue* args,
                            ScriptValue* result);
// object_call_method_args by a native's key (member_table.h), read as object_get_member_key reads
// it: a read that `meter` ended calls nothing (0).
int object_call_method_key_args(ScriptObject* o, const MemberKey& key, WorkMeter* meter, int32_t argc,
                                const ScriptValue* args, ScriptValue* result);
// The result of the object's toString in a fresh context; undefined when none ran.
void object_call_to_string(ScriptObject* o, ScriptValue* out);
// The object named by a dotted path (cut in place at the dots walked; pass a scratch copy), or
// null. No reference is added.
ScriptObject* variable_path_resolve(ScriptObject* start, char* path, ExecContext* x, ScriptRuntime* runtime);

// Walks a __proto__ chain and stops when it comes back to an object it has already passed
// (Brent's cycle test: constant memory, every object of a cycle visited at most a few times).
class ProtoWalk {
public:
    explicit ProtoWalk(ScriptObject* start);
    ProtoWalk(const ProtoWalk&) = delete;
    ProtoWalk& operator=(const ProtoWalk&) = delete;
    // The current object, or null at the end.
    ScriptObject* current() const { return current_; }
    // Steps to the __proto__ of the current object; null at the end or on a cycle.
    ScriptObject* next();

private:
    ScriptObject* current_;
    ScriptObject* tortoise_;
    uint32_t power_ = 1;
    uint32_t lambda_ = 0;
};
