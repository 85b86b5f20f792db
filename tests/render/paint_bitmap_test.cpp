#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "raster_fixture.h"
#include "render/paint_bitmap.h"
#include "render/path_geometry.h"

namespace {

using platform::CanvasBuffer32;
using platform::CanvasBuffer565;

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kA = 0xFF102030u, kB = 0xFF405060u, kC = 0xFF708090u, kD = 0xFFA0B0C0u;

// A bitmap character over pixels the test owns (the paint never frees a render copy).
struct TestBitmap {
    BitmapCharacter ch{};
    std::vector<uint8_t> pixels;
    BitmapPalette palette{};

    static TestBitmap argb(uint16_t w, uint16_t h, std::vector<uint32_t> words, bool alpha = false) {
        TestBitmap t;
        t.pixels.resize(words.size() * 4);
        std::memcpy(t.pixels.data(), words.data(), t.pixels.size());
        t.init(w, h, w * 4u, PIXEL_KIND_ARGB32, alpha);
        return t;
    }
    static TestBitmap rgb565(uint16_t w, uint16_t h, std::vector<uint16_t> words) {
        TestBitmap t;
        t.pixels.resize(words.size() * 2);
        std::memcpy(t.pixels.data(), words.data(), t.pixels.size());
        t.init(w, h, w * 2u, PIXEL_KIND_RGB565, false);
        return t;
    }
    static TestBitmap indexed(uint16_t w, uint16_t h, std::vector<uint8_t> indices,
                              std::vector<std::array<uint8_t, 4>> entries, bool alpha) {
        TestBitmap t;
        t.pixels = indices;
        t.palette.count = static_cast<uint16_t>(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) std::memcpy(t.palette.entries[i], entries[i].data(), 4);
        t.init(w, h, w, PIXEL_KIND_INDEX8, alpha);
        return t;
    }
    void init(uint16_t w, uint16_t h, uint32_t stride, uint8_t kind, bool alpha) {
        ch.header.type = CHARACTER_BITMAP;
        ch.header.id = 7;
        ch.width = w;
        ch.height = h;
        ch.stride = stride;
        ch.pixel_kind = kind;
        ch.has_alpha = alpha ? 1 : 0;
        ch.render_copy = pixels.data();
        ch.data = pixels.data();
        if (kind == PIXEL_KIND_INDEX8) ch.palette = &palette;
    }
};

// Fill matrix placing bitmap pixels at `scale` canvas pixels each (16.16), translated by (tx, ty)
// canvas pixels; the render matrix maps one twip to one pixel at the rasterizer's quality.
AffineMatrix fill_at(Fixed16 scale, int32_t tx = 0, int32_t ty = 0) { return AffineMatrix{scale, 0, 0, scale, tx, ty}; }
AffineMatrix render_at(uint8_t q) { return AffineMatrix{0x10000 << q, 0, 0, 0x10000 << q, 0, 0}; }

// Sets up the paint and fills the whole canvas with it.
template <typename Canvas>
RasterPaint* draw(RasterFixture& f, Canvas& canvas, uint16_t format, uint8_t q, TestBitmap& bm, uint8_t flags,
                  const AffineMatrix& fill, const CxForm* cx = nullptr) {
    const auto& c = canvas.canvas();
    const CanvasDescriptor t{c.width, c.height, c.pixels, c.stride, format};
    f.r()->quality = q;
    EXPECT_EQ(raster_begin(f.r(), &t, nullptr, 0), 0);
    RasterPaint* p = paint_node_new(&f.paints(), f.cx(), f.r(), 1);
    paint_setup_bitmap(p, flags, &bm.ch, fill, render_at(q), cx);
    path_add_rect(&f.edges(), BoundsRect{0, 0, c.width << q, c.height << q}, nullptr, p, f.r());
    f.draw();
    return p;
}

void fill_canvas(CanvasBuffer32& canvas, uint32_t v) {
    for (int y = 0; y < canvas.canvas().height; ++y)
        for (int x = 0; x < canvas.canvas().width; ++x) canvas.at(x, y) = v;
}

TestBitmap two_by_two() { return TestBitmap::argb(2, 2, {kA, kB, kC, kD}); }

struct PlacementCase {
    const char* name;
    uint8_t flags;
    Fixed16 scale;
    int32_t tx, ty;
    uint8_t quality;
    std::vector<std::array<int32_t, 2>> at;  // canvas pixels
    std::vector<uint32_t> want;
};

// Nearest sampling of a 2 x 2 bitmap: scale, translation, clipped edges extending outward and
// repeats tiling also towards negative positions, at aliased and anti-aliased quality.
TEST(PaintBitmap, PlacementClipAndRepeat) {
    const PlacementCase cases[] = {
        {"1:1 clip",
         BITMAP_FILL_CLIP | BITMAP_FILL_NO_SMOOTHING,
         0x10000,
         0,
         0,
         0,
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {6, 0}, {0, 6}, {7, 7}},
         {kA, kB, kC, kD, kB, kC, kD}},
        {"x2 clip, shifted",
         BITMAP_FILL_CLIP | BITMAP_FILL_NO_SMOOTHING,
         0x20000,
         2,
         2,
         0,
         {{0, 0}, {2, 2}, {3, 3}, {4, 2}, {5, 5}, {7, 0}},
         {kA, kA, kA, kB, kD, kB}},
        {"x2 repeat",
         BITMAP_FILL_NO_SMOOTHING,
         0x20000,
         0,
         0,
         0,
         {{0, 0}, {2, 0}, {4, 0}, {6, 6}, {3, 5}},
         {kA, kB, kA, kD, kB}},
        {"repeat, negative origin",
         BITMAP_FILL_NO_SMOOTHING,
         0x10000,
         -3,
         -1,
         0,
         {{0, 0}, {1, 0}, {0, 1}, {7, 7}},
         {kD, kC, kB, kA}},
        {"x2 repeat at quality 2", BITMAP_FILL_NO_SMOOTHING, 0x20000, 0, 0, 2, {{1, 1}, {2, 1}, {5, 7}}, {kA, kB, kC}},
    };
    for (const PlacementCase& c : cases) {
        RasterFixture f;
        CanvasBuffer32 canvas;
        ASSERT_TRUE(canvas.reset(8, 8));
        TestBitmap bm = two_by_two();
        RasterPaint* p = draw(f, canvas, CANVAS_FORMAT_ARGB32, c.quality, bm, c.flags, fill_at(c.scale, c.tx, c.ty));
        ASSERT_EQ(p->kind, RASTER_PAINT_BITMAP) << c.name;
        for (size_t i = 0; i < c.at.size(); ++i)
            EXPECT_EQ(canvas.at(c.at[i][0], c.at[i][1]), c.want[i])
                << c.name << " at " << c.at[i][0] << "," << c.at[i][1];
    }
}

// A 4 x 4 bitmap at scale 2: every canvas pixel shows bitmap pixel (x / 2, y / 2), both through
// the aliased direct path and the anti-aliased blend path.
TEST(PaintBitmap, FourByFourAtScaleTwo) {
    std::vector<uint32_t> words(16);
    for (uint32_t i = 0; i < 16; ++i) words[i] = 0xFF000000u | (i * 16u) << 16 | (255u - i) << 8 | i;
    for (uint8_t q : {0, 2}) {
        RasterFixture f;
        CanvasBuffer32 canvas;
        ASSERT_TRUE(canvas.reset(8, 8));
        TestBitmap bm = TestBitmap::argb(4, 4, words);
        draw(f, canvas, CANVAS_FORMAT_ARGB32, q, bm, BITMAP_FILL_CLIP | BITMAP_FILL_NO_SMOOTHING, fill_at(0x20000));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(canvas.at(x, y), words[(y / 2) * 4 + x / 2]) << int{q} << " " << x << "," << y;
    }
}

// Each pixel kind: palette entries as stored (indices past the palette are transparent black),
// RGB565 expanded, 32-bit premultiplied with alpha blended over what is there.
TEST(PaintBitmap, PixelKinds) {
    {
        RasterFixture f;
        CanvasBuffer32 canvas;
        ASSERT_TRUE(canvas.reset(4, 1));
        fill_canvas(canvas, kRed);
        TestBitmap bm =
            TestBitmap::indexed(4, 1, {0, 1, 2, 250}, {{0, 0, 255, 255}, {0, 255, 0, 255}, {0, 0, 0, 0}}, true);
        draw(f, canvas, CANVAS_FORMAT_ARGB32, 0, bm, BITMAP_FILL_CLIP, fill_at(0x10000));
        EXPECT_EQ(canvas.at(0, 0), 0xFF0000FFu);
        EXPECT_EQ(canvas.at(1, 0), 0xFF00FF00u);
        EXPECT_EQ(canvas.at(2, 0), kRed);  // transparent entry
        EXPECT_EQ(canvas.at(3, 0), kRed);  // index past the palette's count
    }
    {
        RasterFixture f;
        CanvasBuffer32 canvas;
        ASSERT_TRUE(canvas.reset(3, 1));
        TestBitmap bm = TestBitmap::rgb565(3, 1, {0xF800, 0x07E0, 0x8410});
        draw(f, canvas, CANVAS_FORMAT_ARGB32, 0, bm, BITMAP_FILL_CLIP, fill_at(0x10000));
        EXPECT_EQ(canvas.at(0, 0), 0xFFFF0000u);
        EXPECT_EQ(canvas.at(1, 0), 0xFF00FF00u);
        EXPECT_EQ(canvas.at(2, 0), 0xFF848284u);
    }
    {
        RasterFixture f;
        CanvasBuffer32 canvas;
        ASSERT_TRUE(canvas.reset(2, 1));
        fill_canvas(canvas, kRed);
        // Premultiplied half-transparent blue, and a fully transparent pixel.
        TestBitmap bm = TestBitmap::argb(2, 1, {0x80000080u, 0x00000000u}, true);
        RasterPaint* p = draw(f, canvas, CANVAS_FORMAT_ARGB32, 0, bm, BITMAP_FILL_CLIP, fill_at(0x10000));
        EXPECT_EQ(p->not_opaque, 1);
        const uint32_t c = canvas.at(0, 0);
        EXPECT_EQ(c >> 24, 0xFFu);
        EXPECT_NEAR(static_cast<int>((c >> 16) & 0xFF), 127, 2);
        EXPECT_NEAR(static_cast<int>(c & 0xFF), 128, 2);
        EXPECT_EQ(canvas.at(1, 0), kRed);
    }
}

// Smoothing: on for scaled fills at quality 1 and 2 unless flag 0x2 says no, never at quality 0,
// never for a 1:1 placement (even scaled vertically); a repeated fill blends its last column with
// its first, a clipped one extends its last column.
TEST(PaintBitmap, SmoothingRules) {
    auto grey_of = [](uint32_t v) { return static_cast<int>(v & 0xFF); };
    struct Case {
        uint8_t q, flags;
        AffineMatrix fill;
        uint8_t smoothing;
    } cases[] = {
        {1, BITMAP_FILL_CLIP, fill_at(0x40000), 1},
        {2, 0, fill_at(0x40000), 1},
        {1, BITMAP_FILL_CLIP | BITMAP_FILL_NO_SMOOTHING, fill_at(0x40000), 0},
        {0, BITMAP_FILL_CLIP, fill_at(0x40000), 0},
        {2, BITMAP_FILL_CLIP, AffineMatrix{0x10000, 0, 0, 0x30000, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        RasterFixture f;
        CanvasBuffer32 canvas;
        ASSERT_TRUE(canvas.reset(8, 1));
        TestBitmap bm = TestBitmap::argb(2, 1, {0xFF000000u, 0xFFFFFFFFu});
        RasterPaint* p = draw(f, canvas, CANVAS_FORMAT_ARGB32, c.q, bm, c.flags, c.fill);
        ASSERT_EQ(p->kind, RASTER_PAINT_BITMAP);
        EXPECT_EQ(static_cast<const BitmapFill*>(p->kind_data)->smoothing, c.smoothing) << int{c.q};
        if (c.smoothing == 0) {
            for (int x = 0; x < 8; ++x) {
                const int g = grey_of(canvas.at(x, 0));
                EXPECT_TRUE(g == 0 || g == 255) << x;
            }
            continue;
        }
        // Pixel 2 sits half-way from black to white.
        EXPECT_NEAR(grey_of(canvas.at(2, 0)), 128, 10);
        const int last = grey_of(canvas.at(7, 0));  // u = 1.75: last column
        if (c.flags & BITMAP_FILL_CLIP)
            EXPECT_EQ(last, 255);
        else
            EXPECT_LT(last, 128);  // three quarters of the way back to column 0's black
    }
}

// The pixel operation (anti-aliased edges) and the span walk agree everywhere, for rotated and
// scaled matrices in both edge modes, with and without smoothing, on every pixel kind.
TEST(PaintBitmap, PixelOperationMatchesSpanWalk) {
    const AffineMatrix fills[] = {
        AffineMatrix{0, 0x10000, -0x10000, 0, 2, 0},               // a quarter turn
        AffineMatrix{0x16A09, 0x16A09, -0x16A09, 0x16A09, 5, -3},  // 45 degrees, x 2
        AffineMatrix{-0x18000, 0, 0, 0x8000, 3, 1},                // mirrored, squeezed
        AffineMatrix{-0x10000, 0, 0, -0x10000, 4, 4},              // mirrored 1:1: u meets 0 exactly
    };
    TestBitmap bitmaps[] = {
        TestBitmap::argb(2, 2, {kA, 0x80402010u, kC, kD}, true),
        TestBitmap::rgb565(2, 3, {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x8410}),
        TestBitmap::indexed(3, 2, {0, 1, 2, 3, 255, 1}, {{10, 20, 30, 255}, {200, 100, 50, 255}, {0, 0, 0, 0}}, true),
    };
    for (TestBitmap& bm : bitmaps) {
        for (const AffineMatrix& m : fills) {
            for (uint8_t flags = 0; flags < 4; ++flags) {
                RasterFixture f;
                f.r()->quality = 2;
                RasterPaint* p = paint_node_new(&f.paints(), f.cx(), f.r(), 1);
                paint_setup_bitmap(p, flags, &bm.ch, m, render_at(2), nullptr);
                ASSERT_EQ(p->kind, RASTER_PAINT_BITMAP);
                for (int32_t y = -3; y < 9; ++y) {
                    Color16 row[16];
                    f.r()->pixel_row = y;
                    bitmap_span(p, -4, 12, row);
                    for (int32_t x = -4; x < 12; ++x) {
                        p->color = Color16{1, 2, 3, 4};
                        bitmap_pixel(p, x, y);
                        // Smoothed clipped fills take their single samples from the clamped
                        // sampler, whose rounding differs from the row sampler's by a step.
                        const int tol = (flags & BITMAP_FILL_NO_SMOOTHING) ? 0 : 2;
                        const Color16 a = p->color, b = row[x + 4];
                        ASSERT_TRUE(std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol &&
                                    std::abs(a.b - b.b) <= tol && std::abs(a.a - b.a) <= tol)
                            << int{flags} << " at " << x << "," << y << " kind " << int{bm.ch.pixel_kind};
                    }
                }
            }
        }
    }
}

// A quarter turn with repeat places bitmap column x on canvas row x, bitmap row y on column 2 - y.
TEST(PaintBitmap, RotatedQuarterTurn) {
    RasterFixture f;
    CanvasBuffer32 canvas;
    ASSERT_TRUE(canvas.reset(4, 4));
    TestBitmap bm = two_by_two();
    draw(f, canvas, CANVAS_FORMAT_ARGB32, 0, bm, BITMAP_FILL_NO_SMOOTHING, AffineMatrix{0, 0x10000, -0x10000, 0, 2, 0});
    EXPECT_EQ(canvas.at(0, 0), kA);
    EXPECT_EQ(canvas.at(1, 0), kC);
    EXPECT_EQ(canvas.at(0, 1), kB);
    EXPECT_EQ(canvas.at(1, 1), kD);
    EXPECT_EQ(canvas.at(2, 2), kA);
}

// Degenerate matrices: a zero fill matrix shows the blue failure solid; one that collapses the
// bitmap onto a line draws nothing; huge and tiny scales and far origins read only inside the
// bitmap (the sanitizers watch) and a huge scale shows one pixel's colour.
TEST(PaintBitmap, DegenerateMatrices) {
    struct Case {
        AffineMatrix fill;
        uint8_t flags;
        int expect;  // 0 untouched, 1 blue, 2 all kA, 3 anything opaque
    } cases[] = {
        {AffineMatrix{0, 0, 0, 0, 3, 3}, 0, 1},
        {AffineMatrix{0x10000, 0x10000, 0x10000, 0x10000, 0, 0}, 0, 0},
        {AffineMatrix{0, 0, 0, 0x10000, 0, 0}, BITMAP_FILL_CLIP, 0},
        {AffineMatrix{0x10000000, 0, 0, 0x10000000, 0, 0}, BITMAP_FILL_CLIP, 2},
        {AffineMatrix{0x10000000, 0, 0, 0x10000000, 0, 0}, 0, 2},
        {AffineMatrix{1, 0, 0, 1, 0, 0}, 0, 3},
        {AffineMatrix{1, 0, 0, 1, 0, 0}, BITMAP_FILL_CLIP, 3},
        {AffineMatrix{3, 1, -2, 5, 0, 0}, 0, 3},
        {AffineMatrix{0x10000, 0, 0, 0x10000, 2000000000, -2000000000}, 0, 3},
        {AffineMatrix{0x10000, 0, 0, 0x10000, 2000000000, -2000000000}, BITMAP_FILL_CLIP, 3},
    };
    for (uint8_t q : {0, 2}) {
        for (const Case& c : cases) {
            RasterFixture f;
            CanvasBuffer32 canvas;
            ASSERT_TRUE(canvas.reset(6, 6));
            fill_canvas(canvas, kRed);
            TestBitmap bm = two_by_two();
            draw(f, canvas, CANVAS_FORMAT_ARGB32, q, bm, c.flags, c.fill);
            for (int y = 0; y < 6; ++y) {
                for (int x = 0; x < 6; ++x) {
                    const uint32_t v = canvas.at(x, y);
                    const bool ok = c.expect == 0   ? v == kRed
                                    : c.expect == 1 ? v == 0xFF0000FFu
                                    : c.expect == 2 ? v == kA
                                                    : (v >> 24) == 0xFF;  // any opaque result
                    ASSERT_TRUE(ok) << int{q} << " case " << c.expect << " " << std::hex << v;
                }
            }
        }
    }
}

// Colour transforms: a zero alpha multiplier and nothing else makes the fill invisible, a lowered
// alpha blends, channel multipliers and offsets colour the pixels.
TEST(PaintBitmap, ColourTransform) {
    struct Case {
        CxForm cx;
        uint32_t want;  // pixel over red
        int tolerance;
    } cases[] = {
        {CxForm{CXFORM_HAS_MULT, 256, 256, 256, 0, 0, 0, 0, 0}, kRed, 0},
        {CxForm{CXFORM_HAS_MULT, 0, 256, 256, 256, 0, 0, 0, 0}, 0xFF0000FFu, 0},
        {CxForm{CXFORM_HAS_MULT | CXFORM_HAS_ADD, 256, 256, 0, 256, 0, 255, 0, 0}, 0xFF00FF00u, 0},
        {CxForm{CXFORM_HAS_MULT, 256, 256, 256, 128, 0, 0, 0, 0}, 0xFF7F0080u, 2},
    };
    for (uint8_t q : {0, 1}) {
        for (const Case& c : cases) {
            RasterFixture f;
            CanvasBuffer32 canvas;
            ASSERT_TRUE(canvas.reset(3, 2));
            fill_canvas(canvas, kRed);
            TestBitmap bm = TestBitmap::argb(1, 1, {0xFF0000FFu});
            draw(f, canvas, CANVAS_FORMAT_ARGB32, q, bm, BITMAP_FILL_CLIP, fill_at(0x10000), &c.cx);
            for (int y = 0; y < 2; ++y) {
                for (int x = 0; x < 3; ++x) {
                    const uint32_t v = canvas.at(x, y);
                    for (int shift : {0, 8, 16, 24})
                        ASSERT_NEAR(static_cast<int>((v >> shift) & 0xFF), static_cast<int>((c.want >> shift) & 0xFF),
                                    c.tolerance)
                            << std::hex << v << " want " << c.want;
                }
            }
        }
    }
}

// A 32-bit bitmap with an alpha channel that none of its pixels uses is drawn as an opaque one
// where every sample is one of its pixels: exactly the pixels of the same bitmap stored without
// alpha. Smoothed, transformed in alpha, translucent anywhere or too large to check, it blends.
TEST(PaintBitmap, UnusedAlphaChannel) {
    const CxForm half_alpha{CXFORM_HAS_MULT, 256, 256, 256, 128, 0, 0, 0, 0};
    struct Case {
        const char* name;
        uint16_t w, h;
        uint32_t first;  // pixel (0, 0); the others are opaque
        uint8_t flags;
        Fixed16 scale;
        const CxForm* cx;
        uint8_t not_opaque;
    } cases[] = {
        {"opaque tile", 4, 4, kA, BITMAP_FILL_NO_SMOOTHING, 0x10000, nullptr, 0},
        {"opaque tile, repeated", 4, 4, kA, 0, 0x10000, nullptr, 0},
        {"one translucent pixel", 4, 4, 0x80000080u, BITMAP_FILL_NO_SMOOTHING, 0x10000, nullptr, 1},
        {"smoothed", 4, 4, kA, 0, 0x28000, nullptr, 1},
        {"alpha transformed", 4, 4, kA, BITMAP_FILL_NO_SMOOTHING, 0x10000, &half_alpha, 1},
        {"too large to check", 129, 128, kA, BITMAP_FILL_NO_SMOOTHING, 0x10000, nullptr, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> words(size_t{c.w} * c.h);
        for (size_t i = 0; i < words.size(); ++i) words[i] = (i % 3 == 0) ? kB : (i % 3 == 1) ? kC : kD;
        words[0] = c.first;
        // Drawn with and without the alpha channel over red, inset by a quarter pixel so that the
        // edges are anti-aliased.
        uint32_t drawn[2][6 * 6];
        for (int alpha = 0; alpha < 2; ++alpha) {
            RasterFixture f;
            CanvasBuffer32 canvas;
            ASSERT_TRUE(canvas.reset(6, 6));
            fill_canvas(canvas, kRed);
            TestBitmap bm = TestBitmap::argb(c.w, c.h, words, alpha == 1);
            const auto& cv = canvas.canvas();
            const CanvasDescriptor t{cv.width, cv.height, cv.pixels, cv.stride, CANVAS_FORMAT_ARGB32};
            f.r()->quality = 2;
            ASSERT_EQ(raster_begin(f.r(), &t, nullptr, 0), 0);
            RasterPaint* p = paint_node_new(&f.paints(), f.cx(), f.r(), 1);
            paint_setup_bitmap(p, c.flags, &bm.ch, fill_at(c.scale), render_at(2), c.cx);
            path_add_rect(&f.edges(), BoundsRect{1, 1, 6 * 4 - 1, 6 * 4 - 1}, nullptr, p, f.r());
            if (alpha == 1) {
                EXPECT_EQ(p->not_opaque, c.not_opaque) << c.name;
            }
            f.draw();
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 6; ++x) drawn[alpha][y * 6 + x] = canvas.at(x, y);
        }
        if (c.not_opaque == 0) {
            for (int i = 0; i < 6 * 6; ++i) EXPECT_EQ(drawn[1][i], drawn[0][i]) << c.name << " pixel " << i;
        }
    }
}

// The paint holds the bitmap as a paint user until it is released; a bitmap without a render
// copy (and no player to decode it) shows the blue failure solid and is not held.
TEST(PaintBitmap, PaintUserCountAndMissingPixels) {
    RasterFixture f;
    TestBitmap bm = two_by_two();
    RasterPaint* p = paint_node_new(&f.paints(), f.cx(), f.r(), 1);
    paint_setup_bitmap(p, 0, &bm.ch, fill_at(0x10000), render_at(0), nullptr);
    EXPECT_EQ(bm.ch.lock_count, 1);
    paint_release(p);
    EXPECT_EQ(bm.ch.lock_count, 0);

    TestBitmap empty = two_by_two();
    empty.ch.render_copy = nullptr;
    CanvasBuffer32 canvas;
    ASSERT_TRUE(canvas.reset(2, 2));
    RasterPaint* q = draw(f, canvas, CANVAS_FORMAT_ARGB32, 0, empty, 0, fill_at(0x10000));
    EXPECT_EQ(q->kind, RASTER_PAINT_SOLID);
    EXPECT_EQ(empty.ch.lock_count, 0);
    EXPECT_EQ(canvas.at(1, 1), 0xFF0000FFu);
}

// An RGB565 bitmap placed 1:1 and clipped on an RGB565 canvas is copied row by row, with the edge
// pixels extended on both sides and the source row clamped.
TEST(PaintBitmap, Rgb565RowCopy) {
    RasterFixture f;
    CanvasBuffer565 canvas;
    ASSERT_TRUE(canvas.reset(9, 3));
    const std::vector<uint16_t> px = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666};
    TestBitmap bm = TestBitmap::rgb565(3, 2, px);
    RasterPaint* p = draw(f, canvas, CANVAS_FORMAT_RGB565, 0, bm, BITMAP_FILL_CLIP, fill_at(0x10000, 3, 1));
    EXPECT_EQ(p->direct_span, bitmap_copy_rgb565);
    const uint16_t want[3][9] = {
        {0x1111, 0x1111, 0x1111, 0x1111, 0x2222, 0x3333, 0x3333, 0x3333, 0x3333},
        {0x1111, 0x1111, 0x1111, 0x1111, 0x2222, 0x3333, 0x3333, 0x3333, 0x3333},
        {0x4444, 0x4444, 0x4444, 0x4444, 0x5555, 0x6666, 0x6666, 0x6666, 0x6666},
    };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(canvas.at(x, y), want[y][x]) << x << "," << y;
}

}  // namespace
