/*
 * Gives each placed button instance a script object and drives its look and behaviour from
 * pointer-state changes. button_object_create links the object to the Button prototype stored in
 * _global, installs button_set_state as the clip's pointer handler and places the up-state
 * records. Each later state change swaps the shown records, queues the condition actions and the
 * handler method on the stage's default queue, and plays the transition's sound. The object shares
 * its hit area, track-as-menu flag and pointer state with the clip code through its
 * ClipObjectPart. Records, actions and sounds come from the button character that the display
 * object borrows, so none of them are touched once that display object is gone.
 */
#include "classes/button_object.h"

#include "classes/movieclip_object.h"
#include "classes/sound_class.h"
#include "player/button_tags.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "render/clip_properties.h"
#include "render/display_list.h"
#include "runtime/action_queue.h"
#include "runtime/global_object.h"
#include "runtime/member_access.h"
#include "runtime/script_runtime.h"
#include "runtime/script_value.h"

namespace {

void button_object_destroy(ScriptObject* o) {
    auto* b = reinterpret_cast<ButtonObject*>(o);
    clip_state_clear(&b->clip.state);
}

// The hit area is the only value the object holds that can be a script object, so marking it keeps
// a hit-area object alive for as long as the button is reachable.
void button_object_mark(ScriptObject* o) {
    auto* b = reinterpret_cast<ButtonObject*>(o);
    if (b->clip.state.hit_area.tag == VALUE_OBJECT) gc_mark(b->clip.state.hit_area.object);
}

// Null unless the display object still exists and still shows a button character, so callers skip
// all record, action and sound work after the instance is removed.
const ButtonCharacter* character_of(const ButtonObject* b) {
    const DisplayObject* d = b->clip.display;
    if (d == nullptr || d->character == nullptr || d->character->type != CHARACTER_BUTTON) return nullptr;
    return reinterpret_cast<const ButtonCharacter*>(d->character);
}

// The record states a pointer state shows.
uint32_t record_states_of(uint32_t pointer_state) {
    // Record states are bit masks. An unknown pointer state maps to 0, so no record matches it:
    // every shown record is removed and none is placed.
    switch (pointer_state) {
        case CLIP_POINTER_IDLE:
            return BUTTON_STATE_UP;
        case CLIP_POINTER_OVER:
            return BUTTON_STATE_OVER;
        case CLIP_POINTER_DOWN:
            return BUTTON_STATE_DOWN;
        case CLIP_POINTER_OUTSIDE:
            return BUTTON_STATE_DOWN_OUTSIDE;
        default:
            return 0;
    }
}

// Replaces the records of the old display state by those of the new one; records in both keep
// their instance and only take their matrix again.
void show_records(ButtonObject* b, const ButtonCharacter* button, uint32_t old_states, uint32_t new_states) {
    // Records only in the old state are removed at their depth before any placing, so a new record
    // that reuses a depth never meets the old instance.
    DisplayObject* d = b->clip.display;
    lqCore* player = static_cast<lqCore*>(b->header.runtime->player);
    for (const ButtonRecord* r = button->records; r != nullptr; r = r->next) {
        if ((r->states & old_states) != 0 && (r->states & new_states) == 0) {
            display_remove(d, DISPLAY_FRAME_SCRIPT, r->depth, nullptr);
        }
    }
    // The loop stops once the object's display object has been cleared, and records without a
    // character are never placed.
    for (const ButtonRecord* r = button->records; r != nullptr && b->clip.display != nullptr; r = r->next) {
        if ((r->states & new_states) == 0 || r->character == nullptr) continue;
        PlaceCommand command{};
        command.depth = r->depth;
        command.matrix = r->matrix;
        command.cxform = r->cxform != nullptr ? *r->cxform : kCxFormNeutral;
        command.flags = PLACE_HAS_MATRIX | (r->cxform != nullptr ? PLACE_HAS_CXFORM : 0);
        // A record in both states is moved, so its instance and that instance's state survive. For
        // example, a record with UP|OVER going from idle to over only takes its matrix again,
        // while an OVER-only record is placed new with its character.
        if ((r->states & old_states) != 0) {
            command.flags |= PLACE_MOVE;
        } else {
            command.flags |= PLACE_HAS_CHARACTER;
            command.character = r->character;
        }
        display_place(d, DISPLAY_FRAME_SCRIPT, &command, 1, nullptr, player);
    }
}

ActionQueue* default_queue(ButtonObject* b) {
    StageContext* stage = b->clip.stage;
    return stage != nullptr ? &stage->queues.queues[STAGE_QUEUE_DEFAULT] : nullptr;
}

// Condition actions run on the button's parent clip (the timeline that holds the button).
ScriptObject* action_target(ButtonObject* b) { return b->clip.parent != nullptr ? &b->clip.parent->header : nullptr; }

void queue_transition(ButtonObject* b, const ButtonCharacter* button, uint32_t from, uint32_t to) {
    ActionQueue* q = default_queue(b);
    ScriptObject* target = action_target(b);
    // Without a stage there is no queue, so nothing is queued, including the handler method.
    if (q == nullptr) return;
    // A plain button is one with actions but no condition actions; it ignores every transition
    // except the one into the down state.
    if (button->cond_actions == nullptr && button->actions != nullptr) {
        // A plain button runs its actions on press.
        if (to == CLIP_POINTER_DOWN && target != nullptr) {
            action_queue_push_block(q, target, button->actions, button->actions_length);
        }
        return;
    }
    uint32_t condition = 0;
    uint32_t event = 0;
    // Gives the handler name and the condition bits for this transition; null means the transition
    // has no event, so nothing at all is queued.
    const char* handler = button_state_event(from, to, b->clip.state.track_as_menu != 0, &condition, &event);
    if (handler == nullptr) return;
    for (const ButtonCondAction* c = button->cond_actions; c != nullptr && target != nullptr; c = c->next) {
        if ((c->conditions & condition) != 0) action_queue_push_block(q, target, c->actions, c->length);
    }
    ValueGuard fn;
    // The handler is looked up on the button itself and queued with the button as its target, and
    // only when the value is a callable object.
    object_get_member(&b->header, &b->header, handler, fn.get(), nullptr);
    if (fn->tag == VALUE_OBJECT && fn->object->call != nullptr) action_queue_push_call(q, &b->header, fn->object);
}

// The button's sound for a transition: over to idle, idle to over, over to down, down to over.
// Other transitions sound nothing.
void play_transition_sound(ButtonObject* b, const ButtonCharacter* button, uint32_t from, uint32_t to) {
    int slot = -1;
    if (from == CLIP_POINTER_OVER && to == CLIP_POINTER_IDLE) slot = BUTTON_SOUND_OVER_UP_TO_IDLE;
    if (from == CLIP_POINTER_IDLE && to == CLIP_POINTER_OVER) slot = BUTTON_SOUND_IDLE_TO_OVER_UP;
    if (from == CLIP_POINTER_OVER && to == CLIP_POINTER_DOWN) slot = BUTTON_SOUND_OVER_UP_TO_OVER_DOWN;
    if (from == CLIP_POINTER_DOWN && to == CLIP_POINTER_OVER) slot = BUTTON_SOUND_OVER_DOWN_TO_OVER_UP;
    // Transitions other than the four listed, and slots with no sound, return here.
    if (slot < 0 || button->sounds[slot] == nullptr) return;
    lqCore* player = static_cast<lqCore*>(b->header.runtime->player);
    const SoundInfo& info = button->sound_infos[slot];
    // A sound info with the stop flag silences that sound, as a StartSound command does.
    if ((info.sync_flags & SOUND_SYNC_STOP) != 0) {
        sound_stop_character(player, button->sounds[slot]);
    } else {
        sound_play(player, button->sounds[slot], info.loop_high, info.loop_count);
    }
}

}  // namespace

// The destroy hook only empties the clip state, so it also breaks an unreachable button.
const ClassDescriptor kButtonObjectClass{sizeof(ButtonObject), button_object_destroy, clip_class_get,
                                         clip_class_set,       clip_class_enumerate,  button_object_mark,
                                         button_object_destroy};

ButtonObject* button_object_from(ScriptObject* o) {
    // Only the exact button descriptor matches; any other class yields null.
    return o != nullptr && o->cls == &kButtonObjectClass ? reinterpret_cast<ButtonObject*>(o) : nullptr;
}

ScriptObject* button_object_create(DisplayObject* obj, lqCore* player) {
    if (obj == nullptr || player == nullptr || obj->character == nullptr || obj->character->type != CHARACTER_BUTTON) {
        return nullptr;
    }
    ScriptObject* o = clip_object_create(obj, &kButtonObjectClass, nullptr, player);
    if (o == nullptr) return nullptr;
    object_set_proto(o, global_prototype(&player->runtime, GLOBAL_PROTO_BUTTON));
    auto* b = reinterpret_cast<ButtonObject*>(o);
    // The clip's input path calls this handler whenever the pointer state changes.
    b->clip.pointer_handler = button_set_state;
    b->clip.stage = player->stage;
    const auto* button = reinterpret_cast<const ButtonCharacter*>(obj->character);
    b->clip.state.track_as_menu = (button->flags & BUTTON_FLAG_TRACK_AS_MENU) != 0 ? 1 : 0;
    // Old states of 0 make every up-state record a fresh placement that carries its character.
    show_records(b, button, 0, BUTTON_STATE_UP);
    return o;
}

void button_set_state(ScriptObject* o, uint32_t state) {
    ButtonObject* b = button_object_from(o);
    // Setting the current state again returns at once, so actions and sounds never repeat for the
    // same state.
    if (b == nullptr || b->clip.pointer_state == state) return;
    const uint32_t old = b->clip.pointer_state;
    // A reference is held for the whole update, so the object stays valid until its new pointer
    // state is written.
    ScriptObject* keep = object_retain(o);
    if (b->clip.stage != nullptr) b->clip.stage->render_after_input = 1;
    const ButtonCharacter* button = character_of(b);
    if (button != nullptr) {
        show_records(b, button, record_states_of(old), record_states_of(state));
        queue_transition(b, button, old, state);
        play_transition_sound(b, button, old, state);
    }
    // The state is stored even when the button character is gone, so the next call compares
    // against it.
    b->clip.pointer_state = state;
    object_release(keep);
}

bool button_has_own_highlight(const ScriptObject* o) {
    const auto* b = o != nullptr && o->cls == &kButtonObjectClass ? reinterpret_cast<const ButtonObject*>(o) : nullptr;
    const ButtonCharacter* button = b != nullptr ? character_of(b) : nullptr;
    if (button == nullptr) return false;
    for (const ButtonRecord* r = button->records; r != nullptr; r = r->next) {
        // True as soon as any record lacks the up bit; a button with no records returns false.
        if ((r->states & BUTTON_STATE_UP) == 0) return true;
    }
    return false;
}
