/*
 * Makes the per-instance drawing state lazily from the instance's runtime heap and ties each new
 * buffer to buffer_changed, so every command appended invalidates the instance and its caches.
 * drawing_buffer_of goes through drawing_state_of, so a buffer always sits in a state. Copy and
 * free detach a buffer's callback before clearing it, so tearing it down never touches the owner.
 * The scroll and grid setters store the rectangle, drop the caches it affects and invalidate.
 */
#include "render/drawing_state.h"

#include <cstring>

#include "player/player.h"
#include "render/bitmap_cache.h"
#include "render/render_pools.h"
#include "render/stage_view.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"
#include "runtime/work_meter.h"

namespace {

// Null when the instance has no view or runtime; no state can then be made.
EngineHeap* heap_of(const DisplayObject* obj) {
    return obj->view != nullptr && obj->view->runtime != nullptr ? obj->view->runtime->heap : nullptr;
}

// The callback of every buffer made here: it frees the render cache with 0 (the grid setter passes
// 1) and also marks the bitmap cache of obj->masked stale.
void buffer_changed(void* owner) {
    auto* obj = static_cast<DisplayObject*>(owner);
    display_invalidate(obj);
    display_free_render_cache(obj, 0);
    bitmap_cache_mark_stale(obj);
    if (obj->masked != nullptr) bitmap_cache_mark_stale(obj->masked);
}

}  // namespace

DrawingState* drawing_state_of(DisplayObject* obj) {
    if (obj == nullptr) return nullptr;
    if (obj->drawing_state != nullptr) return obj->drawing_state;
    EngineHeap* heap = heap_of(obj);
    if (heap == nullptr) return nullptr;
    auto* state = static_cast<DrawingState*>(heap_alloc_zeroed(heap, sizeof(DrawingState)));
    if (state == nullptr) return nullptr;
    // The zeroed block leaves flags and pointers cleared; the rectangles are set to kRectEmpty
    // explicitly.
    state->scroll_rect = kRectEmpty;
    state->scale9_grid = kRectEmpty;
    obj->drawing_state = state;
    return state;
}

DrawingBuffer* drawing_buffer_of(DisplayObject* obj) {
    DrawingState* state = drawing_state_of(obj);
    if (state == nullptr) return nullptr;
    if (state->buffer == nullptr) state->buffer = drawing_create(heap_of(obj), obj, buffer_changed);
    return state->buffer;
}

// With no state on `from` this is a no-op that returns true. A source without a buffer leaves any
// buffer `to` already has in place.
bool drawing_state_copy(const DisplayObject* from, DisplayObject* to) {
    if (from == nullptr || to == nullptr || from->drawing_state == nullptr) return true;
    const DrawingState* src = from->drawing_state;
    DrawingState* state = drawing_state_of(to);
    if (state == nullptr) return false;
    state->scroll_set = src->scroll_set;
    state->scroll_rect = src->scroll_rect;
    state->grid_set = src->grid_set;
    state->scale9_grid = src->scale9_grid;
    if (src->buffer != nullptr) {
        if (state->buffer != nullptr) {
            // Without this, drawing_clear would call buffer_changed on `to` for a buffer about to
            // be destroyed.
            state->buffer->invalidate = nullptr;
            drawing_clear(state->buffer);
            drawing_destroy(state->buffer);
        }
        lqCore* player = to->view != nullptr ? to->view->player : nullptr;
        WorkMeter meter(player != nullptr ? &player->runtime : nullptr, "drawing.copy");
        state->buffer = drawing_clone(src->buffer, to, buffer_changed, &meter);
        // The old buffer is already gone, so `to` is left with none.
        if (state->buffer == nullptr) return false;
    }
    display_invalidate(to);
    return true;
}

void drawing_state_free(DrawingState* state) {
    if (state == nullptr) return;
    if (state->buffer != nullptr) {
        // The owner is going away: nothing to invalidate. Clearing lets every bitmap fill give
        // its bitmap's fill-user entry back.
        state->buffer->invalidate = nullptr;
        drawing_clear(state->buffer);
        drawing_destroy(state->buffer);
    }
    // The scroll shape lives in the state, not the buffer, so it is freed separately.
    edges_recycle(&state->scroll_edges);
    paint_nodes_free(&state->scroll_paints);
    heap_free_block(state);
}

bool drawing_state_bounds(const DrawingState* state, BoundsRect* out) {
    if (state == nullptr || state->buffer == nullptr || rect_is_empty(state->buffer->bounds)) return false;
    *out = state->buffer->bounds;
    return true;
}

void display_set_scroll_rect(DisplayObject* obj, const BoundsRect* rect) {
    if (obj == nullptr) return;
    // Clearing an instance without state makes none.
    if (rect == nullptr && obj->drawing_state == nullptr) return;
    DrawingState* state = drawing_state_of(obj);
    if (state == nullptr) return;
    state->scroll_set = rect != nullptr ? 1 : 0;
    state->scroll_rect = rect != nullptr ? *rect : kRectEmpty;
    // The cached clip shape was built for the old rectangle.
    edges_recycle(&state->scroll_edges);
    paint_nodes_free(&state->scroll_paints);
    display_invalidate(obj);
}

void display_set_scale9_grid(DisplayObject* obj, const BoundsRect* grid) {
    if (obj == nullptr) return;
    if (grid == nullptr && obj->drawing_state == nullptr) return;
    DrawingState* state = drawing_state_of(obj);
    if (state == nullptr) return;
    state->grid_set = grid != nullptr ? 1 : 0;
    state->scale9_grid = grid != nullptr ? *grid : kRectEmpty;
    // The grid changes how the instance's own graphics and its children's shapes are built.
    display_free_render_cache(obj, 1);
    display_invalidate(obj);
}

bool display_scroll_rect(const DisplayObject* obj, BoundsRect* out) {
    // scroll_set decides, not whether scroll_rect is empty.
    if (obj == nullptr || obj->drawing_state == nullptr || obj->drawing_state->scroll_set == 0) return false;
    *out = obj->drawing_state->scroll_rect;
    return true;
}
