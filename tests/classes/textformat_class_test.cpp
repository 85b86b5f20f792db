// The TextFormat class on a real _global: its constructor, its property conversions and the
// "not set" state of every property.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classes/textformat_class.h"
#include "runtime/global_fixture.h"

namespace {

// Each test gets its own GlobalFixture and a list of the TextFormat objects it made; the
// destructor drops one reference from each, so an object made by make() stays alive, and its
// record readable through text_format_record, until the test ends.
class TextFormatTest : public ::testing::Test {
protected:
    ~TextFormatTest() override {
        for (ScriptObject* o : held_) object_release(o);
    }
    // Calls the global TextFormat with `args` and keeps the result. If the call does not give an
    // object, it records a failure and returns nullptr, so callers ASSERT_NE before using it.
    ScriptObject* make(std::vector<ScriptValue> args = {}) {
        ScriptValue v = g_.call_function(g_.global_object("TextFormat"), nullptr, std::move(args), 1);
        EXPECT_EQ(v.tag, VALUE_OBJECT);
        if (v.tag != VALUE_OBJECT) return nullptr;
        held_.push_back(v.object);
        return v.object;
    }
    // Reads a property back as its text; a property that was never set reads "null".
    std::string get(ScriptObject* o, const char* name) { return g_.text_of(g_.fx.get(o, name)); }
    void set(ScriptObject* o, const char* name, ScriptValue v) { g_.fx.set(o, name, v); }
    ScriptValue s(const char* text) { return g_.fx.sval(text); }
    static ScriptValue n(double d) { return ScriptFixture::num(d); }

    GlobalFixture g_{8};
    std::vector<ScriptObject*> held_;
};

TEST_F(TextFormatTest, NewTextFormatHasNothingSet) {
    ScriptObject* tf = make();
    ASSERT_NE(tf, nullptr);
    ASSERT_NE(text_format_record(tf), nullptr);
    // A fresh object has no bit set in its mask, and the loop checks that every property then
    // reads "null".
    EXPECT_EQ(text_format_record(tf)->mask, 0u);
    for (const char* name :
         {"align", "blockIndent", "bold", "bullet", "color", "font", "indent", "italic", "kerning", "leading",
          "leftMargin", "letterSpacing", "rightMargin", "size", "target", "underline", "url"}) {
        EXPECT_EQ(get(tf, name), "null") << name;
    }
}

TEST_F(TextFormatTest, ConstructorTakesArgumentsInOrder) {
    ScriptValue undef = value_undefined();
    // The arguments go in this order: font, size, color, bold, italic, underline, url, target,
    // align, leftMargin, rightMargin, indent, leading. Size 0 reads 1, because size is clamped to
    // 1..127. Color 0x1FF0000 keeps its low 24 bits, 0xFF0000. Italic, given undefined, stays
    // unset. Underline 1 reads true. leftMargin -5 is clamped to 0, and rightMargin 5000 to 1600.
    ScriptObject* tf = make({s("_sans"), n(0), n(0x1FF0000), ScriptFixture::bval(true), undef, n(1), s("u"), s("t"),
                             s("bidi"), n(-5), n(5000), n(3), n(4)});
    ASSERT_NE(tf, nullptr);
    EXPECT_EQ(get(tf, "font"), "_sans");
    EXPECT_EQ(get(tf, "size"), "1");
    EXPECT_EQ(get(tf, "color"), "16711680");  // bits above 23 dropped
    EXPECT_EQ(get(tf, "bold"), "true");
    EXPECT_EQ(get(tf, "italic"), "null");
    EXPECT_EQ(get(tf, "underline"), "true");
    EXPECT_EQ(get(tf, "url"), "u");
    EXPECT_EQ(get(tf, "target"), "t");
    EXPECT_EQ(get(tf, "align"), "null");  // the constructor does not accept "bidi"
    EXPECT_EQ(get(tf, "leftMargin"), "0");
    EXPECT_EQ(get(tf, "rightMargin"), "1600");
    EXPECT_EQ(get(tf, "indent"), "3");
    EXPECT_EQ(get(tf, "leading"), "4");
    // A font given as a script string sets TF_FONT_UTF8 in the mask.
    EXPECT_NE(text_format_record(tf)->mask & TF_FONT_UTF8, 0u);
}

TEST_F(TextFormatTest, SettersConvertAndClamp) {
    ScriptObject* tf = make();
    struct Case {
        const char* name;
        double value;
        const char* reads;
    };
    // Size is clamped to 1..127 and margins to 0..1600. letterSpacing is truncated toward zero
    // (1.5 gives 1, -1.5 gives -1) and capped at 1000. 0x123456 reads as 1193046, and any nonzero
    // kerning reads true.
    const Case cases[] = {
        {"size", 500, "127"},           {"size", -3, "1"},
        {"leftMargin", -5, "0"},        {"blockIndent", 5000, "1600"},
        {"letterSpacing", 1.5, "1"},    {"letterSpacing", -1.5, "-1"},
        {"letterSpacing", 1e9, "1000"}, {"color", 0x123456, "1193046"},
        {"kerning", 2, "true"},
    };
    for (const Case& c : cases) {
        set(tf, c.name, n(c.value));
        EXPECT_EQ(get(tf, c.name), c.reads) << c.name << " " << c.value;
    }
    set(tf, "align", s("CENTER"));
    EXPECT_EQ(get(tf, "align"), "center");
    set(tf, "align", s("bidi"));
    EXPECT_EQ(get(tf, "align"), "bidi");
    set(tf, "align", s("middle"));
    EXPECT_EQ(get(tf, "align"), "null");
    set(tf, "bold", ScriptFixture::bval(true));
    // Assigning null unsets bold: it reads "null" and TF_BOLD leaves the mask.
    ScriptValue null_value = value_undefined();
    value_set_null(&null_value);
    set(tf, "bold", null_value);
    EXPECT_EQ(get(tf, "bold"), "null");
    EXPECT_EQ(text_format_record(tf)->mask & TF_BOLD, 0u);
}

// tabStops is no property: a member of that name is an ordinary one.
TEST_F(TextFormatTest, TabStopsIsAnOrdinaryMember) {
    ScriptObject* tf = make();
    set(tf, "tabStops", n(4));
    EXPECT_EQ(get(tf, "tabStops"), "4");
    EXPECT_EQ(text_format_record(tf)->mask, 0u);
}

}  // namespace
