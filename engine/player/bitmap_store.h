// The pixel store inside every BitmapData object: a bitmap character made at run time, the display
// objects that show it or fill with it, and the rectangles that tell the renderer what changed.
// The pixel operations the BitmapData methods share (pixel access, fillRect, floodFill, the region
// copies) are engine routines here so that the class, the extension API and the host natives all
// go through one clipped, bounds-checked path.
//
// Pixel layouts: RGB565 stores hold one 16-bit word per pixel (red in bits 11-15); every other
// store with pixels holds one 32-bit word 0xAARRGGBB per pixel with straight (not premultiplied)
// colour, rows directly after one another. The render copy of a transparent store is the
// premultiplied image the renderer draws, brought up to date by bitmap_store_sync.
//
// Ownership: the store lives inside its BitmapData object and owns its pixel buffer, its render
// copy (when that is not the pixel buffer) and its two lists, all engine-heap blocks. Every
// registered viewer and fill user holds one reference on the owner object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/bitmap_character.h"
#include "runtime/geometry.h"
#include "runtime/work_meter.h"

struct DisplayObject;
struct EngineHeap;
struct ScriptObject;
struct lqCore;

// Size limits: width and height are kept in 16 bits and the byte size in a signed 32-bit count.
constexpr int32_t BITMAP_STORE_MAX_SIDE = 0xFFFF;
constexpr uint32_t BITMAP_STORE_MAX_BYTES = 0x7FFFFFFF;

// Segments of the flood fill's explicit stack; the stack is allocated per call.
constexpr uint32_t BITMAP_FLOOD_STACK_ENTRIES = 10000;

// Channel bits of copyChannel (the content's BitmapDataChannel values).
enum BitmapChannel : uint32_t {
    BITMAP_CHANNEL_RED = 1,
    BITMAP_CHANNEL_GREEN = 2,
    BITMAP_CHANNEL_BLUE = 4,
    BITMAP_CHANNEL_ALPHA = 8,
};

struct BitmapDataStore {
    BitmapCharacter bitmap;
    ScriptObject* owner_object;  // the BitmapData object; set by the class, not by creation
    int32_t shown_count;
    DisplayObject** shown;  // display objects showing the bitmap
    int32_t fill_user_count;
    DisplayObject** fill_users;  // a removed user leaves a null slot
    BoundsRect pending_change;   // pixels; changed since the last synchronisation
    BoundsRect* viewer_changes;  // twips; one per entry of `shown`
    EngineHeap* heap;            // where the pixels and the lists live
    // Bytes of its pixels set aside so far by changes that a stop would undo (draws, fills, copies):
    // what the guarantee of whole changes has cost it.
    uint64_t set_aside_bytes;
};

// What the store needs of the display list and the drawing API, which sit above the player core.
// The display list installs its table once; without one the display steps are skipped and only
// the store's own lists and rectangles are kept.
struct BitmapStoreDisplayOps {
    // Marks the object dirty as display_invalidate does (its ancestors subtree-dirty, the render
    // view's single-dirty-object shortcut kept only for the first); an object already dirty is
    // left as it is.
    void (*invalidate)(DisplayObject* object);
    // Removes the object from its parent (display_remove with frame 0xFFFF at its depth).
    void (*remove)(DisplayObject* object);
    // Points the object's bitmap link at the store.
    void (*set_bitmap_link)(DisplayObject* object, BitmapDataStore* store);
    // Drops the commands of the object's drawing buffer that fill with the store's bitmap.
    void (*drop_bitmap_fills)(DisplayObject* object, BitmapDataStore* store);
};

// Borrowed; the table must outlive every store. Null uninstalls;
// once the wiring has sealed the tables, nothing changes them.
void bitmap_store_set_display_ops(const BitmapStoreDisplayOps* ops);
const BitmapStoreDisplayOps* bitmap_store_display_ops();

// Initialises the zero-filled record `store` with a new dynamic character id and its pixels filled
// with `colour` (0xAARRGGBB) as the format says. Sizes outside 0..BITMAP_STORE_MAX_SIDE, or whose
// byte size exceeds BITMAP_STORE_MAX_BYTES, give a store of size 0 without pixels; an allocation
// failure keeps the size and leaves the store without pixels. Neither is an error.
void bitmap_store_create(BitmapDataStore* store, int32_t width, int32_t height, uint32_t colour, uint8_t format,
                         lqCore* player);
// BitmapData.dispose: viewers removed from the display list, fill users' bitmap fills dropped,
// lists, caches and (when owned) pixels freed; the format becomes BITMAP_FORMAT_DISPOSED.
void bitmap_store_dispose(BitmapDataStore* store);

// attachBitmap. The object's bitmap link is set in every case; it is tracked (and references the
// owner object) only when both lists could grow.
void bitmap_store_attach_clip(BitmapDataStore* store, DisplayObject* object);
// A drawing buffer starts / stops filling with the bitmap. Adding twice registers once; false
// when the list could not grow (the store then does not know the user). Removing an object not
// listed does nothing.
bool bitmap_store_add_fill_user(BitmapDataStore* store, DisplayObject* object);
void bitmap_store_remove_fill_user(BitmapDataStore* store, DisplayObject* object);

// Records a change of `rect` (pixels, clamped to the bitmap), or of the whole bitmap when null:
// the pending change grows, every viewer is marked dirty and its change rectangle grows by the
// area in twips, and every fill user is marked dirty. An area empty after clamping changes nothing.
void bitmap_store_invalidate(BitmapDataStore* store, const BoundsRect* rect);
// Copies the pending change into the render copy and empties it; returns the viewer's change
// rectangle (owned by the store, valid until the lists change) or null when it is not a viewer.
BoundsRect* bitmap_store_sync(BitmapDataStore* store, DisplayObject* viewer);
// Copies the pending change into the render copy whether or not anything shows the store: the
// readers that are no viewers (BitmapData.draw of a BitmapData, bitmap fills) must not sample a
// render copy older than the pixels.
void bitmap_store_sync_pending(BitmapDataStore* store);

// Bytes per pixel of a store format: 2, 4, or 0 for the formats without a pixel buffer.
uint32_t bitmap_store_bytes_per_pixel(uint8_t format);
// Bytes per pixel of a bitmap whose data is its width x height pixels, rows directly after one
// another: 2 (RGB565) or 4 (32-bit). 0 when the data is anything else: none, shorter than that,
// or the data of the engine's undecoded kinds kept as it came, which nothing may read or write
// as pixels.
uint32_t bitmap_pixel_layout(const BitmapCharacter& bitmap);
// The 32-bit pixels, or null when the store is RGB565 or has no pixels in the layout above.
uint32_t* bitmap_store_pixels32(const BitmapDataStore* store);
// The RGB565 pixels under the same rule.
uint16_t* bitmap_store_pixels16(const BitmapDataStore* store);

// getPixel: 0xRRGGBB (alpha dropped, RGB565 widened); 0 outside or without pixels.
uint32_t bitmap_store_get_pixel(const BitmapDataStore* store, int32_t x, int32_t y);
// getPixel32: false for a store that has no 32-bit pixels (the result stays undefined); else the
// stored word (alpha forced to 0xFF in an opaque store), 0 outside.
bool bitmap_store_get_pixel32(const BitmapDataStore* store, int32_t x, int32_t y, uint32_t* out);
// setPixel: colour bytes replaced, alpha kept (RGB565: reduced to 5-6-5). Nothing outside.
void bitmap_store_set_pixel(BitmapDataStore* store, int32_t x, int32_t y, uint32_t colour);
// setPixel32: a transparent store stores 0 for a colour with alpha 0; others store it as given.
// Nothing for RGB565 stores or outside.
void bitmap_store_set_pixel32(BitmapDataStore* store, int32_t x, int32_t y, uint32_t colour);

// The steps of a pixel operation as its rows are done: each row's pixels are steps of the meter,
// whose stop (the CPU-time net) ends the operation there. Without a meter nothing is counted and
// nothing stops.
struct RowWork {
    WorkMeter* meter = nullptr;
    bool row(size_t pixels) const { return meter == nullptr || meter->step(pixels); }
};

// An area of a store's pixels set aside before a change that the host call's stop (the CPU-time
// net) may cut short, and put back when it does, so that a stopped change leaves the pixels as
// they were. Room for the copy is taken only when the work has a meter (nothing else stops a
// change), and only while it leaves as much room again at the heap's top, so that it never makes
// the change itself run out of memory. The rows go aside one at a time, each just before the
// change writes it.
class PixelsAside {
public:
    // `area` in pixels, clamped to the store; nothing is copied yet.
    PixelsAside(BitmapDataStore* store, const BoundsRect& area, const RowWork& work);
    ~PixelsAside();
    PixelsAside(const PixelsAside&) = delete;
    PixelsAside& operator=(const PixelsAside&) = delete;
    // There is room for the area: a stop of the change can be undone.
    bool held() const { return kept_ != nullptr; }
    // The area's next row set aside as it is now (nothing once every row is).
    void keep_row();
    // The rows set aside written back over the pixels, without looking at the net: the copy back
    // is never longer than the copy aside.
    void put_back() const;

private:
    BitmapDataStore* store_;
    void* block_ = nullptr;  // the engine block holding the copy
    void* kept_ = nullptr;   // where the copy starts in it
    size_t first_byte_ = 0;  // of the area's first row in the pixels
    size_t row_bytes_ = 0;   // of the same
    size_t stride_ = 0;      // bytes from one row of the pixels to the next
    size_t rows_ = 0;
    size_t rows_kept_ = 0;
};

// The rows of an area a change writes one after another from the top (a fill, a region copy),
// each set aside just before it is written, so that the work's stop ends the change with its
// rows put back. An area of at most a megabyte of pixels, a fraction of a millisecond at the
// speed of memory on any machine, is set nothing aside: its steps are counted once, before its
// first row, so the changes content makes most cost nothing more. A change too large to set
// aside (no room in the heap) runs to its end without looking, its cost bounded by the pixels the
// heap holds.
class RowsInOrder {
public:
    // `area` in pixels, already clamped to the store.
    RowsInOrder(BitmapDataStore* store, const BoundsRect& area, const RowWork& work);
    // Before each row: false when the change must end, the rows written so far put back.
    bool next();

private:
    static constexpr size_t kAtOnce = size_t{1} << 18;
    RowWork work_;
    size_t row_pixels_;
    size_t pixels_;
    PixelsAside aside_;
    bool counted_ = false;
};

// fillRect (rect in pixels, clamped); nothing for RGB565 stores or an empty area. Returns the
// count of pixels filled. A fill the work's stop ends leaves the pixels as they were and returns
// 0 (RowsInOrder).
size_t bitmap_store_fill_rect(BitmapDataStore* store, const BoundsRect* rect, uint32_t colour,
                              const RowWork& work = {});
// floodFill: the 4-connected area of pixels equal to the one at (x, y) takes the colour. The
// segment stack comes from `heap`; without it nothing is filled. Returns the count of pixels
// filled. Each run of a row the walk goes over steps the work's meter; a flood its stop ends puts
// every run it filled back to the old colour and returns 0. A flood whose record of runs cannot
// grow in the heap runs to its end without looking, its cost bounded by the bitmap's pixels.
size_t bitmap_store_flood_fill(BitmapDataStore* store, int32_t x, int32_t y, uint32_t colour, EngineHeap* heap,
                               const RowWork& work = {});

// The region copies of copyPixels, copyChannel and merge. `rect` is the source area and (dx, dy)
// the destination point, in pixels; both stores must have 32-bit pixels. The area is clipped to
// both bitmaps; when source and destination are one store the source is read from a copy taken
// first (from `heap`; nothing is done when it cannot be had). Each returns 1 when it wrote pixels
// (and invalidated the destination area), else 0; a copy the work's stop ends leaves the
// destination as it was and returns 0 (RowsInOrder).
//
// copyPixels; `alpha` (may be null) supplies the alpha of each written pixel from its own pixel at
// (ax, ay) plus the offset into the area; positions outside the alpha bitmap are not written.
int bitmap_store_copy_pixels(BitmapDataStore* dest, const BitmapDataStore* source, const BoundsRect* rect, int32_t dx,
                             int32_t dy, const BitmapDataStore* alpha, int32_t ax, int32_t ay, EngineHeap* heap,
                             const RowWork& work = {});
// copyChannel: `source_channel` one channel bit, `dest_channels` any of them.
int bitmap_store_copy_channel(BitmapDataStore* dest, const BitmapDataStore* source, const BoundsRect* rect, int32_t dx,
                              int32_t dy, uint32_t source_channel, uint32_t dest_channels, EngineHeap* heap,
                              const RowWork& work = {});
// merge: multipliers red, green, blue, alpha, each clamped to 0..256. Reads the source in place,
// also when it is the destination.
int bitmap_store_merge(BitmapDataStore* dest, const BitmapDataStore* source, const BoundsRect* rect, int32_t dx,
                       int32_t dy, const int32_t multipliers[4], const RowWork& work = {});
// The count of destination pixels a region copy of `rect` to (dx, dy) covers once clipped to
// both bitmaps (what the three above walk); 0 when nothing would be written.
size_t bitmap_store_region_pixels(const BitmapDataStore* dest, const BitmapDataStore* source, const BoundsRect* rect,
                                  int32_t dx, int32_t dy);
