// The TextSnapshot class: a read-only copy of the static text a movie clip shows (its direct
// static-text children), taken once by MovieClip.getTextSnapshot, with search, extraction, a
// per-character selection state and per-character layout facts.
//
// Characters are numbered across the instances in order, as if their texts were joined. Every
// operation counts in characters (UTF-16 units) and converts to script bytes only for its result.
// The snapshot copies what it needs (texts, advances, first-record format, transform and bounds)
// so that it stays valid after the clip, its children or their movie are gone.
#pragma once

#include <cstdint>

struct DisplayObject;
struct ScriptObject;
struct ScriptRuntime;

// Builds TextSnapshot and its prototype (stored in _global); the class with one reference, or null.
ScriptObject* register_textsnapshot_class(ScriptRuntime* runtime);
// A new snapshot of the clip instance's direct static-text children in depth order (none gives an
// empty snapshot). One reference, or null when out of memory.
ScriptObject* text_snapshot_create(ScriptRuntime* runtime, DisplayObject* clip);
