/*
 * Implements MovieClip.prototype as natives. Each native pops its arguments from the execution
 * stack in script order and returns how many of argc it left unpopped. Most natives first resolve
 * self through movieclip_live or live_display. A clip whose display object has gone then pops
 * nothing, changes nothing and leaves the result as it was. Depths are raised by
 * CLIP_SCRIPT_DEPTH_BASE on the way in and lowered on the way out. Geometry is kept in twips and
 * handed to script as pixel numbers. register_movieclip_class caches the prototype and installs
 * the member table; the exported helpers below are shared with loaders and other classes.
 */
#include "classes/movieclip_class.h"

#include <cstring>

#include "classes/bitmapdata_class.h"
#include "player/host_shims.h"
#include "classes/clip_loads.h"
#include "classes/clip_object.h"
#include "classes/movieclip_class_members.h"
#include "classes/movieclip_object.h"
#include "classes/point_class.h"
#include "classes/textfield_object.h"
#include "classes/textsnapshot_class.h"
#include "classes/transform_class.h"
#include "player/define_tags.h"
#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/url_request.h"
#include "player/stage_context.h"
#include "render/clip_properties.h"
#include "render/display_list.h"
#include "render/hit_test.h"
#include "render/stage_view.h"
#include "runtime/as_broadcaster_class.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/vm_clip_hooks.h"
#include "runtime/work_meter.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Shared helpers

DisplayObject* live_display(ScriptObject* self) {
    // Null both for objects that are not MovieClips and for clips whose display object has gone.
    // Natives use this as their liveness test before popping anything.
    MovieClipObject* clip = movieclip_live(self);
    return clip != nullptr ? clip->clip.display : nullptr;
}

// The display object of a MovieClip, Button or TextField object that still has one.
DisplayObject* any_clip_display(ScriptObject* o) {
    // Unlike live_display, this accepts any object with a clip part. That lets swapDepths,
    // getBounds, hitTest and setMask take buttons and text fields as their targets.
    const ClipObjectPart* part = clip_object_part(o);
    return part != nullptr ? part->display : nullptr;
}

uint32_t script_depth(int32_t depth) {
    // Script depths are stored raised; the sum wraps like the stored u32 it becomes.
    return static_cast<uint32_t>(depth) + CLIP_SCRIPT_DEPTH_BASE;
}

// Exactly undoes script_depth, so a depth set by script reads back unchanged. Example: a clip
// stored at CLIP_SCRIPT_DEPTH_BASE + 5 reports 5.
int32_t depth_to_script(uint32_t stored) { return static_cast<int32_t>(stored - CLIP_SCRIPT_DEPTH_BASE); }

// On null the result is not touched, so a failed creation leaves it as it was instead of setting a
// null object.
void set_result_object(ScriptValue* result, ScriptObject* o) {
    if (o != nullptr) value_set_object(result, o);
}

// The new clip of a placement made by script, or null.
ScriptObject* placed_clip(DisplayObject* placed) { return placed != nullptr ? placed->script_object : nullptr; }

// Null when there is no runtime, no hook table, or no clip-action hooks. The drag natives then
// skip the call.
const VmClipHooks* clip_action_hooks(const ScriptRuntime* runtime) {
    return runtime != nullptr && runtime->hooks != nullptr ? runtime->hooks->clip_actions : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Creation, duplication and removal

// attachBitmap(bitmap, depth).
int32_t mc_attach_bitmap(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    // A dead clip or fewer than two arguments pops nothing. Otherwise the bitmap is popped first,
    // then the depth, which is raised before placement.
    if (live_display(self) == nullptr || argc < 2) return argc;
    ObjectRef bitmap(vm_pop_object(x));
    const int32_t depth = geom_pop_int(x);
    movieclip_attach_bitmap(self, bitmapdata_of(bitmap.get()), script_depth(depth));
    return argc - 2;
}

int32_t mc_attach_movie(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    MovieClipObject* clip = movieclip_live(self);
    // Linkage, name and depth are required; a fourth argument is the init object. left counts only
    // the arguments beyond those popped, so every early return below still reports the right
    // count.
    if (clip == nullptr || argc < 3) return argc;
    StringRef linkage(vm_pop_string(x));
    StringRef name(vm_pop_string(x));
    const int32_t depth = geom_pop_int(x);
    ObjectRef init(argc >= 4 ? vm_pop_object(x) : nullptr);
    const int32_t left = argc >= 4 ? argc - 4 : argc - 3;
    // All arguments are already popped at this point, so an unreadable linkage string just returns
    // with no result.
    if (!linkage) return left;
    CharacterRecord* c = clip_find_export(clip->clip.display, string_bytes(linkage.get()), clip->clip.stage);
    // Only sprites and buttons can be attached by linkage. Any other exported character, or an
    // unknown name, gives no result.
    if (c == nullptr || (c->type != CHARACTER_SPRITE && c->type != CHARACTER_BUTTON)) return left;
    // The limit is checked on the stored (raised) depth, not on the number the script passed.
    if (script_depth(depth) > CLIP_DEPTH_MAX) return left;
    DisplayObject* placed =
        clip_place_child(self, c, name.get(), script_depth(depth), 1, init.get(), movieclip_player(self));
    set_result_object(result, placed_clip(placed));
    return left;
}

int32_t mc_create_empty_movie_clip(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    MovieClipObject* clip = movieclip_live(self);
    if (clip == nullptr || argc < 2) return argc;
    StringRef name(vm_pop_string(x));
    const int32_t depth = geom_pop_int(x);
    // The empty sprite definition comes from the movie that owns this clip's sprite. A clip with
    // no sprite, or a sprite with no owner, creates nothing, although both arguments have been
    // popped.
    MovieStream* movie = clip->sprite != nullptr ? clip->sprite->header.owner : nullptr;
    SpriteDefinition* empty = movie != nullptr ? movie_empty_sprite_definition(movie) : nullptr;
    if (empty == nullptr) return argc - 2;
    DisplayObject* placed =
        clip_place_child(self, &empty->header, name.get(), script_depth(depth), 1, nullptr, movieclip_player(self));
    set_result_object(result, placed_clip(placed));
    return argc - 2;
}

int32_t mc_create_text_field(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    MovieClipObject* clip = movieclip_live(self);
    // Takes six arguments: name, depth, x, y, width and height. x and y stay script values so they
    // can go through the _x and _y property setters. Width and height are popped as integers and
    // widened so the twips conversion cannot overflow.
    if (clip == nullptr || argc < 6) return argc;
    StringRef name(vm_pop_string(x));
    const int32_t depth = geom_pop_int(x);
    ValueGuard px;
    ValueGuard py;
    vm_pop_value(x, px.get());
    vm_pop_value(x, py.get());
    const int64_t width = geom_pop_int(x);
    const int64_t height = geom_pop_int(x);
    ScriptObject* field =
        movieclip_create_text_field(self, name.get(), script_depth(depth), px.get(), py.get(), width, height);
    // Content before version 8 gets the field made but no result.
    if (field != nullptr && (x->context->profile.flags & PROFILE_VERSION_MASK) >= 8) set_result_object(result, field);
    return argc - 6;
}

int32_t mc_duplicate_movie_clip(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    MovieClipObject* clip = movieclip_live(self);
    if (clip == nullptr || argc < 2) return argc;
    StringRef name(vm_pop_string(x));
    const int32_t depth = geom_pop_int(x);
    ObjectRef init(argc >= 3 ? vm_pop_object(x) : nullptr);
    set_result_object(result,
                      clip_duplicate(clip, name.get(), script_depth(depth), init.get(), movieclip_player(self)));
    // The third argument is the optional init object; the count returned reflects whether it was
    // popped.
    return argc >= 3 ? argc - 3 : argc - 2;
}

int32_t mc_remove_movie_clip(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    // Applied to a button or text field the method removes that instance as it would a clip.
    movieclip_remove(self);
    return argc;
}

// ---------------------------------------------------------------------------------------------
// Depths

int32_t mc_get_depth(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    DisplayObject* d = live_display(self);
    // Nothing is set for a dead clip. A live clip's stored depth is lowered back to the script
    // numbering.
    if (d != nullptr) value_set_int(result, depth_to_script(d->depth));
    return argc;
}

int32_t mc_get_instance_at_depth(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    DisplayObject* d = live_display(self);
    if (d == nullptr || argc < 1) return argc;
    // The popped depth is raised before the child lookup. Only sprite children give a result, so a
    // shape, button or text field at that depth leaves it undefined.
    DisplayObject* child = display_find_child_by_depth(d, script_depth(geom_pop_int(x)));
    if (child != nullptr && child->character != nullptr && child->character->type == CHARACTER_SPRITE) {
        set_result_object(result, child->script_object);
    }
    return argc - 1;
}

int32_t mc_get_next_highest_depth(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    DisplayObject* d = live_display(self);
    if (d == nullptr) return argc;
    // The last child is taken as the one at the highest depth.
    const DisplayObject* last = d->last_child;
    int64_t next = 0;
    if (last != nullptr) {
        // Example: a last child stored at CLIP_SCRIPT_DEPTH_BASE + 7 gives 8. A last child stored
        // below CLIP_SCRIPT_DEPTH_BASE - 1 gives a negative sum, which is clamped to 0. No
        // children also give 0. Doing this in int64 keeps a stored depth near UINT32_MAX from
        // wrapping.
        next = int64_t{last->depth} - CLIP_SCRIPT_DEPTH_BASE + 1;
        if (next < 0) next = 0;
    }
    value_set_int(result, next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next));
    return argc;
}

int32_t mc_swap_depths(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    MovieClipObject* clip = movieclip_live(self);
    if (clip == nullptr || argc < 1) return argc;
    DisplayObject* d = clip->clip.display;
    ValueGuard v;
    // The argument is popped before the root check below, so the returned count stays correct even
    // when nothing is swapped.
    vm_pop_value(x, v.get());
    // The root clip of a level stands at its level number among the levels; moving it would
    // lose the level (_levelN and the level's stream could no longer find it).
    if (clip->clip.parent == nullptr) return argc - 1;
    DisplayObject* other = nullptr;
    int32_t depth = -1;
    // A number names a target depth: it is raised and capped at INT32_MAX, so swapDepths(3) asks
    // for CLIP_SCRIPT_DEPTH_BASE + 3. An object names a clip, button or text field to trade places
    // with. Any other value, or the clip itself, reaches display_swap_depths with no other object
    // and depth -1.
    if (v->tag == VALUE_NUMBER) {
        const int64_t stored = int64_t{value_to_int(v.get(), x->context)} + CLIP_SCRIPT_DEPTH_BASE;
        depth = stored > INT32_MAX ? INT32_MAX : static_cast<int32_t>(stored);
    } else if (v->tag == VALUE_OBJECT) {
        DisplayObject* o = any_clip_display(v->object);
        if (o != d) other = o;
    }
    display_swap_depths(d, other, depth);
    return argc - 1;
}

// ---------------------------------------------------------------------------------------------
// Bounds, coordinates and hit tests

// Twips as script pixels. The empty-rectangle coordinate (INT32_MIN) has the bit pattern of the
// number encoding's NaN once made a whole number, so it is divided in halves: (t / 2) / 10.
Fixed32 script_pixels(Twips t) {
    if (t != kRectEmptyCoord) return geom_pixels(t);
    // Example: INT32_MIN halved is -1073741824. Divided by 10 that gives -107374182.4 pixels, the
    // value script sees for an empty rectangle's edges.
    Fixed32 v = fixed_from_int(t / 2);
    fixed_div(&v, fixed_from_int(kTwipsPerPixel / 2));
    return v;
}

// A new plain object with xMin, xMax, yMin and yMax in pixels, made in that order (content that
// enumerates the object sees them in reverse); one reference or null.
ScriptObject* bounds_object(ScriptRuntime* runtime, const BoundsRect& r) {
    ScriptObject* o = new_plain_object(runtime);
    if (o == nullptr) return nullptr;
    const struct {
        const char* name;
        Twips value;
    } fields[] = {{"xMin", r.xmin}, {"xMax", r.xmax}, {"yMin", r.ymin}, {"yMax", r.ymax}};
    // The array order here is the creation order the comment above refers to.
    for (const auto& f : fields) {
        ScriptValue v = value_undefined();
        value_set_number(&v, script_pixels(f.value));
        object_set_member(o, f.name, &v);
        // The temporary value is released after every set, whatever object_set_member kept.
        value_release(&v);
    }
    return o;
}

int32_t mc_get_bounds(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    DisplayObject* d = live_display(self);
    if (d == nullptr) return argc;
    // Without an argument, bounds are in the clip's own space. With one, a non-object or an object
    // without a live display returns with no result, after the pop.
    DisplayObject* target = d;
    int32_t left = argc;
    if (argc >= 1) {
        ValueGuard v;
        vm_pop_value(x, v.get());
        --left;
        if (v->tag != VALUE_OBJECT) return left;
        target = any_clip_display(v->object);
        if (target == nullptr) return left;
    }
    BoundsRect b = kRectEmpty;
    // A walk the net stopped has no bounds to give, not even empty ones.
    if (!clip_subtree_bounds(d, false, &b) && self->runtime->aborted != 0) return left;
    // Maps from this clip's space into the target's by concatenating this clip's world matrix with
    // the inverse of the target's; the transformed rectangle is then bounded. Empty bounds skip
    // the mapping, so the empty marker reaches bounds_object intact.
    if (target != d && !rect_is_empty(b)) {
        // Both world matrices are refreshed first, because a stale one would map to the wrong
        // place.
        display_update_transform(d);
        display_update_transform(target);
        AffineMatrix inverse{};
        matrix_invert(target->world_matrix, &inverse);
        AffineMatrix m{};
        matrix_concat(d->world_matrix, inverse, &m);
        BoundsRect mapped{};
        rect_transform(m, b, &mapped);
        b = mapped;
    }
    ScriptObject* o = bounds_object(self->runtime, b);
    set_result_object(result, o);
    // bounds_object returned one reference. Once the result holds the object, that reference is
    // dropped.
    if (o != nullptr) object_release(o);
    return left;
}

// globalToLocal and localToGlobal: the point object's x and y (pixels) go through the clip's
// world matrix or its inverse.
int32_t convert_point(ScriptObject* self, int32_t argc, ExecContext* x, bool to_global) {
    DisplayObject* d = live_display(self);
    if (d == nullptr || argc < 1) return argc;
    ObjectRef point(vm_pop_object(x));
    // A popped value that is not an object counts as popped and changes nothing.
    if (point.get() == nullptr) return argc - 1;
    Fixed32 coords[2] = {kFixedZero, kFixedZero};
    const char* names[2] = {"x", "y"};
    for (int i = 0; i < 2; ++i) {
        ValueGuard v;
        object_get_member(point.get(), point.get(), names[i], v.get(), nullptr);
        value_to_number(v.get(), x->context, &coords[i]);
        // A coordinate that is no number (a missing member, an object, a word) has no twips: the
        // point stays as it is rather than taking the NaN encoding's bits as a position.
        if (!fixed_is_finite(coords[i])) return argc - 1;
    }
    display_update_transform(d);
    AffineMatrix m = d->world_matrix;
    // localToGlobal uses the world matrix as it is; globalToLocal uses its inverse, written over
    // the copy.
    if (!to_global) matrix_invert(d->world_matrix, &m);
    // Pixels become whole twips by geom_twips_floor, and script_pixels turns them back. Example:
    // 10.5 pixels is 210 twips and returns as 10.5. Only x and y of the point object are
    // rewritten.
    const Point32 p = matrix_transform_point(m, Point32{geom_twips_floor(coords[0]), geom_twips_floor(coords[1])});
    const Twips out[2] = {p.x, p.y};
    for (int i = 0; i < 2; ++i) {
        ScriptValue v = value_undefined();
        value_set_number(&v, script_pixels(out[i]));
        object_set_member(point.get(), names[i], &v);
        value_release(&v);
    }
    return argc - 1;
}

int32_t mc_global_to_local(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return convert_point(self, argc, x, false);
}

int32_t mc_local_to_global(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return convert_point(self, argc, x, true);
}

// The clip's level root: the ancestor directly under the view's root container.
DisplayObject* level_root(DisplayObject* d) {
    // Stops at the first ancestor whose parent is the view's root. Without a view, the walk goes
    // to the topmost ancestor.
    DisplayObject* root = d->view != nullptr ? d->view->root : nullptr;
    while (d->parent != nullptr && d->parent != root) d = d->parent;
    return d;
}

bool hit_test_point(DisplayObject* d, int32_t px, int32_t py, bool shape) {
    // px and py are in twips in the level's coordinates. The level root's device matrix turns them
    // into device space, where both the shape test and the bounds test compare.
    DisplayObject* top = level_root(d);
    display_update_transform(top);
    display_update_transform(d);
    const Point32 device = matrix_transform_point(top->device_matrix, Point32{px, py});
    if (shape) {
        // A mask is never hit through its shape. Visibility does not matter here, as it does not
        // for the bounds test.
        if (d->masked != nullptr) return false;
        return display_hit_test(d, device, 1, 0) != nullptr;
    }
    // The bounds test uses the display object's device-space bounds as refreshed above. Empty
    // bounds never contain a point.
    return !rect_is_empty(d->bounds) && rect_contains_point(d->bounds, device);
}

int32_t mc_hit_test(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    DisplayObject* d = live_display(self);
    // The result starts false, so every early return and every unresolvable target reports a miss.
    value_set_bool(result, false);
    if (d == nullptr || argc < 1) return argc;
    if (argc >= 2) {
        // hitTest(x, y[, shapeFlag]): pixel coordinates are multiplied by 20 into twips, in int64.
        // Only when a third argument is present is it popped and coerced to a boolean.
        const int64_t px = int64_t{geom_pop_int(x)} * 20;
        const int64_t py = int64_t{geom_pop_int(x)} * 20;
        bool shape = false;
        int32_t left = argc - 2;
        if (argc >= 3) {
            ValueGuard v;
            vm_pop_value(x, v.get());
            shape = value_to_bool(v.get(), x->context) != 0;
            --left;
        }
        value_set_bool(result, hit_test_point(d, static_cast<int32_t>(px), static_cast<int32_t>(py), shape));
        return left;
    }
    // A single undefined argument is left to the caller.
    if (x->depth < 1 || x->stack[x->depth - 1].tag == VALUE_UNDEFINED) return argc;
    // hitTest(target): the target is popped and resolved relative to self. The test compares the
    // two device-space bounding rectangles only, after refreshing both transforms. An empty
    // rectangle on either side never overlaps.
    ScriptObject* target = vm_pop_target(x, self);
    DisplayObject* other = any_clip_display(target);
    if (other != nullptr) {
        display_update_transform(d);
        display_update_transform(other);
        value_set_bool(result, !rect_is_empty(d->bounds) && !rect_is_empty(other->bounds) &&
                                   rect_overlaps(d->bounds, other->bounds));
    }
    return argc - 1;
}

// ---------------------------------------------------------------------------------------------
// Loading and byte counts

int32_t mc_get_bytes_loaded(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    // Neither byte-count getter pops anything. A dead clip leaves the result untouched.
    if (live_display(self) != nullptr) value_set_int(result, clip_bytes_loaded(self));
    return argc;
}

int32_t mc_get_bytes_total(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    if (live_display(self) != nullptr) value_set_int(result, clip_bytes_total(self));
    return argc;
}

// Pops loadMovie's and loadVariables' URL and optional method (a new reference in `method`, null
// without one). Null when the URL could not be read.
ScriptString* pop_load_url(int32_t argc, ExecContext* x, int32_t* popped, ScriptString** method) {
    // popped tells the caller how many arguments were taken: always the URL, and the method only
    // when argc is at least 2. Both are popped whether or not the URL could be read.
    ScriptString* url = vm_pop_string(x);
    *popped = 1;
    *method = nullptr;
    if (argc >= 2) {
        *method = vm_pop_string(x);
        *popped = 2;
    }
    return url;
}

int32_t mc_load_movie(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (live_display(self) == nullptr || argc < 1) return argc;
    int32_t popped = 0;
    StringRef method;
    // method.place() lets pop_load_url store its new method reference straight into the guard, so
    // it is released on every return.
    StringRef url(pop_load_url(argc, x, &popped, method.place()));
    lqCore* player = static_cast<lqCore*>(self->runtime->player);
    // The completion callback is clip_movie_load_complete. An unreadable URL or a refused load
    // returns the popped count with nothing started.
    UrlRequest* r = url ? clip_load_movie(self, string_bytes(url.get()), clip_movie_load_complete, player) : nullptr;
    if (r == nullptr) return argc - popped;
    // "POST" exactly posts the clip's variables; any other method sends them as a query.
    if (method) request_set_body(r, string_equals_cstr(method.get(), "POST") ? 1 : 0, self, nullptr);
    // The request runs at once on the player's stage, after any body was set.
    request_run_immediately(player->stage, r);
    return argc - popped;
}

int32_t mc_load_variables(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (live_display(self) == nullptr || argc < 1) return argc;
    int32_t popped = 0;
    StringRef method;
    StringRef url(pop_load_url(argc, x, &popped, method.place()));
    // Unlike loadMovie, the request is only created and given a body here; nothing in this native
    // runs it.
    UrlRequest* r =
        url ? clip_load_variables(self, string_bytes(url.get()), static_cast<lqCore*>(self->runtime->player)) : nullptr;
    // A method that starts with "POST" posts the clip's variables; any other sends them as a query.
    if (r != nullptr && method) {
        const bool post = method.get()->length >= 4 && strncmp(string_bytes(method.get()), "POST", 4) == 0;
        request_set_body(r, post ? 1 : 0, self, nullptr);
    }
    return argc - popped;
}

// An empty URL: the load's open hook unloads, and nothing is read.
int32_t mc_unload_movie(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    if (live_display(self) == nullptr) return argc;
    lqCore* player = static_cast<lqCore*>(self->runtime->player);
    // No completion callback is passed, so there is nothing to report when the empty load
    // finishes.
    UrlRequest* r = clip_load_movie(self, "", nullptr, player);
    if (r != nullptr) request_run_immediately(player->stage, r);
    return argc;
}

int32_t mc_get_swf_version(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    MovieClipObject* clip = movieclip_live(self);
    if (clip == nullptr) return argc;
    const MovieStream* movie = clip->sprite != nullptr ? clip->sprite->header.owner : nullptr;
    // -1 when the clip has no sprite or the sprite has no owning movie; otherwise that movie's
    // version number.
    value_set_int(result, movie != nullptr ? movie->version : -1);
    return argc;
}

int32_t mc_get_text_snapshot(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    DisplayObject* d = live_display(self);
    if (d == nullptr) return argc;
    // A new snapshot of the clip's display object is made on each call.
    ScriptObject* snapshot = text_snapshot_create(self->runtime, d);
    set_result_object(result, snapshot);
    object_release(snapshot);
    return argc;
}

int32_t mc_get_url(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (argc < 1) return argc;
    StringRef url(vm_pop_string(x));
    // Pops up to three arguments: url, window and method. It does not need a live clip.
    StringRef window(argc >= 2 ? vm_pop_string(x) : nullptr);
    StringRef method(argc >= 3 ? vm_pop_string(x) : nullptr);
    // Examples: argc 2 pops two and returns 0; argc 5 pops three and returns 2.
    const int32_t left = argc - (argc >= 3 ? 3 : argc);
    if (!url) return left;
    lqCore* player = movieclip_player(self);
    if (player == nullptr) return left;
    EngineHeap* heap = player_heap(player);
    // Only an exact "GET" appends variables. Any other method, "POST" included, opens the bare
    // URL.
    if (method && string_equals_cstr(method.get(), "GET") != 0) {
        // The clip's variables go after a "?" even when the URL already holds a query.
        StringRef vars;
        if (self != nullptr) variables_encode(self->members, vars.place(), self->runtime);
        // The URL is rebuilt as a new string on the player heap, and url.reset puts it in place of
        // the popped one. Example: "a.html?x=1" becomes "a.html?x=1?" followed by the encoded
        // variables. With no variables the URL ends with a lone "?".
        ScriptString* full = string_new(string_bytes(url.get()), url.get()->length, heap);
        if (full == nullptr) return left;
        url.reset(full);
        if (string_append_bytes(url.place(), "?", 1, heap) == 0) return left;
        if (vars && string_append(url.place(), vars.get(), heap) == 0) return left;
    }
    // Without a window argument the host receives null for the window.
    host_open_url(player, string_bytes(url.get()), window ? string_bytes(window.get()) : nullptr);
    return left;
}

// ---------------------------------------------------------------------------------------------
// Playhead

int32_t goto_member(ScriptObject* self, int32_t argc, ExecContext* x, int play) {
    MovieClipObject* clip = movieclip_live(self);
    if (clip == nullptr || argc < 1) return argc;
    ValueGuard frame;
    // The frame value is handed over as popped, whatever its type; play is 1 for gotoAndPlay and 0
    // for gotoAndStop.
    vm_pop_value(x, frame.get());
    movieclip_goto_value(clip, frame.get(), play, movieclip_player(self));
    return argc - 1;
}

int32_t mc_goto_and_play(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return goto_member(self, argc, x, 1);
}

int32_t mc_goto_and_stop(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    return goto_member(self, argc, x, 0);
}

int32_t mc_next_frame(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    MovieClipObject* clip = movieclip_live(self);
    // nextFrame, prevFrame, play and stop pop nothing and ignore a dead clip.
    if (clip != nullptr) movieclip_next_frame(clip, movieclip_player(self));
    return argc;
}

int32_t mc_prev_frame(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    MovieClipObject* clip = movieclip_live(self);
    if (clip != nullptr) movieclip_prev_frame(clip, movieclip_player(self));
    return argc;
}

int32_t mc_play(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    MovieClipObject* clip = movieclip_live(self);
    if (clip != nullptr) movieclip_play(clip);
    return argc;
}

int32_t mc_stop(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    MovieClipObject* clip = movieclip_live(self);
    if (clip != nullptr) movieclip_stop(clip);
    return argc;
}

// ---------------------------------------------------------------------------------------------
// Masks and dragging

int32_t mc_set_mask(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    DisplayObject* d = live_display(self);
    if (d == nullptr || argc < 1) return argc;
    DisplayObject* mask = nullptr;
    // A null argument is checked on the stack before popping. It is then discarded without being
    // resolved as a target, and it means "remove the mask".
    if (x->depth >= 1 && x->stack[x->depth - 1].tag == VALUE_NULL) {
        vm_pop_discard(x);
    } else {
        mask = any_clip_display(vm_pop_target(x, self));
    }
    if (mask == nullptr) {
        // Null, or a target that names nothing, removes the mask.
        if (d->mask != nullptr) display_set_mask(d, nullptr);
        return argc - 1;
    }
    // A clip cannot mask itself, and links are only made between clips that are free of them.
    if (mask == d || d->mask != nullptr || d->masked != nullptr || mask->mask != nullptr || mask->masked != nullptr) {
        return argc - 1;
    }
    // Both clip_depth values are zeroed before the script link is made.
    d->clip_depth = 0;
    mask->clip_depth = 0;
    display_set_mask(d, mask);
    return argc - 1;
}

int32_t mc_start_drag(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (live_display(self) == nullptr) return argc;
    int lock = 0;
    int32_t left = argc;
    // startDrag(lockCenter, left, top, right, bottom). The edges are read only when all four are
    // present. With one to three extra arguments they stay unpopped and are counted in left.
    if (left >= 1) {
        ValueGuard v;
        vm_pop_value(x, v.get());
        lock = value_to_bool(v.get(), x->context) != 0 ? 1 : 0;
        --left;
    }
    int constrain = 0;
    float edges[4] = {0, 0, 0, 0};  // left, top, right, bottom
    if (left >= 4) {
        for (float& e : edges) {
            ValueGuard v;
            vm_pop_value(x, v.get());
            e = value_to_float(v.get(), x->context);
        }
        constrain = 1;
        left -= 4;
    }
    const VmClipHooks* hooks = clip_action_hooks(self->runtime);
    if (hooks != nullptr && hooks->drag_start != nullptr) {
        // The drag itself is handed to the drag_start hook. Without the hook nothing happens,
        // although the arguments were popped.
        hooks->drag_start(self, lock, constrain, edges[0], edges[1], edges[2], edges[3]);
    }
    return left;
}

// Ends the current drag, whichever clip is dragged.
int32_t mc_stop_drag(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    if (live_display(self) == nullptr) return argc;
    const VmClipHooks* hooks = clip_action_hooks(self->runtime);
    // self is only checked for liveness; the hook takes the runtime, not the clip.
    if (hooks != nullptr && hooks->drag_end != nullptr) hooks->drag_end(self->runtime);
    return argc;
}

// ---------------------------------------------------------------------------------------------
// Accessors

int32_t mc_get_cache_as_bitmap(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    DisplayObject* d = live_display(self);
    if (d != nullptr) value_set_bool(result, d->cache_wanted != 0);
    return argc;
}

int32_t mc_set_cache_as_bitmap(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    DisplayObject* d = live_display(self);
    if (d == nullptr || argc < 1) return argc;
    ValueGuard v;
    vm_pop_value(x, v.get());
    // Any value is coerced to 0 or 1.
    d->cache_wanted = value_to_bool(v.get(), x->context) != 0 ? 1 : 0;
    RenderView* view = d->view;
    // The display object is pushed onto the view's cache list only once: cache_listed stops a
    // second push when the flag is set again. Turning the flag off leaves the entry in the list.
    if (d->cache_wanted != 0 && d->cache_listed == 0 && view != nullptr) {
        d->next_cached = view->cache_list;
        view->cache_list = d;
        d->cache_listed = 1;
    }
    // Invalidated whether the flag went on or off.
    display_invalidate(d);
    return argc - 1;
}

int32_t mc_get_transform(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    if (live_display(self) == nullptr) return argc;
    // Every read builds a new Transform object. Its member table has no setter, so assigning
    // transform is ignored.
    ScriptObject* t =
        geom_instance_new(&kTransformClass, global_prototype(self->runtime, GLOBAL_PROTO_TRANSFORM), self->runtime);
    if (t == nullptr) return argc;
    // The Transform keeps its own retained reference to this clip rather than a copy of its state.
    reinterpret_cast<TransformObject*>(t)->clip = object_retain(self);
    value_set_object(result, t);
    object_release(t);
    return argc;
}

int32_t mc_get_losing_focus_disabled(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    MovieClipObject* clip = movieclip_live(self);
    if (clip != nullptr) value_set_bool(result, clip->losing_focus_disabled != 0);
    return argc;
}

int32_t mc_set_losing_focus_disabled(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    MovieClipObject* clip = movieclip_live(self);
    if (clip == nullptr || argc < 1) return argc;
    ValueGuard v;
    vm_pop_value(x, v.get());
    // Any value is coerced to 0 or 1 and only stored.
    clip->losing_focus_disabled = value_to_bool(v.get(), x->context) != 0 ? 1 : 0;
    return argc - 1;
}

// ---------------------------------------------------------------------------------------------
// The member table, in registration order.

constexpr ClassMember kPrototypeMembers[] = {
    member_method("attachBitmap", mc_attach_bitmap),
    member_method("attachMovie", mc_attach_movie),
    member_method("createEmptyMovieClip", mc_create_empty_movie_clip),
    member_method("createTextField", mc_create_text_field),
    member_method("duplicateMovieClip", mc_duplicate_movie_clip),
    member_method("getBounds", mc_get_bounds),
    member_method("getBytesLoaded", mc_get_bytes_loaded),
    member_method("getBytesTotal", mc_get_bytes_total),
    member_method("getDepth", mc_get_depth),
    member_method("getInstanceAtDepth", mc_get_instance_at_depth),
    member_method("getNextHighestDepth", mc_get_next_highest_depth),
    member_method("getSWFVersion", mc_get_swf_version),
    member_method("getTextSnapshot", mc_get_text_snapshot),
    member_method("getURL", mc_get_url),
    member_method("globalToLocal", mc_global_to_local),
    member_method("gotoAndPlay", mc_goto_and_play),
    member_method("gotoAndStop", mc_goto_and_stop),
    member_method("hitTest", mc_hit_test),
    member_method("loadMovie", mc_load_movie),
    member_method("loadVariables", mc_load_variables),
    member_method("localToGlobal", mc_local_to_global),
    member_method("nextFrame", mc_next_frame),
    member_method("play", mc_play),
    member_method("prevFrame", mc_prev_frame),
    member_method("removeMovieClip", mc_remove_movie_clip),
    member_method("setMask", mc_set_mask),
    member_method("stop", mc_stop),
    member_method("swapDepths", mc_swap_depths),
    member_method("unloadMovie", mc_unload_movie),
    member_method("startDrag", mc_start_drag),
    member_method("stopDrag", mc_stop_drag),
    member_method("clear", mc_clear),
    member_method("endFill", mc_end_fill),
    member_method("beginFill", mc_begin_fill),
    member_method("beginGradientFill", mc_begin_gradient_fill),
    member_method("lineStyle", mc_line_style),
    member_method("moveTo", mc_move_to),
    member_method("lineTo", mc_line_to),
    member_method("curveTo", mc_curve_to),
    member_method("beginBitmapFill", mc_begin_bitmap_fill),
    member_method("lineGradientStyle", mc_line_gradient_style),
    member_property("cacheAsBitmap", mc_get_cache_as_bitmap, mc_set_cache_as_bitmap),
    member_property("scale9Grid", mc_get_scale9_grid, mc_set_scale9_grid),
    member_property("scrollRect", mc_get_scroll_rect, mc_set_scroll_rect),
    member_property("transform", mc_get_transform, nullptr),
    member_property("losingFocusDisabled", mc_get_losing_focus_disabled, mc_set_losing_focus_disabled),
};

// Byte count of a clip without a pending load: the root timeline reports its movie's data
// length, any other sprite the length of its tag data.
int32_t sprite_bytes(const MovieClipObject* clip) {
    // Used for both getBytesLoaded and getBytesTotal. A clip with no pending load therefore always
    // reports the two counts as equal. Example: the root timeline of a 5000-byte movie reports
    // 5000 for both, and a clip without a sprite reports 0 for both.
    const SpriteDefinition* sprite = clip->sprite;
    if (sprite == nullptr) return 0;
    if (sprite->header.id == CHARACTER_ID_ROOT) {
        return sprite->header.owner != nullptr ? sprite->header.owner->length : 0;
    }
    return static_cast<int32_t>(sprite->body_bytes);
}

}  // namespace

// An exported character by linkage name: first in the movie of the instance's character, then in
// the instance's own extra movie. Import proxies are followed.
CharacterRecord* clip_find_export(DisplayObject* d, const char* name, StageContext* stage) {
    CharacterRecord* c = nullptr;
    // The name is hashed once for both movies' tables, by a pass that looks at the net: a hash it
    // ends finds nothing.
    lqCore* player = stage != nullptr ? stage->player : nullptr;
    // Both lookups below use this one hash.
    WorkMeter meter(player != nullptr ? &player->runtime : nullptr, "clip.export_name");
    uint32_t hash = 0;
    uint32_t bytes = 0;
    // The name is bounded only by UINT32_MAX. A failed or stopped hash ends the search with null.
    if (!name_hash_looking(name, UINT32_MAX, &meter, &hash, &bytes)) return nullptr;
    MovieStream* owner = d->character != nullptr ? d->character->owner : nullptr;
    // The movie that owns the instance's character is searched first.
    if (owner != nullptr) c = movie_find_export_hashed(owner, name, hash);
    MovieStream* movie = d->movie;
    // The instance's own movie is searched only when nothing was found yet, a stage was given, and
    // that movie is a movie stream still loaded at a level.
    if (c == nullptr && movie != nullptr && stage != nullptr && movie->kind == STREAM_KIND_MOVIE &&
        movie->level != LEVEL_UNLOADED) {
        c = movie_find_export_hashed(movie, name, hash);
    }
    // An import proxy is replaced by its target.
    if (c != nullptr && c->type == CHARACTER_IMPORT_PROXY) c = reinterpret_cast<ImportProxy*>(c)->target;
    return c;
}

MovieClipObject* movieclip_live(ScriptObject* self) {
    MovieClipObject* clip = movieclip_object_from(self);
    // Null for objects that are not MovieClips and for clips whose display object has gone. Every
    // native in this file that needs the clip record goes through this check.
    return clip != nullptr && clip->clip.display != nullptr ? clip : nullptr;
}

lqCore* movieclip_player(const ScriptObject* o) {
    // The player comes from the object's runtime. It is null when either the object or its runtime
    // is absent.
    return o != nullptr && o->runtime != nullptr ? static_cast<lqCore*>(o->runtime->player) : nullptr;
}

// A load into the clip reports its request's counts until it completes.
int32_t clip_bytes_loaded(ScriptObject* clip) {
    const MovieClipObject* c = movieclip_object_from(clip);
    if (c == nullptr) return 0;
    // While a request is pending, getBytesLoaded reports its bytes read and getBytesTotal its
    // total, both read from the same request.
    if (c->pending_request != nullptr) return static_cast<int32_t>(c->pending_request->bytes_read);
    return sprite_bytes(c);
}

int32_t clip_bytes_total(ScriptObject* clip) {
    const MovieClipObject* c = movieclip_object_from(clip);
    if (c == nullptr) return 0;
    if (c->pending_request != nullptr) return static_cast<int32_t>(c->pending_request->total);
    return sprite_bytes(c);
}

ScriptObject* movieclip_create_text_field(ScriptObject* clip, ScriptString* name, uint32_t depth, const ScriptValue* x,
                                          const ScriptValue* y, int64_t width, int64_t height) {
    MovieClipObject* c = movieclip_live(clip);
    // The empty text definition comes from the movie that owns the clip's sprite. A dead clip, or
    // a sprite without an owner, creates nothing.
    MovieStream* movie = c != nullptr && c->sprite != nullptr ? c->sprite->header.owner : nullptr;
    EditTextCharacter* empty = movie != nullptr ? movie_empty_text_definition(movie) : nullptr;
    if (empty == nullptr) return nullptr;
    // Unlike the other placements in this file, this one passes 0 as the fifth argument.
    DisplayObject* placed = clip_place_child(clip, &empty->header, name, depth, 0, nullptr, movieclip_player(clip));
    ScriptObject* field = placed_clip(placed);
    if (field == nullptr) return nullptr;
    // Pixels to twips at 20 per pixel, clamped to int32. Example: width 100 gives 2000 twips,
    // while 200000000 would be 4000000000 and clamps to INT32_MAX.
    const auto twips = [](int64_t v) {
        const int64_t t = v * 20;
        return static_cast<int32_t>(t > INT32_MAX ? INT32_MAX : (t < INT32_MIN ? INT32_MIN : t));
    };
    // The field's bounds start at its own origin. Its position is set afterwards through the _x
    // and _y property setters with the values as script passed them.
    const BoundsRect edges{0, 0, twips(width), twips(height)};
    textfield_set_bounds(field, &edges);
    set_property_by_index(field, PROP_X, x);
    set_property_by_index(field, PROP_Y, y);
    return field;
}

DisplayObject* movieclip_attach_bitmap(ScriptObject* clip, BitmapDataObject* bitmap, uint32_t depth) {
    // Nothing is placed for a dead clip or a bitmap without pixels; null is returned.
    if (live_display(clip) == nullptr || !bitmapdata_has_pixels(bitmap)) return nullptr;
    DisplayObject* placed =
        clip_place_child(clip, &bitmap->store.bitmap.header, nullptr, depth, 1, nullptr, movieclip_player(clip));
    // After a successful placement, the bitmap store records the display object that shows it.
    if (placed != nullptr) bitmap_store_attach_clip(&bitmap->store, placed);
    return placed;
}

ScriptObject* register_movieclip_class(ScriptRuntime* runtime) {
    // Instances come from the timeline, never from `new MovieClip`, so the class has no instance
    // descriptor and its constructor does nothing.
    ScriptObject* mc = make_class(&kNativeFunctionClass, noop_constructor, nullptr, runtime);
    if (mc == nullptr) return nullptr;
    // The prototype is cached under GLOBAL_PROTO_MOVIECLIP before its members are installed. The
    // drawing methods, scale9Grid and scrollRect are installed together with the natives above, in
    // table order.
    global_set_prototype(runtime, GLOBAL_PROTO_MOVIECLIP, mc->prototype);
    class_install_members(mc->prototype, kPrototypeMembers);
    return mc;
}
