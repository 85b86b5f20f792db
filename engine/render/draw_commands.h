// The drawing-API command buffer of one movie clip: script drawing calls are not rasterized when
// made; each appends a packed command record, keeps the buffer's bounds and pen, and invalidates
// the owner. At render time drawing_render replays the whole buffer into edges and paints.
//
// Positions are twips in the clip's own space (script pixels x 20, done by the caller).
// Colour channels and alphas are stored as 0..255.
#pragma once

#include <cstdint>

#include "player/record_reader.h"
#include "render/rasterizer.h"
#include "runtime/geometry.h"

struct BitmapDataStore;
class WorkMeter;
struct EngineHeap;
struct Scale9Map;

enum DrawingCommandKind : uint32_t {
    DRAWING_BEGIN_FILL = 1,
    DRAWING_BEGIN_GRADIENT_FILL = 2,
    DRAWING_CURVE_TO = 3,
    DRAWING_END_FILL = 4,
    DRAWING_LINE_STYLE = 5,
    DRAWING_LINE_TO = 6,
    DRAWING_MOVE_TO = 7,
    DRAWING_BEGIN_BITMAP_FILL = 8,
    DRAWING_LINE_GRADIENT_STYLE = 9,
};

enum DrawingScaleMode : uint8_t {
    DRAWING_SCALE_NORMAL = 1,
    DRAWING_SCALE_NONE = 2,
    DRAWING_SCALE_VERTICAL = 3,
    DRAWING_SCALE_HORIZONTAL = 4
};
enum DrawingCaps : uint8_t { DRAWING_CAPS_ROUND = 1, DRAWING_CAPS_SQUARE = 2, DRAWING_CAPS_NONE = 3 };
enum DrawingJoints : uint8_t { DRAWING_JOINTS_ROUND = 1, DRAWING_JOINTS_MITER = 2, DRAWING_JOINTS_BEVEL = 3 };

constexpr int32_t DRAWING_GRADIENT_MAX_ENTRIES = 15;
// The largest line thickness a script may ask for (255 pixels).
constexpr int32_t DRAWING_MAX_THICKNESS = 5100;
constexpr uint32_t DRAWING_FIRST_BLOCK = 4096;
constexpr uint16_t DRAWING_INDEX_STEP = 32;
// Command count is 16-bit; byte capacity doubles from 4096 up to this size.
constexpr uint32_t DRAWING_MAX_COMMANDS = 0xFFFF;
constexpr uint32_t DRAWING_MAX_BYTES = 16u << 20;

// The gradient data block as a gradient paint takes it.
struct DrawingGradientData {
    uint8_t colors[DRAWING_GRADIENT_MAX_ENTRIES][4];  // r, g, b, a
    uint8_t ratios[DRAWING_GRADIENT_MAX_ENTRIES];
    uint8_t focal_flag;
    uint8_t spread;
    uint8_t spare;
    int16_t focal_ratio;  // x 256
    uint8_t interpolation;
    uint8_t count;
};

struct DrawingFillCommand {
    uint32_t kind;
    uint16_t r, g, b, alpha;
    uint8_t has_fill;
};

struct DrawingGradientCommand {
    uint32_t kind;
    AffineMatrix matrix;
    DrawingGradientData gradient;
    uint8_t has_fill;
    uint8_t linear;
};

struct DrawingCurveCommand {
    uint32_t kind;
    int32_t cx, cy, ax, ay;
};

struct DrawingLineStyleCommand {
    uint32_t kind;
    uint16_t r, g, b, alpha;
    uint8_t has_line;
    int32_t thickness;
    uint8_t pixel_hinting;
    uint8_t scale_mode;
    uint8_t caps;
    uint8_t joints;
    uint8_t miter_limit;
};

struct DrawingPointCommand {  // lineTo, moveTo
    uint32_t kind;
    int32_t x, y;
};

struct DrawingBitmapFillCommand {
    uint32_t kind;
    BitmapDataStore* bitmap;  // the BitmapData's pixel store; null once it was disposed
    AffineMatrix matrix;      // bitmap pixels to twips
    uint8_t repeat;
    uint8_t smoothing;  // always 0
};

// lineGradientStyle: the gradient command's record (spread, interpolation and focal all 0).
using DrawingLineGradientCommand = DrawingGradientCommand;

struct DrawingEndFillCommand {
    uint32_t kind;
};

// Told whenever the buffer changes: the owner invalidates its instance and drops its caches.
using DrawingInvalidateFn = void (*)(void* owner);

struct DrawingBuffer {
    EngineHeap* heap;
    uint32_t* index;  // byte offsets of the commands, in call order
    uint16_t count;
    uint16_t index_capacity;
    BoundsRect bounds;  // twips; empty without segments
    int32_t pen_x, pen_y;
    int32_t thickness;  // from the last lineStyle, for the bounds
    void* owner;
    DrawingInvalidateFn invalidate;
    uint8_t* bytes;
    uint32_t used;
    uint32_t capacity;
};

// A new empty buffer on the heap; null on exhaustion. drawing_destroy frees it (null ignored).
DrawingBuffer* drawing_create(EngineHeap* heap, void* owner, DrawingInvalidateFn invalidate);
void drawing_destroy(DrawingBuffer* buffer);

// Room for n more bytes: their address, or null (buffer unchanged) when the heap refuses or the
// buffer would pass DRAWING_MAX_BYTES.
uint8_t* drawing_reserve(DrawingBuffer* buffer, uint32_t n);
// Indexes the command just written at `command` (from drawing_reserve) and invalidates the owner.
// Returns 0, or -13 when the index cannot grow or holds DRAWING_MAX_COMMANDS: the command's bytes
// are then given back and nothing changes.
int drawing_add_command(DrawingBuffer* buffer, const uint8_t* command);

// Script alpha 0..100 (clamped) as stored: x 255 / 100, truncated.
uint16_t drawing_alpha_from_script(int32_t percent);

// Builders; each returns 0 or -13 (nothing appended). Colours are 0xRRGGBB, alphas 0..255.
int drawing_begin_fill(DrawingBuffer* buffer, int has_fill, uint32_t color, uint16_t alpha);
int drawing_end_fill(DrawingBuffer* buffer);
int drawing_move_to(DrawingBuffer* buffer, int32_t x, int32_t y);
int drawing_line_to(DrawingBuffer* buffer, int32_t x, int32_t y);
int drawing_curve_to(DrawingBuffer* buffer, int32_t cx, int32_t cy, int32_t ax, int32_t ay);
// thickness below 0 becomes 1, above DRAWING_MAX_THICKNESS that maximum; miter limit 0..255.
int drawing_line_style(DrawingBuffer* buffer, int has_line, int32_t thickness, uint16_t alpha, uint32_t color,
                       int pixel_hinting, int scale_mode, int caps, int joints, int32_t miter_limit);
// Without has_fill a command ending the fill. count is clamped to 0..15; any ratio outside
// 0..255 ignores the call (returns -1, nothing appended).
int drawing_begin_gradient_fill(DrawingBuffer* buffer, int has_fill, int linear, int32_t count, const uint32_t* colors,
                                const uint16_t* alphas, const int32_t* ratios, const AffineMatrix* matrix, int spread,
                                int interpolation, int32_t focal_ratio_256, int focal_flag);

// beginBitmapFill: the matrix (a..d 16.16, tx, ty twips; null for none) is scaled by 20 so that
// it maps bitmap pixels to twips. The owner becomes a fill user of the store.
int drawing_begin_bitmap_fill(DrawingBuffer* buffer, BitmapDataStore* bitmap, const AffineMatrix* matrix, int repeat);
// lineGradientStyle: as beginGradientFill without spread, interpolation or focal point.
int drawing_line_gradient_style(DrawingBuffer* buffer, int has_gradient, int linear, int32_t count,
                                const uint32_t* colors, const uint16_t* alphas, const int32_t* ratios,
                                const AffineMatrix* matrix);
// A disposed BitmapData: every fill with it loses its bitmap and the owner leaves the store's
// fill users. 1 when some command changed.
int drawing_drop_bitmap(DrawingBuffer* buffer, BitmapDataStore* bitmap);

// Empties the buffer (bytes, commands, pen, thickness, bounds) and invalidates the owner.
void drawing_clear(DrawingBuffer* buffer);
// A copy for another owner; allocation failures leave a shorter copy, a failed record gives null.
// The copy of the commands and the walk that lists the copy's bitmap fills are steps of `meter`
// (null: no look): a copy it ends gives null too, and leaves nothing listed.
DrawingBuffer* drawing_clone(const DrawingBuffer* buffer, void* new_owner, DrawingInvalidateFn invalidate,
                             WorkMeter* meter = nullptr);

// Reads command i (0-based) into a record of its kind; returns its kind, 0 past the end.
uint32_t drawing_command_kind(const DrawingBuffer* buffer, uint32_t i);
const uint8_t* drawing_command_at(const DrawingBuffer* buffer, uint32_t i);

// Replays the buffer into edges (*edges) and paints (*paints, orders 0, 1, 2, ... in creation
// order) for the rasterizer's quality. When either list already holds something the cache is
// current and nothing is done. shape_only: one clip paint for every fill, no lines (masks, hit
// tests). grid (may be null): the owner's scale-9 mapping. Returns 1. Stopped by the host call's
// stop (the player aborted), it leaves the lists as far as it came, for the caller to free.
int drawing_render(const DrawingBuffer* buffer, Rasterizer* rasterizer, const AffineMatrix* matrix, const CxForm* cx,
                   int shape_only, Edge** edges, RasterPaint** paints, const Scale9Map* grid = nullptr);
