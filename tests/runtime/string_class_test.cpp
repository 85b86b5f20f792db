/*
 * Drives the natives of the String class the way scripts reach them. A text is boxed into an
 * object, the method is fetched by name, the arguments are pushed, and the native is called with
 * their count. The fixture installs the core classes and registers the String class once. Each
 * test or row may switch the content version: the version-6 rows count UTF-8 characters and the
 * version-5 rows count code-page characters. describe turns each result into a short text, so
 * table rows can hold their expectations as plain strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/array_storage.h"
#include "runtime/exec_context.h"
#include "runtime/member_access.h"
#include "runtime/script_function.h"
#include "runtime/string_class.h"
#include "support/script_fixture.h"

namespace {

// An argument of a table row: a string, a number (NaN and the infinities included) or undefined.
struct Arg {
    // Tells which of text or number is used; an undefined argument uses neither.
    enum Kind { STR, NUM, UNDEF } kind;
    std::string text;
    Fixed32 number;
};
Arg S(const char* t) { return Arg{Arg::STR, t, kFixedZero}; }
// Converts the double to the engine's fixed number through fixed_from_double.
Arg N(double d) {
    Fixed32 n;
    fixed_from_double(&n, d);
    return Arg{Arg::NUM, "", n};
}
// NaN and the infinities use their own constants rather than a double conversion.
const Arg kNaN{Arg::NUM, "", kFixedNaN};
const Arg kInf{Arg::NUM, "", kFixedPosInfinity};
const Arg kNegInf{Arg::NUM, "", kFixedNegInfinity};
const Arg kUndef{Arg::UNDEF, "", kFixedZero};

class StringClassTest : public ::testing::Test {
protected:
    void SetUp() override { start(7); }

    // The version is set on every call. The classes are installed and registered only once,
    // because string_class is non-null afterwards.
    void start(int32_t version) {
        fx.set_version(version);
        if (string_class != nullptr) return;
        fx.install_core_classes();
        fx.make_global();
        string_class = register_string_class(fx.rt());
        ASSERT_NE(string_class, nullptr);
    }
    // Drops the reference to the class object returned by register_string_class.
    void TearDown() override { object_release(string_class); }

    ScriptValue make_arg(const Arg& a) {
        ScriptValue v = value_undefined();
        // An UNDEF argument stays undefined. The caller releases the returned value after pushing
        // it.
        if (a.kind == Arg::STR) v = fx.sval(a.text.c_str());
        if (a.kind == Arg::NUM) value_set_number(&v, a.number);
        return v;
    }

    // Calls the native member `name` of `self` with the arguments on a fresh stack, checks that
    // it popped exactly what it says it used, and describes the result.
    std::string call_on(ScriptObject* self, const char* name, const std::vector<Arg>& args) {
        ScriptValue method = fx.get(self, name);
        EXPECT_EQ(method.tag, VALUE_NATIVE) << name;
        ExecContextScope x(fx.rt());
        // The arguments are pushed last first, so the first argument ends up on top of the stack.
        for (auto it = args.rbegin(); it != args.rend(); ++it) {
            ScriptValue v = make_arg(*it);
            vm_push_value(x.get(), &v);
            value_release(&v);
        }
        ScriptValue r = value_undefined();
        // If the member is not native, left takes the argument count, so the depth check below
        // still compares against what is on the stack.
        int32_t left = method.tag == VALUE_NATIVE ? method.native(self, static_cast<int32_t>(args.size()), &r, x.get())
                                                  : static_cast<int32_t>(args.size());
        // The native returns how many of its arguments remain, and that must match the depth
        // actually left.
        EXPECT_EQ(left, x.get()->depth) << name << ": popped count and returned count disagree";
        value_release(&method);
        std::string out = describe(r);
        value_release(&r);
        return out;
    }

    // Boxes the text as ToObject does and calls the method on it.
    std::string call(const char* self_text, const char* name, const std::vector<Arg>& args) {
        ScriptValue v = fx.sval(self_text);
        ScriptObject* self = object_box_value(&v, fx.rt());
        value_release(&v);
        std::string out = call_on(self, name, args);
        object_release(self);
        return out;
    }

    // "text" for strings, the number text, undefined, or ["a","b"] for arrays.
    std::string describe(const ScriptValue& v) {
        switch (v.tag) {
            case VALUE_UNDEFINED:
                return "undefined";
            case VALUE_STRING:
                return "\"" + ScriptFixture::text(v.string) + "\"";
            case VALUE_NUMBER:
                return fx.text(v);
            case VALUE_OBJECT: {
                const ScriptHooks* h = fx.rt()->hooks;
                // Only objects of the runtime's array class are listed element by element; other
                // objects are just "object".
                if (v.object->cls != fx.rt()->builtins.array_class) return "object";
                std::string out = "[";
                for (uint32_t i = 0; i < h->array_length(v.object); ++i) {
                    if (i != 0) out += ",";
                    out += describe(*h->array_element(v.object, i));
                }
                return out + "]";
            }
            default:
                return "other";
        }
    }

    ScriptFixture fx{7};
    ScriptObject* string_class = nullptr;
};

struct Case {
    int32_t version;
    const char* self;
    const char* method;
    std::vector<Arg> args;
    const char* expected;
};

// UTF-8 text of two Hangul syllables (three bytes each) and their code-page 949 form.
#define GANA_UTF8 "\xEA\xB0\x80\xEB\x82\x98"
// The second half of GANA_UTF8, its second three-byte character.
#define NA_UTF8 "\xEB\x82\x98"
#define GANA_CP949 "\xB0\xA1\xB3\xAA"
// A code-page 949 character whose second byte is the letter a.
#define CP949_TRAIL_A "\x81\x61"

TEST_F(StringClassTest, MethodsFollowTheirArgumentRules) {
    // Each row holds a version, the text, the method, the arguments and the described result. A
    // missing required argument gives undefined, as with charAt, indexOf or slice called without
    // arguments.
    const std::vector<Case> cases = {
        {7, "hello", "charAt", {N(1)}, "\"e\""},
        {7, "hello", "charAt", {N(5)}, "\"\""},
        {7, "hello", "charAt", {N(-1)}, "\"\""},
        {7, "hello", "charAt", {}, "undefined"},
        {7, "abc", "charCodeAt", {}, "97"},
        {7, "abc", "charCodeAt", {N(1.9)}, "98"},
        {7, "abc", "charCodeAt", {N(-0.5)}, "NaN"},
        {7, "abc", "charCodeAt", {kInf}, "97"},
        {7, "abc", "charCodeAt", {kNegInf}, "97"},
        {7, "abc", "charCodeAt", {kNaN}, "NaN"},
        {7, "abc", "charCodeAt", {N(3)}, "NaN"},
        {7, "ab", "concat", {S("c"), N(1), kUndef}, "\"abc1undefined\""},
        {7, "ab", "concat", {}, "\"ab\""},
        {7, "abc", "indexOf", {S("")}, "0"},
        {7, "", "indexOf", {S("")}, "-1"},
        {7, "", "indexOf", {S("a")}, "-1"},
        {7, "abcabc", "indexOf", {S("c"), N(3)}, "5"},
        {7, "abc", "indexOf", {S("c"), N(-5)}, "2"},
        {7, "abc", "indexOf", {S(""), N(3)}, "-1"},
        {7, "abc", "indexOf", {S("cd")}, "-1"},
        {7, "abc", "indexOf", {}, "undefined"},
        {7, "abc", "lastIndexOf", {S("")}, "3"},
        {7, "abcabc", "lastIndexOf", {S("b")}, "4"},
        {7, "abcabc", "lastIndexOf", {S("b"), N(3)}, "1"},
        {7, "abc", "lastIndexOf", {S("c"), N(100)}, "2"},
        {7, "abc", "lastIndexOf", {S("a"), N(-1)}, "-1"},
        {7, "abc", "lastIndexOf", {S("bcd")}, "-1"},
        {7, "hello", "slice", {N(-2)}, "\"lo\""},
        {7, "hello", "slice", {N(1), kInf}, "\"\""},
        {7, "hello", "slice", {N(3), N(1)}, "\"\""},
        {7, "hello", "slice", {N(1), N(-1)}, "\"ell\""},
        {7, "hello", "slice", {N(1), kUndef}, "\"ello\""},
        {7, "hello", "slice", {kNaN, N(2)}, "\"he\""},
        {7, "hello", "slice", {N(-100), N(-100)}, "\"\""},
        {7, "hello", "slice", {}, "undefined"},
        {7, "hello", "substring", {N(3), N(1)}, "\"el\""},
        {7, "hello", "substring", {N(1), kInf}, "\"h\""},
        {7, "hello", "substring", {N(-3)}, "\"hello\""},
        {7, "hello", "substring", {N(1), kUndef}, "\"ello\""},
        {7, "hello", "substring", {N(5)}, "\"\""},
        {7, "hello", "substring", {N(0), N(100)}, "\"hello\""},
        {7, "abcdef", "substr", {N(1), N(3)}, "\"bcd\""},
        {7, "abcdef", "substr", {N(-2)}, "\"ef\""},
        {7, "abcdef", "substr", {N(-10), N(2)}, "undefined"},
        {7, "abcdef", "substr", {N(-10)}, "\"abcdef\""},
        {7, "abcdef", "substr", {N(1), N(-3)}, "\"bcd\""},
        {7, "abcdef", "substr", {N(4), N(-3)}, "\"\""},
        {7, "abcdef", "substr", {N(-2), N(-1)}, "\"\""},
        {7, "abcdef", "substr", {N(10)}, "\"\""},
        {7, "abcdef", "substr", {N(2), kUndef}, "\"cdef\""},
        {7, "abcdef", "substr", {N(2), N(100)}, "\"cdef\""},
        {7, "a,b,,c", "split", {S(",")}, "[\"a\",\"b\",\"\",\"c\"]"},
        {7, "a,b,,c", "split", {S(","), N(2)}, "[\"a\",\"b\"]"},
        {7, "a,b", "split", {S(","), kInf}, "[]"},
        {7, "a,b", "split", {S(","), N(-1)}, "[]"},
        {7, "a,b", "split", {S(","), kUndef}, "[\"a\",\"b\"]"},
        {7, "a,", "split", {S(",")}, "[\"a\",\"\"]"},
        {7, "", "split", {S(",")}, "[\"\"]"},
        {7, "a::b", "split", {S("::")}, "[\"a\",\"b\"]"},
        {7, "abc", "split", {}, "[\"abc\"]"},
        {7, "abc", "split", {kUndef}, "[\"abc\"]"},
        {7, "abc", "split", {S("")}, "[\"a\",\"b\",\"c\"]"},
        {7, "abc", "split", {S(""), N(1)}, "[\"a\",\"b\",\"c\"]"},
        {7, "Hello World", "toUpperCase", {}, "\"HELLO WORLD\""},
        {7, "Hello World", "toLowerCase", {}, "\"hello world\""},
        {7, "hello", "toString", {}, "\"hello\""},
        {7, "hello", "valueOf", {}, "\"hello\""},
        // UTF-8 counting.
        {6, GANA_UTF8, "charCodeAt", {N(1)}, "45208"},
        {6, GANA_UTF8, "charAt", {N(1)}, "\"" NA_UTF8 "\""},
        {6, GANA_UTF8, "indexOf", {S(NA_UTF8)}, "1"},
        {6, GANA_UTF8, "lastIndexOf", {S("")}, "2"},
        {6, GANA_UTF8, "slice", {N(-1)}, "\"" NA_UTF8 "\""},
        {6, GANA_UTF8, "substr", {N(1), N(1)}, "\"" NA_UTF8 "\""},
        {6, GANA_UTF8, "split", {S("")}, "[\"\xEA\xB0\x80\",\"" NA_UTF8 "\"]"},
        {6, "x" GANA_UTF8 "y", "split", {S(NA_UTF8)}, "[\"x\xEA\xB0\x80\",\"y\"]"},
        {6, "a" GANA_UTF8 "b", "toUpperCase", {}, "\"A" GANA_UTF8 "B\""},
        {6, "\xC3\xA9", "charCodeAt", {}, "233"},
        // Code-page 949 counting: second bytes are never characters of their own.
        {5, GANA_CP949, "charCodeAt", {N(0)}, "45217"},
        {5, GANA_CP949, "charAt", {N(1)}, "\"\xB3\xAA\""},
        {5, GANA_CP949, "substring", {N(1)}, "\"\xB3\xAA\""},
        {5, CP949_TRAIL_A "a", "indexOf", {S("a")}, "1"},
        {5, CP949_TRAIL_A "a", "lastIndexOf", {S("a")}, "1"},
        {5, CP949_TRAIL_A "a", "charCodeAt", {}, "33121"},
        {5, CP949_TRAIL_A "b", "toUpperCase", {}, "\"" CP949_TRAIL_A "B\""},
        {5, CP949_TRAIL_A "a" CP949_TRAIL_A, "split", {S("a")}, "[\"" CP949_TRAIL_A "\",\"" CP949_TRAIL_A "\"]"},
        {5, "xabyab", "split", {S("ab")}, "[\"xabyab\"]"},
        {5, "abc", "split", {S("")}, "[\"abc\"]"},
        {5, "a,b", "split", {S(","), N(0)}, "[]"},
    };
    for (const Case& c : cases) {
        // Only the version changes between rows; the registered class stays the same.
        fx.set_version(c.version);
        EXPECT_EQ(call(c.self, c.method, c.args), c.expected)
            << "version " << c.version << ": \"" << c.self << "\"." << c.method << " (" << c.args.size() << " args)";
    }
}

TEST_F(StringClassTest, LengthCountsCharactersOfTheActiveEncodingAndIgnoresAssignment) {
    ScriptValue v = fx.sval(GANA_UTF8 "ab");
    ScriptObject* s = object_box_value(&v, fx.rt());
    value_release(&v);
    fx.set_version(6);
    // Under version 6, the two three-byte characters plus "a" and "b" make 4 characters.
    EXPECT_EQ(fx.text(fx.get(s, "length")), "4");
    fx.set_version(5);
    // The same bytes read as code-page text: three two-byte characters, then a and b.
    EXPECT_EQ(fx.text(fx.get(s, "length")), "5");
    // Assigning to length is ignored; the next read still counts the text.
    fx.set(s, "length", ScriptFixture::ival(1));
    EXPECT_EQ(fx.text(fx.get(s, "length")), "5");
    object_release(s);

    v = fx.sval(GANA_CP949);
    s = object_box_value(&v, fx.rt());
    value_release(&v);
    // The four code-page bytes form two two-byte characters.
    EXPECT_EQ(fx.text(fx.get(s, "length")), "2");
    object_release(s);
}

TEST_F(StringClassTest, MethodsOnOtherObjectsDoNothingExceptToString) {
    ScriptObject* plain = new_plain_object(fx.rt());
    // With the String prototype, the methods are found, but self is a plain object rather than a
    // boxed string.
    object_set_proto(plain, fx.rt()->builtins.string_prototype);
    EXPECT_EQ(call_on(plain, "charAt", {N(0)}), "undefined");
    EXPECT_EQ(call_on(plain, "concat", {S("x")}), "undefined");
    EXPECT_EQ(call_on(plain, "split", {S(",")}), "undefined");
    EXPECT_EQ(call_on(plain, "valueOf", {}), "undefined");
    EXPECT_EQ(call_on(plain, "toUpperCase", {}), "undefined");
    EXPECT_EQ(call_on(plain, "toString", {}), "\"[type Object]\"");
    // length gives undefined for an object that is not a boxed string.
    EXPECT_EQ(fx.get(plain, "length").tag, static_cast<uint32_t>(VALUE_UNDEFINED));
    object_release(plain);
}

TEST_F(StringClassTest, ConstructorBoxesWithNewAndConvertsWhenCalled) {
    ExecContextScope x(fx.rt());
    ScriptValue r = value_undefined();

    vm_push_int(x.get(), 42);
    // The last argument 1 calls the class as a constructor, so the result is a boxed string
    // object. left is 0 because the one argument was consumed.
    int32_t left = function_call(string_class, nullptr, 1, &r, x.get(), 1);
    EXPECT_EQ(left, 0);
    ASSERT_EQ(r.tag, static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_NE(string_object_value(r.object), nullptr);
    EXPECT_EQ(call_on(r.object, "concat", {S("!")}), "\"42!\"");
    // 42 becomes the text "42", which has 2 characters.
    EXPECT_EQ(fx.text(fx.get(r.object, "length")), "2");
    value_release(&r);

    r = value_undefined();
    // With no argument, the boxed value is the empty string.
    function_call(string_class, nullptr, 0, &r, x.get(), 1);
    ASSERT_EQ(r.tag, static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(call_on(r.object, "valueOf", {}), "\"\"");
    value_release(&r);

    r = value_undefined();
    vm_push_bool(x.get(), true);
    // The last argument 0 makes a plain call, which gives a converted string value rather than an
    // object.
    function_call(string_class, nullptr, 1, &r, x.get(), 0);
    EXPECT_EQ(describe(r), "\"true\"");
    value_release(&r);
    // Every value pushed in this test has been popped.
    EXPECT_EQ(x.get()->depth, 0);
}

TEST_F(StringClassTest, FromCharCodeKeepsTheLowSixteenBitsInTheActiveEncoding) {
    fx.set_version(6);
    // Only the low 16 bits are kept, so 0x10041 gives 0x41, the letter A.
    EXPECT_EQ(call_on(string_class, "fromCharCode", {N(0x10041)}), "\"A\"");
    EXPECT_EQ(call_on(string_class, "fromCharCode", {N(0xAC00), N(0x41), N(0xE9)}),
              "\"\xEA\xB0\x80"
              "A\xC3\xA9\"");
    EXPECT_EQ(call_on(string_class, "fromCharCode", {}), "\"\"");
    fx.set_version(5);
    // Under version 5, each code is written as its two code-page bytes, high byte first; 0x42
    // stays a single byte.
    EXPECT_EQ(call_on(string_class, "fromCharCode", {N(0xB0A1), N(0x42)}),
              "\"\xB0\xA1"
              "B\"");
}

TEST_F(StringClassTest, VariadicMethodsStopAtTheStackTheyWereGiven) {
    // A count larger than the stack: only what is there is read, and the rest is left for the
    // caller (whose pop is clamped to the stack).
    ExecContextScope x(fx.rt());
    vm_push_int(x.get(), 0x41);
    ScriptValue method = fx.get(string_class, "fromCharCode");
    ScriptValue r = value_undefined();
    // Only one value is on the stack, so the native reads one argument and reports the other
    // 999999 as left for the caller.
    const int32_t left = method.native(string_class, 1000000, &r, x.get());
    EXPECT_EQ(left, 1000000 - 1);
    EXPECT_EQ(describe(r), "\"A\"");
    EXPECT_EQ(x.get()->depth, 0);
    value_release(&r);
    value_release(&method);
}

TEST_F(StringClassTest, SplitFillsTheEngineArrayUpToItsMaximumLength) {
    // Works on a copy of the runtime's hooks with the array hooks installed. The original hooks
    // and array class are saved so they can be restored at the end.
    ScriptHooks hooks = *fx.rt()->hooks;
    array_install_hooks(&hooks);
    const ScriptHooks* saved = fx.rt()->hooks;
    const ClassDescriptor* saved_class = fx.rt()->builtins.array_class;
    fx.rt()->hooks = &hooks;
    fx.rt()->builtins.array_class = &kArrayClass;

    std::string text;
    // Each "x," adds one piece, so the text has 100 more pieces than an array may hold.
    for (uint32_t i = 0; i < ARRAY_MAX_LENGTH + 100; ++i) text += "x,";
    ScriptValue v = fx.sval(text.c_str());
    ScriptObject* s = object_box_value(&v, fx.rt());
    value_release(&v);
    ExecContextScope x(fx.rt());
    ScriptValue separator = fx.sval(",");
    vm_push_value(x.get(), &separator);
    value_release(&separator);
    ScriptValue method = fx.get(s, "split");
    ScriptValue r = value_undefined();
    method.native(s, 1, &r, x.get());
    ASSERT_EQ(r.tag, static_cast<uint32_t>(VALUE_OBJECT));
    ASSERT_TRUE(array_is_array(r.object));
    // The array stops at ARRAY_MAX_LENGTH, and its last element is still a whole "x".
    EXPECT_EQ(array_length(r.object), ARRAY_MAX_LENGTH);
    EXPECT_EQ(describe(*array_element(r.object, ARRAY_MAX_LENGTH - 1)), "\"x\"");
    value_release(&r);
    value_release(&method);
    object_release(s);

    // Puts back the saved hooks and array class, so later tests see the fixture's own array
    // handling.
    fx.rt()->hooks = saved;
    fx.rt()->builtins.array_class = saved_class;
}

}  // namespace
