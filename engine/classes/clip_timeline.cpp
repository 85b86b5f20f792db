#include "classes/clip_timeline.h"

#include "classes/movieclip_object.h"
#include "classes/water_ripple_object.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "runtime/action_queue.h"
#include "runtime/heap.h"
#include "runtime/script_object.h"
#include "runtime/work_meter.h"

namespace {

uint16_t frames_of(const MovieClipObject* clip) { return movieclip_frame_count(clip); }

void queue_event(MovieClipObject* clip, StageQueueIndex which, uint32_t event) {
    StageContext* stage = clip->clip.stage;
    if (stage != nullptr) action_queue_push_clip_event(&stage->queues.queues[which], &clip->header, event);
}

}  // namespace

MovieClipObject** clip_list_snapshot(StageContext* stage, uint32_t* count) {
    *count = 0;
    WorkMeter meter(&stage->player->runtime, "clip.list");
    uint32_t n = 0;
    for (MovieClipObject* c = movieclip_object_from(stage->clips); c != nullptr; c = c->next_clip) {
        if (!meter.step()) return nullptr;
        ++n;
    }
    if (n == 0) return nullptr;
    auto* list = static_cast<MovieClipObject**>(heap_alloc(player_heap(stage->player), sizeof(MovieClipObject*) * n));
    if (list == nullptr) return nullptr;
    uint32_t i = 0;
    for (MovieClipObject* c = movieclip_object_from(stage->clips); c != nullptr && i < n; c = c->next_clip) {
        object_retain(&c->header);
        list[i++] = c;
    }
    *count = i;
    return list;
}

void clip_list_release(MovieClipObject** list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) object_release(&list[i]->header);
    heap_free_block(list);
}

void clip_step_frame(MovieClipObject* clip) {
    if (clip == nullptr || clip->clip.display == nullptr) return;
    if (clip->current_frame != 0 || clip->next_frame != 0) {
        queue_event(clip, STAGE_QUEUE_DEFAULT, CLIP_EVENT_ENTER_FRAME);
    } else if (clip->clip.parent != nullptr) {
        // A root clip gets its load event from the frame step, after its first frame.
        queue_event(clip, STAGE_QUEUE_LOAD_EVENT, CLIP_EVENT_LOAD);
    }
    if (clip->playing != 0) {
        const uint16_t frames = frames_of(clip);
        clip->current_frame = clip->next_frame;
        clip->next_frame = static_cast<uint16_t>(clip->current_frame + 1);
        if (frames == 1) clip->playing = 0;
        if (clip->current_frame >= frames) {
            clip->current_frame = 0;
            clip->next_frame = 1;
            display_rewind(clip->clip.display, 0);
        }
        clip_run_frame(clip, clip->current_frame, CLIP_FRAME_PLAY);
        const StageContext* stage = clip->clip.stage;
        if (clip->clip.parent == nullptr && clip->next_frame >= frames && (stage == nullptr || stage->main_loop == 0)) {
            clip->playing = 0;
        }
    }
    if (clip->data_event_pending != 0) {
        clip->data_event_pending = 0;
        queue_event(clip, STAGE_QUEUE_DATA_EVENT, CLIP_EVENT_DATA);
    }
    if (clip->clip.stage != nullptr) water_ripple_emitter_step(clip, clip->clip.stage->player);
}

void clip_goto_frame(MovieClipObject* clip, uint32_t frame, lqCore* player) {
    if (clip == nullptr || clip->sprite == nullptr) return;
    clip->playing = 0;
    const uint16_t frames = frames_of(clip);
    if (frame >= frames) frame = frames - 1u;
    const auto target = static_cast<uint16_t>(frame);
    if (target == clip->current_frame || clip->clip.display == nullptr) return;
    ScriptObject* keep = object_retain(&clip->header);
    uint16_t from = static_cast<uint16_t>(clip->current_frame + 1);
    const bool back = target < clip->current_frame;
    if (back) {
        display_rewind(clip->clip.display, target);
        from = 0;
        clip->current_frame = target;
        clip->next_frame = static_cast<uint16_t>(target + 1);
    }
    // Each frame stepped is a step toward the CPU-time net (its commands are steps of their own).
    // A seek the net stops leaves the clip stopped on a frame whose instances its display holds:
    // going forward, the last frame it stepped whole (the frame it was in keeps the placements
    // made, each whole, which that frame's next run places in place); going back, the target,
    // whose instances the rewind left. The target frame's script does not run.
    WorkMeter meter(&player->runtime, "clip.seek");
    for (uint16_t f = from; f < target; ++f) {
        if (!meter.step()) break;
        clip_run_frame(clip, f, CLIP_FRAME_REBUILD);
        if (player_is_aborted(player)) break;
        if (!back) {
            clip->current_frame = f;
            clip->next_frame = static_cast<uint16_t>(f + 1);
        }
    }
    if (player_is_aborted(player)) {
        object_release(keep);
        return;
    }

    // Clips the replay created get their first frame and their constructor before the target
    // frame runs.
    StageContext* stage = clip->clip.stage;
    if (stage != nullptr) {
        uint32_t count = 0;
        MovieClipObject** list = clip_list_snapshot(stage, &count);
        for (uint32_t i = 0; i < count; ++i) {
            MovieClipObject* c = list[i];
            if (c->clip.display == nullptr || c->current_frame != 0 || c->next_frame != 0) continue;
            clip_step_frame(c);
            if (c->constructed == 0) clip_construct(&c->header, nullptr, 0);
        }
        if (list != nullptr) clip_list_release(list, count);
    }
    clip_run_frame(clip, target, CLIP_FRAME_PLAY);
    clip->current_frame = target;
    clip->next_frame = static_cast<uint16_t>(target + 1);
    object_release(keep);
}

void clip_step_all(StageContext* stage) {
    if (stage == nullptr) return;
    uint32_t count = 0;
    MovieClipObject** list = clip_list_snapshot(stage, &count);
    WorkMeter meter(&stage->player->runtime, "clip.step_all");
    for (uint32_t i = 0; i < count; ++i) {
        if (!meter.step()) break;
        clip_step_frame(list[i]);
    }
    if (list != nullptr) clip_list_release(list, count);
}
