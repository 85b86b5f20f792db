// The direct paths of Background and DirectOnly subtrees: bitmaps as large as the canvas go
// straight into the canvas rows instead of through the bitmap samplers.
#pragma once

#include <cstdint>

#include "player/bitmap_character.h"
#include "render/display_list.h"

// A shape whose fills are all bitmap fills: the rows of its first bitmap (decoded into its
// canvas-wide RGB565 copy) under the rectangle (sub-pixels) are copied into the canvas at the same
// pixel positions. Returns the bitmap id + 1, which the shape's own bitmap paint then leaves
// undrawn, or 0 when nothing was copied (another fill kind, no decodable bitmap, a canvas that is
// not RGB565).
uint16_t direct_copy_bitmap_fill(RenderView* view, DisplayObject* shape, const BoundsRect& rect);
// A bitmap exactly as large as the canvas is converted to RGB565 straight over the whole canvas.
// False when it does not qualify (size, pixels, or a canvas that is not RGB565).
bool direct_bitmap_to_canvas(RenderView* view, BitmapCharacter* bitmap);
