/*
 * Tests the Number and Boolean built-ins through GlobalFixture. Passing a trailing 1 to
 * call_function constructs a wrapper object; calling without it returns a primitive. The tests
 * cover toString with a radix on Fixed32 values, valueOf, the constant flags on Number's static
 * members, and that each prototype method returns undefined when its receiver is not its own kind
 * of wrapper.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/number_class.h"
#include "runtime/runtime_context.h"
#include "runtime/global_fixture.h"

namespace {

// Wraps a Fixed32 in a number ScriptValue that starts out undefined.
ScriptValue number_value(Fixed32 n) {
    ScriptValue v = value_undefined();
    value_set_number(&v, n);
    return v;
}

// new Number(value) (one reference).
ScriptObject* new_number(GlobalFixture& g, ScriptValue value) {
    // The trailing 1 makes this a construction, so the result is a Number object rather than a
    // primitive.
    ScriptValue r = g.call_function(g.global_object("Number"), nullptr, {value}, 1);
    EXPECT_EQ(r.tag, VALUE_OBJECT);
    return r.object;  // the result's reference
}

TEST(NumberClass, ToStringWithRadix) {
    GlobalFixture g;
    struct Case {
        Fixed32 value;
        int32_t radix;  // 0: no argument
        const char* expected;
    };
    // With a radix, only the integer word is printed and the fraction is dropped: {0x80000000,
    // -256} gives hex "-100", and the INT32_MIN case gives "-1" followed by 31 zeros in binary.
    // Radixes 1 and 37 fall back to decimal, and NaN and infinity print "0". With no radix or
    // radix 10 the fraction is printed: a fraction word of 0x80000000 is half, so it reads "0.5".
    const Case cases[] = {
        {fixed_from_int(255), 16, "ff"},
        {Fixed32{0x80000000u, -256}, 16, "-100"},  // -255.5: the integer word rounds down
        {fixed_from_int(7), 2, "111"},
        {fixed_from_int(7), 1, "7"},
        {fixed_from_int(7), 37, "7"},
        {fixed_from_int(10), 266, "10"},  // low byte 10
        {fixed_from_int(35), 36, "z"},
        {fixed_from_int(-35), 36, "-z"},
        {Fixed32{0x00000002u, static_cast<int32_t>(0x80000000u)}, 2, "-10000000000000000000000000000000"},
        {kFixedNaN, 16, "0"},
        {kFixedPosInfinity, 16, "0"},
        {Fixed32{0x80000000u, 0}, 0, "0.5"},
        {Fixed32{0x80000000u, 0}, 10, "0.5"},
        {kFixedMaxValue, 0, "2147483647.99999999"},
        {kFixedMinValue, 0, "2.32830644e-10"},
    };
    for (const Case& c : cases) {
        ScriptObject* n = new_number(g, number_value(c.value));
        std::vector<ScriptValue> args;
        // A radix of 0 leaves args empty, so toString sees no argument at all.
        if (c.radix != 0) args.push_back(ScriptFixture::ival(c.radix));
        EXPECT_EQ(g.text_of(g.call_method(n, "toString", std::move(args))), c.expected)
            << c.value.integer << "." << c.value.fraction << " radix " << c.radix;
        object_release(n);
    }
}

TEST(NumberClass, ConstructorAndValueOf) {
    GlobalFixture g;
    ScriptObject* number = g.global_object("Number");
    // Constructed with no arguments, the object's proto is Number.prototype and its value is 0.
    ScriptValue r = g.call_function(number, nullptr, {}, 1);
    ASSERT_EQ(r.tag, VALUE_OBJECT);
    EXPECT_EQ(r.object->proto, number->prototype);
    EXPECT_EQ(g.text_of(g.call_method(r.object, "valueOf", {})), "0");
    value_release(&r);

    // Called as a plain function, Number converts the string "12"; with no argument it returns the
    // primitive 0.
    EXPECT_EQ(g.text_of(g.call_function(number, nullptr, {g.fx.sval("12")})), "12");
    ScriptValue zero = g.call_function(number, nullptr, {});
    EXPECT_EQ(zero.tag, VALUE_NUMBER);
    EXPECT_EQ(g.text_of(zero), "0");

    // Constants: DontEnum, DontDelete, ReadOnly.
    MemberEntry* max = member_lookup_cstr(number->members, "MAX_VALUE", false);
    ASSERT_NE(max, nullptr);
    // Only the low three flag bits are compared, so any other bits on the entry do not matter.
    EXPECT_EQ(max->flags & 7, MEMBER_FLAGS_CONSTANT);
    EXPECT_EQ(fixed_raw(max->value.number), fixed_raw(kFixedMaxValue));
    EXPECT_EQ(g.text_of(g.fx.get(number, "NEGATIVE_INFINITY")), "-Infinity");
}

TEST(NumberClass, MethodsOnOtherObjectsDoNothing) {
    GlobalFixture g;
    ScriptObject* plain = new_plain_object(g.rt());
    MemberEntry* e = member_lookup_cstr(g.global_object("Number")->prototype->members, "toString", false);
    ASSERT_NE(e, nullptr);
    int32_t left = -1;
    // Number.prototype.toString called natively on a plain object returns undefined.
    ScriptValue r = g.call_native(e->value.native, plain, {ScriptFixture::ival(16)}, &left);
    EXPECT_EQ(r.tag, VALUE_UNDEFINED);
    EXPECT_EQ(left, 1);
    object_release(plain);
}

TEST(BooleanClass, ConstructorToStringAndValueOf) {
    struct Case {
        int32_t version;
        ScriptValue (*make)(GlobalFixture&);
        const char* expected;
    };
    // The cases span versions: an empty string gives false under version 7, 1 gives true under
    // version 4, and 0 gives false.
    const Case cases[] = {
        {7, [](GlobalFixture& g) { return g.fx.sval(""); }, "false"},
        {4, [](GlobalFixture&) { return ScriptFixture::ival(1); }, "true"},
        {7, [](GlobalFixture&) { return ScriptFixture::ival(0); }, "false"},
    };
    for (const Case& c : cases) {
        GlobalFixture g(c.version);
        ScriptValue b = g.call_function(g.global_object("Boolean"), nullptr, {c.make(g)}, 1);
        ASSERT_EQ(b.tag, VALUE_OBJECT);
        EXPECT_EQ(g.text_of(g.call_method(b.object, "toString", {})), c.expected) << c.version;
        ScriptValue v = g.call_method(b.object, "valueOf", {});
        EXPECT_EQ(v.tag, VALUE_BOOLEAN);
        // valueOf returns a primitive boolean whose truth matches the text toString gave.
        EXPECT_EQ(v.boolean != 0, std::string(c.expected) == "true");
        value_release(&b);
    }
    GlobalFixture g;
    // Called as a function, Boolean returns a primitive: 3 gives true, and no argument gives
    // false.
    ScriptValue as_function = g.call_function(g.global_object("Boolean"), nullptr, {ScriptFixture::ival(3)});
    EXPECT_EQ(as_function.tag, VALUE_BOOLEAN);
    EXPECT_EQ(as_function.boolean, 1);
    ScriptValue none = g.call_function(g.global_object("Boolean"), nullptr, {});
    EXPECT_EQ(none.tag, VALUE_BOOLEAN);
    EXPECT_EQ(none.boolean, 0);
    // A Number is no Boolean.
    ScriptObject* n = new_number(g, ScriptFixture::ival(1));
    MemberEntry* e = member_lookup_cstr(g.global_object("Boolean")->prototype->members, "toString", false);
    EXPECT_EQ(g.call_native(e->value.native, n, {}).tag, VALUE_UNDEFINED);
    object_release(n);
}

}  // namespace
