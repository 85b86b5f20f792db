// BitmapData through the native-extension functions of the shared library: stores the host makes
// or lends, their pixels, and what the stage shows of them.
#include <lumiq/lumiq.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "shared_api_hosts.h"

using namespace shared_api_test;

namespace {

// RGB565 words, with red in the top 5 bits, green in the middle 6 and blue in the low 5: green
// sets all six green bits, blue all five blue bits, and yellow sets red and green.
constexpr uint16_t kGreen565 = 0x07E0, kBlue565 = 0x001F, kYellow565 = 0xFFE0;

// The pixel word at (x, y) of a store, as the host reads it.
uint32_t word_at(PXSObject* bitmap, int x, int y) {
    _PXSBitmap b{};
    PXSBitmapData_getBitmap(bitmap, &b);
    // Format 2 stores 16-bit words and every other format 32-bit words. Rows are taken to be
    // exactly width words long, with no padding.
    if (b.format == 2) return static_cast<const uint16_t*>(b.pixels)[y * b.width + x];
    return static_cast<const uint32_t*>(b.pixels)[y * b.width + x];
}

// A 24-bit BMP file of w x h pixels of one colour (0xRRGGBB).
std::vector<uint8_t> bmp_file(int w, int h, uint32_t rgb) {
    // BMP rows are padded to a multiple of 4 bytes. For w = 2 that is 6 bytes rounded up to 8.
    const int row = (w * 3 + 3) / 4 * 4;
    // The 54 bytes are the 14-byte file header and the 40-byte info header. A 2 x 2 file is 54 + 8
    // * 2 = 70 bytes.
    const uint32_t size = 54 + static_cast<uint32_t>(row * h);
    std::vector<uint8_t> f(size, 0);
    auto put32 = [&f](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    // Standard BMP header fields, filled in order: file size, pixel offset, info header size,
    // width, a positive height (so rows are stored bottom-up), one plane and 24 bits per pixel.
    // Compression is left at 0.
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &f[54 + static_cast<size_t>(y * row + x * 3)];
            // Each BMP pixel is stored blue, green, red, so 0xFF8000 becomes the bytes 00, 80, FF.
            p[0] = static_cast<uint8_t>(rgb);
            p[1] = static_cast<uint8_t>(rgb >> 8);
            p[2] = static_cast<uint8_t>(rgb >> 16);
        }
    }
    return f;
}

// New stores of each kind: size, format and the fill as the pixel word the host reads.
TEST(ExportedBitmapData, NewStoresOfEachKind) {
    FunctionHost h;
    // Without content no store can be made, and the call returns null.
    EXPECT_EQ(PXS_NewBitmapData(h.player, 2, 2, false, 0), nullptr) << "no content";
    h.open(movie());
    h.step();
    lqCore* p = h.player;
    struct Case {
        const char* name;
        PXSObject* bitmap;
        uint8_t format;
        uint32_t word;
    } cases[] = {
        {"opaque 32-bit", PXS_NewBitmapData(p, 4, 3, false, 0x00123456), 0, 0xFF123456},
        {"transparent 32-bit, opaque fill", PXS_NewBitmapData(p, 4, 3, true, 0xFF123456), 1, 0xFF123456},
        {"transparent 32-bit, clear fill", PXS_NewBitmapData(p, 4, 3, true, 0x00123456), 1, 0},
        {"RGB565", PXS_NewBitmapData16(p, 4, 3, 0x00FF00), 2, kGreen565},
        {"RGB565 with a key", PXS_NewBitmapData16WithTransparentColor(p, 4, 3, 0x0000FF, kGreen565), 2, kBlue565},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_NE(k.bitmap, nullptr);
        EXPECT_EQ(PXS_IsObjectBitmapData(k.bitmap), 1);
        _PXSBitmap b{};
        PXSBitmapData_getBitmap(k.bitmap, &b);
        EXPECT_EQ(b.width, 4);
        EXPECT_EQ(b.height, 3);
        EXPECT_NE(b.pixels, nullptr);
        EXPECT_EQ(b.format, k.format);
        EXPECT_EQ(PXSBitmapData_getWidth(k.bitmap), 4);
        EXPECT_EQ(PXSBitmapData_getHeight(k.bitmap), 3);
        // The bottom-right pixel (3, 2) is the last word of the buffer, so it shows that the fill
        // reached the end. An opaque fill of 0x00123456 reads back as 0xFF123456, with alpha
        // forced to full.
        uint32_t word = word_at(k.bitmap, 3, 2);
        if (k.word == 0) word >>= 24;  // a clear pixel: only its alpha is defined
        EXPECT_EQ(word, k.word);
        PXSObject_unref(k.bitmap);
    }
    // Sizes that give no pixel buffer give an object the functions treat as nothing.
    for (int32_t width : {-1, 70000}) {
        PXSObject* none = PXS_NewBitmapData(p, width, 2, false, 0);
        // Even a refused size returns an object, and that object must still be released.
        ASSERT_NE(none, nullptr) << width;
        EXPECT_EQ(PXS_IsObjectBitmapData(none), 0) << width;
        EXPECT_EQ(PXSBitmapData_getWidth(none), 0) << width;
        PXSObject_unref(none);
    }
    PXSObject* array = PXS_NewArray(p, 1);
    // The fields are pre-set to non-zero values (the pixels pointing at b itself) so the test can
    // see getBitmap clear them for an object that is not a store.
    _PXSBitmap b{1, 1, &b, 1};
    PXSBitmapData_getBitmap(array, &b);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_EQ(PXS_IsObjectBitmapData(array), 0);
    EXPECT_EQ(PXSBitmapData_getHeight(array), 0);
    PXSObject_unref(array);
}

// Pixels set and read; a clone is a copy the original does not share.
TEST(ExportedBitmapData, PixelsAndClones) {
    FunctionHost h;
    h.open(movie());
    h.step();
    lqCore* p = h.player;
    // A 3 x 3 opaque white store. getPixel returns 0xRRGGBB with no alpha byte, even for opaque
    // pixels.
    PXSObject* bitmap = PXS_NewBitmapData(p, 3, 3, false, 0xFFFFFF);
    PXSBitmapData_setPixel(bitmap, 1, 1, 0x00FF00);
    PXSBitmapData_setPixel(bitmap, 3, 0, 0x0000FF);  // outside: nothing
    struct Case {
        int32_t x, y;
        uint32_t rgb;
    } cases[] = {{1, 1, 0x00FF00}, {0, 0, 0xFFFFFF}, {2, 2, 0xFFFFFF}, {3, 0, 0}, {-1, 0, 0}, {0, 3, 0}};
    for (const Case& k : cases) {
        EXPECT_EQ(PXSBitmapData_getPixel(bitmap, k.x, k.y), k.rgb) << k.x << "," << k.y;
    }
    PXSObject* copy = PXSBitmapData_clone(bitmap);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(PXSBitmapData_getWidth(copy), 3);
    EXPECT_EQ(PXSBitmapData_getPixel(copy, 1, 1), 0x00FF00u);
    // Writing to the copy leaves the original untouched, which shows that the clone has its own
    // pixels.
    PXSBitmapData_setPixel(copy, 1, 1, 0xFF0000);
    EXPECT_EQ(PXSBitmapData_getPixel(bitmap, 1, 1), 0x00FF00u);
    EXPECT_EQ(PXSBitmapData_getPixel(copy, 1, 1), 0xFF0000u);
    // Kept for the device's hosts: they change nothing.
    PXSBitmapData_makeGLTexture(bitmap);
    PXSBitmapData_renderGL(bitmap);
    EXPECT_EQ(PXSBitmapData_getPixel(bitmap, 1, 1), 0x00FF00u);

    PXSObject* array = PXS_NewArray(p, 1);
    // For a non-store, clone gives null and getPixel gives 0. setPixel on null does nothing.
    EXPECT_EQ(PXSBitmapData_clone(array), nullptr);
    EXPECT_EQ(PXSBitmapData_getPixel(array, 0, 0), 0u);
    PXSBitmapData_setPixel(nullptr, 0, 0, 1);
    PXSObject_unref(array);
    PXSObject_unref(copy);
    PXSObject_unref(bitmap);
}

// Stores shown on the stage: the top-left 2 x 2 pixels of the red half show the store, its key
// colour lets the red show through, and a disposed store is no longer shown.
TEST(ExportedBitmapData, StoresAttachedToTheStage) {
    // Row-major 2 x 2, so (0, 0) is blue and (1, 0) is green.
    uint16_t lent[4] = {kBlue565, kGreen565, kGreen565, kBlue565};
    struct Case {
        const char* name;
        PXSObject* (*make)(lqCore*, uint16_t* lent);
        uint16_t at_0_0;
        uint16_t at_1_0;
    } cases[] = {
        {"RGB565", [](lqCore* p, uint16_t*) { return PXS_NewBitmapData16(p, 2, 2, 0x00FF00); }, kGreen565, kGreen565},
        {"RGB565 with its fill as the key",
         [](lqCore* p, uint16_t*) { return PXS_NewBitmapData16WithTransparentColor(p, 2, 2, 0x00FF00, kGreen565); },
         kRed, kRed},
        {"the host's RGB565 pixels",
         [](lqCore* p, uint16_t* pixels) {
             // Fields in order are width, height, pixels and format. Format 2 marks the host's
             // words as RGB565, and the store shows them without a copy.
             const _PXSBitmap b{2, 2, pixels, 2};
             return PXS_NewBitmapDataFromBitmap(p, &b);
         },
         kBlue565, kGreen565},
        {"the host's RGB565 pixels with green as the key",
         [](lqCore* p, uint16_t* pixels) {
             const _PXSBitmap b{2, 2, pixels, 2};
             return PXS_NewBitmapDataFromBitmapWithTransparentColor(p, &b, kGreen565);
         },
         kBlue565, kRed},
        {"opaque 32-bit", [](lqCore* p, uint16_t*) { return PXS_NewBitmapData(p, 2, 2, false, 0x0000FF); }, kBlue565,
         kBlue565},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh host per case, so a store left from one case cannot show through in another.
        FunctionHost h;
        h.open(movie());
        h.step();
        PXSObject* bitmap = k.make(h.player, lent);
        ASSERT_NE(bitmap, nullptr);
        PXSObject* root = PXS_GetRootMovieClip(h.player);
        // Depth -1 is passed to attach the store to the root clip.
        PXSMovieClip_attachBitmap(root, bitmap, -1);
        h.step();
        // With the fill as the key, the whole store is transparent and both pixels show the red
        // stage. With green as the key for the host's pixels, only (1, 0) lets red through.
        EXPECT_EQ(h.at(0, 0), k.at_0_0);
        EXPECT_EQ(h.at(1, 0), k.at_1_0);
        // (2, 0) is just outside the 2 x 2 store, so it always shows the stage.
        EXPECT_EQ(h.at(2, 0), kRed);
        PXSBitmapData_dispose(bitmap);
        EXPECT_EQ(PXS_IsObjectBitmapData(bitmap), 0);
        EXPECT_EQ(PXSBitmapData_getWidth(bitmap), 0);
        h.step();
        EXPECT_EQ(h.at(0, 0), kRed) << "a disposed store is not shown";
        PXSObject_unref(root);
        PXSObject_unref(bitmap);
    }
}

// The host's own pixels: a change shows once the host says which pixels changed.
TEST(ExportedBitmapData, LentPixelsShowChangesTheHostReports) {
    FunctionHost h;
    h.open(movie());
    h.step();
    constexpr int kSide = 24;
    std::vector<uint16_t> lent(kSide * kSide, kBlue565);
    // A 24 x 24 host buffer in format 2. The store is expected to use this memory itself, as the
    // pointer check below shows.
    const _PXSBitmap b{kSide, kSide, lent.data(), 2};
    PXSObject* bitmap = PXS_NewBitmapDataFromBitmap(h.player, &b);
    ASSERT_NE(bitmap, nullptr);
    _PXSBitmap read{};
    PXSBitmapData_getBitmap(bitmap, &read);
    EXPECT_EQ(read.pixels, lent.data());
    EXPECT_EQ(read.format, 2);
    PXSObject* root = PXS_GetRootMovieClip(h.player);
    // Attached at depth 3. The first step shows the blue buffer as it was when the store was made.
    PXSMovieClip_attachBitmap(root, bitmap, 3);
    h.step();
    ASSERT_EQ(h.at(kSide - 1, kSide - 1), kBlue565);
    struct Case {
        const char* name;
        void (*tell)(PXSObject*);
        uint16_t near_corner;
        uint16_t far_corner;
    } cases[] = {
        {"not told", [](PXSObject*) {}, kBlue565, kBlue565},
        {"told of the top-left pixels",
         [](PXSObject* bmp) {
             const int32_t ltrb[4] = {0, 0, 2, 2};
             // The rectangle is left, top, right, bottom, and covers pixels 0 to 1 in each
             // direction. The far corner (23, 23) stays blue until the whole store is reported.
             PXSBitmapData_invalidateRect(bmp, ltrb);
         },
         kYellow565, kBlue565},
        {"told of everything", PXSBitmapData_invalidate, kYellow565, kYellow565},
    };
    // The buffer turns yellow after it was first drawn, so the stage only follows once the host
    // reports the change.
    std::fill(lent.begin(), lent.end(), kYellow565);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.tell(bitmap);
        h.step();
        EXPECT_EQ(h.at(0, 0), k.near_corner);
        EXPECT_EQ(h.at(kSide - 1, kSide - 1), k.far_corner);
    }
    // A 32-bit key store of the host's is refused: keys are for RGB565 pixels.
    uint32_t wide[4] = {};
    const _PXSBitmap b32{2, 2, wide, 0};
    PXSObject* keyed32 = PXS_NewBitmapDataFromBitmapWithTransparentColor(h.player, &b32, 0);
    EXPECT_EQ(PXS_IsObjectBitmapData(keyed32), 0);
    // The refused call may give null or an object that is not a store, so it is released only when
    // non-null.
    if (keyed32 != nullptr) PXSObject_unref(keyed32);
    EXPECT_EQ(PXS_NewBitmapDataFromBitmap(h.player, nullptr), nullptr);
    PXSBitmapData_invalidate(nullptr);
    PXSBitmapData_invalidateRect(nullptr, nullptr);
    PXSObject_unref(root);
    PXSObject_unref(bitmap);
}

// Drawing the stage and other stores into a store, with and without a matrix.
TEST(ExportedBitmapData, DrawingClipsAndStoresIntoAStore) {
    FunctionHost h;
    h.open(movie());
    h.step();
    lqCore* p = h.player;
    PXSObject* root = PXS_GetRootMovieClip(p);
    PXSObject* green = PXS_NewBitmapData(p, 2, 2, false, 0x00FF00);
    // Matrices are a, b, c, d, tx, ty: the identity moved 40 to the right, and the identity moved
    // to (5, 1).
    const double shifted[6] = {1, 0, 0, 1, 40, 0};
    const double moved[6] = {1, 0, 0, 1, 5, 1};
    struct Case {
        const char* name;
        PXSObject* source;
        const double* matrix;
        int32_t x, y;
        uint32_t rgb;
    } cases[] = {
        {"the stage as it is: the red half", root, nullptr, 2, 2, 0xFF0000},
        {"the stage as it is: the right half keeps the fill", root, nullptr, 60, 2, 0x0000FF},
        {"the stage moved right by 40", root, shifted, 42, 2, 0xFF0000},
        {"the stage moved right by 40: its left edge", root, shifted, 2, 2, 0x0000FF},
        {"a store moved to (5, 1)", green, moved, 6, 2, 0x00FF00},
        {"a store moved to (5, 1): beside it", green, moved, 4, 1, 0x0000FF},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case draws into a fresh stage-sized store filled with blue, so every pixel the
        // source leaves alone reads 0x0000FF.
        PXSObject* target = PXS_NewBitmapData(p, kWidth, kHeight, false, 0x0000FF);
        PXSBitmapData_draw(target, k.source, k.matrix);
        EXPECT_EQ(PXSBitmapData_getPixel(target, k.x, k.y), k.rgb);
        PXSObject_unref(target);
    }
    PXSBitmapData_draw(nullptr, root, nullptr);
    PXSObject_unref(green);
    PXSObject_unref(root);
}

// An image file decoded into an existing store keeps its size; a file that is not there changes
// nothing.
TEST(ExportedBitmapData, ImagesLoadedIntoAStore) {
    FunctionHost h;
    h.open(movie());
    h.step();
    const std::string path = scratch_path("bitmap.bmp");
    const std::vector<uint8_t> file = bmp_file(2, 2, 0xFF8000);
    // The BMP bytes are handed to the player under path. loadImage then finds the image by that
    // path, and it returns 1 on success.
    ASSERT_EQ(PXS_SetFileContent(h.player, path.c_str(), file.data(), static_cast<uint32_t>(file.size())), 1);
    struct Case {
        const char* name;
        std::string path;
        int32_t loaded;
        uint32_t rgb;
    } cases[] = {
        {"a BMP file", path, 1, 0xFF8000},
        {"no such file", path + ".missing", 0, 0x0000FF},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A 4 x 4 blue store: the 2 x 2 orange image lands at the top left, and (3, 3) keeps the
        // blue. A missing file returns 0 and leaves the whole store blue.
        PXSObject* bitmap = PXS_NewBitmapData(h.player, 4, 4, false, 0x0000FF);
        EXPECT_EQ(PXSBitmapData_loadImage(bitmap, k.path.c_str()), k.loaded);
        EXPECT_EQ(PXSBitmapData_getPixel(bitmap, 1, 1), k.rgb);
        EXPECT_EQ(PXSBitmapData_getPixel(bitmap, 3, 3), 0x0000FFu) << "outside the image";
        EXPECT_EQ(PXSBitmapData_getWidth(bitmap), 4);
        PXSObject_unref(bitmap);
    }
    // A null store loads nothing and returns 0.
    EXPECT_EQ(PXSBitmapData_loadImage(nullptr, path.c_str()), 0);
    std::remove(path.c_str());
}

}  // namespace
