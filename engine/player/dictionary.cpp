/*
 * Keeps each movie's characters in hash buckets keyed by id, and frees or measures them through
 * per-type tables. A per-movie export table maps names to ids, compared without regard to ASCII
 * case. import_assets reads an import tag, then binds its list either to a child movie already
 * loaded from the same URL or, through the host hook, to a source that import_source_loaded parses
 * as an asset-level child. bind_imports turns each name the source exports into a proxy record in
 * the importing dictionary, and dict_lookup looks through proxies to their targets. movie_destroy
 * frees the export table and then the dictionary before the child movies, because proxies point
 * into the children's dictionaries.
 */
#include "player/dictionary.h"

#include <cstring>

#include "player/bit_reader.h"
#include "player/bitmap_decode.h"
#include "player/button_tags.h"
#include "player/content_header.h"
#include "player/define_tags.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "player/tag_loop.h"
#include "runtime/heap.h"
#include "runtime/script_string.h"

// The records of the character types are read by the definition, button, sprite and bitmap tag
// handlers; each fills its slot here with the routine that frees what its records own. Until a
// type's routine exists its records own nothing beyond themselves.
const CharacterDestroy kCharacterDestroyTable[CHARACTER_TYPE_COUNT] = {
    bitmap_destroy,            // 0 bitmap
    button_character_destroy,  // 1 button
    nullptr,                   // 2 edit text
    nullptr,                   // 3 morph shape
    nullptr,                   // 4 shape
    nullptr,                   // 5 sound
    nullptr,                   // 6
    sprite_destroy,            // 7 sprite
    font_destroy,              // 8 font
    static_text_destroy,       // 9 static text
    nullptr,                   // 10 import proxy: borrows its target
    nullptr,                   // 11
    nullptr,                   // 12
};

// character_bounds reports false for types whose slot here is null, so buttons, sprites, fonts and
// sounds yield no bounds through it.
const CharacterBounds kCharacterBoundsTable[CHARACTER_TYPE_COUNT] = {
    bitmap_bounds,       // 0 bitmap
    nullptr,             // 1 button
    edit_text_bounds,    // 2 edit text
    morph_shape_bounds,  // 3 morph shape
    shape_bounds,        // 4 shape
    nullptr,             // 5 sound
    nullptr,             // 6
    nullptr,             // 7 sprite
    nullptr,             // 8 font
    static_text_bounds,  // 9 static text
    nullptr,             // 10 import proxy
    nullptr,             // 11
    nullptr,             // 12
};

// An unknown type skips the type routine but still frees the block itself; the routine must free
// only what the record owns, never the record.
void character_destroy(CharacterRecord* character) {
    if (character->type < CHARACTER_TYPE_COUNT && kCharacterDestroyTable[character->type] != nullptr) {
        kCharacterDestroyTable[character->type](character);
    }
    heap_free_block(character);
}

namespace {

// The mask is a valid bucket index only when MOVIE_DICTIONARY_BUCKETS is a power of two; with 256
// buckets, for example, id 0x0134 lands in bucket 0x34.
CharacterRecord** bucket_of(MovieStream* movie, uint16_t id) {
    return reinterpret_cast<CharacterRecord**>(&movie->dictionary[id & (MOVIE_DICTIONARY_BUCKETS - 1)]);
}

// Only ASCII a to z are folded; every other byte, including bytes above 127, is compared
// unchanged.
uint8_t fold_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - ('a' - 'A')) : c; }

// The terminator is compared too, so "ab" and "abc" differ at 0 against 'c', while "Foo" and "FOO"
// are equal; both strings must be zero-terminated.
bool names_equal_caseless(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const uint8_t ca = fold_upper(static_cast<uint8_t>(*a));
        if (ca != fold_upper(static_cast<uint8_t>(*b))) return false;
        if (ca == 0) return true;
    }
}

ExportTable* export_table_of(const MovieStream* movie) { return static_cast<ExportTable*>(movie->export_table); }

// Entry index of the name in its bucket, scanning from the first entry; -1 when absent.
int32_t export_find_forward(const ExportTable* table, uint32_t bucket, const char* name) {
    // Returns the first match; export_add replaces an existing name instead of adding it again, so
    // a bucket holds each name at most once.
    for (uint32_t i = 0; i < table->counts[bucket]; ++i) {
        if (names_equal_caseless(table->names[bucket][i], name)) return static_cast<int32_t>(i);
    }
    return -1;
}

// Child movies may hold children of their own (an import source that imports); the search goes
// no deeper than imports can nest, and a bit further for asset movies.
constexpr uint32_t kExportSearchDepth = IMPORT_MAX_NESTING + 8;

// The id the movie's own table exports under the name, whose bucket is `bucket`; false when none.
bool export_lookup_in(const MovieStream* movie, const char* name, uint32_t bucket, uint16_t* id) {
    // A null movie, a missing table or a null name all count as not exported.
    const ExportTable* table = movie != nullptr ? export_table_of(movie) : nullptr;
    if (table == nullptr || name == nullptr) return false;
    const int32_t i = export_find_forward(table, bucket, name);
    if (i < 0) return false;
    *id = table->ids[bucket][i];
    return true;
}

// Searches depth first: the movie's own table, then each child in list order, which is newest
// first because loaded sources are prepended. A name found here whose id has no record returns
// null without trying the children.
CharacterRecord* find_export_at(MovieStream* movie, const char* name, uint32_t bucket, uint32_t depth) {
    uint16_t id = 0;
    if (export_lookup_in(movie, name, bucket, &id)) return dict_lookup(movie, id);
    // Stops the descent so that nested child lists cannot recurse without bound.
    if (depth >= kExportSearchDepth) return nullptr;
    for (MovieStream* child = movie->child_movies; child != nullptr; child = child->next) {
        // Unloaded children keep their place in the list but are not searched.
        if (child->level == LEVEL_UNLOADED) continue;
        if (CharacterRecord* found = find_export_at(child, name, bucket, depth + 1)) return found;
    }
    return nullptr;
}

// Walks the entries of an import list; false once the list ends or an entry is cut off.
struct ImportListReader {
    // The list is a u16 entry count followed by entries of a u16 id and a zero-terminated name.
    BitReader reader;
    uint32_t left;

    explicit ImportListReader(const ImportList* list) {
        bit_reader_init(&reader, list->data, list->length);
        left = bytes_read_u16(&reader);
        // A count cut off by the end of the data yields no entries.
        if (bit_reader_past_end(&reader)) left = 0;
    }
    bool next(uint16_t* id, const char** name) {
        if (left == 0) return false;
        left -= 1;
        *id = bytes_read_u16(&reader);
        size_t length = 0;
        *name = bytes_read_cstring(&reader, &length);
        // One cut-off entry, or a name with no terminator, ends the whole walk; the remaining
        // entries are dropped.
        if (bit_reader_past_end(&reader) || *name == nullptr) {
            left = 0;
            return false;
        }
        return true;
    }
};

// The proxy is allocated on the importing movie's heap and borrows its target: the destroy slot
// for proxies is null, so only the proxy block is freed. When memory runs out, the import is
// dropped without notice.
void add_import_proxy(MovieStream* importing, uint16_t id, CharacterRecord* target) {
    auto* proxy = static_cast<ImportProxy*>(heap_alloc_zeroed(importing->heap, sizeof(ImportProxy)));
    if (proxy == nullptr) return;
    proxy->header.type = CHARACTER_IMPORT_PROXY;
    proxy->header.id = id;
    proxy->header.owner = importing;
    proxy->target = target;
    dict_add(importing, &proxy->header);
}

}  // namespace

// When this returns false, out is left untouched.
bool character_bounds(const CharacterRecord* character, BoundsRect* out, DisplayObject* instance) {
    if (character == nullptr || character->type >= CHARACTER_TYPE_COUNT) return false;
    const CharacterBounds bounds = kCharacterBoundsTable[character->type];
    if (bounds == nullptr) return false;
    bounds(character, out, instance);
    return true;
}

// Records are prepended to their bucket, so a later record with the same id shadows the earlier
// one in dict_lookup. The older record stays in the bucket until dict_clear.
void dict_add(MovieStream* movie, CharacterRecord* character) {
    CharacterRecord** head = bucket_of(movie, character->id);
    character->next = *head;
    *head = character;
}

// A proxy's target comes from dict_lookup on the source, so it is never itself a proxy; one step
// of resolution is enough.
CharacterRecord* dict_lookup(const MovieStream* movie, uint16_t id) {
    if (movie == nullptr) return nullptr;
    auto* c = static_cast<CharacterRecord*>(movie->dictionary[id & (MOVIE_DICTIONARY_BUCKETS - 1)]);
    for (; c != nullptr; c = c->next) {
        if (c->id != id) continue;
        if (c->type == CHARACTER_IMPORT_PROXY) return reinterpret_cast<ImportProxy*>(c)->target;
        return c;
    }
    return nullptr;
}

// Each bucket head is cleared before its records are destroyed, so no bucket points at freed
// records while the chain is walked.
void dict_clear(MovieStream* movie) {
    for (uint32_t b = 0; b < MOVIE_DICTIONARY_BUCKETS; ++b) {
        auto* c = static_cast<CharacterRecord*>(movie->dictionary[b]);
        movie->dictionary[b] = nullptr;
        while (c != nullptr) {
            CharacterRecord* next = c->next;
            character_destroy(c);
            c = next;
        }
    }
}

uint32_t export_name_bucket(const char* name) { return export_bucket_of_hash(name_hash(name)); }

// The table is created on the player's heap at the first export, and each name is stored as its
// own copy.
void export_add(MovieStream* movie, uint16_t id, const char* name, lqCore* player) {
    if (movie == nullptr || name == nullptr) return;
    EngineHeap* heap = player_heap(player);
    ExportTable* table = export_table_of(movie);
    if (table == nullptr) {
        table = static_cast<ExportTable*>(heap_alloc_zeroed(heap, sizeof(ExportTable)));
        if (table == nullptr) return;
        movie->export_table = table;
    }
    const uint32_t b = export_name_bucket(name);
    // The newest entry of a name is the one a later export replaces.
    for (uint32_t i = table->counts[b]; i > 0; --i) {
        if (names_equal_caseless(table->names[b][i - 1], name)) {
            table->ids[b][i - 1] = id;
            return;
        }
    }
    // The count goes up only after both arrays have grown and the name has been copied; any
    // failure before that leaves the name unexported.
    const uint32_t count = table->counts[b];
    if (count == UINT16_MAX) return;
    auto* ids = static_cast<uint16_t*>(heap_realloc(heap, table->ids[b], (count + 1) * sizeof(uint16_t)));
    if (ids == nullptr) return;
    table->ids[b] = ids;
    auto* names = static_cast<char**>(heap_realloc(heap, table->names[b], (count + 1) * sizeof(char*)));
    if (names == nullptr) return;
    table->names[b] = names;
    char* copy = cstr_dup(name, heap);
    if (copy == nullptr) return;
    ids[count] = id;
    names[count] = copy;
    table->counts[b] = static_cast<uint16_t>(count + 1);
}

bool export_lookup(const MovieStream* movie, const char* name, uint16_t* id) {
    if (movie == nullptr || export_table_of(movie) == nullptr || name == nullptr) return false;
    return export_lookup_in(movie, name, export_name_bucket(name), id);
}

CharacterRecord* movie_find_export(MovieStream* movie, const char* name) {
    if (movie == nullptr || name == nullptr) return nullptr;
    return find_export_at(movie, name, export_name_bucket(name), 0);
}

// The caller supplies the hash, which must equal name_hash of the same name, or the lookup
// searches the wrong bucket.
CharacterRecord* movie_find_export_hashed(MovieStream* movie, const char* name, uint32_t hash) {
    if (movie == nullptr || name == nullptr) return nullptr;
    return find_export_at(movie, name, export_bucket_of_hash(hash), 0);
}

// Each bucket's name copies are freed before its arrays; the table pointer is cleared so that a
// second call does nothing.
void export_table_free(MovieStream* movie) {
    ExportTable* table = export_table_of(movie);
    if (table == nullptr) return;
    for (uint32_t b = 0; b < EXPORT_BUCKETS; ++b) {
        heap_free_block(table->ids[b]);
        for (uint32_t i = table->counts[b]; i > 0; --i) heap_free_block(table->names[b][i - 1]);
        heap_free_block(table->names[b]);
    }
    heap_free_block(table);
    movie->export_table = nullptr;
}

// The URL comes first; variant 2 then skips two bytes. The entry list is taken to run to the end
// of the reader. A child movie already loaded from the URL is preferred over asking the host to
// load one.
void import_assets(MovieStream* movie, lqCore* player, uint32_t variant) {
    BitReader* r = &movie->cursor;
    size_t url_length = 0;
    const char* url = bytes_read_cstring(r, &url_length);
    if (url == nullptr) return;
    if (variant == 2) bytes_skip(r, 2);
    if (bit_reader_past_end(r)) return;
    ImportList list{r->cursor, static_cast<uint32_t>(bit_reader_remaining(r))};
    if (import_bind_loaded_source(movie, url, &list, player)) return;
    const PlayerContentHooks* hooks = player->content_hooks;
    if (hooks != nullptr && hooks->import_load != nullptr) hooks->import_load(movie, url, &list, player);
}

// URLs are matched exactly, with case, and the first matching child wins.
bool import_bind_loaded_source(MovieStream* movie, const char* url, const ImportList* list, lqCore* player) {
    if (movie == nullptr || url == nullptr) return false;
    for (MovieStream* child = movie->child_movies; child != nullptr; child = child->next) {
        if (child->url != nullptr && std::strcmp(child->url, url) == 0) {
            bind_imports(movie, child, list, player);
            return true;
        }
    }
    return false;
}

bool import_source_loaded(MovieStream* importing, const ImportList* list, const uint8_t* data, int32_t length,
                          const char* url, ScriptObject* target, lqCore* player) {
    const auto give_back = [&] { player_host_free(player, const_cast<uint8_t*>(data)); };
    // On these early refusals the source data goes back to the host, and nothing is parsed.
    if (importing == nullptr || importing->stage == nullptr || player_is_aborted(player) ||
        player->import_nesting >= IMPORT_MAX_NESTING) {
        give_back();
        return false;
    }
    // A broken source must not stop the importing movie: its abort is not reported and is undone
    // below. Nested imports keep the suppression of the outer one.
    const uint8_t was_suppressed = player->runtime.abort_notify_suppressed;
    player_set_abort_notify_suppressed(player, true);
    // The source is created at the asset level; the stream's functions and its root script are set
    // before parsing starts.
    MovieStream* source = stream_alloc(sizeof(MovieStream), importing->stage, LEVEL_ASSET, data, length, 1);
    if (source == nullptr) {
        give_back();
        player_clear_abort(player);
        player_set_abort_notify_suppressed(player, was_suppressed != 0);
        return false;
    }
    source->kind = STREAM_KIND_MOVIE;
    source->load_kind = MOVIE_LOAD_IMPORT;
    source->data_complete = movie_parse_header;
    source->tag_loop = movie_tag_loop;
    source->teardown = movie_destroy;
    source->root_script = target;
    if (url != nullptr) movie_set_url(source, url, player);

    // The nesting count is what the IMPORT_MAX_NESTING check above tests, which bounds imports
    // made while the source itself is being parsed.
    player->import_nesting += 1;
    // Parses the whole source now, so its exports are in place before binding.
    source->data_complete(source, 0);
    player->import_nesting -= 1;
    bool kept = false;
    // The source is kept as a child only if neither parsing nor binding aborted the player.
    if (!player_is_aborted(player)) {
        bind_imports(importing, source, list, player);
        if (!player_is_aborted(player)) {
            source->next = importing->child_movies;
            importing->child_movies = source;
            kept = true;
        }
    }
    // Otherwise the abort is cleared, so the importing movie goes on, and the source stream is
    // freed.
    if (!kept) {
        player_clear_abort(player);
        stream_free(source);
    }
    // The caller's suppression is restored on every path that got this far.
    player_set_abort_notify_suppressed(player, was_suppressed != 0);
    return kept;
}

// Every entry is exported by the importing movie under its local id, even when the source lacks
// the name and no proxy was added.
void bind_imports(MovieStream* importing, MovieStream* source, const ImportList* list, lqCore* player) {
    if (importing == nullptr || source == nullptr || list == nullptr) return;
    ImportListReader entries(list);
    uint16_t id = 0;
    const char* name = nullptr;
    while (entries.next(&id, &name)) {
        uint16_t exported = 0;
        if (export_lookup(source, name, &exported)) {
            if (CharacterRecord* target = dict_lookup(source, exported)) add_import_proxy(importing, id, target);
        }
        // The imported name is exported by the importing movie too.
        export_add(importing, id, name, player);
    }
}

// The hooks run first, while the dictionary and the children are still intact.
void movie_destroy(MovieStream* movie) {
    if (movie == nullptr) return;
    const lqCore* player = movie->stage != nullptr ? movie->stage->player : nullptr;
    const PlayerContentHooks* hooks = player != nullptr ? player->content_hooks : nullptr;
    if (movie->root_instance != nullptr) {
        if (hooks != nullptr && hooks->root_instance_remove != nullptr) hooks->root_instance_remove(movie);
        movie->root_instance = nullptr;
        movie->root_script = nullptr;
    }
    if (hooks != nullptr && hooks->finish_display_frees != nullptr) hooks->finish_display_frees(movie->stage);
    export_table_free(movie);
    // Import proxies in this dictionary point into the child movies' dictionaries: the records go
    // before the children do.
    dict_clear(movie);
    // The children are freed only after dict_clear has removed the proxies that point into them.
    while (movie->child_movies != nullptr) {
        MovieStream* child = movie->child_movies;
        movie->child_movies = child->next;
        stream_free(child);
    }
    // The empty sprite and the empty edit text are kept outside the dictionary, so dict_clear
    // never frees them and they are destroyed here.
    if (movie->empty_sprite != nullptr) {
        character_destroy(reinterpret_cast<CharacterRecord*>(movie->empty_sprite));
        movie->empty_sprite = nullptr;
    }
    if (movie->empty_text != nullptr) {
        character_destroy(static_cast<CharacterRecord*>(movie->empty_text));
        movie->empty_text = nullptr;
    }
    heap_free_block(movie->generated_shapes);
    movie->generated_shapes = nullptr;
    movie->generated_shapes_length = 0;
    heap_free_block(movie->url);
    movie->url = nullptr;
}
