// Hit testing on the display list: which instance's shape holds a canvas point
// (display_hit_test, MovieClip.hitTest with the shape flag, the drop target of a drag) and which
// instance takes the pointer there (display_find_target, the input dispatch). Points are canvas
// sub-pixels, the space of the instances' device matrices and bounds.
//
// The walks recurse along the tree but never deeper than DISPLAY_MAX_NESTING levels: an instance
// below that limit is not drawn either, so it is never hit.
#pragma once

#include <cstdint>

#include "runtime/geometry.h"

struct DisplayObject;

// Clip-event bits that make a clip take the pointer like a button: press, release,
// releaseOutside, rollOver, rollOut, dragOver, dragOut and keyPress.
constexpr uint32_t HIT_BUTTON_EVENTS = 0x3FC00;

// The instance of obj's subtree whose shape contains the point (the topmost one), or null. Hidden
// instances count only with `include_hidden`; `shape_mode` tests the fills only (as masks draw).
DisplayObject* display_hit_test(DisplayObject* obj, Point32 point, int include_hidden, int shape_mode);

// The topmost instance of obj's subtree that takes pointer events at the point: a button whose
// hit-area records contain it, a clip with button-like clip events (through its hitArea clip
// when it has one) or an edit text; null when none.
DisplayObject* display_find_target(DisplayObject* obj, Point32 point, int shape_mode);

// Adds to *count the windings of the mask's fills (and its children's) around the point; 0 left
// unchanged means the mask does not cover the point.
void display_mask_hit_count(DisplayObject* mask, Point32 point, int32_t* count);

// Links the container's children through their hit links, topmost first, each clip-depth mask
// moved to stand just before the siblings it masks; the first entry, or null.
DisplayObject* display_hit_order(DisplayObject* container);
