// Character and paragraph formats of the text engine, the TextFormat record they exchange with
// script, the player's cache of device fonts, and the measuring of characters in device fonts
// (through the host) and embedded fonts (the content's DefineFont glyph tables).
//
// Ownership: a CharFormat holds one reference on each of its strings (font name, url, target); a
// device format that resolved its font holds one use of a DeviceFontCache slot. Copies take their
// own references (char_format_copy) and char_format_release gives everything back.
#pragma once

#include <cstdint>

#include "runtime/geometry.h"

struct DeviceFontCache;
struct FontCharacter;
struct MovieStream;
struct ScriptString;
struct lqCore;

// CharFormat style bits.
constexpr uint16_t CHAR_STYLE_BOLD = 0x1;
constexpr uint16_t CHAR_STYLE_ITALIC = 0x2;
constexpr uint16_t CHAR_STYLE_UNDERLINE = 0x4;
constexpr uint16_t CHAR_STYLE_EMBEDDED = 0x10;
constexpr uint16_t CHAR_STYLE_UTF8_NAME = 0x20;
constexpr uint16_t CHAR_STYLE_FIXED_BOX = 0x40;

// Sizes a format may carry, in twips: one pixel up to the largest the u16 field can hold as whole
// pixels. Content-chosen sizes are clamped into this range so products with them cannot overflow.
constexpr int32_t CHAR_SIZE_MIN_TWIPS = 20;
constexpr int32_t CHAR_SIZE_MAX_TWIPS = 65520;
// Letter spacing is kept within +-1000 pixels (twips here); wider spacing means nothing on a screen
// and would overflow line widths on long text.
constexpr int32_t CHAR_LETTER_SPACING_LIMIT = 20000;

struct CharFormat {
    ScriptString* font_name;
    uint8_t color[4];  // R, G, B, A
    uint16_t size;     // twips
    uint16_t style;    // CHAR_STYLE_*
    uint8_t kerning;
    int16_t letter_spacing;  // twips
    ScriptString* url;
    ScriptString* target;
    uint16_t box_width;  // pixels (fixed box)
    uint16_t box_height;
    uintptr_t font;  // embedded: FontCharacter*; device: 1-based cache slot; 0 unresolved
    int16_t ascent;  // twips at this size, once resolved
    int16_t descent;
};

enum ParaAlign : uint8_t {
    PARA_ALIGN_LEFT = 0,
    PARA_ALIGN_RIGHT = 1,
    PARA_ALIGN_CENTER = 2,
    PARA_ALIGN_JUSTIFY = 3,
};

struct ParaFormat {
    int16_t left_margin;  // twips
    int16_t right_margin;
    int16_t indent;
    int16_t leading;
    int16_t block_indent;
    uint8_t align;
    uint8_t bullet;
};

// TextFormatRecord mask bits: one per property, in alphabetical order of the property names.
enum TextFormatBit : uint32_t {
    TF_ALIGN = 0x1,
    TF_BLOCK_INDENT = 0x2,
    TF_BOLD = 0x4,
    TF_BULLET = 0x8,
    TF_COLOR = 0x10,
    TF_FONT = 0x20,
    TF_INDENT = 0x40,
    TF_ITALIC = 0x80,
    TF_KERNING = 0x100,
    TF_LEADING = 0x200,
    TF_LEFT_MARGIN = 0x400,
    TF_LETTER_SPACING = 0x800,
    TF_RIGHT_MARGIN = 0x1000,
    TF_SIZE = 0x2000,
    TF_TAB_STOPS = 0x4000,
    TF_TARGET = 0x8000,
    TF_UNDERLINE = 0x10000,
    TF_URL = 0x20000,
    TF_FONT_UTF8 = 0x100000,
};
constexpr uint32_t TF_CHAR_BITS = 0x3A9B4;
constexpr uint32_t TF_PARA_BITS = 0x164B;

// The class data of a TextFormat object. Sizes and paragraph distances are pixels; letter
// spacing is twips.
struct TextFormatRecord {
    uint32_t mask;
    ScriptString* font;  // one reference
    uint8_t color[4];
    uint8_t size;
    uint8_t bold;
    uint8_t italic;
    uint8_t underline;
    int16_t left_margin;
    int16_t right_margin;
    int16_t indent;
    int16_t leading;
    int16_t block_indent;
    uint8_t align;
    uint8_t bullet;
    int16_t letter_spacing;
    uint8_t kerning;
    ScriptString* url;     // one reference
    ScriptString* target;  // one reference
};

// Releases the three strings of a record (the record itself stays).
void text_format_free_strings(TextFormatRecord* record);

// --- Formats -------------------------------------------------------------------------------------

void char_format_copy(CharFormat* dst, const CharFormat* src, lqCore* player);
void char_format_release(CharFormat* format, lqCore* player);
bool char_format_equals(const CharFormat* a, const CharFormat* b);
// Two format strings are equal when both are null or both hold the same bytes.
bool format_strings_equal(const ScriptString* a, const ScriptString* b);
void char_format_apply(CharFormat* format, const TextFormatRecord* record, lqCore* player);
void char_format_to_record(const CharFormat* format, TextFormatRecord* record);
void char_format_merge(const CharFormat* format, TextFormatRecord* record);
void para_format_apply(ParaFormat* format, const TextFormatRecord* record);
void para_format_merge(const ParaFormat* format, TextFormatRecord* record);
bool para_format_equals(const ParaFormat* a, const ParaFormat* b);
// Gives a held device slot back (embedded fonts hold none); font becomes 0.
void char_format_drop_font(CharFormat* format, lqCore* player);

// --- Device fonts --------------------------------------------------------------------------------

constexpr int32_t DEVICE_FONT_SLOTS = 128;

struct DeviceFontSlot {
    uint32_t uses;
    void* handle;    // host font, null = free
    char* name;      // engine-heap copy (device code page), or null
    int16_t size;    // pixels
    uint8_t bold;    // 0 or 1
    uint8_t italic;  // 0 or 2
};

struct DeviceFontCache {
    lqCore* player;
    DeviceFontSlot slots[DEVICE_FONT_SLOTS];  // slot n at index n - 1
};

// The cache of the player's open stage (kept with its render view), made on first use; null
// without a stage or view, or when memory ran out (device text then measures and draws nothing).
DeviceFontCache* text_font_cache(lqCore* player);
// Deletes every host font and frees the cache.
void font_cache_destroy(DeviceFontCache* cache);
// Slot number 1..128 of a font with that name, size and style (made when needed), 0 on failure.
uint32_t font_cache_get(DeviceFontCache* cache, const char* name, int16_t size, uint8_t bold, uint8_t italic);
// One use less of a slot (ignored for 0 or a slot out of range; never below 0).
void font_cache_release(DeviceFontCache* cache, uint32_t slot);
// The host font of a slot, or null.
void* font_cache_handle(const DeviceFontCache* cache, uint32_t slot);

// Resolves a device format at the render scale: matrix null means one pixel per 20 twips.
void font_resolve_device(CharFormat* format, const AffineMatrix* matrix, int quality_shift, lqCore* player);
// Width and height in pixels, as the host measured them, of `count` UTF-16 characters in a
// resolved device format (layout turns them into twips at its scale).
void text_measure_device_pixels(const CharFormat* format, const char16_t* text, uint32_t count, int32_t* width,
                                int32_t* height, lqCore* player);

// --- Embedded fonts ------------------------------------------------------------------------------

// The font character named `name` with that style in the movie's dictionary, or null.
FontCharacter* dict_find_font(const MovieStream* movie, const ScriptString* name, bool bold, bool italic);
void char_format_resolve_embedded(CharFormat* format, lqCore* player, MovieStream* movie);
// Glyph index of a code, 0xFFFF when the font has none.
uint32_t font_glyph_index(const FontCharacter* font, uint32_t code);
int16_t font_kerning(const FontCharacter* font, uint32_t code1, uint32_t code2);
// The glyph code a UTF-16 character has in an embedded font under the strings' encoding.
uint32_t text_glyph_code(char16_t c, bool utf8, lqCore* player);
// Width and height in twips; `next` is the character after the last (0 when none) for kerning.
void text_measure_embedded(const CharFormat* format, const char16_t* text, uint32_t count, char16_t next,
                           int32_t* width, int32_t* height, bool utf8, lqCore* player);
