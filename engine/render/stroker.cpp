/*
 * Turns stroke segments, which are quadratic curves or lines in canvas sub-pixels, into winding
 * edges for the rasterizer. A thick segment gets two borders offset by half the width along its
 * normals; a hairline gets two borders shifted one to three sub-pixels across its dominant axis.
 * stroker_setup zeroes the builder once, stroker_init starts a path with a style,
 * stroker_add_segment takes the path's segments in order and stroker_flush ends it with joins or
 * caps. The borders form one loop, the right border forward and the left backward, with joins
 * between consecutive pieces and caps at the ends. Each emitted edge is split into y-monotone
 * pieces at most 256 sub-pixels tall and clamped to 16 bits, and each emitted point widens the
 * builder's reach rectangle.
 */
#include "render/stroker.h"

#include <cstring>
#include <utility>

#include "render/render_pools.h"
#include "runtime/math_functions.h"

namespace {

// One in 16.16 fixed point, and the upper bound of a curve parameter.
constexpr int64_t kOne = 0x10000;

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

int32_t clamp32(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v)); }

// Coordinates are saturated into plus or minus STROKE_COORD_LIMIT before they are stored.
int32_t clamp_coord(int64_t v) { return clamp32(v, -STROKE_COORD_LIMIT, STROKE_COORD_LIMIT); }

// Rounded 16.16 product in 64 bits.
int64_t mul16(int64_t a, int64_t b) {
    // Example: 1.5 (0x18000) times 2.0 (0x20000) gives 0x30000. Adding half of the last unit
    // before the shift rounds to nearest instead of towards minus infinity.
    const int64_t p = a * b;
    return (p + 0x8000) >> 16;
}

// max + min / 2: the renderer's cheap length measure.
int64_t octagonal(int64_t dx, int64_t dy) {
    // Example: (3, 4) gives 4 + 1 = 5, exactly the hypotenuse; (1, 1) gives 1, because the half of
    // the smaller component truncates.
    dx = abs64(dx);
    dy = abs64(dy);
    return dx > dy ? dx + (dy >> 1) : dy + (dx >> 1);
}

// Floor of the square root, built bit pair by bit pair from the highest power of four not above v.
uint64_t isqrt64(uint64_t v) {
    uint64_t r = 0;
    uint64_t bit = uint64_t{1} << 62;
    while (bit > v) bit >>= 2;
    while (bit != 0) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

// Unit vector of (dx, dy) in 16.16 computed in 64 bits, so that offsets of any length keep their
// direction; the zero vector stays zero.
Point32 unit16(int64_t dx, int64_t dy) {
    if (dx == 0 && dy == 0) return Point32{0, 0};
    // Components up to 2^26 keep the squares well inside 64 bits.
    while (abs64(dx) > (int64_t{1} << 26) || abs64(dy) > (int64_t{1} << 26)) {
        dx /= 2;
        dy /= 2;
    }
    // The square is shifted by 8, so its root carries 4 extra fraction bits and dividing dx << 20
    // by it leaves 16. Example: (3, 4) gives sq 6400, len 80, and x = 3145728 / 80, rounded to
    // 39322, about 0.6.
    const uint64_t sq = static_cast<uint64_t>(dx * dx + dy * dy) << 8;
    const int64_t len = static_cast<int64_t>(isqrt64(sq));  // length << 4
    if (len == 0) return Point32{0, 0};
    auto div_round = [](int64_t n, int64_t d) { return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d); };
    return Point32{static_cast<int32_t>(div_round(dx << 20, len)), static_cast<int32_t>(div_round(dy << 20, len))};
}

// Left normal (t.y, -t.x) of the tangent, scaled to the half width.
Point32 scaled_normal(int64_t tx, int64_t ty, int32_t hw) {
    // Example: a tangent (1, 0) with hw 10 gives the unit (65536, 0) and the normal (0, -10).
    const Point32 u = unit16(tx, ty);
    return Point32{static_cast<int32_t>(mul16(u.y, hw)), static_cast<int32_t>(-mul16(u.x, hw))};
}

// Sums and differences saturate instead of wrapping.
Point32 add(Point32 a, Point32 b) { return Point32{clamp_coord(int64_t{a.x} + b.x), clamp_coord(int64_t{a.y} + b.y)}; }
Point32 sub(Point32 a, Point32 b) { return Point32{clamp_coord(int64_t{a.x} - b.x), clamp_coord(int64_t{a.y} - b.y)}; }
bool same(Point32 a, Point32 b) { return a.x == b.x && a.y == b.y; }

// The average is taken in 64 bits and truncated towards zero.
int32_t mid(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) / 2); }

// Grows the reach rectangle to include the point; an empty rectangle becomes the point itself.
void reach_cover(BoundsRect* r, Point32 p) {
    if (rect_is_empty(*r)) {
        *r = BoundsRect{p.x, p.y, p.x, p.y};
        return;
    }
    if (p.x < r->xmin) r->xmin = p.x;
    if (p.x > r->xmax) r->xmax = p.x;
    if (p.y < r->ymin) r->ymin = p.y;
    if (p.y > r->ymax) r->ymax = p.y;
}

// Bevel wins over miter; with neither flag set the join is round.
StrokeJoinKind join_kind(uint16_t flags) {
    if ((flags & STROKE_BEVEL_JOIN) != 0) return STROKE_JOIN_BEVEL;
    if ((flags & STROKE_MITER_JOIN) != 0) return STROKE_JOIN_MITER;
    return STROKE_JOIN_ROUND;
}

// The no-cap bit wins over the square bit; with neither set the cap is round.
StrokeJoinKind cap_kind(uint16_t flags, uint16_t none_bit, uint16_t square_bit) {
    if ((flags & none_bit) != 0) return STROKE_JOIN_NO_CAP;
    if ((flags & square_bit) != 0) return STROKE_JOIN_SQUARE_CAP;
    return STROKE_JOIN_ROUND_CAP;
}

// Octagonal distance of the control point from the chord's midpoint, a measure of how far a curve
// bows. Lines count as straight.
int64_t deviation(const StrokeSegment& s) {
    if (s.line != 0) return 0;
    const int64_t dx = ((int64_t{s.x0} + s.x1) >> 1) - s.cx;
    const int64_t dy = ((int64_t{s.y0} + s.y1) >> 1) - s.cy;
    return octagonal(dx, dy);
}

bool too_curved(const StrokeSegment& s) {
    const int64_t dev = deviation(s);
    // Example: a chord of 10 with the control bowing 8 is split, since 10 < 16. A bow under 7
    // sub-pixels is never split.
    if (s.line != 0 || dev < 7) return false;
    return octagonal(int64_t{s.x1} - s.x0, int64_t{s.y1} - s.y0) < 2 * dev;
}

// One de Casteljau step at parameter t (16.16): a and b lie on the two legs, and m lies on the
// curve, ending the first half and starting the second.
void split_at(const StrokeSegment& s, int64_t t, StrokeSegment* first, StrokeSegment* second) {
    const int64_t ax = s.x0 + mul16(int64_t{s.cx} - s.x0, t), ay = s.y0 + mul16(int64_t{s.cy} - s.y0, t);
    const int64_t bx = s.cx + mul16(int64_t{s.x1} - s.cx, t), by = s.cy + mul16(int64_t{s.y1} - s.cy, t);
    const int64_t mx = ax + mul16(bx - ax, t), my = ay + mul16(by - ay, t);
    // The copy lets first or second be s itself.
    const StrokeSegment src = s;
    *first =
        StrokeSegment{src.x0, src.y0, clamp_coord(ax), clamp_coord(ay), clamp_coord(mx), clamp_coord(my), src.line};
    *second =
        StrokeSegment{clamp_coord(mx), clamp_coord(my), clamp_coord(bx), clamp_coord(by), src.x1, src.y1, src.line};
}

int16_t to16(int32_t v) { return static_cast<int16_t>(clamp32(v, INT16_MIN, INT16_MAX)); }

void emit_edge(StrokeBuilder* b, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1, int line,
               int8_t direction) {
    // Clamped to the edges' 16-bit range; a piece wholly outside it collapses to a flat edge.
    const int16_t ey0 = to16(y0), ey1 = to16(y1);
    // Ends equal in y cover no scanline, so no edge is made. A failed allocation drops the piece
    // as well.
    if (ey0 == ey1) return;
    Edge* e = edge_new(b->edges, b->rasterizer->runtime);
    if (e == nullptr) return;
    edge_set_curve(e, to16(x0), ey0, to16(cx), to16(cy), to16(x1), ey1, line);
    // Fill indices come from the builder's paints, 0 where a paint is absent. The direction
    // carries the winding sign of the original orientation.
    e->first_fill = b->paint != nullptr ? b->paint->index : 0;
    e->second_fill = b->second_paint != nullptr ? b->second_paint->index : 0;
    e->kind = b->kind;
    e->direction = direction;
}

void emit_curve(StrokeBuilder* b, const StrokeSegment& s);

void emit_split(StrokeBuilder* b, const StrokeSegment& first, const StrokeSegment& second) {
    // At the depth limit both halves are dropped, which bounds the recursion through emit_curve.
    if (b->split_depth >= STROKE_SPLIT_DEPTH_LIMIT) return;
    ++b->split_depth;
    emit_curve(b, first);
    emit_curve(b, second);
    --b->split_depth;
}

void emit_curve(StrokeBuilder* b, const StrokeSegment& s) {
    int32_t x0 = s.x0, y0 = s.y0, x1 = s.x1, y1 = s.y1;
    int32_t cy = s.cy;
    int8_t dir = 1;
    // Edges run downwards: a piece given upwards is swapped and marked with direction -1.
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1;
    }
    if (s.line == 0) {
        bool monotone = true;
        // A control less than 3 sub-pixels beyond an end in y is pulled onto that end, which keeps
        // the piece monotone. Farther out the curve turns in y and is split at the turn.
        if (cy < y0) {
            if (int64_t{y0} - cy < 3)
                cy = y0;
            else
                monotone = false;
        } else if (cy > y1) {
            if (int64_t{cy} - y1 < 3)
                cy = y1;
            else
                monotone = false;
        }
        StrokeSegment first, second;
        if (!monotone) {
            // The turn is where the derivative of y vanishes, t = (y0 - cy) / (y0 - 2cy + y1),
            // taken on the unswapped segment. Example: y0 0, cy 20, y1 10 gives -20 / -30, so t is
            // 43690, two thirds. t is clamped into [0, 1].
            const int64_t den = int64_t{s.y0} - 2 * int64_t{s.cy} + s.y1;
            const int64_t num = int64_t{s.y0} - s.cy;
            const int64_t t = (num == 0 || den == 0) ? 0 : (num << 16) / den;
            split_at(s, t < 0 ? 0 : (t > kOne ? kOne : t), &first, &second);
            emit_split(b, first, second);
            return;
        }
        // Monotone curves taller than 256 sub-pixels are halved until each edge is at most that
        // tall.
        if (int64_t{y1} - y0 > 256) {
            stroke_segment_split_half(&s, &first, &second);
            emit_split(b, first, second);
            return;
        }
    }
    if (y0 == y1) return;
    const StrokeSegment oriented{x0, y0, s.cx, cy, x1, y1, s.line};
    // A curve whose control lies within 1 of its chord's midpoint becomes a straight edge. The
    // control needs no swap, because reversing a quadratic leaves its control in place.
    const int line = (s.line != 0 || deviation(oriented) <= 1) ? 1 : 0;
    emit_edge(b, x0, y0, s.cx, cy, x1, y1, line, dir);
}

StrokeSegment clamped(const StrokeSegment& s) {
    return StrokeSegment{clamp_coord(s.x0),
                         clamp_coord(s.y0),
                         clamp_coord(s.cx),
                         clamp_coord(s.cy),
                         clamp_coord(s.x1),
                         clamp_coord(s.y1),
                         s.line};
}

// The border of a piece through ps and pe, its control moved with the nearer end and scaled by
// the ratio of the chords.
StrokeSegment curve_offset(const StrokeSegment& s, Point32 ps, Point32 pe) {
    // The new chord stays 0 when the border ends coincide, so r is 0 and the control falls onto an
    // end point. An old chord under 1 keeps r at one.
    const int64_t new_chord =
        octagonal(int64_t{pe.x} - ps.x, int64_t{pe.y} - ps.y) == 0 ? 0 : fixed16_hypot(pe.x - ps.x, pe.y - ps.y);
    const int64_t old_chord = fixed16_hypot(s.x1 - s.x0, s.y1 - s.y0);
    int64_t r;
    if (old_chord < 1)
        r = kOne;
    else if (new_chord == 0)
        r = 0;
    else
        r = (new_chord << 16) / old_chord;
    int64_t cx, cy;
    // The control keeps its offset from one end, scaled by the chord ratio r and added to that
    // end's border point. The control's octagonal distances to the two ends decide which end is
    // used.
    if (octagonal(int64_t{s.cx} - s.x0, int64_t{s.cy} - s.y0) <=
        octagonal(int64_t{s.cx} - s.x1, int64_t{s.cy} - s.y1)) {
        cx = pe.x + mul16(int64_t{s.cx} - s.x1, r);
        cy = pe.y + mul16(int64_t{s.cy} - s.y1, r);
    } else {
        cx = ps.x + mul16(int64_t{s.cx} - s.x0, r);
        cy = ps.y + mul16(int64_t{s.cy} - s.y0, r);
    }
    return StrokeSegment{ps.x, ps.y, clamp_coord(cx), clamp_coord(cy), pe.x, pe.y, 0};
}

void record_piece(StrokeBuilder* b, Point32 sl, Point32 p0, Point32 sr, Point32 el, Point32 p1, Point32 er,
                  bool hairline) {
    // The first piece of a path only records its start borders and point, for the caps or closing
    // joins in stroker_flush. Each later piece ties the previous end borders to its own start
    // borders.
    if (b->pending != 0) {
        if (hairline) {
            // Hairline borders are tied by plain lines, and only where they do not already meet.
            if (!same(sl, b->last_left)) stroke_emit_line(b, sl, b->last_left);
            if (!same(b->last_right, sr)) stroke_emit_line(b, b->last_right, sr);
        } else {
            const StrokeJoinKind kind = join_kind(b->flags);
            // The left tie runs from this start back to the previous end, and the right tie runs
            // forwards. This matches the directions of the two borders, so the outline stays one
            // loop around the last point.
            stroke_join(b, sl, b->last_left, b->last_point, kind);
            stroke_join(b, b->last_right, sr, b->last_point, kind);
        }
    } else {
        b->first_left = sl;
        b->first_point = p0;
        b->first_right = sr;
        b->pending = 1;
    }
    // The end borders and point wait for the next piece or for stroker_flush.
    b->last_left = el;
    b->last_point = p1;
    b->last_right = er;
}

void thick_segment(StrokeBuilder* b, const StrokeSegment& segment) {
    // Pieces waiting for their turn: the second halves, the latest on top.
    StrokeSegment stack[6];
    int waiting = 0;
    StrokeSegment piece = segment;
    // Half the width in sub-pixels; an odd width loses its last half sub-pixel.
    const int32_t hw = b->width >> 1;
    for (;;) {
        // Splitting keeps the first half and pushes the second, so pieces come off the stack in
        // path order and each join meets its neighbour. At most 5 halves wait at once.
        while (waiting < 5 && too_curved(piece)) {
            stroke_segment_split_half(&piece, &piece, &stack[waiting]);
            ++waiting;
        }
        const Point32 p0{piece.x0, piece.y0}, p1{piece.x1, piece.y1};
        // The start tangent runs from the start to the control; where the two coincide, the chord
        // stands in. The end tangent below is taken the same way, from the control to the end.
        int64_t tx = int64_t{piece.cx} - piece.x0, ty = int64_t{piece.cy} - piece.y0;
        if (tx == 0 && ty == 0) {
            tx = int64_t{piece.x1} - piece.x0;
            ty = int64_t{piece.y1} - piece.y0;
        }
        const Point32 sn = scaled_normal(tx, ty, hw);
        Point32 en = sn;
        // A line has the same normal at both ends.
        if (piece.line == 0) {
            int64_t ex = int64_t{piece.x1} - piece.cx, ey = int64_t{piece.y1} - piece.cy;
            if (ex == 0 && ey == 0) {
                ex = int64_t{piece.x1} - piece.x0;
                ey = int64_t{piece.y1} - piece.y0;
            }
            en = scaled_normal(ex, ey, hw);
        }
        const Point32 sl = add(p0, sn), sr = sub(p0, sn), el = add(p1, en), er = sub(p1, en);
        // The left border is emitted from end to start and the right border from start to end, so
        // the two wind opposite ways around the piece.
        if (piece.line != 0) {
            stroke_emit_line(b, el, sl);
            stroke_emit_line(b, sr, er);
        } else {
            const StrokeSegment left = curve_offset(piece, sl, el);
            const StrokeSegment left_reversed{left.x1, left.y1, left.cx, left.cy, left.x0, left.y0, 0};
            stroke_emit_curve(b, &left_reversed);
            const StrokeSegment right = curve_offset(piece, sr, er);
            stroke_emit_curve(b, &right);
        }
        // Joins are emitted after the piece's borders and before the next piece is taken.
        record_piece(b, sl, p0, sr, el, p1, er, false);
        if (waiting == 0) break;
        // The latest second half is the piece that follows the one just drawn.
        piece = stack[--waiting];
    }
}

// Border offsets across the dominant axis for hairline widths 1..3: {left, right} for segments
// running leftwards or downwards, then rightwards or upwards.
constexpr int32_t kHairlineShift[3][2][2] = {
    {{1, 0}, {0, 1}},
    {{1, -1}, {-1, 1}},
    {{1, -2}, {-1, 2}},
};

// Hairline borders are copies of the segment shifted across its dominant axis by the table's
// offsets, which lie exactly w apart.
void hairline_piece(StrokeBuilder* b, const StrokeSegment& s) {
    const int64_t dx = int64_t{s.x1} - s.x0, dy = int64_t{s.y1} - s.y0;
    // Ties go to horizontal: when |dy| equals |dx|, the shift is in y.
    const bool horizontal = abs64(dy) <= abs64(dx);
    const int w = b->width < 1 ? 1 : (b->width > 3 ? 3 : b->width);
    int32_t left = 0, right = 0;
    const int64_t along = horizontal ? dx : dy;
    // along is 0 only when the ends coincide, and both borders then stay on the segment.
    if (along != 0) {
        // Leftwards for a mostly horizontal segment, downwards for a mostly vertical one.
        const int column = horizontal ? (along < 0 ? 0 : 1) : (along > 0 ? 0 : 1);
        left = kHairlineShift[w - 1][column][0];
        right = kHairlineShift[w - 1][column][1];
    }
    auto moved = [&](int32_t shift) {
        StrokeSegment m = s;
        if (horizontal) {
            m.y0 = clamp_coord(int64_t{m.y0} + shift);
            m.cy = clamp_coord(int64_t{m.cy} + shift);
            m.y1 = clamp_coord(int64_t{m.y1} + shift);
        } else {
            m.x0 = clamp_coord(int64_t{m.x0} + shift);
            m.cx = clamp_coord(int64_t{m.cx} + shift);
            m.x1 = clamp_coord(int64_t{m.x1} + shift);
        }
        return m;
    };
    const StrokeSegment l = moved(left), r = moved(right);
    if (s.line != 0) {
        stroke_emit_line(b, Point32{l.x1, l.y1}, Point32{l.x0, l.y0});
        stroke_emit_line(b, Point32{r.x0, r.y0}, Point32{r.x1, r.y1});
    } else {
        // As with thick pieces, the left border runs backwards and the right forwards.
        const StrokeSegment lr{l.x1, l.y1, l.cx, l.cy, l.x0, l.y0, 0};
        stroke_emit_curve(b, &lr);
        stroke_emit_curve(b, &r);
    }
    record_piece(b, Point32{l.x0, l.y0}, Point32{s.x0, s.y0}, Point32{r.x0, r.y0}, Point32{l.x1, l.y1},
                 Point32{s.x1, s.y1}, Point32{r.x1, r.y1}, true);
}

void hairline_line(StrokeBuilder* b, StrokeSegment s) {
    // At 2x2 sampling, an axis-aligned width-2 line longer than 6 sub-pixels moves to an odd
    // coordinate. For example y 10 becomes 11, so its borders at 10 and 12 fall on pixel edges.
    if (b->pixel_size == 2 && b->width == 2) {
        if (s.y0 == s.y1 && abs64(int64_t{s.x0} - s.x1) > 6) {
            s.y0 = s.y1 = s.y0 | 1;
            s.cy = s.y0;
        } else if (s.x0 == s.x1 && abs64(int64_t{s.y0} - s.y1) > 6) {
            s.x0 = s.x1 = s.x0 | 1;
            s.cx = s.x0;
        }
    }
    hairline_piece(b, s);
}

bool x_dominant(int64_t dx, int64_t dy) { return abs64(dy) <= abs64(dx); }

// Curves bowing less than 3 are drawn as one piece. Others are split where the end tangents fall
// on different dominant axes, or where the control is an extremum in y or x, so each piece shifts
// its borders along one axis.
bool hairline_needs_split(const StrokeSegment& s) {
    if (s.line != 0 || deviation(s) < 3) return false;
    const bool start_h = x_dominant(int64_t{s.cx} - s.x0, int64_t{s.cy} - s.y0);
    const bool end_h = x_dominant(int64_t{s.x1} - s.cx, int64_t{s.y1} - s.cy);
    if (start_h != end_h) return true;
    const int64_t ya = int64_t{s.y1} - s.cy, yb = int64_t{s.cy} - s.y0;
    if (ya != 0 && yb != 0 && (ya < 0) != (yb < 0)) return true;
    const int64_t xa = int64_t{s.x0} - s.cx, xb = int64_t{s.cx} - s.x1;
    return xa != 0 && xb != 0 && (xa < 0) != (xb < 0);
}

void hairline_curve(StrokeBuilder* b, const StrokeSegment& segment) {
    StrokeSegment stack[8];
    int waiting = 0;
    StrokeSegment piece = segment;
    for (;;) {
        // Up to 7 halves wait, taken in path order as in thick_segment.
        while (waiting < 7 && hairline_needs_split(piece)) {
            stroke_segment_split_half(&piece, &piece, &stack[waiting]);
            ++waiting;
        }
        hairline_piece(b, piece);
        if (waiting == 0) break;
        piece = stack[--waiting];
    }
}

// Moves an exactly horizontal or vertical line of a whole number of pixels onto the grid.
void snap_thick_line(const StrokeBuilder* b, StrokeSegment* s) {
    // Only lines longer than 3 pixels are snapped. Shorter ones, and every line at 1x1 sampling,
    // stay where they are.
    const int32_t w = b->width;
    int32_t threshold;
    int32_t (*snap)(int32_t v, int32_t w);
    if (b->pixel_size == 4) {
        threshold = 12;
        snap = [](int32_t v, int32_t width) -> int32_t {
            // At 4x4 sampling, widths of 1 or 3 pixels are centred on a pixel's middle and a width
            // of 2 pixels on a pixel edge. Example: v 13 becomes 14 for width 4 and 12 for width
            // 8.
            if (width == 4 || width == 12) return static_cast<int32_t>((static_cast<uint32_t>(v) & ~3u) + 2u);
            if (width == 8) return static_cast<int32_t>((static_cast<uint32_t>(v) + 2u) & ~3u);
            return v;
        };
    } else if (b->pixel_size == 2) {
        threshold = 6;
        snap = [](int32_t v, int32_t width) -> int32_t {
            // At 2x2 the same rule applies: widths 2 and 6 go to an odd coordinate, and width 4
            // goes to an even one, with odd values moving up.
            if (width == 2 || width == 6) return v | 1;
            if (width == 4) return static_cast<int32_t>((static_cast<uint32_t>(v) + 1u) & ~1u);
            return v;
        };
    } else {
        return;
    }
    // The control moves with the ends so it stays on the line.
    if (s->y0 == s->y1 && abs64(int64_t{s->x0} - s->x1) > threshold) {
        s->y0 = s->y1 = s->cy = snap(s->y0, w);
    } else if (s->x0 == s->x1 && abs64(int64_t{s->y0} - s->y1) > threshold) {
        s->x0 = s->x1 = s->cx = snap(s->x0, w);
    }
}

void round_join(StrokeBuilder* b, Point32 a, Point32 bp, Point32 c) {
    // Border points within 4 sub-pixels are tied by a straight line.
    if (octagonal(int64_t{a.x} - bp.x, int64_t{a.y} - bp.y) <= 4) {
        stroke_emit_line(b, a, bp);
        return;
    }
    constexpr int64_t k360 = int64_t{360} << 16;
    int64_t alpha = fixed16_atan2_deg(a.y - c.y, a.x - c.x);
    const int64_t beta = fixed16_atan2_deg(bp.y - c.y, bp.x - c.x);
    // alpha is raised by whole turns until it is not below beta, so the arc runs from a to bp
    // through decreasing angles. Example: alpha 10 and beta 350 degrees give alpha 370 and a sweep
    // of 20.
    if (alpha < beta) alpha += k360 * (((beta - alpha - 1) / k360) + 1);
    const int64_t sweep = alpha - beta;
    // Sweeps up to 1 degree, or beyond a half turn, fall back to a straight line.
    if (sweep <= kOne || sweep > (int64_t{180} << 16)) {
        stroke_emit_line(b, a, bp);
        return;
    }
    // Each quadratic piece covers at most 45 degrees, so n is 1 to 4 and fits the 5 control slots.
    // Example: a 90-degree sweep gives (90 + 44) / 45 = 2 pieces of 45 degrees.
    int64_t n = (sweep + (int64_t{44} << 16)) / (int64_t{45} << 16);
    if (n < 1) n = 1;
    const int64_t step = sweep / n;
    const int32_t hw = b->width >> 1;
    const Fixed16 half_cos = fixed16_cos_deg(static_cast<Fixed16>(step / 2));
    // Controls sit on radius hw / cos(step / 2), where the tangents at a piece's two ends meet.
    // 45-degree pieces put them about 1.08 hw out.
    const int64_t r = (hw == 0 || half_cos <= 0) ? 0 : (int64_t{hw} << 16) / half_cos;
    Point32 k[5];
    for (int64_t i = 0; i < n; ++i) {
        const Fixed16 theta = static_cast<Fixed16>(alpha - step / 2 - i * step);
        k[i] = Point32{clamp_coord(c.x + mul16(r, fixed16_cos_deg(theta))),
                       clamp_coord(c.y + mul16(r, fixed16_sin_deg(theta)))};
    }
    Point32 from = a;
    for (int64_t i = 0; i < n; ++i) {
        // Inner ends are the midpoints of neighbouring controls, which lie on the circle where the
        // line between those controls touches it. The last piece ends exactly at bp.
        const Point32 to = (i + 1 < n) ? Point32{mid(k[i].x, k[i + 1].x), mid(k[i].y, k[i + 1].y)} : bp;
        const StrokeSegment piece{from.x, from.y, k[i].x, k[i].y, to.x, to.y, 0};
        stroke_emit_curve(b, &piece);
        from = to;
    }
}

void miter_join(StrokeBuilder* b, Point32 a, Point32 bp, Point32 c) {
    // Without a matrix, the limit is scaled with the same fixed unit that stroke_width_scaled
    // uses.
    AffineMatrix m = b->matrix;
    if (b->has_matrix == 0)
        m = AffineMatrix{static_cast<Fixed16>(3276 << (b->pixel_size >> 1)), 0, 0,
                         static_cast<Fixed16>(3276 << (b->pixel_size >> 1)), 0, 0};
    const int64_t limit_twips = int64_t{b->miter_limit} * 20;
    const int64_t L = matrix_scale_length(m, clamp32(limit_twips, 0, STROKE_COORD_LIMIT));
    if (L <= 0) {
        stroke_emit_line(b, a, bp);
        return;
    }
    const Point32 u = unit16(int64_t{a.x} - c.x, int64_t{a.y} - c.y);
    const Point32 v = unit16(int64_t{bp.x} - c.x, int64_t{bp.y} - c.y);
    // u and v are the unit offsets to the two border points. (u.v + 1) / 2 is the squared cosine
    // of half the angle between them, so cos_t is that half angle's cosine. Example: perpendicular
    // offsets give 0.5 and cos_t about 0.707.
    const int64_t k = mul16(u.x, v.x) + mul16(u.y, v.y) + kOne;
    const int64_t half = (k + 1) >> 1;  // k >= 0: half away from zero
    const int64_t cos_t = fixed16_sqrt(clamp32(half, 0, INT32_MAX));
    // Offsets that point back on each other have no finite tip: bevel.
    if (cos_t <= 0) {
        stroke_emit_line(b, a, bp);
        return;
    }
    // Half the even-rounded width, in 16.16. mlen is hw / cos_t, the tip's distance from the
    // centre along the bisector of u and v; perpendicular offsets put the tip about 1.414 hw out.
    const int64_t h = int64_t{b->width & ~1} << 15;
    const int64_t mlen = (h << 16) / cos_t;
    const int64_t lim = (L << 32) / cos_t;
    const Point32 dir = unit16(int64_t{u.x} + v.x, int64_t{u.y} + v.y);
    const Point32 tip{clamp_coord(c.x + (mul16(dir.x, mlen) >> 16)), clamp_coord(c.y + (mul16(dir.y, mlen) >> 16))};
    if (mlen < mul16(cos_t, h)) {
        stroke_emit_line(b, a, bp);
        return;
    }
    // Within the limit the full tip is drawn as two lines.
    if (mlen <= lim) {
        stroke_emit_line(b, a, tip);
        stroke_emit_line(b, tip, bp);
        return;
    }
    // Past the limit the tip is cut: p and q lie a distance e from a and bp towards the tip, and
    // the join runs a, p, q, bp. When p and q nearly meet, the full tip is kept instead.
    const int64_t sin_t = fixed16_sqrt(clamp32(kOne - mul16(cos_t, cos_t), 0, INT32_MAX));
    const int64_t t = sin_t == 0 ? 0 : ((mlen - lim) << 16) / sin_t;
    const int64_t e = mul16(sin_t, mlen) - t;
    const Point32 ua = unit16(int64_t{tip.x} - a.x, int64_t{tip.y} - a.y);
    const Point32 ub = unit16(int64_t{tip.x} - bp.x, int64_t{tip.y} - bp.y);
    const Point32 p{clamp_coord(a.x + (mul16(ua.x, e) >> 16)), clamp_coord(a.y + (mul16(ua.y, e) >> 16))};
    const Point32 q{clamp_coord(bp.x + (mul16(ub.x, e) >> 16)), clamp_coord(bp.y + (mul16(ub.y, e) >> 16))};
    if (octagonal(int64_t{q.x} - p.x, int64_t{q.y} - p.y) == 0 || fixed16_hypot(q.x - p.x, q.y - p.y) < 2) {
        stroke_emit_line(b, a, tip);
        stroke_emit_line(b, tip, bp);
    } else {
        stroke_emit_line(b, a, p);
        stroke_emit_line(b, p, q);
        stroke_emit_line(b, q, bp);
    }
}

}  // namespace

// A line as a segment with its control at the midpoint, flagged so it is never treated as a curve.
void stroke_segment_from_line(StrokeSegment* out, Point32 a, Point32 b) {
    *out = StrokeSegment{a.x, a.y, mid(a.x, b.x), mid(a.y, b.y), b.x, b.y, 1};
}

void stroke_segment_split_half(const StrokeSegment* s, StrokeSegment* first, StrokeSegment* second) {
    // The copy lets thick_segment pass the same segment as both source and first half. mid
    // truncates each average towards zero.
    const StrokeSegment src = *s;
    const int32_t ax = mid(src.x0, src.cx), ay = mid(src.y0, src.cy);
    const int32_t bx = mid(src.cx, src.x1), by = mid(src.cy, src.y1);
    const int32_t mx = mid(ax, bx), my = mid(ay, by);
    *first = StrokeSegment{src.x0, src.y0, ax, ay, mx, my, src.line};
    *second = StrokeSegment{mx, my, bx, by, src.x1, src.y1, src.line};
}

void stroke_emit_line(StrokeBuilder* builder, Point32 a, Point32 b) {
    // Reach counts both ends, even of a horizontal line, which makes no edge.
    reach_cover(&builder->reach, a);
    reach_cover(&builder->reach, b);
    if (a.y == b.y) return;
    int8_t dir = 1;
    if (a.y > b.y) {
        std::swap(a, b);
        dir = -1;
    }
    // Passed with a midpoint control and the line flag set.
    emit_edge(builder, a.x, a.y, mid(a.x, b.x), mid(a.y, b.y), b.x, b.y, 1, dir);
}

void stroke_emit_curve(StrokeBuilder* builder, const StrokeSegment* segment) {
    // Clamped before use. Reach includes the control, so it bounds the whole curve, which lies
    // within the triangle of its three points.
    const StrokeSegment s = clamped(*segment);
    reach_cover(&builder->reach, Point32{s.x0, s.y0});
    reach_cover(&builder->reach, Point32{s.cx, s.cy});
    reach_cover(&builder->reach, Point32{s.x1, s.y1});
    emit_curve(builder, s);
}

void stroker_setup(StrokeBuilder* builder, Rasterizer* rasterizer, Edge** edges, int quality) {
    // Zeroes every field, so paints, flags and pending start empty; edges is the list handed to
    // edge_new.
    std::memset(builder, 0, sizeof *builder);
    builder->rasterizer = rasterizer;
    builder->edges = edges;
    builder->kind = EDGE_KIND_WINDING;
    if (quality < 0) quality = 0;
    if (quality > 2) quality = 2;
    // Quality 0, 1 or 2 gives 1, 2 or 4 sub-pixels per pixel side, matching the view's samples per
    // pixel.
    builder->pixel_size = static_cast<uint8_t>(1 << quality);
    builder->reach = kRectEmpty;
}

int32_t stroke_width_scaled(const StrokeStyle* style, int shift) {
    if (shift < 0) shift = 0;
    if (shift > 2) shift = 2;
    // shift is 0, 1 or 2 for pixel sizes 1, 2 and 4 (stroker_init passes pixel_size >> 1), so the
    // unit grows with the sampling.
    const int64_t unit = int64_t{3276} << shift;
    const int64_t width = style->width;
    const AffineMatrix* m = style->matrix;
    int64_t result;
    // With no matrix, or with both no-scale flags, the width gets only the unit. With one no-scale
    // flag whose axis scale equals the unit, the other axis's scale alone is used. Every other
    // case takes matrix_scale_length.
    if (m == nullptr) {
        result = mul16(width, unit);
    } else if ((style->flags & STROKE_NO_VSCALE) != 0 && (style->flags & STROKE_NO_HSCALE) != 0) {
        result = mul16(width, unit);
    } else if ((style->flags & STROKE_NO_HSCALE) != 0 && (m->a >> shift) == 3276) {
        result = mul16(width, m->d);
    } else if ((style->flags & STROKE_NO_VSCALE) == 0 || (m->d >> shift) != 3276) {
        result = matrix_scale_length(*m, style->width);
    } else {
        result = mul16(width, m->a);
    }
    // A mirrored axis scales by a negative factor; the width is its magnitude.
    return clamp32(abs64(result), 0, STROKE_MAX_WIDTH);
}

void stroker_init(StrokeBuilder* builder, const StrokeStyle* style, RasterPaint* paint) {
    // Starting a style also starts a new path, whose first segment records the start borders.
    builder->pending = 0;
    builder->paint = paint;
    builder->flags = style->flags;
    builder->miter_limit = clamp32(int64_t{style->miter_limit} * 20, 0, INT32_MAX);
    builder->has_matrix = style->matrix != nullptr ? 1 : 0;
    builder->matrix = style->matrix != nullptr ? *style->matrix : kMatrixIdentity;
    builder->width_twips = style->width;
    const int32_t w = stroke_width_scaled(style, builder->pixel_size >> 1);
    // Widths below one pixel are raised to one pixel, and 4 or more sub-pixels make the stroke
    // thick. So at 4x4 sampling every stroke is thick, and hairlines occur only at 1x1, or at 2x2
    // with widths 2 and 3.
    builder->width = w < builder->pixel_size ? builder->pixel_size : w;
    builder->thick = builder->width >= 4 ? 1 : 0;
}

void stroker_add_segment(StrokeBuilder* builder, const StrokeSegment* segment) {
    StrokeSegment s = clamped(*segment);
    // A segment whose three points coincide adds nothing, not even reach.
    if (s.x0 == s.cx && s.cx == s.x1 && s.y0 == s.cy && s.cy == s.y1) return;
    if (builder->thick == 0) {
        if (s.line != 0)
            hairline_line(builder, s);
        else
            hairline_curve(builder, s);
        return;
    }
    // Only thick lines are snapped here; hairline lines get their own adjustment in hairline_line.
    if (s.line != 0) snap_thick_line(builder, &s);
    thick_segment(builder, s);
}

void stroker_flush(StrokeBuilder* b) {
    if (b->pending == 0) return;
    // A path closes when its last point equals its first, unless STROKE_NO_CLOSE is set. A closed
    // thick path gets joins around that point; an open one gets a start cap and an end cap.
    const bool closed = same(b->first_point, b->last_point) && (b->flags & STROKE_NO_CLOSE) == 0;
    if (b->thick != 0) {
        if (closed) {
            const StrokeJoinKind kind = join_kind(b->flags);
            stroke_join(b, b->first_left, b->last_left, b->last_point, kind);
            stroke_join(b, b->last_right, b->first_right, b->last_point, kind);
        } else {
            stroke_join(b, b->first_left, b->first_right, b->first_point,
                        cap_kind(b->flags, STROKE_NO_START_CAP, STROKE_SQUARE_START_CAP));
            stroke_join(b, b->last_right, b->last_left, b->last_point,
                        cap_kind(b->flags, STROKE_NO_END_CAP, STROKE_SQUARE_END_CAP));
        }
    } else if (closed) {
        // Hairlines have no caps: their ends are closed or tied across by straight lines.
        stroke_emit_line(b, b->first_left, b->last_left);
        stroke_emit_line(b, b->last_right, b->first_right);
    } else {
        stroke_emit_line(b, b->first_left, b->first_right);
        stroke_emit_line(b, b->last_right, b->last_left);
    }
    // The next segment starts a new path.
    b->pending = 0;
}

void stroke_join(StrokeBuilder* builder, Point32 a, Point32 b, Point32 c, StrokeJoinKind kind) {
    switch (kind) {
        case STROKE_JOIN_NO_CAP:
        case STROKE_JOIN_BEVEL:
            stroke_emit_line(builder, a, b);
            break;
        case STROKE_JOIN_SQUARE_CAP: {
            // d is a - c turned a quarter, half the width along the tangent pointing out of the
            // stroke, so a square cap extends the borders hw past the end.
            const Point32 d{a.y - c.y, c.x - a.x};
            const Point32 ad = add(a, d), bd = add(b, d);
            stroke_emit_line(builder, a, ad);
            stroke_emit_line(builder, ad, bd);
            stroke_emit_line(builder, bd, b);
            break;
        }
        case STROKE_JOIN_ROUND_CAP:
        // Round caps are half-turn arcs, drawn like round joins.
        case STROKE_JOIN_ROUND:
            round_join(builder, a, b, c);
            break;
        case STROKE_JOIN_MITER:
            miter_join(builder, a, b, c);
            break;
    }
}

void stroke_path(StrokeBuilder* builder, const BoundsRect* rect, const AffineMatrix* matrix, RasterPaint* paint) {
    // A style with only the matrix set, so the outline is at least one pixel wide and its joins
    // are round.
    const StrokeStyle style{0, 0, matrix, 0};
    stroker_init(builder, &style, paint);
    Point32 p[4] = {
        {rect->xmin, rect->ymin}, {rect->xmax, rect->ymin}, {rect->xmax, rect->ymax}, {rect->xmin, rect->ymax}};
    if (matrix != nullptr) {
        for (Point32& q : p) {
            // Corners are transformed with a and d, adding the c and b terms only when they are
            // nonzero, and the results are saturated.
            int64_t x = int64_t{mul16(matrix->a, q.x)} + matrix->tx;
            int64_t y = int64_t{mul16(matrix->d, q.y)} + matrix->ty;
            if (matrix->c != 0) x += mul16(matrix->c, q.y);
            if (matrix->b != 0) y += mul16(matrix->b, q.x);
            q = Point32{clamp_coord(x), clamp_coord(y)};
        }
    }
    for (int i = 0; i < 4; ++i) {
        StrokeSegment s;
        stroke_segment_from_line(&s, p[i], p[(i + 1) & 3]);
        stroker_add_segment(builder, &s);
    }
    // The last side ends at the first corner, so the flush closes the outline with joins.
    stroker_flush(builder);
}
