// The System object: whether loaded text without a byte-order mark comes in the device code page
// (useCodepage, the runtime's flag) and the capabilities description of the device, built on
// first read.
#pragma once

#include <cstdint>

struct ExecContext;
struct ScriptObject;
struct ScriptRuntime;
struct ScriptValue;

// What the player offers the capabilities object. Every entry may be absent: hasAudio is then
// false, softKeyCount -1, and the language reads "xu" and ignores assignments.
struct SystemObjectHooks {
    bool (*has_audio)(ScriptRuntime* runtime);
    // The host's soft-key count, or -1 when the host offers none.
    int32_t (*soft_key_count)(ScriptRuntime* runtime);
    uint32_t (*language_index)(ScriptRuntime* runtime);
    void (*set_language_index)(ScriptRuntime* runtime, uint32_t index);
};

// Installs the player's hooks (borrowed; null removes them).
void system_object_set_hooks(const SystemObjectHooks* hooks);

// A plain object with __resolve and useCodepage; one reference, or null when memory ran out.
ScriptObject* register_system_object(ScriptRuntime* runtime);

// "__resolve" of System (PXExt shares it): "capabilities" builds the object and stores it as an
// ordinary member of _global.System and _global.PXExt; any other name gives undefined.
int32_t system_resolve(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x);

// A new capabilities object (one reference), or null.
ScriptObject* build_capabilities(ScriptRuntime* runtime);

// The language code of an index ("xu" outside 0..19), and the index of a code (case-insensitive),
// or -1.
const char* system_language_code(uint32_t index);
int32_t system_language_index(const char* code);
