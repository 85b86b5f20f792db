// What pointer and key events do to content: clip events and Mouse and Key listeners, pointer
// states of buttons and clips used as buttons, the key focus with its rectangle and notifications,
// keyboard navigation and dragging. The player's input entry (player/input_dispatch.h) reaches
// this through the hooks stage_input_hooks() gives; the wiring installs them.
#pragma once

#include <cstdint>

#include "player/stage_context.h"
#include "runtime/action_queue.h"
#include "runtime/geometry.h"

struct RenderView;

struct DisplayObject;
struct InputDispatchHooks;
struct SelectionObjectHooks;
struct ScriptObject;
struct StageContext;
struct lqCore;

// Directions of focus_find_nearest.
enum FocusDirection : int {
    FOCUS_UP = 1,
    FOCUS_DOWN = 2,
    FOCUS_LEFT = 3,
    FOCUS_RIGHT = 4,
};

// Levels of the focus walk's stack; the root container is level 1.
constexpr int32_t FOCUS_WALK_LEVELS = 32;

inline RenderView* stage_view(StageContext* stage) { return static_cast<RenderView*>(stage->render_view); }
inline ActionQueue* stage_default_queue(StageContext* stage) { return &stage->queues.queues[STAGE_QUEUE_DEFAULT]; }

const InputDispatchHooks* stage_input_hooks();
// The focus operations behind the Selection object.
const SelectionObjectHooks* stage_selection_hooks();

// Clip events of every clip on the stage's clip list that carries `bit` (handlers queued), then,
// with `method`, a queued call of each clip's method of that name.
void stage_broadcast_clip_event(StageContext* stage, const char* method, uint32_t bit);

// Pointer target and pointer states after a pointer event; `moving` for moves.
void pointer_update(StageContext* stage, int moving);

// Gives a clip, button or text-field object a new pointer state through its handler.
void pointer_state_set(ScriptObject* object, uint32_t state);

// Moves the key focus to `object` (null removes it); `show` asks for the focus rectangle.
void stage_set_focus(StageContext* stage, ScriptObject* object, int show);

// Walks the focus candidates below the root container in pre-order; the callback's nonzero
// result stops the walk (1). 0 after the last candidate, or when the tree is nested deeper than
// FOCUS_WALK_LEVELS (the player is aborted then).
using FocusCandidateVisit = int (*)(DisplayObject* candidate, void* context, lqCore* player);
int focus_walk_candidates(StageContext* stage, FocusCandidateVisit visit, void* context);

// The nearest candidate from the focus in a FocusDirection, or null.
DisplayObject* focus_find_nearest(StageContext* stage, DisplayObject* focus, int direction);

// Key down and key up of the input entry; 0 when a navigation key found nothing.
int stage_key_event(StageContext* stage, uint32_t type, int32_t key);

// startDrag: pixels, unordered, with `constrained`; the clip follows the pointer from now on.
void drag_start(StageContext* stage, ScriptObject* clip, int lock_center, int constrained, double left, double right,
                double top, double bottom);
// Moves the dragged clip to the pointer.
void drag_update(StageContext* stage);
// stopDrag: the dragged clip's _droptarget becomes the path of what lies under the pointer.
void drag_stop(StageContext* stage);

// The instance has gone: the pointer target, the focus and the drag forget it.
void stage_input_forget(StageContext* stage, DisplayObject* obj, ScriptObject* object);
