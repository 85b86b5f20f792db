/*
 * Tests the UC and LO image decoders by building streams from the shared ten-byte header plus a
 * compressed body (UCL for UC, LZO1X for LO), decoding them into a TestHeap, and checking pixel
 * kind, stride, alpha flag, palette and pixel values. Render copies come from uc_decode and
 * lo_decode into an ImageGuard, which releases the image at scope exit even when an ASSERT returns
 * early. Direct RGB565 copies come from the *_decode_direct calls; the test owns their buffer and
 * hands it back with heap_free_block. Further cases cover reading dimensions from the header
 * alone, malformed and random streams, running out of heap, and a spent work meter stopping each
 * walk over the pixels.
 */
#include <gtest/gtest.h>

#include <lzo/lzo1x.h>

#include <random>
#include <vector>

#include "player/codec_uc_lo.h"
#include "codec_test_support.h"

using namespace codec_test;

namespace {

// The output is sized raw.size() + raw.size() / 16 + 67 so that input that does not compress still
// fits. `length` goes in as that capacity and comes back as the compressed size, and the vector is
// then cut to it.
Bytes lzo_compress(const Bytes& raw) {
    EXPECT_EQ(lzo_init(), LZO_E_OK);
    Bytes out(raw.size() + raw.size() / 16 + 64 + 3);
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint length = out.size();
    EXPECT_EQ(lzo1x_1_compress(raw.data(), raw.size(), out.data(), &length, work.data()), LZO_E_OK);
    out.resize(length);
    return out;
}

// LO streams here carry '?' as the third signature byte and 0x5A as the format byte, and the tests
// expect them to decode. Mode 0 is the palette layout; modes 1 and 7 both decode as direct colour
// below.
Bytes lo_stream(uint8_t mode, uint32_t w, uint32_t h, const Bytes& raw, uint32_t colours = 1) {
    Bytes s = header("LO?", 0x5A, mode, w, h, colours);
    Bytes body = lzo_compress(raw);
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// Joins palette entries, index bytes and alpha planes, in the order given, into one raw body
// before compression.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Reads an INDEX8 render copy, one byte per pixel at y * stride + x.
uint8_t index_at(const CodecImage& img, uint32_t x, uint32_t y) {
    return static_cast<const uint8_t*>(img.pixels)[y * img.stride + x];
}

}  // namespace

// Each case is a 2 x 1 direct-colour (mode 1) UC stream. The raw body is the colour data,
// optionally followed by a one-byte-per-pixel alpha plane, and whether that plane is present
// decides the pixel kind and the alpha flag.
TEST(UcDecode, DirectColourLayouts) {
    TestHeap heap;
    // Two pixels. Colours: (200, 100, 50) and white; alpha plane 128 and 255.
    const Bytes triples = {200, 100, 50, 255, 255, 255};
    // The alpha plane gives pixel 0 alpha 128 and pixel 1 alpha 255.
    const Bytes plane = {128, 255};
    // Big-endian RGB565 pairs: 0xF81F (magenta: red 248, green 0, blue 248) and 0x07E0 (green 252).
    const Bytes pairs_be = {0xF8, 0x1F, 0x07, 0xE0};
    // The same two words, little-endian. F4 without a plane is given these, while F4 with a plane
    // is given pairs_be, and both yield magenta and green.
    const Bytes pairs_le = {0x1F, 0xF8, 0xE0, 0x07};
    struct Case {
        const char* what;
        uint8_t format;
        Bytes raw;
        uint8_t kind;
        uint8_t has_alpha;
        // `first` and `second` are checked only for ARGB32 results; `word0` is checked only for
        // RGB565 results.
        Argb first;  // for 32-bit copies
        Argb second;
        uint16_t word0 = 0;  // for RGB565 copies
    };
    // F2 complete: 0xF81F expands to red 31 << 3 = 248 and blue 248, and alpha 128 premultiplies
    // them to 248 * 129 >> 8 = 124. Green 0x07E0 expands to 63 << 2 = 252, and at alpha 255 it
    // stays 252 * 256 >> 8 = 252. F2 without a plane keeps the word itself: the big-endian pair F8
    // 1F reads back as 0xF81F from the little-endian output.
    const Case cases[] = {
        // Premultiplied c * (a + 1) >> 8: 200 -> 100, 100 -> 50, 50 -> 25.
        {"F1 complete", 1, cat({triples, plane}), PIXEL_KIND_ARGB32, 1, {128, 100, 50, 25}, {255, 255, 255, 255}},
        {"F1 without plane", 1, triples, PIXEL_KIND_ARGB32, 0, {255, 200, 100, 50}, {255, 255, 255, 255}},
        {"F2 complete", 2, cat({pairs_be, plane}), PIXEL_KIND_ARGB32, 1, {128, 124, 0, 124}, {255, 0, 252, 0}},
        {"F2 without plane", 2, pairs_be, PIXEL_KIND_RGB565, 0, {}, {}, 0xF81F},
        // Format 4 colours are already premultiplied: taken as they are.
        {"F4 complete", 4, cat({pairs_be, plane}), PIXEL_KIND_ARGB32, 1, {128, 248, 0, 248}, {255, 0, 252, 0}},
        {"F4 without plane", 4, pairs_le, PIXEL_KIND_ARGB32, 0, {255, 248, 0, 248}, {255, 0, 252, 0}},
    };
    for (const Case& c : cases) {
        Bytes s = uc_stream(c.format, 1, 2, 1, c.raw);
        ImageGuard g;
        ASSERT_EQ(uc_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK) << c.what;
        EXPECT_EQ(g.image.width, 2) << c.what;
        EXPECT_EQ(g.image.height, 1) << c.what;
        EXPECT_EQ(g.image.pixel_kind, c.kind) << c.what;
        EXPECT_EQ(g.image.has_alpha, c.has_alpha) << c.what;
        EXPECT_EQ(g.image.palette, nullptr) << c.what;
        if (c.kind == PIXEL_KIND_ARGB32) {
            // 2 pixels times 4 bytes.
            EXPECT_EQ(g.image.stride, 8u) << c.what;
            EXPECT_EQ(argb_at(g.image, 0, 0), c.first) << c.what;
            EXPECT_EQ(argb_at(g.image, 1, 0), c.second) << c.what;
        } else {
            // 2 pixels times 2 bytes; only the first word is compared.
            EXPECT_EQ(g.image.stride, 4u) << c.what;
            EXPECT_EQ(rgb565_at(g.image, 0, 0), c.word0) << c.what;
        }
    }
}

TEST(UcDecode, PaletteLayouts) {
    TestHeap heap;
    {
        // F3, 16 colours, 3 x 1: two index bytes, high nibble first, the last nibble unused.
        Bytes entries(16 * 3, 0);
        // A palette entry is a big-endian RGB565 word followed by a straight alpha byte. The
        // output entry is {r, g, b, a}, with red 248 premultiplied by 128 to 124.
        entries[0] = 0xF8;  // entry 0: pure red at straight alpha 128
        entries[1] = 0x00;
        entries[2] = 128;
        entries[3 * 2] = 0x07;  // entry 2: green, opaque
        entries[3 * 2 + 1] = 0xE0;
        entries[3 * 2 + 2] = 255;
        // Index bytes 0x20 and 0xFF give pixels 2, 0 and 15. The colour count of 16 is stored in
        // the header as 15.
        Bytes s = uc_stream(3, 0, 3, 1, cat({entries, {0x20, 0xFF}}), 16);
        ImageGuard g;
        ASSERT_EQ(uc_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
        EXPECT_EQ(g.image.pixel_kind, PIXEL_KIND_INDEX8);
        // The render copy spends a whole byte on each pixel even though the source packs two
        // pixels per byte.
        EXPECT_EQ(g.image.stride, 3u);
        EXPECT_EQ(g.image.has_alpha, 1);
        ASSERT_NE(g.image.palette, nullptr);
        EXPECT_EQ(g.image.palette->count, 16);
        EXPECT_EQ(index_at(g.image, 0, 0), 2);
        EXPECT_EQ(index_at(g.image, 1, 0), 0);
        EXPECT_EQ(index_at(g.image, 2, 0), 15);
        const uint8_t red[4] = {124, 0, 0, 128};
        EXPECT_EQ(0, std::memcmp(g.image.palette->entries[0], red, 4));
        const uint8_t green[4] = {0, 252, 0, 255};
        EXPECT_EQ(0, std::memcmp(g.image.palette->entries[2], green, 4));
    }
    {
        // F4 keeps the stored alpha; more than 16 colours: one index per byte, rows of width bytes.
        Bytes entries(17 * 3, 0);
        // Entry 16 is 0xFFFF at alpha 64. Format 4 keeps 248, 252, 248 unscaled beside alpha 64.
        entries[3 * 16] = 0xFF;
        entries[3 * 16 + 1] = 0xFF;
        entries[3 * 16 + 2] = 64;
        // 2 x 2 with indices {16, 0, 1, 16}: row 0 is 16, 0 and row 1 is 1, 16.
        Bytes s = uc_stream(4, 0, 2, 2, cat({entries, {16, 0, 1, 16}}), 17);
        ImageGuard g;
        ASSERT_EQ(uc_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
        EXPECT_EQ(g.image.pixel_kind, PIXEL_KIND_INDEX8);
        EXPECT_EQ(index_at(g.image, 0, 1), 1);
        EXPECT_EQ(index_at(g.image, 1, 1), 16);
        const uint8_t white[4] = {248, 252, 248, 64};
        EXPECT_EQ(0, std::memcmp(g.image.palette->entries[16], white, 4));
    }
    {
        // F1 without the alpha plane: opaque palette. With it: 32-bit pixels, and an index past
        // the colour count reads black instead of bytes beyond the palette.
        Bytes entries = {10, 20, 30, 250, 250, 250};
        // F1 palette entries are plain RGB triples. Two colours, with indices 1, 0, 1 and no
        // plane.
        Bytes s = uc_stream(1, 0, 3, 1, cat({entries, {1, 0, 1}}), 2);
        ImageGuard g;
        ASSERT_EQ(uc_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
        EXPECT_EQ(g.image.pixel_kind, PIXEL_KIND_INDEX8);
        EXPECT_EQ(g.image.has_alpha, 0);
        const uint8_t opaque[4] = {250, 250, 250, 255};
        EXPECT_EQ(0, std::memcmp(g.image.palette->entries[1], opaque, 4));

        // Plane {255, 0, 255}: pixel 0 is entry 1 at full alpha (250 * 256 >> 8 = 250). Pixel 1 is
        // alpha 0, which premultiplies to all zero. Pixel 2 has index 200 of 2 colours, which
        // gives opaque black.
        s = uc_stream(1, 0, 3, 1, cat({entries, {1, 0, 200}, {255, 0, 255}}), 2);
        ImageGuard a;
        ASSERT_EQ(uc_decode(s.data(), s.size(), heap.get(), &a.image), CODEC_OK);
        EXPECT_EQ(a.image.pixel_kind, PIXEL_KIND_ARGB32);
        EXPECT_EQ(a.image.has_alpha, 1);
        EXPECT_EQ(argb_at(a.image, 0, 0), (Argb{255, 250, 250, 250}));
        EXPECT_EQ(argb_at(a.image, 1, 0), (Argb{0, 0, 0, 0}));
        EXPECT_EQ(argb_at(a.image, 2, 0), (Argb{255, 0, 0, 0}));
    }
    {
        // F2 palette with its alpha plane: expanded RGB565 entries, premultiplied.
        Bytes s = uc_stream(2, 0, 1, 1, {0xF8, 0x00, 0, 128}, 1);
        ImageGuard g;
        ASSERT_EQ(uc_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
        EXPECT_EQ(argb_at(g.image, 0, 0), (Argb{128, 124, 0, 0}));
    }
}

TEST(LoDecode, DirectAndPaletteLayouts) {
    TestHeap heap;
    {
        // Complete direct stream: colours scaled by alpha / 256, so opaque white becomes 254;
        // alpha 0 clears the pixel.
        Bytes s = lo_stream(1, 3, 1, {255, 255, 255, 200, 100, 50, 9, 9, 9, 255, 128, 0});
        ImageGuard g;
        ASSERT_EQ(lo_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
        EXPECT_EQ(g.image.pixel_kind, PIXEL_KIND_ARGB32);
        EXPECT_EQ(g.image.has_alpha, 1);
        EXPECT_EQ(argb_at(g.image, 0, 0), (Argb{255, 254, 254, 254}));
        EXPECT_EQ(argb_at(g.image, 1, 0), (Argb{128, 100, 50, 25}));
        EXPECT_EQ(argb_at(g.image, 2, 0), (Argb{0, 0, 0, 0}));
    }
    {
        // Without the plane (3N bytes): alpha 255 throughout, no alpha flag.
        Bytes s = lo_stream(7, 1, 1, {255, 0, 100});
        ImageGuard g;
        ASSERT_EQ(lo_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
        EXPECT_EQ(g.image.has_alpha, 0);
        EXPECT_EQ(argb_at(g.image, 0, 0), (Argb{255, 254, 0, 99}));
    }
    {
        // Palette stream of 3C + N bytes: 8-bit copy with an opaque palette.
        Bytes s = lo_stream(0, 2, 2, {1, 2, 3, 4, 5, 6, 1, 0, 0, 1}, 2);
        ImageGuard g;
        ASSERT_EQ(lo_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
        EXPECT_EQ(g.image.pixel_kind, PIXEL_KIND_INDEX8);
        EXPECT_EQ(g.image.stride, 2u);
        EXPECT_EQ(g.image.has_alpha, 0);
        EXPECT_EQ(g.image.palette->count, 2);
        const uint8_t second[4] = {4, 5, 6, 255};
        EXPECT_EQ(0, std::memcmp(g.image.palette->entries[1], second, 4));
        EXPECT_EQ(index_at(g.image, 0, 0), 1);
        EXPECT_EQ(index_at(g.image, 1, 1), 1);
    }
    {
        // Complete palette stream (3C + 2N): 32-bit pixels from the palette and the plane.
        Bytes s = lo_stream(0, 2, 1, {200, 100, 50, 0, 7, 255, 128}, 1);
        ImageGuard g;
        ASSERT_EQ(lo_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_OK);
        EXPECT_EQ(g.image.pixel_kind, PIXEL_KIND_ARGB32);
        EXPECT_EQ(argb_at(g.image, 0, 0), (Argb{255, 199, 99, 49}));
        EXPECT_EQ(argb_at(g.image, 1, 0), (Argb{128, 0, 0, 0}));  // index 7 of 1 colour: black
    }
}

// Direct copies are RGB565 words. Only layouts without an alpha plane produce them: bodies with a
// plane return CODEC_NOT_DIRECT, and UC palette formats 3 and 4 return CODEC_ERR_UNSUPPORTED.
TEST(UcLoDirect, RgbWordsForStreamsWithoutAlpha) {
    TestHeap heap;
    struct Case {
        const char* what;
        Bytes stream;
        int32_t result;
        std::vector<uint16_t> words;
    };
    // LO palette: colour 0 is pure green (0x07E0), and index 5 of one colour reads as 0.
    const Case cases[] = {
        {"LO direct", lo_stream(1, 2, 1, {255, 0, 0, 0, 0, 255}), CODEC_OK, {0xF800, 0x001F}},
        {"LO palette", lo_stream(0, 3, 1, {0, 255, 0, 0, 5, 0}, 1), CODEC_OK, {0x07E0, 0x0000, 0x07E0}},
        {"LO complete", lo_stream(1, 1, 1, {1, 2, 3, 4}), CODEC_NOT_DIRECT, {}},
        {"UC F1 direct", uc_stream(1, 1, 1, 1, {0, 0, 255}), CODEC_OK, {0x001F}},
        {"UC F2 direct", uc_stream(2, 1, 1, 1, {0x12, 0x34}), CODEC_OK, {0x1234}},
        {"UC F2 palette", uc_stream(2, 0, 2, 1, {0xAB, 0xCD, 0, 0, 255, 255}, 1), CODEC_NOT_DIRECT, {}},
        // Index 5 of two colours reads black.
        {"UC F2 palette without plane",
         uc_stream(2, 0, 2, 1, {0xAB, 0xCD, 0x00, 0x09, 0, 5}, 2),
         CODEC_OK,
         {0xABCD, 0x0000}},
        // Format 4: the little-endian words of the buffer itself.
        {"UC F4 direct", uc_stream(4, 1, 2, 1, {0x34, 0x12, 0x78, 0x56}), CODEC_OK, {0x1234, 0x5678}},
        {"UC F3 palette", uc_stream(3, 0, 1, 1, {0, 0, 0, 0}, 1), CODEC_ERR_UNSUPPORTED, {}},
        {"UC F4 palette", uc_stream(4, 0, 1, 1, {0, 0, 0, 0}, 1), CODEC_ERR_UNSUPPORTED, {}},
    };
    for (const Case& c : cases) {
        CodecDirectImage d{};
        // The first stream byte picks the decoder: 'U' for UC, anything else for LO.
        bool uc = c.stream[0] == 'U';
        int32_t result = uc ? uc_decode_direct(c.stream.data(), c.stream.size(), heap.get(), &d)
                            : lo_decode_direct(c.stream.data(), c.stream.size(), heap.get(), &d);
        EXPECT_EQ(result, c.result) << c.what;
        // A refused decode must leave the output buffer null, so no words are checked.
        if (result != CODEC_OK) {
            EXPECT_EQ(d.pixels, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(d.pixels, nullptr) << c.what;
        for (size_t k = 0; k < c.words.size(); ++k) {
            // Each word is read as a little-endian byte pair, so the check does not depend on the
            // host's byte order.
            const uint8_t* p = reinterpret_cast<const uint8_t*>(d.pixels + k);
            EXPECT_EQ(static_cast<uint16_t>(p[0] | p[1] << 8), c.words[k]) << c.what << " word " << k;
        }
        // The direct buffer belongs to the caller and goes back to the test heap here.
        heap_free_block(d.pixels);
    }
}

TEST(UcLoDecode, DimensionsFromTheHeader) {
    // The signature "LO" leaves the third header byte zero. Width 240 and height 320 sit
    // little-endian in bytes 5 to 8.
    Bytes s = header("LO", 0, 0, 240, 320, 1);
    uint16_t w = 0, h = 0;
    ASSERT_TRUE(uc_lo_dimensions(s.data(), s.size(), &w, &h));
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 320);
    s[0] = 'X';
    EXPECT_FALSE(uc_lo_dimensions(s.data(), s.size(), &w, &h));
    // Nine bytes are one short of the ten-byte header.
    EXPECT_FALSE(uc_lo_dimensions(s.data(), 9, &w, &h));
}

TEST(UcLoDecode, MalformedStreamsAreRefusedOrStayInBounds) {
    // Both good streams are 4 x 4 direct colour with 48 = 3N body bytes, so they carry no plane.
    const Bytes good_uc = uc_stream(1, 1, 4, 4, Bytes(48, 7));
    const Bytes good_lo = lo_stream(1, 4, 4, Bytes(48, 7));
    // Takes the stream by value and patches one byte, leaving the good stream untouched.
    auto with = [](Bytes s, size_t at, uint8_t v) {
        s[at] = v;
        return s;
    };
    struct Case {
        const char* what;
        Bytes data;
        int32_t result;
    };
    // Bytes 5 and 6 are the width and bytes 7 and 8 the height. 0xFFFF by 0xFFFF pixels cannot fit
    // the 16 MiB default heap.
    std::vector<Case> cases = {
        {"UC empty", {}, CODEC_ERR_BAD_DATA},
        {"UC header cut", Bytes(good_uc.begin(), good_uc.begin() + 9), CODEC_ERR_BAD_DATA},
        {"UC byte 2 not L", with(good_uc, 2, 'X'), CODEC_ERR_BAD_DATA},
        {"UC signature", with(good_uc, 1, 'X'), CODEC_ERR_BAD_DATA},
        {"UC format 0", with(good_uc, 3, 0), CODEC_ERR_UNSUPPORTED},
        {"UC format 5", with(good_uc, 3, 5), CODEC_ERR_UNSUPPORTED},
        {"UC direct format 3", with(good_uc, 3, 3), CODEC_ERR_UNSUPPORTED},
        {"UC zero width", with(with(good_uc, 5, 0), 6, 0), CODEC_ERR_BAD_DATA},
        {"UC huge", with(with(with(with(good_uc, 5, 0xFF), 6, 0xFF), 7, 0xFF), 8, 0xFF), CODEC_ERR_NO_MEMORY},
        // Bodies that end early or hold garbage decode what they hold; the rest reads as zero.
        {"UC body cut", Bytes(good_uc.begin(), good_uc.end() - 3), CODEC_OK},
        {"UC no body", Bytes(good_uc.begin(), good_uc.begin() + 10), CODEC_OK},
        {"LO header cut", Bytes(good_lo.begin(), good_lo.begin() + 9), CODEC_ERR_BAD_DATA},
        {"LO signature", with(good_lo, 0, 'U'), CODEC_ERR_BAD_DATA},
        {"LO zero height", with(with(good_lo, 7, 0), 8, 0), CODEC_ERR_BAD_DATA},
        {"LO body cut", Bytes(good_lo.begin(), good_lo.end() - 3), CODEC_OK},
        {"LO no body", Bytes(good_lo.begin(), good_lo.begin() + 10), CODEC_OK},
        // A palette index past the 256-entry block is impossible; past the count it reads black.
        {"LO palette index past count", lo_stream(0, 2, 1, {1, 2, 3, 255, 255, 9, 9}, 1), CODEC_OK},
    };
    // A fixed seed keeps the same forty random streams on every run.
    std::mt19937 rng(9);
    for (int k = 0; k < 40; ++k) {
        Bytes s = k % 2 ? good_uc : good_lo;
        // Format 1 to 4, mode 0 or 1, any colour count, and a body of k * 7 random bytes after the
        // header, which is not valid compressed data. LO streams are expected to decode under any
        // of these format bytes.
        s[3] = static_cast<uint8_t>(1 + rng() % 4);
        s[4] = static_cast<uint8_t>(rng() % 2);
        s[9] = static_cast<uint8_t>(rng());
        s.resize(10);
        for (int n = 0; n < k * 7; ++n) s.push_back(static_cast<uint8_t>(rng()));
        bool refused = s[0] == 'U' && s[3] == 3 && s[4] == 1;  // UC direct colour has no format 3
        cases.push_back({"random body", s, refused ? CODEC_ERR_UNSUPPORTED : CODEC_OK});
    }
    TestHeap heap;
    for (const Case& c : cases) {
        bool uc = !c.data.empty() && c.data[0] == 'U';
        ImageGuard g;
        int32_t result = uc ? uc_decode(c.data.data(), c.data.size(), heap.get(), &g.image)
                            : lo_decode(c.data.data(), c.data.size(), heap.get(), &g.image);
        EXPECT_EQ(result, c.result) << c.what;
        // Pixels are kept exactly when the decode succeeds.
        EXPECT_EQ(g.image.pixels == nullptr, result != CODEC_OK) << c.what;
        CodecDirectImage d{};
        int32_t direct = uc ? uc_decode_direct(c.data.data(), c.data.size(), heap.get(), &d)
                            : lo_decode_direct(c.data.data(), c.data.size(), heap.get(), &d);
        // The direct call may refuse cases the render copy accepts, for example layouts with a
        // plane, so only the pairing of result and buffer is checked.
        EXPECT_EQ(d.pixels == nullptr, direct != CODEC_OK) << c.what;
        heap_free_block(d.pixels);
    }
}

TEST(UcLoDecode, OutOfMemoryFreesTheDecompressionBuffer) {
    // The 32 KiB decompression buffer fits, the 64 KiB render copy does not.
    TestHeap heap(72 * 1024);
    // 128 * 128 pixels at 2 body bytes each is the 32 KiB buffer. The ARGB32 copy is 128 * 128 * 4
    // = 64 KiB, and the two together exceed the 72 KiB heap.
    Bytes s = lo_stream(1, 128, 128, Bytes(128 * 128 * 2, 1));
    // Repeating the failing decode means a buffer kept by each round would pile up in the small
    // heap before the final decode.
    for (int round = 0; round < 3; ++round) {
        ImageGuard g;
        EXPECT_EQ(lo_decode(s.data(), s.size(), heap.get(), &g.image), CODEC_ERR_NO_MEMORY);
        EXPECT_EQ(g.image.pixels, nullptr);
    }
    // Nothing leaked: a decode that fits still succeeds afterwards.
    Bytes small = lo_stream(1, 8, 8, Bytes(8 * 8 * 3, 1));
    ImageGuard ok;
    EXPECT_EQ(lo_decode(small.data(), small.size(), heap.get(), &ok.image), CODEC_OK);
}

// Each walk over the pixels looks at the CPU-time net, a step every few thousand pixels: under a
// spent net every layout's decode of an image of 90,000 pixels, render copy or direct copy, stops
// at a look and keeps no pixels; with no net it decodes.
TEST(UcLoDecode, ASpentNetStopsEveryWalkOverThePixels) {
    // 300 * 300 = 90,000 pixels per image, so each walk runs long enough to reach several looks.
    TestHeap heap(64u << 20);
    constexpr uint32_t kSide = 300;
    constexpr uint32_t kPixels = kSide * kSide;
    const Bytes triples(3 * kPixels, 0x40);
    const Bytes pairs(2 * kPixels, 0x40);
    const Bytes indices(kPixels, 0);
    struct Case {
        const char* what;
        Bytes stream;
        bool direct;  // the direct copy, else the render copy
    };
    const Case cases[] = {
        {"UC F1 direct", uc_stream(1, 1, kSide, kSide, triples), false},
        {"UC F2 direct", uc_stream(2, 1, kSide, kSide, pairs), false},
        {"UC F4 direct", uc_stream(4, 1, kSide, kSide, pairs), false},
        {"UC F3 palette of nibbles", uc_stream(3, 0, kSide, kSide, cat({Bytes(16 * 3, 0), Bytes(kPixels / 2, 0)}), 16),
         false},
        {"UC F2 palette with plane", uc_stream(2, 0, kSide, kSide, cat({Bytes(2, 0), indices, indices}), 1), false},
        {"LO direct", lo_stream(1, kSide, kSide, triples), false},
        {"LO palette", lo_stream(0, kSide, kSide, cat({Bytes(3, 0), indices}), 1), false},
        {"UC F1 direct copy", uc_stream(1, 1, kSide, kSide, triples), true},
        {"LO direct copy", lo_stream(1, kSide, kSide, triples), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool uc = c.stream[0] == 'U';
        for (const bool spent : {true, false}) {
            // A fresh meter for each run. With `spent` false it goes unused, and the null meter
            // means the decode makes no looks.
            SpentMeter meter;
            WorkMeter* looks = spent ? meter.get() : nullptr;
            const uint8_t* data = c.stream.data();
            const size_t size = c.stream.size();
            if (c.direct) {
                CodecDirectImage d{};
                const int32_t result = uc ? uc_decode_direct(data, size, heap.get(), &d, looks)
                                          : lo_decode_direct(data, size, heap.get(), &d, looks);
                // A stopped decode reports CODEC_STOPPED and keeps no pixels; the unmetered run
                // must succeed and keep them.
                EXPECT_EQ(result, spent ? CODEC_STOPPED : CODEC_OK);
                EXPECT_EQ(d.pixels != nullptr, !spent);
                heap_free_block(d.pixels);
            } else {
                ImageGuard g;
                const int32_t result = uc ? uc_decode(data, size, heap.get(), &g.image, looks)
                                          : lo_decode(data, size, heap.get(), &g.image, looks);
                EXPECT_EQ(result, spent ? CODEC_STOPPED : CODEC_OK);
                EXPECT_EQ(g.image.pixels != nullptr, !spent);
            }
        }
    }
}
