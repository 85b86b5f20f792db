/*
 * Keeps a pixel copy of a display object's drawing for objects that ask for one. A request pushes
 * the object onto its view's singly linked cache list. When `bitmap_cache_refresh_all` runs, it
 * redraws each stale cache of a wanted object and unlinks and frees objects no longer wanted. A
 * cache is stale while its format holds the sentinel code; marking it stale only sets that code,
 * and the next update redraws it. The mask step combines an object's cache with its mask's cache.
 */
#include "render/bitmap_cache.h"

#include "player/bitmap_alpha_mask.h"
#include "player/bitmap_decode.h"
#include "player/player.h"
#include "render/render_traversal.h"
#include "render/stage_view.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"

namespace {

// Format code of a cache that still has to be drawn.
constexpr uint8_t CACHE_NEEDS_RENDERING = 255;

// Null when the object has no view or the view has no runtime; `bitmap_cache_update` then does
// nothing.
EngineHeap* heap_of(const DisplayObject* obj) {
    return obj->view != nullptr && obj->view->runtime != nullptr ? obj->view->runtime->heap : nullptr;
}

// Clearing the wish makes the next `bitmap_cache_refresh_all` unlink the object instead of trying
// the cache again.
void drop_wish(DisplayObject* obj) {
    bitmap_cache_free(obj);
    obj->cache_wanted = 0;
}

}  // namespace

// `cache_listed` keeps the object from being pushed twice. Clearing the wish leaves the object
// listed until `bitmap_cache_refresh_all` drops it.
void bitmap_cache_request(DisplayObject* obj, int wanted) {
    if (obj == nullptr || obj->view == nullptr) return;
    obj->cache_wanted = wanted != 0 ? 1 : 0;
    if (obj->cache_wanted != 0 && obj->cache_listed == 0) {
        obj->next_cached = obj->view->cache_list;
        obj->view->cache_list = obj;
        obj->cache_listed = 1;
    }
    display_invalidate(obj);
}

void bitmap_cache_mark_stale(DisplayObject* obj) {
    if (obj != nullptr && obj->cache_bitmap != nullptr) obj->cache_bitmap->format = CACHE_NEEDS_RENDERING;
}

void bitmap_cache_free(DisplayObject* obj) {
    BitmapCharacter* cache = obj->cache_bitmap;
    if (cache == nullptr) return;
    obj->cache_bitmap = nullptr;
    // Paints drawn from the cache point at its pixels.
    display_free_render_cache(obj, 0);
    bitmap_destroy(&cache->header);
    heap_free_block(cache);
}

// The list has no back links, so the object is found by a scan from the head. Its cache is freed
// even when the view is null or the object was never listed.
void bitmap_cache_remove(RenderView* view, DisplayObject* obj) {
    if (view != nullptr && obj->cache_listed != 0) {
        for (DisplayObject** p = &view->cache_list; *p != nullptr; p = &(*p)->next_cached) {
            if (*p == obj) {
                *p = obj->next_cached;
                break;
            }
        }
        obj->cache_listed = 0;
        obj->next_cached = nullptr;
    }
    bitmap_cache_free(obj);
}

void bitmap_cache_refresh_all(RenderView* view) {
    // `p` is the link that holds the current object, so an unwanted object is spliced out without
    // keeping a previous pointer. An object whose update dropped its wish stays listed until the
    // next call.
    DisplayObject** p = &view->cache_list;
    while (*p != nullptr) {
        DisplayObject* obj = *p;
        if (obj->cache_wanted != 0) {
            bitmap_cache_update(obj);
            p = &obj->next_cached;
            continue;
        }
        *p = obj->next_cached;
        obj->next_cached = nullptr;
        obj->cache_listed = 0;
        bitmap_cache_free(obj);
    }
}

void bitmap_cache_update(DisplayObject* obj) {
    RenderView* view = obj->view;
    EngineHeap* heap = heap_of(obj);
    if (view == nullptr || heap == nullptr || view->player == nullptr) return;
    if (obj->cache_bitmap == nullptr) {
        auto* cache = static_cast<BitmapCharacter*>(heap_alloc_zeroed(heap, sizeof(BitmapCharacter)));
        if (cache == nullptr) {
            obj->cache_wanted = 0;
            return;
        }
        cache->header.type = CHARACTER_BITMAP;
        cache->header.id = view->next_cache_id++;
        cache->header.owner = obj->character != nullptr ? obj->character->owner : nullptr;
        // A fresh cache starts stale, so it is drawn in this same call.
        cache->format = CACHE_NEEDS_RENDERING;
        obj->cache_bitmap = cache;
    }
    BitmapCharacter* cache = obj->cache_bitmap;
    if (cache->format != CACHE_NEEDS_RENDERING) return;
    lqCore* player = view->player;
    display_free_render_cache(obj, 0);
    bitmap_free_pixels(cache);
    if (cache->owns_data != 0) heap_free_block(cache->data);
    cache->data = nullptr;
    cache->data_size = 0;
    cache->owns_data = 0;
    const uint8_t q = view->quality;
    // The size is the bounds scaled down by 2^quality and rounded up. For example, quality 2 gives
    // S = 4, and a width of 10 gives (10 + 3) >> 2 = 3 pixels. The 64-bit arithmetic keeps xmax -
    // xmin from overflowing.
    const int32_t S = 1 << q;
    const BoundsRect& b = obj->bounds;
    // With empty bounds the cache keeps no pixels and stays stale, so a later update tries again.
    if (rect_is_empty(b)) return;
    const int64_t w = (static_cast<int64_t>(b.xmax) - b.xmin + S - 1) >> q;
    const int64_t h = (static_cast<int64_t>(b.ymax) - b.ymin + S - 1) >> q;
    if (w < 1 || h < 1) return;
    // Bounds far beyond any canvas would make a buffer larger than the heap (or wrap width x
    // height): such an instance is drawn without its cache.
    if (w > BITMAP_CACHE_MAX_SIDE || h > BITMAP_CACHE_MAX_SIDE) {
        drop_wish(obj);
        return;
    }
    uint32_t bytes_per_pixel = 4;
    uint8_t format = BITMAP_FORMAT_ARGB;
    // Kind 2 uses 16-bit RGB565 and kind 1 uses 4-byte opaque ARGB. Any other kind uses ARGB with
    // alpha.
    if (view->cache_pixel_kind == 2) {
        bytes_per_pixel = 2;
        format = BITMAP_FORMAT_RGB565;
    } else if (view->cache_pixel_kind == 1) {
        format = BITMAP_FORMAT_ARGB_OPAQUE;
    }
    const uint64_t size = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * bytes_per_pixel;
    void* pixels = heap_alloc_zeroed(heap, static_cast<size_t>(size));
    if (pixels == nullptr) {
        drop_wish(obj);
        return;
    }
    cache->data = pixels;
    cache->data_size = static_cast<uint32_t>(size);
    cache->owns_data = 1;
    cache->width = static_cast<uint16_t>(w);
    cache->height = static_cast<uint16_t>(h);
    cache->format = format;
    // Fatal errors while drawing a cache do not reach the host; running out of memory only costs
    // the cache.
    const uint8_t was_suppressed = player->runtime.abort_notify_suppressed;
    player_set_abort_notify_suppressed(player, true);
    AffineMatrix m = obj->device_matrix;
    // This shifts the drawing so the bounds' top-left corner lands on pixel 0,0. The unsigned
    // subtraction wraps instead of overflowing a signed value.
    m.tx = static_cast<int32_t>(static_cast<uint32_t>(m.tx) - static_cast<uint32_t>(b.xmin));
    m.ty = static_cast<int32_t>(static_cast<uint32_t>(m.ty) - static_cast<uint32_t>(b.ymin));
    const uint8_t visible = obj->visible;
    // The object is drawn as visible so that a hidden object still fills its cache; its own flag
    // is put back afterwards.
    obj->visible = 1;
    display_render_to_bitmap(obj, cache, m, kCxFormNeutral);
    obj->visible = visible;
    player_set_abort_notify_suppressed(player, was_suppressed != 0);
    if (player_is_aborted(player) && player_abort_reason(player) == PLAYER_ABORT_OUT_OF_MEMORY) {
        player_clear_abort(player);
        drop_wish(obj);
    } else if (player_is_aborted(player)) {
        // Stopped inside (by the CPU-time net): the half-drawn cache is not kept, and the stop
        // reaches the host as any other does.
        bitmap_cache_free(obj);
        // A stop is raised again only when notices were not already suppressed by the caller. In
        // that case the caller's own handling reports it.
        if (was_suppressed == 0) player_abort(player, player_abort_reason(player));
    }
}

bool bitmap_cache_apply_mask(DisplayObject* obj) {
    DisplayObject* mask = obj->mask;
    if (mask == nullptr || obj->cache_bitmap == nullptr || mask->cache_bitmap == nullptr || obj->view == nullptr)
        return false;
    const uint8_t q = obj->view->quality;
    // The cached paint samples the render copy that is about to be replaced.
    display_free_render_cache(obj, 0);
    // The origins are scaled by the same quality shift as the cache size, truncated rather than
    // rounded up.
    const Point32 at{obj->bounds.xmin >> q, obj->bounds.ymin >> q};
    const Point32 mask_at{mask->bounds.xmin >> q, mask->bounds.ymin >> q};
    return bitmap_apply_alpha_mask(obj->cache_bitmap, mask->cache_bitmap, at, mask_at, &obj->cxform, &mask->cxform,
                                   obj->view->player) != 0;
}
