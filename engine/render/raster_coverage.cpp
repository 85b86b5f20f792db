// Anti-aliased rows: the coverage cells of one pixel row, formed from the runs each sub-row
// recorded while its edges were scanned (the recording is the scan's, in rasterizer.cpp), and
// their resolution into pixels once the row is complete.
#include <cstdint>

#include "render/raster_guard.h"
#include "render/rasterizer.h"

namespace {

constexpr int32_t kSpanPiece = 256;
constexpr int32_t kNoPixel = -32000;

struct ColorSum {
    uint32_t r, g, b, a;
};

// The run's stack composited at pixel px: the bottom paint's colour with each higher one over it
// (a run without transparency holds its one opaque paint).
Color16 run_color(Rasterizer* r, CoverageRun* run, int32_t px) {
    if (run->color_px == px || run->color_px == RASTER_RUN_ANY_PIXEL) return run->color;
    const uint32_t key = (static_cast<uint32_t>(px) & 0xFFFFu) | (static_cast<uint32_t>(r->pixel_row) << 16);
    RasterPaint* const* stack = run->stack;
    const int32_t bottom = run->depth - 1;
    Color16 c{0, 0, 0, 0};
    for (int32_t i = bottom; i >= 0; --i) {
        RasterPaint* p = stack[i];
        if (p->pixel != nullptr && p->position_key != key) {
            p->pixel(p, px, r->pixel_row);
            p->position_key = key;
        }
        c = (i == bottom) ? p->color : color16_over(p->color, c);
    }
    run->color = c;
    run->color_px = run->non_solid != 0 ? px : RASTER_RUN_ANY_PIXEL;
    return c;
}

// The cell's colour at pixel px summed over its recorded sub-rows. Inlined into its callers: it
// is called for nearly every cell, and mostly finds its runs' colours formed.
inline __attribute__((always_inline)) ColorSum cell_color(Rasterizer* r, const CoverageCell* cell, int32_t px) {
    ColorSum s{0, 0, 0, 0};
    const int32_t rows = cell->rows_equal != 0 ? 1 : cell->rows;
    Color16 c{0, 0, 0, 0};
    for (int32_t k = 0; k < rows; ++k) {
        // Sub-rows that share a stored stack share its colour.
        const CoverageRun* run = cell->run[k];
        if (k == 0 || run->stack != cell->run[k - 1]->stack || run->depth != cell->run[k - 1]->depth)
            c = run_color(r, cell->run[k], px);
        s.r += c.r;
        s.g += c.g;
        s.b += c.b;
        s.a += c.a;
    }
    if (cell->rows_equal != 0) {
        s.r *= cell->rows;
        s.g *= cell->rows;
        s.b *= cell->rows;
        s.a *= cell->rows;
    }
    return s;
}

struct PixelAccumulator {
    int32_t x;
    ColorSum sum;
};

void accumulator_flush(Rasterizer* r, PixelAccumulator* acc) {
    if (acc->x != kNoPixel && (acc->sum.a | acc->sum.r | acc->sum.g | acc->sum.b) != 0) {
        const uint32_t shift = 2u * r->quality;  // n x n samples per pixel
        const Color16 c{static_cast<uint16_t>(acc->sum.r >> shift), static_cast<uint16_t>(acc->sum.g >> shift),
                        static_cast<uint16_t>(acc->sum.b >> shift), static_cast<uint16_t>(acc->sum.a >> shift)};
        r->pixel_ops->blend_pixel(r, acc->x, &c);
    }
    acc->x = kNoPixel;
    acc->sum = ColorSum{0, 0, 0, 0};
}

void accumulator_add(Rasterizer* r, PixelAccumulator* acc, int32_t px, const ColorSum& c, uint32_t weight) {
    if (acc->x != px) {
        accumulator_flush(r, acc);
        acc->x = px;
    }
    acc->sum.r += c.r * weight;
    acc->sum.g += c.g * weight;
    acc->sum.b += c.b * weight;
    acc->sum.a += c.a * weight;
}

void emit_full_pixels(Rasterizer* r, const CoverageCell* cell, int32_t p0, int32_t p1, int32_t n) {
    const bool complete = cell->rows == n;
    if (cell->rows_equal != 0 && complete) {
        RasterPaint* const* stack = cell->run[0]->stack;
        const int32_t depth = cell->run[0]->depth;
        if (cell->transparent == 0 && stack[0]->direct_span != nullptr)
            stack[0]->direct_span(stack[0], p0, p1);
        else
            raster_blend_stack(r, stack, depth, p0, p1);
        return;
    }
    const uint32_t shift = r->quality;
    Color16 buffer[kSpanPiece];
    Color16 target[kSpanPiece];
    for (int32_t start = p0; start < p1; start += kSpanPiece) {
        const int32_t end = (p1 - start > kSpanPiece) ? start + kSpanPiece : p1;
        ColorSum s{0, 0, 0, 0};
        for (int32_t x = start; x < end; ++x) {
            if (x == start || cell->non_solid != 0) s = cell_color(r, cell, x);
            buffer[x - start] = Color16{static_cast<uint16_t>(s.r >> shift), static_cast<uint16_t>(s.g >> shift),
                                        static_cast<uint16_t>(s.b >> shift), static_cast<uint16_t>(s.a >> shift)};
        }
        if (cell->transparent == 0 && complete) {
            r->pixel_ops->write_span(r, start, end, buffer);
        } else {
            r->pixel_ops->read_span(r, start, end, target);
            span_composite_over(target, buffer, end - start);
            r->pixel_ops->write_span(r, start, end, target);
        }
    }
}

void emit_cell(Rasterizer* r, const CoverageCell* cell, PixelAccumulator* acc, int32_t n, int32_t fraction) {
    const int32_t q = r->quality;
    int32_t p0 = cell->x0 >> q;
    const int32_t p1 = cell->x1 >> q;
    const int32_t f0 = cell->x0 & fraction;
    const int32_t f1 = cell->x1 & fraction;
    if (p0 == p1) {
        accumulator_add(r, acc, p0, cell_color(r, cell, p0), static_cast<uint32_t>(f1 - f0));
        return;
    }
    if (f0 != 0) {
        accumulator_add(r, acc, p0, cell_color(r, cell, p0), static_cast<uint32_t>(n - f0));
        ++p0;
    }
    if (p0 < p1) emit_full_pixels(r, cell, p0, p1, n);
    if (f1 != 0) accumulator_add(r, acc, p1, cell_color(r, cell, p1), static_cast<uint32_t>(f1));
}

}  // namespace

void raster_begin_subrow(Rasterizer* r, int32_t s) {
    if (s <= 0) {
        r->run_count = 0;
        r->stack_piece = nullptr;
        r->stack_piece_used = 0;
        s = 0;
    }
    if (s >= RASTER_MAX_SUBROWS) s = RASTER_MAX_SUBROWS - 1;
    r->subrow = s;
    r->run_starts[s] = r->run_count;
    r->previous_cursor = s > 0 ? r->run_starts[s - 1] : r->run_count;
}

void raster_emit_aa_row(Rasterizer* r) {
    const int32_t q = r->quality;
    const int32_t n = 1 << q;
    const int32_t fraction = n - 1;
    const int32_t subrows = r->subrow + 1;
    r->run_starts[subrows] = r->run_count;
    PixelAccumulator acc{kNoPixel, ColorSum{0, 0, 0, 0}};
    // One cursor per sub-row; the cells are the pieces between consecutive run ends of any
    // sub-row, each made of the sub-rows whose runs cover it.
    CoverageRun* at[RASTER_MAX_SUBROWS];
    CoverageRun* end[RASTER_MAX_SUBROWS];
    int32_t x = INT32_MAX;
    for (int32_t s = 0; s < subrows; ++s) {
        at[s] = r->runs + r->run_starts[s];
        end[s] = r->runs + r->run_starts[s + 1];
        if (at[s] < end[s] && at[s]->x0 < x) x = at[s]->x0;
    }
    while (x != INT32_MAX) {
        CoverageCell cell;
        cell.x0 = x;
        cell.rows = 0;
        cell.non_solid = cell.transparent = 0;
        cell.rows_equal = 1;
        int32_t next = INT32_MAX;
        for (int32_t s = 0; s < subrows; ++s) {
            CoverageRun* run = at[s];
            if (run == end[s]) continue;
            // x steps through every run end, so a sub-row's cursor moves at most one run.
            if (run->x1 <= x) {
                at[s] = ++run;
                if (run == end[s]) continue;
            }
            if (run->x0 > x) {
                if (run->x0 < next) next = run->x0;
                continue;
            }
            if (run->x1 < next) next = run->x1;
            const int32_t slot = cell.rows++;
            cell.run[slot] = run;
            cell.non_solid |= run->non_solid;
            cell.transparent |= run->transparent;
            if (slot > 0 && cell.rows_equal != 0 &&
                !raster_stacks_equal(cell.run[0]->stack, cell.run[0]->depth, run->stack, run->depth))
                cell.rows_equal = 0;
        }
        if (next == INT32_MAX) break;
        cell.x1 = next;
        if (cell.rows != 0) {
            // The cell's pixels, its partial ones at either end included, are set aside before
            // any of them is written.
            if (r->guard != nullptr && !raster_guard_keep(r, cell.x0 >> q, (cell.x1 + fraction) >> q)) break;
            emit_cell(r, &cell, &acc, n, fraction);
        }
        x = next;
    }
    accumulator_flush(r, &acc);
    r->run_count = 0;
    r->stack_piece = nullptr;
    r->stack_piece_used = 0;
}
