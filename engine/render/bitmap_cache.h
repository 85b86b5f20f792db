// cacheAsBitmap: an instance whose cache is wanted is drawn once into a private bitmap of its
// on-screen size, and later frames draw that bitmap in place of the whole subtree until the
// instance's scale, rotation or content changes (a pure move keeps it).
//
// Ownership: the cache bitmap is an engine-heap BitmapCharacter owned by its instance, freed when
// the wish ends (at the next frame) or with the instance.
#pragma once

#include <cstdint>

#include "player/bitmap_character.h"
#include "render/display_list.h"

// Largest cache bitmap, in pixels per side: a cache never needs more than the canvas, and
// content-driven bounds must not turn into a huge allocation.
constexpr int32_t BITMAP_CACHE_MAX_SIDE = 4096;

// Sets or clears the wish (the cacheAsBitmap property); a wished instance joins the view's list.
void bitmap_cache_request(DisplayObject* obj, int wanted);
// Marks the instance's cache for re-rendering (nothing without a cache).
void bitmap_cache_mark_stale(DisplayObject* obj);
// Before a frame's regions: every listed instance whose wish ended loses its cache and leaves the
// list; the others are (re-)rendered when marked.
void bitmap_cache_refresh_all(RenderView* view);
// (Re-)renders obj's cache when marked, making it first when there is none.
void bitmap_cache_update(DisplayObject* obj);
// Destroys the instance's cache bitmap.
void bitmap_cache_free(DisplayObject* obj);
// Takes the instance out of the view's list and frees its cache bitmap.
void bitmap_cache_remove(RenderView* view, DisplayObject* obj);
// setMask between two cached instances: obj's cache pixels get its mask's cache alpha. True when
// obj's cache is ready to be drawn.
bool bitmap_cache_apply_mask(DisplayObject* obj);
