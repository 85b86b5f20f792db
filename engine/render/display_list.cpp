#include "render/display_list.h"

#include <cstdio>
#include <cstring>

#include "player/bitmap_store.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/bitmap_cache.h"
#include "render/dirty_rects.h"
#include "render/display_list_internal.h"
#include "render/drawing_state.h"
#include "render/render_math.h"
#include "render/render_pools.h"
#include "render/stage_view.h"
#include "render/text_model.h"
#include "runtime/pool.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"
#include "runtime/work_meter.h"
#include "runtime/process_tables.h"

static_assert(sizeof(DisplayObject) <= runtime_pool_layout(POOL_DISPLAY_OBJECT).item_size,
              "DisplayObject outgrew its pool item");

namespace display_internal {

const DisplayClipOps* g_clip_ops = nullptr;
const DisplayDrawingOps* g_drawing_ops = nullptr;
const DisplayCharacterOps* g_character_ops[CHARACTER_TYPE_COUNT] = {};
DisplayCharacterRender g_character_render[CHARACTER_TYPE_COUNT] = {};

// The words the name flags look for, in DisplayNameFlag order.
constexpr const char* kNameFlagWords[DISPLAY_NAME_FLAG_COUNT] = {"Background", "DirectOnly", "PX_wave",
                                                                 "PX_WaterLevel"};

lqCore* player_of(const DisplayObject* obj) { return obj->view != nullptr ? obj->view->player : nullptr; }

void dirty_bounds(DisplayObject* obj) {
    if (obj->view != nullptr) dirty_add(obj->view, obj->bounds);
}

void free_screen_cache(DisplayObject* obj) {
    edges_recycle(&obj->edges);
    paint_nodes_free(&obj->paints);
    obj->edges_move_step = 0;
    // A field's kept outlines point into the lists just freed: they are never replayed again.
    if (obj->character != nullptr && obj->character->type == CHARACTER_EDIT_TEXT) {
        TextModel* model = nullptr;
        TextSelection selection{};
        if (display_text_draw_state(obj, &model, &selection)) text_render_cache_forget(model);
    }
}

void free_bitmap_cache(DisplayObject* obj) {
    edges_recycle(&obj->bitmap_edges);
    paint_nodes_free(&obj->bitmap_paints);
}

void forget_background(DisplayObject* obj) {
    RenderView* view = obj->view;
    if (view != nullptr && view->background_object == obj) {
        view->background_object = nullptr;
        view->background_captured = 0;
    }
}

// Takes the instance off its attached bitmap's viewer list and gives back the reference the list
// held on the BitmapData object.
void leave_attached_bitmap(DisplayObject* obj) {
    BitmapDataStore* store = obj->attached_bitmap;
    obj->attached_bitmap = nullptr;
    if (store == nullptr) return;
    for (int32_t i = 0; i < store->shown_count; ++i) {
        if (store->shown[i] != obj) continue;
        for (int32_t k = i; k + 1 < store->shown_count; ++k) {
            store->shown[k] = store->shown[k + 1];
            store->viewer_changes[k] = store->viewer_changes[k + 1];
        }
        store->shown_count -= 1;
        if (store->owner_object != nullptr) object_release(store->owner_object);
        return;
    }
}

// Everything display_object_free does for one instance whose children are already gone.
void free_one(DisplayObject* obj) {
    child_index_free(obj);
    RenderView* view = obj->view;
    StageContext* stage = view != nullptr ? view->stage : nullptr;
    if (stage != nullptr && obj->script_object != nullptr && stage->focus.focused == obj->script_object) {
        stage->focus.focused = nullptr;
    }
    if (obj->drawing_state != nullptr) {
        if (g_drawing_ops != nullptr && g_drawing_ops->free_state != nullptr)
            g_drawing_ops->free_state(obj->drawing_state);
        obj->drawing_state = nullptr;
    }
    if (obj->masked != nullptr) {
        DisplayObject* m = obj->masked;
        display_invalidate(m);
        m->mask = nullptr;
        obj->masked = nullptr;
    }
    if (obj->mask != nullptr) {
        obj->mask->masked = nullptr;
        obj->mask = nullptr;
    }
    forget_background(obj);
    if (obj->drawn != 0) {
        dirty_bounds(obj);
        obj->drawn = 0;
    }
    free_screen_cache(obj);
    free_bitmap_cache(obj);
    bitmap_cache_remove(view, obj);
    if (stage != nullptr && stage->focus.pointer_target == obj) stage->focus.pointer_target = nullptr;
    if (obj->name != nullptr) {
        string_release(obj->name);
        obj->name = nullptr;
    }
    if (obj->script_object != nullptr) {
        ScriptObject* so = obj->script_object;
        obj->script_object = nullptr;
        if (g_clip_ops != nullptr && g_clip_ops->forget_instance != nullptr) g_clip_ops->forget_instance(obj, so);
        // The object is no longer a live clip: running scripts targeting it must look again.
        if (so->runtime != nullptr) script_runtime_note_clip_removed(so->runtime);
        object_release(so);
    }
    leave_attached_bitmap(obj);
    if (view != nullptr && view->single_dirty == obj) view->single_dirty = nullptr;
    if (view != nullptr && view->focus_object == obj) view->focus_object = nullptr;
    if (view != nullptr && view->edited_field == obj) view->edited_field = nullptr;
    pool_free(obj);
}

bool own_bounds(const DisplayObject* obj, BoundsRect* out) {
    *out = kRectEmpty;
    bool any = false;
    if (obj->character != nullptr) {
        const DisplayCharacterOps* ops = display_character_ops(obj->character->type);
        if (ops != nullptr && ops->bounds != nullptr) {
            any = ops->bounds(obj, out);
        } else {
            any = character_bounds(obj->character, out, const_cast<DisplayObject*>(obj));
        }
        if (!any) *out = kRectEmpty;
    }
    if (obj->drawing_state != nullptr && g_drawing_ops != nullptr && g_drawing_ops->bounds != nullptr) {
        BoundsRect d;
        if (g_drawing_ops->bounds(obj->drawing_state, &d)) {
            rect_union(*out, d, out);
            any = true;
        }
    }
    return any && !rect_is_empty(*out);
}

void abort_too_deep(DisplayObject* obj) {
    lqCore* player = player_of(obj);
    if (player != nullptr) player_abort(player, DISPLAY_ABORT_TOO_DEEP);
}

// Unlinks a direct child of its parent; false when it is not in the list.
bool unlink_child(DisplayObject* obj) {
    DisplayObject* parent = obj->parent;
    if (parent == nullptr || obj->listed == 0) return false;
    DisplayObject* before = obj->prev_sibling;
    DisplayObject* after = obj->next_sibling;
    if (before != nullptr)
        before->next_sibling = after;
    else
        parent->first_child = after;
    if (after != nullptr)
        after->prev_sibling = before;
    else
        parent->last_child = before;
    obj->next_sibling = nullptr;
    obj->prev_sibling = nullptr;
    obj->listed = 0;
    depth_index_remove(parent, obj);
    child_index_remove(parent, obj);
    return true;
}

// Inserts before the first child of equal or greater depth; a depth above every child's (the
// usual order of a timeline or a script filling a clip) goes straight to the end.
void insert_sorted(DisplayObject* parent, DisplayObject* obj) {
    DisplayObject* last = parent->last_child;
    DisplayObject* after =
        last == nullptr || last->depth < obj->depth ? nullptr : first_child_at_or_above(parent, obj->depth);
    DisplayObject* before = after != nullptr ? after->prev_sibling : last;
    obj->next_sibling = after;
    obj->prev_sibling = before;
    if (before != nullptr)
        before->next_sibling = obj;
    else
        parent->first_child = obj;
    if (after != nullptr)
        after->prev_sibling = obj;
    else
        parent->last_child = obj;
    obj->parent = parent;
    obj->listed = 1;
    depth_index_insert(parent, obj, after);
    child_index_add(parent, obj);
}

void make_default_name(DisplayObject* obj, const char* format, EngineHeap* heap) {
    char text[40];
    std::snprintf(text, sizeof text, format, static_cast<int>(obj->character->id), static_cast<unsigned>(obj->depth));
    obj->name = string_from_cstr(text, heap);
}

void remove_now(DisplayObject* obj) {
    display_detach(obj);
    unlink_child(obj);
    display_object_discard(obj);
}

bool in_stopped_free(const DisplayObject* obj) {
    if (obj == nullptr || obj->view == nullptr) return false;
    if (obj->view->frees_first == nullptr && obj->view->frees_draining == 0) return false;
    while (obj->parent != nullptr) obj = obj->parent;
    return obj->freeing != 0;
}

// Next instance in paint order under `root`, without a stack: down to the first child, else on
// to the next sibling of the nearest ancestor that has one.
DisplayObject* walk_next(DisplayObject* obj, const DisplayObject* root, int32_t* level) {
    if (obj->first_child != nullptr) {
        *level += 1;
        return obj->first_child;
    }
    while (obj != root) {
        if (obj->next_sibling != nullptr) return obj->next_sibling;
        obj = obj->parent;
        *level -= 1;
    }
    return nullptr;
}

}  // namespace display_internal

using namespace display_internal;

void display_set_clip_ops(const DisplayClipOps* ops) {
    if (!process_tables_sealed()) g_clip_ops = ops;
}

bool display_text_draw_state(DisplayObject* obj, TextModel** model, TextSelection* selection) {
    return obj != nullptr && g_clip_ops != nullptr && g_clip_ops->text_draw_state != nullptr &&
           g_clip_ops->text_draw_state(obj, model, selection);
}
void display_set_drawing_ops(const DisplayDrawingOps* ops) {
    if (!process_tables_sealed()) g_drawing_ops = ops;
}

void display_set_character_ops(uint16_t type, const DisplayCharacterOps* ops) {
    if (type >= CHARACTER_TYPE_COUNT || process_tables_sealed()) return;
    g_character_ops[type] = ops;
    // The general form belongs to the ops it was installed with.
    g_character_render[type] = nullptr;
}

const DisplayCharacterOps* display_character_ops(uint16_t type) {
    return type < CHARACTER_TYPE_COUNT ? g_character_ops[type] : nullptr;
}

void display_set_character_render(uint16_t type, DisplayCharacterRender render) {
    if (type < CHARACTER_TYPE_COUNT && !process_tables_sealed()) g_character_render[type] = render;
}

DisplayCharacterRender display_character_render(uint16_t type) {
    return type < CHARACTER_TYPE_COUNT ? g_character_render[type] : nullptr;
}

DisplayObject* display_object_alloc(RenderView* view) {
    if (view == nullptr || view->runtime == nullptr) return nullptr;
    auto* obj = static_cast<DisplayObject*>(pool_alloc(runtime_pool(view->runtime, POOL_DISPLAY_OBJECT)));
    if (obj == nullptr) return nullptr;
    obj->view = view;
    obj->visible = 1;
    obj->matrix = kMatrixIdentity;
    obj->world_matrix = kMatrixIdentity;
    obj->device_matrix = kMatrixIdentity;
    obj->bitmap_matrix = kMatrixIdentity;
    obj->cxform = kCxFormNeutral;
    obj->world_cxform = kCxFormNeutral;
    obj->bitmap_cxform = kCxFormNeutral;
    obj->bounds = kRectEmpty;
    return obj;
}

namespace {

// Frees `obj` (unlinked) and its subtree, each instance below it a step of `meter` (null: no
// look). False when the meter ended the walk: `obj` and what is still under it are then a whole
// tree, every instance listed as before (a container's depth index, dropped, is made again on
// its next long search).
bool free_subtree(DisplayObject* obj, WorkMeter* meter) {
    // Post-order through the child links: the deepest first child goes first, so the tree itself
    // is the stack and no nesting of content can exhaust the native one.
    DisplayObject* cur = obj;
    for (;;) {
        while (cur->first_child != nullptr) cur = cur->first_child;
        if (cur == obj) break;
        if (meter != nullptr && !meter->step()) return false;
        DisplayObject* parent = cur->parent;
        // The parent goes right after its children: its depth index is not kept up to date.
        depth_index_drop(parent);
        parent->first_child = cur->next_sibling;
        if (parent->first_child != nullptr)
            parent->first_child->prev_sibling = nullptr;
        else
            parent->last_child = nullptr;
        cur->listed = 0;
        child_index_remove(parent, cur);
        free_one(cur);
        cur = parent;
    }
    free_one(obj);
    return true;
}

// Frees the subtrees waiting on the view's list, oldest first; false when `meter` stopped it,
// the rest still waiting. A free that an instance's release starts inside it (an object's
// destruction removing another instance) leaves the list to it: that instance lies outside the
// subtrees waiting, and joins the end of the list if it waits in turn.
bool finish_frees(RenderView* view, WorkMeter* meter) {
    if (view->frees_draining != 0) return true;
    view->frees_draining = 1;
    bool whole = true;
    while (view->frees_first != nullptr) {
        DisplayObject* waiting = view->frees_first;
        view->frees_first = waiting->next_sibling;
        if (view->frees_first == nullptr) view->frees_last = nullptr;
        waiting->next_sibling = nullptr;
        if (!free_subtree(waiting, meter)) {
            // Back at the head, still the oldest.
            waiting->next_sibling = view->frees_first;
            view->frees_first = waiting;
            if (view->frees_last == nullptr) view->frees_last = waiting;
            whole = false;
            break;
        }
    }
    view->frees_draining = 0;
    return whole;
}

}  // namespace

void display_object_free(DisplayObject* obj) {
    if (obj != nullptr) free_subtree(obj, nullptr);
}

void display_object_discard(DisplayObject* obj) {
    if (obj == nullptr) return;
    RenderView* view = obj->view;
    lqCore* player = player_of(obj);
    if (view == nullptr || player == nullptr) {
        free_subtree(obj, nullptr);
        return;
    }
    WorkMeter meter(&player->runtime, "display.free");
    if (finish_frees(view, &meter) && free_subtree(obj, &meter)) return;
    // Stopped: the rest waits off the tree. Its parent may go before it is freed, so it keeps no
    // link up, only whether it was a level's root.
    obj->freeing = display_is_level_root(obj) ? DISPLAY_FREEING_LEVEL_ROOT : DISPLAY_FREEING_UNDER_CLIP;
    obj->parent = nullptr;
    obj->next_sibling = nullptr;
    if (view->frees_last != nullptr)
        view->frees_last->next_sibling = obj;
    else
        view->frees_first = obj;
    view->frees_last = obj;
}

void display_drop(DisplayObject* obj) {
    if (obj != nullptr && obj->listed != 0) remove_now(obj);
}

void display_finish_frees(RenderView* view) {
    if (view != nullptr) finish_frees(view, nullptr);
}

bool display_is_level_root(const DisplayObject* obj) {
    if (obj->parent == nullptr) return obj->freeing != DISPLAY_FREEING_UNDER_CLIP;
    return obj->parent->parent == nullptr;
}

void display_invalidate(DisplayObject* obj) {
    if (obj == nullptr || obj->self_dirty != 0) return;
    RenderView* view = obj->view;
    if (view != nullptr) {
        if (view->changed == 0) {
            view->single_dirty = obj;
            view->changed = 1;
        } else {
            view->single_dirty = nullptr;
        }
    }
    obj->self_dirty = 1;
    for (DisplayObject* p = obj->parent; p != nullptr && p->subtree_dirty == 0; p = p->parent) p->subtree_dirty = 1;
}

void display_internal::detach_keeping_screen_cache(DisplayObject* obj) {
    display_invalidate(obj);
    if (obj->drawn != 0) {
        dirty_bounds(obj);
        obj->drawn = 0;
    }
    forget_background(obj);
}

void display_detach(DisplayObject* obj) {
    detach_keeping_screen_cache(obj);
    free_screen_cache(obj);
}

void display_update_name_flags(DisplayObject* obj) {
    for (uint32_t i = 0; i < DISPLAY_NAME_FLAG_COUNT; ++i) {
        const char* word = kNameFlagWords[i];
        obj->name_flags[i] = static_cast<uint8_t>(
            obj->name != nullptr &&
            string_prefix_equal_nocase(obj->name, word, static_cast<uint32_t>(std::strlen(word))) != 0);
    }
}

void display_free_render_cache(DisplayObject* obj, int recursive) {
    if (obj == nullptr) return;
    if (recursive == 0) {
        free_screen_cache(obj);
        free_bitmap_cache(obj);
        return;
    }
    int32_t level = 0;
    for (DisplayObject* o = obj; o != nullptr; o = walk_next(o, obj, &level)) {
        free_screen_cache(o);
        free_bitmap_cache(o);
    }
}

void display_mark_scripts(DisplayObject* obj) {
    if (obj == nullptr) return;
    int32_t level = 0;
    for (DisplayObject* o = obj; o != nullptr; o = walk_next(o, obj, &level)) {
        if (o->script_object != nullptr) gc_mark(o->script_object);
        if (o->attached_bitmap != nullptr && o->attached_bitmap->owner_object != nullptr) {
            gc_mark(o->attached_bitmap->owner_object);
        }
    }
}

bool display_own_bounds(const DisplayObject* obj, BoundsRect* out) { return own_bounds(obj, out); }

CharacterRecord* display_find_export(const DisplayObject* obj, const char* name) {
    if (obj == nullptr || name == nullptr || obj->view == nullptr || obj->view->stage == nullptr) return nullptr;
    StageContext* stage = obj->view->stage;
    // Each search names its movie: a null movie would search every movie of the stage.
    MovieStream* defining = obj->character != nullptr ? obj->character->owner : nullptr;
    if (defining != nullptr) {
        if (void* found = stage_find_export(stage, defining, name)) return static_cast<CharacterRecord*>(found);
    }
    if (obj->movie != nullptr && obj->movie != defining) {
        return static_cast<CharacterRecord*>(stage_find_export(stage, obj->movie, name));
    }
    return nullptr;
}

DisplayObject* display_find_child_by_depth(const DisplayObject* container, uint32_t depth) {
    if (container == nullptr) return nullptr;
    // Nothing lies beyond the last child: a new highest depth is known free at once.
    if (container->last_child == nullptr || container->last_child->depth < depth) return nullptr;
    DisplayObject* c = first_child_at_or_above(container, depth);
    return c != nullptr && c->depth == depth ? c : nullptr;
}

DisplayObject* display_find_child_by_name(const DisplayObject* container, const char* name, int32_t version) {
    if (container == nullptr || name == nullptr) return nullptr;
    const VersionProfile* profile = version_profile_row(version_profile_row_for(version));
    const NameEqualsFn equals = profile != nullptr ? profile->name_equals : name_equals_exact;
    const DisplayChildNameRule rule{
        [](const DisplayObject*, const char* child_name, const char* wanted, const void* context) {
            return (*static_cast<const NameEqualsFn*>(context))(child_name, wanted) != 0;
        },
        &equals};
    return display_find_child_named(container, name, rule);
}

int display_walk(DisplayObject* root, void (*visit)(DisplayObject* obj, void* context), void* context) {
    if (root == nullptr) return 0;
    int32_t level = 1;
    for (DisplayObject* o = root; o != nullptr; o = walk_next(o, root, &level)) {
        if (level > DISPLAY_MAX_NESTING) {
            abort_too_deep(o);
            return -1;
        }
        visit(o, context);
    }
    return 0;
}

// --- Bitmap stores ------------------------------------------------------------------------------

namespace {

void bitmap_ops_invalidate(DisplayObject* obj) { display_invalidate(obj); }

void bitmap_ops_remove(DisplayObject* obj) {
    if (obj->parent != nullptr) display_remove(obj->parent, DISPLAY_FRAME_SCRIPT, obj->depth, obj);
}

void bitmap_ops_set_link(DisplayObject* obj, BitmapDataStore* store) {
    obj->attached_bitmap = store;
    display_invalidate(obj);
}

void bitmap_ops_drop_fills(DisplayObject* obj, BitmapDataStore* store) {
    // The buffer's fills with the store lose it (and the object leaves the store's fill users);
    // dropping the cached paints keeps the disposed pixels from being drawn.
    if (obj->drawing_state != nullptr && obj->drawing_state->buffer != nullptr) {
        drawing_drop_bitmap(obj->drawing_state->buffer, store);
    }
    free_screen_cache(obj);
    free_bitmap_cache(obj);
    display_invalidate(obj);
}

}  // namespace

const BitmapStoreDisplayOps kDisplayBitmapStoreOps = {
    bitmap_ops_invalidate,
    bitmap_ops_remove,
    bitmap_ops_set_link,
    bitmap_ops_drop_fills,
};

void display_remove_root_instance(MovieStream* stream) {
    if (stream == nullptr) return;
    DisplayObject* root = stream->root_instance;
    if (root == nullptr || root->parent == nullptr) return;
    display_remove(root->parent, DISPLAY_FRAME_SCRIPT, root->depth, root);
}

void display_mark_movie_display(MovieStream* stream) {
    if (stream == nullptr || stream->root_instance == nullptr) return;
    display_mark_scripts(stream->root_instance);
}
