// flash.external.ExternalInterface: a plain object whose protocol (call, addCallback, the XML
// invoke encoding, the callback table hosts use) is the engine's own script block, run on first
// use; the natives here are the text helpers that block calls and the resolver that runs it.
#pragma once

#include <cstdint>

struct ExecContext;
struct ScriptObject;
struct ScriptRuntime;
struct ScriptValue;

// The compiled protocol script (generated at build time from external_interface_protocol.as).
extern const uint8_t kExternalInterfaceBlock[];
extern const uint32_t kExternalInterfaceBlockLength;

// The object with its natives and the resolver (one reference), or null when memory ran out.
ScriptObject* register_external_interface(ScriptRuntime* runtime);

// __resolve of ExternalInterface: removes itself, runs the protocol block once with `this` being
// _global, then answers the member of the name it was asked for (undefined when the block made none).
int32_t externalinterface_resolve(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);
