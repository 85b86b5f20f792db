/*
 * Owns a stage's rasterizer, display root and canvas placement, and turns each frame's dirty
 * rectangles into canvas pixels. base_matrix derives the twips-to-sub-pixel matrix from the canvas
 * mode, quality, zoom and pan. view_update_matrix puts the user matrix in front of it and forces a
 * full redraw whenever the result or the visible area changes. render_view_render_frame chooses
 * the regions (the whole view on a full redraw, overlays or ripple), tries the external renderer
 * or a straight bitmap copy, then draws each region through render_region. Every path that draws
 * ends in render_done, which clears the dirty state for the next frame.
 */
#include "render/stage_view.h"
#include "render/text_format.h"

#include <cstring>

#include "player/bitmap_store.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/bitmap_cache.h"
#include "render/diagnostic_overlay.h"
#include "render/dirty_rects.h"
#include "render/path_geometry.h"
#include "render/pixel_driver.h"
#include "render/raster_paint.h"
#include "render/rasterizer.h"
#include "render/render_pools.h"
#include "render/render_traversal.h"
#include "render/water_ripple.h"
#include "runtime/heap.h"

namespace {

// Shifts through unsigned so that negative positions scale without undefined behaviour.
int32_t shl(int32_t v, uint8_t q) { return static_cast<int32_t>(static_cast<uint32_t>(v) << q); }

// Width of a span, or 0 when it is empty, inverted or wider than 32 bits; callers read 0 as
// nothing to place. Example: lo -10, hi 30 gives 40; lo 30, hi 10 gives 0.
int32_t extent(int32_t lo, int32_t hi) {
    const int64_t e = static_cast<int64_t>(hi) - lo;
    return e > 0 && e <= INT32_MAX ? static_cast<int32_t>(e) : 0;
}

int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

// One axis of the zoom-and-pan placement: the translation (sub-pixels) that keeps the pan
// position (stage pixels) in the middle of the canvas without showing outside the stage when the
// zoomed stage is larger than the canvas, or without cutting it when it is smaller. The clamped
// pan is stored back.
int32_t pan_axis(int32_t canvas, int32_t stage_twips, Fixed16 zoom, int32_t gap, uint8_t q, int32_t* pan) {
    const int32_t stage_pixels = stage_twips / kTwipsPerPixel;
    // An unset pan centres the view on the stage's middle.
    int32_t p = *pan == VIEW_PAN_UNSET ? stage_pixels / 2 : *pan;
    // Half the canvas, measured in stage pixels at this zoom.
    const int32_t half = fixed16_div(canvas, zoom) >> 1;
    int32_t t;
    // The zoomed stage covers the canvas: the pan is held in [half, stage_pixels - half], so no
    // outside area shows. The translation is held between gap (negative here) and 0.
    if (fixed16_mul(zoom, stage_pixels) >= canvas) {
        p = max32(p, half);
        p = min32(p, stage_pixels - half);
        // The shift by q turns canvas pixels into sub-pixels.
        t = shl((canvas >> 1) - fixed16_mul(zoom, p), q);
        t = min32(t, 0);
        t = max32(t, gap);
    } else {
        // The stage is smaller than the canvas, so stage_pixels - half < half and the clamps run
        // the other way. The translation stays between 0 and the positive gap, so the stage is
        // never cut off.
        p = min32(p, half);
        p = max32(p, stage_pixels - half);
        t = shl((canvas >> 1) - fixed16_mul(zoom, p), q);
        t = max32(t, 0);
        t = min32(t, gap);
    }
    *pan = p;
    return t;
}

// The matrix of the canvas mode without the user matrix; false when nothing can be computed.
bool base_matrix(RenderView* view, AffineMatrix* m) {
    // An empty stage rectangle gives W = H = 0, and the function returns false.
    const BoundsRect stage = view->stage != nullptr ? view->stage->stage_rect : kRectEmpty;
    const int32_t W = rect_is_empty(stage) ? 0 : extent(stage.xmin, stage.xmax);
    const int32_t H = rect_is_empty(stage) ? 0 : extent(stage.ymin, stage.ymax);
    const int32_t cw = view->canvas.width;
    const int32_t ch = view->canvas.height;
    if (W <= 0 || H <= 0 || cw <= 0 || ch <= 0) return false;
    const uint8_t q = view->quality;
    const uint32_t mode = view->canvas_mode;
    // Sub-pixels per twip at 1:1 (2^q sub-pixels per pixel, 20 twips per pixel), in 16.16.
    // Example: q = 2 gives 2^18 / 20 = 13107, about 0.2.
    const Fixed16 one_to_one = static_cast<Fixed16>((int64_t{1} << (q + 16)) / 20);
    const int32_t cwq = shl(cw, q);
    const int32_t chq = shl(ch, q);
    *m = AffineMatrix{0, 0, 0, 0, 0, 0};
    const uint32_t turn = mode & VIEW_MODE_TURN_MASK;
    // Fixed modes return at once with a matrix chosen by the turn value, leaving out zoom, pan and
    // alignment. In case 0x08 and the default, one axis keeps the 1:1 scale.
    if ((mode & VIEW_MODE_FIXED) != 0) {
        switch (turn) {
            case 0x04:
                *m = {0, -shl(fixed16_div(ch, W), q), -shl(fixed16_div(cw, H), q), 0, cwq, chq};
                break;
            case 0x08:
                *m = {one_to_one, 0, 0, -shl(fixed16_div(ch, H), q), 0, chq};
                break;
            case 0x0C:
                *m = {0, shl(fixed16_div(ch, W), q), shl(fixed16_div(cw, H), q), 0, 0, 0};
                break;
            default:
                *m = {-shl(fixed16_div(cw, W), q), 0, 0, one_to_one, cwq, 0};
                break;
        }
        return true;
    }
    // Turned modes also return before scaling and alignment. Their off-diagonal entries swap the
    // axes, so the canvas height is fitted against the stage width and the canvas width against
    // the stage height.
    if (turn != 0) {
        switch (turn) {
            case 0x04:
                *m = {0, shl(fixed16_div(ch, W), q), -shl(fixed16_div(cw, H), q), 0, cwq, 0};
                break;
            case 0x08:
                *m = {-shl(fixed16_div(cw, W), q), 0, 0, -shl(fixed16_div(ch, H), q), cwq, chq};
                break;
            default:
                *m = {0, -shl(fixed16_div(ch, W), q), shl(fixed16_div(cw, H), q), 0, 0, chq};
                break;
        }
        return true;
    }
    Fixed16 zoom_scale = kFixed16One;
    const uint32_t scale = mode & VIEW_MODE_SCALE_MASK;
    if (scale == VIEW_MODE_NO_SCALE) {
        // 1:1 rounded to the nearest step (+10 is half of 20), unlike one_to_one above, which
        // truncates.
        m->a = m->d = static_cast<Fixed16>(((int64_t{1} << (q + 16)) + 10) / 20);
    } else {
        // The zoom is clamped in place, so the stored zoom changes too.
        if (view->zoom < VIEW_ZOOM_MIN) view->zoom = VIEW_ZOOM_MIN;
        if (view->zoom > VIEW_ZOOM_MAX) view->zoom = VIEW_ZOOM_MAX;
        const Fixed16 z = view->zoom;
        const int32_t zcw = fixed16_mul(z, cw);
        const int32_t zch = fixed16_mul(z, ch);
        // The scales that fit the zoomed canvas width and height to the stage.
        const Fixed16 sx = fixed16_div(shl(zcw, q), W);
        const Fixed16 sy = fixed16_div(shl(zch, q), H);
        bool used_x;
        // Exact fit scales the axes apart. No-border takes the larger scale, so the stage covers
        // the canvas. Any other scale mode takes the smaller, so the whole stage fits.
        if (scale == VIEW_MODE_EXACT_FIT) {
            m->a = sx;
            m->d = sy;
            used_x = true;
        } else if (scale == VIEW_MODE_NO_BORDER) {
            used_x = sx >= sy;
            m->a = m->d = used_x ? sx : sy;
        } else {
            used_x = sx <= sy;
            m->a = m->d = used_x ? sx : sy;
        }
        // Canvas pixels per stage pixel along the axis whose scale was used; this is the zoom
        // pan_axis works with.
        zoom_scale = used_x ? fixed16_div(zcw * kTwipsPerPixel, W) : fixed16_div(zch * kTwipsPerPixel, H);
    }
    // Sub-pixels left over on each axis, negative when the scaled stage overflows the canvas.
    // Example: align 0x50 sets both translations to half the gap, centring the stage.
    const int32_t gapx = cwq - fixed16_mul(m->a, W);
    const int32_t gapy = chq - fixed16_mul(m->d, H);
    switch (mode & VIEW_MODE_ALIGN_MASK) {
        case 0x10:
            m->tx = 0;
            m->ty = 0;
            break;
        case 0x20:
            m->tx = gapx >> 1;
            m->ty = 0;
            break;
        case 0x30:
            m->tx = gapx;
            m->ty = 0;
            break;
        case 0x40:
            m->tx = 0;
            m->ty = gapy >> 1;
            break;
        case 0x50:
            m->tx = gapx >> 1;
            m->ty = gapy >> 1;
            break;
        case 0x60:
            m->tx = gapx;
            m->ty = gapy >> 1;
            break;
        case 0x70:
            m->tx = 0;
            m->ty = gapy;
            break;
        case 0x80:
            m->tx = gapx >> 1;
            m->ty = gapy;
            break;
        case 0x90:
            m->tx = gapx;
            m->ty = gapy;
            break;
        // Any other alignment places the stage by the pan position, clamping view->pan_x and pan_y
        // as it goes.
        default:
            m->tx = pan_axis(cw, W, zoom_scale, gapx, q, &view->pan_x);
            m->ty = pan_axis(ch, H, zoom_scale, gapy, q, &view->pan_y);
            break;
    }
    return true;
}

}  // namespace

// On -13 the view keeps what was made so far, and render_view_destroy frees it.
int render_view_init(RenderView* view, lqCore* player, StageContext* stage) {
    view->player = player;
    view->stage = stage;
    view->runtime = player != nullptr ? &player->context : nullptr;
    view->focus_color[0] = 255;
    view->focus_color[1] = 255;
    view->focus_color[2] = 0;
    view->focus_color[3] = 255;
    view->view_matrix = kMatrixIdentity;
    view->user_matrix = kMatrixIdentity;
    view->zoom = kFixed16One;
    view->pan_x = VIEW_PAN_UNSET;
    view->pan_y = VIEW_PAN_UNSET;
    view->visible_area = BoundsRect{0, 0, 0, 0};
    view->background_object = nullptr;
    view->background_copy = nullptr;
    // The quality is read from the view as it stands (zeroed by render_view_create) and held to
    // 0..2.
    if (view->quality > 2) view->quality = 2;
    view->rasterizer = raster_create(player);
    if (view->rasterizer == nullptr) return -13;
    view->rasterizer->quality = view->quality;
    view->container_character.type = CHARACTER_CONTAINER;
    view->container_character.id = CHARACTER_ID_EMPTY;
    // The root is a container with no character id; invalidating it makes the first frame draw
    // everything.
    view->root = display_object_alloc(view);
    if (view->root == nullptr) return -13;
    view->root->character = &view->container_character;
    view->root->creation_frame = DISPLAY_FRAME_SCRIPT;
    display_invalidate(view->root);
    bitmap_store_set_display_ops(&kDisplayBitmapStoreOps);
    return 0;
}

void render_view_destroy(RenderView* view) {
    // What stopped frees left goes before the tree it was taken from.
    display_finish_frees(view);
    if (view->root != nullptr) {
        DisplayObject* root = view->root;
        view->root = nullptr;
        display_object_free(root);
    }
    // The background object is only referenced; the copy is the block this view owns.
    view->background_object = nullptr;
    heap_free_block(view->background_copy);
    view->background_copy = nullptr;
    raster_destroy(view->rasterizer);
    view->rasterizer = nullptr;
    font_cache_destroy(view->fonts);
    view->fonts = nullptr;
}

RenderView* render_view_create(lqCore* player, StageContext* stage) {
    if (player == nullptr) return nullptr;
    auto* view = static_cast<RenderView*>(heap_alloc_zeroed(player_heap(player), sizeof(RenderView)));
    if (view == nullptr) return nullptr;
    render_view_init(view, player, stage);
    // The stage's back-link lets render_view_free clear it later.
    if (stage != nullptr) stage->render_view = view;
    return view;
}

void render_view_free(RenderView* view) {
    if (view == nullptr) return;
    // The back-link is cleared only while it still names this view, so a newer view on the same
    // stage keeps its own.
    if (view->stage != nullptr && view->stage->render_view == view) view->stage->render_view = nullptr;
    render_view_destroy(view);
    heap_free_block(view);
}

void render_view_set_canvas(RenderView* view, const CanvasDescriptor* canvas) {
    view->canvas = *canvas;
    // The background copy has the old canvas's layout.
    heap_free_block(view->background_copy);
    view->background_copy = nullptr;
    view->background_object = nullptr;
    // The matrix is updated after the canvas is stored, so it is computed for the new size.
    view_update_matrix(view);
}

void render_view_set_quality(RenderView* view, uint8_t quality) {
    if (quality > 2) quality = 2;
    // An unchanged quality returns early, so nothing is invalidated.
    if (quality == view->quality) return;
    view->quality = quality;
    if (view->rasterizer != nullptr) view->rasterizer->quality = quality;
    view_update_matrix(view);
    // Forgetting the background object makes render_region fill the stage colour until a
    // background is captured again.
    view->background_object = nullptr;
}

void view_update_matrix(RenderView* view) {
    AffineMatrix base;
    // Without a stage or canvas the matrix stays as it was.
    if (!base_matrix(view, &base)) return;
    AffineMatrix m;
    matrix_concat(view->user_matrix, base, &m);
    const uint8_t q = view->quality;
    const BoundsRect visible{0, 0, shl(view->canvas.width, q), shl(view->canvas.height, q)};
    const BoundsRect& v = view->visible_area;
    // The early return keeps repeated calls from invalidating the tree when nothing moved.
    if (matrix_equal(m, view->view_matrix) && v.xmin == 0 && v.ymin == 0 && v.xmax == visible.xmax &&
        v.ymax == visible.ymax) {
        return;
    }
    view->full_redraw = 1;
    if (view->root != nullptr) display_invalidate(view->root);
    view->view_matrix = m;
    view->visible_area = visible;
    BoundsRect stage_sub;
    rect_transform(m, view->stage != nullptr ? view->stage->stage_rect : kRectEmpty, &stage_sub);
    // The stage rectangle in canvas pixels. The arithmetic shift rounds toward negative infinity.
    view->stage_pixels = rect_is_empty(stage_sub) ? kRectEmpty
                                                  : BoundsRect{stage_sub.xmin >> q, stage_sub.ymin >> q,
                                                               stage_sub.xmax >> q, stage_sub.ymax >> q};
    view->view_changed = 1;
}

Point32 view_transform_point(const RenderView* view, Point32 twips) {
    return matrix_transform_point(view->view_matrix, twips);
}

void view_transform_rect(const RenderView* view, const BoundsRect& twips, BoundsRect* out) {
    rect_transform(view->view_matrix, twips, out);
}

void render_region(RenderView* view, const PixelRect* rect) {
    Rasterizer* r = view->rasterizer;
    if (r == nullptr || view->root == nullptr) return;
    // A failed begin, or a clip with no area, leaves the canvas as it was.
    if (raster_begin(r, &view->canvas, rect, 0) != 0) return;
    if (r->clip_xmin >= r->clip_xmax || r->clip_ymin >= r->clip_ymax) return;
    const uint8_t q = r->quality;
    const uint32_t flags = view->player != nullptr ? view->player->render_flags : 0;
    // The background is either the captured copy, when both the object and the copy exist, or a
    // fill in the stage colour (white without a stage background). Either clears the region before
    // the tree is drawn over it.
    if (view->skip_background == 0 && (flags & PLAYER_RENDER_NO_BACKGROUND) == 0) {
        const PixelRect px{r->clip_xmin >> q, r->clip_ymin >> q, r->clip_xmax >> q, r->clip_ymax >> q};
        if (view->background_object != nullptr && view->background_copy != nullptr) {
            r->pixel_ops->copy_rect(&view->canvas, &px, view->background_copy, view->canvas.pixels);
        } else {
            const uint8_t* bg = view->stage != nullptr ? view->stage->background : nullptr;
            r->pixel_ops->fill_rect(&view->canvas, &px, bg != nullptr ? bg[0] : 255, bg != nullptr ? bg[1] : 255,
                                    bg != nullptr ? bg[2] : 255, view->canvas.format == CANVAS_FORMAT_ARGB32 ? 1 : 0);
        }
    }
    const BoundsRect clip{r->clip_xmin, r->clip_ymin, r->clip_xmax, r->clip_ymax};
    // The tree is walked with the region's sub-pixel clip, no flags and no mask.
    display_render_tree(view->root, clip, 0, nullptr);
    // The focus frame: three pixels wide, two pixels outside the bounds at the top and left and
    // one at the bottom and right, in the focus colour over everything. A focused text field has
    // its overlay instead (drawn with the field), never the frame.
    const DisplayObject* focus = view->focus_object;
    RasterPaint frame_paint;
    Edge* frame_edges = nullptr;
    const bool frame = view->focus_rect_shown == FOCUS_RECT_SHOWN && focus != nullptr && focus != view->edited_field &&
                       !rect_is_empty(focus->bounds) && rect_overlaps(focus->bounds, clip);
    if (frame) {
        // The frame paint lives on the stack with order 0xFFFF, the highest a 16-bit order can
        // take.
        paint_init(&frame_paint, r, 0xFFFF);
        frame_paint.color =
            Color16{view->focus_color[0], view->focus_color[1], view->focus_color[2], view->focus_color[3]};
        paint_setup_solid(&frame_paint, nullptr);
        // u is one pixel in sub-pixels. Example: q = 2, b.xmin = 40 gives x0 = 32 and a left bar
        // from 32 to 44, three pixels wide.
        const int32_t u = 1 << q;
        const BoundsRect& b = focus->bounds;
        const int32_t x0 = b.xmin - 2 * u, y0 = b.ymin - 2 * u, x1 = b.xmax + u, y1 = b.ymax + u;
        const BoundsRect sides[4] = {
            {x0, y0, x0 + 3 * u, y1}, {x1 - 3 * u, y0, x1, y1}, {x0, y0, x1, y0 + 3 * u}, {x0, y1 - 3 * u, x1, y1}};
        for (const BoundsRect& side : sides) path_add_rect(&frame_edges, side, nullptr, &frame_paint, r);
        raster_add_edges(r, frame_edges, &frame_paint, nullptr);
    }
    // The frame's edges join the same pass as the tree. They and their paint are released only
    // after the pass has used them.
    rasterize_pass(r);
    if (frame) {
        edges_recycle(&frame_edges);
        paint_release(&frame_paint);
    }
}

namespace {

// After a frame's render: nothing is dirty or pending any more.
void render_done(RenderView* view) {
    // Also clears skip_background and the stage's canvas_invalidated, so every way out of a drawn
    // frame must call this.
    view->dirty_count = 0;
    view->changed = 0;
    view->full_redraw = 0;
    view->single_dirty = nullptr;
    view->skip_background = 0;
    if (view->stage != nullptr) view->stage->canvas_invalidated = 0;
}

// The topmost level's root showing, through its bitmap link, opaque 32-bit pixels exactly as
// large as the canvas is the whole frame when it alone changed: its pixels go straight to the
// canvas, without the rasterizer. No content of this engine reaches it (attachBitmap places a
// child), but a host's own display code may link a level root to a bitmap.
bool render_direct_bitmap(RenderView* view, BoundsRect* report) {
    DisplayObject* o = view->single_dirty;
    // Only a single dirty object qualifies, and only when it is a direct child of the root, the
    // last sibling there, and linked to a bitmap.
    if (o == nullptr || o->parent != view->root || o->next_sibling != nullptr || o->attached_bitmap == nullptr) {
        return false;
    }
    const BitmapCharacter& b = o->attached_bitmap->bitmap;
    const CanvasDescriptor& canvas = view->canvas;
    // The bitmap must be opaque ARGB, hold data, and match the canvas size exactly.
    if (b.format != BITMAP_FORMAT_ARGB_OPAQUE || b.data == nullptr || canvas.pixels == nullptr ||
        b.width != canvas.width || b.height != canvas.height) {
        return false;
    }
    const auto* src = static_cast<const uint8_t*>(b.data);
    auto* dst = static_cast<uint8_t*>(canvas.pixels);
    for (int32_t y = 0; y < canvas.height; ++y) {
        // Source and canvas rows are addressed by their own strides, which may differ.
        const uint8_t* s = src + static_cast<size_t>(y) * b.stride;
        uint8_t* d = dst + static_cast<size_t>(y) * canvas.stride;
        if (canvas.format == CANVAS_FORMAT_RGB565) {
            for (int32_t x = 0; x < canvas.width; ++x, s += 4) {
                // For an RGB565 canvas, source bytes 2, 1 and 0 are packed into each 16-bit pixel.
                // Other canvases get each row copied as is, 4 bytes per pixel.
                const uint16_t v = pixel_pack_565(s[2], s[1], s[0]);
                std::memcpy(d + 2 * static_cast<size_t>(x), &v, 2);
            }
        } else {
            std::memcpy(d, s, static_cast<size_t>(canvas.width) * 4);
        }
    }
    // Only this object's own dirty flag is cleared; the whole canvas is reported.
    o->self_dirty = 0;
    *report = BoundsRect{0, 0, canvas.width, canvas.height};
    render_done(view);
    return true;
}

}  // namespace

int render_view_render_frame(RenderView* view, BoundsRect* report) {
    *report = kRectEmpty;
    // Without a root or rasterizer the frame reports nothing.
    if (view->root == nullptr || view->rasterizer == nullptr) return 0;
    // The ripple effect and the diagnostic overlays repaint the whole view every frame; a full
    // redraw also forgets the captured background.
    const lqCore* p = view->player;
    const bool overlays = p != nullptr && (p->fps_overlay != 0 || p->version_overlay != 0);
    // An effect in one-ripple mode redraws only the area its waves changed.
    if (view->ripple != nullptr) ripple_mark_dirty(view->ripple, view);
    // True only when the player's ripple is active but no effect object exists, which forces the
    // whole view.
    const bool ripple = view->ripple == nullptr && p != nullptr && p->ripple_active != 0;
    if (view->full_redraw != 0 || overlays || ripple) {
        view->dirty[0] = view->visible_area;
        view->dirty_area[0] = static_cast<uint32_t>(dirty_rect_area(view->visible_area));
        view->dirty_count = 1;
        // A ripple-only full view keeps the captured background; full redraws and overlays forget
        // it.
        if (view->full_redraw != 0 || overlays) view->background_object = nullptr;
    } else if (view->changed == 0 && view->dirty_count == 0) {
        // Nothing changed: 0, with the report left empty.
        return 0;
    }
    // An external renderer replaces all drawing and always reports the whole canvas.
    if (view->external_renderer != nullptr) {
        view->external_renderer(view->player, view->external_renderer_data);
        *report = BoundsRect{0, 0, view->canvas.width, view->canvas.height};
        render_done(view);
        return 1;
    }
    if (render_direct_bitmap(view, report)) return 1;
    // Transforms, caches and the dirty list are brought up to date before any region is drawn.
    display_update_transform(view->root);
    bitmap_cache_refresh_all(view);
    dirty_finalize(view);
    view->background_captured = 0;
    const uint8_t q = view->quality;
    lqCore* player = view->player;
    int rendered = 0;
    for (int32_t i = 0; i < view->dirty_count; ++i) {
        if (player != nullptr && player_is_aborted(player)) break;
        const BoundsRect& d = view->dirty[i];
        if (rect_is_empty(d)) continue;
        // Regions go from sub-pixels to pixels by an arithmetic shift, and those empty in pixels
        // are skipped. Example: q = 2 turns {8, 4, 24, 12} into {2, 1, 6, 3}.
        const BoundsRect px{d.xmin >> q, d.ymin >> q, d.xmax >> q, d.ymax >> q};
        if (px.xmax - px.xmin <= 0 || px.ymax - px.ymin <= 0) continue;
        if (player == nullptr || (player->render_flags & PLAYER_RENDER_NO_CANVAS_DRAW) == 0) {
            const PixelRect region{px.xmin, px.ymin, px.xmax, px.ymax};
            render_region(view, &region);
        }
        // The region is reported and counted even when the player's flags stop drawing to the
        // canvas.
        rect_union(*report, px, report);
        if (player != nullptr) player->last_dirty[rendered] = px;
        rendered += 1;
    }
    if (player != nullptr && player_is_aborted(player)) {
        // Stopped inside the frame (by the CPU-time net): the canvas holds part of it, which the
        // host is not shown, and the next frame drawn is drawn whole.
        render_done(view);
        view->full_redraw = 1;
        *report = kRectEmpty;
        player->last_dirty_count = 0;
        return 0;
    }
    // The count is stored in 8 bits.
    if (player != nullptr) player->last_dirty_count = static_cast<uint8_t>(rendered);
    // The overlays go over the finished frame; while one is on every frame is a full redraw.
    render_diagnostic_overlays(view);
    render_done(view);
    return rendered;
}

void background_copy_prepare(RenderView* view) {
    const CanvasDescriptor& c = view->canvas;
    // A canvas without stride or height gets no copy.
    if (c.stride <= 0 || c.height <= 0) return;
    if (view->background_copy == nullptr) {
        const size_t bytes = static_cast<size_t>(c.stride) * static_cast<size_t>(c.height);
        EngineHeap* heap = view->runtime != nullptr ? view->runtime->heap : nullptr;
        if (heap == nullptr) return;
        // The copy is allocated once at stride times height and reused. render_view_set_canvas
        // frees it when the layout changes.
        view->background_copy = heap_alloc(heap, bytes);
        if (view->background_copy == nullptr) return;
    }
    const PixelOps* ops = pixel_ops_for_format(c.format);
    if (ops == nullptr) return;
    CanvasDescriptor copy = c;
    copy.pixels = view->background_copy;
    const PixelRect all{0, 0, c.width, c.height};
    const uint8_t* bg = view->stage != nullptr ? view->stage->background : nullptr;
    // The copy is filled with the stage colour, or white. background_object is not set here.
    ops->fill_rect(&copy, &all, bg != nullptr ? bg[0] : 255, bg != nullptr ? bg[1] : 255, bg != nullptr ? bg[2] : 255,
                   c.format == CANVAS_FORMAT_ARGB32 ? 1 : 0);
}
