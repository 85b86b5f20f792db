// Pointer events: clip-event broadcasts, Mouse listeners, the pointer target with its pointer
// states, the hand-cursor notifications and dragging.
#include <cstdint>

#include "classes/clip_object.h"
#include "classes/key_object.h"
#include "classes/mouse_object.h"
#include "classes/movieclip_object.h"
#include "classes/stage_input.h"
#include "player/dictionary.h"
#include "player/input_dispatch.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/clip_properties.h"
#include "render/dirty_rects.h"
#include "render/display_list.h"
#include "render/hit_test.h"
#include "render/stage_view.h"
#include "render/target_path.h"
#include "runtime/action_queue.h"
#include "runtime/global_object.h"
#include "runtime/host_seam.h"
#include "runtime/member_access.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"

namespace {

// Clip-event bits of the pointer events.
constexpr uint32_t kEventMouseMove = 0x8;
constexpr uint32_t kEventMouseDown = 0x10;
constexpr uint32_t kEventMouseUp = 0x20;

// A canvas pixel to sub-pixels, saturated (the pointer may be far off the canvas).
int32_t to_subpixels(int32_t v, uint8_t shift) {
    // Multiplies by 2 to the power shift in 64 bits. With shift 2, pixel 1073741824 becomes
    // INT32_MAX; the lower bound INT32_MIN + 1 means no result equals INT32_MIN.
    const int64_t s = int64_t{v} * (int64_t{1} << shift);
    if (s > INT32_MAX) return INT32_MAX;
    if (s < INT32_MIN + 1) return INT32_MIN + 1;
    return static_cast<int32_t>(s);
}

Point32 pointer_subpixels(StageContext* stage, const RenderView* view) {
    // The pointer is kept in canvas pixels; view->quality is the shift that brings it into the
    // sub-pixel units used by the hit test and the device matrices.
    return Point32{to_subpixels(stage->focus.pointer_x, view->quality),
                   to_subpixels(stage->focus.pointer_y, view->quality)};
}

bool root_is_version9(StageContext* stage) {
    // Only the first entry of stage->streams decides; with no stream the movie counts as below
    // version 9.
    const MovieStream* root = stage->streams;
    return root != nullptr && root->version >= 9;
}

bool is_edit_text(const DisplayObject* obj) {
    return obj != nullptr && obj->character != nullptr && obj->character->type == CHARACTER_EDIT_TEXT;
}

// The wheel's listeners run at once with the delta; a listener whose instance is gone leaves its
// slot.
void wheel_listeners(StageContext* stage, int32_t delta) {
    // Without global data there is no listener list and the wheel event is dropped.
    GlobalObject* g = global_object_data(&stage->player->runtime);
    if (g == nullptr) return;
    for (ScriptObject*& slot : g->mouse_listeners.slots) {
        if (slot == nullptr) continue;
        // A clip listener whose display object is gone is released and its slot nulled in place,
        // which is why the loop takes each slot by reference.
        if (clip_object_part(slot) != nullptr && clip_object_display(slot) == nullptr) {
            object_release(slot);
            slot = nullptr;
            continue;
        }
        // The listener holds its own reference for the lookup and the call, released afterwards
        // whether or not a handler existed.
        ScriptObject* listener = object_retain(slot);
        ValueGuard fn;
        object_get_member(listener, listener, "onMouseWheel", fn.get(), nullptr);
        // Only a callable onMouseWheel is invoked, with the delta as its single integer argument.
        if (fn->tag == VALUE_OBJECT && fn->object->call != nullptr) {
            ValueGuard arg;
            value_set_int(arg.get(), delta);
            object_call_method_args(listener, "onMouseWheel", 1, arg.get(), nullptr);
        }
        object_release(listener);
    }
}

void pointer_event(StageContext* stage, const InputEvent* e) {
    FocusState* f = &stage->focus;
    ScriptRuntime* rt = &stage->player->runtime;
    switch (e->type) {
        case INPUT_EVENT_MOVE:
            // Clip events and listeners fire only when the position changed, but the target is
            // re-evaluated on every move event, with moving set so that focus is left alone.
            if (e->a != f->pointer_x || e->b != f->pointer_y) {
                f->pointer_x = e->a;
                f->pointer_y = e->b;
                stage_broadcast_clip_event(stage, "onMouseMove", kEventMouseMove);
                mouse_queue_listeners(stage_default_queue(stage), rt, "onMouseMove");
                // Dragging follows after the position fields are updated, since drag_update reads
                // them.
                if (stage->drag_clip != nullptr) drag_update(stage);
            }
            pointer_update(stage, 1);
            break;
        case INPUT_EVENT_DOWN:
            stage_broadcast_clip_event(stage, "onMouseDown", kEventMouseDown);
            mouse_queue_listeners(stage_default_queue(stage), rt, "onMouseDown");
            // pointer_down is set before pointer_update so that the press goes through its
            // held-object branch, which also settles focus.
            f->pointer_down = 1;
            pointer_update(stage, 0);
            break;
        case INPUT_EVENT_UP:
            stage_broadcast_clip_event(stage, "onMouseUp", kEventMouseUp);
            mouse_queue_listeners(stage_default_queue(stage), rt, "onMouseUp");
            // pointer_down is cleared first, so pointer_update takes the hover branch: the object
            // under the pointer becomes the target and gets the over state.
            f->pointer_down = 0;
            pointer_update(stage, 0);
            break;
        case INPUT_EVENT_WHEEL:
            // The wheel carries its delta in e->a and touches neither the target nor clip events.
            wheel_listeners(stage, e->a);
            break;
        default:
            break;
    }
}

// Keys pass straight to stage_key_event with the event type and e->a.
int key_event(StageContext* stage, const InputEvent* e) { return stage_key_event(stage, e->type, e->a); }

// The third hook is left null.
const InputDispatchHooks kHooks{pointer_event, key_event, nullptr};

}  // namespace

const InputDispatchHooks* stage_input_hooks() { return &kHooks; }

void stage_broadcast_clip_event(StageContext* stage, const char* method, uint32_t bit) {
    ActionQueue* q = stage_default_queue(stage);
    // Handlers of these events are only queued, so the list cannot change under the walk.
    for (MovieClipObject* clip = movieclip_object_from(stage->clips); clip != nullptr; clip = clip->next_clip) {
        ScriptObject* o = &clip->header;
        // The event mask covers both the clip actions and handler methods set on the clip or its
        // prototypes, so clips without the event cost no member lookup.
        if (clip->clip.display == nullptr || object_has_clip_event(o, bit) == 0) continue;
        // Clip actions for the bit run through clip_event_dispatch first; a callable handler
        // method is then queued on the default queue, not called.
        clip_event_dispatch(o, bit, CLIP_EVENT_NO_KEY);
        // A null method dispatches only the clip actions.
        if (method == nullptr) continue;
        ValueGuard fn;
        object_get_member(o, o, method, fn.get(), nullptr);
        if (fn->tag == VALUE_OBJECT && fn->object->call != nullptr) action_queue_push_call(q, o, fn->object);
    }
}

void pointer_state_set(ScriptObject* object, uint32_t state) {
    ClipObjectPart* part = clip_object_part(object);
    // Objects without a clip part or without a pointer handler ignore state changes.
    if (part != nullptr && part->pointer_handler != nullptr) part->pointer_handler(object, state);
}

void pointer_update(StageContext* stage, int moving) {
    RenderView* view = stage_view(stage);
    if (view == nullptr || view->root == nullptr) return;
    FocusState* f = &stage->focus;
    DisplayObject* found = nullptr;
    // Without a known pointer position no hit test is made and nothing counts as under the
    // pointer.
    if (f->pointer_x != FOCUS_NO_POINTER) found = display_find_target(view->root, pointer_subpixels(stage, view), 0);
    if (found != nullptr) {
        const ClipObjectPart* part = clip_object_part(found->script_object);
        // Objects without a clip part, or disabled ones, cannot become the target.
        if (part == nullptr || part->state.enabled == 0) found = nullptr;
    }
    if (f->pointer_down != 0) {
        DisplayObject* held = f->pointer_target;
        // Pressing over nothing clears focus, except when the root movie is version 9 or later,
        // and the target stays empty.
        if (held == nullptr) {
            if (!root_is_version9(stage)) stage_set_focus(stage, nullptr, 1);
            return;
        }
        ScriptObject* held_object = held->script_object;
        const ClipObjectPart* part = clip_object_part(held_object);
        // While the pointer is down only the held object changes state; what lies under the
        // pointer becomes the target at the release. A menu item left while held goes idle.
        uint32_t state = CLIP_POINTER_DOWN;
        // Example: pressing a button and moving off it gives the button the outside state, or idle
        // when track_as_menu is set; moving back over it restores the down state.
        if (found != held)
            state = part != nullptr && part->state.track_as_menu != 0 ? CLIP_POINTER_IDLE : CLIP_POINTER_OUTSIDE;
        pointer_state_set(held_object, state);
        // Focus changes only for the press itself. Moves return here, and a release never reaches
        // this branch because pointer_down is cleared first.
        if (moving != 0 || f->pointer_target == nullptr) return;
        // Pressing an edit text focuses it; pressing any other object clears focus unless its clip
        // part is marked version9.
        if (is_edit_text(held)) {
            stage_set_focus(stage, held_object, 0);
        } else if (part == nullptr || part->version9 == 0) {
            stage_set_focus(stage, nullptr, 1);
        }
        return;
    }
    DisplayObject* previous = f->pointer_target;
    f->pointer_target = found;
    // The previous target goes idle before the new one goes over, so a move between two objects
    // sends both states in that order.
    if (previous != nullptr && previous != found) pointer_state_set(previous->script_object, CLIP_POINTER_IDLE);
    const HostSeam* host = &stage->player->host;
    if (found != nullptr) {
        pointer_state_set(found->script_object, CLIP_POINTER_OVER);
        const ClipObjectPart* part = clip_object_part(found->script_object);
        // hand_cursor_shown limits host notifications to transitions: "on" is sent when a
        // hand-cursor target is reached while hidden, and "off" when nothing is under the pointer.
        if (part != nullptr && part->state.use_hand_cursor != 0 && f->hand_cursor_shown == 0) {
            f->hand_cursor_shown = 1;
            host_seam_notify(host, HOST_NOTIFY_HAND_CURSOR_ON, 0);
        }
    } else if (f->hand_cursor_shown != 0) {
        f->hand_cursor_shown = 0;
        host_seam_notify(host, HOST_NOTIFY_HAND_CURSOR_OFF, 0);
    }
}

// --- Dragging ---------------------------------------------------------------------------------

namespace {

// A constraint rect whose xmin equals this means no constraint; pixels_to_twips never returns
// INT32_MIN, so a real bound cannot be mistaken for it.
constexpr int32_t kNoConstraint = INT32_MIN;

int32_t pixels_to_twips(double v) {
    const double t = v * 20.0;
    // NaN fails t == t and gives 0.
    if (!(t == t)) return 0;
    if (t >= 2147483647.0) return INT32_MAX;
    if (t <= -2147483647.0) return -INT32_MAX;
    // Truncates toward zero: 1.99 pixels gives 39.8 and then 39 twips.
    return static_cast<int32_t>(t);
}

// Assumes lo is not above hi, which drag_start ensures for constraints by ordering each pair.
int32_t clamp32(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : static_cast<int32_t>(v); }

// Uses the same lower bound as to_subpixels.
int32_t saturate(int64_t v) { return clamp32(v, INT32_MIN + 1, INT32_MAX); }

DisplayObject* dragged_display(StageContext* stage) {
    return stage->drag_clip != nullptr ? clip_object_display(stage->drag_clip) : nullptr;
}

}  // namespace

void drag_start(StageContext* stage, ScriptObject* clip, int lock_center, int constrained, double left, double right,
                double top, double bottom) {
    // A clip without a display object cannot be dragged, and any drag already in progress stays as
    // it is.
    if (stage == nullptr || clip_object_display(clip) == nullptr) return;
    stage->drag_clip = clip;
    stage->drag_lock_center = lock_center != 0 ? 1 : 0;
    // The anchor is the pointer at the start, which is FOCUS_NO_POINTER if the pointer has not
    // been seen yet.
    stage->drag_anchor_x = stage->focus.pointer_x;
    stage->drag_anchor_y = stage->focus.pointer_y;
    if (constrained != 0) {
        const int32_t l = pixels_to_twips(left), r = pixels_to_twips(right);
        const int32_t t = pixels_to_twips(top), b = pixels_to_twips(bottom);
        // Bounds may come in either order: left 100 and right 10 pixels become 2000 and 200 twips,
        // giving xmin 200 and xmax 2000.
        stage->drag_constraint = BoundsRect{l < r ? l : r, t < b ? t : b, l < r ? r : l, t < b ? b : t};
    } else {
        stage->drag_constraint = BoundsRect{kNoConstraint, kNoConstraint, kNoConstraint, kNoConstraint};
    }
    // Runs at once so that a lock-center drag snaps the clip to the pointer immediately.
    drag_update(stage);
}

void drag_update(StageContext* stage) {
    DisplayObject* d = dragged_display(stage);
    RenderView* view = stage_view(stage);
    FocusState* f = &stage->focus;
    // Needs a parented display object, since positions are in the parent's space, and a known
    // pointer.
    if (d == nullptr || d->parent == nullptr || view == nullptr || f->pointer_x == FOCUS_NO_POINTER) return;
    DisplayObject* parent = d->parent;
    // The parent's device matrix is refreshed before it is inverted; the inverse maps device
    // sub-pixels into the parent's coordinates.
    display_update_transform(parent);
    AffineMatrix inverse{};
    matrix_invert(parent->device_matrix, &inverse);
    const uint8_t q = view->quality;
    const Point32 pointer = pointer_subpixels(stage, view);
    // anchored is read before this call may set the anchor, and it also decides below whether a
    // constrained anchor is adjusted.
    const bool anchored = stage->drag_anchor_x != FOCUS_NO_POINTER;
    if (!anchored && stage->drag_lock_center == 0) {
        // Dragging began before the pointer was seen: the clip moves from here on.
        stage->drag_anchor_x = f->pointer_x;
        stage->drag_anchor_y = f->pointer_y;
        return;
    }
    int64_t x = d->matrix.tx;
    int64_t y = d->matrix.ty;
    if (stage->drag_lock_center != 0) {
        // The clip's origin goes straight to the pointer, mapped into parent space.
        const Point32 p = matrix_transform_point(inverse, pointer);
        x = p.x;
        y = p.y;
    } else {
        // Only the pointer's movement since the anchor, mapped as a vector without translation, is
        // added to the current position.
        const Point32 delta{saturate(int64_t{pointer.x} - to_subpixels(stage->drag_anchor_x, q)),
                            saturate(int64_t{pointer.y} - to_subpixels(stage->drag_anchor_y, q))};
        Point32 move{};
        matrix_transform_vector(inverse, delta, &move);
        x += move.x;
        y += move.y;
    }
    const BoundsRect& c = stage->drag_constraint;
    // All four bounds are set together, so checking xmin is enough.
    if (c.xmin != kNoConstraint) {
        x = clamp32(x, c.xmin, c.xmax);
        y = clamp32(y, c.ymin, c.ymax);
    }
    const int32_t nx = saturate(x);
    const int32_t ny = saturate(y);
    if (c.xmin != kNoConstraint && stage->drag_lock_center == 0 && anchored) {
        // The anchor moves only by what the clip really moved, so a clamped drag does not slip.
        Point32 back{};
        matrix_transform_vector(parent->device_matrix,
                                Point32{saturate(int64_t{nx} - d->matrix.tx), saturate(int64_t{ny} - d->matrix.ty)},
                                &back);
        // Example: the pointer moves 10 pixels right but the bound lets the clip go only the
        // equivalent of 4. back maps that move to device sub-pixels, and shifting by q brings it
        // to pixels, so the anchor advances 4. The clip then moves left only once the pointer
        // comes back more than 6 pixels.
        stage->drag_anchor_x = saturate(int64_t{stage->drag_anchor_x} + (back.x >> q));
        stage->drag_anchor_y = saturate(int64_t{stage->drag_anchor_y} + (back.y >> q));
    } else {
        // Unconstrained and lock-center drags simply re-anchor at the pointer, so the next update
        // applies only new movement.
        stage->drag_anchor_x = f->pointer_x;
        stage->drag_anchor_y = f->pointer_y;
    }
    // An unchanged position causes no invalidation and no render request.
    if (nx == d->matrix.tx && ny == d->matrix.ty) return;
    d->matrix.tx = nx;
    d->matrix.ty = ny;
    display_invalidate(d);
    // The host sees the clip follow the stylus at once, not at the next frame.
    stage->render_after_input = 1;
    ClipObjectPart* part = clip_object_part(stage->drag_clip);
    // Every drag move marks the clip's state as transformed by script.
    if (part != nullptr) part->state.script_transformed = 1;
}

void drag_stop(StageContext* stage) {
    if (stage == nullptr) return;
    DisplayObject* d = dragged_display(stage);
    RenderView* view = stage_view(stage);
    ClipObjectPart* part = clip_object_part(stage->drag_clip);
    if (d != nullptr && view != nullptr && view->root != nullptr && part != nullptr) {
        // The dragged clip is hidden during the hit test so that the drop target is what lies
        // beneath it; its visibility is restored right after.
        const uint8_t visible = d->visible;
        d->visible = 0;
        DisplayObject* hit = stage->focus.pointer_x == FOCUS_NO_POINTER
                                 ? nullptr
                                 : display_hit_test(view->root, pointer_subpixels(stage, view), 0, 0);
        d->visible = visible;
        // The old drop target is released on every stop, so it stays null when nothing is hit or
        // when the hit is the root, which has no parent.
        string_release(part->state.drop_target);
        part->state.drop_target = nullptr;
        // The drop target is the clip that holds the shape under the pointer.
        while (hit != nullptr && hit->script_object == nullptr) hit = hit->parent;
        if (hit != nullptr && hit->parent != nullptr) {
            part->state.drop_target = target_path_text(hit, false, player_heap(stage->player));
        }
    }
    // The drag ends even when no drop target could be computed.
    stage->drag_clip = nullptr;
}

void stage_input_forget(StageContext* stage, DisplayObject* obj, ScriptObject* object) {
    if (stage == nullptr) return;
    FocusState* f = &stage->focus;
    // Clears every stage reference to an object being removed: the pointer target, the focus with
    // its rectangle on the stage and view, and the drag, which ends without a drop target.
    if (f->pointer_target == obj) f->pointer_target = nullptr;
    if (object != nullptr && f->focused == object) {
        f->focused = nullptr;
        f->focus_rect = FOCUS_RECT_NONE;
        RenderView* view = stage_view(stage);
        if (view != nullptr) {
            view->focus_rect_shown = 0;
            view->focus_object = nullptr;
        }
    }
    if (object != nullptr && stage->drag_clip == object) stage->drag_clip = nullptr;
}
