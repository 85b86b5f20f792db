/*
 * Checks each pixel-format operation table against hand-computed pixels: table lookup by format,
 * ARGB32 premultiply and unpremultiply, the RGB565 expand and pack round trip, clipped rect fills
 * and copies, span writes, blending and samplers. Each test builds a bare target, a zeroed
 * Rasterizer with just row and target.width set, or a PixelSampler, and reads back words directly.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "render/pixel_driver.h"
#include "render/rasterizer.h"

namespace {

// RGB565 maps to the first table, ARGB32 to the second, and unknown format 0 to null.
TEST(PixelDriver, TablesByFormat) {
    EXPECT_EQ(pixel_ops_for_format(CANVAS_FORMAT_RGB565), &kPixelOpsTables[0]);
    EXPECT_EQ(pixel_ops_for_format(CANVAS_FORMAT_ARGB32), &kPixelOpsTables[1]);
    EXPECT_EQ(pixel_ops_for_format(0), nullptr);
    EXPECT_EQ(PixelOpsRgb565.bytes_per_pixel, 2);
    EXPECT_EQ(PixelOps32.bytes_per_pixel, 4);
    EXPECT_EQ(PixelOps32.decode_lossless, nullptr);
}

TEST(PixelDriver, Argb32PremultipliesAndUnpremultiplies) {
    EXPECT_EQ(pixel_write_argb32(Color16{10, 20, 30, 0}), 0u);
    // Color16 holds premultiplied channels, so 64 at alpha 128 is half of full scale and is stored
    // as 0x80.
    EXPECT_EQ(pixel_write_argb32(Color16{64, 64, 64, 128}), 0x80808080u);
    EXPECT_EQ(pixel_write_argb32(Color16{200, 0, 0, 100}), 0x64FF0000u);  // clamped to 255
    // Reading premultiplies again: red 255 at alpha 128 comes back as 128.
    const Color16 c = pixel_read_argb32(0x80FF0000u);
    EXPECT_EQ(c.r, 128);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.a, 128);
    // A zero alpha reads back as zero colour, whatever the stored channels.
    const Color16 z = pixel_read_argb32(0x00FFFFFFu);
    EXPECT_EQ(z.r, 0);
}

TEST(PixelDriver, Rgb565ExpandsAndPacksBack) {
    const Color16 white = pixel_expand_565(0xFFFF);
    EXPECT_EQ(white.r, 255);
    EXPECT_EQ(white.g, 255);
    EXPECT_EQ(white.b, 255);
    EXPECT_EQ(white.a, 255);
    // All 65536 values must survive expand followed by pack.
    for (uint32_t v = 0; v < 0x10000; ++v) {
        const Color16 c = pixel_expand_565(static_cast<uint16_t>(v));
        ASSERT_EQ(pixel_pack_565(c.r, c.g, c.b), v);
    }
    const Color16 red{255, 0, 0, 255};
    // The 565 packed colour repeats the 16-bit pixel in both halves of the word.
    EXPECT_EQ(PixelOpsRgb565.pack_color(&red), 0xF800F800u);
    const Color16 half{64, 0, 0, 128};
    // Same unpremultiply as pixel_write_argb32: red 64 at alpha 128 becomes 0x80.
    EXPECT_EQ(PixelOps32.pack_color(&half), 0x80800000u);
}

TEST(PixelDriver, RectFillsAndCopiesStayInsideTheTarget) {
    std::vector<uint32_t> px(6 * 4, 0x11111111u);
    CanvasDescriptor t{6, 4, px.data(), 6 * 4, CANVAS_FORMAT_ARGB32};
    // The rect runs far past the 6 x 4 target, so only columns 4 and 5 of rows 2 and 3 may change.
    const PixelRect r{4, 2, 100, 100};
    PixelOps32.fill_rect(&t, &r, 1, 2, 3, 0);
    EXPECT_EQ(px[2 * 6 + 4], 0xFF010203u);
    EXPECT_EQ(px[3 * 6 + 5], 0xFF010203u);
    EXPECT_EQ(px[2 * 6 + 3], 0x11111111u);
    // With the last argument 1 the same rect is written as 0 instead of the opaque colour.
    PixelOps32.fill_rect(&t, &r, 1, 2, 3, 1);
    EXPECT_EQ(px[3 * 6 + 5], 0u);

    std::vector<uint16_t> a(8 * 3, 0), b(8 * 3, 0xAAAA);
    // A 16-byte stride gives 8 pixels a row, so column 7 is padding the fill must not touch.
    CanvasDescriptor t16{7, 3, a.data(), 16, CANVAS_FORMAT_RGB565};  // one spare pixel per row
    const PixelRect all{-5, -5, 50, 50};
    PixelOpsRgb565.fill_rect(&t16, &all, 255, 255, 255, 0);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(a[y * 8 + 6], 0xFFFF);
        EXPECT_EQ(a[y * 8 + 7], 0) << "padding";
    }
    // The copy reaches (1, 1) but leaves (3, 1) and (0, 0) alone, so the rect's right end is
    // exclusive.
    const PixelRect part{1, 1, 3, 2};
    PixelOpsRgb565.copy_rect(&t16, &part, a.data(), b.data());
    EXPECT_EQ(b[8 + 1], 0xFFFF);
    EXPECT_EQ(b[8 + 3], 0xAAAA);
    EXPECT_EQ(b[0], 0xAAAA);
}

// Every run length and alignment writes exactly [x0, x1) of the row.
TEST(PixelDriver, SolidSpan565WritesExactlyTheRun) {
    Rasterizer r{};
    RasterPaint p{};
    p.rasterizer = &r;
    // The colour holds the 565 pixel twice, as pack_color builds it.
    p.packed_color = 0x12341234u;
    for (int x0 = 0; x0 < 5; ++x0)
        for (int x1 = x0 + 1; x1 < 12; ++x1) {
            std::vector<uint16_t> row(12, 0);
            r.row = reinterpret_cast<uint8_t*>(row.data());
            r.target.width = 12;
            PixelOpsRgb565.solid_span(&p, x0, x1);
            for (int x = 0; x < 12; ++x) ASSERT_EQ(row[x], (x >= x0 && x < x1) ? 0x1234 : 0) << x0 << " " << x1;
        }
}

TEST(PixelDriver, BlendPixelCompositesInEachFormat) {
    Rasterizer r{};
    r.target.width = 2;
    std::vector<uint16_t> row16 = {0x001F, 0x001F};  // blue
    r.row = reinterpret_cast<uint8_t*>(row16.data());
    const Color16 half_red{128, 0, 0, 128};
    PixelOpsRgb565.blend_pixel(&r, 0, &half_red);
    // Half red over opaque blue scales the blue by the remaining 127 of 255.
    EXPECT_EQ(row16[0], pixel_pack_565(128, 0, 127));
    const Color16 opaque{0, 255, 0, 255};
    PixelOpsRgb565.blend_pixel(&r, 1, &opaque);
    EXPECT_EQ(row16[1], 0x07E0);
    // Index 5 lies past the width of 2 and must write nothing.
    PixelOpsRgb565.blend_pixel(&r, 5, &opaque);  // outside the row: ignored

    std::vector<uint32_t> row32 = {0x00000000u, 0xFF0000FFu};
    r.row = reinterpret_cast<uint8_t*>(row32.data());
    PixelOps32.blend_pixel(&r, 0, &half_red);
    EXPECT_EQ(row32[0], 0x80FF0000u);  // over transparent: 128 << 8 / 128 = 255 red
    PixelOps32.blend_pixel(&r, 1, &half_red);
    // Red 128 is added, blue 255 drops to 0x7F, and alpha stays opaque.
    EXPECT_EQ(row32[1], 0xFF80007Fu);

    Color16 buffer[2];
    PixelOps32.read_span(&r, 0, 2, buffer);
    EXPECT_EQ(buffer[0].r, 128);
    PixelOps32.write_span(&r, 0, 2, buffer);
    EXPECT_EQ(row32[1], 0xFF80007Fu);
}

// Samplers walk 16.16 positions and never leave the source, whatever the matrix asks.
TEST(PixelDriver, SamplersClampToTheSource) {
    const uint16_t src565[2 * 2] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    PixelSampler s{0x10000, 0, src565, nullptr, 4, 2, 2};
    uint16_t out16[4] = {};
    // Starting three pixels left of row 1, four unit steps clamp to x = 0 and leave pos.x at one
    // pixel.
    Point32 pos{-0x30000, 0x10000};
    PixelOpsRgb565.sample_rgb565(&s, &pos, 4, out16, 0);
    EXPECT_EQ(out16[0], 0x001F);  // clamped left
    EXPECT_EQ(out16[3], 0x001F);  // x = 0
    EXPECT_EQ(pos.x, 0x10000);
    Point32 straight{0, 0};
    // The last argument 1 makes the output start at out16[1].
    PixelOpsRgb565.sample_rgb565(&s, &straight, 2, out16, 1);
    EXPECT_EQ(out16[1], 0xF800);
    EXPECT_EQ(out16[2], 0x07E0);

    const uint32_t src32[2] = {0x80FF0000u, 0xFF00FF00u};
    PixelSampler s32{0x40000000, 0x40000000, src32, nullptr, 8, 2, 1};
    uint32_t out32[3] = {};
    // Huge steps from a far start clamp to the last source pixel.
    Point32 far{0x7FFF0000, 0x7FFF0000};
    PixelOps32.sample_argb32(&s32, &far, 3, out32, 0);
    EXPECT_EQ(out32[0], 0xFF00FF00u);
    uint16_t packed[1];
    Point32 first{0, 0};
    // The 565 ops pack the half-transparent ARGB32 red as full red.
    PixelOpsRgb565.sample_argb32(&s32, &first, 1, packed, 0);
    EXPECT_EQ(packed[0], 0xF800);

    const uint8_t idx[2] = {1, 0};
    uint8_t palette[256 * 4] = {};
    // Entry 1 is bytes 4 to 6 (10, 20, 30); entry 0 stays zero and still comes out opaque black.
    palette[4] = 10;
    palette[5] = 20;
    palette[6] = 30;
    PixelSampler sp{0x10000, 0, idx, palette, 2, 2, 1};
    uint32_t outp[2];
    Point32 p0{0, 0};
    PixelOps32.sample_palette8(&sp, &p0, 2, outp, 0);
    EXPECT_EQ(outp[0], 0xFF0A141Eu);
    EXPECT_EQ(outp[1], 0xFF000000u);
}

}  // namespace
