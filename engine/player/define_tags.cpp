// Shapes, morph shapes and bitmaps, and what every definition file shares: record creation and the
// payloads that the own tags keep after the content.
#include "player/define_tags.h"

#include <cstring>

#include "player/bit_reader.h"
#include "player/bitmap_character.h"
#include "player/content_header.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/record_reader.h"
#include "player/sprite_definition.h"
#include "runtime/heap.h"

namespace {

uint32_t rest_length(const BitReader* r) { return static_cast<uint32_t>(bit_reader_remaining(r)); }

// A tag too short to hold its u16 id defines nothing: reading the id as 0 would shadow whatever
// the movie keeps under id 0.
bool read_id(BitReader* r, uint16_t* id) {
    *id = bytes_read_u16(r);
    return !bit_reader_past_end(r);
}

BitmapCharacter* bitmap_record_new(MovieStream* stream, uint16_t id, uint32_t format) {
    auto* b = static_cast<BitmapCharacter*>(define_record_new(stream, sizeof(BitmapCharacter), CHARACTER_BITMAP, id));
    if (b != nullptr) b->format = static_cast<uint8_t>(format);
    return b;
}

// Bitmap data points into the content buffer; the record never owns it (owns_data stays 0).
void bitmap_take_rest(BitmapCharacter* b, const BitReader* r) {
    b->data = const_cast<uint8_t*>(r->cursor);
    b->data_size = rest_length(r);
}

}  // namespace

// Allocates zeroed from the stream's heap, so every field not set here starts at 0. It returns
// null on allocation failure, and each caller then returns without defining anything. The record
// is not in the dictionary until the caller calls dict_add.
void* define_record_new(MovieStream* stream, size_t size, uint16_t type, uint16_t id) {
    auto* c = static_cast<CharacterRecord*>(heap_alloc_zeroed(stream->heap, size));
    if (c == nullptr) return nullptr;
    c->type = type;
    c->id = id;
    c->owner = stream;
    return c;
}

// A nested sprite with its own body ends at body + body_length. The root sprite, or a sprite
// without a body, ends at the movie's total length. Null means no end can be given, and that makes
// every after-content payload fail.
const uint8_t* define_timeline_end(const MovieStream* stream, const SpriteDefinition* sprite) {
    if (sprite != nullptr && sprite != stream->root_sprite && sprite->body != nullptr) {
        return sprite->body + sprite->body_length;
    }
    // The header parser made sure the buffer holds the total length it announces.
    if (stream->data == nullptr || stream->length < 8) return nullptr;
    uint32_t total = 0;
    // Reads header bytes 4..7 as a little-endian u32, taking the highest byte first. For example,
    // bytes 40 01 00 00 give 0x140 = 320, so the end is data + 320.
    for (int i = 3; i >= 0; --i) total = total << 8 | stream->data[4 + i];
    if (total > static_cast<uint32_t>(stream->length)) return nullptr;
    return stream->data + total;
}

// The payload is a block of b bytes starting a bytes past the timeline end, with its first 2 bytes
// skipped. For example, an end at offset 320 with a = 10 and b = 50 gives start 332 and size 48.
// That needs stream->length of at least 380, or the call fails and leaves *payload and *length
// untouched.
bool define_after_content_payload(const MovieStream* stream, const SpriteDefinition* sprite, uint32_t a, uint32_t b,
                                  const uint8_t** payload, uint32_t* length) {
    const uint8_t* end = define_timeline_end(stream, sprite);
    if (end == nullptr || b < 2) return false;
    // Offsets are u32 from content: add them up in 64 bits against the buffer's own length.
    const uint64_t start = static_cast<uint64_t>(end - stream->data) + a + 2u;
    const uint64_t size = static_cast<uint64_t>(b) - 2u;
    if (start + size > static_cast<uint64_t>(stream->length)) return false;
    *payload = stream->data + start;
    *length = static_cast<uint32_t>(size);
    return true;
}

// ---- Shapes ----

ShapeCharacter* shape_define(MovieStream* stream, lqCore*, uint32_t kind, bool leading) {
    // Only kind 4 reads a second rect and a flag byte and turns on line_style2, and only kinds 3
    // and 4 take alpha colours. The records are everything after the fixed fields, and they are
    // kept as a pointer into the tag rather than copied.
    BitReader* r = &stream->cursor;
    // The own tags carry one leading byte before the id, and it is skipped unread.
    if (leading) bytes_skip(r, 1);
    uint16_t id;
    if (!read_id(r, &id)) return nullptr;
    auto* s = static_cast<ShapeCharacter*>(define_record_new(stream, sizeof(ShapeCharacter), CHARACTER_SHAPE, id));
    if (s == nullptr) return nullptr;
    read_rect(r, &s->bounds);
    if (kind == 4) {
        read_rect(r, &s->edge_bounds);
        s->shape_flags = bytes_read_u8(r);
        s->line_style2 = 1;
    }
    s->alpha_colours = kind == 3 || kind == 4 ? 1 : 0;
    s->records = r->cursor;
    s->records_length = rest_length(r);
    dict_add(stream, &s->header);
    return s;
}

MorphShapeCharacter* morph_shape_define(MovieStream* stream, lqCore*) {
    BitReader* r = &stream->cursor;
    uint16_t id;
    if (!read_id(r, &id)) return nullptr;
    auto* m = static_cast<MorphShapeCharacter*>(
        define_record_new(stream, sizeof(MorphShapeCharacter), CHARACTER_MORPH_SHAPE, id));
    if (m == nullptr) return nullptr;
    // The records begin straight after the two rects, with no flag byte in this first version.
    read_rect(r, &m->start_bounds);
    read_rect(r, &m->end_bounds);
    m->records = r->cursor;
    m->records_length = rest_length(r);
    dict_add(stream, &m->header);
    return m;
}

MorphShapeCharacter* morph_shape2_define(MovieStream* stream, lqCore*) {
    BitReader* r = &stream->cursor;
    uint16_t id;
    if (!read_id(r, &id)) return nullptr;
    auto* m = static_cast<MorphShapeCharacter*>(
        define_record_new(stream, sizeof(MorphShapeCharacter), CHARACTER_MORPH_SHAPE, id));
    if (m == nullptr) return nullptr;
    // The second version reads four rects and a flag byte before its records.
    read_rect(r, &m->start_bounds);
    read_rect(r, &m->end_bounds);
    read_rect(r, &m->start_edge_bounds);
    read_rect(r, &m->end_edge_bounds);
    m->flags = bytes_read_u8(r);
    m->morph2 = 1;
    m->records = r->cursor;
    m->records_length = rest_length(r);
    dict_add(stream, &m->header);
    return m;
}

// This bundles what the record decoder needs: where the records are, whether colours carry alpha,
// and whether line styles use the second layout.
ShapeSource shape_character_source(const ShapeCharacter* shape) {
    return ShapeSource{shape->records, shape->records_length, shape->alpha_colours, shape->line_style2};
}

// Morph shapes always carry RGBA colours; the second version has LINESTYLE2 records.
ShapeSource morph_shape_character_source(const MorphShapeCharacter* morph) {
    return ShapeSource{morph->records, morph->records_length, 1, morph->morph2};
}

void shape_bounds(const CharacterRecord* character, BoundsRect* out, DisplayObject*) {
    *out = reinterpret_cast<const ShapeCharacter*>(character)->bounds;
}

// Bounds are the union of the start and end rects. They do not depend on the instance, and the
// DisplayObject argument is not read.
void morph_shape_bounds(const CharacterRecord* character, BoundsRect* out, DisplayObject*) {
    const auto* m = reinterpret_cast<const MorphShapeCharacter*>(character);
    rect_union(m->start_bounds, m->end_bounds, out);
}

// ---- Bitmaps ----

void bitmap_jpeg_define(MovieStream* stream, lqCore*, uint32_t format) {
    BitReader* r = &stream->cursor;
    uint16_t id;
    if (!read_id(r, &id)) return;
    BitmapCharacter* b = bitmap_record_new(stream, id, format);
    if (b == nullptr) return;
    // DefineBitsJPEG3: bytes of the JPEG part; the zlib alpha follows it.
    if (format == BITMAP_FORMAT_JPEG_ALPHA) b->extra = bytes_read_u32(r);
    bitmap_take_rest(b, r);
    dict_add(stream, &b->header);
}

// Lossless format 3 is colour-mapped and carries its colour-table size minus 1.
void bitmap_lossless_define(MovieStream* stream, lqCore*, uint32_t format) {
    // A colour-mapped image has an extra u8 for its table size. The other lossless formats have no
    // such byte, and their size field stays 0.
    constexpr uint8_t kLosslessColourMapped = 3;
    BitReader* r = &stream->cursor;
    uint16_t id;
    if (!read_id(r, &id)) return;
    BitmapCharacter* b = bitmap_record_new(stream, id, format);
    if (b == nullptr) return;
    const uint8_t lossless_format = bytes_read_u8(r);
    b->width = bytes_read_u16(r);
    b->height = bytes_read_u16(r);
    const uint8_t table_size = lossless_format == kLosslessColourMapped ? bytes_read_u8(r) : 0;
    // Packs the lossless format into bits 8..15 and the table size into bits 0..7. For example,
    // format 3 with a table byte of 255 gives 0x3FF, and format 5 gives 0x500.
    b->extra = static_cast<uint32_t>(lossless_format) << 8 | table_size;
    bitmap_take_rest(b, r);
    dict_add(stream, &b->header);
}

// Any bitmap format without its own header fields takes the whole rest of the tag as data.
void bitmap_own_define(MovieStream* stream, lqCore*, uint32_t format) {
    BitReader* r = &stream->cursor;
    uint16_t id;
    if (!read_id(r, &id)) return;
    BitmapCharacter* b = bitmap_record_new(stream, id, format);
    if (b == nullptr) return;
    bitmap_take_rest(b, r);
    dict_add(stream, &b->header);
}

// The record goes in under its reading format first, so a payload that is missing leaves a
// bitmap that decodes nothing rather than no character at all.
void bitmap_external_define(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t format) {
    BitReader* r = &stream->cursor;
    uint16_t id;
    if (!read_id(r, &id)) return;
    // The format chooses between two reading formats now and its decoded counterpart once the
    // payload is found.
    const bool undecoded = format == BITMAP_FORMAT_UNDECODED;
    BitmapCharacter* b =
        bitmap_record_new(stream, id, undecoded ? BITMAP_FORMAT_UNDECODED_READING : BITMAP_FORMAT_UC_LO_READING);
    if (b == nullptr) return;
    dict_add(stream, &b->header);
    const uint32_t a = bytes_read_u32(r);
    const uint32_t size = bytes_read_u32(r);
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    // A failed read of the offsets or payload aborts the player. The already-added record then
    // keeps its reading format and has no data.
    if (bit_reader_past_end(r) || !define_after_content_payload(stream, sprite, a, size, &payload, &length)) {
        player_abort(player, CONTENT_ERROR_BAD_DATA);
        return;
    }
    b->data = const_cast<uint8_t*>(payload);
    b->data_size = length;
    // The decoded format is set only after data and data_size point at a payload that passed the
    // bounds check.
    b->format = undecoded ? BITMAP_FORMAT_UNDECODED : BITMAP_FORMAT_UC_LO;
}

// ---- Tag handlers ----

void shape_define_tag(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t kind) {
    shape_define(stream, player, kind, false);
}

void shape_define_own_tag(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t kind) {
    shape_define(stream, player, kind, true);
}

// Every variant except 2, including ones with no defined meaning, is read as the first morph-shape
// layout.
void morph_shape_define_tag(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t variant) {
    if (variant == 2) {
        morph_shape2_define(stream, player);
    } else {
        morph_shape_define(stream, player);
    }
}

void bitmap_define_tag(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t format) {
    // The JPEG formats and the two lossless formats have headers of their own. Every other format
    // code falls to bitmap_own_define, which keeps the rest of the tag as data.
    switch (format) {
        case BITMAP_FORMAT_JPEG_SHARED_TABLES:
        case BITMAP_FORMAT_JPEG:
        case BITMAP_FORMAT_JPEG_ALPHA:
            bitmap_jpeg_define(stream, player, format);
            break;
        case BITMAP_FORMAT_LOSSLESS:
        case BITMAP_FORMAT_LOSSLESS_ALPHA:
            bitmap_lossless_define(stream, player, format);
            break;
        default:
            bitmap_own_define(stream, player, format);
            break;
    }
}

// The tag's own bytes give only the id and the two payload offsets. The bitmap data itself is
// found after the content, through define_after_content_payload.
void bitmap_define_after_content_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t format) {
    bitmap_external_define(stream, sprite, player, format);
}
