/*
 * Sets up a player's RuntimeContext and returns idle pool chunks to its heap. Trimming releases
 * the pools before the heap's segment release, which looks for wholly free segments.
 */
#include "runtime/runtime_context.h"

void runtime_context_init(RuntimeContext* context, EngineHeap* heap) {
    context->profile = *version_profile_row(0);
    context->heap = heap;
    for (uint32_t i = 0; i < POOL_COUNT; ++i) {
        pool_init(&context->pools[i], heap, kRuntimePoolLayouts[i].item_size, kRuntimePoolLayouts[i].items_per_chunk);
    }
    context->host = nullptr;
    context->runtime = nullptr;
}

void pools_free(RuntimeContext* context) {
    for (ObjectPool& pool : context->pools) {
        // A pool with items in use is left untouched.
        pool_release_if_idle(&pool);
    }
}

void pools_trim(RuntimeContext* context) {
    pools_free(context);
    heap_release_segments(context->heap);
}
