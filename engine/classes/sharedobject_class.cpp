#include "classes/sharedobject_class.h"

#include <string.h>

#include "player/host_shims.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "runtime/as_broadcaster_class.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/heap.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/value_store.h"
#include "runtime/version_profile.h"
#include "runtime/work_meter.h"

namespace {

void sharedobject_destroy(ScriptObject* o) {
    auto* so = reinterpret_cast<SharedObjectObject*>(o);
    if (so->data != nullptr) object_release(so->data);
    so->data = nullptr;
    string_release(so->key);
    so->key = nullptr;
    member_table_release(so->letting_go);
    so->letting_go = nullptr;
}

void sharedobject_mark(ScriptObject* o) { gc_mark(reinterpret_cast<SharedObjectObject*>(o)->data); }

}  // namespace

const ClassDescriptor kSharedObjectClass = {sizeof(SharedObjectObject), sharedobject_destroy, nullptr, nullptr, nullptr,
                                            sharedobject_mark};

namespace {

SharedObjectObject* as_shared(ScriptObject* o) {
    return o != nullptr && o->cls == &kSharedObjectClass ? reinterpret_cast<SharedObjectObject*>(o) : nullptr;
}

lqCore* player_of(ScriptRuntime* runtime) { return static_cast<lqCore*>(runtime->player); }

ScriptObject* list_next(ScriptObject* o) {
    SharedObjectObject* so = as_shared(o);
    return so != nullptr ? so->next : nullptr;
}

// The store's size of the data object, 0 when there is nothing worth storing; false when the
// data cannot be stored at all (too many objects or members, a text too long, no memory) or
// `meter` ended the walk.
bool measure(SharedObjectObject* so, uint32_t* size, WorkMeter* meter) {
    *size = 0;
    if (so->data == nullptr) return true;
    WorkMeter::Loop named(meter, "sharedobject.store_measure");
    int32_t error = STORE_WRITE_OK;
    *size = value_store_write(so->data, nullptr, 0, meter, &error);
    return error == STORE_WRITE_OK;
}

// FNV-1a over a blob, a piece at a time, each a step of `meter` (null: none): tells whether a
// flush would hand the host what the last one did. False once the meter ended the pass.
bool blob_hash(const uint8_t* bytes, uint32_t size, WorkMeter* meter, uint64_t* hash) {
    uint64_t h = 0xcbf29ce484222325u;
    const bool done = WorkMeter::pass(meter, size, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) h = (h ^ bytes[i]) * 0x100000001b3u;
    });
    *hash = h;
    return done;
}

// Hands the blob to the host, remembering what the host kept; with `unless_same`, a blob equal to
// the one the host last kept is not handed again (and counts as kept). A blob the host refused is
// not remembered, so the next flush, or the one at close, hands it over again. A hash `meter`
// ends hands nothing over.
bool save_blob(SharedObjectObject* so, lqCore* player, const char* key, const uint8_t* blob, uint32_t size,
               bool unless_same, WorkMeter* meter) {
    uint64_t hash = 0;
    {
        WorkMeter::Loop named(meter, "sharedobject.blob_hash");
        if (!blob_hash(blob, size, meter, &hash)) return false;
    }
    if (unless_same && so->flushed != 0 && so->flushed_hash == hash && so->flushed_size == size) return true;
    // An empty blob is still a blob: a host that takes a null pointer for "nothing to save" would
    // otherwise keep the data a cleared object had.
    static const uint8_t kEmpty = 0;
    const HostDataSave outcome =
        host_save_data_as(player, key, LQ_DATA_SHARED_OBJECT, size != 0 ? blob : &kEmpty, static_cast<int32_t>(size));
    const bool kept = outcome == HOST_DATA_KEPT;
    so->refused_for_room = outcome == HOST_DATA_NO_ROOM ? 1 : 0;
    so->refused_size = size;
    so->refused_at_saves = player->data_saves_kept;
    so->flushed = kept ? 1 : 0;
    so->flushed_hash = hash;
    so->flushed_size = size;
    return kept;
}

// Saves the data object under its key; false when nothing was stored (no player, data that
// cannot be stored, the host refused it, or `meter` ended one of the walks: the host is then
// handed nothing and keeps what it had). At the stage's close (`closing`) the blob the host
// last kept is not handed again: content that opened and flushed thousands of shared objects
// would otherwise have each written once more when the player is deleted, outside every host call
// and its bounds. One whose last flush was refused is handed over again: the store may have room
// for it by then.
bool flush_store(SharedObjectObject* so, WorkMeter* meter, bool closing = false) {
    if (so->key == nullptr) return false;
    lqCore* player = player_of(so->header.runtime);
    if (player == nullptr) return false;
    // A name the host's store cannot be told whole is not saved: no file of its own would hold it.
    const HostDataKey stored_key(player, string_bytes(so->key), so->key->length, so->key_utf8 != 0, meter);
    const char* key = stored_key.text();
    if (key == nullptr) return false;
    uint32_t size = 0;
    // Data that cannot be stored is not saved at all: an empty or partial blob would replace
    // what an earlier flush kept. So is data whose walk was stopped.
    if (!measure(so, &size, meter)) return false;
    // At the close, a blob the store refused for room is handed over again only when the store
    // may have room for it now: it kept a save since, or the blob is smaller. Content that flushed
    // thousands of objects past the bound would otherwise have each written out and refused
    // again while the player is deleted.
    if (closing && so->refused_for_room != 0 && so->refused_at_saves == player->data_saves_kept &&
        size >= so->refused_size) {
        return false;
    }
    if (size == 0) {
        // Nothing worth storing: an empty blob, so an older store is not read back.
        return save_blob(so, player, key, nullptr, 0, closing, meter);
    }
    EngineHeap* heap = so->header.runtime->context->heap;
    auto* buffer = static_cast<uint8_t*>(heap_alloc_zeroed(heap, size));
    if (buffer == nullptr) return false;
    // A store that does not fit the measured size (a getter changed the data between the passes)
    // is not saved either, nor one the net stopped: the host is handed no part of a blob.
    uint32_t written = 0;
    {
        WorkMeter::Loop named(meter, "sharedobject.store_write");
        written = value_store_write(so->data, buffer, size, meter);
    }
    const bool kept = written != 0 && save_blob(so, player, key, buffer, written, closing, meter);
    heap_free_block(buffer);
    return kept;
}

const SharedObjectListOps kListOps = {list_next, sharedobject_flush};

// The open objects by key (GlobalObject::shared_object_index): a header, then bucket_count bucket
// heads chained through each object's index_next. Objects stay open until the stage closes, so
// the index only grows; it doubles once the objects outnumber its buckets.
struct OpenIndex {
    uint32_t bucket_count;  // a power of two
    uint32_t count;
};
constexpr uint32_t kFirstBuckets = 64;

ScriptObject** buckets_of(OpenIndex* index) { return reinterpret_cast<ScriptObject**>(index + 1); }

// The key's hash (the low half of its blob hash); false once `meter` ended the pass.
bool key_hash(const ScriptString* key, WorkMeter* meter, uint32_t* hash) {
    uint64_t h = 0;
    const bool done = blob_hash(reinterpret_cast<const uint8_t*>(string_bytes(key)), key->length, meter, &h);
    *hash = static_cast<uint32_t>(h);
    return done;
}

// The first open object of the bucket the hash falls in; null without an index.
ScriptObject* open_chain(const GlobalObject* g, uint32_t hash) {
    auto* index = static_cast<OpenIndex*>(g->shared_object_index);
    return index != nullptr ? buckets_of(index)[hash & (index->bucket_count - 1)] : nullptr;
}

ScriptObject* chain_next(ScriptObject* o) { return reinterpret_cast<SharedObjectObject*>(o)->index_next; }

OpenIndex* index_alloc(EngineHeap* heap, uint32_t bucket_count) {
    auto* index = static_cast<OpenIndex*>(
        heap_alloc_zeroed(heap, sizeof(OpenIndex) + size_t{bucket_count} * sizeof(ScriptObject*)));
    if (index != nullptr) index->bucket_count = bucket_count;
    return index;
}

void index_push(OpenIndex* index, SharedObjectObject* so) {
    ScriptObject** head = &buckets_of(index)[so->key_hash & (index->bucket_count - 1)];
    so->index_next = *head;
    *head = &so->header;
    index->count += 1;
}

// Enters an object in the index; false when there was no memory for a first index. A heap that
// cannot give a larger one keeps the old (lookups stay right, only slower).
bool index_add(ScriptRuntime* runtime, GlobalObject* g, SharedObjectObject* so) {
    EngineHeap* heap = runtime->context->heap;
    auto* index = static_cast<OpenIndex*>(g->shared_object_index);
    if (index == nullptr) {
        index = index_alloc(heap, kFirstBuckets);
        if (index == nullptr) return false;
        g->shared_object_index = index;
    } else if (index->count >= index->bucket_count && index->bucket_count < (1u << 24)) {
        if (OpenIndex* bigger = index_alloc(heap, index->bucket_count * 2)) {
            for (uint32_t b = 0; b < index->bucket_count; ++b) {
                for (ScriptObject* o = buckets_of(index)[b]; o != nullptr;) {
                    ScriptObject* next = chain_next(o);
                    index_push(bigger, reinterpret_cast<SharedObjectObject*>(o));
                    o = next;
                }
            }
            heap_free_block(index);
            index = bigger;
            g->shared_object_index = index;
        }
    }
    index_push(index, so);
    return true;
}

// A new shared object on the open list (the list's reference plus one for the caller); `hash` is
// the key's.
ScriptObject* sharedobject_create(ScriptRuntime* runtime, ScriptString* key, uint32_t hash, ScriptObject* data) {
    GlobalObject* g = global_object_data(runtime);
    if (g == nullptr) return nullptr;
    ScriptObject* o = object_alloc(&kSharedObjectClass, runtime);
    if (o == nullptr) return nullptr;
    object_set_proto(o, global_prototype(runtime, GLOBAL_PROTO_SHAREDOBJECT));
    auto* so = reinterpret_cast<SharedObjectObject*>(o);
    so->key = string_retain(key);
    so->key_hash = hash;
    so->key_utf8 = (runtime->context->profile.flags & PROFILE_UTF8) != 0 ? 1 : 0;
    so->data = data != nullptr ? object_retain(data) : new_plain_object(runtime);
    if (so->data == nullptr || !index_add(runtime, g, so)) {
        object_release(o);
        return nullptr;
    }
    so->next = g->shared_objects;
    g->shared_objects = object_retain(o);
    g->shared_object_ops = &kListOps;
    return o;
}

// The base name of the root movie's URL: after its last "/" (else its last "\"), without the
// extension.
ScriptString* movie_base_name(ScriptRuntime* runtime) {
    lqCore* player = player_of(runtime);
    const StageContext* stage = player != nullptr ? player->stage : nullptr;
    const MovieStream* root = stage != nullptr ? stage->streams : nullptr;
    const char* url = root != nullptr && root->url != nullptr ? root->url : "";
    const char* start = strrchr(url, '/');
    if (start == nullptr) start = strrchr(url, '\\');
    start = start != nullptr ? start + 1 : url;
    const char* dot = strrchr(start, '.');
    const size_t n = dot != nullptr ? static_cast<size_t>(dot - start) : strlen(start);
    return string_new(start, static_cast<uint32_t>(n), runtime->context->heap);
}

int32_t so_get_local(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc < 1 || x == nullptr) return argc;
    ScriptRuntime* runtime = self->runtime;
    EngineHeap* heap = runtime->context->heap;
    StringRef name(vm_pop_string(x));
    int32_t left = argc - 1;
    bool name_alone = false;
    if (left > 0) {
        StringRef path(vm_pop_string(x));
        --left;
        name_alone = path && path.get()->length != 0 && string_bytes(path.get())[0] == '/';
    }
    if (!name) return left;
    // The key's copy, hash, comparison and look-up go a piece at a time: a walk the net ends
    // makes no object and enters nothing in the index.
    WorkMeter meter(runtime, "sharedobject.key");
    StringRef key;
    if (name_alone) {
        key.reset(string_retain(name.get()));
    } else {
        key.reset(movie_base_name(runtime));
        if (!key || !string_append_bytes(key.place(), "_", 1, heap) ||
            !string_append_looking(key.place(), name.get(), heap, &meter)) {
            return left;
        }
    }
    GlobalObject* g = global_object_data(runtime);
    if (g == nullptr) return left;
    // The open objects are found by their key's hash, each in its chain compared whole.
    uint32_t hash = 0;
    if (!key_hash(key.get(), &meter, &hash)) return left;
    const char* bytes = string_bytes(key.get());
    for (ScriptObject* o = open_chain(g, hash); o != nullptr; o = chain_next(o)) {
        SharedObjectObject* so = as_shared(o);
        if (so->key_hash != hash || so->key->length != key.get()->length) continue;
        const char* open_bytes = string_bytes(so->key);
        bool same = true;
        if (!WorkMeter::pass(&meter, key.get()->length, [&](size_t from, size_t to) {
                same = same && memcmp(open_bytes + from, bytes + from, to - from) == 0;
            })) {
            return left;
        }
        if (same) {
            value_set_object(result, o);
            return left;
        }
    }
    lqCore* player = player_of(runtime);
    uint8_t* blob = nullptr;
    int32_t size = 0;
    ScriptObject* data = nullptr;
    // A key the host's store cannot be told whole (a zero byte inside, a character of no code
    // page text) gets no stored data.
    if (player != nullptr) {
        const HostDataKey stored_key(player, string_bytes(key.get()), key.get()->length,
                                     (runtime->context->profile.flags & PROFILE_UTF8) != 0, &meter);
        if (stored_key.text() != nullptr)
            host_load_data(player, stored_key.text(), LQ_DATA_SHARED_OBJECT, &blob, &size);
    }
    if (blob != nullptr) {
        WorkMeter::Loop named(&meter, "sharedobject.store_read");
        if (size > 0) data = value_store_read(runtime, blob, static_cast<uint32_t>(size), &meter);
        player_host_free(player, blob);
    }
    // A stored object the net stopped reading is not taken for an empty one: nothing is made.
    if (meter.stopped()) {
        if (data != nullptr) object_release(data);
        return left;
    }
    ScriptObject* made = sharedobject_create(runtime, key.get(), hash, data);
    if (data != nullptr) object_release(data);
    if (made != nullptr) {
        value_set_object(result, made);
        object_release(made);
    }
    return left;
}

// The data object takes a new empty table at once, so the data is cleared whole; the members of
// the old one are let go a step each. Those the net leaves wait on the shared object, apart from
// the data, and go first at the next clear (which clears nothing until they went) or with the
// object.
int32_t so_clear(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    SharedObjectObject* so = as_shared(self);
    if (so == nullptr || so->data == nullptr) return argc;
    WorkMeter meter(self->runtime, "sharedobject.clear");
    if (so->letting_go != nullptr) {
        if (!member_table_drain(so->letting_go, &meter)) return argc;
        member_table_release(so->letting_go);
        so->letting_go = nullptr;
    }
    MemberTable* fresh = member_table_new(self->runtime->context);
    if (fresh == nullptr) return argc;
    MemberTable* old = so->data->members;
    so->data->members = fresh;
    // A table someone else holds too (a scope of a with block) keeps its members for them.
    if (old == nullptr || old->refcount > 1) {
        member_table_release(old);
        return argc;
    }
    if (!member_table_drain(old, &meter)) {
        so->letting_go = old;
        return argc;
    }
    member_table_release(old);
    return argc;
}

// Past the store's bound the host keeps nothing, and the answer is false; so is it for a flush the
// net stopped, which hands the host nothing.
int32_t so_flush(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    if (as_shared(self) == nullptr) return argc;
    WorkMeter meter(self->runtime);
    value_set_bool(result, flush_store(as_shared(self), &meter));
    return argc;
}

int32_t so_get_size(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    SharedObjectObject* so = as_shared(self);
    if (so == nullptr) return argc;
    // Measured without being written; a measure the net stopped answers nothing.
    WorkMeter meter(self->runtime, "sharedobject.store_measure");
    int32_t error = STORE_WRITE_OK;
    const uint32_t size = value_store_write(so->data, nullptr, 0, &meter, &error);
    if (error != STORE_WRITE_STOPPED) value_set_int(result, static_cast<int32_t>(size));
    return argc;
}

int32_t so_get_data(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    SharedObjectObject* so = as_shared(self);
    if (so != nullptr && so->data != nullptr) value_set_object(result, so->data);
    return argc;
}

constexpr ClassMember kPrototypeMembers[] = {
    member_method("clear", so_clear),
    member_method("flush", so_flush),
    member_method("getSize", so_get_size),
    member_property("data", so_get_data, nullptr),
};

constexpr ClassMember kClassMembers[] = {
    member_method("getLocal", so_get_local),
};

}  // namespace

void sharedobject_flush(ScriptObject* o) {
    SharedObjectObject* so = as_shared(o);
    // The close walks without the net: it runs outside the content's calls, and a player the net
    // stopped still saves what its objects hold.
    if (so != nullptr) flush_store(so, nullptr, true);
}

ScriptObject* register_sharedobject_class(ScriptRuntime* runtime) {
    ScriptObject* cls = make_class(&kNativeFunctionClass, noop_constructor, &kSharedObjectClass, runtime);
    if (cls == nullptr) return nullptr;
    global_set_prototype(runtime, GLOBAL_PROTO_SHAREDOBJECT, cls->prototype);
    class_install_members(cls->prototype, kPrototypeMembers);
    class_install_members(cls, kClassMembers);
    return cls;
}
