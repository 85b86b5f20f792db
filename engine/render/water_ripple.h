// The water-ripple and wave effect: wave emitters ("PX_wave" clips) drop disturbances into a
// height map that is advanced as a damped wave on every frame step; at a "PX_WaterLevel" instance
// everything drawn so far is redrawn from a snapshot of the canvas, each pixel displaced by the
// local slope of the height map. When the water is calm again the effect frees its memory and
// switches itself off. One RippleEffect per player; the WaterRipple script object sets its
// parameters.
//
// Units: the source area and every canvas position are canvas pixels; heights are signed 16-bit;
// one grid cell covers 2^shift x 2^shift pixels.
//
// Ownership: the snapshot and the height-map block are engine blocks owned by the effect
// (freed by ripple_stop or by the calm test); canvases are borrowed.
#pragma once

#include <cstdint>

#include "render/pixel_driver.h"
#include "runtime/geometry.h"

struct EngineHeap;
struct RenderView;

// Wave shapes.
constexpr uint8_t RIPPLE_SHAPE_REGULAR = 0;
constexpr uint8_t RIPPLE_SHAPE_VERTICAL = 1;
constexpr uint8_t RIPPLE_SHAPE_HORIZONTAL = 2;

// Mask shapes.
constexpr uint8_t RIPPLE_MASK_CIRCLE = 0;
constexpr uint8_t RIPPLE_MASK_ROUND_RECT = 1;
constexpr uint8_t RIPPLE_MASK_RECT = 2;

// Disturbance shapes (an emitter's initShape).
constexpr int32_t RIPPLE_DROP_CIRCLE = 0;
constexpr int32_t RIPPLE_DROP_RECT = 1;

constexpr int32_t RIPPLE_PROBE_COUNT = 10;
// Default settings the player starts with.
constexpr uint8_t RIPPLE_DEFAULT_DAMPING = 6;
constexpr int32_t RIPPLE_DEFAULT_EXTRA_CELLS = 20;
// A height difference is turned into a pixel displacement by this arithmetic shift.
constexpr int32_t RIPPLE_SLOPE_SHIFT = 5;

struct RippleMask {
    uint8_t enabled;
    uint8_t shape;                        // RIPPLE_MASK_*
    int32_t x, y, width, height, radius;  // pixels, as script set them
};

struct RippleEffect {
    uint8_t active;
    // Copy of the canvas taken before each refraction (stride x height bytes).
    void* snapshot;
    uint32_t snapshot_size;
    // One block holding both height maps; grid_width x grid_height cells each, row-major.
    void* heightmap_block;
    int16_t* previous;
    int16_t* current;
    int32_t grid_width;   // W
    int32_t grid_height;  // H
    int32_t margin_x;     // cells left of (and right of) the area
    int32_t margin_y;
    // The stage's rectangle on the canvas, pixels; set by the view update with geometry_changed.
    BoundsRect source_area;
    // The canvas region the effect redraws (pixels, xmax/ymax exclusive); empty at creation.
    BoundsRect changed_area;
    uint8_t heightmap_shift;  // 0..2 as script set it
    uint8_t grid_shift;       // the shift the grid was built with
    // Height-map bounds from script (twips; xmax or ymax 0: the whole source area).
    BoundsRect heightmap_bounds;
    BoundsRect applied_bounds;
    BoundsRect area;           // pixels the grid covers now
    BoundsRect previous_area;  // pixels the grid covered before the last rebuild
    uint8_t geometry_changed;
    uint8_t damping;  // d in h - (h >> d), 1..11
    RippleMask mask;
    uint8_t one_ripple;
    int32_t countdown;                   // steps left before the calm test may end the effect
    int32_t probes[RIPPLE_PROBE_COUNT];  // cell indices; 0..5 fixed, 6..9 from the last disturbance
    uint8_t shape;                       // RIPPLE_SHAPE_*
    uint8_t shape_level;                 // 1..6
    uint8_t reflection;
    int32_t extra_cells_x;
    int32_t extra_cells_y;
    uint8_t speed;               // steps per frame step, 0..3 (0: one smoothing step)
    uint8_t refraction_quality;  // stored for script only
    // Mapping of the height-map bounds (twips) to canvas sub-pixels, and the render quality
    // that turns sub-pixels into pixels; kept current by the view update.
    AffineMatrix view_matrix;
    uint8_t quality;
};

// A disturbance as an emitter clip describes it.
struct RippleDrop {
    int32_t amplitude;
    int32_t radius;
    int32_t shape;  // RIPPLE_DROP_*
    int32_t width;
    int32_t height;
};

// Zeroes the record and sets the player's initial settings (inactive, no buffers).
void ripple_effect_reset(RippleEffect* effect);
// The view update: the stage's rectangle on the canvas (pixels), the view matrix and quality;
// raises geometry_changed when any of them changed.
void ripple_set_view(RippleEffect* effect, const BoundsRect& source_area, const AffineMatrix& view_matrix,
                     uint8_t quality);

// Rebuilds the grid while geometry_changed is set, carrying the old heights over. On allocation
// failure nothing changes and the flag stays set.
void ripple_setup_grid(RippleEffect* effect, const CanvasDescriptor* canvas, EngineHeap* heap);
// Nearest-cell copy of the interior of one map into the interior of another.
void ripple_resample(const int16_t* old_map, int32_t old_width, int32_t old_height, int16_t* new_map, int32_t new_width,
                     int32_t new_height);
// First disturbance after the effect was off: grid, probes, snapshot; marks the effect active.
void ripple_init(RippleEffect* effect, const CanvasDescriptor* canvas, EngineHeap* heap);
// A disturbance at canvas pixel (x, y). Cells outside the grid interior are never written.
void ripple_disturb(RippleEffect* effect, int32_t x, int32_t y, const RippleDrop* drop, const CanvasDescriptor* canvas,
                    EngineHeap* heap);
// One frame step of the water (speed steps, or one smoothing step for speed 0).
void ripple_step(RippleEffect* effect, const CanvasDescriptor* canvas, EngineHeap* heap);
// At a "PX_WaterLevel" instance: refracts an RGB565 canvas; any canvas gets the calm test.
void ripple_render(RippleEffect* effect, const CanvasDescriptor* canvas, EngineHeap* heap);
// Refraction of the changed area followed by the calm test. The 565 entry refuses other
// formats, the 32-bit entry likewise; both leave the canvas unchanged when no snapshot can be had.
void ripple_apply_rgb565(RippleEffect* effect, const CanvasDescriptor* canvas, EngineHeap* heap);
void ripple_apply_32(RippleEffect* effect, const CanvasDescriptor* canvas, EngineHeap* heap);
// The calm test: frees everything and deactivates when the countdown has run out and every probe
// cell reads 0. 1 when the effect stays active.
int ripple_calm_test(RippleEffect* effect);
// The script's stop: frees the snapshot and the height maps and clears active.
void ripple_stop(RippleEffect* effect);

// One-ripple mode only: widens the changed area by dx pixels left and right and dy up and down,
// limited to the source area.
void rect_grow_within(RippleEffect* effect, int32_t dx, int32_t dy);
// The frame render's share: while active, the changed area (one-ripple) or the whole visible
// area becomes dirty in the view.
void ripple_mark_dirty(const RippleEffect* effect, RenderView* view);

// The mask's span on canvas row y, inclusive; 0 when the row has none (or the mask is off).
int ripple_mask_span(const RippleMask* mask, int32_t y, int64_t* x0, int64_t* x1);
