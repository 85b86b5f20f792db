#include "player/stage_context.h"
#include "player/url_request.h"

#include "player/input_dispatch.h"

#include <cstring>
#include <initializer_list>

#include "player/content_header.h"
#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "runtime/global_object.h"
#include "runtime/heap.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"

namespace {

const PlayerContentHooks* hooks_of(const StageContext* stage) { return stage->player->content_hooks; }

bool is_searchable_movie(const MovieStream* s) { return s->kind == STREAM_KIND_MOVIE && s->level != LEVEL_UNLOADED; }

void unload_stream(MovieStream* s, const PlayerContentHooks* hooks) {
    s->level = LEVEL_UNLOADED;
    if (s->kind == STREAM_KIND_MOVIE && s->root_instance != nullptr) {
        if (hooks != nullptr && hooks->root_instance_remove != nullptr) hooks->root_instance_remove(s);
        s->root_instance = nullptr;
    }
    // A movie loaded into a clip borrows that clip's object, which may be on its way out.
    s->root_script = nullptr;
}

}  // namespace

StageContext* stage_create(lqCore* player) {
    auto* stage = static_cast<StageContext*>(heap_alloc_zeroed(player_heap(player), sizeof(StageContext)));
    if (stage == nullptr) return nullptr;
    stage->first_step_pending = 1;
    stage->player = player;
    stage->next_automatic_level = LEVEL_FIRST_AUTOMATIC;
    stage->focus.stage = stage;
    stage->focus.pointer_x = FOCUS_NO_POINTER;
    stage->focus.pointer_y = FOCUS_NO_POINTER;
    stage->focus.caret_blink_period = FOCUS_CARET_BLINK_PERIOD;

    ScriptRuntime* rt = &player->runtime;
    stage_queues_init(&stage->queues, rt);
    rt->timers = &stage->timers;

    ScriptObject* global = global_object_new(rt);
    script_runtime_set_global(rt, global);
    object_release(global);
    if (global != nullptr) global_object_create(rt);
    const PlayerContentHooks* hooks = player->content_hooks;
    if (hooks != nullptr && hooks->stage_view_create != nullptr) hooks->stage_view_create(stage, player);
    return stage;
}

MovieStream* stage_movie_stream_alloc(StageContext* stage, int32_t level, const uint8_t* data, int32_t length,
                                      uint8_t owns_data) {
    MovieStream* stream = stream_alloc(sizeof(MovieStream), stage, level, data, length, owns_data);
    if (stream == nullptr) return nullptr;
    stream->kind = STREAM_KIND_MOVIE;
    stream->data_complete = movie_parse_header;
    const PlayerContentHooks* hooks = stage->player->content_hooks;
    if (hooks != nullptr) {
        stream->tag_loop = hooks->tag_loop;
        stream->teardown = hooks->movie_teardown;
    }
    return stream;
}

StageContext* stage_create_with_root(const uint8_t* data, int32_t length, uint8_t owns_data, lqCore* player) {
    StageContext* stage = stage_create(player);
    MovieStream* stream = nullptr;
    if (stage != nullptr) stream = stage_movie_stream_alloc(stage, LEVEL_MAIN, data, length, owns_data);
    if (stream == nullptr) {
        if (owns_data != 0) player_host_free(player, const_cast<uint8_t*>(data));
        return stage;
    }
    stage->streams = stream;
    stage->last_stream = stream;
    stage->stream_level_bound = stream->level;
    return stage;
}

void stage_destroy(StageContext* stage) {
    if (stage == nullptr) return;
    lqCore* player = stage->player;
    ScriptRuntime* rt = &player->runtime;

    // 1. Focus: the host must not keep showing a hand cursor for an object that is gone.
    if (stage->focus.hand_cursor_shown != 0) {
        host_seam_notify(&player->host, HOST_NOTIFY_HAND_CURSOR_OFF, 0);
        stage->focus.hand_cursor_shown = 0;
    }
    stage->focus.focused = nullptr;
    stage->focus.pointer_target = nullptr;
    stage_free_posted_input(stage);

    // 2-3. Work queued by a stage that never stepped is released, not run; then the arrays go and
    // later pushes do nothing.
    if (stage->first_step_pending != 0) stage_queues_drain(&stage->queues, 1);
    stage_queues_free(&stage->queues);

    // 4. Requests still waiting are dropped without their completions: no script runs now.
    stage_free_requests(stage);

    // 5. Timers.
    global_timers_free(&stage->timers);
    if (rt->timers == &stage->timers) rt->timers = nullptr;

    // 6. Streams, head first.
    while (stage->streams != nullptr) {
        MovieStream* s = stage->streams;
        stage->streams = s->next;
        stream_free(s);
    }
    stage->last_stream = nullptr;

    // 7. The display tree and its view, while _global still stands for the clips' unload work.
    const PlayerContentHooks* hooks = player->content_hooks;
    if (hooks != nullptr && hooks->stage_view_destroy != nullptr) hooks->stage_view_destroy(stage);
    // Clips emptied for a load may show the stage's own empty sprite up to here.
    if (stage->empty_sprite_definition != nullptr) {
        character_destroy(&stage->empty_sprite_definition->header);
        stage->empty_sprite_definition = nullptr;
    }

    // 8. _global and the builtins it filled.
    script_runtime_clear_builtins(rt);

    // 10. Whatever only cycles keep alive goes now.
    gc_break_cycles(rt, false);

    if (player->stage == stage) player->stage = nullptr;
    heap_free_block(stage);
}

void stage_insert_level(StageContext* stage, MovieStream* stream) {
    if (stage == nullptr || stream == nullptr) return;
    // Unloading moves a stream to LEVEL_UNLOADED where it stands, so no stream of the list is
    // above the higher of the bound and that level.
    const int32_t highest = stage->stream_level_bound > LEVEL_UNLOADED ? stage->stream_level_bound : LEVEL_UNLOADED;
    if (stage->last_stream != nullptr && stream->level > highest) {
        stream->next = nullptr;
        stage->last_stream->next = stream;
    } else {
        // A stream below the top is placed by level.
        MovieStream** link = &stage->streams;
        while (*link != nullptr && (*link)->level < stream->level) link = &(*link)->next;
        stream->next = *link;
        *link = stream;
    }
    if (stream->next == nullptr) stage->last_stream = stream;
    if (stream->level > stage->stream_level_bound) stage->stream_level_bound = stream->level;
}

void stage_drop_unloaded_streams(StageContext* stage) {
    // A stopped player keeps them until its content closes: a free the stop cut short may still
    // show their characters, and the rest of it is freed then, not past the stop.
    if (player_is_aborted(stage->player)) return;
    MovieStream** link = &stage->streams;
    MovieStream* kept = nullptr;
    while (*link != nullptr) {
        MovieStream* s = *link;
        if (s->level == LEVEL_UNLOADED) {
            *link = s->next;
            stream_free(s);
        } else {
            kept = s;
            link = &s->next;
        }
    }
    stage->last_stream = kept;
}

void stage_unload_level(StageContext* stage, int32_t level) {
    for (MovieStream* s = stage->streams; s != nullptr; s = s->next) {
        if (s->level == level) unload_stream(s, hooks_of(stage));
    }
}

void stage_unload_sprite_stream(StageContext* stage, const SpriteDefinition* sprite) {
    if (sprite == nullptr) return;
    // A root sprite belongs to the one movie that made it, and a movie loaded into a level or a
    // clip (load kind 0) is on the stage's list from before its root sprite is made until it is
    // freed: no walk over the list is needed to find it.
    MovieStream* s = sprite->header.owner;
    if (s != nullptr && s->stage == stage && s->kind == STREAM_KIND_MOVIE && s->load_kind == 0 &&
        s->root_sprite == sprite) {
        unload_stream(s, hooks_of(stage));
    }
}

SpriteDefinition* stage_empty_sprite_definition(StageContext* stage) {
    if (stage == nullptr) return nullptr;
    if (stage->empty_sprite_definition == nullptr) {
        SpriteDefinition* sprite = sprite_definition_create(CHARACTER_ID_EMPTY, 1, nullptr, stage->player);
        if (sprite == nullptr) return nullptr;
        sprite->frames_loaded = 1;
        stage->empty_sprite_definition = sprite;
    }
    return stage->empty_sprite_definition;
}

void* stage_find_export(StageContext* stage, MovieStream* movie, const char* name) {
    const PlayerContentHooks* hooks = hooks_of(stage);
    if (name == nullptr || hooks == nullptr || hooks->movie_find_export == nullptr) return nullptr;
    if (movie != nullptr) return is_searchable_movie(movie) ? hooks->movie_find_export(movie, name) : nullptr;
    for (MovieStream* s = stage->streams; s != nullptr; s = s->next) {
        if (!is_searchable_movie(s)) continue;
        if (void* found = hooks->movie_find_export(s, name)) return found;
    }
    return nullptr;
}

uint32_t stage_collect_garbage(StageContext* stage) {
    lqCore* player = stage->player;
    ScriptRuntime* rt = &player->runtime;
    const uint32_t before = rt->object_count;
    const PlayerContentHooks* hooks = hooks_of(stage);

    for (MovieStream* s = stage->streams; s != nullptr; s = s->next) {
        if (s->kind != STREAM_KIND_MOVIE) continue;
        gc_mark(s->root_script);
        if (s->root_instance != nullptr && hooks != nullptr && hooks->mark_movie_display != nullptr) {
            hooks->mark_movie_display(s);
        }
    }
    gc_mark(rt->global);
    // The builtins hang off _global's prototype slots too; marking them directly keeps a class the
    // global record does not list (Object's constructor) from losing its members.
    const ScriptBuiltins& b = rt->builtins;
    for (ScriptObject* o : {b.object_prototype, b.function_prototype, b.boolean_prototype, b.number_prototype,
                            b.string_prototype, b.array_prototype, b.date_prototype, b.object_constructor}) {
        gc_mark(o);
    }
    // Records of cleared timers go first; live ones keep their objects.
    global_timers_sweep(&stage->timers);
    for (TimerRecord* t = stage->timers.head; t != nullptr; t = t->next) {
        if (t->id == TIMER_ID_DEAD) continue;
        gc_mark(t->self);
        gc_mark(t->function);
        for (uint32_t i = 0; i < t->argument_count; ++i) {
            if (t->arguments[i].tag == VALUE_OBJECT) gc_mark(t->arguments[i].object);
        }
    }
    // A load in flight holds its target and listener until it completes: often nothing else does.
    for (UrlRequest* q = stage->requests; q != nullptr; q = q->next) {
        gc_mark(q->target);
        gc_mark(q->second);
    }

    gc_break_cycles(rt, true);
    return before > rt->object_count ? before - rt->object_count : 0;
}
