/*
 * Checks how script values convert, compare and sort, with the loose-typing tables keyed by
 * content version. Values are built from Input rows by make. Each table row gets a ScriptFixture
 * of its own version, since the expected results differ between versions. The natives answer_text
 * and answer_self are installed as toString on a plain object. They check that object conversions
 * go through that member and still end when the method returns its own object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_value.h"
#include "support/script_fixture.h"

namespace {

std::string number_text(Fixed32 n) {
    // number_to_string writes a zero-terminated text into a buffer of kNumberTextCapacity bytes,
    // which is then copied into the std::string.
    char buf[kNumberTextCapacity];
    number_to_string(n, buf);
    return buf;
}

// The boolean kinds are separate, so boolean rows need no text.
enum Kind { UNDEF, NUL, STR, NUM, BOOL_T, BOOL_F };

struct Input {
    Kind kind;
    const char* text;  // STR: the string; NUM: the number's decimal text
};

// A STR value holds a string reference, which the caller drops with value_release.
ScriptValue make(ScriptFixture& fx, const Input& in) {
    switch (in.kind) {
        case UNDEF:
            return value_undefined();
        case NUL: {
            ScriptValue v = value_undefined();
            value_set_null(&v);
            return v;
        }
        case STR:
            return fx.sval(in.text);
        case NUM:
            // "NaN" also parses here, but the equality test then replaces those values with
            // kFixedNaN.
            return ScriptFixture::num(std::stod(in.text));
        case BOOL_T:
            return ScriptFixture::bval(true);
        case BOOL_F:
            return ScriptFixture::bval(false);
    }
    return value_undefined();
}

struct ConversionCase {
    int version;
    Input in;
    const char* as_string;
    const char* as_number;
    int as_bool;
    int32_t as_int;
    const char* type;
};

// The loose-typing table by content version.
const ConversionCase kConversions[] = {
    {6, {UNDEF, nullptr}, "", "0", 0, 0, "undefined"},
    {7, {UNDEF, nullptr}, "undefined", "NaN", 0, 0, "undefined"},
    {5, {NUL, nullptr}, "null", "0", 0, 0, "null"},
    {7, {NUL, nullptr}, "null", "NaN", 0, 0, "null"},
    {4, {BOOL_T, nullptr}, "1", "1", 1, 1, "boolean"},
    {5, {BOOL_T, nullptr}, "true", "1", 1, 1, "boolean"},
    {4, {BOOL_F, nullptr}, "0", "0", 0, 0, "boolean"},
    {7, {BOOL_F, nullptr}, "false", "0", 0, 0, "boolean"},
    {6, {STR, "0x1A"}, "0x1A", "26", 1, 26, "string"},
    {6, {STR, "0X1A"}, "0X1A", "NaN", 0, 0, "string"},
    {5, {STR, "0x1A"}, "0x1A", "NaN", 0, 0, "string"},
    {6, {STR, "010"}, "010", "8", 1, 8, "string"},
    {6, {STR, "09"}, "09", "9", 1, 9, "string"},
    {5, {STR, "010"}, "010", "10", 1, 10, "string"},
    {7, {STR, "0"}, "0", "0", 1, 0, "string"},
    {6, {STR, "0"}, "0", "0", 0, 0, "string"},
    {6, {STR, "abc"}, "abc", "NaN", 0, 0, "string"},
    {7, {STR, "abc"}, "abc", "NaN", 1, 0, "string"},
    {5, {STR, "12abc"}, "12abc", "NaN", 0, 0, "string"},
    {4, {STR, "12abc"}, "12abc", "12", 1, 12, "string"},
    {5, {STR, ""}, "", "NaN", 0, 0, "string"},
    {4, {STR, ""}, "", "0", 0, 0, "string"},
    {7, {STR, ""}, "", "NaN", 0, 0, "string"},
    {5, {STR, "12.5"}, "12.5", "12.5", 1, 0, "string"},
    {4, {STR, "12.5"}, "12.5", "12.5", 1, 12, "string"},
    {6, {STR, " 7"}, " 7", "7", 1, 7, "string"},
    {7, {NUM, "-1.5"}, "-1.5", "-1.5", 1, -2, "number"},
    {7, {NUM, "0"}, "0", "0", 0, 0, "number"},
    {6, {NUM, "1e300"}, "Infinity", "Infinity", 1, 0, "number"},
};

TEST(ScriptValueTest, ConversionTableByVersion) {
    for (const auto& c : kConversions) {
        ScriptFixture fx(c.version);
        SCOPED_TRACE(::testing::Message() << "version " << c.version << " input "
                                          << (c.in.text != nullptr ? c.in.text : "(none)") << " kind " << c.in.kind);
        ScriptValue v = make(fx, c.in);
        EXPECT_EQ(fx.text(v), c.as_string);
        Fixed32 n;
        // The converted number goes into n, and number_text turns it into text for the comparison.
        value_to_number(&v, fx.cx(), &n);
        EXPECT_EQ(number_text(n), c.as_number);
        EXPECT_EQ(value_to_bool(&v, fx.cx()), c.as_bool);
        // The integer expectations round down: -1.5 gives -2, and an infinite number gives 0.
        EXPECT_EQ(value_to_int(&v, fx.cx()), c.as_int);
        ScriptValue t = value_undefined();
        // value_typeof replaces its argument with the type name, so it works on a copy and leaves
        // v to be checked and released.
        value_copy(&t, &v);
        value_typeof(&t, fx.cx());
        EXPECT_EQ(fx.text(t), c.type);
        value_release(&t);
        value_release(&v);
    }
}

struct EqualityCase {
    int version;
    Input a, b;
    int loose;
    int strict;
};

const EqualityCase kEqualities[] = {
    {7, {NUM, "NaN"}, {NUM, "NaN"}, 0, 0},
    {7, {UNDEF, nullptr}, {NUL, nullptr}, 1, 0},
    {7, {NUL, nullptr}, {NUM, "0"}, 0, 0},
    {7, {STR, "1"}, {NUM, "1"}, 1, 0},
    {7, {NUM, "1"}, {NUM, "1"}, 1, 1},
    {7, {STR, "ab"}, {STR, "ab"}, 1, 1},
    {7, {STR, "ab"}, {STR, "AB"}, 0, 0},
    {7, {BOOL_T, nullptr}, {NUM, "1"}, 1, 0},
    {7, {BOOL_T, nullptr}, {STR, "1"}, 1, 0},
    {5, {STR, ""}, {NUM, "0"}, 0, 0},
    {4, {STR, ""}, {NUM, "0"}, 1, 0},
    {6, {UNDEF, nullptr}, {NUM, "0"}, 0, 0},
    {7, {UNDEF, nullptr}, {UNDEF, nullptr}, 1, 1},
};

TEST(ScriptValueTest, LooseAndStrictEqualityByVersion) {
    for (const auto& c : kEqualities) {
        ScriptFixture fx(c.version);
        SCOPED_TRACE(::testing::Message()
                     << "version " << c.version << " " << c.a.kind << "/" << (c.a.text ? c.a.text : "") << " vs "
                     << c.b.kind << "/" << (c.b.text ? c.b.text : ""));
        ScriptValue a = make(fx, c.a);
        ScriptValue b = make(fx, c.b);
        // Sets the engine's own NaN constant, so both sides hold exactly kFixedNaN.
        if (c.a.kind == NUM && std::string(c.a.text) == "NaN") value_set_number(&a, kFixedNaN);
        if (c.b.kind == NUM && std::string(c.b.text) == "NaN") value_set_number(&b, kFixedNaN);
        EXPECT_EQ(value_loose_equals(&a, &b, fx.cx()), c.loose);
        // Loose equality must give the same answer with the operands swapped.
        EXPECT_EQ(value_loose_equals(&b, &a, fx.cx()), c.loose);
        EXPECT_EQ(value_strict_equals(&a, &b, fx.cx()), c.strict);
        value_release(&a);
        value_release(&b);
    }
}

// A toString method that answers a fixed text.
int32_t answer_text(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    value_set_cstring(result, "7", x->context);
    // The return is the count of arguments left on the stack; returning argc means none were
    // popped.
    return argc;
}

// A toString that returns its own object: conversions must end.
int32_t answer_self(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    // Gives back its own object, so a conversion that calls it again would never reach a
    // primitive.
    value_set_object(result, self);
    return argc;
}

TEST(ScriptValueTest, ObjectsConvertThroughTheirMethods) {
    ScriptFixture fx(7);
    fx.install_core_classes();
    ScriptObject* o = new_plain_object(fx.rt());
    ScriptValue ov = ScriptFixture::oval(o);
    EXPECT_EQ(fx.text(ov), "[object Object]");
    ScriptValue seven = fx.sval("7");
    // Before toString is replaced, the object's text is "[object Object]", so it does not loosely
    // equal "7".
    EXPECT_EQ(value_loose_equals(&ov, &seven, fx.cx()), 0);

    MemberEntry* e = member_lookup_cstr(o->members, "toString", true);
    // Replaces the value of the toString entry with a native, so every later text conversion of o
    // calls answer_text.
    value_set_native(&e->value, answer_text);
    EXPECT_EQ(fx.text(ov), "7");
    EXPECT_EQ(value_loose_equals(&ov, &seven, fx.cx()), 1);
    // valueOf of Object.prototype gives the object itself: ToNumber ends at 0.
    Fixed32 n;
    value_to_number(&ov, fx.cx(), &n);
    EXPECT_EQ(number_text(n), "0");

    value_set_native(&e->value, answer_self);
    EXPECT_EQ(fx.text(ov), "undefined");  // bounded, then the text of undefined

    ScriptValue t = value_undefined();
    value_copy(&t, &ov);
    value_typeof(&t, fx.cx());
    EXPECT_EQ(fx.text(t), "object");
    value_release(&t);
    value_release(&seven);
    value_release(&ov);
    object_release(o);
}

TEST(ScriptValueTest, TypeofOfClipsFunctionsAndNatives) {
    ScriptFixture fx(7);
    fx.install_core_classes();
    ScriptObject* clip = fx.make_clip("_level0.a");
    // A function object whose body does nothing; only its type matters here.
    ScriptObject* fn = fx.make_function([](ExecContext*, ScriptValue*) {});
    ScriptObject* plain = new_plain_object(fx.rt());
    const struct {
        ScriptObject* o;
        const char* type;
    } cases[] = {{clip, "movieclip"}, {fn, "function"}, {plain, "object"}};
    for (const auto& c : cases) {
        ScriptValue v = ScriptFixture::oval(c.o);
        value_typeof(&v, fx.cx());
        EXPECT_EQ(fx.text(v), c.type);
        value_release(&v);
    }
    ScriptValue nat = value_undefined();
    value_set_native(&nat, answer_text);
    // A native value on its own has this fixed text, and its typeof is "function".
    EXPECT_EQ(fx.text(nat), "[type Function]");
    value_typeof(&nat, fx.cx());
    EXPECT_EQ(fx.text(nat), "function");
    value_release(&nat);
    // A live clip converts to its dot path.
    ScriptValue cv = ScriptFixture::oval(clip);
    EXPECT_EQ(fx.text(cv), "_level0.a");
    value_release(&cv);
    for (ScriptObject* o : {clip, fn, plain}) object_release(o);
}

TEST(ScriptValueTest, SortComparison) {
    ScriptFixture fx(7);
    std::vector<int> numbers = {2, 10, 9};
    // Wraps the integers as script values. A negative result means a sorts before b.
    auto cmp = [&](int a, int b, uint32_t flags) {
        ScriptValue va = ScriptFixture::ival(a);
        ScriptValue vb = ScriptFixture::ival(b);
        return value_compare_for_sort(&va, &vb, nullptr, flags, fx.cx(), nullptr);
    };
    std::sort(numbers.begin(), numbers.end(),
              [&](int a, int b) { return cmp(a, b, SORT_NUMERIC | SORT_DESCENDING) < 0; });
    EXPECT_EQ(numbers, (std::vector<int>{10, 9, 2}));
    EXPECT_LT(cmp(10, 9, 0), 0);  // text order: "10" < "9"
    EXPECT_GT(cmp(10, 9, SORT_NUMERIC), 0);
    // Equal integer parts fall back to text order.
    ScriptValue a = ScriptFixture::num(1.5);
    ScriptValue b = ScriptFixture::num(1.25);
    EXPECT_GT(value_compare_for_sort(&a, &b, nullptr, SORT_NUMERIC, fx.cx(), nullptr), 0);
    ScriptValue s1 = fx.sval("b");
    ScriptValue s2 = fx.sval("B");
    // Caseless order makes "b" and "B" equal; case-sensitive order puts "b" above "B".
    EXPECT_EQ(value_compare_for_sort(&s1, &s2, nullptr, SORT_CASELESS, fx.cx(), nullptr), 0);
    EXPECT_GT(value_compare_for_sort(&s1, &s2, nullptr, 0, fx.cx(), nullptr), 0);
    value_release(&s1);
    value_release(&s2);
}

TEST(ScriptValueTest, CopyAndSetKeepReferenceRules) {
    ScriptFixture fx(7);
    ScriptString* s = fx.str("x");
    ScriptValue a = value_undefined();
    ScriptValue b = value_undefined();
    value_set_string(&a, s);
    value_copy(&b, &a);
    // Three references: the one from fx.str, plus one each for a and b.
    EXPECT_EQ(s->refcount, 3u);
    // Copying a value onto itself must leave the count unchanged.
    value_copy(&b, &b);
    value_set_string(&a, a.string);  // re-setting the same string keeps it alive
    EXPECT_EQ(s->refcount, 3u);
    value_set_int(&a, 3);
    value_set_undefined(&b);
    // Both values have dropped the string, which leaves only the creation reference released next.
    EXPECT_EQ(s->refcount, 1u);
    string_release(s);
    EXPECT_FLOAT_EQ(value_to_float(&a, fx.cx()), 3.0f);
}

}  // namespace
