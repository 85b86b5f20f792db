/*
 * Simulates damped water ripples on a pair of 16-bit height maps held in one block and refracts
 * the canvas through their slopes. Most entry points first call ripple_setup_grid, so a pending
 * geometry change is applied before the maps are read or written. ripple_disturb subtracts a
 * drop's loss from cells of the current map. ripple_step swaps the two maps and writes the next
 * wave state over the older one. Refraction copies the canvas into the snapshot, then redraws each
 * pixel of the changed area from a displaced snapshot position. The calm test frees both buffers
 * and clears active once the countdown and every in-range probe cell are zero.
 */
#include "render/water_ripple.h"

#include <cmath>
#include <cstring>

#include "render/dirty_rects.h"
#include "render/stage_view.h"
#include "runtime/heap.h"

namespace {

// Grids beyond this many cells per axis are refused like a failed allocation: no canvas of this
// system comes near, and the cell indices stay well inside 32 bits.
constexpr int64_t kMaxGridSide = int64_t{1} << 15;

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Clamps into INT32_MIN + 1 .. INT32_MAX, so the result is never INT32_MIN.
int32_t to_coord(int64_t v) { return static_cast<int32_t>(clamp64(v, INT32_MIN + 1, INT32_MAX)); }

// Heights wrap to 16 bits when stored, as the cells are 16-bit.
int16_t to_cell(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

// Computed in 64 bits so extreme int32 edges cannot overflow; an inverted rectangle (xmin 10, xmax
// 4) counts as width 0.
int64_t rect_width(const BoundsRect& r) {
    const int64_t w = static_cast<int64_t>(r.xmax) - r.xmin;
    return w > 0 ? w : 0;
}
int64_t rect_height(const BoundsRect& r) {
    const int64_t h = static_cast<int64_t>(r.ymax) - r.ymin;
    return h > 0 ? h : 0;
}

// One cell covers at most 4 x 4 pixels, whatever script stored.
uint8_t effective_shift(const RippleEffect* e) { return e->heightmap_shift > 2 ? 2 : e->heightmap_shift; }

// Margins in cells. Without reflection the grid reaches beyond the area by the extra cells plus
// the ring that is never written; extra cells below 0 (script stores them unclamped) count as 0.
void grid_margins(const RippleEffect* e, int64_t* mx, int64_t* my) {
    // With reflection only the one boundary ring surrounds the area; for example extra cells 20
    // without reflection gives margins of 21.
    if (e->reflection != 0) {
        *mx = 1;
        *my = 1;
        return;
    }
    *mx = (e->extra_cells_x > 0 ? e->extra_cells_x : 0) + int64_t{1};
    *my = (e->extra_cells_y > 0 ? e->extra_cells_y : 0) + int64_t{1};
}

// The pixels the grid covers: the source area, or the script's height-map bounds on the canvas.
BoundsRect grid_area(const RippleEffect* e) {
    // An xmax or ymax of 0 in the script bounds means the grid covers the whole source area.
    const BoundsRect& b = e->heightmap_bounds;
    if (b.xmax == 0 || b.ymax == 0) return e->source_area;
    BoundsRect t;
    // The view matrix yields canvas sub-pixels; shifting by quality turns them into pixels, for
    // example 400 >> 2 = 100.
    rect_transform(e->view_matrix, b, &t);
    const uint8_t q = e->quality;
    t = BoundsRect{t.xmin >> q, t.ymin >> q, t.xmax >> q, t.ymax >> q};
    // Each case that leaves no usable rectangle falls back to the source area.
    if (t.xmin > t.xmax || t.ymin > t.ymax) return e->source_area;
    if (rect_is_empty(e->source_area)) return t;
    BoundsRect c;
    rect_intersect(t, e->source_area, &c);
    if (rect_is_empty(c) || c.xmin > c.xmax || c.ymin > c.ymax) return e->source_area;
    return c;
}

// Every path that reads or writes the maps checks this first, since a failed rebuild can leave no
// block.
bool has_grid(const RippleEffect* e) {
    return e->heightmap_block != nullptr && e->grid_width > 0 && e->grid_height > 0;
}

// previous and current point into heightmap_block, so they are cleared together with it.
void free_buffers(RippleEffect* e) {
    heap_free_block(e->snapshot);
    heap_free_block(e->heightmap_block);
    e->snapshot = nullptr;
    e->snapshot_size = 0;
    e->heightmap_block = nullptr;
    e->previous = nullptr;
    e->current = nullptr;
    e->grid_width = 0;
    e->grid_height = 0;
}

// Cell (row, column) of a map; cells outside the grid read as calm water. The changed area may
// reach past the grid when script bounds make the grid smaller than the source area.
inline int32_t cell_at(const int16_t* map, int32_t w, int32_t h, int64_t row, int64_t col) {
    // Bounds are checked on 64-bit indices before the flat index is formed.
    if (row < 0 || row >= h || col < 0 || col >= w) return 0;
    return map[row * w + col];
}

// Subtracts `loss` from the cell at relative cell position (rx, ry) when that cell lies in the
// grid interior; 1 when it was written.
int drop_cell(RippleEffect* e, int64_t rx, int64_t ry, int64_t loss) {
    // A relative position below 1, or a grid index past W - 2 or H - 2, is refused, so the outer
    // ring of the grid is never written. The subtraction wraps to 16 bits through to_cell.
    if (rx < 1 || ry < 1) return 0;
    const int64_t gx = e->margin_x + rx;
    const int64_t gy = e->margin_y + ry;
    if (gx > e->grid_width - 2 || gy > e->grid_height - 2) return 0;
    int16_t& c = e->current[gy * e->grid_width + gx];
    c = to_cell(static_cast<int64_t>(c) - loss);
    return 1;
}

// The range of offsets i in [lo, hi) for which base + i is a writable relative cell position.
void clip_offsets(int64_t base, int64_t margin, int32_t grid_side, int64_t* lo, int64_t* hi) {
    // Example: base 5, margin 21, side 100 gives first -4 and last 72; offset 72 lands on grid
    // column 21 + 5 + 72 = 98 = W - 2. hi is exclusive, hence last + 1.
    const int64_t first = 1 - base;
    const int64_t last = grid_side - 2 - margin - base;  // inclusive
    if (*lo < first) *lo = first;
    if (*hi > last + 1) *hi = last + 1;
}

// Loss of a circular drop's cell: amplitude scaled by sqrt(q) / radius in 16.16, then >> 7.
int64_t circle_loss(int64_t amplitude, int64_t q, int32_t radius) {
    int64_t f;
    // Below 0x8000, q << 16 stays under 2^31, so the fixed-point operands keep their value.
    if (q < 0x8000 && radius < 0x8000) {
        const Fixed16 root = fixed16_sqrt(static_cast<Fixed16>(q << 16));
        f = root == 0 ? 0 : fixed16_div(root, static_cast<Fixed16>(radius) << 16);
    } else {
        // Larger drops would overflow the 16.16 operands; the same ratio in double precision.
        f = static_cast<int64_t>(std::sqrt(static_cast<double>(q)) * 65536.0 / static_cast<double>(radius));
    }
    // Example for the double branch: q 65536 and radius 256 give f = 256 * 65536 / 256 = 65536
    // (1.0); amplitude 10 then loses (10 * 65536) >> 7 = 5120.
    return (amplitude * f) >> 7;
}

// Each edge is clamped into the source area separately. An empty source area leaves changed_area
// as it was.
void set_changed_box(RippleEffect* e, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    const BoundsRect& s = e->source_area;
    if (rect_is_empty(s)) return;
    x0 = clamp64(x0, s.xmin, s.xmax);
    x1 = clamp64(x1, s.xmin, s.xmax);
    y0 = clamp64(y0, s.ymin, s.ymax);
    y1 = clamp64(y1, s.ymin, s.ymax);
    e->changed_area = BoundsRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                                 static_cast<int32_t>(y1)};
}

// Rows row_first .. H - 1 - row_last_from_end and the matching columns are written by one step.
// grow_x and grow_y are the pixels the changed area widens per step in one-ripple mode.
struct KernelSpec {
    int32_t row_first, row_last_from_end;  // rows row_first .. H - 1 - row_last_from_end
    int32_t col_first, col_last_from_end;
    int32_t grow_x, grow_y;
};

// One kernel evaluation at flat index k of `r` (the map being read); p is the same cell of the map
// being overwritten. stride is W for vertical neighbours.
template <int Shape, int Level, bool Smooth>
inline int32_t kernel(const int16_t* r, int32_t k, int32_t w, int32_t p) {
    // The n-th neighbour north, south, west and east of flat index k in the map being read.
    auto N = [&](int32_t n) { return static_cast<int32_t>(r[k - n * w]); };
    auto S = [&](int32_t n) { return static_cast<int32_t>(r[k + n * w]); };
    auto L = [&](int32_t n) { return static_cast<int32_t>(r[k - n]); };
    auto R = [&](int32_t n) { return static_cast<int32_t>(r[k + n]); };
    // Example: with all four neighbours 100 and p 40, the wave case gives 200 - 40 = 160 and the
    // smoothing case gives 100.
    if constexpr (Shape == RIPPLE_SHAPE_REGULAR && Level == 1) {
        const int32_t s = N(1) + S(1) + L(1) + R(1);
        return Smooth ? s >> 2 : (s >> 1) - p;
    } else if constexpr (Shape == RIPPLE_SHAPE_REGULAR) {
        const int32_t s = N(1) + S(1) + L(1) + R(1) + r[k - w - 1] + r[k - w + 1] + r[k + w - 1] + r[k + w + 1];
        return Smooth ? s >> 4 : (s >> 2) - p;
    } else if constexpr (Shape == RIPPLE_SHAPE_HORIZONTAL && Level == 1) {
        // The two horizontal neighbours on each side are weighted a quarter and the vertical pair
        // a half; the wave case then subtracts p.
        const int32_t a = L(1) + L(2) + R(1) + R(2), b = N(1) + S(1);
        return Smooth ? (a >> 4) + (b >> 2) : (a >> 2) + (b >> 1) - p;
    } else if constexpr (Shape == RIPPLE_SHAPE_HORIZONTAL && Level == 2) {
        const int32_t s = L(1) + L(2) + L(3) + R(1) + R(2) + R(3) + N(1) + S(1);
        return Smooth ? s >> 4 : (s >> 2) - p;
    } else if constexpr (Shape == RIPPLE_SHAPE_HORIZONTAL) {
        const int32_t a = L(1) + L(2) + L(3) + L(4) + R(1) + R(2) + R(3) + R(4), b = N(1) + S(1);
        return Smooth ? (a >> 4) + (b >> 2) : (a >> 2) + (b >> 1) - p;
    } else if constexpr (Level == 1) {
        const int32_t a = N(1) + N(2) + S(1) + S(2), b = L(1) + R(1);
        return Smooth ? (a >> 4) + (b >> 2) : (a >> 2) + (b >> 1) - p;
    } else if constexpr (Level == 2) {
        const int32_t s = N(1) + N(2) + N(3) + S(1) + S(2) + S(3) + L(1) + R(1);
        return Smooth ? s >> 4 : (s >> 2) - p;
    } else {
        const int32_t a = N(1) + N(2) + N(3) + N(4) + S(1) + S(2) + S(3) + S(4), b = L(1) + R(1);
        return Smooth ? (a >> 4) + (b >> 2) : (a >> 2) + (b >> 1) - p;
    }
}

template <int Shape, int Level, bool Smooth>
void run_kernel(const int16_t* read, int16_t* write, int32_t w, int32_t h, const KernelSpec& ks, int d) {
    // write holds the map from two steps back, so write[k] is the p the wave formula subtracts
    // before the cell is overwritten.
    for (int32_t y = ks.row_first; y <= h - 1 - ks.row_last_from_end; ++y) {
        const int32_t row = y * w;
        for (int32_t x = ks.col_first; x <= w - 1 - ks.col_last_from_end; ++x) {
            const int32_t k = row + x;
            int32_t v = kernel<Shape, Level, Smooth>(read, k, w, write[k]);
            // Damping: with d 6, 640 becomes 640 - 10 = 630 and -640 becomes -630.
            v -= v >> d;
            write[k] = to_cell(v);
        }
    }
}

template <bool Smooth>
void step_kernel(uint8_t shape, int32_t level, const int16_t* read, int16_t* write, int32_t w, int32_t h,
                 const KernelSpec& ks, int d) {
    // The shape and level are dispatched once per step, so each cell runs a kernel fixed at
    // compile time. Directional levels above 2 use the widest kernel; the regular shape has one
    // kernel for level 1 and one for all higher levels.
    if (shape == RIPPLE_SHAPE_HORIZONTAL) {
        if (level <= 1)
            run_kernel<RIPPLE_SHAPE_HORIZONTAL, 1, Smooth>(read, write, w, h, ks, d);
        else if (level == 2)
            run_kernel<RIPPLE_SHAPE_HORIZONTAL, 2, Smooth>(read, write, w, h, ks, d);
        else
            run_kernel<RIPPLE_SHAPE_HORIZONTAL, 3, Smooth>(read, write, w, h, ks, d);
    } else if (shape == RIPPLE_SHAPE_VERTICAL) {
        if (level <= 1)
            run_kernel<RIPPLE_SHAPE_VERTICAL, 1, Smooth>(read, write, w, h, ks, d);
        else if (level == 2)
            run_kernel<RIPPLE_SHAPE_VERTICAL, 2, Smooth>(read, write, w, h, ks, d);
        else
            run_kernel<RIPPLE_SHAPE_VERTICAL, 3, Smooth>(read, write, w, h, ks, d);
    } else {
        if (level <= 1)
            run_kernel<RIPPLE_SHAPE_REGULAR, 1, Smooth>(read, write, w, h, ks, d);
        else
            run_kernel<RIPPLE_SHAPE_REGULAR, 2, Smooth>(read, write, w, h, ks, d);
    }
}

KernelSpec kernel_spec(uint8_t shape, int32_t level) {
    // reach is the farthest neighbour the directional kernels read, 2, 3 or 4 cells, for levels 1,
    // 2 and 3 or more. Along that axis the written cells stop reach cells short of the trailing
    // edge.
    const int32_t reach = level <= 1 ? 2 : (level == 2 ? 3 : 4);
    if (shape == RIPPLE_SHAPE_HORIZONTAL) return KernelSpec{1, 1, 1, reach, reach, 1};
    if (shape == RIPPLE_SHAPE_VERTICAL) return KernelSpec{reach, reach, 1, 1, 1, reach};
    return KernelSpec{1, 1, 1, 1, 1, 1};
}

// The stride check is done in 64 bits; a stride smaller than one row of pixels refuses the canvas.
bool canvas_usable(const CanvasDescriptor* c, int32_t bpp) {
    return c != nullptr && c->pixels != nullptr && c->width > 0 && c->height > 0 &&
           static_cast<int64_t>(c->stride) >= static_cast<int64_t>(c->width) * bpp;
}

// Makes the snapshot hold the whole canvas. False when it cannot (the canvas stays as it is).
bool take_snapshot(RippleEffect* e, const CanvasDescriptor* c, EngineHeap* heap) {
    // snapshot_size is 32-bit, so a canvas over UINT32_MAX bytes is refused.
    const uint64_t need = static_cast<uint64_t>(c->stride) * static_cast<uint64_t>(c->height);
    if (need > UINT32_MAX) return false;
    // An existing block at least as large as needed is reused.
    if (e->snapshot == nullptr || e->snapshot_size < need) {
        if (heap == nullptr) return false;
        void* block = heap_alloc(heap, static_cast<size_t>(need));
        if (block == nullptr) return false;
        // The old snapshot is freed only after the new block exists, so a failed allocation keeps
        // it.
        heap_free_block(e->snapshot);
        e->snapshot = block;
        e->snapshot_size = static_cast<uint32_t>(need);
    }
    std::memcpy(e->snapshot, c->pixels, static_cast<size_t>(need));
    return true;
}

void refract(RippleEffect* e, const CanvasDescriptor* c, EngineHeap* heap, int32_t bpp) {
    if (!canvas_usable(c, bpp)) return;
    // The snapshot comes first: displaced reads use it, so pixels already rewritten in this pass
    // are never read back.
    if (!take_snapshot(e, c, heap)) return;
    ripple_setup_grid(e, c, heap);
    if (!has_grid(e) || rect_is_empty(e->changed_area)) return;
    // The changed area, kept on the canvas: positions from script or a zoomed stage may reach past it.
    const int32_t x0 = static_cast<int32_t>(clamp64(e->changed_area.xmin, 0, c->width));
    const int32_t x1 = static_cast<int32_t>(clamp64(e->changed_area.xmax, 0, c->width));
    const int32_t y0 = static_cast<int32_t>(clamp64(e->changed_area.ymin, 0, c->height));
    const int32_t y1 = static_cast<int32_t>(clamp64(e->changed_area.ymax, 0, c->height));
    // Empty once clamped to the canvas.
    if (x0 >= x1 || y0 >= y1) return;
    const int16_t* m = e->current;
    const int32_t w = e->grid_width, h = e->grid_height;
    const int32_t shift = e->grid_shift;
    const int64_t ax = e->area.xmin, ay = e->area.ymin;
    const uint8_t* src = static_cast<const uint8_t*>(e->snapshot);
    uint8_t* dst = static_cast<uint8_t*>(c->pixels);
    const int64_t stride = c->stride;
    for (int32_t y = y0; y < y1; ++y) {
        // 1 .. 0 is an empty span, so no pixel is skipped when the mask has none on this row.
        // Pixels inside the span keep what was drawn.
        int64_t span0 = 1, span1 = 0;
        if (ripple_mask_span(&e->mask, y, &span0, &span1) == 0) {
            span0 = 1;
            span1 = 0;
        }
        // Example: margin 21, shift 1 and a pixel row 10 below the area's top give cell row 21 + 5
        // = 26.
        const int64_t row = e->margin_y + ((y - ay) >> shift);
        uint8_t* out = dst + y * stride;
        for (int32_t x = x0; x < x1; ++x) {
            if (x >= span0 && x <= span1) continue;
            const int64_t cx = x - ax;
            // With a shift above 0, gl or gr can fall in the same cell as g, giving a slope of 0
            // on that side.
            const int64_t gl = e->margin_x + ((cx - 1) >> shift);
            const int64_t g = e->margin_x + (cx >> shift);
            const int64_t gr = e->margin_x + ((cx + 1) >> shift);
            // Example: left cell 320, right cell 0 gives 320 >> 5 = 10, so the pixel is fetched
            // from 10 pixels to the right.
            int32_t sx = x + ((cell_at(m, w, h, row, gl) - cell_at(m, w, h, row, gr)) >> RIPPLE_SLOPE_SHIFT);
            int32_t sy = y + ((cell_at(m, w, h, row - 1, g) - cell_at(m, w, h, row + 1, g)) >> RIPPLE_SLOPE_SHIFT);
            // The fetch position is clamped into the changed area, so every read stays inside the
            // canvas rows and columns already checked.
            sx = sx < x0 ? x0 : (sx > x1 - 1 ? x1 - 1 : sx);
            sy = sy < y0 ? y0 : (sy > y1 - 1 ? y1 - 1 : sy);
            const uint8_t* in = src + sy * stride + static_cast<int64_t>(sx) * bpp;
            if (bpp == 2) {
                std::memcpy(out + static_cast<int64_t>(x) * 2, in, 2);
            } else {
                std::memcpy(out + static_cast<int64_t>(x) * 4, in, 4);
            }
        }
    }
}

}  // namespace

void ripple_effect_reset(RippleEffect* effect) {
    // The zeroing leaves every pointer null and every size 0; the lines after it set the fields
    // whose starting value is not 0.
    std::memset(effect, 0, sizeof *effect);
    effect->changed_area = kRectEmpty;
    effect->source_area = kRectEmpty;
    effect->previous_area = kRectEmpty;
    effect->area = kRectEmpty;
    effect->damping = RIPPLE_DEFAULT_DAMPING;
    effect->mask.shape = RIPPLE_MASK_RECT;
    effect->shape_level = 1;
    effect->reflection = 1;
    effect->extra_cells_x = RIPPLE_DEFAULT_EXTRA_CELLS;
    effect->extra_cells_y = RIPPLE_DEFAULT_EXTRA_CELLS;
    effect->speed = 1;
    effect->view_matrix = kMatrixIdentity;
}

void ripple_set_view(RippleEffect* effect, const BoundsRect& source_area, const AffineMatrix& view_matrix,
                     uint8_t quality) {
    // geometry_changed is only raised here; ripple_setup_grid clears it after a rebuild succeeds.
    const bool same = std::memcmp(&effect->source_area, &source_area, sizeof source_area) == 0 &&
                      matrix_equal(effect->view_matrix, view_matrix) && effect->quality == quality;
    effect->source_area = source_area;
    effect->view_matrix = view_matrix;
    effect->quality = quality > 2 ? 2 : quality;
    if (!same) effect->geometry_changed = 1;
}

void ripple_resample(const int16_t* old_map, int32_t old_width, int32_t old_height, int16_t* new_map, int32_t new_width,
                     int32_t new_height) {
    // Maps without an interior are left untouched. Only rows and columns 1 .. new - 2 are written;
    // the border keeps its zeroes.
    if (new_height < 3 || new_width < 3 || old_width < 1 || old_height < 1) return;
    // Bresenham-style walk over the old rows and columns; an exact multiple steps q - 1 and lets
    // the error term add the last row.
    int32_t qy = old_height / new_height, ry = old_height % new_height;
    // Example: old height 10, new height 5 gives qy 2 and ry 0, which become qy 1 and ry 5. The
    // walk then takes old rows 1, 3 and 5 for new rows 1, 2 and 3.
    if (ry == 0) {
        qy -= 1;
        ry = new_height;
    }
    int32_t qx = old_width / new_width, rx = old_width % new_width;
    if (rx == 0) {
        qx -= 1;
        rx = new_width;
    }
    int64_t old_row = 1;
    int64_t ey = static_cast<int64_t>(ry) - new_height;
    for (int32_t y = 1; y <= new_height - 2; ++y) {
        // A walk past the last old row reuses that row.
        const int64_t sy = old_row < old_height ? old_row : old_height - 1;
        int64_t old_col = 1;
        int64_t ex = static_cast<int64_t>(rx) - new_width;
        for (int32_t x = 1; x <= new_width - 2; ++x) {
            const int64_t sx = old_col < old_width ? old_col : old_width - 1;
            new_map[static_cast<int64_t>(y) * new_width + x] = old_map[sy * old_width + sx];
            old_col += qx;
            ex += rx;
            if (ex > 0) {
                ex -= new_width;
                old_col += 1;
            }
        }
        old_row += qy;
        ey += ry;
        if (ey > 0) {
            ey -= new_height;
            old_row += 1;
        }
    }
}

void ripple_setup_grid(RippleEffect* effect, const CanvasDescriptor* canvas, EngineHeap* heap) {
    (void)canvas;
    // canvas is unused. Without a pending change or a heap nothing happens.
    if (effect->geometry_changed == 0 || heap == nullptr) return;
    const BoundsRect area = grid_area(effect);
    const uint8_t shift = effective_shift(effect);
    int64_t mx, my;
    grid_margins(effect, &mx, &my);
    // Example: a 200 x 100 pixel area, shift 1 and margins 21 give a grid of 142 x 92 cells.
    const int64_t w = (rect_width(area) >> shift) + 2 * mx;
    const int64_t h = (rect_height(area) >> shift) + 2 * my;
    // An oversize grid returns with the flag still set, so the rebuild is tried again on every
    // later call.
    if (w > kMaxGridSide || h > kMaxGridSide) return;
    const uint64_t cells = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // One zeroed block holds both maps back to back, cells int16 values each.
    void* block = heap_alloc_zeroed(heap, static_cast<size_t>(cells * 2 * sizeof(int16_t)));
    if (block == nullptr) return;
    int16_t* prev = static_cast<int16_t*>(block);
    int16_t* cur = prev + cells;
    // The old heights are carried over into the interiors before the old block is freed.
    if (has_grid(effect)) {
        ripple_resample(effect->previous, effect->grid_width, effect->grid_height, prev, static_cast<int32_t>(w),
                        static_cast<int32_t>(h));
        ripple_resample(effect->current, effect->grid_width, effect->grid_height, cur, static_cast<int32_t>(w),
                        static_cast<int32_t>(h));
    }
    heap_free_block(effect->heightmap_block);
    effect->heightmap_block = block;
    effect->previous = prev;
    effect->current = cur;
    effect->grid_width = static_cast<int32_t>(w);
    effect->grid_height = static_cast<int32_t>(h);
    effect->margin_x = static_cast<int32_t>(mx);
    effect->margin_y = static_cast<int32_t>(my);
    effect->previous_area = effect->area;
    effect->area = area;
    effect->grid_shift = shift;
    effect->applied_bounds = effect->heightmap_bounds;
    effect->geometry_changed = 0;
}

void ripple_init(RippleEffect* effect, const CanvasDescriptor* canvas, EngineHeap* heap) {
    // Runs only while the effect is inactive; the forced rebuild gives the probes a grid to point
    // into.
    if (effect->active != 0) return;
    effect->geometry_changed = 1;
    ripple_setup_grid(effect, canvas, heap);
    // If the rebuild failed these are the old sizes or 0, and the probes are placed against them.
    const int32_t w = effect->grid_width;
    const int32_t r = effect->grid_height >> 1;
    const int32_t base = r * w;
    // Probes 0 and 1 sit at the start of the middle row, 2 and 3 a quarter along it, 4 and 5 at
    // the start of the next row.
    effect->probes[0] = base;
    effect->probes[1] = base + 1;
    effect->probes[2] = base + (w >> 2);
    effect->probes[3] = base + (w >> 2) + 1;
    effect->probes[4] = base + w;
    effect->probes[5] = base + w + 1;
    for (int32_t i = 6; i < RIPPLE_PROBE_COUNT; ++i) effect->probes[i] = 0;
    // The effect becomes active even when the grid or snapshot allocation failed.
    effect->active = 1;
    heap_free_block(effect->snapshot);
    effect->snapshot = nullptr;
    effect->snapshot_size = 0;
    // The snapshot is allocated up front; take_snapshot reuses it when it is large enough.
    if (canvas != nullptr && heap != nullptr && canvas->stride > 0 && canvas->height > 0) {
        const uint64_t need = static_cast<uint64_t>(canvas->stride) * static_cast<uint64_t>(canvas->height);
        if (need <= UINT32_MAX) {
            effect->snapshot = heap_alloc(heap, static_cast<size_t>(need));
            if (effect->snapshot != nullptr) effect->snapshot_size = static_cast<uint32_t>(need);
        }
    }
}

void ripple_disturb(RippleEffect* effect, int32_t x, int32_t y, const RippleDrop* drop, const CanvasDescriptor* canvas,
                    EngineHeap* heap) {
    if (drop == nullptr) return;
    // Outside one-ripple mode the whole source area is redrawn after every disturbance.
    if (effect->one_ripple == 0) effect->changed_area = effect->source_area;
    ripple_setup_grid(effect, canvas, heap);
    if (!has_grid(effect)) return;
    const int64_t dx = static_cast<int64_t>(x) - effect->area.xmin;
    const int64_t dy = static_cast<int64_t>(y) - effect->area.ymin;
    // A point exactly on the area's right or bottom edge is still accepted.
    if (dx < 0 || dy < 0 || dx > rect_width(effect->area) || dy > rect_height(effect->area)) return;
    const int32_t shift = effect->grid_shift;
    // The axis the wave does not travel along gets half the extent: v halves the x extent for the
    // vertical shape, g the y extent for the horizontal one.
    const int32_t v = effect->shape == RIPPLE_SHAPE_VERTICAL ? 1 : 0;
    const int32_t g = effect->shape == RIPPLE_SHAPE_HORIZONTAL ? 1 : 0;
    const int64_t cx = dx >> shift;
    const int64_t cy = dy >> shift;
    const int64_t amplitude = drop->amplitude;
    int changed = 0;
    if (drop->shape == RIPPLE_DROP_RECT) {
        if (effect->one_ripple != 0) {
            set_changed_box(effect, int64_t{x} - drop->width, int64_t{y} - drop->height, int64_t{x} + drop->width,
                            int64_t{y} + drop->height);
        }
        // Example: width 40 and shift 1 with the regular shape give hw 40 >> 2 = 10, so offsets
        // -10 .. 9 before clipping.
        int64_t hw = drop->width >> (shift + 1 + v);
        int64_t hh = drop->height >> (shift + 1 + g);
        int64_t i0 = -hw, i1 = hw, j0 = -hh, j1 = hh;
        clip_offsets(cx, effect->margin_x, effect->grid_width, &i0, &i1);
        clip_offsets(cy, effect->margin_y, effect->grid_height, &j0, &j1);
        const int64_t loss = amplitude * 100;
        for (int64_t j = j0; j < j1; ++j) {
            for (int64_t i = i0; i < i1; ++i) changed |= drop_cell(effect, cx + i, cy + j, loss);
        }
    } else {
        if (effect->one_ripple != 0) {
            set_changed_box(effect, int64_t{x} - drop->radius, int64_t{y} - drop->radius, int64_t{x} + drop->radius,
                            int64_t{y} + drop->radius);
        }
        // Example: radius 16 and shift 1 give rx = ry = 8, and q = 64 - i² - j² is positive only
        // inside that circle.
        const int64_t rx = drop->radius >> (shift + v);
        const int64_t ry = drop->radius >> (shift + g);
        int64_t i0 = -rx, i1 = rx, j0 = -ry, j1 = ry;
        clip_offsets(cx, effect->margin_x, effect->grid_width, &i0, &i1);
        clip_offsets(cy, effect->margin_y, effect->grid_height, &j0, &j1);
        for (int64_t j = j0; j < j1; ++j) {
            for (int64_t i = i0; i < i1; ++i) {
                const int64_t q = rx * ry - i * i - j * j;
                if (q <= 0) continue;
                changed |= drop_cell(effect, cx + i, cy + j, circle_loss(amplitude, q, drop->radius));
            }
        }
    }
    const int32_t w = effect->grid_width, h = effect->grid_height;
    const int64_t d_row = effect->margin_y + cy;
    const int64_t d_col = effect->margin_x + cx;
    const int64_t d = d_row * w + d_col;
    // Probes 8 and 9 go to a corner on the opposite side. Example: W 142, H 92, disturbance at row
    // 40 and column 30 gives corner row 91 and column 140.
    const int64_t corner_row = d_row <= (h >> 1) ? h - 1 : 0;
    const int64_t corner_col = d_col <= (w >> 1) ? w - 2 : 0;
    effect->probes[6] = static_cast<int32_t>(d);
    effect->probes[7] = static_cast<int32_t>(d + 1);
    effect->probes[8] = static_cast<int32_t>(corner_row * w + corner_col);
    effect->probes[9] = static_cast<int32_t>(corner_row * w + corner_col + 1);
    // The probes above are replaced even when nothing was written; the countdown restarts only
    // when a cell was written.
    if (changed != 0) effect->countdown = w >> 1;
}

void ripple_step(RippleEffect* effect, const CanvasDescriptor* canvas, EngineHeap* heap) {
    ripple_setup_grid(effect, canvas, heap);
    if (!has_grid(effect)) return;
    // Speed 0 still runs one step, with the smoothing kernel.
    const uint8_t speed = effect->speed > 3 ? 3 : effect->speed;
    const int32_t runs = speed == 0 ? 1 : speed;
    const int32_t level = effect->shape_level < 1 ? 1 : effect->shape_level;
    // Shape values above the horizontal one fall back to the regular shape; damping is capped at
    // 15.
    const uint8_t shape = effect->shape <= RIPPLE_SHAPE_HORIZONTAL ? effect->shape : RIPPLE_SHAPE_REGULAR;
    const KernelSpec ks = kernel_spec(shape, level);
    const int d = effect->damping > 15 ? 15 : effect->damping;
    for (int32_t n = 0; n < runs; ++n) {
        // After the swap, previous is the latest state being read and current is the older map
        // being overwritten.
        int16_t* read = effect->current;
        int16_t* write = effect->previous;
        effect->previous = read;
        effect->current = write;
        if (speed == 0) {
            step_kernel<true>(shape, level, read, write, effect->grid_width, effect->grid_height, ks, d);
        } else {
            step_kernel<false>(shape, level, read, write, effect->grid_width, effect->grid_height, ks, d);
        }
        // The changed area widens by the kernel's reach on each run, one-ripple mode only.
        rect_grow_within(effect, ks.grow_x, ks.grow_y);
        if (effect->countdown > 0) effect->countdown -= 1;
    }
}

int ripple_calm_test(RippleEffect* effect) {
    // While the countdown runs the effect stays on, whatever the heights.
    if (effect->countdown > 0) return 1;
    if (has_grid(effect)) {
        const int64_t cells = static_cast<int64_t>(effect->grid_width) * effect->grid_height;
        for (int32_t i = 0; i < RIPPLE_PROBE_COUNT; ++i) {
            const int32_t p = effect->probes[i];
            // Probes are set against the grid of their time; after a rebuild they may lie outside.
            if (p < 0 || p >= cells) continue;
            if (effect->current[p] != 0) return 1;
        }
    }
    // Also reached when there is no grid, so a failed rebuild ends the effect once the countdown
    // is out.
    ripple_stop(effect);
    return 0;
}

void ripple_apply_rgb565(RippleEffect* effect, const CanvasDescriptor* canvas, EngineHeap* heap) {
    // The calm test runs even when the canvas is null or of another format.
    if (canvas != nullptr && canvas->format == CANVAS_FORMAT_RGB565) refract(effect, canvas, heap, 2);
    ripple_calm_test(effect);
}

void ripple_apply_32(RippleEffect* effect, const CanvasDescriptor* canvas, EngineHeap* heap) {
    if (canvas != nullptr && canvas->format == CANVAS_FORMAT_ARGB32) refract(effect, canvas, heap, 4);
    ripple_calm_test(effect);
}

void ripple_render(RippleEffect* effect, const CanvasDescriptor* canvas, EngineHeap* heap) {
    // An inactive effect gets no calm test either.
    if (effect->active == 0) return;
    if (canvas != nullptr && canvas->format == CANVAS_FORMAT_RGB565) {
        ripple_apply_rgb565(effect, canvas, heap);
        return;
    }
    // Only the device's 16-bit canvas is refracted; other canvases still let the water calm down.
    ripple_calm_test(effect);
}

void ripple_stop(RippleEffect* effect) {
    // Settings such as damping, shape and mask are kept for a later ripple_init.
    free_buffers(effect);
    effect->active = 0;
    effect->countdown = 0;
}

void rect_grow_within(RippleEffect* effect, int32_t dx, int32_t dy) {
    if (effect->one_ripple == 0 || rect_is_empty(effect->changed_area)) return;
    const BoundsRect& c = effect->changed_area;
    // Example: changed area (10, 10, 20, 20) grown by 2 and 1 becomes (8, 9, 22, 21), then is
    // clamped to the source area.
    set_changed_box(effect, int64_t{c.xmin} - dx, int64_t{c.ymin} - dy, int64_t{c.xmax} + dx, int64_t{c.ymax} + dy);
}

void ripple_mark_dirty(const RippleEffect* effect, RenderView* view) {
    if (effect->active == 0) return;
    if (effect->one_ripple != 0) {
        const BoundsRect& c = effect->changed_area;
        if (rect_is_empty(c)) return;
        // changed_area is in pixels; multiplying by 2^quality gives the view's sub-pixels, for
        // example 10 at quality 2 becomes 40.
        const uint8_t q = view->quality;
        const BoundsRect sub{
            to_coord(int64_t{c.xmin} * (int64_t{1} << q)), to_coord(int64_t{c.ymin} * (int64_t{1} << q)),
            to_coord(int64_t{c.xmax} * (int64_t{1} << q)), to_coord(int64_t{c.ymax} * (int64_t{1} << q))};
        dirty_add(view, sub);
        return;
    }
    // Outside one-ripple mode the dirty list is replaced by the single visible rectangle, with its
    // area capped at UINT32_MAX.
    view->dirty[0] = view->visible_area;
    view->dirty_area[0] = static_cast<uint32_t>(
        dirty_rect_area(view->visible_area) > UINT32_MAX ? UINT32_MAX : dirty_rect_area(view->visible_area));
    view->dirty_count = 1;
    view->changed = 1;
}

int ripple_mask_span(const RippleMask* mask, int32_t y, int64_t* x0, int64_t* x1) {
    if (mask->enabled == 0) return 0;
    // x and y are the top-left corner of the mask's bounding box.
    const int64_t my = mask->y, mx = mask->x, r = mask->radius, w = mask->width, h = mask->height;
    const int64_t yy = y;
    auto half_chord = [r](int64_t t) {
        const double v =
            static_cast<double>(r) * static_cast<double>(r) - static_cast<double>(t) * static_cast<double>(t);
        return v > 0 ? static_cast<int64_t>(std::sqrt(v)) : int64_t{0};
    };
    switch (mask->shape) {
        case RIPPLE_MASK_CIRCLE: {
            // t is the row's vertical distance from the circle's centre. Example: r 10 and a row 4
            // below the top give t 6 and a half chord of 8, so the span is mx + 2 .. mx + 18.
            if (yy < my || yy > my + 2 * r) return 0;
            const int64_t half = half_chord(r - (yy - my));
            *x0 = mx + r - half;
            *x1 = mx + r + half;
            return 1;
        }
        case RIPPLE_MASK_ROUND_RECT: {
            if (yy < my || yy > my + h) return 0;
            // The top and bottom r rows are narrowed by the corner arcs; the rows between span the
            // full width.
            if (yy <= my + r || yy > my + h - r) {
                const int64_t t = yy <= my + r ? r - (yy - my) : r - (my + h - yy);
                const int64_t half = half_chord(t);
                *x0 = mx + r - half;
                *x1 = mx + w - r + half;
            } else {
                *x0 = mx;
                *x1 = mx + w;
            }
            return 1;
        }
        case RIPPLE_MASK_RECT:
            // The row range is inclusive of my + h.
            if (yy < my || yy > my + h) return 0;
            *x0 = mx;
            *x1 = mx + w;
            return 1;
        default:
            return 0;
    }
}
