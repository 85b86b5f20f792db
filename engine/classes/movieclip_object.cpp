#include "classes/movieclip_object.h"

#include <cstring>

#include "classes/movieclip_class.h"
#include "classes/sound_class.h"
#include "player/button_tags.h"
#include "player/define_tags.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "render/clip_properties.h"
#include "render/display_list.h"
#include "render/drawing_state.h"
#include "render/stage_view.h"
#include "runtime/action_queue.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_function.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"
#include "runtime/vm.h"
#include "runtime/work_meter.h"

namespace {

// Clip-event bits of the handlers that run at once rather than from a queue.
constexpr uint32_t kImmediateEvents = CLIP_EVENT_LOAD | CLIP_EVENT_ENTER_FRAME | CLIP_EVENT_UNLOAD | CLIP_EVENT_DATA;
constexpr uint32_t kEventInitialize = 0x200;
constexpr uint32_t kEventConstruct = 0x40000;

lqCore* player_of(const ScriptObject* o) { return static_cast<lqCore*>(o->runtime->player); }

ActionQueue* stage_queue(MovieClipObject* clip, StageQueueIndex which) {
    StageContext* stage = clip->clip.stage;
    return stage != nullptr ? &stage->queues.queues[which] : nullptr;
}

// Runs a block at once in a fresh context whose local "this" is the clip. False when no context
// could be made (the block is then skipped).
bool run_block_now(ScriptObject* clip, const uint8_t* code, uint32_t length) {
    // Immediate runs nest (a frame's actions may Call that very frame): they count as script
    // calls, so content cannot exhaust the native stack.
    ScriptCallDepth depth(clip->runtime);
    if (!depth.enter()) return true;
    ExecContextScope x(clip->runtime);
    if (!x.ok()) return false;
    member_set_object(x.get()->locals, "this", clip);
    CodeBlock block{code, length};
    vm_run_actions(&block, clip, x.get(), nullptr, clip->runtime);
    return true;
}

bool is_function(const ScriptValue* v) { return v->tag == VALUE_OBJECT && v->object->call != nullptr; }

// A timeline holds at least one frame: the frame array always has an entry 0, and content that
// declares no frames still shows that one.
uint16_t frames_of(const SpriteDefinition* sprite) {
    return sprite == nullptr ? 0 : (sprite->frame_count == 0 ? uint16_t{1} : sprite->frame_count);
}

// A clip is on its stage's list exactly while it knows the stage.
void unlink_from_stage(MovieClipObject* clip) {
    StageContext* stage = clip->clip.stage;
    if (stage == nullptr) return;
    MovieClipObject* before = clip->prev_clip;
    MovieClipObject* after = clip->next_clip;
    if (before != nullptr)
        before->next_clip = after;
    else if (stage->clips == &clip->header)
        stage->clips = after != nullptr ? &after->header : nullptr;
    if (after != nullptr) after->prev_clip = before;
    clip->next_clip = nullptr;
    clip->prev_clip = nullptr;
    clip->clip.stage = nullptr;
}

// PlaceObject3 with cacheAsBitmap: the instance asks for a bitmap cache and joins the view's list.
void apply_cache_as_bitmap(DisplayObject* obj, const PlaceCommand* command) {
    obj->cache_wanted = command->cache_as_bitmap;
    RenderView* view = obj->view;
    if (obj->cache_wanted == 0 || obj->cache_listed != 0 || view == nullptr) return;
    obj->next_cached = view->cache_list;
    view->cache_list = obj;
    obj->cache_listed = 1;
}

}  // namespace

const ClassDescriptor kMovieClipObjectClass{
    sizeof(MovieClipObject), movieclip_object_destroy,    clip_class_get, clip_class_set, clip_class_enumerate,
    movieclip_object_mark,   movieclip_object_break_links};

MovieClipObject* movieclip_object_from(ScriptObject* o) {
    return o != nullptr && o->cls == &kMovieClipObjectClass ? reinterpret_cast<MovieClipObject*>(o) : nullptr;
}

const MovieClipObject* movieclip_object_from(const ScriptObject* o) {
    return o != nullptr && o->cls == &kMovieClipObjectClass ? reinterpret_cast<const MovieClipObject*>(o) : nullptr;
}

ScriptObject* movieclip_object_create(DisplayObject* obj, lqCore* player) {
    if (obj == nullptr || player == nullptr || obj->character == nullptr || obj->character->type != CHARACTER_SPRITE) {
        return nullptr;
    }
    auto* sprite = reinterpret_cast<SpriteDefinition*>(obj->character);
    ScriptObject* o = clip_object_create(obj, &kMovieClipObjectClass, sprite->clip_class, player);
    if (o == nullptr) return nullptr;
    if (sprite->clip_class == nullptr) {
        // No class recorded for the sprite (the MovieClip class came later): the clip still gets
        // MovieClip.prototype when the global object has one.
        object_set_proto(o, global_prototype(&player->runtime, GLOBAL_PROTO_MOVIECLIP));
    }
    auto* clip = reinterpret_cast<MovieClipObject*>(o);
    clip->clip.pointer_handler = movieclip_set_button_state;
    clip->playing = 1;
    clip->sprite = sprite;
    sprite_read_body(sprite, player);
    clip->ripple.amplitude = 5;
    clip->ripple.period = 1;
    clip->ripple.radius = 2;
    clip->ripple.countdown = 1;
    // DefineScalingGrid of the sprite: every instance starts with its nine-slice grid.
    if (sprite->has_grid != 0) display_set_scale9_grid(obj, &sprite->grid);
    StageContext* stage = player->stage;
    clip->clip.stage = stage;
    if (stage != nullptr) {
        clip->next_clip = movieclip_object_from(stage->clips);
        if (clip->next_clip != nullptr) clip->next_clip->prev_clip = clip;
        stage->clips = o;
    }
    return o;
}

void movieclip_object_destroy(ScriptObject* o) {
    auto* clip = reinterpret_cast<MovieClipObject*>(o);
    clip_state_clear(&clip->clip.state);
    object_release(clip->pending_loader);
    clip->pending_loader = nullptr;
    // Normally the clip left the list when its instance went; an object whose instance was never
    // freed leaves it here.
    unlink_from_stage(clip);
}

// An unreachable clip object lets go of its hitArea and of the loader it waits for; it stays on
// the clip list until its destruction.
void movieclip_object_break_links(ScriptObject* o) {
    auto* clip = reinterpret_cast<MovieClipObject*>(o);
    clip_state_clear(&clip->clip.state);
    ScriptObject* loader = clip->pending_loader;
    clip->pending_loader = nullptr;
    object_release(loader);
}

void movieclip_object_mark(ScriptObject* o) {
    auto* clip = reinterpret_cast<MovieClipObject*>(o);
    if (clip->clip.state.hit_area.tag == VALUE_OBJECT) gc_mark(clip->clip.state.hit_area.object);
    if (clip->pending_loader != nullptr) gc_mark(clip->pending_loader);
}

void movieclip_forget_instance(ScriptObject* o) {
    MovieClipObject* clip = movieclip_object_from(o);
    if (clip == nullptr) return;
    clip->clip.display = nullptr;
    // The parent goes with (or before) the instance, and a script may keep this object longer:
    // the borrowed link must not outlive it.
    clip->clip.parent = nullptr;
    // The stage may go before a script that still holds the object lets it go: an object
    // without instance leaves the clip list now, not at its destruction.
    unlink_from_stage(clip);
    member_table_clear(o->members);
}

void clip_run_frame(MovieClipObject* clip, uint16_t frame, int mode) {
    if (clip == nullptr || clip->sprite == nullptr || clip->clip.display == nullptr) return;
    SpriteDefinition* sprite = clip->sprite;
    if (sprite->frames == nullptr || frame > sprite->frame_count) return;
    lqCore* player = player_of(&clip->header);
    // The clip must stay alive while its own frame's script runs (a block may remove it).
    ScriptObject* keep = object_retain(&clip->header);
    // Each command is a step toward the CPU-time net: a stop falls between two commands, each
    // placement or removal made whole or not at all.
    WorkMeter meter(&player->runtime, "clip.frame_commands");
    for (FrameCommand* c = sprite->frames[frame].first; c != nullptr; c = c->next) {
        if (!meter.step() || clip->clip.display == nullptr) break;
        if (mode == CLIP_FRAME_ACTIONS && c->kind != FRAME_COMMAND_ACTION) continue;
        switch (c->kind) {
            case FRAME_COMMAND_PLACE:
            case FRAME_COMMAND_PLACE2:
            case FRAME_COMMAND_PLACE3: {
                const auto* place = reinterpret_cast<const PlaceCommand*>(c);
                DisplayObject* placed =
                    display_place(clip->clip.display, frame, place, mode == CLIP_FRAME_PLAY ? 1 : 0, nullptr, player);
                const bool cache = (place->flags & PLACE_CACHE_AS_BITMAP) != 0;
                if (c->kind == FRAME_COMMAND_PLACE3 && placed != nullptr && cache) apply_cache_as_bitmap(placed, place);
                break;
            }
            case FRAME_COMMAND_REMOVE:
            case FRAME_COMMAND_REMOVE2:
                display_remove(clip->clip.display, frame, reinterpret_cast<const RemoveCommand*>(c)->depth, nullptr);
                break;
            case FRAME_COMMAND_ACTION: {
                const auto* action = reinterpret_cast<const ActionCommand*>(c);
                if (mode == CLIP_FRAME_ACTIONS) {
                    // Also a block that is running already (a frame that Calls itself, another
                    // instance's copy of the same frame): the nesting limit of run_block_now ends
                    // a frame that Calls itself without end.
                    run_block_now(&clip->header, action->actions, action->length);
                } else if (mode == CLIP_FRAME_PLAY) {
                    ActionQueue* q = stage_queue(clip, STAGE_QUEUE_DEFAULT);
                    if (q != nullptr) action_queue_push_block(q, &clip->header, action->actions, action->length);
                }
                break;
            }
            case FRAME_COMMAND_VIBRATE:
                if (player->callbacks.start_vibration != nullptr) {
                    const auto* v = reinterpret_cast<const VibrateCommand*>(c);
                    player->callbacks.start_vibration(player, static_cast<int32_t>(v->level),
                                                      static_cast<int32_t>(v->duration));
                }
                break;
            case FRAME_COMMAND_VIBRATE_STOP:
                if (player->callbacks.stop_vibration != nullptr) player->callbacks.stop_vibration(player);
                break;
            case FRAME_COMMAND_START_SOUND:
                if (mode == CLIP_FRAME_PLAY) {
                    const auto* start = reinterpret_cast<const StartSoundCommand*>(c);
                    if ((start->sync_flags & SOUND_SYNC_STOP) != 0) {
                        sound_stop_character(player, start->sound);
                    } else {
                        sound_play(player, start->sound, start->loop_high, start->loop_count);
                    }
                }
                break;
            default:
                break;
        }
    }
    object_release(keep);
}

bool clip_event_dispatch(ScriptObject* o, uint32_t event, uint32_t key_code) {
    MovieClipObject* clip = movieclip_object_from(o);
    if (clip == nullptr || clip->sprite == nullptr || clip->sprite->header.owner == nullptr) return false;
    RuntimeContext* context = o->runtime->context;
    const VersionSelection selection = version_profile_select(context, clip->sprite->header.owner->version);
    ScriptObject* keep = object_retain(o);
    bool matched = false;
    for (ClipActionRecord* r = clip->clip_actions; r != nullptr; r = r->next) {
        if ((r->events & event) == 0) continue;
        if (event == CLIP_ACTION_KEY_PRESS) {
            if (r->key_code != key_code) continue;
            matched = true;
            ActionQueue* q = stage_queue(clip, STAGE_QUEUE_DEFAULT);
            if (q != nullptr) action_queue_push_block(q, o, r->actions, r->length);
            continue;
        }
        matched = true;
        if ((event & kImmediateEvents) != 0) {
            run_block_now(o, r->actions, r->length);
        } else {
            const StageQueueIndex which = event == kEventInitialize  ? STAGE_QUEUE_INIT_ACTION
                                          : event == kEventConstruct ? STAGE_QUEUE_CONSTRUCT
                                                                     : STAGE_QUEUE_DEFAULT;
            ActionQueue* q = stage_queue(clip, which);
            if (q != nullptr) action_queue_push_block(q, o, r->actions, r->length);
        }
    }
    if (event == CLIP_EVENT_UNLOAD) {
        ExecContextScope x(o->runtime);
        if (x.ok()) {
            ValueGuard fn;
            object_get_member(o, o, "onUnload", fn.get(), nullptr);
            if (is_function(fn.get())) {
                ValueGuard result;
                function_call(fn->object, o, 0, result.get(), x.get(), 0);
            }
        }
    }
    object_release(keep);
    version_profile_select(context, selection.previous_version);
    return matched;
}

ScriptObject* clip_duplicate(MovieClipObject* source, ScriptString* name, uint32_t depth, ScriptObject* init,
                             lqCore* player) {
    if (source == nullptr || source->sprite == nullptr || source->sprite->header.id == 0) return nullptr;
    if (depth > CLIP_DEPTH_MAX) return nullptr;
    DisplayObject* src = source->clip.display;
    if (src == nullptr || src->parent == nullptr) return nullptr;
    PlaceCommand command{};
    command.header.kind = FRAME_COMMAND_PLACE2;
    command.flags = PLACE_HAS_CHARACTER | PLACE_HAS_MATRIX | PLACE_HAS_CXFORM | PLACE_HAS_NAME | PLACE_CONSTRUCT_NOW;
    if (source->clip_actions != nullptr) command.flags |= PLACE_HAS_CLIP_ACTIONS;
    command.character = &source->sprite->header;
    command.depth = depth;
    command.matrix = src->matrix;
    command.cxform = src->cxform;
    command.name = name;
    command.clip_actions = source->clip_actions;
    DisplayObject* copy = display_place(src->parent, DISPLAY_FRAME_SCRIPT, &command, 1, init, player);
    if (copy == nullptr) return nullptr;
    // The copy shows the source's drawing-API graphics with its grid and scroll rectangle. A copy
    // of them the CPU-time net stopped leaves no clip that shows less: the duplicate goes again.
    if (!drawing_state_copy(src, copy) && player != nullptr && player_is_aborted(player)) {
        display_drop(copy);
        return nullptr;
    }
    return copy->script_object;
}

uint16_t movieclip_frame_count(const MovieClipObject* clip) { return clip != nullptr ? frames_of(clip->sprite) : 0; }

uint16_t movieclip_frames_loaded(const MovieClipObject* clip) {
    if (clip == nullptr || clip->sprite == nullptr) return 0;
    // The whole movie is in memory: the frames its tags showed, which content may declare fewer
    // or more of than it shows.
    const uint16_t frames = frames_of(clip->sprite);
    return clip->sprite->frames_loaded < frames ? clip->sprite->frames_loaded : frames;
}

void movieclip_play(MovieClipObject* clip) {
    if (clip != nullptr && frames_of(clip->sprite) > 1) clip->playing = 1;
}

void movieclip_stop(MovieClipObject* clip) {
    if (clip != nullptr) clip->playing = 0;
}

void movieclip_goto_value(MovieClipObject* clip, const ScriptValue* frame, int play, lqCore* player) {
    if (clip == nullptr || frame == nullptr || clip->sprite == nullptr) return;
    if (frame->tag == VALUE_STRING) {
        const uint16_t found = frame_find(clip->sprite, string_bytes(frame->string), 0);
        if (found != FRAME_NOT_FOUND) clip_goto_frame(clip, found, player);
    } else {
        // The 16-bit frame - 1: frame 0 becomes 0xFFFF, which the goto clamps to the last frame.
        const int32_t n = value_to_int(frame, &player->context);
        clip_goto_frame(clip, static_cast<uint16_t>(static_cast<uint32_t>(n) - 1u), player);
    }
    if (play != 0) {
        movieclip_play(clip);
    } else {
        clip->playing = 0;
    }
}

void movieclip_next_frame(MovieClipObject* clip, lqCore* player) {
    if (clip == nullptr) return;
    if (uint32_t{clip->current_frame} + 1 < frames_of(clip->sprite)) {
        clip_goto_frame(clip, uint32_t{clip->current_frame} + 1, player);
    } else {
        clip->playing = 0;
    }
}

void movieclip_prev_frame(MovieClipObject* clip, lqCore* player) {
    if (clip == nullptr) return;
    if (clip->current_frame > 0) {
        clip_goto_frame(clip, uint32_t{clip->current_frame} - 1, player);
    } else {
        clip->playing = 0;
    }
}

bool movieclip_remove(ScriptObject* clip) {
    const ClipObjectPart* part = clip_object_part(clip);
    if (part == nullptr || part->parent == nullptr) return false;
    DisplayObject* obj = part->display;
    if (obj == nullptr || obj->parent == nullptr || obj->depth < CLIP_SCRIPT_DEPTH_BASE) return false;
    return display_remove(obj->parent, DISPLAY_FRAME_SCRIPT, obj->depth, obj) != 0;
}

void movieclip_set_button_state(ScriptObject* o, uint32_t state) {
    MovieClipObject* clip = movieclip_object_from(o);
    if (clip == nullptr || clip->clip.pointer_state == state) return;
    ScriptObject* keep = object_retain(o);
    uint32_t condition = 0;
    uint32_t event = 0;
    const char* handler =
        button_state_event(clip->clip.pointer_state, state, clip->clip.state.track_as_menu != 0, &condition, &event);
    if (handler != nullptr) {
        clip_event_dispatch(o, event, CLIP_EVENT_NO_KEY);
        ValueGuard fn;
        object_get_member(o, o, handler, fn.get(), nullptr);
        ActionQueue* q = stage_queue(clip, STAGE_QUEUE_DEFAULT);
        if (is_function(fn.get()) && q != nullptr) action_queue_push_call(q, o, fn->object);
    }
    const char* label = state == CLIP_POINTER_IDLE                                      ? "_up"
                        : (state == CLIP_POINTER_OVER || state == CLIP_POINTER_OUTSIDE) ? "_over"
                        : state == CLIP_POINTER_DOWN                                    ? "_down"
                                                                                        : nullptr;
    if (label != nullptr && clip->sprite != nullptr) {
        const uint16_t frame = frame_find(clip->sprite, label, 1);
        if (frame != FRAME_NOT_FOUND) clip_goto_frame(clip, frame, player_of(o));
    }
    clip->clip.pointer_state = state;
    object_release(keep);
}
