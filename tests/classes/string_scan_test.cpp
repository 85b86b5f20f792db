// Content that walks a long text character by character, as a script parsing what it loaded does:
// the scan finishes inside one run's budget with the right answers, in UTF-8 (content version 6)
// and in the code page (version 5), however the accesses move and whatever happens to the text
// between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_content.h"
#include "support/action_assembler.h"
#include "support/content_player.h"
#include "support/swf_writer.h"

namespace {

// A text of 16,384 characters or more: `unit` (a script expression) doubled until it is that long.
std::string long_text(const std::string& unit) {
    return "var u = " + unit + "; var s = u; while (s.length < 16384) s = s + s;";
}

struct Text {
    const char* what;
    uint8_t version;
    std::string unit;    // the repeated piece
    std::string target;  // the character counted
    int chars;           // characters of the whole text
    int found;           // how often the target occurs in it
};

struct Method {
    const char* name;
    const char* matches;  // true when character i is the target t (c: its code)
};

TEST(StringScanTest, AScanOfSixteenThousandCharactersCountsRight) {
    const Text texts[] = {
        {"ASCII", 6, "\"abca\"", "\"a\"", 16384, 8192},
        {"Hangul", 6, "String.fromCharCode(0xD55C, 0xAE00, 0xD55C, 0xC790)", "String.fromCharCode(0xD55C)", 16384,
         8192},
        {"Hangul and letters of two bytes", 6, "String.fromCharCode(0xD55C, 0x61, 0xE9, 0xAE00, 0xE9)",
         "String.fromCharCode(0xE9)", 20480, 8192},
        {"code-page Hangul", 5, "String.fromCharCode(0xC7D1, 0xB1DB, 0x61, 0xB1DB)", "String.fromCharCode(0xB1DB)",
         16384, 8192},
    };
    const Method methods[] = {
        {"charAt", "s.charAt(i) == t"},
        {"substr", "s.substr(i, 1) == t"},
        {"slice", "s.slice(i, i + 1) == t"},
        {"charCodeAt", "s.charCodeAt(i) == c"},
    };
    for (const Text& text : texts) {
        for (const Method& m : methods) {
            const std::string source = long_text(text.unit) + "var t = " + text.target +
                                       "; var c = t.charCodeAt(0); var n = 0; var i;"
                                       "for (i = 0; i < s.length; i++) if (" +
                                       m.matches + ") n++; trace(n + \"/\" + i);";
            fixture::ContentPlayer p;
            EXPECT_EQ(script_content::run(p, source, text.version),
                      std::vector<std::string>{std::to_string(text.found) + "/" + std::to_string(text.chars)})
                << text.what << ", " << m.name;
        }
    }
}

// The same scan written with the string actions of older content: the length action and the
// extract action (positions from 1) in a loop, each character's code compared with the target's.
TEST(StringScanTest, AScanByTheStringActionsCountsRight) {
    using fixture::ActionAssembler;
    using fixture::PushValue;
    const struct {
        const char* what;
        uint8_t version;
        const char* length;
        const char* extract;
        std::string unit;
        int32_t target;
        int chars;
    } cases[] = {
        {"UTF-8 by the plain actions", 6, "StringLength", "StringExtract",
         "String.fromCharCode(0xD55C, 0xAE00, 0xC790, 0xAE00)", 0xAE00, 16384},
        {"UTF-8 by the multi-byte actions", 6, "MBStringLength", "MBStringExtract",
         "String.fromCharCode(0xD55C, 0xAE00, 0xC790, 0xAE00)", 0xAE00, 16384},
        {"code page by the multi-byte actions", 5, "MBStringLength", "MBStringExtract",
         "String.fromCharCode(0xC7D1, 0xB1DB, 0x61, 0xB1DB)", 0xB1DB, 16384},
    };
    for (const auto& c : cases) {
        ActionAssembler a;
        a.push({PushValue::string("i"), PushValue::integer(1)}).op("SetVariable");
        a.push({PushValue::string("n"), PushValue::integer(0)}).op("SetVariable");
        const auto top = a.new_label();
        const auto next = a.new_label();
        const auto done = a.new_label();
        a.bind(top);
        a.push({PushValue::string("i")}).op("GetVariable").push({PushValue::string("s")}).op("GetVariable");
        a.op(c.length).op("Greater").branch_if(done);
        a.push({PushValue::string("s")}).op("GetVariable").push({PushValue::string("i")}).op("GetVariable");
        a.push({PushValue::integer(1)}).op(c.extract).op("MBCharToAscii");
        a.push({PushValue::integer(c.target)}).op("Equals2").op("Not").branch_if(next);
        a.push({PushValue::string("n"), PushValue::string("n")}).op("GetVariable").op("Increment").op("SetVariable");
        a.bind(next);
        a.push({PushValue::string("i"), PushValue::string("i")}).op("GetVariable").op("Increment").op("SetVariable");
        a.jump(top);
        a.bind(done);
        a.push({PushValue::string("n")}).op("GetVariable").op("Trace").end();
        const ascript::CompileResult setup = ascript::compile_script(long_text(c.unit), "setup.as");
        ASSERT_TRUE(setup.ok) << setup.error.text();
        fixture::SwfHeader h;
        h.version = c.version;
        h.frame = fixture::TwipsRect{0, 240 * 20, 0, 320 * 20};
        fixture::SwfWriter w(h);
        w.do_action(setup.code).do_action(a.bytes()).show_frame().end();
        fixture::ContentPlayer p;
        ASSERT_EQ(p.open(w.finish()), 0);
        p.step();
        EXPECT_EQ(p.take_traces(), std::vector<std::string>{std::to_string(c.chars / 2)}) << c.what;
    }
}

// Every occurrence found by searches that each start just past the one before, forward with
// indexOf and backward with lastIndexOf.
TEST(StringScanTest, SearchesFromEachFoundPlaceFindEveryOccurrence) {
    const Text texts[] = {
        {"Hangul", 6, "String.fromCharCode(0xD55C, 0xAE00, 0xD55C, 0xC790)", "String.fromCharCode(0xD55C)", 16384,
         8192},
        {"lone bytes", 6, "unescape(\"a%F0%9F%98%80%E9%B0%80bc\")", "\"b\"", 16384, 2048},
        {"code-page Hangul", 5, "String.fromCharCode(0xC7D1, 0xB1DB, 0x61, 0xB1DB)", "String.fromCharCode(0xB1DB)",
         16384, 8192},
    };
    for (const Text& text : texts) {
        const std::string source = long_text(text.unit) + "var t = " + text.target +
                                   "; var n = 0; var m = 0; var i;"
                                   "for (i = s.indexOf(t); i >= 0; i = s.indexOf(t, i + 1)) n++;"
                                   "for (i = s.lastIndexOf(t); i >= 0; i = i > 0 ? s.lastIndexOf(t, i - 1) : -1) m++;"
                                   "trace(n + \"/\" + m + \"/\" + s.length);";
        const std::string found = std::to_string(text.found);
        fixture::ContentPlayer p;
        EXPECT_EQ(script_content::run(p, source, text.version),
                  std::vector<std::string>{found + "/" + found + "/" + std::to_string(text.chars)})
            << text.what;
    }
}

// Each character is checked against the codes the text was made of: `codes` (a script array) and
// `bad` counting the characters that answered wrong.
struct Pattern {
    const char* what;
    std::string body;
};

TEST(StringScanTest, AccessesInAnyOrderAndChangesToTheTextAnswerTheRightCharacters) {
    // Characters of one, two and three UTF-8 bytes, and the text 16,384 or more of them.
    const std::string made =
        "var codes = [0xD55C, 0x61, 0xE9, 0xAE00, 0x7A]; var u = String.fromCharCode.apply(null, codes);"
        "var s = u; while (s.length < 16384) s = s + s; var len = s.length; var bad = 0;"
        "function code(j) { return codes[j % codes.length]; }"
        "function check(x, j) { if (x.charCodeAt(j) != code(j)) bad++; if (x.charAt(j) != "
        "String.fromCharCode(code(j))) bad++; }";
    const Pattern patterns[] = {
        {"forward and backward by turns", "for (var i = 0; i < len; i++) { check(s, i); check(s, len - 1 - i); }"},
        {"backward from the end", "for (var i = len - 1; i >= 0; i--) check(s, i);"},
        {"a step back after every step forward",
         "for (var i = 1; i < len; i++) { check(s, i); check(s, i - 1); check(s, i >> 1); }"},
        // Two strings by turns: a position one of them keeps means nothing in the other.
        {"two texts by turns",
         "var r = String.fromCharCode(0xE9) + s; for (var i = 0; i < len; i++) { check(s, i); "
         "if (r.charCodeAt(i + 1) != code(i)) bad++; if (r.substr(i + 1, 1) != s.charAt(i)) bad++; }"},
        // The text grows in its own block (it has no other holder): the count and positions
        // learnt before grow with it and still answer right.
        {"appended to in place while read",
         "var g = \"\"; for (var i = 0; i < len; i++) { g = g + String.fromCharCode(code(i)); check(g, i);"
         " check(g, i >> 1); if (g.length != i + 1) bad++; }"},
        // Half way the variable takes another text, whose characters lie one further on.
        {"replaced half way",
         "var other = String.fromCharCode(0xC790) + s; var shift = 0; for (var i = 0; i < len; i++) {"
         " if (i == len / 2) { s = other; shift = 1; } if (s.charCodeAt(i + shift) != code(i)) bad++;"
         " if (s.charAt(i + shift) != String.fromCharCode(code(i))) bad++; } if (s.charCodeAt(0) != 0xC790) bad++;"},
    };
    for (const Pattern& k : patterns) {
        fixture::ContentPlayer p;
        EXPECT_EQ(script_content::run(p, made + k.body + "trace(bad + \" of \" + len);", 6),
                  std::vector<std::string>{"0 of 20480"})
            << k.what;
    }
}

// Text that cannot be stepped back a character at a time (a four-byte sequence, which counts a
// character a byte, and bytes of 0x80-0xBF that start characters): a backward scan still answers
// right.
TEST(StringScanTest, TextOfLoneBytesScannedBothWays) {
    const std::string source =
        "var u = unescape(\"a%F0%9F%98%80%E9%B0%80bc\"); var codes = [0x61, 0x70, 0x1F, 0x18, 0, 0x9C00, 0x62, 0x63];"
        "var s = u; while (s.length < 16384) s = s + s; var len = s.length; var bad = 0;"
        "for (var i = len - 1; i >= 0; i--) if (s.charCodeAt(i) != codes[i % 8] || s.charAt(i) != u.charAt(i % 8)) "
        "bad++; for (var i = 0; i < len; i++) if (s.charCodeAt(len - 1 - i) != codes[(len - 1 - i) % 8]) bad++;"
        "trace(u.length + \" \" + bad + \" of \" + len);";
    fixture::ContentPlayer p;
    EXPECT_EQ(script_content::run(p, source, 6), std::vector<std::string>{"8 0 of 16384"});
}

}  // namespace
