#include "render/character_draw.h"

#include "player/define_tags.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/shape_decoder.h"
#include "render/drawing_state.h"
#include "render/paint_bitmap.h"
#include "render/path_geometry.h"
#include "render/raster_guard.h"
#include "render/raster_paint.h"
#include "render/render_pools.h"
#include "render/scale9.h"
#include "render/shape_raster.h"
#include "render/stage_view.h"
#include "render/text_model.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"
#include "runtime/work_meter.h"

namespace {

// Bitmap fills name their bitmap by id in the dictionary of the movie that defined the shape.
const void* lookup_bitmap(void* context, uint16_t id, int32_t* content_version) {
    const auto* owner = static_cast<const MovieStream*>(context);
    if (owner == nullptr) return nullptr;
    CharacterRecord* c = dict_lookup(owner, id);
    if (c == nullptr || c->type != CHARACTER_BITMAP) return nullptr;
    if (content_version != nullptr) *content_version = c->owner != nullptr ? c->owner->version : owner->version;
    return c;
}

ShapeHooks hooks_for(const CharacterRecord* character) {
    ShapeHooks hooks{};
    hooks.context = character->owner;
    hooks.bitmap_lookup = lookup_bitmap;
    hooks.scale9_map_point = scale9_shape_hook;
    return hooks;
}

bool has_cache(Edge** edges, RasterPaint** paints) { return *edges != nullptr || *paints != nullptr; }

// The decoded geometry handed to the rasterizer, then released. Shape mode takes its clip paint
// first so that it heads the paint list. mover: the instance whose screen edges these are, when
// they may later be moved with it (edges_move_step), else null; its moves are multiples of
// move_step (a power of two) and of what the outlines need.
int finish_geometry(ShapeGeometry* g, RenderView* view, const AffineMatrix& matrix, const CxForm& cx, int shape_mode,
                    Edge** edges, RasterPaint** paints, DisplayObject* mover = nullptr, int32_t move_step = 1) {
    Rasterizer* r = view->rasterizer;
    RasterPaint* clip = nullptr;
    if (shape_mode != 0) {
        clip = paint_node_new_default(paints, view->runtime, r);
        if (clip == nullptr) {
            shape_geometry_free(g);
            return 0;
        }
    }
    const uint16_t direct = view->direct_bitmap_id == 0xFFFF ? 0 : view->direct_bitmap_id;
    ShapeRasterReach reach;
    shape_geometry_to_raster(g, r, matrix, &cx, edges, paints, clip, direct, view->bitmap_target, &reach);
    shape_geometry_free(g);
    if (mover != nullptr && edges == &mover->edges && reach.movable != 0) {
        mover->edges_reach = reach.hull;
        const int32_t stroke_step = reach.stroked != 0 ? 1 << (r->quality < 2 ? r->quality : 2) : 1;
        mover->edges_move_step = static_cast<uint8_t>(stroke_step > move_step ? stroke_step : move_step);
    }
    return *edges != nullptr ? 1 : 0;
}

void abort_on_bad_data(RenderView* view, int32_t error) {
    if (error != 0 && view->player != nullptr) player_abort(view->player, error);
}

}  // namespace

int render_shape_character(DisplayObject* obj, RenderView* view, const AffineMatrix& matrix, const CxForm& cx,
                           int shape_mode, Edge** edges, RasterPaint** paints) {
    if (has_cache(edges, paints)) return 1;
    const auto* shape = reinterpret_cast<const ShapeCharacter*>(obj->character);
    ShapeGeometry g;
    shape_geometry_init(&g, view->runtime->heap);
    ShapeHooks hooks = hooks_for(obj->character);
    // A shape under a clip with a scale-9 grid is laid out through the grid's zones.
    Scale9Map map;
    const void* grid = nullptr;
    if (obj->parent != nullptr && scale9_prepare(obj->parent, matrix, view->quality, &map)) grid = &map;
    int32_t error = 0;
    // The decode of the records looks at the CPU-time net: one it ends keeps no geometry, and the
    // next render decodes the shape whole.
    WorkMeter meter(view->player != nullptr ? &view->player->runtime : nullptr, "shape.decode");
    shape_draw(shape_character_source(shape), matrix, cx, &g, shape_mode, grid, &hooks, &error, &meter);
    if (meter.stopped()) {
        shape_geometry_free(&g);
        return 0;
    }
    abort_on_bad_data(view, error);
    return finish_geometry(&g, view, matrix, cx, shape_mode, edges, paints, grid == nullptr ? obj : nullptr);
}

int render_morph_character(DisplayObject* obj, RenderView* view, const AffineMatrix& matrix, const CxForm& cx,
                           int shape_mode, Edge** edges, RasterPaint** paints) {
    if (has_cache(edges, paints)) return 1;
    const auto* morph = reinterpret_cast<const MorphShapeCharacter*>(obj->character);
    ShapeGeometry g;
    shape_geometry_init(&g, view->runtime->heap);
    ShapeHooks hooks = hooks_for(obj->character);
    int32_t error = 0;
    WorkMeter meter(view->player != nullptr ? &view->player->runtime : nullptr, "shape.decode");
    morph_shape_draw(morph_shape_character_source(morph), matrix, cx, obj->ratio, &g, shape_mode, &hooks, &error,
                     &meter);
    if (meter.stopped()) {
        shape_geometry_free(&g);
        return 0;
    }
    abort_on_bad_data(view, error);
    return finish_geometry(&g, view, matrix, cx, shape_mode, edges, paints, obj);
}

int render_static_text_character(DisplayObject* obj, RenderView* view, const AffineMatrix& matrix, const CxForm& cx,
                                 int shape_mode, Edge** edges, RasterPaint** paints) {
    if (has_cache(edges, paints)) return 1;
    auto* text = reinterpret_cast<StaticTextCharacter*>(obj->character);
    AffineMatrix combined;
    matrix_concat(text->matrix, matrix, &combined);
    ShapeGeometry g;
    shape_geometry_init(&g, view->runtime->heap);
    ShapePaint* paint = nullptr;
    if (shape_mode != 0) {
        paint = shape_paint_new(&g, 0);
        if (paint == nullptr) return 0;
        paint->kind = SHAPE_PAINT_COVERAGE;
    }
    Fixed16 scale = kFixed16One;
    int32_t pen_x = 0;
    int32_t pen_y = 0;
    int32_t counter = 0;
    const FontCharacter* font = nullptr;
    // Each record, and each glyph by the bytes of its outline once drawn, is a step toward the
    // CPU-time net. A text the net cut short keeps no edges: the next render draws it whole.
    WorkMeter meter(view->player != nullptr ? &view->player->runtime : nullptr, "text.static_records");
    bool halted = false;
    for (TextRecord* rec = text->records; rec != nullptr && !halted; rec = rec->next) {
        if (!meter.step()) {
            halted = true;
            break;
        }
        if ((rec->flags & TEXT_RECORD_HAS_X) != 0) pen_x = rec->x_offset;
        if ((rec->flags & TEXT_RECORD_HAS_Y) != 0) pen_y = rec->y_offset;
        if ((rec->flags & TEXT_RECORD_HAS_COLOUR) != 0 && shape_mode == 0) {
            paint = shape_paint_new(&g, counter++);
            if (paint == nullptr) break;
            paint->kind = SHAPE_PAINT_SOLID;
            paint->color = ColorChannels{rec->colour[0], rec->colour[1], rec->colour[2], rec->colour[3]};
        }
        if ((rec->flags & TEXT_RECORD_HAS_FONT) != 0) {
            // Resolved once, in the dictionary that named it; an unknown id keeps the font before.
            if (rec->font == nullptr && rec->dictionary != nullptr) {
                CharacterRecord* c = dict_lookup(rec->dictionary, rec->font_id);
                if (c != nullptr && c->type == CHARACTER_FONT) rec->font = reinterpret_cast<FontCharacter*>(c);
            }
            if (rec->font != nullptr) {
                font = rec->font;
                scale = glyph_scale(rec->height, font->flags);
            }
        }
        if (font == nullptr || paint == nullptr) continue;
        WorkMeter::Loop glyphs(&meter, "text.static_glyphs");
        for (uint32_t i = 0; i < rec->glyph_count; ++i) {
            const TextGlyphEntry& ge = rec->glyphs[i];
            if (ge.index >= font->glyph_count) {
                if (view->player != nullptr) player_abort(view->player, SHAPE_ERROR_BAD_DATA);
                break;
            }
            const ShapeCharacter& glyph = font->glyphs[ge.index];
            const bool outlined = glyph.records != nullptr && glyph.records_length != 0;
            AffineMatrix gm;
            glyph_matrix(scale, pen_x, pen_y, combined, &gm);
            if (outlined) {
                glyph_draw(glyph.records, glyph.records_length, gm, paint, &g, shape_mode);
            }
            pen_x = static_cast<int32_t>(static_cast<uint32_t>(pen_x) + static_cast<uint32_t>(ge.advance));
            if (!meter.step(outlined ? glyph.records_length : 1)) {
                halted = true;
                break;
            }
        }
    }
    if (halted) {
        shape_geometry_free(&g);
        return 0;
    }
    // Glyph origins are aligned to 4 sub-pixels (glyph_matrix).
    return finish_geometry(&g, view, combined, cx, shape_mode, edges, paints, obj, 4);
}

int render_bitmap_character(BitmapCharacter* bitmap, const AffineMatrix& matrix, const CxForm& cx,
                            Rasterizer* rasterizer, Edge** edges, RasterPaint** paints) {
    if (has_cache(edges, paints)) return 1;
    RasterPaint* paint = paint_node_new(paints, rasterizer->runtime, rasterizer, 1);
    if (paint == nullptr) return 0;
    // Bitmap pixels to twips: 20 twips a pixel.
    const AffineMatrix fill{0x140000, 0, 0, 0x140000, 0, 0};
    paint_setup_bitmap(paint, BITMAP_FILL_CLIP | BITMAP_FILL_NO_SMOOTHING, bitmap, fill, matrix, &cx);
    const BoundsRect rect{0, 0, int32_t{bitmap->width} * 20, int32_t{bitmap->height} * 20};
    path_add_rect(edges, rect, &matrix, paint, rasterizer);
    return 1;
}

int render_bitmap_instance(DisplayObject* obj, RenderView* view, const AffineMatrix& matrix, const CxForm& cx,
                           int shape_mode, Edge** edges, RasterPaint** paints) {
    if (has_cache(edges, paints)) return 1;
    auto* bitmap = reinterpret_cast<BitmapCharacter*>(obj->character);
    if (shape_mode == 0) return render_bitmap_character(bitmap, matrix, cx, view->rasterizer, edges, paints);
    RasterPaint* clip = paint_node_new_default(paints, view->runtime, view->rasterizer);
    if (clip == nullptr) return 0;
    const BoundsRect rect{0, 0, int32_t{bitmap->width} * 20, int32_t{bitmap->height} * 20};
    path_add_rect(edges, rect, &matrix, clip, view->rasterizer);
    return *edges != nullptr ? 1 : 0;
}

int render_drawing_graphics(DisplayObject* obj, RenderView* view, const AffineMatrix& matrix, const CxForm& cx,
                            int shape_mode, Edge** edges, RasterPaint** paints) {
    const DrawingState* state = obj->drawing_state;
    if (state == nullptr || state->buffer == nullptr || state->buffer->count == 0) return 0;
    Scale9Map map;
    const Scale9Map* grid = scale9_prepare(obj, matrix, view->quality, &map) ? &map : nullptr;
    drawing_render(state->buffer, view->rasterizer, &matrix, &cx, shape_mode, edges, paints, grid);
    return *edges != nullptr ? 1 : 0;
}

int render_edit_text_character(DisplayObject* obj, RenderView* view, const AffineMatrix& matrix, const CxForm&,
                               int shape_mode, Edge** edges, RasterPaint** paints) {
    if (shape_mode == 0 || has_cache(edges, paints)) return *edges != nullptr ? 1 : 0;
    TextModel* model = nullptr;
    TextSelection selection{};
    if (!display_text_draw_state(obj, &model, &selection) || rect_is_empty(model->rect)) return 0;
    // The field's outline as a mask shape takes the lists its screen draw kept.
    text_render_cache_forget(model);
    RasterPaint* clip = paint_node_new_default(paints, view->runtime, view->rasterizer);
    if (clip == nullptr) return 0;
    path_add_rect(edges, model->rect, &matrix, clip, view->rasterizer);
    return *edges != nullptr ? 1 : 0;
}

int render_edit_text_pass(DisplayObject* obj, Rasterizer* rasterizer, const AffineMatrix& matrix, const CxForm& cx,
                          RasterPaint* mask, int bitmap_mode) {
    Edge** edges = bitmap_mode != 0 ? &obj->bitmap_edges : &obj->edges;
    RasterPaint** paints = bitmap_mode != 0 ? &obj->bitmap_paints : &obj->paints;
    TextModel* model = nullptr;
    TextSelection selection{};
    const bool field = display_text_draw_state(obj, &model, &selection);
    const TextRenderTarget target{rasterizer, edges, paints, static_cast<uint8_t>(bitmap_mode != 0 ? 1 : 0), mask};
    // An unchanged embedded-font field under another dirty region: its outlines from the last
    // draw go to the rasterizer again.
    if (field && bitmap_mode == 0 && obj->drawn_as_mask == 0 &&
        text_render_cached(model, &target, matrix, &cx, &selection)) {
        return 0;
    }
    edges_recycle(edges);
    paint_nodes_free(paints);
    if (bitmap_mode == 0) obj->drawn_as_mask = 0;
    if (!field) return 0;
    const uint32_t passes = rasterizer->begun_passes;
    // Device text drawn into a guarded bitmap writes beside the renderer, within the field's
    // rectangle: that is what its restart sets aside (a pixel more each way for the rounding).
    RasterGuard* guard = bitmap_mode != 0 ? rasterizer->guard : nullptr;
    if (guard != nullptr) {
        BoundsRect area;
        rect_transform(matrix, model->rect, &area);
        const int32_t q = rasterizer->quality;
        const auto low = [q](int32_t v) { return static_cast<int32_t>((int64_t{v} >> q) - 1); };
        const auto high = [q](int32_t v) {
            const int64_t p = (int64_t{v} >> q) + 2;
            return static_cast<int32_t>(p > INT32_MAX ? INT32_MAX : p);
        };
        // An empty rectangle would stand for anywhere: a field of no area keeps one pixel.
        guard->direct = rect_is_empty(area)
                            ? PixelRect{0, 0, 1, 1}
                            : PixelRect{low(area.xmin), low(area.ymin), high(area.xmax), high(area.ymax)};
    }
    text_render(model, &target, matrix, &cx, &selection);
    if (guard != nullptr) guard->direct = PixelRect{0, 0, 0, 0};
    // Device text restarts the pass (text_render flushes what lies beneath the field first).
    return rasterizer->begun_passes != passes ? 1 : 0;
}
