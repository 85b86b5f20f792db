#include "classes/sound_class.h"

#include <cstring>

#include "classes/sound_data.h"
#include "player/define_tags.h"
#include "player/host_shims.h"
#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/url_request.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/vm_stack.h"
#include "runtime/work_meter.h"

namespace {

struct SoundObject {
    ScriptObject header;
    UrlRequest* pending;   // borrowed: the stage's list owns it; cleared by its completion
    int32_t bytes_loaded;  // -1 until known
    int32_t bytes_total;
    SoundCharacter* sound;  // bound sound, borrowed from its movie's dictionary
    MovieStream* movie;     // the movie (or sound load stream) that owns `sound`; its list names this object
    uint8_t streaming;      // loadSound's isStreaming: the sound starts once loaded
    uint8_t stopped;
};

// A sound file loaded by script: a stream of its own at an automatic level, holding the file's
// data and the one sound character (id 0) that describes it.
struct SoundLoadStream {
    MovieStream stream;
    SoundCharacter* sound;  // engine heap, owned
};

void sound_stream_destroy(MovieStream* stream) {
    auto* s = reinterpret_cast<SoundLoadStream*>(stream);
    heap_free_block(s->sound);
    s->sound = nullptr;
}

// A new sound load stream, not yet on the stage's list; null when memory ran out.
SoundLoadStream* sound_load_stream_create(StageContext* stage) {
    MovieStream* stream = stream_alloc(sizeof(SoundLoadStream), stage, LEVEL_UNLOADED, nullptr, 0, 0);
    if (stream == nullptr) return nullptr;
    stream->kind = STREAM_KIND_SOUND;
    stream->teardown = sound_stream_destroy;
    auto* s = reinterpret_cast<SoundLoadStream*>(stream);
    s->sound = static_cast<SoundCharacter*>(define_record_new(stream, sizeof(SoundCharacter), CHARACTER_SOUND, 0));
    if (s->sound == nullptr) {
        stream_free(stream);
        return nullptr;
    }
    return s;
}

lqCore* player_of(const ScriptObject* o) { return static_cast<lqCore*>(o->runtime->player); }

// --- Binding -------------------------------------------------------------------------------------

void list_remove(MovieStream* movie, ScriptObject* o) {
    for (uint16_t i = 0; i < movie->bound_sound_count; ++i) {
        if (movie->bound_sounds[i] != o) continue;
        movie->bound_sounds[i] = movie->bound_sounds[movie->bound_sound_count - 1];
        --movie->bound_sound_count;
        return;
    }
}

bool list_add(MovieStream* movie, ScriptObject* o) {
    if (movie->bound_sound_count == movie->bound_sound_capacity) {
        if (movie->bound_sound_capacity == UINT16_MAX) return false;
        const uint32_t grown = movie->bound_sound_capacity == 0 ? 4u : movie->bound_sound_capacity * 2u;
        const auto capacity = static_cast<uint16_t>(grown > UINT16_MAX ? UINT16_MAX : grown);
        void* block = heap_realloc(movie->heap, movie->bound_sounds, sizeof(ScriptObject*) * capacity);
        if (block == nullptr) return false;
        movie->bound_sounds = static_cast<ScriptObject**>(block);
        movie->bound_sound_capacity = capacity;
    }
    movie->bound_sounds[movie->bound_sound_count++] = o;
    return true;
}

void sound_unbind(SoundObject* s) {
    if (s->movie != nullptr) list_remove(s->movie, &s->header);
    s->movie = nullptr;
    s->sound = nullptr;
}

// Binds the sound of `movie`; a sound that cannot be listed is not bound (its movie could free
// it unseen).
void sound_bind(SoundObject* s, SoundCharacter* sound, MovieStream* movie) {
    sound_unbind(s);
    if (sound == nullptr || movie == nullptr || !list_add(movie, &s->header)) return;
    s->sound = sound;
    s->movie = movie;
}

// Stops the bound sound and lets it go; a loaded sound's stream is unloaded with it.
void sound_stop_bound(SoundObject* s) {
    sound_stop_character(player_of(&s->header), s->sound);
    if (s->sound != nullptr && s->sound->header.id == 0 && s->movie != nullptr && s->movie->kind == STREAM_KIND_SOUND) {
        s->movie->level = LEVEL_UNLOADED;
    }
    sound_unbind(s);
}

void sound_destroy(ScriptObject* o) { sound_stop_bound(reinterpret_cast<SoundObject*>(o)); }

const ClassDescriptor kSoundClass = {sizeof(SoundObject), sound_destroy, nullptr, nullptr, nullptr, nullptr};

SoundObject* sound_of(ScriptObject* o) {
    return o != nullptr && o->cls == &kSoundClass ? reinterpret_cast<SoundObject*>(o) : nullptr;
}

void detach_from_stream(ScriptObject* o, MovieStream* stream) {
    SoundObject* s = sound_of(o);
    if (s == nullptr || s->movie != stream) {
        // Not ours to keep: drop the entry so the stream's loop moves on.
        list_remove(stream, o);
        return;
    }
    sound_stop_bound(s);
}

}  // namespace

bool sound_find_export(lqCore* player, const char* name, SoundCharacter** sound, MovieStream** owner) {
    *sound = nullptr;
    StageContext* stage = player->stage;
    if (stage == nullptr || name == nullptr) return true;
    // The name is hashed once for every movie's table, by a pass that looks at the net.
    WorkMeter meter(&player->runtime);
    uint32_t hash = 0;
    uint32_t bytes = 0;
    if (!name_hash_looking(name, UINT32_MAX, &meter, &hash, &bytes)) return false;
    MovieStream* first = nullptr;
    CharacterRecord* found = nullptr;
    for (MovieStream* m = stage->streams; m != nullptr; m = m->next) {
        if (m->kind != STREAM_KIND_MOVIE || m->level == LEVEL_UNLOADED) continue;
        if (first != nullptr && m->level >= first->level) continue;
        CharacterRecord* c = movie_find_export_hashed(m, name, hash);
        if (c == nullptr) continue;
        first = m;
        found = c;
    }
    if (found == nullptr || found->type != CHARACTER_SOUND) return true;
    *sound = reinterpret_cast<SoundCharacter*>(found);
    *owner = first;
    return true;
}

namespace {

// --- Members -------------------------------------------------------------------------------------

int32_t sound_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*, int construct) {
    SoundObject* s = sound_of(self);
    if (construct != 0 && s != nullptr) {
        s->bytes_loaded = -1;
        s->bytes_total = -1;
    }
    return argc;
}

int32_t sound_attach(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    SoundObject* s = sound_of(self);
    if (s == nullptr || argc < 1) return argc;
    CStringGuard name(vm_pop_cstring(x));
    // A name not had (memory ran out, or the net stopped its copy or its hash) leaves the sound as
    // it was.
    if (!name) return argc - 1;
    MovieStream* owner = nullptr;
    SoundCharacter* sound = nullptr;
    if (!sound_find_export(player_of(self), name.get(), &sound, &owner)) return argc - 1;
    if (sound != nullptr) sound_bind(s, sound, owner);
    s->stopped = 0;
    return argc - 1;
}

// start([secondOffset [, loops]]): the offset is not used; one play unless loops says more.
int32_t sound_start(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    SoundObject* s = sound_of(self);
    if (s == nullptr) return argc;
    int32_t left = argc;
    int32_t loops = 1;
    if (left > 0) {
        vm_pop_discard(x);
        --left;
    }
    if (left > 0) {
        loops = vm_pop_int(x);
        --left;
    }
    if (s->sound != nullptr) sound_play(player_of(self), s->sound, 255, static_cast<uint16_t>(loops));
    s->stopped = 0;
    return left;
}

// stop([linkageName]): that exported sound, else every sound.
int32_t sound_stop(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    SoundObject* s = sound_of(self);
    if (s == nullptr) return argc;
    lqCore* player = player_of(self);
    SoundCharacter* named = nullptr;
    int32_t left = argc;
    if (left > 0) {
        CStringGuard name(vm_pop_cstring(x));
        --left;
        // A name not had, or not hashed, is no call to stop every sound: nothing stops.
        if (!name) return left;
        MovieStream* owner = nullptr;
        if (!sound_find_export(player, name.get(), &named, &owner)) return left;
    }
    if (named != nullptr) {
        sound_stop_character(player, named);
    } else {
        host_stop_sounds(player);
        player->current_sound_id = -1;
    }
    s->stopped = 1;
    return left;
}

int32_t sound_get_volume(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    if (sound_of(self) == nullptr) return argc;
    lqCore* player = player_of(self);
    value_set_int(result, 0);
    if (player->callbacks.get_volume != nullptr) player->callbacks.get_volume(player, argc, result);
    return argc;
}

int32_t sound_set_volume(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (sound_of(self) == nullptr || argc < 1) return argc;
    const int32_t volume = vm_pop_int(x);
    lqCore* player = player_of(self);
    if (player->callbacks.set_volume != nullptr) player->callbacks.set_volume(player, volume);
    return argc - 1;
}

int32_t sound_get_bytes_loaded(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    SoundObject* s = sound_of(self);
    if (s == nullptr) return argc;
    if (s->pending != nullptr)
        value_set_int(result, static_cast<int32_t>(s->pending->bytes_read));
    else if (s->bytes_loaded != -1)
        value_set_int(result, s->bytes_loaded);
    return argc;
}

int32_t sound_get_bytes_total(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    SoundObject* s = sound_of(self);
    if (s != nullptr) request_report_total(s->pending, s->bytes_total, result);
    return argc;
}

// The end of a loadSound: the file's ID3 tag, its kind, the Sound bound to it, onLoad.
void sound_load_complete(UrlRequest* request, int success) {
    SoundObject* s = sound_of(request->target);
    if (s == nullptr) return;
    auto* stream = reinterpret_cast<SoundLoadStream*>(request->stream);
    // The stage owns the stream: one it has already let go of is not touched.
    const MovieStream* listed = stream != nullptr ? request->stage->streams : nullptr;
    while (listed != nullptr && listed != &stream->stream) listed = listed->next;
    if (listed == nullptr) {
        if (s->pending == request) s->pending = nullptr;
        return;
    }
    lqCore* player = player_of(&s->header);
    SoundCharacter* sound = stream->sound;
    // A streaming Sound that already plays its data keeps it, whatever this load did.
    if (s->streaming != 0 && s->sound != nullptr && s->sound->data != nullptr) success = 1;
    if (success != 0) {
        if (request->data != nullptr && id3_read(&s->header, request->data, request->bytes_read) != 0) {
            object_call_method_args(&s->header, "onID3", 0, nullptr, nullptr);
        }
        if (sound->data == nullptr && request->data != nullptr &&
            sound_sniff(sound, request->data, request->bytes_read) != 0) {
            uint32_t length = 0;
            uint8_t* data = request_take_data(request, &length);
            stream->stream.data = data;
            stream->stream.length = static_cast<int32_t>(length);
            stream->stream.owns_data = 1;
            sound->data = data;
            sound->data_length = length;
        }
        // The Sound may have lost its stream to script run by onID3.
        if (stream->stream.level != LEVEL_UNLOADED) sound_bind(s, sound, &stream->stream);
        if (s->streaming != 0 && s->stopped == 0 && s->sound != nullptr) sound_play(player, s->sound, 255, 1);
    } else {
        stream->stream.level = LEVEL_UNLOADED;
    }
    ScriptValue ok = value_undefined();
    value_set_bool(&ok, success != 0);
    object_call_method_args(&s->header, "onLoad", 1, &ok, nullptr);
    s->bytes_loaded = static_cast<int32_t>(request->bytes_read);
    s->bytes_total = static_cast<int32_t>(request->total);
    if (s->pending == request) s->pending = nullptr;
}

// loadSound(url [, isStreaming]): the file is read before the call returns.
int32_t sound_load(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    SoundObject* s = sound_of(self);
    if (s == nullptr || argc < 1) return argc;
    CStringGuard url(vm_pop_cstring(x));
    int32_t left = argc - 1;
    bool streaming = false;
    if (left > 0) {
        streaming = vm_pop_bool(x);
        --left;
    }
    lqCore* player = player_of(self);
    StageContext* stage = player->stage;
    sound_stop_bound(s);
    s->stopped = 0;
    s->streaming = streaming ? 1 : 0;
    if (s->pending != nullptr) {
        UrlRequest* old = s->pending;
        s->pending = nullptr;
        request_complete(stage, old, 1);
    }
    if (url.get() == nullptr || stage == nullptr) return left;
    SoundLoadStream* stream = sound_load_stream_create(stage);
    if (stream == nullptr) return left;
    UrlRequest* r = request_create(REQUEST_SOUND, url.get(), self, sound_load_complete, player);
    if (r == nullptr) {
        stream_free(&stream->stream);
        return left;
    }
    r->stream = &stream->stream;
    s->pending = r;
    stage_insert_level(stage, &stream->stream);
    const uint8_t immediate = stage->no_delay_loading;
    stage->no_delay_loading = 1;
    request_run_immediately(stage, r);
    stage->no_delay_loading = immediate;
    return left;
}

// Pan and transform have no device behind them: they answer nothing.
int32_t sound_no_device(ScriptObject*, int32_t argc, ScriptValue*, ExecContext*) { return argc; }

// Milliseconds of the bound sound, rounded half up.
int32_t sound_get_duration(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    SoundObject* s = sound_of(self);
    if (s == nullptr) return argc;
    if (s->sound == nullptr || s->sound->sample_rate == 0) {
        value_set_int(result, 0);
        return argc;
    }
    const uint64_t rate = s->sound->sample_rate;
    const uint64_t ms = (uint64_t{s->sound->sample_count} * 2000u + rate) / (2u * rate);
    value_set_int(result, ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms));
    return argc;
}

int32_t sound_get_position(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    if (sound_of(self) != nullptr) value_set_int(result, 0);
    return argc;
}

constexpr ClassMember kPrototypeMembers[] = {
    member_method("attachSound", sound_attach),
    member_method("getBytesLoaded", sound_get_bytes_loaded),
    member_method("getBytesTotal", sound_get_bytes_total),
    member_method("getPan", sound_no_device),
    member_method("getTransform", sound_no_device),
    member_method("getVolume", sound_get_volume),
    member_method("loadSound", sound_load),
    member_method("setPan", sound_no_device),
    member_method("setTransform", sound_no_device),
    member_method("setVolume", sound_set_volume),
    member_method("start", sound_start),
    member_method("stop", sound_stop),
    member_property("duration", sound_get_duration, nullptr),
    member_property("position", sound_get_position, nullptr),
};

}  // namespace

void sound_play(lqCore* player, const SoundCharacter* sound, uint16_t first, uint16_t loops) {
    if (player == nullptr || sound == nullptr || sound->codec_bit == 0) return;
    HostSoundPlay record{};
    record.sound_id = sound->header.id;
    record.codec = sound->codec_bit;
    record.data = sound->data;
    record.size = sound->data_length;
    record.first = first;
    record.loops = loops;
    record.sample_rate = sound->sample_rate;
    record.bytes_per_sample = sound->bytes_per_sample;
    record.stereo = sound->stereo;
    record.sample_count = sound->sample_count;
    player->current_sound_id = sound->header.id;
    player->sound_record = record;
    host_sound_play(player, &record);
}

void sound_stop_character(lqCore* player, const SoundCharacter* sound) {
    if (player == nullptr || sound == nullptr) return;
    host_stop_sound(player, sound->header.id, sound->codec_bit);
    if (player->current_sound_id == sound->header.id) player->current_sound_id = -1;
}

void sound_install_stream_detach() { stream_set_sound_detach(detach_from_stream); }

ScriptObject* register_sound_class(ScriptRuntime* runtime) {
    sound_install_stream_detach();
    ScriptObject* cls = make_class(&kNativeFunctionClass, sound_construct, &kSoundClass, runtime);
    if (cls == nullptr) return nullptr;
    class_install_members(cls->prototype, kPrototypeMembers);
    return cls;
}
