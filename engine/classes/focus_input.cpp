// Keys and the key focus: clip events and Key listeners of key events, key-press actions of
// buttons and clips, keyboard navigation (arrow keys to the nearest candidate, Enter pressing the
// focus), the focus itself with its rectangle and its notifications.
#include <cstdint>

#include "classes/button_object.h"
#include "classes/clip_object.h"
#include "classes/key_object.h"
#include "classes/movieclip_object.h"
#include "classes/selection_object.h"
#include "classes/stage_input.h"
#include "classes/textfield_entry.h"
#include "classes/textfield_object.h"
#include "player/button_tags.h"
#include "player/define_tags.h"
#include "player/dictionary.h"
#include "player/host_shims.h"
#include "player/input_dispatch.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/clip_properties.h"
#include "render/dirty_rects.h"
#include "render/display_list.h"
#include "render/hit_test.h"
#include "render/stage_view.h"
#include "runtime/action_queue.h"
#include "runtime/global_object.h"
#include "runtime/member_access.h"
#include "runtime/script_runtime.h"
#include "runtime/script_value.h"
#include "runtime/exec_context.h"

namespace {

constexpr uint32_t kEventKeyDown = 0x40;
constexpr uint32_t kEventKeyUp = 0x80;
constexpr uint32_t kEventKeyPress = 0x20000;

bool is_type(const DisplayObject* obj, uint16_t type) {
    return obj != nullptr && obj->character != nullptr && obj->character->type == type;
}

// Keys that candidates may take as key presses: the engine's editing and navigation keys and the
// printable characters.
bool is_key_press_key(int32_t key) {
    switch (key) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 8:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
            return true;
        default:
            return key >= 32 && key <= 126;
    }
}

bool is_candidate(DisplayObject* obj) {
    if (is_type(obj, CHARACTER_BUTTON)) return true;
    if (is_type(obj, CHARACTER_EDIT_TEXT)) {
        return (reinterpret_cast<const EditTextCharacter*>(obj->character)->flags & EDIT_TEXT_READ_ONLY) == 0;
    }
    return is_type(obj, CHARACTER_SPRITE) && object_has_clip_event(obj->script_object, HIT_BUTTON_EVENTS) != 0;
}

// --- Walk callbacks ---------------------------------------------------------------------------

struct KeyPressContext {
    int32_t key;
};

// A button's first condition action for the key runs on its parent clip; a clip's keyPress
// handlers run on the clip. Either stops the walk.
int key_press_dispatch(DisplayObject* candidate, void* context, lqCore*) {
    const int32_t key = static_cast<KeyPressContext*>(context)->key;
    ScriptObject* o = candidate->script_object;
    if (is_type(candidate, CHARACTER_BUTTON)) {
        const auto* button = reinterpret_cast<const ButtonCharacter*>(candidate->character);
        for (const ButtonCondAction* c = button->cond_actions; c != nullptr; c = c->next) {
            if (c->key_code != static_cast<uint32_t>(key)) continue;
            const ClipObjectPart* part = clip_object_part(o);
            if (c->length == 0 || part == nullptr || part->parent == nullptr || part->stage == nullptr) return 0;
            action_queue_push_block(stage_default_queue(part->stage), &part->parent->header, c->actions, c->length);
            return 1;
        }
        return 0;
    }
    if (is_type(candidate, CHARACTER_SPRITE)) {
        return clip_event_dispatch(o, kEventKeyPress, static_cast<uint32_t>(key)) ? 1 : 0;
    }
    return 0;
}

// The centre of a candidate in canvas sub-pixels; a button's is that of its hit area.
bool centre_of(DisplayObject* obj, Point32* out) {
    display_update_transform(obj);
    BoundsRect r = obj->bounds;
    if (is_type(obj, CHARACTER_BUTTON)) {
        BoundsRect hit = kRectEmpty;
        button_hit_bounds(reinterpret_cast<const ButtonCharacter*>(obj->character), obj->device_matrix, &hit);
        if (!rect_is_empty(hit)) r = hit;
    }
    if (rect_is_empty(r)) return false;
    out->x = static_cast<int32_t>((int64_t{r.xmin} + r.xmax) / 2);
    out->y = static_cast<int32_t>((int64_t{r.ymin} + r.ymax) / 2);
    return true;
}

struct NearestContext {
    DisplayObject* focus;
    Point32 centre;
    int direction;
    int64_t best_distance;
    DisplayObject* best;
};

int focus_nearest_test(DisplayObject* candidate, void* context, lqCore*) {
    auto* n = static_cast<NearestContext*>(context);
    Point32 c{};
    if (candidate == n->focus || !centre_of(candidate, &c)) return 0;
    const int64_t dx = int64_t{c.x} - n->centre.x;
    const int64_t dy = int64_t{c.y} - n->centre.y;
    int64_t forward = 0;
    int64_t side = 0;
    switch (n->direction) {
        case FOCUS_UP:
            forward = -dy;
            side = dx;
            break;
        case FOCUS_DOWN:
            forward = dy;
            side = -dx;
            break;
        case FOCUS_LEFT:
            forward = -dx;
            side = dy;
            break;
        default:
            forward = dx;
            side = dy;
            break;
    }
    // A cone of about 63 degrees on each side of the direction.
    if (forward < 0 || (side < 0 ? -side : side) > 2 * forward) return 0;
    const int64_t distance = side * side + forward * forward;
    if (distance < n->best_distance) {
        n->best_distance = distance;
        n->best = candidate;
    }
    return 0;
}

int focus_take_first(DisplayObject* candidate, void* context, lqCore*) {
    *static_cast<DisplayObject**>(context) = candidate;
    return 1;
}

// The focus rectangle mode for a new focus shown with a rectangle.
uint8_t rect_mode_for(ScriptObject* object, DisplayObject* obj) {
    const ClipObjectPart* part = clip_object_part(object);
    bool shown = true;
    if (is_type(obj, CHARACTER_BUTTON) && part != nullptr && part->state.focus_rect == CLIP_FOCUSRECT_INHERIT &&
        button_has_own_highlight(object)) {
        shown = false;
    }
    // The first explicit _focusrect up the parent chain decides.
    for (const ClipObjectPart* p = part; p != nullptr; p = p->parent != nullptr ? &p->parent->clip : nullptr) {
        if (p->state.focus_rect == CLIP_FOCUSRECT_ON) {
            shown = true;
            break;
        }
        if (p->state.focus_rect == CLIP_FOCUSRECT_OFF) {
            shown = false;
            break;
        }
    }
    if (!shown) return FOCUS_RECT_NONE;
    return is_type(obj, CHARACTER_EDIT_TEXT) ? FOCUS_RECT_TEXT_FIELD : FOCUS_RECT_SHOWN;
}

void dirty_bounds(RenderView* view, DisplayObject* obj) {
    if (view == nullptr || obj == nullptr) return;
    display_update_transform(obj);
    if (!rect_is_empty(obj->bounds)) dirty_add(view, obj->bounds);
}

void call_focus_method(ScriptObject* o, const char* name, ScriptObject* argument) {
    if (o == nullptr) return;
    ValueGuard arg;
    value_set_object(arg.get(), argument);
    object_call_method_args(o, name, 1, arg.get(), nullptr);
}

void selection_listeners(StageContext* stage, ScriptObject* old_focus, ScriptObject* new_focus) {
    GlobalObject* g = global_object_data(&stage->player->runtime);
    if (g == nullptr) return;
    for (ScriptObject* slot : g->selection_listeners.slots) {
        if (slot == nullptr) continue;
        ScriptObject* listener = object_retain(slot);
        ValueGuard args[2];
        value_set_object(args[0].get(), old_focus);
        value_set_object(args[1].get(), new_focus);
        ScriptValue values[2] = {*args[0].get(), *args[1].get()};
        object_call_method_args(listener, "onSetFocus", 2, values, nullptr);
        object_release(listener);
    }
}

int navigate(StageContext* stage, int direction) {
    ScriptObject* focused = stage->focus.focused;
    DisplayObject* from = clip_object_display(focused);
    DisplayObject* to = nullptr;
    if (from != nullptr) {
        to = focus_find_nearest(stage, from, direction);
    } else {
        focus_walk_candidates(stage, focus_take_first, &to);
    }
    if (to == nullptr) return 0;
    stage_set_focus(stage, to->script_object, 1);
    return 1;
}

int direction_of(int32_t key) {
    switch (key) {
        case 14:
            return FOCUS_UP;
        case 15:
            return FOCUS_DOWN;
        case 1:
            return FOCUS_LEFT;
        case 2:
            return FOCUS_RIGHT;
        default:
            return 0;
    }
}

}  // namespace

int focus_walk_candidates(StageContext* stage, FocusCandidateVisit visit, void* context) {
    RenderView* view = stage_view(stage);
    if (view == nullptr || view->root == nullptr) return 0;
    lqCore* player = stage->player;
    // stack[i] is the next object to visit at level i + 2: the root container is level 1 and its
    // siblings are never visited.
    DisplayObject* stack[FOCUS_WALK_LEVELS];
    int32_t top = 0;
    stack[0] = view->root->first_child;
    while (top >= 0) {
        DisplayObject* obj = stack[top];
        if (obj == nullptr) {
            --top;
            continue;
        }
        stack[top] = obj->next_sibling;
        if (obj->visible == 0) continue;
        if (obj->script_object != nullptr && is_candidate(obj)) {
            if (visit(obj, context, player) != 0) return 1;
            continue;
        }
        if (obj->first_child == nullptr) continue;
        if (top + 3 >= FOCUS_WALK_LEVELS) {
            player_abort(player, DISPLAY_ABORT_TOO_DEEP);
            return 0;
        }
        stack[++top] = obj->first_child;
    }
    return 0;
}

DisplayObject* focus_find_nearest(StageContext* stage, DisplayObject* focus, int direction) {
    NearestContext n{focus, Point32{0, 0}, direction, 0x7FFFFFFF, nullptr};
    if (focus == nullptr || !centre_of(focus, &n.centre)) return nullptr;
    focus_walk_candidates(stage, focus_nearest_test, &n);
    return n.best;
}

void stage_set_focus(StageContext* stage, ScriptObject* object, int show) {
    if (stage == nullptr) return;
    FocusState* f = &stage->focus;
    ScriptObject* old = f->focused;
    if (object == old) return;
    RenderView* view = stage_view(stage);
    DisplayObject* old_display = clip_object_display(old);
    if (f->focus_rect != FOCUS_RECT_NONE) dirty_bounds(view, old_display);
    // Both objects stay alive through the notifications even if a handler removes them.
    ScriptObject* keep_old = object_retain(old);
    ScriptObject* keep_new = object_retain(object);
    // The host's control belongs to the field it edits: a focus moving elsewhere closes it.
    TextFieldObject* edited = textfield_entry_field(stage);
    if (edited != nullptr && &edited->header != object) textfield_entry_stop(stage);
    if (textfield_entry_field(stage) == nullptr) {
        // Without host editing the selection goes with the focus: neither field keeps one.
        if (TextFieldObject* field = textfield_object_from(old)) field->caret.editing = 0;
        if (TextFieldObject* field = textfield_object_from(object)) {
            field->caret = TextCaret{0, 0, 0, field->caret.caret_style};
        }
    }
    pointer_state_set(old, CLIP_POINTER_IDLE);
    DisplayObject* display = clip_object_display(object);
    f->focused = display != nullptr ? object : nullptr;
    // A field that takes the focus by being pressed stays pressed, so the stylus can go on to
    // drag a selection from where it came down.
    DisplayObject* held = f->pointer_down != 0 ? f->pointer_target : nullptr;
    if (display == nullptr || display != held) pointer_state_set(f->focused, CLIP_POINTER_OVER);
    f->focus_rect = f->focused != nullptr && show != 0 ? rect_mode_for(object, display) : FOCUS_RECT_NONE;
    if (view != nullptr) {
        view->focus_rect_shown = f->focus_rect;
        view->focus_object = f->focus_rect != FOCUS_RECT_NONE ? display : nullptr;
    }
    if (f->focus_rect != FOCUS_RECT_NONE) dirty_bounds(view, display);
    ScriptObject* now = f->focused;
    call_focus_method(keep_old, "onKillFocus", now);
    call_focus_method(now, "onSetFocus", keep_old);
    selection_listeners(stage, keep_old, now);
    object_release(keep_new);
    object_release(keep_old);
}

int stage_key_event(StageContext* stage, uint32_t type, int32_t key) {
    ScriptRuntime* rt = &stage->player->runtime;
    FocusState* f = &stage->focus;
    key_set_last(rt, static_cast<uint32_t>(key));
    if (type == INPUT_EVENT_KEY_UP) {
        stage_broadcast_clip_event(stage, nullptr, kEventKeyUp);
        key_queue_listeners(stage_default_queue(stage), rt, "onKeyUp");
        if (key == 13 && f->focused != nullptr) pointer_state_set(f->focused, CLIP_POINTER_OVER);
        return 1;
    }
    stage_broadcast_clip_event(stage, nullptr, kEventKeyDown);
    bool handled = key_queue_listeners(stage_default_queue(stage), rt, "onKeyDown") != 0;
    if (key == 1 || key == 2) {
        // Left and right also move the caret of the field the host edits, and the host's with it.
        if (TextFieldObject* field = textfield_entry_field(stage)) text_move_caret(&field->model, &field->caret, key);
    }
    // Only a button with a key condition or a clip with keyPress handlers takes the key: before
    // the first of them is made, the walk over every candidate (each field that ends the host's
    // editing posts a key) would find none.
    if (is_key_press_key(key) && stage->key_press_takers != 0) {
        KeyPressContext context{key};
        if (focus_walk_candidates(stage, key_press_dispatch, &context) != 0) handled = true;
    }
    if (handled) return 1;
    if (stage->key_navigation_off != 0) return 0;
    if (key == 13) {
        if (f->focused != nullptr) pointer_state_set(f->focused, CLIP_POINTER_DOWN);
        return 1;
    }
    const int direction = direction_of(key);
    if (direction != 0) return navigate(stage, direction);
    return 1;
}

// --- Selection object ---------------------------------------------------------------------------

namespace {

StageContext* stage_of(ScriptRuntime* runtime) {
    auto* player = runtime != nullptr ? static_cast<lqCore*>(runtime->player) : nullptr;
    return player != nullptr ? player->stage : nullptr;
}

ScriptObject* selection_focused(ScriptRuntime* runtime) {
    StageContext* stage = stage_of(runtime);
    return stage != nullptr ? stage->focus.focused : nullptr;
}

// Selection.setFocus: a clip takes the focus only when it acts as a button or asks for it with
// focusEnabled; a target that resolves to nothing clears the focus.
bool selection_set_focus(ExecContext* x, bool flag_given) {
    ScriptObject* target = vm_pop_target(x, x->target != nullptr ? x->target : x->self);
    bool flag_value = false;
    if (flag_given) {
        ValueGuard flag;
        vm_pop_value(x, flag.get());
        flag_value = value_to_bool(flag.get(), x->context) != 0;
    }
    StageContext* stage = stage_of(x->runtime);
    if (stage == nullptr) return false;
    DisplayObject* display = clip_object_display(target);
    if (display == nullptr) target = nullptr;
    if (target != nullptr && movieclip_object_from(target) != nullptr &&
        object_has_clip_event(target, HIT_BUTTON_EVENTS) == 0) {
        ValueGuard enabled;
        object_get_member(target, target, "focusEnabled", enabled.get(), nullptr);
        if (!(enabled->tag == VALUE_BOOLEAN && enabled->boolean != 0)) return false;
    }
    const bool begin_input = !flag_value;
    stage_set_focus(stage, target, 1);
    TextFieldObject* field = textfield_live(stage->focus.focused);
    if (field != nullptr) {
        if (textfield_entry_field(stage) != field) field->caret = TextCaret{0, 0, 0, field->caret.caret_style};
        if (begin_input) textfield_begin_input(field);
    }
    return true;
}

// The focused field's selection, clamped to its text and stored back; none while the focus is no
// field or the field is not being edited.
bool selection_get(ScriptRuntime* runtime, uint32_t* begin, uint32_t* end) {
    StageContext* stage = stage_of(runtime);
    TextFieldObject* field = stage != nullptr ? textfield_live(stage->focus.focused) : nullptr;
    if (field == nullptr || field->caret.editing == 0) return false;
    display_update_transform(field->clip.display);
    const uint32_t length = text_length(&field->model);
    if (field->caret.begin > length) field->caret.begin = length;
    if (field->caret.end > length) field->caret.end = length;
    *begin = field->caret.begin;
    *end = field->caret.end;
    return true;
}

// Selection.setSelection: clamped to the focused field's text; while the host edits a field its
// control must take the selection first, or nothing is stored.
void selection_set(ScriptRuntime* runtime, int32_t begin, int32_t end) {
    StageContext* stage = stage_of(runtime);
    TextFieldObject* field = stage != nullptr ? textfield_live(stage->focus.focused) : nullptr;
    if (field == nullptr) return;
    display_update_transform(field->clip.display);
    const auto length = static_cast<int32_t>(text_length(&field->model));
    begin = begin < 0 ? 0 : (begin > length ? length : begin);
    end = end < 0 ? 0 : (end > length ? length : end);
    if (textfield_entry_field(stage) != nullptr &&
        !host_input_text_set_selection(stage->player, begin < end ? begin : end, begin < end ? end : begin)) {
        return;
    }
    field->caret.editing = 1;
    field->caret.begin = static_cast<uint32_t>(begin);
    field->caret.end = static_cast<uint32_t>(end);
    text_model_invalidate(&field->model);
    text_scroll_to_caret(&field->model, field->caret.end, field->caret.caret_style);
}

const SelectionObjectHooks kSelectionHooks{selection_focused, selection_get, selection_set, selection_set_focus};

}  // namespace

const SelectionObjectHooks* stage_selection_hooks() { return &kSelectionHooks; }
