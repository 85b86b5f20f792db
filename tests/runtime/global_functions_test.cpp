/*
 * Calls the natives installed on a real _global object through GlobalFixture and checks the
 * results as text. The natives covered are parseInt and parseFloat, isNaN and isFinite by value
 * kind and script version, escape and unescape with optional code-page conversion, toString and
 * updateAfterEvent. call_global looks each native up by name and passes the argument list; text_of
 * converts the result and releases it, and some calls also check the count the native reports as
 * left. The integer parser parse_integer_text is also tested directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/global_functions.h"
#include "runtime/runtime_context.h"
#include "runtime/global_fixture.h"

namespace {

// Shared by the parseInt and parseFloat tables; parseFloat ignores radix.
struct TextCase {
    const char* input;
    int32_t radix;  // 0: no radix argument
    const char* expected;
};

TEST(GlobalFunctions, ParseIntCases) {
    GlobalFixture g;
    // "010" is octal (8), "09" stops at the 9 (0), and "0x1A" is hex; "-0x10" yields 0. A radix of
    // 1 or 37 gives NaN while 266 reads like 10, and "4294967297" = 2^32 + 1 wraps to 1.
    const TextCase cases[] = {
        {"12abc", 0, "12"}, {"+12", 0, "12"},       {"+12a", 0, "NaN"}, {"ff", 16, "255"}, {"ffz", 16, "NaN"},
        {"010", 0, "8"},    {"0x1A", 0, "26"},      {"0x1g", 0, "NaN"}, {"-17", 0, "-17"}, {" 42", 0, "42"},
        {"12.9", 0, "12"},  {"1.2.3", 0, "1"},      {"", 0, "NaN"},     {"-", 0, "NaN"},   {"abc", 0, "NaN"},
        {"101", 2, "5"},    {"z", 36, "35"},        {"Z", 36, "35"},    {"12", 1, "NaN"},  {"12", 37, "NaN"},
        {"12", 266, "12"},  {"4294967297", 0, "1"}, {"0", 0, "0"},      {"09", 0, "0"},    {"-0x10", 0, "0"},
    };
    for (const TextCase& c : cases) {
        std::vector<ScriptValue> args = {g.fx.sval(c.input)};
        if (c.radix != 0) args.push_back(ScriptFixture::ival(c.radix));
        EXPECT_EQ(g.text_of(g.call_global("parseInt", std::move(args))), c.expected)
            << "parseInt(\"" << c.input << "\", " << c.radix << ")";
    }
    // Numbers pass unchanged, other kinds give NaN.
    EXPECT_EQ(g.text_of(g.call_global("parseInt", {ScriptFixture::num(3.75)})), "3.75");
    EXPECT_EQ(g.text_of(g.call_global("parseInt", {ScriptFixture::bval(true)})), "NaN");
    int32_t left = -1;
    // With no argument the result is undefined and the native leaves 0 for the caller.
    EXPECT_EQ(g.call_global("parseInt", {}, nullptr, &left).tag, VALUE_UNDEFINED);
    EXPECT_EQ(left, 0);
}

TEST(GlobalFunctions, ParseFloatCases) {
    GlobalFixture g;
    // Leading "0x" and octal zeros are honoured, but uppercase "0X1A" gives 0. A leading '.', '+'
    // or tab gives NaN, while a leading space is skipped and a lone "-" gives 0.
    const TextCase cases[] = {
        {"0x1A", 0, "26"},   {"012", 0, "10"},    {"09", 0, "0"},      {".5", 0, "NaN"}, {"-", 0, "0"},
        {"1.5e2", 0, "150"}, {"0.25", 0, "0.25"}, {"3.5px", 0, "3.5"}, {"+1", 0, "NaN"}, {"\t1", 0, "NaN"},
        {" 2.5", 0, "2.5"},  {"0", 0, "0"},       {"0x", 0, "NaN"},    {"0X1A", 0, "0"}, {"", 0, "NaN"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(g.text_of(g.call_global("parseFloat", {g.fx.sval(c.input)})), c.expected)
            << "parseFloat(\"" << c.input << "\")";
    }
    // Objects convert through their toString.
    ScriptObject* o = new_plain_object(g.rt());
    ScriptObject* to_string =
        g.fx.make_function([&](ExecContext* x, ScriptValue* r) { value_set_cstring(r, "7.5", x->context); });
    g.fx.set(o, "toString", ScriptFixture::oval(to_string));
    EXPECT_EQ(g.text_of(g.call_global("parseFloat", {ScriptFixture::oval(o)})), "7.5");
    // parseInt reads the same "7.5" text and stops at the dot.
    EXPECT_EQ(g.text_of(g.call_global("parseInt", {ScriptFixture::oval(o)})), "7");
    object_release(to_string);
    object_release(o);
    EXPECT_EQ(g.text_of(g.call_global("parseFloat", {value_undefined()})), "NaN");
}

TEST(GlobalFunctions, IsNaNAndIsFiniteByKindAndVersion) {
    struct Case {
        int32_t version;
        ScriptValue (*make)(GlobalFixture&);
        bool nan;
        bool finite;
        const char* what;
    };
    // Version 6 reads undefined as a finite number, while version 7 reads it as NaN; a native
    // function value also reads as NaN in version 7.
    const Case cases[] = {
        {6, [](GlobalFixture&) { return value_undefined(); }, false, true, "undefined v6"},
        {7, [](GlobalFixture&) { return value_undefined(); }, true, false, "undefined v7"},
        {7, [](GlobalFixture&) { return ScriptFixture::ival(1); }, false, true, "1"},
        {7, [](GlobalFixture&) { return ScriptFixture::num(1.0 / 0.0); }, false, false, "Infinity"},
        {7, [](GlobalFixture& g) { return g.fx.sval("abc"); }, true, false, "abc"},
        {7, [](GlobalFixture& g) { return g.fx.sval("12"); }, false, true, "\"12\""},
        {6, [](GlobalFixture&) { return ScriptFixture::bval(false); }, false, true, "false"},
        {7,
         [](GlobalFixture&) {
             ScriptValue v = value_undefined();
             value_set_native(&v, global_to_string);
             return v;
         },
         true, false, "native"},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case, because the script version is fixed when the fixture is built.
        GlobalFixture g(c.version);
        EXPECT_EQ(g.call_global("isNaN", {c.make(g)}).boolean, c.nan) << c.what;
        EXPECT_EQ(g.call_global("isFinite", {c.make(g)}).boolean, c.finite) << c.what;
    }
    GlobalFixture g;
    // A missing argument counts as NaN and not finite.
    EXPECT_TRUE(g.call_global("isNaN", {}).boolean);
    EXPECT_FALSE(g.call_global("isFinite", {}).boolean);
}

TEST(GlobalFunctions, EscapeAndUnescape) {
    GlobalFixture g;
    // Letters, digits and "/-._" pass through; space, '&' and '=' become uppercase %XX.
    EXPECT_EQ(g.text_of(g.call_global("escape", {g.fx.sval("a b/-._&=")})), "a%20b/-._%26%3D");
    // url_decode reads "+" as a space.
    EXPECT_EQ(g.text_of(g.call_global("unescape", {g.fx.sval("a%20b+c%41")})), "a b cA");
    EXPECT_EQ(g.text_of(g.call_global("escape", {ScriptFixture::ival(12)})), "12");
    int32_t left = -1;
    EXPECT_EQ(g.call_global("escape", {}, nullptr, &left).tag, VALUE_UNDEFINED);
    EXPECT_EQ(left, 0);
}

TEST(GlobalFunctions, UnescapeConvertsFromTheCodePageWhenAsked) {
    GlobalFixture g;
    // Wrapping the text in "utf8(...)" shows whether the decoded bytes went through this hook.
    g.hooks.native_to_utf8 = [](ScriptRuntime* rt, ScriptString* s) {
        std::string t = "utf8(" + ScriptFixture::text(s) + ")";
        return string_from_cstr(t.c_str(), rt->context->heap);
    };
    g.rt()->use_codepage = 1;
    // With use_codepage set, the raw bytes 0xB0 0xA1 reach native_to_utf8; when it is cleared they
    // are used as they are.
    EXPECT_EQ(g.text_of(g.call_global("unescape", {g.fx.sval("%B0%A1")})), "utf8(\xB0\xA1)");
    g.rt()->use_codepage = 0;
    EXPECT_EQ(g.text_of(g.call_global("unescape", {g.fx.sval("%41")})), "A");
}

TEST(GlobalFunctions, ToStringAndUpdateAfterEvent) {
    GlobalFixture g;
    int32_t left = -1;
    // The argument is ignored, and unlike parseInt this native reports 1 left for its caller.
    EXPECT_EQ(g.text_of(g.call_global("toString", {ScriptFixture::ival(1)}, nullptr, &left)), "[type Object]");
    EXPECT_EQ(left, 1);
    EXPECT_EQ(g.rt()->render_after_event, 0);
    g.drop(g.call_global("updateAfterEvent", {}));
    EXPECT_EQ(g.rt()->render_after_event, 1);
}

TEST(GlobalFunctions, IntegerTextParser) {
    struct Case {
        const char* text;
        int32_t base;
        bool strict;
        int ok;
        int32_t value;
    };
    // Whitespace including \t, \r and \n is skipped. Strict mode rejects any trailing non-digit,
    // while loose mode stops there. A lone sign fails, and bases 0 and 37 fail.
    const Case cases[] = {
        {" \t\r\n-7", 10, true, 1, -7},
        {"7f", 16, true, 1, 127},
        {"7g", 16, true, 0, 0},
        {"7g", 16, false, 1, 7},
        {"1.9", 10, true, 0, 0},
        {"1.9", 10, false, 1, 1},
        {"+", 10, false, 0, 0},
        {"10", 0, false, 0, 0},
        {"10", 37, false, 0, 0},
        {"-2147483648", 10, true, 1, INT32_MIN},
        {"2147483648", 10, true, 1, INT32_MIN},  // wraps in 32 bits
    };
    for (const Case& c : cases) {
        // 99 marks an untouched output; it is read only when the parse reports success.
        int32_t v = 99;
        EXPECT_EQ(parse_integer_text(c.text, c.base, c.strict, &v), c.ok) << c.text << " base " << c.base;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

}  // namespace
