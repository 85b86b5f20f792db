// The characters of a movie and the names it shares: the common character header, the per-type
// destroy and bounds tables, the dictionary of a MovieStream (64 buckets by id), the export table
// of linkage names, the ImportAssets path that makes another movie's exported characters visible
// through import proxies, and the teardown of a movie.
//
// Ownership: a dictionary owns its records (engine heap): each is freed with its stream, after the
// destroy entry of its type freed what the record itself owns. Export names are engine-heap
// copies owned by the table. Import sources are child movies of the movie that imported them and
// are freed with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/geometry.h"

struct DisplayObject;
struct MovieStream;
struct ScriptObject;
struct lqCore;

enum CharacterType : uint16_t {
    CHARACTER_BITMAP = 0,
    CHARACTER_BUTTON = 1,
    CHARACTER_EDIT_TEXT = 2,
    CHARACTER_MORPH_SHAPE = 3,
    CHARACTER_SHAPE = 4,  // also every font glyph
    CHARACTER_SOUND = 5,
    CHARACTER_SPRITE = 7,
    CHARACTER_FONT = 8,
    CHARACTER_STATIC_TEXT = 9,
    CHARACTER_IMPORT_PROXY = 10,
};
constexpr uint32_t CHARACTER_TYPE_COUNT = 13;

// Id of the empty sprite and the empty text that script creates clips and text fields from.
constexpr uint16_t CHARACTER_ID_EMPTY = 0xFFFF;
// Id of a movie's root timeline.
constexpr uint16_t CHARACTER_ID_ROOT = 0;

// Header at the start of every character record.
struct CharacterRecord {
    uint16_t type;  // CharacterType
    uint16_t id;
    MovieStream* owner;     // the movie that defined it (for a proxy: the importing movie)
    CharacterRecord* next;  // next record of the same bucket
};

// A character of another movie seen under an id of the importing movie.
struct ImportProxy {
    CharacterRecord header;   // CHARACTER_IMPORT_PROXY
    CharacterRecord* target;  // borrowed from the source movie's dictionary; may be null
};

// Frees what a record of the type owns (not the record itself).
using CharacterDestroy = void (*)(CharacterRecord* character);
// Writes the character's bounds in twips; `instance` is the displayed instance, or null.
using CharacterBounds = void (*)(const CharacterRecord* character, BoundsRect* out, DisplayObject* instance);

// Indexed by type; null entries own nothing / have no bounds of their own.
extern const CharacterDestroy kCharacterDestroyTable[CHARACTER_TYPE_COUNT];
extern const CharacterBounds kCharacterBoundsTable[CHARACTER_TYPE_COUNT];

// The bounds entry of the character's type; false (out untouched) when the type has none.
bool character_bounds(const CharacterRecord* character, BoundsRect* out, DisplayObject* instance);

// Destroys a record through the destroy entry of its type and frees it.
void character_destroy(CharacterRecord* character);

// Inserts a record at the head of its bucket, so it hides an earlier record with the same id.
void dict_add(MovieStream* movie, CharacterRecord* character);
// The first record with the id; an import proxy yields its target (possibly null). Borrowed.
CharacterRecord* dict_lookup(const MovieStream* movie, uint16_t id);
// Destroys and frees every record of the dictionary and empties it.
void dict_clear(MovieStream* movie);

// Linkage names: 16 buckets of (id, name) pairs, three parallel arrays.
constexpr uint32_t EXPORT_BUCKETS = 16;
struct ExportTable {
    uint16_t counts[EXPORT_BUCKETS];
    uint16_t* ids[EXPORT_BUCKETS];
    char** names[EXPORT_BUCKETS];
};

// Bucket of a linkage name: its member-name hash (name_hash: a one-at-a-time hash over the
// upper-cased bytes), so names that differ only in ASCII letter case share their bucket.
uint32_t export_name_bucket(const char* name);
// The bucket of a name whose name_hash is `hash`.
inline uint32_t export_bucket_of_hash(uint32_t hash) { return hash & (EXPORT_BUCKETS - 1); }

// Adds the name with the id, or gives an existing entry of the same name (ASCII letter case
// ignored) the new id. Out of memory leaves the table without the entry.
void export_add(MovieStream* movie, uint16_t id, const char* name, lqCore* player);
// The id exported under the name by this movie's own table; false when none.
bool export_lookup(const MovieStream* movie, const char* name, uint16_t* id);
// The character exported under the name by the movie, else by its displayed child movies (first
// to last, each with its own children); null when none. A name the movie itself exports ends the
// search with its character, even when that is missing. Borrowed.
CharacterRecord* movie_find_export(MovieStream* movie, const char* name);
// movie_find_export of a name already hashed (`hash`: its name_hash), so that a search over many
// movies hashes a long name once.
CharacterRecord* movie_find_export_hashed(MovieStream* movie, const char* name, uint32_t hash);
// Frees the export table.
void export_table_free(MovieStream* movie);

// The import list of an ImportAssets tag, in place in the importing movie's content buffer: u16
// count, then count entries of u16 id and a zero-terminated name.
struct ImportList {
    const uint8_t* data;
    uint32_t length;
};

// Import sources may import in turn; deeper chains (a movie importing itself) are refused.
constexpr uint8_t IMPORT_MAX_NESTING = 8;

// ImportAssets (variant 1) and ImportAssets2 (variant 2) tag handler; the stream's cursor is at
// the tag's data and its end at the tag end.
void import_assets(MovieStream* movie, lqCore* player, uint32_t variant);
// When a child movie of `movie` was loaded from `url` (compared byte for byte), binds the list
// from it and answers true: an import source is loaded once per movie.
bool import_bind_loaded_source(MovieStream* movie, const char* url, const ImportList* list, lqCore* player);
// Completion of a successful import load: makes a hidden child movie of `importing` over the
// data (host memory, handed over in every case), parses it, binds the list and keeps it. A source
// that fails to parse is dropped silently and the player keeps running; true when it was kept.
// `target` is the script object the request named (borrowed by the source's root script field).
bool import_source_loaded(MovieStream* importing, const ImportList* list, const uint8_t* data, int32_t length,
                          const char* url, ScriptObject* target, lqCore* player);
// For each entry of the list: an import proxy in `importing` for the character `source` exports
// under the name (when there is one), and the name exported by `importing` too.
void bind_imports(MovieStream* importing, MovieStream* source, const ImportList* list, lqCore* player);

// The teardown callback of a content movie: root instance, export table, dictionary, child
// movies, the empty sprite and text, generated shape data and URL. The content buffer is freed by
// stream_free, not here.
void movie_destroy(MovieStream* movie);
