// What the display list's own files share: the tables the layers above install and the small
// routines of the tree that placement and the transform walk use too. Not for other files.
#pragma once

#include <cstdint>

#include "render/display_list.h"

struct EngineHeap;
struct lqCore;

namespace display_internal {

extern const DisplayClipOps* g_clip_ops;
extern const DisplayDrawingOps* g_drawing_ops;
extern const DisplayCharacterOps* g_character_ops[CHARACTER_TYPE_COUNT];
extern DisplayCharacterRender g_character_render[CHARACTER_TYPE_COUNT];

lqCore* player_of(const DisplayObject* obj);
// Adds the instance's last drawn bounds to the view's dirty rectangles.
void dirty_bounds(DisplayObject* obj);
void free_screen_cache(DisplayObject* obj);
// display_detach without freeing the screen edges and paints: the transform update that follows
// moves them with the instance or frees them.
void detach_keeping_screen_cache(DisplayObject* obj);
void free_bitmap_cache(DisplayObject* obj);
// The instance's own bounds in twips (character and drawing-API content); false without any.
bool own_bounds(const DisplayObject* obj, BoundsRect* out);
// A tree nested beyond DISPLAY_MAX_NESTING: the player is aborted.
void abort_too_deep(DisplayObject* obj);
// Unlinks a direct child of its parent; false when it is not in the list.
bool unlink_child(DisplayObject* obj);
// Inserts before the first child of equal or greater depth.
void insert_sorted(DisplayObject* parent, DisplayObject* obj);
// The container's name index (display_child_index.cpp): a child entering or leaving the list,
// and the index's memory when the container goes.
void child_index_add(DisplayObject* container, DisplayObject* child);
void child_index_remove(DisplayObject* container, DisplayObject* child);
void child_index_free(DisplayObject* container);
// The container's depth index (display_depth_index.cpp): the first child of equal or greater
// depth (null when none), found through the index or by walking the list (which makes the index
// once the walk was long); a child entering the list before `before` (null: last) or leaving it;
// and forgetting the index of a container whose children all go with it.
DisplayObject* first_child_at_or_above(const DisplayObject* container, uint32_t depth);
void depth_index_insert(DisplayObject* container, DisplayObject* child, DisplayObject* before);
void depth_index_remove(DisplayObject* container, DisplayObject* child);
void depth_index_drop(DisplayObject* container);
// Names an instance "format" with its character id and depth (a new string).
void make_default_name(DisplayObject* obj, const char* format, EngineHeap* heap);
// Detaches and unlinks an instance and discards it (display_object_discard).
void remove_now(DisplayObject* obj);
// Whether the instance lies in a subtree whose free was stopped: it takes no placement and no
// removal, whose free would have to follow the free of the instances above it.
bool in_stopped_free(const DisplayObject* obj);
// Next instance in paint order under `root`, without a stack; *level follows the nesting.
DisplayObject* walk_next(DisplayObject* obj, const DisplayObject* root, int32_t* level);

}  // namespace display_internal
