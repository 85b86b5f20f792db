// Target paths: how script names a clip. Slash syntax from the root ("/a/b"), dot syntax from
// version 5 ("a.b", "_root.a"), "_level<n>" for the root of a level, ".." and "_parent" for the
// parent; the split of "path:variable" texts; the slash and dot paths that _target and the
// string form of a clip show; and the runtime hooks (clip_root, clip_parent, resolve_target,
// clip_dot_path) that reach the display list through these rules.
//
// "_level", "_root", "_parent" are recognised only exactly; instance names compare without regard
// to case when the named child's movie is below version 7 and exactly from version 7.
//
// Everything here borrows: resolved clips and instances carry no new reference.
#pragma once

#include <cstdint>

#include "runtime/script_value.h"

struct DisplayObject;
struct EngineHeap;
struct RenderView;
struct ScriptHooks;
struct ScriptObject;
struct ScriptString;
struct lqCore;

// Segments of a path are cut at this many bytes (the rest of a longer segment is not compared).
constexpr uint32_t TARGET_SEGMENT_MAX = 255;

// The content version of the movie that defines the instance's character; -1 when none.
int32_t target_movie_version(const DisplayObject* obj);
// The parent clip: null for a level's root (whose parent is the view's root container) and for
// the container itself.
DisplayObject* target_parent_clip(const DisplayObject* obj);
// _root of an instance: the nearest ancestor (or itself) whose clip has _lockroot set, else the
// topmost clip.
DisplayObject* target_root_clip(DisplayObject* obj);
// The root instance of a level, or null.
DisplayObject* target_level_root(const RenderView* view, uint32_t level);
// The first child whose instance name equals `name` under the child's movie's case rule.
DisplayObject* target_find_child(const DisplayObject* obj, const char* name);

// The instance a path names from `from`, or null. An empty path names `from`.
DisplayObject* target_resolve_display(DisplayObject* from, const char* path);
// Splits `text` at its last ":", else its last "/", else (version 5 on) its last "."; the
// separator becomes a zero byte and *variable points after it. Returns the instance the part
// before it names (an empty part, as in "/x", names `from`), or `from` when there is no
// separator (*variable is then the whole text). A search the CPU-time net ends gives null and a
// null *variable.
DisplayObject* target_split_variable_display(DisplayObject* from, char* text, const char** variable, int32_t version);
// _target (slash form) or the dot path of an instance; a new string, null when memory ran out.
ScriptString* target_path_text(const DisplayObject* obj, bool dot_form, EngineHeap* heap);

// The same rules on clip script objects (through the clip classes' ClipObjectOps).
ScriptObject* target_resolve(ScriptObject* clip, const char* path);
ScriptObject* target_split_variable(ScriptObject* clip, char* text, const char** variable, int32_t version);
// A clip object named by a value: a live clip object itself, else the value's text resolved from
// `clip` (an empty text gives `clip`).
ScriptObject* vm_value_to_clip(ScriptObject* clip, const ScriptValue* value, lqCore* player);

// Fills the runtime hooks for clip targets: clip_is_live, clip_dot_path, clip_parent, clip_root,
// lowest_level_root and resolve_target.
void clip_targets_install_hooks(ScriptHooks* hooks);
