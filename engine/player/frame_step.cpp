#include "player/frame_step.h"

#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "runtime/action_queue.h"
#include "runtime/global_timers.h"
#include "runtime/script_object.h"
#include "runtime/process_tables.h"

namespace {

// Set once at start-up by the wiring of the layers above; read by every player.
const FrameStepHooks* g_hooks = nullptr;

const FrameStepHooks kNoHooks{};

const FrameStepHooks& hooks() { return g_hooks != nullptr ? *g_hooks : kNoHooks; }

MovieStream* root_movie(StageContext* stage) {
    MovieStream* s = stage->streams;
    return s != nullptr && s->kind == STREAM_KIND_MOVIE ? s : nullptr;
}

}  // namespace

void frame_step_set_hooks(const FrameStepHooks* h) {
    if (!process_tables_sealed()) g_hooks = h;
}
const FrameStepHooks* frame_step_hooks() { return g_hooks; }

void stage_process_pending(StageContext* stage) {
    if (stage == nullptr) return;
    const FrameStepHooks& h = hooks();
    // Events posted while these run wait for the next pass. Without a dispatcher the list stays
    // on the stage untouched.
    if (stage->posted_input != nullptr && h.dispatch_posted_input != nullptr) {
        InputEvent* posted = stage->posted_input;
        stage->posted_input = nullptr;
        h.dispatch_posted_input(stage, posted);
    }
    global_timers_fire(&stage->player->runtime);
    stage_run_action_queues(stage, 0);
    global_timers_sweep(&stage->timers);
}

void stage_run_action_queues(StageContext* stage, int discard) {
    if (stage == nullptr) return;
    stage_queues_drain(&stage->queues, discard);
    if (stage->removal_pending != 0) {
        const FrameStepHooks& h = hooks();
        if (h.free_waiting_removals != nullptr) h.free_waiting_removals(stage);
        stage->removal_pending = 0;
    }
}

void focus_tick(FocusState* focus) {
    if (focus == nullptr || focus->stage == nullptr || focus->focused == nullptr) return;
    const FrameStepHooks& h = hooks();
    ScriptObject* focused = focus->focused;
    if (h.caret_active != nullptr && h.caret_active(focused)) {
        const uint8_t period = focus->caret_blink_period;
        focus->caret_blink_count = static_cast<uint8_t>(focus->caret_blink_count + 1);
        if (focus->caret_blink_count >= 2 * period) focus->caret_blink_count = 0;
        if ((focus->caret_blink_count == 0 || focus->caret_blink_count == period) && h.invalidate != nullptr) {
            h.invalidate(focused);
        }
    }
    if (h.drag_select_step != nullptr) h.drag_select_step(focus->stage, focused);
    if (h.host_edited_field != nullptr && h.invalidate != nullptr) {
        ScriptObject* edited = h.host_edited_field(focus->stage);
        if (edited != nullptr) h.invalidate(edited);
    }
}

void stage_render(StageContext* stage) {
    if (stage == nullptr) return;
    const FrameStepHooks& h = hooks();
    lqCore* player = stage->player;
    if (h.can_report == nullptr || !h.can_report(player)) return;
    if (stage->collection_requested != 0) {
        stage->collection_requested = 0;
        stage_collect_garbage(stage);
    }
    stage_drop_unloaded_streams(stage);
    // A player stopped by a limit (or out of memory) draws nothing more while it stays stopped:
    // the host is never shown a frame whose render or script the stop cut short.
    if ((player->render_flags & PLAYER_RENDER_NOTHING) != 0 || h.render_frame == nullptr || player_is_aborted(player))
        return;
    // The render is part of the host call that drives it (a frame step, an event, a redraw), so
    // its loops see that call's CPU-time net; a render outside any is a host call of its own.
    script_runtime_begin_host_call(&player->runtime);
    BoundsRect report = kRectEmpty;
    h.render_frame(stage, &report);
    script_runtime_end_host_call(&player->runtime);
    stage->canvas_invalidated = 0;
    if (!rect_is_empty(report) && h.report != nullptr && !player_is_aborted(player)) h.report(player, &report);
}

void stage_step(StageContext* stage) {
    if (stage == nullptr) return;
    lqCore* player = stage->player;
    const FrameStepHooks& h = hooks();
    // One host call: all the step's script work shares its bound.
    script_runtime_begin_host_call(&player->runtime);
    const bool first = stage->first_step_pending != 0;
    stage->first_step_pending = 0;
    if (first && h.reset_canvas != nullptr) h.reset_canvas(player);

    stage_process_pending(stage);
    focus_tick(&stage->focus);
    stage_drop_unloaded_streams(stage);

    MovieStream* root = root_movie(stage);
    if (root != nullptr) {
        const uint32_t now = player_time_ms(player);
        // Signed distance: a frame time a little ahead of a clock that wrapped is still ahead.
        if (static_cast<int32_t>(now - root->next_frame_time) >= 0) {
            if (h.step_clips != nullptr) h.step_clips(stage);
            root->next_frame_time += root->frame_interval;
        }
        // The root's load event follows its first frame: clip stepping queues load events only
        // for clips with a parent.
        if (first && root->root_script != nullptr) {
            action_queue_push_clip_event(&stage->queues.queues[STAGE_QUEUE_LOAD_EVENT], root->root_script,
                                         CLIP_EVENT_LOAD);
        }
    }
    if (h.request_progress != nullptr) h.request_progress(stage);
    stage_run_action_queues(stage, 0);
    if (player->ripple_active != 0 && h.ripple_step != nullptr) h.ripple_step(stage);
    stage_render(stage);
    if (h.service_requests != nullptr) h.service_requests(stage, 1);
    script_runtime_end_host_call(&player->runtime);
}
