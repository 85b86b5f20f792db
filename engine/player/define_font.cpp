// Fonts: DefineFont, DefineFont2 and DefineFont3 (and the engine's own tags 524 and 525 with a
// leading byte), and DefineFontInfo/DefineFontInfo2, which name a font and give it codes.
//
// Glyphs are shape characters over the tag's glyph data; they are decoded when text is drawn.
// Every glyph range and table is checked against the tag end here, so the text code may read a
// font's tables for their full counts without checking again.
#include <cstring>

#include "player/bit_reader.h"
#include "player/define_tags.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "runtime/heap.h"
#include "runtime/script_string.h"

namespace {

uint16_t le16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32_at(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A glyph covers [table + start, table + end). A range that is reversed or leaves the tag gets
// no records: the glyph draws nothing instead of reading outside its tag.
void glyph_set_range(ShapeCharacter* glyph, const uint8_t* table, const uint8_t* tag_end, uint64_t start,
                     uint64_t end) {
    const auto available = static_cast<uint64_t>(tag_end - table);
    if (start > end || end > available) return;
    glyph->records = table + start;
    glyph->records_length = static_cast<uint32_t>(end - start);
}

FontCharacter* font_new(MovieStream* stream, uint16_t id) {
    auto* f = static_cast<FontCharacter*>(define_record_new(stream, sizeof(FontCharacter), CHARACTER_FONT, id));
    if (f == nullptr) return nullptr;
    f->name = string_from_cstr(FONT_DEFAULT_NAME, stream->heap);
    return f;
}

// A font that is not defined after all: what it owns, then the record.
void font_drop(FontCharacter* font) {
    font_destroy(&font->header);
    heap_free_block(font);
}

// u8 length and that many name bytes, cut at the tag end. Authoring tools count the name's zero
// byte in the length: the name ends at its first zero, or it would not match the same name given
// by script and would cut the HTML text it is written into.
void read_font_name(BitReader* r, FontCharacter* font) {
    const uint8_t length = bytes_read_u8(r);
    if (bit_reader_past_end(r)) return;
    const size_t rest = bit_reader_remaining(r);
    uint32_t taken = length <= rest ? length : static_cast<uint32_t>(rest);
    const void* zero = std::memchr(r->cursor, 0, taken);
    if (zero != nullptr) taken = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - r->cursor);
    font_set_name(font, reinterpret_cast<const char*>(r->cursor), taken);
    bytes_skip(r, length);
}

uint32_t code_width(uint16_t flags) { return (flags & FONT_FLAG_WIDE_CODES) != 0 ? 2u : 1u; }

// DefineFontInfo's flag byte in the font's own flag bits.
uint16_t font_info_flags(uint8_t b) {
    uint16_t f = 0;
    if (b & 0x01) f |= FONT_FLAG_WIDE_CODES;
    if (b & 0x02) f |= FONT_FLAG_BOLD;
    if (b & 0x04) f |= FONT_FLAG_ITALIC;
    if (b & 0x08) f |= FONT_FLAG_ANSI;
    if (b & 0x10) f |= FONT_FLAG_SHIFT_JIS;
    if (b & 0x20) f |= FONT_FLAG_SMALL_TEXT;
    return f;
}

}  // namespace

ShapeCharacter* glyph_array_create(MovieStream* stream, uint32_t count) {
    if (count == 0) return nullptr;
    auto* glyphs = static_cast<ShapeCharacter*>(
        heap_alloc_zeroed(stream->heap, static_cast<size_t>(count) * sizeof(ShapeCharacter)));
    if (glyphs == nullptr) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        glyphs[i].header.type = CHARACTER_SHAPE;
        glyphs[i].header.owner = stream;
    }
    return glyphs;
}

int font_set_name(FontCharacter* font, const char* bytes, uint32_t length) {
    ScriptString* name = string_new(bytes, length, heap_owner_of(font));
    if (name == nullptr) return 0;
    if (font->name != nullptr) string_release(font->name);
    font->name = name;
    return 1;
}

void font_destroy(CharacterRecord* character) {
    auto* font = reinterpret_cast<FontCharacter*>(character);
    if (font->name != nullptr) string_release(font->name);
    font->name = nullptr;
    heap_free_block(font->glyphs);
    font->glyphs = nullptr;
}

FontCharacter* font_define(MovieStream* stream, lqCore*, bool leading) {
    BitReader* r = &stream->cursor;
    if (leading) bytes_skip(r, 1);
    const uint16_t id = bytes_read_u16(r);
    if (bit_reader_past_end(r)) return nullptr;
    FontCharacter* font = font_new(stream, id);
    if (font == nullptr) return nullptr;

    const uint8_t* const table = r->cursor;
    const uint8_t* const end = r->end;
    const uint16_t first = bytes_read_u16(r);
    const uint32_t count = bit_reader_past_end(r) ? 0u : first / 2u;
    if (count != 0) {
        // An offset table reaching past its tag is refused before anything is allocated for it.
        if (static_cast<uint64_t>(count) * 2u > static_cast<uint64_t>(end - table)) {
            font_drop(font);
            return nullptr;
        }
        font->glyphs = glyph_array_create(stream, count);
        if (font->glyphs == nullptr) {
            font_drop(font);
            return nullptr;
        }
        font->glyph_count = static_cast<uint16_t>(count);
        // The last glyph ends at the tag end, its offset taken as u16 like the others.
        const auto last_end = static_cast<uint16_t>(end - table);
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t start = le16_at(table + 2u * i);
            const uint16_t stop = i + 1 < count ? le16_at(table + 2u * (i + 1)) : last_end;
            glyph_set_range(&font->glyphs[i], table, end, start, stop);
        }
    }
    dict_add(stream, &font->header);
    return font;
}

FontCharacter* font2_define(MovieStream* stream, lqCore*, bool leading) {
    BitReader* r = &stream->cursor;
    if (leading) bytes_skip(r, 1);
    const uint16_t id = bytes_read_u16(r);
    if (bit_reader_past_end(r)) return nullptr;
    FontCharacter* font = font_new(stream, id);
    if (font == nullptr) return nullptr;
    font->flags = bytes_read_u8(r);
    bytes_skip(r, 1);  // language
    read_font_name(r, font);

    const uint8_t* const end = r->end;
    if (bit_reader_past_end(r) || bit_reader_remaining(r) < 2) {
        font_drop(font);
        return nullptr;
    }
    const uint32_t count = bytes_read_u16(r);
    font->glyph_count = static_cast<uint16_t>(count);
    const uint32_t codes = count * code_width(font->flags);
    if (count != 0) {
        const uint8_t* const table = r->cursor;
        const uint32_t width = (font->flags & FONT_FLAG_WIDE_OFFSETS) != 0 ? 4u : 2u;
        // count + 1 offsets; a table reaching past its tag is refused before anything is
        // allocated for it (a huge count in a small tag cannot claim memory).
        if (static_cast<uint64_t>(count + 1) * width > bit_reader_remaining(r)) {
            font_drop(font);
            return nullptr;
        }
        font->glyphs = glyph_array_create(stream, count);
        if (font->glyphs == nullptr) {
            font_drop(font);
            return nullptr;
        }
        auto offset = [&](uint32_t i) -> uint32_t {
            return width == 4 ? le32_at(table + 4u * i) : le16_at(table + 2u * i);
        };
        for (uint32_t i = 0; i < count; ++i) glyph_set_range(&font->glyphs[i], table, end, offset(i), offset(i + 1));
        const uint32_t code_offset = offset(count);
        if (code_offset > static_cast<uint64_t>(end - table) ||
            static_cast<uint64_t>(end - (table + code_offset)) < codes) {
            font_drop(font);
            return nullptr;
        }
        r->cursor = table + code_offset;
        bits_align(r);
        font->code_table = r->cursor;
        bytes_skip(r, codes);
    }
    if ((font->flags & FONT_FLAG_HAS_LAYOUT) != 0) {
        font->ascent = bytes_read_u16(r);
        font->descent = bytes_read_u16(r);
        bytes_skip(r, 2);  // leading
        if (bit_reader_past_end(r) || bit_reader_remaining(r) < static_cast<size_t>(count) * 2u) {
            font_drop(font);
            return nullptr;
        }
        font->advances = r->cursor;
        bytes_skip(r, static_cast<size_t>(count) * 2u);
        BoundsRect ignored;
        for (uint32_t i = 0; i < count && !bit_reader_past_end(r); ++i) read_rect(r, &ignored);
        if (count != 0) {
            font->kerning_count = bytes_read_u16(r);
            font->kerning_table = r->cursor;
            // Only whole entries inside the tag count: two codes and an i16 adjustment each.
            const size_t entry = 2u * code_width(font->flags) + 2u;
            const size_t fit = bit_reader_remaining(r) / entry;
            if (bit_reader_past_end(r)) font->kerning_count = 0;
            if (font->kerning_count > fit) font->kerning_count = static_cast<uint16_t>(fit);
        }
    }
    dict_add(stream, &font->header);
    return font;
}

FontCharacter* font_info_define(MovieStream* stream, lqCore*, uint32_t variant) {
    BitReader* r = &stream->cursor;
    const uint16_t id = bytes_read_u16(r);
    if (bit_reader_past_end(r)) return nullptr;
    CharacterRecord* c = dict_lookup(stream, id);
    if (c == nullptr || c->type != CHARACTER_FONT) return nullptr;
    auto* font = reinterpret_cast<FontCharacter*>(c);
    read_font_name(r, font);
    const uint16_t old_width = static_cast<uint16_t>(code_width(font->flags));
    font->flags = font_info_flags(bytes_read_u8(r));
    if (variant == 2) bytes_skip(r, 1);  // language
    const uint64_t need = static_cast<uint64_t>(font->glyph_count) * code_width(font->flags);
    if (!bit_reader_past_end(r) && bit_reader_remaining(r) >= need) {
        font->code_table = r->cursor;
    } else if (code_width(font->flags) != old_width) {
        // The earlier table was sized for the other code width: read with this one it would run
        // past its end.
        font->code_table = nullptr;
    }
    return font;
}

void font_define_tag(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t variant) {
    if (variant == 1) {
        font_define(stream, player, false);
        return;
    }
    FontCharacter* font = font2_define(stream, player, false);
    // DefineFont3 glyphs are drawn on an EM square of 20480 instead of 1024.
    if (font != nullptr && variant == 3) font->flags |= FONT_FLAG_DEFINE_FONT3;
}

void font_define_own_tag(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t variant) {
    if (variant == 1) {
        font_define(stream, player, true);
    } else {
        font2_define(stream, player, true);
    }
}

void font_info_define_tag(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t variant) {
    font_info_define(stream, player, variant);
}
