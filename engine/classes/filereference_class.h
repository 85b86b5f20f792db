// FileReference and FileReferenceList: file transfers without a file dialog. browse takes the
// names from the content, upload posts the named file as a multipart form, download reads a URL
// and stores its data under a bare name in the host's folder. Both classes are reached through
// the flash.net package, whose routine calls the registrations below.
#pragma once

#include <cstdint>

#include "runtime/script_object.h"

struct ScriptRuntime;
struct ScriptString;

struct FileListenerIndex;

// Listener slots that double when full; a free slot holds null. One reference per listener.
struct FileListeners {
    ScriptObject** slots;
    uint32_t capacity;
    uint32_t count;       // slots in use up to here (free slots may lie below it)
    uint32_t holes;       // free slots below `count`
    uint32_t first_free;  // no free slot lies below this one
    // Each listener's first slot and how many slots hold it, so that a removal goes straight to
    // its slot however many free slots lie before it; a heap block, or null (then searched).
    FileListenerIndex* index;
};

struct FileReferenceObject {
    ScriptObject header;
    FileListeners listeners;
    ScriptString* name;  // one reference, or null
    uint32_t size;
};

struct FileReferenceListObject {
    ScriptObject header;
    ScriptObject* file_list;  // one reference: an Array
    FileListeners listeners;
};

extern const ClassDescriptor kFileReferenceClass;
extern const ClassDescriptor kFileReferenceListClass;

ScriptObject* register_filereference_class(ScriptRuntime* runtime);
ScriptObject* register_filereferencelist_class(ScriptRuntime* runtime);

// True when `name` may be written by a download: a bare file name (no folder, drive or "..").
bool filereference_name_is_bare(const char* name);
