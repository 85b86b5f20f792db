// The pixels a drawing into a bitmap changes, set aside just before they change, so that a draw the
// host call's stop (the CPU-time net) cuts short can put the bitmap back as it was: the renderer
// sets aside each piece of a row right before it writes it (a row is written once a pass, in x
// order), and what device text writes beside the renderer is set aside when the pass restarts for
// it. A draw sets aside what it writes and nothing more: one that draws nothing sets nothing aside.
//
// The pieces go into blocks taken from the heap as the draw goes, each only while the heap keeps
// as much room again at its top, so that the set-aside never makes the drawing itself run out of
// memory. A piece that cannot be set aside refuses the rest of the draw: nothing more is written,
// and the owner puts back what was, so that a draw without room for what it writes changes nothing
// rather than something it could not undo.
//
// Ownership: the owner (BitmapData.draw) keeps the guard on its stack, attaches it to the
// rasterizer for the draw (Rasterizer::guard) and releases it afterwards; the blocks are the
// guard's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/pixel_driver.h"
#include "runtime/geometry.h"

struct EngineHeap;
struct Rasterizer;
struct RasterGuardBlock;

struct RasterGuard {
    EngineHeap* heap;
    // The bitmap the guard keeps: only writes into these pixels are set aside.
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    size_t stride;
    uint32_t bytes_per_pixel;
    RasterGuardBlock* blocks;  // newest first
    // The newest piece (in the newest block), which the next piece of the same row extends.
    uint8_t* piece;
    int32_t piece_row;
    int32_t piece_end;
    // Each pass (and each restart for device text) fills blocks of its own: the blocks are put
    // back newest first, so that a pixel two passes wrote gets the value the first one found.
    uint8_t section_open;
    uint8_t refused;
    uint32_t passes;   // passes rasterized so far
    size_t next_size;  // of the next block taken
    uint64_t bytes;    // pixel bytes set aside
    BoundsRect kept;   // pixels set aside: all the draw may have changed (empty: none)
    // Where device text of the field being drawn may write once its pass restarts, in pixels of the
    // bitmap; empty: anywhere.
    PixelRect direct;
};

// A guard of the pixels of a bitmap (width x height, rows `stride` bytes apart), its blocks taken
// from `heap`; nothing is set aside yet.
void raster_guard_init(RasterGuard* guard, EngineHeap* heap, void* pixels, int32_t width, int32_t height, size_t stride,
                       uint32_t bytes_per_pixel);
// Frees the blocks (the pixels stay as they are).
void raster_guard_release(RasterGuard* guard);
// Writes everything set aside back over the pixels, newest first, without looking at the net: the
// copy back is never longer than the copies aside.
void raster_guard_put_back(const RasterGuard* guard);

// The rasterizer's side, for its target while the guard is attached and the target is the
// guard's bitmap. Before pixels [x0, x1) of the current pixel row are written: false when they
// could not be set aside (the guard then refuses the draw, and nothing more may be written).
bool raster_guard_keep(Rasterizer* rasterizer, int32_t x0, int32_t x1);
// A pass begins to write: its pieces go into blocks of their own.
void raster_guard_pass(Rasterizer* rasterizer);
// The pass restarts over `area` (pixels) after a pass was rasterized, for device text written
// beside the renderer: the rows of the field's area (or of the whole area) are set aside first,
// each a step toward the CPU-time net. False when they could not be, or the net stopped the copy
// (the guard refuses the draw: nothing more may be written).
bool raster_guard_restart(Rasterizer* rasterizer, const PixelRect& area);
