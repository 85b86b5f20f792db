// A change of a field's text or formats that the host call's CPU-time net stops inside its call
// changes nothing: the field keeps its old text, paragraphs and formats (none of the new, not part
// of it), and it reads and lays out as it did before the call. Each case plays the call on data no
// machine gets through in a millisecond, under a net of a millisecond, through the production
// player; then, the stop over, the same script reads the field again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/player.h"
#include "script_content.h"
#include "support/content_player.h"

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

// `s`: a text of a million characters in lines of 16.
constexpr char kLongText[] = "var s = 'xxxxxxxxxxxxxxx\\n'; while (s.length < 1048576) s = s + s;";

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
};

std::vector<StoppedChange> StoppedChanges() {
    return {
        {"TextSetOfAMillionCharacters", std::string(kSmallField) + kLongText, "t.text = s;"},
        {"HtmlTextSetOfAMillionCharacters", std::string(kSmallField) + kLongText, "t.htmlText = s;"},
        {"ReplaceTextWithAMillionCharacters", std::string(kSmallField) + kLongText, "t.replaceText(1, 6, s);"},
        // The last paragraph made a million characters long; the call replaces its second one.
        {"ReplaceTextInAParagraphOfAMillionCharacters",
         std::string(kSmallField) + "var x = 'x'; while (x.length < 1048576) x = x + x; t.replaceText(9, 9, x);",
         "t.replaceText(9, 10, 'y');"},
        // A field of a million characters whose format changes at every other one.
        {"SetTextFormatOfAMillionCharacters",
         "_root.createTextField('t', 1, 0, 0, 200, 100); var t = _root.t; t.html = true;"
         "var h = '<b>x</b>x'; while (h.length < 4194304) h = h + h; t.htmlText = h;",
         "var g = new TextFormat(); g.italic = true; g.size = 30; g.leftMargin = 7; t.setTextFormat(g);"},
    };
}

TEST(TextFieldStop, AChangeTheNetStopsInsideItsCallLeavesTheFieldAsItWas) {
    for (const StoppedChange& c : StoppedChanges()) {
        SCOPED_TRACE(c.name);
        fixture::ContentPlayer p(size_t{192} << 20);
        ASSERT_EQ(p.open(Movie(c.setup, c.call)), 0);
        p.step();
        ASSERT_FALSE(player_is_aborted(p.player()));
        const std::vector<std::string> before = p.take_traces();
        ASSERT_EQ(before.size(), 5u);

        px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 1);
        p.step();
        ASSERT_TRUE(player_is_aborted(p.player()));
        EXPECT_EQ(player_abort_reason(p.player()), -19);
        EXPECT_EQ(px_player_get_stop_limit(p.player()), PX_STOP_CPU_TIME);
        EXPECT_EQ(p.take_traces(), std::vector<std::string>{"calling"}) << "the net did not stop the call";

        player_clear_abort(p.player());
        px_player_set_host_call_limits(p.player(), 0xFFFFFFFFu, 0);
        p.step();
        ASSERT_FALSE(player_is_aborted(p.player()));
        EXPECT_EQ(p.take_traces(), before);
    }
}

}  // namespace
