// Script objects: the common header of every object the content sees, the static class
// descriptors, allocation and reference-counted release, boxing of primitives, and the mark pass
// of the collection that breaks unreachable cycles.
#pragma once

#include <cstdint>

#include "runtime/script_value.h"

struct ExecContext;
struct MemberTable;
struct PXSObject;
struct ScriptFunction;
struct ScriptObject;
struct ScriptRuntime;
struct lqCore;

// Call entry of a callable object: returns how many arguments the caller still has to pop.
using CallEntry = int32_t (*)(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result,
                              ExecContext* caller, int construct);

struct ClassDescriptor {
    uint32_t instance_size;  // the header plus the class's own data
    void (*destroy)(ScriptObject* o);
    // Non-zero when the hook handled the name; `out` may be null (an existence question).
    int (*get)(ScriptObject* o, const char* name, uint32_t hash, ScriptValue* out);
    int (*set)(ScriptObject* o, const char* name, uint32_t hash, const ScriptValue* value);
    void (*enumerate)(ScriptObject* o, ExecContext* x);
    void (*mark)(ScriptObject* o);
    // Collection of an unreachable object: releases every script value its class data holds (what
    // `mark` marks), so that cycles running through that data come apart. The object stays valid
    // for its later destroy hook, which must then find those fields empty.
    void (*break_links)(ScriptObject* o) = nullptr;
};

struct ScriptObject {
    ScriptRuntime* runtime;  // the player's script runtime (context, global object, lists)
    uint32_t refcount;
    uint32_t mark;  // 1 during a collection; an index during a value-store write
    MemberTable* members;
    const ClassDescriptor* cls;  // never null
    ScriptObject* prototype;     // one reference
    ScriptObject* proto;         // __proto__; one reference
    ScriptObject* constructor;   // no reference; this object is on its target's constructor_links list
    ScriptObject* constructor2;  // __constructor__; one reference
    uint32_t interface_count;
    uint32_t clip_events;       // clip-event bits of "on" handler members
    ScriptObject** interfaces;  // one reference each
    CallEntry call;             // non-null exactly for callable objects
    const ClassDescriptor* instance_class;
    void* private_data;
    // The host's last word on the object (PXSObject_setFinalizeFunction), called as the last
    // reference goes, before the class's own destruction; the host knows objects by its own name.
    void (*finalizer)(lqCore* player, PXSObject* object);
    ScriptObject* next;  // all-objects list, newest first
    ScriptObject* prev;
    ScriptObject* work_next;  // mark work list / pending-release list
    // Links that hold no reference keep the objects they name told, so that a destruction empties
    // each link that still names the object at a constant cost per link, without a search of all
    // objects or functions: the objects whose constructor link names this one (threaded through
    // their constructor_link_next/prev), and the script functions that name it as their defining
    // target (threaded through the functions).
    ScriptObject* constructor_links;
    ScriptObject* constructor_link_next;
    ScriptObject* constructor_link_prev;
    ScriptFunction* defined_functions;
    // What `new` finds from this object along its __proto__ chain (object_chain_instance_class),
    // valid while `chain_stamp` equals the runtime's chain epoch.
    const ClassDescriptor* chain_class;
    uint32_t chain_stamp;
};

// The plain-object descriptor (a bare header, no hooks); also the Object class's instances.
extern const ClassDescriptor kPlainObjectClass;
// Native functions and class constructors made by make_class.
extern const ClassDescriptor kNativeFunctionClass;
// An object wrapping one native method stored as a value (ToObject of a native function).
struct WrappedNative {
    ScriptObject header;
    NativeFunction method;
};
extern const ClassDescriptor kWrappedNativeClass;

// Boolean, Number and String instances as ToObject makes them: the header, then the primitive.
// The Boolean, Number and String classes use this layout (their descriptors are registered in
// the runtime's builtins; these are the defaults).
struct PrimitiveWrapper {
    ScriptObject header;
    ScriptValue primitive;
};
extern const ClassDescriptor kBooleanWrapperClass;
extern const ClassDescriptor kNumberWrapperClass;
extern const ClassDescriptor kStringWrapperClass;

// New object with count 1, a new member table and zeroed class data, linked first in the
// all-objects list; null when memory ran out.
ScriptObject* object_alloc(const ClassDescriptor* cls, ScriptRuntime* runtime);
// Function object with its own new prototype object (constructor = the function, __proto__ =
// Object.prototype); __proto__ = Function.prototype. Null when memory ran out.
ScriptObject* make_class(const ClassDescriptor* cls, CallEntry call, const ClassDescriptor* instance_class,
                         ScriptRuntime* runtime);
// Empty Object: __proto__ = Object.prototype, constructor copied from it.
ScriptObject* new_plain_object(ScriptRuntime* runtime);

inline ScriptObject* object_retain(ScriptObject* o) {
    if (o != nullptr) o->refcount += 1;
    return o;
}
// Drops one reference; destroys at 0. Nested destructions are queued and run one after another,
// so releasing a long chain does not recurse.
void object_release_last(ScriptObject* o);
inline void object_release(ScriptObject* o) {
    if (o != nullptr && o->refcount > 1) {
        o->refcount -= 1;
        return;
    }
    object_release_last(o);
}

// Holds one object reference for a scope (null allowed) and releases it at the end.
class ObjectRef {
public:
    explicit ObjectRef(ScriptObject* o) : o_(o) {}
    ~ObjectRef() { object_release(o_); }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ScriptObject* get() const { return o_; }

private:
    ScriptObject* o_;
};

// Link setters that keep the reference rules (the old target released).
void object_set_proto(ScriptObject* o, ScriptObject* proto);
void object_set_prototype(ScriptObject* o, ScriptObject* prototype);
void object_set_constructor2(ScriptObject* o, ScriptObject* constructor);
// No reference: the target keeps `o` on its constructor_links list, so that its destruction
// empties the link.
void object_set_constructor(ScriptObject* o, ScriptObject* constructor);
// The instance class `new` gives a constructor whose prototype is `start`: the one of the
// constructor of the first object along the __proto__ chain from `start` whose constructor has
// one; null when none has one or the chain loops. Each object's answer is remembered until a
// link it depends on changes, so building a chain one `new` at a time walks each link once.
const ClassDescriptor* object_chain_instance_class(ScriptObject* start);
// Appends an interface object (one reference); 0 when memory ran out.
int object_add_interface(ScriptObject* o, ScriptObject* iface);

// ToObject of the value on top of the context's stack (popped). New reference or null.
ScriptObject* object_to_object(ExecContext* x, ScriptRuntime* runtime);
// ToObject of a value (not consumed). New reference or null.
ScriptObject* object_box_value(const ScriptValue* v, ScriptRuntime* runtime);

// Mark pass: marks the object and everything reachable from it. Iterative.
void gc_mark(ScriptObject* o);
// Cuts every link through which a cycle can hold an object: what its class data holds (the
// class's break hook: Array elements, a function's captured scope, listeners, child nodes, ...),
// members, prototype, __proto__, __constructor__ and the interfaces. The object itself stays allocated; callers pin it first.
void gc_break_object_links(ScriptObject* o);
// Pins every object of the all-objects list, breaks the links of those not marked (all of them
// when `marked_survive` is false), then unpins from the oldest to the newest, clearing the marks:
// objects only cycles held reach 0 and are destroyed.
void gc_break_cycles(ScriptRuntime* runtime, bool marked_survive);
// Collection: marks from the runtime's roots (global object, builtins, the hooks' extra roots),
// breaks the links of every unmarked object and lets counting free what only cycles held.
// Returns the number of objects freed.
uint32_t gc_collect(ScriptRuntime* runtime);

// Whether the object is a MovieClip, Button or TextField object.
bool object_is_clip(const ScriptObject* o);
// A clip object that still has its display object.
bool object_is_live_clip(const ScriptObject* o);
