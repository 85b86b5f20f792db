// The definition tags: shapes, morph shapes, bitmaps, fonts and font information, static texts,
// edit texts and sounds, and the engine's own variants of them. Each handler parses only what is
// needed to find the character's data later and records it in the movie's dictionary; shapes,
// morph shapes and glyphs are decoded when drawn, bitmaps on first use, sounds by the sound code.
//
// Ownership: every record is a zeroed engine-heap block owned by its stream's dictionary (the
// empty edit text by the stream's empty-text field). Pointers to tag data (records, tables, names
// of edit texts, sound data, bitmap data) point into the content buffer, which lives exactly as
// long as the stream; records never own or free them. A font owns its name string and its glyph
// array; a static text owns its text records and their glyph entries.
#pragma once

#include <cstdint>

#include "player/dictionary.h"
#include "player/shape_decoder.h"
#include "player/tag_loop.h"
#include "runtime/geometry.h"

struct BitReader;
struct MovieStream;
struct ScriptString;
struct SpriteDefinition;
struct lqCore;

// Shape character (CHARACTER_SHAPE); also the form of every font glyph (id 0, records only).
struct ShapeCharacter {
    CharacterRecord header;
    BoundsRect edge_bounds;  // DefineShape4 only
    uint8_t shape_flags;     // DefineShape4's flag byte as read
    uint8_t line_style2;     // DefineShape4: LINESTYLE2 records and gradient header bits
    uint8_t alpha_colours;   // DefineShape3 and DefineShape4: RGBA colours
    BoundsRect bounds;
    const uint8_t* records;  // style arrays and shape records, up to the tag end
    uint32_t records_length;
};

// Morph-shape character (CHARACTER_MORPH_SHAPE).
struct MorphShapeCharacter {
    CharacterRecord header;
    BoundsRect start_bounds;
    BoundsRect end_bounds;
    BoundsRect start_edge_bounds;  // DefineMorphShape2
    BoundsRect end_edge_bounds;    // DefineMorphShape2
    uint8_t flags;                 // DefineMorphShape2's flag byte
    uint8_t morph2;
    const uint8_t* records;  // from the u32 end-edges offset on
    uint32_t records_length;
};

// Font flags (DefineFont2's flag byte, plus the DefineFont3 EM-square bit of the shape decoder).
constexpr uint16_t FONT_FLAG_BOLD = 0x01;
constexpr uint16_t FONT_FLAG_ITALIC = 0x02;
constexpr uint16_t FONT_FLAG_WIDE_CODES = 0x04;
constexpr uint16_t FONT_FLAG_WIDE_OFFSETS = 0x08;
constexpr uint16_t FONT_FLAG_ANSI = 0x10;
constexpr uint16_t FONT_FLAG_SMALL_TEXT = 0x20;
constexpr uint16_t FONT_FLAG_SHIFT_JIS = 0x40;
constexpr uint16_t FONT_FLAG_HAS_LAYOUT = 0x80;

// The name a font carries until its tags give one.
constexpr const char* FONT_DEFAULT_NAME = "Times New Roman";

// Font character (CHARACTER_FONT).
struct FontCharacter {
    CharacterRecord header;
    uint16_t flags;  // FONT_FLAG_* and FONT_FLAG_DEFINE_FONT3
    uint16_t glyph_count;
    ShapeCharacter* glyphs;     // glyph_count records in one block; null for 0 glyphs
    ScriptString* name;         // one reference
    const uint8_t* code_table;  // glyph_count codes: u16 with wide codes, else u8; may be null
    uint16_t ascent;            // has layout
    uint16_t descent;           // has layout
    const uint8_t* advances;    // glyph_count i16 advances; null without layout
    uint16_t kerning_count;     // whole entries inside the tag
    const uint8_t* kerning_table;
};

// TextRecord flag bits.
constexpr uint8_t TEXT_RECORD_TYPE = 0x80;
constexpr uint8_t TEXT_RECORD_HAS_FONT = 0x08;
constexpr uint8_t TEXT_RECORD_HAS_COLOUR = 0x04;
constexpr uint8_t TEXT_RECORD_HAS_Y = 0x02;
constexpr uint8_t TEXT_RECORD_HAS_X = 0x01;

struct TextGlyphEntry {
    uint32_t index;
    int32_t advance;
};

struct TextRecord {
    uint8_t flags;
    uint8_t glyph_count;
    uint16_t height;          // twips (has font)
    int16_t x_offset;         // twips (has x offset)
    int16_t y_offset;         // twips (has y offset)
    FontCharacter* font;      // resolved at the first draw; borrowed from the dictionary
    uint8_t colour[4];        // red, green, blue, alpha (alpha 255 for DefineText)
    TextGlyphEntry* glyphs;   // glyph_count entries, owned; null for 0 glyphs
    MovieStream* dictionary;  // the stream whose dictionary names the font, until resolved
    uint16_t font_id;
    TextRecord* next;
};

// Static text character (CHARACTER_STATIC_TEXT).
struct StaticTextCharacter {
    CharacterRecord header;
    BoundsRect bounds;
    AffineMatrix matrix;
    TextRecord* records;  // owned list
};

// Edit-text flag bits: the u16 flag word, plus the background bit that border implies.
constexpr uint32_t EDIT_TEXT_HAS_FONT = 0x0001;
constexpr uint32_t EDIT_TEXT_HAS_MAX_LENGTH = 0x0002;
constexpr uint32_t EDIT_TEXT_HAS_COLOUR = 0x0004;
constexpr uint32_t EDIT_TEXT_READ_ONLY = 0x0008;
constexpr uint32_t EDIT_TEXT_PASSWORD = 0x0010;
constexpr uint32_t EDIT_TEXT_MULTILINE = 0x0020;
constexpr uint32_t EDIT_TEXT_WORD_WRAP = 0x0040;
constexpr uint32_t EDIT_TEXT_HAS_TEXT = 0x0080;
constexpr uint32_t EDIT_TEXT_USE_OUTLINES = 0x0100;
constexpr uint32_t EDIT_TEXT_HTML = 0x0200;
constexpr uint32_t EDIT_TEXT_WAS_STATIC = 0x0400;
constexpr uint32_t EDIT_TEXT_BORDER = 0x0800;
constexpr uint32_t EDIT_TEXT_NO_SELECT = 0x1000;
constexpr uint32_t EDIT_TEXT_HAS_LAYOUT = 0x2000;
constexpr uint32_t EDIT_TEXT_AUTO_SIZE = 0x4000;
constexpr uint32_t EDIT_TEXT_HAS_FONT_CLASS = 0x8000;
constexpr uint32_t EDIT_TEXT_BACKGROUND = 0x1000000;

// Edit-text character (CHARACTER_EDIT_TEXT).
struct EditTextCharacter {
    CharacterRecord header;
    BoundsRect bounds;
    uint32_t flags;        // EDIT_TEXT_*
    uint16_t font_height;  // twips
    uint8_t colour[4];     // red, green, blue, alpha
    uint16_t max_length;
    uint16_t left_margin, right_margin, indent, leading;  // twips (has layout)
    uint8_t align;                                        // has layout
    const char* variable_name;                            // never null: an empty string when the tag has none
    const char* initial_text;                             // null when none
    MovieStream* dictionary;                              // the stream whose dictionary names the font (has font)
    uint16_t font_id;
};

// Sound character (CHARACTER_SOUND).
struct SoundCharacter {
    CharacterRecord header;
    uint8_t own_codec;   // 1: an own tag gave an own codec code
    uint8_t rate_shift;  // 3 for 5500 Hz, 2 for 11025, 1 for 22050, 0 for 44100
    uint16_t sample_rate;
    uint8_t bytes_per_sample;  // 1 or 2
    uint8_t stereo;
    uint32_t codec_bit;  // SOUND_CODEC_* capability bit
    uint32_t sample_count;
    const uint8_t* data;
    uint32_t data_length;
};

// Codec capability bits that the definition tags decide themselves; the others are the sound
// classes' and the host's.
constexpr uint32_t SOUND_CODEC_PCM = 8;
constexpr uint32_t SOUND_CODEC_ADPCM = 16;
constexpr uint32_t SOUND_CODEC_MP3 = 32;
constexpr uint32_t SOUND_CODEC_SMAF = 4;
constexpr uint32_t SOUND_CODEC_SMAF_64 = 64;
constexpr uint32_t SOUND_CODEC_SMAF_0X10000 = 0x10000;
constexpr uint32_t SOUND_CODEC_MIDI = 0x8000;
constexpr uint32_t SOUND_CODEC_DEVICE = 0x40000000;  // format 15: the data says what it is
// Codec codes of own tags at or above this carry no own codec.
constexpr uint32_t SOUND_NO_OWN_CODEC = 256;

// Bit of the player's content-information word: the content defined a sound.
constexpr uint32_t CONTENT_INFO_HAS_SOUND = 0x1;

// What a sound reference (button state sound, StartSound) carries besides the sound.
struct SoundInfo {
    uint8_t sync_flags;  // SOUNDINFO flag byte >> 4: 0x2 stop, 0x1 no multiple
    uint8_t loop_high;   // own-codec sounds only
    uint16_t loop_count;
};
constexpr uint8_t SOUND_SYNC_STOP = 0x2;
constexpr uint8_t SOUND_SYNC_NO_MULTIPLE = 0x1;
// Version-1 content loops an own-codec sound that asks for two or more loops without end.
constexpr uint16_t SOUND_LOOP_FOREVER_V1 = 99;

// Shapes. kind 1-4 as DefineShape to DefineShape4; `leading` skips the own tags' first byte.
ShapeCharacter* shape_define(MovieStream* stream, lqCore* player, uint32_t kind, bool leading);
MorphShapeCharacter* morph_shape_define(MovieStream* stream, lqCore* player);
MorphShapeCharacter* morph_shape2_define(MovieStream* stream, lqCore* player);
// What the shape decoder needs of a shape or morph shape.
ShapeSource shape_character_source(const ShapeCharacter* shape);
ShapeSource morph_shape_character_source(const MorphShapeCharacter* morph);

// Bitmaps: BitmapCharacter records with their format codes; decoding is the bitmap code's.
void bitmap_jpeg_define(MovieStream* stream, lqCore* player, uint32_t format);
void bitmap_lossless_define(MovieStream* stream, lqCore* player, uint32_t format);
void bitmap_own_define(MovieStream* stream, lqCore* player, uint32_t format);
// Own tags 573 (format 16) and 576 (format 50): the payload lies after the content.
void bitmap_external_define(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t format);

// Fonts. Each returns the font it defined (borrowed from the dictionary), or null.
ShapeCharacter* glyph_array_create(MovieStream* stream, uint32_t count);
// Replaces the font's name with a string of `length` bytes. 0 when out of memory (name kept).
int font_set_name(FontCharacter* font, const char* bytes, uint32_t length);
FontCharacter* font_define(MovieStream* stream, lqCore* player, bool leading);
FontCharacter* font2_define(MovieStream* stream, lqCore* player, bool leading);
// variant 1 DefineFontInfo, 2 DefineFontInfo2.
FontCharacter* font_info_define(MovieStream* stream, lqCore* player, uint32_t variant);

// Texts. alpha 0 DefineText, 1 DefineText2.
StaticTextCharacter* static_text_define(MovieStream* stream, lqCore* player, uint32_t alpha);
// One TextRecord at the reader's cursor (engine heap, owned by the caller); null at the end
// record, on a bad record (the player is then aborted with -8) or when out of memory.
TextRecord* text_record_read(BitReader* reader, MovieStream* dictionary, uint32_t alpha, uint32_t glyph_bits,
                             uint32_t advance_bits, lqCore* player);
EditTextCharacter* edit_text_define(MovieStream* stream, lqCore* player);
// The stream's empty edit text (id 0xFFFF) for createTextField, made on first use and kept in the
// stream's empty-text field (not in the dictionary). Borrowed; null when out of memory.
EditTextCharacter* movie_empty_text_definition(MovieStream* stream);
// The bounds of a placed edit-text instance as its text field has them (twips, the field's own
// space); false when the instance has no field. Installed by the layer that owns the fields.
using EditTextInstanceBounds = bool (*)(DisplayObject* instance, BoundsRect* out);
// Process-wide; null uninstalls.
void edit_text_set_instance_bounds(EditTextInstanceBounds bounds);

// Sounds.
// Fills the format fields from a SWF sound format byte; codec codes below SOUND_NO_OWN_CODEC
// are the engine's own codecs.
void sound_format_decode(SoundCharacter* sound, uint8_t format, uint32_t codec_code);
SoundCharacter* sound_define(MovieStream* stream, lqCore* player);
SoundCharacter* sound_own_define(MovieStream* stream, lqCore* player);
SoundCharacter* sound_external_define(MovieStream* stream, SpriteDefinition* sprite, lqCore* player);
// A SOUNDINFO record at the stream's cursor for the sound `sound_id`. Returns false and aborts
// the player with -8 when the id names no sound (import proxies are followed).
bool sound_info_read(MovieStream* stream, uint16_t sound_id, SoundCharacter** sound, SoundInfo* info, lqCore* player);

// Tag handlers for the dispatch table; the variant is the table entry's value.
void shape_define_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t kind);
void shape_define_own_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t kind);
void morph_shape_define_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void bitmap_define_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t format);
void bitmap_define_after_content_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t format);
void font_define_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void font_define_own_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void font_info_define_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void static_text_define_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t alpha);
void edit_text_define_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void sound_define_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void sound_define_own_codec_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);
void sound_define_after_content_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t variant);

// Destroy and bounds entries of the dictionary's type tables.
void font_destroy(CharacterRecord* character);
void static_text_destroy(CharacterRecord* character);
void shape_bounds(const CharacterRecord* character, BoundsRect* out, DisplayObject* instance);
void morph_shape_bounds(const CharacterRecord* character, BoundsRect* out, DisplayObject* instance);
void static_text_bounds(const CharacterRecord* character, BoundsRect* out, DisplayObject* instance);
void edit_text_bounds(const CharacterRecord* character, BoundsRect* out, DisplayObject* instance);

// Shared by the definition files: a zeroed record of `size` bytes with its header set (owner the
// stream), not yet in the dictionary; null when out of memory.
void* define_record_new(MovieStream* stream, size_t size, uint16_t type, uint16_t id);
// End of the timeline being read, from which the own tags 515, 573 and 576 address their payload:
// a DefineSprite body's end while one is read, else the content's total length.
const uint8_t* define_timeline_end(const MovieStream* stream, const SpriteDefinition* sprite);
// Resolves an after-content payload of the own tags: a + 2 bytes after the timeline end, b - 2
// bytes long. False when it does not lie wholly inside the stream's buffer.
bool define_after_content_payload(const MovieStream* stream, const SpriteDefinition* sprite, uint32_t a, uint32_t b,
                                  const uint8_t** payload, uint32_t* length);
