#include <string>
#include <vector>

#include "render/text_fixture.h"
#include "runtime/script_object.h"

namespace {

using TextInOut = TextFixture;

// Plain text: each line break ends a paragraph, CR LF gives two; the text reads back unchanged.
TEST_F(TextInOut, PlainTextLineBreakConventions) {
    struct Case {
        const char* text;
        std::vector<std::u16string> paragraphs;
    };
    const Case cases[] = {
        {"", {}},
        {"abc", {u"abc"}},
        {"a\rb", {u"a\r", u"b"}},
        {"a\nb", {u"a\n", u"b"}},
        {"a\r\nb", {u"a\r", u"\n", u"b"}},
        {"a\n\n", {u"a\n", u"\n"}},  // a dynamic field adds no empty paragraph for the caret
        {"\xEA\xB0\x95\xEB\x82\xA8\r\xEC\x97\xAD", {u"\uAC15\uB0A8\r", u"\uC5ED"}},
    };
    model_.flags = TEXT_FLAG_READ_ONLY;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        set_plain(c.text);
        ASSERT_EQ(model_.paragraph_count, c.paragraphs.size());
        for (uint32_t i = 0; i < model_.paragraph_count; ++i) EXPECT_EQ(paragraph(i), c.paragraphs[i]);
        EXPECT_EQ(plain(), c.text);
    }
}

TEST_F(TextInOut, EditableFieldEndingInBreakGetsAnEmptyParagraphForTheCaret) {
    model_.flags = 0;
    set_plain("a\r");
    ASSERT_EQ(model_.paragraph_count, 2u);
    EXPECT_EQ(paragraph(1), u"");
    model_.flags = TEXT_FLAG_READ_ONLY;
    model_.show_cursor_of_dynamic_text = 1;
    set_plain("a\r");
    EXPECT_EQ(model_.paragraph_count, 2u);
}

TEST_F(TextInOut, HtmlRoundTrips) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"<p><b>bold</b></p>",
         "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
         "KERNING=\"0\"><B>bold</B></FONT></P>"},
        // A nested FONT writes only what changed; text after it returns to the outer format. The
        // line feed that ends the P takes the format of the last FONT closed, which writes an
        // empty FONT element before the closing tags.
        {"<p>a<font color=\"#FF0000\" size=\"20\">b</font>c</p>",
         "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
         "KERNING=\"0\">a<FONT FACE=\"Times New Roman\" SIZE=\"20\" COLOR=\"#FF0000\" LETTERSPACING=\"0\" "
         "KERNING=\"0\">b</FONT>c<FONT FACE=\"Times New Roman\" SIZE=\"20\" COLOR=\"#FF0000\" "
         "LETTERSPACING=\"0\" KERNING=\"0\"></FONT></FONT></P>"},
        // Entities and character references in, escapes out.
        {"<p>&lt;&amp;&gt;&quot;&apos;&#x41;&#66;&nbsp;</p>",
         "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
         "KERNING=\"0\">&lt;&amp;&gt;&quot;&apos;AB </FONT></P>"},
        // Unknown tags are dropped with their text kept; an unterminated entity stays text.
        {"<p><blink>x</blink> &bogus y &amp</p>",
         "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
         "KERNING=\"0\">x &amp;bogus y &amp;amp</FONT></P>"},
        {"<font face=\"_sans\" letterspacing=\"2\" kerning=\"1\">\xEA\xB0\x95</font>",
         "<P ALIGN=\"LEFT\"><FONT FACE=\"_sans\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"2\" "
         "KERNING=\"1\">\xEA\xB0\x95</FONT></P>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        set_html(c.in);
        EXPECT_EQ(html(), c.out);
        // What the writer wrote reads back to the same text (a P element adds its closing line
        // feed, so only input made of P elements compares whole).
        if (std::string(c.in).rfind("<p>", 0) != 0) continue;
        const std::string text = plain();
        set_html(html());
        EXPECT_EQ(plain(), text);
    }
}

// Whatever order P elements, text and breaks come in, a line break only ever ends a paragraph:
// text after "</p>" starts a new paragraph, and a P after unterminated text ends that text's
// paragraph first.
TEST_F(TextInOut, HtmlParagraphsEndAtTheirOnlyLineBreak) {
    struct Case {
        const char* in;
        std::vector<std::u16string> paragraphs;
    };
    const Case cases[] = {
        {"<p>a</p>b", {u"a\n", u"b"}},
        {"<p>a</p><p>b</p>", {u"a\n", u"b\n"}},
        {"abc<p>def</p>", {u"abc\n", u"def\n"}},
        {"<b>x</b><p>y", {u"x\n", u"y"}},
        {"<p><p>a</p></p>", {u"\n", u"a\n", u"\n"}},
        {"<p>a<br></p>", {u"a\n", u"\n"}},
        {"<p>a</p>\nb", {u"a\n", u"\n", u"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        set_html(c.in);
        ASSERT_EQ(model_.paragraph_count, c.paragraphs.size());
        for (uint32_t i = 0; i < model_.paragraph_count; ++i) EXPECT_EQ(paragraph(i), c.paragraphs[i]);
        // The HTML written for it reads back to the same paragraphs (each written P closes with
        // a line feed, so only text ending in one compares whole).
        const std::string text = plain();
        if (text.back() != '\n') continue;
        set_html(html());
        EXPECT_EQ(plain(), text);
    }
}

// A run that differs from its neighbour only in face, letter spacing or kerning keeps that
// difference through htmlText out and in.
TEST_F(TextInOut, HtmlKeepsRunsThatDifferOnlyInFaceSpacingOrKerning) {
    const char* const inner[] = {"face=\"_sans\"", "letterspacing=\"3\"", "kerning=\"1\""};
    for (const char* attribute : inner) {
        SCOPED_TRACE(attribute);
        set_html(std::string("<p>a<font ") + attribute + ">b</font>c</p>");
        // The copy holds its strings: the text read next releases the model's formats.
        CharFormat before = *text_char_format(&model_, model_.paragraphs[0]->formats[1]);
        string_retain(before.font_name);
        string_retain(before.url);
        string_retain(before.target);
        set_html(html());
        ASSERT_EQ(model_.paragraph_count, 1u);
        const TextParagraph* p = model_.paragraphs[0];
        EXPECT_EQ(paragraph(0), u"abc\n");
        const CharFormat* b = text_char_format(&model_, p->formats[1]);
        EXPECT_TRUE(char_format_equals(b, &before));
        EXPECT_FALSE(char_format_equals(b, text_char_format(&model_, p->formats[0])));
        EXPECT_TRUE(
            char_format_equals(text_char_format(&model_, p->formats[2]), text_char_format(&model_, p->formats[0])));
        string_release(before.font_name);
        string_release(before.url);
        string_release(before.target);
    }
}

TEST_F(TextInOut, HtmlElementsChangeTheFormatsTheyCover) {
    set_html("<font color=\"#FF0000\" size=\"20\">r</font>n<b>unclosed");
    ASSERT_EQ(model_.paragraph_count, 1u);
    const TextParagraph* p = model_.paragraphs[0];
    const CharFormat* red = text_char_format(&model_, p->formats[0]);
    EXPECT_EQ(red->color[0], 255);
    EXPECT_EQ(red->size, 400);
    const CharFormat* after = text_char_format(&model_, p->formats[1]);
    EXPECT_EQ(after->color[0], 0);
    EXPECT_EQ(after->size, 240);
    // The unclosed B leaves the default format bold for text typed later.
    EXPECT_NE(model_.default_char.style & CHAR_STYLE_BOLD, 0);
}

TEST_F(TextInOut, ImgReservesABoxAndCondenseWhiteFoldsBlanks) {
    set_html("<img width=\"20\" height=\"10\">");
    ASSERT_EQ(model_.paragraph_count, 1u);
    const CharFormat* box = text_char_format(&model_, model_.paragraphs[0]->formats[0]);
    EXPECT_EQ(paragraph(0), u"\uFFFC");
    EXPECT_NE(box->style & CHAR_STYLE_FIXED_BOX, 0);
    EXPECT_EQ(box->box_width, 20);
    EXPECT_EQ(box->size, 200);

    model_.flags |= TEXT_FLAG_CONDENSE_WHITE;
    set_html("two\n   words");
    ASSERT_EQ(model_.paragraph_count, 1u);
    EXPECT_EQ(paragraph(0), u"two words");
}

// Sizes and spacing from content are held within what the formats can carry.
TEST_F(TextInOut, HugeSizesAndSpacingAreClamped) {
    set_html("<font size=\"99999999\" letterspacing=\"-99999999\">x</font><font size=\"-5\">y</font>");
    const CharFormat* big = text_char_format(&model_, model_.paragraphs[0]->formats[0]);
    EXPECT_EQ(big->size, CHAR_SIZE_MAX_TWIPS);
    EXPECT_EQ(big->letter_spacing, -CHAR_LETTER_SPACING_LIMIT);
    const CharFormat* small = text_char_format(&model_, model_.paragraphs[0]->formats[1]);
    EXPECT_EQ(small->size, CHAR_SIZE_MIN_TWIPS);
}

// Code-page content: a character reference becomes the character itself, not the code page's
// reading of its UTF-8 bytes.
TEST_F(TextInOut, CharacterReferencesOfCodePageContentKeepTheirCharacter) {
    select_version(5);
    hal_.set_converts(true);  // the fake code page maps each byte to the unit of the same value
    set_html("<p>&#xE9;x</p>");
    ASSERT_GE(model_.paragraph_count, 1u);
    EXPECT_EQ(paragraph(0).substr(0, 2), u"\u00E9x");
}

TEST_F(TextInOut, MalformedHtmlKeepsWhatWasReadAndNeverOverreads) {
    const char* inputs[] = {"<",          "<p",     "<p>abc<", "<font color=>x", "</p></p></b>",         "&#", "&#x;",
                            "<![CDATA[x", "<!-- x", "<?x",     "<p a=\"",        "<font size=\"1e99\">z"};
    for (const char* in : inputs) {
        SCOPED_TRACE(in);
        set_html(in);
        (void)html();
        (void)plain();
    }
    set_html("<p>abc<");
    EXPECT_EQ(paragraph(0).substr(0, 3), u"abc");
}

TEST_F(TextInOut, BulletAndAlignWriteTheirOpeningElement) {
    set_html("<p>x</p>");
    TextFormatRecord r{};
    r.mask = TF_BULLET;
    r.bullet = 1;
    text_model_apply_format(&model_, 0, 1, &r);
    EXPECT_EQ(html().substr(0, 4), "<LI>");
    r.mask = TF_BULLET | TF_ALIGN;
    r.bullet = 0;
    r.align = PARA_ALIGN_CENTER;
    text_model_apply_format(&model_, 0, 1, &r);
    EXPECT_EQ(html().substr(0, 18), "<P ALIGN=\"CENTER\">");
}

// A field bound to a variable: typing stores the text into the variable without the variable
// writing it back, and a new value of the variable shows in the field.
TEST_F(TextInOut, BoundVariableAndFieldFollowEachOther) {
    ScriptObject* global = player_->runtime.global;
    ASSERT_NE(global, nullptr);
    MemberEntry* entry = member_lookup_cstr(global->members, "station", true);
    ASSERT_NE(entry, nullptr);
    model_.flags = 0;
    text_model_bind_variable(&model_, entry);
    set_plain("abc");
    const std::u16string typed = u"X";
    text_replace_range(&model_, 1, 1, typed.data(), 1);
    ASSERT_EQ(entry->value.tag, VALUE_STRING);
    EXPECT_EQ(std::string(string_bytes(entry->value.string), entry->value.string->length), "aXbc");
    EXPECT_EQ(paragraph(0), u"aXbc");

    ScriptString* s = string_from_cstr("\xEC\x9D\xB8\xEC\xB2\x9C", player_heap(player_));
    member_entry_set_string(entry, s);
    string_release(s);
    EXPECT_EQ(paragraph(0), u"\uC778\uCC9C");
    text_model_bind_variable(&model_, nullptr);
    EXPECT_EQ(entry->bound_fields, nullptr);
}

}  // namespace
