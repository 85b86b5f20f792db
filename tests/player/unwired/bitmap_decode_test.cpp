/*
 * Exercises bitmap decoding on a real player whose host is a FakeHal. Each test builds
 * BitmapCharacter records by hand, as a definition tag would leave them, and calls
 * bitmap_decode_character in render or direct mode. It then checks the caches that were filled
 * (render_copy, direct_copy, palette), their layout fields, pixels read back through
 * bitmap_fetch_pixel_clamped, and whether the player aborted or notified the host. Records made
 * here are listed in bitmaps_ and destroyed before the player, because they live on the player's
 * heap; TearDown also resets the global canvas query used by the direct-copy tests.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "lumiq/hal.h"
#include "lumiq/hal_table.h"
#include "player/bitmap_decode.h"
#include "player/bitmap_jpeg.h"
#include "player/bitmap_lossless.h"
#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "runtime/heap.h"
#include "support/fake_hal.h"
#include "support/jpeg_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Compresses with zlib at level 9 into a buffer sized by compressBound, then trims it to the size
// compress2 wrote back.
Bytes deflate(const Bytes& raw) {
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), raw.size(), 9), Z_OK);
    out.resize(size);
    return out;
}

// A player whose host is a FakeHal (real zlib and JPEG), on a heap block of the given size that
// cannot grow, so a large enough bitmap runs the heap out of memory.
class BitmapDecodeTest : public ::testing::Test {
protected:
    // An 8 MB heap, used unless a test swaps in a smaller player.
    void SetUp() override { make_player(8u << 20); }
    void TearDown() override {
        // Clear the canvas hook first, so a direct-copy setup from one test cannot reach the next.
        bitmap_decode_set_canvas_query(nullptr);
        drop_player();
    }

    // Replaces any existing player, so a test may call it again to run on a smaller heap.
    void make_player(size_t size) {
        drop_player();
        block_ = std::malloc(size);
        player_ = player_create(static_cast<CLumiqHal*>(&hal_), size, block_, 1, nullptr);
        ASSERT_NE(player_, nullptr);
        lqCore_setHAL(player_, CLumiqHal::FunctionTable());
    }
    // Order matters: the bitmaps are freed through the player's heap, so they go first, then the
    // player, and only then the memory block it was built on.
    void drop_player() {
        for (BitmapCharacter* b : bitmaps_) {
            bitmap_destroy(&b->header);
            heap_free_block(b);
        }
        bitmaps_.clear();
        if (player_ != nullptr) player_delete(player_);
        player_ = nullptr;
        std::free(block_);
        block_ = nullptr;
    }

    // A bitmap record owning an engine-heap copy of the data, as a definition tag leaves it.
    BitmapCharacter* make_bitmap(uint8_t format, const Bytes& data, uint16_t width = 0, uint16_t height = 0,
                                 uint32_t extra = 0, bool tracked = true) {
        // Zeroed, so every cache pointer and count starts null or 0.
        auto* b = static_cast<BitmapCharacter*>(heap_alloc_zeroed(player_heap(player_), sizeof(BitmapCharacter)));
        b->header.type = CHARACTER_BITMAP;
        b->format = format;
        b->width = width;
        b->height = height;
        b->extra = extra;
        // Empty data leaves data null, owns_data 0 and data_size 0.
        if (!data.empty()) {
            b->data = heap_alloc(player_heap(player_), data.size());
            std::memcpy(b->data, data.data(), data.size());
            b->owns_data = 1;
        }
        b->data_size = static_cast<uint32_t>(data.size());
        // Untracked records are not destroyed by drop_player.
        if (tracked) bitmaps_.push_back(b);
        return b;
    }
    // Lossless: extra holds the colour byte and the lossless format.
    BitmapCharacter* make_lossless(bool alpha, uint8_t format, uint32_t colours, const Bytes& inflated, uint16_t w,
                                   uint16_t h) {
        // Example: 3 colours in format 3 give 0x02 | 0x0300 = 0x0302; 256 colours give 0xFF in the
        // low byte.
        const uint32_t extra = ((colours - 1) & 0xFF) | uint32_t{format} << 8;
        return make_bitmap(alpha ? BITMAP_FORMAT_LOSSLESS_ALPHA : BITMAP_FORMAT_LOSSLESS, deflate(inflated), w, h,
                           extra);
    }

    // Returns the four channels as a vector, so whole pixels can be compared with EXPECT_EQ.
    static std::vector<uint16_t> rgba_at(const BitmapCharacter* b, int32_t x, int32_t y) {
        uint16_t out[4];
        bitmap_fetch_pixel_clamped(b, x, y, out);
        return {out[0], out[1], out[2], out[3]};
    }

    FakeHal hal_;
    void* block_ = nullptr;
    lqCore* player_ = nullptr;
    std::vector<BitmapCharacter*> bitmaps_;
};

// --- Lossless -------------------------------------------------------------------------------------

// Width 5 needs padding in both padded layouts; padding bytes hold 0xEE so reading them shows.
struct LosslessCase {
    // Lossless format number, as stored from bit 8 of extra.
    uint8_t format;
    bool alpha;
    // Expected bytes per row of the render copy for a width of 5.
    uint32_t stride;
    uint8_t pixel_kind;
};

// Runs DecodeToTheirRenderCopy once per LosslessCase.
class LosslessFormats : public BitmapDecodeTest, public ::testing::WithParamInterface<LosslessCase> {};

// Builds the inflated payload of a lossless tag. Format 3 is a three-entry colour table (RGB, or
// RGBA with alpha) followed by one index byte per pixel, with rows padded to 4 bytes. Format 4 is
// 16-bit words written high byte first, with rows padded to an even pixel count. Any other format
// is 4 bytes per pixel with no padding.
Bytes lossless_image(uint8_t format, bool alpha, uint32_t width, uint32_t height) {
    Bytes out;
    if (format == 3) {
        const uint8_t table[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}};
        for (const auto& c : table) out.insert(out.end(), c, c + (alpha ? 4 : 3));
        // Width 5 pads to 8 index bytes per row.
        const uint32_t padded = (width + 3) / 4 * 4;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < padded; ++x) out.push_back(x < width ? uint8_t((x + y) % 3) : 0xEE);
    } else if (format == 4) {
        // Width 5 pads to 6 pixels, 12 bytes per row.
        const uint32_t padded = (width + 1) / 2 * 2;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < padded; ++x) {
                // Even columns are red 0xF800, odd columns green 0x07E0.
                const uint16_t v = x < width ? (x % 2 ? 0x07E0 : 0xF800) : 0xEEEE;
                out.push_back(uint8_t(v >> 8));  // big-endian in the content
                out.push_back(uint8_t(v));
            }
    } else {
        for (uint32_t i = 0; i < width * height; ++i) {
            // Alpha 128, then red 100, green 50, blue 25, as the render and direct-copy checks
            // read them.
            const uint8_t argb[4] = {128, 100, 50, 25};
            out.insert(out.end(), argb, argb + 4);
        }
    }
    return out;
}

// Decodes a 5x2, three-colour image of each format and checks layout, palette and pixels.
TEST_P(LosslessFormats, DecodeToTheirRenderCopy) {
    const LosslessCase c = GetParam();
    BitmapCharacter* b = make_lossless(c.alpha, c.format, 3, lossless_image(c.format, c.alpha, 5, 2), 5, 2);
    bitmap_decode_character(b, BITMAP_DECODE_RENDER, player_);
    ASSERT_NE(b->render_copy, nullptr);
    EXPECT_EQ(b->stride, c.stride);
    EXPECT_EQ(b->pixel_kind, c.pixel_kind);
    EXPECT_EQ(b->has_alpha, c.alpha ? 1 : 0);
    const auto* px = static_cast<const uint8_t*>(b->render_copy);
    if (c.format == 3) {
        ASSERT_NE(b->palette, nullptr);
        EXPECT_EQ(b->palette->count, 3);
        // Row 1 starts at the padded stride with index (0 + 1) % 3.
        EXPECT_EQ(px[8], 1);
        EXPECT_EQ(px[5], 0xEE);  // padding copied, never a pixel
        EXPECT_EQ(rgba_at(b, 0, 0), (std::vector<uint16_t>{255, 0, 0, 255}));
        // Table entry 1 keeps its alpha of 128 only when the bitmap has alpha; without alpha every
        // entry is opaque.
        EXPECT_EQ(rgba_at(b, 1, 0), (std::vector<uint16_t>{0, 255, 0, uint16_t(c.alpha ? 128 : 255)}));
        EXPECT_EQ(rgba_at(b, 2, 0)[3], c.alpha ? 0 : 255);
    } else if (c.format == 4) {
        // Byte-swapped to little-endian words, used as RGB565.
        EXPECT_EQ(px[0], 0x00);
        EXPECT_EQ(px[1], 0xF8);
        // 0xF800 reads back as pure red, and the odd-column 0x07E0 at (1, 1) as pure green.
        EXPECT_EQ(rgba_at(b, 0, 0), (std::vector<uint16_t>{255, 0, 0, 255}));
        EXPECT_EQ(rgba_at(b, 1, 1), (std::vector<uint16_t>{0, 255, 0, 255}));
    } else {
        // Stored as blue, green, red, then alpha; without alpha the alpha byte becomes 255.
        EXPECT_EQ(px[0], 25);
        EXPECT_EQ(px[1], 50);
        EXPECT_EQ(px[2], 100);
        EXPECT_EQ(px[3], c.alpha ? 128 : 255);
    }
}

// Both alpha settings of each format. The strides follow from width 5: 8 index bytes, 6 words of 2
// bytes, and 5 pixels of 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    All, LosslessFormats,
    ::testing::Values(LosslessCase{3, false, 8, PIXEL_KIND_INDEX8}, LosslessCase{3, true, 8, PIXEL_KIND_INDEX8},
                      LosslessCase{4, false, 12, PIXEL_KIND_RGB565}, LosslessCase{4, true, 12, PIXEL_KIND_RGB565},
                      LosslessCase{5, false, 20, PIXEL_KIND_ARGB32}, LosslessCase{5, true, 20, PIXEL_KIND_ARGB32}));

// Streams that do not inflate to exactly the size the header implies are dropped without an
// abort and are tried again on the next use.
TEST_F(BitmapDecodeTest, LosslessStreamsOfTheWrongLengthAreDropped) {
    // A 4x4 format-5 image is exactly 64 bytes; each stream below misses that by a little or
    // entirely.
    const Bytes good = lossless_image(5, true, 4, 4);
    Bytes short_one(good.begin(), good.end() - 1);
    Bytes long_one = good;
    long_one.push_back(0);
    Bytes truncated = deflate(good);
    truncated.resize(truncated.size() / 2);
    Bytes garbage(40, 0x5A);

    // Format 5 from bit 8, colour byte 0.
    const uint32_t extra = 5u << 8;
    // One byte short, one byte long, a compressed stream cut in half, bytes that are not zlib, and
    // no data at all.
    for (const Bytes& data : {deflate(short_one), deflate(long_one), truncated, garbage, Bytes{}}) {
        BitmapCharacter* b = make_bitmap(BITMAP_FORMAT_LOSSLESS_ALPHA, data, 4, 4, extra);
        bitmap_decode_character(b, BITMAP_DECODE_RENDER, player_);
        EXPECT_EQ(b->render_copy, nullptr);
        EXPECT_EQ(b->palette, nullptr);
    }
    // Declared larger than the data: a 4x5 image over 4x4 pixels.
    BitmapCharacter* taller = make_bitmap(BITMAP_FORMAT_LOSSLESS_ALPHA, deflate(good), 4, 5, extra);
    bitmap_decode_character(taller, BITMAP_DECODE_RENDER, player_);
    // The stream inflates to 64 bytes, while 4x5 needs 80.
    EXPECT_EQ(taller->render_copy, nullptr);
    // A colour table larger than the palette data that arrived.
    BitmapCharacter* palette = make_lossless(false, 3, 200, lossless_image(3, false, 4, 4), 4, 4);
    bitmap_decode_character(palette, BITMAP_DECODE_RENDER, player_);
    EXPECT_EQ(palette->render_copy, nullptr);
    EXPECT_EQ(palette->palette, nullptr);
    // Unknown lossless formats decode nothing.
    BitmapCharacter* other = make_bitmap(BITMAP_FORMAT_LOSSLESS, deflate(good), 4, 4, 6u << 8);
    bitmap_decode_character(other, BITMAP_DECODE_RENDER, player_);
    EXPECT_EQ(other->render_copy, nullptr);

    // None of these failures aborts the player or reaches the host.
    EXPECT_FALSE(player_is_aborted(player_));
    EXPECT_TRUE(hal_.notifications().empty());
}

// Sizes whose byte count no engine block can hold are refused before anything is allocated, so
// they neither wrap nor run the heap out of memory.
TEST_F(BitmapDecodeTest, HugeDeclaredSizesAreRefusedWithoutAllocation) {
    size_t size = 0;
    // 65535 by 65535 at 4 bytes a pixel is about 17.2e9 bytes, beyond 32 bits.
    EXPECT_FALSE(lossless_expected_size(65535, 65535, 5, 1, true, &size));
    // Format 4 rows pad to 65536 pixels of 2 bytes: 131072 x 65535 is about 8.6e9, also refused.
    EXPECT_FALSE(lossless_expected_size(65535, 65535, 4, 1, false, &size));
    EXPECT_TRUE(lossless_expected_size(65535, 65535, 3, 256, true, &size));  // 4.29e9 - fits in 32 bits
    // Rows pad to 65536 index bytes, and 65536 x 65535 rows is 4,294,901,760. Adding a 256-entry
    // RGBA table of 1024 bytes gives 4,294,902,784, just under 2^32.
    EXPECT_EQ(size, uint64_t{65536} * 65535 + 1024);
    // Format 6 gets no size, even for one pixel.
    EXPECT_FALSE(lossless_expected_size(1, 1, 6, 1, false, &size));

    // The same sizes through a full decode must stop at the size check, with no out-of-memory
    // notice.
    for (uint8_t format : {4, 5}) {
        BitmapCharacter* b =
            make_bitmap(BITMAP_FORMAT_LOSSLESS, deflate(Bytes(64, 1)), 65535, 65535, uint32_t{format} << 8);
        bitmap_decode_character(b, BITMAP_DECODE_RENDER, player_);
        EXPECT_EQ(b->render_copy, nullptr);
    }
    EXPECT_FALSE(player_is_aborted(player_));
    EXPECT_TRUE(hal_.notifications().empty());
}

// --- Direct copies ----------------------------------------------------------------------------------

BitmapCanvasInfo g_canvas;
// Hands out a copy of g_canvas, so a test changes the canvas by writing that global before
// decoding.
bool canvas_query(lqCore*, BitmapCanvasInfo* out) {
    *out = g_canvas;
    return true;
}

TEST_F(BitmapDecodeTest, DirectCopiesOfCanvasWideLosslessBitmaps) {
    // A canvas 6 wide and 4 tall, as the narrow and tall cases below show, with a direct decoder
    // in each of the three slots.
    g_canvas = {6, 4, bitmap_direct_decode_lossless, bitmap_direct_decode_lo, bitmap_direct_decode_uc};
    bitmap_decode_set_canvas_query(canvas_query);

    // Format 3, width 6: six indices per row, the two padding bytes skipped.
    BitmapCharacter* b3 = make_lossless(false, 3, 3, lossless_image(3, false, 6, 2), 6, 2);
    bitmap_decode_character(b3, BITMAP_DECODE_DIRECT, player_);
    ASSERT_NE(b3->direct_copy, nullptr);
    // Direct mode fills only direct_copy and leaves render_copy empty.
    EXPECT_EQ(b3->render_copy, nullptr);
    const uint16_t red = 0xF800, green = 0x07E0, blue = 0x001F;
    // Row 0 indices (x + 0) % 3 give red, green, blue twice; row 1 is shifted by one and starts at
    // green. 12 words, with no padding.
    const std::vector<uint16_t> expect3 = {red, green, blue, red, green, blue, green, blue, red, green, blue, red};
    EXPECT_EQ(std::vector<uint16_t>(b3->direct_copy, b3->direct_copy + 12), expect3);

    // Format 4 words pass through unchanged: column 0 is red, column 5 (odd) is green.
    BitmapCharacter* b4 = make_lossless(false, 4, 1, lossless_image(4, false, 6, 1), 6, 1);
    bitmap_decode_character(b4, BITMAP_DECODE_DIRECT, player_);
    ASSERT_NE(b4->direct_copy, nullptr);
    EXPECT_EQ(b4->direct_copy[0], red);
    EXPECT_EQ(b4->direct_copy[5], green);

    BitmapCharacter* b5 = make_lossless(false, 5, 1, lossless_image(5, false, 6, 1), 6, 1);
    bitmap_decode_character(b5, BITMAP_DECODE_DIRECT, player_);
    ASSERT_NE(b5->direct_copy, nullptr);
    // ARGB to RGB565 drops low bits: 100 >> 3 = 12, 50 >> 2 = 12, 25 >> 3 = 3, so 12 << 11 | 12 <<
    // 5 | 3 = 24963.
    EXPECT_EQ(b5->direct_copy[3], (100 >> 3) << 11 | (50 >> 2) << 5 | (25 >> 3));

    // One pixel narrower than the canvas, taller than the canvas, with alpha, or on a canvas
    // without direct decoders: nothing.
    BitmapCharacter* narrow = make_lossless(false, 5, 1, lossless_image(5, false, 5, 1), 5, 1);
    BitmapCharacter* tall = make_lossless(false, 5, 1, lossless_image(5, false, 6, 5), 6, 5);
    BitmapCharacter* alpha = make_lossless(true, 5, 1, lossless_image(5, true, 6, 1), 6, 1);
    for (BitmapCharacter* b : {narrow, tall, alpha}) {
        bitmap_decode_character(b, BITMAP_DECODE_DIRECT, player_);
        EXPECT_EQ(b->direct_copy, nullptr);
    }
    // With no lossless direct decoder on the canvas, even a fitting bitmap gets no direct copy.
    g_canvas.decode_lossless = nullptr;
    BitmapCharacter* on32 = make_lossless(false, 5, 1, lossless_image(5, false, 6, 1), 6, 1);
    bitmap_decode_character(on32, BITMAP_DECODE_DIRECT, player_);
    EXPECT_EQ(on32->direct_copy, nullptr);
}

// --- Raw formats and the clamped fetch -------------------------------------------------------------

TEST_F(BitmapDecodeTest, RawFormatsAreUsedInPlaceOrConvertedOnce) {
    // RGB565 2x2: red, key (green), blue, white.
    const Bytes rgb565 = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};
    // Plain RGB565 is used in place: render_copy points at data, and the stride is 2 pixels x 2
    // bytes.
    BitmapCharacter* plain = make_bitmap(BITMAP_FORMAT_RGB565, rgb565, 2, 2);
    bitmap_decode_character(plain, BITMAP_DECODE_RENDER, player_);
    EXPECT_EQ(plain->render_copy, plain->data);
    EXPECT_EQ(plain->stride, 4u);
    EXPECT_EQ(plain->pixel_kind, PIXEL_KIND_RGB565);
    EXPECT_EQ(rgba_at(plain, 1, 0), (std::vector<uint16_t>{0, 255, 0, 255}));

    // With a colour key, the pixels are converted once into an ARGB32 copy in which the key colour
    // is fully transparent.
    BitmapCharacter* keyed = make_bitmap(BITMAP_FORMAT_RGB565, rgb565, 2, 2);
    keyed->keyed = 1;
    keyed->colour_key = 0x07E0;
    bitmap_decode_character(keyed, BITMAP_DECODE_RENDER, player_);
    ASSERT_NE(keyed->render_copy, nullptr);
    EXPECT_NE(keyed->render_copy, keyed->data);
    EXPECT_EQ(keyed->pixel_kind, PIXEL_KIND_ARGB32);
    EXPECT_EQ(keyed->has_alpha, 1);
    EXPECT_EQ(rgba_at(keyed, 1, 0), (std::vector<uint16_t>{0, 0, 0, 0}));
    EXPECT_EQ(rgba_at(keyed, 0, 0), (std::vector<uint16_t>{255, 0, 0, 255}));
    EXPECT_EQ(rgba_at(keyed, 1, 1), (std::vector<uint16_t>{255, 255, 255, 255}));

    // Rows shorter than the width would be read past the data: nothing.
    BitmapCharacter* short_rows = make_bitmap(BITMAP_FORMAT_RGB565, rgb565, 3, 2);
    bitmap_decode_character(short_rows, BITMAP_DECODE_RENDER, player_);
    EXPECT_EQ(short_rows->render_copy, nullptr);

    // 32-bit 0xAARRGGBB words: (alpha 128, red 255) and an opaque pixel.
    const Bytes argb = {0, 0, 255, 128, 10, 20, 30, 255};
    // The opaque ARGB format is used in place, without alpha.
    BitmapCharacter* opaque = make_bitmap(BITMAP_FORMAT_ARGB_OPAQUE, argb, 2, 1);
    bitmap_decode_character(opaque, BITMAP_DECODE_RENDER, player_);
    EXPECT_EQ(opaque->render_copy, opaque->data);
    EXPECT_EQ(opaque->has_alpha, 0);
    // Straight alpha is converted into a copy with colour multiplied by alpha: red 255 at alpha
    // 128 reads back as 128.
    BitmapCharacter* straight = make_bitmap(BITMAP_FORMAT_ARGB, argb, 2, 1);
    bitmap_decode_character(straight, BITMAP_DECODE_RENDER, player_);
    ASSERT_NE(straight->render_copy, straight->data);
    EXPECT_EQ(straight->has_alpha, 1);
    EXPECT_EQ(rgba_at(straight, 0, 0), (std::vector<uint16_t>{128, 0, 0, 128}));
    // Bytes 10, 20, 30, 255 form the word 0xFF1E140A: red 30, green 20, blue 10.
    EXPECT_EQ(rgba_at(straight, 1, 0), (std::vector<uint16_t>{30, 20, 10, 255}));
    EXPECT_EQ(static_cast<const uint8_t*>(straight->data)[2], 255);  // the data keeps straight alpha
    // Data shorter than width x height words: nothing.
    BitmapCharacter* short_argb = make_bitmap(BITMAP_FORMAT_ARGB_OPAQUE, argb, 2, 2);
    bitmap_decode_character(short_argb, BITMAP_DECODE_RENDER, player_);
    EXPECT_EQ(short_argb->render_copy, nullptr);
}

// Six opaque pixels, 2 wide and 3 tall, whose blue channel numbers them 1 to 6 in row order, so
// the blue value of a fetch shows which pixel it was clamped to.
TEST_F(BitmapDecodeTest, FetchClampsIntoTheBitmapAndBoundsAreTwips) {
    const Bytes argb = {1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 255, 4, 0, 0, 255, 5, 0, 0, 255, 6, 0, 0, 255};
    BitmapCharacter* b = make_bitmap(BITMAP_FORMAT_ARGB_OPAQUE, argb, 2, 3);
    bitmap_decode_character(b, BITMAP_DECODE_RENDER, player_);
    EXPECT_EQ(rgba_at(b, -5, 3 + 3)[2], 5);  // (0, height - 1)
    EXPECT_EQ(rgba_at(b, 99, -1)[2], 2);     // (width - 1, 0)
    EXPECT_EQ(rgba_at(b, 1, 1)[2], 4);
    BoundsRect r{};
    // Bounds are in twips, 20 per pixel: width 2 gives 40 and height 3 gives 60.
    ASSERT_TRUE(character_bounds(&b->header, &r, nullptr));
    EXPECT_EQ(r.xmax, 40);
    EXPECT_EQ(r.ymax, 60);
    // RGB565 green: the samplers' rule sets the two low bits except for 0.
    BitmapCharacter* g = make_bitmap(BITMAP_FORMAT_RGB565, {0x20, 0x00, 0x00, 0x00}, 2, 1);
    bitmap_decode_character(g, BITMAP_DECODE_RENDER, player_);
    // Bytes 0x20, 0x00 make the word 0x0020, whose six-bit green is 1. Shifted by 2 that is 4, and
    // with the two low bits set it is 7; the zero pixel stays 0.
    EXPECT_EQ(rgba_at(g, 0, 0)[1], (1 << 2) | 3);
    EXPECT_EQ(rgba_at(g, 1, 0)[1], 0);
}

// --- Dispatch rules ------------------------------------------------------------------------------

TEST_F(BitmapDecodeTest, UnknownCodecSignaturesAbortAndOtherStreamsHaveNoTables) {
    // UC_LO data starting with the unknown signature 'X', 'Y' aborts the player with reason -8 and
    // sends no notification.
    BitmapCharacter* bad = make_bitmap(BITMAP_FORMAT_UC_LO, {'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0);
    bitmap_decode_character(bad, BITMAP_DECODE_RENDER, player_);
    EXPECT_TRUE(player_is_aborted(player_));
    EXPECT_EQ(player_abort_reason(player_), -8);
    EXPECT_TRUE(hal_.notifications().empty());
    // The abort does not mark notifications as suppressed.
    EXPECT_EQ(player_->runtime.abort_notify_suppressed, 0);
    // An aborted player decodes nothing.
    BitmapCharacter* raw = make_bitmap(BITMAP_FORMAT_ARGB_OPAQUE, Bytes(4, 0), 1, 1);
    bitmap_decode_character(raw, BITMAP_DECODE_RENDER, player_);
    EXPECT_EQ(raw->render_copy, nullptr);
    // Clear the abort so the remaining checks run on a working player.
    player_clear_abort(player_);

    // A shared-tables JPEG owned by a sound stream has no movie tables to use, so it stays
    // undecoded and the host is never asked.
    MovieStream sound{};
    sound.kind = STREAM_KIND_SOUND;
    BitmapCharacter* orphan = make_bitmap(BITMAP_FORMAT_JPEG_SHARED_TABLES, Bytes(16, 0xFF));
    orphan->header.owner = &sound;
    bitmap_decode_character(orphan, BITMAP_DECODE_RENDER, player_);
    EXPECT_EQ(orphan->render_copy, nullptr);
    EXPECT_EQ(hal_.image_requests(), 0u);

    // Formats without pixels to decode.
    for (uint8_t format : {4, 5, 7, 50, 51, 17, 200}) {
        BitmapCharacter* b = make_bitmap(format, Bytes(16, 1), 2, 2);
        bitmap_decode_character(b, BITMAP_DECODE_RENDER, player_);
        EXPECT_EQ(b->render_copy, nullptr) << int(format);
    }
    EXPECT_FALSE(player_is_aborted(player_));
}

// --- Memory --------------------------------------------------------------------------------------

TEST_F(BitmapDecodeTest, OutOfMemoryAsksTheHostWhetherToGoOn) {
    // A 1 MB heap replaces the default, so the 4 MB this bitmap inflates to cannot be allocated.
    make_player(1u << 20);
    const uint32_t extra = 5u << 8;
    const Bytes big = deflate(Bytes(size_t{1024} * 1024 * 4, 0));  // needs 4 MB inflated

    // Answer 0: the bitmap stays undecoded, the player is not aborted, and exactly one
    // out-of-memory notice is sent.
    hal_.set_notify_answer(0);
    BitmapCharacter* b = make_bitmap(BITMAP_FORMAT_LOSSLESS, big, 1024, 1024, extra);
    bitmap_decode_character(b, BITMAP_DECODE_RENDER, player_);
    EXPECT_EQ(b->render_copy, nullptr);
    EXPECT_FALSE(player_is_aborted(player_));
    EXPECT_EQ(hal_.notifications(), (std::vector<int32_t>{LQ_NOTIFY_BITMAP_OUT_OF_MEMORY}));
    // The player goes on: a small bitmap still decodes.
    BitmapCharacter* small = make_lossless(true, 5, 1, lossless_image(5, true, 2, 2), 2, 2);
    bitmap_decode_character(small, BITMAP_DECODE_RENDER, player_);
    EXPECT_NE(small->render_copy, nullptr);

    // Answer 1 on a second try of the same bitmap aborts with PLAYER_ABORT_OUT_OF_MEMORY, adding a
    // second notice and then LQ_NOTIFY_ERROR.
    hal_.set_notify_answer(1);
    bitmap_decode_character(b, BITMAP_DECODE_RENDER, player_);
    EXPECT_TRUE(player_is_aborted(player_));
    EXPECT_EQ(player_abort_reason(player_), PLAYER_ABORT_OUT_OF_MEMORY);
    EXPECT_EQ(hal_.notifications(),
              (std::vector<int32_t>{LQ_NOTIFY_BITMAP_OUT_OF_MEMORY, LQ_NOTIFY_BITMAP_OUT_OF_MEMORY, LQ_NOTIFY_ERROR}));
}

// Bitmaps owned by a dictionary lose their decoded caches when bitmap_free_movie_caches runs,
// except one with a nonzero lock_count. They decode again to the same bytes on next use.
TEST_F(BitmapDecodeTest, CachesAreReleasedUnlessLockedAndRebuiltOnNextUse) {
    MovieStream movie{};
    // The dictionary frees its entries through the player's heap.
    movie.heap = player_heap(player_);
    const Bytes image = lossless_image(3, true, 5, 2);
    BitmapCharacter* a = make_lossless(true, 3, 3, image, 5, 2);
    BitmapCharacter* locked = make_lossless(true, 3, 3, image, 5, 2);
    BitmapCharacter* raw = make_bitmap(BITMAP_FORMAT_ARGB_OPAQUE, Bytes(40, 7), 5, 2);
    a->header.id = 1;
    locked->header.id = 2;
    raw->header.id = 3;
    bitmaps_.clear();  // the dictionary owns them now
    for (BitmapCharacter* b : {a, locked, raw}) {
        dict_add(&movie, &b->header);
        bitmap_decode_character(b, BITMAP_DECODE_RENDER, player_);
        ASSERT_NE(b->render_copy, nullptr);
    }
    // The first 16 bytes of the render copy, kept to compare with the rebuilt one.
    const Bytes before(static_cast<uint8_t*>(a->render_copy), static_cast<uint8_t*>(a->render_copy) + 16);
    locked->lock_count = 1;

    bitmap_free_movie_caches(&movie);
    EXPECT_EQ(a->render_copy, nullptr);
    EXPECT_EQ(a->palette, nullptr);
    EXPECT_NE(locked->render_copy, nullptr);
    EXPECT_NE(locked->palette, nullptr);
    EXPECT_EQ(raw->render_copy, nullptr);
    EXPECT_NE(raw->data, nullptr);  // raw data used in place is never freed as a cache

    // Rebuilt from the data still held, byte for byte the same.
    bitmap_decode_character(a, BITMAP_DECODE_RENDER, player_);
    ASSERT_NE(a->render_copy, nullptr);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(a->render_copy), static_cast<uint8_t*>(a->render_copy) + 16), before);
    bitmap_decode_character(raw, BITMAP_DECODE_RENDER, player_);
    // Raw data used in place is pointed at again, not copied.
    EXPECT_EQ(raw->render_copy, raw->data);

    // Unlocked so dict_clear can destroy it along with the others.
    locked->lock_count = 0;
    dict_clear(&movie);  // destroys through the type-0 entry
}

// --- JPEG ----------------------------------------------------------------------------------------

// 16x16: left half red, right half blue, so the colours survive compression clearly.
Bytes two_colour_rgb(int w, int h) {
    // Green stays 0; the left half gets red 250 and the right half blue 250.
    Bytes rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = x < w / 2 ? 250 : 0;
            p[2] = x < w / 2 ? 0 : 250;
        }
    return rgb;
}

// A tolerance of 12 per channel allows for JPEG loss.
void expect_near_colour(const std::vector<uint16_t>& got, int r, int g, int b) {
    EXPECT_NEAR(got[0], r, 12);
    EXPECT_NEAR(got[1], g, 12);
    EXPECT_NEAR(got[2], b, 12);
}

TEST_F(BitmapDecodeTest, JpegDecodesThroughTheHostIntoRgb565) {
    // 15 wide, so the RGB565 rows need padding.
    const Bytes jpeg = jpeg_codec::encode(two_colour_rgb(15, 16), 15, 16);
    BitmapCharacter* b = make_bitmap(BITMAP_FORMAT_JPEG, jpeg);
    bitmap_decode_character(b, BITMAP_DECODE_RENDER, player_);
    ASSERT_NE(b->render_copy, nullptr);
    EXPECT_EQ(b->width, 15);
    EXPECT_EQ(b->height, 16);
    EXPECT_EQ(b->pixel_kind, PIXEL_KIND_RGB565);
    EXPECT_EQ(b->stride, 32u);  // rounded up to an even pixel count
    EXPECT_EQ(b->has_alpha, 0);
    // (1, 3) lies in the red half and (13, 3) in the blue half.
    expect_near_colour(rgba_at(b, 1, 3), 250, 0, 0);
    expect_near_colour(rgba_at(b, 13, 3), 0, 0, 250);
    // What the host was asked: output format 0 for this RGB565 result, separate tables set, and no
    // tables passed for this format.
    const _lqImageData& request = hal_.last_image_request();
    EXPECT_EQ(request.output_format, 0u);
    EXPECT_EQ(request.separate_tables, 1);
    EXPECT_EQ(request.tables, nullptr);

    // The stray end-of-image prefix is rewritten in place and the image still decodes.
    Bytes prefixed = {0xFF, 0xD9, 0xFF, 0xD8};
    prefixed.insert(prefixed.end(), jpeg.begin(), jpeg.end());
    BitmapCharacter* p = make_bitmap(BITMAP_FORMAT_JPEG, prefixed);
    bitmap_decode_character(p, BITMAP_DECODE_RENDER, player_);
    const auto* data = static_cast<const uint8_t*>(p->data);
    EXPECT_EQ(Bytes(data, data + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
    ASSERT_NE(p->render_copy, nullptr);
    expect_near_colour(rgba_at(p, 1, 3), 250, 0, 0);

    // Data the host cannot decode, and a host without a decoder: no render copy, no abort.
    BitmapCharacter* broken = make_bitmap(BITMAP_FORMAT_JPEG, Bytes(jpeg.begin(), jpeg.begin() + 40));
    bitmap_decode_character(broken, BITMAP_DECODE_RENDER, player_);
    EXPECT_EQ(broken->render_copy, nullptr);
    // A host that does not decode images.
    hal_.set_decodes_images(false);
    BitmapCharacter* none = make_bitmap(BITMAP_FORMAT_JPEG, jpeg);
    bitmap_decode_character(none, BITMAP_DECODE_RENDER, player_);
    EXPECT_EQ(none->render_copy, nullptr);
    EXPECT_FALSE(player_is_aborted(player_));
}

// The image is encoded with its tables split off; the owning movie holds the tables and the bitmap
// holds only the image.
TEST_F(BitmapDecodeTest, DefineBitsUsesTheOwnerMoviesTables) {
    const jpeg_codec::SplitStream split = jpeg_codec::encode_split(two_colour_rgb(16, 8), 16, 8);
    MovieStream movie{};
    movie.kind = STREAM_KIND_MOVIE;
    movie.jpeg_tables = split.tables.data();
    movie.jpeg_tables_length = static_cast<uint32_t>(split.tables.size());
    BitmapCharacter* b = make_bitmap(BITMAP_FORMAT_JPEG_SHARED_TABLES, split.image);
    b->header.owner = &movie;
    bitmap_decode_character(b, BITMAP_DECODE_RENDER, player_);
    ASSERT_NE(b->render_copy, nullptr);
    EXPECT_EQ(b->width, 16);
    EXPECT_EQ(b->pixel_kind, PIXEL_KIND_RGB565);
    expect_near_colour(rgba_at(b, 12, 4), 0, 0, 250);
    // The movie's tables reach the host with their full length.
    EXPECT_EQ(hal_.last_image_request().tables_size, split.tables.size());

    // Without the tables the abbreviated image cannot be decoded.
    const uint8_t empty_tables[] = {0xFF, 0xD8, 0xFF, 0xD9};
    // The tables are replaced with the four-byte empty JPEG that an empty JpegTables tag leaves.
    movie.jpeg_tables = empty_tables;
    movie.jpeg_tables_length = 4;
    BitmapCharacter* c = make_bitmap(BITMAP_FORMAT_JPEG_SHARED_TABLES, split.image);
    c->header.owner = &movie;
    bitmap_decode_character(c, BITMAP_DECODE_RENDER, player_);
    EXPECT_EQ(c->render_copy, nullptr);
}

TEST_F(BitmapDecodeTest, JpegWithAlphaTakesItsAlphaPlane) {
    const int w = 16, h = 8;
    const Bytes jpeg = jpeg_codec::encode(two_colour_rgb(w, h), w, h);
    Bytes alpha(size_t(w) * h);
    // Columns 0 to 3 get alpha 255, and the rest 64.
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = i % w < 4 ? 255 : 64;
    // The JPEG and the deflated alpha plane go in one data block, with extra holding the JPEG's
    // length so the two can be split.
    auto make = [&](const Bytes& plane, uint32_t jpeg_length) {
        Bytes data = jpeg;
        data.insert(data.end(), plane.begin(), plane.end());
        return make_bitmap(BITMAP_FORMAT_JPEG_ALPHA, data, 0, 0, jpeg_length);
    };

    BitmapCharacter* b = make(deflate(alpha), static_cast<uint32_t>(jpeg.size()));
    bitmap_decode_character(b, BITMAP_DECODE_RENDER, player_);
    ASSERT_NE(b->render_copy, nullptr);
    EXPECT_EQ(b->pixel_kind, PIXEL_KIND_ARGB32);
    EXPECT_EQ(b->stride, uint32_t(w) * 4);
    EXPECT_EQ(b->has_alpha, 1);
    // Alpha output uses format 1, and the host gets only the JPEG part, not the plane.
    EXPECT_EQ(hal_.last_image_request().output_format, 1u);
    EXPECT_EQ(hal_.last_image_request().size, jpeg.size());
    expect_near_colour(rgba_at(b, 1, 1), 250, 0, 0);
    EXPECT_EQ(rgba_at(b, 1, 1)[3], 255);
    // Alpha 64 under a red of ~250: the colour is lowered to the alpha.
    EXPECT_EQ(rgba_at(b, 5, 1), (std::vector<uint16_t>{64, rgba_at(b, 5, 1)[1], rgba_at(b, 5, 1)[2], 64}));
    // The red half's green stays near 0, so it is also at most the alpha.
    EXPECT_LE(rgba_at(b, 5, 1)[1], 64);
    // Decoding leaves no lock behind.
    EXPECT_EQ(b->lock_count, 0);

    // A plane that inflates short leaves the rest opaque; one that does not inflate leaves the
    // image without alpha.
    BitmapCharacter* short_plane = make(deflate(Bytes(alpha.begin(), alpha.begin() + w)), uint32_t(jpeg.size()));
    bitmap_decode_character(short_plane, BITMAP_DECODE_RENDER, player_);
    ASSERT_NE(short_plane->render_copy, nullptr);
    EXPECT_EQ(rgba_at(short_plane, 5, 0)[3], 64);
    EXPECT_EQ(rgba_at(short_plane, 5, 1)[3], 255);
    // Bytes that do not inflate at all.
    BitmapCharacter* no_plane = make(Bytes(10, 0x33), uint32_t(jpeg.size()));
    bitmap_decode_character(no_plane, BITMAP_DECODE_RENDER, player_);
    ASSERT_NE(no_plane->render_copy, nullptr);
    EXPECT_EQ(no_plane->has_alpha, 0);
    EXPECT_EQ(rgba_at(no_plane, 5, 1)[3], 255);

    // A JPEG length past the end of the data is refused before the host is asked.
    const size_t requests = hal_.image_requests();
    // A JPEG length of 1 << 30 lies past the data, so the count of host requests must not change.
    BitmapCharacter* past = make(deflate(alpha), 1u << 30);
    bitmap_decode_character(past, BITMAP_DECODE_RENDER, player_);
    EXPECT_EQ(past->render_copy, nullptr);
    EXPECT_EQ(hal_.image_requests(), requests);
}

}  // namespace
