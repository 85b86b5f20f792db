/*
 * Keeps character and paragraph formats in step with the TextFormat records that script exchanges,
 * resolves a character format to a host device font or an embedded font character, and measures
 * text in each. The font field of a CharFormat serves both kinds: it is a 1-based slot of the
 * view's DeviceFontCache while CHAR_STYLE_EMBEDDED is clear, and a FontCharacter pointer while it
 * is set. Any change of face, style or size that could make the font wrong therefore goes through
 * char_format_drop_font before the next resolve. Device slots are counted by uses, while embedded
 * fonts are not counted. Record sizes and paragraph distances are pixels and format values are
 * twips, converted by a factor of 20 at each crossing.
 */
#include "render/text_format.h"

#include <cstring>

#include "player/host_shims.h"
#include "player/define_tags.h"
#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/stage_view.h"
#include "runtime/heap.h"
#include "runtime/script_string.h"

namespace {

// Retains the new string before releasing the old one, so putting a slot's own string back into it
// never drops its last reference; either side may be null.
void string_replace(ScriptString** slot, ScriptString* value) {
    if (value != nullptr) string_retain(value);
    if (*slot != nullptr) string_release(*slot);
    *slot = value;
}

// Saturates a 64-bit intermediate into [lo, hi] before narrowing, so the twips products below
// cannot wrap.
int32_t clamp32(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : static_cast<int32_t>(v)); }

uint16_t clamp_size_twips(int64_t twips) {
    // E.g. 12 px arrives as 240 and passes, 0 px becomes 20 (one pixel), and 5000 px (100000
    // twips) becomes 65520.
    return static_cast<uint16_t>(clamp32(twips, CHAR_SIZE_MIN_TWIPS, CHAR_SIZE_MAX_TWIPS));
}

// Divides toward zero as the device's signed division does.
int32_t div_trunc(int64_t a, int64_t b) { return b == 0 ? 0 : static_cast<int32_t>(a / b); }

// Null on the format side differs; null on the record side (with a string on the format side)
// counts as equal.
bool merge_strings_equal(const ScriptString* format, const ScriptString* record) {
    if (format == nullptr) return false;
    if (record == nullptr) return true;
    return string_equals(format, record) != 0;
}

// Packs the four colour bytes into one word, so a single comparison covers R, G, B and A.
uint32_t colour_word(const uint8_t c[4]) {
    return static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[2]) << 16 |
           static_cast<uint32_t>(c[3]) << 24;
}

bool font_is_wide(const FontCharacter* font) { return (font->flags & FONT_FLAG_WIDE_CODES) != 0; }
bool font_em_20480(const FontCharacter* font) { return (font->flags & FONT_FLAG_DEFINE_FONT3) != 0; }

// Reads a little-endian 16-bit value, the byte order of the font tables read below.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// Each field ends null, so a second call releases nothing more.
void text_format_free_strings(TextFormatRecord* record) {
    string_replace(&record->font, nullptr);
    string_replace(&record->url, nullptr);
    string_replace(&record->target, nullptr);
}

// --- Formats -------------------------------------------------------------------------------------------

void char_format_drop_font(CharFormat* format, lqCore* player) {
    // Only a device format holds a counted slot; an embedded format's font is a pointer and is
    // simply cleared. Without a stage or view there is no cache to count against.
    if ((format->style & CHAR_STYLE_EMBEDDED) == 0 && format->font != 0 && player != nullptr &&
        player->stage != nullptr && player->stage->render_view != nullptr) {
        // The existing cache only: a format released while the view goes must not make a new one.
        font_cache_release(static_cast<RenderView*>(player->stage->render_view)->fonts,
                           static_cast<uint32_t>(format->font));
    }
    // Cleared in every case, so the next draw resolves the font again.
    format->font = 0;
}

void char_format_copy(CharFormat* dst, const CharFormat* src, lqCore* player) {
    *dst = *src;
    // The struct copy above shares the three strings; each retain here gives dst its own
    // reference, which char_format_release later balances. player is not used.
    if (dst->font_name != nullptr) string_retain(dst->font_name);
    if (dst->url != nullptr) string_retain(dst->url);
    if (dst->target != nullptr) string_retain(dst->target);
    // A device copy resolves its own slot when it is drawn; only embedded fonts carry over.
    if ((dst->style & CHAR_STYLE_EMBEDDED) == 0) dst->font = 0;
    (void)player;
}

// Gives back every reference the format holds. The strings end null and font ends 0, so the format
// may be refilled or released again.
void char_format_release(CharFormat* format, lqCore* player) {
    string_replace(&format->font_name, nullptr);
    string_replace(&format->url, nullptr);
    string_replace(&format->target, nullptr);
    char_format_drop_font(format, player);
}

bool format_strings_equal(const ScriptString* a, const ScriptString* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return string_equals(a, b) != 0;
}

// Of the style flags only bold, italic and underline (bits 0x1, 0x2, 0x4) are compared, and the
// resolved font, ascent and descent are left out. Two formats that differ only in resolution or in
// the embedded, UTF-8-name or fixed-box flags therefore count as equal.
bool char_format_equals(const CharFormat* a, const CharFormat* b) {
    return format_strings_equal(a->font_name, b->font_name) && format_strings_equal(a->url, b->url) &&
           format_strings_equal(a->target, b->target) && a->size == b->size && (a->style & 7) == (b->style & 7) &&
           a->kerning == b->kerning && a->letter_spacing == b->letter_spacing &&
           colour_word(a->color) == colour_word(b->color) && a->box_width == b->box_width &&
           a->box_height == b->box_height;
}

// Copies only the properties whose mask bits are set. A change that alters which font is picked
// (face, bold, italic, and size for device fonts) drops the held font so that the next resolve
// finds a matching one; colour, underline, kerning, spacing and links leave it.
void char_format_apply(CharFormat* format, const TextFormatRecord* record, lqCore* player) {
    const uint32_t m = record->mask;
    if (m & TF_FONT) {
        string_replace(&format->font_name, record->font);
        // The UTF-8 name flag follows the record, so font_resolve_device later decodes the name
        // the way it was written.
        if (m & TF_FONT_UTF8) {
            format->style |= CHAR_STYLE_UTF8_NAME;
        } else {
            format->style &= ~CHAR_STYLE_UTF8_NAME;
        }
        char_format_drop_font(format, player);
    }
    if (m & TF_COLOR) std::memcpy(format->color, record->color, 4);
    if (m & TF_BOLD) {
        format->style = record->bold ? (format->style | CHAR_STYLE_BOLD) : (format->style & ~CHAR_STYLE_BOLD);
        char_format_drop_font(format, player);
    }
    if (m & TF_ITALIC) {
        format->style = record->italic ? (format->style | CHAR_STYLE_ITALIC) : (format->style & ~CHAR_STYLE_ITALIC);
        char_format_drop_font(format, player);
    }
    if (m & TF_SIZE) {
        // Record size is whole pixels: 12 becomes 240 twips.
        format->size = clamp_size_twips(static_cast<int64_t>(record->size) * 20);
        // An embedded format keeps its font; its ascent and descent follow at the next resolve.
        if ((format->style & CHAR_STYLE_EMBEDDED) == 0) char_format_drop_font(format, player);
    }
    if (m & TF_UNDERLINE) {
        format->style =
            record->underline ? (format->style | CHAR_STYLE_UNDERLINE) : (format->style & ~CHAR_STYLE_UNDERLINE);
    }
    if (m & TF_KERNING) format->kerning = record->kerning;
    if (m & TF_LETTER_SPACING) {
        // Letter spacing is twips on both sides, so it is only clamped to plus or minus 20000.
        format->letter_spacing = static_cast<int16_t>(
            clamp32(record->letter_spacing, -CHAR_LETTER_SPACING_LIMIT, CHAR_LETTER_SPACING_LIMIT));
    }
    if (m & TF_URL) string_replace(&format->url, record->url);
    if (m & TF_TARGET) string_replace(&format->target, record->target);
}

// Fills every character property of the record from the format and adds the character bits to the
// mask; paragraph bits already set stay as they are.
void char_format_to_record(const CharFormat* format, TextFormatRecord* record) {
    record->mask |= TF_CHAR_BITS;
    std::memcpy(record->color, format->color, 4);
    string_replace(&record->font, format->font_name);
    record->bold = (format->style & CHAR_STYLE_BOLD) ? 1 : 0;
    record->italic = (format->style & CHAR_STYLE_ITALIC) ? 1 : 0;
    record->underline = (format->style & CHAR_STYLE_UNDERLINE) ? 1 : 0;
    // Truncates to whole pixels: 250 twips reads back as 12, and anything over 5100 twips is
    // capped at 255 because the record holds a byte.
    const int32_t px = format->size / 20;
    record->size = static_cast<uint8_t>(px > 255 ? 255 : px);
    record->kerning = format->kerning;
    record->letter_spacing = format->letter_spacing;
    string_replace(&record->url, format->url);
    string_replace(&record->target, format->target);
    // The bit is only added here, never cleared.
    if (format->style & CHAR_STYLE_UTF8_NAME) record->mask |= TF_FONT_UTF8;
}

// Narrows a record toward the properties it shares with this format: a set bit whose value here
// differs from the record's is cleared, and the record's values stay. A record filled from one
// format and then merged with others keeps only the bits on which all of them agree.
void char_format_merge(const CharFormat* format, TextFormatRecord* record) {
    uint32_t& m = record->mask;
    if ((m & TF_COLOR) && colour_word(format->color) != colour_word(record->color)) m &= ~TF_COLOR;
    if ((m & TF_BOLD) && ((format->style & CHAR_STYLE_BOLD) != 0) != (record->bold != 0)) m &= ~TF_BOLD;
    if ((m & TF_ITALIC) && ((format->style & CHAR_STYLE_ITALIC) != 0) != (record->italic != 0)) m &= ~TF_ITALIC;
    if ((m & TF_UNDERLINE) && ((format->style & CHAR_STYLE_UNDERLINE) != 0) != (record->underline != 0)) {
        m &= ~TF_UNDERLINE;
    }
    // Compared in whole pixels, as to_record stores it: 250 and 259 twips both match 12.
    if ((m & TF_SIZE) && format->size / 20 != record->size) m &= ~TF_SIZE;
    if ((m & TF_KERNING) && format->kerning != record->kerning) m &= ~TF_KERNING;
    if ((m & TF_LETTER_SPACING) && format->letter_spacing != record->letter_spacing) m &= ~TF_LETTER_SPACING;
    // merge_strings_equal is one-sided: a format with a name matches a record whose font is null,
    // while a null name on the format side clears the bit.
    if ((m & TF_FONT) && !merge_strings_equal(format->font_name, record->font)) m &= ~TF_FONT;
    if ((m & TF_URL) && !merge_strings_equal(format->url, record->url)) m &= ~TF_URL;
    if ((m & TF_TARGET) && !merge_strings_equal(format->target, record->target)) m &= ~TF_TARGET;
}

void para_format_apply(ParaFormat* format, const TextFormatRecord* record) {
    const uint32_t m = record->mask;
    // Record distances are pixels; each becomes twips clamped to int16, so 2000 px (40000 twips)
    // is stored as 32767.
    auto twips = [](int16_t px) { return static_cast<int16_t>(clamp32(static_cast<int64_t>(px) * 20, -32768, 32767)); };
    if (m & TF_LEFT_MARGIN) format->left_margin = twips(record->left_margin);
    if (m & TF_RIGHT_MARGIN) format->right_margin = twips(record->right_margin);
    if (m & TF_INDENT) format->indent = twips(record->indent);
    if (m & TF_LEADING) format->leading = twips(record->leading);
    if (m & TF_BLOCK_INDENT) format->block_indent = twips(record->block_indent);
    if (m & TF_ALIGN) format->align = record->align;
    if (m & TF_BULLET) format->bullet = record->bullet;
}

void para_format_merge(const ParaFormat* format, TextFormatRecord* record) {
    uint32_t& m = record->mask;
    // Division truncates toward zero: 30 twips compares as 1 px and -30 twips as -1.
    if ((m & TF_LEFT_MARGIN) && format->left_margin / 20 != record->left_margin) m &= ~TF_LEFT_MARGIN;
    if ((m & TF_RIGHT_MARGIN) && format->right_margin / 20 != record->right_margin) m &= ~TF_RIGHT_MARGIN;
    if ((m & TF_INDENT) && format->indent / 20 != record->indent) m &= ~TF_INDENT;
    if ((m & TF_LEADING) && format->leading / 20 != record->leading) m &= ~TF_LEADING;
    if ((m & TF_BLOCK_INDENT) && format->block_indent / 20 != record->block_indent) m &= ~TF_BLOCK_INDENT;
    if ((m & TF_ALIGN) && format->align != record->align) m &= ~TF_ALIGN;
    if ((m & TF_BULLET) && format->bullet != record->bullet) m &= ~TF_BULLET;
}

// Exact field-by-field comparison of the twips values, unlike the pixel-rounded merge.
bool para_format_equals(const ParaFormat* a, const ParaFormat* b) {
    return a->left_margin == b->left_margin && a->right_margin == b->right_margin && a->indent == b->indent &&
           a->leading == b->leading && a->block_indent == b->block_indent && a->align == b->align &&
           a->bullet == b->bullet;
}

// --- Device fonts ----------------------------------------------------------------------------------------

DeviceFontCache* text_font_cache(lqCore* player) {
    // The cache is made on first use and hung on the render view; font_cache_destroy frees it.
    if (player == nullptr || player->stage == nullptr || player->stage->render_view == nullptr) return nullptr;
    auto* view = static_cast<RenderView*>(player->stage->render_view);
    if (view->fonts == nullptr) {
        // Zeroed memory makes every slot free, with a null handle, a null name and no uses.
        auto* cache = static_cast<DeviceFontCache*>(heap_alloc_zeroed(player_heap(player), sizeof(DeviceFontCache)));
        if (cache == nullptr) return nullptr;
        cache->player = player;
        view->fonts = cache;
    }
    return view->fonts;
}

void font_cache_destroy(DeviceFontCache* cache) {
    if (cache == nullptr) return;
    for (DeviceFontSlot& s : cache->slots) {
        if (s.handle != nullptr) host_delete_font(cache->player, s.handle);
        heap_free_block(s.name);
    }
    heap_free_block(cache);
}

// Looks for a slot with the same name, size and style and counts one more use on a hit. Walking
// from slot 128 down, the candidate for a new font ends as the lowest-numbered slot that is empty
// or has no uses; when every slot is busy it is slot 128, the first one looked at.
uint32_t font_cache_get(DeviceFontCache* cache, const char* name, int16_t size, uint8_t bold, uint8_t italic) {
    if (cache == nullptr) return 0;
    int32_t candidate = 0;
    for (int32_t n = DEVICE_FONT_SLOTS; n >= 1; --n) {
        DeviceFontSlot& s = cache->slots[n - 1];
        if (s.handle == nullptr) {
            candidate = n;
            continue;
        }
        // Names match when both are null or both hold the same bytes.
        const bool same_name =
            (s.name == name) || (s.name != nullptr && name != nullptr && std::strcmp(s.name, name) == 0);
        if (s.size == size && s.bold == bold && s.italic == italic && same_name) {
            // The count saturates rather than wrapping.
            if (s.uses < UINT32_MAX) s.uses += 1;
            return static_cast<uint32_t>(n);
        }
        if (s.uses == 0 || candidate == 0) candidate = n;
    }
    DeviceFontSlot& s = cache->slots[candidate - 1];
    // A slot still in use is taken over: its holders keep counting on it (they show the new font),
    // so their uses are kept and the new one is added instead of restarting the count at 1.
    const uint32_t kept = s.handle != nullptr ? s.uses : 0;
    if (s.handle != nullptr) {
        host_delete_font(cache->player, s.handle);
        s.handle = nullptr;
    }
    heap_free_block(s.name);
    s.name = nullptr;
    s.uses = 0;
    const HostFontRequest request{name, size, bold, italic};
    void* handle = host_create_font(cache->player, &request);
    // On failure the slot is left empty with no uses, and the caller gets 0, the unresolved slot
    // number.
    if (handle == nullptr) return 0;
    s.handle = handle;
    // E.g. a slot held by three formats is taken over with uses 4.
    s.uses = kept < UINT32_MAX ? kept + 1 : kept;
    s.size = size;
    s.bold = bold;
    s.italic = italic;
    // The slot keeps its own copy, so the caller's name buffer, which may be on its stack, can go
    // away.
    s.name = name != nullptr ? cstr_dup(name, player_heap(cache->player)) : nullptr;
    return static_cast<uint32_t>(candidate);
}

// Never drops below zero. The host font stays open until the slot is taken over or the cache is
// destroyed.
void font_cache_release(DeviceFontCache* cache, uint32_t slot) {
    if (cache == nullptr || slot == 0 || slot > DEVICE_FONT_SLOTS) return;
    DeviceFontSlot& s = cache->slots[slot - 1];
    if (s.uses > 0) s.uses -= 1;
}

void* font_cache_handle(const DeviceFontCache* cache, uint32_t slot) {
    if (cache == nullptr || slot == 0 || slot > DEVICE_FONT_SLOTS) return nullptr;
    return cache->slots[slot - 1].handle;
}

// Marks the format as a device format. Unless a slot is already held, it then works out the pixel
// size the text is drawn at and takes a slot for it.
void font_resolve_device(CharFormat* format, const AffineMatrix* matrix, int quality_shift, lqCore* player) {
    format->style &= ~CHAR_STYLE_EMBEDDED;
    if (format->font != 0) return;
    int64_t pixels;
    if (matrix == nullptr) {
        pixels = format->size / 20;
    } else {
        int64_t product;
        if (matrix->b == 0 && matrix->d >= 0) {
            // With no rotation or flip, the vertical scale is d in 16.16 fixed point, rounded.
            // E.g. size 240 twips with d = 3276 gives (786240 + 32768) >> 16 = 12 pixels.
            product = (static_cast<int64_t>(format->size) * matrix->d + 0x8000) >> 16;
        } else {
            const int64_t b = matrix->b;
            const int64_t d = matrix->d;
            // Otherwise the scale is the length of the (b, d) column. The sum of squares is
            // brought back to 16.16 before the root and capped to fit a Fixed16.
            const int64_t sq = (b * b + d * d) >> 16;
            const Fixed16 root = fixed16_sqrt(static_cast<Fixed16>(sq > INT32_MAX ? INT32_MAX : sq));
            product = (static_cast<int64_t>(format->size) * root + 0x8000) >> 16;
        }
        // quality_shift lowers the size further by a power of two.
        pixels = product >> quality_shift;
    }
    // Negative or huge results land in 0..32767 pixels.
    const auto size = static_cast<int16_t>(clamp32(pixels, 0, INT16_MAX));
    char buffer[256];
    const char* name = nullptr;
    if (format->font_name != nullptr) {
        name = string_bytes(format->font_name);
        // The name is compared with the cached fonts' names, or handed to the host and copied into
        // a slot; a UTF-8 name is decoded whole before that.
        if (format->style & CHAR_STYLE_UTF8_NAME) {
            char* out = buffer;
            uint32_t capacity = sizeof(buffer);
            host_utf8_to_native(player, name, format->font_name->length, &out, &capacity);
            name = buffer;
        }
    }
    DeviceFontCache* cache = text_font_cache(player);
    // Bold is passed as 1 and italic as 2, the values a DeviceFontSlot records, so equal styles
    // compare equal against cached slots.
    const uint32_t slot = font_cache_get(cache, name, size, (format->style & CHAR_STYLE_BOLD) ? 1 : 0,
                                         (format->style & CHAR_STYLE_ITALIC) ? 2 : 0);
    format->font = slot;
    int32_t ascent = 0;
    int32_t descent = 0;
    // Host metrics are pixels and become twips. Without a slot or metrics, the full size serves as
    // ascent and descent is 0.
    if (slot != 0 && host_font_metrics(player, font_cache_handle(cache, slot), &ascent, &descent)) {
        format->ascent = static_cast<int16_t>(clamp32(static_cast<int64_t>(ascent) * 20, -32768, 32767));
        format->descent = static_cast<int16_t>(clamp32(static_cast<int64_t>(descent) * 20, -32768, 32767));
    } else {
        format->ascent = static_cast<int16_t>(clamp32(format->size, 0, 32767));
        format->descent = 0;
    }
}

// Both outputs stay 0 when the format holds no slot or the slot has no host font.
void text_measure_device_pixels(const CharFormat* format, const char16_t* text, uint32_t count, int32_t* width,
                                int32_t* height, lqCore* player) {
    *width = 0;
    *height = 0;
    if (format->font == 0) return;
    void* handle = font_cache_handle(text_font_cache(player), static_cast<uint32_t>(format->font));
    if (handle == nullptr) return;
    int32_t w = 0;
    // When the host gives only a width, the height comes from the resolved ascent and descent: 200
    // + 40 twips give 12 pixels.
    if (host_text_width(player, handle, text, count, &w)) {
        *width = w;
        *height = (format->ascent + format->descent) / 20;
        return;
    }
    int32_t size[2];
    // Otherwise the host measures both: size[0] is the width and size[1] the height.
    host_measure_text(player, handle, text, count, size);
    *width = size[0];
    *height = size[1];
}

// --- Embedded fonts --------------------------------------------------------------------------------------

FontCharacter* dict_find_font(const MovieStream* movie, const ScriptString* name, bool bold, bool italic) {
    if (movie == nullptr || name == nullptr) return nullptr;
    for (uint32_t b = 0; b < MOVIE_DICTIONARY_BUCKETS; ++b) {
        for (auto* c = static_cast<CharacterRecord*>(movie->dictionary[b]); c != nullptr; c = c->next) {
            if (c->type != CHARACTER_FONT) continue;
            auto* font = reinterpret_cast<FontCharacter*>(c);
            if (font->name == nullptr || string_equals(font->name, name) == 0) continue;
            if (((font->flags & FONT_FLAG_BOLD) != 0) != bold) continue;
            if (((font->flags & FONT_FLAG_ITALIC) != 0) != italic) continue;
            return font;
        }
    }
    return nullptr;
}

// Switching a device format to embedded gives its slot back first, because the font field is about
// to hold a pointer. A font exported through the stage is preferred to one in the movie's
// dictionary.
void char_format_resolve_embedded(CharFormat* format, lqCore* player, MovieStream* movie) {
    if ((format->style & CHAR_STYLE_EMBEDDED) == 0) {
        char_format_drop_font(format, player);
        format->style |= CHAR_STYLE_EMBEDDED;
    }
    FontCharacter* font = reinterpret_cast<FontCharacter*>(format->font);
    if (font == nullptr && format->font_name != nullptr) {
        StageContext* stage = player != nullptr ? player->stage : nullptr;
        if (stage != nullptr) {
            auto* exported =
                static_cast<CharacterRecord*>(stage_find_export(stage, movie, string_bytes(format->font_name)));
            if (exported != nullptr && exported->type == CHARACTER_FONT)
                font = reinterpret_cast<FontCharacter*>(exported);
        }
        // Only a movie stream (its leading kind byte 0) has a dictionary to search.
        if (font == nullptr && movie != nullptr && movie->kind == STREAM_KIND_MOVIE) {
            font = dict_find_font(movie, format->font_name, (format->style & CHAR_STYLE_BOLD) != 0,
                                  (format->style & CHAR_STYLE_ITALIC) != 0);
        }
        // A font without the layout flag is rejected, so font stays 0 and the next call looks
        // again.
        if (font != nullptr && (font->flags & FONT_FLAG_HAS_LAYOUT) == 0) font = nullptr;
        format->font = reinterpret_cast<uintptr_t>(font);
    }
    if (font == nullptr) return;
    const int64_t size = format->size;
    // Ascent and descent scale from font units to twips at this size, rounded to nearest. E.g.
    // ascent 900 in a 1024-unit em at 240 twips gives (216000 + 512) / 1024 = 211.
    if (font_em_20480(font)) {
        format->ascent = static_cast<int16_t>(clamp32((font->ascent * size + 10240) / 20480, -32768, 32767));
        format->descent = static_cast<int16_t>(clamp32((font->descent * size + 10240) / 20480, -32768, 32767));
    } else {
        format->ascent = static_cast<int16_t>(clamp32((font->ascent * size + 512) / 1024, -32768, 32767));
        format->descent = static_cast<int16_t>(clamp32((font->descent * size + 512) / 1024, -32768, 32767));
    }
}

// Binary search over the code table, which must be sorted ascending. Entries are one byte, or two
// little-endian bytes for wide-code fonts, and the index found is the glyph's position in the
// font's tables.
uint32_t font_glyph_index(const FontCharacter* font, uint32_t code) {
    if (font == nullptr || font->code_table == nullptr || font->glyph_count == 0) return 0xFFFF;
    const bool wide = font_is_wide(font);
    int32_t lo = 0;
    int32_t hi = static_cast<int32_t>(font->glyph_count) - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const uint32_t v = wide ? le16(font->code_table + 2 * mid) : font->code_table[mid];
        if (v == code) return static_cast<uint32_t>(mid);
        if (v < code) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return 0xFFFF;
}

// Only wide-code fonts carry kerning here. Each entry is six bytes: first code, second code and a
// signed adjustment. The search runs from the last entry, so a later duplicate pair wins.
int16_t font_kerning(const FontCharacter* font, uint32_t code1, uint32_t code2) {
    if (font == nullptr || !font_is_wide(font) || font->kerning_table == nullptr) return 0;
    for (int32_t i = static_cast<int32_t>(font->kerning_count) - 1; i >= 0; --i) {
        const uint8_t* k = font->kerning_table + 6 * i;
        if (le16(k) == code1 && le16(k + 2) == code2) return static_cast<int16_t>(le16(k + 4));
    }
    return 0;
}

// For UTF-8 content the UTF-16 unit is the code itself. Otherwise the character is converted to
// the device code page and a two-byte result is read high byte first, so bytes 0x82, 0xA0 give
// 0x82A0. A character that converts to no bytes or more than two keeps its UTF-16 value.
uint32_t text_glyph_code(char16_t c, bool utf8, lqCore* player) {
    if (utf8) return c;
    char buffer[4];
    char* out = buffer;
    uint32_t capacity = sizeof(buffer);
    const uint32_t n = host_utf16_to_native(player, &c, 1, &out, &capacity);
    if (n == 2) return static_cast<uint32_t>(static_cast<uint8_t>(buffer[0])) << 8 | static_cast<uint8_t>(buffer[1]);
    if (n == 1) return static_cast<uint8_t>(buffer[0]);
    return c;
}

// Sums per-character advances and kerning in twips; characters the font lacks add nothing.
void text_measure_embedded(const CharFormat* format, const char16_t* text, uint32_t count, char16_t next,
                           int32_t* width, int32_t* height, bool utf8, lqCore* player) {
    *width = 0;
    *height = 0;
    const auto* font = reinterpret_cast<const FontCharacter*>(format->font);
    if (font == nullptr || (format->style & CHAR_STYLE_EMBEDDED) == 0) return;
    const bool em20480 = font_em_20480(font);
    const int64_t size = format->size;
    int64_t w = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = font_glyph_index(font, text_glyph_code(text[i], utf8, player));
        if (index == 0xFFFF || index >= font->glyph_count) continue;
        if (font->advances != nullptr) {
            const int64_t adv = le16(font->advances + 2 * index);
            // Advance in font units times size over 1024. This is twips for a 1024-unit font and
            // twenty times twips for a 20480-unit one, hence the division by 20 below.
            const auto a = static_cast<uint16_t>(static_cast<int32_t>(adv * size / 1024));
            if ((font->flags & FONT_FLAG_SMALL_TEXT) == 0) {
                w += em20480 ? a / 20 : a;
            } else {
                // Small-text fonts round each advance up to whole pixels: a = 250 twips becomes
                // ((250 + 19) / 20) * 20 = 260.
                w += em20480 ? ((a + 399) / 400) * 20 : ((a + 19) / 20) * 20;
            }
        }
        // The pair is this character and the one after it, which for the last character is the
        // caller's: layout measures one character at a time.
        const char16_t following = i + 1 < count ? text[i + 1] : next;
        // Kerning applies only to 20480-unit fonts with kerning switched on. The pair is looked up
        // by its UTF-16 values and the adjustment is scaled to this size.
        if (em20480 && format->kerning != 0 && following != 0) {
            w += div_trunc(static_cast<int64_t>(font_kerning(font, text[i], following)) * size, 20480);
        }
    }
    *width = clamp32(w, INT32_MIN, INT32_MAX);
    // Height is the font's ascent plus descent scaled to the size, whatever the characters are.
    const int64_t em = em20480 ? 20480 : 1024;
    *height = clamp32((static_cast<int64_t>(font->ascent) + font->descent) * size / em, INT32_MIN, INT32_MAX);
}
