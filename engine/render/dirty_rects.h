// The dirty rectangles of a render view: at most four per frame, in canvas sub-pixels, merged by
// least added area so that the frame redraws little more than what changed.
#pragma once

#include <cstdint>

#include "runtime/geometry.h"

struct RenderView;

// Adds a rectangle (sub-pixels), grown by two pixels on every side for the anti-aliased fringe and
// clipped to the visible area; ignored while a full redraw is pending and when it misses the
// visible area. At most three rectangles remain after any add.
void dirty_add(RenderView* view, const BoundsRect& rect);
// Merges the pair whose union adds the least area: any pair when forced, otherwise only one that
// adds none. 1 when a pair was merged.
int dirty_merge(RenderView* view, int force);
// Before drawing: merges what merges for free (or down to one while the ripple effect runs),
// re-cuts overlapping pairs and clips to the content's stage limit.
void dirty_finalize(RenderView* view);

// Width x height, 0 for an empty or inverted rectangle.
uint64_t dirty_rect_area(const BoundsRect& r);
