// A change of a field's text or formats that the host call's CPU-time net stops inside its call
// changes nothing: the field keeps its old text, paragraphs and formats (none of the new, not part
// of it), and it reads and lays out as it did before the call. Each case has the net fall due at
// the first look of one named loop of the change (fixture::StopAtLoop), so no verdict depends on
// the machine's speed; then, the stop over, the same script reads the field again. The fields
// bound to a variable show its value whatever a stop cut short, and a layout a stop cut short
// leaves no paragraph half laid out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classes/textfield_object.h"
#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/player.h"
#include "runtime/member_access.h"
#include "runtime/script_value.h"
#include "script_content.h"
#include "support/content_player.h"
#include "support/spent_net.h"

namespace {

// What the field shows, traced: its lengths, the start of its HTML text, the formats of its first
// and last characters, and its layout.
constexpr char kReadOut[] =
    "trace(t.length + ' ' + t.text.length + ' ' + t.htmlText.length);"
    "trace(t.htmlText.substr(0, 160));"
    "var f = t.getTextFormat(0); trace(f.bold + ' ' + f.italic + ' ' + f.size + ' ' + f.leftMargin);"
    "f = t.getTextFormat(t.length - 1); trace(f.bold + ' ' + f.italic + ' ' + f.size + ' ' + f.leftMargin);"
    "trace(t.getTotalLines() + ' ' + t.textWidth + ' ' + t.textHeight + ' ' + t.maxscroll);";

// `t`: a multiline HTML field of three paragraphs with their own formats.
constexpr char kSmallField[] =
    "_root.createTextField('t', 1, 0, 0, 200, 100); var t = _root.t; t.multiline = true; t.html = true;"
    "t.htmlText = '<p><b>ab</b>cd</p><p><i>ef</i></p><p>gh</p>';";

// `s`: a text of 16,384 characters in lines of 16.
constexpr char kLongText[] = "var s = 'xxxxxxxxxxxxxxx\\n'; while (s.length < 16384) s = s + s;";

// A movie of version 8: the first frame runs `setup` and reads the field out, the second runs
// `call` between two traces, the third reads the field out again.
std::vector<uint8_t> Movie(const std::string& setup, const std::string& call) {
    return script_content::frames(
        {setup + kReadOut, "trace('calling'); " + call + " trace('called');", std::string("stop();") + kReadOut});
}

struct StoppedChange {
    const char* name;
    std::string setup;
    const char* call;
    const char* loop;  // the loop whose first look the net falls due at
};

std::vector<StoppedChange> StoppedChanges() {
    const std::string small = kSmallField;
    return {
        // Stopped while the new text is read: the old text goes back.
        {"TextSet", small + kLongText, "t.text = s;", "text.plain_set"},
        {"HtmlTextSet", small + kLongText, "t.htmlText = s;", "xml.text"},
        // Text with line breaks makes its paragraphs anew, beside the old ones.
        {"ReplaceTextWithLineBreaks", small + kLongText, "t.replaceText(1, 6, s);", "text.edit_copy"},
        // The last paragraph made long; the edit far from the end moves the paragraph's gap.
        {"ReplaceTextInALongParagraph",
         small + "var x = 'x'; while (x.length < 16384) x = x + x; t.replaceText(9, 9, x);",
         "t.replaceText(10, 10, 'y');", "text.edit_gap"},
        // A field whose format changes at every other character: stopped in the walk that finds
        // the formats, and in the pass that writes the new ones (after its first character).
        {"SetTextFormatWalk",
         "_root.createTextField('t', 1, 0, 0, 200, 100); var t = _root.t; t.html = true;"
         "var h = '<b>x</b>x'; while (h.length < 65536) h = h + h; t.htmlText = h;",
         "var g = new TextFormat(); g.italic = true; g.size = 30; g.leftMargin = 7; t.setTextFormat(g);",
         "text.format_walk"},
        {"SetTextFormatWrite",
         "_root.createTextField('t', 1, 0, 0, 200, 100); var t = _root.t; t.html = true;"
         "var h = '<b>x</b>x'; while (h.length < 65536) h = h + h; t.htmlText = h;",
         "var g = new TextFormat(); g.italic = true; g.size = 30; g.leftMargin = 7; t.setTextFormat(g);",
         "text.format_write"},
        // From the line break that ends the first paragraph: the write's first look comes in the
        // second, after the first was written whole, its paragraph format as well.
        {"SetTextFormatWriteAfterAWholeParagraph", small,
         "var g = new TextFormat(); g.italic = true; g.size = 30; g.leftMargin = 7; t.setTextFormat(4, 8, g);",
         "text.format_write"},
    };
}

TEST(TextFieldStop, AChangeTheNetStopsInsideItsCallLeavesTheFieldAsItWas) {
    for (const StoppedChange& c : StoppedChanges()) {
        SCOPED_TRACE(c.name);
        fixture::ContentPlayer p(size_t{64} << 20);
        ASSERT_EQ(p.open(Movie(c.setup, c.call)), 0);
        p.step();
        ASSERT_FALSE(player_is_aborted(p.player()));
        const std::vector<std::string> before = p.take_traces();
        ASSERT_EQ(before.size(), 5u);
        {
            fixture::StopAtLoop at(p.player(), c.loop);
            p.step();
            ASSERT_TRUE(at.stopped_there(c.loop)) << "the net did not stop the call at its loop";
        }
        EXPECT_EQ(player_abort_reason(p.player()), -19);
        EXPECT_EQ(p.take_traces(), std::vector<std::string>{"calling"}) << "the net did not stop the call";

        player_clear_abort(p.player());
        p.step();
        ASSERT_FALSE(player_is_aborted(p.player()));
        EXPECT_EQ(p.take_traces(), before);
    }
}

// 100 fields bound to one variable, the 50 made first plain and the 50 made last HTML (a set
// reaches the fields newest first): the set of a long text is stopped when it comes to the first
// plain field, the HTML ones having taken it. Every field shows the variable's new value after
// the stop, as script reads them and as they are drawn, and frames later.
TEST(TextFieldStop, FieldsBoundToAVariableAllShowItsValueAfterAStoppedSet) {
    const std::string make =
        "var fields = [];"
        "for (var i = 0; i < 100; i++) {"
        "  fields[i] = _root.createTextField('f' + i, i + 1, 0, 0, 100, 20);"
        "  fields[i].html = i >= 50; fields[i].variable = 'shown';"
        "}"
        "shown = 'old';"
        "var big = 'n'; while (big.length < 16384) big = big + big;";
    const std::string count =
        "var same = 0; for (var i = 0; i < 100; i++) if (fields[i].text == shown) same++;"
        "trace(shown.length + ' ' + same);";
    fixture::ContentPlayer p(size_t{64} << 20);
    ASSERT_EQ(p.open(script_content::frames(
                  {make + count, "trace('calling'); shown = big; trace('called');", count, "stop();" + count})),
              0);
    p.step();
    ASSERT_EQ(p.take_traces(), std::vector<std::string>{"3 100"});
    {
        fixture::StopAtLoop at(p.player(), "text.plain_set");
        p.step();
        ASSERT_TRUE(at.stopped_there("text.plain_set"));
    }
    EXPECT_EQ(p.take_traces(), std::vector<std::string>{"calling"});
    player_clear_abort(p.player());
    p.step();
    EXPECT_EQ(p.take_traces(), std::vector<std::string>{"16384 100"});
    p.step();
    EXPECT_EQ(p.take_traces(), std::vector<std::string>{"16384 100"});
}

// An HTML field bound to a variable whose new text the net stops while the field's text is read
// out for the variable: the variable keeps its value (none of the text read so far) and the field
// shows it again.
TEST(TextFieldStop, AFieldWhoseTextTheNetStopsOnItsWayToTheVariableShowsTheVariable) {
    fixture::ContentPlayer p;
    ASSERT_EQ(p.open(script_content::frames(
                  {"_root.createTextField('t', 1, 0, 0, 100, 20); var t = _root.t; t.html = true; t.variable = 'v';"
                   "t.htmlText = '<b>old</b>'; var was = v;",
                   "trace('calling'); t.htmlText = '<i>new</i>'; trace('called');",
                   "stop(); trace((v == was) + ' ' + (t.htmlText == v) + ' ' + t.text.indexOf('new'));"})),
              0);
    p.step();
    {
        fixture::StopAtLoop at(p.player(), "text.html_get");
        p.step();
        ASSERT_TRUE(at.stopped_there("text.html_get"));
    }
    EXPECT_EQ(p.take_traces(), std::vector<std::string>{"calling"});
    player_clear_abort(p.player());
    p.step();
    EXPECT_EQ(p.take_traces(), std::vector<std::string>{"true true -1"});
}

// fscommand2 SetInputTextType stopped in its walk over the bound fields sets no field's type.
TEST(TextFieldStop, SetInputTextTypeStoppedSetsNoField) {
    fixture::ContentPlayer p;
    ASSERT_EQ(p.open(script_content::frames(
                  {"for (var i = 0; i < 40; i++) { _root.createTextField('f' + i, i + 1, 0, 0, 100, 20);"
                   "  _root['f' + i].type = 'input'; _root['f' + i].variable = 'v'; }"
                   "v = 'x';",
                   "fscommand2('SetInputTextType', 'v', 'Numeric'); trace('set');", "stop();"})),
              0);
    p.step();
    {
        fixture::StopAtLoop at(p.player(), "textfield.bound_input_types");
        p.step();
        ASSERT_TRUE(at.stopped_there("textfield.bound_input_types"));
    }
    EXPECT_TRUE(p.take_traces().empty());
    for (int i = 0; i < 40; ++i) {
        ScriptValue v{};
        ASSERT_EQ(object_get_member(p.root_clip(), p.root_clip(), ("f" + std::to_string(i)).c_str(), &v, nullptr), 1);
        const TextFieldObject* f = textfield_object_from(v.tag == VALUE_OBJECT ? v.object : nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->input_type, TEXT_INPUT_ANY) << i;
        value_set_undefined(&v);
    }
}

// A layout the net stops inside a paragraph leaves that paragraph to be laid out again, and one
// stopped while it records where the paragraphs start leaves the records to be made again: the
// next layout gives the lines, heights and offsets a field never stopped has.
TEST(TextFieldStop, ALayoutStoppedInsideAParagraphLeavesItToBeLaidOutAgain) {
    const std::string make =
        "function field(name, depth) {"
        "  var t = _root.createTextField(name, depth, 0, 0, 60, 100); t.multiline = true; t.wordWrap = true;"
        "  t.text = 'aaa aaa aaa aaa aaa aaa\\nbbb bbb bbb bbb\\nccc'; return t; }"
        "var t = field('t', 1); var u = field('u', 2);";
    const std::string read =
        "trace(t.getTotalLines() + ' ' + t.textHeight + ' ' + t.getLineOffset(1) + ' ' + t.bottomScroll);"
        "trace(u.getTotalLines() + ' ' + u.textHeight + ' ' + u.getLineOffset(1) + ' ' + u.bottomScroll);";
    for (const char* loop : {"text.layout", "text.paragraph_starts"}) {
        SCOPED_TRACE(loop);
        fixture::ContentPlayer p;
        ASSERT_EQ(p.open(script_content::frames(
                      {make, "trace('calling'); t.getTotalLines(); trace('called');", "stop();" + read})),
                  0);
        p.step();
        {
            fixture::StopAtLoop at(p.player(), loop);
            p.step();
            ASSERT_TRUE(at.stopped_there(loop));
        }
        EXPECT_EQ(p.take_traces(), std::vector<std::string>{"calling"});
        player_clear_abort(p.player());
        p.step();
        const std::vector<std::string> traces = p.take_traces();
        ASSERT_EQ(traces.size(), 2u);
        EXPECT_EQ(traces[0], traces[1]);
    }
}

}  // namespace
