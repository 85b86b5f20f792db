// The tag loop: reads the tags of one timeline (a movie's root timeline, or a DefineSprite body
// when its first instance is made) and hands each to its handler through one dispatch table of
// every tag code, the engine's own codes (512 and up) included. The small handlers live here:
// ShowFrame, JPEGTables, SetBackgroundColor, ExportAssets, DefineScalingGrid, FileAttributes and
// the required-engine-version tag. Codes outside the table are put to the host, which decides
// whether they are skipped or refused.
#pragma once

#include <cstdint>

struct MovieStream;
struct PlayerContentHooks;
struct SpriteDefinition;
struct lqCore;

// A tag the host refused to skip.
constexpr int32_t CONTENT_ERROR_TAG_REFUSED = -10;
// Error place of a timeline that ended before its End tag: no tag header could be read.
constexpr uint16_t TAG_CODE_NONE = 0xFFFE;

constexpr uint32_t TAG_CODE_COUNT = 1024;
constexpr uint32_t TAG_SHORT_LENGTH_LIMIT = 63;  // a short length of 63 announces a u32 length

enum TagCode : uint16_t {
    TAG_END = 0,
    TAG_SHOW_FRAME = 1,
    TAG_DEFINE_SHAPE = 2,
    TAG_PLACE_OBJECT = 4,
    TAG_REMOVE_OBJECT = 5,
    TAG_DEFINE_BITS = 6,
    TAG_DEFINE_BUTTON = 7,
    TAG_JPEG_TABLES = 8,
    TAG_SET_BACKGROUND_COLOR = 9,
    TAG_DEFINE_FONT = 10,
    TAG_DEFINE_TEXT = 11,
    TAG_DO_ACTION = 12,
    TAG_DEFINE_FONT_INFO = 13,
    TAG_DEFINE_SOUND = 14,
    TAG_START_SOUND = 15,
    TAG_DEFINE_BUTTON_SOUND = 17,
    TAG_DEFINE_BITS_LOSSLESS = 20,
    TAG_DEFINE_BITS_JPEG2 = 21,
    TAG_DEFINE_SHAPE2 = 22,
    TAG_DEFINE_BUTTON_CXFORM = 23,
    TAG_PLACE_OBJECT2 = 26,
    TAG_REMOVE_OBJECT2 = 28,
    TAG_DEFINE_SHAPE3 = 32,
    TAG_DEFINE_TEXT2 = 33,
    TAG_DEFINE_BUTTON2 = 34,
    TAG_DEFINE_BITS_JPEG3 = 35,
    TAG_DEFINE_BITS_LOSSLESS2 = 36,
    TAG_DEFINE_EDIT_TEXT = 37,
    TAG_DEFINE_SPRITE = 39,
    TAG_FRAME_LABEL = 43,
    TAG_DEFINE_MORPH_SHAPE = 46,
    TAG_DEFINE_FONT2 = 48,
    TAG_EXPORT_ASSETS = 56,
    TAG_IMPORT_ASSETS = 57,
    TAG_DO_INIT_ACTION = 59,
    TAG_DEFINE_FONT_INFO2 = 62,
    TAG_FILE_ATTRIBUTES = 69,
    TAG_PLACE_OBJECT3 = 70,
    TAG_IMPORT_ASSETS2 = 71,
    TAG_DEFINE_FONT3 = 75,
    TAG_DEFINE_SCALING_GRID = 78,
    TAG_DEFINE_SHAPE4 = 83,
    TAG_DEFINE_MORPH_SHAPE2 = 84,
    // The engine's own tags.
    TAG_OWN_BITMAP = 513,
    TAG_OWN_SOUND = 514,
    TAG_OWN_SOUND_AFTER_CONTENT = 515,
    TAG_OWN_SHAPE = 521,
    TAG_OWN_SHAPE2 = 522,
    TAG_OWN_SHAPE3 = 523,
    TAG_OWN_FONT = 524,
    TAG_OWN_FONT2 = 525,
    TAG_OWN_VIBRATION_START = 562,
    TAG_OWN_VIBRATION_STOP = 563,
    TAG_OWN_BITMAP_16 = 570,
    TAG_OWN_BITMAP_18 = 571,
    TAG_OWN_BITMAP_AFTER_CONTENT_16 = 573,
    TAG_OWN_BITMAP_50 = 575,
    TAG_OWN_BITMAP_AFTER_CONTENT_50 = 576,
    TAG_OWN_REQUIRED_VERSION = 800,
    TAG_OWN_END_OF_DATA = 1023,
};

// A tag handler: the stream's cursor is at the tag's data and ends at the tag end (also in
// `tag_end`); `sprite` is the timeline being read (null when the movie has none); `variant` is
// the table entry's value (the shape kind, bitmap format, import variant, ... of the code).
// Errors abort the player; the loop notices it after the handler.
using TagHandler = void (*)(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);

enum class TagAction : uint8_t {
    AskHost,    // no entry: the host's answer to notification 6 skips or refuses the tag
    Skip,       // known tag without effect here
    Handle,     // the entry's handler; a handler not built in yet skips the tag
    End,        // ends the timeline
    EndOfData,  // the engine's end-of-data mark: bad data
};

struct TagDispatchEntry {
    TagAction action;
    uint32_t variant;
    TagHandler handler;
};

// The table entry of a code (codes above 1023 cannot be written in a tag header).
const TagDispatchEntry& tag_dispatch_entry(uint16_t code);

// Reads the tags from the stream's cursor up to the cursor's end, which the caller set (the header
// parser for the root timeline, the sprite code for a DefineSprite body). Stops at End, or when
// the player is aborted. Failures abort the player and record the tag code and offset in the
// stream's error place. Each tag is a step toward the CPU-time net (content.tags): a stop there
// leaves the cursor on the first tag not read, and the frames read so far as they are.
void movie_parse_tags(MovieStream* stream, SpriteDefinition* sprite, lqCore* player);

// The tag-loop callback of a content movie: its root timeline.
void movie_tag_loop(MovieStream* stream, lqCore* player);

// Sets the content hooks that the tag loop and the dictionary provide: tag loop, teardown, export
// search.
void tag_loop_fill_content_hooks(PlayerContentHooks* hooks);
