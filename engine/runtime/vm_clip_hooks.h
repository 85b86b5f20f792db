// What the timeline, clip and host actions of the interpreter need of the layers above the
// runtime: the playhead of clips, properties by index, duplication and removal, dragging, URL
// requests, device commands, quality, sound and the content's load time. The clip classes fill one
// constant table and the runtime's hooks point at it; every entry may be null, and the action then
// behaves as with no target clip (its operands are still popped).
#pragma once

#include <cstdint>

#include "runtime/script_value.h"

struct ExecContext;
struct ScriptObject;
struct ScriptRuntime;
struct ScriptString;

// The answer of find_frame when no frame matches.
constexpr uint32_t VM_FRAME_NOT_FOUND = 0xFFFF;

struct VmClipHooks {
    // Timeline of a MovieClip object: false for other objects. Frames are 0-based.
    bool (*frame_info)(ScriptObject* clip, uint32_t* current, uint32_t* count, uint32_t* loaded);
    // Goes to the frame (clamped to the last) and stops.
    void (*goto_frame)(ScriptObject* clip, uint32_t frame);
    // play() (only a clip of at least 2 frames plays) and stop().
    void (*play)(ScriptObject* clip);
    void (*stop)(ScriptObject* clip);
    // The 0-based frame a text names (a decimal number is 1-based; labels ignore case), or
    // VM_FRAME_NOT_FOUND; with `labels_only` only labels count.
    uint32_t (*find_frame)(ScriptObject* clip, const char* text, int labels_only);
    // Runs the frame's actions at once without moving the playhead (the Call action).
    void (*call_frame)(ScriptObject* clip, uint32_t frame);
    // Properties by index (GetProperty, SetProperty).
    void (*get_property)(ScriptObject* clip, uint8_t index, ScriptValue* result);
    void (*set_property)(ScriptObject* clip, uint8_t index, const ScriptValue* value);
    // A clip named by a value (a live clip itself, else its text resolved from `clip`); borrowed.
    ScriptObject* (*value_to_clip)(ScriptObject* clip, const ScriptValue* value);
    // The clip and variable part of a "path:variable" text (cut in place); borrowed.
    ScriptObject* (*split_variable)(ScriptObject* clip, char* text, const char** variable, int32_t version);
    // duplicateMovieClip at a depth already raised for script; removeMovieClip.
    void (*duplicate)(ScriptObject* source, ScriptString* name, uint32_t depth);
    void (*remove)(ScriptObject* clip);
    // Drag start (rectangle in pixels, unordered) and end.
    void (*drag_start)(ScriptObject* clip, int lock_center, int constrain, float x1, float y1, float x2, float y2);
    void (*drag_end)(ScriptRuntime* runtime);
    // GetURL and GetURL2 (flags 0x100 for GetURL, the record's flag byte for GetURL2).
    void (*get_url)(ScriptObject* target, uint32_t flags, const char* url, const char* window);
    // The FSCommand2 action: pops the count (which includes the command), the command and its
    // arguments and pushes the answer.
    void (*fscommand2)(ExecContext* x, ScriptObject* target);
    void (*toggle_quality)(ScriptRuntime* runtime);
    void (*stop_sounds)(ScriptRuntime* runtime);
    // Host milliseconds when the current content was loaded.
    uint32_t (*content_load_time)(ScriptRuntime* runtime);
};
