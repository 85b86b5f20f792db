#include "render/rasterizer.h"

#include <cstddef>
#include <cstring>

#include "player/player.h"
#include "render/raster_guard.h"
#include "render/raster_paint.h"
#include "render/treap_links.h"
#include "runtime/heap.h"
#include "runtime/pool.h"
#include "runtime/runtime_context.h"
#include "runtime/work_meter.h"

namespace {

constexpr int32_t kSpanPiece = 256;
// The looks at active paints a visible stack of the loose list may take for each paint entered on
// the sub-scanline (its run's stacks read a look per paint covering the run): where strokes cross,
// the runs of a row hold a few of the paints their edges enter.
constexpr int64_t kLooseLooksPerEntry = 8;
// Mask chains are built by the display list (nested masks); a bound keeps a broken chain from
// turning the visibility walk into an endless loop.
constexpr int32_t kMaskChainLimit = 64;

bool player_aborted(const Rasterizer* r) { return r->player != nullptr && player_is_aborted(r->player); }

// A pass drawn while script runs (BitmapData.draw) counts every edge set up and every active edge
// stepped on a sub-scanline as steps toward the CPU-time net, and ends where the net says so (the
// player then aborted).
ScriptRuntime* script_of(const Rasterizer* r) { return r->player != nullptr ? &r->player->runtime : nullptr; }

// The steps a sub-scanline counts toward the clock's stride (WorkMeter::step): one for each edge it
// stepped and one for the sub-scanline itself, so that a scan of many edges on every row looks at
// the CPU-time net about as often as the interpreter does.
uint32_t edge_steps(size_t edges) { return edges >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(edges) + 1; }

void free_active_edges(Rasterizer* r) {
    for (int32_t i = 0; i < r->active_count; ++i) engine_free(r->active[i].edge);
    r->active_count = 0;
}

// Room for `count` entries in an array of slots that lives on between passes.
bool slots_reserve(Rasterizer* r, ActiveSlot** slots, int32_t* capacity, int64_t count) {
    if (count <= *capacity) return true;
    EngineHeap* heap = r->runtime != nullptr ? r->runtime->heap : nullptr;
    if (heap == nullptr || count > INT32_MAX / 2) return false;
    int64_t grown_capacity = *capacity < 64 ? 64 : int64_t{*capacity} * 2;
    if (grown_capacity < count) grown_capacity = count;
    void* grown = heap_realloc(heap, *slots, sizeof(ActiveSlot) * static_cast<size_t>(grown_capacity));
    if (grown == nullptr) return false;
    *slots = static_cast<ActiveSlot*>(grown);
    *capacity = static_cast<int32_t>(grown_capacity);
    return true;
}

// The buckets edges were put in since the last clear are emptied: every other one is empty.
void buckets_clear(Rasterizer* r) {
    const int32_t low = r->bucket_low < 0 ? 0 : r->bucket_low;
    const int32_t high = r->bucket_high < r->bucket_count ? r->bucket_high : r->bucket_count - 1;
    if (r->buckets != nullptr && low <= high)
        std::memset(r->buckets + low, 0, sizeof(Edge*) * static_cast<size_t>(high - low + 1));
    r->bucket_low = INT32_MAX;
    r->bucket_high = -1;
}

bool raster_refused(const Rasterizer* r) { return r->guard != nullptr && r->guard->refused != 0; }

// The row's runs are dropped and the stack store goes back to its pool.
void free_row_records(Rasterizer* r) {
    r->run_count = 0;
    StackStorePiece* piece = r->stack_pieces;
    r->stack_pieces = r->stack_piece = nullptr;
    r->stack_piece_used = 0;
    while (piece != nullptr) {
        StackStorePiece* next = piece->next;
        engine_free(piece);
        piece = next;
    }
}

// Curve steps are fractions of t in 0.32 fixed point, and curve differences are kept at 2^32 per
// sub-pixel: with 8.24 steps the square of a step keeps only about 8 bits for a curve of 160
// rows, and the curvature it carries comes out a few tenths of a percent short, enough to move a
// large arc's middle by a whole sub-pixel.
constexpr int kCurveFraction = 32;
constexpr int64_t kCurveOne = int64_t{1} << kCurveFraction;

inline int32_t round16(int64_t v) {
    const int64_t r = (v + 0x8000) >> 16;
    if (r > INT32_MAX) return INT32_MAX;
    if (r < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(r);
}

__extension__ typedef __int128 Wide;

// The y (16.16) at which a curve is sampled for sub-scanline y. Aliased scans sample at the
// scanline itself; anti-aliased sub-rows are point samples standing for the band [y, y + 1), so
// curves are sampled at the band's middle. Sampled at the band's top instead, every curve sat
// half a sub-row high against the exact coverage of its outline (a mean error of about 1/12 of
// full coverage along a circle's outline at 4 x 4 samples).
inline int64_t curve_sample_y(int32_t y, int aliased) {
    return (static_cast<int64_t>(y) << 16) + (aliased != 0 ? 0 : 0x8000);
}

// (run * rise) / dy in 16.16: the product rounded to 16.16, the quotient rounded to nearest.
template <typename T>
T chord_shift(T run, T rise, T dy) {
    const T product = (run * rise + 0x8000) >> 16;
    if (product == 0) return 0;
    const T num = product * 65536;
    const T mag = num < 0 ? -num : num;
    const T den = dy < 0 ? -dy : dy;
    T q, rem;
    if (mag <= T{UINT32_MAX} && den <= T{UINT32_MAX}) {
        // The usual step of a curve: a 32-bit division, several times faster than a wide one.
        const auto m32 = static_cast<uint32_t>(mag), d32 = static_cast<uint32_t>(den);
        q = m32 / d32;
        rem = m32 % d32;
    } else {
        q = mag / den;
        rem = mag % den;
    }
    if (2 * rem >= den) ++q;
    return ((num < 0) != (dy < 0)) ? -q : q;
}

// x (16.16) moved along the chord of the last step from (x_prev, y_prev) to (x, y) to the
// height Y: x + (x - x_prev) * (Y - y) / (y - y_prev). A tall curve (whose second differences
// round to 0 beyond about 46,000 rows) or one whose control point lies far outside its rows can
// run out of steps far from Y; the correction is then formed wide and saturates instead of
// overflowing.
int64_t curve_x_at(int64_t x, int64_t x_prev, int64_t y, int64_t y_prev, int64_t Y) {
    const int64_t run = x - x_prev, rise = Y - y, dy = y - y_prev;
    constexpr int64_t kNarrow = int64_t{1} << 31;
    constexpr int64_t kFar = int64_t{1} << 61;
    // The usual case, one step of a curve within 16-bit positions, is exact in 64 bits.
    if (run > -kNarrow && run < kNarrow && rise > -kNarrow && rise < kNarrow && dy > -kNarrow && dy < kNarrow &&
        x > -kFar && x < kFar)
        return x + chord_shift<int64_t>(run, rise, dy);
    // Kept clear of the int64 ends so that rounding to whole sub-pixels cannot overflow.
    const Wide limit = INT64_MAX / 4;
    Wide corrected = Wide{x} + chord_shift<Wide>(run, rise, dy);
    if (corrected > limit) corrected = limit;
    if (corrected < -limit) corrected = -limit;
    return static_cast<int64_t>(corrected);
}

// Curve stepping by forward differences up to the sample height Y (16.16), then along the last
// step's chord back to Y, so that the sample lies on the curve at Y rather than up to a step
// below it.
void curve_step_to(ActiveEdge* e, int64_t Y) {
    const int64_t x_prev = e->x;
    const int64_t y_prev = e->y;
    while (e->y < Y && e->steps_left > 0) {
        e->y += e->step[1] >> (kCurveFraction - 16);
        e->x += e->step[0] >> (kCurveFraction - 16);
        e->step[0] += e->step[2];
        e->step[1] += e->step[3];
        e->steps_left -= 1;
    }
    const int64_t x = e->y != y_prev ? curve_x_at(e->x, x_prev, e->y, y_prev, Y) : e->x;
    e->current_x = round16(x);
}

void edge_advance(ActiveEdge* e, int32_t y) {
    switch (e->step_type) {
        case 1:
            e->x += e->step[0];
            e->current_x = round16(e->x);
            break;
        case 4:
            e->current_x = *++e->stepped_x;
            // A pass reads each kept curve a sub-row at a time, long after the pass before left
            // it; fetching the steps two cache lines ahead (the line after the first one when the
            // edge comes in) keeps the scan from waiting on them.
            __builtin_prefetch(e->stepped_x + 64);
            break;
        case 2:
        case 3:
            curve_step_to(e, curve_sample_y(y, e->step_type == 3 ? 1 : 0));
            break;
        default:
            break;
    }
}

// A curve edge ready to step from its start: forward differences of
// B(t) = P0 + 2(C - P0)t + (P1 - 2C + P0)t^2 over steps of t: the second difference is
// 2(P1 - 2C + P0)t^2 and the first one starts at 2(C - P0)t + (P1 - 2C + P0)t^2, half a second
// difference more than the tangent alone. Without that half the stepped points trail the curve
// by a growing amount and end up to half a sub-pixel short of its end point, swelling every arc
// outwards.
void curve_start(ActiveEdge* a, const Edge* e, uint8_t step_type) {
    a->step_type = step_type;
    const int64_t steps = 2 * (static_cast<int64_t>(e->y1) - e->y0);
    const int64_t t = kCurveOne / steps;
    const int64_t t2 = (t * t + kCurveOne / 2) >> kCurveFraction;
    a->step[2] = 2 * (static_cast<int64_t>(e->x1) - 2 * static_cast<int64_t>(e->cx) + e->x0) * t2;
    a->step[3] = 2 * (static_cast<int64_t>(e->y1) - 2 * static_cast<int64_t>(e->cy) + e->y0) * t2;
    a->step[0] = 2 * (static_cast<int64_t>(e->cx) - e->x0) * t + a->step[2] / 2;
    a->step[1] = 2 * (static_cast<int64_t>(e->cy) - e->y0) * t + a->step[3] / 2;
    a->x = static_cast<int64_t>(e->x0) * 65536;
    a->y = static_cast<int64_t>(e->y0) * 65536;
    a->steps_left = static_cast<int32_t>(steps);
    a->current_x = round16(a->x);
}

constexpr size_t kCurveStepsSpare = size_t{256} << 10;

// The x per sub-scanline a curve edge keeps between passes (entry 0 the step type), stepped now
// on the second pass that meets it from its first row; null when it keeps none. A pass that
// meets it lower down steps it from its start to there at once, which a kept row-by-row walk
// does not match, so such a pass steps it itself.
const int16_t* kept_curve_steps(Rasterizer* r, Edge* e, int32_t y) {
    const uint8_t step_type = r->quality == 0 ? 3 : 2;
    if (y != e->y0 || e->curve_passes == EDGE_CURVE_UNSTEPPABLE) return nullptr;
    if (e->stepped_x != nullptr) {
        if (e->stepped_x[0] == step_type) return e->stepped_x;
        heap_free_block(e->stepped_x);
        e->stepped_x = nullptr;
        e->curve_passes = 0;
    }
    if (e->curve_passes < 1) {
        e->curve_passes += 1;
        return nullptr;
    }
    const int32_t height = static_cast<int32_t>(e->y1) - e->y0;
    const size_t bytes = sizeof(int16_t) * (static_cast<size_t>(height) + 1);
    // Kept steps only save time: they are taken while the heap has ample room at its top, so that
    // they never make it purge bitmap pixels or draw on memory from outside.
    if (heap_top_size(r->runtime->heap) < kCurveStepsSpare + bytes) return nullptr;
    auto* xs = static_cast<int16_t*>(heap_alloc_unreported(r->runtime->heap, bytes));
    if (xs == nullptr) return nullptr;
    xs[0] = step_type;
    // The walk the scan makes: sampled at the first row, then stepped on row by row.
    ActiveEdge walk;
    curve_start(&walk, e, step_type);
    for (int32_t row = 0; row < height; ++row) {
        curve_step_to(&walk, curve_sample_y(e->y0 + row, step_type == 3 ? 1 : 0));
        if (walk.current_x < INT16_MIN || walk.current_x > INT16_MAX) {
            // Far outside the 16-bit plane (a curve whose steps ran out): stepped every pass.
            heap_free_block(xs);
            e->curve_passes = EDGE_CURVE_UNSTEPPABLE;
            return nullptr;
        }
        xs[row + 1] = static_cast<int16_t>(walk.current_x);
    }
    e->stepped_x = xs;
    return xs;
}

// Sorts a chain linked through `Next` by `before` (a strict order), records it does not tell apart
// keeping their order: runs already in order are merged pairwise, earlier runs first, so a sorted
// chain costs one walk and any chain at most n log n steps.
template <typename T, T* T::*Next, typename Before>
T* sort_chain(T* chain, Before before) {
    const auto merge = [&before](T* earlier, T* later) {
        T* head = nullptr;
        T** tail = &head;
        while (earlier != nullptr && later != nullptr) {
            T** from = before(later, earlier) ? &later : &earlier;
            *tail = *from;
            tail = &((*from)->*Next);
            *from = (*from)->*Next;
        }
        *tail = earlier != nullptr ? earlier : later;
        return head;
    };
    // bins[i] holds 2^i runs merged, all of them before those of the lower bins; the last bin
    // takes whatever overflows (never reached: the records come from pools).
    T* bins[32] = {};
    while (chain != nullptr) {
        T* run = chain;
        T* end = chain;
        while (end->*Next != nullptr && !before(end->*Next, end)) end = end->*Next;
        chain = end->*Next;
        end->*Next = nullptr;
        int32_t i = 0;
        for (; i < 31 && bins[i] != nullptr; ++i) {
            run = merge(bins[i], run);
            bins[i] = nullptr;
        }
        bins[i] = bins[i] != nullptr ? merge(bins[i], run) : run;
    }
    T* sorted = nullptr;
    for (T* bin : bins) {
        if (bin != nullptr) sorted = merge(bin, sorted);
    }
    return sorted;
}

// A chain of new edges by x, equal ones keeping their order.
ActiveEdge* sort_by_x(ActiveEdge* chain) {
    return sort_chain<ActiveEdge, &ActiveEdge::next>(
        chain, [](const ActiveEdge* a, const ActiveEdge* b) { return a->current_x < b->current_x; });
}

// Merges a chain sorted by x into the active edges: each new edge goes after every edge of equal
// or smaller x, those it was added after included. The merge runs from the top end, so it moves
// only the edges above the leftmost new one. A chain the arrays have no room for is dropped.
void active_merge(Rasterizer* r, ActiveEdge* chain) {
    int32_t added = 0;
    for (ActiveEdge* e = chain; e != nullptr; e = e->next) ++added;
    if (added == 0) return;
    if (!slots_reserve(r, &r->fresh, &r->fresh_capacity, added) ||
        !slots_reserve(r, &r->active, &r->active_capacity, int64_t{r->active_count} + added)) {
        while (chain != nullptr) {
            ActiveEdge* next = chain->next;
            engine_free(chain);
            chain = next;
        }
        return;
    }
    int32_t j = 0;
    for (ActiveEdge* e = chain; e != nullptr; e = e->next) {
        r->fresh[j++] = ActiveSlot{e->current_x,   e->end_y,        e->x, e->step_type == 1 ? e->step[0] : 0,
                                   e->first_paint, e->second_paint, e,    e->edge_kind,
                                   e->direction,   e->step_type};
    }
    ActiveSlot* a = r->active;
    int32_t i = r->active_count - 1;
    int32_t w = r->active_count + added - 1;
    for (j = added - 1; j >= 0; --w) {
        if (i >= 0 && a[i].x > r->fresh[j].x)
            a[w] = a[i--];
        else
            a[w] = r->fresh[j--];
    }
    r->active_count += added;
}

// The active list is kept in one order: higher order keys first, and a paint entering among
// equal keys goes below them (it was entered last). Once indexed, the tree holds the same paints
// with the list order as its in-order, so an entering paint's neighbours are found by one descent;
// the paint entered last and the head are tried first (a row's edges mostly enter paints next to
// one another, or each above all the others).

using OrderTree =
    TreapLinks<RasterPaint, &RasterPaint::order_parent, &RasterPaint::order_left, &RasterPaint::order_right>;

// Hangs p in a tree between its in-order neighbours above (null: none) and below. Of two
// neighbours in in-order, one always has its side towards the other free.
template <RasterPaint* RasterPaint::*Up, RasterPaint* RasterPaint::*Left, RasterPaint* RasterPaint::*Right>
void tree_hang(RasterPaint*& root, RasterPaint* p, RasterPaint* above, RasterPaint* below) {
    p->*Left = p->*Right = nullptr;
    if (above == nullptr && below == nullptr) {
        p->*Up = nullptr;
        root = p;
        return;
    }
    if (above != nullptr && above->*Right == nullptr) {
        above->*Right = p;
        p->*Up = above;
    } else {
        below->*Left = p;
        p->*Up = below;
    }
    TreapLinks<RasterPaint, Up, Left, Right>::sift_up(root, p);
}

// A paint's place in the active list as a number, higher above: its order key, then among equal
// keys the one entered earlier.
inline uint64_t paint_rank(const RasterPaint* p) {
    return static_cast<uint64_t>(p->order_key) << 32 | (0xFFFFFFFFu - p->enter_seq);
}

inline bool lies_above(const RasterPaint* a, const RasterPaint* b) { return paint_rank(a) > paint_rank(b); }

// A list of some of the active paints in the active list's order, with a tree over it.
template <RasterPaint* RasterPaint::*Prev, RasterPaint* RasterPaint::*Next, RasterPaint* RasterPaint::*Up,
          RasterPaint* RasterPaint::*Left, RasterPaint* RasterPaint::*Right>
struct PaintSublist {
    RasterPaint*& head;
    RasterPaint*& tail;
    RasterPaint*& root;

    // `hinted`: `above` is the member p goes below (null: the first), known from its neighbours.
    void insert(RasterPaint* p, bool hinted, RasterPaint* above) {
        for (RasterPaint* x = hinted ? nullptr : root; x != nullptr;) {
            if (lies_above(x, p)) {
                above = x;
                x = x->*Right;
            } else {
                x = x->*Left;
            }
        }
        RasterPaint* below = above != nullptr ? above->*Next : head;
        tree_hang<Up, Left, Right>(root, p, above, below);
        p->*Prev = above;
        p->*Next = below;
        (above != nullptr ? above->*Next : head) = p;
        (below != nullptr ? below->*Prev : tail) = p;
    }
    void remove(RasterPaint* p) {
        (p->*Prev != nullptr ? (p->*Prev)->*Next : head) = p->*Next;
        (p->*Next != nullptr ? (p->*Next)->*Prev : tail) = p->*Prev;
        p->*Prev = p->*Next = nullptr;
        TreapLinks<RasterPaint, Up, Left, Right>::remove(root, p);
    }
};

using ShownList = PaintSublist<&RasterPaint::shown_prev, &RasterPaint::shown_next, &RasterPaint::shown_parent,
                               &RasterPaint::shown_left, &RasterPaint::shown_right>;
using OpaqueList = PaintSublist<&RasterPaint::opaque_prev, &RasterPaint::opaque_next, &RasterPaint::opaque_parent,
                                &RasterPaint::opaque_left, &RasterPaint::opaque_right>;

// Whether an active paint shows in a visible stack: drawn (no clip), every clip of its mask chain
// inside, and not a solid colour of alpha 0.
inline bool paint_shows(const RasterPaint* p) {
    if (p->kind == RASTER_PAINT_CLIP) return false;
    int32_t links = 0;
    for (const RasterPaint* m = p->mask; m != nullptr && links < kMaskChainLimit; m = m->mask, ++links)
        if (m->inside == 0) return false;
    return p->kind != RASTER_PAINT_SOLID || p->color.a != 0;
}

// The first place in the shown top whose paint lies below `rank` (the ranks fall along it).
int32_t shown_top_place(const Rasterizer* r, uint64_t rank) {
    int32_t lo = 0, hi = r->shown_top_count;
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (r->shown_top_rank[mid] > rank)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// A paint that began to show takes its place in the shown top when it lies within it.
void shown_top_insert(Rasterizer* r, RasterPaint* p) {
    const uint64_t rank = paint_rank(p);
    const int32_t at = shown_top_place(r, rank);
    const int32_t n = r->shown_top_count;
    const bool full = n == r->shown_top_limit;
    if (at == n && (full || r->shown_top_ends_opaque != 0)) return;
    // A full top lets its last paint go, the opaque end if it had one.
    const int32_t moved = full ? n - at - 1 : n - at;
    std::memmove(r->shown_top + at + 1, r->shown_top + at, sizeof(RasterPaint*) * static_cast<size_t>(moved));
    std::memmove(r->shown_top_rank + at + 1, r->shown_top_rank + at, sizeof(uint64_t) * static_cast<size_t>(moved));
    r->shown_top[at] = p;
    r->shown_top_rank[at] = rank;
    r->shown_top_count = at + 1 + moved;
    if (full) r->shown_top_ends_opaque = 0;
    if (p->not_opaque == 0) {
        r->shown_top_count = at + 1;
        r->shown_top_ends_opaque = 1;
    }
}

// A paint that stopped showing leaves the shown top, which takes the next shown paints below.
void shown_top_remove(Rasterizer* r, RasterPaint* p) {
    const int32_t at = shown_top_place(r, paint_rank(p));
    int32_t n = r->shown_top_count;
    if (at == n || r->shown_top[at] != p) return;
    const size_t moved = static_cast<size_t>(n - at - 1);
    std::memmove(r->shown_top + at, r->shown_top + at + 1, sizeof(RasterPaint*) * moved);
    std::memmove(r->shown_top_rank + at, r->shown_top_rank + at + 1, sizeof(uint64_t) * moved);
    --n;
    if (p->not_opaque == 0) r->shown_top_ends_opaque = 0;
    if (r->shown_top_ends_opaque == 0) {
        for (RasterPaint* q = n > 0 ? r->shown_top[n - 1]->shown_next : r->shown_head;
             q != nullptr && n < r->shown_top_limit; q = q->shown_next) {
            r->shown_top[n] = q;
            r->shown_top_rank[n++] = paint_rank(q);
            if (q->not_opaque == 0) {
                r->shown_top_ends_opaque = 1;
                break;
            }
        }
    }
    r->shown_top_count = n;
}

void shown_set(Rasterizer* r, RasterPaint* p, bool shows) {
    if (shows == (p->shown != 0)) return;
    p->shown = shows ? 1 : 0;
    ShownList shown{r->shown_head, r->shown_tail, r->shown_root};
    OpaqueList opaque{r->opaque_head, r->opaque_tail, r->opaque_root};
    if (shows) {
        // Mostly a neighbour in the active list is a member already, which places it at once.
        RasterPaint* up = p->active_link == &r->active_paints
                              ? nullptr
                              : reinterpret_cast<RasterPaint*>(reinterpret_cast<char*>(p->active_link) -
                                                               offsetof(RasterPaint, next_active));
        const RasterPaint* down = p->next_active;
        const bool down_shown = down != nullptr && down->shown != 0;
        if (up == nullptr || up->shown != 0)
            shown.insert(p, true, up);
        else
            shown.insert(p, down_shown, down_shown ? down->shown_prev : nullptr);
        if (p->not_opaque == 0) {
            if (up == nullptr || (up->shown != 0 && up->not_opaque == 0))
                opaque.insert(p, true, up);
            else if (down_shown && down->not_opaque == 0)
                opaque.insert(p, true, down->opaque_prev);
            else
                opaque.insert(p, false, nullptr);
        }
        shown_top_insert(r, p);
    } else {
        shown.remove(p);
        if (p->not_opaque == 0) opaque.remove(p);
        shown_top_remove(r, p);
    }
}

// The active paints whose mask chain holds `mask` within the chain's bound show anew after its
// inside flag changed.
void dependents_refresh(Rasterizer* r, const RasterPaint* mask, int32_t links) {
    if (links >= kMaskChainLimit) return;
    for (RasterPaint* d = mask->dependents; d != nullptr; d = d->dependent_next) {
        shown_set(r, d, paint_shows(d));
        if (d->dependents != nullptr) dependents_refresh(r, d, links + 1);
    }
}

void dependent_link(RasterPaint* p) {
    RasterPaint* mask = p->mask;
    p->dependent_next = mask->dependents;
    if (mask->dependents != nullptr) mask->dependents->dependent_link = &p->dependent_next;
    p->dependent_link = &mask->dependents;
    mask->dependents = p;
}

void dependent_unlink(RasterPaint* p) {
    if (p->dependent_link == nullptr) return;
    *p->dependent_link = p->dependent_next;
    if (p->dependent_next != nullptr) p->dependent_next->dependent_link = p->dependent_link;
    p->dependent_next = nullptr;
    p->dependent_link = nullptr;
}

// The index of an active paint that entered or left: its mask's dependents, the shown lists and
// those of the paints its inside flag decides.
void index_enter(Rasterizer* r, RasterPaint* p) {
    if (p->mask != nullptr) dependent_link(p);
    shown_set(r, p, paint_shows(p));
    if (p->dependents != nullptr) dependents_refresh(r, p, 0);
}

// The loose list put in the active list's order (its paints' ranks falling along it), its back
// links set again: n log n steps once for a sub-scanline.
void loose_sort(Rasterizer* r) {
    r->active_paints = sort_chain<RasterPaint, &RasterPaint::next_active>(r->active_paints, lies_above);
    for (RasterPaint** link = &r->active_paints; *link != nullptr; link = &(*link)->next_active)
        (*link)->active_link = link;
}

// The active list grew long: put in order, with the tree over it and the shown lists built from it.
__attribute__((noinline)) void index_build(Rasterizer* r) {
    loose_sort(r);
    r->paints_indexed = 1;
    r->active_root = nullptr;
    RasterPaint* above = nullptr;
    for (RasterPaint* p = r->active_paints; p != nullptr; p = p->next_active) {
        p->enter_seq = r->enter_counter++;
        tree_hang<&RasterPaint::order_parent, &RasterPaint::order_left, &RasterPaint::order_right>(r->active_root, p,
                                                                                                   above, nullptr);
        above = p;
    }
}

// The shown lists are made when a visible stack is read from a long list after a few changes,
// and kept up as paints come and go between stacks; a burst of changes between two stacks (the
// sides of many shapes at one x) lets them go instead. The stack after a burst is read by the walk
// down the active list, and the lists are made again only for a stack that follows a few changes:
// a walk costs the list's length, at most eight times the burst's changes, where making the lists
// and keeping them up through the burst cost several times that (thousands of full-stage fills
// whose sides lie at one x make no stack but the one after each burst).
int32_t change_burst(const Rasterizer* r) { return r->active_paint_count / 8 > 16 ? r->active_paint_count / 8 : 16; }

void shown_index_build(Rasterizer* r) {
    r->shown_indexed = 1;
    r->shown_top_limit = (r->quality == 0 ? RASTER_ALIASED_STACK : RASTER_AA_STACK) - 1;
    for (RasterPaint* p = r->active_paints; p != nullptr; p = p->next_active) index_enter(r, p);
}

void shown_index_drop(Rasterizer* r) {
    for (RasterPaint* p = r->active_paints; p != nullptr; p = p->next_active) {
        p->shown = 0;
        p->shown_prev = p->shown_next = p->shown_parent = p->shown_left = p->shown_right = nullptr;
        p->opaque_prev = p->opaque_next = p->opaque_parent = p->opaque_left = p->opaque_right = nullptr;
        p->dependent_next = nullptr;
        p->dependent_link = nullptr;
        p->dependents = nullptr;
        if (p->mask != nullptr) p->mask->dependents = nullptr;
    }
    r->shown_indexed = 0;
    r->shown_head = r->shown_tail = r->shown_root = nullptr;
    r->opaque_head = r->opaque_tail = r->opaque_root = nullptr;
    r->shown_top_count = 0;
    r->shown_top_ends_opaque = 0;
}

// Whether the shown lists are to follow a change: they are made, and the changes since the last
// stack are not yet a burst.
bool shown_index_follows(Rasterizer* r) {
    if (++r->changes_since_stack <= change_burst(r)) return r->shown_indexed != 0;
    if (r->shown_indexed == 0) return false;
    shown_index_drop(r);
    return false;
}

// The paint the entering one goes below (null: it goes on top).
RasterPaint* paint_above(Rasterizer* r, const RasterPaint* p) {
    const uint32_t key = p->order_key;
    if (r->active_paints == nullptr || r->active_paints->order_key < key) return nullptr;
    const RasterPaint* last = r->last_entered;
    if (last != nullptr && last->active_link != nullptr && last->order_key >= key &&
        (last->next_active == nullptr || last->next_active->order_key < key))
        return r->last_entered;
    RasterPaint* above = nullptr;
    for (RasterPaint* x = r->active_root; x != nullptr;) {
        if (key > x->order_key) {
            x = x->order_left;
        } else {
            above = x;
            x = x->order_right;
        }
    }
    return above;
}

// Entering and leaving an indexed list: the tree over it and the index of the shown paints.
__attribute__((noinline)) void paint_enter_indexed(Rasterizer* r, RasterPaint* p) {
    RasterPaint* above = paint_above(r, p);
    RasterPaint** link = above != nullptr ? &above->next_active : &r->active_paints;
    RasterPaint* below = *link;
    p->next_active = below;
    p->active_link = link;
    if (below != nullptr) below->active_link = &p->next_active;
    *link = p;
    r->last_entered = p;
    r->active_paint_count += 1;
    p->enter_seq = r->enter_counter++;
    tree_hang<&RasterPaint::order_parent, &RasterPaint::order_left, &RasterPaint::order_right>(r->active_root, p, above,
                                                                                               below);
    if (shown_index_follows(r)) index_enter(r, p);
}

__attribute__((noinline)) void paint_leave_indexed(Rasterizer* r, RasterPaint* p) {
    OrderTree::remove(r->active_root, p);
    if (r->shown_indexed == 0) {
        r->changes_since_stack += 1;
        return;
    }
    // Out of the lists first: letting them go reaches the active paints only.
    dependent_unlink(p);
    shown_set(r, p, false);
    if (shown_index_follows(r) && p->dependents != nullptr) dependents_refresh(r, p, 0);
}

// The tests' oracle keeps the list in order by a walk down it at every entry.
__attribute__((noinline)) void paint_enter_walked(Rasterizer* r, RasterPaint* p) {
    RasterPaint** link = &r->active_paints;
    while (*link != nullptr && (*link)->order_key >= p->order_key) link = &(*link)->next_active;
    p->next_active = *link;
    p->active_link = link;
    if (*link != nullptr) (*link)->active_link = &p->next_active;
    *link = p;
    r->active_paint_count += 1;
}

// A short list is loose: the paint goes in at its head, stamped with its entry so that its rank
// among equal order keys is known when a stack or the index puts the list in order.
inline void paint_enter(Rasterizer* r, RasterPaint* p) {
    if (r->paints_indexed != 0) {
        paint_enter_indexed(r, p);
        return;
    }
    if (r->walk_paint_order != 0) {
        paint_enter_walked(r, p);
        return;
    }
    p->enter_seq = r->enter_counter++;
    RasterPaint* head = r->active_paints;
    p->next_active = head;
    p->active_link = &r->active_paints;
    if (head != nullptr) head->active_link = &p->next_active;
    r->active_paints = p;
    if (head == nullptr) {
        r->loose_top = p;
        r->loose_top_known = 1;
    } else if (r->loose_top_known != 0 && lies_above(p, r->loose_top)) {
        r->loose_top = p;
    }
    r->active_paint_count += 1;
    r->loose_credit += kLooseLooksPerEntry;
}

// Unlinks the paint through its back link; a paint not in the list is left alone.
inline void paint_leave(Rasterizer* r, RasterPaint* p) {
    RasterPaint** link = p->active_link;
    if (link == nullptr || *link != p) return;
    *link = p->next_active;
    if (p->next_active != nullptr) p->next_active->active_link = link;
    p->next_active = nullptr;
    p->active_link = nullptr;
    r->active_paint_count -= 1;
    if (r->paints_indexed != 0) {
        paint_leave_indexed(r, p);
    } else if (r->active_paints == nullptr) {
        r->loose_top = nullptr;
        r->loose_top_known = 1;
    } else if (p == r->loose_top) {
        r->loose_top_known = 0;
    }
}

inline __attribute__((always_inline)) void paint_toggle(Rasterizer* r, RasterPaint* p) {
    if (p == nullptr) return;
    if (p->inside != 0) {
        p->inside = 0;
        paint_leave(r, p);
    } else {
        p->inside = 1;
        paint_enter(r, p);
    }
}

inline __attribute__((always_inline)) void paint_wind(Rasterizer* r, RasterPaint* p, int8_t direction) {
    if (p == nullptr) return;
    const int32_t before = p->inside;
    p->inside = static_cast<int32_t>(static_cast<uint32_t>(before) + static_cast<uint32_t>(int32_t{direction}));
    if (before == 0 && p->inside != 0)
        paint_enter(r, p);
    else if (before != 0 && p->inside == 0)
        paint_leave(r, p);
}

// The visible stack of the loose list, as visible_stack gives it, by a look at each active paint:
// the highest shown opaque paint, and above it the highest shown translucent ones in order (a
// second look, made only when there are any). The highest active paint is known afterwards.
__attribute__((noinline)) int32_t loose_visible_stack(Rasterizer* r, RasterPaint** stack, int32_t capacity) {
    RasterPaint* top = nullptr;
    RasterPaint* bottom = nullptr;
    bool translucent = false;
    for (RasterPaint* p = r->active_paints; p != nullptr; p = p->next_active) {
        if (top == nullptr || lies_above(p, top)) top = p;
        if (!paint_shows(p)) continue;
        if (p->not_opaque != 0)
            translucent = true;
        else if (bottom == nullptr || lies_above(p, bottom))
            bottom = p;
    }
    r->loose_top = top;
    r->loose_top_known = 1;
    // The translucent paints above the opaque one: the highest capacity - 1 of them kept in order
    // in the stack (an insertion each), and the lowest of them all.
    const int32_t limit = capacity - 1;
    int32_t kept = 0;
    int32_t count = 0;
    RasterPaint* lowest = nullptr;
    for (RasterPaint* p = translucent ? r->active_paints : nullptr; p != nullptr; p = p->next_active) {
        if (p->not_opaque == 0 || !paint_shows(p) || (bottom != nullptr && !lies_above(p, bottom))) continue;
        ++count;
        if (lowest == nullptr || lies_above(lowest, p)) lowest = p;
        if (kept == limit && !lies_above(p, stack[limit - 1])) continue;
        int32_t at = kept < limit ? kept++ : limit - 1;
        while (at > 0 && lies_above(p, stack[at - 1])) {
            stack[at] = stack[at - 1];
            --at;
        }
        stack[at] = p;
    }
    // A full stack keeps its top entries; its last slot takes the lowest of the rest.
    if (bottom != nullptr) {
        stack[kept] = bottom;
        return kept + 1;
    }
    if (count > limit) {
        stack[limit] = lowest;
        return capacity;
    }
    return kept;
}

// The highest active paint; null when it is not known (the loose list's top left it).
inline const RasterPaint* top_paint(const Rasterizer* r) {
    if (r->paints_indexed != 0 || r->walk_paint_order != 0) return r->active_paints;
    return r->loose_top_known != 0 ? r->loose_top : nullptr;
}

// The visible stack of the active paints, top first; the count it holds. The shown paints from
// the top, down to the first opaque one; a full stack keeps its top entries and its last slot
// takes the lowest of the rest.
inline int32_t visible_stack(Rasterizer* r, RasterPaint** stack, int32_t capacity) {
    if (r->paints_indexed == 0 && r->walk_paint_order == 0) {
        // A look at every active paint is paid for by the entries of the sub-scanline so far;
        // a long list whose looks outrun them (many wide shapes piled up, each run under all of
        // them) is indexed instead.
        r->loose_credit -= r->active_paint_count;
        if (r->loose_credit >= 0 || r->active_paint_count < RASTER_INDEXED_PAINTS)
            return loose_visible_stack(r, stack, capacity);
        index_build(r);
    }
    int32_t depth = 0;
    if (r->paints_indexed != 0 && r->shown_indexed == 0 && r->changes_since_stack <= change_burst(r))
        shown_index_build(r);
    r->changes_since_stack = 0;
    if (r->shown_indexed != 0 && capacity - 1 == r->shown_top_limit) {
        depth = r->shown_top_count;
        std::memcpy(stack, r->shown_top, sizeof(RasterPaint*) * static_cast<size_t>(depth));
        if (depth == r->shown_top_limit && r->shown_top_ends_opaque == 0 && stack[depth - 1] != r->shown_tail) {
            // The first shown opaque paint lies below those taken, which are all translucent.
            stack[depth++] = r->opaque_head != nullptr ? r->opaque_head : r->shown_tail;
        }
        return depth;
    }
    if (r->shown_indexed != 0) {
        RasterPaint* p = r->shown_head;
        for (; p != nullptr && depth < capacity - 1; p = p->shown_next) {
            stack[depth++] = p;
            if (p->not_opaque == 0) return depth;
        }
        if (p == nullptr) return depth;
        stack[depth++] = r->opaque_head != nullptr ? r->opaque_head : r->shown_tail;
        return depth;
    }
    for (RasterPaint* p = r->active_paints; p != nullptr; p = p->next_active) {
        if (!paint_shows(p)) continue;
        if (depth < capacity)
            stack[depth++] = p;
        else
            stack[capacity - 1] = p;
        if (p->not_opaque == 0) break;
    }
    return depth;
}

// The active paints are let go at the end of a sub-scanline.
void active_paints_clear(Rasterizer* r) {
    if (r->shown_indexed != 0) shown_index_drop(r);
    const bool indexed = r->paints_indexed != 0;
    for (RasterPaint* p = r->active_paints; p != nullptr;) {
        RasterPaint* following = p->next_active;
        p->inside = 0;
        p->next_active = nullptr;
        p->active_link = nullptr;
        if (indexed) p->order_parent = p->order_left = p->order_right = nullptr;
        p = following;
    }
    r->active_paints = nullptr;
    r->active_root = nullptr;
    r->last_entered = nullptr;
    r->loose_top = nullptr;
    r->loose_top_known = 1;
    r->loose_credit = 0;
    r->active_paint_count = 0;
    r->paints_indexed = 0;
    r->enter_counter = 0;
    r->changes_since_stack = 0;
}

// An aliased run drawn once the next one is known: an edge whose paint change does not show
// (under an opaque paint, or toggling a clip) continues it, so that what lies hidden never
// splits the spans of the paint on top.
struct AliasedRun {
    int32_t x0, x1;
    int32_t depth;  // 0: none
    RasterPaint* stack[RASTER_ALIASED_STACK];
};

void draw_aliased(Rasterizer* r, const AliasedRun& run) {
    if (run.depth == 0) return;
    if (r->guard != nullptr && !raster_guard_keep(r, run.x0, run.x1)) return;
    if (run.stack[0]->not_opaque == 0 && run.stack[0]->direct_span != nullptr) {
        run.stack[0]->direct_span(run.stack[0], run.x0, run.x1);
        return;
    }
    raster_blend_stack(r, run.stack, run.depth, run.x0, run.x1);
}

// Aliased run: [x0, x1) of the current scanline with the current visible stack.
void flush_aliased(Rasterizer* r, AliasedRun* pending, int32_t x0, int32_t x1) {
    if (x0 < r->clip_xmin) x0 = r->clip_xmin;
    if (x1 > r->clip_xmax) x1 = r->clip_xmax;
    if (x0 >= x1 || r->active_paints == nullptr) return;
    RasterPaint* stack[RASTER_ALIASED_STACK];
    const int32_t depth = visible_stack(r, stack, RASTER_ALIASED_STACK);
    if (depth == 0) return;
    if (pending->depth == depth && pending->x1 == x0 &&
        std::memcmp(pending->stack, stack, sizeof(RasterPaint*) * static_cast<size_t>(depth)) == 0) {
        pending->x1 = x1;
        return;
    }
    draw_aliased(r, *pending);
    pending->x0 = x0;
    pending->x1 = x1;
    pending->depth = depth;
    std::memcpy(pending->stack, stack, sizeof(RasterPaint*) * static_cast<size_t>(depth));
}

void record_run(Rasterizer* r, int32_t x0, int32_t x1);

// Whether every paint the edge changes lies under the top active paint while that one is opaque,
// unclipped and drawn: the visible stack then stays as it is, and the run goes on past the edge.
bool change_hidden(const Rasterizer* r, const ActiveSlot* e) {
    const RasterPaint* top = top_paint(r);
    if (top == nullptr || top->not_opaque != 0 || top->mask != nullptr || top->kind == RASTER_PAINT_CLIP) return false;
    const auto under = [top](const RasterPaint* p) {
        return p == nullptr || (p->kind != RASTER_PAINT_CLIP && p->order_key < top->order_key);
    };
    return under(e->first_paint) && (e->edge_kind != EDGE_KIND_TWO_SIDED || under(e->second_paint));
}

void flush_run(Rasterizer* r, AliasedRun* pending, int32_t x) {
    if (r->quality == 0)
        flush_aliased(r, pending, r->run_start, x);
    else
        record_run(r, r->run_start, x);
    r->run_start = x;
}

}  // namespace

// --- Anti-aliased coverage recording (the emission is in raster_coverage.cpp) ---------------------
// Kept with the scan, which records a run at nearly every edge it passes.

namespace {

// Room for `depth` entries in the row's stack store; null when no piece could be had.
RasterPaint** store_reserve(Rasterizer* r, int32_t depth) {
    StackStorePiece* piece = r->stack_piece;
    if (piece == nullptr || r->stack_piece_used + depth > RASTER_STACK_PIECE_ENTRIES) {
        StackStorePiece* next = piece != nullptr ? piece->next : r->stack_pieces;
        if (next == nullptr) {
            next = static_cast<StackStorePiece*>(pool_alloc_nozero(runtime_pool(r->runtime, POOL_RASTER_LARGE)));
            if (next == nullptr) return nullptr;
            next->next = nullptr;
            if (piece != nullptr)
                piece->next = next;
            else
                r->stack_pieces = next;
        }
        r->stack_piece = piece = next;
        r->stack_piece_used = 0;
    }
    RasterPaint** at = piece->entries + r->stack_piece_used;
    r->stack_piece_used += depth;
    return at;
}

// Room for one more run; false when the array cannot grow (the run is then lost for this row).
bool runs_reserve(Rasterizer* r) {
    if (r->run_count < r->run_capacity) return true;
    EngineHeap* heap = r->runtime != nullptr ? r->runtime->heap : nullptr;
    if (heap == nullptr) return false;
    const int32_t capacity = r->run_capacity < 64 ? 64 : r->run_capacity * 2;
    void* grown = heap_realloc(heap, r->runs, sizeof(CoverageRun) * static_cast<size_t>(capacity));
    if (grown == nullptr) return false;
    r->runs = static_cast<CoverageRun*>(grown);
    r->run_capacity = capacity;
    return true;
}

// Records [x0, x1) of the current sub-row with a stack as visible_stack gives it.
void record_stack(Rasterizer* r, int32_t x0, int32_t x1, RasterPaint* const* stack, int32_t depth) {
    // Runs of a sub-row come in x order from the sorted edges; anything else is cut to fit.
    const int32_t first = r->run_starts[r->subrow];
    CoverageRun* last = r->run_count > first ? &r->runs[r->run_count - 1] : nullptr;
    if (last != nullptr && x0 < last->x1) x0 = last->x1;
    if (x0 >= x1 || depth <= 0) return;
    // An edge whose paint change does not show (under an opaque paint, or toggling a clip)
    // continues the run before it: one run, and no cell boundary where nothing changes.
    if (last != nullptr && last->x1 == x0 && raster_stacks_equal(last->stack, last->depth, stack, depth)) {
        last->x1 = x1;
        return;
    }
    if (!runs_reserve(r)) return;
    CoverageRun* run = &r->runs[r->run_count];
    run->x0 = x0;
    run->x1 = x1;
    run->stack = nullptr;
    run->depth = static_cast<uint8_t>(depth);
    // Every paint above a visible stack's bottom lets what lies below show: its top tells.
    run->transparent = stack[0]->not_opaque != 0 ? 1 : 0;
    run->color_px = RASTER_RUN_NO_PIXEL;
    // The sub-row above mostly had the same stack here: share its stored copy.
    if (r->subrow > 0) {
        const CoverageRun* end = r->runs + first;
        const CoverageRun* above = r->runs + r->previous_cursor;
        while (above < end && above->x1 <= x0) ++above;
        r->previous_cursor = static_cast<int32_t>(above - r->runs);
        if (above < end && above->x0 < x1 && raster_stacks_equal(above->stack, above->depth, stack, depth)) {
            run->stack = above->stack;
            run->non_solid = above->non_solid;
        }
    }
    if (run->stack == nullptr) {
        RasterPaint** at = store_reserve(r, depth);
        if (at == nullptr) return;
        uint8_t non_solid = 0;
        for (int32_t i = 0; i < depth; ++i) {
            at[i] = stack[i];
            non_solid |= stack[i]->kind != RASTER_PAINT_SOLID ? 1 : 0;
        }
        run->stack = at;
        run->non_solid = non_solid;
    }
    ++r->run_count;
}

void record_run(Rasterizer* r, int32_t x0, int32_t x1) {
    if (x0 < r->clip_xmin) x0 = r->clip_xmin;
    if (x1 > r->clip_xmax) x1 = r->clip_xmax;
    if (x0 >= x1 || r->active_paints == nullptr) return;
    RasterPaint* stack[RASTER_AA_STACK];
    const int32_t depth = visible_stack(r, stack, RASTER_AA_STACK);
    if (depth == 0) return;
    record_stack(r, x0, x1, stack, depth);
}

}  // namespace

void raster_blend_stack(Rasterizer* r, RasterPaint* const* stack, int32_t depth, int32_t x0, int32_t x1) {
    if (depth <= 0 || r->pixel_ops == nullptr) return;
    Color16 buffer[kSpanPiece];
    RasterPaint* bottom = stack[depth - 1];
    for (int32_t start = x0; start < x1; start += kSpanPiece) {
        const int32_t end = (x1 - start > kSpanPiece) ? start + kSpanPiece : x1;
        const int32_t n = end - start;
        if (bottom->not_opaque != 0) {
            r->pixel_ops->read_span(r, start, end, buffer);
        } else {
            std::memset(buffer, 0, sizeof(Color16) * static_cast<size_t>(n));
        }
        for (int32_t i = depth - 1; i >= 0; --i) {
            if (stack[i]->span != nullptr) stack[i]->span(stack[i], start, end, buffer);
        }
        r->pixel_ops->write_span(r, start, end, buffer);
    }
}

Rasterizer* raster_create_with_runtime(lqCore* player, RuntimeContext* runtime) {
    if (runtime == nullptr || runtime->heap == nullptr) return nullptr;
    auto* r = static_cast<Rasterizer*>(heap_alloc_zeroed(runtime->heap, sizeof(Rasterizer)));
    if (r == nullptr) return nullptr;
    r->player = player;
    r->runtime = runtime;
    for (uint32_t v = 0; v < 258; ++v) r->squares[v] = static_cast<uint16_t>(v * v >= 0x10000u ? 0xFFFFu : v * v);
    r->paints.heap = runtime->heap;
    r->stage_limit = kRectEmpty;
    r->bitmap_draw_quality = -1;
    r->pixel_ops = &PixelOpsRgb565;
    r->bucket_low = INT32_MAX;
    r->bucket_high = -1;
    return r;
}

Rasterizer* raster_create(lqCore* player) {
    if (player == nullptr) return nullptr;
    return raster_create_with_runtime(player, &player->context);
}

ScriptRuntime* raster_script(const Rasterizer* r) { return script_of(r); }

void raster_destroy(Rasterizer* r) {
    if (r == nullptr) return;
    free_active_edges(r);
    free_row_records(r);
    heap_free_block(r->buckets);
    heap_free_block(r->runs);
    heap_free_block(r->active);
    heap_free_block(r->fresh);
    paint_index_free(&r->paints);
    heap_free_block(r->gradient_cache);
    heap_free_block(r);
}

int raster_begin(Rasterizer* r, const CanvasDescriptor* target, const PixelRect* rect, int bitmap_mode) {
    (void)bitmap_mode;
    r->begun_passes += 1;
    r->has_content = 0;
    buckets_clear(r);
    free_active_edges(r);
    r->active_paints = nullptr;  // nothing is left active after a pass
    active_paints_clear(r);
    r->layer_counter = 0;
    r->clip_xmin = r->clip_ymin = r->clip_xmax = r->clip_ymax = 0;
    if (r->quality > 2) r->quality = 2;
    r->target = *target;
    const PixelOps* ops = pixel_ops_for_format(target->format);
    if (ops == nullptr) return -1;
    r->pixel_ops = ops;
    // A target without pixels, or with a negative size, offers no rows to draw into.
    if (target->pixels == nullptr || target->width <= 0 || target->height <= 0) return 0;
    int32_t xmin = 0, ymin = 0, xmax = target->width, ymax = target->height;
    if (rect != nullptr) {
        if (rect->xmin > xmin) xmin = rect->xmin;
        if (rect->ymin > ymin) ymin = rect->ymin;
        if (rect->xmax < xmax) xmax = rect->xmax;
        if (rect->ymax < ymax) ymax = rect->ymax;
    }
    if (xmin >= xmax || ymin >= ymax) return 0;
    const uint8_t q = r->quality;
    r->clip_xmin = xmin << q;
    r->clip_ymin = ymin << q;
    r->clip_xmax = xmax << q;
    r->clip_ymax = ymax << q;
    const int32_t needed = r->clip_ymax + 1;
    if (needed > r->bucket_count) {
        void* grown = heap_realloc(r->runtime->heap, r->buckets, sizeof(Edge*) * static_cast<size_t>(needed));
        if (grown == nullptr) {
            r->clip_xmax = r->clip_xmin;
            r->clip_ymax = r->clip_ymin;
            return -13;
        }
        r->buckets = static_cast<Edge**>(grown);
        std::memset(r->buckets + r->bucket_count, 0, sizeof(Edge*) * static_cast<size_t>(needed - r->bucket_count));
        r->bucket_count = needed;
    }
    // A pass that restarts for device text drawn into the guarded bitmap sets aside what the text
    // may write; without room for it the rest of the draw draws nothing.
    if (r->guard != nullptr && !raster_guard_restart(r, PixelRect{xmin, ymin, xmax, ymax})) {
        r->target = CanvasDescriptor{0, 0, nullptr, 0, target->format};
        r->clip_xmax = r->clip_xmin;
        r->clip_ymax = r->clip_ymin;
    }
    return 0;
}

void raster_bucket_edges(Rasterizer* r, Edge* edges) {
    if (r->buckets == nullptr || r->clip_ymin >= r->clip_ymax) return;
    for (Edge* e = edges; e != nullptr; e = e->next) {
        // y0 < y1 by contract; a flat or inverted edge covers no scanline.
        if (e->y0 >= e->y1) continue;
        if (e->y0 >= r->clip_ymax || e->y1 <= r->clip_ymin) continue;
        const int32_t y = e->y0 > r->clip_ymin ? e->y0 : r->clip_ymin;
        e->bucket_link = r->buckets[y];
        r->buckets[y] = e;
        if (y < r->bucket_low) r->bucket_low = y;
        if (y > r->bucket_high) r->bucket_high = y;
        r->has_content = 1;
    }
}

void raster_add_edges(Rasterizer* r, Edge* edges, RasterPaint* paints, RasterPaint* mask) {
    raster_bucket_edges(r, edges);
    const uint32_t layer = r->layer_counter & 0xFFFF0000u;
    for (RasterPaint* p = paints; p != nullptr; p = p->next) {
        p->order_key = layer | (p->order_key & 0xFFFFu);
        p->mask = mask;
    }
    r->layer_counter += 0x10000u;
}

void raster_activate_edges(Rasterizer* r, int32_t y, WorkMeter* meter) {
    if (y < 0 || y >= r->bucket_count) return;
    Edge* e = r->buckets[y];
    r->buckets[y] = nullptr;
    // The row's new edges, in bucket order, are sorted apart and then merged into the list: a
    // bucket of many edges at scattered x costs one walk of the list, not one walk per edge.
    ActiveEdge* chain = nullptr;
    ActiveEdge* last = nullptr;
    if (e == nullptr) return;
    ObjectPool* pool = runtime_pool(r->runtime, POOL_RASTER_RECORD);
    WorkMeter::Loop named(meter, "raster.edges_in");
    for (; e != nullptr; e = e->bucket_link) {
        // Edges not set up when the stop comes are their owners' still, as are those of the
        // rows below.
        if (meter != nullptr && !meter->step()) break;
        auto* a = static_cast<ActiveEdge*>(pool_alloc(pool));
        if (a == nullptr) break;
        a->direction = e->direction;
        a->edge_kind = e->kind;
        a->end_y = e->y1;
        a->first_paint = paint_index_lookup(&r->paints, e->first_fill);
        a->second_paint = paint_index_lookup(&r->paints, e->second_fill);
        const int64_t height = static_cast<int64_t>(e->y1) - e->y0;
        const int64_t skipped = static_cast<int64_t>(y) - e->y0;  // rows above the clip top
        if (e->line != 0) {
            if (e->x1 == e->x0) {
                a->step_type = 0;
                a->x = static_cast<int64_t>(e->x0) << 16;
            } else {
                a->step_type = 1;
                const int64_t dx_total = (static_cast<int64_t>(e->x1) - e->x0) * 65536;
                a->step[0] = height == 1 ? dx_total : dx_total / height;
                a->x = static_cast<int64_t>(e->x0) * 65536;
                if (skipped > 0) a->x += skipped * a->step[0];
                // Anti-aliased sub-rows sample their middle, as curves do.
                if (r->quality != 0) a->x += a->step[0] / 2;
            }
            a->current_x = round16(a->x);
        } else if (kept_curve_steps(r, e, y) != nullptr) {
            a->step_type = 4;
            a->stepped_x = e->stepped_x + 1;
            a->current_x = *a->stepped_x;
            __builtin_prefetch(a->stepped_x + 32);  // the line the steps' two-ahead fetch skips
        } else {
            curve_start(a, e, r->quality == 0 ? 3 : 2);
            curve_step_to(a, curve_sample_y(y, a->step_type == 3 ? 1 : 0));
        }
        a->next = nullptr;
        if (last != nullptr)
            last->next = a;
        else
            chain = a;
        last = a;
    }
    active_merge(r, sort_by_x(chain));
}

void raster_scan_edges(Rasterizer* r, int32_t y) {
    bool started = false;
    AliasedRun pending;
    pending.depth = 0;
    // One walk: each edge is scanned, then retired or stepped to the next sub-scanline and moved
    // back among the edges before it (all stepped already) to keep the order by x; equal ones
    // keep their order.
    ActiveSlot* a = r->active;
    const int32_t count = r->active_count;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        ActiveSlot s = a[i];
        // The records of curves lie scattered over the heap; the ones a few places ahead are
        // fetched now.
        if (i + 8 < count && a[i + 8].step_type > 1) __builtin_prefetch(a[i + 8].edge);
        const int32_t x = s.x;
        if (!started) {
            r->run_start = x;
            started = true;
        } else if (!change_hidden(r, &s)) {
            flush_run(r, &pending, x);
        }
        switch (s.edge_kind) {
            case EDGE_KIND_TWO_SIDED:
                paint_toggle(r, s.first_paint);
                paint_toggle(r, s.second_paint);
                break;
            case EDGE_KIND_ONE_SIDED:
                paint_toggle(r, s.first_paint);
                break;
            default:
                paint_wind(r, s.first_paint, s.direction);
                break;
        }
        if (s.end_y <= y + 1) {
            engine_free(s.edge);
            continue;
        }
        // A line steps in its slot, as edge_advance would step its record.
        if (s.step_type == 1) {
            s.line_x += s.line_step;
            s.x = round16(s.line_x);
        } else if (s.step_type != 0) {
            edge_advance(s.edge, y + 1);
            s.x = s.edge->current_x;
        }
        int32_t at = kept;
        while (at > 0 && s.x < a[at - 1].x) {
            a[at] = a[at - 1];
            --at;
        }
        a[at] = s;
        ++kept;
    }
    r->active_count = kept;
    draw_aliased(r, pending);
    // Shapes are closed per scanline: whatever is still open ends here.
    active_paints_clear(r);
}

void rasterize_pass(Rasterizer* r) {
    if (r->buckets == nullptr || r->pixel_ops == nullptr || r->target.pixels == nullptr) return;
    const uint8_t q = r->quality;
    auto* pixels = static_cast<uint8_t*>(r->target.pixels);
    WorkMeter meter(script_of(r), "raster.rows");
    if (r->guard != nullptr) raster_guard_pass(r);
    // The rows above the first edge and below the last one hold nothing to draw: a pass costs the
    // rows its edges reach, not the target's.
    const int32_t first = r->bucket_low > r->clip_ymin ? r->bucket_low : r->clip_ymin;
    const int32_t last = r->bucket_high;
    const auto stops = [r](const WorkMeter& m) { return m.stopped() || player_aborted(r) || raster_refused(r); };
    if (r->has_content != 0 && first < r->clip_ymax) {
        if (q == 0) {
            for (int32_t y = first; y < r->clip_ymax; ++y) {
                r->scan_y = y;
                r->pixel_row = y;
                r->row = pixels + static_cast<intptr_t>(r->target.stride) * y;
                raster_activate_edges(r, y, &meter);
                if (stops(meter)) break;
                const size_t stepped = static_cast<size_t>(r->active_count);
                raster_scan_edges(r, y);
                if (!meter.step(edge_steps(stepped)) || stops(meter)) break;
                if (r->active_count == 0 && y >= last) break;
            }
        } else {
            const int32_t n = 1 << q;
            bool ended = false;
            for (int32_t py = first >> q; py < (r->clip_ymax >> q) && !ended; ++py) {
                r->pixel_row = py;
                r->row = pixels + static_cast<intptr_t>(r->target.stride) * py;
                for (int32_t s = 0; s < n; ++s) {
                    const int32_t y = (py << q) + s;
                    r->scan_y = y;
                    raster_begin_subrow(r, s);
                    raster_activate_edges(r, y, &meter);
                    if (stops(meter)) {
                        ended = true;
                        break;
                    }
                    const size_t stepped = static_cast<size_t>(r->active_count);
                    raster_scan_edges(r, y);
                    if (!meter.step(edge_steps(stepped)) || stops(meter)) {
                        ended = true;
                        break;
                    }
                }
                if (ended) break;
                raster_emit_aa_row(r);
                if (stops(meter)) break;
                if (r->active_count == 0 && ((py + 1) << q) > last) break;
            }
        }
    }
    free_active_edges(r);
    free_row_records(r);
    // The buckets of rows never reached still name edges their owners are about to free.
    buckets_clear(r);
    r->has_content = 0;
}
