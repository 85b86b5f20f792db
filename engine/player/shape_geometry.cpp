/*
 * Owns the heap-backed decode cache. Init zeroes the geometry, keeps the heap and marks the bounds
 * empty. New paints are zeroed, given an identity matrix and pushed at the head of the list. Free
 * releases each paint with its gradient, then the three edge arrays, and re-initialises the
 * geometry.
 */
#include <cstring>

#include "player/shape_decoder.h"
#include "runtime/heap.h"

void shape_geometry_init(ShapeGeometry* geometry, EngineHeap* heap) {
    std::memset(geometry, 0, sizeof *geometry);
    geometry->heap = heap;
    geometry->bounds = kRectEmpty;
}

void shape_geometry_free(ShapeGeometry* geometry) {
    ShapePaint* paint = geometry->paints;
    while (paint) {
        ShapePaint* next = paint->next;
        heap_free_block(paint->gradient);
        heap_free_block(paint);
        paint = next;
    }
    heap_free_block(geometry->fill_edges);
    heap_free_block(geometry->strokes);
    heap_free_block(geometry->segments);
    // Re-initialising keeps the same heap pointer, so the geometry can be filled again by a later
    // decode.
    shape_geometry_init(geometry, geometry->heap);
}

bool shape_geometry_cached(const ShapeGeometry* geometry) {
    return geometry->paints != nullptr || geometry->fill_edge_count != 0 || geometry->segment_count != 0;
}

ShapePaint* shape_paint_new(ShapeGeometry* geometry, int32_t layer_id) {
    auto* paint = static_cast<ShapePaint*>(heap_alloc_zeroed(geometry->heap, sizeof(ShapePaint)));
    if (!paint) return nullptr;
    paint->layer_id = layer_id;
    paint->matrix = kMatrixIdentity;
    paint->next = geometry->paints;
    geometry->paints = paint;
    geometry->paint_count++;
    return paint;
}
