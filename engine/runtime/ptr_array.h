// Growable array of pointers in the engine heap (the player's script-function list, the Sound
// objects bound to a stream). It borrows its entries: adding or removing takes no reference.
#pragma once

#include <cstdint>

struct EngineHeap;

struct PtrArray {
    EngineHeap* heap;
    void** entries;  // heap block, null while empty
    uint16_t count;
    uint16_t capacity;
};

constexpr uint16_t PTR_ARRAY_GROWTH = 16;

void ptr_array_init(PtrArray* array, EngineHeap* heap);

// Appends; a full array is reallocated with room for 16 more. Returns 0 when added, -13 when the
// heap refused or the 16-bit count is exhausted (the pointer is then not added).
int32_t ptr_array_add(PtrArray* array, void* pointer);

// Whether the 16-bit count is exhausted: ptr_array_add then refuses whatever the heap holds.
inline bool ptr_array_full(const PtrArray* array) {
    return array->count >= array->capacity && uint32_t{array->capacity} + PTR_ARRAY_GROWTH > 0xFFFFu;
}

// Removes the first entry equal to `pointer`, shifting the later ones down; absent: nothing.
void ptr_array_remove(PtrArray* array, void* pointer);

// Removes entry `index` (below the count) by moving the last entry into its place, for arrays
// whose order means nothing. Returns the entry moved, or null when the last entry itself went.
void* ptr_array_remove_at(PtrArray* array, uint16_t index);

// Frees the entries block; the array is empty and reusable afterwards.
void ptr_array_free(PtrArray* array);
