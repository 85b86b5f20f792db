/*
 * Connects the clip classes to the display list, frame step, VM, content loader and Transform
 * class through constant tables of function pointers. Most entries are small adapters that turn a
 * ScriptObject into its clip part or MovieClip and forward the call.
 * clip_wiring_install_process_tables hands the tables to their modules, and
 * clip_wiring_install_player sets the builtin classes so Button objects are recognised as clips.
 * Unloading spans several calls: display_queue_unload marks a clip queued and queues its unload
 * event, display_unload_state reports that mark, and free_waiting_removals later marks it due and
 * removes it from its parent.
 */
#include "classes/clip_wiring.h"

#include <cstring>

#include "player/host_command_shims.h"
#include "player/host_shims.h"
#include "classes/button_class.h"
#include "classes/button_object.h"
#include "classes/clip_loads.h"
#include "classes/clip_object.h"
#include "classes/selection_object.h"
#include "classes/stage_input.h"
#include "player/input_dispatch.h"
#include "classes/clip_timeline.h"
#include "classes/fscommand.h"
#include "classes/fscommand2.h"
#include "classes/water_ripple_object.h"
#include "classes/movieclip_object.h"
#include "classes/textfield_object.h"
#include "classes/transform_class.h"
#include "player/button_tags.h"
#include "player/define_tags.h"
#include "player/dictionary.h"
#include "player/frame_step.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "player/url_request.h"
#include "render/clip_properties.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "render/target_path.h"
#include "runtime/action_queue.h"
#include "runtime/global_object.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/vm_clip_hooks.h"

namespace {

// Casts the runtime's player pointer; callers pass an object whose runtime is set.
lqCore* player_of(const ScriptObject* o) { return static_cast<lqCore*>(o->runtime->player); }

RenderView* view_of(const StageContext* stage) {
    return stage != nullptr ? static_cast<RenderView*>(stage->render_view) : nullptr;
}

// removal_waiting values: the unload handlers are queued; they ran and the instance goes now.
constexpr uint8_t kRemovalQueued = 1;
// display_unload_state answers 0 for this value, so the removal that free_waiting_removals starts
// goes ahead without queueing the unload event again.
constexpr uint8_t kRemovalDue = 2;

// --- Display list ---------------------------------------------------------------------------

// A new field is bound to its character's variable once its instance is named and linked.
ScriptObject* create_text_field(DisplayObject* obj, lqCore* player) {
    // When the new object is no TextField, it is returned unbound.
    ScriptObject* o = textfield_object_create(obj, player);
    TextFieldObject* field = textfield_object_from(o);
    if (field == nullptr) return o;
    const auto* character = reinterpret_cast<const EditTextCharacter*>(obj->character);
    // A null or empty variable name leaves the field unbound.
    if (character->variable_name != nullptr && character->variable_name[0] != 0) {
        StringRef name(string_from_cstr(character->variable_name, player_heap(player)));
        if (name) textfield_bind_variable(field, name.get(), true);
    }
    return o;
}

// Whether the instance can take a key press: a button with a key condition, a clip placed with
// keyPress handlers.
bool takes_key_presses(const DisplayObject* obj, const PlaceCommand* command) {
    // Callers guarantee a character. Buttons count when any condition carries a nonzero key code;
    // sprites count only when placed with clip actions that include a key press. Every other type
    // answers false.
    if (obj->character->type == CHARACTER_BUTTON) {
        const auto* button = reinterpret_cast<const ButtonCharacter*>(obj->character);
        for (const ButtonCondAction* c = button->cond_actions; c != nullptr; c = c->next) {
            if (c->key_code != 0) return true;
        }
        return false;
    }
    if (obj->character->type != CHARACTER_SPRITE || command == nullptr ||
        (command->flags & PLACE_HAS_CLIP_ACTIONS) == 0)
        return false;
    for (const ClipActionRecord* r = command->clip_actions; r != nullptr; r = r->next) {
        if ((r->events & CLIP_ACTION_KEY_PRESS) != 0) return true;
    }
    return false;
}

ScriptObject* display_create_object(DisplayObject* obj, const PlaceCommand* command, lqCore* player) {
    // Once any such instance is created the stage flag is set; nothing here clears it again.
    if (obj->character != nullptr && player != nullptr && player->stage != nullptr && takes_key_presses(obj, command)) {
        player->stage->key_press_takers = 1;
    }
    if (obj->character != nullptr && obj->character->type == CHARACTER_BUTTON) return button_object_create(obj, player);
    if (obj->character != nullptr && obj->character->type == CHARACTER_EDIT_TEXT) return create_text_field(obj, player);
    // Only buttons, edit texts and sprites get script objects; any other character, or none, gets
    // null.
    if (obj->character == nullptr || obj->character->type != CHARACTER_SPRITE) {
        return nullptr;
    }
    ScriptObject* o = movieclip_object_create(obj, player);
    MovieClipObject* clip = movieclip_object_from(o);
    if (clip != nullptr && command != nullptr && (command->flags & PLACE_HAS_CLIP_ACTIONS) != 0) {
        // Borrowed: the list belongs to the place command in its sprite, which outlives the clip.
        clip->clip_actions = command->clip_actions;
    }
    return o;
}

void display_construct(DisplayObject* obj, ScriptObject* init, lqCore*) {
    ScriptObject* o = obj->script_object;
    if (o == nullptr) return;
    ScriptObject* keep = object_retain(o);
    MovieClipObject* clip = movieclip_object_from(o);
    // A clip that script creates (attachMovie, duplicateMovieClip) is placed with its first frame
    // already built, so its constructor sees the children that frame places, and it is
    // constructed by the time the creating call returns, its registered class's constructor
    // included. A timeline placement is constructed first and leaves the constructor to the
    // constructor queue.
    const bool scripted = obj->creation_frame == DISPLAY_FRAME_SCRIPT;
    // Steps only a clip that has never stepped (both frame fields 0), so whichever branch calls
    // it, the first frame is built at most once.
    const auto first_frame = [clip] {
        if (clip != nullptr && clip->current_frame == 0 && clip->next_frame == 0) clip_step_frame(clip);
    };
    if (scripted) first_frame();
    clip_construct(o, init, scripted ? 1 : 0);
    if (!scripted) first_frame();
    object_release(keep);
}

int display_script_changed(ScriptObject* o) {
    const ClipObjectPart* part = clip_object_part(o);
    // Non-clip objects, and clips whose transform script has not changed, answer 0.
    return part != nullptr && part->state.script_transformed != 0 ? 1 : 0;
}

int display_unload_state(ScriptObject* o) {
    MovieClipObject* clip = movieclip_object_from(o);
    // The answer is 0 for a non-MovieClip, for a clip whose handlers already ran (due), and for a
    // clip with no unload handler. It is 1 while the event is queued, and 2 for a clip with a
    // handler and nothing queued yet.
    if (clip == nullptr || clip->removal_waiting == kRemovalDue) return 0;
    if (!object_has_clip_event(o, CLIP_EVENT_UNLOAD)) return 0;
    return clip->removal_waiting == kRemovalQueued ? 1 : 2;
}

void display_queue_unload(DisplayObject* obj, lqCore*) {
    MovieClipObject* clip = movieclip_object_from(obj->script_object);
    if (clip == nullptr) return;
    // The mark is set before the push, so from here on display_unload_state answers 1 for this
    // clip.
    clip->removal_waiting = kRemovalQueued;
    StageContext* stage = clip->clip.stage;
    if (stage != nullptr) {
        action_queue_push_clip_event(&stage->queues.queues[STAGE_QUEUE_DEFAULT], &clip->header, CLIP_EVENT_UNLOAD);
    }
}

void display_forget_instance(DisplayObject* obj, ScriptObject* o) {
    // The pointer target, the focus and the drag forget the instance before its object does.
    ClipObjectPart* part = clip_object_part(o);
    // Input state is cleared first, while the part still links the instance and its stage.
    if (part != nullptr) stage_input_forget(part->stage, obj, o);
    ButtonObject* button = button_object_from(o);
    if (button != nullptr) {
        // Clearing both links makes later calls on a surviving button object see no instance and
        // no parent.
        button->clip.display = nullptr;
        button->clip.parent = nullptr;
    }
    textfield_forget_instance(o);
    MovieClipObject* clip = movieclip_object_from(o);
    if (clip == nullptr) return;
    // A clip showing a loaded movie's root takes that movie with it; a level's root is unloaded
    // by its level instead (its parent is the view's root container, which has no parent). While
    // the stage goes, its movies (and the sprites they own) are gone before the display tree.
    StageContext* stage = clip->clip.stage;
    // Only a clip whose sprite is a movie's root sprite, that is not a level root, and only while
    // the stage still has its streams, unloads that movie here.
    const bool level_root = display_is_level_root(obj);
    if (stage != nullptr && stage->streams != nullptr && !level_root && clip->sprite != nullptr &&
        clip->sprite->header.id == CHARACTER_ID_ROOT) {
        stage_unload_sprite_stream(stage, clip->sprite);
    }
    movieclip_forget_instance(o);
}

int display_release_focus(DisplayObject* subtree) {
    StageContext* stage = subtree->view != nullptr ? subtree->view->stage : nullptr;
    if (stage == nullptr || stage->focus.focused == nullptr) return 0;
    // Walks from the focused object's instance up through its parents. If the subtree is that
    // instance or one of its ancestors, focus is cleared and 1 is returned.
    for (const DisplayObject* d = clip_object_display(stage->focus.focused); d != nullptr; d = d->parent) {
        if (d == subtree) {
            stage_set_focus(stage, nullptr, 1);
            return 1;
        }
    }
    return 0;
}

// Returns the flag's address so the caller can both read and set it; any non-button gives null.
uint8_t* button_losing_focus_disabled(ScriptObject* o) {
    ButtonObject* b = button_object_from(o);
    return b != nullptr ? &b->losing_focus_disabled : nullptr;
}

const ButtonObjectOps kButtonOps{button_losing_focus_disabled};

// The entries are positional and follow the field order of DisplayClipOps.
const DisplayClipOps kDisplayClipOps{display_create_object, display_construct,    display_script_changed,
                                     display_unload_state,  display_queue_unload, display_forget_instance,
                                     textfield_draw_state,  display_release_focus};

// --- Clip properties ------------------------------------------------------------------------

DisplayObject* props_display(const ScriptObject* o) {
    const ClipObjectPart* part = clip_object_part(o);
    return part != nullptr ? part->display : nullptr;
}

ClipState* props_state(ScriptObject* o) {
    ClipObjectPart* part = clip_object_part(o);
    return part != nullptr ? &part->state : nullptr;
}

// Only MovieClips report a frame; on false, *frame is left as it was.
bool props_current_frame(const ScriptObject* o, uint32_t* frame) {
    const MovieClipObject* clip = movieclip_object_from(o);
    if (clip == nullptr) return false;
    *frame = clip->current_frame;
    return true;
}

const ClipObjectOps kClipObjectOps{props_display, props_state, props_current_frame, textfield_current_bounds,
                                   textfield_set_bounds};

bool field_bounds(DisplayObject* instance, BoundsRect* out) {
    return textfield_current_bounds(instance->script_object, out);
}

// --- Frame step -----------------------------------------------------------------------------

// Clips whose unload handlers have run leave the display list now.
void free_waiting_removals(StageContext* stage) {
    // The snapshot holds a reference on each clip, so removals and the script they run cannot free
    // an entry the loop has yet to visit.
    uint32_t count = 0;
    MovieClipObject** list = clip_list_snapshot(stage, &count);
    for (uint32_t i = 0; i < count; ++i) {
        MovieClipObject* c = list[i];
        DisplayObject* obj = c->clip.display;
        // Skips clips that are not waiting, that have lost their instance, or whose instance has
        // no parent to be removed from.
        if (c->removal_waiting == 0 || obj == nullptr || obj->parent == nullptr) continue;
        // The due mark has to precede display_remove, so the removal takes the no-unload path
        // instead of queueing the event again.
        c->removal_waiting = kRemovalDue;
        display_remove(obj->parent, DISPLAY_FRAME_SCRIPT, obj->depth, nullptr);
    }
    if (list != nullptr) clip_list_release(list, count);
}

void invalidate_object(ScriptObject* o) {
    DisplayObject* obj = props_display(o);
    if (obj != nullptr) display_invalidate(obj);
}

bool can_report(lqCore* player) {
    // The host can take a dirty-rectangle report when either the HAL canvas refresh slot or the
    // refresh callback is set.
    return player->hal[HAL_SLOT_canvas_refresh - 1] != nullptr || player->callbacks.refresh_canvas != nullptr;
}

void render_frame(StageContext* stage, BoundsRect* report) {
    RenderView* view = view_of(stage);
    if (view == nullptr) return;
    render_view_render_frame(view, report);
}

void report_rect(lqCore* player, const BoundsRect* r) {
    // Copies the engine's bounds into the host rectangle field by field, in xmin, ymin, xmax, ymax
    // order.
    const _lqRect rect{r->xmin, r->ymin, r->xmax, r->ymax};
    host_canvas_refresh(player, &rect);
}

const FrameStepHooks kFrameStepHooks{
    nullptr,  // reset_canvas: the player API's
    stage_dispatch_posted_input,
    clip_step_all,
    free_waiting_removals,
    textfield_caret_active,
    invalidate_object,
    textfield_drag_select_step,
    textfield_host_edited,
    stage_report_request_progress,
    water_ripple_step,
    stage_service_requests,
    can_report,
    render_frame,
    report_rect,
};

// --- Runtime hooks: clips and clip events ---------------------------------------------------

bool hook_clip_actions_have_event(ScriptObject* o, uint32_t bits) {
    const MovieClipObject* clip = movieclip_object_from(o);
    if (clip == nullptr) return false;
    for (const ClipActionRecord* r = clip->clip_actions; r != nullptr; r = r->next) {
        if ((r->events & bits) != 0) return true;
    }
    return false;
}

int32_t hook_clip_swf_version(ScriptObject* o) {
    const MovieClipObject* clip = movieclip_object_from(o);
    // The version comes from the movie that owns the clip's sprite. Otherwise it comes from the
    // instance's target movie; a negative answer falls back to the low 8 bits of the runtime
    // profile flags (flags 0x0806 give 6).
    if (clip != nullptr && clip->sprite != nullptr && clip->sprite->header.owner != nullptr) {
        return clip->sprite->header.owner->version;
    }
    const int32_t v = target_movie_version(props_display(o));
    return v >= 0 ? v : static_cast<int32_t>(o->runtime->context->profile.flags & 0xFF);
}

void hook_clip_event_dispatch(ScriptObject* clip, uint32_t event, uint32_t key_code) {
    clip_event_dispatch(clip, event, key_code);
}

bool hook_clip_has_actions(ScriptObject* o) {
    const MovieClipObject* clip = movieclip_object_from(o);
    return clip != nullptr && clip->clip_actions != nullptr;
}

// --- Runtime hooks: timeline, clip and host actions -----------------------------------------

bool act_frame_info(ScriptObject* o, uint32_t* current, uint32_t* count, uint32_t* loaded) {
    const MovieClipObject* clip = movieclip_object_from(o);
    // Non-clips and clips without a sprite answer false and leave the outputs untouched.
    if (clip == nullptr || clip->sprite == nullptr) return false;
    *current = clip->current_frame;
    *count = movieclip_frame_count(clip);
    *loaded = movieclip_frames_loaded(clip);
    return true;
}

void act_goto_frame(ScriptObject* o, uint32_t frame) { clip_goto_frame(movieclip_object_from(o), frame, player_of(o)); }
void act_play(ScriptObject* o) { movieclip_play(movieclip_object_from(o)); }
void act_stop(ScriptObject* o) { movieclip_stop(movieclip_object_from(o)); }

uint32_t act_find_frame(ScriptObject* o, const char* text, int labels_only) {
    const MovieClipObject* clip = movieclip_object_from(o);
    if (clip == nullptr) return VM_FRAME_NOT_FOUND;
    const uint16_t f = frame_find(clip->sprite, text, labels_only);
    // The sprite's not-found marker becomes the VM's; any found index passes through unchanged.
    return f == FRAME_NOT_FOUND ? VM_FRAME_NOT_FOUND : f;
}

void act_call_frame(ScriptObject* o, uint32_t frame) {
    MovieClipObject* clip = movieclip_object_from(o);
    // An index at or past the frame count is ignored. A valid frame runs only its actions, without
    // the seek that clip_goto_frame does.
    if (clip == nullptr || frame >= movieclip_frame_count(clip)) return;
    clip_run_frame(clip, static_cast<uint16_t>(frame), CLIP_FRAME_ACTIONS);
}

ScriptObject* act_value_to_clip(ScriptObject* clip, const ScriptValue* value) {
    return vm_value_to_clip(clip, value, player_of(clip));
}

void act_duplicate(ScriptObject* source, ScriptString* name, uint32_t depth) {
    clip_duplicate(movieclip_object_from(source), name, depth, nullptr, player_of(source));
}

void act_remove(ScriptObject* o) { movieclip_remove(o); }

void act_drag_start(ScriptObject* o, int lock_center, int constrain, float x1, float y1, float x2, float y2) {
    ClipObjectPart* part = clip_object_part(o);
    if (part == nullptr) return;
    drag_start(part->stage, o, lock_center, constrain, x1, x2, y1, y2);
}

void act_drag_end(ScriptRuntime* runtime) {
    auto* player = static_cast<lqCore*>(runtime->player);
    // A runtime with no player ends no drag.
    if (player != nullptr) drag_stop(player->stage);
}

// GetURL: "FSCommand:" commands (the device ones the engine runs itself, the rest to the host),
// text messages and "tel://" numbers to the host's messaging and calls in its code page, loads
// into levels and clips and variable loads through the request service, and any other URL to the
// host's URL opening.
void act_get_url(ScriptObject* target, uint32_t flags, const char* url, const char* window) {
    lqCore* player = player_of(target);
    static constexpr char kFsCommand[] = "FSCommand:";
    static constexpr char kTel[] = "tel://";
    static constexpr char kSms[] = "sms://";
    if (std::strncmp(url, kFsCommand, sizeof kFsCommand - 1) == 0) {
        fscommand_dispatch(target, url + sizeof kFsCommand - 1, window, player);
        return;
    }
    if (std::strncmp(url, kSms, sizeof kSms - 1) == 0) {
        sms_dispatch(player, url + sizeof kSms - 1);
        return;
    }
    if (std::strncmp(url, kTel, sizeof kTel - 1) == 0) {
        host_place_call(player, url + sizeof kTel - 1);
        return;
    }
    // Anything geturl_load does not take as a load goes to the host to open.
    if (!geturl_load(target, flags, url, window)) host_open_url(player, url, window);
}

void act_fscommand2(ExecContext* x, ScriptObject* target) { fscommand2_dispatch(x, target); }

void act_toggle_quality(ScriptRuntime* runtime) {
    auto* player = static_cast<lqCore*>(runtime->player);
    RenderView* view = view_of(player != nullptr ? player->stage : nullptr);
    // Toggles between quality 0 and 2. Any nonzero quality, 1 included, goes to 0.
    if (view != nullptr) render_view_set_quality(view, view->quality == 0 ? 2 : 0);
}

void act_stop_sounds(ScriptRuntime* runtime) {
    auto* player = static_cast<lqCore*>(runtime->player);
    if (player == nullptr) return;
    host_stop_sounds(player);
    // The sound id is reset to -1 after the host stops its sounds.
    player->current_sound_id = -1;
}

uint32_t act_content_load_time(ScriptRuntime* runtime) {
    const auto* player = static_cast<const lqCore*>(runtime->player);
    // A runtime with no player answers 0.
    return player != nullptr ? player->content_load_time : 0;
}

// Positional, in the field order of VmClipHooks.
const VmClipHooks kVmClipHooks{
    act_frame_info,
    act_goto_frame,
    act_play,
    act_stop,
    act_find_frame,
    act_call_frame,
    get_property_by_index,
    set_property_by_index,
    act_value_to_clip,
    target_split_variable,
    act_duplicate,
    act_remove,
    act_drag_start,
    act_drag_end,
    act_get_url,
    act_fscommand2,
    act_toggle_quality,
    act_stop_sounds,
    act_content_load_time,
};

// --- Content hooks --------------------------------------------------------------------------

// The root instance sits in the view's root container at depth = level, created by the engine
// and not constructed: the frame step gives it its first frame and its load event.
DisplayObject* root_instance_place(MovieStream* stream, lqCore* player, ScriptObject** script) {
    *script = nullptr;
    RenderView* view = view_of(player->stage);
    // Refused when there is no view, no root container, no root sprite, or a negative level.
    if (view == nullptr || view->root == nullptr || stream->root_sprite == nullptr || stream->level < 0) return nullptr;
    // The root instance is placed with an empty name; if that string cannot be made, nothing is
    // placed.
    StringRef name(string_from_cstr("", player_heap(player)));
    if (!name) return nullptr;
    PlaceCommand command{};
    command.header.kind = FRAME_COMMAND_PLACE2;
    command.flags = PLACE_HAS_CHARACTER | PLACE_HAS_NAME | PLACE_CONSTRUCT_NOW;
    command.character = &stream->root_sprite->header;
    // The level is used directly as the depth, unraised by CLIP_SCRIPT_DEPTH_BASE; for example,
    // level 2 sits at depth 2 in the root container.
    command.depth = static_cast<uint32_t>(stream->level);
    command.matrix = kMatrixIdentity;
    command.cxform = kCxFormNeutral;
    command.name = name.get();
    DisplayObject* obj = display_place(view->root, DISPLAY_FRAME_SCRIPT, &command, 0, nullptr, player);
    if (obj != nullptr) *script = obj->script_object;
    return obj;
}

// Variables the host set before the movie loaded become members of the root timeline; content of
// version 6 and later reads its strings as UTF-8, so native texts are converted for it.
void pending_variables_install(ScriptObject* root, int32_t version_flag, lqCore* player) {
    MemberTable* vars = player->host_variables;
    if (root == nullptr || vars == nullptr) return;
    const ScriptHooks* hooks = player->runtime.hooks;
    for (MemberEntry* e = vars->first; e != nullptr; e = e->next) {
        if (e->name == nullptr) continue;
        // Conversion happens only for version-6-and-later content, string values and a runtime
        // offering the hook. A failed conversion falls through to setting the native value
        // unchanged.
        if (version_flag != 0 && e->value.tag == VALUE_STRING && hooks != nullptr && hooks->native_to_utf8 != nullptr) {
            ScriptString* converted = hooks->native_to_utf8(&player->runtime, e->value.string);
            if (converted != nullptr) {
                ScriptValue v = value_undefined();
                value_set_string(&v, converted);
                object_set_member(root, string_bytes(e->name), &v);
                value_release(&v);
                string_release(converted);
                continue;
            }
        }
        // Host variables are copied in list order, so a later entry with the same name overwrites
        // an earlier one.
        object_set_member(root, string_bytes(e->name), &e->value);
    }
}

// Object.registerClass: the sprite exported as `name` makes its clips with `cls` from now on (the
// MovieClip class when none is given).
void hook_register_class_symbol(ScriptRuntime* runtime, ScriptObject* target, const char* name, ScriptObject* cls) {
    auto* player = static_cast<lqCore*>(runtime->player);
    if (player == nullptr || player->stage == nullptr || name == nullptr) return;
    CharacterRecord* found = nullptr;
    const DisplayObject* obj = props_display(target);
    // A target with an instance searches only its own movie's exports; without one, the whole
    // stage is searched.
    if (obj != nullptr) {
        MovieStream* movie = obj->character != nullptr ? obj->character->owner : nullptr;
        found = movie != nullptr ? movie_find_export(movie, name) : nullptr;
    } else {
        found = static_cast<CharacterRecord*>(stage_find_export(player->stage, nullptr, name));
    }
    // Unknown names and exports that are not sprites are ignored.
    if (found == nullptr || found->type != CHARACTER_SPRITE) return;
    ScriptObject* chosen = cls;
    ValueGuard movieclip;
    if (chosen == nullptr) {
        ScriptObject* proto = global_prototype(runtime, GLOBAL_PROTO_MOVIECLIP);
        if (proto != nullptr) object_get_member(proto, proto, "constructor", movieclip.get(), nullptr);
        // When no class is given, MovieClip.prototype.constructor is used. If that is not an
        // object, the sprite's class is cleared to null.
        chosen = movieclip->tag == VALUE_OBJECT ? movieclip->object : nullptr;
    }
    auto* sprite = reinterpret_cast<SpriteDefinition*>(found);
    ScriptObject* old = sprite->clip_class;
    // The new class is retained before the old one is released, so registering the same class
    // again cannot free it in between.
    sprite->clip_class = object_retain(chosen);
    object_release(old);
}

}  // namespace

void clip_wiring_fill_script_hooks(ScriptHooks* hooks) {
    if (hooks == nullptr) return;
    // The target hooks are installed first; the clip fields below are set after them.
    clip_targets_install_hooks(hooks);
    hooks->clip_actions_have_event = hook_clip_actions_have_event;
    hooks->clip_swf_version = hook_clip_swf_version;
    hooks->clip_event_dispatch = hook_clip_event_dispatch;
    hooks->clip_has_actions = hook_clip_has_actions;
    hooks->register_class_symbol = hook_register_class_symbol;
    hooks->clip_actions = &kVmClipHooks;
}

void clip_wiring_fill_content_hooks(PlayerContentHooks* hooks) {
    if (hooks == nullptr) return;
    hooks->root_instance_place = root_instance_place;
    hooks->root_instance_remove = display_remove_root_instance;
    hooks->mark_movie_display = display_mark_movie_display;
    hooks->pending_variables_install = pending_variables_install;
}

namespace {

// flash.geom.Transform's view of a clip: the clip's own matrix and colour transform, its world
// ones brought up to date first, and its subtree bounds in its parent's space.
DisplayObject* transform_display_of(ScriptObject* clip) { return clip_object_display(clip); }
void transform_get_matrix(DisplayObject* d, AffineMatrix* out) { *out = d->matrix; }
// The matrix is stored and the instance invalidated so the change shows on the next render.
void transform_set_matrix(DisplayObject* d, const AffineMatrix& m) {
    d->matrix = m;
    // _xscale, _rotation and their kin read the cache beside the matrix: a new matrix renews it,
    // as a timeline placement does.
    if (ClipState* state = clip_object_state(d->script_object)) clip_state_from_matrix(state, m);
    display_invalidate(d);
}
void transform_get_cxform(DisplayObject* d, CxForm* out) { *out = d->cxform; }
void transform_set_cxform(DisplayObject* d, const CxForm& cx) {
    d->cxform = cx;
    display_invalidate(d);
}
void transform_world_matrix(DisplayObject* d, AffineMatrix* out) {
    display_update_transform(d);
    *out = d->world_matrix;
}
void transform_world_cxform(DisplayObject* d, CxForm* out) {
    display_update_transform(d);
    *out = d->world_cxform;
}
void transform_subtree_bounds(DisplayObject* d, BoundsRect* out) { clip_subtree_bounds(d, true, out); }

const TransformDisplayOps kTransformDisplayOps{
    transform_display_of, transform_get_matrix,   transform_set_matrix,   transform_get_cxform,
    transform_set_cxform, transform_world_matrix, transform_world_cxform, transform_subtree_bounds,
};

}  // namespace

void clip_wiring_install_process_tables() {
    // These tables are process-wide and need no player. clip_wiring_install_player runs once per
    // player.
    display_set_clip_ops(&kDisplayClipOps);
    edit_text_set_instance_bounds(field_bounds);
    clip_set_object_ops(&kClipObjectOps);
    frame_step_set_hooks(&kFrameStepHooks);
    input_dispatch_set_hooks(stage_input_hooks());
    selection_object_set_hooks(stage_selection_hooks());
    button_set_object_ops(&kButtonOps);
    transform_set_display_ops(&kTransformDisplayOps);
}

void clip_wiring_install_player(lqCore* player) {
    if (player == nullptr) return;
    player->runtime.builtins.movieclip_class = &kMovieClipObjectClass;
    // Until the button class is set here, Button objects fail is_clip_class, so clip_object_part
    // gives null for them.
    player->runtime.builtins.button_class = &kButtonObjectClass;
}
