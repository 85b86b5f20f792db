// The record of a timeline: the root timeline of a movie or the body of a DefineSprite, with one
// frame entry per frame holding that frame's labels and commands; the frame-command records the
// control tags build; creation, release, labels, frame lookup and the lazy read of a sprite body.
//
// Ownership: a sprite owns its frame array, every label and command in it, the place commands'
// names and clip-action records, and one reference on its clip class. Action blocks and import
// data are pointers into the content buffer of the owning stream, which outlives the sprite.
#pragma once

#include <cstdint>

#include "player/dictionary.h"
#include "player/record_reader.h"
#include "runtime/geometry.h"

struct ScriptObject;
struct ScriptString;
struct EngineHeap;
struct MovieStream;
struct lqCore;

// Every frame command starts with its kind and the link to the next command of the frame.
struct FrameCommand {
    uint32_t kind;  // FrameCommandKind
    FrameCommand* next;
};

enum FrameCommandKind : uint32_t {
    FRAME_COMMAND_PLACE = 0,         // PlaceObject
    FRAME_COMMAND_PLACE2 = 1,        // PlaceObject2, also the image movie's placement
    FRAME_COMMAND_PLACE3 = 2,        // PlaceObject3
    FRAME_COMMAND_REMOVE = 3,        // RemoveObject
    FRAME_COMMAND_REMOVE2 = 4,       // RemoveObject2
    FRAME_COMMAND_ACTION = 5,        // DoAction
    FRAME_COMMAND_START_SOUND = 7,   // StartSound
    FRAME_COMMAND_VIBRATE = 8,       // own tag 562
    FRAME_COMMAND_VIBRATE_STOP = 9,  // own tag 563
};

// Place flags: the PlaceObject2 flag byte, the second PlaceObject3 flag byte shifted up by 8,
// and one bit only the engine sets.
constexpr uint32_t PLACE_MOVE = 0x01;
constexpr uint32_t PLACE_HAS_CHARACTER = 0x02;
constexpr uint32_t PLACE_HAS_MATRIX = 0x04;
constexpr uint32_t PLACE_HAS_CXFORM = 0x08;
constexpr uint32_t PLACE_HAS_RATIO = 0x10;
constexpr uint32_t PLACE_HAS_NAME = 0x20;
constexpr uint32_t PLACE_HAS_CLIP_DEPTH = 0x40;
constexpr uint32_t PLACE_HAS_CLIP_ACTIONS = 0x80;
constexpr uint32_t PLACE_HAS_FILTERS = 0x100;
constexpr uint32_t PLACE_HAS_BLEND_MODE = 0x200;
constexpr uint32_t PLACE_CACHE_AS_BITMAP = 0x400;
constexpr uint32_t PLACE_HAS_CLASS_NAME = 0x800;
constexpr uint32_t PLACE_HAS_IMAGE = 0x1000;
constexpr uint32_t PLACE_HAS_VISIBLE = 0x2000;
constexpr uint32_t PLACE_HAS_BACKGROUND = 0x4000;
// Asks the display list to construct the clip right after placing it (image movies).
constexpr uint32_t PLACE_CONSTRUCT_NOW = 0x10000;

// Clip-event bit of the key-press handler: its record carries a key code.
constexpr uint32_t CLIP_ACTION_KEY_PRESS = 0x20000;

// One onClipEvent handler of a placed clip (engine heap).
struct ClipActionRecord {
    uint32_t events;         // published clip-event bits
    uint8_t key_code;        // key-press handlers only
    const uint8_t* actions;  // in the content buffer
    uint32_t length;
    ClipActionRecord* next;
};

// Kinds 0, 1 and 2. The same record is the argument of the display list's place operation.
// PlaceObject3's two trailing fields are kept for every kind (0 for the others).
struct PlaceCommand {
    FrameCommand header;
    uint32_t flags;              // PLACE_*
    CharacterRecord* character;  // import proxies followed; null when undefined (borrowed)
    uint32_t depth;
    AffineMatrix matrix;  // identity when absent
    CxForm cxform;        // neutral when absent
    uint16_t ratio;
    uint32_t clip_depth;
    ScriptString* name;              // one reference, or null
    ClipActionRecord* clip_actions;  // owned list
    uint8_t blend_mode;
    uint8_t cache_as_bitmap;
};

// Kinds 3 and 4.
struct RemoveCommand {
    FrameCommand header;
    uint32_t depth;
};

// Kind 5.
struct ActionCommand {
    FrameCommand header;
    const uint8_t* actions;  // in the content buffer
    uint32_t length;
};

// Kind 7: the sound and its SOUNDINFO fields.
struct StartSoundCommand {
    FrameCommand header;
    struct SoundCharacter* sound;  // borrowed from the dictionary
    uint8_t sync_flags;            // SOUND_SYNC_*
    uint8_t loop_high;             // the play record's first parameter
    uint16_t loop_count;
};

// Kind 8.
struct VibrateCommand {
    FrameCommand header;
    uint32_t level;
    uint32_t duration;  // VIBRATE_UNTIL_STOPPED from content
};
constexpr uint32_t VIBRATE_UNTIL_STOPPED = 0xFFFFFFFF;

struct FrameLabel {
    char* name;  // engine-heap copy
    FrameLabel* next;
};

struct SpriteFrame {
    FrameLabel* labels;
    FrameCommand* first;
    FrameCommand* last;
};

struct SpriteDefinition {
    CharacterRecord header;  // CHARACTER_SPRITE; id 0 for a root timeline, 0xFFFF for the empty sprite
    SpriteFrame* frames;     // frame_count + 1 entries
    uint16_t frame_count;    // as declared
    uint16_t frames_loaded;  // ShowFrame tags read so far: the frame new commands and labels go to
    uint8_t init_done;       // a DoInitAction of this sprite ran or was queued
    uint8_t has_grid;        // DefineScalingGrid gave a nine-slice grid
    BoundsRect grid;         // twips
    const uint8_t* body;     // unread DefineSprite body; null once read (and for a root timeline)
    uint32_t body_length;
    uint32_t body_bytes;       // the body's length, kept once the body is read (getBytesLoaded reports it)
    ScriptObject* clip_class;  // one reference: the constructor of the sprite's clips
};

// The answer of frame_find when no frame matches.
constexpr uint16_t FRAME_NOT_FOUND = 0xFFFF;

// A new sprite (engine heap, not yet in any dictionary) with a zeroed frame array of
// frame_count + 1 entries and the MovieClip constructor as its class (one reference; none while
// the stage has no MovieClip class). Null when memory ran out.
SpriteDefinition* sprite_definition_create(uint16_t id, uint16_t frame_count, MovieStream* stream, lqCore* player);

// The root timeline of a movie (id 0) entered in its dictionary: the content hook that the header
// parser calls. Null when memory ran out.
SpriteDefinition* sprite_root_create(MovieStream* stream, uint16_t frame_count, lqCore* player);

// The empty sprite of the stream (id 0xFFFF, one frame, all loaded), made on first use and kept in
// the stream's empty-sprite field (freed with the stream, not in the dictionary). Borrowed; null
// when memory ran out.
SpriteDefinition* movie_empty_sprite_definition(MovieStream* stream);

// The dictionary's destroy entry for sprites: frees the frame array and releases the class.
void sprite_destroy(CharacterRecord* character);

// Frees the labels and commands of the frame_count + 1 entries and the array. Null is ignored.
void frame_array_free(SpriteFrame* frames, uint16_t frame_count);
// Frees the labels and commands of the frame_count + 1 entries, leaving each entry empty.
void frame_array_clear(SpriteFrame* frames, uint16_t frame_count);

// Frees one command and what it owns (a place command's name and clip actions).
void frame_command_free(FrameCommand* command);

// Appends the command (ownership passes in every case) to the frame with index frames_loaded.
// Content may show more frames than it declares: a command for a frame beyond the array is
// freed, not written, and false is returned.
bool frame_command_append(SpriteDefinition* sprite, FrameCommand* command);

// Pushes a heap copy of the text at the head of the label list of the frame with index
// frames_loaded. False when memory ran out or the frame lies beyond the array (nothing added).
bool frame_label_add(SpriteDefinition* sprite, const char* text, EngineHeap* heap);

// The 0-based frame a goto text names, or FRAME_NOT_FOUND. Unless `labels_only`, a whole decimal
// integer is a frame number first; then labels (ASCII letter case ignored); then, unless
// `labels_only`, a leading frame number followed by other text.
uint16_t frame_find(const SpriteDefinition* sprite, const char* text, int labels_only);

// Reads the DefineSprite body into the sprite's frames once, on its first instantiation; later
// calls (and root timelines, which have no body) do nothing. Parse failures abort the player. A
// read that a stop of the player cut short (the CPU-time net) keeps no frame and leaves the body
// to the next instance.
void sprite_read_body(SpriteDefinition* sprite, lqCore* player);
