// The frame step: the heartbeat the host drives through px_player_process. In its fixed order it
// runs the pending work (posted input, due timers, the five action queues), blinks the caret,
// drops unloaded streams, advances every clip when the root movie's frame time has come, gives the
// root its load event on the first step, drains the queues again, renders the dirty rectangles
// and reports them to the host. The pieces that live in the layers above (clip stepping, input
// dispatch, rendering, requests) are reached through FrameStepHooks.
#pragma once

#include <cstdint>

#include "runtime/geometry.h"

struct FocusState;
struct InputEvent;
struct ScriptObject;
struct StageContext;
struct lqCore;

// What the frame step needs of the layers above the player core. The table is constant once
// installed; every entry may be null and the step then skips that part.
struct FrameStepHooks {
    // Resets the canvas before the first step (the player API's canvas reset).
    void (*reset_canvas)(lqCore* player);
    // Dispatches the posted input events of a detached list in posting order (each without its
    // own render) and frees them; the list belongs to the hook from then on.
    void (*dispatch_posted_input)(StageContext* stage, InputEvent* list);
    // Steps every live clip of the stage, newest first.
    void (*step_clips)(StageContext* stage);
    // Frees the instances of clips whose removal waited for their unload handlers.
    void (*free_waiting_removals)(StageContext* stage);
    // Caret: whether the focused object is a text field being edited with an empty selection;
    // invalidating an object; the drag-selection step of a pressed text field; the field the host
    // edits (null when none).
    bool (*caret_active)(ScriptObject* focused);
    void (*invalidate)(ScriptObject* object);
    void (*drag_select_step)(StageContext* stage, ScriptObject* focused);
    ScriptObject* (*host_edited_field)(StageContext* stage);
    // Progress callback of the head request, the ripple step, the request service.
    void (*request_progress)(StageContext* stage);
    void (*ripple_step)(StageContext* stage);
    void (*service_requests)(StageContext* stage, int drain);
    // Whether the host can be told about changed pixels at all (a canvas-refresh entry).
    bool (*can_report)(lqCore* player);
    // Renders the stage's dirty rectangles into the canvas; the union of what was drawn (pixels)
    // goes to *report (empty when nothing was drawn).
    void (*render_frame)(StageContext* stage, BoundsRect* report);
    // Reports a changed pixel rectangle to the host.
    void (*report)(lqCore* player, const BoundsRect* rect);
};

// Borrowed; must outlive every player. Null uninstalls;
// once the wiring has sealed the tables, nothing changes them.
void frame_step_set_hooks(const FrameStepHooks* hooks);
const FrameStepHooks* frame_step_hooks();

// One frame step of the stage.
void stage_step(StageContext* stage);
// Posted input, due timers, the queues, then the finished timers freed.
void stage_process_pending(StageContext* stage);
// Drains the five queues (or releases their entries with `discard`) until all are empty, then
// frees the clips whose removal waited.
void stage_run_action_queues(StageContext* stage, int discard);
// Renders the dirty rectangles and reports them to the host.
void stage_render(StageContext* stage);
// Caret blink and drag selection of the focused field.
void focus_tick(FocusState* focus);
