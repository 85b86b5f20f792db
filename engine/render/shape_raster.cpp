#include "render/shape_raster.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "render/paint_bitmap.h"
#include "render/paint_gradient.h"
#include "render/path_geometry.h"
#include "render/raster_paint.h"
#include "render/render_pools.h"
#include "render/stroker.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"
#include "runtime/work_meter.h"

namespace {

struct PaintPair {
    const ShapePaint* style;
    RasterPaint* paint;
};

RasterPaint* paint_for(const PaintPair* pairs, uint32_t count, const ShapePaint* style) {
    if (style == nullptr) return nullptr;
    const PaintPair* end = pairs + count;
    const PaintPair* it = std::lower_bound(pairs, end, style, [](const PaintPair& p, const ShapePaint* s) {
        return std::less<const ShapePaint*>()(p.style, s);
    });
    return (it != end && it->style == style) ? it->paint : nullptr;
}

// Returns 0, or -13 when the gradient record could not be had (the paint then shows the
// fallback solid of paint_setup_gradient).
int setup_gradient(RasterPaint* paint, const ShapePaint* style, Rasterizer* r, const AffineMatrix& render_matrix,
                   const CxForm* cx) {
    auto* record = static_cast<GradientFill*>(gradient_record_alloc(r->runtime));
    if (record != nullptr) {
        std::memset(record, 0, sizeof *record);
        const ShapeGradient& g = *style->gradient;
        const uint32_t count = g.stop_count > GRADIENT_MAX_ENTRIES ? GRADIENT_MAX_ENTRIES : g.stop_count;
        for (uint32_t i = 0; i < count; ++i) {
            record->stops.colors[i][0] = g.colors[i].r;
            record->stops.colors[i][1] = g.colors[i].g;
            record->stops.colors[i][2] = g.colors[i].b;
            record->stops.colors[i][3] = g.colors[i].a;
            record->stops.ratios[i] = g.ratios[i];
        }
        record->stops.count = static_cast<uint8_t>(count);
        record->stops.spread = g.spread_mode;
        record->stops.interpolation = g.interpolation_mode;
        record->stops.focal = style->fill_type == SHAPE_FILL_FOCAL_GRADIENT ? 1 : 0;
        record->stops.focal_ratio = g.focal_point;
    }
    paint->not_opaque = style->transparent;
    paint_setup_gradient(paint, style->fill_type, record, style->matrix, render_matrix, cx);
    return record != nullptr ? 0 : -13;
}

// Every line style's segments outlined by the stroker with the style's paint. The segments are
// already in device units, so the style's width is scaled by the render matrix. Returns the hull
// of the points the outlines were made of (empty when no line was outlined).
BoundsRect stroke_geometry(const ShapeGeometry* geometry, Rasterizer* rasterizer, const AffineMatrix& render_matrix,
                           const PaintPair* pairs, uint32_t made, Edge** edges, WorkMeter* meter) {
    StrokeBuilder builder;
    stroker_setup(&builder, rasterizer, edges, rasterizer->quality);
    for (uint32_t i = 0; i < geometry->stroke_count; ++i) {
        const ShapeStroke& st = geometry->strokes[i];
        RasterPaint* paint = paint_for(pairs, made, st.paint);
        if (paint == nullptr || st.width < 0) continue;
        // Lines under a scaling grid keep their width at 1:1 whatever the clip's scale: the
        // plain twips-to-sub-pixels factor, which a null matrix stands for.
        const bool grid = st.segment_count != 0 && st.first_segment < geometry->segment_count &&
                          geometry->segments[st.first_segment].zone_flags != 0;
        const StrokeStyle style{st.flags, st.miter_limit, grid ? nullptr : &render_matrix, st.width};
        if (stroke_width_scaled(&style, rasterizer->quality) <= 0) continue;
        stroker_init(&builder, &style, paint);
        const uint64_t end = static_cast<uint64_t>(st.first_segment) + st.segment_count;
        for (uint64_t k = st.first_segment; k < end && k < geometry->segment_count; ++k) {
            meter->step();
            const ShapeEdge& e = geometry->segments[k].edge;
            const StrokeSegment seg{e.prev_x, e.prev_y, e.control_x, e.control_y, e.anchor_x, e.anchor_y, e.straight};
            // A move inside one style's run starts a new subpath: the decoder chains segments
            // end to start, so a gap means the pen moved.
            if (k > st.first_segment) {
                const ShapeEdge& prev = geometry->segments[k - 1].edge;
                if (prev.anchor_x != e.prev_x || prev.anchor_y != e.prev_y) stroker_flush(&builder);
            }
            stroker_add_segment(&builder, &seg);
        }
        stroker_flush(&builder);
    }
    return builder.reach;
}

// One end of a segment that bounds a style: the style, the point, and where the segment comes in
// the records (twice its index, plus 1 for its end point).
struct StyleEnd {
    const ShapePaint* style;
    int32_t x, y;
    uint32_t order;
};

bool end_less(const StyleEnd& a, const StyleEnd& b) {
    if (a.style != b.style) return std::less<const ShapePaint*>()(a.style, b.style);
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.order < b.order;
}

// Fill styles are filled by the even-odd rule, so a style's outline must be closed: where its
// records leave it open (a path that stops short of its start, a shape cut off by a bad style
// index or by the end of its data), the scan would keep the fill on from the last edge to
// whatever edge comes next on the row, up to the canvas's far side. The open ends of each style
// (points where an odd number of its bounding segments meet) are joined in pairs, in the order
// the records reach them (an open path's start, then its end), by a straight closing segment.
// Glyphs are winding outlines and are left as they are. Returns false when out of memory.
bool close_open_outlines(const ShapeGeometry* g, const std::function<void(const ShapePaint*, Point32, Point32)>& add) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < g->fill_edge_count; ++i) {
        const ShapeFillEdge& fe = g->fill_edges[i];
        if (fe.side_mode == SHAPE_SIDES_ONE_GLYPH || fe.paint0 == fe.paint1) continue;
        count += (fe.paint0 != nullptr ? 2 : 0) + (fe.paint1 != nullptr ? 2 : 0);
    }
    if (count == 0) return true;
    auto* ends = static_cast<StyleEnd*>(heap_alloc(g->heap, count * sizeof(StyleEnd)));
    if (ends == nullptr) return false;
    HeapBlockGuard guard(ends);
    uint32_t n = 0;
    for (uint32_t i = 0; i < g->fill_edge_count; ++i) {
        const ShapeFillEdge& fe = g->fill_edges[i];
        if (fe.side_mode == SHAPE_SIDES_ONE_GLYPH || fe.paint0 == fe.paint1) continue;
        for (const ShapePaint* style : {fe.paint0, fe.paint1}) {
            if (style == nullptr) continue;
            ends[n++] = StyleEnd{style, fe.edge.prev_x, fe.edge.prev_y, 2 * i};
            ends[n++] = StyleEnd{style, fe.edge.anchor_x, fe.edge.anchor_y, 2 * i + 1};
        }
    }
    std::sort(ends, ends + n, end_less);
    // Keep one entry (the first reached) of every point met an odd number of times.
    uint32_t open = 0;
    for (uint32_t i = 0; i < n;) {
        uint32_t j = i + 1;
        while (j < n && ends[j].style == ends[i].style && ends[j].x == ends[i].x && ends[j].y == ends[i].y) ++j;
        if (((j - i) & 1) != 0) ends[open++] = ends[i];
        i = j;
    }
    std::sort(ends, ends + open, [](const StyleEnd& a, const StyleEnd& b) {
        if (a.style != b.style) return std::less<const ShapePaint*>()(a.style, b.style);
        return a.order < b.order;
    });
    // A style's open ends come in even numbers (every segment adds two), so pairs never straddle
    // two styles; the test keeps that true whatever the input.
    for (uint32_t i = 0; i + 1 < open;) {
        if (ends[i].style != ends[i + 1].style) {
            ++i;
            continue;
        }
        add(ends[i].style, Point32{ends[i + 1].x, ends[i + 1].y}, Point32{ends[i].x, ends[i].y});
        i += 2;
    }
    return true;
}

void add_line(PathBuilder* builder, Point32 a, Point32 b) {
    PathCurve c;
    curve_from_line(&c, a, b);
    builder->split_depth = 0;
    edges_add_curve(builder, c);
}

// Coverage form of the fill edges: every filled side toggles the one clip paint; an edge with a
// fill on both sides lies inside the shape and changes nothing. Glyph edges keep the winding rule.
void coverage_edges(const ShapeGeometry* geometry, Rasterizer* rasterizer, RasterPaint* clip, Edge** edges) {
    PathBuilder builder{};
    builder.rasterizer = rasterizer;
    builder.edges = edges;
    builder.first_paint = clip;
    for (uint32_t i = 0; i < geometry->fill_edge_count; ++i) {
        const ShapeFillEdge& fe = geometry->fill_edges[i];
        const bool two = fe.paint0 != nullptr && fe.paint1 != nullptr;
        if (two && fe.side_mode == SHAPE_SIDES_BOTH) continue;
        if (fe.paint0 == nullptr && fe.paint1 == nullptr) continue;
        builder.edge_kind = fe.side_mode == SHAPE_SIDES_ONE_GLYPH ? EDGE_KIND_WINDING : EDGE_KIND_ONE_SIDED;
        builder.split_depth = 0;
        const ShapeEdge& e = fe.edge;
        edges_add_curve(&builder,
                        PathCurve{e.prev_x, e.prev_y, e.control_x, e.control_y, e.anchor_x, e.anchor_y, e.straight});
    }
    builder.edge_kind = EDGE_KIND_ONE_SIDED;
    close_open_outlines(geometry, [&](const ShapePaint*, Point32 a, Point32 b) { add_line(&builder, a, b); });
}

}  // namespace

int shape_geometry_to_raster(const ShapeGeometry* geometry, Rasterizer* rasterizer, const AffineMatrix& render_matrix,
                             const CxForm* cx, Edge** edges, RasterPaint** paints, RasterPaint* coverage_paint,
                             uint16_t excluded_bitmap, const void* excluded_target, ShapeRasterReach* reach) {
    if (reach != nullptr) *reach = ShapeRasterReach{kRectEmpty, 0, 0};
    if (geometry == nullptr || rasterizer == nullptr || rasterizer->runtime == nullptr) return -13;
    if (coverage_paint != nullptr) {
        coverage_edges(geometry, rasterizer, coverage_paint, edges);
        if (reach != nullptr) *reach = ShapeRasterReach{geometry->bounds, 0, 1};
        return 0;
    }
    bool bitmap_fill = false;
    uint32_t count = 0;
    for (const ShapePaint* s = geometry->paints; s != nullptr; s = s->next) ++count;
    PaintPair* pairs = nullptr;
    if (count != 0) {
        pairs = static_cast<PaintPair*>(heap_alloc(rasterizer->runtime->heap, count * sizeof(PaintPair)));
        if (pairs == nullptr) return -13;
    }
    HeapBlockGuard guard(pairs);
    int result = 0;
    uint32_t made = 0;
    for (const ShapePaint* s = geometry->paints; s != nullptr; s = s->next) {
        const int32_t layer = s->layer_id;
        const uint16_t order = static_cast<uint16_t>(layer < 0 ? 0 : layer > 0xFFFF ? 0xFFFF : layer);
        RasterPaint* p = paint_node_new(paints, rasterizer->runtime, rasterizer, order);
        if (p == nullptr) {
            result = -13;
            break;
        }
        switch (s->kind) {
            case SHAPE_PAINT_SOLID:
                p->color = Color16{s->color.r, s->color.g, s->color.b, s->color.a};
                paint_setup_solid(p, cx);
                break;
            case SHAPE_PAINT_GRADIENT:
                if (s->gradient != nullptr && setup_gradient(p, s, rasterizer, render_matrix, cx) != 0) result = -13;
                break;
            case SHAPE_PAINT_COVERAGE:
                // Masks and hit shapes only ask where the shape is: one opaque colour.
                p->color = Color16{0, 0, 0, 255};
                paint_setup_solid(p, nullptr);
                break;
            case SHAPE_PAINT_BITMAP:
                bitmap_fill = true;
                // The bitmap the traversal copies straight into the canvas under this shape.
                if (excluded_bitmap != 0 && static_cast<uint32_t>(s->bitmap_id) + 1 == excluded_bitmap) break;
                if (excluded_target != nullptr && s->bitmap == excluded_target) break;
                // The fill type's low bits are the clip and no-smoothing flags. The character is
                // the dictionary's; the paint only raises its paint-user count.
                paint_setup_bitmap(p,
                                   static_cast<uint8_t>(s->fill_type & (BITMAP_FILL_CLIP | BITMAP_FILL_NO_SMOOTHING)),
                                   static_cast<BitmapCharacter*>(const_cast<void*>(s->bitmap)), s->matrix,
                                   s->has_zone_matrix != 0 ? s->zone_matrix : render_matrix, cx);
                break;
            default:
                break;  // unset styles (a bitmap id naming no bitmap) draw nothing
        }
        pairs[made++] = PaintPair{s, p};
    }
    std::sort(pairs, pairs + made,
              [](const PaintPair& a, const PaintPair& b) { return std::less<const ShapePaint*>()(a.style, b.style); });

    PathBuilder builder{};
    builder.rasterizer = rasterizer;
    builder.edges = edges;
    // Each edge and segment outlined is a step toward the CPU-time net's next look. The build
    // itself, whose size the content's shape records fix, goes on to its end when the net has
    // stopped the player meanwhile: a glyph run or a shape is never left half made for a caller
    // that keeps it, and the loops around it end at the stop.
    WorkMeter meter(raster_script(rasterizer), "shape.edges");
    for (uint32_t i = 0; i < geometry->fill_edge_count; ++i) {
        meter.step();
        const ShapeFillEdge& fe = geometry->fill_edges[i];
        RasterPaint* p0 = paint_for(pairs, made, fe.paint0);
        RasterPaint* p1 = paint_for(pairs, made, fe.paint1);
        // Side modes are the edge kinds: both sides, one side, glyph (winding).
        builder.edge_kind =
            fe.side_mode <= EDGE_KIND_WINDING ? fe.side_mode : static_cast<uint8_t>(EDGE_KIND_TWO_SIDED);
        if (builder.edge_kind == EDGE_KIND_TWO_SIDED) {
            builder.first_paint = p0;
            builder.second_paint = p1;
        } else {
            builder.first_paint = p0 != nullptr ? p0 : p1;
            builder.second_paint = nullptr;
        }
        builder.split_depth = 0;
        const ShapeEdge& e = fe.edge;
        const PathCurve curve{e.prev_x, e.prev_y, e.control_x, e.control_y, e.anchor_x, e.anchor_y, e.straight};
        edges_add_curve(&builder, curve);
    }
    builder.edge_kind = EDGE_KIND_ONE_SIDED;
    builder.second_paint = nullptr;
    const bool closed = close_open_outlines(geometry, [&](const ShapePaint* style, Point32 a, Point32 b) {
        builder.first_paint = paint_for(pairs, made, style);
        if (builder.first_paint != nullptr) add_line(&builder, a, b);
    });
    if (!closed) result = -13;
    const BoundsRect outlines = stroke_geometry(geometry, rasterizer, render_matrix, pairs, made, edges, &meter);
    if (reach != nullptr) {
        BoundsRect hull = geometry->bounds;
        if (!rect_is_empty(outlines)) rect_union(hull, outlines, &hull);
        *reach = ShapeRasterReach{hull, static_cast<uint8_t>(rect_is_empty(outlines) ? 0 : 1),
                                  static_cast<uint8_t>(result == 0 && !bitmap_fill ? 1 : 0)};
    }
    return result;
}
