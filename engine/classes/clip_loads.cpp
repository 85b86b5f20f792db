#include "classes/clip_loads.h"

#include <stdlib.h>
#include <string.h>

#include "classes/clip_timeline.h"
#include "classes/movieclip_object.h"
#include "lumiq/player_api.h"
#include "player/content_header.h"
#include "player/dictionary.h"
#include "player/host_shims.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "render/clip_properties.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"

namespace {

lqCore* player_of(const ScriptObject* o) { return static_cast<lqCore*>(o->runtime->player); }

MovieClipObject* live_clip(ScriptObject* o) {
    MovieClipObject* c = movieclip_object_from(o);
    return c != nullptr && c->clip.display != nullptr ? c : nullptr;
}

// A movie stream over the request's data (handed over to the stream), at `level`; null when none
// could be made (the data then goes back with the request).
MovieStream* stream_from_request(UrlRequest* r, int32_t level) {
    if (r->data == nullptr || r->bytes_read > INT32_MAX) return nullptr;
    MovieStream* s = stage_movie_stream_alloc(r->stage, level, r->data, static_cast<int32_t>(r->bytes_read), 1);
    if (s != nullptr) request_take_data(r, nullptr);
    return s;
}

// Variables after "?" in the URL go to the clip that shows the loaded movie.
void install_query_variables(UrlRequest* r, ScriptObject* clip) {
    if (clip == nullptr || strlen(r->url) < 8) return;
    const char* q = strchr(r->url + 7, '?');
    if (q != nullptr) variables_decode(clip->members, q + 1, static_cast<uint32_t>(strlen(q + 1)));
}

void level_unload_before_load(UrlRequest* r) { stage_unload_level(r->stage, r->level); }

bool stage_shows_main_movie(const StageContext* stage) {
    for (const MovieStream* s = stage->streams; s != nullptr; s = s->next) {
        if (s->level == LEVEL_MAIN && s->kind == STREAM_KIND_MOVIE) return true;
    }
    return false;
}

void level_load_complete(UrlRequest* r, int success) {
    if (success == 0) return;
    StageContext* stage = r->stage;
    lqCore* player = stage->player;
    // Beside a main movie, a broken movie in a level is dropped and the player plays on: the host
    // hears nothing of the abort it got over. Without one (a load into level 0 unloaded it as it
    // opened) the movie becomes the main movie, as an opened file does: shown through a view made
    // for its stage, played, and the host told; broken, its abort stands and the host hears it.
    const bool beside_main = stage_shows_main_movie(stage);
    const AbortNoticesHeld quiet(player, beside_main);
    MovieStream* s = stream_from_request(r, beside_main ? r->level : LEVEL_MAIN);
    if (s == nullptr) return;
    if (player_is_aborted(player)) {
        player_clear_abort(player);
        stream_free(s);
        return;
    }
    stage_insert_level(stage, s);
    movie_set_url(s, r->url, player);
    movie_parse_header(s, beside_main ? 0 : 1);
    if (player_is_aborted(player)) {
        if (!beside_main) return;
        // A broken movie in a level beside the main one never stops the player: the level is
        // unloaded again.
        player_clear_abort(player);
        stage_unload_level(stage, r->level);
        return;
    }
    if (!beside_main) {
        if (auto* view = static_cast<RenderView*>(stage->render_view)) view_update_matrix(view);
        // A run in progress keeps its own rules to its end; the next one takes those of its clip.
        if (player->runtime.run_depth == 0) version_profile_select(&player->context, s->version);
        px_player_play(player);
    }
    install_query_variables(r, s->root_script);
    if (!beside_main) host_notify(player, LQ_NOTIFY_CONTENT_OPENED, 0);
}

// The one-frame empty timeline a clip shows while a movie loads into it. A clip showing a defined
// sprite takes its own movie's; a clip showing a loaded movie's root takes the one of the movie
// around it (the stage's own under the root container), since that loaded movie goes away now.
SpriteDefinition* empty_sprite_for_load(StageContext* stage, MovieClipObject* clip) {
    const SpriteDefinition* shown = clip->sprite;
    if (shown == nullptr || shown->header.id != CHARACTER_ID_ROOT) {
        MovieStream* movie = shown != nullptr ? shown->header.owner : nullptr;
        return movie != nullptr ? movie_empty_sprite_definition(movie) : stage_empty_sprite_definition(stage);
    }
    const DisplayObject* parent = clip->clip.display->parent;
    MovieStream* around = parent != nullptr && parent->character != nullptr ? parent->character->owner : nullptr;
    return around != nullptr ? movie_empty_sprite_definition(around) : stage_empty_sprite_definition(stage);
}

// Before a movie is read into a clip: the clip's unload event, its children and variables go,
// and it stops on an empty timeline until the movie arrives. A movie it showed is unloaded, so the
// clip must hold none of that movie's definitions afterwards.
void clip_prepare_movie_load(UrlRequest* r) {
    MovieClipObject* clip = live_clip(r->target);
    if (clip == nullptr) {
        r->refused = 1;
        return;
    }
    clip_event_dispatch(&clip->header, CLIP_EVENT_UNLOAD, 0);
    clip = live_clip(r->target);
    if (clip == nullptr) {
        r->refused = 1;
        return;
    }
    DisplayObject* d = clip->clip.display;
    SpriteDefinition* shown = clip->sprite;
    SpriteDefinition* empty = empty_sprite_for_load(r->stage, clip);
    display_rewind(d, DISPLAY_FRAME_SCRIPT);
    display_invalidate(d);
    display_free_render_cache(d, 1);
    MemberTable* fresh = member_table_new(clip->header.runtime->context);
    if (fresh != nullptr) {
        member_table_release(clip->header.members);
        clip->header.members = fresh;
    }
    d->visible = 1;
    if (empty != nullptr) {
        clip->sprite = empty;
        d->character = &empty->header;
        if (shown != nullptr && shown->header.id == CHARACTER_ID_ROOT) stage_unload_sprite_stream(r->stage, shown);
    }
    clip->current_frame = 0;
    clip->next_frame = 0;
    clip->playing = 0;
    display_invalidate(d);
}

void variables_load_complete(UrlRequest* r, int success) {
    ScriptObject* target = r->target;
    if (target == nullptr) return;
    const bool from_store = (r->flags & REQUEST_FLAG_FROM_STORE) != 0;
    if ((success != 0 || from_store) && r->data != nullptr) {
        ScriptRuntime* runtime = target->runtime;
        const char* text = reinterpret_cast<const char*>(r->data);
        uint32_t length = r->bytes_read;
        StringRef converted;
        if (runtime->use_codepage != 0 && runtime->hooks != nullptr && runtime->hooks->native_to_utf8 != nullptr) {
            StringRef raw(string_new(text, length, runtime->context->heap));
            if (raw) converted.reset(runtime->hooks->native_to_utf8(runtime, raw.get()));
            if (converted) {
                text = string_bytes(converted.get());
                length = converted.get()->length;
            }
        }
        variables_decode(target->members, text, length);
    }
    // A load from the data store ends as a failure: no onData and no data event.
    if (from_store || success == 0) return;
    object_call_method_args(target, "onData", 0, nullptr, nullptr);
    if (live_clip(target) != nullptr) clip_event_dispatch(target, CLIP_EVENT_DATA, 0);
}

}  // namespace

void clip_movie_load_complete(UrlRequest* r, int success) { clip_movie_load_finish(r, success); }

int clip_movie_load_finish(UrlRequest* r, int success) {
    int placed = 0;
    MovieClipObject* clip = live_clip(r->target);
    MovieClipObject* target = movieclip_object_from(r->target);
    if (clip != nullptr && success != 0) {
        StageContext* stage = r->stage;
        lqCore* player = stage->player;
        // A broken movie in a clip is dropped and the player plays on: no notice of the abort.
        const AbortNoticesHeld quiet(player, true);
        MovieStream* s = stream_from_request(r, LEVEL_UNLOADED);  // the next automatic level
        if (s != nullptr && player_is_aborted(player)) {
            player_clear_abort(player);
            stream_free(s);
            s = nullptr;
        }
        if (s != nullptr) {
            movie_set_url(s, r->url, player);
            // The clip shows the movie from its first tag on: init actions the parse queues run on it.
            s->root_script = &clip->header;
            stage_insert_level(stage, s);
            movie_parse_header(s, 0);
            if (player_is_aborted(player) || s->root_sprite == nullptr) {
                player_clear_abort(player);
                stage_unload_level(stage, s->level);
                clip->playing = 1;
            } else {
                clip->sprite = s->root_sprite;
                clip->clip.display->character = &s->root_sprite->header;
                clip->current_frame = 0;
                clip->next_frame = 0;
                clip->playing = 1;
                display_invalidate(clip->clip.display);
                install_query_variables(r, &clip->header);
                placed = 1;
            }
        }
    }
    if (target != nullptr && target->pending_request == r) target->pending_request = nullptr;
    return placed;
}

void clip_step_new_clip(StageContext* stage) {
    MovieClipObject* clip = stage != nullptr ? movieclip_object_from(stage->clips) : nullptr;
    if (clip == nullptr || clip->clip.display == nullptr || clip->current_frame != 0 || clip->next_frame != 0) return;
    if (clip->sprite == nullptr || movieclip_frames_loaded(clip) < 1) return;
    clip_step_frame(clip);
}

UrlRequest* request_create_load_level(const char* url, int32_t level, lqCore* player) {
    UrlRequest* r = request_create(REQUEST_LOAD_LEVEL, url, nullptr, level_load_complete, player);
    if (r == nullptr) return nullptr;
    r->level = level;
    r->open_hook = level_unload_before_load;
    return r;
}

UrlRequest* clip_load_movie(ScriptObject* o, const char* url, RequestCompletion completion, lqCore* player) {
    MovieClipObject* clip = movieclip_object_from(o);
    if (clip == nullptr || player == nullptr || player->stage == nullptr) return nullptr;
    if (clip->pending_request != nullptr) {
        UrlRequest* old = clip->pending_request;
        clip->pending_request = nullptr;
        request_complete(player->stage, old, 0);
    }
    UrlRequest* r = nullptr;
    if (clip->clip.parent != nullptr) {
        r = request_create(REQUEST_LOAD_CLIP, url, o, completion, player);
        if (r != nullptr) r->open_hook = clip_prepare_movie_load;
    } else if (clip->clip.display != nullptr) {
        r = request_create_load_level(url, static_cast<int32_t>(clip->clip.display->depth), player);
    }
    if (r != nullptr && completion != nullptr) clip->pending_request = r;
    return r;
}

namespace {

// A clip removed while its variables wait gets none: nothing is read or stored.
void refuse_removed_target(UrlRequest* r) {
    if (clip_object_display(r->target) == nullptr) r->refused = 1;
}

}  // namespace

UrlRequest* clip_load_variables(ScriptObject* clip, const char* url, lqCore* player) {
    UrlRequest* r = request_create(REQUEST_VARIABLES, url, clip, variables_load_complete, player);
    if (r != nullptr) {
        r->flags |= REQUEST_FLAG_DATA_STORE;
        r->open_hook = refuse_removed_target;
    }
    return r;
}

namespace {

// The level number after "_level", or -1.
int32_t level_of(const char* window) {
    if (strncmp(window, "_level", 6) != 0) return -1;
    const char* digits = window + 6;
    if (*digits < '0' || *digits > '9') return -1;
    long n = 0;
    for (const char* p = digits; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > INT32_MAX / 2) return -1;
    }
    return static_cast<int32_t>(n);
}

// The clip whose _lockroot stops the walk up, or the level's root clip.
ScriptObject* lock_root(ScriptObject* clip) {
    MovieClipObject* c = movieclip_object_from(clip);
    while (c != nullptr && c->clip.parent != nullptr && c->clip.state.lockroot == 0) {
        c = c->clip.parent;
    }
    return c != nullptr ? &c->header : clip;
}

ScriptObject* resolve_target(ScriptObject* clip, const char* path) {
    lqCore* player = player_of(clip);
    const size_t n = strlen(path);
    char* scratch = static_cast<char*>(heap_alloc(player_heap(player), n + 1));
    if (scratch == nullptr) return nullptr;
    memcpy(scratch, path, n + 1);
    ScriptObject* found = variable_path_resolve(clip, scratch, nullptr, clip->runtime);
    heap_free_block(scratch);
    return found;
}

}  // namespace

bool geturl_load(ScriptObject* clip, uint32_t flags, const char* url, const char* window) {
    lqCore* player = player_of(clip);
    StageContext* stage = player->stage;
    if (stage == nullptr) return false;
    const int32_t level = level_of(window);
    if (flags == 0x100) {
        if (level < 0) return false;
        request_run_immediately(stage, request_create_load_level(url, level, player));
        return true;
    }
    UrlRequest* r = nullptr;
    if ((flags & 0x80) != 0) {
        ScriptObject* target = lock_root(clip);
        if ((flags & 0x40) != 0) {
            ScriptObject* named = resolve_target(clip, window);
            target = named != nullptr && clip_object_display(named) != nullptr ? named : clip;
        }
        r = clip_load_variables(target, url, player);
    } else if ((flags & 0x40) != 0) {
        ScriptObject* named = resolve_target(clip, window);
        if (live_clip(named) != nullptr) r = clip_load_movie(named, url, clip_movie_load_complete, player);
    } else {
        if (level < 0) return false;
        r = request_create_load_level(url, level, player);
    }
    if (r == nullptr) return true;
    // GetURL2's method bits: 1 sends the current clip's variables as a query, 2 posts them.
    const uint32_t method = flags & 3u;
    if (method != 0) request_set_body(r, method == 2 ? 1 : 0, clip, nullptr);
    // Variables wait for the request service; movies may load at once.
    if ((flags & 0x80) == 0) request_run_immediately(stage, r);
    return true;
}
