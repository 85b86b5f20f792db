/*
 * Creates, shares and frees ConstantPool records on the engine heap. A new pool starts with one
 * reference and null entries, retain adds one, and the last release drops every string and both
 * blocks.
 */
#include "runtime/constant_pool.h"

#include "runtime/heap.h"
#include "runtime/script_string.h"

ConstantPool* constant_pool_new(uint32_t count, EngineHeap* heap) {
    auto* pool = static_cast<ConstantPool*>(heap_alloc_zeroed(heap, sizeof(ConstantPool)));
    if (pool == nullptr) return nullptr;
    // A count of 0 leaves strings null and allocates only the record.
    if (count != 0) {
        pool->strings = static_cast<ScriptString**>(heap_alloc_zeroed(heap, sizeof(ScriptString*) * count));
        if (pool->strings == nullptr) {
            heap_free_block(pool);
            return nullptr;
        }
    }
    pool->refcount = 1;
    pool->count = count;
    return pool;
}

ConstantPool* constant_pool_retain(ConstantPool* pool) {
    if (pool != nullptr) pool->refcount += 1;
    return pool;
}

void constant_pool_release(ConstantPool* pool) {
    // A null pool is ignored, and a release that leaves references standing only decrements.
    if (pool == nullptr || --pool->refcount != 0) return;
    // Entries go from last to first, then the array, then the record.
    for (uint32_t i = pool->count; i > 0; --i) string_release(pool->strings[i - 1]);
    heap_free_block(pool->strings);
    heap_free_block(pool);
}
