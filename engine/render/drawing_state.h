// The per-instance record of drawing-API graphics, the scroll rectangle and the scale-9 grid. It
// is made on demand (the drawing API, the scrollRect and scale9Grid setters) and freed with its
// instance through the display list's drawing table.
//
// Ownership: the state belongs to its DisplayObject; it owns its drawing buffer and the cached
// edges and clip paint of the scroll rectangle.
#pragma once

#include <cstdint>

#include "render/display_list.h"
#include "render/draw_commands.h"
#include "runtime/geometry.h"

struct DrawingState {
    DrawingBuffer* buffer;  // null until the first drawing command
    uint8_t scroll_set;
    BoundsRect scroll_rect;  // local twips: left, top, right, bottom
    Edge* scroll_edges;      // the scroll rectangle's clip shape, rebuilt each pass
    RasterPaint* scroll_paints;
    BoundsRect scale9_grid;  // local twips
    uint8_t grid_set;
};

// The instance's state, made when it has none; null on exhaustion.
DrawingState* drawing_state_of(DisplayObject* obj);
// The instance's drawing buffer, made when it has none; null on exhaustion. Appending to it
// invalidates the instance, drops its edge cache and marks its bitmap caches stale.
DrawingBuffer* drawing_buffer_of(DisplayObject* obj);
// duplicateMovieClip: `to` gets a copy of `from`'s drawing commands, scroll rectangle and grid.
// False when a state or buffer could not be made (the copy may then be shorter), or when the
// host call's CPU-time net stopped the copy of the commands (the player is then aborted and `to`
// has none).
bool drawing_state_copy(const DisplayObject* from, DisplayObject* to);
// Frees the buffer (its bitmap fills let go of their bitmaps), the scroll shape and the state.
void drawing_state_free(DrawingState* state);
// Union of the drawing buffer's bounds (twips); false when it draws nothing.
bool drawing_state_bounds(const DrawingState* state, BoundsRect* out);

// scrollRect: the rectangle (local twips) crops the instance's content and moves its top-left
// corner to the origin; null clears it.
void display_set_scroll_rect(DisplayObject* obj, const BoundsRect* rect);
// scale9Grid: null clears it.
void display_set_scale9_grid(DisplayObject* obj, const BoundsRect* grid);
// True with the scroll rectangle in *out when one is set.
bool display_scroll_rect(const DisplayObject* obj, BoundsRect* out);
