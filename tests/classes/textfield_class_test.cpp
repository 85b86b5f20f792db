// Text fields in played content: an edit-text field bound to a variable that frame scripts change,
// fields made by createTextField and driven through the TextField members, and TextSnapshot over
// static text. Everything runs on a player made by the production wiring; scripts report through
// trace.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classes/clip_object.h"
#include "player/movie_stream.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "script_compiler.h"
#include "support/bit_writer.h"
#include "support/content_player.h"
#include "support/swf_writer.h"
#include "contentwriter/definition_tags.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Traces = std::vector<std::string>;

Bytes compile(const std::string& source) {
    const ascript::CompileResult r = ascript::compile_script(source, "frame");
    EXPECT_TRUE(r.ok) << r.error.text();
    return r.code;
}

// A file of frames: each holds its definition and placement tags, then its script (ShowFrame added).
struct Frame {
    fixture::TagWriter tags{8};
    std::string script;
};

Bytes movie(std::vector<Frame>& frames, uint8_t version = 8) {
    fixture::SwfHeader h;
    h.version = version;
    h.frame_count = static_cast<uint16_t>(frames.size());
    fixture::SwfWriter w(h);
    for (Frame& f : frames) {
        w.raw(f.tags.bytes());
        if (!f.script.empty()) w.do_action(compile(f.script));
        w.show_frame();
    }
    w.end();
    return w.finish();
}

constexpr uint16_t kFont = 1;
constexpr uint16_t kField = 2;

fixture::TagWriter& add_field(fixture::TagWriter& t, const swfout::EditTextDefinition& e) {
    t.tag(swfout::TAG_DEFINE_FONT2, swfout::define_device_font_data(kFont, "NanumGothic"));
    t.tag(swfout::TAG_DEFINE_EDIT_TEXT, swfout::define_edit_text_data(kField, e));
    fixture::PlaceObject2 p;
    p.depth = 1;
    p.character = kField;
    p.name = "field";
    return t.place_object2(p);
}

swfout::EditTextDefinition score_field() {
    swfout::EditTextDefinition e;
    e.bounds = {0, 3000, 0, 600};
    e.flags = swfout::EDIT_READ_ONLY;
    e.font_id = kFont;
    e.variable = "score";
    e.has_text = true;
    e.text = "start";
    return e;
}

class TextFieldContentTest : public ::testing::Test {
protected:
    Traces play(std::vector<Frame>& frames, int steps, uint8_t version = 8) {
        EXPECT_EQ(p_.open(movie(frames, version)), 0);
        Traces all;
        for (int i = 0; i < steps; ++i) {
            p_.step();
            for (auto& t : p_.take_traces()) all.push_back(t);
        }
        return all;
    }
    fixture::ContentPlayer p_;
};

TEST_F(TextFieldContentTest, FieldShowsTheVariableItIsBoundTo) {
    std::vector<Frame> frames(3);
    add_field(frames[0].tags, score_field());
    // A missing variable is created with the field's text; later stores reach the field.
    frames[0].script =
        "trace(score); trace(field.text); trace(field.variable); score = 'one';"
        "trace(field.text);";
    frames[1].script = "score = 42; trace(field.text); field.text = 'typed'; trace(score);";
    frames[2].script =
        "field.variable = 'other'; trace(field.text); other = 'x'; trace(field.text);"
        "score = 'gone'; trace(field.text); stop();";
    const Traces expected{"start", "start", "score", "one", "42", "typed", "typed", "x", "x"};
    EXPECT_EQ(play(frames, 3), expected);
}

TEST_F(TextFieldContentTest, BindingToAnExistingVariableTakesItsValue) {
    std::vector<Frame> frames(2);
    // Frame scripts run after the frame's placements: the variables exist before the fields come.
    frames[0].script = "score = 'before'; blank = undefined;";
    add_field(frames[1].tags, score_field());
    // A variable that exists but is undefined takes the field's initial text.
    swfout::EditTextDefinition e = score_field();
    e.variable = "blank";
    e.text = "initial";
    frames[1].tags.tag(swfout::TAG_DEFINE_EDIT_TEXT, swfout::define_edit_text_data(3, e));
    fixture::PlaceObject2 p;
    p.depth = 2;
    p.character = 3;
    p.name = "other";
    frames[1].tags.place_object2(p);
    // A field without initial text leaves its new variable undefined.
    e.variable = "nothing";
    e.has_text = false;
    frames[1].tags.tag(swfout::TAG_DEFINE_EDIT_TEXT, swfout::define_edit_text_data(4, e));
    p.depth = 3;
    p.character = 4;
    p.name = "empty";
    frames[1].tags.place_object2(p);
    frames[1].script =
        "trace(field.text); trace(score); trace(other.text); trace(blank);"
        "trace(typeof nothing); trace(empty.text == ''); nothing = 'set'; trace(empty.text); stop();";
    const Traces expected{"before", "before", "initial", "initial", "undefined", "true", "set"};
    EXPECT_EQ(play(frames, 2), expected);
}

// A variable name with a path binds the field to another timeline's variable (dotted or slash form).
TEST_F(TextFieldContentTest, VariablePathsNameOtherTimelines) {
    std::vector<Frame> frames(2);
    // Frame scripts run after the frame's placements: the timeline exists from the first frame on.
    frames[0].script = "createEmptyMovieClip('holder', 5); holder.v = 'deep';";
    swfout::EditTextDefinition e = score_field();
    e.variable = "_root.holder.v";
    add_field(frames[1].tags, e);
    frames[1].script =
        "trace(field.text); holder.v = 'changed'; trace(field.text);"
        "field.variable = '/:top'; trace(top); field.variable = 'nowhere.v'; trace(field.text); stop();";
    const Traces expected{"deep", "changed", "changed", "changed"};
    EXPECT_EQ(play(frames, 2), expected);
}

TEST_F(TextFieldContentTest, CreatedFieldRoundTripsTextHtmlAndFormats) {
    std::vector<Frame> frames(1);
    frames[0].script = R"(
        var t = this.createTextField("tf", 5, 10, 20, 100, 30);
        trace(t == tf); trace(t.getDepth()); trace(t.type); trace(t._x + "," + t._y);
        var f = t.getNewTextFormat();
        trace(f.font + " " + f.size + " " + f.color);
        trace(t.getTextFormat());
        t.text = "abc"; trace(t.text); trace(t.length);
        var b = new TextFormat(); b.bold = true; b.leftMargin = 10;
        t.setTextFormat(0, 1, b);
        trace(t.getTextFormat(0).bold); trace(t.getTextFormat(1).bold); trace(t.getTextFormat().bold);
        trace(t.getTextFormat(-4, 1).leftMargin); trace(t.getNewTextFormat().leftMargin);
        trace(t.getTextFormat(5));
        t.html = true; t.htmlText = "<b>x</b>y"; trace(t.text);
        var h = t.htmlText; trace(h.indexOf("<B>x</B>") >= 0 || h.indexOf("<b>x</b>") >= 0);
        t.text = "ab\rcd"; trace(t.length); trace(t.getLineOffset(1));
        trace(t.getLinesMetrics()[0][2]);
        trace(t.getLocationOfChar(0));
    )";
    const Traces expected{"true",      "5",   "dynamic", "10,20",      "Times New Roman 12 0",
                          "undefined", "abc", "3",       "true",       "false",
                          "null",      "10",  "0",       "undefined",  "xy",
                          "true",      "5",   "3",       "2147483647", "null"};
    EXPECT_EQ(play(frames, 1), expected);
}

TEST_F(TextFieldContentTest, PropertySettersFollowTheirRules) {
    std::vector<Frame> frames(1);
    frames[0].script = R"(
        var t = this.createTextField("tf", 1, 0, 0, 100, 30);
        t.type = "Dynamic"; trace(t.type); t.type = "input"; trace(t.type); t.type = "dynamic"; trace(t.type);
        t.autoSize = "CENTERED"; trace(t.autoSize); t.autoSize = true; trace(t.autoSize);
        t.autoSize = "up"; trace(t.autoSize);
        t.maxChars = "12"; trace(t.maxChars); t.maxChars = 7; trace(t.maxChars);
        t.maxChars = 100000; trace(t.maxChars); t.maxChars = null; trace(t.maxChars);
        t.restrict = "^0-9"; trace(t.restrict); t.restrict = null; trace(t.restrict);
        t.backgroundColor = 0x123456; trace(t.backgroundColor); t.textColor = 0xFF0000; trace(t.textColor);
        trace(t.selectable); t.selectable = false; trace(t.selectable);
        trace(t.wordWrapUnit); t.wordWrapUnit = "words"; trace(t.wordWrapUnit);
        trace(t.addListener({})); trace(t._listeners.length);
    )";
    const Traces expected{"dynamic", "input", "dynamic", "center",   "left", "none",  "null", "7",    "65535", "null",
                          "^0-9",    "null",  "1193046", "16711680", "true", "false", "none", "word", "true",  "1"};
    EXPECT_EQ(play(frames, 1), expected);
}

// Texts longer than 65535 characters keep their counts and offsets (nothing wraps at 16 bits).
TEST_F(TextFieldContentTest, LongTextKeepsItsCounts) {
    std::vector<Frame> frames(1);
    frames[0].script = R"(
        var s = "a"; while (s.length < 70000) s += s;
        var t = this.createTextField("tf", 1, 0, 0, 100, 30);
        t.text = s; trace(t.length);
        t.replaceText(65536, 65537, "b"); trace(t.text.charAt(65536)); trace(t.text.charAt(0)); trace(t.length);
        trace(t.getTextFormat(65540).size);
    )";
    const Traces expected{"131072", "b", "a", "131072", "12"};
    EXPECT_EQ(play(frames, 1), expected);
}

// Sizes from script are outside input: negative and huge fields lay out and measure without fault.
TEST_F(TextFieldContentTest, OddSizesFromScriptAreSafe) {
    std::vector<Frame> frames(1);
    frames[0].script = R"(
        var a = this.createTextField("a", 1, 0, 0, -100, -5); a.wordWrap = true; a.multiline = true;
        a.text = "abc def"; trace(a.textWidth >= 0); trace(a.maxscroll);
        var b = this.createTextField("b", 2, 1e9, -1e9, 2000000000, 2000000000); b.wordWrap = true;
        b.autoSize = "center"; b.text = "abc def"; trace(b.maxscroll); trace(b.scroll);
    )";
    const Traces expected{"true", "1", "1", "1"};
    EXPECT_EQ(play(frames, 1), expected);
}

// A field offers the members of its list and no others: names not on it (replaceSel, bottomScroll)
// read as undefined on a placed field and on a created one, beside members that are on it.
TEST_F(TextFieldContentTest, FieldsHaveNoMembersBeyondTheirList) {
    std::vector<Frame> frames(1);
    add_field(frames[0].tags, score_field());
    frames[0].script = R"(
        var t = this.createTextField("tf", 3, 0, 0, 50, 20);
        var names = ["replaceSel", "bottomScroll", "replaceText", "scroll", "maxscroll"];
        for (var i = 0; i < names.length; i++) trace(names[i] + " " + typeof field[names[i]] + " " + typeof t[names[i]]);
    )";
    const Traces expected{"replaceSel undefined undefined", "bottomScroll undefined undefined",
                          "replaceText function function", "scroll number number", "maxscroll number number"};
    EXPECT_EQ(play(frames, 1), expected);
}

TEST_F(TextFieldContentTest, RemovalAndVersionRules) {
    std::vector<Frame> frames(1);
    add_field(frames[0].tags, score_field());
    frames[0].script = R"(
        var t = this.createTextField("tf", 3, 0, 0, 50, 20);
        t.text = "abc";
        field.removeTextField(); trace(typeof field);
        t.removeTextField(); trace(typeof tf); trace(t.text); trace(t.getDepth());
    )";
    const Traces expected{"object", "undefined", "undefined", "undefined"};
    EXPECT_EQ(play(frames, 1), expected);

    // Version 7 content gets the field made but no result.
    fixture::ContentPlayer p7;
    std::vector<Frame> old(1);
    old[0].script = "trace(this.createTextField('tf', 1, 0, 0, 10, 10)); trace(typeof tf);";
    ASSERT_EQ(p7.open(movie(old, 7)), 0);
    p7.step();
    const Traces expected7{"undefined", "object"};
    EXPECT_EQ(p7.take_traces(), expected7);
}

// --- TextSnapshot -----------------------------------------------------------------------------------

constexpr uint16_t kGlyphFont = 10;

// DefineFont2 with glyphs for 'a', 'b' and the Hangul syllable U+AC00 (empty outlines; the code
// table is what a snapshot reads).
// With `layout`, the font has ascent, descent and advances (200 units each), so fields embedding
// it lay out without any host font.
Bytes glyph_font(bool layout = false) {
    swfout::BitWriter w;
    w.u16(kGlyphFont).u8(layout ? 0x84 : 0x04).u8(0).u8(4).bytes(std::vector<uint8_t>{'T', 'e', 's', 't'});
    w.u16(3);
    for (uint16_t i = 0; i < 3; ++i) w.u16(static_cast<uint16_t>(8 + 2 * i));
    w.u16(14);
    for (int i = 0; i < 3; ++i) w.u8(0x10).u8(0x00);
    w.u16('a').u16('b').u16(0xAC00);
    if (layout) {
        w.u16(800).u16(224).u16(0);
        for (int i = 0; i < 3; ++i) w.u16(200);
        for (int i = 0; i < 3; ++i) w.rect({0, 0, 0, 0});
        w.u16(0);
    }
    return w.data();
}

// DefineText of one record: the glyph indexes at 100 twips apart.
Bytes static_text(uint16_t id, const std::vector<uint8_t>& glyphs) {
    swfout::BitWriter w;
    w.u16(id).rect({0, 2000, 0, 400}).matrix(swfout::SwfMatrix{}).u8(2).u8(8);
    w.u8(0x8F).u16(kGlyphFont).u8(0x10).u8(0x20).u8(0x30).u16(0).u16(300).u16(240);
    w.u8(static_cast<uint8_t>(glyphs.size()));
    for (uint8_t g : glyphs) w.bits(2, g).sbits(8, 100);
    w.align().u8(0);
    return w.data();
}

TEST_F(TextFieldContentTest, SnapshotCountsCharactersNotBytes) {
    std::vector<Frame> frames(1);
    fixture::TagWriter& t = frames[0].tags;
    t.tag(48, glyph_font());
    t.tag(11, static_text(11, {0, 1, 2}));  // "ab" and U+AC00
    t.tag(11, static_text(12, {1, 0}));     // "ba"
    fixture::PlaceObject2 p;
    p.depth = 1;
    p.character = 11;
    t.place_object2(p);
    p.depth = 2;
    p.character = 12;
    p.matrix = swfout::SwfMatrix::translate(0, 1000);
    t.place_object2(p);
    frames[0].script = R"(
        var s = this.getTextSnapshot();
        trace(s.getCount()); trace(s.getText(0, 5)); trace(s.getText(2, 4, true)); trace(s.getText(0, 3, true));
        trace(s.findText(0, "가", true)); trace(s.findText(9, "B", false)); trace(s.findText(0, "B", true));
        s.setSelected(2, 2, true); trace(s.getSelectedText(false)); trace(s.getSelected(0, 2)); trace(s.getSelected(2));
        s.setSelected(-5, 100, false); s.setSelected(3, 5, true); trace(s.getSelectedText(true));
        trace(s.hitTestTextNearPos(-50, -50));
        var r = s.getTextRunInfo(3, 5);
        trace(r.length + " " + r[1].indexInRun + " " + r[0].font + " " + r[0].height + " " + r[0].color);
        trace(r[1].matrix_tx + " " + r[1].matrix_ty + " " + r[0].matrix_a + " " + r[0].selected);
        var e = this.createEmptyMovieClip("e", 1).getTextSnapshot();
        trace(e.getCount()); trace(e.getText(0, 1) == ""); trace(e.findText(0, "a")); trace(e.getSelected(0, 1));
    )";
    const Traces expected{"5",
                          "ab\xEA\xB0\x80"
                          "ba",
                          "\xEA\xB0\x80\nb",
                          "ab\xEA\xB0\x80\n",
                          "2",
                          "3",
                          "-1",
                          "\xEA\xB0\x80",
                          "false",
                          "true",
                          "\nba",
                          "-1",
                          "2 1 Test 12 2131763248",
                          "5 50 0.04998779 true",
                          "0",
                          "true",
                          "-1",
                          "false"};
    EXPECT_EQ(play(frames, 1), expected);
}

// A release over an "asfunction:" link queues a call of the parent clip's function, with the text
// after the comma as its one argument; a press on a selectable read-only field places the caret.
TEST_F(TextFieldContentTest, LinkReleaseCallsTheParentFunction) {
    std::vector<Frame> frames(2);
    frames[0].tags.tag(48, glyph_font(true));
    swfout::EditTextDefinition e = score_field();
    e.flags = swfout::EDIT_READ_ONLY | 0x0100;  // embedded outlines: laid out from the font's advances
    e.font_id = kGlyphFont;
    frames[0].tags.tag(swfout::TAG_DEFINE_EDIT_TEXT, swfout::define_edit_text_data(kField, e));
    fixture::PlaceObject2 place;
    place.depth = 1;
    place.character = kField;
    place.name = "field";
    frames[0].tags.place_object2(place);
    frames[0].script =
        "function go(a) { trace('go ' + a + ' ' + arguments.length); }"
        "field.html = true; field.htmlText = '<a href=\"asfunction:go,hello\">abab</a>';";
    frames[1].script = "stop();";
    ASSERT_EQ(p_.open(movie(frames)), 0);
    p_.step();
    p_.take_traces();
    DisplayObject* d = display_find_child_by_depth(p_.root_movie()->root_instance, 1);
    ASSERT_NE(d, nullptr);
    ScriptObject* field = d->script_object;
    ClipObjectPart* part = clip_object_part(field);
    ASSERT_NE(part, nullptr);
    ASSERT_NE(part->pointer_handler, nullptr);
    display_update_transform(d);
    // The pointer over the link's first characters: 10 pixels into the field, in canvas pixels.
    const RenderView* view = static_cast<const RenderView*>(p_.stage()->render_view);
    ASSERT_NE(view, nullptr);
    const AffineMatrix& m = d->device_matrix;
    p_.stage()->focus.pointer_x = static_cast<int32_t>(((int64_t{m.a} * 200 >> 16) + m.tx) >> view->quality);
    p_.stage()->focus.pointer_y = static_cast<int32_t>(((int64_t{m.d} * 200 >> 16) + m.ty) >> view->quality);
    part->pointer_handler(field, CLIP_POINTER_DOWN);
    part->pointer_handler(field, CLIP_POINTER_OVER);
    p_.step();
    const Traces expected{"go hello 1"};
    EXPECT_EQ(p_.take_traces(), expected);
}

// Line and character queries on a field laid out from an embedded font's advances.
TEST_F(TextFieldContentTest, LineAndCharacterQueries) {
    std::vector<Frame> frames(1);
    frames[0].tags.tag(48, glyph_font(true));
    swfout::EditTextDefinition e = score_field();
    e.flags = swfout::EDIT_READ_ONLY | swfout::EDIT_MULTILINE | 0x0100;
    e.font_id = kGlyphFont;
    e.variable.clear();
    e.text = "abab\rba";
    frames[0].tags.tag(swfout::TAG_DEFINE_EDIT_TEXT, swfout::define_edit_text_data(kField, e));
    fixture::PlaceObject2 place;
    place.depth = 1;
    place.character = kField;
    place.name = "field";
    frames[0].tags.place_object2(place);
    frames[0].script = R"(
        var f = field;
        trace(f.length + " " + f.getTotalLines());
        trace(f.getLineCharsCount(0) + " " + f.getLineCharsCount(1) + " " + f.getLineCharsCount(2) + " " + f.getLineCharsCount(-1));
        trace(f.getLineOffset(1) + " " + f.getLineOffset(2));
        trace(typeof f.getCharBoundaries(1) + " " + f.getCharBoundaries(99));
        var l = f.getLocationOfChar(6); trace(l.row + " " + l.column);
        trace(f.textWidth > 0); trace(f.textHeight > 0);
    )";
    const Traces expected{"7 2", "5 2 -1 -1", "5 null", "object null", "1 1", "true", "true"};
    EXPECT_EQ(play(frames, 1), expected);
}

// The line queries follow every change of the text and its formats: lines replaced, text added,
// and a leading that moves the lines below down (two lines above the character: 2 x 10 pixels).
// A glyph's advance is 200 of the font's 1,024 units at 12 pixels: 2 whole pixels.
TEST_F(TextFieldContentTest, LineQueriesFollowChangesOfTheText) {
    std::vector<Frame> frames(1);
    frames[0].tags.tag(48, glyph_font(true));
    swfout::EditTextDefinition e = score_field();
    e.flags = swfout::EDIT_READ_ONLY | swfout::EDIT_MULTILINE | 0x0100;
    e.font_id = kGlyphFont;
    e.variable.clear();
    e.text = "ab\rba\rab";
    frames[0].tags.tag(swfout::TAG_DEFINE_EDIT_TEXT, swfout::define_edit_text_data(kField, e));
    fixture::PlaceObject2 place;
    place.depth = 1;
    place.character = kField;
    place.name = "field";
    frames[0].tags.place_object2(place);
    frames[0].script = R"(
        var f = field;
        function lines() {
            var out = [];
            for (var i = 0; i <= f.getTotalLines(); i++) out.push(f.getLineOffset(i) + "/" + f.getLineCharsCount(i));
            return out.join(" ");
        }
        trace(lines());
        f.replaceText(0, 2, "a\rb");
        trace(lines() + " " + f.getLocationOfChar(5).row + "," + f.getLocationOfChar(5).column);
        f.text += "\rba";
        trace(lines() + " " + f.getCharXPos(4, 1));
        var before = f.getCharBoundaries(4).y;
        var format = new TextFormat();
        format.leading = 10;
        f.setTextFormat(format);
        trace(f.getCharBoundaries(4).y - before);
    )";
    const Traces expected{"0/3 3/3 6/2 null/-1", "0/2 2/2 4/3 7/2 null/-1 2,1", "0/2 2/2 4/3 7/3 10/2 null/-1 2", "20"};
    EXPECT_EQ(play(frames, 1), expected);
}

// Fields bound to one variable leave it in any order; the others keep showing it, and a field
// bound anew joins them.
TEST_F(TextFieldContentTest, FieldsBoundToOneVariableLeaveInAnyOrder) {
    std::vector<Frame> frames(1);
    frames[0].script = R"(
        var fields = [];
        for (var i = 0; i < 5; i++) {
            fields[i] = this.createTextField("t" + i, i + 1, 0, 0, 50, 20);
            fields[i].variable = "shown";
        }
        shown = "a";
        fields[0].removeTextField();
        fields[4].removeTextField();
        fields[2].removeTextField();
        shown = "b";
        trace(fields[1].text + fields[3].text);
        fields[1].variable = "other";
        shown = "c";
        trace(fields[1].text + fields[3].text);
        var again = this.createTextField("t9", 20, 0, 0, 50, 20);
        again.variable = "shown";
        fields[3].removeTextField();
        shown = "d";
        trace(again.text + fields[1].text);
    )";
    const Traces expected{"bb", "bc", "db"};
    EXPECT_EQ(play(frames, 1), expected);
}

// A field that leaves the middle of one variable's list leaves the list whole behind it: the next
// field's link back is mended, so when that one leaves in turn it unlinks itself from its own
// list and not from the list its stale neighbour has joined since.
TEST_F(TextFieldContentTest, AFieldLeavingOneListLeavesEveryListWhole) {
    std::vector<Frame> frames(1);
    frames[0].script = R"(
        var g = this.createTextField("g", 1, 0, 0, 50, 20);
        g.variable = "w";
        var f = [];
        for (var i = 0; i < 3; i++) {
            f[i] = this.createTextField("f" + i, i + 2, 0, 0, 50, 20);
            f[i].variable = "v";
        }
        v = "a"; w = "a";
        f[1].variable = "w";
        f[0].variable = "x";
        w = "b"; v = "c"; x = "d";
        trace(g.text + f[1].text + f[2].text + f[0].text);
    )";
    const Traces expected{"bbcd"};
    EXPECT_EQ(play(frames, 1), expected);
}

// Italic and underline each keep their own element in HTML text: read in, each marks the format of
// the text it covers; written out, each format comes back as its own element.
TEST_F(TextFieldContentTest, ItalicAndUnderlineKeepTheirOwnHtmlElements) {
    std::vector<Frame> frames(1);
    frames[0].script = R"(
        var t = this.createTextField("tf", 5, 0, 0, 200, 40);
        t.html = true;
        t.htmlText = "<i>it</i><u>un</u>";
        var a = t.getTextFormat(0, 2); trace(a.italic + " " + a.underline);
        var b = t.getTextFormat(2, 4); trace(b.italic + " " + b.underline);
        t.text = "xy";
        var fi = new TextFormat(); fi.italic = true; t.setTextFormat(0, 1, fi);
        var fu = new TextFormat(); fu.underline = true; t.setTextFormat(1, 2, fu);
        var h = t.htmlText; trace(h.indexOf("<I>x</I>") >= 0); trace(h.indexOf("<U>y</U>") >= 0);
    )";
    const Traces expected{"true false", "false true", "true", "true"};
    EXPECT_EQ(play(frames, 1), expected);
}

// Leading is added between lines, after the last line of a paragraph before the first of the next,
// but not after the field's last line: an auto-sized field whose paragraphs have a leading of 10
// pixels is 10 pixels taller for every line but the last.
TEST_F(TextFieldContentTest, LeadingLiesBetweenLinesNotAfterTheLast) {
    std::vector<Frame> frames(1);
    frames[0].script = R"(
        var t = this.createTextField("tf", 5, 0, 0, 60, 20);
        t.multiline = true; t.autoSize = "left";
        function height(text, leading) {
            t.text = text;
            var f = new TextFormat(); f.leading = leading; t.setTextFormat(f);
            return t._height;
        }
        function added(text) { return height(text, 10) - height(text, 0); }
        trace(added("a")); trace(added("a\rb")); trace(added("a\rb\rc"));
    )";
    const Traces expected{"0", "10", "20"};
    EXPECT_EQ(play(frames, 1), expected);
}

// A link's address is its href and its window its target, each read back as the format of the
// text the A element covers; text after it has neither.
TEST_F(TextFieldContentTest, LinkTakesItsUrlFromHrefAndItsTargetFromTarget) {
    std::vector<Frame> frames(1);
    frames[0].script = R"(
        var t = this.createTextField("tf", 5, 0, 0, 200, 40);
        t.html = true;
        t.htmlText = '<a href="http://x.kr/a" target="_blank">ab</a>c<a target="w" href="http://x.kr/b">d</a>';
        var l = t.getTextFormat(0, 2); trace(l.url + " " + l.target);
        var n = t.getTextFormat(2, 3); trace(n.url + " " + n.target);
        var r = t.getTextFormat(3, 4); trace(r.url + " " + r.target);
    )";
    const Traces expected{"http://x.kr/a _blank", "null null", "http://x.kr/b w"};
    EXPECT_EQ(play(frames, 1), expected);
}

// HTML line breaks: <br> ends its line with a line feed, <sbr> with a carriage return, and each
// starts a line of its own; the text property gives each character back as stored.
TEST_F(TextFieldContentTest, HtmlSoftAndHardBreaksKeepTheirOwnCharacters) {
    std::vector<Frame> frames(1);
    frames[0].script = R"(
        var t = this.createTextField("tf", 5, 0, 0, 200, 80);
        t.html = true; t.multiline = true;
        t.htmlText = "a<sbr>b<br>c<SBR/>d";
        var codes = [];
        for (var i = 0; i < t.text.length; i++) codes.push(t.text.charCodeAt(i));
        trace(codes.join(" "));
        trace(t.getTotalLines() + " " + t.getLineOffset(1) + " " + t.getLineOffset(2) + " " + t.getLineOffset(3));
    )";
    const Traces expected{"97 13 98 10 99 13 100", "4 2 4 6"};
    EXPECT_EQ(play(frames, 1), expected);
}

}  // namespace
