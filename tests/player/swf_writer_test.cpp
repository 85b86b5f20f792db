/*
 * Tests the fixture writers byte for byte: BitWriter's field sizing, most-significant-first bit
 * packing and RECT, MATRIX and CXFORM records, then SwfWriter headers and TagWriter tag encodings.
 * SwfWriter tests cover the plain header, the KPX extension, compressed forms whose zlib stream
 * must inflate (through inflate_all) to the plain body, and raw overrides of the length and
 * trailing bytes. TagWriter tests check short and long tag headers, control and definition tags, a
 * solid-rectangle DefineShape and PlaceObject2 layouts for version 5 and 6 event flags. Invalid
 * inputs are expected to throw std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "support/bit_writer.h"
#include "support/swf_writer.h"

namespace {

using fixture::BitWriter;
using fixture::ContentSignature;
using fixture::PlaceObject2;
using fixture::SwfHeader;
using fixture::SwfMatrix;
using fixture::SwfWriter;
using fixture::TagWriter;
using fixture::TwipsRect;
using Bytes = std::vector<uint8_t>;

// Inflates a whole zlib stream with uncompress and returns exactly the bytes produced. A failed
// inflate fails the calling test through the EXPECT.
Bytes inflate_all(const Bytes& packed, size_t expected_size) {
    // Sixteen spare bytes let a stream that inflates slightly too long still succeed. The size
    // comparison in the caller then catches the difference.
    Bytes out(expected_size + 16);
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
    out.resize(size);
    return out;
}

// Expected bit patterns below were worked out bit by bit from the record layouts.

TEST(BitWriter, FieldSizes) {
    const struct {
        int32_t value;
        uint32_t bits;
    } cases[] = {{0, 0},   {1, 2},    {-1, 1},   {-2, 2},          {2, 3},         {20, 6},
                 {-20, 6}, {256, 10}, {-256, 9}, {0x7FFFFFFF, 32}, {INT32_MIN, 32}};
    // Signed widths include a sign bit: 1 needs 2 bits, -1 needs only 1, 20 (10100) needs 6 and
    // -256 needs 9. Zero needs no bits at all.
    for (const auto& c : cases) EXPECT_EQ(BitWriter::signed_bits(c.value), c.bits) << c.value;
    EXPECT_EQ(BitWriter::unsigned_bits(0), 0u);
    EXPECT_EQ(BitWriter::unsigned_bits(0xFFFFFFFFu), 32u);
}

TEST(BitWriter, BitsPackMostSignificantFirstAcrossBytes) {
    BitWriter w;
    // Widths 3 + 7 + 0 + 17 give 27 bits, so four bytes with 5 padding bits. The zero-width field
    // writes nothing despite its 0xFFFF value.
    w.bits(3, 0b101).bits(7, 0b1100110).bits(0, 0xFFFF).sbits(17, -1);
    // 101 1100110 11111111111111111 + 5 padding zeros
    EXPECT_EQ(w.data(), (Bytes{0xB9, 0xBF, 0xFF, 0xE0}));
    EXPECT_FALSE(w.aligned());
    w.u16(0x1234);  // byte fields finish the partial byte first
    EXPECT_EQ(w.data(), (Bytes{0xB9, 0xBF, 0xFF, 0xE0, 0x34, 0x12}));
    BitWriter wide;
    // 32 bits fill four bytes exactly; the extra bit starts a fifth byte as 0x80.
    wide.bits(32, 0x89ABCDEFu).bits(1, 1);
    EXPECT_EQ(wide.data(), (Bytes{0x89, 0xAB, 0xCD, 0xEF, 0x80}));
    EXPECT_THROW(BitWriter().bits(33, 0), std::invalid_argument);
    // A 5-bit signed field holds -16..15, so 16 is rejected.
    EXPECT_THROW(BitWriter().sbits(5, 16), std::invalid_argument);
}

TEST(BitWriter, Records) {
    const struct {
        const char* what;
        Bytes actual;
        Bytes expected;
    } cases[] = {
        {"RECT of zeros is one byte", BitWriter().rect(TwipsRect{}).data(), {0x00}},
        {"RECT 550 x 400 pixels",
         BitWriter().rect(TwipsRect{0, 11000, 0, 8000}).data(),
         {0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00}},
        {"RECT with a forced field size", BitWriter().rect(TwipsRect{0, 1, 0, 1}, 31).data(),
         Bytes{0xF8, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0x80}},
        {"identity MATRIX is one byte", BitWriter().matrix(SwfMatrix{}).data(), {0x00}},
        {"MATRIX translation", BitWriter().matrix(SwfMatrix::translate(20, -20)).data(), {0x0C, 0xA5, 0x80}},
        {"MATRIX scale and rotate",
         BitWriter().matrix(SwfMatrix{true, 0x140000, 0x140000, true, 0x8000, -0x8000, 0, 0}).data(),
         {0xD9, 0x40, 0x00, 0x05, 0x00, 0x00, 0x31, 0x40, 0x00, 0x60, 0x00, 0x00}},
        {"CXFORM without alpha, offsets only",
         BitWriter().cxform(fixture::SwfCxform{false, 256, 256, 256, 256, true, -255, 0, 255, 99}, false).data(),
         {0xA6, 0x02, 0x00, 0x7F, 0x80}},
        {"CXFORMWITHALPHA, multipliers only",
         BitWriter().cxform(fixture::SwfCxform{true, 256, 256, 256, 128}, true).data(),
         {0x69, 0x00, 0x40, 0x10, 0x02, 0x00}},
        {"neutral CXFORM", BitWriter().cxform(fixture::SwfCxform{}, true).data(), {0x00}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
    // A forced 4-bit signed field holds at most 7, so the 100-twip xmax is rejected.
    EXPECT_THROW(BitWriter().rect(TwipsRect{0, 100, 0, 0}, 4), std::invalid_argument);
}

TEST(SwfWriter, SwfHeaderByteExact) {
    SwfHeader h;
    h.version = 6;
    h.frame = TwipsRect{0, 11000, 0, 8000};
    // frame_rate_8_8(12) gives 12 in 8.8 fixed point, which is written little-endian as 0x00,
    // 0x0C.
    h.frame_rate = fixture::frame_rate_8_8(12);
    h.frame_count = 1;
    SwfWriter w(h);
    w.end();
    // 23 bytes = 8 (signature, version, length) + 9 (RECT) + 2 (rate) + 2 (count) + 2 (End tag).
    const Bytes expected = {
        'F',  'W',  'S',  0x06, 0x17, 0x00, 0x00, 0x00,        // 23 bytes in all
        0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00,  // RECT
        0x00, 0x0C,                                            // 12 frames per second
        0x01, 0x00,                                            // 1 frame
        0x00, 0x00,                                            // End
    };
    EXPECT_EQ(w.finish(), expected);
}

TEST(SwfWriter, KpxHeaderExtension) {
    SwfHeader h;
    h.signature = ContentSignature::KPX;
    h.version = 7;
    h.frame = TwipsRect{};
    h.frame_rate = 0x0C80;
    h.frame_count = 3;
    h.kpx = {0x11, 0x22, 0x01, 0x0A};
    SwfWriter w(h);
    w.end();
    // The base header is 13 bytes: signature, version, the 32-bit length, a one-byte empty RECT,
    // the rate and the count.
    Bytes expected = {'K', 'P', 'X', 0x07, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x80, 0x0C, 0x03, 0x00};
    Bytes extension(45, 0);
    extension[0] = 0x11;
    extension[41] = 0x22;
    extension[42] = 0x01;
    extension[43] = 0xA0;
    expected.insert(expected.end(), extension.begin(), extension.end());
    expected.insert(expected.end(), {0x00, 0x00});
    // 13 + 45 + 2 = 60 = 0x3C, the value the length field carries.
    ASSERT_EQ(expected.size(), 0x3Cu);
    EXPECT_EQ(w.finish(), expected);

    // A header_c of 16 is rejected when the file is finished.
    h.kpx.header_c = 16;
    EXPECT_THROW(SwfWriter(h).finish(), std::invalid_argument);
}

TEST(SwfWriter, CompressedFormsInflateToThePlainBody) {
    const struct {
        ContentSignature packed;
        ContentSignature plain;
        const char* packed_sig;
        const char* plain_sig;
    } forms[] = {{ContentSignature::CWS, ContentSignature::FWS, "CWS", "FWS"},
                 {ContentSignature::KPZ, ContentSignature::KPX, "KPZ", "KPX"}};
    for (const auto& f : forms) {
        SwfHeader h;
        h.signature = f.plain;
        h.kpx.selectable_ui = 1;
        SwfWriter plain(h);
        h.signature = f.packed;
        SwfWriter packed(h);
        // Both writers receive the same tag sequence through the TagWriter base, so their bodies
        // can be compared.
        for (TagWriter* w : {static_cast<TagWriter*>(&plain), static_cast<TagWriter*>(&packed)}) {
            w->set_background_color(1, 2, 3).frame_label("start").do_action(Bytes(300, 0x55));
            w->show_frame().end();
        }
        const Bytes p = plain.finish();
        // Trailing bytes are added to the packed file only; they must sit after the zlib stream.
        const Bytes c = packed.append_after_content({0xEE, 0xEE}).finish();
        ASSERT_EQ(Bytes(p.begin(), p.begin() + 3), Bytes(f.plain_sig, f.plain_sig + 3));
        ASSERT_EQ(Bytes(c.begin(), c.begin() + 3), Bytes(f.packed_sig, f.packed_sig + 3));
        // Same version and total length (of the uncompressed content) in both headers.
        EXPECT_EQ(Bytes(c.begin() + 3, c.begin() + 8), Bytes(p.begin() + 3, p.begin() + 8)) << f.packed_sig;
        EXPECT_LT(c.size(), p.size());
        // The bytes after the content stay outside the zlib stream.
        EXPECT_EQ(Bytes(c.end() - 2, c.end()), (Bytes{0xEE, 0xEE}));
        // The zlib stream is everything after the 8-byte header except the 2 appended bytes.
        const Bytes stream(c.begin() + 8, c.end() - 2);
        // The plain body is the plain file minus its 8-byte header, and that is the size the
        // stream must inflate to.
        EXPECT_EQ(inflate_all(stream, p.size() - 8), Bytes(p.begin() + 8, p.end())) << f.packed_sig;
    }
}

TEST(SwfWriter, RawHeaderFields) {
    SwfHeader h;
    h.frame = TwipsRect{};
    SwfWriter w(h);
    w.end();
    // The overridden length is written as given, little-endian, even though it does not match the
    // real file size. The appended byte follows the End tag.
    w.override_total_length(0x01020304).append_after_content({0xAB});
    const Bytes file = w.finish();
    EXPECT_EQ(file,
              (Bytes{'F', 'W', 'S', 0x06, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x0C, 0x01, 0x00, 0x00, 0x00, 0xAB}));
}

TEST(SwfWriter, TagHeadersShortLongAndForced) {
    // A short header is code << 6 | length written as a little-endian u16. ShowFrame, code 1,
    // gives 0x0040; code 1023 gives 0xFFC0; tag_with_length(12, 10, ...) writes 0x030A even though
    // only one byte follows.
    const struct {
        const char* what;
        Bytes actual;
        Bytes expected;
    } cases[] = {
        {"ShowFrame", TagWriter(6).show_frame().bytes(), {0x40, 0x00}},
        {"End", TagWriter(6).end().bytes(), {0x00, 0x00}},
        {"forced long form", TagWriter(6).tag_long(1, {}).bytes(), {0x7F, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"SetBackgroundColor",
         TagWriter(6).set_background_color(0xFF, 0x80, 0x00).bytes(),
         {0x43, 0x02, 0xFF, 0x80, 0x00}},
        {"highest code", TagWriter(6).tag(1023, {}).bytes(), {0xC0, 0xFF}},
        {"length field that lies", TagWriter(6).tag_with_length(12, 10, {0x07}).bytes(), {0x0A, 0x03, 0x07}},
        {"long header cut short", TagWriter(6).raw({0x3F, 0x03, 0x05}).bytes(), {0x3F, 0x03, 0x05}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;

    // 62 bytes still fit the short form; 63 need the long one.
    const Bytes short_form = TagWriter(6).do_action(Bytes(62, 0)).bytes();
    EXPECT_EQ(short_form.size(), 64u);
    EXPECT_EQ(Bytes(short_form.begin(), short_form.begin() + 2), (Bytes{0x3E, 0x03}));
    // A length of 63 in the short field marks the long form: a u32 length follows, so 6 + 63 = 69
    // bytes.
    const Bytes long_form = TagWriter(6).do_action(Bytes(63, 0)).bytes();
    EXPECT_EQ(long_form.size(), 69u);
    EXPECT_EQ(Bytes(long_form.begin(), long_form.begin() + 6), (Bytes{0x3F, 0x03, 0x3F, 0x00, 0x00, 0x00}));

    // Codes occupy 10 bits, so 1024 cannot be encoded.
    EXPECT_THROW(TagWriter(6).tag(1024, {}), std::invalid_argument);
}

TEST(SwfWriter, ControlAndDefinitionTags) {
    TagWriter sprite_body(6);
    sprite_body.show_frame().end();
    // FrameLabel is code 43: 43 << 6 | 3 = 0x0AC3. DefineSprite's length is 8: a 2-byte id, a
    // 2-byte frame count and the 4 nested bytes.
    const struct {
        const char* what;
        Bytes actual;
        Bytes expected;
    } cases[] = {
        {"FrameLabel", TagWriter(6).frame_label("go").bytes(), {0xC3, 0x0A, 'g', 'o', 0x00}},
        {"DoAction", TagWriter(6).do_action({0x07, 0x00}).bytes(), {0x02, 0x03, 0x07, 0x00}},
        {"DoInitAction", TagWriter(6).do_init_action(5, {0x07, 0x00}).bytes(), {0xC4, 0x0E, 0x05, 0x00, 0x07, 0x00}},
        {"ExportAssets",
         TagWriter(6).export_assets({{1, "a"}, {0x0203, "bc"}}).bytes(),
         {0x0B, 0x0E, 0x02, 0x00, 0x01, 0x00, 'a', 0x00, 0x03, 0x02, 'b', 'c', 0x00}},
        {"DefineSprite with nested tags",
         TagWriter(6).define_sprite(3, 2, sprite_body).bytes(),
         {0xC8, 0x09, 0x03, 0x00, 0x02, 0x00, 0x40, 0x00, 0x00, 0x00}},
        {"RemoveObject2", TagWriter(6).remove_object2(4).bytes(), {0x02, 0x07, 0x04, 0x00}},
        {"FileAttributes", TagWriter(8).file_attributes(0x08).bytes(), {0x44, 0x11, 0x08, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(SwfWriter, DefineShapeSolidRectangle) {
    // The shape data is 26 bytes, which the tag header below must carry as its length.
    const Bytes data = TagWriter::define_shape_rect_data(1, TwipsRect{0, 200, 0, 100}, 0xFF, 0x00, 0x00);
    const Bytes expected = {
        0x01,
        0x00,  // id
        0x48,
        0x01,
        0x90,
        0x00,
        0x32,
        0x00,  // bounds, 9-bit fields
        0x01,
        0x00,
        0xFF,
        0x00,
        0x00,  // one solid red fill
        0x00,  // no line styles
        0x10,  // 1 fill bit, 0 line bits
        // move to (0,0) with fill 1; edges +200 x, +100 y, -200 x, -100 y; end of shape
        0x14,
        0x1D,
        0xC6,
        0x46,
        0xCB,
        0x26,
        0xE4,
        0xE3,
        0x66,
        0x70,
        0x00,
    };
    EXPECT_EQ(data, expected);
    const Bytes tag = TagWriter(6).define_shape_rect(1, TwipsRect{0, 200, 0, 100}, 0xFF, 0, 0).bytes();
    // 2 << 6 | 26 = 0x9A, so the whole DefineShape fits a short header.
    EXPECT_EQ(Bytes(tag.begin(), tag.begin() + 2), (Bytes{0x9A, 0x00}));  // code 2, 26 bytes
    EXPECT_EQ(Bytes(tag.begin() + 2, tag.end()), expected);
}

TEST(SwfWriter, PlaceObject2Layouts) {
    // Only the move flag and the depth are set, so the body is a flag byte plus a u16 depth.
    PlaceObject2 move_only;
    move_only.move = true;
    move_only.depth = 5;

    PlaceObject2 named;
    named.character = 1;
    named.depth = 2;
    named.matrix = SwfMatrix::translate(20, -20);
    named.name = "mc";

    PlaceObject2 tinted;
    tinted.move = true;
    tinted.depth = 1;
    tinted.cxform = fixture::SwfCxform{true, 256, 256, 256, 128};
    tinted.ratio = 0x0304;
    tinted.clip_depth = 7;

    PlaceObject2 v6_events;
    v6_events.character = 1;
    v6_events.depth = 1;
    // Two handlers; the second is a key press whose key code 13 is counted in its action length.
    v6_events.clip_actions = {{0x2, 0, {0x07, 0x00}}, {fixture::CLIP_EVENT_KEY_PRESS, 13, {0x06, 0x00}}};

    PlaceObject2 v5_events;
    v5_events.character = 1;
    v5_events.depth = 1;
    v5_events.clip_actions = {{0x1, 0, {0x07, 0x00}}};

    const struct {
        const char* what;
        Bytes actual;
        Bytes expected;
    } cases[] = {
        {"move only", TagWriter(6).place_object2_data(move_only), {0x01, 0x05, 0x00}},
        {"character, matrix, name",
         TagWriter(6).place_object2_data(named),
         {0x26, 0x02, 0x00, 0x01, 0x00, 0x0C, 0xA5, 0x80, 'm', 'c', 0x00}},
        {"colour transform with alpha, ratio, clip depth",
         TagWriter(6).place_object2_data(tinted),
         {0x59, 0x01, 0x00, 0x69, 0x00, 0x40, 0x10, 0x02, 0x00, 0x04, 0x03, 0x07, 0x00}},
        {"32-bit events from version 6, key code counted in the length",
         TagWriter(6).place_object2_data(v6_events),
         {0x82, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,  // reserved
          0x02, 0x00, 0x02, 0x00,                    // all events
          0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x02,
          0x00, 0x03, 0x00, 0x00, 0x00, 0x0D, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00}},  // end of list
        {"16-bit events before version 6",
         TagWriter(5).place_object2_data(v5_events),
         {0x82, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00,
          0x00}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;

    const Bytes tag = TagWriter(6).place_object2(move_only).bytes();
    // PlaceObject2 is code 26: 26 << 6 | 3 = 0x0683 for the 3-byte body.
    EXPECT_EQ(tag, (Bytes{0x83, 0x06, 0x01, 0x05, 0x00}));  // code 26, 3 bytes

    // A key-press handler cannot be expressed with 16-bit event flags.
    EXPECT_THROW(TagWriter(5).place_object2_data(v6_events), std::invalid_argument);
}

}  // namespace
