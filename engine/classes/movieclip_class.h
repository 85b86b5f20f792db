// The MovieClip class as content sees it: the class function, its prototype with the 46 members
// (clip creation, duplication and removal, depths, bounds and coordinate conversion, hit tests,
// the playhead, loading, URLs, dragging, masks and the drawing API) and the two byte counts the
// MovieClipLoader shares. The clip objects themselves are made by the timeline
// (movieclip_object.h); their built-in properties (_x, _alpha ...) are the class hooks' of
// clip_properties.h, not members.
#pragma once

#include <cstdint>

struct BitmapDataObject;
struct DisplayObject;
struct ScriptObject;
struct ScriptRuntime;
struct ScriptString;
struct ScriptValue;

// Builds MovieClip and MovieClip.prototype, stores the prototype in _global (from where the
// timeline gives it to every new clip) and returns the class with one reference, or null.
// `new MovieClip()` makes a plain object with the prototype and no instance: every member does
// nothing on it.
ScriptObject* register_movieclip_class(ScriptRuntime* runtime);

// Bytes of the clip's content loaded so far and in all: those of a pending load into the clip
// when there is one, else the root timeline's movie length (root sprite) or the sprite's tag
// data length. 0 for anything that is not a clip.
int32_t clip_bytes_loaded(ScriptObject* clip);
int32_t clip_bytes_total(ScriptObject* clip);

// attachBitmap: the BitmapData's pixel store becomes a new unnamed child of the clip at the stored
// (already raised) depth, and the store lists it among the instances showing it. The new instance,
// or null when the clip is gone or the bitmap has no pixels.
DisplayObject* movieclip_attach_bitmap(ScriptObject* clip, BitmapDataObject* bitmap, uint32_t depth);

// createTextField: a new text field named `name` (borrowed; may be null) in the clip at the stored
// depth, `width` x `height` pixels at the position values (as _x and _y take them). The field's
// object (no reference: its instance holds it), or null when nothing could be placed.
ScriptObject* movieclip_create_text_field(ScriptObject* clip, ScriptString* name, uint32_t depth, const ScriptValue* x,
                                          const ScriptValue* y, int64_t width, int64_t height);
