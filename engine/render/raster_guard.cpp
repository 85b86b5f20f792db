#include "render/raster_guard.h"

#include <cstring>

#include "render/rasterizer.h"
#include "runtime/heap.h"
#include "runtime/work_meter.h"

// A block of pieces. A piece is its row, first column and pixel count (three 16-bit numbers: a
// bitmap's sides fit in 16 bits), then its pixels as they were.
struct RasterGuardBlock {
    RasterGuardBlock* next;
    size_t used;
    size_t capacity;
};

namespace {

constexpr size_t kPieceHead = 3 * sizeof(uint16_t);
// Blocks grow from a few kilobytes (a small draw takes little) by doubling up to a size the heap
// still keeps among its own chunks (HEAP_DIRECT_THRESHOLD).
constexpr size_t kFirstBlock = size_t{4} << 10;
constexpr size_t kLargestBlock = size_t{128} << 10;
// A piece that begins this few pixels past the last one of its row extends it over the gap: the
// gap's pixels (still as they were) cost less than a piece of their own.
constexpr int32_t kGapMerged = 4;

uint8_t* block_bytes(RasterGuardBlock* b) { return reinterpret_cast<uint8_t*>(b + 1); }

struct PieceHead {
    uint16_t row, x0, count;
};

PieceHead read_head(const uint8_t* at) {
    uint16_t v[3];
    std::memcpy(v, at, sizeof v);
    return PieceHead{v[0], v[1], v[2]};
}

void write_head(uint8_t* at, const PieceHead& h) {
    const uint16_t v[3] = {h.row, h.x0, h.count};
    std::memcpy(at, v, sizeof v);
}

// A block of the current section with at least `need` bytes free; false (the guard refusing) when
// the heap has no room for one.
bool room(RasterGuard* g, size_t need) {
    RasterGuardBlock* b = g->blocks;
    if (g->section_open != 0 && b != nullptr && b->capacity - b->used >= need) return true;
    size_t size = g->next_size < need ? need : g->next_size;
    // Taken only while the heap keeps as much room again at its top.
    if (g->heap == nullptr || heap_top_size(g->heap) / 2 < size + sizeof(RasterGuardBlock)) {
        g->refused = 1;
        return false;
    }
    auto* fresh = static_cast<RasterGuardBlock*>(heap_alloc_unreported(g->heap, sizeof(RasterGuardBlock) + size));
    if (fresh == nullptr) {
        g->refused = 1;
        return false;
    }
    fresh->next = g->blocks;
    fresh->used = 0;
    fresh->capacity = size;
    g->blocks = fresh;
    g->section_open = 1;
    g->piece = nullptr;
    if (g->next_size < kLargestBlock) g->next_size *= 2;
    return true;
}

// Sets aside pixels [x0, x1) of row y (inside the bitmap).
bool keep_span(RasterGuard* g, int32_t y, int32_t x0, int32_t x1) {
    const size_t bpp = g->bytes_per_pixel;
    const uint8_t* row = g->pixels + static_cast<size_t>(y) * g->stride;
    // The newest piece of the row goes on over what follows it.
    if (g->section_open != 0 && g->piece != nullptr && g->piece_row == y && x0 <= g->piece_end + kGapMerged) {
        if (x1 <= g->piece_end) return true;
        RasterGuardBlock* b = g->blocks;
        PieceHead head = read_head(g->piece);
        const size_t free_pixels = (b->capacity - b->used) / bpp;
        size_t take = static_cast<size_t>(x1 - g->piece_end);
        if (take > free_pixels) take = free_pixels;
        if (take > size_t{0xFFFF} - head.count) take = size_t{0xFFFF} - head.count;
        std::memcpy(block_bytes(b) + b->used, row + static_cast<size_t>(g->piece_end) * bpp, take * bpp);
        b->used += take * bpp;
        head.count = static_cast<uint16_t>(head.count + take);
        write_head(g->piece, head);
        g->bytes += take * bpp;
        g->piece_end += static_cast<int32_t>(take);
        if (g->piece_end >= x1) return true;
        x0 = g->piece_end;
    }
    while (x0 < x1) {
        if (!room(g, kPieceHead + bpp)) return false;
        RasterGuardBlock* b = g->blocks;
        size_t take = static_cast<size_t>(x1 - x0);
        const size_t fits = (b->capacity - b->used - kPieceHead) / bpp;
        if (take > fits) take = fits;
        if (take > 0xFFFF) take = 0xFFFF;
        uint8_t* at = block_bytes(b) + b->used;
        write_head(at, PieceHead{static_cast<uint16_t>(y), static_cast<uint16_t>(x0), static_cast<uint16_t>(take)});
        std::memcpy(at + kPieceHead, row + static_cast<size_t>(x0) * bpp, take * bpp);
        b->used += kPieceHead + take * bpp;
        g->bytes += take * bpp;
        g->piece = at;
        g->piece_row = y;
        g->piece_end = x0 + static_cast<int32_t>(take);
        x0 = g->piece_end;
    }
    return true;
}

void note_kept(RasterGuard* g, int32_t y, int32_t x0, int32_t x1) {
    rect_union(g->kept, BoundsRect{x0, y, x1, y + 1}, &g->kept);
}

RasterGuard* guard_of(Rasterizer* r) {
    RasterGuard* g = r->guard;
    if (g == nullptr || g->pixels == nullptr || r->target.pixels != g->pixels) return nullptr;
    return g;
}

}  // namespace

void raster_guard_init(RasterGuard* guard, EngineHeap* heap, void* pixels, int32_t width, int32_t height, size_t stride,
                       uint32_t bytes_per_pixel) {
    std::memset(guard, 0, sizeof *guard);
    guard->heap = heap;
    guard->pixels = static_cast<uint8_t*>(pixels);
    guard->width = width;
    guard->height = height;
    guard->stride = stride;
    guard->bytes_per_pixel = bytes_per_pixel;
    guard->next_size = kFirstBlock;
    guard->kept = kRectEmpty;
    guard->direct = PixelRect{0, 0, 0, 0};
}

void raster_guard_release(RasterGuard* guard) {
    RasterGuardBlock* b = guard->blocks;
    guard->blocks = nullptr;
    guard->piece = nullptr;
    while (b != nullptr) {
        RasterGuardBlock* next = b->next;
        heap_free_block(b);
        b = next;
    }
}

void raster_guard_put_back(const RasterGuard* guard) {
    const size_t bpp = guard->bytes_per_pixel;
    for (RasterGuardBlock* b = guard->blocks; b != nullptr; b = b->next) {
        // The pieces of one block are of one section, none over another: their order is free.
        const uint8_t* at = block_bytes(b);
        const uint8_t* end = at + b->used;
        while (at < end) {
            const PieceHead head = read_head(at);
            std::memcpy(guard->pixels + size_t{head.row} * guard->stride + size_t{head.x0} * bpp, at + kPieceHead,
                        size_t{head.count} * bpp);
            at += kPieceHead + size_t{head.count} * bpp;
        }
    }
}

bool raster_guard_keep(Rasterizer* r, int32_t x0, int32_t x1) {
    RasterGuard* g = guard_of(r);
    if (g == nullptr) return true;
    if (g->refused != 0) return false;
    const int32_t y = r->pixel_row;
    if (y < 0 || y >= g->height) return true;
    if (x0 < 0) x0 = 0;
    if (x1 > g->width) x1 = g->width;
    if (x0 >= x1) return true;
    if (!keep_span(g, y, x0, x1)) return false;
    note_kept(g, y, x0, x1);
    return true;
}

void raster_guard_pass(Rasterizer* r) {
    RasterGuard* g = guard_of(r);
    if (g == nullptr) return;
    g->section_open = 0;
    g->piece = nullptr;
    g->passes += 1;
}

bool raster_guard_restart(Rasterizer* r, const PixelRect& area) {
    RasterGuard* g = guard_of(r);
    if (g == nullptr || g->passes == 0) return true;
    if (g->refused != 0) return false;
    PixelRect a = area;
    const PixelRect& d = g->direct;
    if (d.xmin < d.xmax && d.ymin < d.ymax) {
        if (d.xmin > a.xmin) a.xmin = d.xmin;
        if (d.ymin > a.ymin) a.ymin = d.ymin;
        if (d.xmax < a.xmax) a.xmax = d.xmax;
        if (d.ymax < a.ymax) a.ymax = d.ymax;
    }
    if (a.xmin < 0) a.xmin = 0;
    if (a.ymin < 0) a.ymin = 0;
    if (a.xmax > g->width) a.xmax = g->width;
    if (a.ymax > g->height) a.ymax = g->height;
    g->section_open = 0;
    g->piece = nullptr;
    // A copy at the speed of memory, its rows steps toward the net. The text must not write once
    // the net stopped it: the rows not set aside refuse the rest of the draw.
    WorkMeter meter(raster_script(r), "raster.text_set_aside");
    const size_t row_steps = static_cast<size_t>(a.xmax - a.xmin) * g->bytes_per_pixel / WorkMeter::kPassBytesPerStep;
    for (int32_t y = a.ymin; y < a.ymax && a.xmin < a.xmax; ++y) {
        if (!meter.step(row_steps) || meter.stopped()) {
            g->refused = 1;
            return false;
        }
        if (!keep_span(g, y, a.xmin, a.xmax)) return false;
        note_kept(g, y, a.xmin, a.xmax);
    }
    g->section_open = 0;
    g->piece = nullptr;
    return true;
}
