/*
 * Checks that write_png and read_png carry a 565 canvas and a 32-bit ARGB canvas through a PNG
 * file unchanged, and that both refuse bad canvases and bad files. Each test writes into its own
 * TempFolder. A CanvasBuffer565 or CanvasBuffer32 owns the pixels and hands write_png its canvas()
 * view. read_png refills a buffer of either format, whichever format the file was written from.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/headless/png_canvas.h"
#include "temp_folder.h"

using namespace platform;

TEST(PngCanvas, Rgb565RoundTripsExactly) {
    TempFolder folder;
    CanvasBuffer565 canvas;
    ASSERT_TRUE(canvas.reset(7, 5));  // odd width: rows carry padding
    // Stride counts pixels, as the stride-below-width case further down shows. At 16 for a width
    // of 7, each row ends in padding pixels that the writer must skip and the reader must not
    // shift rows by.
    EXPECT_EQ(canvas.canvas().stride, 16);
    for (int y = 0; y < 5; ++y) {
        // Each pixel mixes its column and its row into different bits and flips the top bits on
        // alternate pixels, so a swapped channel, row or column shows. The cast keeps the low 16
        // bits where the sum overflows.
        for (int x = 0; x < 7; ++x)
            canvas.at(x, y) = static_cast<uint16_t>(0x1F * x + 0x7E0 * y + 0xF800 * ((x + y) & 1));
    }
    // The corner is all ones so the 8-bit read below can check how full-scale 5- and 6-bit
    // channels widen.
    canvas.at(6, 4) = 0xFFFF;
    const auto file = folder.path() / "canvas.png";
    std::string error;
    ASSERT_TRUE(write_png(canvas.canvas(), file, &error)) << error;
    CanvasBuffer565 back;
    ASSERT_TRUE(read_png(file, &back, &error)) << error;
    ASSERT_EQ(back.canvas().width, 7);
    ASSERT_EQ(back.canvas().height, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) EXPECT_EQ(back.at(x, y), canvas.at(x, y)) << x << "," << y;
    }
    // 8-bit readers see full white, not 0xF8.
    CanvasBuffer32 wide;
    ASSERT_TRUE(read_png(file, &wide, &error));
    EXPECT_EQ(wide.at(6, 4), 0xFFFFFFFFu);
}

TEST(PngCanvas, Argb32RoundTripsWithAlpha) {
    TempFolder folder;
    CanvasBuffer32 canvas;
    ASSERT_TRUE(canvas.reset(3, 2));
    // Alpha runs through 0, 0x01, 0x7F, 0x80 and 0xFF, with full colour under low alpha, so an
    // exact match shows that colour is stored unscaled by alpha.
    const uint32_t pixels[6] = {0xFF102030, 0x00000000, 0x80FF0000, 0x7F00FF00, 0x010000FF, 0xFFFFFFFF};
    for (int i = 0; i < 6; ++i) canvas.at(i % 3, i / 3) = pixels[i];
    const auto file = folder.path() / "argb.png";
    ASSERT_TRUE(write_png(canvas.canvas(), file));
    CanvasBuffer32 back;
    ASSERT_TRUE(read_png(file, &back));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back.at(i % 3, i / 3), pixels[i]) << i;
}

TEST(PngCanvas, RefusesBadCanvasesAndBadFiles) {
    TempFolder folder;
    std::string error;
    EXPECT_FALSE(write_png(Canvas565{}, folder.path() / "empty.png", &error));
    uint16_t pixel = 0;
    // Built as width, height, stride and pixels: four pixels wide over a buffer of one.
    EXPECT_FALSE(write_png(Canvas565{4, 1, 2, &pixel}, folder.path() / "short.png", &error));  // stride < width
    EXPECT_FALSE(write_png(Canvas32{1, 1, 4, nullptr}, folder.path() / "null.png", &error));

    CanvasBuffer565 canvas;
    ASSERT_TRUE(canvas.reset(64, 64));
    const auto good = folder.path() / "good.png";
    ASSERT_TRUE(write_png(canvas.canvas(), good));
    const auto size = std::filesystem::file_size(good);
    const auto truncated = folder.path() / "truncated.png";
    std::filesystem::copy_file(good, truncated);
    // Half a good file keeps its signature and header, so the read must fail on the data that ends
    // early.
    std::filesystem::resize_file(truncated, size / 2);
    CanvasBuffer565 back;
    EXPECT_FALSE(read_png(truncated, &back, &error));
    EXPECT_FALSE(read_png(folder.path() / "missing.png", &back, &error));

    // A valid header announcing a 100000 x 100000 image is refused before any allocation.
    const unsigned char huge[] = {0x89, 'P',  'N',  'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I',  'H',  'D',  'R', 0,
                                  1,    0x86, 0xA0, 0,   1,    0x86, 0xA0, 8,    2, 0, 0, 0,  0x6D, 0x7A, 0x8B, 0x35};
    const auto huge_file = folder.path() / "huge.png";
    std::FILE* f = std::fopen(huge_file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(huge, 1, sizeof huge, f);
    std::fclose(f);
    EXPECT_FALSE(read_png(huge_file, &back, &error));
}
