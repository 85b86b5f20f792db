// Anti-aliased rows: the coverage cells of one pixel row, filled sub-row by sub-row while the
// edges are scanned, and their resolution into pixels once the row is complete.
#include <cstddef>
#include <cstring>

#include "render/rasterizer.h"
#include "runtime/pool.h"
#include "runtime/runtime_context.h"

namespace {

constexpr int32_t kSpanPiece = 256;
constexpr int32_t kNoPixel = -32000;

// Splits a cell at x (strictly inside it); the right part follows it in the list and shares the
// left part's stored stacks. False when the pool is exhausted: the run then loses its coverage
// for this row.
bool cell_split(Rasterizer* r, CoverageCell* cell, int32_t x) {
    auto* right = static_cast<CoverageCell*>(pool_alloc_nozero(runtime_pool(r->runtime, POOL_RASTER_RECORD)));
    if (right == nullptr) return false;
    *right = *cell;
    right->x0 = x;
    cell->x1 = x;
    cell->next = right;
    return true;
}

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

// The next row starts filling the store from its first piece again.
void store_rewind(Rasterizer* r) {
    r->stack_piece = nullptr;
    r->stack_piece_used = 0;
}

bool stacks_equal(RasterPaint* const* a, RasterPaint* const* b, int32_t depth) {
    if (a == b) return true;
    for (int32_t i = 0; i < depth; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// One visible stack being recorded over a run of cells, stored on first need.
struct RunStack {
    RasterPaint* const* paints;  // the caller's, until stored
    RasterPaint* const* stored;
    int32_t depth;
    uint8_t non_solid;
    uint8_t transparent;
};

// Records the run's stack as the cell's next sub-row. False when the store is exhausted.
bool cell_record(Rasterizer* r, CoverageCell* cell, RunStack* run) {
    if (cell->rows >= RASTER_MAX_SUBROWS) return true;
    const int32_t slot = cell->rows;
    RasterPaint* const* stack = nullptr;
    if (slot > 0 && cell->depth[0] == run->depth &&
        (cell->stack[0] == run->stored || stacks_equal(cell->stack[0], run->paints, run->depth))) {
        stack = cell->stack[0];
    } else {
        if (run->stored == nullptr) {
            RasterPaint** at = store_reserve(r, run->depth);
            if (at == nullptr) return false;
            std::memcpy(at, run->paints, sizeof(RasterPaint*) * static_cast<size_t>(run->depth));
            run->stored = at;
        }
        stack = run->stored;
        if (slot > 0) cell->rows_equal = 0;
    }
    cell->rows = static_cast<uint8_t>(slot + 1);
    cell->depth[slot] = static_cast<uint8_t>(run->depth);
    cell->stack[slot] = stack;
    cell->non_solid |= run->non_solid;
    cell->transparent |= run->transparent;
    return true;
}

struct ColorSum {
    uint32_t r, g, b, a;
};

Color16 stack_color(Rasterizer* r, RasterPaint* const* stack, int32_t depth, bool transparent, int32_t px) {
    const uint32_t key = (static_cast<uint32_t>(px) & 0xFFFFu) | (static_cast<uint32_t>(r->pixel_row) << 16);
    const int32_t bottom = transparent ? depth - 1 : 0;
    Color16 c{0, 0, 0, 0};
    for (int32_t i = bottom; i >= 0; --i) {
        RasterPaint* p = stack[i];
        if (p->pixel != nullptr && p->position_key != key) {
            p->pixel(p, px, r->pixel_row);
            p->position_key = key;
        }
        c = (i == bottom) ? p->color : color16_over(p->color, c);
    }
    return c;
}

// The cell's colour at pixel px summed over its recorded sub-rows.
ColorSum cell_color(Rasterizer* r, const CoverageCell* cell, int32_t px) {
    ColorSum s{0, 0, 0, 0};
    const int32_t rows = cell->rows_equal != 0 ? 1 : cell->rows;
    for (int32_t k = 0; k < rows; ++k) {
        if (cell->depth[k] == 0) continue;
        const Color16 c = stack_color(r, cell->stack[k], cell->depth[k], cell->transparent != 0, px);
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

void emit_full_pixels(Rasterizer* r, CoverageCell* cell, int32_t p0, int32_t p1, int32_t n) {
    const bool complete = cell->rows == n;
    if (cell->rows_equal != 0 && complete) {
        RasterPaint* const* stack = cell->stack[0];
        const int32_t depth = cell->depth[0];
        if (depth == 0) return;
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

}  // namespace

void raster_record_stack(Rasterizer* r, int32_t x0, int32_t x1, RasterPaint* const* stack, int32_t depth) {
    CoverageCell* cell = r->current_cell != nullptr ? r->current_cell : r->cells;
    if (cell != nullptr && cell->x0 > x0) cell = r->cells;
    while (cell != nullptr && cell->x1 <= x0) cell = cell->next;
    if (cell == nullptr) return;
    if (cell->x0 < x0) {
        if (!cell_split(r, cell, x0)) return;
        cell = cell->next;
    }
    RunStack run{stack, nullptr, depth, 0, 0};
    for (int32_t i = 0; i < depth; ++i) {
        if (stack[i]->kind != RASTER_PAINT_SOLID) run.non_solid = 1;
        if (stack[i]->not_opaque != 0) run.transparent = 1;
    }
    CoverageCell* last = cell;
    while (cell != nullptr && cell->x0 < x1) {
        if (cell->x1 > x1 && !cell_split(r, cell, x1)) return;
        if (!cell_record(r, cell, &run)) return;
        last = cell;
        cell = cell->next;
    }
    r->current_cell = last;
}

void raster_emit_aa_row(Rasterizer* r) {
    const int32_t q = r->quality;
    const int32_t n = 1 << q;
    const int32_t fraction = n - 1;
    PixelAccumulator acc{kNoPixel, ColorSum{0, 0, 0, 0}};
    CoverageCell* cell = r->cells;
    r->cells = nullptr;
    r->current_cell = nullptr;
    while (cell != nullptr) {
        CoverageCell* next = cell->next;
        if (cell->rows != 0 && cell->x0 < cell->x1) {
            int32_t p0 = cell->x0 >> q;
            const int32_t p1 = cell->x1 >> q;
            const int32_t f0 = cell->x0 & fraction;
            const int32_t f1 = cell->x1 & fraction;
            if (p0 == p1) {
                accumulator_add(r, &acc, p0, cell_color(r, cell, p0), static_cast<uint32_t>(f1 - f0));
            } else {
                if (f0 != 0) {
                    accumulator_add(r, &acc, p0, cell_color(r, cell, p0), static_cast<uint32_t>(n - f0));
                    ++p0;
                }
                if (p0 < p1) emit_full_pixels(r, cell, p0, p1, n);
                if (f1 != 0) accumulator_add(r, &acc, p1, cell_color(r, cell, p1), static_cast<uint32_t>(f1));
            }
        }
        engine_free(cell);
        cell = next;
    }
    accumulator_flush(r, &acc);
    store_rewind(r);
}
