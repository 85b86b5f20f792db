// Renderer records taken from the player's object pools, and the walks that give whole lists back.
// Every pooled item carries its pool in the word in front of it (runtime/pool.h), so lists are
// returned without knowing which pool each record came from.
#pragma once

#include <cstdint>

#include "render/rasterizer.h"

struct RuntimeContext;

// A pool-4 paint initialised for the rasterizer with that order (paint_init) and pushed on the
// front of *list through its next link. Null when the pool cannot grow.
RasterPaint* paint_node_new(RasterPaint** list, RuntimeContext* runtime, Rasterizer* rasterizer, uint16_t order);
// As paint_node_new with order 0, made a clip paint: the mask of the content drawn after it.
RasterPaint* paint_node_new_default(RasterPaint** list, RuntimeContext* runtime, Rasterizer* rasterizer);
// An uncleared pool-9 item for a gradient definition; null when the pool cannot grow.
void* gradient_record_alloc(RuntimeContext* runtime);
// paint_release on every node, each returned to its pool; *list ends empty.
void paint_nodes_free(RasterPaint** list);
// Returns every edge of the chain to its pool, with the curve steps it kept; *list ends empty.
void edges_recycle(Edge** list);
// A pool-3 edge linked at the front of *list, uncleared but for its kept curve steps (none);
// null when the pool cannot grow.
Edge* edge_new(Edge** list, RuntimeContext* runtime);
