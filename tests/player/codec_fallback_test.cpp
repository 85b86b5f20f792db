#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "player/codec_fallback.h"
#include "codec_test_support.h"

using namespace codec_test;

namespace {

struct FallbackBlock {
    int32_t dc_difference = 0;
    std::vector<AcPair> ac;
};

// A fallback stream writer: per macroblock and block number (1..6) a DC difference and AC pairs.
struct FallbackWriter {
    uint32_t width = 16;
    uint32_t height = 16;
    uint8_t q = 0;
    bool alpha = false;  // one alpha byte whose run covers nothing: a 32-bit copy with alpha 255
    std::function<FallbackBlock(uint32_t mb, uint32_t block)> block = [](uint32_t, uint32_t) {
        return FallbackBlock{};
    };

    std::vector<uint8_t> build() const {
        std::vector<uint8_t> s = {'F', 'B', 'K', '1'};
        put_be16(s, width);
        put_be16(s, height);
        put_be32(s, 0);
        // Bits 6-4 hold the quality; the others are not examined and set here to catch a decoder
        // that reads them.
        s.push_back(static_cast<uint8_t>(0x8F | (q & 7) << 4));
        Bits bits;
        uint32_t mbs = ((width + 15) / 16) * ((height + 15) / 16);
        for (uint32_t m = 0; m < mbs; ++m)
            for (uint32_t b = 1; b <= 6; ++b) {
                FallbackBlock fb = block(m, b);
                put_dc(bits, fb.dc_difference);
                put_ac(bits, fb.ac);
            }
        std::vector<uint8_t> stream = bits.finish();
        s.insert(s.end(), stream.begin(), stream.end());
        uint32_t offset = alpha ? static_cast<uint32_t>(s.size()) : 0xFFFFFFFFu;
        if (alpha) s.push_back(0x00);
        s[8] = static_cast<uint8_t>(offset >> 24);
        s[9] = static_cast<uint8_t>(offset >> 16);
        s[10] = static_cast<uint8_t>(offset >> 8);
        s[11] = static_cast<uint8_t>(offset);
        return s;
    }
};

}  // namespace

TEST(FallbackDc, ReadsTableK3Codes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int16_t value;
        bool error;
    };
    const Case cases[] = {
        {"00: zero", {0x00}, 0, false},
        {"010 1: +1", {0x50}, 1, false},
        {"010 0: -1", {0x40}, -1, false},
        {"110 00000: -31", {0xC0, 0x00}, -31, false},
        {"1110 111111: +63", {0xEF, 0xC0}, 63, false},
        {"111111110 + 11 bits: +2047", {0xFF, 0x7F, 0xF0}, 2047, false},
        {"nine ones: invalid", {0xFF, 0x80}, 0, true},
    };
    for (const Case& c : cases) {
        CodecBitReader r;
        codec_bits_init(&r, c.bytes.data(), c.bytes.size());
        RunLevelList list{};
        list.dc = 99;
        fallback_read_dc(&r, &list);
        EXPECT_EQ(list.dc, c.value) << c.what;
        EXPECT_EQ(r.error != 0, c.error) << c.what;
    }
}

TEST(FallbackBlockSteps, UnzigzagAndDequantize) {
    RunLevelList list{};
    list.dc = 5;
    list.pairs[0] = {2, 7};   // zig-zag 3 -> raster 16
    list.pairs[1] = {15, 0};  // zig-zag 4..19 zero
    list.pairs[2] = {0, 0};   // ends the block right after the sixteen zeros
    list.pairs[3] = {0, 9};   // never reached
    int16_t c[64];
    fallback_unzigzag(&list, c);
    EXPECT_EQ(c[0], 5);
    EXPECT_EQ(c[16], 7);
    int nonzero = 0;
    for (int16_t v : c) nonzero += v != 0;
    EXPECT_EQ(nonzero, 2);

    // A run past the last position is dropped; position 63 ends the block.
    RunLevelList edge{};
    edge.pairs[0] = {15, 0};
    edge.pairs[1] = {15, 0};
    edge.pairs[2] = {15, 0};
    edge.pairs[3] = {14, 3};  // zig-zag 63 -> raster 63
    edge.pairs[4] = {0, 4};   // would be position 64
    fallback_unzigzag(&edge, c);
    EXPECT_EQ(c[63], 3);
    RunLevelList past{};
    past.pairs[0] = {15, 0};
    past.pairs[1] = {15, 0};
    past.pairs[2] = {15, 0};
    past.pairs[3] = {15, 0};
    past.pairs[4] = {0, 1};
    fallback_unzigzag(&past, c);
    for (int16_t v : c) EXPECT_EQ(v, 0);

    // Quality 7 shifts every coefficient, DC included, by one in both tables; quality 0 uses the
    // luma and chroma rows.
    for (uint32_t block : {1u, 6u}) {
        int16_t k[64];
        for (int i = 0; i < 64; ++i) k[i] = static_cast<int16_t>(i - 32);
        fallback_dequantize(7, k, block);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(k[i], 2 * (i - 32));
    }
    int16_t luma[64] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    int16_t chroma[64] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    fallback_dequantize(0, luma, 4);
    fallback_dequantize(0, chroma, 5);
    EXPECT_EQ(luma[11], 1 << 3);
    EXPECT_EQ(chroma[11], 1 << 5);
}

TEST(FallbackIdct, WithinOneOfAFloatInverseDct) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> value(-256, 255);
    for (int trial = 0; trial < 200; ++trial) {
        int16_t block[64] = {};
        int count = 1 + trial % 20;
        for (int k = 0; k < count; ++k) block[rng() % 64] = static_cast<int16_t>(value(rng));
        double expected[64];
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                double sum = 0;
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) {
                        double cu = u == 0 ? std::sqrt(0.5) : 1.0;
                        double cv = v == 0 ? std::sqrt(0.5) : 1.0;
                        sum += cu * cv * block[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
                               std::cos((2 * y + 1) * v * M_PI / 16);
                    }
                expected[y * 8 + x] = std::clamp(std::round(sum / 4), -256.0, 255.0);
            }
        fallback_inverse_dct(block);
        for (int i = 0; i < 64; ++i) ASSERT_NEAR(block[i], expected[i], 1.0) << "trial " << trial << " at " << i;
    }
    // Extreme coefficients overflow nothing and still land in -256..255.
    int16_t extreme[64];
    for (int i = 0; i < 64; ++i) extreme[i] = static_cast<int16_t>(i % 2 ? 32767 : -32768);
    fallback_inverse_dct(extreme);
    for (int16_t v : extreme) {
        EXPECT_GE(v, -256);
        EXPECT_LE(v, 255);
    }
}

TEST(FallbackDecode, EmptyBlocksGiveMidGrey) {
    FallbackWriter w;
    w.width = 20;  // two macroblock columns, 20 pixels per row
    w.height = 3;
    std::vector<uint8_t> s = w.build();
    TestHeap heap;
    ImageGuard g;
    ASSERT_EQ(fallback_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
    EXPECT_EQ(g.image.pixel_kind, PIXEL_KIND_RGB565);
    EXPECT_EQ(g.image.stride, 40u);
    EXPECT_EQ(g.image.has_alpha, 0);
    EXPECT_EQ(g.image.palette, nullptr);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 20; ++x) EXPECT_EQ(rgb565_at(g.image, x, y), rgb565(128, 128, 128));
}

TEST(FallbackDecode, DcPredictionFollowsRowsAndMacroblocks) {
    // 2 x 2 macroblocks at quality 0, where a DC-only block's samples equal its DC.
    FallbackWriter w;
    w.width = 32;
    w.height = 32;
    w.alpha = true;
    w.block = [](uint32_t mb, uint32_t b) {
        FallbackBlock fb;
        static const int luma[4] = {10, 5, 1, 2};  // block 1 differences
        static const int in_phase[4] = {16, -16, 0, 0};
        if (b == 1) fb.dc_difference = luma[mb];
        if (b == 4 && mb == 0) fb.dc_difference = 3;  // relative to this macroblock's block 1
        if (b == 5) fb.dc_difference = in_phase[mb];
        return fb;
    };
    std::vector<uint8_t> s = w.build();
    TestHeap heap;
    ImageGuard g;
    ASSERT_EQ(fallback_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
    ASSERT_EQ(g.image.pixel_kind, PIXEL_KIND_ARGB32);
    // Y = 128 + DC; I = 16 adds (31 * 16) >> 5 = 15 to red, subtracts (9 * 16) >> 5 = 4 from green
    // and adds (-35 * 16) >> 5 = -18 (the shift rounds down) to blue.
    auto grey_i16 = [](uint32_t y) { return Argb{255, y + 15, y - 4, y - 18}; };
    auto grey = [](uint32_t y) { return Argb{255, y, y, y}; };
    EXPECT_EQ(argb_at(g.image, 0, 0), grey_i16(138));    // mb 0: 10
    EXPECT_EQ(argb_at(g.image, 15, 15), grey_i16(141));  // mb 0 block 4: 10 + 3
    EXPECT_EQ(argb_at(g.image, 16, 0), grey(143));       // mb 1: 10 + 5; I 16 - 16
    // The first macroblock of the second row predicts from the first of the first row (10 and
    // I 16), not from the last macroblock decoded (15 and I 0).
    EXPECT_EQ(argb_at(g.image, 0, 16), grey_i16(139));
    EXPECT_EQ(argb_at(g.image, 31, 31), grey_i16(141));  // mb 3: 11 + 2
}

TEST(FallbackDecode, AcCoefficientsShapeTheBlock) {
    FallbackWriter w;
    w.block = [](uint32_t, uint32_t b) {
        FallbackBlock fb;
        if (b == 1) fb.ac = {{0, 20}};  // first horizontal frequency of the top-left block
        return fb;
    };
    std::vector<uint8_t> s = w.build();
    TestHeap heap;
    ImageGuard g;
    ASSERT_EQ(fallback_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
    // Brighter on the left, darker on the right, unchanged below; the other blocks stay grey.
    EXPECT_GT(rgb565_at(g.image, 0, 0) >> 11, rgb565_at(g.image, 7, 0) >> 11);
    EXPECT_EQ(rgb565_at(g.image, 0, 0), rgb565_at(g.image, 0, 7));
    EXPECT_EQ(rgb565_at(g.image, 8, 0), rgb565(128, 128, 128));
}

TEST(FallbackDecode, AfterAnInvalidCodeNoMoreAcListsAreRead) {
    // Nine 1 bits in the first DC code, then zero bits: DC differences of 0 decode on, and were AC
    // lists still read, the zero bits would give (0, -1) pairs and the image would not be flat.
    std::vector<uint8_t> s = FallbackWriter{}.build();
    s.resize(13);
    s.push_back(0xFF);
    s.push_back(0x80);
    s.insert(s.end(), 40, 0);
    TestHeap heap;
    ImageGuard g;
    ASSERT_EQ(fallback_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(rgb565_at(g.image, x, y), rgb565(128, 128, 128));
}

TEST(FallbackDecode, MalformedStreamsAreRefusedOrStayInBounds) {
    std::vector<uint8_t> good = FallbackWriter{}.build();
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int32_t result;
    };
    std::vector<Case> cases = {
        {"empty", {}, CODEC_ERR_BAD_DATA},
        {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 12), CODEC_ERR_BAD_DATA},
        {"zero width",
         [&] {
             auto s = good;
             s[4] = s[5] = 0;
             return s;
         }(),
         CODEC_ERR_BAD_DATA},
        {"zero height",
         [&] {
             auto s = good;
             s[6] = s[7] = 0;
             return s;
         }(),
         CODEC_ERR_BAD_DATA},
        // 65535 x 65535 x 2 bytes: more than any heap block.
        {"huge dimensions",
         [&] {
             auto s = good;
             s[4] = s[5] = s[6] = s[7] = 0xFF;
             return s;
         }(),
         CODEC_ERR_NO_MEMORY},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 13), CODEC_OK},
        {"all ones",
         [&] {
             auto s = good;
             std::fill(s.begin() + 13, s.end(), 0xFF);
             return s;
         }(),
         CODEC_OK},
    };
    std::mt19937 rng(5);
    for (int k = 0; k < 30; ++k) {
        std::vector<uint8_t> s(good.begin(), good.begin() + 13);
        s[5] = static_cast<uint8_t>(1 + rng() % 60);
        s[7] = static_cast<uint8_t>(1 + rng() % 60);
        for (int n = 0; n < k * 17; ++n) s.push_back(static_cast<uint8_t>(rng()));
        // Half of them with an alpha list somewhere in the random bytes.
        uint32_t offset = k % 2 ? static_cast<uint32_t>(rng() % (s.size() + 1)) : 0xFFFFFFFFu;
        s[8] = static_cast<uint8_t>(offset >> 24);
        s[9] = static_cast<uint8_t>(offset >> 16);
        s[10] = static_cast<uint8_t>(offset >> 8);
        s[11] = static_cast<uint8_t>(offset);
        cases.push_back({"random entropy data", s, CODEC_OK});
    }
    TestHeap heap;
    for (const Case& c : cases) {
        ImageGuard g;
        EXPECT_EQ(fallback_decode(c.data.data(), c.data.size(), heap.get(), &g.image), c.result) << c.what;
        EXPECT_EQ(g.image.pixels == nullptr, c.result != CODEC_OK) << c.what;
    }
}

// The walk over the macroblocks looks at the CPU-time net: under a spent net the decode stops at
// its first look and keeps no pixels.
TEST(FallbackDecode, ASpentNetStopsTheDecodeAndKeepsNoPixels) {
    FallbackWriter w;
    w.width = 128;
    w.height = 128;
    const std::vector<uint8_t> s = w.build();
    TestHeap heap;
    SpentMeter meter;
    ImageGuard g;
    EXPECT_EQ(fallback_decode(s.data(), s.size(), heap.get(), &g.image, meter.get()), CODEC_STOPPED);
    EXPECT_EQ(g.image.pixels, nullptr);
    ImageGuard whole;
    EXPECT_EQ(fallback_decode(s.data(), s.size(), heap.get(), &whole.image), CODEC_OK);
}
