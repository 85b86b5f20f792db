// The host's image and zlib decoders: real PNG (libpng), JPEG (libjpeg) and hand-built BMP data
// into both output formats, and damaged input of every kind answered with 0.
#include "api/host_image_decode.h"
#include "api/host_zlib.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/fake_hal.h"
#include "support/jpeg_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Hands out blocks it owns, counting requests; can be told to refuse.
struct TestAllocator {
    // Owns every block it hands out, so pixel pointers stay valid for the allocator's lifetime;
    // decode copies the pixels out anyway.
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    // Counts every request, refused ones included, so a test can check how many times a decoder
    // asked for memory.
    size_t calls = 0;
    uint32_t last_size = 0;
    bool refuse = false;

    // Matches the request's allocator callback: the context is the TestAllocator itself, and the
    // size is the byte count the decoder wants for its output.
    static void* allocate(void* context, uint32_t size) {
        auto* self = static_cast<TestAllocator*>(context);
        ++self->calls;
        self->last_size = size;
        // A refusal is counted before returning null, so a test can see the decoder asked exactly
        // once and then gave up.
        if (self->refuse) return nullptr;
        self->blocks.emplace_back(new uint8_t[size]);
        // Filling with 0xCD means any output byte the decoder never writes shows up as 0xCD rather
        // than as a zero that could pass for a written pad.
        std::memset(self->blocks.back().get(), 0xCD, size);
        return self->blocks.back().get();
    }
};

// Width, height and pixels are filled only when result is 1; on failure they stay zero and empty.
struct Decoded {
    uint8_t result = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    Bytes pixels;
};

// Going by the tests below, format 0 gives little-endian RGB565 words, 1 gives B, G, R, A bytes
// top row first, and 2 gives R, G, B, A bytes bottom row first for PNG.
struct DecodeOptions {
    uint32_t format = 0;
    bool colour_key = false;
    uint16_t key = 0;
    const Bytes* tables = nullptr;
    bool separate_tables = false;
};

// Builds one request per call. Tables are attached only when a pointer is given, while
// separate_tables is passed on its own, so a test can set the flag without a tables stream.
Decoded decode(const Bytes& data, TestAllocator& alloc, const DecodeOptions& o = {}) {
    _lqImageData request{};
    request.output_format = o.format;
    request.data = data.data();
    request.size = static_cast<uint32_t>(data.size());
    request.separate_tables = o.separate_tables ? 1 : 0;
    if (o.tables != nullptr) {
        request.tables = o.tables->data();
        request.tables_size = static_cast<uint32_t>(o.tables->size());
    }
    request.allocator_context = &alloc;
    request.allocator = TestAllocator::allocate;
    _lqDecodedImage image{};
    image.colour_key_option = o.colour_key ? 1 : 0;
    image.colour_key = o.key;
    Decoded out;
    out.result = hostimage_decode(&request, &image);
    // On success exactly image.size bytes are copied from the decoder's buffer, which came from
    // the test allocator.
    if (out.result == 1) {
        EXPECT_NE(image.pixels, nullptr);
        out.width = image.width;
        out.height = image.height;
        auto* p = static_cast<uint8_t*>(image.pixels);
        out.pixels.assign(p, p + image.size);
    }
    return out;
}

// Drops the low bits of each channel, e.g. (10, 20, 30) gives 1 << 11 | 5 << 5 | 3 = 0x08A3.
uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
// Each word is stored low byte first, so 0xF800 becomes 0x00, 0xF8.
Bytes words(std::initializer_list<uint16_t> values) {
    Bytes out;
    for (uint16_t v : values) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

// --- PNG ------------------------------------------------------------------------------------

Bytes write_png(uint32_t width, uint32_t height, uint32_t format, const Bytes& pixels, const Bytes& colormap = {},
                uint32_t colormap_entries = 0) {
    // Uses libpng's simplified writer twice: first with a null buffer to learn the encoded size,
    // then to write into a buffer of that size.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    image.colormap_entries = colormap_entries;
    png_alloc_size_t size = 0;
    // An empty colormap is passed as null, which the non-palette formats expect.
    const void* cmap = colormap.empty() ? nullptr : colormap.data();
    EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, cmap), 0);
    Bytes out(size);
    EXPECT_NE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, cmap), 0);
    // The second write reports the bytes actually used, which the vector is trimmed to.
    out.resize(size);
    return out;
}

// 2 x 2 RGBA: red opaque, green half, blue transparent, white opaque.
const Bytes kRgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255};

TEST(HostImagePng, RgbaIntoEveryFormat) {
    const Bytes png = write_png(2, 2, PNG_FORMAT_RGBA, kRgba);
    // Byte 25 is the IHDR colour type: 8 signature + 4 length + 4 type + 4 width + 4 height + 1
    // bit depth. This checks the writer kept the colour type the test is about.
    ASSERT_EQ(png[25], PNG_COLOR_TYPE_RGBA);
    TestAllocator alloc;

    Decoded bgra = decode(png, alloc, {.format = 1});
    ASSERT_EQ(bgra.result, 1);
    EXPECT_EQ(bgra.width, 2);
    EXPECT_EQ(bgra.height, 2);
    // R and B swap and alpha is kept as stored: opaque red 255,0,0,255 becomes 0,0,255,255 and
    // transparent blue 0,0,255,0 becomes 255,0,0,0.
    EXPECT_EQ(bgra.pixels, (Bytes{0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0, 255, 255, 255, 255}));

    // Format 2: colours unchanged, bottom row first.
    Decoded rgba = decode(png, alloc, {.format = 2});
    ASSERT_EQ(rgba.result, 1);
    EXPECT_EQ(rgba.pixels, (Bytes{0, 0, 255, 0, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 128}));

    Decoded plain = decode(png, alloc, {.format = 0});
    ASSERT_EQ(plain.result, 1);
    // Format 0 drops alpha, so the transparent blue pixel is still 0x001F.
    EXPECT_EQ(plain.pixels, words({0xF800, 0x07E0, 0x001F, 0xFFFF}));

    // The colour key replaces only pixels of alpha 0, not the half-transparent one.
    Decoded keyed = decode(png, alloc, {.format = 0, .colour_key = true, .key = 0x1234});
    ASSERT_EQ(keyed.result, 1);
    EXPECT_EQ(keyed.pixels, words({0xF800, 0x07E0, 0x1234, 0xFFFF}));
    // Four decodes, one output allocation each.
    EXPECT_EQ(alloc.calls, 4u);
}

TEST(HostImagePng, OpaqueSourcesGiveAlpha255) {
    TestAllocator alloc;
    // Colour without alpha.
    const Bytes rgb = write_png(2, 1, PNG_FORMAT_RGB, {10, 20, 30, 200, 100, 50});
    ASSERT_EQ(rgb[25], PNG_COLOR_TYPE_RGB);
    // The B, G, R order: source 10, 20, 30 comes out 30, 20, 10 with alpha 255.
    EXPECT_EQ(decode(rgb, alloc, {.format = 1}).pixels, (Bytes{30, 20, 10, 255, 50, 100, 200, 255}));
    EXPECT_EQ(decode(rgb, alloc, {.format = 0}).pixels, words({rgb565(10, 20, 30), rgb565(200, 100, 50)}));

    // A palette with a transparent entry: palette colours come out opaque, and the colour key
    // does not apply to them.
    const Bytes colormap = {200, 10, 20, 0, 5, 6, 7, 255};
    // Colormap entry 0 is (200, 10, 20) with alpha 0 and entry 1 is (5, 6, 7) with alpha 255; the
    // two pixels use indices 0 and 1.
    const Bytes palette = write_png(2, 1, PNG_FORMAT_RGBA_COLORMAP, {0, 1}, colormap, 2);
    ASSERT_EQ(palette[25], PNG_COLOR_TYPE_PALETTE);
    // Entry 0's alpha of 0 is not carried through: both pixels get alpha 255.
    EXPECT_EQ(decode(palette, alloc, {.format = 1}).pixels, (Bytes{20, 10, 200, 255, 7, 6, 5, 255}));
    EXPECT_EQ(decode(palette, alloc, {.format = 0, .colour_key = true, .key = 0x1234}).pixels,
              words({rgb565(200, 10, 20), rgb565(5, 6, 7)}));

    // Grey levels become equal channels.
    const Bytes grey = write_png(1, 1, PNG_FORMAT_GRAY, {77});
    EXPECT_EQ(decode(grey, alloc, {.format = 1}).pixels, (Bytes{77, 77, 77, 255}));
}

// A PNG made by hand, for headers libpng's writer would not produce.
void put_chunk(Bytes& out, const char* type, const Bytes& body) {
    // A chunk is a big-endian body length, the four type letters, the body, then a CRC over type
    // and body.
    const uint32_t n = static_cast<uint32_t>(body.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(n >> s));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    // zlib's crc32 is the CRC PNG chunks use.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size())));
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(crc >> s));
}

// The IHDR body after the two dimensions is bit depth 8, colour type 6 (RGBA), then compression,
// filter and interlace 0, for any width and height.
Bytes raw_png(uint32_t width, uint32_t height) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    for (uint32_t v : {width, height}) {
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(v >> s));
    }
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    put_chunk(out, "IHDR", ihdr);
    // One empty row's worth of compressed zeros: far too little for the declared size.
    Bytes row(16, 0), packed(64);
    uLongf packed_size = packed.size();
    compress(packed.data(), &packed_size, row.data(), row.size());
    packed.resize(packed_size);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return out;
}

// Each case must be rejected from the header alone, with no allocation.
TEST(HostImagePng, HugeDimensionsAreRefusedBeforeAllocating) {
    struct Case {
        uint32_t width, height, format;
    };
    // Wider than the answer's 16-bit width, and buffers beyond the 32-bit size field.
    for (const Case& c :
         {Case{70000, 1, 0}, Case{1, 70000, 1}, Case{65535, 65535, 1}, Case{65535, 65535, 0}, Case{65535, 65535, 2}}) {
        TestAllocator alloc;
        EXPECT_EQ(decode(raw_png(c.width, c.height), alloc, {.format = c.format}).result, 0)
            << c.width << "x" << c.height << " format " << c.format;
        EXPECT_EQ(alloc.calls, 0u);
    }
    // A declared size the data cannot fill fails after the allocation, cleanly.
    TestAllocator alloc;
    // 300 x 300 passes the size checks with the default format 0, so the buffer is allocated once
    // before the short data runs out.
    EXPECT_EQ(decode(raw_png(300, 300), alloc).result, 0);
    EXPECT_EQ(alloc.calls, 1u);
}

// Offset of the first chunk of `type` (its length field).
size_t find_chunk(const Bytes& png, const char* type) {
    size_t at = 8;
    while (at + 8 <= png.size()) {
        if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
        const uint32_t n =
            uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
        at += 12 + n;
    }
    ADD_FAILURE() << "no " << type;
    return 0;
}

TEST(HostImagePng, BadCrcIsRefused) {
    const Bytes png = write_png(2, 2, PNG_FORMAT_RGBA, kRgba);
    const size_t idat = find_chunk(png, "IDAT");
    // Only the low two length bytes are read, which is enough while the IDAT body is under 65536
    // bytes.
    const size_t idat_length = uint32_t{png[idat + 2]} << 8 | png[idat + 3];
    struct Case {
        const char* name;
        size_t at;
    };
    const Case cases[] = {
        {"IHDR CRC", 29},
        {"IDAT CRC", idat + 8 + idat_length},
        {"IDAT data", idat + 8 + idat_length / 2},
    };
    for (const Case& c : cases) {
        Bytes bad = png;
        // XOR with 0x5A flips four bits of the chosen byte.
        bad[c.at] ^= 0x5A;
        TestAllocator alloc;
        EXPECT_EQ(decode(bad, alloc, {.format = 1}).result, 0) << c.name;
    }
}

// --- BMP ------------------------------------------------------------------------------------

struct BmpSpec {
    // The defaults give a 2 x 2 uncompressed 24-bit image.
    int32_t width = 2;
    int32_t height = 2;
    uint16_t depth = 24;
    uint32_t compression = 0;
    Bytes masks{};            // bitfields after the header
    Bytes palette{};          // B, G, R, 0 entries
    Bytes rows{};             // stored rows, bottom-up, each row padded to four bytes
    uint32_t image_size = 0;  // 0: field left 0
};

// Writes little-endian in place; the bytes at `at` must already exist.
void put32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Lays out a 14-byte file header and a 40-byte info header, then masks, palette and rows. The
// pixel offset is 54 plus masks and palette, and the file size adds the rows. The colours-used
// field at 46 stays 0.
Bytes make_bmp(const BmpSpec& s) {
    Bytes out(54, 0);
    out[0] = 'B';
    out[1] = 'M';
    const uint32_t offset = static_cast<uint32_t>(54 + s.masks.size() + s.palette.size());
    put32(out, 2, static_cast<uint32_t>(offset + s.rows.size()));
    put32(out, 10, offset);
    put32(out, 14, 40);
    put32(out, 18, static_cast<uint32_t>(s.width));
    put32(out, 22, static_cast<uint32_t>(s.height));
    out[26] = 1;
    out[28] = static_cast<uint8_t>(s.depth);
    put32(out, 30, s.compression);
    put32(out, 34, s.image_size);
    out.insert(out.end(), s.masks.begin(), s.masks.end());
    out.insert(out.end(), s.palette.begin(), s.palette.end());
    out.insert(out.end(), s.rows.begin(), s.rows.end());
    return out;
}

// Every bit depth decodes the same picture: top row red, green; bottom row blue, white.
struct BmpDepthCase {
    const char* name;
    BmpSpec spec;
};

// Four entries in B, G, R, 0 order, so index 0 is red, 1 green, 2 blue and 3 white.
const Bytes kFourColours = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};  // red green blue white

std::vector<BmpDepthCase> depth_cases() {
    std::vector<BmpDepthCase> cases;
    // 24-bit: rows of 6 bytes padded to 8; bottom row (blue, white) first.
    cases.push_back({"24", {.depth = 24, .rows = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}}});
    // B, G, R, X with X always 0, yet the expected output alpha is 255.
    cases.push_back({"32", {.depth = 32, .rows = {255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0}}});
    // 16-bit without masks: 5-5-5.
    {
        // 5-5-5 words: blue 0x001F, white 0x7FFF, red 0x7C00, green 0x03E0. Two words per row are
        // already four bytes, so there is no padding.
        Bytes rows = words({0x001F, 0x7FFF, 0x7C00, 0x03E0});
        cases.push_back({"16 555", {.depth = 16, .rows = rows}});
    }
    // 16-bit with 5-6-5 masks.
    {
        // Compression 3 (bitfields) reads three 32-bit masks for red, green and blue right after
        // the info header.
        Bytes masks(12);
        put32(masks, 0, 0xF800);
        put32(masks, 4, 0x07E0);
        put32(masks, 8, 0x001F);
        cases.push_back(
            {"16 565",
             {.depth = 16, .compression = 3, .masks = masks, .rows = words({0x001F, 0xFFFF, 0xF800, 0x07E0})}});
    }
    // One index byte per pixel plus two pad bytes: bottom row 2,3 (blue, white), top row 0,1 (red,
    // green).
    cases.push_back({"8", {.depth = 8, .palette = kFourColours, .rows = {2, 3, 0, 0, 0, 1, 0, 0}}});
    // The high nibble is the left pixel, so 0x23 is blue then white.
    cases.push_back({"4", {.depth = 4, .palette = kFourColours, .rows = {0x23, 0, 0, 0, 0x01, 0, 0, 0}}});
    // An empty spec is a placeholder the test recognises and replaces with the 1-bit image.
    cases.push_back({"1 (two colours)", {}});
    return cases;
}

TEST(HostImageBmp, EveryDepthIntoBothFormats) {
    const Bytes expect565 = words({0xF800, 0x07E0, 0x001F, 0xFFFF});
    // BGRA top row first with alpha 255: red 0,0,255,255, green, blue, then white.
    const Bytes expect32 = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    for (BmpDepthCase& c : depth_cases()) {
        // The default spec is the only case with depth 24 and no rows.
        if (c.spec.depth == 24 && c.spec.rows.empty()) {
            // 1-bit: palette black, white; top row (white, black), bottom row (black, white).
            c.spec = {.depth = 1, .palette = {0, 0, 0, 0, 255, 255, 255, 0}, .rows = {0x40, 0, 0, 0, 0x80, 0, 0, 0}};
            TestAllocator alloc;
            EXPECT_EQ(decode(make_bmp(c.spec), alloc).pixels, words({0xFFFF, 0x0000, 0x0000, 0xFFFF}));
            continue;
        }
        TestAllocator alloc;
        const Bytes bmp = make_bmp(c.spec);
        Decoded a = decode(bmp, alloc, {.format = 0});
        ASSERT_EQ(a.result, 1) << c.name;
        EXPECT_EQ(a.width, 2);
        EXPECT_EQ(a.height, 2);
        EXPECT_EQ(a.pixels, expect565) << c.name;
        Decoded b = decode(bmp, alloc, {.format = 1});
        ASSERT_EQ(b.result, 1) << c.name;
        EXPECT_EQ(b.pixels, expect32) << c.name;
        // Format 2 belongs to PNG: a BMP gives RGB565 for it.
        EXPECT_EQ(decode(bmp, alloc, {.format = 2}).pixels, expect565) << c.name;
    }
}

TEST(HostImageBmp, StrideAndPaletteRules) {
    TestAllocator alloc;
    // The image-size field sets the source stride (here 12 bytes per row of one 24-bit pixel).
    BmpSpec wide{
        .width = 1, .height = 2, .depth = 24, .rows = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 5, 6}, .image_size = 24};
    Bytes bmp = make_bmp(wide);
    // Only 15 row bytes are given, so nine more complete the second 12-byte stride (15 + 9 = 24).
    bmp.resize(bmp.size() + 9, 0);
    // Output is top row first: 4,5,6 then 1,2,3, each with alpha 255.
    EXPECT_EQ(decode(bmp, alloc, {.format = 1}).pixels, (Bytes{4, 5, 6, 255, 1, 2, 3, 255}));
    // A palette index past the palette's end is black.
    BmpSpec short_palette{.width = 1, .height = 1, .depth = 8, .palette = {9, 8, 7, 0}, .rows = {5, 0, 0, 0}};
    put32(short_palette.palette, 0, 0x00070809);
    Bytes p = make_bmp(short_palette);
    // Offset 46 is the colours-used field. Setting it to 1 leaves index 5 outside the palette.
    put32(p, 46, 1);  // one colour used
    EXPECT_EQ(decode(p, alloc, {.format = 1}).pixels, (Bytes{0, 0, 0, 255}));
}

TEST(HostImageBmp, MalformedHeadersAreRefused) {
    // A valid 2 x 2 24-bit file that each case breaks in exactly one field.
    const BmpSpec good{.depth = 24, .rows = Bytes(16, 0)};
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
    };
    // "stride too small" sets image_size 4, giving 2 bytes per row against the 6 a 24-bit row of
    // two pixels needs. "pixels before headers" puts offset 20 inside the 54 header bytes.
    const Case cases[] = {
        {"zero width", 18, 0},
        {"negative height (top-down)", 22, 0xFFFFFFFEu},
        {"zero height", 22, 0},
        {"depth 2", 28, 2},
        {"run-length coded", 30, 1},
        {"header size below 40", 14, 12},
        {"header beyond data", 14, 0xFFFFFFF0u},
        {"pixels before headers", 10, 20},
        {"pixels beyond data", 10, 1000},
        {"stride too small", 34, 4},
        {"width beyond data", 18, 100000},
        {"height beyond data", 22, 0x7FFFFFFF},
    };
    TestAllocator alloc;
    // Proves the untouched file decodes, so each refusal below comes from its one changed field.
    ASSERT_EQ(decode(make_bmp(good), alloc).result, 1);
    // Resetting the count means only the malformed cases are checked for allocations.
    alloc.calls = 0;
    for (const Case& c : cases) {
        Bytes bmp = make_bmp(good);
        put32(bmp, c.at, c.value);
        EXPECT_EQ(decode(bmp, alloc).result, 0) << c.name;
    }
    EXPECT_EQ(alloc.calls, 0u);
}

// --- JPEG -----------------------------------------------------------------------------------

Bytes solid_rgb(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    // width x height repeats of the same R, G, B triple.
    Bytes rgb;
    for (int i = 0; i < width * height; ++i) rgb.insert(rgb.end(), {r, g, b});
    return rgb;
}

TEST(HostImageJpeg, RowBytesAndColoursInBothFormats) {
    const Bytes jpeg = jpeg_codec::encode(solid_rgb(5, 3, 200, 40, 90), 5, 3);
    TestAllocator alloc;
    Decoded plain = decode(jpeg, alloc, {.format = 0});
    ASSERT_EQ(plain.result, 1);
    EXPECT_EQ(plain.width, 5);
    EXPECT_EQ(plain.height, 3);
    // Format 0 rows are padded to four bytes: 5 pixels x 2 = 10 bytes become 12, and 3 rows give
    // 36.
    EXPECT_EQ(plain.pixels.size(), 3u * 12);  // odd width padded to six pixels
    // Bytes 10 and 11 are the first row's pad. The allocator's 0xCD fill means zero here was
    // written by the decoder.
    EXPECT_EQ(plain.pixels[10], 0);           // the pad is zero
    EXPECT_EQ(plain.pixels[11], 0);
    const uint16_t word = static_cast<uint16_t>(plain.pixels[0] | plain.pixels[1] << 8);
    // JPEG is lossy, so each 565 field is compared with a tolerance: red and blue within 1 level,
    // green within 2.
    EXPECT_NEAR(word >> 11, 200 >> 3, 1);
    EXPECT_NEAR((word >> 5) & 63, 40 >> 2, 2);
    EXPECT_NEAR(word & 31, 90 >> 3, 1);

    Decoded bgra = decode(jpeg, alloc, {.format = 1});
    ASSERT_EQ(bgra.result, 1);
    // Format 1 rows are 5 x 4 = 20 bytes with no pad.
    ASSERT_EQ(bgra.pixels.size(), 3u * 20);
    // All 15 pixels come out as B, G, R close to 90, 40, 200, with alpha exactly 255.
    for (size_t i = 0; i < 15; ++i) {
        EXPECT_NEAR(bgra.pixels[i * 4 + 0], 90, 4);
        EXPECT_NEAR(bgra.pixels[i * 4 + 1], 40, 4);
        EXPECT_NEAR(bgra.pixels[i * 4 + 2], 200, 4);
        EXPECT_EQ(bgra.pixels[i * 4 + 3], 255);
    }
}

TEST(HostImageJpeg, SeparateTablesInEitherPlace) {
    const Bytes rgb = solid_rgb(8, 8, 30, 160, 220);
    const Bytes whole = jpeg_codec::encode(rgb, 8, 8);
    const jpeg_codec::SplitStream split = jpeg_codec::encode_split(rgb, 8, 8);
    TestAllocator alloc;
    const Decoded reference = decode(whole, alloc, {.format = 1});
    ASSERT_EQ(reference.result, 1);

    // The movie's tables stream given apart.
    Decoded apart = decode(split.image, alloc, {.format = 1, .tables = &split.tables, .separate_tables = true});
    ASSERT_EQ(apart.result, 1);
    EXPECT_EQ(apart.pixels, reference.pixels);
    // A tables-only stream in front of the image inside the data.
    Bytes joined = split.tables;
    joined.insert(joined.end(), split.image.begin(), split.image.end());
    // No tables pointer this time; the tables stream sits at the front of the data.
    Decoded inside = decode(joined, alloc, {.format = 1, .separate_tables = true});
    ASSERT_EQ(inside.result, 1);
    EXPECT_EQ(inside.pixels, reference.pixels);
    // The abbreviated image alone has no tables to decode with.
    EXPECT_EQ(decode(split.image, alloc, {.format = 1, .separate_tables = true}).result, 0);
    // Nothing but tables is no image.
    EXPECT_EQ(decode(split.tables, alloc, {.format = 1, .separate_tables = true}).result, 0);
}

// --- Every decoder ----------------------------------------------------------------------------

struct Sample {
    const char* name;
    Bytes data;
};

// One input per decoder: PNG, JPEG and a 24-bit BMP with every row byte set to 7.
std::vector<Sample> samples() {
    return {
        {"png", write_png(2, 2, PNG_FORMAT_RGBA, kRgba)},
        {"jpeg", jpeg_codec::encode(solid_rgb(9, 7, 10, 200, 30), 9, 7, 80)},
        {"bmp", make_bmp({.depth = 24, .rows = Bytes(16, 7)})},
    };
}

// For each decoder and formats 0 to 2, a refused allocation must end the decode with 0 after
// exactly one request.
TEST(HostImageDecode, FailingAllocatorAnswersZero) {
    for (const Sample& s : samples()) {
        for (uint32_t format : {0u, 1u, 2u}) {
            TestAllocator alloc;
            alloc.refuse = true;
            EXPECT_EQ(decode(s.data, alloc, {.format = format}).result, 0) << s.name;
            EXPECT_EQ(alloc.calls, 1u) << s.name;
        }
    }
}

TEST(HostImageDecode, EveryTruncationIsHandled) {
    for (const Sample& s : samples()) {
        // The first byte tells the samples apart: 0xFF for JPEG, 0x89 for PNG, anything else is
        // the BMP.
        const bool jpeg = s.data[0] == 0xFF;
        // Bytes the picture needs: all before IEND for PNG, all but the last stored row's padding
        // for the 24-bit 2 x 2 BMP.
        const size_t needed = jpeg ? 0 : s.data[0] == 0x89 ? find_chunk(s.data, "IEND") : s.data.size() - 2;
        for (uint32_t format : {0u, 1u}) {
            TestAllocator whole_alloc;
            const Decoded whole = decode(s.data, whole_alloc, {.format = format});
            ASSERT_EQ(whole.result, 1) << s.name;
            // Every strict prefix, from empty up to one byte short.
            for (size_t n = 0; n < s.data.size(); ++n) {
                // A copy of exactly n bytes, so that the sanitizer sees any read past the end.
                std::unique_ptr<uint8_t[]> cut(new uint8_t[n + 1]);
                std::memcpy(cut.get(), s.data.data(), n);
                const Bytes prefix(cut.get(), cut.get() + n);
                TestAllocator alloc;
                const Decoded d = decode(prefix, alloc, {.format = format});
                if (jpeg) {
                    // A JPEG cut inside its scan may still give a whole (partly grey) image.
                    if (d.result == 1) {
                        EXPECT_EQ(d.pixels.size(), whole.pixels.size()) << s.name << " at " << n;
                    }
                } else if (n < needed) {
                    EXPECT_EQ(d.result, 0) << s.name << " at " << n;
                } else if (d.result == 1) {
                    // A PNG missing only part of IEND, or a BMP missing only pad bytes, may
                    // decode, but then must match the whole image.
                    EXPECT_EQ(d.pixels, whole.pixels) << s.name << " at " << n;
                }
            }
        }
    }
}

TEST(HostImageDecode, UnknownSignaturesAreRefused) {
    TestAllocator alloc;
    for (const Bytes& data :
         {Bytes{}, Bytes{0xFF}, Bytes{'G', 'I', 'F', '8', '9', 'a'}, Bytes{0x89, 'P', 'N'}, Bytes{'B'}}) {
        EXPECT_EQ(decode(data, alloc).result, 0);
    }
    EXPECT_EQ(alloc.calls, 0u);
    // A null request and a null image answer 0.
    EXPECT_EQ(hostimage_decode(nullptr, nullptr), 0);
}

// --- zlib -----------------------------------------------------------------------------------

Bytes deflate_bytes(const Bytes& data) {
    // compressBound is zlib's worst-case output size; the buffer is trimmed to the real size
    // afterwards.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    out.resize(size);
    return out;
}

TEST(HostZlib, InflatesIntoRoomyBufferWithExactCount) {
    Bytes plain(1000);
    // Bytes cycle through i * 7 modulo 256.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
    const Bytes packed = deflate_bytes(plain);
    FakeHal host;
    Bytes out(4096, 0xEE);
    // length is the capacity going in and the number of bytes produced coming out.
    uint32_t length = static_cast<uint32_t>(out.size());
    ASSERT_EQ(hostzlib_inflate(&host, packed.data(), static_cast<uint32_t>(packed.size()), out.data(), &length), 1);
    EXPECT_EQ(length, plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin()));
    // FakeHal counts blocks still held, so zero means every inflater allocation was freed.
    EXPECT_EQ(host.live_blocks(), 0u);  // the inflater's memory went back to the host

    // Exactly enough room, and without a host.
    length = static_cast<uint32_t>(plain.size());
    // A null host still inflates successfully.
    EXPECT_EQ(hostzlib_inflate(nullptr, packed.data(), static_cast<uint32_t>(packed.size()), out.data(), &length), 1);
    EXPECT_EQ(length, plain.size());
}

TEST(HostZlib, BadStreamsAnswerZeroAndKeepTheLength) {
    const Bytes plain(500, 'a');
    const Bytes packed = deflate_bytes(plain);
    Bytes corrupt = packed;
    // The zlib header's first two bytes, as CMF * 256 + FLG, must be a multiple of 31. Flipping
    // bit 0 of CMF changes that sum by 256, which leaves a remainder of 8.
    corrupt[0] ^= 0x01;  // header check fails
    Bytes bad_adler = packed;
    // The last four bytes are the Adler-32 of the plain data, so this breaks only the checksum.
    bad_adler.back() ^= 0x01;
    struct Case {
        const char* name;
        Bytes data;
        uint32_t capacity;
    };
    const Case cases[] = {
        {"inflates past the capacity", packed, 499},
        {"truncated", Bytes(packed.begin(), packed.end() - 5), 1000},
        {"bad header", corrupt, 1000},
        {"bad checksum", bad_adler, 1000},
        {"empty", Bytes{}, 1000},
    };
    for (const Case& c : cases) {
        FakeHal host;
        // Sixteen zero bytes past the capacity act as a guard that must stay zero.
        Bytes out(c.capacity + 16, 0);
        uint32_t length = c.capacity;
        // The empty case still passes a non-null pointer, with a size of 0.
        const uint8_t* src = c.data.empty() ? plain.data() : c.data.data();
        EXPECT_EQ(hostzlib_inflate(&host, src, static_cast<uint32_t>(c.data.size()), out.data(), &length), 0) << c.name;
        // On failure the length keeps its input value, the capacity.
        EXPECT_EQ(length, c.capacity) << c.name;
        EXPECT_EQ(host.live_blocks(), 0u) << c.name;
        // Nothing lands past the capacity.
        for (size_t i = c.capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << c.name;
    }
}

}  // namespace
