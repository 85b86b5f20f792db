// The render view: the renderer's state between a movie instance's display list and the host
// canvas. It maps stage twips to canvas sub-pixels (scale modes, alignment, rotations, zoom and
// pan, the host's user matrix), keeps the dirty rectangles of the frame (dirty_rects.h) and draws
// each dirty region: background, then the display tree.
//
// Ownership: the view owns its rasterizer, its root container (and through it the whole display
// tree) and its background copy; the canvas pixels are the host's.
#pragma once

#include <cstdint>

#include "player/dictionary.h"
#include "render/display_list.h"
#include "render/pixel_driver.h"
#include "runtime/geometry.h"

struct BitmapCharacter;
struct DeviceFontCache;
struct Rasterizer;
struct RippleEffect;
struct RuntimeContext;
struct StageContext;
struct lqCore;

// Canvas-mode word: bit 0x02 fixed mappings, bits 0x0C rotation or mirror, 0x101 scale mode,
// 0xF0 alignment (any other alignment value zooms and pans).
constexpr uint32_t VIEW_MODE_FIXED = 0x02;
constexpr uint32_t VIEW_MODE_TURN_MASK = 0x0C;
constexpr uint32_t VIEW_MODE_NO_SCALE = 0x001;
constexpr uint32_t VIEW_MODE_NO_BORDER = 0x100;
constexpr uint32_t VIEW_MODE_EXACT_FIT = 0x101;
constexpr uint32_t VIEW_MODE_SCALE_MASK = 0x101;
constexpr uint32_t VIEW_MODE_ALIGN_MASK = 0xF0;

// Pan position not chosen yet: the view starts centred.
constexpr int32_t VIEW_PAN_UNSET = 0x7FFFFFFF;
constexpr Fixed16 VIEW_ZOOM_MIN = 0x10000;
constexpr Fixed16 VIEW_ZOOM_MAX = 0x30000;

// Render-control flag of the player: regions are not filled with the background.
constexpr uint32_t PLAYER_RENDER_NO_BACKGROUND = 0x2;

constexpr int32_t VIEW_MAX_DIRTY = 4;

// A mask around what the traversal is drawing: the subtree whose edges toggle its clip paint
// (root), or an edge list of its own (a scroll rectangle).
struct RenderMaskSource {
    DisplayObject* root;
    Edge* edges;
    uint8_t bitmap;  // the root's bitmap-mode edges
};

struct RenderView {
    lqCore* player;
    StageContext* stage;
    RuntimeContext* runtime;
    Rasterizer* rasterizer;  // null when it could not be made: nothing is ever drawn
    CanvasDescriptor canvas;
    DisplayObject* root;  // parent of every level's root instance
    // Subtrees taken off the tree whose free the CPU-time net stopped, oldest first, linked
    // through their roots' next_sibling (display_object_discard): what is left of them is freed
    // before any newer free, before a movie's characters go and when the view goes.
    DisplayObject* frees_first;
    DisplayObject* frees_last;
    uint8_t frees_draining;               // the list is being freed (a free inside it leaves the list alone)
    CharacterRecord container_character;  // CHARACTER_CONTAINER
    AffineMatrix view_matrix;             // stage twips to canvas sub-pixels
    BoundsRect visible_area;              // (0, 0, width << q, height << q)
    uint8_t focus_color[4];
    BoundsRect dirty[VIEW_MAX_DIRTY];  // sub-pixels
    uint32_t dirty_area[VIEW_MAX_DIRTY];
    uint8_t changed;  // something was invalidated or dirtied since the last render
    int8_t dirty_count;
    // A renderer the host installed (PXS_SetRenderer): called in place of drawing when something
    // changed, and the whole canvas is reported.
    void (*external_renderer)(lqCore* player, void* data);
    void* external_renderer_data;
    uint8_t full_redraw;          // dirty_add ignores rectangles; the next render redraws all
    DisplayObject* single_dirty;  // the only instance invalidated since the last render
    uint8_t background_captured;
    DisplayObject* background_object;
    void* background_copy;  // stride x height bytes, or null
    uint16_t direct_bitmap_id;
    uint8_t cache_pixel_kind;
    DisplayObject* cache_list;
    uint16_t next_cache_id;  // ids of the cache bitmaps made for cacheAsBitmap
    // View settings the player API sets (canvas mode, zoom, pan, user matrix, quality) and the
    // results it reports.
    uint32_t canvas_mode;
    Fixed16 zoom;
    int32_t pan_x;  // stage pixels, VIEW_PAN_UNSET when not chosen
    int32_t pan_y;
    AffineMatrix user_matrix;
    uint8_t quality;  // 0 aliased, 1 2x2, 2 4x4 samples per pixel
    uint8_t view_changed;
    BoundsRect stage_pixels;  // the stage rectangle on the canvas, pixels
    uint8_t skip_background;  // one frame without background fill (PXS_InvalidateCanvas)
    // Focus rectangle: set by the focus handling (the stage's focus-rectangle mode, FOCUS_RECT_*,
    // and the focused instance unless it is the text field the host is editing). The frame is
    // drawn in mode FOCUS_RECT_SHOWN only; a focused text field gets its overlay instead.
    uint8_t focus_rect_shown;
    DisplayObject* focus_object;
    // The player's water-ripple effect (borrowed; set by its owner, null while there is none):
    // PX_WaterLevel instances draw the refracted water under themselves while it is active.
    RippleEffect* ripple;
    // The text field the host's input control is editing (set by the text input code): the host
    // draws it, so the renderer leaves it out unless draw_edited_field asks for it.
    DisplayObject* edited_field;
    uint8_t draw_edited_field;
    DeviceFontCache* fonts;  // the player's device fonts (text_format.h), made on first use
    // The masks open in the running traversal, outermost first (device text restarts the pass and
    // they are bucketed again). Groups nest at most as deep as the tree.
    RenderMaskSource mask_sources[DISPLAY_MAX_NESTING];
    int32_t mask_source_count;
    // The bitmap a subtree is being drawn into (null = none): shape fills from that bitmap are
    // left out rather than read while written.
    const BitmapCharacter* bitmap_target;
};

// Sets up a zeroed view for the stage. 0, or -13 when the rasterizer or the root container could
// not be made (the view then draws nothing). `stage` may be null (a view without content).
int render_view_init(RenderView* view, lqCore* player, StageContext* stage);
// Frees the display tree, the background copy and the rasterizer.
void render_view_destroy(RenderView* view);
// A view on the engine heap, stored as the stage's render view; null on exhaustion.
RenderView* render_view_create(lqCore* player, StageContext* stage);
void render_view_free(RenderView* view);

// The host canvas (borrowed pixels); recomputes the view matrix.
void render_view_set_canvas(RenderView* view, const CanvasDescriptor* canvas);
// Values above 2 become 2; a change recomputes the view matrix and forgets the background object.
void render_view_set_quality(RenderView* view, uint8_t quality);
// Recomputes the view matrix after a change of canvas, mode, zoom, pan, user matrix or quality.
void view_update_matrix(RenderView* view);

// Stage twips to canvas sub-pixels, and the bounding box of a twips rectangle.
Point32 view_transform_point(const RenderView* view, Point32 twips);
void view_transform_rect(const RenderView* view, const BoundsRect& twips, BoundsRect* out);

// Renders one dirty rectangle given in canvas pixels.
void render_region(RenderView* view, const PixelRect* rect);
// The frame's render: transforms brought up to date, dirty rectangles finalised and each drawn.
// Writes the union of the rendered pixel rectangles to *report (empty when nothing was drawn)
// and returns the number of rectangles rendered. The player's last dirty rectangles are set.
int render_view_render_frame(RenderView* view, BoundsRect* report);
// Fills the background copy with the movie's background colour, allocating it when needed.
void background_copy_prepare(RenderView* view);
