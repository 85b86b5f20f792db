#include "render/path_geometry.h"

#include "render/raster_paint.h"
#include "render/render_math.h"
#include "render/render_pools.h"
#include "runtime/heap.h"
#include "runtime/work_meter.h"

namespace {

// A segment before clipping: content coordinates may use the whole 32-bit range, and sums and
// differences of them need more.
struct WideCurve {
    int64_t x0, y0, cx, cy, x1, y1;
    uint8_t line;
};

// Halving beyond this leaves pieces far below one sub-pixel of any 32-bit segment.
constexpr int32_t kClipMaxDepth = 40;
// Curve ray tests stop splitting at this depth or at a hull of 4 square units.
constexpr int32_t kRayMaxDepth = 12;

inline int32_t half_trunc(int64_t a, int64_t b) { return static_cast<int32_t>((a + b) / 2); }
inline int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// Rounded 16.16 product of an integer distance and a 16.16 factor (the same value as forming
// it from 16-bit halves with the low partial product rounded).
inline int64_t mul16(int64_t v, int64_t t) { return (v * t + 0x8000) >> 16; }

inline uint16_t fill_index(const RasterPaint* paint) { return paint != nullptr ? paint->index : 0; }

// Fills a fresh edge with an oriented segment (y0 < y1, all within the edge's 16 bits).
void emit_edge(PathBuilder* b, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1, uint8_t line,
               int8_t direction) {
    if (y0 == y1 || b->rasterizer == nullptr || b->edges == nullptr) return;
    Edge* e = edge_new(b->edges, b->rasterizer->runtime);
    if (e == nullptr) return;
    e->bucket_link = nullptr;
    e->x0 = static_cast<int16_t>(x0);
    e->y0 = static_cast<int16_t>(y0);
    e->cx = static_cast<int16_t>(cx);
    e->cy = static_cast<int16_t>(cy);
    e->x1 = static_cast<int16_t>(x1);
    e->y1 = static_cast<int16_t>(y1);
    e->line = line;
    e->first_fill = fill_index(b->first_paint);
    e->second_fill = fill_index(b->second_paint);
    e->kind = b->edge_kind;
    e->direction = direction;
}

// A straight piece within the limits: oriented, control at the midpoint of the oriented ends.
void emit_line(PathBuilder* b, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    if (ay == by) return;
    int8_t direction = 1;
    if (ay > by) {
        int32_t t = ax;
        ax = bx;
        bx = t;
        t = ay;
        ay = by;
        by = t;
        direction = -1;
    }
    emit_edge(b, ax, ay, half_trunc(ax, bx), half_trunc(ay, by), bx, by, 1, direction);
}

bool within_limits(int64_t v) { return v >= -PATH_COORD_LIMIT && v <= PATH_COORD_LIMIT; }

// Splits a segment whose positions lie within the limits into monotone edges of bounded height.
void add_curve_in_range(PathBuilder* b, const PathCurve& c) {
    int32_t x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
    int32_t cx = c.cx, cy = c.cy;
    int8_t direction = 1;
    if (y0 > y1) {
        x0 = c.x1;
        y0 = c.y1;
        x1 = c.x0;
        y1 = c.y0;
        direction = -1;
    }
    int split = 0;  // 0 emit, 1 halve, 2 split at the extremum
    if (c.line == 0) {
        // Controls just outside the ends are rounding noise of earlier splits: clamp them.
        if (cy < y0) {
            if (y0 - cy < 3)
                cy = y0;
            else
                split = 2;
        } else if (cy > y1) {
            if (cy - y1 < 3)
                cy = y1;
            else
                split = 2;
        }
        if (split == 0 && y1 - y0 > PATH_MAX_CURVE_HEIGHT) split = 1;
    }
    if (split != 0) {
        if (b->split_depth >= PATH_MAX_SPLIT_DEPTH) return;
        PathCurve first, second;
        if (split == 1) {
            curve_split_half(c, &first, &second);
        } else {
            const Fixed16 t = c.y0 == c.cy ? 0 : fixed16_div(c.y0 - c.cy, c.y0 - 2 * c.cy + c.y1);
            curve_split_at(c, t, &first, &second);
        }
        ++b->split_depth;
        add_curve_in_range(b, first);
        add_curve_in_range(b, second);
        --b->split_depth;
        return;
    }
    if (y0 == y1) return;
    PathCurve oriented{x0, y0, cx, cy, x1, y1, c.line};
    const uint8_t line = (c.line != 0 || curve_deviation(oriented) <= 1) ? 1 : 0;
    emit_edge(b, x0, y0, cx, cy, x1, y1, line, direction);
}

// The y of the line (a, b) at x, or the x at y: b and a differ in the driving coordinate.
int64_t line_at(int64_t a_drive, int64_t a_other, int64_t b_drive, int64_t b_other, int64_t at) {
    const __int128 num = static_cast<__int128>(b_other - a_other) * (at - a_drive);
    return a_other + static_cast<int64_t>(num / (b_drive - a_drive));
}

// A straight piece with y inside the limits, cut where it leaves the limits in x; the parts
// outside run along the nearest side, which keeps every fill count right of them unchanged.
void clip_line_x(PathBuilder* b, int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    const int64_t lim = PATH_COORD_LIMIT;
    int64_t px[4] = {ax, 0, 0, bx};
    int64_t py[4] = {ay, 0, 0, by};
    int n = 1;
    // Crossings in the order met from a to b.
    const int64_t sides[2] = {ax < bx ? -lim : lim, ax < bx ? lim : -lim};
    for (int64_t side : sides) {
        if ((ax < side && side < bx) || (bx < side && side < ax)) {
            px[n] = side;
            py[n] = line_at(ax, ay, bx, by, side);
            ++n;
        }
    }
    px[n] = bx;
    py[n] = by;
    for (int i = 0; i < n; ++i) {
        const int64_t mid2 = px[i] + px[i + 1];  // twice the piece's middle x
        int64_t x0 = px[i], x1 = px[i + 1];
        if (mid2 < -2 * lim)
            x0 = x1 = -lim;
        else if (mid2 > 2 * lim)
            x0 = x1 = lim;
        emit_line(b, static_cast<int32_t>(x0), static_cast<int32_t>(py[i]), static_cast<int32_t>(x1),
                  static_cast<int32_t>(py[i + 1]));
    }
}

void clip_line(PathBuilder* b, int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    const int64_t lim = PATH_COORD_LIMIT;
    if (ay == by) return;
    if ((ay <= -lim && by <= -lim) || (ay >= lim && by >= lim)) return;
    // Cut to the rows within the limits; what lies above or below covers no scanline there.
    if (ay < -lim) {
        ax = line_at(ay, ax, by, bx, -lim);
        ay = -lim;
    } else if (ay > lim) {
        ax = line_at(ay, ax, by, bx, lim);
        ay = lim;
    }
    if (by < -lim) {
        bx = line_at(ay, ax, by, bx, -lim);
        by = -lim;
    } else if (by > lim) {
        bx = line_at(ay, ax, by, bx, lim);
        by = lim;
    }
    clip_line_x(b, ax, ay, bx, by);
}

void clip_curve(PathBuilder* b, const WideCurve& c, int32_t depth) {
    const int64_t lim = PATH_COORD_LIMIT;
    int64_t xmin = c.x0 < c.x1 ? c.x0 : c.x1, xmax = c.x0 < c.x1 ? c.x1 : c.x0;
    int64_t ymin = c.y0 < c.y1 ? c.y0 : c.y1, ymax = c.y0 < c.y1 ? c.y1 : c.y0;
    if (c.line == 0) {
        if (c.cx < xmin) xmin = c.cx;
        if (c.cx > xmax) xmax = c.cx;
        if (c.cy < ymin) ymin = c.cy;
        if (c.cy > ymax) ymax = c.cy;
    }
    if (ymax <= -lim || ymin >= lim) return;
    if (xmin >= -lim && xmax <= lim && ymin >= -lim && ymax <= lim) {
        const PathCurve inside{static_cast<int32_t>(c.x0),
                               static_cast<int32_t>(c.y0),
                               static_cast<int32_t>(c.cx),
                               static_cast<int32_t>(c.cy),
                               static_cast<int32_t>(c.x1),
                               static_cast<int32_t>(c.y1),
                               c.line};
        add_curve_in_range(b, inside);
        return;
    }
    if (c.line != 0 || depth >= kClipMaxDepth) {
        clip_line(b, c.x0, c.y0, c.x1, c.y1);
        return;
    }
    if (xmax <= -lim || xmin >= lim) {
        // Wholly beside the limits: only its net run in y matters to the fills.
        clip_line(b, xmax <= -lim ? -lim : lim, c.y0, xmax <= -lim ? -lim : lim, c.y1);
        return;
    }
    const int64_t ax = (c.x0 + c.cx) / 2, ay = (c.y0 + c.cy) / 2;
    const int64_t bx = (c.cx + c.x1) / 2, by = (c.cy + c.y1) / 2;
    const int64_t mx = (ax + bx) / 2, my = (ay + by) / 2;
    clip_curve(b, WideCurve{c.x0, c.y0, ax, ay, mx, my, 0}, depth + 1);
    clip_curve(b, WideCurve{mx, my, bx, by, c.x1, c.y1, 0}, depth + 1);
}

bool curve_within_limits(const PathCurve& c) {
    return within_limits(c.x0) && within_limits(c.y0) && within_limits(c.cx) && within_limits(c.cy) &&
           within_limits(c.x1) && within_limits(c.y1);
}

// x' = a*x + c*y + tx, y' = b*x + d*y + ty with rounded products, the zero coefficients' products
// skipped; held in 64 bits and saturated to 32 (the clipper takes it from there).
Point32 map_corner(const AffineMatrix& m, int32_t x, int32_t y) {
    int64_t rx = mul16(x, m.a) + m.tx;
    int64_t ry = mul16(y, m.d) + m.ty;
    if (m.c != 0) rx += mul16(y, m.c);
    if (m.b != 0) ry += mul16(x, m.b);
    auto sat = [](int64_t v) {
        return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    return Point32{sat(rx), sat(ry)};
}

}  // namespace

void curve_from_line(PathCurve* out, Point32 a, Point32 b) {
    *out = PathCurve{a.x, a.y, half_trunc(a.x, b.x), half_trunc(a.y, b.y), b.x, b.y, 1};
}

void curve_bounds(const PathCurve& c, BoundsRect* out) {
    BoundsRect r{c.x0 < c.x1 ? c.x0 : c.x1, c.y0 < c.y1 ? c.y0 : c.y1, c.x0 < c.x1 ? c.x1 : c.x0,
                 c.y0 < c.y1 ? c.y1 : c.y0};
    if (c.line == 0) {
        if (c.cx < r.xmin) r.xmin = c.cx;
        if (c.cx > r.xmax) r.xmax = c.cx;
        if (c.cy < r.ymin) r.ymin = c.cy;
        if (c.cy > r.ymax) r.ymax = c.cy;
    }
    *out = r;
}

int32_t curve_deviation(const PathCurve& c) {
    if (c.line != 0) return 0;
    const int64_t dx = abs64(((static_cast<int64_t>(c.x0) + c.x1) >> 1) - c.cx);
    const int64_t dy = abs64(((static_cast<int64_t>(c.y0) + c.y1) >> 1) - c.cy);
    const int64_t d = (dx > dy ? dx : dy) + ((dx > dy ? dy : dx) >> 1);
    return static_cast<int32_t>(d > INT32_MAX ? INT32_MAX : d);
}

void curve_split_half(const PathCurve& c, PathCurve* first, PathCurve* second) {
    const int32_t ax = half_trunc(c.x0, c.cx), ay = half_trunc(c.y0, c.cy);
    const int32_t bx = half_trunc(c.cx, c.x1), by = half_trunc(c.cy, c.y1);
    const int32_t mx = half_trunc(ax, bx), my = half_trunc(ay, by);
    const PathCurve f{c.x0, c.y0, ax, ay, mx, my, c.line};
    const PathCurve s{mx, my, bx, by, c.x1, c.y1, c.line};
    *first = f;
    *second = s;
}

void curve_split_at(const PathCurve& c, Fixed16 t, PathCurve* first, PathCurve* second) {
    auto lerp = [t](int64_t p, int64_t q) { return p + mul16(q - p, t); };
    const int64_t ax = lerp(c.x0, c.cx), ay = lerp(c.y0, c.cy);
    const int64_t bx = lerp(c.cx, c.x1), by = lerp(c.cy, c.y1);
    const int64_t mx = lerp(ax, bx), my = lerp(ay, by);
    // With t in 0..1 every point stays inside the hull, so the narrowing keeps the value.
    const PathCurve f{c.x0,
                      c.y0,
                      static_cast<int32_t>(ax),
                      static_cast<int32_t>(ay),
                      static_cast<int32_t>(mx),
                      static_cast<int32_t>(my),
                      c.line};
    const PathCurve s{static_cast<int32_t>(mx),
                      static_cast<int32_t>(my),
                      static_cast<int32_t>(bx),
                      static_cast<int32_t>(by),
                      c.x1,
                      c.y1,
                      c.line};
    *first = f;
    *second = s;
}

void edges_add_curve(PathBuilder* builder, const PathCurve& curve) {
    if (curve_within_limits(curve)) {
        add_curve_in_range(builder, curve);
        return;
    }
    clip_curve(builder, WideCurve{curve.x0, curve.y0, curve.cx, curve.cy, curve.x1, curve.y1, curve.line}, 0);
}

void edges_add_line(PathBuilder* builder, Point32 a, Point32 b) {
    if (a.y == b.y) return;
    if (within_limits(a.x) && within_limits(a.y) && within_limits(b.x) && within_limits(b.y)) {
        emit_line(builder, a.x, a.y, b.x, b.y);
        return;
    }
    clip_line(builder, a.x, a.y, b.x, b.y);
}

void path_add_line_edge(Edge** edges, Point32 a, Point32 b, RasterPaint* paint, Rasterizer* rasterizer) {
    PathBuilder builder{};
    builder.rasterizer = rasterizer;
    builder.edges = edges;
    builder.first_paint = paint;
    builder.edge_kind = EDGE_KIND_WINDING;
    edges_add_line(&builder, a, b);
}

void path_add_rect(Edge** edges, const BoundsRect& rect, const AffineMatrix* matrix, RasterPaint* paint,
                   Rasterizer* rasterizer) {
    Point32 p[4] = {{rect.xmin, rect.ymin}, {rect.xmax, rect.ymin}, {rect.xmax, rect.ymax}, {rect.xmin, rect.ymax}};
    if (matrix != nullptr)
        for (Point32& q : p) q = map_corner(*matrix, q.x, q.y);
    for (int i = 0; i < 4; ++i) path_add_line_edge(edges, p[i], p[(i + 1) & 3], paint, rasterizer);
}

bool edges_shift_exact(const BoundsRect& hull, int64_t dx, int64_t dy, int32_t step) {
    if (rect_is_empty(hull) || step <= 0 || dx % step != 0 || dy % step != 0) return false;
    const auto inside = [](int64_t lo, int64_t hi) { return lo >= 0 && hi <= PATH_COORD_LIMIT; };
    return inside(hull.xmin, hull.xmax) && inside(hull.ymin, hull.ymax) && inside(hull.xmin + dx, hull.xmax + dx) &&
           inside(hull.ymin + dy, hull.ymax + dy);
}

void edges_shift(Edge* edges, int32_t dx, int32_t dy) {
    for (Edge* e = edges; e != nullptr; e = e->next) {
        e->x0 = static_cast<int16_t>(e->x0 + dx);
        e->cx = static_cast<int16_t>(e->cx + dx);
        e->x1 = static_cast<int16_t>(e->x1 + dx);
        e->y0 = static_cast<int16_t>(e->y0 + dy);
        e->cy = static_cast<int16_t>(e->cy + dy);
        e->y1 = static_cast<int16_t>(e->y1 + dy);
        // A curve's x on each of its sub-scanlines is stepped from its start by differences and
        // rounded by adding a half and flooring: it moves with the curve. Entry 0 is the step
        // type. Steps that a move would push out of 16 bits are dropped (the next passes step
        // the curve again).
        int16_t* xs = e->stepped_x;
        if (xs == nullptr) continue;
        const int32_t height = static_cast<int32_t>(e->y1) - e->y0;
        int16_t lo = INT16_MAX, hi = INT16_MIN;
        for (int32_t row = 1; row <= height; ++row) {
            lo = xs[row] < lo ? xs[row] : lo;
            hi = xs[row] > hi ? xs[row] : hi;
        }
        if (lo + dx < INT16_MIN || hi + dx > INT16_MAX) {
            heap_free_block(xs);
            e->stepped_x = nullptr;
            e->curve_passes = 0;
            continue;
        }
        const auto step = static_cast<int16_t>(dx);
        for (int32_t row = 1; row <= height; ++row) xs[row] = static_cast<int16_t>(xs[row] + step);
    }
}

int32_t curve_ray_crossings(const PathCurve& curve, Point32 point, int32_t depth) {
    BoundsRect b;
    curve_bounds(curve, &b);
    if (!(b.xmax >= point.x && b.ymin <= point.y && point.y < b.ymax)) return 0;
    const int64_t area = (static_cast<int64_t>(b.xmax) - b.xmin) * (static_cast<int64_t>(b.ymax) - b.ymin);
    if (rect_contains_point(b, point) && depth < kRayMaxDepth && area > 4) {
        PathCurve first, second;
        curve_split_half(curve, &first, &second);
        return curve_ray_crossings(first, point, depth + 1) + curve_ray_crossings(second, point, depth + 1);
    }
    const int32_t lo = curve.y0 < curve.y1 ? curve.y0 : curve.y1;
    const int32_t hi = curve.y0 < curve.y1 ? curve.y1 : curve.y0;
    return (curve.y0 != curve.y1 && point.y >= lo && point.y < hi) ? 1 : 0;
}

int edges_contain_point(const Edge* edges, RasterPaint* paints, Point32 point, WorkMeter* meter) {
    if (paints == nullptr) return 0;
    bool crossed = false;
    for (const Edge* e = edges; e != nullptr; e = e->next) {
        if (meter != nullptr && !meter->step()) {
            // The walk ends at the host call's stop: the counters go back to 0 as on a whole walk.
            for (RasterPaint* p = paints; p != nullptr; p = p->next) p->inside = 0;
            return 0;
        }
        if (!(e->y0 <= point.y && point.y < e->y1)) continue;
        const PathCurve c{e->x0, e->y0, e->cx, e->cy, e->x1, e->y1, e->line};
        if (curve_ray_crossings(c, point, 0) == 0) continue;
        // Each paint resolves indices through its own rasterizer; the list shares one.
        const PaintIndexTable* table = paints->rasterizer != nullptr ? &paints->rasterizer->paints : nullptr;
        if (table == nullptr) break;
        RasterPaint* first = paint_index_lookup(table, e->first_fill);
        RasterPaint* second = paint_index_lookup(table, e->second_fill);
        crossed = true;
        // Counters wrap through unsigned words, as the scan's do: only zero against non-zero is
        // asked.
        switch (e->kind) {
            case EDGE_KIND_TWO_SIDED:
                if (first != nullptr) first->inside ^= 1;
                if (second != nullptr) second->inside ^= 1;
                break;
            case EDGE_KIND_ONE_SIDED:
                if (first != nullptr) first->inside ^= 1;
                break;
            default:
                if (first != nullptr)
                    first->inside = static_cast<int32_t>(static_cast<uint32_t>(first->inside) +
                                                         static_cast<uint32_t>(int32_t{e->direction}));
                break;
        }
    }
    if (!crossed) return 0;
    int inside = 0;
    for (RasterPaint* p = paints; p != nullptr; p = p->next) {
        if (p->inside != 0) inside = 1;
        p->inside = 0;
    }
    return inside;
}
