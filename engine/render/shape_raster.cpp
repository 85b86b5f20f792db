#include "render/shape_raster.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "render/paint_bitmap.h"
#include "render/paint_gradient.h"
#include "render/path_geometry.h"
#include "render/raster_paint.h"
#include "render/render_pools.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"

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

}  // namespace

int shape_geometry_to_raster(const ShapeGeometry* geometry, Rasterizer* rasterizer, const AffineMatrix& render_matrix,
                             const CxForm* cx, Edge** edges, RasterPaint** paints) {
    if (geometry == nullptr || rasterizer == nullptr || rasterizer->runtime == nullptr) return -13;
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
                // The fill type's low bits are the clip and no-smoothing flags. The character is
                // the dictionary's; the paint only raises its paint-user count.
                paint_setup_bitmap(p, static_cast<uint8_t>(s->fill_type & (BITMAP_FILL_CLIP | BITMAP_FILL_NO_SMOOTHING)),
                                   static_cast<BitmapCharacter*>(const_cast<void*>(s->bitmap)), s->matrix,
                                   render_matrix, cx);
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
    for (uint32_t i = 0; i < geometry->fill_edge_count; ++i) {
        const ShapeFillEdge& fe = geometry->fill_edges[i];
        RasterPaint* p0 = paint_for(pairs, made, fe.paint0);
        RasterPaint* p1 = paint_for(pairs, made, fe.paint1);
        // Side modes are the edge kinds: both sides, one side, glyph (winding).
        builder.edge_kind = fe.side_mode <= EDGE_KIND_WINDING ? fe.side_mode : static_cast<uint8_t>(EDGE_KIND_TWO_SIDED);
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
    return result;
}
