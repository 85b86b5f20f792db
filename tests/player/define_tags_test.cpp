/*
 * Checks that parsing each kind of definition tag fills a dictionary record with the fields the
 * tag carries: shapes, morph shapes, bitmaps, fonts and font info, static and edit texts, and
 * sounds. It also checks that short or inconsistent tags either drop the record or abort with
 * CONTENT_ERROR_BAD_DATA. Each test encodes tag bodies with BitWriter, lets open_tags wrap them in
 * a version-6 movie and open it, then fetches records by id through get, which also checks the
 * record type. Tests that need one movie per case call TearDown then SetUp, so no record from an
 * earlier case can answer a lookup. The sound-info test instead drives sound_info_read directly on
 * the opened stream's cursor.
 */
#include "player/define_tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "parse_fixture.h"
#include "player/bitmap_character.h"
#include "runtime/script_string.h"

namespace {

using fixture::BitWriter;
using fixture::TagWriter;
using fixture::TwipsRect;
using parse_fixture::Bytes;

// Bounds shared by the tests; the negative edge checks that signed twips survive, and its union
// with {0, 1000, 0, 10} in the morph test gives {-20, 1000, 0, 400}.
constexpr TwipsRect kRect{-20, 200, 40, 400};
// Opaque payload used as shape records, bitmap data and sound data; the tests only check that it
// comes back byte for byte.
const Bytes kRecords{0x11, 0x22, 0x33, 0x44};

// Takes a by value so it can append to its own copy and return it, leaving the caller's vectors
// unchanged.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class DefineTagsTest : public parse_fixture::ParseTest {
protected:
    // The tags, a ShowFrame and End in a version-6 file; the abort reason (0 when running).
    int32_t open_tags(TagWriter tags, const Bytes& after_content = {}) {
        // ShowFrame and End complete the single frame promised by frame_count = 1, so open reaches
        // the end of the tags.
        tags.show_frame().end();
        fixture::SwfHeader h;
        h.frame_count = 1;
        fixture::SwfWriter w(h);
        w.raw(tags.bytes());
        // Bytes placed after the tag content; the after-content tags address them by an offset
        // from there.
        w.append_after_content(after_content);
        return open(w.finish());
    }
    int32_t open_tag(uint16_t code, const Bytes& data, const Bytes& after_content = {}) {
        TagWriter t(6);
        t.tag(code, data);
        return open_tags(t, after_content);
    }
    template <class T>
    T* get(uint16_t id, uint16_t type) const {
        CharacterRecord* c = dict_lookup(stream_, id);
        if (c == nullptr || c->type != type) return nullptr;
        return reinterpret_cast<T*>(c);
    }
    // Copies n bytes so record contents can be compared with EXPECT_EQ against a Bytes value.
    static Bytes bytes_of(const uint8_t* p, size_t n) { return Bytes(p, p + n); }
};

// Compares edge by edge so a failure message names the edge that differs.
void expect_rect(const BoundsRect& r, const TwipsRect& t) {
    EXPECT_EQ(r.xmin, t.xmin);
    EXPECT_EQ(r.xmax, t.xmax);
    EXPECT_EQ(r.ymin, t.ymin);
    EXPECT_EQ(r.ymax, t.ymax);
}

// ---- Shapes ----

struct ShapeCase {
    uint16_t code;
    // True for the own shape tags, whose body starts with one extra byte before the id.
    bool leading;
    // Expected alpha_colours and line_style2 for the tag kind.
    uint8_t alpha;
    uint8_t line_style2;
};

TEST_F(DefineTagsTest, ShapeKindsRecordBoundsStyleWidthsAndRecords) {
    // Only DefineShape3, DefineShape4 and own shape 3 carry alpha colours, and only DefineShape4
    // sets line_style2.
    const ShapeCase cases[] = {
        {TAG_DEFINE_SHAPE, false, 0, 0},  {TAG_DEFINE_SHAPE2, false, 0, 0}, {TAG_DEFINE_SHAPE3, false, 1, 0},
        {TAG_DEFINE_SHAPE4, false, 1, 1}, {TAG_OWN_SHAPE, true, 0, 0},      {TAG_OWN_SHAPE2, true, 0, 0},
        {TAG_OWN_SHAPE3, true, 1, 0},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.code);
        BitWriter w;
        // The 0xEE byte must be skipped; if it were read into the id, the lookup of 7 below would
        // fail.
        if (c.leading) w.u8(0xEE);
        w.u16(7).rect(kRect);
        // DefineShape4 adds edge bounds and a flags byte between the bounds and the records; 0x05
        // is checked back as shape_flags.
        if (c.code == TAG_DEFINE_SHAPE4) w.rect(TwipsRect{1, 2, 3, 4}).u8(0x05);
        w.bytes(kRecords);
        // Each case opens a fresh movie, so id 7 can only come from this case's tag.
        TearDown();
        SetUp();
        ASSERT_EQ(open_tag(c.code, w.data()), 0);
        auto* s = get<ShapeCharacter>(7, CHARACTER_SHAPE);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->header.owner, stream_);
        expect_rect(s->bounds, kRect);
        EXPECT_EQ(s->alpha_colours, c.alpha);
        EXPECT_EQ(s->line_style2, c.line_style2);
        EXPECT_EQ(bytes_of(s->records, s->records_length), kRecords);
        if (c.code == TAG_DEFINE_SHAPE4) {
            expect_rect(s->edge_bounds, TwipsRect{1, 2, 3, 4});
            EXPECT_EQ(s->shape_flags, 0x05);
        }
        // For a plain shape, character_bounds must report the bounds read from the tag.
        BoundsRect b{};
        ASSERT_TRUE(character_bounds(&s->header, &b, nullptr));
        expect_rect(b, kRect);
    }
}

TEST_F(DefineTagsTest, MorphShapesKeepBothBoundsAndRecordsFromTheOffsetField) {
    // The u32 offset 4 is kept in front of the records: the stored records start at the offset
    // field, not after it.
    const Bytes offset_and_records = cat({0x04, 0, 0, 0}, kRecords);
    TagWriter t(6);
    // Morph shape: id 3, start bounds kRect, end bounds {0, 1000, 0, 10}, then the offset and
    // records.
    t.tag(TAG_DEFINE_MORPH_SHAPE,
          BitWriter().u16(3).rect(kRect).rect(TwipsRect{0, 1000, 0, 10}).bytes(offset_and_records).data());
    // Morph shape 2 adds start and end edge bounds and a flags byte before the offset.
    t.tag(TAG_DEFINE_MORPH_SHAPE2, BitWriter()
                                       .u16(4)
                                       .rect(kRect)
                                       .rect(kRect)
                                       .rect(TwipsRect{1, 2, 3, 4})
                                       .rect(TwipsRect{5, 6, 7, 8})
                                       .u8(0x03)
                                       .bytes(offset_and_records)
                                       .data());
    ASSERT_EQ(open_tags(t), 0);
    auto* m1 = get<MorphShapeCharacter>(3, CHARACTER_MORPH_SHAPE);
    auto* m2 = get<MorphShapeCharacter>(4, CHARACTER_MORPH_SHAPE);
    ASSERT_NE(m1, nullptr);
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(m1->morph2, 0);
    EXPECT_EQ(bytes_of(m1->records, m1->records_length), offset_and_records);
    BoundsRect u{};
    ASSERT_TRUE(character_bounds(&m1->header, &u, nullptr));
    // The bounds are the union of start and end: min(-20, 0) = -20, max(200, 1000) = 1000, min(40,
    // 0) = 0, max(400, 10) = 400.
    expect_rect(u, TwipsRect{-20, 1000, 0, 400});
    EXPECT_EQ(m2->morph2, 1);
    EXPECT_EQ(m2->flags, 0x03);
    expect_rect(m2->end_edge_bounds, TwipsRect{5, 6, 7, 8});
    EXPECT_EQ(bytes_of(m2->records, m2->records_length), offset_and_records);
    // Morph shape 2 is read with alpha colours and line style 2 enabled, and both are reported as
    // 1.
    const ShapeSource src = morph_shape_character_source(m2);
    EXPECT_EQ(src.alpha_colours, 1);
    EXPECT_EQ(src.line_style2, 1);
}

// ---- Bitmaps ----

TEST_F(DefineTagsTest, BitmapTagsRecordFormatExtraSizeAndData) {
    // Only the JPEG start and end-of-image markers; the bytes are only stored, not decoded.
    const Bytes jpeg{0xFF, 0xD8, 0xFF, 0xD9};
    TagWriter t(6);
    // Each body starts with its u16 id, here 1 to 9 in tag order.
    t.tag(TAG_DEFINE_BITS, cat({1, 0}, jpeg));
    t.tag(TAG_DEFINE_BITS_JPEG2, cat({2, 0}, jpeg));
    // After the id, a u32 of 4 lands in extra; the data keeps both the four JPEG bytes and the
    // byte after them.
    t.tag(TAG_DEFINE_BITS_JPEG3, cat({3, 0, 4, 0, 0, 0}, cat(jpeg, {0x78})));
    // Id 4, format byte 3, width 16, height 8, then a byte 255 before the data.
    t.tag(TAG_DEFINE_BITS_LOSSLESS, cat({4, 0, 3, 16, 0, 8, 0, 255}, kRecords));
    // Id 5, format byte 5, width 2, height 3, and no extra byte before the data.
    t.tag(TAG_DEFINE_BITS_LOSSLESS2, cat({5, 0, 5, 2, 0, 3, 0}, kRecords));
    t.tag(TAG_OWN_BITMAP, cat({6, 0}, kRecords));
    t.tag(TAG_OWN_BITMAP_16, cat({7, 0}, kRecords));
    t.tag(TAG_OWN_BITMAP_18, cat({8, 0}, kRecords));
    t.tag(TAG_OWN_BITMAP_50, cat({9, 0}, kRecords));
    ASSERT_EQ(open_tags(t), 0);
    struct Want {
        uint16_t id;
        uint8_t format;
        uint32_t extra;
        uint16_t width, height;
        Bytes data;
    };
    // extra holds the format byte in bits 8 to 15; in the lossless case the byte after the height
    // fills the low bits (3 and 255 give 0x3FF), while the lossless2 case has only its format (5
    // gives 0x500). Own bitmap tags carry only the id and raw data, and their format follows from
    // the tag code.
    const Want want[] = {
        {1, BITMAP_FORMAT_JPEG_SHARED_TABLES, 0, 0, 0, jpeg},
        {2, BITMAP_FORMAT_JPEG, 0, 0, 0, jpeg},
        {3, BITMAP_FORMAT_JPEG_ALPHA, 4, 0, 0, cat(jpeg, {0x78})},
        {4, BITMAP_FORMAT_LOSSLESS, 0x3FF, 16, 8, kRecords},
        {5, BITMAP_FORMAT_LOSSLESS_ALPHA, 0x500, 2, 3, kRecords},
        {6, BITMAP_FORMAT_VQE, 0, 0, 0, kRecords},
        {7, BITMAP_FORMAT_UC_LO, 0, 0, 0, kRecords},
        {8, BITMAP_FORMAT_RGB565, 0, 0, 0, kRecords},
        {9, BITMAP_FORMAT_UNDECODED, 0, 0, 0, kRecords},
    };
    for (const Want& w : want) {
        SCOPED_TRACE(w.id);
        auto* b = get<BitmapCharacter>(w.id, CHARACTER_BITMAP);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->format, w.format);
        EXPECT_EQ(b->extra, w.extra);
        EXPECT_EQ(b->width, w.width);
        EXPECT_EQ(b->height, w.height);
        EXPECT_EQ(b->owns_data, 0);
        EXPECT_EQ(bytes_of(static_cast<uint8_t*>(b->data), b->data_size), w.data);
    }
}

TEST_F(DefineTagsTest, AfterContentBitmapPointsPastTheTotalLength) {
    // The payload: a 2-byte head, 0xAA 0xBB, that the bitmap data skips, then eight data bytes.
    const Bytes after{0xAA, 0xBB, 1, 2, 3, 4, 5, 6, 7, 8};
    // Body: id 1, u32 offset 0, u32 length 10; the length counts the 2-byte head, so the data is
    // the eight bytes after it.
    ASSERT_EQ(open_tag(TAG_OWN_BITMAP_AFTER_CONTENT_16, {1, 0, 0, 0, 0, 0, 10, 0, 0, 0}, after), 0);
    auto* b = get<BitmapCharacter>(1, CHARACTER_BITMAP);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->format, BITMAP_FORMAT_UC_LO);
    EXPECT_EQ(bytes_of(static_cast<uint8_t*>(b->data), b->data_size), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));

    TearDown();
    SetUp();
    // Offset 1 and length 4 cover 0xBB, 1, 2, 3; after the 2-byte head only 2 and 3 remain.
    ASSERT_EQ(open_tag(TAG_OWN_BITMAP_AFTER_CONTENT_50, {2, 0, 1, 0, 0, 0, 4, 0, 0, 0}, after), 0);
    b = get<BitmapCharacter>(2, CHARACTER_BITMAP);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->format, BITMAP_FORMAT_UNDECODED);
    EXPECT_EQ(bytes_of(static_cast<uint8_t*>(b->data), b->data_size), Bytes({2, 3}));
}

TEST_F(DefineTagsTest, AfterContentPayloadsOutsideTheBufferAbort) {
    struct Case {
        uint32_t a, b;
    };
    // Ends one byte past the buffer; offsets that would wrap 32 bits; a length below its 2 bytes.
    const Case cases[] = {{0, 10}, {0xFFFFFFFFu, 4}, {0, 0xFFFFFFFFu}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        TearDown();
        SetUp();
        // Body: u16 id 1, then each case's u32 offset and u32 length.
        const Bytes data = BitWriter().u16(1).u32(c.a).u32(c.b).data();
        // Nine bytes follow the content, so offset 0 with length 10 is the case that ends one byte
        // past them.
        EXPECT_EQ(open_tag(TAG_OWN_BITMAP_AFTER_CONTENT_16, data, Bytes(9, 0)), CONTENT_ERROR_BAD_DATA);
        // The record stays, with a format that decodes nothing.
        auto* b = get<BitmapCharacter>(1, CHARACTER_BITMAP);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->format, BITMAP_FORMAT_UC_LO_READING);
        EXPECT_EQ(b->data, nullptr);
        // error_tag names the tag code whose parse aborted the movie.
        EXPECT_EQ(stream_->error_tag, TAG_OWN_BITMAP_AFTER_CONTENT_16);
    }
}

// ---- Fonts ----

// DefineFont with glyphs of the given record bytes after an offset table.
Bytes define_font_data(uint16_t id, const std::vector<Bytes>& glyphs) {
    BitWriter w;
    w.u16(id);
    // Offsets count from the start of the offset table, so the first one is the table's own size,
    // two bytes per glyph; glyphs of 1, 2, 3 and 4 bytes give offsets 8, 9, 11 and 14.
    uint16_t offset = static_cast<uint16_t>(glyphs.size() * 2);
    for (const Bytes& g : glyphs) {
        w.u16(offset);
        offset = static_cast<uint16_t>(offset + g.size());
    }
    for (const Bytes& g : glyphs) w.bytes(g);
    return w.data();
}

TEST_F(DefineTagsTest, DefineFontSplitsGlyphsByOffsetsAndKeepsTheDefaultName) {
    const std::vector<Bytes> glyphs{{1}, {2, 2}, {3, 3, 3}, {4, 4, 4, 4}};
    // DefineFont has no glyph count field; the count is the first offset halved, so 8 gives 4.
    ASSERT_EQ(open_tag(TAG_DEFINE_FONT, define_font_data(5, glyphs)), 0);
    auto* f = get<FontCharacter>(5, CHARACTER_FONT);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->glyph_count, 4);  // first offset 8
    for (size_t i = 0; i < glyphs.size(); ++i) {
        EXPECT_EQ(f->glyphs[i].header.type, CHARACTER_SHAPE);
        EXPECT_EQ(f->glyphs[i].header.id, 0);
        EXPECT_EQ(f->glyphs[i].header.owner, stream_);
        EXPECT_EQ(bytes_of(f->glyphs[i].records, f->glyphs[i].records_length), glyphs[i]);
    }
    // With no font info tag, the font keeps the default name.
    EXPECT_TRUE(string_equals_cstr(f->name, "Times New Roman"));
}

TEST_F(DefineTagsTest, DefineFontOffsetsOutsideTheTag) {
    // Glyph 0 ends beyond the tag end and glyph 1's range is reversed: both draw nothing.
    ASSERT_EQ(open_tag(TAG_DEFINE_FONT, {1, 0, 6, 0, 0x40, 0, 6, 0, 9, 9}), 0);
    // Body: id 1, offsets 6, 0x40 and 6, then bytes 9 9. The first offset 6 gives three glyphs.
    // Glyph 0 spans 6 to 64, past the 8-byte table and data, and glyph 1 spans 64 back to 6. The
    // last glyph runs from 6 to the tag end.
    auto* f = get<FontCharacter>(1, CHARACTER_FONT);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->glyph_count, 3);
    EXPECT_EQ(f->glyphs[0].records, nullptr);
    EXPECT_EQ(f->glyphs[1].records, nullptr);
    EXPECT_EQ(bytes_of(f->glyphs[2].records, f->glyphs[2].records_length), Bytes({9, 9}));

    // An offset table that itself reaches past the tag (first offset 0xFFFE): no font.
    TearDown();
    SetUp();
    // A first offset of 0xFFFE means 32767 offsets, but only 4 bytes follow the id; open still
    // returns 0, and only the font is dropped.
    ASSERT_EQ(open_tag(TAG_DEFINE_FONT, {2, 0, 0xFE, 0xFF, 0, 0}), 0);
    EXPECT_EQ(dict_lookup(stream_, 2), nullptr);
}

// The defaults build a full DefineFont2 with narrow offsets, narrow codes and layout: two glyphs,
// one code byte per glyph, two u16 advances and one kerning entry of two codes and a u16
// adjustment.
struct Font2Spec {
    uint16_t id = 9;
    uint8_t flags = FONT_FLAG_HAS_LAYOUT;
    std::string name = "Gulim";
    std::vector<Bytes> glyphs{{0xA1}, {0xB1, 0xB2}};
    Bytes codes{'A', 'B'};
    uint16_t ascent = 800, descent = 200;
    Bytes advances{0x10, 0, 0xF0, 0xFF};
    uint16_t kerning_count = 1;
    Bytes kerning{'A', 'B', 0xFE, 0xFF};
};

// Encodes a DefineFont2-style body from the spec; leading inserts the extra byte that own font
// tags carry before the id, and the byte after the flags is written as zero.
Bytes font2_data(const Font2Spec& s, bool leading = false) {
    BitWriter w;
    if (leading) w.u8(0);
    w.u16(s.id).u8(s.flags).u8(0).u8(static_cast<uint8_t>(s.name.size()));
    w.bytes(reinterpret_cast<const uint8_t*>(s.name.data()), s.name.size());
    w.u16(static_cast<uint16_t>(s.glyphs.size()));
    const bool wide = (s.flags & FONT_FLAG_WIDE_OFFSETS) != 0;
    // The table holds one offset per glyph plus one for the code table, each 2 or 4 bytes wide,
    // counted from the table start; two narrow glyphs give offsets 6 and 7 and code-table offset
    // 9.
    uint32_t offset = static_cast<uint32_t>((s.glyphs.size() + 1) * (wide ? 4 : 2));
    // With no glyphs, the offset table, glyph records and codes are all left out, so the layout
    // fields follow the glyph count directly.
    if (!s.glyphs.empty()) {
        for (const Bytes& g : s.glyphs) {
            wide ? w.u32(offset) : w.u16(static_cast<uint16_t>(offset));
            offset += static_cast<uint32_t>(g.size());
        }
        wide ? w.u32(offset) : w.u16(static_cast<uint16_t>(offset));
        for (const Bytes& g : s.glyphs) w.bytes(g);
        w.bytes(s.codes);
    }
    if (s.flags & FONT_FLAG_HAS_LAYOUT) {
        // Ascent, descent, a leading of 50, then the advances; a bounds rect per glyph follows,
        // and kerning only when there are glyphs.
        w.u16(s.ascent).u16(s.descent).u16(50).bytes(s.advances);
        for (size_t i = 0; i < s.glyphs.size(); ++i) w.rect(kRect);
        if (!s.glyphs.empty()) w.u16(s.kerning_count).bytes(s.kerning);
    }
    return w.data();
}

TEST_F(DefineTagsTest, DefineFont2FullRecordsEveryTable) {
    Font2Spec spec;
    ASSERT_EQ(open_tag(TAG_DEFINE_FONT2, font2_data(spec)), 0);
    auto* f = get<FontCharacter>(9, CHARACTER_FONT);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->flags, FONT_FLAG_HAS_LAYOUT);
    EXPECT_TRUE(string_equals_cstr(f->name, "Gulim"));
    ASSERT_EQ(f->glyph_count, 2);
    EXPECT_EQ(bytes_of(f->glyphs[1].records, f->glyphs[1].records_length), Bytes({0xB1, 0xB2}));
    // The code table keeps its encoded width: one byte per glyph here.
    EXPECT_EQ(bytes_of(f->code_table, 2), spec.codes);
    EXPECT_EQ(f->ascent, 800);
    EXPECT_EQ(f->descent, 200);
    EXPECT_EQ(bytes_of(f->advances, 4), spec.advances);
    EXPECT_EQ(f->kerning_count, 1);
    EXPECT_EQ(bytes_of(f->kerning_table, 4), spec.kerning);
}

// A name whose length counts its zero byte ends at the zero.
TEST_F(DefineTagsTest, DefineFont2NameEndsAtItsZeroByte) {
    Font2Spec spec;
    // The length byte is 10 because the std::string keeps the embedded zero.
    spec.name = std::string("Noto Sans\0", 10);
    ASSERT_EQ(open_tag(TAG_DEFINE_FONT2, font2_data(spec)), 0);
    auto* f = get<FontCharacter>(9, CHARACTER_FONT);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->name->length, 9u);
    EXPECT_TRUE(string_equals_cstr(f->name, "Noto Sans"));
}

TEST_F(DefineTagsTest, DefineFont2VariantsAndDefineFont3Flag) {
    Font2Spec wide;
    // Wide offsets make each offset a u32, and wide codes make each code and each kerning code two
    // bytes, so the one kerning entry grows to 6 bytes.
    wide.flags = FONT_FLAG_HAS_LAYOUT | FONT_FLAG_WIDE_OFFSETS | FONT_FLAG_WIDE_CODES;
    wide.codes = {0x41, 0xAC, 0x42, 0xAC};
    wide.kerning = {0x41, 0xAC, 0x42, 0xAC, 5, 0};
    Font2Spec empty;
    empty.id = 3;
    empty.glyphs.clear();
    Font2Spec too_many_kernings;
    too_many_kernings.id = 4;
    // The count claims 500 entries, but the body holds only one 4-byte entry.
    too_many_kernings.kerning_count = 500;
    TagWriter t(6);
    t.tag(TAG_DEFINE_FONT3, font2_data(wide));
    t.tag(TAG_DEFINE_FONT2, font2_data(empty));
    // Own font 2 carries one extra byte before the id, supplied through font2_data's leading flag.
    t.tag(TAG_OWN_FONT2, font2_data(too_many_kernings, true));
    ASSERT_EQ(open_tags(t), 0);

    auto* f3 = get<FontCharacter>(9, CHARACTER_FONT);
    ASSERT_NE(f3, nullptr);
    // DefineFont3 is read like DefineFont2, with FONT_FLAG_DEFINE_FONT3 added to the tag's flags.
    EXPECT_EQ(f3->flags, wide.flags | FONT_FLAG_DEFINE_FONT3);
    EXPECT_EQ(bytes_of(f3->glyphs[0].records, f3->glyphs[0].records_length), Bytes({0xA1}));
    EXPECT_EQ(bytes_of(f3->code_table, 4), wide.codes);
    EXPECT_EQ(f3->kerning_count, 1);

    // No glyphs: ascent, descent and leading follow the count directly.
    auto* f0 = get<FontCharacter>(3, CHARACTER_FONT);
    ASSERT_NE(f0, nullptr);
    EXPECT_EQ(f0->glyph_count, 0);
    EXPECT_EQ(f0->glyphs, nullptr);
    EXPECT_EQ(f0->ascent, 800);
    EXPECT_EQ(f0->descent, 200);
    EXPECT_EQ(f0->kerning_count, 0);

    // Kerning entries are only those inside the tag.
    auto* fk = get<FontCharacter>(4, CHARACTER_FONT);
    ASSERT_NE(fk, nullptr);
    EXPECT_EQ(fk->kerning_count, 1);
}

TEST_F(DefineTagsTest, DefineFont2TooShortForItsTablesIsDropped) {
    Font2Spec no_codes;
    no_codes.codes.clear();
    // Flags 0 drop the layout; with the codes cleared, the code-table offset points at the tag
    // end, leaving no bytes for the two codes.
    no_codes.flags = 0;
    // Cut one byte into the advance table.
    Font2Spec layout;
    Font2Spec no_layout;
    no_layout.flags = 0;
    Bytes short_advances = font2_data(layout);
    // The no-layout body of the same font ends where the layout starts; +6 covers ascent, descent
    // and leading, and +3 leaves the 4-byte advance table a byte short.
    short_advances.resize(font2_data(no_layout).size() + 6 + 3);
    Font2Spec bad_code_offset;
    bad_code_offset.flags = 0;
    Bytes bad = font2_data(bad_code_offset);
    // Start of the offset table: id 2, flags 1, zero byte 1, name length 1, the name, glyph count
    // 2; the entry at +4 is the code-table offset.
    const size_t table = 2 + 1 + 1 + 1 + bad_code_offset.name.size() + 2;
    bad[table + 4] = 0xF0;  // code-table offset far beyond the tag
    const std::vector<Bytes> cases{
        font2_data(no_codes),
        short_advances,
        bad,
        // A huge glyph count with no room for its offsets.
        BitWriter().u16(9).u8(0).u8(0).u8(0).u16(0xFFFF).u16(0).data(),
        // Fewer than 2 bytes after the name.
        BitWriter().u16(9).u8(0).u8(0).u8(0).u8(1).data(),
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        TearDown();
        SetUp();
        // Each case is dropped without aborting: open returns 0, and no font 9 is recorded.
        ASSERT_EQ(open_tag(TAG_DEFINE_FONT2, cases[i]), 0);
        EXPECT_EQ(dict_lookup(stream_, 9), nullptr);
    }
}

TEST_F(DefineTagsTest, FontInfoNamesAFontAndMapsItsFlags) {
    TagWriter t(6);
    // DefineFont id 5 and a shape id 6, so the info tags below have one target of each kind.
    t.tag(TAG_DEFINE_FONT, define_font_data(5, {{1}, {2}}));
    t.define_shape_rect(6, kRect, 1, 2, 3);
    // Name "Dotum"; the string's zero byte is the flag byte; no room for codes.
    t.tag(TAG_DEFINE_FONT_INFO, BitWriter().u16(5).u8(5).cstring("Dotum").data());
    ASSERT_EQ(open_tags(t), 0);
    auto* f = get<FontCharacter>(5, CHARACTER_FONT);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(string_equals_cstr(f->name, "Dotum"));
    EXPECT_EQ(f->flags, 0);  // the zero byte after the name is the flag byte
    EXPECT_EQ(f->code_table, nullptr);

    TearDown();
    SetUp();
    TagWriter t2(6);
    t2.tag(TAG_DEFINE_FONT, define_font_data(5, {{1}, {2}}));
    t2.define_shape_rect(6, kRect, 1, 2, 3);
    // Name "Do", flag byte 0x13, then two u16 codes; the flags include wide codes, so the table is
    // read as two 2-byte entries.
    const Bytes info = BitWriter().u16(5).u8(2).bytes({'D', 'o'}).u8(0x13).u16(0x41).u16(0x42).data();
    t2.tag(TAG_DEFINE_FONT_INFO, info);
    // This info tag names shape 6; open still returns 0.
    t2.tag(TAG_DEFINE_FONT_INFO2, BitWriter().u16(6).u8(1).u8('X').u8(0).u8(0).data());
    ASSERT_EQ(open_tags(t2), 0);
    f = get<FontCharacter>(5, CHARACTER_FONT);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(string_equals_cstr(f->name, "Do"));
    // The info flag byte 0x13 maps to these three font flags.
    EXPECT_EQ(f->flags, FONT_FLAG_WIDE_CODES | FONT_FLAG_BOLD | FONT_FLAG_SHIFT_JIS);
    ASSERT_NE(f->code_table, nullptr);
    EXPECT_EQ(bytes_of(f->code_table, 4), Bytes({0x41, 0, 0x42, 0}));
    // Info naming a shape leaves it a shape.
    auto* s = get<ShapeCharacter>(6, CHARACTER_SHAPE);
    ASSERT_NE(s, nullptr);
}

TEST_F(DefineTagsTest, FontInfoWideningCodesWithoutATableDropsTheNarrowTable) {
    Font2Spec spec;
    spec.flags = 0;
    TagWriter t(6);
    t.tag(TAG_DEFINE_FONT2, font2_data(spec));
    // Name length 0, flag byte 0x01, then a single byte 'A'.
    t.tag(TAG_DEFINE_FONT_INFO, BitWriter().u16(9).u8(0).u8(0x01).u8('A').data());
    ASSERT_EQ(open_tags(t), 0);
    auto* f = get<FontCharacter>(9, CHARACTER_FONT);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->flags, FONT_FLAG_WIDE_CODES);
    // The one byte left cannot hold a 2-byte code for each of the two glyphs, and the earlier
    // one-byte table is not kept either.
    EXPECT_EQ(f->code_table, nullptr);
}

// ---- Texts ----

TEST_F(DefineTagsTest, StaticTextReadsRecordsInOrder) {
    BitWriter w;
    // Id 12, bounds, a translate matrix, then 6 glyph index bits and 8 advance bits per glyph
    // entry.
    w.u16(12).rect(kRect).matrix(fixture::SwfMatrix::translate(40, -60)).u8(6).u8(8);
    // Record 1: font 5, colour, x and y offsets, height 240, two glyphs.
    w.u8(0x8F).u16(5).u8(10).u8(20).u8(30).u16(static_cast<uint16_t>(-100)).u16(300).u16(240).u8(2);
    // Two entries of 6 + 8 bits make 28 bits; align pads to the next byte, 4 bytes in all.
    w.bits(6, 63).sbits(8, -5).bits(6, 1).sbits(8, 100).align();
    // Record 2: x offset only, no glyphs; then the end record.
    w.u8(0x81).u16(7).u8(0).u8(0);
    TagWriter t(6);
    t.tag(TAG_DEFINE_TEXT, w.data());
    ASSERT_EQ(open_tags(t), 0);
    auto* text = get<StaticTextCharacter>(12, CHARACTER_STATIC_TEXT);
    ASSERT_NE(text, nullptr);
    expect_rect(text->bounds, kRect);
    EXPECT_EQ(text->matrix.tx, 40);
    EXPECT_EQ(text->matrix.ty, -60);
    TextRecord* r = text->records;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->font_id, 5);
    EXPECT_EQ(r->dictionary, stream_);
    EXPECT_EQ(r->colour[0], 10);
    EXPECT_EQ(r->colour[3], 255);  // DefineText colours are opaque
    EXPECT_EQ(r->x_offset, -100);
    EXPECT_EQ(r->y_offset, 300);
    EXPECT_EQ(r->height, 240);
    ASSERT_EQ(r->glyph_count, 2);
    EXPECT_EQ(r->glyphs[0].index, 63u);
    EXPECT_EQ(r->glyphs[0].advance, -5);
    EXPECT_EQ(r->glyphs[1].index, 1u);
    EXPECT_EQ(r->glyphs[1].advance, 100);
    ASSERT_NE(r->next, nullptr);
    EXPECT_EQ(r->next->x_offset, 7);
    EXPECT_EQ(r->next->glyphs, nullptr);
    EXPECT_EQ(r->next->next, nullptr);
    BoundsRect b{};
    ASSERT_TRUE(character_bounds(&text->header, &b, nullptr));
    expect_rect(b, kRect);
}

TEST_F(DefineTagsTest, TextRecordWithoutItsTypeBitAbortsWhereItStands) {
    BitWriter w;
    // DefineText2 with a 1-bit glyph index and a 1-bit advance.
    w.u16(12).rect(kRect).matrix(fixture::SwfMatrix{}).u8(1).u8(1);
    w.u8(0x04).u8(1).u8(2).u8(3).u8(4);  // colour flag without the type bit
    TagWriter t(6);
    t.tag(TAG_DEFINE_TEXT2, w.data());
    ASSERT_EQ(open_tags(t), CONTENT_ERROR_BAD_DATA);
    EXPECT_EQ(stream_->error_tag, TAG_DEFINE_TEXT2);
    // The place is the bad record's flag byte, not the tag's start.
    ASSERT_LT(stream_->error_offset + 4u, static_cast<uint32_t>(stream_->length));
    EXPECT_EQ(bytes_of(stream_->data + stream_->error_offset, 5), Bytes({0x04, 1, 2, 3, 4}));
}

TEST_F(DefineTagsTest, EditTextReadsEveryOptionalField) {
    BitWriter w;
    const uint16_t flags = EDIT_TEXT_HAS_FONT | EDIT_TEXT_HAS_COLOUR | EDIT_TEXT_HAS_MAX_LENGTH | EDIT_TEXT_HAS_LAYOUT |
                           EDIT_TEXT_HAS_TEXT | EDIT_TEXT_BORDER | EDIT_TEXT_MULTILINE;
    // Fields in flag order: font id 5, height 240, RGBA 1 2 3 4, max length 99, then align 2,
    // margins and indent 11 12 13, leading 14, then the variable name and text.
    w.u16(20).rect(kRect).u16(flags).u16(5).u16(240).u8(1).u8(2).u8(3).u8(4).u16(99);
    w.u8(2).u16(11).u16(12).u16(13).u16(14).cstring("_root.v").cstring("hello");
    TagWriter t(6);
    t.tag(TAG_DEFINE_EDIT_TEXT, w.data());
    // A variable name without its zero byte, no text.
    t.tag(TAG_DEFINE_EDIT_TEXT, BitWriter().u16(21).rect(kRect).u16(EDIT_TEXT_HAS_TEXT).bytes({'a', 'b'}).data());
    ASSERT_EQ(open_tags(t), 0);
    auto* e = get<EditTextCharacter>(20, CHARACTER_EDIT_TEXT);
    ASSERT_NE(e, nullptr);
    // The parser adds EDIT_TEXT_BACKGROUND to the flags that were set.
    EXPECT_EQ(e->flags, flags | EDIT_TEXT_BACKGROUND);
    EXPECT_EQ(e->dictionary, stream_);
    EXPECT_EQ(e->font_id, 5);
    EXPECT_EQ(e->font_height, 240);
    EXPECT_EQ(e->colour[3], 4);
    EXPECT_EQ(e->max_length, 99);
    EXPECT_EQ(e->align, 2);
    EXPECT_EQ(e->left_margin, 11);
    EXPECT_EQ(e->leading, 14);
    EXPECT_STREQ(e->variable_name, "_root.v");
    EXPECT_STREQ(e->initial_text, "hello");
    BoundsRect b{};
    ASSERT_TRUE(character_bounds(&e->header, &b, nullptr));
    expect_rect(b, kRect);

    auto* bad = get<EditTextCharacter>(21, CHARACTER_EDIT_TEXT);
    ASSERT_NE(bad, nullptr);
    EXPECT_STREQ(bad->variable_name, "");
    EXPECT_EQ(bad->initial_text, nullptr);
    // This record's dictionary stays null, unlike the full one above.
    EXPECT_EQ(bad->dictionary, nullptr);
}

TEST_F(DefineTagsTest, EmptyTextIsMadeOnceOutsideTheDictionary) {
    // Only an opened movie is needed; the file holds just ShowFrame and End.
    ASSERT_EQ(open_tags(TagWriter(6)), 0);
    EditTextCharacter* e = movie_empty_text_definition(stream_);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->header.id, CHARACTER_ID_EMPTY);
    EXPECT_EQ(e->header.owner, stream_);
    EXPECT_STREQ(e->variable_name, "");
    // A second call returns the same record instead of making another.
    EXPECT_EQ(movie_empty_text_definition(stream_), e);
    EXPECT_EQ(dict_lookup(stream_, CHARACTER_ID_EMPTY), nullptr);
}

// ---- Sounds ----

TEST_F(DefineTagsTest, SoundFormatDecode) {
    struct Case {
        uint8_t format;
        uint32_t codec;
        uint8_t own, shift;
        uint16_t rate;
        uint8_t bytes, stereo;
        uint32_t bit;
    };
    // Format bytes follow the SWF sound layout: codec in bits 4 to 7, rate in bits 2 and 3, 16-bit
    // in bit 1, stereo in bit 0. 0x2F is codec 2 at 44100 Hz, 16-bit and stereo. rate_shift is 3
    // minus the rate bits, so 5500 Hz gives 3 and 44100 Hz gives 0.
    const Case cases[] = {
        {0x00, SOUND_NO_OWN_CODEC, 0, 3, 5500, 1, 0, 8},
        {0x2F, SOUND_NO_OWN_CODEC, 0, 0, 44100, 2, 1, SOUND_CODEC_MP3},
        {0x16, SOUND_NO_OWN_CODEC, 0, 2, 11025, 2, 0, 16},
        {0xA8, SOUND_NO_OWN_CODEC, 0, 1, 22050, 1, 0, 0x40000},
        {0x50, SOUND_NO_OWN_CODEC, 0, 3, 5500, 1, 0, 0},
        {0x00, 3, 1, 3, 5500, 1, 0, 1},
        {0x00, 0x1C, 1, 3, 5500, 1, 0, 0x20000},
        {0x00, 0x0F, 1, 3, 5500, 1, 0, SOUND_CODEC_DEVICE},
        {0x00, 13, 1, 3, 5500, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SoundCharacter s{};
        // A codec other than SOUND_NO_OWN_CODEC sets own_codec and picks codec_bit from the codec
        // alone: 3, 0x1C and 0x0F map to their bits, and 13 maps to 0.
        sound_format_decode(&s, c.format, c.codec);
        SCOPED_TRACE(c.format);
        SCOPED_TRACE(c.codec);
        EXPECT_EQ(s.own_codec, c.own);
        EXPECT_EQ(s.rate_shift, c.shift);
        EXPECT_EQ(s.sample_rate, c.rate);
        EXPECT_EQ(s.bytes_per_sample, c.bytes);
        EXPECT_EQ(s.stereo, c.stereo);
        EXPECT_EQ(s.codec_bit, c.bit);
    }
}

TEST_F(DefineTagsTest, DefineSoundRecordsDataAndMarksTheContent) {
    TagWriter t(6);
    // Id 1, format 0x2E (MP3, 44100 Hz, 16-bit, mono), 1152 samples, then a u16 that the MP3 path
    // skips before the data.
    t.tag(TAG_DEFINE_SOUND, BitWriter().u16(1).u8(0x2E).u32(1152).u16(0xFFFF).bytes(kRecords).data());
    // Own sound: id 2, codec 6 before the format byte, format 0x01 (stereo), 77 samples.
    t.tag(TAG_OWN_SOUND, BitWriter().u16(2).u8(6).u8(0x01).u32(77).bytes(kRecords).data());
    // content_info starts at 0, so the HAS_SOUND bit checked below can only come from these tags.
    ASSERT_EQ(player_->content_info, 0u);
    ASSERT_EQ(open_tags(t), 0);
    EXPECT_EQ(player_->content_info & CONTENT_INFO_HAS_SOUND, CONTENT_INFO_HAS_SOUND);
    auto* mp3 = get<SoundCharacter>(1, CHARACTER_SOUND);
    ASSERT_NE(mp3, nullptr);
    EXPECT_EQ(mp3->codec_bit, SOUND_CODEC_MP3);
    EXPECT_EQ(mp3->sample_count, 1152u);
    EXPECT_EQ(bytes_of(mp3->data, mp3->data_length), kRecords);  // seek samples skipped
    auto* own = get<SoundCharacter>(2, CHARACTER_SOUND);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->own_codec, 1);
    EXPECT_EQ(own->codec_bit, 64u);
    EXPECT_EQ(own->stereo, 1);
    EXPECT_EQ(own->sample_count, 77u);
    EXPECT_EQ(bytes_of(own->data, own->data_length), kRecords);
}

TEST_F(DefineTagsTest, DeviceSoundDataNamesItsKind) {
    // smaf builds 18 bytes whose last byte decides the codec bit. Cut to 17 bytes, that byte is
    // gone and the kind falls back to SOUND_CODEC_DEVICE, as it does for a 3-byte MThd.
    auto smaf = [](uint8_t b) {
        Bytes d{'M', 'M', 'M', 'D', 0, 0, 0, 0, 'C', 'N', 'T', 'I', 0, 0, 0, 0, 0, b};
        return d;
    };
    auto cut = [](Bytes b, size_t n) {
        b.resize(n);
        return b;
    };
    struct Case {
        Bytes data;
        uint32_t bit;
    };
    const Case cases[] = {
        {{'M', 'T', 'h', 'd', 0}, SOUND_CODEC_MIDI},
        {smaf(0x0F), 4},
        {smaf(0x25), 4},
        {smaf(0x31), 4},
        {smaf(0x43), 64},
        {smaf(0x58), 0x10000},
        {smaf(0x39), SOUND_CODEC_DEVICE},
        {smaf(0x61), SOUND_CODEC_DEVICE},
        {cut(smaf(0x31), 17), SOUND_CODEC_DEVICE},
        {{'M', 'T', 'h'}, SOUND_CODEC_DEVICE},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        TearDown();
        SetUp();
        // Format 0xF0 has codec nibble 15, so the codec bit comes from inspecting the sound's
        // data.
        ASSERT_EQ(open_tag(TAG_DEFINE_SOUND, BitWriter().u16(1).u8(0xF0).u32(0).bytes(cases[i].data).data()), 0);
        auto* s = get<SoundCharacter>(1, CHARACTER_SOUND);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->codec_bit, cases[i].bit);
    }
}

TEST_F(DefineTagsTest, AfterContentSound) {
    // Payload: codec 2, format 0x0A, 1000 samples, then the data.
    const Bytes after = cat({0xAA, 0xBB, 2, 0x0A, 0xE8, 3, 0, 0}, kRecords);
    // Body: id 3, offset 0, length 12. The payload's 2-byte head, codec, format, u32 count and
    // four data bytes add up to exactly 12.
    ASSERT_EQ(open_tag(TAG_OWN_SOUND_AFTER_CONTENT, BitWriter().u16(3).u32(0).u32(12).data(), after), 0);
    auto* s = get<SoundCharacter>(3, CHARACTER_SOUND);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->own_codec, 1);
    EXPECT_EQ(s->codec_bit, 32u);
    EXPECT_EQ(s->sample_rate, 22050);
    EXPECT_EQ(s->sample_count, 1000u);
    EXPECT_EQ(bytes_of(s->data, s->data_length), kRecords);
    // Unlike DefineSound, this tag leaves content_info unmarked.
    EXPECT_EQ(player_->content_info, 0u);

    // Beyond the buffer, and a payload too short for its own header.
    for (uint32_t b : {13u, 7u}) {
        SCOPED_TRACE(b);
        TearDown();
        SetUp();
        EXPECT_EQ(open_tag(TAG_OWN_SOUND_AFTER_CONTENT, BitWriter().u16(3).u32(0).u32(b).data(), after),
                  CONTENT_ERROR_BAD_DATA);
        EXPECT_EQ(dict_lookup(stream_, 3), nullptr);
    }
}

TEST_F(DefineTagsTest, SoundInfoLoopsDependOnTheSoundAndVersion) {
    TagWriter t(6);
    t.tag(TAG_DEFINE_SOUND, BitWriter().u16(1).u8(0x00).u32(0).data());
    t.tag(TAG_OWN_SOUND, BitWriter().u16(2).u8(0).u8(0).u32(0).data());
    // Sound 1 is plain, sound 2 has own codec 0, and shape 3 checks a non-sound id.
    t.define_shape_rect(3, kRect, 0, 0, 0);
    ASSERT_EQ(open_tags(t), 0);
    // Stop and has-loops, in and out points, loops 0x0203, a two-point envelope, then a marker.
    const Bytes info = BitWriter().u8(0x2F).u32(1).u32(2).u16(0x0203).u8(2).bytes(Bytes(16, 0)).u8(0x5A).data();
    struct Case {
        uint16_t id;
        int8_t version;
        uint8_t high;
        uint16_t loops;
    };
    // The own sound splits loops 0x0203 into loop_high 2 and a count of 3 at version 6, but 99 at
    // version 1; the plain sound keeps all of 0x0203 = 515 with loop_high 0.
    const Case cases[] = {{2, 1, 2, 99}, {2, 6, 2, 3}, {1, 1, 0, 515}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Setting the version on the open stream is enough, since sound_info_read reads from the
        // cursor reset on the next line.
        stream_->version = c.version;
        bit_reader_init(&stream_->cursor, info.data(), info.size());
        SoundCharacter* sound = nullptr;
        SoundInfo si{};
        ASSERT_TRUE(sound_info_read(stream_, c.id, &sound, &si, player_));
        EXPECT_EQ(sound, get<SoundCharacter>(c.id, CHARACTER_SOUND));
        EXPECT_EQ(si.sync_flags, SOUND_SYNC_STOP);
        EXPECT_EQ(si.loop_high, c.high);
        EXPECT_EQ(si.loop_count, c.loops);
        // The marker must be the next byte, which shows that the in and out points, loops and both
        // 8-byte envelope points were all consumed.
        EXPECT_EQ(bytes_read_u8(&stream_->cursor), 0x5A);
    }
    SoundCharacter* sound = nullptr;
    SoundInfo si{};
    bit_reader_init(&stream_->cursor, info.data(), info.size());
    // Id 3 is a shape, so the read fails and aborts the player.
    EXPECT_FALSE(sound_info_read(stream_, 3, &sound, &si, player_));
    EXPECT_EQ(player_abort_reason(player_), CONTENT_ERROR_BAD_DATA);
}

// ---- Ids and malformed tags ----

TEST_F(DefineTagsTest, LaterDefinitionsHideEarlierOnesAndEdgeIdsWork) {
    TagWriter t(6);
    t.define_shape_rect(4, kRect, 1, 1, 1);
    // A sound with id 4, defined after the shape with id 4, wins the lookup.
    t.tag(TAG_DEFINE_SOUND, BitWriter().u16(4).u8(0).u32(0).data());
    // Ids at both ends of the u16 range, 0xFFFF here and 0 next.
    t.define_shape_rect(0xFFFF, kRect, 1, 1, 1);
    t.tag(TAG_DEFINE_EDIT_TEXT, BitWriter().u16(0).rect(kRect).u16(0).cstring("v").data());
    ASSERT_EQ(open_tags(t), 0);
    EXPECT_NE(get<SoundCharacter>(4, CHARACTER_SOUND), nullptr);
    EXPECT_NE(get<ShapeCharacter>(0xFFFF, CHARACTER_SHAPE), nullptr);
    EXPECT_NE(get<EditTextCharacter>(0, CHARACTER_EDIT_TEXT), nullptr);
}

// Every definition tag, cut at every length, parses without reading outside its tag (the
// sanitizers watch) and leaves no record without its header.
TEST_F(DefineTagsTest, EveryTagTruncatedAtEveryLength) {
    Font2Spec font2;
    BitWriter text;
    text.u16(12).rect(kRect).matrix(fixture::SwfMatrix::translate(40, -60)).u8(6).u8(8);
    text.u8(0x8F).u16(5).u8(10).u8(20).u8(30).u16(1).u16(2).u16(240).u8(2).bits(6, 63).sbits(8, -5);
    text.bits(6, 1).sbits(8, 100).align().u8(0);
    BitWriter edit;
    edit.u16(20).rect(kRect).u16(0xFFFF).u16(5).u16(240).u8(1).u8(2).u8(3).u8(4).u16(99);
    edit.u8(2).u16(11).u16(12).u16(13).u16(14).cstring("v").cstring("t");
    const std::vector<std::pair<uint16_t, Bytes>> tags{
        {TAG_DEFINE_SHAPE4, BitWriter().u16(1).rect(kRect).rect(kRect).u8(1).bytes(kRecords).data()},
        {TAG_OWN_SHAPE3, BitWriter().u8(0).u16(1).rect(kRect).bytes(kRecords).data()},
        {TAG_DEFINE_MORPH_SHAPE2, BitWriter().u16(1).rect(kRect).rect(kRect).rect(kRect).rect(kRect).u8(1).data()},
        {TAG_DEFINE_BITS_JPEG3, {1, 0, 4, 0, 0, 0, 1, 2, 3, 4, 5}},
        {TAG_DEFINE_BITS_LOSSLESS, {1, 0, 3, 16, 0, 8, 0, 255, 1, 2}},
        {TAG_DEFINE_FONT, define_font_data(1, {{1}, {2, 2}, {3, 3, 3}})},
        {TAG_DEFINE_FONT2, font2_data(font2)},
        {TAG_OWN_FONT2, font2_data(font2, true)},
        {TAG_DEFINE_FONT_INFO2, BitWriter().u16(1).u8(2).bytes({'a', 'b'}).u8(1).u8(0).u16(1).u16(2).u16(3).data()},
        {TAG_DEFINE_TEXT2, text.data()},
        {TAG_DEFINE_EDIT_TEXT, edit.data()},
        {TAG_DEFINE_SOUND, BitWriter().u16(1).u8(0x2E).u32(5).u16(0).bytes(kRecords).data()},
        {TAG_OWN_SOUND, BitWriter().u16(1).u8(6).u8(1).u32(5).bytes(kRecords).data()},
        {TAG_OWN_SOUND_AFTER_CONTENT, BitWriter().u16(1).u32(0).u32(8).data()},
        {TAG_OWN_BITMAP_AFTER_CONTENT_50, BitWriter().u16(1).u32(0).u32(8).data()},
    };
    for (const auto& [code, full] : tags) {
        for (size_t n = 0; n <= full.size(); ++n) {
            SCOPED_TRACE(code);
            SCOPED_TRACE(n);
            TearDown();
            SetUp();
            TagWriter t(6);
            // Id 1 is shared with every cut tag, so a later record with that id hides the font.
            t.tag(TAG_DEFINE_FONT, define_font_data(1, {{1}, {2}}));  // what DefineFontInfo names
            t.tag(code, Bytes(full.begin(), full.begin() + static_cast<ptrdiff_t>(n)));
            // Twelve bytes after the content let the after-content tags' length 8 fit when their
            // body is complete.
            const int32_t rc = open_tags(t, Bytes(12, 0));
            // A cut tag may abort with bad data or be dropped, but no other reason is accepted.
            EXPECT_TRUE(rc == 0 || rc == CONTENT_ERROR_BAD_DATA) << rc;
            // Record 1 may be the font or the cut tag's record; either way its header must name
            // this movie and id 1.
            CharacterRecord* c = dict_lookup(stream_, 1);
            if (c != nullptr) {
                EXPECT_EQ(c->owner, stream_);
                EXPECT_EQ(c->id, 1);
            }
        }
    }
}

}  // namespace
