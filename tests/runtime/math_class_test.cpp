/*
 * Drives the runtime's Math object through its member table instead of calling the math routines
 * directly, so each check covers the lookup, the native call, how many arguments are consumed and
 * how the result is printed. The fixture's call helper finds a member by name and passes the
 * argument vector to its native. text renders the result the way a script would print it. The
 * tests cover ordinary and edge inputs, the count of arguments each native leaves, NaN in max and
 * min, random stepping the runtime's own generator, and the flags on constants and methods.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/global_fixture.h"
#include "runtime/math_random.h"
#include "runtime/math_tables.h"

namespace {

class MathObjectTest : public ::testing::Test {
protected:
    // Math.name(args...) through its native; *left gets the count left.
    ScriptValue call(const char* name, std::vector<ScriptValue> args, int32_t* left = nullptr) {
        MemberEntry* e = member_lookup_cstr(math()->members, name, false);
        EXPECT_NE(e, nullptr) << name;
        // A missing member fails the expectation and yields undefined instead of dereferencing a
        // null entry, so the remaining cases still run.
        if (e == nullptr) return value_undefined();
        return g.call_native(e->value.native, math(), std::move(args), left);
    }
    std::string text(const char* name, std::vector<ScriptValue> args) { return g.text_of(call(name, std::move(args))); }
    ScriptObject* math() { return g.global_object("Math"); }

    GlobalFixture g;
};

ScriptValue n(double d) { return ScriptFixture::num(d); }

ScriptValue number_nan() {
    // Stores kFixedNaN straight into a number value, so the native receives NaN exactly as the
    // runtime encodes it.
    ScriptValue v = value_undefined();
    value_set_number(&v, kFixedNaN);
    return v;
}

TEST_F(MathObjectTest, MethodsThroughTheObject) {
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* expected;
    };
    // Taking pi from kMathPi keeps the sine argument on the runtime's own constant.
    const double pi = fixed_to_double(kMathPi);
    // Expected strings are the printed results: log of zero or of a negative number prints 0, a
    // missing pow exponent or a sin with no argument prints NaN, and round sends halves upward, so
    // -2.5 gives -2 and 2.5 gives 3.
    const Case cases[] = {
        {"sin", {pi / 2}, "1"},
        {"cos", {0}, "1"},
        {"tan", {0}, "0"},
        {"sqrt", {-1}, "NaN"},
        {"sqrt", {4}, "2"},
        {"log", {0}, "0"},
        {"log", {-5}, "0"},
        {"exp", {100}, "Infinity"},
        {"pow", {2, 10}, "1024"},
        {"pow", {-2, 3}, "-8"},
        {"pow", {-8, 1.0 / 3}, "NaN"},
        {"pow", {2}, "NaN"},
        {"round", {-2.5}, "-2"},
        {"round", {2.5}, "3"},
        {"floor", {-1.5}, "-2"},
        {"ceil", {1.25}, "2"},
        {"abs", {-3}, "3"},
        {"abs", {-1.0 / 0.0}, "Infinity"},
        {"max", {}, "-Infinity"},
        {"min", {}, "Infinity"},
        {"max", {3, 7}, "7"},
        {"min", {3, 7}, "3"},
        {"atan2", {1, 1}, "0.78539817"},
        {"atan2", {1}, "1.57079634"},  // 16.16 degrees
        {"acos", {2}, "NaN"},
        {"sin", {}, "NaN"},
    };
    for (const Case& c : cases) {
        std::vector<ScriptValue> args;
        for (double d : c.args) args.push_back(n(d));
        EXPECT_EQ(text(c.name, std::move(args)), c.expected) << c.name;
    }
}

TEST_F(MathObjectTest, ArgumentCountsLeftForTheCaller) {
    struct Case {
        const char* name;
        int args;
        int32_t left;
    };
    const Case cases[] = {
        {"max", 3, 1}, {"min", 1, 0}, {"pow", 1, 1},   {"pow", 3, 1},
        {"sin", 0, 0}, {"sin", 2, 1}, {"atan2", 1, 0}, {"random", 2, 2},
    };
    // Each run pushes 3, 4, 5 and so on, and left starts at -1, so a native that never writes the
    // count shows as -1. The rows show max taking two of three, pow given one argument leaving it,
    // and random leaving both of its two.
    for (const Case& c : cases) {
        std::vector<ScriptValue> args;
        for (int i = 0; i < c.args; ++i) args.push_back(n(i + 3));
        int32_t left = -1;
        g.drop(call(c.name, std::move(args), &left));
        EXPECT_EQ(left, c.left) << c.name << " with " << c.args;
    }
}

TEST_F(MathObjectTest, NaNLosesToMaxAndWinsMin) {
    EXPECT_EQ(g.text_of(call("max", {number_nan(), n(4)})), "4");
    EXPECT_EQ(g.text_of(call("min", {number_nan(), n(4)})), "NaN");
}

TEST_F(MathObjectTest, RandomStepsThePlayersGenerator) {
    // A private state seeded like the runtime's generator predicts each result, so every call must
    // advance the shared state by exactly one step and return a number whose whole part is 0.
    RandomState expected{};
    random_seed(&expected, 0);
    random_seed(&g.rt()->random, 0);
    for (int i = 0; i < 3; ++i) {
        ScriptValue r = call("random", {});
        ASSERT_EQ(r.tag, VALUE_NUMBER);
        EXPECT_EQ(r.number.integer, 0);
        EXPECT_EQ(r.number.fraction, random_step(&expected));
    }
}

TEST_F(MathObjectTest, MembersAndFlags) {
    EXPECT_EQ(math()->proto, g.rt()->builtins.object_prototype);
    MemberEntry* pi = member_lookup_cstr(math()->members, "PI", false);
    ASSERT_NE(pi, nullptr);
    // The mask keeps the low three flag bits for comparison with the kind constants, so other bits
    // on the entry do not affect the check.
    EXPECT_EQ(pi->flags & 7, MEMBER_FLAGS_CONSTANT);
    EXPECT_EQ(fixed_raw(pi->value.number), fixed_raw(kMathPi));
    for (const char* name : {"E", "LN2", "LN10", "LOG2E", "LOG10E", "SQRT1_2", "SQRT2"}) {
        EXPECT_NE(member_lookup_cstr(math()->members, name, false), nullptr) << name;
    }
    MemberEntry* sin = member_lookup_cstr(math()->members, "sin", false);
    ASSERT_NE(sin, nullptr);
    EXPECT_EQ(sin->flags & 7, MEMBER_FLAGS_METHOD);
}

}  // namespace
