/*
 * Tests for the XML tokenizer that feed it byte buffers and turn each callback into a compact
 * event log, then compare that log and the status from xml_parse with expected values. TestHeap
 * gives each test an engine heap. XmlTokenizerTest::parse copies the input, wires the Recorder
 * callbacks, parses, frees the tokenizer, and only then clears the recorder's pointer to it.
 * Recorder merges adjacent text events and notes the white-space mode at each one, and on_start
 * can retain names or switch to lenient end tags while the parse is running. Later tests call the
 * building blocks directly and probe the limits: attribute counts, nesting depth, truncated input
 * and oversized input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "render/xml_tokenizer.h"
#include "runtime/heap.h"
#include "runtime/script_string.h"

namespace {

// Builds the std::string from the byte pointer and the length field, so the result never depends
// on a terminating byte.
std::string str(const ScriptString* s) { return std::string(string_bytes(s), s->length); }

// An engine heap over a plain block, sized per test.
class TestHeap {
public:
    // block_ is declared before heap_, so the vector is built first and heap_init gets its
    // storage. The heap lives inside the vector and dies with this object.
    explicit TestHeap(size_t bytes = 8u << 20) : block_(bytes) { heap_ = heap_init(block_.data(), bytes); }
    EngineHeap* get() const { return heap_; }

private:
    std::vector<uint8_t> block_;
    EngineHeap* heap_ = nullptr;
};

// Records every event as one compact line: S(name a=v ...) E(name) T(text) C(cdata) X(decl)
// D(doctype). Adjacent text events merge, as the XML class merges them.
struct Recorder {
    std::string log;
    std::string modes;  // white-space mode at each text event
    // Set only while parse() is running, so text() can read the live white-space mode.
    XmlTokenizer* tokenizer = nullptr;
    // Each entry holds one extra reference taken by string_retain, and the test must release it.
    std::vector<ScriptString*> kept;  // names retained by the element-start callback
    bool keep_names = false;
    bool lenient_on_sami = false;

    // Tells text() whether to extend the previous T(...) or open a new one. Every non-text event
    // resets it.
    bool last_was_text = false;

    void event(const std::string& e) {
        log += e;
        last_was_text = false;
    }
    void text(const std::string& s) {
        if (last_was_text) {
            // Inserts before the closing parenthesis of the previous text event. For example, log
            // "S(r)T(a)" with s "b" becomes "S(r)T(ab)", which is how "t<!--x-->u" logs as T(tu).
            log.insert(log.size() - 1, s);
        } else {
            log += "T(" + s + ")";
        }
        last_was_text = true;
        // Appends the mode as a number and a comma, e.g. "1,0,". Nothing is noted when no
        // tokenizer is attached.
        if (tokenizer != nullptr) modes += std::to_string(tokenizer->space_mode) + ",";
    }
};

void on_start(void* c, ScriptString* name, ScriptString** attributes) {
    auto* r = static_cast<Recorder*>(c);
    std::string e = "S(" + str(name);
    // Attributes arrive as name/value pairs ended by a null name. A null array means the tag has
    // none.
    for (ScriptString** a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
        e += " " + str(a[0]) + "=" + str(a[1]);
    }
    r->event(e + ")");
    // The retain keeps the name alive past the callback. FreeReleasesOpenElementNames expects this
    // to be the only reference left after the tokenizer is freed.
    if (r->keep_names) r->kept.push_back(string_retain(name));
    // Sets the flag on the live tokenizer from inside the callback, so only end tags read after
    // this start tag are treated leniently.
    if (r->lenient_on_sami && str(name) == "SAMI") r->tokenizer->lenient_end_tags = 1;
}
void on_end(void* c, ScriptString* name) { static_cast<Recorder*>(c)->event("E(" + str(name) + ")"); }
void on_text(void* c, const char* b, uint32_t n) { static_cast<Recorder*>(c)->text(std::string(b, n)); }
void on_cdata(void* c, const char* b, uint32_t n) { static_cast<Recorder*>(c)->event("C(" + std::string(b, n) + ")"); }
void on_decl(void* c, const char* b, uint32_t n) { static_cast<Recorder*>(c)->event("X(" + std::string(b, n) + ")"); }
void on_doctype(void* c, const char* b, uint32_t n, const char* end) {
    // The end pointer handed to the doctype callback must sit exactly n bytes after its start.
    EXPECT_EQ(end, b + n);
    static_cast<Recorder*>(c)->event("D(" + std::string(b, n) + ")");
}

// The defaults give strict end tags, skipped prolog space and a CDATA callback.
struct Options {
    bool lenient = false;
    bool keep_space = false;
    bool cdata_callback = true;
};

struct Case {
    const char* input;
    const char* log;
    // The value xml_parse must return for the input.
    uint8_t status;
};

class XmlTokenizerTest : public ::testing::Test {
protected:
    TestHeap heap;

    // Parses `input` from a buffer of exactly its size (so a read past the end trips ASan).
    uint8_t parse(const std::string& input, Recorder* r, Options o = {}, EngineHeap* h = nullptr) {
        std::unique_ptr<char[]> buffer(new char[input.size() + 1]);
        std::memcpy(buffer.get(), input.data(), input.size());
        XmlTokenizer t;
        // Uses the fixture's heap unless the caller passes a smaller one, as the deep-nesting test
        // does.
        xml_tokenizer_init(&t, buffer.get(), input.size(), h != nullptr ? h : heap.get());
        t.context = r;
        t.on_element_start = on_start;
        t.on_element_end = on_end;
        t.on_text = on_text;
        t.on_declaration = on_decl;
        t.on_doctype = on_doctype;
        // With no CDATA callback, the section's bytes come through on_text instead (see
        // CdataGoesToTextWithoutItsCallback).
        t.on_cdata = o.cdata_callback ? on_cdata : nullptr;
        t.lenient_end_tags = o.lenient ? 1 : 0;
        t.keep_prolog_space = o.keep_space ? 1 : 0;
        r->tokenizer = &t;
        const uint8_t status = xml_parse(&t);
        // Freeing comes before clearing r->tokenizer, and the recorder must not reach the
        // tokenizer after this point.
        xml_tokenizer_free(&t);
        r->tokenizer = nullptr;
        return status;
    }
    std::string log_of(const std::string& input, uint8_t* status, Options o = {}) {
        Recorder r;
        *status = parse(input, &r, o);
        return r.log;
    }
    // Runs every case under the same options and tags each failure with its input, so one bad case
    // does not hide the rest.
    void check(const std::vector<Case>& cases, Options o = {}) {
        for (const Case& c : cases) {
            uint8_t status = 255;
            EXPECT_EQ(log_of(c.input, &status, o), c.log) << "input: " << c.input;
            EXPECT_EQ(status, c.status) << "input: " << c.input;
        }
    }
};

TEST_F(XmlTokenizerTest, WellFormedStructures) {
    const std::vector<Case> cases = {
        {"<a x=\"1\" y='2' z=3>t</a>", "S(a x=1 y=2 z=3)T(t)E(a)", 0},
        {"<a y='say \"hi\"' x=\"it's\"/>", "S(a y=say \"hi\" x=it's)E(a)", 0},
        {"<a/>", "S(a)E(a)", 0},
        {"<a b=\"1\"/>", "S(a b=1)E(a)", 0},
        {"<a  b = \"1\"\n\tc='2' ></a >", "S(a b=1 c=2)E(a)", 0},
        {"<a b=1\tc=2\nd=x/y>", "S(a b=1 c=2 d=x/y)", 8},         // unquoted runs to white space or ">"
        {"<r a=\"1\" a=\"2\" b=\"3\"/>", "S(r a=1 b=3)E(r)", 0},  // repeated name dropped
        {"<a><b>x</b><c/>y</a>", "S(a)S(b)T(x)E(b)S(c)E(c)T(y)E(a)", 0},
        {"<?xml version=\"1.0\"?><r/>", "X(<?xml version=\"1.0\"?>)S(r)E(r)", 0},
        {"\xEF\xBB\xBF<?xml?>\n<r/>", "X(<?xml?>)S(r)E(r)", 0},
        {"\xEF\xBB\xBF<r/>", "S(r)E(r)", 0},
        {"\n <!-- c --> <?pi x?> <r><!--x-->t<?p q?>u</r>", "S(r)T(tu)E(r)", 0},
        {"<r>a<![CDATA[<b>&amp;]]>c</r>", "S(r)T(a)C(<b>&amp;)T(c)E(r)", 0},
        {"<r><![CDATA[]]></r>", "S(r)C()E(r)", 0},
        {"<!DOCTYPE r><r/>", "D(<!DOCTYPE r>)S(r)E(r)", 0},
        {"<!DOCTYPE r [<!ENTITY e \"x>\">]><r/>", "D(<!DOCTYPE r [<!ENTITY e \"x>\">]>)S(r)E(r)", 0},
        {"<r/>tail<s>t</s>", "S(r)E(r)T(tail)S(s)T(t)E(s)", 0},  // after the root still reported
        {"lead<r/>", "T(lead)S(r)E(r)", 0},
        {"<r>a > b & c; d &</r>", "S(r)T(a > b & c; d &)E(r)", 0},
        {"", "", 0},
        {"  \n", "", 0},
    };
    check(cases);
}

// A reference is replaced only when it is complete and well formed. A missing semicolon, an
// uppercase X, an unknown name or a zero value leaves its bytes as text, in element text and
// attribute values alike.
TEST_F(XmlTokenizerTest, ReferencesInTextAndValues) {
    const std::vector<Case> cases = {
        {"<r>&lt;&gt;&amp;&apos;&quot;&nbsp;</r>", "S(r)T(<>&'\" )E(r)", 0},
        {"<r>&#x41;&#66;&#x4a;&#X41;</r>", "S(r)T(ABJ&#X41;)E(r)", 0},
        {"<r>&#xE9;&#x4E2D;&#x1F600;</r>", "S(r)T(\xC3\xA9\xE4\xB8\xAD\xEF\x98\x80)E(r)", 0},  // UCS-2 cut
        {"<r>&foo;x</r>", "S(r)T(&foo;x)E(r)", 0},
        {"<r>&#;&#x;&#0;&#12a;&#x110000;&#99999999999;</r>", "S(r)T(&#;&#x;&#0;&#12a;&#x110000;&#99999999999;)E(r)", 0},
        {"<r>&#65</r>", "S(r)T(&#65)E(r)", 0},
        {"<r>&lt</r>;", "S(r)T(&lt)E(r)T(;)", 0},
        {"<r a=\"x&lt;&#65;&#x4E2D;&bogus;&#0;y\" b='&amp;amp;'/>", "S(r a=x<A\xE4\xB8\xAD&bogus;&#0;y b=&amp;)E(r)",
         0},
        {"<r a=\"&#65\"/>", "S(r a=&#65)E(r)", 0},
    };
    check(cases);
}

// The log holds exactly the events reported before parsing stopped. Nothing is reported for the
// part that failed.
TEST_F(XmlTokenizerTest, ErrorStatusesAndWhatPrecedesThem) {
    const std::vector<Case> cases = {
        {"<?xml version", "", 1},
        {"<?>", "", 1},
        {"<r><![CDATA[x]]", "S(r)", 2},
        {"<!DOCTYPE r", "", 3},
        {"<!DOCTYPE r [ <!ENTITY> >", "", 3},
        {"<!DOCTYPE r [ ] ", "", 3},
        {"<r><!DOCTYPE x></r>", "S(r)", 3},
        {"<r>t<!-- x", "S(r)T(t)", 4},
        {"<>", "", 5},
        {"< r/>", "", 5},
        {"<r x>", "S(r)", 5},  // a name without "=" ends the list after the callback
        {"<r x y='1'/>", "S(r)", 5},
        {"<r", "S(r)", 5},
        {"<r a='1'", "S(r a=1)", 5},
        {"<r / >", "S(r)", 5},
        {"<r>a < b</r>", "S(r)T(a )", 5},
        {"<r></r x>", "S(r)", 5},
        {"<r></r", "S(r)", 5},
        {"<r></>", "S(r)", 5},
        {"<r x=>", "S(r)", 6},
        {"<r x=", "S(r)", 6},
        {"<r x='1>", "S(r)", 6},
        {"<r x=\"a<b\">", "S(r)", 6},
        {"<r>", "S(r)", 8},
        {"<a><b></a>", "S(a)S(b)", 8},
        {"</a>", "", 9},
        {"<a></a></a>", "S(a)E(a)", 9},
        {"<a><b></c>", "S(a)S(b)", 9},
        {"<!-- x", "", 10},
        {"<?xml?><?pi", "X(<?xml?>)", 10},
        {"<r><?pi", "S(r)", 10},
    };
    check(cases);
}

// Lenient end tags and kept prolog space are the two switches the cases here turn on together.
TEST_F(XmlTokenizerTest, HtmlSwitches) {
    Options html;
    html.lenient = true;
    html.keep_space = true;
    const std::vector<Case> cases = {
        // The end tag closes the innermost element whatever its name and reports its own name.
        {"<a><b></a>", "S(a)S(b)E(a)", 8},
        {"<p><b>bold</p></x>", "S(p)S(b)T(bold)E(p)E(x)", 0},
        {"  <p>x</p>", "T(  )S(p)T(x)E(p)", 0},
        {"\n<p>x</p>\n", "T(\n)S(p)T(x)E(p)T(\n)", 0},
        {"</p>", "", 9},  // nothing open is still an error
        {"<input disabled>x", "S(input)", 5},
    };
    check(cases, html);

    uint8_t status = 255;
    // The same input without the switches drops the leading white space and reports no text event
    // for it.
    EXPECT_EQ(log_of("  <p>x</p>", &status), "S(p)T(x)E(p)");  // strict mode skips prolog space
    EXPECT_EQ(status, 0);
}

TEST_F(XmlTokenizerTest, CdataGoesToTextWithoutItsCallback) {
    Options o;
    o.cdata_callback = false;
    uint8_t status = 255;
    EXPECT_EQ(log_of("<r>a<![CDATA[<x>]]>b</r>", &status, o), "S(r)T(a<x>b)E(r)");
    EXPECT_EQ(status, 0);
}

// No context and no callbacks are set. Parsing must still succeed, skipping every item that has no
// handler.
TEST_F(XmlTokenizerTest, AbsentCallbacksSkipItems) {
    const std::string input = "<?xml?><!DOCTYPE r><r a='1'>t&amp;<![CDATA[c]]></r>";
    XmlTokenizer t;
    xml_tokenizer_init(&t, input.data(), input.size(), heap.get());
    EXPECT_EQ(xml_parse(&t), 0);
    xml_tokenizer_free(&t);
}

TEST_F(XmlTokenizerTest, CallbackMaySwitchToLenientEndTags) {
    // The subtitle reader relaxes end tags once it meets its root element.
    Recorder r;
    r.lenient_on_sami = true;
    EXPECT_EQ(parse("<SAMI><BODY><SYNC><P>x</SYNC></BODY>", &r), 8);
    EXPECT_EQ(r.log, "S(SAMI)S(BODY)S(SYNC)S(P)T(x)E(SYNC)E(BODY)");
    Recorder strict;
    // Only the status is compared here: without the SAMI switch the parse still stops with the
    // same status.
    EXPECT_EQ(parse("<X><BODY><SYNC><P>x</SYNC></BODY>", &strict), 8);
}

TEST_F(XmlTokenizerTest, WhiteSpaceModeFollowsXmlSpace) {
    // Trace: 'a' is preserve, so t is 1. 'b' is default, so u is 0. Back in 'a', v is 1. The
    // unknown value on the empty 'c' leaves w at 1. 'd' is default and 'e' inherits it, so y is 0.
    // z comes after the root and gets -1.
    Recorder r;
    EXPECT_EQ(parse("<a xml:space=\"preserve\">t<b xml:space='default'>u</b>v<c xml:space='x'/>w"
                    "<d xml:space='default'><e>y</e></d></a>z",
                    &r),
              0);
    EXPECT_EQ(r.modes, "1,0,1,1,0,-1,");
}

TEST_F(XmlTokenizerTest, FreeReleasesOpenElementNames) {
    Recorder r;
    r.keep_names = true;
    // Three names stay open when input ends. Freeing must drop the tokenizer's references, leaving
    // the recorder's retain as the only one.
    EXPECT_EQ(parse("<a><b><c>", &r), 8);  // parse() frees the tokenizer
    ASSERT_EQ(r.kept.size(), 3u);
    for (ScriptString* s : r.kept) {
        EXPECT_EQ(s->refcount, 1u);
        string_release(s);
    }
    XmlTokenizer t;
    xml_tokenizer_init(&t, "<a>", 3, heap.get());
    xml_parse(&t);
    xml_tokenizer_free(&t);
    // A second free must find nothing left to release.
    xml_tokenizer_free(&t);  // a second free finds nothing to release
}

// Two hundred attributes on one tag, followed by a fresh tag, check that every pair survives in
// order as the attribute array grows and that the array serves the next tag afterwards.
TEST_F(XmlTokenizerTest, ManyAttributesGrowTheArray) {
    std::string input = "<r";
    std::string expect = "S(r";
    for (int i = 0; i < 200; ++i) {
        input += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
        expect += " a" + std::to_string(i) + "=" + std::to_string(i);
    }
    input += "/><s k='v'/>";
    expect += ")E(r)S(s k=v)E(s)";
    uint8_t status = 255;
    EXPECT_EQ(log_of(input, &status), expect);
    EXPECT_EQ(status, 0);
}

// A start tag's attributes in the order written, each name that an earlier attribute of the same
// tag has dropped (same length and bytes: case counts), whatever the tag's size and however long
// the names; the expected events come from a set of the names seen, not from the tokenizer's index.
TEST_F(XmlTokenizerTest, RepeatedNamesAreDroppedWhereverTheyStand) {
    struct Tags {
        const char* name;
        std::vector<std::vector<std::string>> tags;  // the attribute names of each tag, in order
    };
    const std::string long_a(10000, 'n');
    std::vector<std::string> many;
    for (int i = 0; i < 3000; ++i) {
        many.push_back("a" + std::to_string(i));
        // Example: at i = 3 this adds "a3" and then "a1", a repeat of an earlier name.
        if (i % 7 == 3) many.push_back("a" + std::to_string(i / 2));   // an earlier one again
        // Example: at i = 5 this adds "a6" right after "a5", so the "a6" pushed at i = 6 is a
        // repeat.
        if (i % 11 == 5) many.push_back("a" + std::to_string(i + 1));  // a later one, first
        // At i = 0 this adds "A0" next to "a0". The two differ by case, so both must be kept.
        if (i % 13 == 0) many.push_back("A" + std::to_string(i));      // another name by case
    }
    // Enough tags of more than a few attributes for the index's stamp of a tag to come round (it
    // counts 65,535 tags).
    std::vector<std::vector<std::string>> stamped(
        70000, std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "b", "j"});
    // One tag in the middle carries the long mixed list.
    stamped[100] = many;
    const std::vector<Tags> cases = {
        {"AFewNames", {{"x", "y", "x", "X", "y", "z"}}},
        // The ninth name, and the first past the few that are compared one by one, repeats one.
        {"PastAFew", {{"a", "b", "c", "d", "e", "f", "g", "h", "c", "i", "h", "i"}}},
        {"ThousandsOfNames", {many}},
        {"LongNamesByTheirLastByte", {{long_a + "a", long_a + "b", long_a + "a", long_a, long_a + "b"}}},
        {"EachTagItsOwn", {{"a", "b"}, {"b", "a", "b"}, many, {"a0", "a1", "a0"}}},
        {"StampComesRound", stamped},
    };
    for (const Tags& c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = "<r>";
        std::string expect = "S(r)";
        for (const auto& names : c.tags) {
            input += "<e";
            expect += "S(e";
            std::set<std::string> seen;
            for (size_t k = 0; k < names.size(); ++k) {
                input += " " + names[k] + "='" + std::to_string(k) + "'";
                // insert returns true only on a name's first appearance, so the expected value is
                // the index k of its first occurrence.
                if (seen.insert(names[k]).second) expect += " " + names[k] + "=" + std::to_string(k);
            }
            input += "/>";
            expect += ")E(e)";
        }
        input += "</r>";
        expect += "E(r)";
        uint8_t status = 255;
        const std::string log = log_of(input, &status);
        EXPECT_EQ(status, 0);
        // Reports the first differing byte rather than printing both logs, which run to megabytes
        // in the larger cases.
        EXPECT_TRUE(log == expect) << "the events differ first at byte "
                                   << std::mismatch(log.begin(), log.end(), expect.begin(), expect.end()).first -
                                          log.begin();
    }
}

TEST_F(XmlTokenizerTest, EveryTruncationStopsCleanly) {
    const std::string sample =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"v\">]><!-- c -->"
        "<r a=\"1&amp;2\" b='x' c=y><?pi?>t&lt;&#65;&#x42;<![CDATA[d]]><e/></r>";
    // Every prefix, from empty to whole, must stop with a status no greater than 10, and the full
    // sample must parse with 0. parse()'s exact-size buffer makes any overread visible.
    for (size_t n = 0; n <= sample.size(); ++n) {
        Recorder r;
        const uint8_t status = parse(sample.substr(0, n), &r);
        EXPECT_LE(status, 10) << n;
        if (n == sample.size()) {
            EXPECT_EQ(status, 0);
        }
    }
    // One recorder serves every lenient prefix because only the status is checked.
    Recorder lenient;
    Options o;
    o.lenient = true;
    o.keep_space = true;
    for (size_t n = 0; n <= sample.size(); ++n) EXPECT_LE(parse(sample.substr(0, n), &lenient, o), 10) << n;
}

TEST_F(XmlTokenizerTest, DeepNestingUsesTheHeapNotTheStack) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    for (int i = 0; i < 5000; ++i) deep += "</a>";
    Recorder r;
    // 5000 levels succeed, since open elements are kept on the engine heap.
    EXPECT_EQ(parse(deep, &r), 0);

    // The open-element count is 16 bits: one level more is refused, not wrapped.
    std::string too_deep;
    // 70,000 open elements exceed a 16-bit count.
    for (int i = 0; i < 70000; ++i) too_deep += "<a>";
    Recorder r2;
    EXPECT_EQ(parse(too_deep, &r2), XML_ERR_NO_MEMORY);

    // A small heap runs out long before that.
    TestHeap small(64u << 10);
    Recorder r3;
    EXPECT_EQ(parse(too_deep, &r3, {}, small.get()), XML_ERR_NO_MEMORY);
}

TEST_F(XmlTokenizerTest, Cp949AndUtf8BytesPassThrough) {
    // 가 in code page 949 and a syllable whose trail byte is a letter ("\x81\x41"), then 가 in UTF-8.
    const std::vector<Case> cases = {
        {"<\xB0\xA1 \x81\x41=\"\xB0\xA1&lt;\">\x81\x41\xB0\xA1</\xB0\xA1>",
         "S(\xB0\xA1 \x81\x41=\xB0\xA1<)T(\x81\x41\xB0\xA1)E(\xB0\xA1)", 0},
        {"<\xEA\xB0\x80 \xEA\xB0\x80='\xEA\xB0\x80'>\xEA\xB0\x80</\xEA\xB0\x80>",
         "S(\xEA\xB0\x80 \xEA\xB0\x80=\xEA\xB0\x80)T(\xEA\xB0\x80)E(\xEA\xB0\x80)", 0},
        {"<r>&#xAC00;</r>", "S(r)T(\xEA\xB0\x80)E(r)", 0},
    };
    check(cases);
}

// The encoder writes the bytes for a code point and returns how many it wrote. Returning 0 leaves
// the reference as written, as the expected log shows for both other references.
uint32_t encode_cp949_ga(void*, uint32_t code, char out[4]) {
    if (code != 0xAC00) return 0;  // this stand-in knows one syllable only
    out[0] = '\xB0';
    out[1] = '\xA1';
    return 2;
}

TEST_F(XmlTokenizerTest, CodePageCallersEncodeReferencesThemselves) {
    const std::string input = "<r a='&#xAC00;&#x4E2D;'>&#xAC00;&#65;</r>";
    Recorder r;
    XmlTokenizer t;
    xml_tokenizer_init(&t, input.data(), input.size(), heap.get());
    t.context = &r;
    t.on_element_start = on_start;
    t.on_text = on_text;
    t.encode_char = encode_cp949_ga;
    EXPECT_EQ(xml_parse(&t), 0);
    xml_tokenizer_free(&t);
    // With an encoder installed, even the ASCII reference is handed to it, so the 0 it returns
    // keeps that reference literal.
    EXPECT_EQ(r.log, "S(r a=\xB0\xA1&#x4E2D;)T(\xB0\xA1&#65;)");
}

TEST_F(XmlTokenizerTest, BuildingBlocks) {
    const struct {
        const char* text;
        uint32_t code;
        size_t consumed;
    } refs[] = {
        {"&#65;", 65, 5},     {"&#x41;x", 0x41, 6}, {"&#x10FFFF;", 0x10FFFF, 10},
        {"&#x110000;", 0, 0}, {"&#;", 0, 0},        {"&#x;", 0, 0},
        {"&#0;", 0, 0},       {"&#6", 0, 0},        {"&#6 ;", 0, 0},
        {"&#xg;", 0, 0},      {"&amp;", 0, 0},      {"&#0000000065;", 65, 13},
    };
    // xml_char_reference returns the code point and advances p past the semicolon. On failure it
    // returns 0 and leaves p where it was: "&#x41;x" consumes 6 bytes and stops after the
    // semicolon, while leading zeros in "&#0000000065;" are accepted across all 13 bytes.
    for (const auto& c : refs) {
        const char* p = c.text;
        EXPECT_EQ(xml_char_reference(&p, c.text + std::strlen(c.text)), c.code) << c.text;
        EXPECT_EQ(static_cast<size_t>(p - c.text), c.consumed) << c.text;
    }

    uint32_t length = 0;
    const char* nbsp = "&nbsp;";
    // Returns the replacement text and sets length to the bytes consumed, including the ampersand
    // and the semicolon.
    ASSERT_NE(xml_named_entity(nbsp, nbsp + 6, &length), nullptr);
    EXPECT_STREQ(xml_named_entity(nbsp, nbsp + 6, &length), " ");
    EXPECT_EQ(length, 6u);
    // With the end one byte short, the semicolon is out of reach and the entity is not recognised.
    EXPECT_EQ(xml_named_entity(nbsp, nbsp + 5, &length), nullptr);  // bounded by the end

    const std::string text = "ab-->x?>";
    XmlTokenizer t;
    xml_tokenizer_init(&t, text.data(), text.size(), heap.get());
    // Returns the offset from the cursor where the pattern starts. A trailing 0 shortens the
    // pattern, so '?','>' matches at 6 and '>' alone at 4.
    EXPECT_EQ(xml_find(&t, '-', '-', '>'), 2);
    EXPECT_EQ(xml_find(&t, '?', '>', 0), 6);
    EXPECT_EQ(xml_find(&t, '>', 0, 0), 4);
    EXPECT_EQ(xml_find(&t, 'x', '?', '?'), -1);  // would need a byte past the end
    EXPECT_FALSE(xml_at_end(&t));
    t.cursor = t.end;
    EXPECT_TRUE(xml_at_end(&t));
    EXPECT_EQ(xml_find(&t, '>', 0, 0), -1);
}

TEST_F(XmlTokenizerTest, OversizedInputIsRefusedUnread) {
    const char byte = '<';
    XmlTokenizer t;
    xml_tokenizer_init(&t, &byte, 1, heap.get());
    // The end lies 2^31 bytes past a one-byte buffer. The parse must refuse by length alone,
    // before touching any byte beyond the first.
    t.end = t.cursor + 0x80000000u;  // longer than any script string; never dereferenced
    EXPECT_EQ(xml_parse(&t), XML_ERR_NO_MEMORY);
    xml_tokenizer_free(&t);
}

}  // namespace
