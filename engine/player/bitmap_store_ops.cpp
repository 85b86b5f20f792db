// The pixel operations of a store that walk areas: the scan-line flood fill and the region copies
// behind copyPixels, copyChannel and merge.
#include <cstddef>
#include <cstring>

#include "player/bitmap_store.h"
#include "runtime/heap.h"

namespace {

// One flood-fill segment: the filled row y, its columns l..r, and the direction of the row still
// to look at (y + dir). Coordinates are unsigned so that every 16-bit width and height fits; the
// seed's second entry names row y + 1, which is at most the height and so still fits.
struct FloodSegment {
    uint16_t y;
    uint16_t left;
    uint16_t right;
    int16_t dir;
};
static_assert(sizeof(FloodSegment) == 8, "80000 bytes for the flood-fill stack");

struct FloodStack {
    FloodSegment* entries;
    uint32_t count;
    int32_t height;

    // Dropped when full or when the row it leads to lies outside the bitmap.
    void push(int32_t y, int32_t left, int32_t right, int32_t dir) {
        const int32_t next = y + dir;
        if (count >= BITMAP_FLOOD_STACK_ENTRIES || next < 0 || next >= height) return;
        entries[count++] = FloodSegment{static_cast<uint16_t>(y), static_cast<uint16_t>(left),
                                        static_cast<uint16_t>(right), static_cast<int16_t>(dir)};
    }
};

// The runs of rows a flood has filled, every pixel of which held the old value before: a flood
// the host call's stop ends writes the old value back over them and leaves the pixels as they
// were. The record grows in the heap as the flood goes on; once it cannot, it is let go and the
// flood can no longer be undone.
struct FloodRun {
    uint16_t y;
    uint16_t left;
    uint16_t right;
};

class FloodRuns {
public:
    explicit FloodRuns(EngineHeap* heap) : heap_(heap) {}
    ~FloodRuns() { heap_free_block(runs_); }
    FloodRuns(const FloodRuns&) = delete;
    FloodRuns& operator=(const FloodRuns&) = delete;

    // False once the record could not grow (and is gone).
    bool add(int32_t y, int32_t left, int32_t right) {
        if (count_ == capacity_ && !grow()) return false;
        runs_[count_++] = FloodRun{static_cast<uint16_t>(y), static_cast<uint16_t>(left), static_cast<uint16_t>(right)};
        return true;
    }
    void undo(uint32_t* px, size_t width, uint32_t old) const {
        for (size_t i = 0; i < count_; ++i) {
            uint32_t* row = px + size_t{runs_[i].y} * width;
            for (size_t x = runs_[i].left; x <= runs_[i].right; ++x) row[x] = old;
        }
    }

private:
    bool grow() {
        const size_t capacity = capacity_ == 0 ? 256 : capacity_ * 2;
        auto* runs = static_cast<FloodRun*>(heap_alloc_unreported(heap_, capacity * sizeof(FloodRun)));
        if (runs != nullptr && count_ != 0) std::memcpy(runs, runs_, count_ * sizeof(FloodRun));
        heap_free_block(runs_);
        runs_ = runs;
        capacity_ = runs != nullptr ? capacity : 0;
        count_ = runs != nullptr ? count_ : 0;
        return runs != nullptr;
    }
    EngineHeap* heap_;
    FloodRun* runs_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

// A source area and where it lands, clipped to both bitmaps.
struct CopyRegion {
    int32_t sx, sy;  // first source pixel
    int32_t dx, dy;  // first destination pixel
    int32_t w, h;
};

// The clipping shared by the region copies, in 64 bits since rectangle and point come from script.
bool region_clip(const BitmapDataStore* dest, const BitmapDataStore* source, const BoundsRect* rect, int32_t dx,
                 int32_t dy, CopyRegion* out) {
    if (rect == nullptr) return false;
    int64_t x0 = rect->xmin < 0 ? 0 : rect->xmin;
    int64_t y0 = rect->ymin < 0 ? 0 : rect->ymin;
    int64_t x1 = rect->xmax > source->bitmap.width ? source->bitmap.width : rect->xmax;
    int64_t y1 = rect->ymax > source->bitmap.height ? source->bitmap.height : rect->ymax;
    int64_t px = dx;
    int64_t py = dy;
    // A point left of or above the destination skips the source columns and rows that would land
    // there.
    if (px < 0) {
        x0 -= px;
        px = 0;
    }
    if (py < 0) {
        y0 -= py;
        py = 0;
    }
    if (x0 < x1 && y0 < y1) {
        if (x1 - x0 > dest->bitmap.width - px) x1 = x0 + (dest->bitmap.width - px);
        if (y1 - y0 > dest->bitmap.height - py) y1 = y0 + (dest->bitmap.height - py);
    }
    if (x0 >= x1 || y0 >= y1) return false;
    *out = CopyRegion{static_cast<int32_t>(x0), static_cast<int32_t>(y0),      static_cast<int32_t>(px),
                      static_cast<int32_t>(py), static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)};
    return true;
}

// Where a region copy reads its source: in place, or from a copy of the area when the source is
// also the destination, so overlapping areas read the pixels as they were before the call.
struct SourceView {
    const uint32_t* base;  // pixel (sx, sy)
    size_t stride;         // words per row
    void* scratch;         // engine block to free, or null

    ~SourceView() { heap_free_block(scratch); }
};

// The copy is taken a row at a time, each row's pixels steps of the work: a copy its stop ends
// gives false before anything was written, and the destination stays as it was.
bool source_view(const BitmapDataStore* dest, const BitmapDataStore* source, const uint32_t* src, const CopyRegion& r,
                 EngineHeap* heap, const RowWork& work, SourceView* view) {
    const size_t src_stride = source->bitmap.width;
    const uint32_t* at = src + static_cast<size_t>(r.sy) * src_stride + static_cast<size_t>(r.sx);
    if (dest != source) {
        view->base = at;
        view->stride = src_stride;
        return true;
    }
    if (heap == nullptr) return false;
    const size_t w = static_cast<size_t>(r.w);
    auto* copy = static_cast<uint32_t*>(heap_alloc(heap, w * static_cast<size_t>(r.h) * sizeof(uint32_t)));
    if (copy == nullptr) return false;
    view->scratch = copy;
    for (int32_t j = 0; j < r.h; ++j) {
        if (!work.row(w)) return false;
        std::memcpy(copy + static_cast<size_t>(j) * w, at + static_cast<size_t>(j) * src_stride, w * sizeof(uint32_t));
    }
    view->base = copy;
    view->stride = w;
    return true;
}

// The destination pixels a region copy writes.
BoundsRect destination_area(const CopyRegion& r) { return BoundsRect{r.dx, r.dy, r.dx + r.w, r.dy + r.h}; }

void invalidate_region(BitmapDataStore* dest, const CopyRegion& r) {
    const BoundsRect changed = destination_area(r);
    bitmap_store_invalidate(dest, &changed);
}

// A transparent source drawn over an opaque destination: the premultiplied source colour plus the
// destination weighted by what the source leaves uncovered.
uint32_t blend_over_opaque(uint32_t s, uint32_t d) {
    const uint32_t a = s >> 24;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t sc = (s >> shift) & 0xFF;
        const uint32_t dc = (d >> shift) & 0xFF;
        const uint32_t pre = a == 0 ? 0 : sc * (a + 1) / 256;
        out |= (pre + dc * (256 - a) / 256) << shift;
    }
    return out;
}

int32_t channel_shift(uint32_t channel) {
    switch (channel) {
        case BITMAP_CHANNEL_RED:
            return 16;
        case BITMAP_CHANNEL_GREEN:
            return 8;
        case BITMAP_CHANNEL_BLUE:
            return 0;
        case BITMAP_CHANNEL_ALPHA:
            return 24;
        default:
            return -1;
    }
}

}  // namespace

size_t bitmap_store_flood_fill(BitmapDataStore* store, int32_t x, int32_t y, uint32_t colour, EngineHeap* heap,
                               const RowWork& work) {
    if (store->bitmap.format == BITMAP_FORMAT_RGB565) return 0;
    uint32_t* px = bitmap_store_pixels32(store);
    if (px == nullptr) return 0;
    const int32_t w = store->bitmap.width;
    const int32_t h = store->bitmap.height;
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    const uint32_t fill = store->bitmap.format == BITMAP_FORMAT_ARGB && (colour >> 24) == 0 ? 0 : colour;
    const uint32_t old = px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    if (old == fill || heap == nullptr) return 0;

    FloodStack stack{
        static_cast<FloodSegment*>(heap_alloc_zeroed(heap, BITMAP_FLOOD_STACK_ENTRIES * sizeof(FloodSegment))), 0, h};
    if (stack.entries == nullptr) return 0;
    size_t filled = 0;
    stack.push(y, x, x, 1);
    stack.push(y + 1, x, x, -1);
    FloodRuns runs(heap);
    bool undoable = work.meter != nullptr;

    // Every pop either fills pixels or is dropped, and pushes follow fills only; each pixel turns
    // from old to fill once, so the walk ends within the bitmap's pixel count. The columns each pop
    // goes over are steps of the work.
    size_t walked = 0;
    while (stack.count > 0) {
        if (undoable && !work.row(walked)) {
            runs.undo(px, static_cast<size_t>(w), old);
            heap_free_block(stack.entries);
            return 0;
        }
        const FloodSegment s = stack.entries[--stack.count];
        const int32_t dir = s.dir;
        const int32_t row_y = s.y + dir;
        const int32_t left = s.left;
        const int32_t right = s.right;
        uint32_t* row = px + static_cast<size_t>(row_y) * static_cast<size_t>(w);

        int32_t cx = left;
        while (cx >= 0 && row[cx] == old) row[cx--] = fill;
        filled += static_cast<size_t>(left - cx);
        walked = static_cast<size_t>(right - cx);
        int32_t start;
        int32_t next;  // where the rightward fill resumes
        if (cx == left) {
            next = left + 1;
            while (next <= right && row[next] != old) ++next;
            if (next > right) continue;
            start = next;
        } else {
            start = cx + 1;
            // The run reached left of the parent segment: its far side may leak back.
            if (start < left) stack.push(row_y, start, left - 1, -dir);
            next = left + 1;
        }
        for (;;) {
            int32_t end = next;
            while (end < w && row[end] == old) row[end++] = fill;
            filled += static_cast<size_t>(end - next);
            if (end > right + 1) walked += static_cast<size_t>(end - right - 1);
            // Without its record the flood cannot be undone, so it no longer looks at the net.
            if (undoable && !runs.add(row_y, start, end - 1)) undoable = false;
            stack.push(row_y, start, end - 1, dir);
            if (end > right + 1) stack.push(row_y, right + 1, end - 1, -dir);
            next = end + 1;
            while (next <= right && row[next] != old) ++next;
            if (next > right) break;
            start = next;
        }
    }
    heap_free_block(stack.entries);
    bitmap_store_invalidate(store, nullptr);
    return filled;
}

size_t bitmap_store_region_pixels(const BitmapDataStore* dest, const BitmapDataStore* source, const BoundsRect* rect,
                                  int32_t dx, int32_t dy) {
    CopyRegion r;
    if (!region_clip(dest, source, rect, dx, dy, &r)) return 0;
    return static_cast<size_t>(r.w) * static_cast<size_t>(r.h);
}

int bitmap_store_copy_pixels(BitmapDataStore* dest, const BitmapDataStore* source, const BoundsRect* rect, int32_t dx,
                             int32_t dy, const BitmapDataStore* alpha, int32_t ax, int32_t ay, EngineHeap* heap,
                             const RowWork& work) {
    uint32_t* dst = bitmap_store_pixels32(dest);
    const uint32_t* src = bitmap_store_pixels32(source);
    if (dst == nullptr || src == nullptr) return 0;
    CopyRegion r;
    if (!region_clip(dest, source, rect, dx, dy, &r)) return 0;
    SourceView view{nullptr, 0, nullptr};
    if (!source_view(dest, source, src, r, heap, work, &view)) return 0;
    const size_t dw = dest->bitmap.width;
    const uint32_t* mask = alpha != nullptr ? bitmap_store_pixels32(alpha) : nullptr;

    RowsInOrder rows(dest, destination_area(r), work);
    if (mask != nullptr) {
        const int64_t aw = alpha->bitmap.width;
        const int64_t ah = alpha->bitmap.height;
        for (int32_t j = 0; j < r.h; ++j) {
            const int64_t my = static_cast<int64_t>(ay) + j;
            if (my >= ah) break;
            if (!rows.next()) return 0;
            if (my < 0) continue;
            uint32_t* out = dst + static_cast<size_t>(r.dy + j) * dw + static_cast<size_t>(r.dx);
            const uint32_t* in = view.base + static_cast<size_t>(j) * view.stride;
            for (int32_t i = 0; i < r.w; ++i) {
                const int64_t mx = static_cast<int64_t>(ax) + i;
                if (mx >= aw) break;
                if (mx < 0) continue;
                const uint32_t m = mask[static_cast<size_t>(my * aw + mx)] >> 24;
                const uint32_t s = in[i];
                out[i] = m == 0 ? 0 : (s & 0xFFFFFFu) | (((s >> 24) * m / 255) << 24);
            }
        }
    } else {
        const uint8_t sf = source->bitmap.format;
        const uint8_t df = dest->bitmap.format;
        for (int32_t j = 0; j < r.h; ++j) {
            if (!rows.next()) return 0;
            uint32_t* out = dst + static_cast<size_t>(r.dy + j) * dw + static_cast<size_t>(r.dx);
            const uint32_t* in = view.base + static_cast<size_t>(j) * view.stride;
            for (int32_t i = 0; i < r.w; ++i) {
                if (sf == df) {
                    out[i] = in[i];
                } else if (sf != BITMAP_FORMAT_ARGB) {
                    out[i] = in[i] | 0xFF000000u;
                } else {
                    out[i] = blend_over_opaque(in[i], out[i]);
                }
            }
        }
    }
    invalidate_region(dest, r);
    return 1;
}

int bitmap_store_copy_channel(BitmapDataStore* dest, const BitmapDataStore* source, const BoundsRect* rect, int32_t dx,
                              int32_t dy, uint32_t source_channel, uint32_t dest_channels, EngineHeap* heap,
                              const RowWork& work) {
    const int32_t from = channel_shift(source_channel);
    if (from < 0 || (dest_channels & 0xF) == 0) return 0;
    uint32_t* dst = bitmap_store_pixels32(dest);
    const uint32_t* src = bitmap_store_pixels32(source);
    if (dst == nullptr || src == nullptr) return 0;
    CopyRegion r;
    if (!region_clip(dest, source, rect, dx, dy, &r)) return 0;
    SourceView view{nullptr, 0, nullptr};
    if (!source_view(dest, source, src, r, heap, work, &view)) return 0;

    uint32_t keep = 0xFFFFFFFFu;
    for (uint32_t bit = BITMAP_CHANNEL_RED; bit <= BITMAP_CHANNEL_ALPHA; bit <<= 1)
        if (dest_channels & bit) keep &= ~(0xFFu << channel_shift(bit));
    const size_t dw = dest->bitmap.width;
    RowsInOrder rows(dest, destination_area(r), work);
    for (int32_t j = 0; j < r.h; ++j) {
        if (!rows.next()) return 0;
        uint32_t* out = dst + static_cast<size_t>(r.dy + j) * dw + static_cast<size_t>(r.dx);
        const uint32_t* in = view.base + static_cast<size_t>(j) * view.stride;
        for (int32_t i = 0; i < r.w; ++i) {
            const uint32_t v = (in[i] >> from) & 0xFF;
            uint32_t word = out[i] & keep;
            for (uint32_t bit = BITMAP_CHANNEL_RED; bit <= BITMAP_CHANNEL_ALPHA; bit <<= 1)
                if (dest_channels & bit) word |= v << channel_shift(bit);
            out[i] = word;
        }
    }
    invalidate_region(dest, r);
    return 1;
}

int bitmap_store_merge(BitmapDataStore* dest, const BitmapDataStore* source, const BoundsRect* rect, int32_t dx,
                       int32_t dy, const int32_t multipliers[4], const RowWork& work) {
    uint32_t* dst = bitmap_store_pixels32(dest);
    const uint32_t* src = bitmap_store_pixels32(source);
    if (dst == nullptr || src == nullptr || multipliers == nullptr) return 0;
    CopyRegion r;
    if (!region_clip(dest, source, rect, dx, dy, &r)) return 0;
    // Red, green, blue, alpha: their shifts in the 0xAARRGGBB word.
    static constexpr int32_t kShifts[4] = {16, 8, 0, 24};
    uint32_t m[4];
    for (int c = 0; c < 4; ++c)
        m[c] = static_cast<uint32_t>(multipliers[c] < 0 ? 0 : (multipliers[c] > 256 ? 256 : multipliers[c]));
    const size_t dw = dest->bitmap.width;
    const size_t sw = source->bitmap.width;
    RowsInOrder rows(dest, destination_area(r), work);
    for (int32_t j = 0; j < r.h; ++j) {
        if (!rows.next()) return 0;
        uint32_t* out = dst + static_cast<size_t>(r.dy + j) * dw + static_cast<size_t>(r.dx);
        const uint32_t* in = src + static_cast<size_t>(r.sy + j) * sw + static_cast<size_t>(r.sx);
        for (int32_t i = 0; i < r.w; ++i) {
            uint32_t word = out[i];
            const uint32_t s = in[i];
            for (int c = 0; c < 4; ++c) {
                if (m[c] == 0) continue;
                const uint32_t sc = (s >> kShifts[c]) & 0xFF;
                const uint32_t dc = (word >> kShifts[c]) & 0xFF;
                const uint32_t v = m[c] == 256 ? sc : ((256 - m[c]) * dc + m[c] * sc) >> 8;
                word = (word & ~(0xFFu << kShifts[c])) | (v << kShifts[c]);
            }
            out[i] = word;
        }
    }
    invalidate_region(dest, r);
    return 1;
}
