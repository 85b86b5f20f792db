// One loaded content file (or data or sound stream) of a stage: its buffer, level, parse cursor,
// header fields and the callbacks its creator sets; plus the common allocation and release of
// stream records and the URL a movie was loaded from.
//
// Ownership: the stage owns its streams (the list through `next`); a stream owns its data when
// `owns_data` is 1 (host memory, given back through the host), its URL, its generated shape data
// and its bound-sounds array. Characters keep pointers into `data`, which therefore lives exactly
// as long as the stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/bit_reader.h"
#include "runtime/geometry.h"
#include "runtime/script_function.h"

struct DisplayObject;
struct EngineHeap;
struct MovieStream;
struct ScriptObject;
struct SpriteDefinition;
struct StageContext;
struct lqCore;

enum MovieStreamKind : uint8_t {
    STREAM_KIND_MOVIE = 0,
    STREAM_KIND_SOUND = 2,
};

// Level numbers: 0 the main movie, 1-254 levels of script, 255 unloaded (freed at the next step
// or render), 256 and up automatic numbers of streams that are not displayed, and asset movies and
// ImportAssets sources, which are never displayed.
constexpr int32_t LEVEL_MAIN = 0;
constexpr int32_t LEVEL_UNLOADED = 255;
constexpr int32_t LEVEL_FIRST_AUTOMATIC = 256;
constexpr int32_t LEVEL_ASSET = 0x7FFFFFFF;

enum MovieLoadKind : uint8_t {
    MOVIE_LOAD_MAIN = 0,    // main movie, or a movie loaded into a level or a clip
    MOVIE_LOAD_IMPORT = 1,  // ImportAssets source
    MOVIE_LOAD_ASSET = 2,   // asset movie (PXExt.addAsset)
};

// Indexes of MovieStream::header_bytes (the KPX header extension's kept bytes).
enum KpxHeaderByte : uint32_t {
    KPX_HEADER_A = 0,
    KPX_HEADER_B = 1,
    KPX_SELECTABLE_UI = 2,
    KPX_HEADER_C = 3,
};

constexpr uint32_t MOVIE_DICTIONARY_BUCKETS = 64;

using StreamTeardown = void (*)(MovieStream* stream);
using StreamDataComplete = void (*)(MovieStream* stream, int32_t apply_to_stage);
using StreamTagLoop = void (*)(MovieStream* stream, lqCore* player);
using StreamHook = void (*)(MovieStream* stream);

struct MovieStream {
    // Stream header shared by every stream kind.
    uint8_t kind;    // MovieStreamKind
    int8_t version;  // content version, compared signed (0xFF is below every version)
    uint8_t owns_data;
    const uint8_t* data;  // a whole file read before the stream is made: no stream keeps a file open
    int32_t length;
    uint8_t has_metadata;  // FileAttributes bit 4
    uint8_t is_as3;        // FileAttributes bit 3
    uint8_t use_network;   // FileAttributes bit 0
    int32_t level;
    StageContext* stage;
    MovieStream* next;         // next stream of the stage, or next child movie of a parent
    uint32_t next_frame_time;  // host milliseconds
    EngineHeap* heap;
    ScriptObject** bound_sounds;  // heap array of Sound objects bound to this stream
    uint16_t bound_sound_count;
    uint16_t bound_sound_capacity;
    StreamTeardown teardown;
    StreamDataComplete data_complete;
    // The data as a block script functions borrow their code from; open while `data` is set.
    CodeRegion code_region;
    // Movie stream fields.
    StreamHook poll_hook;        // per-step poll; movies leave it null
    StreamHook loader_hooks[5];  // loader callbacks; movies leave them null
    char* url;                   // engine-heap C string, or null
    uint8_t* generated_shapes;   // engine heap; shape records built for an image movie
    uint32_t generated_shapes_length;
    BitReader cursor;  // parse position: the content's tags, or a sprite body
    const uint8_t* tag_end;
    const uint8_t* jpeg_tables;
    uint32_t jpeg_tables_length;
    BoundsRect stage_rect;    // twips
    uint32_t frame_interval;  // milliseconds per frame
    uint16_t frame_rate;      // 8.8 fixed point as read
    uint8_t header_bytes[4];  // KpxHeaderByte
    uint8_t own_format;       // 1 KPX and KPZ, 0 SWF
    uint8_t load_kind;        // MovieLoadKind
    // Export table and dictionary buckets: owned by the dictionary; zeroed heads at creation.
    void* export_table;
    void* dictionary[MOVIE_DICTIONARY_BUCKETS];
    uint8_t background[4];  // red, green, blue; the fourth byte is never written by a tag
    SpriteDefinition* root_sprite;
    DisplayObject* root_instance;    // null when the level is 255 or more
    ScriptObject* root_script;       // borrowed from the root instance (or the request's object)
    MovieStream* child_movies;       // ImportAssets sources and asset movies of this movie
    SpriteDefinition* empty_sprite;  // id 0xFFFF, createEmptyMovieClip
    void* empty_text;                // edit-text character id 0xFFFF, createTextField
    StreamTagLoop tag_loop;
    // Where parsing of this stream failed: the tag code (0xFFFF for the header) and the offset
    // from the start of the data. Set with the abort; has_error 0 while nothing failed.
    uint8_t has_error;
    uint16_t error_tag;
    uint32_t error_offset;
};

// A zero-filled stream record of `size` bytes (at least the stream header) from the player's heap,
// over `data`: level 255 asks the stage for its next automatic level. Null when memory ran out;
// the data then stays the caller's.
MovieStream* stream_alloc(size_t size, StageContext* stage, int32_t level, const uint8_t* data, int32_t length,
                          uint8_t owns_data);

// Detaches one Sound object from a stream that is being freed (the Sound class installs it; the
// object stops its sound and forgets the stream's character). Null uninstalls;
// once the wiring has sealed the tables, nothing changes them.
using StreamSoundDetach = void (*)(ScriptObject* sound, MovieStream* stream);
void stream_set_sound_detach(StreamSoundDetach detach);

// Puts `data` (the stream's from now on) in place of the stream's data, which is freed when the
// stream owned it; functions borrowing code from the old data get their own copies first.
void stream_replace_data(MovieStream* stream, const uint8_t* data, int32_t length, lqCore* player);

// Frees a stream and what it owns: the bound-sounds array, the teardown callback, private copies
// of script functions whose code lies in the stream's data (so they outlive the buffer), the data
// when owned, the URL, the generated shape data and the record. Null is ignored.
void stream_free(MovieStream* stream);

// Stores the URL a movie was loaded from (native code page), converted to UTF-8 for content of
// version 6 and later, with every backslash made a slash. Returns the stored string, or null
// (stream shorter than 8 bytes: left unchanged; out of memory or no conversion: no URL).
const char* movie_set_url(MovieStream* stream, const char* url, lqCore* player);
