#include "player/movie_stream.h"

#include <cstring>

#include "player/player.h"
#include "player/stage_context.h"
#include "runtime/heap.h"
#include "runtime/ptr_array.h"
#include "runtime/script_function.h"
#include "runtime/script_string.h"
#include "runtime/process_tables.h"

MovieStream* stream_alloc(size_t size, StageContext* stage, int32_t level, const uint8_t* data, int32_t length,
                          uint8_t owns_data) {
    if (stage == nullptr || size < offsetof(MovieStream, poll_hook)) return nullptr;
    lqCore* player = stage->player;
    auto* stream = static_cast<MovieStream*>(heap_alloc_zeroed(player_heap(player), size));
    if (stream == nullptr) return nullptr;
    stream->data = data;
    stream->length = length;
    stream->owns_data = owns_data;
    if (level == LEVEL_UNLOADED) {
        level = static_cast<int32_t>(stage->next_automatic_level);
        // Automatic numbers stay below the asset level: wrapping into the displayed levels would
        // put a data stream on the stage.
        if (stage->next_automatic_level < static_cast<uint32_t>(LEVEL_ASSET) - 1) stage->next_automatic_level += 1;
    }
    stream->level = level;
    stream->stage = stage;
    stream->heap = player_heap(player);
    if (length > 0) code_region_open(&stream->code_region, data, static_cast<size_t>(length), &player->runtime);
    return stream;
}

void stream_replace_data(MovieStream* stream, const uint8_t* data, int32_t length, lqCore* player) {
    code_region_close(&stream->code_region, &player->runtime);
    if (stream->owns_data != 0) player_host_free(player, const_cast<uint8_t*>(stream->data));
    stream->data = data;
    stream->length = length;
    stream->owns_data = 1;
    if (length > 0) code_region_open(&stream->code_region, data, static_cast<size_t>(length), &player->runtime);
}

namespace {

StreamSoundDetach g_sound_detach = nullptr;

}  // namespace

void stream_set_sound_detach(StreamSoundDetach detach) {
    if (!process_tables_sealed()) g_sound_detach = detach;
}

void stream_free(MovieStream* stream) {
    if (stream == nullptr) return;
    lqCore* player = stream->stage != nullptr ? stream->stage->player : nullptr;
    // Sound objects bound to the stream's sounds lose them now: the characters go with the
    // stream. The detach removes the object from the array, so the last entry is taken each time.
    while (stream->bound_sound_count > 0 && g_sound_detach != nullptr) {
        const uint16_t before = stream->bound_sound_count;
        g_sound_detach(stream->bound_sounds[before - 1], stream);
        if (stream->bound_sound_count >= before) break;
    }
    heap_free_block(stream->bound_sounds);
    stream->bound_sounds = nullptr;
    stream->bound_sound_count = 0;
    if (stream->teardown != nullptr) stream->teardown(stream);
    if (player != nullptr) {
        // Script functions whose code lies in the data get a private copy before the buffer goes.
        code_region_close(&stream->code_region, &player->runtime);
        if (stream->owns_data != 0) player_host_free(player, const_cast<uint8_t*>(stream->data));
    }
    stream->data = nullptr;
    if (stream->kind == STREAM_KIND_MOVIE) {
        heap_free_block(stream->url);
        heap_free_block(stream->generated_shapes);
    }
    heap_free_block(stream);
}

const char* movie_set_url(MovieStream* stream, const char* url, lqCore* player) {
    if (stream == nullptr || url == nullptr || stream->data == nullptr || stream->length < 8) return nullptr;
    EngineHeap* heap = player_heap(player);
    heap_free_block(stream->url);
    stream->url = nullptr;
    char* stored = nullptr;
    const int8_t version = static_cast<int8_t>(stream->data[3]);
    const ScriptHooks* hooks = player->runtime.hooks;
    if (version >= 6 && hooks != nullptr && hooks->native_to_utf8 != nullptr) {
        ScriptString* native = string_from_cstr(url, heap);
        ScriptString* utf8 = native != nullptr ? hooks->native_to_utf8(&player->runtime, native) : nullptr;
        if (utf8 != nullptr) stored = cstr_dup(string_bytes(utf8), heap);
        string_release(utf8);
        string_release(native);
    } else {
        // Below version 6 the native text is kept as it stands; without a code-page conversion
        // the bytes are kept too (ASCII URLs read the same in both encodings).
        stored = cstr_dup(url, heap);
    }
    if (stored == nullptr) return nullptr;
    for (char* p = stored; *p != '\0'; ++p) {
        if (*p == '\\') *p = '/';
    }
    stream->url = stored;
    return stored;
}
