// Drawing text fields into canvases, checked against PNG goldens in tests/render/golden/.
//
// Tolerance: anti-aliased edges depend on the FreeType build and the rasterizer's rounding, so a
// golden matches when every pixel's channels are within 24 of the golden's (8-bit scale) and no
// more than 1% of the pixels differ at all. LUMIQ_UPDATE_GOLDENS=1 rewrites the files.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless/png_canvas.h"
#include "render/rasterizer.h"
#include "render/render_pools.h"
#include "render/text_fixture.h"
#include "render/text_font_fixture.h"

namespace {

const std::filesystem::path kGoldenDir = std::filesystem::path(LUMIQ_SOURCE_DIR) / "tests/render/golden";

class TextRender : public TextFixture {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        ASSERT_TRUE(hal_.fonts().available());
    }
    void TearDown() override {
        edges_recycle(&edges_);
        paint_nodes_free(&paints_);
        TextFixture::TearDown();
    }

    void canvas565(int32_t w, int32_t h) {
        ASSERT_TRUE(buffer_.reset(w, h));
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) buffer_.at(x, y) = platform::rgb565(0xE0, 0xE8, 0xF0);
        }
        hal_.set_canvas(buffer_.canvas());
        target_ = CanvasDescriptor{w, h, buffer_.canvas().pixels, buffer_.canvas().stride, CANVAS_FORMAT_RGB565};
    }

    // A fresh field at (x, y) pixels of the canvas, `w` x `h` pixels.
    void field(int32_t w, int32_t h, uint32_t flags) {
        text_model_free(&model_);
        text_model_init(&model_, nullptr, player_);
        model_.version = 8;
        model_.flags = flags;
        model_.rect = BoundsRect{0, 0, w * 20, h * 20};
    }

    // A 160 x 26 pixel field with a background and Hangul text in a 16-pixel device font.
    void hangul_field() {
        field(160, 26, TEXT_FLAG_BACKGROUND | TEXT_FLAG_READ_ONLY);
        string_release(model_.default_char.font_name);
        model_.default_char.font_name = string_from_cstr("_sans", player_heap(player_));
        model_.default_char.size = 16 * 20;
        model_.default_char.color[3] = 255;
        set_plain("\xEA\xB0\x95\xEB\x82\xA8\xEC\x97\xAD \xE2\x86\x92 \xEC\x9D\xB8\xEC\xB2\x9C");  // 강남역 → 인천
    }

    void draw(int32_t x, int32_t y, uint8_t quality, const TextSelection* selection = nullptr) {
        Rasterizer* r = view_->rasterizer;
        r->quality = quality;
        ASSERT_EQ(raster_begin(r, &target_, nullptr, 0), 0);
        const int32_t scale = (65536 << quality) / 20;
        const AffineMatrix m{scale, 0, 0, scale, (x << quality), (y << quality)};
        const TextRenderTarget t{r, &edges_, &paints_, 0, nullptr};
        text_render(&model_, &t, m, nullptr, selection);
        rasterize_pass(r);
        edges_recycle(&edges_);
        paint_nodes_free(&paints_);
    }

    void expect_golden(const char* name) {
        const std::filesystem::path file = kGoldenDir / name;
        const char* update = std::getenv("LUMIQ_UPDATE_GOLDENS");
        if (update != nullptr && std::string(update) == "1") {
            std::filesystem::create_directories(kGoldenDir);
            ASSERT_TRUE(platform::write_png(buffer_.canvas(), file));
        }
        platform::CanvasBuffer565 golden;
        ASSERT_TRUE(platform::read_png(file, &golden)) << "missing golden " << file;
        ASSERT_EQ(golden.canvas().width, buffer_.canvas().width);
        ASSERT_EQ(golden.canvas().height, buffer_.canvas().height);
        int32_t differing = 0;
        int32_t worst = 0;
        for (int32_t y = 0; y < golden.canvas().height; ++y) {
            for (int32_t x = 0; x < golden.canvas().width; ++x) {
                const uint16_t a = golden.at(x, y);
                const uint16_t b = buffer_.at(x, y);
                if (a == b) continue;
                differing += 1;
                const int32_t d = std::max({std::abs(platform::rgb565_red(a) - platform::rgb565_red(b)),
                                            std::abs(platform::rgb565_green(a) - platform::rgb565_green(b)),
                                            std::abs(platform::rgb565_blue(a) - platform::rgb565_blue(b))});
                worst = std::max(worst, d);
            }
        }
        const int32_t pixels = golden.canvas().width * golden.canvas().height;
        EXPECT_LE(worst, 24) << name;
        EXPECT_LE(differing * 100, pixels) << name;
        if (HasFailure()) {
            platform::write_png(buffer_.canvas(), std::filesystem::temp_directory_path() / name);
        }
    }

    // Pixels of the rectangle that differ from the canvas's fill colour.
    int32_t inked(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        int32_t n = 0;
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x) n += buffer_.at(x, y) != platform::rgb565(0xE0, 0xE8, 0xF0) ? 1 : 0;
        }
        return n;
    }

    platform::CanvasBuffer565 buffer_;
    CanvasDescriptor target_{};
    Edge* edges_ = nullptr;
    RasterPaint* paints_ = nullptr;
    EmbeddedFontFixture font_;
};

TEST_F(TextRender, EmbeddedFontField) {
    canvas565(120, 40);
    field(110, 30, TEXT_FLAG_EMBEDDED_FONTS | TEXT_FLAG_BORDER | TEXT_FLAG_BACKGROUND | TEXT_FLAG_READ_ONLY);
    model_.default_char.style |= CHAR_STYLE_EMBEDDED;
    model_.default_char.font = reinterpret_cast<uintptr_t>(font_.font());
    model_.default_char.size = 16 * 20;
    model_.default_char.color[2] = 160;
    model_.default_char.color[3] = 255;
    set_plain("AIO aio");
    draw(5, 5, 2);
    expect_golden("text_embedded_field.png");
}

TEST_F(TextRender, HangulDeviceFontField) {
    canvas565(170, 34);
    hangul_field();
    draw(5, 4, 0);
    ASSERT_FALSE(hal_.drawn().empty());
    EXPECT_EQ(hal_.drawn()[0], u"\uAC15\uB0A8\uC5ED \u2192 \uC778\uCC9C");
    expect_golden("text_hangul_device_field.png");
}

TEST_F(TextRender, BorderedFieldsWithSelectionAndCaret) {
    canvas565(130, 60);
    const uint32_t flags = TEXT_FLAG_BORDER | TEXT_FLAG_BACKGROUND;
    field(120, 24, flags);
    model_.default_char.size = 14 * 20;
    model_.default_char.color[3] = 255;
    set_plain("Subway route");
    const TextSelection selected{3, 6, 1, 0, 0, 0};
    draw(5, 4, 0, &selected);
    field(120, 24, flags);
    model_.default_char.size = 14 * 20;
    model_.default_char.color[3] = 255;
    set_plain("Subway route");
    const TextSelection caret{3, 3, 0, 1, 0, 0};
    draw(5, 32, 0, &caret);
    expect_golden("text_selection_caret.png");
}

// A font whose ascent and descent are both 0 puts the baseline at the line's bottom instead of
// dividing by its zero height (the sanitizer build stops on a division by zero).
TEST_F(TextRender, EmbeddedFontWithoutHeightDraws) {
    canvas565(40, 20);
    field(36, 16, TEXT_FLAG_EMBEDDED_FONTS | TEXT_FLAG_READ_ONLY);
    font_.font()->ascent = 0;
    font_.font()->descent = 0;
    model_.default_char.style |= CHAR_STYLE_EMBEDDED;
    model_.default_char.font = reinterpret_cast<uintptr_t>(font_.font());
    model_.default_char.color[3] = 255;
    set_plain("Ai");
    draw(0, 0, 1);
    EXPECT_EQ(model_.paragraphs[0]->lines[0].height, 0);
}

TEST_F(TextRender, TruncatedLinesEndInTheirMark) {
    canvas565(120, 60);
    // clipMethod 3: one line wider than the field ends in an ellipsis after what fits with it.
    field(80, 24, TEXT_FLAG_READ_ONLY);
    model_.clip_method = 3;
    model_.default_char.color[3] = 255;
    set_plain("abcdefghijklmnopqrstuvwxyz");
    draw(0, 0, 0);
    ASSERT_GE(hal_.drawn().size(), 2u);
    EXPECT_EQ(hal_.drawn().back(), u"\u2026");
    const std::u16string shown = hal_.drawn()[hal_.drawn().size() - 2];
    EXPECT_EQ(std::u16string(u"abcdefghijklmnopqrstuvwxyz").rfind(shown, 0), 0u);
    EXPECT_LT(shown.size(), 26u);

    // clipMethod 2: a wrapped field with more text than fits shows the two-dot leader at the end
    // of its last visible line, and nothing after it.
    field(80, 40, TEXT_FLAG_READ_ONLY | TEXT_FLAG_WORD_WRAP);
    model_.clip_method = 2;
    model_.word_wrap_unit = 1;
    model_.default_char.color[3] = 255;
    set_plain("abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz");
    const size_t before = hal_.drawn().size();
    draw(0, 20, 0);
    ASSERT_GT(hal_.drawn().size(), before);
    EXPECT_EQ(hal_.drawn().back(), u"\u2025");
}

// A view turned by a quarter or half turn (the landscape screens) shows device text, its background,
// selection box and underline exactly where the upright drawing turned with the canvas puts them.
TEST_F(TextRender, TurnedDeviceFieldIsTheUprightDrawingTurned) {
    constexpr int32_t kSide = 64;
    constexpr int32_t s = 3277;  // one pixel per twenty twips, 16.16
    const auto draw_under = [&](const AffineMatrix& m, platform::CanvasBuffer565* out) {
        canvas565(kSide, kSide);
        field(50, 22, TEXT_FLAG_READ_ONLY);
        model_.default_char.size = 14 * 20;
        model_.default_char.color[3] = 255;
        model_.default_char.style |= CHAR_STYLE_UNDERLINE;
        set_plain(
            "\xEC\x97\xAD"
            "Ab");  // 역Ab
        const TextSelection selected{2, 3, 1, 0, 0, 0};
        Rasterizer* r = view_->rasterizer;
        r->quality = 0;
        ASSERT_EQ(raster_begin(r, &target_, nullptr, 0), 0);
        const TextRenderTarget t{r, &edges_, &paints_, 0, nullptr};
        text_render(&model_, &t, m, nullptr, &selected);
        rasterize_pass(r);
        edges_recycle(&edges_);
        paint_nodes_free(&paints_);
        ASSERT_TRUE(out->reset(kSide, kSide));
        for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x) out->at(x, y) = buffer_.at(x, y);
        }
    };
    platform::CanvasBuffer565 upright;
    draw_under(AffineMatrix{s, 0, 0, s, 7, 20}, &upright);
    ASSERT_GT(hal_.drawn().size(), 1u);
    int32_t ink = 0;
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) ink += upright.at(x, y) != platform::rgb565(0xE0, 0xE8, 0xF0) ? 1 : 0;
    }
    ASSERT_GT(ink, 40);
    // Where upright pixel (x, y) lands on the turned canvas.
    struct Case {
        const char* name;
        AffineMatrix m;
        int32_t (*to_x)(int32_t x, int32_t y);
        int32_t (*to_y)(int32_t x, int32_t y);
    };
    const Case cases[] = {
        {"90", AffineMatrix{0, s, -s, 0, kSide - 20, 7}, [](int32_t, int32_t y) { return kSide - 1 - y; },
         [](int32_t x, int32_t) { return x; }},
        {"270", AffineMatrix{0, -s, s, 0, 20, kSide - 7}, [](int32_t, int32_t y) { return y; },
         [](int32_t x, int32_t) { return kSide - 1 - x; }},
        {"180", AffineMatrix{-s, 0, 0, -s, kSide - 7, kSide - 20}, [](int32_t x, int32_t) { return kSide - 1 - x; },
         [](int32_t, int32_t y) { return kSide - 1 - y; }},
    };
    for (const Case& c : cases) {
        platform::CanvasBuffer565 turned;
        draw_under(c.m, &turned);
        const uint16_t kPaper = platform::rgb565(0xE0, 0xE8, 0xF0);
        // 3277 is a hair above 1/20, so a reversed axis may round one pixel the other way: the
        // closest of the shifts by up to one pixel is compared.
        int32_t best = INT32_MAX;
        int32_t best_worst = 0;
        for (int32_t sy = -1; sy <= 1; ++sy) {
            for (int32_t sx = -1; sx <= 1; ++sx) {
                int32_t differing = 0;
                int32_t worst = 0;
                for (int32_t y = 1; y < kSide - 1; ++y) {
                    for (int32_t x = 1; x < kSide - 1; ++x) {
                        const uint16_t a = upright.at(x, y);
                        const uint16_t b = turned.at(c.to_x(x, y) + sx, c.to_y(x, y) + sy);
                        if (a == b) continue;
                        // Soft edges differ a little; ink on one side only counts.
                        differing += (a == kPaper) != (b == kPaper) ? 1 : 0;
                        worst = std::max({worst, std::abs(platform::rgb565_red(a) - platform::rgb565_red(b)),
                                          std::abs(platform::rgb565_green(a) - platform::rgb565_green(b)),
                                          std::abs(platform::rgb565_blue(a) - platform::rgb565_blue(b))});
                    }
                }
                if (differing < best) {
                    best = differing;
                    best_worst = worst;
                }
            }
        }
        // The host blends its own glyphs; the turned path composites the same coverage itself
        // from the host's 16-bit drawing.
        EXPECT_LE(best_worst, 24) << c.name;
        EXPECT_LE(best * 20, ink) << c.name;
    }
}

// The landscape form of the Hangul field, as the route finder's turned screens show it.
TEST_F(TextRender, HangulDeviceFieldTurnedGolden) {
    canvas565(34, 170);
    hangul_field();
    Rasterizer* r = view_->rasterizer;
    r->quality = 0;
    ASSERT_EQ(raster_begin(r, &target_, nullptr, 0), 0);
    const TextRenderTarget t{r, &edges_, &paints_, 0, nullptr};
    text_render(&model_, &t, AffineMatrix{0, 3277, -3277, 0, 30, 5}, nullptr, nullptr);
    rasterize_pass(r);
    ASSERT_FALSE(hal_.drawn().empty());
    expect_golden("text_hangul_device_field_turned.png");
}

// Under a skewed, mirrored or otherwise turned view device text is not drawn at all.
TEST_F(TextRender, SkewedOrMirroredDeviceFieldDrawsNothing) {
    const AffineMatrix views[] = {
        {0, 3277, 3277, 0, 5, 5},          // turned and mirrored
        {-3277, 0, 0, 3277, 55, 5},        // mirrored
        {2317, 2317, -2317, 2317, 30, 5},  // 45 degrees
        {3277, 600, 0, 3277, 5, 5},        // skewed
    };
    for (const AffineMatrix& m : views) {
        canvas565(60, 60);
        field(50, 20, TEXT_FLAG_BORDER | TEXT_FLAG_BACKGROUND);
        set_plain("abc");
        Rasterizer* r = view_->rasterizer;
        r->quality = 0;
        ASSERT_EQ(raster_begin(r, &target_, nullptr, 0), 0);
        const TextRenderTarget t{r, &edges_, &paints_, 0, nullptr};
        text_render(&model_, &t, m, nullptr, nullptr);
        rasterize_pass(r);
        EXPECT_EQ(inked(0, 0, 60, 60), 0);
        EXPECT_TRUE(hal_.drawn().empty());
    }
}

// A 32-bit host canvas receives the same device text.
TEST_F(TextRender, DeviceTextOnA32BitCanvas) {
    platform::CanvasBuffer32 c32;
    ASSERT_TRUE(c32.reset(80, 24));
    hal_.set_canvas(c32.canvas());
    target_ = CanvasDescriptor{80, 24, c32.canvas().pixels, c32.canvas().stride, CANVAS_FORMAT_ARGB32};
    field(70, 20, TEXT_FLAG_READ_ONLY);
    model_.default_char.size = 14 * 20;
    model_.default_char.color[3] = 255;
    set_plain("\xEC\x97\xAD");  // 역
    draw(2, 2, 0);
    int32_t dark = 0;
    for (int32_t y = 0; y < 24; ++y) {
        for (int32_t x = 0; x < 80; ++x) dark += (c32.at(x, y) >> 24) > 128 ? 1 : 0;
    }
    EXPECT_GT(dark, 20);
}

// Rendering into a bitmap (cacheAsBitmap, BitmapData.draw) puts device text on the bitmap with
// soft edges taken from the host's 16-bit rendering, and leaves the host canvas alone.
TEST_F(TextRender, DeviceTextIntoA32BitBitmap) {
    canvas565(16, 16);  // the host canvas, which must stay untouched
    std::vector<uint32_t> bitmap(64 * 24, 0);
    target_ = CanvasDescriptor{64, 24, bitmap.data(), 64 * 4, CANVAS_FORMAT_ARGB32};
    field(60, 20, TEXT_FLAG_READ_ONLY);
    model_.default_char.size = 16 * 20;
    model_.default_char.color[0] = 200;
    model_.default_char.color[3] = 255;
    set_plain("\xEC\x97\xAD\xEC\x97\xAD");  // 역역
    Rasterizer* r = view_->rasterizer;
    r->quality = 0;
    ASSERT_EQ(raster_begin(r, &target_, nullptr, 0), 0);
    const AffineMatrix m{3277, 0, 0, 3277, 0, 0};
    const TextRenderTarget t{r, &edges_, &paints_, 1, nullptr};
    text_render(&model_, &t, m, nullptr, nullptr);
    rasterize_pass(r);
    int32_t solid = 0;
    int32_t soft = 0;
    for (uint32_t px : bitmap) {
        const uint32_t a = px >> 24;
        solid += a == 255 ? 1 : 0;
        soft += a > 0 && a < 255 ? 1 : 0;
        if (a == 255) {
            EXPECT_EQ((px >> 16) & 0xFF, 200u);
        }
    }
    EXPECT_GT(solid, 10);
    EXPECT_GT(soft, 5);
    EXPECT_EQ(inked(0, 0, 16, 16), 0);

    // Under a view turned by three quarters the same pixels land turned: upright (x, y) at
    // (y, 63 - x), give or take the pixel that the reversed axis rounds the other way.
    std::vector<uint32_t> turned(24 * 64, 0);
    target_ = CanvasDescriptor{24, 64, turned.data(), 24 * 4, CANVAS_FORMAT_ARGB32};
    ASSERT_EQ(raster_begin(r, &target_, nullptr, 0), 0);
    text_render(&model_, &t, AffineMatrix{0, -3277, 3277, 0, 0, 64}, nullptr, nullptr);
    rasterize_pass(r);
    int32_t best = INT32_MAX;
    for (int32_t shift = -1; shift <= 1; ++shift) {
        int32_t differing = 0;
        for (int32_t y = 0; y < 24; ++y) {
            for (int32_t x = 1; x < 63; ++x) differing += bitmap[y * 64 + x] != turned[(63 - x + shift) * 24 + y];
        }
        best = std::min(best, differing);
    }
    EXPECT_EQ(best, 0);
    EXPECT_EQ(inked(0, 0, 16, 16), 0);
}

}  // namespace
