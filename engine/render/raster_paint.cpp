/*
 * Keeps a table that maps small indices to paint records, with its free slots chained into a list
 * inside the same array, and sets up solid-colour paints. paint_init takes a slot off the free
 * list, growing the table 256 entries at a time when the list is empty, and paint_release puts it
 * back. paint_index_lookup turns an index back into its paint. Entry 0 is never handed out, so
 * index 0 means unregistered.
 */
#include "render/raster_paint.h"

#include <cstring>

#include "render/render_pools.h"
#include "runtime/heap.h"

namespace {

constexpr uint32_t kIndexGrowth = 256;
// A registered entry holds a paint pointer, whose low bit alignment leaves 0. A free entry sets
// this bit and keeps the next free index in the bits above it.
constexpr uintptr_t kFreeTag = 1u;

inline uintptr_t free_entry(uint32_t next) { return (static_cast<uintptr_t>(next) << 1) | kFreeTag; }

}  // namespace

int paint_index_grow(PaintIndexTable* table) {
    const uint32_t old_capacity = table->capacity;
    // Capacity is checked against 0xFFFF before anything is allocated, so a refused grow leaves
    // the table untouched.
    const uint32_t new_capacity = old_capacity + kIndexGrowth;
    // Indices are 16-bit in edges and in the table's own counters.
    if (new_capacity > 0xFFFFu || table->heap == nullptr) return -13;
    auto* entries = static_cast<uintptr_t*>(heap_alloc(table->heap, new_capacity * sizeof(uintptr_t)));
    if (entries == nullptr) return -13;
    if (table->entries != nullptr) std::memcpy(entries, table->entries, old_capacity * sizeof(uintptr_t));
    // On the first grow, entry 0 is set to 0 and kept off the free list.
    uint32_t first = old_capacity;
    if (old_capacity == 0) {
        entries[0] = 0;
        first = 1;
    }
    // Chains the new entries in ascending order, the last ending at 0. The first grow gives
    // capacity 256, slots 1 to 255 free, first_free 1 and slot 255 pointing to 0. A second grow
    // adds slots 256 to 511 with first_free 256.
    for (uint32_t i = first; i < new_capacity; ++i) entries[i] = free_entry(i + 1 < new_capacity ? i + 1 : 0);
    // The old array is freed only after its entries were copied into the new one.
    heap_free_block(table->entries);
    table->entries = entries;
    table->capacity = static_cast<uint16_t>(new_capacity);
    table->free_count = static_cast<uint16_t>(table->free_count + (new_capacity - first));
    table->first_free = static_cast<uint16_t>(first);
    return 0;
}

RasterPaint* paint_index_lookup(const PaintIndexTable* table, uint32_t index) {
    if (index == 0 || index >= table->capacity) return nullptr;
    const uintptr_t entry = table->entries[index];
    if ((entry & kFreeTag) != 0) return nullptr;
    return reinterpret_cast<RasterPaint*>(entry);
}

void paint_index_free(PaintIndexTable* table) {
    heap_free_block(table->entries);
    table->entries = nullptr;
    table->capacity = 0;
    table->free_count = 0;
    table->first_free = 0;
}

void paint_init(RasterPaint* paint, Rasterizer* rasterizer, uint16_t order) {
    std::memset(paint, 0, sizeof *paint);
    paint->rasterizer = rasterizer;
    paint->order_key = order;
    paint->position_key = RASTER_POSITION_NONE;
    if (rasterizer == nullptr) return;
    PaintIndexTable* table = &rasterizer->paints;
    // A first_free of 0 marks an empty free list, since slot 0 is never free.
    if (table->free_count == 0 || table->first_free == 0) {
        if (paint_index_grow(table) != 0) return;
    }
    const uint16_t index = table->first_free;
    // Takes the head: the next free index is its entry with the tag bit shifted away.
    table->first_free = static_cast<uint16_t>(table->entries[index] >> 1);
    table->free_count = static_cast<uint16_t>(table->free_count - 1);
    table->entries[index] = reinterpret_cast<uintptr_t>(paint);
    paint->index = index;
}

void paint_release(RasterPaint* paint) {
    if (paint->index != 0 && paint->rasterizer != nullptr) {
        PaintIndexTable* table = &paint->rasterizer->paints;
        // The slot goes back only while it still holds this paint, so releasing the same paint
        // twice cannot put its index on the free list twice.
        if (paint->index < table->capacity && table->entries[paint->index] == reinterpret_cast<uintptr_t>(paint)) {
            table->entries[paint->index] = free_entry(table->first_free);
            table->first_free = paint->index;
            table->free_count = static_cast<uint16_t>(table->free_count + 1);
        }
    }
    paint->index = 0;
    // Kind data is released once, and only for a paint a set-up marked ready.
    if (paint->ready != 0) {
        paint->ready = 0;
        if (paint->release_kind_data != nullptr) paint->release_kind_data(paint);
        paint->kind_data = nullptr;
    }
}

void solid_span_blend(RasterPaint* paint, int32_t x1, int32_t x2, Color16* buffer) {
    // Covers x2 - x1 pixels from the buffer's start: the buffer holds only this span, so x1 is not
    // an offset into it.
    span_color_over(buffer, paint->color, x2 - x1);
}

void paint_setup_solid(RasterPaint* paint, const CxForm* cx) {
    paint->ready = 1;
    paint->kind = RASTER_PAINT_SOLID;
    paint->position_key = RASTER_POSITION_NONE;
    if (cx != nullptr && cx->flags != 0) cxform_apply_color16(*cx, &paint->color);
    color_premultiply(&paint->color);
    // Alpha is judged after the colour transform, so a transform that lowers it makes the paint
    // count as translucent.
    paint->not_opaque = paint->color.a < 255 ? 1 : 0;
    paint->span = solid_span_blend;
    paint->pixel = nullptr;
    // Without pixel ops the direct span and packed colour keep the zeros paint_init left.
    const PixelOps* ops = paint->rasterizer != nullptr ? paint->rasterizer->pixel_ops : nullptr;
    if (ops == nullptr) return;
    paint->direct_span = ops->solid_span;
    paint->packed_color = ops->pack_color(&paint->color);
}

RasterPaint* paint_solid_find_or_add(RasterPaint** list, const uint8_t rgba[4], Rasterizer* rasterizer) {
    uint32_t top = 0;
    for (RasterPaint* p = *list; p != nullptr; p = p->next) {
        if (p->color.r == rgba[0] && p->color.g == rgba[1] && p->color.b == rgba[2] && p->color.a == rgba[3]) return p;
        const uint32_t order = p->order_key & 0xFFFFu;
        if (order > top) top = order;
    }
    if (rasterizer == nullptr || rasterizer->runtime == nullptr) return nullptr;
    // The new paint goes above every paint in the list, saturating at 0xFFFF: orders 3 and 7 give
    // 8.
    const uint16_t order = static_cast<uint16_t>(top >= 0xFFFFu ? 0xFFFFu : top + 1);
    RasterPaint* paint = paint_node_new(list, rasterizer->runtime, rasterizer, order);
    if (paint == nullptr) return nullptr;
    paint->color = Color16{rgba[0], rgba[1], rgba[2], rgba[3]};
    paint_setup_solid(paint, nullptr);
    return paint;
}
