// The environment every runtime routine takes as its first argument: the active version profile,
// the player's heap, its ten object pools and the host seam.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/heap.h"
#include "runtime/host_seam.h"
#include "runtime/pool.h"
#include "runtime/version_profile.h"

struct ScriptRuntime;

// The ten pools, in their fixed order.
enum PoolKind : uint32_t {
    POOL_DISPLAY_OBJECT = 0,  // DisplayObject (display_object_alloc)
    POOL_MEMBER_ENTRY = 1,    // MemberEntry
    POOL_SCRIPT_OBJECT = 2,   // ScriptObject that is the bare header, without class data
    POOL_RASTER_EDGE = 3,     // rasterizer edges
    POOL_RASTER_PAINT = 4,    // RasterPaint (paint_node_new)
    POOL_RASTER_RECORD = 5,   // records of the rasterizer
    POOL_RASTER_LARGE = 6,    // larger records of the rasterizer
    POOL_GRADIENT_RAMP = 7,   // gradient colour ramps (paint_setup_gradient)
    POOL_BITMAP_CXFORM = 8,   // bitmap colour-transform tables (paint_setup_bitmap, not zeroed)
    POOL_SHAPE_GRADIENT = 9,  // gradient records of the renderer's shape set-up
    POOL_COUNT = 10,
};

struct PoolLayout {
    uint16_t item_size;
    uint16_t items_per_chunk;
};

// Item sizes are the capacity each pool offers its record kind on this 64-bit build. A record's
// owner checks its record against this table:
//     static_assert(sizeof(MemberEntry) <= runtime_pool_layout(POOL_MEMBER_ENTRY).item_size);
// and raises the size here when the record grows. Items per chunk are fixed by design.
inline constexpr PoolLayout kRuntimePoolLayouts[POOL_COUNT] = {
    {456, 13},  // display objects
    {80, 17},   // member entries
    {184, 8},   // bare script-object headers
    {64, 50},   // rasterizer edges
    {248, 31},  // paint nodes
    {128, 17},  // rasterizer records (active edges)
    {1024, 8},  // larger rasterizer records (pieces of a pixel row's store of visible paint stacks)
    {1032, 1},  // gradient ramps: reference count and 257 colours of 32 bits
    {1032, 1},  // bitmap colour-transform tables: mode and 4 channels of 256 bytes
    {144, 19},  // shape gradient records (GradientFill)
};

constexpr PoolLayout runtime_pool_layout(PoolKind kind) { return kRuntimePoolLayouts[kind]; }

struct RuntimeContext {
    VersionProfile profile;  // copy of the active row
    EngineHeap* heap;
    ObjectPool pools[POOL_COUNT];
    const HostSeam* host;  // borrowed; null until the player's creator sets it
    // The runtime that runs on this context (script_runtime_init), whose CPU-time net the loops of
    // the context's own routines (a number read from a long text) look at; null in a bare context.
    ScriptRuntime* runtime;
    // Moves on whenever a member is created or removed in any table, a scope chain is relinked or
    // the global object replaced: a variable's entry found before stays valid while this holds.
    // 64 bits, so that it never comes round to a value a kept resolution saw.
    uint64_t member_changes;
};

// Selects row 0, stores the heap and sets up the ten pools (no chunk allocated yet).
// `host` is left null.
void runtime_context_init(RuntimeContext* context, EngineHeap* heap);

inline ObjectPool* runtime_pool(RuntimeContext* context, PoolKind kind) { return &context->pools[kind]; }

// Gives the chunks of every pool with no item in use back to the heap, then releases the heap's
// wholly free outside segments. Pools with items in use keep all their chunks.
void pools_trim(RuntimeContext* context);

// The same per-pool step without the segment release (player deletion).
void pools_free(RuntimeContext* context);
