// The render traversal: inside one dirty region (or one bitmap) the display tree is walked in
// paint order and every visible instance hands its edges and paints to the rasterizer. Masks of
// every kind (clip depth, setMask, scroll rectangles) become clip paints that the rasterizer
// consults per run, so masked content is clipped inside the scan. The instance-name flags
// Background and DirectOnly, cacheAsBitmap caches and the drawing of a subtree into a bitmap are
// handled here too.
//
// Walks keep an explicit stack of DISPLAY_MAX_NESTING levels; a mask group is drawn by a nested
// walk from its own level, so the nesting of walks is bounded by the tree's depth limit too.
#pragma once

#include <cstdint>

#include "player/bitmap_character.h"
#include "render/display_list.h"
#include "render/rasterizer.h"

// Traversal flags.
constexpr uint32_t RENDER_BITMAP_MODE = 0x1;  // draw into a bitmap with the bitmap transforms
constexpr uint32_t RENDER_MASK_MODE = 0x2;    // draw as one clip shape

// Walks obj's subtree into the view's rasterizer (the pass is begun and ended by the caller).
// clip: sub-pixels; mask: the clip paint around everything drawn (null = none). In mask mode the
// subtree becomes one clip shape and its clip paint is returned (null when nothing was drawn).
RasterPaint* display_render_tree(DisplayObject* obj, const BoundsRect& clip, uint32_t flags, RasterPaint* mask);

// Builds an instance's edges and paints by character type, then its drawing-API graphics, into
// its screen cache (or bitmap cache in bitmap mode). 1 when it has edges.
int display_render_object(DisplayObject* obj, const AffineMatrix& matrix, const CxForm& cx, int shape_mode,
                          int bitmap_mode);

// Bitmap matrices and colour transforms of the subtree: obj takes the given ones, descendants
// their local ones inside their parent's. Each instance is a step toward the CPU-time net. 0, or
// -1 when the tree is nested too deeply or the host call must stop (the player is aborted).
int display_prepare_bitmap_transforms(DisplayObject* obj, const AffineMatrix& matrix, const CxForm& cx);
// Draws obj's subtree into the bitmap's pixels (RGB565 for bitmap format 18, else 32-bit ARGB).
// 0, or -1 when nothing could be drawn.
int display_render_to_bitmap(DisplayObject* obj, BitmapCharacter* bitmap, const AffineMatrix& matrix, const CxForm& cx);
