/*
 * Implements the MovieClipLoader script class: loadClip starts a movie load into a live clip
 * through clip_load_movie and gives the request one reference to the loader in its `second` field,
 * along with start and progress hooks. Those hooks broadcast onLoadStart and onLoadProgress, and
 * load_complete then broadcasts onLoadComplete or onLoadError and drops the request's reference.
 * After a completed load, the clip keeps the loader in pending_loader until the clip_loader_init
 * hook, set by movieclip_loader_install_hooks, sends onLoadInit and releases it. Listeners are
 * held in fixed slots managed by the listener_list functions.
 */
#include "classes/movieclip_loader_class.h"

#include "classes/clip_loads.h"
#include "classes/movieclip_class.h"
#include "classes/movieclip_object.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/url_request.h"
#include "runtime/as_broadcaster_class.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/member_access.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"

namespace {

void loader_destroy(ScriptObject* o) { listener_slots_clear(&reinterpret_cast<MovieClipLoaderObject*>(o)->listeners); }
// Marks every listener in the slots, so the collector keeps them while the loader itself is
// reachable.
void loader_mark(ScriptObject* o) { listener_slots_mark(&reinterpret_cast<MovieClipLoaderObject*>(o)->listeners); }

}  // namespace

// Releasing the listeners is all the destroy hook does, so an unreachable loader is broken with it.
const ClassDescriptor kMovieClipLoaderClass = {
    sizeof(MovieClipLoaderObject), loader_destroy, nullptr, nullptr, nullptr, loader_mark, loader_destroy};

namespace {

// Each method checks the class first; on any other object it returns argc untouched, having popped
// nothing.
MovieClipLoaderObject* as_loader(ScriptObject* o) {
    return o != nullptr && o->cls == &kMovieClipLoaderClass ? reinterpret_cast<MovieClipLoaderObject*>(o) : nullptr;
}

// Calls `event` on every listener of a snapshot of the slots: listeners added or removed by a
// handler do not change this broadcast.
void broadcast(MovieClipLoaderObject* loader, const char* event, int32_t argc, const ScriptValue* args) {
    ScriptObject* snapshot[LISTENER_SLOT_COUNT];
    for (uint32_t i = 0; i < LISTENER_SLOT_COUNT; ++i) {
        // Each listener is retained here, so a handler that removes or frees one cannot leave a
        // dangling pointer for the rest of the loop.
        snapshot[i] = loader->listeners.slots[i] != nullptr ? object_retain(loader->listeners.slots[i]) : nullptr;
    }
    for (ScriptObject* listener : snapshot) {
        if (listener == nullptr) continue;
        object_call_method_args(listener, event, argc, args, nullptr);
        object_release(listener);
    }
}

MovieClipLoaderObject* loader_of(UrlRequest* r) { return as_loader(r->second); }

void on_start(UrlRequest* r) {
    MovieClipLoaderObject* loader = loader_of(r);
    if (loader == nullptr) return;
    ScriptValue clip = value_undefined();
    value_set_object(&clip, r->target);
    broadcast(loader, "onLoadStart", 1, &clip);
    value_release(&clip);
}

void on_progress(UrlRequest* r) {
    MovieClipLoaderObject* loader = loader_of(r);
    if (loader == nullptr) return;
    ScriptValue args[3] = {value_undefined(), value_undefined(), value_undefined()};
    value_set_object(&args[0], r->target);
    value_set_int(&args[1], static_cast<int32_t>(r->bytes_read));
    value_set_int(&args[2], static_cast<int32_t>(r->total));
    broadcast(loader, "onLoadProgress", 3, args);
    // Only the clip value is released; the byte counts are plain integers.
    value_release(&args[0]);
}

void load_complete(UrlRequest* r, int success) {
    MovieClipObject* clip = movieclip_object_from(r->target);
    // A clip counts as live only while it still has its display instance.
    const bool live = clip != nullptr && clip->clip.display != nullptr;
    // The file opened when the request got as far as reading it.
    const bool opened = r->total != 0 || r->data != nullptr;
    // Data that is no movie is an error, not a completed load: the clip shows nothing new.
    const bool placed = clip_movie_load_finish(r, live && success != 0 ? 1 : 0) != 0;
    MovieClipLoaderObject* loader = loader_of(r);
    if (loader == nullptr) return;
    ScriptValue args[3] = {value_undefined(), value_undefined(), value_undefined()};
    value_set_object(&args[0], r->target);
    if (placed) {
        value_set_int(&args[1], r->status);
        broadcast(loader, "onLoadComplete", 2, args);
        clip = movieclip_object_from(r->target);
        if (clip != nullptr) {
            // A newer completed load replaces an earlier pending loader and releases it, so only
            // the latest loader receives onLoadInit.
            if (clip->pending_loader != nullptr) object_release(clip->pending_loader);
            clip->pending_loader = object_retain(&loader->header);
        }
    } else {
        // For example, a request that set total to 2048 before failing reports
        // "LoadNeverCompleted", and one with total 0 and no data reports "URLNotFound".
        StringRef text(
            string_from_cstr(opened ? "LoadNeverCompleted" : "URLNotFound", r->target->runtime->context->heap));
        // If the string cannot be allocated, args[1] stays undefined and the error is still
        // broadcast.
        if (text) value_set_string(&args[1], text.get());
        value_set_int(&args[2], r->status);
        broadcast(loader, "onLoadError", 3, args);
    }
    value_release(&args[0]);
    value_release(&args[1]);
    ScriptObject* held = r->second;
    // The field is cleared before the release, so the request never points to a loader that this
    // release may destroy.
    r->second = nullptr;
    object_release(held);
}

void clip_loader_init(ScriptObject* o) {
    MovieClipObject* clip = movieclip_object_from(o);
    if (clip == nullptr || clip->pending_loader == nullptr) return;
    ScriptObject* loader = clip->pending_loader;
    // The field is cleared before broadcasting, so a handler that re-enters this hook finds
    // nothing and cannot send onLoadInit twice; the reference is released after the broadcast.
    clip->pending_loader = nullptr;
    MovieClipLoaderObject* l = as_loader(loader);
    if (l != nullptr) {
        ScriptValue arg = value_undefined();
        value_set_object(&arg, o);
        broadcast(l, "onLoadInit", 1, &arg);
        value_release(&arg);
    }
    object_release(loader);
}

int32_t mcl_add_listener(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    MovieClipLoaderObject* l = as_loader(self);
    if (l == nullptr) return argc;
    return listener_add(&l->listeners, argc, result, x);
}

int32_t mcl_remove_listener(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    MovieClipLoaderObject* l = as_loader(self);
    if (l == nullptr) return argc;
    return listener_remove(&l->listeners, argc, result, x);
}

int32_t mcl_listeners(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    MovieClipLoaderObject* l = as_loader(self);
    if (l == nullptr) return argc;
    return listener_slots_to_array(&l->listeners, argc, result, self->runtime);
}

MovieClipObject* pop_live_target(ExecContext* x) {
    // Resolves the target relative to x->target; null for a non-clip or for a clip whose instance
    // is gone.
    MovieClipObject* clip = movieclip_object_from(vm_pop_target(x, x->target));
    return clip != nullptr && clip->clip.display != nullptr ? clip : nullptr;
}

int32_t mcl_load_clip(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    MovieClipLoaderObject* l = as_loader(self);
    if (l == nullptr || argc < 2) return argc;
    // The URL becomes text only for a target that can take the movie (its toString runs then).
    ValueGuard url_value;
    // The arguments are taken in order: URL first, then target.
    vm_pop_value(x, url_value.get());
    MovieClipObject* clip = pop_live_target(x);
    // The result is true for any live target, even when the URL conversion or the request fails
    // afterwards.
    value_set_bool(result, clip != nullptr);
    if (clip == nullptr) return argc - 2;
    StringRef url(value_to_string(url_value.get(), x->context));
    if (!url) return argc - 2;
    lqCore* player = static_cast<lqCore*>(self->runtime->player);
    UrlRequest* r = nullptr;
    if (clip->clip.parent != nullptr) {
        r = clip_load_movie(&clip->header, string_bytes(url.get()), load_complete, player);
        if (r != nullptr) {
            // The request keeps this reference until load_complete releases it.
            r->second = object_retain(self);
            r->opened_hook = on_start;
            r->read_hook = on_progress;
        }
    } else {
        // The root clip of a level: the level is unloaded and no event is sent.
        r = clip_load_movie(&clip->header, "", nullptr, player);
    }
    // The request is run at once rather than waiting for the stage's request processing.
    if (r != nullptr) request_run_immediately(player->stage, r);
    return argc - 2;
}

int32_t mcl_unload_clip(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (as_loader(self) == nullptr || argc < 1) return argc;
    MovieClipObject* clip = pop_live_target(x);
    value_set_bool(result, clip != nullptr);
    if (clip == nullptr) return argc - 1;
    lqCore* player = static_cast<lqCore*>(self->runtime->player);
    // An empty URL with no completion callback unloads the clip's movie; no listener is told.
    UrlRequest* r = clip_load_movie(&clip->header, "", nullptr, player);
    if (r != nullptr) request_run_immediately(player->stage, r);
    return argc - 1;
}

int32_t mcl_get_progress(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (as_loader(self) == nullptr || argc < 1) return argc;
    MovieClipObject* clip = pop_live_target(x);
    if (clip == nullptr) return argc - 1;
    ScriptObject* o = new_plain_object(self->runtime);
    if (o == nullptr) return argc - 1;
    // A total of -1 leaves bytesTotal out: for example, a clip with an unknown size gives an
    // object holding only bytesLoaded.
    const int32_t total = clip_bytes_total(&clip->header);
    ScriptValue v = value_undefined();
    if (total != -1) {
        value_set_int(&v, total);
        object_set_member(o, "bytesTotal", &v);
    }
    value_set_int(&v, clip_bytes_loaded(&clip->header));
    object_set_member(o, "bytesLoaded", &v);
    value_set_object(result, o);
    // Drops the creation reference once the result holds the object.
    object_release(o);
    return argc - 1;
}

// _listeners has no setter, so scripts can read it but not replace it.
constexpr ClassMember kPrototypeMembers[] = {
    member_method("addListener", mcl_add_listener), member_method("getProgress", mcl_get_progress),
    member_method("loadClip", mcl_load_clip),       member_method("removeListener", mcl_remove_listener),
    member_method("unloadClip", mcl_unload_clip),   member_property("_listeners", mcl_listeners, nullptr),
};

}  // namespace

void movieclip_loader_install_hooks(ScriptHooks* hooks) { hooks->clip_loader_init = clip_loader_init; }

ScriptObject* register_movieclip_loader_class(ScriptRuntime* runtime) {
    // Instances use kMovieClipLoaderClass, so as_loader accepts them; the constructor does nothing
    // further.
    ScriptObject* cls = make_class(&kNativeFunctionClass, noop_constructor, &kMovieClipLoaderClass, runtime);
    if (cls == nullptr) return nullptr;
    class_install_members(cls->prototype, kPrototypeMembers);
    return cls;
}
