// AsBroadcaster: the mixin that turns any object into an event broadcaster with addListener,
// removeListener and broadcastMessage over an Array member "_listeners". The engine's own
// broadcasters (one per host event name under ExtendedEvents) are made the same way.
#pragma once

#include <cstdint>

#include "runtime/script_object.h"
#include "runtime/script_value.h"

struct ExecContext;
struct ScriptRuntime;

// The AsBroadcaster function object with its "initialize" member; one reference, or null.
ScriptObject* register_asbroadcaster(ScriptRuntime* runtime);

// Adds addListener, broadcastMessage and removeListener to the object's own table as new entries
// (DontEnum, DontDelete), without looking for existing ones.
void asbroadcaster_add_methods(ScriptObject* o);

// The call entry of built-in function objects whose construction does nothing: leaves every
// argument to the caller.
int32_t noop_constructor(ScriptObject* function, ScriptObject* self, int32_t argc, ScriptValue* result,
                         ExecContext* caller, int construct);
