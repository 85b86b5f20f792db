// The environment every runtime routine takes as its first argument: the active version profile,
// the player's heap, its ten object pools and the host seam.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/heap.h"
#include "runtime/host_seam.h"
#include "runtime/pool.h"
#include "runtime/version_profile.h"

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
    // Units of long work (runtime_charge_work) not yet taken off the host call's bound.
    uint32_t work_owed;
    // Moves on whenever a member is created or removed in any table, a scope chain is relinked or
    // the global object replaced: a variable's entry found before stays valid while this holds.
    // 64 bits, so that it never comes round to a value a kept resolution saw.
    uint64_t member_changes;
};

// The host call's bound counts units of work, a plain action (a push, a register, a branch, an
// arithmetic step) being one: about 9 ns of a release build's CPU time. Dearer actions (names
// looked up, objects made, calls) weigh more (vm.cpp), and long work that natives charge by the
// data it walks is weighed so that a unit of it takes about what a plain action takes.

// Bytes hashed, compared or copied, or elements visited times their size, that make one charged
// action's worth: the measure the charging sites weigh their work in. An operation below
// RUNTIME_WORK_PER_ACTION / RUNTIME_CHARGE_UNITS of it is free, so content of ordinary actions on
// ordinary data spends the bound by its actions.
constexpr size_t RUNTIME_WORK_PER_ACTION = 256;

// Units of the host call's bound that one charged action's worth counts: the time the sites'
// weights were sized on (four plain actions).
constexpr size_t RUNTIME_CHARGE_UNITS = 4;

// A __proto__ link stepped in a member lookup (ProtoWalk): three thirty-seconds of an action (a
// sixteenth stopped a loop over a chain of 4,000 links at 1.3 to 1.8 times a nest of plain
// actions), so that a chain of fewer than 11 links costs nothing beyond the lookup's own action.
constexpr size_t RUNTIME_WORK_PER_LINK = 24;

// Units of the host call's bound for `units` of charged work (RUNTIME_WORK_PER_ACTION a charged
// action's worth), saturating at the most a bound can hold.
inline uint32_t runtime_work_units(size_t units) {
    if (units > SIZE_MAX / RUNTIME_CHARGE_UNITS) return UINT32_MAX;
    const size_t bound_units = units * RUNTIME_CHARGE_UNITS / RUNTIME_WORK_PER_ACTION;
    return bound_units > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bound_units);
}

// A member name looked up or set: hashed, then compared with the names of its bucket, a byte at a
// time (folded before version 7). The action that names it pays for a name of ordinary length;
// each byte past the first kNameBytesFree weighs kNameWorkPerByte (weighing one, a loop setting or
// reading a member by a name of 256 KB stopped at 19 and 15 times a nest of plain actions).
constexpr size_t kNameBytesFree = 64;
constexpr size_t kNameWorkPerByte = 16;
inline size_t runtime_name_work(size_t length) {
    return length <= kNameBytesFree ? length : kNameBytesFree + (length - kNameBytesFree) * kNameWorkPerByte;
}

// A byte of text read as a number (a conversion, parseFloat, parseInt): its digits accumulated.
constexpr size_t kNumberTextWorkPerByte = 3;

// Bytes of text copied at memory speed (a value made a C string, a key built): an eighth of a
// unit each, what copying a text that stays in the cache takes a byte. Bytes only read at that
// speed (a length found, two texts compared): a sixteenth.
constexpr size_t runtime_text_copy_work(size_t bytes) { return bytes / 8; }
constexpr size_t runtime_text_scan_work(size_t bytes) { return bytes / 16; }

// A number written as text where a native turns many of them into text (`join`, a sort's
// comparison of them as text): its digits worked out, an action and a half's worth.
constexpr size_t kNumberToTextWork = 3 * RUNTIME_WORK_PER_ACTION / 2;

// Charges `units` of the host call's bound directly: work whose cost does not grow with data but
// takes many plain actions' time (an object made, a text joined).
inline void runtime_charge_units(RuntimeContext* context, uint32_t units) {
    if (context == nullptr) return;
    const uint64_t owed = uint64_t{context->work_owed} + units;
    context->work_owed = owed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(owed);
}

// Charges an operation that walks `units` bytes of data (a name hashed or looked up, a string
// built, an array walked) to the work bound of the host call in progress: the interpreter takes it
// off the bound before its next action (the run's own budget counts actions only). A loop over
// huge data thus stops at the bound about as soon as a nest of loops of plain actions. It only adds
// to what is owed: a loop whose work grows with its data charges through a WorkMeter
// (work_meter.h), which also looks at the host call's stop while the loop runs.
inline void runtime_charge_work(RuntimeContext* context, size_t units) {
    const uint32_t owed_units = runtime_work_units(units);
    if (owed_units != 0) runtime_charge_units(context, owed_units);
}

// Selects row 0, stores the heap and sets up the ten pools (no chunk allocated yet).
// `host` is left null.
void runtime_context_init(RuntimeContext* context, EngineHeap* heap);

inline ObjectPool* runtime_pool(RuntimeContext* context, PoolKind kind) { return &context->pools[kind]; }

// Gives the chunks of every pool with no item in use back to the heap, then releases the heap's
// wholly free outside segments. Pools with items in use keep all their chunks.
void pools_trim(RuntimeContext* context);

// The same per-pool step without the segment release (player deletion).
void pools_free(RuntimeContext* context);
