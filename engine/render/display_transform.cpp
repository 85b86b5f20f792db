// Transforms of the display list: world and device matrices, colour transforms and bounds brought
// up to date under the highest dirty ancestor, with the dirty rectangles they cause.
#include "render/display_list.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "player/bitmap_store.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/bitmap_cache.h"
#include "render/dirty_rects.h"
#include "render/display_list_internal.h"
#include "render/drawing_state.h"
#include "render/paint_gradient.h"
#include "render/path_geometry.h"
#include "render/render_math.h"
#include "render/render_pools.h"
#include "render/stage_view.h"
#include "runtime/pool.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"

using namespace display_internal;

namespace {

bool cxform_equal(const CxForm& a, const CxForm& b) {
    return a.flags == b.flags && a.mult_r == b.mult_r && a.mult_g == b.mult_g && a.mult_b == b.mult_b &&
           a.mult_a == b.mult_a && a.add_r == b.add_r && a.add_g == b.add_g && a.add_b == b.add_b && a.add_a == b.add_a;
}

// Shapes under a scaling grid are laid out from the parent's bounds too, which other children move.
bool under_grid(const DisplayObject* o) {
    const DisplayObject* p = o->parent;
    return p != nullptr && p->drawing_state != nullptr && p->drawing_state->grid_set != 0;
}

// An instance whose device matrix changed by a translation alone, with the same colours, keeps
// its screen edges moved with it where that gives exactly the edges a new build would (the
// shape renderers set the step only where the paints can follow). Returns whether it did.
bool move_screen_cache(DisplayObject* o, const AffineMatrix& old_device, const CxForm& old_cxform) {
    const AffineMatrix& m = o->device_matrix;
    if (o->edges == nullptr || o->edges_move_step == 0 || o->cache_bitmap != nullptr || under_grid(o) ||
        o->drawing_state != nullptr || !cxform_equal(old_cxform, o->world_cxform) || m.a != old_device.a ||
        m.b != old_device.b || m.c != old_device.c || m.d != old_device.d) {
        return false;
    }
    const int64_t dx = int64_t{m.tx} - old_device.tx, dy = int64_t{m.ty} - old_device.ty;
    if (!edges_shift_exact(o->edges_reach, dx, dy, o->edges_move_step)) return false;
    edges_shift(o->edges, static_cast<int32_t>(dx), static_cast<int32_t>(dy));
    for (RasterPaint* p = o->paints; p != nullptr; p = p->next) paint_gradient_place(p, m);
    BoundsRect& r = o->edges_reach;
    r = BoundsRect{static_cast<int32_t>(r.xmin + dx), static_cast<int32_t>(r.ymin + dy),
                   static_cast<int32_t>(r.xmax + dx), static_cast<int32_t>(r.ymax + dy)};
    return true;
}

}  // namespace

void display_update_transform(DisplayObject* obj) {
    if (obj == nullptr) return;
    DisplayObject* start = obj;
    for (DisplayObject* p = obj; p != nullptr; p = p->parent) {
        if (p->self_dirty != 0) start = p;
    }
    if (start->self_dirty == 0 && start->subtree_dirty == 0) return;
    RenderView* view = start->view;
    const AffineMatrix view_matrix = view != nullptr ? view->view_matrix : kMatrixIdentity;

    struct Level {
        DisplayObject* obj;
        DisplayObject* next_child;  // next child to enter
        uint8_t changed;
    };
    Level stack[DISPLAY_MAX_NESTING];
    int32_t top = 0;
    bool drop_background = false;

    // Enters one instance: transforms when changed, own bounds when walked. Returns whether its
    // children are to be walked.
    auto enter = [&](DisplayObject* o, bool parent_changed, uint8_t* changed_out) -> bool {
        const bool changed = parent_changed || o->self_dirty != 0;
        const bool walk = changed || o->subtree_dirty != 0;
        *changed_out = changed ? 1 : 0;
        if (changed) {
            DisplayObject* parent = o->parent;
            const AffineMatrix old_device = o->device_matrix;
            const CxForm old_cxform = o->world_cxform;
            if (parent != nullptr) {
                matrix_concat(o->matrix, parent->world_matrix, &o->world_matrix);
                cxform_concat(parent->world_cxform, o->cxform, &o->world_cxform);
            } else {
                o->world_matrix = o->matrix;
                o->world_cxform = o->cxform;
            }
            BoundsRect scroll;
            if (display_scroll_rect(o, &scroll)) {
                // The scroll rectangle's top-left corner becomes the instance's origin (a corner
                // at INT32_MIN twips, which has no opposite, moves by INT32_MAX).
                auto opposite = [](int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; };
                const AffineMatrix shift{kFixed16One, 0, 0, kFixed16One, opposite(scroll.xmin), opposite(scroll.ymin)};
                AffineMatrix world;
                matrix_concat(shift, o->world_matrix, &world);
                o->world_matrix = world;
            }
            matrix_concat(o->world_matrix, view_matrix, &o->device_matrix);
            // A drawn BitmapData viewer that did not move: only the pixels that changed since
            // the last frame are redrawn.
            if (o->attached_bitmap != nullptr && !parent_changed && o->drawn != 0 &&
                matrix_equal(old_device, o->device_matrix)) {
                BoundsRect* change = bitmap_store_sync(o->attached_bitmap, o);
                if (change != nullptr && !rect_is_empty(*change)) {
                    BoundsRect device;
                    rect_transform(o->device_matrix, *change, &device);
                    if (view != nullptr) dirty_add(view, device);
                    *change = kRectEmpty;
                }
                free_screen_cache(o);
                o->self_dirty = 0;
                o->subtree_dirty = 0;
                return false;
            }
            if (o->cache_bitmap != nullptr) {
                // A pure move keeps the cache; scale, rotation or a cached mask partner redraw it.
                if (o->masked != nullptr && o->masked->cache_bitmap != nullptr) {
                    bitmap_cache_mark_stale(o);
                    bitmap_cache_mark_stale(o->masked);
                } else if (old_device.a != o->device_matrix.a || old_device.b != o->device_matrix.b ||
                           old_device.c != o->device_matrix.c || old_device.d != o->device_matrix.d) {
                    bitmap_cache_mark_stale(o);
                }
            }
            // Edges and paints are in device units and carry the colour transform: an instance
            // moved only through its parent's change, whose device matrix and colour transform
            // came out the same, keeps them for the next pass.
            const bool same_place = o->self_dirty == 0 && !under_grid(o) &&
                                    matrix_equal(old_device, o->device_matrix) &&
                                    cxform_equal(old_cxform, o->world_cxform);
            o->self_dirty = 0;
            if (!same_place && !move_screen_cache(o, old_device, old_cxform)) free_screen_cache(o);
            if (o->drawn != 0) {
                dirty_bounds(o);
                o->drawn = 0;
            }
        }
        if (walk) {
            if (o->subtree_dirty != 0 && o->cache_bitmap != nullptr) {
                bitmap_cache_mark_stale(o);
                if (o->masked != nullptr) bitmap_cache_mark_stale(o->masked);
                dirty_bounds(o);
            }
            BoundsRect local;
            if (own_bounds(o, &local)) {
                rect_transform(o->device_matrix, local, &o->bounds);
            } else {
                o->bounds = kRectEmpty;
            }
            o->subtree_dirty = 0;
            if (view != nullptr && view->background_object == o) drop_background = true;
            if (changed) dirty_bounds(o);
        }
        return walk;
    };
    auto leave = [&](DisplayObject* o) {
        if (top > 0 && !rect_is_empty(o->bounds)) {
            DisplayObject* parent = stack[top - 1].obj;
            rect_union(parent->bounds, o->bounds, &parent->bounds);
        }
    };

    const bool start_parent_changed = false;
    uint8_t changed = 0;
    if (!enter(start, start_parent_changed, &changed)) return;
    stack[top++] = Level{start, start->first_child, changed};
    while (top > 0) {
        Level& level = stack[top - 1];
        DisplayObject* child = level.next_child;
        if (child == nullptr) {
            top -= 1;
            leave(level.obj);
            continue;
        }
        level.next_child = child->next_sibling;
        if (level.changed == 0 && child->self_dirty == 0 && child->subtree_dirty == 0) {
            leave(child);  // untouched: its bounds still stand
            continue;
        }
        // The child would be one level below the stack: a level the renderer cannot draw either.
        if (top == DISPLAY_MAX_NESTING) {
            abort_too_deep(child);
            return;
        }
        uint8_t child_changed = 0;
        const bool walk = enter(child, level.changed != 0, &child_changed);
        if (walk && child->first_child != nullptr) {
            stack[top++] = Level{child, child->first_child, child_changed};
        } else {
            leave(child);
        }
    }
    if (drop_background && view != nullptr && view->background_object != nullptr) {
        dirty_add(view, view->background_object->bounds);
        view->background_object = nullptr;
        view->background_captured = 0;
    }
}
