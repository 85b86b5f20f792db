#include "player/bitmap_store.h"

#include <cstddef>
#include <cstring>

#include "player/player.h"
#include "player/stage_context.h"
#include "runtime/heap.h"
#include "runtime/script_object.h"
#include "runtime/process_tables.h"
#include "runtime/work_meter.h"

namespace {

const BitmapStoreDisplayOps* g_display_ops = nullptr;

int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The page of the processor's memory, within which a copy's loads and stores are told apart by
// their offsets.
constexpr size_t kAsidePage = 4096;

// Every colour byte times alpha / 255, rounded down: the renderer draws premultiplied pixels.
uint32_t premultiply_exact(uint32_t word) {
    const uint32_t a = word >> 24;
    if (a == 255) return word;
    if (a == 0) return 0;
    const uint32_t r = ((word >> 16) & 0xFF) * a / 255;
    const uint32_t g = ((word >> 8) & 0xFF) * a / 255;
    const uint32_t b = (word & 0xFF) * a / 255;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

uint32_t widen5(uint32_t v) { return (v << 3) | (v >> 2); }
uint32_t widen6(uint32_t v) { return (v << 2) | (v >> 4); }

uint32_t rgb565_to_rgb(uint32_t p) {
    return (widen5((p >> 11) & 0x1F) << 16) | (widen6((p >> 5) & 0x3F) << 8) | widen5(p & 0x1F);
}

uint16_t rgb_to_rgb565(uint32_t c) {
    return static_cast<uint16_t>(codec_pack_rgb565((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
}

bool inside(const BitmapDataStore* store, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < store->bitmap.width && y < store->bitmap.height;
}

// Run-time ids stay inside the dynamic range: 0xFFFF is the empty sprite's id (and, plus one, the
// renderer's "no excluded bitmap" marker) and 0 the root timeline's.
uint16_t take_dynamic_id(lqCore* player) {
    uint16_t id = player->next_dynamic_character;
    if (id < PLAYER_FIRST_DYNAMIC_CHARACTER || id == CHARACTER_ID_EMPTY) id = PLAYER_FIRST_DYNAMIC_CHARACTER;
    player->next_dynamic_character = static_cast<uint16_t>(id + 1);
    return id;
}

// The colour a 32-bit store of the format keeps for a fill or a 32-bit write.
uint32_t stored_colour(uint8_t format, uint32_t colour) {
    if (format == BITMAP_FORMAT_ARGB_OPAQUE) return colour | 0xFF000000u;
    return (colour >> 24) == 0 ? 0 : colour;
}

// Brings one area of the render copy up to date with the pixel buffer. Only the render copies this
// store makes itself are written: a separate 32-bit block of width x 4 bytes per row at least.
void sync_area(BitmapDataStore* store, const BoundsRect& area) {
    BitmapCharacter& b = store->bitmap;
    if (b.render_copy == nullptr || b.render_copy == b.data || b.pixel_kind != PIXEL_KIND_ARGB32) return;
    const uint32_t w = b.width;
    const uint32_t h = b.height;
    if (w == 0 || h == 0 || b.stride < w * 4) return;
    const int32_t x0 = clamp32(area.xmin, 0, static_cast<int32_t>(w));
    const int32_t x1 = clamp32(area.xmax, 0, static_cast<int32_t>(w));
    const int32_t y0 = clamp32(area.ymin, 0, static_cast<int32_t>(h));
    const int32_t y1 = clamp32(area.ymax, 0, static_cast<int32_t>(h));
    auto* dst_base = static_cast<uint8_t*>(b.render_copy);

    if (b.format == BITMAP_FORMAT_ARGB) {
        const uint32_t* src = bitmap_store_pixels32(store);
        if (src == nullptr) return;
        for (int32_t y = y0; y < y1; ++y) {
            auto* dst = reinterpret_cast<uint32_t*>(dst_base + static_cast<size_t>(y) * b.stride);
            const uint32_t* row = src + static_cast<size_t>(y) * w;
            for (int32_t x = x0; x < x1; ++x) dst[x] = premultiply_exact(row[x]);
        }
    } else if (b.format == BITMAP_FORMAT_RGB565 && b.keyed) {
        // Source rows are data size / height bytes apart, as the decoder lays out raw RGB565.
        const uint32_t row_bytes = b.data_size / h;
        if (b.data == nullptr || row_bytes < w * 2) return;
        const auto* src_base = static_cast<const uint8_t*>(b.data);
        for (int32_t y = y0; y < y1; ++y) {
            auto* dst = reinterpret_cast<uint32_t*>(dst_base + static_cast<size_t>(y) * b.stride);
            const auto* row = reinterpret_cast<const uint16_t*>(src_base + static_cast<size_t>(y) * row_bytes);
            for (int32_t x = x0; x < x1; ++x) {
                const uint32_t p = row[x];
                dst[x] = p == b.colour_key ? 0 : (0xFF000000u | rgb565_to_rgb(p));
            }
        }
    }
}

}  // namespace

void bitmap_store_set_display_ops(const BitmapStoreDisplayOps* ops) {
    if (!process_tables_sealed()) g_display_ops = ops;
}
const BitmapStoreDisplayOps* bitmap_store_display_ops() { return g_display_ops; }

uint32_t bitmap_store_bytes_per_pixel(uint8_t format) {
    switch (format) {
        case BITMAP_FORMAT_RGB565:
            return 2;
        case BITMAP_FORMAT_UNDECODED:
        case BITMAP_FORMAT_UNDECODED_READING:
        case BITMAP_FORMAT_DISPOSED:
            return 0;
        default:
            return 4;
    }
}

uint32_t bitmap_pixel_layout(const BitmapCharacter& b) {
    const uint32_t bpp = bitmap_store_bytes_per_pixel(b.format);
    if (b.data == nullptr || bpp == 0 || b.data_size < static_cast<uint64_t>(b.width) * b.height * bpp) return 0;
    return bpp;
}

uint32_t* bitmap_store_pixels32(const BitmapDataStore* store) {
    return bitmap_pixel_layout(store->bitmap) == 4 ? static_cast<uint32_t*>(store->bitmap.data) : nullptr;
}

uint16_t* bitmap_store_pixels16(const BitmapDataStore* store) {
    return bitmap_pixel_layout(store->bitmap) == 2 ? static_cast<uint16_t*>(store->bitmap.data) : nullptr;
}

void bitmap_store_create(BitmapDataStore* store, int32_t width, int32_t height, uint32_t colour, uint8_t format,
                         lqCore* player) {
    BitmapCharacter& b = store->bitmap;
    b.header.type = CHARACTER_BITMAP;
    b.header.id = take_dynamic_id(player);
    b.header.owner = player->stage != nullptr ? player->stage->streams : nullptr;
    b.format = format;
    b.owns_data = 1;
    if (format == BITMAP_FORMAT_ARGB) b.has_alpha = 1;
    store->heap = player_heap(player);
    store->pending_change = kRectEmpty;

    // Negative sides would multiply to a positive size and wider ones would not fit the 16-bit
    // fields: such a store gets no size rather than a buffer that disagrees with it.
    const uint32_t bpp = bitmap_store_bytes_per_pixel(format);
    const bool sides_fit =
        width >= 0 && height >= 0 && width <= BITMAP_STORE_MAX_SIDE && height <= BITMAP_STORE_MAX_SIDE;
    const uint64_t bytes = sides_fit ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * bpp : 0;
    if (!sides_fit || bytes > BITMAP_STORE_MAX_BYTES) {
        b.width = b.height = 0;
        b.data_size = 0;
        return;
    }
    b.width = static_cast<uint16_t>(width);
    b.height = static_cast<uint16_t>(height);
    b.data_size = static_cast<uint32_t>(bytes);
    b.pixel_kind = bpp == 2 ? PIXEL_KIND_RGB565 : PIXEL_KIND_ARGB32;
    b.stride = static_cast<uint32_t>(width) * bpp;
    if (bytes == 0) return;

    // Pixels the heap cannot hold leave the store without pixels; the player plays on.
    b.data = heap_alloc_unreported(store->heap, static_cast<size_t>(bytes));
    if (b.data == nullptr) return;
    // A row at a time, its pixels steps toward the net: a fill it ends leaves the store without
    // pixels, as a shortage does.
    WorkMeter meter(&player->runtime, "bitmap.new_pixels");
    const auto row = static_cast<size_t>(width);
    const uint16_t p16 = rgb_to_rgb565(colour);
    const uint32_t p32 = stored_colour(format, colour);
    for (int32_t y = 0; y < height; ++y) {
        if (!meter.step(row)) {
            heap_free_block(b.data);
            b.data = nullptr;
            return;
        }
        if (bpp == 2) {
            auto* px = static_cast<uint16_t*>(b.data) + row * static_cast<size_t>(y);
            for (size_t i = 0; i < row; ++i) px[i] = p16;
        } else {
            auto* px = static_cast<uint32_t*>(b.data) + row * static_cast<size_t>(y);
            for (size_t i = 0; i < row; ++i) px[i] = p32;
        }
    }
}

void bitmap_store_dispose(BitmapDataStore* store) {
    const BitmapStoreDisplayOps* ops = g_display_ops;
    // Last first, re-reading the list each time: removing a viewer or dropping fills may reach
    // back into this store (a fill user unregistering itself empties its slot).
    for (int32_t i = store->shown_count; i-- > 0;) {
        if (i >= store->shown_count) continue;
        DisplayObject* o = store->shown[i];
        if (o != nullptr && ops != nullptr && ops->remove != nullptr) ops->remove(o);
    }
    heap_free_block(store->shown);
    store->shown = nullptr;
    store->shown_count = 0;

    for (int32_t i = store->fill_user_count; i-- > 0;) {
        if (i >= store->fill_user_count) continue;
        DisplayObject* o = store->fill_users[i];
        if (o != nullptr && ops != nullptr && ops->drop_bitmap_fills != nullptr) ops->drop_bitmap_fills(o, store);
    }
    heap_free_block(store->fill_users);
    store->fill_users = nullptr;
    store->fill_user_count = 0;

    heap_free_block(store->viewer_changes);
    store->viewer_changes = nullptr;

    BitmapCharacter& b = store->bitmap;
    if (b.render_copy != b.data) heap_free_block(b.render_copy);
    heap_free_block(b.direct_copy);
    heap_free_block(b.palette);
    if (b.owns_data) heap_free_block(b.data);
    b.render_copy = nullptr;
    b.direct_copy = nullptr;
    b.palette = nullptr;
    b.data = nullptr;
    b.data_size = 0;
    b.format = BITMAP_FORMAT_DISPOSED;
}

void bitmap_store_attach_clip(BitmapDataStore* store, DisplayObject* object) {
    const BitmapStoreDisplayOps* ops = g_display_ops;
    if (ops != nullptr && ops->set_bitmap_link != nullptr) ops->set_bitmap_link(object, store);
    if (store->heap == nullptr || store->shown_count == INT32_MAX) return;
    const size_t n = static_cast<size_t>(store->shown_count) + 1;
    void* shown = heap_realloc(store->heap, store->shown, n * sizeof(DisplayObject*));
    if (shown == nullptr) return;
    store->shown = static_cast<DisplayObject**>(shown);
    void* changes = heap_realloc(store->heap, store->viewer_changes, n * sizeof(BoundsRect));
    if (changes == nullptr) return;
    store->viewer_changes = static_cast<BoundsRect*>(changes);
    if (store->owner_object != nullptr) object_retain(store->owner_object);
    store->shown[n - 1] = object;
    store->viewer_changes[n - 1] = kRectEmpty;
    store->shown_count = static_cast<int32_t>(n);
}

bool bitmap_store_add_fill_user(BitmapDataStore* store, DisplayObject* object) {
    for (int32_t i = store->fill_user_count; i-- > 0;)
        if (store->fill_users[i] == object) return true;
    if (store->heap == nullptr || store->fill_user_count == INT32_MAX) return false;
    const size_t n = static_cast<size_t>(store->fill_user_count) + 1;
    void* users = heap_realloc(store->heap, store->fill_users, n * sizeof(DisplayObject*));
    if (users == nullptr) return false;
    store->fill_users = static_cast<DisplayObject**>(users);
    if (store->owner_object != nullptr) object_retain(store->owner_object);
    store->fill_users[n - 1] = object;
    store->fill_user_count = static_cast<int32_t>(n);
    return true;
}

void bitmap_store_remove_fill_user(BitmapDataStore* store, DisplayObject* object) {
    if (object == nullptr) return;
    for (int32_t i = store->fill_user_count; i-- > 0;) {
        if (store->fill_users[i] != object) continue;
        store->fill_users[i] = nullptr;
        if (store->owner_object != nullptr) object_release(store->owner_object);
        return;
    }
}

void bitmap_store_invalidate(BitmapDataStore* store, const BoundsRect* rect) {
    const int32_t w = store->bitmap.width;
    const int32_t h = store->bitmap.height;
    // Both edges are clamped on both sides: the rectangle may come straight from the host, and an
    // area wholly outside must neither stretch the pending change nor overflow the twips.
    BoundsRect r{0, 0, w, h};
    if (rect != nullptr) {
        r.xmin = clamp32(rect->xmin, 0, w);
        r.ymin = clamp32(rect->ymin, 0, h);
        r.xmax = clamp32(rect->xmax, 0, w);
        r.ymax = clamp32(rect->ymax, 0, h);
    }
    if (r.xmin >= r.xmax || r.ymin >= r.ymax) return;
    rect_union(store->pending_change, r, &store->pending_change);

    const BoundsRect twips{r.xmin * kTwipsPerPixel, r.ymin * kTwipsPerPixel, r.xmax * kTwipsPerPixel,
                           r.ymax * kTwipsPerPixel};
    const BitmapStoreDisplayOps* ops = g_display_ops;
    for (int32_t i = store->shown_count; i-- > 0;) {
        if (ops != nullptr && ops->invalidate != nullptr) ops->invalidate(store->shown[i]);
        rect_union(store->viewer_changes[i], twips, &store->viewer_changes[i]);
    }
    // A clip that fills shapes with the bitmap shows the pixels too, under a matrix of its own:
    // it is redrawn whole, or it would go on showing the old pixels until something else moved.
    if (ops == nullptr || ops->invalidate == nullptr) return;
    for (int32_t i = store->fill_user_count; i-- > 0;) {
        if (store->fill_users[i] != nullptr) ops->invalidate(store->fill_users[i]);
    }
}

void bitmap_store_sync_pending(BitmapDataStore* store) {
    if (store == nullptr || rect_is_empty(store->pending_change)) return;
    sync_area(store, store->pending_change);
    store->pending_change = kRectEmpty;
}

BoundsRect* bitmap_store_sync(BitmapDataStore* store, DisplayObject* viewer) {
    if (store->shown_count <= 0) return nullptr;
    bitmap_store_sync_pending(store);
    for (int32_t i = store->shown_count; i-- > 0;)
        if (store->shown[i] == viewer) return &store->viewer_changes[i];
    return nullptr;
}

uint32_t bitmap_store_get_pixel(const BitmapDataStore* store, int32_t x, int32_t y) {
    if (!inside(store, x, y)) return 0;
    const size_t at = static_cast<size_t>(y) * store->bitmap.width + static_cast<size_t>(x);
    if (const uint32_t* px = bitmap_store_pixels32(store)) return px[at] & 0xFFFFFFu;
    if (const uint16_t* px = bitmap_store_pixels16(store)) return rgb565_to_rgb(px[at]);
    return 0;
}

bool bitmap_store_get_pixel32(const BitmapDataStore* store, int32_t x, int32_t y, uint32_t* out) {
    const uint32_t* px = bitmap_store_pixels32(store);
    if (px == nullptr) return false;
    if (!inside(store, x, y)) {
        *out = 0;
        return true;
    }
    const uint32_t p = px[static_cast<size_t>(y) * store->bitmap.width + static_cast<size_t>(x)];
    // An opaque store keeps whatever alpha setPixel32 gave it but never shows it.
    *out = store->bitmap.format == BITMAP_FORMAT_ARGB ? p : (p | 0xFF000000u);
    return true;
}

void bitmap_store_set_pixel(BitmapDataStore* store, int32_t x, int32_t y, uint32_t colour) {
    if (!inside(store, x, y)) return;
    const size_t at = static_cast<size_t>(y) * store->bitmap.width + static_cast<size_t>(x);
    if (uint32_t* px = bitmap_store_pixels32(store)) {
        px[at] = (px[at] & 0xFF000000u) | (colour & 0xFFFFFFu);
    } else if (uint16_t* px16 = bitmap_store_pixels16(store)) {
        px16[at] = rgb_to_rgb565(colour);
    } else {
        return;
    }
    const BoundsRect r{x, y, x + 1, y + 1};
    bitmap_store_invalidate(store, &r);
}

void bitmap_store_set_pixel32(BitmapDataStore* store, int32_t x, int32_t y, uint32_t colour) {
    uint32_t* px = bitmap_store_pixels32(store);
    if (px == nullptr || !inside(store, x, y)) return;
    const size_t at = static_cast<size_t>(y) * store->bitmap.width + static_cast<size_t>(x);
    px[at] = store->bitmap.format == BITMAP_FORMAT_ARGB && (colour >> 24) == 0 ? 0 : colour;
    const BoundsRect r{x, y, x + 1, y + 1};
    bitmap_store_invalidate(store, &r);
}

PixelsAside::PixelsAside(BitmapDataStore* store, const BoundsRect& area, const RowWork& work) : store_(store) {
    const BitmapCharacter& b = store->bitmap;
    const size_t bpp = bitmap_pixel_layout(b);
    const int32_t w = b.width;
    const int32_t h = b.height;
    EngineHeap* heap = store->heap;
    if (work.meter == nullptr || heap == nullptr || bpp == 0) return;
    const int32_t x0 = clamp32(area.xmin, 0, w), x1 = clamp32(area.xmax, 0, w);
    const int32_t y0 = clamp32(area.ymin, 0, h), y1 = clamp32(area.ymax, 0, h);
    if (x0 >= x1 || y0 >= y1) return;
    const size_t row_bytes = static_cast<size_t>(x1 - x0) * bpp;
    const auto rows = static_cast<size_t>(y1 - y0);
    if (heap_top_size(heap) / 2 < row_bytes * rows + kAsidePage) return;
    block_ = heap_alloc_unreported(heap, row_bytes * rows + kAsidePage);
    if (block_ == nullptr) return;
    stride_ = static_cast<size_t>(w) * bpp;
    row_bytes_ = row_bytes;
    rows_ = rows;
    first_byte_ = static_cast<size_t>(y0) * stride_ + static_cast<size_t>(x0) * bpp;
    // The copy starts half a page from where its rows start in theirs: a copy whose every store
    // lands just past its load modulo a page makes the processor take the loads for the stores
    // before them, and copies at a fraction of the speed of memory. Rows as wide as the store keep
    // that distance; those of a narrower area drift through the page and seldom meet it.
    const auto from = reinterpret_cast<uintptr_t>(b.data) + first_byte_;
    const auto to = reinterpret_cast<uintptr_t>(block_);
    kept_ = static_cast<char*>(block_) + ((from + kAsidePage / 2 - to) & (kAsidePage - 1));
}

PixelsAside::~PixelsAside() { heap_free_block(block_); }

void PixelsAside::keep_row() {
    if (rows_kept_ >= rows_) return;
    std::memcpy(static_cast<char*>(kept_) + rows_kept_ * row_bytes_,
                static_cast<const char*>(store_->bitmap.data) + first_byte_ + rows_kept_ * stride_, row_bytes_);
    ++rows_kept_;
    store_->set_aside_bytes += row_bytes_;
}

void PixelsAside::put_back() const {
    auto* to = static_cast<char*>(store_->bitmap.data) + first_byte_;
    const auto* from = static_cast<const char*>(kept_);
    for (size_t row = 0; row < rows_kept_; ++row) std::memcpy(to + row * stride_, from + row * row_bytes_, row_bytes_);
}

RowsInOrder::RowsInOrder(BitmapDataStore* store, const BoundsRect& area, const RowWork& work)
    : work_(work), row_pixels_(area.xmax > area.xmin ? static_cast<size_t>(area.xmax - area.xmin) : 0),
      pixels_(area.ymax > area.ymin ? row_pixels_ * static_cast<size_t>(area.ymax - area.ymin) : 0),
      aside_(store, pixels_ > kAtOnce ? area : kRectEmpty, work) {}

bool RowsInOrder::next() {
    if (pixels_ <= kAtOnce) {
        if (counted_) return true;
        counted_ = true;
        return work_.row(pixels_);
    }
    if (!aside_.held()) return true;
    if (!work_.row(row_pixels_)) {
        aside_.put_back();
        return false;
    }
    aside_.keep_row();
    return true;
}

size_t bitmap_store_fill_rect(BitmapDataStore* store, const BoundsRect* rect, uint32_t colour, const RowWork& work) {
    if (store->bitmap.format == BITMAP_FORMAT_RGB565 || rect == nullptr) return 0;
    uint32_t* px = bitmap_store_pixels32(store);
    if (px == nullptr) return 0;
    const int32_t w = store->bitmap.width;
    const int32_t h = store->bitmap.height;
    const BoundsRect r{clamp32(rect->xmin, 0, w), clamp32(rect->ymin, 0, h), clamp32(rect->xmax, 0, w),
                       clamp32(rect->ymax, 0, h)};
    if (r.xmin >= r.xmax || r.ymin >= r.ymax) return 0;
    const uint32_t value = stored_colour(store->bitmap.format, colour);
    const size_t pixels = static_cast<size_t>(r.xmax - r.xmin) * static_cast<size_t>(r.ymax - r.ymin);
    RowsInOrder rows(store, r, work);
    for (int32_t y = r.ymin; y < r.ymax; ++y) {
        if (!rows.next()) return 0;
        uint32_t* row = px + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int32_t x = r.xmin; x < r.xmax; ++x) row[x] = value;
    }
    bitmap_store_invalidate(store, &r);
    return pixels;
}
