#include "render/draw_commands.h"

#include <cstring>

#include "player/bitmap_store.h"
#include "render/paint_bitmap.h"
#include "render/paint_gradient.h"
#include "render/raster_paint.h"
#include "render/render_pools.h"
#include "render/scale9.h"
#include "render/stroker.h"
#include "runtime/heap.h"
#include "runtime/work_meter.h"

namespace {

int32_t clamp_i32(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v)); }

// Bounds coordinates stay clear of the empty marker (INT32_MIN).
int32_t bound_coord(int64_t v) { return clamp_i32(v, INT32_MIN + 1, INT32_MAX); }

void notify(DrawingBuffer* buffer) {
    if (buffer->invalidate != nullptr) buffer->invalidate(buffer->owner);
}

template <typename Record>
int append(DrawingBuffer* buffer, const Record& record) {
    uint8_t* at = drawing_reserve(buffer, sizeof(Record));
    if (at == nullptr) return -13;
    std::memcpy(at, &record, sizeof(Record));
    return drawing_add_command(buffer, at);
}

// The segment's hull from the pen, grown by half the line thickness, joins the bounds.
void add_segment_bounds(DrawingBuffer* buffer, const int32_t* xs, const int32_t* ys, int n) {
    int64_t xmin = buffer->pen_x, xmax = buffer->pen_x, ymin = buffer->pen_y, ymax = buffer->pen_y;
    for (int i = 0; i < n; ++i) {
        if (xs[i] < xmin) xmin = xs[i];
        if (xs[i] > xmax) xmax = xs[i];
        if (ys[i] < ymin) ymin = ys[i];
        if (ys[i] > ymax) ymax = ys[i];
    }
    const int64_t grow = buffer->thickness / 2;
    xmin -= grow;
    ymin -= grow;
    xmax += grow;
    ymax += grow;
    if (xmin > xmax || ymin > ymax) return;  // an inverted result is empty
    const BoundsRect r{bound_coord(xmin), bound_coord(ymin), bound_coord(xmax), bound_coord(ymax)};
    rect_union(buffer->bounds, r, &buffer->bounds);
}

uint16_t channel(uint32_t color, int shift) { return static_cast<uint16_t>((color >> shift) & 0xFFu); }

}  // namespace

DrawingBuffer* drawing_create(EngineHeap* heap, void* owner, DrawingInvalidateFn invalidate) {
    auto* buffer = static_cast<DrawingBuffer*>(heap_alloc_zeroed(heap, sizeof(DrawingBuffer)));
    if (buffer == nullptr) return nullptr;
    buffer->heap = heap;
    buffer->bounds = kRectEmpty;
    buffer->owner = owner;
    buffer->invalidate = invalidate;
    return buffer;
}

void drawing_destroy(DrawingBuffer* buffer) {
    if (buffer == nullptr) return;
    heap_free_block(buffer->index);
    heap_free_block(buffer->bytes);
    heap_free_block(buffer);
}

uint8_t* drawing_reserve(DrawingBuffer* buffer, uint32_t n) {
    const uint64_t need = uint64_t{buffer->used} + n;
    if (need > DRAWING_MAX_BYTES) return nullptr;
    if (need > buffer->capacity) {
        uint64_t capacity = buffer->capacity == 0 ? DRAWING_FIRST_BLOCK : uint64_t{buffer->capacity} * 2;
        while (capacity < need) capacity *= 2;
        if (capacity > DRAWING_MAX_BYTES) capacity = DRAWING_MAX_BYTES;
        // The index holds offsets, so a moved block needs no fix-up.
        void* grown = heap_realloc(buffer->heap, buffer->bytes, static_cast<size_t>(capacity));
        if (grown == nullptr) return nullptr;
        buffer->bytes = static_cast<uint8_t*>(grown);
        buffer->capacity = static_cast<uint32_t>(capacity);
    }
    uint8_t* at = buffer->bytes + buffer->used;
    buffer->used = static_cast<uint32_t>(need);
    return at;
}

int drawing_add_command(DrawingBuffer* buffer, const uint8_t* command) {
    const uint32_t offset = static_cast<uint32_t>(command - buffer->bytes);
    if (buffer->count >= buffer->index_capacity) {
        uint32_t capacity = uint32_t{buffer->index_capacity} + DRAWING_INDEX_STEP;
        // The last step stops at the 16-bit count's limit.
        if (capacity > DRAWING_MAX_COMMANDS) capacity = DRAWING_MAX_COMMANDS;
        void* grown = buffer->count >= DRAWING_MAX_COMMANDS
                          ? nullptr
                          : heap_realloc(buffer->heap, buffer->index, capacity * sizeof(uint32_t));
        if (grown == nullptr) {
            // An unindexed command could never be replayed: give its bytes back.
            buffer->used = offset;
            return -13;
        }
        buffer->index = static_cast<uint32_t*>(grown);
        buffer->index_capacity = static_cast<uint16_t>(capacity);
    }
    buffer->index[buffer->count++] = offset;
    notify(buffer);
    return 0;
}

uint16_t drawing_alpha_from_script(int32_t percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    return static_cast<uint16_t>(percent * 255 / 100);
}

int drawing_begin_fill(DrawingBuffer* buffer, int has_fill, uint32_t color, uint16_t alpha) {
    DrawingFillCommand c{};
    c.kind = DRAWING_BEGIN_FILL;
    c.r = channel(color, 16);
    c.g = channel(color, 8);
    c.b = channel(color, 0);
    c.alpha = alpha > 255 ? 255 : alpha;
    c.has_fill = has_fill != 0 ? 1 : 0;
    return append(buffer, c);
}

int drawing_end_fill(DrawingBuffer* buffer) {
    DrawingEndFillCommand c{};
    c.kind = DRAWING_END_FILL;
    return append(buffer, c);
}

int drawing_move_to(DrawingBuffer* buffer, int32_t x, int32_t y) {
    DrawingPointCommand c{};
    c.kind = DRAWING_MOVE_TO;
    c.x = x;
    c.y = y;
    const int rc = append(buffer, c);
    if (rc == 0) {
        buffer->pen_x = x;
        buffer->pen_y = y;
    }
    return rc;
}

int drawing_line_to(DrawingBuffer* buffer, int32_t x, int32_t y) {
    DrawingPointCommand c{};
    c.kind = DRAWING_LINE_TO;
    c.x = x;
    c.y = y;
    const int rc = append(buffer, c);
    if (rc == 0) {
        add_segment_bounds(buffer, &x, &y, 1);
        buffer->pen_x = x;
        buffer->pen_y = y;
    }
    return rc;
}

int drawing_curve_to(DrawingBuffer* buffer, int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
    DrawingCurveCommand c{};
    c.kind = DRAWING_CURVE_TO;
    c.cx = cx;
    c.cy = cy;
    c.ax = ax;
    c.ay = ay;
    const int rc = append(buffer, c);
    if (rc == 0) {
        const int32_t xs[2] = {cx, ax};
        const int32_t ys[2] = {cy, ay};
        add_segment_bounds(buffer, xs, ys, 2);
        buffer->pen_x = ax;
        buffer->pen_y = ay;
    }
    return rc;
}

int drawing_line_style(DrawingBuffer* buffer, int has_line, int32_t thickness, uint16_t alpha, uint32_t color,
                       int pixel_hinting, int scale_mode, int caps, int joints, int32_t miter_limit) {
    DrawingLineStyleCommand c{};
    c.kind = DRAWING_LINE_STYLE;
    c.r = channel(color, 16);
    c.g = channel(color, 8);
    c.b = channel(color, 0);
    c.alpha = alpha > 255 ? 255 : alpha;
    c.has_line = has_line != 0 ? 1 : 0;
    c.thickness = thickness < 0 ? 1 : (thickness > DRAWING_MAX_THICKNESS ? DRAWING_MAX_THICKNESS : thickness);
    c.pixel_hinting = pixel_hinting != 0 ? 1 : 0;
    c.scale_mode = static_cast<uint8_t>(scale_mode);
    c.caps = static_cast<uint8_t>(caps);
    c.joints = static_cast<uint8_t>(joints);
    c.miter_limit = static_cast<uint8_t>(miter_limit < 0 ? 0 : (miter_limit > 255 ? 255 : miter_limit));
    const int rc = append(buffer, c);
    if (rc == 0) buffer->thickness = c.thickness;
    return rc;
}

namespace {

// The gradient part of a gradient command; -1 when a ratio lies outside 0..255.
int fill_gradient_record(DrawingGradientCommand* c, int has_fill, int linear, int32_t count, const uint32_t* colors,
                         const uint16_t* alphas, const int32_t* ratios, const AffineMatrix* matrix) {
    c->kind = DRAWING_BEGIN_GRADIENT_FILL;
    c->matrix = matrix != nullptr ? *matrix : kMatrixIdentity;
    c->has_fill = has_fill != 0 ? 1 : 0;
    c->linear = linear != 0 ? 1 : 0;
    if (c->has_fill == 0) return 0;
    if (count < 0) count = 0;
    if (count > DRAWING_GRADIENT_MAX_ENTRIES) count = DRAWING_GRADIENT_MAX_ENTRIES;
    if (count > 0 && (colors == nullptr || alphas == nullptr || ratios == nullptr)) return -1;
    for (int32_t i = 0; i < count; ++i) {
        if (ratios[i] < 0 || ratios[i] > 255) return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        c->gradient.colors[i][0] = static_cast<uint8_t>(channel(colors[i], 16));
        c->gradient.colors[i][1] = static_cast<uint8_t>(channel(colors[i], 8));
        c->gradient.colors[i][2] = static_cast<uint8_t>(channel(colors[i], 0));
        c->gradient.colors[i][3] = static_cast<uint8_t>(alphas[i] > 255 ? 255 : alphas[i]);
        c->gradient.ratios[i] = static_cast<uint8_t>(ratios[i]);
    }
    c->gradient.count = static_cast<uint8_t>(count);
    return 0;
}

}  // namespace

int drawing_begin_gradient_fill(DrawingBuffer* buffer, int has_fill, int linear, int32_t count, const uint32_t* colors,
                                const uint16_t* alphas, const int32_t* ratios, const AffineMatrix* matrix, int spread,
                                int interpolation, int32_t focal_ratio_256, int focal_flag) {
    DrawingGradientCommand c{};
    if (fill_gradient_record(&c, has_fill, linear, count, colors, alphas, ratios, matrix) != 0) return -1;
    if (c.has_fill != 0) {
        c.gradient.spread = static_cast<uint8_t>(spread);
        c.gradient.interpolation = static_cast<uint8_t>(interpolation);
        c.gradient.focal_flag = focal_flag != 0 ? 1 : 0;
        c.gradient.focal_ratio = static_cast<int16_t>(clamp_i32(focal_ratio_256, -256, 256));
    }
    return append(buffer, c);
}

int drawing_begin_bitmap_fill(DrawingBuffer* buffer, BitmapDataStore* bitmap, const AffineMatrix* matrix, int repeat) {
    DrawingBitmapFillCommand c{};
    c.kind = DRAWING_BEGIN_BITMAP_FILL;
    c.bitmap = bitmap;
    if (matrix != nullptr) {
        matrix_scale(*matrix, 20 * kFixed16One, &c.matrix);
        c.matrix.tx = matrix->tx;
        c.matrix.ty = matrix->ty;
    } else {
        c.matrix = AffineMatrix{20 * kFixed16One, 0, 0, 20 * kFixed16One, 0, 0};
    }
    c.repeat = repeat != 0 ? 1 : 0;
    const int result = append(buffer, c);
    // A fill the store does not know of would keep its pointer past the store's disposal and
    // destruction (the user list is what reaches and retains it): it paints nothing instead.
    if (result == 0 && bitmap != nullptr && buffer->owner != nullptr &&
        !bitmap_store_add_fill_user(bitmap, static_cast<DisplayObject*>(buffer->owner))) {
        drawing_drop_bitmap(buffer, bitmap);
    }
    return result;
}

int drawing_line_gradient_style(DrawingBuffer* buffer, int has_gradient, int linear, int32_t count,
                                const uint32_t* colors, const uint16_t* alphas, const int32_t* ratios,
                                const AffineMatrix* matrix) {
    DrawingLineGradientCommand c{};
    if (fill_gradient_record(&c, has_gradient, linear, count, colors, alphas, ratios, matrix) != 0) return -1;
    c.kind = DRAWING_LINE_GRADIENT_STYLE;
    return append(buffer, c);
}

namespace {

// Calls fn(command) for every bitmap-fill command; fn returns true when it changed the record.
// Each command walked is a step of `meter` (null: none); a walk it ends leaves the number of
// commands walked in *walked (the count of the buffer when the walk went to its end).
template <typename Fn>
bool for_each_bitmap_fill(DrawingBuffer* buffer, Fn fn, WorkMeter* meter = nullptr, uint32_t* walked = nullptr) {
    bool changed = false;
    if (walked != nullptr) *walked = buffer->count;
    for (uint32_t i = 0; i < buffer->count; ++i) {
        if (meter != nullptr && !meter->step()) {
            if (walked != nullptr) *walked = i;
            break;
        }
        if (drawing_command_kind(buffer, i) != DRAWING_BEGIN_BITMAP_FILL) continue;
        uint8_t* at = buffer->bytes + buffer->index[i];
        DrawingBitmapFillCommand c;
        std::memcpy(&c, at, sizeof c);
        if (fn(&c)) {
            std::memcpy(at, &c, sizeof c);
            changed = true;
        }
    }
    return changed;
}

}  // namespace

int drawing_drop_bitmap(DrawingBuffer* buffer, BitmapDataStore* bitmap) {
    if (buffer == nullptr || bitmap == nullptr) return 0;
    const bool changed = for_each_bitmap_fill(buffer, [bitmap](DrawingBitmapFillCommand* c) {
        if (c->bitmap != bitmap) return false;
        c->bitmap = nullptr;
        return true;
    });
    if (!changed) return 0;
    if (buffer->owner != nullptr) bitmap_store_remove_fill_user(bitmap, static_cast<DisplayObject*>(buffer->owner));
    notify(buffer);
    return 1;
}

void drawing_clear(DrawingBuffer* buffer) {
    if (buffer->owner != nullptr) {
        for_each_bitmap_fill(buffer, [buffer](DrawingBitmapFillCommand* c) {
            if (c->bitmap != nullptr)
                bitmap_store_remove_fill_user(c->bitmap, static_cast<DisplayObject*>(buffer->owner));
            return false;
        });
    }
    buffer->used = 0;
    buffer->count = 0;
    buffer->pen_x = buffer->pen_y = 0;
    buffer->thickness = 0;
    buffer->bounds = kRectEmpty;
    notify(buffer);
}

DrawingBuffer* drawing_clone(const DrawingBuffer* buffer, void* new_owner, DrawingInvalidateFn invalidate,
                             WorkMeter* meter) {
    DrawingBuffer* copy = drawing_create(buffer->heap, new_owner, invalidate);
    if (copy == nullptr) return nullptr;
    copy->bounds = buffer->bounds;
    copy->pen_x = buffer->pen_x;
    copy->pen_y = buffer->pen_y;
    copy->thickness = buffer->thickness;
    if (buffer->count == 0) return copy;
    copy->bytes = static_cast<uint8_t*>(heap_alloc(buffer->heap, buffer->capacity));
    copy->index = static_cast<uint32_t*>(heap_alloc(buffer->heap, buffer->count * sizeof(uint32_t)));
    if (copy->bytes == nullptr || copy->index == nullptr) return copy;  // an empty, shorter copy
    copy->capacity = buffer->capacity;
    copy->index_capacity = buffer->count;
    // Passes toward the net: a copy it ends is dropped whole.
    if (!WorkMeter::copy(meter, reinterpret_cast<char*>(copy->bytes), reinterpret_cast<const char*>(buffer->bytes),
                         buffer->used) ||
        !WorkMeter::copy(meter, reinterpret_cast<char*>(copy->index), reinterpret_cast<const char*>(buffer->index),
                         buffer->count * sizeof(uint32_t))) {
        drawing_destroy(copy);
        return nullptr;
    }
    copy->used = buffer->used;
    copy->count = buffer->count;
    if (new_owner != nullptr) {
        // As in drawing_begin_bitmap_fill: a fill the store could not list loses its bitmap.
        uint32_t walked = 0;
        for_each_bitmap_fill(
            copy,
            [new_owner](DrawingBitmapFillCommand* c) {
                if (c->bitmap == nullptr ||
                    bitmap_store_add_fill_user(c->bitmap, static_cast<DisplayObject*>(new_owner)))
                    return false;
                c->bitmap = nullptr;
                return true;
            },
            meter, &walked);
        if (walked < copy->count) {
            // The fills listed so far give their entries back, quietly: nothing of the copy stays.
            copy->count = static_cast<uint16_t>(walked);
            copy->invalidate = nullptr;
            drawing_clear(copy);
            drawing_destroy(copy);
            return nullptr;
        }
    }
    return copy;
}

const uint8_t* drawing_command_at(const DrawingBuffer* buffer, uint32_t i) {
    if (i >= buffer->count) return nullptr;
    return buffer->bytes + buffer->index[i];
}

uint32_t drawing_command_kind(const DrawingBuffer* buffer, uint32_t i) {
    const uint8_t* at = drawing_command_at(buffer, i);
    if (at == nullptr) return 0;
    uint32_t kind;
    std::memcpy(&kind, at, sizeof kind);
    return kind;
}

namespace {

struct Replay {
    Rasterizer* rasterizer;
    const AffineMatrix* matrix;
    const CxForm* cx;
    int shape_only;
    RasterPaint** paints;
    uint16_t next_order;
    RasterPaint* clip_paint;
    const Scale9Map* grid;
    StrokeBuilder fill;
    StrokeBuilder line;
    bool fill_active;
    bool line_active;
    bool line_started;
    bool line_styled;     // a lineStyle with a line is in force
    Point32 start_twips;  // subpath start
    Point32 last_twips;   // end of the last segment
    Point32 pen;          // sub-pixels
    Color16 line_color;
    uint16_t line_flags;
    int32_t line_miter;
    int32_t line_width;
    RasterPaint* line_gradient;  // lineGradientStyle paint, or null for the solid line colour
    RasterPaint* fill_bitmap;    // bitmap paint of the active fill (scale-9 rebuilds its matrix)
    RasterPaint* line_solid;     // the solid paint of the line style in force, once a line used it
};

// Paint orders follow creation; past the 16-bit range they stay at the top instead of wrapping
// below the paints made first.
RasterPaint* new_paint(Replay* r) {
    RasterPaint* p = paint_node_new(r->paints, r->rasterizer->runtime, r->rasterizer, r->next_order);
    if (r->next_order != 0xFFFF) r->next_order += 1;
    return p;
}

RasterPaint* new_solid(Replay* r, uint16_t red, uint16_t green, uint16_t blue, uint16_t alpha) {
    RasterPaint* p = new_paint(r);
    if (p == nullptr) return nullptr;
    p->color = Color16{red, green, blue, alpha};
    paint_setup_solid(p, r->cx);
    return p;
}

RasterPaint* new_gradient(Replay* r, const DrawingGradientCommand& c, int32_t kind) {
    RasterPaint* p = new_paint(r);
    if (p == nullptr) return nullptr;
    auto* record = static_cast<GradientFill*>(gradient_record_alloc(r->rasterizer->runtime));
    if (record != nullptr) {
        std::memset(record, 0, sizeof *record);
        static_assert(sizeof(GradientStops) == sizeof(DrawingGradientData), "gradient block layouts differ");
        std::memcpy(&record->stops, &c.gradient, sizeof record->stops);
    }
    for (uint32_t i = 0; i < c.gradient.count && i < DRAWING_GRADIENT_MAX_ENTRIES; ++i) {
        if (c.gradient.colors[i][3] < 255) p->not_opaque = 1;
    }
    paint_setup_gradient(p, kind, record, c.matrix, *r->matrix, r->cx);
    return p;
}

RasterPaint* new_bitmap(Replay* r, const DrawingBitmapFillCommand& c) {
    RasterPaint* p = new_paint(r);
    if (p == nullptr) return nullptr;
    uint8_t flags = 0;
    if (c.smoothing == 0) flags |= BITMAP_FILL_NO_SMOOTHING;
    if (c.repeat == 0) flags |= BITMAP_FILL_CLIP;
    // The paint samples the store's render copy: bring it up to the latest pixel changes.
    bitmap_store_sync_pending(c.bitmap);
    paint_setup_bitmap(p, flags, &c.bitmap->bitmap, c.matrix, *r->matrix, r->cx);
    return p;
}

// A point of the clip's space in sub-pixels: through the scale-9 zone matrix when a grid is set.
Point32 map_point(Replay* r, Point32 twips, uint32_t* zone) {
    if (r->grid == nullptr) {
        *zone = 0;
        return matrix_transform_point(*r->matrix, twips);
    }
    AffineMatrix m;
    *zone = scale9_map_point(r->grid, twips, &m);
    // Bitmap fills follow the zone's stretch so their pixels stay on the stretched geometry.
    if (r->fill_bitmap != nullptr && r->fill_bitmap->kind == RASTER_PAINT_BITMAP &&
        r->fill_bitmap->kind_data != nullptr) {
        paint_set_bitmap_matrix(static_cast<BitmapFill*>(r->fill_bitmap->kind_data), r->rasterizer, m);
    }
    return matrix_transform_point(m, twips);
}

void add_fill_segment(Replay* r, const StrokeSegment& s) {
    if (!r->fill_active || r->fill.paint == nullptr) return;
    stroke_emit_curve(&r->fill, &s);
}

void add_segment(Replay* r, const StrokeSegment& s, Point32 end_twips, Point32 end, uint32_t zone);

// An open subpath of an active fill is closed by a lineTo of its own, stroked like any other.
void close_fill(Replay* r) {
    if (!r->fill_active) return;
    if (r->last_twips.x == r->start_twips.x && r->last_twips.y == r->start_twips.y) return;
    uint32_t zone = 0;
    const Point32 to = map_point(r, r->start_twips, &zone);
    StrokeSegment s;
    stroke_segment_from_line(&s, r->pen, to);
    add_segment(r, s, r->start_twips, to, zone);
}

void end_fill(Replay* r) {
    r->fill_active = false;
    r->fill.paint = nullptr;
    r->fill.kind = EDGE_KIND_TWO_SIDED;
    r->fill_bitmap = nullptr;
}

// A fill begun with the pen away from the subpath start (lines drawn before it) takes the way
// from the start to the pen as the first side of its outline, a side of the fill alone: the
// outline then closes on the way back to the start, and the paint cannot run on from a lone
// closing edge across the row into whatever other shapes the pass draws.
void start_fill(Replay* r, RasterPaint* paint) {
    r->fill_active = true;
    r->fill.paint = r->shape_only != 0 ? r->clip_paint : paint;
    r->fill.kind = EDGE_KIND_ONE_SIDED;
    r->fill_bitmap = nullptr;
    if (r->last_twips.x == r->start_twips.x && r->last_twips.y == r->start_twips.y) return;
    uint32_t zone = 0;
    const Point32 from = map_point(r, r->start_twips, &zone);
    StrokeSegment s;
    stroke_segment_from_line(&s, from, r->pen);
    add_fill_segment(r, s);
}

void flush_line(Replay* r) {
    if (r->line_started) stroker_flush(&r->line);
    r->line_started = false;
}

void set_line_style(Replay* r, const DrawingLineStyleCommand& c) {
    flush_line(r);
    r->line_solid = nullptr;
    r->line_active = false;
    r->line_styled = false;
    r->line_gradient = nullptr;
    if (r->shape_only != 0 || c.has_line == 0) return;
    uint16_t flags = 0;
    if (c.pixel_hinting != 0) flags |= STROKE_PIXEL_HINTING;
    if (c.scale_mode == DRAWING_SCALE_NONE)
        flags |= 0x6;
    else if (c.scale_mode == DRAWING_SCALE_VERTICAL)
        flags |= 0x4;
    else if (c.scale_mode == DRAWING_SCALE_HORIZONTAL)
        flags |= 0x2;
    if (c.caps == DRAWING_CAPS_SQUARE)
        flags |= STROKE_SQUARE_START_CAP | STROKE_SQUARE_END_CAP;
    else if (c.caps == DRAWING_CAPS_NONE)
        flags |= STROKE_NO_START_CAP | STROKE_NO_END_CAP;
    int32_t miter = 0;
    if (c.joints == DRAWING_JOINTS_MITER) {
        flags |= STROKE_MITER_JOIN;
        miter = c.miter_limit;
    } else if (c.joints == DRAWING_JOINTS_BEVEL) {
        flags |= STROKE_BEVEL_JOIN;
    }
    const StrokeStyle style{flags, miter, r->matrix, c.thickness};
    r->line_flags = flags;
    r->line_miter = miter;
    r->line_width = c.thickness;
    r->line_color = Color16{c.r, c.g, c.b, c.alpha};
    r->line_styled = true;
    r->line_active = stroke_width_scaled(&style, r->rasterizer->quality) > 0;
}

void set_line_gradient(Replay* r, const DrawingLineGradientCommand& c) {
    flush_line(r);
    r->line_active = false;
    r->line_gradient = nullptr;
    if (r->shape_only != 0 || c.has_fill == 0) return;
    r->line_gradient = new_gradient(r, c, c.linear != 0 ? GRADIENT_KIND_LINEAR : GRADIENT_KIND_RADIAL);
    if (r->line_styled) {
        const StrokeStyle style{r->line_flags, r->line_miter, r->matrix, r->line_width};
        r->line_active = stroke_width_scaled(&style, r->rasterizer->quality) > 0;
    }
}

// The paint of a line that starts: the line gradient, or a solid colour. Subpaths drawn one after
// another in one opaque colour share their paint while no other paint was made between them: the
// strokes' outlines all wind one way, so where they overlap they cover as one, which is what
// stacked opaque strokes of one colour show anyway; and a scribble of thousands of lines then keeps
// one paint active where they cross instead of thousands, each of which the scan would enter,
// order and leave at every edge.
RasterPaint* line_paint(Replay* r) {
    if (r->line_gradient != nullptr) return r->line_gradient;
    RasterPaint* last = r->line_solid;
    if (last != nullptr && *r->paints == last && last->not_opaque == 0) return last;
    r->line_solid = new_solid(r, r->line_color.r, r->line_color.g, r->line_color.b, r->line_color.a);
    return r->line_solid;
}

void add_segment(Replay* r, const StrokeSegment& s, Point32 end_twips, Point32 end, uint32_t zone) {
    if (r->line_active) {
        if (!r->line_started) {
            const StrokeStyle style{r->line_flags, r->line_miter, r->matrix, r->line_width};
            stroker_init(&r->line, &style, line_paint(r));
            r->line_started = true;
        }
        // In a stretched zone of a scale-9 grid the line keeps its 1:1 width.
        const uint32_t stretched = SCALE9_CENTRE_X | SCALE9_CENTRE_Y;
        const int32_t width = r->line.width;
        const uint8_t thick = r->line.thick;
        if (r->grid != nullptr && (zone & stretched) != 0) {
            const int32_t q = r->rasterizer->quality;
            int32_t w = fixed16_mul(r->line_width, static_cast<Fixed16>(3276u << q));
            if (w < 1) w = 1;
            if (w < r->line.pixel_size) w = r->line.pixel_size;
            r->line.width = w;
            r->line.thick = w >= 4 ? 1 : 0;
        }
        stroker_add_segment(&r->line, &s);
        r->line.width = width;
        r->line.thick = thick;
    }
    add_fill_segment(r, s);
    r->pen = end;
    r->last_twips = end_twips;
}

}  // namespace

int drawing_render(const DrawingBuffer* buffer, Rasterizer* rasterizer, const AffineMatrix* matrix, const CxForm* cx,
                   int shape_only, Edge** edges, RasterPaint** paints, const Scale9Map* grid) {
    if (*edges != nullptr || *paints != nullptr) return 1;
    Replay r{};
    r.rasterizer = rasterizer;
    r.matrix = matrix != nullptr ? matrix : &kMatrixIdentity;
    r.cx = cx;
    r.shape_only = shape_only;
    r.paints = paints;
    r.grid = grid;
    stroker_setup(&r.fill, rasterizer, edges, rasterizer->quality);
    end_fill(&r);
    stroker_setup(&r.line, rasterizer, edges, rasterizer->quality);
    if (shape_only != 0) {
        r.clip_paint = paint_node_new_default(paints, rasterizer->runtime, rasterizer);
        r.next_order = 1;
    }
    r.pen = matrix_transform_point(*r.matrix, Point32{0, 0});
    // Each command replayed is a step toward the CPU-time net's next look; a replay the host
    // call's stop cuts short is left to its caller to throw away.
    WorkMeter meter(raster_script(rasterizer), "drawing.replay");
    for (uint32_t i = 0; i < buffer->count; ++i) {
        if (!meter.step()) return 1;
        const uint8_t* at = drawing_command_at(buffer, i);
        const uint32_t kind = drawing_command_kind(buffer, i);
        if (kind == DRAWING_BEGIN_FILL || kind == DRAWING_BEGIN_GRADIENT_FILL || kind == DRAWING_BEGIN_BITMAP_FILL ||
            kind == DRAWING_END_FILL || kind == DRAWING_MOVE_TO) {
            close_fill(&r);
        }
        switch (kind) {
            case DRAWING_BEGIN_FILL: {
                DrawingFillCommand c;
                std::memcpy(&c, at, sizeof c);
                if (c.has_fill == 0) {
                    end_fill(&r);
                    break;
                }
                start_fill(&r, shape_only != 0 ? nullptr : new_solid(&r, c.r, c.g, c.b, c.alpha));
                break;
            }
            case DRAWING_BEGIN_GRADIENT_FILL: {
                DrawingGradientCommand c;
                std::memcpy(&c, at, sizeof c);
                if (c.has_fill == 0) {
                    end_fill(&r);
                    break;
                }
                const int32_t gkind = c.linear != 0                ? GRADIENT_KIND_LINEAR
                                      : c.gradient.focal_flag != 0 ? GRADIENT_KIND_FOCAL
                                                                   : GRADIENT_KIND_RADIAL;
                start_fill(&r, shape_only != 0 ? nullptr : new_gradient(&r, c, gkind));
                break;
            }
            case DRAWING_BEGIN_BITMAP_FILL: {
                DrawingBitmapFillCommand c;
                std::memcpy(&c, at, sizeof c);
                // Without a bitmap (disposed) the fill is active but paints nothing.
                RasterPaint* p = shape_only == 0 && c.bitmap != nullptr ? new_bitmap(&r, c) : nullptr;
                start_fill(&r, p);
                r.fill_bitmap = p;
                if (shape_only != 0 && c.bitmap == nullptr) r.fill.paint = nullptr;
                break;
            }
            case DRAWING_END_FILL:
                end_fill(&r);
                break;
            case DRAWING_LINE_STYLE: {
                DrawingLineStyleCommand c;
                std::memcpy(&c, at, sizeof c);
                set_line_style(&r, c);
                break;
            }
            case DRAWING_LINE_GRADIENT_STYLE: {
                DrawingLineGradientCommand c;
                std::memcpy(&c, at, sizeof c);
                set_line_gradient(&r, c);
                break;
            }
            case DRAWING_MOVE_TO: {
                DrawingPointCommand c;
                std::memcpy(&c, at, sizeof c);
                flush_line(&r);
                r.start_twips = Point32{c.x, c.y};
                r.last_twips = r.start_twips;
                uint32_t zone = 0;
                r.pen = map_point(&r, r.start_twips, &zone);
                break;
            }
            case DRAWING_LINE_TO: {
                DrawingPointCommand c;
                std::memcpy(&c, at, sizeof c);
                uint32_t zone = 0;
                const Point32 end = map_point(&r, Point32{c.x, c.y}, &zone);
                StrokeSegment s;
                stroke_segment_from_line(&s, r.pen, end);
                add_segment(&r, s, Point32{c.x, c.y}, end, zone);
                break;
            }
            case DRAWING_CURVE_TO: {
                DrawingCurveCommand c;
                std::memcpy(&c, at, sizeof c);
                uint32_t zone = 0;
                const Point32 ctl = map_point(&r, Point32{c.cx, c.cy}, &zone);
                const Point32 end = map_point(&r, Point32{c.ax, c.ay}, &zone);
                const StrokeSegment s{r.pen.x, r.pen.y, ctl.x, ctl.y, end.x, end.y, 0};
                add_segment(&r, s, Point32{c.ax, c.ay}, end, zone);
                break;
            }
            default:
                break;
        }
    }
    close_fill(&r);
    flush_line(&r);
    return 1;
}
