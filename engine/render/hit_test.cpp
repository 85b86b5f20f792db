#include "render/hit_test.h"

#include "player/button_tags.h"
#include "player/dictionary.h"
#include "render/clip_properties.h"
#include "render/display_list.h"
#include "render/drawing_state.h"
#include "render/path_geometry.h"
#include "render/render_traversal.h"
#include "render/stage_view.h"
#include "player/player.h"
#include "runtime/runtime_context.h"
#include "runtime/work_meter.h"
#include "render/text_model.h"
#include "runtime/member_access.h"
#include "runtime/script_object.h"
#include "runtime/script_value.h"

namespace {

// Whether the instance's own drawing (not its children) contains the point. The cached screen
// edges serve when the instance has them; otherwise its fills are built as a mask draws them (the
// renderer rebuilds its painted form on the next draw).
// The edges built and tested are steps toward the CPU-time net when a script asks (hitTest).
bool own_shape_contains(DisplayObject* obj, Point32 point) {
    if (rect_is_empty(obj->bounds) || !rect_contains_point(obj->bounds, point)) return false;
    lqCore* player = obj->view != nullptr ? obj->view->player : nullptr;
    WorkMeter meter(player != nullptr ? &player->runtime : nullptr, "hittest.shape");
    if (obj->edges == nullptr) {
        if (display_render_object(obj, obj->device_matrix, obj->world_cxform, 1, 0) == 0) return false;
        size_t built = 0;
        for (const Edge* e = obj->edges; e != nullptr; e = e->next) ++built;
        if (!meter.step(built)) return false;
    }
    return edges_contain_point(obj->edges, obj->paints, point, &meter) != 0;
}

bool is_clip_depth_mask(const DisplayObject* obj) { return obj->clip_depth != 0; }

// A clip-depth mask that leaves the point out hides the siblings it masks.
bool mask_excludes(DisplayObject* mask, Point32 point) {
    int32_t count = 0;
    display_mask_hit_count(mask, point, &count);
    return count == 0;
}

// A setMask mask that leaves the point out hides the instance it masks.
bool masked_out(DisplayObject* obj, Point32 point) { return obj->mask != nullptr && mask_excludes(obj->mask, point); }

// A scroll rectangle crops its instance for the pointer as it does on screen: the point, taken back
// into the instance's scrolled space, must lie inside the rectangle (right and bottom edges out).
bool scrolled_out(DisplayObject* obj, Point32 point) {
    BoundsRect scroll;
    if (!display_scroll_rect(obj, &scroll)) return false;
    display_update_transform(obj);
    AffineMatrix inverse;
    matrix_invert(obj->device_matrix, &inverse);
    const Point32 local = matrix_transform_point(inverse, point);
    return !(local.x >= scroll.xmin && local.x < scroll.xmax && local.y >= scroll.ymin && local.y < scroll.ymax);
}

using ChildTest = DisplayObject* (*)(DisplayObject* child, Point32 point, int include_hidden, int shape_mode,
                                     int32_t level);

// The first child in hit order that `test` accepts; a clip-depth mask is never a result itself,
// and one that leaves the point out hides the siblings it masks.
DisplayObject* first_child_hit(DisplayObject* obj, Point32 point, int include_hidden, int shape_mode, int32_t level,
                               ChildTest test) {
    DisplayObject* skip_mask = nullptr;
    DisplayObject* hit = nullptr;
    for (DisplayObject* c = display_hit_order(obj); c != nullptr && hit == nullptr; c = c->hit_link) {
        if (skip_mask != nullptr && c->depth >= skip_mask->depth && c->depth <= skip_mask->clip_depth) continue;
        if (is_clip_depth_mask(c)) {
            if (mask_excludes(c, point)) skip_mask = c;
            continue;
        }
        hit = test(c, point, include_hidden, shape_mode, level + 1);
    }
    return hit;
}

DisplayObject* hit_test_at(DisplayObject* obj, Point32 point, int include_hidden, int shape_mode, int32_t level) {
    if (obj == nullptr || level > DISPLAY_MAX_NESTING) return nullptr;
    if (obj->visible == 0 && include_hidden == 0) return nullptr;
    if (scrolled_out(obj, point)) return nullptr;
    if (obj->masked != nullptr) shape_mode = 1;
    if (masked_out(obj, point)) return nullptr;
    display_update_transform(obj);
    if (!rect_is_empty(obj->bounds) && rect_contains_point(obj->bounds, point)) {
        if (obj->character != nullptr && obj->character->type == CHARACTER_EDIT_TEXT) return obj;
        if (own_shape_contains(obj, point)) return obj;
    }
    return first_child_hit(obj, point, include_hidden, shape_mode, level, hit_test_at);
}

// The button's hit-area records contain the point. A record whose character is shown by the
// current state is tested through its placed instance (sprites included); the others through a
// temporary instance under the record matrix followed by the button's device matrix.
bool button_hit(DisplayObject* obj, Point32 point, int32_t level) {
    const auto* button = reinterpret_cast<const ButtonCharacter*>(obj->character);
    display_update_transform(obj);
    for (const ButtonRecord* r = button->records; r != nullptr; r = r->next) {
        if ((r->states & BUTTON_STATE_HIT_TEST) == 0 || r->character == nullptr) continue;
        DisplayObject* shown = display_find_child_by_depth(obj, r->depth);
        if (shown != nullptr && shown->character == r->character) {
            if (hit_test_at(shown, point, 1, 1, level + 1) != nullptr) return true;
            continue;
        }
        BoundsRect own = kRectEmpty;
        DisplayObject* temp = display_object_alloc(obj->view);
        if (temp == nullptr) return false;
        temp->character = r->character;
        temp->depth = r->depth;
        temp->matrix = r->matrix;
        temp->world_cxform = obj->world_cxform;
        matrix_concat(r->matrix, obj->device_matrix, &temp->device_matrix);
        bool hit = false;
        if (display_own_bounds(temp, &own) && !rect_is_empty(own)) {
            rect_transform(temp->device_matrix, own, &temp->bounds);
            hit = own_shape_contains(temp, point);
        }
        display_object_free(temp);
        if (hit) return true;
    }
    return false;
}

// A clip with button-like events takes the pointer over its hitArea clip when it has one.
bool clip_takes_pointer(DisplayObject* obj, Point32 point, int shape_mode, int32_t level) {
    ScriptObject* so = obj->script_object;
    if (so == nullptr || object_has_clip_event(so, HIT_BUTTON_EVENTS) == 0) return false;
    const ClipObjectOps* ops = clip_object_ops();
    const ClipState* state = ops != nullptr && ops->state != nullptr ? ops->state(so) : nullptr;
    if (state != nullptr && state->hit_area.tag == VALUE_OBJECT) {
        DisplayObject* area = clip_object_display(state->hit_area.object);
        if (area != nullptr) return hit_test_at(area, point, 1, shape_mode, 1) != nullptr;
    }
    return hit_test_at(obj, point, 0, shape_mode, level) != nullptr;
}

// A text field takes the pointer anywhere in its bounds; a field that is not selectable only over
// one of its links.
bool edit_text_takes_pointer(DisplayObject* obj, Point32 point) {
    display_update_transform(obj);
    if (rect_is_empty(obj->bounds) || !rect_contains_point(obj->bounds, point)) return false;
    TextModel* model = nullptr;
    TextSelection selection{};
    if (!display_text_draw_state(obj, &model, &selection) || model == nullptr) return true;
    if ((model->flags & TEXT_FLAG_NOT_SELECTABLE) == 0) return true;
    return text_link_at_point(model, point.x, point.y) != nullptr;
}

DisplayObject* find_target_child(DisplayObject* obj, Point32 point, int, int shape_mode, int32_t level);

DisplayObject* find_target_at(DisplayObject* obj, Point32 point, int shape_mode, int32_t level) {
    if (obj == nullptr || level > DISPLAY_MAX_NESTING || obj->visible == 0) return nullptr;
    if (obj->masked != nullptr) return nullptr;
    if (scrolled_out(obj, point)) return nullptr;
    if (masked_out(obj, point)) return nullptr;
    if (obj->character != nullptr && obj->script_object != nullptr) {
        switch (obj->character->type) {
            case CHARACTER_EDIT_TEXT:
                return edit_text_takes_pointer(obj, point) ? obj : nullptr;
            case CHARACTER_BUTTON:
                return button_hit(obj, point, level) ? obj : nullptr;
            default:
                if (clip_takes_pointer(obj, point, shape_mode, level)) return obj;
                break;
        }
    }
    display_update_transform(obj);
    return first_child_hit(obj, point, 0, shape_mode, level, find_target_child);
}

DisplayObject* find_target_child(DisplayObject* obj, Point32 point, int, int shape_mode, int32_t level) {
    return find_target_at(obj, point, shape_mode, level);
}

void mask_count_at(DisplayObject* mask, Point32 point, int32_t* count, int32_t level) {
    if (mask == nullptr || level > DISPLAY_MAX_NESTING) return;
    display_update_transform(mask);
    if (own_shape_contains(mask, point)) *count += 1;
    for (DisplayObject* c = mask->first_child; c != nullptr; c = c->next_sibling) {
        mask_count_at(c, point, count, level + 1);
    }
}

}  // namespace

DisplayObject* display_hit_test(DisplayObject* obj, Point32 point, int include_hidden, int shape_mode) {
    return hit_test_at(obj, point, include_hidden, shape_mode, 1);
}

DisplayObject* display_find_target(DisplayObject* obj, Point32 point, int shape_mode) {
    return find_target_at(obj, point, shape_mode, 1);
}

void display_mask_hit_count(DisplayObject* mask, Point32 point, int32_t* count) {
    mask_count_at(mask, point, count, 1);
}

DisplayObject* display_hit_order(DisplayObject* container) {
    if (container == nullptr) return nullptr;
    // Prepending in paint order gives the topmost child first.
    DisplayObject* head = nullptr;
    for (DisplayObject* c = container->first_child; c != nullptr; c = c->next_sibling) {
        c->hit_link = head;
        head = c;
    }
    // Each mask moves in front of the highest sibling it masks, so that it is met before them.
    // Masks beyond the first kMaxMovedMasks of one container keep their paint position.
    constexpr int32_t kMaxMovedMasks = 32;
    DisplayObject* masks[kMaxMovedMasks];
    int32_t mask_count = 0;
    for (DisplayObject* c = head; c != nullptr && mask_count < kMaxMovedMasks; c = c->hit_link) {
        if (c->clip_depth != 0) masks[mask_count++] = c;
    }
    for (int32_t i = 0; i < mask_count; ++i) {
        DisplayObject* m = masks[i];
        // Unlink the mask.
        DisplayObject** link = &head;
        while (*link != nullptr && *link != m) link = &(*link)->hit_link;
        if (*link == nullptr) continue;
        *link = m->hit_link;
        // Insert it before the first masked sibling (else back where it was: before the lower ones).
        link = &head;
        while (*link != nullptr && !((*link)->depth > m->depth && (*link)->depth <= m->clip_depth) &&
               (*link)->depth > m->depth) {
            link = &(*link)->hit_link;
        }
        m->hit_link = *link;
        *link = m;
    }
    return head;
}
