/*
 * Keeps the view's short list of dirty rectangles in view sub-pixels, with each slot's area cached
 * in dirty_area so merge costs need no recomputation. dirty_add grows, clips and appends a
 * rectangle, and forces a merge once the list fills. dirty_finalize merges, splits overlapping
 * pairs and then clips to the stage limit. Each write to a slot is followed by store_area or a
 * copied area, so the cache stays in step with the rectangles.
 */
#include "render/dirty_rects.h"

#include "player/player.h"
#include "render/rasterizer.h"
#include "render/stage_view.h"
#include "render/water_ripple.h"

namespace {

int32_t clamp_to_coord(int64_t v) {
    // The lowest value is the empty marker; a grown edge stops one above it.
    if (v <= static_cast<int64_t>(INT32_MIN)) return INT32_MIN + 1;
    if (v > static_cast<int64_t>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Cached areas are 32 bits wide, and larger ones saturate at UINT32_MAX.
uint32_t area_u32(const BoundsRect& r) {
    const uint64_t a = dirty_rect_area(r);
    return a > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(a);
}

void store_area(RenderView* view, int32_t i) { view->dirty_area[i] = area_u32(view->dirty[i]); }

// Rectangles that only touch do not count, because the intersection needs positive width and
// height.
bool overlap_positive(const BoundsRect& a, const BoundsRect& b) {
    if (rect_is_empty(a) || rect_is_empty(b)) return false;
    const int32_t xmin = a.xmin > b.xmin ? a.xmin : b.xmin;
    const int32_t xmax = a.xmax < b.xmax ? a.xmax : b.xmax;
    const int32_t ymin = a.ymin > b.ymin ? a.ymin : b.ymin;
    const int32_t ymax = a.ymax < b.ymax ? a.ymax : b.ymax;
    return xmin < xmax && ymin < ymax;
}

// The stage limit is in stage space, and the view matrix maps it into the dirty rectangles' space.
// An intersection that turns inside out becomes the empty marker with area 0.
void clip_to_stage_limit(RenderView* view) {
    if (view->rasterizer == nullptr || rect_is_empty(view->rasterizer->stage_limit)) return;
    BoundsRect limit;
    rect_transform(view->view_matrix, view->rasterizer->stage_limit, &limit);
    for (int32_t i = 0; i < view->dirty_count; ++i) {
        BoundsRect& r = view->dirty[i];
        if (rect_is_empty(r)) continue;
        rect_intersect(r, limit, &r);
        if (r.xmin > r.xmax || r.ymin > r.ymax) r = kRectEmpty;
        store_area(view, i);
    }
}

}  // namespace

uint64_t dirty_rect_area(const BoundsRect& r) {
    if (rect_is_empty(r)) return 0;
    const int64_t w = static_cast<int64_t>(r.xmax) - r.xmin;
    const int64_t h = static_cast<int64_t>(r.ymax) - r.ymin;
    if (w <= 0 || h <= 0) return 0;
    return static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
}

void dirty_add(RenderView* view, const BoundsRect& rect) {
    // During a full redraw nothing is recorded. Otherwise the view is marked changed even when the
    // rectangle is empty.
    if (view->full_redraw != 0) return;
    view->changed = 1;
    if (rect_is_empty(rect)) return;
    // Two pixels on every side cover the anti-aliased fringe of whatever was drawn there.
    const int64_t grow = int64_t{2} << view->quality;
    BoundsRect r{clamp_to_coord(rect.xmin - grow), clamp_to_coord(rect.ymin - grow), clamp_to_coord(rect.xmax + grow),
                 clamp_to_coord(rect.ymax + grow)};
    if (r.xmin > r.xmax || r.ymin > r.ymax) return;
    if (!rect_overlaps(r, view->visible_area)) return;
    // A count out of range restarts the list at slot 0.
    if (view->dirty_count < 0 || view->dirty_count >= VIEW_MAX_DIRTY) view->dirty_count = 0;  // never past the slots
    const int32_t slot = view->dirty_count;
    rect_intersect(r, view->visible_area, &view->dirty[slot]);
    store_area(view, slot);
    view->dirty_count = static_cast<int8_t>(slot + 1);
    // Filling the last slot forces a merge, which brings the count back below VIEW_MAX_DIRTY
    // before the next add.
    dirty_merge(view, view->dirty_count >= VIEW_MAX_DIRTY ? 1 : 0);
}

int dirty_merge(RenderView* view, int force) {
    const int32_t n = view->dirty_count;
    if (n < 2) return 0;
    // Without force, a pair merges only if its union costs no more than the two areas. Two 10x10
    // rectangles at x 0 and x 10 have a union of 200, so the cost is 0 and they merge. With force,
    // any pair costing up to 0x7FFFFFFF qualifies, and the cheapest one merges.
    int64_t best = force != 0 ? 0x7FFFFFFF : 0;
    int32_t bi = -1, bj = -1;
    BoundsRect best_union = kRectEmpty;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            BoundsRect u;
            rect_union(view->dirty[i], view->dirty[j], &u);
            const int64_t cost = static_cast<int64_t>(dirty_rect_area(u)) - view->dirty_area[i] - view->dirty_area[j];
            // Ties go to the later pair.
            if (cost <= best) {
                best = cost;
                bi = i;
                bj = j;
                best_union = u;
            }
        }
    }
    if (bi < 0) return 0;
    view->dirty[bi] = best_union;
    store_area(view, bi);
    // The second rectangle is removed by shifting the later slots down, which keeps their order.
    for (int32_t k = bj; k + 1 < n; ++k) {
        view->dirty[k] = view->dirty[k + 1];
        view->dirty_area[k] = view->dirty_area[k + 1];
    }
    view->dirty_count = static_cast<int8_t>(n - 1);
    return 1;
}

void dirty_finalize(RenderView* view) {
    const bool ripple = (view->ripple != nullptr && view->ripple->active != 0) ||
                        (view->player != nullptr && view->player->ripple_active != 0);
    // While a ripple runs, the list collapses to a single rectangle.
    if (ripple) {
        while (view->dirty_count > 1) dirty_merge(view, 1);
    } else {
        while (dirty_merge(view, 0) != 0) {}
    }
    // Up to two passes split overlapping pairs with rect_split_pair. The stage-limit clip runs
    // only after a pass that leaves no pair overlapping.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < view->dirty_count; ++i) {
            for (int32_t j = i + 1; j < view->dirty_count; ++j) {
                if (!overlap_positive(view->dirty[i], view->dirty[j])) continue;
                rect_split_pair(&view->dirty[i], &view->dirty[j]);
                store_area(view, i);
                store_area(view, j);
            }
        }
        bool overlapping = false;
        for (int32_t i = 0; i < view->dirty_count && !overlapping; ++i) {
            for (int32_t j = i + 1; j < view->dirty_count; ++j) {
                if (overlap_positive(view->dirty[i], view->dirty[j])) {
                    overlapping = true;
                    break;
                }
            }
        }
        if (!overlapping) {
            clip_to_stage_limit(view);
            return;
        }
    }
    // Still overlapping after the second pass: drawn as they are (overlaps only cost time).
}
