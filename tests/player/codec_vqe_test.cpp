#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "player/codec_vqe.h"
#include "codec_test_support.h"

using namespace codec_test;

namespace {

// A VQE stream writer: DC bytes per block from a function of (macroblock, block), AC pairs from
// another (none by default), the gap zero-filled, and an optional alpha run list at the end.
struct VqeWriter {
    uint32_t width = 16;
    uint32_t height = 16;
    uint8_t variant = 1;
    uint8_t q = 0;
    std::function<uint8_t(uint32_t mb, uint32_t block)> dc = [](uint32_t, uint32_t) {
        return static_cast<uint8_t>(128);
    };
    std::function<std::vector<AcPair>(uint32_t mb, uint32_t block)> ac = [](uint32_t, uint32_t) {
        return std::vector<AcPair>{};
    };
    std::vector<uint8_t> alpha_runs;  // appended after the AC stream; the alpha offset points here
    bool has_alpha = false;

    uint32_t macroblocks() const { return ((width + 15) / 16) * ((height + 15) / 16); }

    std::vector<uint8_t> build() const {
        std::vector<uint8_t> s = {'V', 'Q', 'E', variant};
        put_be16(s, width);
        put_be16(s, height);
        size_t alpha_at = s.size();
        put_be32(s, 0);
        s.push_back(q);
        for (uint32_t m = 0; m < macroblocks(); ++m)
            for (uint32_t b = 0; b < 6; ++b) s.push_back(dc(m, b));
        s.insert(s.end(), variant == 2 ? 4 : 2, 0);
        Bits bits;
        for (uint32_t m = 0; m < macroblocks(); ++m)
            for (uint32_t b = 0; b < 6; ++b) put_ac(bits, ac(m, b));
        std::vector<uint8_t> stream = bits.finish();
        s.insert(s.end(), stream.begin(), stream.end());
        uint32_t offset = static_cast<uint32_t>(s.size());
        if (has_alpha) s.insert(s.end(), alpha_runs.begin(), alpha_runs.end());
        s[alpha_at] = static_cast<uint8_t>(offset >> 24);
        s[alpha_at + 1] = static_cast<uint8_t>(offset >> 16);
        s[alpha_at + 2] = static_cast<uint8_t>(offset >> 8);
        s[alpha_at + 3] = static_cast<uint8_t>(offset);
        return s;
    }
};

// Flat luma and chroma for every macroblock.
VqeWriter flat(uint32_t w, uint32_t h, uint8_t y, uint8_t cb, uint8_t cr) {
    VqeWriter v;
    v.width = w;
    v.height = h;
    v.dc = [=](uint32_t, uint32_t b) { return b < 4 ? y : b == 4 ? cb : cr; };
    return v;
}

std::vector<RunLevelPair> read_pairs(const std::vector<uint8_t>& bytes, int32_t* result, bool* error) {
    CodecBitReader r;
    codec_bits_init(&r, bytes.data(), bytes.size());
    RunLevelList list{};
    *result = block_read_ac(&r, &list);
    *error = r.error != 0;
    std::vector<RunLevelPair> pairs;
    for (const RunLevelPair& p : list.pairs) {
        if (p.run == 0 && p.level == 0) break;
        pairs.push_back(p);
    }
    return pairs;
}

}  // namespace

TEST(VqeAc, DecodesHandWrittenCodes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::pair<int, int>> pairs;
    };
    const Case cases[] = {
        // 1011 0000 | 1010: run 0 size 4, magnitude 0000 = -15; end of block.
        {"size 4 negative", {0xB0, 0xA0}, {{0, -15}}},
        // 00 1 | 1010 0: run 0 size 1 magnitude 1 = +1.
        {"size 1 positive", {0x35, 0x00}, {{0, 1}}},
        // Sixteen 1 bits produce no pair; then 01 (run 0 size 2), magnitude 11 = 3; end of block.
        {"all-ones code skipped", {0xFF, 0xFF, 0x7A}, {{0, 3}}},
        // ZRL (11111111001), then the end of block directly after it.
        {"ZRL then EOB", {0xFF, 0x35, 0x00}, {{15, 0}}},
    };
    for (const Case& c : cases) {
        int32_t result = 0;
        bool error = false;
        std::vector<RunLevelPair> got = read_pairs(c.bytes, &result, &error);
        ASSERT_EQ(got.size(), c.pairs.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].run, c.pairs[i].first) << c.what;
            EXPECT_EQ(got[i].level, c.pairs[i].second) << c.what;
        }
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_FALSE(error) << c.what;
    }
}

TEST(VqeAc, EncoderRoundTripAndBitsPastTheEnd) {
    Bits bits;
    std::vector<AcPair> pairs = {{0, 1023}, {3, -1}, {15, 0}, {15, 0}, {2, 7}, {0, -512}};
    put_ac(bits, pairs);
    std::vector<uint8_t> bytes = bits.finish(1);
    int32_t result = 0;
    bool error = false;
    std::vector<RunLevelPair> got = read_pairs(bytes, &result, &error);
    ASSERT_EQ(got.size(), pairs.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].run, static_cast<int>(pairs[i].run));
        EXPECT_EQ(got[i].level, pairs[i].level);
    }
    // No data at all: zero bits read as code 00 with magnitude 0, the pair (0, -1), until the
    // list is full; the 64th code is refused instead of written past the list.
    got = read_pairs({}, &result, &error);
    EXPECT_EQ(got.size(), 63u);
    EXPECT_EQ(got[0].level, -1);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(error);
}

TEST(VqeAc, MagnitudeSizesOutsideTheRangeSetTheErrorFlag) {
    const uint8_t ones[] = {0xFF, 0xFF};
    for (uint32_t size : {0u, 12u, 16u}) {
        CodecBitReader r;
        codec_bits_init(&r, ones, sizeof ones);
        EXPECT_EQ(codec_read_magnitude(&r, size), 0);
        EXPECT_EQ(r.error, 1);
    }
    // Size 3: 000 -> -7, 011 -> -4, 100 -> 4, 111 -> 7.
    const uint8_t b[] = {0x0F, 0x80};  // 000 011 11 1...
    CodecBitReader r;
    codec_bits_init(&r, b, sizeof b);
    EXPECT_EQ(codec_read_magnitude(&r, 3), -7);
    EXPECT_EQ(codec_read_magnitude(&r, 3), -4);
    EXPECT_EQ(codec_read_magnitude(&r, 3), 7);
    EXPECT_EQ(r.error, 0);
}

TEST(VqeDequantize, PlacesLevelsByZigZagAndStaysInsideTheBlock) {
    RunLevelList list{};
    list.dc = 3;
    list.pairs[0] = {0, 1};   // zig-zag 1 -> raster 1, shift 5 at q 0
    list.pairs[1] = {15, 0};  // sixteen zeros: zig-zag 2..17
    list.pairs[2] = {0, -2};  // zig-zag 18 -> raster 26 (row 3, column 2)
    list.pairs[3] = {0, 0};
    int16_t block[64] = {};
    vqe_dequantize(&list, block, 0);
    EXPECT_EQ(block[0], 3 * 64);
    EXPECT_EQ(block[1], 32);
    EXPECT_EQ(block[26], -2 * 64);
    int nonzero = 0;
    for (int16_t v : block) nonzero += v != 0;
    EXPECT_EQ(nonzero, 3);

    // Runs that would pass position 63 are dropped.
    RunLevelList overflow{};
    for (int i = 0; i < 4; ++i) overflow.pairs[i] = {15, 0};
    overflow.pairs[4] = {0, 5};  // position 65
    overflow.pairs[5] = {0, 0};
    int16_t clean[64] = {};
    vqe_dequantize(&overflow, clean, 7);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(clean[i], 0);
}

TEST(VqeTransform, DcOnlyFirstOrderAndShortcutRows) {
    // A DC-only block of DC byte v (coefficient v * 64) gives 64 samples v.
    int16_t flat[64] = {};
    flat[0] = 77 * 64;
    vqe_inverse_transform(flat);
    for (int16_t v : flat) EXPECT_EQ(v, 77);

    // DC 128 and one horizontal coefficient of 256, worked by hand through the lifting steps:
    // every column is a shortcut (4096 and 128), every row gets x0 = 4096, x1 = 128.
    int16_t ramp[64] = {};
    ramp[0] = 128 * 64;
    ramp[1] = 256;
    vqe_inverse_transform(ramp);
    const int16_t row[8] = {136, 134, 132, 129, 127, 124, 121, 120};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(ramp[y * 8 + x], row[x]) << x << "," << y;

    // Rows whose AC part is zero take the shortcut, which is not clamped; full rows are.
    int16_t vertical[64] = {};
    vertical[8] = 4096;  // only column 0 has AC: rows become shortcuts
    vqe_inverse_transform(vertical);
    int16_t low = 0;
    for (int16_t v : vertical) low = std::min(low, v);
    EXPECT_LT(low, 0);
    int16_t horizontal[64] = {};
    horizontal[1] = 4096;
    vqe_inverse_transform(horizontal);
    for (int16_t v : horizontal) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 255);
    }
}

TEST(VqeDecode, FlatColoursThroughBt601) {
    struct Case {
        uint8_t y, cb, cr;
        uint32_t r, g, b;
    };
    const Case cases[] = {
        {235, 128, 128, 254, 254, 254},  // studio white
        {16, 128, 128, 0, 0, 0},         // studio black
        {81, 90, 240, 254, 0, 0},        // BT.601 red
        {145, 54, 34, 0, 254, 0},        // BT.601 green
    };
    TestHeap heap;
    for (const Case& c : cases) {
        std::vector<uint8_t> s = flat(16, 16, c.y, c.cb, c.cr).build();
        ImageGuard g;
        ASSERT_EQ(vqe_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
        EXPECT_EQ(g.image.pixel_kind, PIXEL_KIND_RGB565);
        EXPECT_EQ(g.image.stride, 32u);
        EXPECT_EQ(g.image.has_alpha, 0);
        for (uint32_t y = 0; y < 16; y += 5)
            for (uint32_t x = 0; x < 16; x += 5)
                EXPECT_EQ(rgb565_at(g.image, x, y), rgb565(c.r, c.g, c.b)) << int(c.y) << " at " << x << "," << y;
    }
}

TEST(VqeDecode, VariantSelectsTheGapAfterTheDcTable) {
    // The gap is zero-filled: skipping the wrong amount would read zero bits as AC pairs (0, -1)
    // and the block would no longer be flat.
    TestHeap heap;
    for (uint8_t variant : {uint8_t{0}, uint8_t{2}, uint8_t{7}}) {
        VqeWriter w = flat(16, 16, 235, 128, 128);
        w.variant = variant;
        std::vector<uint8_t> s = w.build();
        ImageGuard g;
        ASSERT_EQ(vqe_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                ASSERT_EQ(rgb565_at(g.image, x, y), rgb565(254, 254, 254)) << int(variant);
    }
}

TEST(VqeDecode, PartialMacroblocksWriteOnlyImagePixels) {
    // Width 17: two macroblocks in the row, the second contributing one column. The render copy is
    // exactly 17 x 1 pixels (the sanitizer catches any write beyond it).
    VqeWriter w;
    w.width = 17;
    w.height = 1;
    w.dc = [](uint32_t mb, uint32_t b) -> uint8_t { return b >= 4 ? 128 : mb == 0 ? 235 : 16; };
    std::vector<uint8_t> s = w.build();
    TestHeap heap;
    ImageGuard g;
    ASSERT_EQ(vqe_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
    EXPECT_EQ(g.image.width, 17);
    EXPECT_EQ(g.image.height, 1);
    EXPECT_EQ(g.image.stride, 34u);
    EXPECT_EQ(rgb565_at(g.image, 15, 0), rgb565(254, 254, 254));
    EXPECT_EQ(rgb565_at(g.image, 16, 0), 0);
}

TEST(VqeDecode, AcCoefficientsChangeTheBlock) {
    // One AC coefficient in the top-left luma block of a grey image: that block varies, the other
    // three stay flat.
    VqeWriter w = flat(16, 16, 128, 128, 128);
    w.ac = [](uint32_t, uint32_t b) { return b == 0 ? std::vector<AcPair>{{0, 8}} : std::vector<AcPair>{}; };
    std::vector<uint8_t> s = w.build();
    TestHeap heap;
    ImageGuard g;
    ASSERT_EQ(vqe_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
    EXPECT_NE(rgb565_at(g.image, 0, 0), rgb565_at(g.image, 7, 0));
    EXPECT_EQ(rgb565_at(g.image, 8, 0), rgb565_at(g.image, 15, 15));
}

TEST(VqeDecode, AlphaPlaneExistsWhenTheStreamRunsPastTheOffset) {
    TestHeap heap;
    // Exactly as long as the alpha offset: no alpha plane.
    VqeWriter w = flat(16, 1, 235, 128, 128);
    std::vector<uint8_t> s = w.build();
    ImageGuard none;
    ASSERT_EQ(vqe_decode(s.data(), s.size(), heap.get(), &none.image), CODEC_OK);
    EXPECT_EQ(none.image.pixel_kind, PIXEL_KIND_RGB565);

    // Alpha 128, count width 4, count 10: ten pixels at alpha 128 with colours limited to 128;
    // the rest keep alpha 255.
    w.has_alpha = true;
    Bits runs;
    runs.put(8, 128);
    runs.put(4, 4);
    runs.put(4, 10);
    w.alpha_runs = runs.finish();
    s = w.build();
    ImageGuard g;
    ASSERT_EQ(vqe_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
    EXPECT_EQ(g.image.pixel_kind, PIXEL_KIND_ARGB32);
    EXPECT_EQ(g.image.stride, 64u);
    EXPECT_EQ(g.image.has_alpha, 1);
    for (uint32_t x = 0; x < 10; ++x) EXPECT_EQ(argb_at(g.image, x, 0), (Argb{128, 128, 128, 128})) << x;
    for (uint32_t x = 10; x < 16; ++x) EXPECT_EQ(argb_at(g.image, x, 0), (Argb{255, 254, 254, 254})) << x;

    // A single byte past the offset is enough for an alpha plane; its run covers nothing.
    w.alpha_runs = {0x00};
    s = w.build();
    ImageGuard one;
    ASSERT_EQ(vqe_decode(s.data(), s.size(), heap.get(), &one.image), CODEC_OK);
    EXPECT_EQ(one.image.pixel_kind, PIXEL_KIND_ARGB32);
    EXPECT_EQ(argb_at(one.image, 0, 0), (Argb{255, 254, 254, 254}));
}

TEST(VqeDecode, AlphaRunsStopAtTheLastPixelAndAtTheEndOfTheirData) {
    TestHeap heap;
    VqeWriter w = flat(16, 2, 235, 128, 128);
    w.has_alpha = true;
    // A run far longer than the image, then more runs that must not be reached.
    Bits runs;
    runs.put(8, 10);
    runs.put(4, 15);
    runs.put(15, 30000);
    runs.put(8, 99);
    runs.put(4, 1);
    runs.put(1, 1);
    w.alpha_runs = runs.finish();
    std::vector<uint8_t> s = w.build();
    ImageGuard g;
    ASSERT_EQ(vqe_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
    EXPECT_EQ(argb_at(g.image, 15, 1), (Argb{10, 10, 10, 10}));

    // Zero-count runs until the data ends: the loop ends with the data, pixels stay opaque.
    w.alpha_runs = std::vector<uint8_t>(300, 0);
    s = w.build();
    ImageGuard z;
    ASSERT_EQ(vqe_decode(s.data(), s.size(), heap.get(), &z.image), CODEC_OK);
    EXPECT_EQ(argb_at(z.image, 3, 1), (Argb{255, 254, 254, 254}));
}

TEST(VqeDecode, MalformedStreamsAreRefusedOrStayInBounds) {
    std::vector<uint8_t> good = flat(32, 32, 100, 128, 128).build();
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> s = good;
        s[at] = value;
        return s;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int32_t result;
    };
    std::vector<Case> cases = {
        {"empty", {}, CODEC_ERR_BAD_DATA},
        {"signature only", {'V', 'Q', 'E'}, CODEC_ERR_BAD_DATA},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 12), CODEC_ERR_BAD_DATA},
        {"bad signature", with(1, 'X'), CODEC_ERR_BAD_DATA},
        {"zero width",
         [&] {
             auto s = with(4, 0);
             s[5] = 0;
             return s;
         }(),
         CODEC_ERR_BAD_DATA},
        {"zero height",
         [&] {
             auto s = with(6, 0);
             s[7] = 0;
             return s;
         }(),
         CODEC_ERR_BAD_DATA},
        {"quality 8", with(12, 8), CODEC_ERR_BAD_DATA},
        {"DC table cut", std::vector<uint8_t>(good.begin(), good.begin() + 13 + 6 * 4 - 1), CODEC_ERR_BAD_DATA},
        {"huge dimensions",
         [&] {
             auto s = with(4, 0xFF);
             s[5] = s[6] = s[7] = 0xFF;
             return s;
         }(),
         CODEC_ERR_BAD_DATA},
        // The AC stream and gap missing entirely: zero bits decode as pairs until each list is
        // full; the image is still decoded.
        {"AC stream missing", std::vector<uint8_t>(good.begin(), good.begin() + 13 + 6 * 4), CODEC_OK},
        {"alpha offset inside the header",
         [&] {
             auto s = with(8, 0);
             s[9] = s[10] = 0;
             s[11] = 3;
             return s;
         }(),
         CODEC_OK},
    };
    // Random AC data of every length.
    std::mt19937 rng(11);
    for (int k = 0; k < 20; ++k) {
        std::vector<uint8_t> s(good.begin(), good.begin() + 13 + 6 * 4 + 2);
        for (int n = 0; n < k * 13; ++n) s.push_back(static_cast<uint8_t>(rng()));
        cases.push_back({"random AC data", s, CODEC_OK});
    }
    TestHeap heap;
    for (const Case& c : cases) {
        ImageGuard g;
        EXPECT_EQ(vqe_decode(c.data.data(), c.data.size(), heap.get(), &g.image), c.result) << c.what;
        EXPECT_EQ(g.image.pixels == nullptr, c.result != CODEC_OK) << c.what;
    }
}

TEST(VqeDecode, OutOfMemoryLeavesNothingBehind) {
    TestHeap heap(64 * 1024);
    VqeWriter w = flat(256, 256, 100, 128, 128);  // 128 KiB of RGB565
    std::vector<uint8_t> s = w.build();
    ImageGuard g;
    EXPECT_EQ(vqe_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_ERR_NO_MEMORY);
    EXPECT_EQ(g.image.pixels, nullptr);
}

// The walk over the macroblocks looks at the CPU-time net: under a spent net the decode stops at
// its first look and keeps no pixels.
TEST(VqeDecode, ASpentNetStopsTheDecodeAndKeepsNoPixels) {
    TestHeap heap;
    const std::vector<uint8_t> s = flat(128, 128, 235, 128, 128).build();
    SpentMeter meter;
    ImageGuard g;
    EXPECT_EQ(vqe_decode(s.data(), s.size(), heap.get(), &g.image, meter.get()), CODEC_STOPPED);
    EXPECT_EQ(g.image.pixels, nullptr);
    ImageGuard whole;
    EXPECT_EQ(vqe_decode(s.data(), s.size(), heap.get(), &whole.image), CODEC_OK);
}
