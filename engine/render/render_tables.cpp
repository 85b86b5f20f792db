/*
 * Fills the display list's process-wide tables with the renderer's entries. Shapes, morph shapes,
 * bitmaps, static text and edit text each get a render function and an ops record, instances get
 * drawing-state ops, and the bitmap decoder gets a canvas query. display_render_object uses a
 * type's render entry before its ops draw, so the draw hooks serve only callers that go through
 * the ops table.
 */
#include "render/render_tables.h"

#include "player/bitmap_decode.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/character_draw.h"
#include "render/display_list.h"
#include "render/drawing_state.h"
#include "render/pixel_driver.h"
#include "render/stage_view.h"

namespace {

// Adapts a full render function to the two-argument draw hook. It uses the screen matrix and
// colour transform, shape_mode 0, and the instance's screen edge and paint caches. The render
// function's result is discarded, and the hook always returns 0.
template <int (*Render)(DisplayObject*, RenderView*, const AffineMatrix&, const CxForm&, int, Edge**, RasterPaint**)>
int draw_on_screen(DisplayObject* obj, RenderView* view) {
    Render(obj, view, obj->device_matrix, obj->world_cxform, 0, &obj->edges, &obj->paints);
    return 0;
}

// Bounds come from the dictionary's bounds table (null entry).
const DisplayCharacterOps kShapeOps{nullptr, draw_on_screen<render_shape_character>};
const DisplayCharacterOps kMorphOps{nullptr, draw_on_screen<render_morph_character>};
const DisplayCharacterOps kBitmapOps{nullptr, draw_on_screen<render_bitmap_instance>};
const DisplayCharacterOps kStaticTextOps{nullptr, draw_on_screen<render_static_text_character>};
// Painted fields are drawn by the traversal itself (render_edit_text_pass); the general form
// serves masks and hit shapes.
const DisplayCharacterOps kEditTextOps{nullptr, nullptr};

// This wrapper only gives drawing_state_bounds the signature that the ops record expects.
bool drawing_bounds(const DrawingState* state, BoundsRect* out) { return drawing_state_bounds(state, out); }

const DisplayDrawingOps kDrawingOps{drawing_state_free, drawing_bounds};

bool canvas_query(lqCore* player, BitmapCanvasInfo* out) {
    if (player == nullptr || player->stage == nullptr || player->stage->render_view == nullptr) return false;
    const auto* view = static_cast<const RenderView*>(player->stage->render_view);
    // When this returns false, *out is left untouched: there is no stage, no view, no pixel
    // buffer, or a width or height of zero or less.
    if (view->canvas.pixels == nullptr || view->canvas.width <= 0 || view->canvas.height <= 0) return false;
    out->width = view->canvas.width;
    out->height = view->canvas.height;
    // An unknown canvas format still returns true, but with all three decoders set to null.
    const PixelOps* ops = pixel_ops_for_format(view->canvas.format);
    out->decode_lossless = ops != nullptr ? ops->decode_lossless : nullptr;
    out->decode_lo = ops != nullptr ? ops->decode_lo : nullptr;
    out->decode_uc = ops != nullptr ? ops->decode_uc : nullptr;
    return true;
}

}  // namespace

void render_install_draw_tables() {
    display_set_character_ops(CHARACTER_SHAPE, &kShapeOps);
    display_set_character_ops(CHARACTER_MORPH_SHAPE, &kMorphOps);
    display_set_character_ops(CHARACTER_BITMAP, &kBitmapOps);
    display_set_character_ops(CHARACTER_STATIC_TEXT, &kStaticTextOps);
    display_set_character_ops(CHARACTER_EDIT_TEXT, &kEditTextOps);
    display_set_character_render(CHARACTER_SHAPE, render_shape_character);
    display_set_character_render(CHARACTER_MORPH_SHAPE, render_morph_character);
    display_set_character_render(CHARACTER_BITMAP, render_bitmap_instance);
    display_set_character_render(CHARACTER_STATIC_TEXT, render_static_text_character);
    // Edit text gets a render entry even though its ops draw is null, so the general path can
    // still build its mask and hit shapes.
    display_set_character_render(CHARACTER_EDIT_TEXT, render_edit_text_character);
    display_set_drawing_ops(&kDrawingOps);
    bitmap_decode_set_canvas_query(canvas_query);
}
