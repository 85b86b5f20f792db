/*
 * Hands out renderer records from the runtime's pools without clearing them, and gives whole lists
 * of them back. Each new paint or edge goes on the front of a list that the caller owns, so a list
 * holds its records in reverse order of creation. The free walks detach the list first and then
 * release each node. The static_asserts stop the build if a record type grows larger than the item
 * size of its pool.
 */
#include "render/render_pools.h"

#include "render/raster_paint.h"
#include "runtime/heap.h"
#include "runtime/pool.h"
#include "runtime/runtime_context.h"

static_assert(sizeof(Edge) <= runtime_pool_layout(POOL_RASTER_EDGE).item_size, "Edge outgrew pool 3");
static_assert(sizeof(RasterPaint) <= runtime_pool_layout(POOL_RASTER_PAINT).item_size, "RasterPaint outgrew pool 4");
static_assert(sizeof(ActiveEdge) <= runtime_pool_layout(POOL_RASTER_RECORD).item_size, "ActiveEdge outgrew pool 5");
static_assert(sizeof(StackStorePiece) <= runtime_pool_layout(POOL_RASTER_LARGE).item_size,
              "StackStorePiece outgrew pool 6");

RasterPaint* paint_node_new(RasterPaint** list, RuntimeContext* runtime, Rasterizer* rasterizer, uint16_t order) {
    auto* paint = static_cast<RasterPaint*>(pool_alloc_nozero(runtime_pool(runtime, POOL_RASTER_PAINT)));
    if (paint == nullptr) return nullptr;
    paint_init(paint, rasterizer, order);
    // Linking happens only after paint_init succeeds, so a null return leaves *list unchanged.
    paint->next = *list;
    *list = paint;
    return paint;
}

RasterPaint* paint_node_new_default(RasterPaint** list, RuntimeContext* runtime, Rasterizer* rasterizer) {
    RasterPaint* paint = paint_node_new(list, runtime, rasterizer, 0);
    if (paint == nullptr) return nullptr;
    // These fields are set after paint_init, so they override whatever it chose for order 0.
    paint->position_key = RASTER_POSITION_NONE;
    paint->not_opaque = 1;
    paint->ready = 1;
    paint->kind = RASTER_PAINT_CLIP;
    return paint;
}

void* gradient_record_alloc(RuntimeContext* runtime) {
    return pool_alloc_nozero(runtime_pool(runtime, POOL_SHAPE_GRADIENT));
}

void paint_nodes_free(RasterPaint** list) {
    RasterPaint* paint = *list;
    *list = nullptr;
    while (paint != nullptr) {
        RasterPaint* next = paint->next;
        paint_release(paint);
        engine_free(paint);
        paint = next;
    }
}

void edges_recycle(Edge** list) {
    Edge* edge = *list;
    *list = nullptr;
    while (edge != nullptr) {
        Edge* next = edge->next;
        // stepped_x is freed while the edge is still live; the edge's memory is not read after
        // engine_free.
        heap_free_block(edge->stepped_x);
        engine_free(edge);
        edge = next;
    }
}

Edge* edge_new(Edge** list, RuntimeContext* runtime) {
    auto* edge = static_cast<Edge*>(pool_alloc_nozero(runtime_pool(runtime, POOL_RASTER_EDGE)));
    if (edge == nullptr) return nullptr;
    // The pool memory is uncleared, so stepped_x must be reset here: edges_recycle frees it.
    edge->curve_passes = 0;
    edge->stepped_x = nullptr;
    edge->next = *list;
    *list = edge;
    return edge;
}
