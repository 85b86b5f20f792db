#include "render/render_traversal.h"

#include "player/bitmap_store.h"
#include "player/player.h"
#include "render/bitmap_cache.h"
#include "render/character_draw.h"
#include "render/direct_copy.h"
#include "render/drawing_state.h"
#include "render/path_geometry.h"
#include "render/render_pools.h"
#include "render/stage_view.h"
#include "render/water_ripple.h"
#include "runtime/runtime_context.h"
#include "runtime/work_meter.h"

namespace {

struct Walk {
    RenderView* view;
    Rasterizer* r;
    DisplayObject* root;
    BoundsRect clip;
    uint32_t flags;
    RasterPaint* mask;
    RasterPaint* group_clip;  // mask mode: the clip paint of the whole subtree
    int32_t direct;           // open Background or DirectOnly subtrees
};

bool screen_mode(const Walk& w) { return (w.flags & RENDER_BITMAP_MODE) == 0; }
bool mask_mode(const Walk& w) { return (w.flags & RENDER_MASK_MODE) != 0; }

bool is_mask_group(const DisplayObject* o) {
    return o->clip_depth != 0 || o->masked != nullptr || o->mask != nullptr ||
           (o->drawing_state != nullptr && o->drawing_state->scroll_set != 0);
}

bool opens_direct(const DisplayObject* o) {
    return o->name_flags[DISPLAY_NAME_BACKGROUND] != 0 || o->name_flags[DISPLAY_NAME_DIRECT_ONLY] != 0;
}

void abort_too_deep(RenderView* view) {
    if (view->player != nullptr) player_abort(view->player, DISPLAY_ABORT_TOO_DEEP);
}

const AffineMatrix& matrix_of(const Walk& w, const DisplayObject* o) {
    return screen_mode(w) ? o->device_matrix : o->bitmap_matrix;
}
const CxForm& cxform_of(const Walk& w, const DisplayObject* o) {
    return screen_mode(w) ? o->world_cxform : o->bitmap_cxform;
}

// Bitmap-mode edges and paints are rebuilt for every drawing into a bitmap; the screen caches stay.
void free_bitmap_mode_cache(DisplayObject* o) {
    edges_recycle(&o->bitmap_edges);
    paint_nodes_free(&o->bitmap_paints);
}

bool cache_has_pixels(const BitmapCharacter* b) {
    return b != nullptr && b->format != BITMAP_FORMAT_DISPOSED && (b->data != nullptr || b->render_copy != nullptr);
}

// The cache bitmap drawn in place of the subtree: one pixel of it per canvas pixel, its top-left
// corner at the bounds' top-left sub-pixel.
void draw_cache(Walk& w, DisplayObject* o, const CxForm& cx) {
    const uint8_t q = w.r->quality;
    const Fixed16 scale = static_cast<Fixed16>(0x10000 / (20 >> q));
    const AffineMatrix m{scale, 0, 0, scale, o->bounds.xmin, o->bounds.ymin};
    if (o->drawn_as_mask != 0) {
        display_free_render_cache(o, 0);
        o->drawn_as_mask = 0;
    }
    render_bitmap_character(o->cache_bitmap, m, cx, w.r, &o->edges, &o->paints);
    if (o->edges != nullptr) raster_add_edges(w.r, o->edges, o->paints, w.mask);
    o->drawn = 1;
}

RasterPaint* render_tree(DisplayObject* obj, const BoundsRect& clip, uint32_t flags, RasterPaint* mask, int32_t base);

// Mask mode: the instance joins the subtree's one clip shape.
void visit_mask(Walk& w, DisplayObject* o) {
    const int bitmap = screen_mode(w) ? 0 : 1;
    if (bitmap != 0) free_bitmap_mode_cache(o);
    if (display_render_object(o, matrix_of(w, o), cxform_of(w, o), 1, bitmap) == 0) {
        if (bitmap == 0) o->drawn = 1;
        return;
    }
    Edge* edges = bitmap != 0 ? o->bitmap_edges : o->edges;
    RasterPaint* paints = bitmap != 0 ? o->bitmap_paints : o->paints;
    if (bitmap == 0) o->drawn = 1;
    if (w.group_clip == nullptr) {
        if (paints == nullptr || paints->kind != RASTER_PAINT_CLIP) return;
        w.group_clip = paints;
        // Layer and outer mask for the clip paint, without bucketing: the edges are bucketed
        // below once they name it.
        paints->order_key = (w.r->layer_counter & 0xFFFF0000u) | (paints->order_key & 0xFFFFu);
        paints->mask = w.mask;
        w.r->layer_counter += 0x10000u;
    }
    // Every part of the subtree toggles the one clip paint. Re-pointed on every pass, as the
    // group's paint is rebuilt whenever its first instance's cache is.
    const uint16_t index = w.group_clip->index;
    for (Edge* e = edges; e != nullptr; e = e->next) {
        e->first_fill = index;
        if (e->second_fill != 0) e->second_fill = index;
    }
    raster_bucket_edges(w.r, edges);
}

// The instance itself (not mask mode). Returns whether its children are to be entered.
// Everything drawn so far goes to the canvas, and the water refracts it before the
// PX_WaterLevel instance and what follows are drawn over it.
void render_water(Walk& w) {
    RenderView* view = w.view;
    Rasterizer* r = w.r;
    const uint8_t q = r->quality;
    const PixelRect px{r->clip_xmin >> q, r->clip_ymin >> q, r->clip_xmax >> q, r->clip_ymax >> q};
    rasterize_pass(r);
    raster_begin(r, &view->canvas, &px, 0);
    ripple_render(view->ripple, &view->canvas, view->runtime != nullptr ? view->runtime->heap : nullptr);
}

// Calls fn on root and every instance under it down to the nesting limit, in paint order,
// walked without recursion.
template <typename Fn>
void for_each_in_subtree(DisplayObject* root, Fn fn) {
    DisplayObject* o = root;
    int32_t level = 1;
    for (;;) {
        fn(o);
        if (o->first_child != nullptr && level < DISPLAY_MAX_NESTING) {
            o = o->first_child;
            level += 1;
            continue;
        }
        while (o != root && o->next_sibling == nullptr) {
            o = o->parent;
            level -= 1;
        }
        if (o == root) return;
        o = o->next_sibling;
    }
}

// After device text restarted the pass, the masks around the field are bucketed again so that
// what follows the field in the same pass stays clipped by them.
void readd_masks(Walk& w) {
    RenderView* view = w.view;
    for (int32_t i = 0; i < view->mask_source_count; ++i) {
        const RenderMaskSource& source = view->mask_sources[i];
        if (source.edges != nullptr) raster_bucket_edges(w.r, source.edges);
        if (source.root == nullptr) continue;
        const bool bitmap = source.bitmap != 0;
        Rasterizer* r = w.r;
        // The mask subtree as visit_mask bucketed it.
        for_each_in_subtree(source.root, [r, bitmap](DisplayObject* o) {
            raster_bucket_edges(r, bitmap ? o->bitmap_edges : o->edges);
        });
    }
}

bool visit_draw(Walk& w, DisplayObject* o) {
    RenderView* view = w.view;
    const bool screen = screen_mode(w);
    if (screen && view->ripple != nullptr && view->ripple->active != 0 &&
        o->name_flags[DISPLAY_NAME_PX_WATER_LEVEL] != 0) {
        render_water(w);
    }
    const AffineMatrix& m = matrix_of(w, o);
    const CxForm& cx = cxform_of(w, o);
    bool meets = rect_overlaps(o->bounds, w.clip);
    if (!screen) {
        free_bitmap_mode_cache(o);
        meets = true;
    }
    if (screen && view->background_captured == 0 && o == view->background_object && view->background_copy != nullptr) {
        o->drawn = 1;
        return false;  // its pixels came from the background copy
    }
    if (screen && o->cache_bitmap != nullptr && o->cache_bitmap->format != BITMAP_FORMAT_DISPOSED &&
        cache_has_pixels(o->cache_bitmap)) {
        draw_cache(w, o, cx);
        return false;
    }
    const bool edited = o == view->edited_field && view->draw_edited_field == 0;
    if (meets && o->character != nullptr && !edited) {
        const uint16_t type = o->character->type;
        const bool direct = screen && w.direct > 0;
        if (type == CHARACTER_EDIT_TEXT) {
            // Fields put their edges into the pass themselves, on every pass.
            if (render_edit_text_pass(o, w.r, m, cx, w.mask, screen ? 0 : 1) != 0) readd_masks(w);
        } else if (direct && type == CHARACTER_BITMAP &&
                   direct_bitmap_to_canvas(view, reinterpret_cast<BitmapCharacter*>(o->character))) {
            // Written straight over the canvas.
        } else {
            if (direct && type == CHARACTER_SHAPE) view->direct_bitmap_id = direct_copy_bitmap_fill(view, o, w.clip);
            if (display_render_object(o, m, cx, 0, screen ? 0 : 1) != 0) {
                if (screen)
                    raster_add_edges(w.r, o->edges, o->paints, w.mask);
                else
                    raster_add_edges(w.r, o->bitmap_edges, o->bitmap_paints, w.mask);
            }
            view->direct_bitmap_id = 0xFFFF;
        }
    }
    if (screen) o->drawn = 1;
    if (screen && o->name_flags[DISPLAY_NAME_BACKGROUND] != 0 && view->background_captured == 0) {
        background_copy_prepare(view);
        if (view->background_copy != nullptr) {
            view->background_object = o;
            view->background_captured = 1;
        }
    }
    return true;
}

// Leaving the Background instance of the capture frame: what was drawn so far is flushed and the
// region's pixels become the background copy's.
void capture_background(Walk& w, DisplayObject* o) {
    RenderView* view = w.view;
    if (view->background_captured == 0 || view->background_object != o || view->background_copy == nullptr) return;
    Rasterizer* r = w.r;
    const uint8_t q = r->quality;
    const PixelRect px{r->clip_xmin >> q, r->clip_ymin >> q, r->clip_xmax >> q, r->clip_ymax >> q};
    rasterize_pass(r);
    r->pixel_ops->copy_rect(&view->canvas, &px, view->canvas.pixels, view->background_copy);
    raster_begin(r, &view->canvas, &px, 0);
}

// Records a mask as open for the scope of the masked drawing.
class MaskScope {
public:
    MaskScope(RenderView* view, DisplayObject* root, Edge* edges, int bitmap) : view_(view) {
        if (view_->mask_source_count >= DISPLAY_MAX_NESTING) {
            view_ = nullptr;
            return;
        }
        view_->mask_sources[view_->mask_source_count++] = RenderMaskSource{root, edges, static_cast<uint8_t>(bitmap)};
    }
    ~MaskScope() {
        if (view_ != nullptr) view_->mask_source_count -= 1;
    }
    MaskScope(const MaskScope&) = delete;
    MaskScope& operator=(const MaskScope&) = delete;

private:
    RenderView* view_;
};

// Sibling phase of a mask group met among its siblings. Returns the sibling to go on with.
DisplayObject* render_group(Walk& w, DisplayObject* c, int32_t level) {
    const int32_t base = level - 1;
    if (c->clip_depth != 0) {
        DisplayObject* s = c->next_sibling;
        if (s == nullptr || s->depth > c->clip_depth) return s;
        RasterPaint* clip_paint = render_tree(c, w.clip, w.flags | RENDER_MASK_MODE, w.mask, base);
        MaskScope open(w.view, c, nullptr, screen_mode(w) ? 0 : 1);
        for (; s != nullptr && s->depth <= c->clip_depth; s = s->next_sibling) {
            if (s->clip_depth != 0 || s->masked != nullptr) continue;
            // A mask that drew nothing shows nothing of what it masks.
            if (clip_paint != nullptr) render_tree(s, w.clip, w.flags, clip_paint, base);
        }
        return s;
    }
    if (c->masked != nullptr) return c->next_sibling;  // drawn only as its masked instance's clip
    DrawingState* state = c->drawing_state;
    if (state != nullptr && state->scroll_set != 0) {
        const AffineMatrix& m = matrix_of(w, c);
        BoundsRect area;
        rect_transform(m, state->scroll_rect, &area);
        BoundsRect inner = kRectEmpty;
        if (!rect_is_empty(area)) rect_intersect(w.clip, area, &inner);
        if (rect_is_empty(inner) || inner.xmin >= inner.xmax || inner.ymin >= inner.ymax) return c->next_sibling;
        edges_recycle(&state->scroll_edges);
        paint_nodes_free(&state->scroll_paints);
        RasterPaint* cp = paint_node_new_default(&state->scroll_paints, w.view->runtime, w.r);
        if (cp == nullptr) return c->next_sibling;
        path_add_rect(&state->scroll_edges, state->scroll_rect, &m, cp, w.r);
        raster_add_edges(w.r, state->scroll_edges, state->scroll_paints, w.mask);
        MaskScope open(w.view, nullptr, state->scroll_edges, 0);
        render_tree(c, inner, w.flags, cp, base);
        return c->next_sibling;
    }
    if (c->mask != nullptr) {
        DisplayObject* mk = c->mask;
        if (screen_mode(w) && cache_has_pixels(c->cache_bitmap) && cache_has_pixels(mk->cache_bitmap)) {
            if (c->visible != 0 && bitmap_cache_apply_mask(c)) draw_cache(w, c, kCxFormNeutral);
            return c->next_sibling;
        }
        BoundsRect inner = kRectEmpty;
        if (!rect_is_empty(mk->bounds)) rect_intersect(w.clip, mk->bounds, &inner);
        if (!screen_mode(w)) inner = w.clip;
        if (rect_is_empty(inner) || inner.xmin > inner.xmax || inner.ymin > inner.ymax) return c->next_sibling;
        RasterPaint* cp = render_tree(mk, inner, w.flags | RENDER_MASK_MODE, w.mask, base);
        MaskScope open(w.view, mk, nullptr, screen_mode(w) ? 0 : 1);
        if (cp != nullptr) render_tree(c, inner, w.flags, cp, base);
        return c->next_sibling;
    }
    return c->next_sibling;
}

struct Frame {
    DisplayObject* obj;
    DisplayObject* next;
    uint8_t opened_direct;
};

void leave(Walk& w, const Frame& f) {
    if (!screen_mode(w) || mask_mode(w)) return;
    if (f.opened_direct != 0) w.direct -= 1;
    if (f.obj->name_flags[DISPLAY_NAME_BACKGROUND] != 0) capture_background(w, f.obj);
}

// Enters one instance: true with *frame filled when its children are to be walked.
bool enter(Walk& w, DisplayObject* o, Frame* frame) {
    if (mask_mode(w)) {
        visit_mask(w, o);
        *frame = Frame{o, o->first_child, 0};
        return true;
    }
    if (!visit_draw(w, o)) return false;
    uint8_t opened = 0;
    if (screen_mode(w) && opens_direct(o)) {
        w.direct += 1;
        opened = 1;
    }
    *frame = Frame{o, o->first_child, opened};
    return true;
}

// base: levels above obj already in use by the walks that led here.
RasterPaint* render_tree(DisplayObject* obj, const BoundsRect& clip, uint32_t flags, RasterPaint* mask, int32_t base) {
    if (obj == nullptr || obj->view == nullptr || obj->view->rasterizer == nullptr) return nullptr;
    Walk w{};
    w.view = obj->view;
    w.r = obj->view->rasterizer;
    w.root = obj;
    w.clip = clip;
    w.flags = flags;
    w.mask = mask;
    // Background and DirectOnly reach into subtrees drawn by nested walks.
    if ((flags & RENDER_BITMAP_MODE) == 0) {
        for (DisplayObject* p = obj->parent; p != nullptr; p = p->parent) {
            if (opens_direct(p)) w.direct += 1;
        }
    }
    if (!mask_mode(w) && obj->visible == 0) return nullptr;
    if (base + 1 > DISPLAY_MAX_NESTING) {
        abort_too_deep(w.view);
        return nullptr;
    }
    Frame stack[DISPLAY_MAX_NESTING];
    int32_t top = 0;
    if (!enter(w, obj, &stack[0])) return w.group_clip;
    top = 1;
    // Each instance met is a step toward the CPU-time net's next look; once the host call must
    // stop, nothing more of the tree is drawn.
    WorkMeter meter(raster_script(w.r), "render.tree");
    while (top > 0) {
        if (!meter.step()) return w.group_clip;
        Frame& f = stack[top - 1];
        DisplayObject* c = f.next;
        if (c == nullptr) {
            leave(w, f);
            top -= 1;
            continue;
        }
        const int32_t level = base + top + 1;  // c's level
        if (!mask_mode(w) && is_mask_group(c)) {
            f.next = render_group(w, c, level);
            continue;
        }
        f.next = c->next_sibling;
        if (!mask_mode(w) && c->visible == 0) continue;
        if (level > DISPLAY_MAX_NESTING) {
            abort_too_deep(w.view);
            return w.group_clip;
        }
        Frame child;
        if (!enter(w, c, &child)) continue;
        if (c->first_child == nullptr) {
            leave(w, child);
            continue;
        }
        stack[top++] = child;  // level <= DISPLAY_MAX_NESTING keeps top within the stack
    }
    return w.group_clip;
}

// Appends list b to the end of list a (edges and paints link through their first word's field).
template <typename T>
void splice(T** a, T* b) {
    if (b == nullptr) return;
    T** tail = a;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = b;
}

}  // namespace

RasterPaint* display_render_tree(DisplayObject* obj, const BoundsRect& clip, uint32_t flags, RasterPaint* mask) {
    return render_tree(obj, clip, flags, mask, 0);
}

int display_render_object(DisplayObject* obj, const AffineMatrix& matrix, const CxForm& cx, int shape_mode,
                          int bitmap_mode) {
    RenderView* view = obj->view;
    if (view == nullptr || view->rasterizer == nullptr) return 0;
    Edge** edges = bitmap_mode != 0 ? &obj->bitmap_edges : &obj->edges;
    RasterPaint** paints = bitmap_mode != 0 ? &obj->bitmap_paints : &obj->paints;
    // The screen cache holds one form at a time: a mask's clip shape or the painted instance.
    if (bitmap_mode == 0 && obj->drawn_as_mask != (shape_mode != 0 ? 1 : 0)) {
        edges_recycle(&obj->edges);
        paint_nodes_free(&obj->paints);
        obj->drawn_as_mask = shape_mode != 0 ? 1 : 0;
    }
    if (*edges != nullptr || *paints != nullptr) return *edges != nullptr ? 1 : 0;
    // The shape renderers say whether the screen edges they make may be moved with the instance.
    if (bitmap_mode == 0) obj->edges_move_step = 0;
    if (obj->character != nullptr) {
        const DisplayCharacterRender render = display_character_render(obj->character->type);
        const DisplayCharacterOps* ops = display_character_ops(obj->character->type);
        if (render != nullptr) {
            render(obj, view, matrix, cx, shape_mode, edges, paints);
        } else if (ops != nullptr && ops->draw != nullptr && bitmap_mode == 0 && shape_mode == 0) {
            ops->draw(obj, view);
        }
    }
    if (obj->drawing_state != nullptr && obj->drawing_state->buffer != nullptr) {
        Edge* more_edges = nullptr;
        RasterPaint* more_paints = nullptr;
        render_drawing_graphics(obj, view, matrix, cx, shape_mode, &more_edges, &more_paints);
        if (bitmap_mode == 0) obj->edges_move_step = 0;
        splice(edges, more_edges);
        splice(paints, more_paints);
    }
    // A build the host call's stop cut short keeps nothing: the next render builds it whole.
    if (view->player != nullptr && player_is_aborted(view->player)) {
        edges_recycle(edges);
        paint_nodes_free(paints);
        return 0;
    }
    return *edges != nullptr ? 1 : 0;
}

int display_prepare_bitmap_transforms(DisplayObject* obj, const AffineMatrix& matrix, const CxForm& cx) {
    if (obj == nullptr) return 0;
    obj->bitmap_matrix = matrix;
    obj->bitmap_cxform = cx;
    int32_t level = 1;
    DisplayObject* o = obj;
    // Each instance of the tree is a step toward the CPU-time net.
    lqCore* player = obj->view != nullptr ? obj->view->player : nullptr;
    WorkMeter meter(player != nullptr ? &player->runtime : nullptr, "render.bitmap_transforms");
    for (;;) {
        if (!meter.step()) return -1;
        if (o->first_child != nullptr) {
            if (level + 1 > DISPLAY_MAX_NESTING) {
                if (obj->view != nullptr) abort_too_deep(obj->view);
                return -1;
            }
            o = o->first_child;
            level += 1;
        } else {
            while (o != obj && o->next_sibling == nullptr) {
                o = o->parent;
                level -= 1;
            }
            if (o == obj) return 0;
            o = o->next_sibling;
        }
        matrix_concat(o->matrix, o->parent->bitmap_matrix, &o->bitmap_matrix);
        cxform_concat(o->parent->bitmap_cxform, o->cxform, &o->bitmap_cxform);
    }
}

int display_render_to_bitmap(DisplayObject* obj, BitmapCharacter* bitmap, const AffineMatrix& matrix,
                             const CxForm& cx) {
    // Only data that is the bitmap's pixels can be drawn into: the raw data of an undecoded kind
    // is shorter than width x height pixels, or means something else.
    const uint32_t bpp = bitmap != nullptr ? bitmap_pixel_layout(*bitmap) : 0;
    if (obj == nullptr || bpp == 0 || obj->view == nullptr) return -1;
    Rasterizer* r = obj->view->rasterizer;
    if (r == nullptr) return -1;
    CanvasDescriptor target{};
    target.width = bitmap->width;
    target.height = bitmap->height;
    target.pixels = bitmap->data;
    const bool rgb565 = bpp == 2;
    target.stride = static_cast<int32_t>(bitmap->width * bpp);
    target.format = rgb565 ? CANVAS_FORMAT_RGB565 : CANVAS_FORMAT_ARGB32;
    display_update_transform(obj);
    if (display_prepare_bitmap_transforms(obj, matrix, cx) != 0) return -1;
    if (raster_begin(r, &target, nullptr, 1) != 0) return -1;
    const BoundsRect clip{r->clip_xmin, r->clip_ymin, r->clip_xmax, r->clip_ymax};
    RenderView* view = obj->view;
    const BitmapCharacter* outer_target = view->bitmap_target;
    view->bitmap_target = bitmap;
    display_render_tree(obj, clip, RENDER_BITMAP_MODE, nullptr);
    rasterize_pass(r);
    view->bitmap_target = outer_target;
    // Every edge and paint the drawing made for the tree, which the next drawing makes anew, is
    // let go at once rather than held until then.
    for_each_in_subtree(obj, free_bitmap_mode_cache);
    return 0;
}
