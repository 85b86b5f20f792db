// Embedded-font fields keep the outlines of their last screen draw on their owner's lists: a later
// pass over the unchanged field adds them again and shows the same pixels, even when the draw that
// made them covered only part of the field; anything the draw depended on besides the model
// (matrix, colour transform, selection, the lists themselves) makes the field be drawn anew.
#include <vector>

#include "render/rasterizer.h"
#include "render/render_pools.h"
#include "render/text_fixture.h"
#include "render/text_font_fixture.h"

namespace {

constexpr int32_t kWidth = 120;
constexpr int32_t kHeight = 60;
constexpr uint16_t kPaper = 0xE71C;

class TextRenderCacheTest : public TextFixture {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        text_model_free(&model_);
        text_model_init(&model_, nullptr, player_);
        model_.version = 8;
        model_.flags = TEXT_FLAG_EMBEDDED_FONTS | TEXT_FLAG_BORDER | TEXT_FLAG_BACKGROUND | TEXT_FLAG_READ_ONLY |
                       TEXT_FLAG_MULTILINE | TEXT_FLAG_WORD_WRAP;
        model_.rect = BoundsRect{0, 0, 110 * 20, 50 * 20};
        model_.default_char.style |= CHAR_STYLE_EMBEDDED;
        model_.default_char.font = reinterpret_cast<uintptr_t>(font_.font());
        model_.default_char.size = 12 * 20;
        model_.default_char.color[2] = 160;
        model_.default_char.color[3] = 255;
        set_plain("AIO aio\rsecond LINE\rthird");
        view_->rasterizer->quality = 2;
    }
    void TearDown() override {
        edges_recycle(&edges_);
        paint_nodes_free(&paints_);
        TextFixture::TearDown();
    }

    AffineMatrix matrix(int32_t x = 5, int32_t y = 5) const {
        const int32_t scale = (65536 << 2) / 20;
        return AffineMatrix{scale, 0, 0, scale, x << 2, y << 2};
    }

    // One pass over `area` (pixels; null: the whole canvas) as the traversal makes it: the kept
    // outlines when they serve, else a fresh draw into the owner's lists. True when they served.
    bool pass(const PixelRect* area, const AffineMatrix& m, const TextSelection* sel = nullptr,
              const CxForm* cx = nullptr) {
        const CanvasDescriptor target{kWidth, kHeight, pixels_.data(), kWidth * 2, CANVAS_FORMAT_RGB565};
        Rasterizer* r = view_->rasterizer;
        EXPECT_EQ(raster_begin(r, &target, area, 0), 0);
        const TextRenderTarget t{r, &edges_, &paints_, 0, nullptr};
        const bool kept = text_render_cached(&model_, &t, m, cx, sel);
        if (!kept) {
            edges_recycle(&edges_);
            paint_nodes_free(&paints_);
            text_render(&model_, &t, m, cx, sel);
        }
        rasterize_pass(r);
        return kept;
    }
    void clear() { pixels_.assign(pixels_.size(), kPaper); }
    // The pixels of a fresh draw over the whole canvas, the kept outlines dropped first.
    std::vector<uint16_t> fresh(const AffineMatrix& m, const TextSelection* sel = nullptr) {
        edges_recycle(&edges_);
        paint_nodes_free(&paints_);
        clear();
        EXPECT_FALSE(pass(nullptr, m, sel));
        return pixels_;
    }

    EmbeddedFontFixture font_;
    std::vector<uint16_t> pixels_ = std::vector<uint16_t>(kWidth * kHeight, kPaper);
    Edge* edges_ = nullptr;
    RasterPaint* paints_ = nullptr;
};

TEST_F(TextRenderCacheTest, AnUnchangedFieldIsDrawnFromItsKeptOutlines) {
    const std::vector<uint16_t> expected = fresh(matrix());
    clear();
    EXPECT_TRUE(pass(nullptr, matrix()));
    EXPECT_EQ(pixels_, expected);
    // A draw made by a pass over the field's top rows keeps every visible line for later passes.
    edges_recycle(&edges_);
    paint_nodes_free(&paints_);
    clear();
    const PixelRect top{0, 0, kWidth, 12};
    EXPECT_FALSE(pass(&top, matrix()));
    clear();
    EXPECT_TRUE(pass(nullptr, matrix()));
    EXPECT_EQ(pixels_, expected);
}

TEST_F(TextRenderCacheTest, WhatTheDrawDependedOnMakesItDrawnAnew) {
    fresh(matrix());
    TextSelection caret{};
    caret.begin = caret.end = 3;
    caret.show_caret = 1;
    const std::vector<uint16_t> with_caret = fresh(matrix(), &caret);
    ASSERT_NE(with_caret, fresh(matrix()));
    // A changed selection is drawn as it is now, then kept for the next pass.
    clear();
    EXPECT_FALSE(pass(nullptr, matrix(), &caret));
    EXPECT_EQ(pixels_, with_caret);
    EXPECT_TRUE(pass(nullptr, matrix(), &caret));
    // A moved field, a colour transform, and lists that no longer hold the draw.
    EXPECT_FALSE(pass(nullptr, matrix(9, 5), &caret));
    CxForm dim = kCxFormNeutral;
    dim.flags = CXFORM_HAS_MULT;
    dim.mult_a = 128;
    EXPECT_FALSE(pass(nullptr, matrix(9, 5), &caret, &dim));
    EXPECT_TRUE(pass(nullptr, matrix(9, 5), &caret, &dim));
    edges_recycle(&edges_);
    paint_nodes_free(&paints_);
    EXPECT_FALSE(pass(nullptr, matrix(9, 5), &caret, &dim));
    // Drawing into a bitmap neither uses nor disturbs what the screen draw kept.
    Edge* bitmap_edges = nullptr;
    RasterPaint* bitmap_paints = nullptr;
    const TextRenderTarget into_bitmap{view_->rasterizer, &bitmap_edges, &bitmap_paints, 1, nullptr};
    EXPECT_FALSE(text_render_cached(&model_, &into_bitmap, matrix(9, 5), &dim, &caret));
    text_render(&model_, &into_bitmap, matrix(9, 5), &dim, &caret);
    edges_recycle(&bitmap_edges);
    paint_nodes_free(&bitmap_paints);
    EXPECT_TRUE(pass(nullptr, matrix(9, 5), &caret, &dim));
    // The owner's lists taken for something else.
    text_render_cache_forget(&model_);
    EXPECT_FALSE(pass(nullptr, matrix(9, 5), &caret, &dim));
}

TEST_F(TextRenderCacheTest, DeviceFontFieldsAreAlwaysDrawnAnew) {
    model_.flags &= ~TEXT_FLAG_EMBEDDED_FONTS;
    model_.default_char.style &= ~CHAR_STYLE_EMBEDDED;
    model_.default_char.font = 0;
    string_release(model_.default_char.font_name);
    model_.default_char.font_name = string_from_cstr("_sans", player_heap(player_));
    set_plain("device");
    EXPECT_FALSE(pass(nullptr, matrix()));
    EXPECT_FALSE(pass(nullptr, matrix()));
}

}  // namespace
