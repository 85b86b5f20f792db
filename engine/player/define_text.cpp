// Texts: DefineText/DefineText2 with their text records, DefineEditText, and the empty edit text
// that createTextField makes its fields from.
#include "player/bit_reader.h"
#include "player/content_header.h"
#include "player/define_tags.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/record_reader.h"
#include "runtime/heap.h"
#include "runtime/process_tables.h"

namespace {

// What an edit text without a variable name points at: consumers never see a null name.
constexpr const char* kEmptyText = "";

void text_record_free(TextRecord* record) {
    heap_free_block(record->glyphs);
    heap_free_block(record);
}

// Points the error place of the stream at the byte where a record went wrong, so the tag loop's
// coarser place (the tag's start) does not replace it.
void mark_error_place(MovieStream* stream, const uint8_t* at, uint16_t tag) {
    if (stream == nullptr || stream->has_error != 0 || stream->data == nullptr) return;
    stream->has_error = 1;
    stream->error_tag = tag;
    stream->error_offset = static_cast<uint32_t>(at - stream->data);
}

}  // namespace

TextRecord* text_record_read(BitReader* reader, MovieStream* dictionary, uint32_t alpha, uint32_t glyph_bits,
                             uint32_t advance_bits, lqCore* player) {
    const uint8_t* const at = reader->cursor;
    const uint8_t flags = bytes_read_u8(reader);
    if (flags == 0) return nullptr;
    if ((flags & TEXT_RECORD_TYPE) == 0) {
        mark_error_place(dictionary, at, alpha != 0 ? TAG_DEFINE_TEXT2 : TAG_DEFINE_TEXT);
        player_abort(player, CONTENT_ERROR_BAD_DATA);
        return nullptr;
    }
    auto* record = static_cast<TextRecord*>(heap_alloc_zeroed(heap_owner_of(dictionary), sizeof(TextRecord)));
    if (record == nullptr) return nullptr;
    record->flags = flags;
    if (flags & TEXT_RECORD_HAS_FONT) {
        record->dictionary = dictionary;
        record->font_id = bytes_read_u16(reader);
    }
    if (flags & TEXT_RECORD_HAS_COLOUR) {
        ColorRgba c{};
        read_rgba(reader, &c, static_cast<int>(alpha));
        record->colour[0] = c.r;
        record->colour[1] = c.g;
        record->colour[2] = c.b;
        record->colour[3] = c.a;
    }
    if (flags & TEXT_RECORD_HAS_X) record->x_offset = static_cast<int16_t>(bytes_read_u16(reader));
    if (flags & TEXT_RECORD_HAS_Y) record->y_offset = static_cast<int16_t>(bytes_read_u16(reader));
    if (flags & TEXT_RECORD_HAS_FONT) record->height = bytes_read_u16(reader);
    record->glyph_count = bytes_read_u8(reader);
    if (record->glyph_count != 0) {
        record->glyphs = static_cast<TextGlyphEntry*>(
            heap_alloc_zeroed(heap_owner_of(record), record->glyph_count * sizeof(TextGlyphEntry)));
        if (record->glyphs == nullptr) {
            heap_free_block(record);
            return nullptr;
        }
    }
    bits_align(reader);
    for (uint32_t i = 0; i < record->glyph_count; ++i) {
        record->glyphs[i].index = bits_read(reader, glyph_bits);
        record->glyphs[i].advance = bits_read_signed(reader, advance_bits);
    }
    // A record cut off by the tag end would carry invented zeros: it ends the list instead.
    if (bit_reader_past_end(reader)) {
        text_record_free(record);
        return nullptr;
    }
    return record;
}

StaticTextCharacter* static_text_define(MovieStream* stream, lqCore* player, uint32_t alpha) {
    BitReader* r = &stream->cursor;
    const uint16_t id = bytes_read_u16(r);
    if (bit_reader_past_end(r)) return nullptr;
    auto* text = static_cast<StaticTextCharacter*>(
        define_record_new(stream, sizeof(StaticTextCharacter), CHARACTER_STATIC_TEXT, id));
    if (text == nullptr) return nullptr;
    read_rect(r, &text->bounds);
    read_matrix(r, &text->matrix);
    const uint8_t glyph_bits = bytes_read_u8(r);
    const uint8_t advance_bits = bytes_read_u8(r);
    TextRecord** tail = &text->records;
    while (!bit_reader_at_or_past_end(r)) {
        TextRecord* record = text_record_read(r, stream, alpha, glyph_bits, advance_bits, player);
        if (record == nullptr) break;
        *tail = record;
        tail = &record->next;
    }
    dict_add(stream, &text->header);
    return text;
}

void static_text_destroy(CharacterRecord* character) {
    auto* text = reinterpret_cast<StaticTextCharacter*>(character);
    TextRecord* record = text->records;
    while (record != nullptr) {
        TextRecord* next = record->next;
        text_record_free(record);
        record = next;
    }
    text->records = nullptr;
}

void static_text_bounds(const CharacterRecord* character, BoundsRect* out, DisplayObject*) {
    *out = reinterpret_cast<const StaticTextCharacter*>(character)->bounds;
}

EditTextCharacter* edit_text_define(MovieStream* stream, lqCore*) {
    BitReader* r = &stream->cursor;
    const uint16_t id = bytes_read_u16(r);
    if (bit_reader_past_end(r)) return nullptr;
    auto* e =
        static_cast<EditTextCharacter*>(define_record_new(stream, sizeof(EditTextCharacter), CHARACTER_EDIT_TEXT, id));
    if (e == nullptr) return nullptr;
    read_rect(r, &e->bounds);
    e->flags = bytes_read_u16(r);
    // The font class of newer content is not honoured: its name's first bytes read as the font id.
    if (e->flags & EDIT_TEXT_HAS_FONT) {
        e->dictionary = stream;
        e->font_id = bytes_read_u16(r);
        e->font_height = bytes_read_u16(r);
    }
    if (e->flags & EDIT_TEXT_HAS_COLOUR) {
        for (uint8_t& channel : e->colour) channel = bytes_read_u8(r);
    }
    if (e->flags & EDIT_TEXT_HAS_MAX_LENGTH) e->max_length = bytes_read_u16(r);
    if (e->flags & EDIT_TEXT_HAS_LAYOUT) {
        e->align = bytes_read_u8(r);
        e->left_margin = bytes_read_u16(r);
        e->right_margin = bytes_read_u16(r);
        e->indent = bytes_read_u16(r);
        e->leading = bytes_read_u16(r);
    }
    // A string without its zero byte inside the tag is not taken: it would run on past the tag.
    const char* name = bytes_read_cstring(r, nullptr);
    e->variable_name = name != nullptr ? name : kEmptyText;
    if (e->flags & EDIT_TEXT_HAS_TEXT) e->initial_text = bytes_read_cstring(r, nullptr);
    if (e->flags & EDIT_TEXT_BORDER) e->flags |= EDIT_TEXT_BACKGROUND;
    dict_add(stream, &e->header);
    return e;
}

EditTextCharacter* movie_empty_text_definition(MovieStream* stream) {
    if (stream->empty_text != nullptr) return static_cast<EditTextCharacter*>(stream->empty_text);
    auto* e = static_cast<EditTextCharacter*>(
        define_record_new(stream, sizeof(EditTextCharacter), CHARACTER_EDIT_TEXT, CHARACTER_ID_EMPTY));
    if (e == nullptr) return nullptr;
    e->variable_name = kEmptyText;
    stream->empty_text = e;
    return e;
}

namespace {
EditTextInstanceBounds g_instance_bounds = nullptr;
}  // namespace

void edit_text_set_instance_bounds(EditTextInstanceBounds bounds) {
    if (!process_tables_sealed()) g_instance_bounds = bounds;
}

// A placed field's bounds are those of its laid-out text field (autoSize and script resize them);
// without a field object, the character's.
void edit_text_bounds(const CharacterRecord* character, BoundsRect* out, DisplayObject* instance) {
    if (instance != nullptr && g_instance_bounds != nullptr && g_instance_bounds(instance, out)) return;
    *out = reinterpret_cast<const EditTextCharacter*>(character)->bounds;
}

void static_text_define_tag(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t alpha) {
    static_text_define(stream, player, alpha);
}

void edit_text_define_tag(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t) {
    edit_text_define(stream, player);
}
