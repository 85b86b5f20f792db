#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "render/text_fixture.h"
#include "render/text_font_fixture.h"
#include "player/movie_stream.h"

namespace {

class TextLayout : public TextFixture {
protected:
    // Every character of the fixture font is as wide as the size: 240 twips (12 pixels) at 12 px.
    void embed() {
        model_.flags |= TEXT_FLAG_EMBEDDED_FONTS;
        model_.default_char.style |= CHAR_STYLE_EMBEDDED | CHAR_STYLE_UTF8_NAME;
        model_.default_char.font = reinterpret_cast<uintptr_t>(font_.font());
    }
    std::vector<int32_t> line_ends(uint32_t paragraph) {
        std::vector<int32_t> ends;
        const TextParagraph* p = model_.paragraphs[paragraph];
        for (uint32_t l = 0; l < p->line_count; ++l) ends.push_back(p->lines[l].end);
        return ends;
    }
    EmbeddedFontFixture font_;
};

TEST_F(TextLayout, LineBreaksOfWrappedText) {
    struct Case {
        const char* name;
        const char* text;
        uint8_t unit;  // wordWrapUnit
        uint8_t version;
        std::vector<int32_t> ends;
        int32_t first_width;  // twips
        int16_t indent = 0;   // twips
    };
    // A 200-pixel field wraps at 3920 twips: 16 characters of 240.
    const Case cases[] = {
        {"words break after a space", "aaaa bbbb cccc dddd eeee", 2, 8, {15, 24}, 3360},
        {"char unit breaks at the overflow", "aaaa bbbb cccc dddd eeee", 1, 8, {16, 24}, 3840},
        {"a long word breaks before the overflowing letter", "aaaaaaaaaaaaaaaaaaaa", 2, 8, {16, 20}, 3840},
        // Without the break between syllables the line would end at the blank after the first one.
        {"Hangul breaks between any syllables", "강 남역인천강남역인천강남역인천강남역인", 2, 8, {16, 20}, 3840},
        {"version 8: the overflowing space hangs", "aaaaaaaaaaaaaaaa bb", 2, 8, {17, 19}, 3840},
        {"version 7: the space wraps like a letter", "aaaaaaaaaaaaaaaa bb", 2, 7, {16, 19}, 3840},
        // The first line starts the indent in and wraps that much sooner; its width is
        // its text's, the indent not counted.
        {"the indent narrows the first line", "aaaaaaaaaaaaaaaaaaaa", 2, 8, {14, 20}, 3360, 480},
        {"an indented first line ends at its last word", "aaaa bbbb cccc dddd eeee", 2, 8, {10, 24}, 2160, 720},
        {"an indented one-line paragraph", "aaaa bb", 2, 8, {7}, 1680, 480},
    };
    embed();
    model_.flags |= TEXT_FLAG_WORD_WRAP;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_.word_wrap_unit = c.unit;
        model_.version = c.version;
        model_.default_para.indent = c.indent;
        set_plain(c.text);
        lay_out();
        ASSERT_EQ(model_.paragraph_count, 1u);
        EXPECT_EQ(line_ends(0), c.ends);
        EXPECT_EQ(model_.paragraphs[0]->lines[0].width, c.first_width);
    }
}

TEST_F(TextLayout, ScrollLimitsFollowTheLinesThatFit) {
    embed();
    model_.rect = BoundsRect{0, 0, 4000, 3 * 240 + 80};  // three 12-pixel lines
    set_plain("1\r2\r3\r4\r5");
    struct Case {
        int32_t set;
        int32_t expect;
    };
    for (const Case& c : {Case{2, 2}, Case{10, 3}, Case{0, 1}, Case{-5, 1}}) {
        model_.scroll = c.set;
        lay_out();
        EXPECT_EQ(model_.maxscroll, 3);
        EXPECT_EQ(model_.bottom_lines, 3);
        EXPECT_EQ(model_.scroll, c.expect) << c.set;
    }
    // The caret on line 5 of a field showing three lines and scrolled to the top moves it to 3.
    model_.scroll = 1;
    text_scroll_to_caret(&model_, 8, 0);
    EXPECT_EQ(model_.scroll, 3);
}

TEST_F(TextLayout, AutoSizeRightKeepsTheRightEdge) {
    embed();
    model_.auto_size = 3;
    model_.rect = BoundsRect{1000, 0, 5000, 100};
    set_plain("abc");
    lay_out();
    EXPECT_EQ(model_.rect.xmax, 5000);
    EXPECT_EQ(model_.rect.xmin, 5000 - 3 * 240 - 80);
    EXPECT_EQ(model_.rect.ymax, 240 + 80);
}

// Small-text fonts round every advance up to whole pixels: 4.3 pixels measure 5.
TEST_F(TextLayout, SmallTextAdvancesRoundUpToPixels) {
    embed();
    font_.set_advance(367);  // 367 x 240 / 1024 = 86 twips
    set_plain("ab");
    lay_out();
    EXPECT_EQ(model_.paragraphs[0]->lines[0].width, 2 * 86);
    font_.font()->flags |= FONT_FLAG_SMALL_TEXT;
    set_plain("ab");
    lay_out();
    EXPECT_EQ(model_.paragraphs[0]->lines[0].width, 2 * 100);
}

// Kerned pairs of an EM-20480 font narrow the line when the format asks for kerning: at 6 px a
// glyph, "AV" with a pair of half an EM is 12 - 3 = 9 px. Pairs are ordered, and an edit that
// puts a new character after a kerned one measures that one again.
TEST_F(TextLayout, KerningPairsNarrowTheLine) {
    embed();
    font_.make_kerned({{u'A', u'V', -10240}, {u'V', u'A', 0}, {u'L', u'T', -4096}});
    model_.default_char.size = 120;  // 6 px
    struct Case {
        const char* text;
        uint8_t kerning;
        int32_t width;  // twips
    };
    const Case cases[] = {
        {"AV", 1, 180}, {"AV", 0, 240}, {"VA", 1, 240}, {"AVAV", 1, 360}, {"LT", 1, 216}, {"A", 1, 120}, {"AB", 1, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " kerning " << int{c.kerning});
        model_.default_char.kerning = c.kerning;
        set_plain(c.text);
        lay_out();
        EXPECT_EQ(model_.paragraphs[0]->lines[0].width, c.width);
    }
    model_.default_char.kerning = 1;
    set_plain("AB");
    lay_out();
    const char16_t v = u'V';
    text_replace_range(&model_, 1, 2, &v, 1);
    lay_out();
    EXPECT_EQ(model_.paragraphs[0]->lines[0].width, 180);
}

TEST_F(TextLayout, EmptyParagraphsKeepTheirHeightAndRegrowBuffers) {
    embed();
    model_.flags = 0;  // editable: a closing break leaves an empty last paragraph for the caret
    set_plain("ab\r");
    ASSERT_EQ(model_.paragraph_count, 2u);
    lay_out();
    EXPECT_EQ(model_.paragraphs[1]->lines[0].height, 240);
    TextParagraph* p = model_.paragraphs[0];
    paragraph_delete_range(p, player_, 0, p->length);
    EXPECT_EQ(p->length, 0u);
    EXPECT_EQ(p->text, nullptr);
    EXPECT_EQ(p->formats, nullptr);
    const std::u16string xy = u"xy";
    ASSERT_TRUE(paragraph_insert(p, player_, 0, 0, xy.data(), 2));
    EXPECT_EQ(std::u16string(p->text, p->length), u"xy");
}

TEST_F(TextLayout, PasswordAndTabMeasureAsTheirStandIns) {
    embed();
    set_plain("#\t#");  // '#' has no glyph; the tab is as wide as a space
    lay_out();
    EXPECT_EQ(model_.paragraphs[0]->lines[0].width, 240);
    model_.flags |= TEXT_FLAG_PASSWORD;
    set_plain("###");
    lay_out();
    EXPECT_EQ(model_.paragraphs[0]->lines[0].width, 720);
}

// A field whose character-format table is empty lays out with the default format instead of
// reading past the table.
TEST_F(TextLayout, EmptyFormatTableLaysOutWithTheDefault) {
    embed();
    set_plain("abc");
    text_model_release_formats(&model_, false);
    ASSERT_EQ(model_.char_count, 0);
    lay_out();
    EXPECT_EQ(model_.paragraphs[0]->lines[0].width, 720);
    EXPECT_EQ(plain(), "abc");
}

// Counts of a line hold more than 16 bits: a long line of spaces keeps its white-space count.
TEST_F(TextLayout, LongLinesKeepTheirCounts) {
    embed();
    std::string text(70000, ' ');
    text += "x";
    set_plain(text);
    lay_out();
    ASSERT_EQ(model_.paragraphs[0]->line_count, 1u);
    EXPECT_EQ(model_.paragraphs[0]->lines[0].spaces, 70000u);
    EXPECT_EQ(text_length(&model_), 70001u);
}

TEST_F(TextLayout, ReplaceRange) {
    struct Case {
        const char* text;
        uint32_t begin, end;
        std::u16string insert;
        std::vector<std::u16string> paragraphs;
    };
    const Case cases[] = {
        {"abcdef", 2, 5, u"", {u"abf"}},
        {"abc", 10, 11, u"x", {u"abcx"}},
        {"p0\np1\np2\np3\np4", 1, 7, u"", {u"p2\n", u"p3\n", u"p4"}},
        {"ab", 1, 1, u"x\ny", {u"ax\n", u"yb"}},
        {"ab", 0, 2, u"", {u""}},
        {"", 0, 0, u"q\r\r", {u"q\r", u"\r"}},
    };
    model_.flags = TEXT_FLAG_READ_ONLY;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        set_plain(c.text);
        text_replace_range(&model_, c.begin, c.end, c.insert.data(), static_cast<uint32_t>(c.insert.size()));
        std::vector<std::u16string> got;
        for (uint32_t i = 0; i < model_.paragraph_count; ++i) got.push_back(paragraph(i));
        EXPECT_EQ(got, c.paragraphs);
    }
}

// After an edit the device widths belong to the characters now at each position.
TEST_F(TextLayout, DeviceWidthsFollowTheTextAfterAnEdit) {
    model_.default_char.font_name = string_from_cstr("_sans", player_heap(player_));
    ASSERT_NE(model_.default_char.font_name, nullptr);
    set_plain("iii");
    lay_out();
    const int32_t narrow = model_.paragraphs[0]->device[0];
    ASSERT_GT(narrow, 0);
    const std::u16string wide = u"W";
    text_replace_range(&model_, 0, 0, wide.data(), 1);
    lay_out();
    const TextParagraph* p = model_.paragraphs[0];
    ASSERT_NE(p->device, nullptr);
    EXPECT_GT(p->device[0], narrow);
    EXPECT_EQ(p->device[2], narrow);
    EXPECT_EQ(text_char_x_in_line(&model_, 0, 2), p->device[0] + narrow);
}

TEST_F(TextLayout, PositionQueries) {
    embed();
    set_plain("abc\rde");
    lay_out();
    int32_t line = -1;
    int32_t column = -1;
    EXPECT_FALSE(text_line_of_char(&model_, 0, &line, &column));
    ASSERT_TRUE(text_line_of_char(&model_, 5, &line, &column));
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(text_char_x_in_line(&model_, 0, 3), 36);
    EXPECT_EQ(text_char_x_in_line(&model_, 7, 0), -1);
    // A tap on the right half of b puts the caret after it, on its left half before it.
    const int32_t b_left = 40 + 240;
    EXPECT_EQ(text_char_at_field_point(&model_, b_left + 180, 60), 2);
    EXPECT_EQ(text_char_at_field_point(&model_, b_left + 60, 60), 1);
    BoundsRect box{};
    ASSERT_TRUE(text_char_bounds(&model_, 1, &box));
    EXPECT_EQ(box.xmin, (12 + 2 + 2) * 20);
    EXPECT_EQ(box.xmax - box.xmin, 240);
    EXPECT_FALSE(text_char_bounds(&model_, 99, &box));
    EXPECT_EQ(text_width_px(&model_), 36);
}

TEST_F(TextLayout, LineStartFollowsAlignMarginsAndBullet) {
    const BoundsRect inner{40, 40, 3960, 1960};  // 196 pixels wide
    const TextLine line{1000, 240, 0, 0, 0, 0};
    struct Case {
        const char* name;
        ParaFormat para;
        int32_t hscroll;
        bool first;
        int32_t x;
    };
    const Case cases[] = {
        {"left", {100, 0, 60, 0, 20, PARA_ALIGN_LEFT, 0}, 0, true, 40 + 100 + 20 + 60},
        {"left, later line: no indent", {100, 0, 60, 0, 20, PARA_ALIGN_LEFT, 0}, 0, false, 40 + 100 + 20},
        {"left, scrolled 3 pixels", {0, 0, 0, 0, 0, PARA_ALIGN_LEFT, 0}, 3, false, 40 - 60},
        {"bullet: 36 pixels further right", {0, 0, 0, 0, 0, PARA_ALIGN_LEFT, 1}, 0, false, 40 + 720},
        {"right", {0, 200, 0, 0, 0, PARA_ALIGN_RIGHT, 0}, 0, false, 3960 - 200 - 1000 - 20},
        {"center, snapped to a pixel", {0, 0, 0, 0, 0, PARA_ALIGN_CENTER, 0}, 0, false, ((4000 - 1000) / 40) * 20},
        {"justify starts like left", {100, 0, 0, 0, 0, PARA_ALIGN_JUSTIFY, 0}, 0, false, 140},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_line_start_x(&line, inner, &c.para, c.hscroll, c.first), c.x) << c.name;
    }
    // A line at least as wide as the field starts at the left whatever its alignment.
    const TextLine wide{5000, 240, 0, 0, 0, 0};
    const ParaFormat right{0, 0, 0, 0, 0, PARA_ALIGN_RIGHT, 0};
    EXPECT_EQ(text_line_start_x(&wide, inner, &right, 0, false), 40);
}

// A field takes its settings from its edit-text character, its embedded font from the
// character's movie.
TEST_F(TextLayout, SetupFromTheEditTextCharacter) {
    MovieStream movie{};
    movie.version = 8;
    movie.heap = player_heap(player_);
    FontCharacter* font = font_.font();
    font->header.owner = &movie;
    font->name = string_from_cstr("Fixture", player_heap(player_));
    font->flags |= FONT_FLAG_BOLD;
    dict_add(&movie, &font->header);
    EditTextCharacter e{};
    e.header.type = CHARACTER_EDIT_TEXT;
    e.header.owner = &movie;
    e.bounds = BoundsRect{-40, -40, 4000, 1000};
    e.flags = EDIT_TEXT_HAS_FONT | EDIT_TEXT_USE_OUTLINES | EDIT_TEXT_BORDER | EDIT_TEXT_BACKGROUND |
              EDIT_TEXT_HAS_MAX_LENGTH | EDIT_TEXT_HAS_LAYOUT;
    e.font_height = 300;
    e.colour[0] = 10;
    e.colour[3] = 255;
    e.max_length = 7;
    e.align = PARA_ALIGN_CENTER;
    e.left_margin = 40;
    e.dictionary = &movie;
    e.font_id = font->header.id;

    text_model_free(&model_);
    text_model_init(&model_, nullptr, player_);
    text_model_setup(&model_, &e);
    EXPECT_EQ(model_.version, 8);
    EXPECT_EQ(model_.max_chars, 7);
    EXPECT_EQ(model_.flags, e.flags);
    EXPECT_EQ(model_.rect.xmax, 4000);
    EXPECT_EQ(model_.default_para.align, PARA_ALIGN_CENTER);
    EXPECT_EQ(model_.default_para.left_margin, 40);
    const CharFormat& f = model_.default_char;
    EXPECT_EQ(std::string(string_bytes(f.font_name)), "Fixture");
    EXPECT_EQ(f.style & (CHAR_STYLE_EMBEDDED | CHAR_STYLE_UTF8_NAME | CHAR_STYLE_BOLD),
              CHAR_STYLE_EMBEDDED | CHAR_STYLE_UTF8_NAME | CHAR_STYLE_BOLD);
    EXPECT_EQ(f.ascent, (800 * 300 + 512) / 1024);
    EXPECT_EQ(f.color[0], 10);
    set_plain("ab");
    lay_out();
    EXPECT_EQ(model_.paragraphs[0]->lines[0].width, 600);

    // A field made by script.
    text_model_free(&model_);
    text_model_init(&model_, nullptr, player_);
    text_model_setup(&model_, nullptr);
    EXPECT_EQ(model_.flags, TEXT_FLAG_READ_ONLY);
    EXPECT_EQ(model_.default_char.color[3], 255);
    EXPECT_EQ(model_.default_char.size, 240);
    text_model_free(&model_);
    text_model_init(&model_, nullptr, player_);
    string_release(font->name);
    font->name = nullptr;
}

TEST_F(TextLayout, LinkUnderAPoint) {
    embed();
    set_html("<p>ab<a href=\"asfunction:go,1\">cd</a></p>");
    lay_out();
    // Canvas pixels of this model without owner: field twips / 20.
    const ScriptString* url = text_link_at_point(&model_, 2 + 2 * 12 + 3, 5);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(std::string(string_bytes(url), url->length), "asfunction:go,1");
    EXPECT_EQ(text_link_at_point(&model_, 2 + 3, 5), nullptr);
    EXPECT_EQ(text_link_at_point(&model_, 150, 5), nullptr);
}

TEST_F(TextLayout, CaretMovesByKeysAndDragSelectionIsPaced) {
    embed();
    set_plain("abc");
    lay_out();
    TextCaret caret{1, 1, 1, 0};
    const int moves[] = {1, 1, 2, 2, 2, 2};
    const uint32_t expect[] = {0, 0, 1, 2, 3, 3};
    for (size_t i = 0; i < 6; ++i) {
        text_move_caret(&model_, &caret, moves[i]);
        EXPECT_EQ(caret.end, expect[i]) << i;
        EXPECT_EQ(caret.begin, caret.end);
    }
    // The right half of c (field pixels 2 + 24 + 9) puts the caret after it; a second step within
    // 200 ms is ignored.
    hal_.set_time(1000);
    text_drag_select_step(&model_, &caret, 0, 3);
    EXPECT_EQ(caret.end, 0u);
    hal_.set_time(1100);
    text_drag_select_step(&model_, &caret, 35, 3);
    EXPECT_EQ(caret.end, 0u);
    hal_.set_time(1250);
    text_drag_select_step(&model_, &caret, 35, 3);
    EXPECT_EQ(caret.end, 3u);
    model_.flags |= TEXT_FLAG_NOT_SELECTABLE;
    hal_.set_time(2000);
    text_drag_select_step(&model_, &caret, 0, 3);
    EXPECT_EQ(caret.end, 3u);
}

TEST_F(TextLayout, RestrictGivesTheInputType) {
    struct Case {
        const char* text;
        uint32_t type;
    };
    const Case cases[] = {
        {nullptr, TEXT_INPUT_ANY},
        {"0-9", TEXT_INPUT_DIGITS},
        {"^0-9", TEXT_INPUT_ANY & ~TEXT_INPUT_DIGITS},
        {"A-Za-z", TEXT_INPUT_UPPER | TEXT_INPUT_LOWER},
        {"abc", 0},
        {"^", TEXT_INPUT_ANY},
        {"0-9\xE3\x84\xB0-\xE3\x86\x8F\xEA\xB0\x80-\xED\x9E\xAF", TEXT_INPUT_DIGITS | TEXT_INPUT_HANGUL},
        {"0-", 0},
    };
    for (const Case& c : cases) {
        const uint32_t length = c.text != nullptr ? static_cast<uint32_t>(std::strlen(c.text)) : 0;
        EXPECT_EQ(text_restrict_input_type(c.text, length), c.type) << (c.text != nullptr ? c.text : "null");
    }
}

// Starting native text entry hands the host the field's text, area and maxChars; an accepting host
// makes the whole text take the default format.
TEST_F(TextLayout, InputBeginHandsOverMaxCharsAndOptions) {
    struct Case {
        uint32_t flags;
        uint16_t max_chars;
        uint32_t want_flags;
        int32_t want_max;
    };
    const Case cases[] = {
        {0, 0, 0, -1},
        {TEXT_FLAG_HAS_MAX_CHARS, 5, LQ_INPUTTEXT_HAS_MAX_LENGTH, 5},
        {TEXT_FLAG_HAS_MAX_CHARS, 0, 0, -1},
        {TEXT_FLAG_PASSWORD | TEXT_FLAG_MULTILINE, 0, TEXT_INPUT_PASSWORD | TEXT_INPUT_MULTILINE, -1},
    };
    set_plain(
        "\xEA\xB0\x95"
        "ab");
    for (const Case& c : cases) {
        model_.flags = c.flags;
        model_.max_chars = c.max_chars;
        EXPECT_EQ(text_input_begin(&model_, TEXT_INPUT_DIGITS), -1);
        const TextHal::InputRequest& r = hal_.input_requests().back();
        EXPECT_EQ(r.flags, c.want_flags | TEXT_INPUT_DIGITS);
        EXPECT_EQ(r.max_length, c.want_max);
        EXPECT_EQ(r.text, u"\uAC15ab");
        EXPECT_EQ(r.encoding, LQ_STRING_UTF8);
        EXPECT_EQ(r.right, 200);
        EXPECT_EQ(r.bottom, 100);
    }
    TextFormatRecord bold{};
    bold.mask = TF_BOLD;
    bold.bold = 1;
    text_model_apply_format(&model_, 1, 1, &bold);
    ASSERT_NE(model_.paragraphs[0]->formats[1], 0);
    hal_.set_input_answer(LQ_INPUTTEXT_STARTED);
    EXPECT_EQ(text_input_begin(&model_, TEXT_INPUT_ANY), 1);
    EXPECT_EQ(model_.paragraphs[0]->formats[1], 0);
    EXPECT_EQ(model_.char_count, 1);
}

}  // namespace

namespace {

// Edits one after another, in place inside a paragraph and across paragraphs, at random places
// with the layout made between some of them, leave the text, its length, its paragraphs and the
// layout just as a field given the same text at once has them.
TEST_F(TextLayout, EditsLeaveWhatTheSameTextSetAtOnceHas) {
    embed();
    model_.flags = TEXT_FLAG_READ_ONLY | TEXT_FLAG_MULTILINE | TEXT_FLAG_WORD_WRAP | TEXT_FLAG_EMBEDDED_FONTS;
    model_.rect = BoundsRect{0, 0, 60 * 20, 100 * 20};
    set_plain("abc ab\nba");
    std::u16string oracle = u"abc ab\nba";
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return below == 0 ? 0 : (seed >> 8) % below;
    };
    const char16_t* const pieces[] = {u"a", u"bc", u"c a", u"\n", u"ab\nc", u"", u"b\n\nb", u"cab cab cab"};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const uint32_t n = static_cast<uint32_t>(oracle.size());
        // Anywhere, or at the end; putting text in, taking a range out, or replacing a character.
        const uint32_t kind = next(4);
        const uint32_t begin = kind == 0 ? n : next(n + 1);
        const uint32_t end = begin + (kind == 1 ? next(n - begin + 1) : (kind == 2 && begin < n ? 1 : 0));
        const std::u16string piece = pieces[next(8)];
        // A deletion is handed no text at all, as the edit control hands it.
        text_replace_range(&model_, begin, end, piece.empty() ? nullptr : piece.data(),
                           static_cast<uint32_t>(piece.size()));
        oracle.replace(begin, end - begin, piece);
        ASSERT_EQ(text_length(&model_), oracle.size());
        if (next(5) == 0) lay_out();
        if (oracle.size() > 600) {
            text_replace_range(&model_, 0, 300, nullptr, 0);
            oracle.erase(0, 300);
        }
    }
    lay_out();
    std::u16string joined;
    std::vector<std::vector<int32_t>> ends;
    std::vector<std::vector<int32_t>> sizes;
    for (uint32_t i = 0; i < model_.paragraph_count; ++i) {
        const std::u16string text = paragraph(i);
        joined += text;
        for (size_t k = 0; k + 1 < text.size(); ++k) ASSERT_FALSE(text_is_line_break(text[k])) << i;
        ends.push_back(line_ends(i));
        const TextParagraph* p = model_.paragraphs[i];
        sizes.emplace_back(p->layout, p->layout + 2 * size_t{p->length});
    }
    EXPECT_EQ(joined, oracle);

    std::string bytes;
    for (const char16_t c : oracle) bytes += static_cast<char>(c);
    TextModel fresh = model_;
    text_model_init(&model_, nullptr, player_);
    model_.version = 8;
    embed();
    model_.flags = fresh.flags;
    model_.rect = fresh.rect;
    set_plain(bytes);
    lay_out();
    ASSERT_EQ(model_.paragraph_count, fresh.paragraph_count);
    for (uint32_t i = 0; i < model_.paragraph_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(line_ends(i), ends[i]);
        const TextParagraph* p = model_.paragraphs[i];
        EXPECT_EQ(std::vector<int32_t>(p->layout, p->layout + 2 * size_t{p->length}), sizes[i]);
    }
    text_model_free(&fresh);
}

// Text put in where no paragraph is remade takes the format of the character after it, or at the
// end of the text the field's default format, as text put in by a remade paragraph does.
TEST_F(TextLayout, TextEditedInPlaceTakesTheFormatAround) {
    set_html("ab<b>cd</b>");
    const char16_t x[] = u"x";
    text_replace_range(&model_, 3, 3, x, 1);  // between the two bold letters
    text_replace_range(&model_, 1, 1, x, 1);  // between the plain ones
    text_replace_range(&model_, 6, 6, x, 1);  // at the end: the default format
    EXPECT_EQ(plain(), "axbcxdx");
    const auto bold = [this](uint32_t at) {
        TextFormatRecord r{};
        EXPECT_TRUE(text_model_get_format(&model_, at, 1, &r));
        return (r.mask & TF_BOLD) != 0 && r.bold != 0;
    };
    const bool expected[] = {false, false, false, true, true, true, false};
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(bold(k), expected[k]) << k;
}

}  // namespace
