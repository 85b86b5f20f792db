// The content builder: descriptions read (and refused with their line), scripts split around
// #initclip, and what it writes read back by the engine's own parsers: shapes decoded, text
// fields with their device font, buttons, exports and the init actions of a sprite.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "content_builder.h"
#include "movie_description.h"
#include "opened_content.h"
#include "player/button_tags.h"
#include "player/define_tags.h"
#include "player/record_reader.h"
#include "player/shape_decoder.h"
#include "player/sprite_definition.h"
#include "runtime/script_string.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each case holds one mistake; parsing must fail, report the line the mistake is on and give a
// message containing the fragment. A missing "end" is reported at the line its shape began (1), a
// duplicate name at the second description (4).
TEST(MovieDescription, RefusesMistakesWithTheirLine) {
    const struct {
        const char* text;
        int line;
        const char* message;
    } cases[] = {
        {"movie width=480\nbogus thing", 2, "unknown statement 'bogus'"},
        {"shape a\n  rect x=0 y=0 w=10 h=10 fill=#123\nend", 2, "not #RRGGBB"},
        {"shape a\n  rect x=0 y=0 w=10 h=10 colour=#112233\nend", 2, "no setting 'colour'"},
        {"shape a\n  rect x=0 y=0 w=10 h=10 fill=#112233", 1, "has no 'end'"},
        {"place missing depth=1", 1, "not described above"},
        {"shape a\n rect w=1 h=1 fill=#000000\nend\nshape a\n rect w=1 h=1 fill=#000000\nend", 4, "described twice"},
        {"shape a\n  roundrect w=10 h=10 r=6 fill=#000000\nend", 2, "corner radius"},
        {"shape a\n  rect w=10 h=10\nend", 2, "without fill or stroke"},
        {"shape a\n  rect w=10 h=ten fill=#000000\nend", 2, "not a number"},
        {"shape a\n  rect w=10 h=10 fill=vgradient(#000000)\nend", 2, "2 to 15 colours"},
        {"text t x=0 y=0 w=10 h=10 blink", 1, "no flag 'blink'"},
        {"shape a\n rect w=1 h=1 fill=#000000\nend\nplace a depth=0", 4, "depth must be 1"},
        {"movie version=9", 1, "version must be 6, 7 or 8"},
        {"text t w=10 h=10 text=\"open", 1, "not closed"},
    };
    for (const auto& c : cases) {
        content::MovieDescription m;
        content::DescriptionError e;
        EXPECT_FALSE(content::parse_movie_description(c.text, &m, &e)) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text << " -> " << e.message;
        // The check finds the fragment within the message, so the rest of the wording is free to
        // change.
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.text << " -> " << e.message;
    }
}

// The "# a comment" after the shape name must be ignored. In the sprite, "frame" closes the frame
// with the place and the remove opens a second; on the root, two "frame" lines give two frames,
// the second empty, with no empty third.
TEST(MovieDescription, FramesAndPlacementsFollowTheText) {
    content::MovieDescription m;
    content::DescriptionError e;
    ASSERT_TRUE(content::parse_movie_description(
        "movie width=240 height=320 rate=24 background=#102030\n"
        "shape dot  # a comment\n  circle x=5 y=5 r=5 fill=#FF000080\nend\n"
        "sprite blink\n  place dot depth=1\n  frame\n  remove depth=1\nend\n"
        "place blink depth=3 name=\"the blink\" x=10 y=20 scale=2 alpha=50\nlabel start\nframe\nframe\n",
        &m, &e))
        << e.message;
    EXPECT_EQ(m.width, 240);
    EXPECT_EQ(m.rate, 24);
    // #RRGGBB is read byte by byte, so the green of #102030 is 0x20.
    EXPECT_EQ(m.background.g, 0x20);
    ASSERT_EQ(m.symbols.size(), 2u);
    // An eight-digit colour carries alpha in its last byte: #FF000080 gives 0x80.
    EXPECT_EQ(m.symbols[0].parts[0].fill.colors[0].a, 0x80);
    EXPECT_EQ(m.symbols[1].timeline.frames.size(), 2u);
    ASSERT_EQ(m.timeline.frames.size(), 2u);
    // The quoted name keeps its space; the label after it is the second command of the same frame.
    const content::TimelineCommand& place = m.timeline.frames[0].commands[0];
    EXPECT_EQ(place.name, "the blink");
    EXPECT_EQ(place.scale, 2);
    EXPECT_EQ(place.alpha, 50);
    EXPECT_EQ(m.timeline.frames[0].commands[1].kind, content::TimelineCommand::Kind::Label);
    EXPECT_TRUE(m.timeline.frames[1].commands.empty());
}

// Directive lines are blanked rather than dropped, and each part keeps the other part's lines as
// empty lines. Both outputs here have five lines, with a(); on 1, b(); on 3 and c(); on 5, so an
// error in either part still names its source line.
TEST(ContentBuilder, InitclipBlocksAreSplitOffKeepingLineNumbers) {
    std::string main_part, init_part, message;
    int line = 0;
    ASSERT_TRUE(content::split_initclip("a();\n#initclip 1\nb();\n#endinitclip\nc();\n", &main_part, &init_part, &line,
                                        &message));
    EXPECT_EQ(main_part, "a();\n\n\n\nc();\n");
    EXPECT_EQ(init_part, "\n\nb();\n\n\n");

    // An unclosed block is reported at its #initclip line (1), a stray #endinitclip at its own
    // line, a nested block at the inner #initclip, and any other directive, even after leading
    // spaces, is refused.
    const struct {
        const char* source;
        int line;
        const char* message;
    } bad[] = {
        {"#initclip\nx();", 1, "no #endinitclip"},
        {"x();\n#endinitclip", 2, "without #initclip"},
        {"#initclip\n#initclip\n#endinitclip", 2, "inside another"},
        {"  #include \"a.as\"", 1, "not understood"},
    };
    for (const auto& b : bad) {
        // The same output strings are reused case after case; on failure only the reported line
        // and message are checked.
        EXPECT_FALSE(content::split_initclip(b.source, &main_part, &init_part, &line, &message)) << b.source;
        EXPECT_EQ(line, b.line) << b.source;
        EXPECT_NE(message.find(b.message), std::string::npos) << message;
    }
}

// A temporary folder with a description and its scripts.
class BuildFixture : public ::testing::Test {
protected:
    // The folder is named after the running test, so tests do not see each other's scripts; mkdir
    // -p also succeeds when the folder is left from an earlier run, and any other failure stops
    // the test.
    void SetUp() override {
        folder_ = std::string(LUMIQ_BINARY_DIR) + "/tests/content_builder_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string command = "mkdir -p '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void write(const std::string& name, const std::string& text) {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before a build reads it; binary mode keeps line endings as given.
        std::ofstream(folder_ + "/" + name, std::ios::binary) << text;
    }
    // Builds the description text; the bytes, or empty with *error.
    Bytes build(const std::string& description, double scale, std::string* error) {
        content::MovieDescription m;
        content::DescriptionError e;
        // Only the message is passed back on a parse failure; the line number is dropped.
        if (!content::parse_movie_description(description, &m, &e)) {
            *error = e.message;
            return {};
        }
        // Scripts named by the description are looked up in this test's folder; "screen.movie" is
        // the name build errors give for the description, as the script-error test shows.
        content::BuildOptions o;
        o.scale = scale;
        o.script_folder = folder_;
        Bytes out;
        if (!content::build_movie(m, "screen.movie", o, &out, error)) return {};
        return out;
    }
    std::string folder_;
};

// Shared description: a three-part shape, an input field with a device font, a button whose first
// record covers up, over and hit, a sprite placing both and running control.as, an export of that
// sprite and a root script.
const char kScreen[] =
    "movie width=200 height=100 rate=10 background=#FFFFFF\n"
    "shape face\n"
    "  roundrect x=0 y=0 w=100 h=40 r=8 fill=vgradient(#FFFFFF,#C0C0C0) stroke=2,#808080\n"
    "  circle x=150 y=20 r=10 fill=radial(#FF0000,#800000)\n"
    "  line x1=0 y1=50 x2=100 y2=50 stroke=1,#000000\n"
    "end\n"
    "text field input border x=4 y=6 w=92 h=28 font=NanumGothic size=18 color=#112233 align=center "
    "var=typed text=\"안녕\" maxlength=12\n"
    "button press\n  up,over,hit symbol=face\n  down symbol=face x=1 y=1\nend\n"
    "sprite control\n  place press depth=1 name=btn\n  place field depth=2 name=label\n  script control.as\nend\n"
    "export control Control\n"
    "place control depth=1 name=first\n"
    "script main.as\n";

// Built twice: at scale 0.5 each described pixel becomes 10 twips instead of 20, so every expected
// coordinate is written as a multiple of s.
TEST_F(BuildFixture, WritesShapesTextsButtonsAndSpritesTheEngineReadsBack) {
    write("control.as", "#initclip\n_global.made = true;\n#endinitclip\nstop();\n");
    write("main.as", "var ready = 1;\n");
    for (double scale : {1.0, 0.5}) {
        SCOPED_TRACE(scale);
        std::string error;
        const Bytes file = build(kScreen, scale, &error);
        ASSERT_FALSE(file.empty()) << error;
        OpenedContent c(file);
        ASSERT_EQ(c.abort_reason(), 0);
        const int32_t s = scale == 1.0 ? 20 : 10;  // twips per described pixel

        // Ids: the device font first, then the symbols in the order written.
        auto* font = c.character<FontCharacter>(1, CHARACTER_FONT);
        ASSERT_NE(font, nullptr);
        EXPECT_STREQ(string_bytes(font->name), "NanumGothic");

        auto* shape = c.character<ShapeCharacter>(2, CHARACTER_SHAPE);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->bounds.xmin, -s);  // the 2-pixel stroke reaches one pixel out
        // The circle at x=150 with r=10 reaches pixel 160.
        EXPECT_EQ(shape->bounds.xmax, 160 * s);
        // The line at y=50 with a 1-pixel stroke reaches half a pixel below it: 1010 twips at
        // scale 1, 505 at 0.5.
        EXPECT_EQ(shape->bounds.ymax, 50 * s + s / 2);
        ShapeGeometry geometry;
        // The geometry takes its memory from the stream's heap and must be freed before the next
        // loop pass.
        shape_geometry_init(&geometry, c.stream()->heap);
        ShapeHooks hooks{};
        const ShapeSource source{shape->records, shape->records_length, shape->alpha_colours, shape->line_style2};
        int32_t decode_error = 0;
        // Identity matrix, neutral colour transform and empty hooks, so the counts below come only
        // from the records the builder wrote.
        EXPECT_EQ(shape_draw(source, kMatrixIdentity, kCxFormNeutral, &geometry, 0, nullptr, &hooks, &decode_error), 1);
        EXPECT_EQ(decode_error, 0);
        // Round rectangle: 4 sides and 4 corners; circle: 8 curves. Strokes: the outline and the line.
        EXPECT_EQ(geometry.fill_edge_count, 16u);
        EXPECT_EQ(geometry.stroke_count, 2u);
        shape_geometry_free(&geometry);

        auto* text = c.character<EditTextCharacter>(3, CHARACTER_EDIT_TEXT);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->font_id, 1);
        // Size 18 is in described pixels: 360 twips at scale 1.
        EXPECT_EQ(text->font_height, 18 * s);
        EXPECT_EQ(text->bounds.xmin, 4 * s);
        // y=6 plus h=28 gives a bottom edge at pixel 34.
        EXPECT_EQ(text->bounds.ymax, 34 * s);
        // "input" leaves the read-only flag clear; "border" sets its flag.
        EXPECT_EQ(text->flags & EDIT_TEXT_READ_ONLY, 0u);
        EXPECT_NE(text->flags & EDIT_TEXT_BORDER, 0u);
        EXPECT_EQ(text->max_length, 12);
        // align=center is stored as 2.
        EXPECT_EQ(text->align, 2);
        EXPECT_EQ(text->colour[0], 0x11);
        EXPECT_STREQ(text->variable_name, "typed");
        EXPECT_STREQ(text->initial_text, "안녕");

        auto* button = c.character<ButtonCharacter>(4, CHARACTER_BUTTON);
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->records, nullptr);
        ASSERT_NE(button->records->next, nullptr);
        // 0x0B sets bits 0, 1 and 3 and leaves bit 2 clear, so the down state is not in the first
        // record.
        EXPECT_EQ(button->records->states & 0x0Fu, 0x0Bu);  // up, over and hit
        // The down record's x=1 becomes a translation of one pixel, s twips.
        EXPECT_EQ(button->records->next->matrix.tx, s);

        auto* sprite = c.character<SpriteDefinition>(5, CHARACTER_SPRITE);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->init_done, 1);  // its #initclip block was met and queued
        // Reading the body after its init actions were queued must not abort the content.
        sprite_read_body(sprite, c.player());
        EXPECT_EQ(c.abort_reason(), 0);
        // The export name resolves to the sprite definition itself, not to a copy.
        EXPECT_EQ(stage_find_export(c.stage(), c.stream(), "Control"), static_cast<void*>(sprite));
    }
}

TEST_F(BuildFixture, ScriptErrorsNameTheScriptAndInitclipNeedsASprite) {
    std::string error;
    write("broken.as", "var a = 1;\nvar b = (2;\n");
    EXPECT_TRUE(build("script broken.as\n", 1, &error).empty());
    EXPECT_EQ(error, "broken.as:2:11: error: expected ')' but found ';'");

    write("init.as", "#initclip\nx = 1;\n#endinitclip\n");
    EXPECT_TRUE(build("movie\nscript init.as\n", 1, &error).empty());
    EXPECT_NE(error.find("screen.movie:2: error: #initclip in init.as needs a sprite"), std::string::npos) << error;

    // A script file that cannot be opened fails the build with its name in the message.
    EXPECT_TRUE(build("script absent.as\n", 1, &error).empty());
    EXPECT_NE(error.find("cannot read script absent.as"), std::string::npos) << error;
}

}  // namespace
