// Placement in the display list: placing, moving and replacing instances at a depth, removal and
// rewinding of timeline instances, depth swaps and mask links.
#include "render/display_list.h"

#include <cstdio>
#include <cstring>

#include "player/bitmap_store.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/bitmap_cache.h"
#include "render/clip_properties.h"
#include "render/dirty_rects.h"
#include "render/display_list_internal.h"
#include "render/drawing_state.h"
#include "render/render_math.h"
#include "render/render_pools.h"
#include "render/stage_view.h"
#include "runtime/pool.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"

using namespace display_internal;

namespace {

// Whether a child of `container` stays within DISPLAY_MAX_NESTING levels, the view's root
// container counting as the first. The walk up is bounded by the limit itself.
bool nesting_allows_child(const DisplayObject* container) {
    int32_t level = 1;
    for (const DisplayObject* p = container; p != nullptr; p = p->parent) {
        if (++level > DISPLAY_MAX_NESTING) return false;
    }
    return true;
}

}  // namespace

DisplayObject* display_place(DisplayObject* container, uint16_t frame, const PlaceCommand* command, int construct,
                             ScriptObject* init, lqCore* player) {
    if (container == nullptr || command == nullptr || in_stopped_free(container)) return nullptr;
    DisplayObject* existing = display_find_child_by_depth(container, command->depth);
    // A character flag without a character (an id the dictionary does not know) places nothing.
    const bool has_character = (command->flags & PLACE_HAS_CHARACTER) != 0 && command->character != nullptr;
    const bool move = (command->flags & PLACE_MOVE) != 0;
    if (existing != nullptr ? (!has_character && !move) : (!has_character || move)) return nullptr;
    // An instance one level below the deepest the walks can reach is refused. Script asks for
    // one placement (its command asks to be constructed at once): refusing it is all that is
    // needed, and the call answers as any refused creation does. The timeline is different:
    // construction steps a new clip's first frame, which places again, so a sprite that places
    // itself (or two that place each other) would recurse without end; nothing else ends it, and
    // the player is aborted as the walks abort it.
    if (has_character && (construct != 0 || (command->flags & PLACE_CONSTRUCT_NOW) != 0) &&
        !nesting_allows_child(container)) {
        if ((command->flags & PLACE_CONSTRUCT_NOW) == 0) abort_too_deep(container);
        return nullptr;
    }

    const DisplayClipOps* ops = g_clip_ops;
    bool in_place = true;
    uint16_t old_frame = 0;
    uint32_t old_clip_depth = 0;
    AffineMatrix old_matrix = kMatrixIdentity;
    CxForm old_cxform = kCxFormNeutral;
    if (existing != nullptr) {
        if (frame != DISPLAY_FRAME_SCRIPT && existing->script_object != nullptr && ops != nullptr &&
            ops->script_changed != nullptr && ops->script_changed(existing->script_object) != 0) {
            return nullptr;
        }
        if (existing->creation_frame > frame) return nullptr;
        // A plain move (no new character, the same morph ratio) leaves the instance's content
        // as it was: edges that can follow a move are moved, or freed, by the transform update.
        if (move && !has_character && command->ratio == existing->ratio && existing->edges_move_step != 0)
            detach_keeping_screen_cache(existing);
        else
            display_detach(existing);
        in_place = !has_character || (frame != DISPLAY_FRAME_SCRIPT && frame == existing->creation_frame);
        old_frame = existing->creation_frame;
        old_clip_depth = existing->clip_depth;
        old_matrix = existing->matrix;
        old_cxform = existing->cxform;
    } else {
        in_place = false;
    }

    DisplayObject* target = existing;
    if (!in_place) {
        DisplayObject* obj = display_object_alloc(container->view);
        if (obj == nullptr) return nullptr;
        obj->depth = command->depth;
        obj->character = command->character;
        obj->parent = container;
        obj->creation_frame = frame;
        const MovieStream* owner = obj->character->owner;
        if (owner != nullptr && owner->kind == STREAM_KIND_MOVIE && owner->load_kind != 0) {
            obj->movie = container->movie;
            if (obj->movie == nullptr && container->character != nullptr) obj->movie = container->character->owner;
        }
        if ((command->flags & PLACE_HAS_NAME) != 0 && command->name != nullptr)
            obj->name = string_retain(command->name);
        EngineHeap* heap = player != nullptr ? player_heap(player) : container->view->runtime->heap;
        const char* default_name = nullptr;
        switch (obj->character->type) {
            case CHARACTER_SPRITE:
                default_name = "mc%d_%u";
                break;
            case CHARACTER_BUTTON:
                default_name = "btn%d_%u";
                break;
            case CHARACTER_EDIT_TEXT:
                default_name = "et%d_%u";
                break;
            default:
                break;
        }
        if (default_name != nullptr) {
            if (obj->name == nullptr) make_default_name(obj, default_name, heap);
            if (ops != nullptr && ops->create_object != nullptr)
                obj->script_object = ops->create_object(obj, command, player);
        }
        if (player != nullptr && player_is_aborted(player)) {
            display_object_free(obj);
            return nullptr;
        }
        display_update_name_flags(obj);
        // A replacement keeps the transforms the command does not give. Taken before any script
        // runs, as a constructor may remove the old instance.
        if (existing != nullptr) {
            if ((command->flags & PLACE_HAS_MATRIX) == 0) obj->matrix = old_matrix;
            if ((command->flags & PLACE_HAS_CXFORM) == 0) obj->cxform = old_cxform;
        }
        if (construct != 0 && obj->script_object != nullptr && (command->flags & PLACE_CONSTRUCT_NOW) == 0 &&
            ops != nullptr && ops->construct != nullptr) {
            ops->construct(obj, init, player);
        }
        target = obj;
    }

    target->clip_depth = (move && existing != nullptr) ? old_clip_depth : command->clip_depth;
    target->ratio = command->ratio;
    if ((command->flags & PLACE_HAS_MATRIX) != 0) target->matrix = command->matrix;
    // The scales and angles a clip object reports are cached beside the matrix (a script-set
    // angle must survive rounding through the matrix); every placement re-derives them from the
    // matrix it leaves, so a timeline rotation or mirror reads back as the instance shows it.
    if (target->script_object != nullptr) {
        if (ClipState* state = clip_object_state(target->script_object)) clip_state_from_matrix(state, target->matrix);
    }
    // The tag parser stores an identity transform in commands without one, so an instance this
    // very frame created takes the command's transform even without the flag.
    if ((command->flags & PLACE_HAS_CXFORM) != 0 || (in_place && old_frame == frame)) target->cxform = command->cxform;
    display_invalidate(target);
    if (construct != 0 && target->script_object != nullptr && (command->flags & PLACE_CONSTRUCT_NOW) != 0 &&
        ops != nullptr && ops->construct != nullptr && target != existing) {
        ops->construct(target, init, player);
    }

    if (target != existing && player != nullptr && player_is_aborted(player)) {
        // A stop inside the construction (the CPU-time net in the new clip's first frame, its
        // body's read or its constructor) leaves no half-made instance: the new one is dropped
        // before it is listed, and an instance it was to replace stays.
        display_object_discard(target);
        return nullptr;
    }
    if (target != existing) {
        // Script run by the construction may have changed the list: unlink the old instance only
        // when it is still there, and insert by depth rather than after a remembered sibling.
        if (existing != nullptr && existing->parent == container && unlink_child(existing))
            display_object_discard(existing);
        insert_sorted(container, target);
    }
    return target;
}

int display_remove(DisplayObject* container, uint16_t frame, uint32_t depth, DisplayObject* obj) {
    if (container == nullptr || in_stopped_free(container)) return 0;
    DisplayObject* found = nullptr;
    if (obj != nullptr) {
        if (obj->parent == container && obj->listed != 0) found = obj;
    } else {
        found = display_find_child_by_depth(container, depth);
    }
    if (found == nullptr) return 0;
    if (frame != DISPLAY_FRAME_SCRIPT && found->creation_frame >= frame) return 0;
    const DisplayClipOps* ops = g_clip_ops;
    if (found->character != nullptr && found->character->type == CHARACTER_SPRITE && found->script_object != nullptr &&
        ops != nullptr && ops->unload_state != nullptr) {
        const int state = ops->unload_state(found->script_object);
        if (state == 1) return 1;
        if (state == 2) {
            lqCore* player = player_of(found);
            if (found->view != nullptr && found->view->stage != nullptr) found->view->stage->removal_pending = 1;
            if (ops->queue_unload != nullptr) ops->queue_unload(found, player);
            return 1;
        }
    }
    // The focus leaves first, while the tree is whole; its handlers may remove the instance.
    if (found->script_object != nullptr && ops != nullptr && ops->release_focus != nullptr) {
        ScriptObject* keep = object_retain(found->script_object);
        const bool dropped = ops->release_focus(found) != 0;
        const bool gone = dropped && clip_object_display(keep) != found;
        object_release(keep);
        if (gone) return 1;
    }
    remove_now(found);
    return 1;
}

namespace {

bool rewind_takes(const DisplayObject* c, uint16_t frame) {
    return frame == DISPLAY_FRAME_SCRIPT || (c->creation_frame != DISPLAY_FRAME_SCRIPT && c->creation_frame > frame);
}

}  // namespace

void display_rewind(DisplayObject* container, uint16_t frame) {
    if (container == nullptr || in_stopped_free(container)) return;
    const DisplayClipOps* ops = g_clip_ops;
    // A focus inside what goes leaves first, while the list is whole; its handlers may change
    // the list or remove the container itself.
    if (ops != nullptr && ops->release_focus != nullptr) {
        for (DisplayObject* c = container->first_child; c != nullptr; c = c->next_sibling) {
            if (c->script_object == nullptr || !rewind_takes(c, frame)) continue;
            ScriptObject* keep = object_retain(container->script_object);
            const bool dropped = ops->release_focus(c) != 0;
            const bool gone = dropped && keep != nullptr && clip_object_display(keep) != container;
            object_release(keep);
            if (gone) return;
            if (dropped) break;
        }
    }
    DisplayObject* c = container->first_child;
    while (c != nullptr) {
        DisplayObject* next = c->next_sibling;
        const bool goes = rewind_takes(c, frame);
        if (goes) {
            int state = 0;
            if (c->character != nullptr && c->character->type == CHARACTER_SPRITE && c->script_object != nullptr &&
                ops != nullptr && ops->unload_state != nullptr) {
                state = ops->unload_state(c->script_object);
            }
            if (state == 0) {
                remove_now(c);
            } else if (state == 2) {
                if (c->view != nullptr && c->view->stage != nullptr) c->view->stage->removal_pending = 1;
                if (ops->queue_unload != nullptr) ops->queue_unload(c, player_of(c));
            }
        }
        c = next;
    }
}

void display_swap_depths(DisplayObject* obj, DisplayObject* other, int32_t depth) {
    if (obj == nullptr || obj->parent == nullptr) return;
    DisplayObject* parent = obj->parent;
    if (other == nullptr) {
        if (depth < 0) return;
        other = display_find_child_by_depth(parent, static_cast<uint32_t>(depth));
        if (other == obj) other = nullptr;
    } else if (other->parent != parent) {
        if (depth < 0) return;
        // An instance of another parent is never relinked here: the one standing at the depth
        // in obj's own parent takes its place, which keeps both lists consistent.
        other = display_find_child_by_depth(parent, static_cast<uint32_t>(depth));
        if (other == obj) other = nullptr;
    }
    if (other == nullptr && depth < 0) return;
    uint32_t new_depth = static_cast<uint32_t>(depth);
    if (other != nullptr) {
        unlink_child(other);
        dirty_bounds(other);
        new_depth = other->depth;
        other->depth = obj->depth;
    }
    unlink_child(obj);
    dirty_bounds(obj);
    obj->depth = new_depth;
    insert_sorted(parent, obj);
    if (other != nullptr) insert_sorted(parent, other);
    display_invalidate(obj);
    if (other != nullptr) display_invalidate(other);
}

void display_set_mask(DisplayObject* obj, DisplayObject* mask) {
    if (obj == nullptr || mask == obj) return;
    if (obj->mask != nullptr) {
        obj->mask->masked = nullptr;
        display_invalidate(obj->mask);
        obj->mask = nullptr;
    }
    if (mask != nullptr) {
        if (mask->masked != nullptr) {
            mask->masked->mask = nullptr;
            display_invalidate(mask->masked);
        }
        if (mask->mask != nullptr) {
            mask->mask->masked = nullptr;
            mask->mask = nullptr;
        }
        mask->masked = obj;
        obj->mask = mask;
        display_invalidate(mask);
    }
    display_invalidate(obj);
}
