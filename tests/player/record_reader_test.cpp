/*
 * Checks the readers for bounds rectangles, matrices, colour transforms and colours against bytes
 * built with the fixture's BitWriter. Each test wraps the bytes in a BitReader, reads one record,
 * then checks the fields and where the cursor stopped. Records begin on a byte boundary and end
 * padded to one, so byte reads carry on cleanly afterwards, and input cut short makes every reader
 * fail without moving past its end.
 */
#include "player/record_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/bit_writer.h"

namespace {

// The reader points into the vector's storage, so the vector must outlive the reader.
BitReader reader_over(const std::vector<uint8_t>& bytes) {
    BitReader r;
    bit_reader_init(&r, bytes.data(), bytes.size());
    return r;
}

// The fields come back in the order they were written: xmin, xmax, ymin, ymax.
TEST(RecordReader, RectStoresFieldsInMemoryOrder) {
    fixture::BitWriter w;
    w.rect({-20, 5000, 40, 12345}).u8(0xAB);
    auto bytes = w.data();
    BitReader r = reader_over(bytes);
    BoundsRect rect;
    ASSERT_TRUE(read_rect(&r, &rect));
    EXPECT_EQ(rect.xmin, -20);
    EXPECT_EQ(rect.xmax, 5000);
    EXPECT_EQ(rect.ymin, 40);
    EXPECT_EQ(rect.ymax, 12345);
    EXPECT_EQ(bytes_read_u8(&r), 0xAB);  // byte fields continue after the record

    // Field size 0: four zeros from a single byte.
    std::vector<uint8_t> zero{0x00, 0x77};
    r = reader_over(zero);
    ASSERT_TRUE(read_rect(&r, &rect));
    EXPECT_EQ(rect.xmin | rect.xmax | rect.ymin | rect.ymax, 0);
    EXPECT_EQ(bit_reader_offset(&r), 1u);
}

// Three bits are read first; read_rect still finds the rectangle at the start of the next byte.
TEST(RecordReader, RecordsStartAtTheNextByteAfterBitFields) {
    fixture::BitWriter w;
    w.bits(3, 7).rect({1, 2, 3, 4});
    auto bytes = w.data();
    BitReader r = reader_over(bytes);
    EXPECT_EQ(bits_read(&r, 3), 7u);
    BoundsRect rect;
    ASSERT_TRUE(read_rect(&r, &rect));
    EXPECT_EQ(rect.xmin, 1);
    EXPECT_EQ(rect.ymax, 4);
}

// A matrix without scale has 0x10000 on its diagonal and one without rotation has 0 in b and c;
// the two skews land in b then c, and translation is always read. No bytes remain afterwards, so
// the reader consumed the record and its padding.
TEST(RecordReader, MatrixTable) {
    struct Case {
        fixture::SwfMatrix in;
        AffineMatrix expected;
    };
    fixture::SwfMatrix scaled;
    scaled.has_scale = true;
    scaled.scale_x = 0x28000;
    scaled.scale_y = -0x8000;
    scaled.translate_x = -1000;
    scaled.translate_y = 77;
    fixture::SwfMatrix rotated;
    rotated.has_rotate = true;
    rotated.rotate_skew0 = 0x10000;
    rotated.rotate_skew1 = -0x10000;
    fixture::SwfMatrix both = scaled;
    both.has_rotate = true;
    both.rotate_skew0 = 5;
    both.rotate_skew1 = -7;
    const Case cases[] = {
        {fixture::SwfMatrix{}, kMatrixIdentity},
        {fixture::SwfMatrix::translate(20, -40), {0x10000, 0, 0, 0x10000, 20, -40}},
        {scaled, {0x28000, 0, 0, -0x8000, -1000, 77}},
        {rotated, {0x10000, 0x10000, -0x10000, 0x10000, 0, 0}},
        {both, {0x28000, 5, -7, -0x8000, -1000, 77}},
    };
    for (const Case& c : cases) {
        fixture::BitWriter w;
        w.matrix(c.in);
        auto bytes = w.data();
        BitReader r = reader_over(bytes);
        AffineMatrix m;
        ASSERT_TRUE(read_matrix(&r, &m));
        EXPECT_TRUE(matrix_equal(m, c.expected))
            << m.a << " " << m.b << " " << m.c << " " << m.d << " " << m.tx << " " << m.ty;
        EXPECT_EQ(bit_reader_remaining(&r), 0u);
    }
    // The single byte 0x00 is the identity and takes one byte.
    std::vector<uint8_t> one{0x00, 0x55};
    BitReader r = reader_over(one);
    AffineMatrix m;
    ASSERT_TRUE(read_matrix(&r, &m));
    EXPECT_TRUE(matrix_equal(m, kMatrixIdentity));
    EXPECT_EQ(bit_reader_offset(&r), 1u);
}

// Writing the neutral 256 multipliers explicitly still yields flags 0; without alpha, mult_a reads
// as 256 and add_a as 0.
TEST(RecordReader, CxformWithAndWithoutAlpha) {
    fixture::SwfCxform neutral;
    neutral.has_mult = true;  // explicit 256s still give flags 0
    fixture::BitWriter w;
    w.cxform(neutral, false);
    auto bytes = w.data();
    BitReader r = reader_over(bytes);
    CxForm cx;
    ASSERT_TRUE(read_cxform(&r, &cx, 0));
    EXPECT_EQ(cx.flags, 0u);
    EXPECT_EQ(cx.mult_a, 256);
    EXPECT_EQ(cx.add_a, 0);

    fixture::SwfCxform c;
    c.has_mult = true;
    c.mult_r = 128;
    c.mult_g = -256;
    c.mult_b = 256;
    c.mult_a = 64;
    c.has_add = true;
    c.add_r = -255;
    c.add_g = 0;
    c.add_b = 10;
    c.add_a = 200;
    // The same transform is read with and without alpha; without it the alpha terms keep their
    // defaults of 256 and 0 whatever the transform held.
    for (int alpha : {0, 1}) {
        fixture::BitWriter wa;
        wa.cxform(c, alpha != 0);
        auto b = wa.data();
        r = reader_over(b);
        ASSERT_TRUE(read_cxform(&r, &cx, alpha));
        EXPECT_EQ(cx.flags, CXFORM_HAS_MULT | CXFORM_HAS_ADD);
        EXPECT_EQ(cx.mult_r, 128);
        EXPECT_EQ(cx.mult_g, -256);
        EXPECT_EQ(cx.mult_b, 256);
        EXPECT_EQ(cx.mult_a, alpha ? 64 : 256);
        EXPECT_EQ(cx.add_r, -255);
        EXPECT_EQ(cx.add_b, 10);
        EXPECT_EQ(cx.add_a, alpha ? 200 : 0);
        EXPECT_EQ(bit_reader_remaining(&r), 0u);
    }

    // Only offsets present: the flags hold CXFORM_HAS_ADD alone.
    fixture::SwfCxform offsets_only;
    offsets_only.has_add = true;
    offsets_only.add_g = 3;
    fixture::BitWriter wo;
    wo.cxform(offsets_only, true);
    auto bo = wo.data();
    r = reader_over(bo);
    ASSERT_TRUE(read_cxform(&r, &cx, 1));
    EXPECT_EQ(cx.flags, CXFORM_HAS_ADD);
}

// Without alpha read_rgba takes three bytes and sets a to 255; the channel read with alpha takes
// the next four. All seven bytes are then used, so a further read fails.
TEST(RecordReader, Colours) {
    std::vector<uint8_t> bytes{1, 2, 3, 4, 5, 6, 7};
    BitReader r = reader_over(bytes);
    ColorRgba c;
    ASSERT_TRUE(read_rgba(&r, &c, 0));
    EXPECT_EQ((std::vector<int>{c.r, c.g, c.b, c.a}), (std::vector<int>{1, 2, 3, 255}));
    ColorChannels ch;
    ASSERT_TRUE(read_rgba_channels(&r, &ch, 1));
    EXPECT_EQ((std::vector<int>{ch.r, ch.g, ch.b, ch.a}), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_FALSE(read_rgba(&r, &c, 0));
}

// Every record cut short at every length reports the truncation and stays inside its bytes.
TEST(RecordReader, TruncatedRecordsReportFailure) {
    // Large values force wide bit fields, so each record spans several bytes and can be cut at
    // many points.
    fixture::SwfMatrix m;
    m.has_scale = true;
    m.scale_x = 0x123456;
    m.has_rotate = true;
    m.rotate_skew0 = -99;
    m.translate_x = 1 << 20;
    fixture::SwfCxform c;
    c.has_mult = true;
    c.mult_r = 300;
    c.has_add = true;
    c.add_a = -100;
    std::vector<std::vector<uint8_t>> records = {
        fixture::BitWriter().rect({-100000, 100000, 5, 6}).data(),
        fixture::BitWriter().matrix(m).data(),
        fixture::BitWriter().cxform(c, true).data(),
    };
    for (size_t k = 0; k < records.size(); ++k) {
        for (size_t len = 0; len < records[k].size(); ++len) {
            std::vector<uint8_t> cut(records[k].begin(), records[k].begin() + static_cast<long>(len));
            // shrink_to_fit brings capacity close to the cut length, so a read past the end leaves
            // the allocation where a memory checker can see it.
            cut.shrink_to_fit();
            BitReader r = reader_over(cut);
            BoundsRect rect;
            AffineMatrix mat;
            CxForm cx;
            bool ok = k == 0 ? read_rect(&r, &rect) : k == 1 ? read_matrix(&r, &mat) : read_cxform(&r, &cx, 1);
            EXPECT_FALSE(ok) << "record " << k << " cut to " << len;
            // Even on failure the cursor never passes the end of the bytes.
            EXPECT_LE(r.cursor, r.end);
        }
    }
}

}  // namespace
