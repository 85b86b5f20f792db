// Constant pools: the strings of a ConstantPool action, counted by reference.
#pragma once

#include <cstdint>

struct EngineHeap;
struct ScriptString;

// The strings of a ConstantPool action, shared by the context that ran it and by the functions
// defined under it.
struct ConstantPool {
    uint32_t refcount;
    uint32_t count;
    ScriptString** strings;  // count entries, one reference each (null entries allowed)
};

// New pool of `count` null entries, or null.
ConstantPool* constant_pool_new(uint32_t count, EngineHeap* heap);
ConstantPool* constant_pool_retain(ConstantPool* pool);
void constant_pool_release(ConstantPool* pool);
