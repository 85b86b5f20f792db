// The script object of a sprite instance (the root timeline of a movie, every placed, attached or
// duplicated movie clip): the clip as content sees it and its timeline state. Its creation parses
// the sprite's tags on the first instance; clip_run_frame executes one frame's commands;
// clip_event_dispatch runs or queues the clip's onClipEvent handlers; clip_duplicate makes the
// copy of duplicateMovieClip. The playhead moves through clip_timeline.h.
//
// Ownership: the instance holds the one reference that keeps the object; the object borrows its
// display object, parent clip, stage and sprite definition, and owns its drop-target string, its
// hitArea value and its pending MovieClipLoader reference. Every live clip object is on its
// stage's clip list (newest first) from creation until destruction.
#pragma once

#include <cstdint>

#include "classes/clip_object.h"
#include "classes/clip_timeline.h"
#include "runtime/script_object.h"
#include "runtime/script_value.h"

struct ClipActionRecord;
struct DisplayObject;
struct ScriptString;
struct SpriteDefinition;
struct UrlRequest;
struct lqCore;

// Modes of clip_run_frame.
enum ClipFrameMode : int {
    CLIP_FRAME_REBUILD = 0,  // placements and removals only: no actions, no sounds
    CLIP_FRAME_PLAY = 1,     // everything; DoAction blocks go to the default queue
    CLIP_FRAME_ACTIONS = 2,  // DoAction blocks only, run at once (the Call action)
};

// The clip's water-ripple source; the ripple itself is the renderer's.
struct ClipRippleEmitter {
    uint32_t apply_once;
    uint32_t begun;
    int32_t amplitude;  // 5 at creation
    int32_t period;     // frames between disturbances; 1 at creation
    int32_t radius;     // 2 at creation
    int32_t countdown;  // 1 at creation
    uint32_t shape;     // 0 circle, 1 rectangle
    int32_t shape_width;
    int32_t shape_height;
};

struct MovieClipObject {
    ScriptObject header;
    ClipObjectPart clip;
    uint8_t losing_focus_disabled;
    SpriteDefinition* sprite;      // the timeline (borrowed from the dictionary)
    ScriptObject* pending_loader;  // MovieClipLoader told "onLoadInit" at the next load event; one reference
    UrlRequest* pending_request;   // load into this clip in progress (borrowed; the request list owns it)
    uint16_t current_frame;        // 0-based; 0 and 0 until the first step
    uint16_t next_frame;
    uint8_t playing;                 // 1 at creation
    uint8_t removal_waiting;         // removed, waiting for its unload handlers to run
    uint8_t data_event_pending;      // queue a data event at the next step
    uint8_t constructed;             // the class constructor ran (or was queued)
    ClipActionRecord* clip_actions;  // the placement's onClipEvent handlers (borrowed from its command)
    ClipRippleEmitter ripple;
    MovieClipObject* next_clip;  // next (older) clip on the stage's clip list
    MovieClipObject* prev_clip;  // previous (newer) one, so that a clip leaves the list at once
};

// The descriptor of MovieClip objects: destroy and mark hooks here, property access through the
// clip property hooks. The classes' wiring records it as the runtime's MovieClip class.
extern const ClassDescriptor kMovieClipObjectClass;

// The clip object, or null when `o` is not a MovieClip object.
MovieClipObject* movieclip_object_from(ScriptObject* o);
const MovieClipObject* movieclip_object_from(const ScriptObject* o);

// A new clip object for a sprite instance (its character is the sprite definition), linked at the
// head of the stage's clip list; the sprite's tags are read on its first instance. One reference,
// or null. The caller links the instance to it.
ScriptObject* movieclip_object_create(DisplayObject* obj, lqCore* player);
// Class hooks.
void movieclip_object_destroy(ScriptObject* o);
void movieclip_object_mark(ScriptObject* o);
void movieclip_object_break_links(ScriptObject* o);
// The instance is being freed: the object forgets it, leaves the stage's clip list and loses its
// members.
void movieclip_forget_instance(ScriptObject* o);

// Runs the commands of `frame` (0-based, below the frame count) in the given ClipFrameMode.
void clip_run_frame(MovieClipObject* clip, uint16_t frame, int mode);

// Runs (load, enterFrame, unload, data) or queues (the rest) the clip's onClipEvent handlers for
// `event`; for unload it then calls the clip's onUnload at once. `key_code` matters only for
// keyPress (CLIP_EVENT_NO_KEY otherwise). True when a handler record matched.
bool clip_event_dispatch(ScriptObject* clip, uint32_t event, uint32_t key_code);

// duplicateMovieClip: a copy of `source` in its parent at `depth` (already raised for script depths)
// named `name`, with the same clip actions and drawing-API content, `init`'s members copied in.
// The copy's script object (borrowed: its instance holds it), or null; null too for a depth beyond
// CLIP_DEPTH_MAX.
ScriptObject* clip_duplicate(MovieClipObject* source, ScriptString* name, uint32_t depth, ScriptObject* init,
                             lqCore* player);

// Timeline queries; 0 for a clip without sprite.
uint16_t movieclip_frame_count(const MovieClipObject* clip);
uint16_t movieclip_frames_loaded(const MovieClipObject* clip);

// play(): playing only for a sprite of at least 2 frames. stop(): never playing.
void movieclip_play(MovieClipObject* clip);
void movieclip_stop(MovieClipObject* clip);
// gotoAndPlay / gotoAndStop with a script value: a number is a 1-based frame (its 16-bit
// frame - 1, so 0 clamps to the last frame), a string goes through frame_find and a frame the
// sprite lacks moves nothing. Afterwards the clip plays (`play` set and at least 2 frames) or
// stays stopped.
void movieclip_goto_value(MovieClipObject* clip, const ScriptValue* frame, int play, lqCore* player);
// nextFrame / prevFrame: a move to the neighbouring frame, or only a stop at the end.
void movieclip_next_frame(MovieClipObject* clip, lqCore* player);
void movieclip_prev_frame(MovieClipObject* clip, lqCore* player);
// removeMovieClip and RemoveSprite: only a MovieClip, Button or TextField object with a parent clip
// at a script depth (stored depth 16384 or more). True when it was removed or its removal waits
// for its unload handlers.
bool movieclip_remove(ScriptObject* clip);

// Pointer-state handler of clips used as buttons: the transition's handlers, then the "_up",
// "_over" or "_down" frame.
void movieclip_set_button_state(ScriptObject* clip, uint32_t state);
