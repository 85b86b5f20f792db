// The draw entries of the character types the renderer draws itself: shapes, morph shapes,
// bitmaps, static text with embedded fonts, and the drawing-API graphics of any instance. Each
// builds edges and paints into the lists it is given (the instance's screen or bitmap cache) under
// a render matrix from twips to sub-pixels; in shape mode every fill toggles one clip paint made
// at the head of the paint list and lines are left out.
//
// Drawers return 1 when they made edges, 0 otherwise (nothing to draw, pools or heap exhausted:
// the shape is dropped for this pass). Bad shape data aborts the player with the decoder's code.
#pragma once

#include <cstdint>

#include "player/bitmap_character.h"
#include "render/display_list.h"
#include "render/rasterizer.h"

int render_shape_character(DisplayObject* obj, RenderView* view, const AffineMatrix& matrix, const CxForm& cx,
                           int shape_mode, Edge** edges, RasterPaint** paints);
int render_morph_character(DisplayObject* obj, RenderView* view, const AffineMatrix& matrix, const CxForm& cx,
                           int shape_mode, Edge** edges, RasterPaint** paints);
int render_static_text_character(DisplayObject* obj, RenderView* view, const AffineMatrix& matrix, const CxForm& cx,
                                 int shape_mode, Edge** edges, RasterPaint** paints);
int render_bitmap_instance(DisplayObject* obj, RenderView* view, const AffineMatrix& matrix, const CxForm& cx,
                           int shape_mode, Edge** edges, RasterPaint** paints);

// A bitmap as a clipped, unsmoothed bitmap fill of the rectangle (0, 0)-(width, height) pixels
// (x 20 in twips) under the matrix. An instance that already holds edges or paints in the lists
// is left as it is (1). 0 when no paint can be had.
int render_bitmap_character(BitmapCharacter* bitmap, const AffineMatrix& matrix, const CxForm& cx,
                            Rasterizer* rasterizer, Edge** edges, RasterPaint** paints);

// Edit text in its general form, for masks and hit shapes only (shape mode): the field's rectangle
// toggling one clip paint. Painted fields go through render_edit_text_pass.
int render_edit_text_character(DisplayObject* obj, RenderView* view, const AffineMatrix& matrix, const CxForm& cx,
                               int shape_mode, Edge** edges, RasterPaint** paints);
// A painted edit-text instance in the running pass: the field's edges go into the rasterizer as
// they are made (device text is drawn by the host at its place in paint order, which flushes what
// lies beneath), so the field is rebuilt on every pass and the instance's lists (screen or bitmap)
// only keep what is to be freed afterwards. `mask` is the clip paint around the instance. Returns
// 1 when the rasterizer was restarted for device text (the caller then re-adds the edges of the
// masks around the field), 0 otherwise.
int render_edit_text_pass(DisplayObject* obj, Rasterizer* rasterizer, const AffineMatrix& matrix, const CxForm& cx,
                          RasterPaint* mask, int bitmap_mode);

// The instance's drawing-API graphics, with its own scale-9 grid when set. 1 when edges were made.
int render_drawing_graphics(DisplayObject* obj, RenderView* view, const AffineMatrix& matrix, const CxForm& cx,
                            int shape_mode, Edge** edges, RasterPaint** paints);
