// The _global object of a stage: its class data (the prototype of every built-in class, the
// listener slots of Key, Mouse, Stage and Selection, the open SharedObjects), the builder that
// fills it with the built-in classes, objects and global functions in their fixed order,
// ASSetPropFlags, and the ExtendedEvents object's member resolver.
#pragma once

#include <cstdint>

#include "runtime/listener_list.h"
#include "runtime/script_object.h"
#include "runtime/script_value.h"

struct ExecContext;
struct ScriptRuntime;

// Prototype slots of the _global record, in the record's order.
enum GlobalPrototype : uint32_t {
    GLOBAL_PROTO_OBJECT,
    GLOBAL_PROTO_FUNCTION,
    GLOBAL_PROTO_BUTTON,
    GLOBAL_PROTO_MOVIECLIP,
    GLOBAL_PROTO_TEXTFIELD,
    GLOBAL_PROTO_TEXTFORMAT,
    GLOBAL_PROTO_TEXTSNAPSHOT,
    GLOBAL_PROTO_ARRAY,
    GLOBAL_PROTO_BOOLEAN,
    GLOBAL_PROTO_DATE,
    GLOBAL_PROTO_NUMBER,
    GLOBAL_PROTO_STRING,
    GLOBAL_PROTO_XMLNODE,
    GLOBAL_PROTO_XML,
    GLOBAL_PROTO_SHAREDOBJECT,
    GLOBAL_PROTO_BITMAPDATA,
    GLOBAL_PROTO_POINT,
    GLOBAL_PROTO_RECTANGLE,
    GLOBAL_PROTO_COLORTRANSFORM,
    GLOBAL_PROTO_TRANSFORM,
    GLOBAL_PROTO_MATRIX,
    GLOBAL_PROTO_FILEREFERENCE,
    GLOBAL_PROTO_COUNT,
};

// The SharedObject class's view of its open-object list: the next link it keeps in its own
// class data, and the save to the host. Set by the SharedObject registration.
struct SharedObjectListOps {
    ScriptObject* (*next)(ScriptObject* shared_object);
    void (*flush)(ScriptObject* shared_object);
};

// Makes one built-in class or object, member of _global under its build step's name (one
// reference), or null to leave the member out.
using RegistrationRoutine = ScriptObject* (*)(ScriptRuntime* runtime);

// The build steps whose classes live above the runtime, supplied by the layer that defines them
// so the runtime need not reach up. A null routine, or no table at all, leaves that member out.
struct GlobalClassRoutines {
    RegistrationRoutine button;
    RegistrationRoutine color;
    RegistrationRoutine key;
    RegistrationRoutine mouse;
    RegistrationRoutine movieclip;
    RegistrationRoutine selection;
    RegistrationRoutine stage;
    RegistrationRoutine system;
    RegistrationRoutine textformat;
    RegistrationRoutine textfield;
    RegistrationRoutine textsnapshot;
    RegistrationRoutine pxext;
    RegistrationRoutine flash;
    RegistrationRoutine sound;
    RegistrationRoutine loadvars;
    RegistrationRoutine sharedobject;
    RegistrationRoutine xmlnode;
    RegistrationRoutine xml;
    RegistrationRoutine movieclip_loader;
};

// Engine key codes with a down state (the codes the host passes are below this).
constexpr uint32_t GLOBAL_KEY_STATE_COUNT = 256;

// Class data of the _global object.
struct GlobalObject {
    ScriptObject header;
    // One reference each. Natives that make instances read their class's slot without a member
    // lookup. The slots hold references (not merely the class member's) because ASSetPropFlags
    // can strip DontDelete from a class member, after which deleting it must not leave a
    // dangling prototype here.
    ScriptObject* prototypes[GLOBAL_PROTO_COUNT];
    ListenerSlots key_listeners;
    ListenerSlots mouse_listeners;
    ListenerSlots stage_listeners;
    ListenerSlots selection_listeners;
    // Head of the SharedObjects returned by SharedObject.getLocal, each holding one reference,
    // linked through the SharedObject's own next field.
    ScriptObject* shared_objects;
    const SharedObjectListOps* shared_object_ops;
    // The same objects by key, so that getLocal finds an open one without passing the others: an
    // engine-heap block the SharedObject class makes and keeps, freed with this record; or null.
    void* shared_object_index;
    // Key input state, kept here rather than in the Key object so the player's key operations and
    // the input dispatch reach it without a member lookup: the last engine key code pressed or
    // released (32 bits, as the host passed it), and one down byte per engine key code.
    uint32_t last_key_code;
    uint8_t key_down[GLOBAL_KEY_STATE_COUNT];
};

extern const ClassDescriptor kGlobalObjectClass;

// A fresh, empty _global object (one reference), or null. The stage makes it, records it as its
// runtime's global object and then calls global_object_create.
ScriptObject* global_object_new(ScriptRuntime* runtime);

// Fills the runtime's global object: the built-in classes and objects in build order (each
// under its name with DontEnum, DontDelete and ReadOnly), ExtendedEvents, the global functions
// (DontEnum, DontDelete) and the numbers NaN and Infinity. A class that cannot be made is left
// out, as is each step of the runtime's class_routines that is missing; an abort of the player
// after the first two classes stops the build.
void global_object_create(ScriptRuntime* runtime);

// The _global record of the runtime, or null when its global object is not one.
GlobalObject* global_object_data(ScriptRuntime* runtime);

// The prototype of a built-in class (borrowed), or null. Object, Function, Array, Boolean,
// Number, String and Date are also mirrored in the runtime's builtins, which the object layer
// reads.
ScriptObject* global_prototype(ScriptRuntime* runtime, GlobalPrototype which);
// Records a class's prototype (one reference taken, the old one released), in the _global record
// and, for the mirrored classes, in the runtime's builtins.
void global_set_prototype(ScriptRuntime* runtime, GlobalPrototype which, ScriptObject* prototype);

// ASSetPropFlags(object, names, set[, clear]).
int32_t global_as_set_prop_flags(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
// "__resolve" of ExtendedEvents: the broadcaster held under the name read, made on first use.
int32_t extended_events_resolve(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
