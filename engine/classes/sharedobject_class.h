// SharedObject: script data kept across runs. Each shared object is a key and a data object; the
// data object is stored in the value-store form as one blob of data type 1 through the host's
// keyed data store. Every object getLocal returned stays on the _global list and is saved again
// when the stage closes, unless what it would save is what its last flush handed the host.
#pragma once

#include <stdint.h>

#include "runtime/script_object.h"

struct ScriptRuntime;
struct ScriptString;

struct SharedObjectObject {
    ScriptObject header;
    ScriptObject* data;  // one reference
    ScriptString* key;   // one reference
    ScriptObject* next;  // next on the open list (the list holds the reference)
    // The open objects by key (GlobalObject::shared_object_index): the next of its bucket, and the
    // key's hash, compared before the key's bytes.
    ScriptObject* index_next;
    uint32_t key_hash;
    // The key's text is UTF-8 (it was made under the rules of content of version 6 or later), else
    // device code page text: what the host's store is told is converted by it.
    uint8_t key_utf8;
    // The blob the last flush handed the host (its hash and length), when there was one.
    uint64_t flushed_hash;
    uint32_t flushed_size;
    uint8_t flushed;
    // The last flush was refused for the store's room: the blob's size then, and the player's
    // count of kept saves (lqCore::data_saves_kept) at that moment.
    uint8_t refused_for_room;
    uint32_t refused_size;
    uint32_t refused_at_saves;
    // The members a clear took from the data object and had not let go of all when the player was
    // stopped: held here alone, they go at the next clear or with the object.
    struct MemberTable* letting_go;
};

extern const ClassDescriptor kSharedObjectClass;

ScriptObject* register_sharedobject_class(ScriptRuntime* runtime);

// The stage closes: saves the object's data under its key (an empty blob when there is nothing to
// store), unless that blob is the one its last flush handed the host.
void sharedobject_flush(ScriptObject* shared_object);
