#include "render/draw_commands.h"

#include <cstring>

#include "render/raster_paint.h"
#include "render/render_pools.h"
#include "render/stroker.h"
#include "runtime/heap.h"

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

int drawing_begin_gradient_fill(DrawingBuffer* buffer, int has_fill, int linear, int32_t count,
                                const uint32_t* colors, const uint16_t* alphas, const int32_t* ratios,
                                const AffineMatrix* matrix, int spread, int interpolation, int32_t focal_ratio_256,
                                int focal_flag) {
    DrawingGradientCommand c{};
    c.kind = DRAWING_BEGIN_GRADIENT_FILL;
    c.matrix = matrix != nullptr ? *matrix : kMatrixIdentity;
    c.has_fill = has_fill != 0 ? 1 : 0;
    c.linear = linear != 0 ? 1 : 0;
    if (c.has_fill != 0) {
        if (count < 0) count = 0;
        if (count > DRAWING_GRADIENT_MAX_ENTRIES) count = DRAWING_GRADIENT_MAX_ENTRIES;
        if (count > 0 && (colors == nullptr || alphas == nullptr || ratios == nullptr)) return -1;
        for (int32_t i = 0; i < count; ++i) {
            if (ratios[i] < 0 || ratios[i] > 255) return -1;
        }
        for (int32_t i = 0; i < count; ++i) {
            c.gradient.colors[i][0] = static_cast<uint8_t>(channel(colors[i], 16));
            c.gradient.colors[i][1] = static_cast<uint8_t>(channel(colors[i], 8));
            c.gradient.colors[i][2] = static_cast<uint8_t>(channel(colors[i], 0));
            c.gradient.colors[i][3] = static_cast<uint8_t>(alphas[i] > 255 ? 255 : alphas[i]);
            c.gradient.ratios[i] = static_cast<uint8_t>(ratios[i]);
        }
        c.gradient.count = static_cast<uint8_t>(count);
        c.gradient.spread = static_cast<uint8_t>(spread);
        c.gradient.interpolation = static_cast<uint8_t>(interpolation);
        c.gradient.focal_flag = focal_flag != 0 ? 1 : 0;
        c.gradient.focal_ratio = static_cast<int16_t>(clamp_i32(focal_ratio_256, -256, 256));
    }
    return append(buffer, c);
}

void drawing_clear(DrawingBuffer* buffer) {
    buffer->used = 0;
    buffer->count = 0;
    buffer->pen_x = buffer->pen_y = 0;
    buffer->thickness = 0;
    buffer->bounds = kRectEmpty;
    notify(buffer);
}

DrawingBuffer* drawing_clone(const DrawingBuffer* buffer, void* new_owner, DrawingInvalidateFn invalidate) {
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
    std::memcpy(copy->bytes, buffer->bytes, buffer->used);
    std::memcpy(copy->index, buffer->index, buffer->count * sizeof(uint32_t));
    copy->used = buffer->used;
    copy->count = buffer->count;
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
    StrokeBuilder fill;
    StrokeBuilder line;
    bool fill_active;
    bool line_active;
    bool line_started;
    Point32 start_twips;   // subpath start
    Point32 last_twips;    // end of the last segment
    Point32 pen;           // sub-pixels
    Color16 line_color;
    uint16_t line_flags;
    int32_t line_miter;
    int32_t line_width;
};

RasterPaint* new_solid(Replay* r, uint16_t red, uint16_t green, uint16_t blue, uint16_t alpha) {
    RasterPaint* p = paint_node_new(r->paints, r->rasterizer->runtime, r->rasterizer, r->next_order++);
    if (p == nullptr) return nullptr;
    p->color = Color16{red, green, blue, alpha};
    paint_setup_solid(p, r->cx);
    return p;
}

void add_fill_segment(Replay* r, const StrokeSegment& s) {
    if (!r->fill_active || r->fill.paint == nullptr) return;
    stroke_emit_curve(&r->fill, &s);
}

void add_segment(Replay* r, const StrokeSegment& s, Point32 end_twips, Point32 end);

// An open subpath of an active fill is closed by a lineTo of its own, stroked like any other.
void close_fill(Replay* r) {
    if (!r->fill_active) return;
    if (r->last_twips.x == r->start_twips.x && r->last_twips.y == r->start_twips.y) return;
    const Point32 to = matrix_transform_point(*r->matrix, r->start_twips);
    StrokeSegment s;
    stroke_segment_from_line(&s, r->pen, to);
    add_segment(r, s, r->start_twips, to);
}

void end_fill(Replay* r) {
    r->fill_active = false;
    r->fill.paint = nullptr;
    r->fill.kind = EDGE_KIND_TWO_SIDED;
}

void start_fill(Replay* r, RasterPaint* paint) {
    r->fill_active = true;
    r->fill.paint = r->shape_only != 0 ? r->clip_paint : paint;
    r->fill.kind = EDGE_KIND_ONE_SIDED;
}

void flush_line(Replay* r) {
    if (r->line_started) stroker_flush(&r->line);
    r->line_started = false;
}

void set_line_style(Replay* r, const DrawingLineStyleCommand& c) {
    flush_line(r);
    r->line_active = false;
    if (r->shape_only != 0 || c.has_line == 0) return;
    uint16_t flags = 0;
    if (c.pixel_hinting != 0) flags |= STROKE_PIXEL_HINTING;
    if (c.scale_mode == DRAWING_SCALE_NONE) flags |= 0x6;
    else if (c.scale_mode == DRAWING_SCALE_VERTICAL) flags |= 0x4;
    else if (c.scale_mode == DRAWING_SCALE_HORIZONTAL) flags |= 0x2;
    if (c.caps == DRAWING_CAPS_SQUARE) flags |= STROKE_SQUARE_START_CAP | STROKE_SQUARE_END_CAP;
    else if (c.caps == DRAWING_CAPS_NONE) flags |= STROKE_NO_START_CAP | STROKE_NO_END_CAP;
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
    r->line_active = stroke_width_scaled(&style, r->rasterizer->quality) > 0;
}

void add_segment(Replay* r, const StrokeSegment& s, Point32 end_twips, Point32 end) {
    if (r->line_active) {
        if (!r->line_started) {
            const StrokeStyle style{r->line_flags, r->line_miter, r->matrix, r->line_width};
            RasterPaint* paint = new_solid(r, r->line_color.r, r->line_color.g, r->line_color.b, r->line_color.a);
            stroker_init(&r->line, &style, paint);
            r->line_started = true;
        }
        stroker_add_segment(&r->line, &s);
    }
    add_fill_segment(r, s);
    r->pen = end;
    r->last_twips = end_twips;
}

}  // namespace

int drawing_render(const DrawingBuffer* buffer, Rasterizer* rasterizer, const AffineMatrix* matrix,
                   const CxForm* cx, int shape_only, Edge** edges, RasterPaint** paints) {
    if (*edges != nullptr || *paints != nullptr) return 1;
    Replay r{};
    r.rasterizer = rasterizer;
    r.matrix = matrix != nullptr ? matrix : &kMatrixIdentity;
    r.cx = cx;
    r.shape_only = shape_only;
    r.paints = paints;
    stroker_setup(&r.fill, rasterizer, edges, rasterizer->quality);
    end_fill(&r);
    stroker_setup(&r.line, rasterizer, edges, rasterizer->quality);
    if (shape_only != 0) {
        r.clip_paint = paint_node_new_default(paints, rasterizer->runtime, rasterizer);
        r.next_order = 1;
    }
    r.pen = matrix_transform_point(*r.matrix, Point32{0, 0});
    for (uint32_t i = 0; i < buffer->count; ++i) {
        const uint8_t* at = drawing_command_at(buffer, i);
        const uint32_t kind = drawing_command_kind(buffer, i);
        if (kind == DRAWING_BEGIN_FILL || kind == DRAWING_BEGIN_GRADIENT_FILL || kind == DRAWING_END_FILL ||
            kind == DRAWING_MOVE_TO) {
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
            // Gradient paints are set up by the gradient fill code; until one is given here the
            // fill is active without a paint and draws nothing.
            start_fill(&r, nullptr);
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
        case DRAWING_MOVE_TO: {
            DrawingPointCommand c;
            std::memcpy(&c, at, sizeof c);
            flush_line(&r);
            r.start_twips = Point32{c.x, c.y};
            r.last_twips = r.start_twips;
            r.pen = matrix_transform_point(*r.matrix, r.start_twips);
            break;
        }
        case DRAWING_LINE_TO: {
            DrawingPointCommand c;
            std::memcpy(&c, at, sizeof c);
            const Point32 end = matrix_transform_point(*r.matrix, Point32{c.x, c.y});
            StrokeSegment s;
            stroke_segment_from_line(&s, r.pen, end);
            add_segment(&r, s, Point32{c.x, c.y}, end);
            break;
        }
        case DRAWING_CURVE_TO: {
            DrawingCurveCommand c;
            std::memcpy(&c, at, sizeof c);
            const Point32 ctl = matrix_transform_point(*r.matrix, Point32{c.cx, c.cy});
            const Point32 end = matrix_transform_point(*r.matrix, Point32{c.ax, c.ay});
            const StrokeSegment s{r.pen.x, r.pen.y, ctl.x, ctl.y, end.x, end.y, 0};
            add_segment(&r, s, Point32{c.ax, c.ay}, end);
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
