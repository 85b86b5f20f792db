/*
 * Tests the device-font cache shared through the player, resolving a character format to a host
 * font at a given scale, the limits on a model's format table and on applied sizes and spacing,
 * reading formats back over mixed ranges, recolouring, and measuring text with wrapping. Each test
 * gets a fresh player, stage and text model from TextFixture. The host's TextHal counts font
 * requests and deletions, so the tests can tell a cache hit from a new host font.
 */
#include <string>
#include <vector>

#include "render/text_fixture.h"

namespace {

using TextFormats = TextFixture;

TEST_F(TextFormats, DeviceFontsAreSharedThroughTheCache) {
    DeviceFontCache* cache = text_font_cache(player_);
    ASSERT_NE(cache, nullptr);
    // Handles are 1-based slot numbers, hence slots[a - 1]. A second get with the same face, size
    // and flags returns the same handle, raises its use count and asks the host nothing more.
    const uint32_t a = font_cache_get(cache, "NanumGothic", 12, 1, 0);
    const uint32_t b = font_cache_get(cache, "NanumGothic", 12, 1, 0);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(cache->slots[a - 1].uses, 2u);
    EXPECT_EQ(hal_.font_requests().size(), 1u);
    font_cache_release(cache, a);
    EXPECT_EQ(cache->slots[a - 1].uses, 1u);
    // A different size is a different key and so gets a different handle.
    EXPECT_NE(font_cache_get(cache, "NanumGothic", 13, 1, 0), a);
}

// With every slot in use the last slot is taken over; its holders keep their uses, so giving
// them back never wraps the count.
TEST_F(TextFormats, TakingOverAFullCacheKeepsItsUseCount) {
    DeviceFontCache* cache = text_font_cache(player_);
    // Sizes 1 to DEVICE_FONT_SLOTS are distinct keys, so these gets fill every slot.
    for (int16_t size = 1; size <= DEVICE_FONT_SLOTS; ++size) ASSERT_NE(font_cache_get(cache, "_sans", size, 0, 0), 0u);
    // With no free slot, size 200 takes over the last slot and deletes its host font. Uses become
    // 2: the earlier holder keeps its use and the new one adds one.
    const uint32_t taken = font_cache_get(cache, "_sans", 200, 0, 0);
    EXPECT_EQ(taken, static_cast<uint32_t>(DEVICE_FONT_SLOTS));
    EXPECT_EQ(cache->slots[taken - 1].uses, 2u);
    EXPECT_EQ(cache->slots[taken - 1].size, 200);
    EXPECT_EQ(hal_.fonts_deleted(), 1u);
    // Two releases bring the count to 0, and the third must not wrap below zero.
    for (int i = 0; i < 3; ++i) font_cache_release(cache, taken);
    EXPECT_EQ(cache->slots[taken - 1].uses, 0u);
}

TEST_F(TextFormats, ResolvingAtAScaleAsksForThePixelSize) {
    CharFormat f{};
    f.size = 240;
    f.font_name = string_from_cstr("_sans", player_heap(player_));
    // Two pixels per 20 twips at quality 0.
    const AffineMatrix doubled{2 * 65536 / 20, 0, 0, 2 * 65536 / 20, 0, 0};
    font_resolve_device(&f, &doubled, 0, player_);
    ASSERT_NE(f.font, 0u);
    ASSERT_FALSE(hal_.font_requests().empty());
    EXPECT_EQ(hal_.font_requests().back().size, 24);
    EXPECT_EQ(hal_.font_requests().back().face, u"_sans");
    // The 24-pixel cell is reported in twips: 24 × 20 = 480.
    EXPECT_EQ(f.ascent + f.descent, 24 * 20);  // the cell fills the requested height
    char_format_release(&f, player_);
}

TEST_F(TextFormats, FormatTableHoldsAtMost255Entries) {
    std::string text(300, 'x');
    set_plain(text);
    TextFormatRecord r{};
    r.mask = TF_COLOR;
    // Each of the 300 characters gets its own colour. Entries past 255 are refused, so character
    // 299 falls back to entry 0, while character 200 keeps entry 200.
    for (uint32_t i = 0; i < 300; ++i) {
        r.color[0] = static_cast<uint8_t>(i);
        r.color[1] = static_cast<uint8_t>(i >> 8);
        text_model_apply_format(&model_, i, 1, &r);
    }
    EXPECT_EQ(model_.char_count, 255);
    EXPECT_EQ(model_.paragraphs[0]->formats[299], 0);
    EXPECT_EQ(model_.paragraphs[0]->formats[200], 200);
}

TEST_F(TextFormats, GetTextFormatOverMixedRanges) {
    set_plain("aa\rbb\rcc");
    TextFormatRecord r{};
    r.mask = TF_BOLD | TF_LEFT_MARGIN | TF_ALIGN;
    r.bold = 1;
    r.left_margin = 5;
    r.align = PARA_ALIGN_CENTER;
    // Offsets in "aa\rbb\rcc": "bb" is 3–4, the break is 5 and "cc" is 6–7.
    text_model_apply_format(&model_, 3, 2, &r);  // "bb": bold, margin 5, centred
    r.mask = TF_ALIGN;
    text_model_apply_format(&model_, 6, 2, &r);  // "cc": centred only
    struct Case {
        uint32_t start, count;
        uint32_t set, clear;  // properties common to the range, and properties that differ
        uint8_t bold;
        int16_t margin;
    };
    const Case cases[] = {
        {3, 2, TF_BOLD | TF_LEFT_MARGIN | TF_ALIGN | TF_SIZE | TF_FONT | TF_COLOR, 0, 1, 5},
        {3, 5, TF_ALIGN | TF_SIZE, TF_BOLD | TF_LEFT_MARGIN, 1, 5},  // common align, differing margins
        {0, 8, TF_SIZE | TF_FONT, TF_BOLD | TF_ALIGN | TF_LEFT_MARGIN, 0, 0},
        {7, 1, TF_ALIGN | TF_BOLD | TF_LEFT_MARGIN, 0, 0, 0},
    };
    // A property is in out.mask only when it is the same across the whole range. A differing
    // property is cleared from the mask.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.count);
        TextFormatRecord out{};
        text_model_get_format(&model_, c.start, c.count, &out);
        EXPECT_EQ(out.mask & c.set, c.set);
        EXPECT_EQ(out.mask & c.clear, 0u);
        if ((out.mask & TF_ALIGN) != 0) {
            EXPECT_EQ(out.align, PARA_ALIGN_CENTER);
        }
        if ((out.mask & TF_LEFT_MARGIN) != 0) {
            EXPECT_EQ(out.left_margin, c.margin);
        }
        if ((out.mask & TF_BOLD) != 0) {
            EXPECT_EQ(out.bold, c.bold);
        }
        // The size is read back in points, and every range keeps the default size of 12.
        EXPECT_EQ(out.size, 12);
        text_format_free_strings(&out);
    }
}

TEST_F(TextFormats, TextColorRecoloursEveryFormat) {
    set_html("<font color=\"#00FF00\">g</font>x");
    // The new colour replaces the green run too, so every format ends up with red 255 and green 0.
    text_set_color(&model_, 0xFF0000);
    for (uint32_t i = 0; i < model_.char_count; ++i) {
        EXPECT_EQ(model_.char_formats[i].color[0], 255);
        EXPECT_EQ(model_.char_formats[i].color[1], 0);
    }
}

TEST_F(TextFormats, ApplyClampsSizeAndSpacing) {
    CharFormat f{};
    TextFormatRecord r{};
    r.mask = TF_SIZE | TF_LETTER_SPACING;
    r.size = 255;
    r.letter_spacing = 32767;
    char_format_apply(&f, &r, player_);
    // Sizes given in points are stored in twips, so 255 becomes 5100. Letter spacing stops at the
    // limit.
    EXPECT_EQ(f.size, 255 * 20);
    EXPECT_EQ(f.letter_spacing, CHAR_LETTER_SPACING_LIMIT);
    r.size = 0;
    char_format_apply(&f, &r, player_);
    EXPECT_EQ(f.size, CHAR_SIZE_MIN_TWIPS);
    char_format_release(&f, player_);
}

TEST_F(TextFormats, TextExtentMeasuresAndWraps) {
    TextFormatRecord r{};
    r.mask = TF_FONT | TF_SIZE;
    r.font = string_from_cstr("_typewriter", player_heap(player_));
    r.size = 20;
    int32_t w = 0, h = 0, ascent = 0, descent = 0;
    // A width limit of 0x7FFFFFFF lets the text lay out on one line.
    text_extent(&r, "abc", 3, 0x7FFFFFFF, &w, &h, &ascent, &descent, player_);
    EXPECT_GT(w, 0);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(ascent + descent, 20);
    int32_t w1 = 0;
    text_extent(&r, "abc abc abc", 11, 0x7FFFFFFF, &w1, &h, &ascent, &descent, player_);
    // A limit of w + 8 fits one "abc" but not two words, so the three words wrap onto three
    // 20-pixel lines.
    text_extent(&r, "abc abc abc", 11, w + 8, &w, &h, &ascent, &descent, player_);
    EXPECT_LT(w, w1);
    EXPECT_EQ(h, 60);  // three lines of 20 pixels
    text_format_free_strings(&r);
}

}  // namespace
