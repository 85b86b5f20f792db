/*
 * Keeps a pointer array whose entries block lives in the engine heap. The block grows by
 * PTR_ARRAY_GROWTH slots at a time and is given back only by ptr_array_free.
 */
#include "runtime/ptr_array.h"

#include "runtime/heap.h"

void ptr_array_init(PtrArray* array, EngineHeap* heap) {
    array->heap = heap;
    array->entries = nullptr;
    array->count = 0;
    array->capacity = 0;
}

int32_t ptr_array_add(PtrArray* array, void* pointer) {
    if (array->count >= array->capacity) {
        // The 16-bit capacity cannot grow past 0xFFFF: refuse instead of wrapping to a smaller
        // block than the entries already hold.
        uint32_t capacity = uint32_t{array->capacity} + PTR_ARRAY_GROWTH;
        // Capacities go 16, 32, … 65520; 65520 + 16 = 65536 fails here, so at most 65,520 entries
        // fit.
        if (capacity > 0xFFFFu) {
            return -13;
        }
        void* grown = heap_realloc(array->heap, array->entries, capacity * sizeof(void*));
        if (grown == nullptr) {
            return -13;
        }
        array->entries = static_cast<void**>(grown);
        array->capacity = static_cast<uint16_t>(capacity);
    }
    array->entries[array->count++] = pointer;
    return 0;
}

void ptr_array_remove(PtrArray* array, void* pointer) {
    for (uint16_t i = 0; i < array->count; ++i) {
        if (array->entries[i] == pointer) {
            // Shifting keeps the remaining entries in their order.
            for (uint16_t j = i; j + 1 < array->count; ++j) {
                array->entries[j] = array->entries[j + 1];
            }
            array->count -= 1;
            return;
        }
    }
}

void* ptr_array_remove_at(PtrArray* array, uint16_t index) {
    if (index >= array->count) return nullptr;
    array->count -= 1;
    // When the removed index was the last one, dropping the count is enough and nothing moves.
    if (index == array->count) return nullptr;
    void* moved = array->entries[array->count];
    array->entries[index] = moved;
    return moved;
}

void ptr_array_free(PtrArray* array) {
    // The entries block may be null when nothing was ever added.
    heap_free_block(array->entries);
    array->entries = nullptr;
    array->count = 0;
    array->capacity = 0;
}
