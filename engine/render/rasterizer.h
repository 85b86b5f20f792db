// The anti-aliased scanline rasterizer: turns the edge chains of the shapes drawn in one render
// pass into pixels of a target through the target's PixelOps.
//
// Positions are sub-pixels (pixel << quality). Quality 0 renders aliased; 1 and 2 take 2 x 2 and
// 4 x 4 samples per pixel. Edges are bucketed by their first scanline, activated into an x-sorted
// array, and every run between two edges is drawn with the stack of paints covering it (highest
// order key on top). Anti-aliased rows record each sub-row's runs with their stacks and, once all
// sub-rows of the row are scanned, resolve the pieces between the runs' ends (CoverageCells, one
// paint situation per sub-row) into pixels.
//
// A pass: raster_begin, then raster_add_edges / raster_bucket_edges (paints registered with
// paint_init beforehand), then rasterize_pass; the owners free their edges and paints afterwards.
#pragma once

#include <cstdint>

#include "render/pixel_driver.h"
#include "render/render_math.h"
#include "runtime/geometry.h"

struct lqCore;
struct RuntimeContext;
struct ScriptRuntime;
struct EngineHeap;
struct RasterPaint;
struct RasterGuard;
struct GradientFill;
class WorkMeter;

// Fill rule of an edge.
enum EdgeKind : uint8_t {
    EDGE_KIND_TWO_SIDED = 0,  // toggles the first and the second paint
    EDGE_KIND_ONE_SIDED = 1,  // toggles the first paint only
    EDGE_KIND_WINDING = 2,    // adds its direction to the first paint's winding count
};

// A line or quadratic curve in sub-pixels, stored top to bottom (y0 < y1). Pool 3.
struct Edge {
    Edge* next;         // the owner's chain (first word: edges_recycle walks it)
    Edge* bucket_link;  // next edge of the same scanline bucket, valid during one pass
    int16_t x0, y0, cx, cy, x1, y1;
    uint16_t first_fill;  // paint index, 0 = none
    uint16_t second_fill;
    uint8_t line;      // 1: straight, control point ignored
    uint8_t kind;      // EdgeKind
    int8_t direction;  // +1 ran downwards, -1 stored reversed
    // Curves kept between passes: a curve's x on each of its sub-scanlines, the same for every
    // pass that meets it from its first row, is stepped once and kept in stepped_x (a heap
    // block owned by the edge; entry 0 holds the step type it was sampled for). A curve is
    // stepped into the block on its second full pass, so that edges made for one pass only
    // never pay for it.
    uint8_t curve_passes;  // full passes so far (saturating at 2); EDGE_CURVE_UNSTEPPABLE: never kept
    int16_t* stepped_x;
};

constexpr uint8_t EDGE_CURVE_UNSTEPPABLE = 0xFF;

enum RasterPaintKind : uint8_t {
    RASTER_PAINT_SOLID = 0,
    RASTER_PAINT_BITMAP = 1,
    RASTER_PAINT_GRADIENT = 2,
    RASTER_PAINT_CLIP = 3,  // decides where masked paints show; never drawn
};

// Composites [x1, x2) of the paint over the line buffer (premultiplied colours).
using RasterSpanOp = void (*)(RasterPaint* paint, int32_t x1, int32_t x2, Color16* buffer);
// Evaluates the paint at pixel (x, y) into its colour field.
using RasterPixelOp = void (*)(RasterPaint* paint, int32_t x, int32_t y);
// Writes an opaque run [x1, x2) of the paint straight into the current target row.
using RasterDirectSpanOp = void (*)(RasterPaint* paint, int32_t x1, int32_t x2);
// Frees the kind data of a ready paint (gradient ramps, bitmap fills); null for solid paints.
using RasterPaintReleaseOp = void (*)(RasterPaint* paint);

struct RasterPaint {
    // What the scan reads of a paint at every edge that enters or leaves it, side by side, so that
    // a row crossed by thousands of strokes of their own paints meets one line of memory a paint.
    RasterPaint* next_active;   // the rasterizer's active-paint list
    RasterPaint** active_link;  // while in that list: the link that points to this paint
    RasterPaint* mask;          // clip paint deciding where this one shows; null = unclipped
    // Toggled flag, or winding count for winding edges: as wide as the edges a scanline can
    // cross, so that thousands of overlapping strokes of one paint never wind back round to 0.
    int32_t inside;
    uint32_t order_key;  // layer << 16 | order within the shape
    uint32_t enter_seq;  // its entry on the sub-scanline: later entries lie lower among equal keys
    uint8_t kind;        // RasterPaintKind
    uint8_t not_opaque;
    uint8_t shown;
    uint8_t ready;
    Color16 color;
    Rasterizer* rasterizer;
    RasterPaint* next;  // the owner's paint list
    // While active: the paint's node in the search tree over the active list (in list order),
    // which finds where an entering paint goes without walking the paints above it.
    RasterPaint* order_parent;
    RasterPaint* order_left;
    RasterPaint* order_right;
    // While the active paints are indexed (a row covered by many of them): the paint's place in
    // the list of the shown ones (drawn, not of alpha 0, every mask of its chain inside) and in
    // that of the shown opaque ones, each with a tree over it; the active paints its mask names
    // (`dependents`, linked through dependent_next), whose showing follows its inside flag.
    RasterPaint* shown_prev;
    RasterPaint* shown_next;
    RasterPaint* shown_parent;
    RasterPaint* shown_left;
    RasterPaint* shown_right;
    RasterPaint* opaque_prev;
    RasterPaint* opaque_next;
    RasterPaint* opaque_parent;
    RasterPaint* opaque_left;
    RasterPaint* opaque_right;
    RasterPaint* dependents;
    RasterPaint* dependent_next;
    RasterPaint** dependent_link;
    uint16_t index;  // entry in the paint index table, 0 = unregistered
    RasterSpanOp span;
    RasterPixelOp pixel;
    RasterDirectSpanOp direct_span;
    uint32_t position_key;  // x | y << 16 of the last pixel evaluated; all ones = none
    uint32_t packed_color;  // solid paints: the colour in the target's stored form
    void* kind_data;        // GradientFill or BitmapFill of the other kinds
    RasterPaintReleaseOp release_kind_data;
};

constexpr uint32_t RASTER_POSITION_NONE = 0xFFFFFFFFu;

// An edge in the scan (pool 5). Steps are kept in 64 bits so that no slope or curve of 16-bit
// positions can overflow them. The scan keeps the active edges in x order in the rasterizer's
// active array; `next` only chains a row's new edges while they are sorted.
struct ActiveEdge {
    ActiveEdge* next;
    int8_t direction;
    uint8_t edge_kind;
    uint8_t step_type;  // 0 vertical, 1 line, 2 curve sampled mid-sub-row, 3 curve sampled at the scanline,
                        // 4 curve whose x per sub-scanline its edge keeps (stepped_x)
    int32_t current_x;  // sub-pixels, nearest
    int32_t end_y;
    int64_t step[4];  // line: dx (16.16); curves: dx, dy, ddx, ddy (2^32 per sub-pixel)
    int64_t x;        // 16.16
    int64_t y;        // 16.16
    int32_t steps_left;
    RasterPaint* first_paint;
    RasterPaint* second_paint;
    const int16_t* stepped_x;  // step type 4: the entry of the current sub-scanline
};

// An active edge in the scan's x order, with what every sub-scanline reads of it beside its place
// (and, for a line, all that stepping changes), so that a scan of thousands of crossing edges
// walks one array rather than records scattered over the heap in an order far from the one they
// were made in; a curve steps through its record.
struct ActiveSlot {
    int32_t x;  // current x, sub-pixels
    int32_t end_y;
    int64_t line_x;     // step types 0 and 1: x in 16.16
    int64_t line_step;  // step type 1: dx in 16.16
    RasterPaint* first_paint;
    RasterPaint* second_paint;
    ActiveEdge* edge;
    uint8_t edge_kind;
    int8_t direction;
    uint8_t step_type;
};

constexpr int32_t RASTER_AA_STACK = 30;
constexpr int32_t RASTER_INDEXED_PAINTS = 32;
constexpr int32_t RASTER_ALIASED_STACK = 256;
constexpr int32_t RASTER_MAX_SUBROWS = 4;

// One run of one sub-row: sub-pixels [x0, x1) covered by a visible stack (top first, in the
// row's stack store). The runs of a sub-row are kept in x order.
struct CoverageRun {
    int32_t x0, x1;
    RasterPaint* const* stack;
    uint8_t depth;
    uint8_t non_solid;    // some paint of the stack needs its pixel operation
    uint8_t transparent;  // some paint of the stack lets the pixels below show
    // The stack's composite colour at pixel color_px (RASTER_RUN_ANY_PIXEL: at every pixel, the
    // stack being solid; RASTER_RUN_NO_PIXEL: not formed yet). The cells of one pixel mostly
    // share their sub-rows' runs, so it is formed once per run and pixel.
    int32_t color_px;
    Color16 color;
};

constexpr int32_t RASTER_RUN_NO_PIXEL = INT32_MIN;
constexpr int32_t RASTER_RUN_ANY_PIXEL = INT32_MAX;

// A run of sub-pixels of the current pixel row with one paint situation per sub-row: the pieces
// between all the sub-rows' run ends, formed when the row is emitted. Its sub-rows are those
// whose runs cover it, in scan order.
struct CoverageCell {
    int32_t x0, x1;                        // sub-pixels [x0, x1)
    uint8_t rows;                          // sub-rows recorded
    uint8_t non_solid;                     // some recorded paint needs its pixel operation
    uint8_t rows_equal;                    // every recorded sub-row has the first one's stack
    uint8_t transparent;                   // some recorded paint lets the pixels below show
    CoverageRun* run[RASTER_MAX_SUBROWS];  // the recorded sub-rows' runs
};

// A piece of the stack store (pool 6): the visible stacks recorded in the current pixel row, back
// to back; a stack equal to the one the sub-row above had at the same place is stored once. Pieces are chained and reused row after row; the pass returns them to their pool.
constexpr int32_t RASTER_STACK_PIECE_ENTRIES = 126;
struct StackStorePiece {
    StackStorePiece* next;
    RasterPaint* entries[RASTER_STACK_PIECE_ENTRIES];
};

// Paint index table: entry 0 is never a paint. A free entry holds the next free index, tagged
// with bit 0 so that a stale index from an edge can never be taken for a paint.
struct PaintIndexTable {
    EngineHeap* heap;
    uintptr_t* entries;
    uint16_t capacity;
    uint16_t free_count;
    uint16_t first_free;
};

struct Rasterizer {
    lqCore* player;
    RuntimeContext* runtime;
    CanvasDescriptor target;
    int32_t clip_xmin, clip_ymin, clip_xmax, clip_ymax;  // sub-pixels
    uint8_t quality;
    uint8_t has_content;
    uint8_t* row;    // current pixel row of the target
    int32_t scan_y;  // current sub-scanline
    int32_t pixel_row;
    uint32_t layer_counter;
    uint32_t begun_passes;  // raster_begin calls so far (wraps); tells a caller a pass restarted
    Edge** buckets;         // chains by sub-scanline 0..clip_ymax
    int32_t bucket_count;
    // The first and last buckets edges went into since they were last cleared (low > high: none);
    // every other bucket is empty, so that a pass clears and scans only the rows its edges reach.
    int32_t bucket_low;
    int32_t bucket_high;
    // The active edges in x order, each with its current x beside it, so that keeping the order
    // as edges step and cross moves small entries of one array rather than relinking records
    // scattered over the heap (a scribble of many long crossing strokes changes the order
    // thousands of times a row). Entries [0, active_count); the arrays live on between passes.
    ActiveSlot* active;
    int32_t active_count;
    int32_t active_capacity;
    ActiveSlot* fresh;  // a row's new edges, sorted, before they are merged in
    int32_t fresh_capacity;
    int32_t run_start;
    // The paints covering the current run. The list starts loose: a paint enters at its head and
    // leaves through its back link, each in a constant time, and a visible stack is read by a look
    // at each active paint, only for a run that covers something. The edges of a row outnumber its
    // runs by far where many strokes cross (thousands of edges, at most one run a sub-pixel), and
    // each run lies under a few of the strokes, so a scan that put the paints in order at every
    // edge cost the count of crossing strokes at every edge of every row. Once as many as
    // RASTER_INDEXED_PAINTS are active and the stacks' looks outrun the entries (loose_credit: many
    // wide shapes piled up, every run under all of them) the list is put in order (highest order
    // key first; equal keys in the order they were entered on this sub-scanline) and indexed until
    // the sub-scanline ends: the tree over it
    // (treap_links.h) finds an entering paint's place in logarithmic time, the last paint entered
    // tried first, and (once a visible stack is read) the lists of the shown and of the shown
    // opaque paints give a visible stack in steps of its depth rather than of the active paints.
    RasterPaint* active_paints;
    RasterPaint* active_root;
    RasterPaint* last_entered;
    // Loose list: the highest of the active paints while it is known (loose_top_known), which
    // lets a run go on past an edge whose change it hides.
    RasterPaint* loose_top;
    uint8_t loose_top_known;
    // The looks at paints the loose list's stacks may still take on this sub-scanline: a few for
    // each paint entered, one spent for each active paint a stack looks at. A list of at least
    // RASTER_INDEXED_PAINTS whose stacks spent them all is indexed.
    int64_t loose_credit;
    int32_t active_paint_count;
    uint8_t paints_indexed;
    uint8_t shown_indexed;  // the shown lists are made (for a stack after a few changes, let go in a burst)
    int32_t changes_since_stack;
    uint32_t enter_counter;
    RasterPaint* shown_head;
    RasterPaint* shown_tail;
    RasterPaint* shown_root;
    RasterPaint* opaque_head;
    RasterPaint* opaque_tail;
    RasterPaint* opaque_root;
    // The top of the shown list as a visible stack takes it, kept in place as paints come and go:
    // the first shown paints, at most shown_top_limit (a stack's capacity less its last slot),
    // down to the first opaque one; with their ranks (order key, then entry), so that a paint's
    // place among them is found without visiting the paints.
    RasterPaint* shown_top[RASTER_ALIASED_STACK];
    uint64_t shown_top_rank[RASTER_ALIASED_STACK];
    int32_t shown_top_count;
    int32_t shown_top_limit;
    uint8_t shown_top_ends_opaque;
    // Tests only: the active list is kept in order by walks down it and never indexed, so that
    // entering paints find their place and visible stacks are read by the plain walks down it, the
    // oracle the loose and the indexed lists are checked against.
    uint8_t walk_paint_order;
    // The current pixel row's runs, sub-row after sub-row: those of sub-row s start at
    // run_starts[s]; the array lives on between passes.
    CoverageRun* runs;
    int32_t run_count;
    int32_t run_capacity;
    int32_t run_starts[RASTER_MAX_SUBROWS + 1];
    int32_t subrow;                 // sub-row being scanned
    int32_t previous_cursor;        // run of the sub-row before that the next run may share a stack with
    StackStorePiece* stack_pieces;  // the store's pieces, first one first
    StackStorePiece* stack_piece;   // the piece being filled
    int32_t stack_piece_used;       // entries of it taken in this row
    const PixelOps* pixel_ops;
    uint16_t squares[258];
    PaintIndexTable paints;
    BoundsRect stage_limit;
    // Settings content changes through PXExt: the thin-line flag (kept and read back only) and
    // the quality BitmapData.draw renders with (-1: the view's own).
    uint8_t clear_thin_line;
    int8_t bitmap_draw_quality;
    // While a drawing into a BitmapData runs: what sets aside the pixels it writes (raster_guard.h).
    RasterGuard* guard;
    // Gradient records that own a ramp, so later gradients with equal colours share it
    // (paint_gradient.h). The array is the rasterizer's; the records are their paints'.
    GradientFill** gradient_cache;
    uint32_t gradient_cache_count;
    uint32_t gradient_cache_capacity;
};

// A zeroed rasterizer on the player's heap; null on exhaustion. `player` may be null for
// stand-alone use with `runtime` given (tests, tools); with a player its runtime is used.
Rasterizer* raster_create(lqCore* player);
Rasterizer* raster_create_with_runtime(lqCore* player, RuntimeContext* runtime);
// The script runtime whose host call the rasterizer's work belongs to (its player's); null
// without a player.
ScriptRuntime* raster_script(const Rasterizer* rasterizer);
// Frees the bucket array, the paint index table and the rasterizer. Null is ignored.
void raster_destroy(Rasterizer* rasterizer);

// Starts a pass: clip = the target's area intersected with rect (pixels, may be null), in
// sub-pixels. Returns 0, or -13 when the bucket array could not grow (the pass then draws
// nothing) and -1 for a target whose format has no driver.
int raster_begin(Rasterizer* rasterizer, const CanvasDescriptor* target, const PixelRect* rect, int bitmap_mode);
void raster_bucket_edges(Rasterizer* rasterizer, Edge* edges);
void raster_add_edges(Rasterizer* rasterizer, Edge* edges, RasterPaint* paints, RasterPaint* mask);
void rasterize_pass(Rasterizer* rasterizer);

// Internal steps shared by the aliased and the anti-aliased scans.
// Sets up the edges that start on sub-scanline y; each is a step of `meter` when given, and
// those left when it says to stop are not set up.
void raster_activate_edges(Rasterizer* rasterizer, int32_t y, WorkMeter* meter = nullptr);
void raster_scan_edges(Rasterizer* rasterizer, int32_t y);
// Starts sub-row s of the current pixel row (s = 0 starts a new row).
void raster_begin_subrow(Rasterizer* rasterizer, int32_t s);
void raster_emit_aa_row(Rasterizer* rasterizer);
// Whether two recorded stacks hold the same paints (a stack shared between sub-rows is one copy).
inline bool raster_stacks_equal(RasterPaint* const* a, int32_t a_depth, RasterPaint* const* b, int32_t b_depth) {
    if (a_depth != b_depth) return false;
    if (a == b) return true;
    for (int32_t i = 0; i < a_depth; ++i)
        if (a[i] != b[i]) return false;
    return true;
}
// Blends [x0, x1) of the current row with a stack (top first) in pieces of 256 pixels.
void raster_blend_stack(Rasterizer* rasterizer, RasterPaint* const* stack, int32_t depth, int32_t x0, int32_t x1);
