/*
 * Drives the script Array class through registration of its prototype methods and flag constants,
 * the constructor, the element methods, join and toString, behaviour at ARRAY_MAX_LENGTH, sort
 * with flags or compare functions, and sortOn. ArrayClassTest wraps a GlobalFixture of a chosen
 * content version. Its builders (make, ints, strs, countdown, point, record) each return one
 * reference, and dump and fields read elements straight from storage, so results do not depend on
 * join. call goes through the fixture's method call; call_text and dump_result consume the value
 * it returns. ArrayClassVersionTest reruns the join checks under content versions 6 and 7.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/array_class.h"
#include "runtime/array_sort.h"
#include "runtime/array_storage.h"
#include "runtime/global_fixture.h"
#include "runtime/member_table.h"
#include "runtime/script_function.h"
#include "support/action_assembler.h"

namespace {

using F = ScriptFixture;

// These mirror the Array constants that RegistrationMembersAndFlags checks, and are combined with
// | to form the options for sort and sortOn.
constexpr int32_t kCaseless = 1;
constexpr int32_t kDescending = 2;
constexpr int32_t kUnique = 4;
constexpr int32_t kIndexed = 8;
constexpr int32_t kNumeric = 16;

class ArrayClassTest : public ::testing::Test {
protected:
    // Content version 7 is the default, and ArrayClassVersionTest passes other versions. The hook
    // answers every lowest-level-root request with rt->global.
    explicit ArrayClassTest(int32_t version = 7) : g(version) {
        // Compare functions are called with a null this, which a script function takes from the
        // root timeline; the global object stands in for it here.
        g.hooks.lowest_level_root = [](ScriptRuntime* rt) { return rt->global; };
    }

    ScriptObject* array_ctor() { return g.global_object("Array"); }

    // New Array of the values (consumed); one reference.
    ScriptObject* make(std::vector<ScriptValue> values) {
        // The array starts at the vector's length and each value is moved into its slot, so
        // ownership passes to the array and nothing is released here.
        ScriptObject* a = array_new(g.rt(), static_cast<uint32_t>(values.size()));
        for (uint32_t i = 0; i < values.size(); ++i) value_move(array_element(a, i), &values[i]);
        return a;
    }
    ScriptObject* ints(std::vector<int32_t> values) {
        std::vector<ScriptValue> v;
        for (int32_t n : values) v.push_back(F::ival(n));
        return make(std::move(v));
    }
    ScriptObject* strs(std::vector<const char*> values) {
        std::vector<ScriptValue> v;
        for (const char* s : values) v.push_back(g.fx.sval(s));
        return make(std::move(v));
    }
    // An array of `n` numbers n-1, n-2, ..., 0.
    ScriptObject* countdown(uint32_t n) {
        ScriptObject* a = array_new(g.rt(), n);
        // Element i holds n-1-i: for n = 3 the array is 2,1,0, so any ascending sort must reverse
        // it.
        for (uint32_t i = 0; i < n; ++i) array_set_int(a, i, static_cast<int32_t>(n - 1 - i));
        return a;
    }

    // The elements' texts joined by "," (read from the storage, not through join).
    std::string dump(ScriptObject* a) {
        std::string out;
        for (uint32_t i = 0; i < array_length(a); ++i) {
            if (i > 0) out += ",";
            out += g.fx.text(*array_element(a, i));
        }
        return out;
    }

    ScriptValue call(ScriptObject* o, const char* method, std::vector<ScriptValue> args) {
        return g.call_method(o, method, std::move(args));
    }
    // The method's result as text (consumed).
    std::string call_text(ScriptObject* o, const char* method, std::vector<ScriptValue> args) {
        return g.text_of(call(o, method, std::move(args)));
    }
    // The Array a method returned, dumped and released.
    std::string dump_result(ScriptValue r) {
        // A result that is not an object is released and reported as "<no array>", so the
        // comparison fails instead of reading r.object.
        EXPECT_EQ(r.tag, VALUE_OBJECT);
        if (r.tag != VALUE_OBJECT) {
            value_release(&r);
            return "<no array>";
        }
        EXPECT_TRUE(array_is_array(r.object));
        std::string t = dump(r.object);
        value_release(&r);
        return t;
    }

    ScriptObject* point(int32_t x) {
        ScriptObject* o = new_plain_object(g.rt());
        g.fx.set(o, "x", F::ival(x));
        return o;
    }
    // A value holding a new plain object with the two fields (consumed into the value).
    ScriptValue record(ScriptValue a, ScriptValue b) {
        ScriptObject* o = new_plain_object(g.rt());
        g.fx.set(o, "a", a);
        g.fx.set(o, "b", b);
        // oval takes its own reference, so the creation reference is dropped and the returned
        // value becomes the object's only owner.
        ScriptValue v = F::oval(o);
        object_release(o);
        return v;
    }
    // Each element is read as an object and shown as "a:b", with records separated by spaces, for
    // example "x:10 x:9 w:100" for the sortOn records.
    std::string fields(ScriptObject* a) {
        std::string out;
        for (uint32_t i = 0; i < array_length(a); ++i) {
            ScriptObject* o = array_element(a, i)->object;
            if (i > 0) out += " ";
            out += g.text_of(g.fx.get(o, "a")) + ":" + g.text_of(g.fx.get(o, "b"));
        }
        return out;
    }

    GlobalFixture g;
};

// join of an undefined element or separator, by content version.
struct JoinVersionCase {
    int32_t version;
    const char* plain;          // join()
    const char* undefined_sep;  // join(undefined)
};

class ArrayClassVersionTest : public ArrayClassTest, public ::testing::WithParamInterface<JoinVersionCase> {
protected:
    ArrayClassVersionTest() : ArrayClassTest(GetParam().version) {}
};

// ---------------------------------------------------------------------------------------------
// Registration and constructor

TEST_F(ArrayClassTest, RegistrationMembersAndFlags) {
    // The constructor's prototype is the one registered both as builtins.array_prototype and as
    // the global Array prototype. Every listed method is a native member with the same low flag
    // bits, and the five constants live on the constructor itself.
    ScriptObject* ctor = array_ctor();
    ASSERT_NE(ctor, nullptr);
    EXPECT_EQ(g.rt()->builtins.array_prototype, ctor->prototype);
    EXPECT_EQ(global_prototype(g.rt(), GLOBAL_PROTO_ARRAY), ctor->prototype);
    EXPECT_EQ(g.rt()->builtins.array_class, &kArrayClass);
    for (const char* name : {"concat", "join", "pop", "push", "reverse", "shift", "slice", "sort", "sortOn", "splice",
                             "toString", "unshift"}) {
        MemberEntry* e = member_lookup_cstr(ctor->prototype->members, name, false);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->value.tag, VALUE_NATIVE) << name;
        EXPECT_EQ(e->flags & 7, 3) << name;
    }
    const std::pair<const char*, int32_t> constants[] = {
        {"CASEINSENSITIVE", 1}, {"DESCENDING", 2}, {"UNIQUESORT", 4}, {"RETURNINDEXEDARRAY", 8}, {"NUMERIC", 16}};
    for (const auto& [name, value] : constants) {
        MemberEntry* e = member_lookup_cstr(ctor->members, name, false);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->flags & 7, 0) << name;
        EXPECT_EQ(g.fx.text(e->value), std::to_string(value)) << name;
    }
}

// A single number sets the length, truncated toward zero: 2.75 gives 2, a negative number gives 0,
// and anything over the limit gives ARRAY_MAX_LENGTH. A single string, or several arguments,
// become the elements.
TEST_F(ArrayClassTest, ConstructorForms) {
    struct Case {
        const char* what;
        std::vector<ScriptValue> args;
        uint32_t length;
        const char* elements;
    };
    std::vector<Case> cases;
    cases.push_back({"none", {}, 0, ""});
    cases.push_back({"number", {F::ival(3)}, 3, "undefined,undefined,undefined"});
    cases.push_back({"fraction", {F::num(2.75)}, 2, "undefined,undefined"});
    cases.push_back({"negative", {F::ival(-1)}, 0, ""});
    cases.push_back({"past the limit", {F::ival(20000)}, ARRAY_MAX_LENGTH, nullptr});
    cases.push_back({"string", {g.fx.sval("3")}, 1, "3"});
    cases.push_back({"several", {F::ival(1), g.fx.sval("b"), F::bval(true)}, 3, "1,b,true"});
    // Each case runs once as a plain call and once as a construct call, and both forms must give
    // the same array with Array's prototype.
    for (int construct = 0; construct <= 1; ++construct) {
        for (const Case& c : cases) {
            std::vector<ScriptValue> args;
            // Arguments are copied so each case's own values survive for the second pass; the only
            // cases holding strings, 5 and 6, are released at the end.
            for (const ScriptValue& v : c.args) {
                ScriptValue copy = value_undefined();
                value_copy(&copy, &v);
                args.push_back(copy);
            }
            int32_t left = -1;
            ScriptValue r = g.call_function(array_ctor(), nullptr, std::move(args), construct, &left);
            ASSERT_EQ(r.tag, VALUE_OBJECT) << c.what;
            ASSERT_TRUE(array_is_array(r.object)) << c.what;
            EXPECT_EQ(r.object->proto, array_ctor()->prototype) << c.what;
            EXPECT_EQ(array_length(r.object), c.length) << c.what;
            if (c.elements != nullptr) {
                EXPECT_EQ(dump(r.object), c.elements) << c.what;
            }
            EXPECT_EQ(left, 0) << c.what;
            value_release(&r);
        }
    }
    for (ScriptValue& c : cases[5].args) value_release(&c);
    for (ScriptValue& c : cases[6].args) value_release(&c);
}

// The call gets ARRAY_MAX_LENGTH + 2 arguments, the last holding a counted string, and only the
// first ARRAY_MAX_LENGTH become elements. The string's count returning to its starting value shows
// the surplus arguments were released.
TEST_F(ArrayClassTest, ConstructorReleasesArgumentsPastTheLimit) {
    ScriptString* s = g.fx.str("kept once");
    const uint32_t before = s->refcount;
    std::vector<ScriptValue> args(ARRAY_MAX_LENGTH + 2, F::ival(7));
    value_set_string(&args.back(), s);
    ScriptValue r = g.call_function(array_ctor(), nullptr, std::move(args), 1);
    ASSERT_EQ(r.tag, VALUE_OBJECT);
    EXPECT_EQ(array_length(r.object), ARRAY_MAX_LENGTH);
    EXPECT_EQ(s->refcount, before);
    value_release(&r);
    string_release(s);
}

// Called with a non-Array this, these methods return undefined and report left as 2 for the two
// arguments passed, whereas join reports 0.
TEST_F(ArrayClassTest, MethodsOnOtherObjectsDoNothing) {
    ScriptObject* plain = new_plain_object(g.rt());
    ScriptObject* proto = array_ctor()->prototype;
    for (const char* name : {"pop", "push", "reverse", "shift", "slice", "sort", "sortOn", "splice", "unshift"}) {
        MemberEntry* e = member_lookup_cstr(proto->members, name, false);
        ASSERT_NE(e, nullptr);
        int32_t left = -1;
        ScriptValue r = g.call_native(e->value.native, plain, {F::ival(1), F::ival(2)}, &left);
        EXPECT_EQ(r.tag, VALUE_UNDEFINED) << name;
        EXPECT_EQ(left, 2) << name;
    }
    // concat counts only its arguments; join and toString give the empty text.
    MemberEntry* concat = member_lookup_cstr(proto->members, "concat", false);
    EXPECT_EQ(dump_result(g.call_native(concat->value.native, plain, {F::ival(1), F::ival(2)})), "1,2");
    MemberEntry* join = member_lookup_cstr(proto->members, "join", false);
    int32_t left = -1;
    ScriptValue r = g.call_native(join->value.native, plain, {g.fx.sval("-")}, &left);
    EXPECT_EQ(r.tag, VALUE_STRING);
    EXPECT_EQ(g.text_of(r), "");
    EXPECT_EQ(left, 0);
    object_release(plain);
}

// ---------------------------------------------------------------------------------------------
// Element methods

TEST_F(ArrayClassTest, PushPopShiftUnshiftReverse) {
    // push and unshift return the new length: [1,2] plus 3 and 4 gives 4, then -1 and 0 go in
    // front in argument order for 6. pop and shift return the removed element, and reverse works
    // in place and returns the same array.
    ScriptObject* a = ints({1, 2});
    EXPECT_EQ(call_text(a, "push", {F::ival(3), F::ival(4)}), "4");
    EXPECT_EQ(call_text(a, "unshift", {F::ival(-1), F::ival(0)}), "6");
    EXPECT_EQ(dump(a), "-1,0,1,2,3,4");
    EXPECT_EQ(call_text(a, "pop", {}), "4");
    EXPECT_EQ(call_text(a, "shift", {}), "-1");
    EXPECT_EQ(dump(a), "0,1,2,3");
    ScriptValue r = call(a, "reverse", {});
    EXPECT_EQ(r.tag, VALUE_OBJECT);
    EXPECT_EQ(r.object, a);
    value_release(&r);
    EXPECT_EQ(dump(a), "3,2,1,0");
    EXPECT_EQ(call_text(a, "push", {}), "4");
    object_release(a);

    ScriptObject* empty = ints({});
    // On an empty array, pop and shift return undefined and leave the length at 0.
    EXPECT_EQ(call(empty, "pop", {}).tag, VALUE_UNDEFINED);
    EXPECT_EQ(call(empty, "shift", {}).tag, VALUE_UNDEFINED);
    EXPECT_EQ(array_length(empty), 0u);
    // The vacated slot is undefined when the array grows again.
    ScriptObject* b = strs({"x", "y", "z"});
    g.drop(call(b, "pop", {}));
    g.drop(call(b, "shift", {}));
    // After pop and shift, x,y,z is just y. Raising the length to 3 shows undefined in the freed
    // slots, not the earlier y or z.
    g.fx.set(b, "length", F::ival(3));
    EXPECT_EQ(dump(b), "y,undefined,undefined");
    object_release(b);
    object_release(empty);
}

TEST_F(ArrayClassTest, ConcatFlattensOneLevel) {
    // a is [1, [2,3], [[4]]]. An Array argument to concat contributes its elements, but only one
    // level deep.
    ScriptObject* inner = ints({4});
    ScriptObject* nested = make({F::oval(inner)});
    ScriptObject* pair = ints({2, 3});
    ScriptObject* a = make({F::ival(1), F::oval(pair), F::oval(nested)});
    // No arguments: a copy, nothing flattened.
    ScriptValue copy = call(a, "concat", {});
    ASSERT_EQ(copy.tag, VALUE_OBJECT);
    // The copy is a new array holding the same three elements.
    EXPECT_NE(copy.object, a);
    EXPECT_EQ(array_length(copy.object), 3u);
    value_release(&copy);
    ScriptObject* empty = ints({});
    // Traced: 1 is copied, pair gives 2 and 3, and nested gives its single element, which is inner
    // itself rather than 4, for four elements in all.
    ScriptValue r = call(empty, "concat", {F::ival(1), F::oval(pair), F::oval(nested)});
    ASSERT_EQ(r.tag, VALUE_OBJECT);
    ASSERT_EQ(array_length(r.object), 4u);
    EXPECT_EQ(dump(r.object).substr(0, 6), "1,2,3,");
    EXPECT_EQ(array_element(r.object, 3)->object, inner);
    value_release(&r);
    for (ScriptObject* o : {inner, nested, pair, a, empty}) object_release(o);
}

// Negative positions count from the end, both bounds are clamped to 0..length, and an end at or
// before the start gives an empty array. For example, (1, -1) on 0..4 has end 5-1 = 4 and gives
// 1,2,3, while (0, -9) clamps the end to 0 and gives nothing.
TEST_F(ArrayClassTest, SliceCases) {
    struct Case {
        std::vector<int32_t> args;  // empty: no argument
        const char* expected;
    };
    const Case cases[] = {
        {{}, "0,1,2,3,4"}, {{2}, "2,3,4"},     {{-2}, "3,4"}, {{-9}, "0,1,2,3,4"}, {{1, 3}, "1,2"},
        {{3, 1}, ""},      {{1, -1}, "1,2,3"}, {{0, -9}, ""}, {{9}, ""},           {{2, 99}, "2,3,4"},
    };
    ScriptObject* a = ints({0, 1, 2, 3, 4});
    for (const Case& c : cases) {
        std::vector<ScriptValue> args;
        for (int32_t n : c.args) args.push_back(F::ival(n));
        EXPECT_EQ(dump_result(call(a, "slice", std::move(args))), c.expected) << ::testing::PrintToString(c.args);
    }
    // slice never changes the source array.
    EXPECT_EQ(dump(a), "0,1,2,3,4");
    object_release(a);
}

// With no arguments, or with an undefined or negative delete count, splice returns undefined and
// leaves the array as it is. A start past the end is clamped to the length, so (9, 1, 7) removes
// nothing and appends 7. Removed elements come back as an array, and inserted ones shift the rest:
// (1, 1, 7, 8, 9) turns 0..4 into 0,7,8,9,2,3,4.
TEST_F(ArrayClassTest, SpliceCases) {
    struct Case {
        const char* what;
        std::vector<ScriptValue> args;
        const char* removed;  // null: the result is undefined
        const char* after;
    };
    std::vector<Case> cases;
    cases.push_back({"no argument", {}, nullptr, "0,1,2,3,4"});
    cases.push_back({"undefined count", {F::ival(1), value_undefined()}, nullptr, "0,1,2,3,4"});
    cases.push_back({"negative count", {F::ival(1), F::ival(-1)}, nullptr, "0,1,2,3,4"});
    cases.push_back({"start only", {F::ival(3)}, "3,4", "0,1,2"});
    cases.push_back({"negative start", {F::ival(-2)}, "3,4", "0,1,2"});
    cases.push_back({"start before the front", {F::ival(-9), F::ival(1)}, "0", "1,2,3,4"});
    cases.push_back({"start past the end", {F::ival(9), F::ival(1), F::ival(7)}, "", "0,1,2,3,4,7"});
    cases.push_back({"delete", {F::ival(1), F::ival(2)}, "1,2", "0,3,4"});
    cases.push_back({"overlong count", {F::ival(3), F::ival(99)}, "3,4", "0,1,2"});
    cases.push_back({"replace same count", {F::ival(1), F::ival(2), F::ival(8), F::ival(9)}, "1,2", "0,8,9,3,4"});
    cases.push_back(
        {"insert more", {F::ival(1), F::ival(1), F::ival(7), F::ival(8), F::ival(9)}, "1", "0,7,8,9,2,3,4"});
    cases.push_back({"insert fewer", {F::ival(0), F::ival(3), F::ival(9)}, "0,1,2", "9,3,4"});
    cases.push_back({"insert only", {F::ival(5), F::ival(0), F::ival(5)}, "", "0,1,2,3,4,5"});
    // Each case's arguments are moved into the call, so its values are consumed exactly once.
    for (Case& c : cases) {
        ScriptObject* a = ints({0, 1, 2, 3, 4});
        ScriptValue r = call(a, "splice", std::move(c.args));
        if (c.removed == nullptr) {
            EXPECT_EQ(r.tag, VALUE_UNDEFINED) << c.what;
            value_release(&r);
        } else {
            EXPECT_EQ(dump_result(r), c.removed) << c.what;
        }
        EXPECT_EQ(dump(a), c.after) << c.what;
        object_release(a);
    }
}

// o appears twice in a. Splicing out the first copy moves that reference into the result array, so
// the count stays the same until the result is released and then drops by one. Releasing a drops
// the second copy, leaving the test's own reference.
TEST_F(ArrayClassTest, SpliceMovesOwnership) {
    ScriptObject* o = new_plain_object(g.rt());
    ScriptObject* a = make({F::oval(o), F::ival(1), F::oval(o)});
    const uint32_t held = o->refcount;
    ScriptValue removed = call(a, "splice", {F::ival(0), F::ival(1), g.fx.sval("s")});
    EXPECT_EQ(o->refcount, held);  // moved into the result, not copied
    value_release(&removed);
    EXPECT_EQ(o->refcount, held - 1);
    object_release(a);
    EXPECT_EQ(o->refcount, 1u);
    object_release(o);
}

// ---------------------------------------------------------------------------------------------
// join and toString

TEST_F(ArrayClassTest, JoinAndToString) {
    // A nested array inside join becomes text with its own default comma, so the separator appears
    // only between outer elements: " - " gives "1 - 2,3 - false". toString ignores its argument.
    ScriptObject* pair = ints({2, 3});
    ScriptObject* a = make({F::ival(1), F::oval(pair), F::bval(false)});
    EXPECT_EQ(call_text(a, "join", {}), "1,2,3,false");
    EXPECT_EQ(call_text(a, "join", {g.fx.sval(" - ")}), "1 - 2,3 - false");
    EXPECT_EQ(call_text(a, "join", {g.fx.sval("")}), "12,3false");
    EXPECT_EQ(call_text(a, "toString", {g.fx.sval("ignored")}), "1,2,3,false");
    ScriptObject* empty = ints({});
    ScriptValue r = call(empty, "join", {});
    EXPECT_EQ(r.tag, VALUE_STRING);
    EXPECT_EQ(g.text_of(r), "");
    for (ScriptObject* o : {pair, a, empty}) object_release(o);
}

// Version 7 turns undefined into "undefined" both as an element and as a separator. Version 6
// treats it as empty in both places, so join(undefined) on 1,undefined,3 gives "13".
TEST_P(ArrayClassVersionTest, JoinOfUndefinedFollowsTheVersion) {
    ScriptObject* a = make({F::ival(1), value_undefined(), F::ival(3)});
    EXPECT_EQ(call_text(a, "join", {}), GetParam().plain);
    EXPECT_EQ(call_text(a, "join", {value_undefined()}), GetParam().undefined_sep);
    object_release(a);
}

INSTANTIATE_TEST_SUITE_P(Versions, ArrayClassVersionTest,
                         ::testing::Values(JoinVersionCase{7, "1,undefined,3", "1undefinedundefinedundefined3"},
                                           JoinVersionCase{6, "1,,3", "13"}));

TEST_F(ArrayClassTest, ArrayHoldingItselfJoinsOnce) {
    // a = [1]; a.push(a); a.push(a): joining recursed once per element and level before.
    ScriptObject* a = ints({1});
    g.drop(call(a, "push", {F::oval(a), F::oval(a)}));
    // An array that is already being joined contributes the empty text, so [1, a, a] joins to
    // "1,,".
    EXPECT_EQ(call_text(a, "join", {}), "1,,");
    // Through another array as well, and the mark is gone afterwards.
    ScriptObject* b = make({F::oval(a), g.fx.sval("b")});
    g.drop(call(a, "push", {F::oval(b)}));
    // a is now [1, a, a, b] and b is [a, "b"]. In a's toString, a's own slots give "" and b gives
    // ",b", because a is still marked inside it, for "1,,,,b". In b's join, a contributes "1,,,"
    // because both a and b are marked, followed by "|b".
    EXPECT_EQ(call_text(a, "toString", {}), "1,,,,b");
    EXPECT_EQ(call_text(b, "join", {g.fx.sval("|")}), "1,,,|b");
    // Break the cycles so counting frees them.
    g.fx.set(a, "length", F::ival(0));
    object_release(a);
    object_release(b);
}

// ---------------------------------------------------------------------------------------------
// The length limit

TEST_F(ArrayClassTest, MethodsAtTheLengthLimit) {
    struct Case {
        const char* method;
        std::vector<int32_t> args;  // the last value is a marker string when marker is set
        bool marker;
        const char* result;  // text of the result; null: an Array (length checked)
        const char* head;    // dump of the first three elements afterwards
        const char* tail;    // text of the last element afterwards
    };
    // Traced: push at the limit adds nothing and returns 16384. unshift and splice insertions keep
    // the front and drop elements off the end, so unshift(5, 6) leaves 2 last, and splice(1, 1, 7,
    // 8) nets one more and drops 0. splice(16383, 0, marker) puts the marker before 0, which is
    // then dropped. pop and shift still shrink the array by one.
    const Case cases[] = {
        {"push", {}, true, "16384", "16383,16382,16381", "0"},
        {"unshift", {}, true, "16384", "marker,16383,16382", "1"},
        {"unshift", {5, 6}, false, "16384", "5,6,16383", "2"},
        {"splice", {0, 0}, true, nullptr, "marker,16383,16382", "1"},
        {"splice", {1, 1, 7, 8}, false, nullptr, "16383,7,8", "1"},
        {"splice", {16383, 0}, true, nullptr, "16383,16382,16381", "marker"},
        {"pop", {}, false, "0", "16383,16382,16381", "1"},
        {"shift", {}, false, "16383", "16382,16381,16380", "0"},
    };
    for (const Case& c : cases) {
        ScriptObject* a = countdown(ARRAY_MAX_LENGTH);
        ScriptString* s = g.fx.str("marker");
        const uint32_t before = s->refcount;
        std::vector<ScriptValue> args;
        for (int32_t n : c.args) args.push_back(F::ival(n));
        if (c.marker) {
            args.push_back(value_undefined());
            value_set_string(&args.back(), s);
        }
        ScriptValue r = call(a, c.method, std::move(args));
        const std::string what = std::string(c.method) + " " + ::testing::PrintToString(c.args);
        if (c.result != nullptr) {
            EXPECT_EQ(g.fx.text(r), c.result) << what;
        } else {
            EXPECT_TRUE(r.tag == VALUE_OBJECT && array_is_array(r.object)) << what;
        }
        value_release(&r);
        const uint32_t length = array_length(a);
        EXPECT_GE(length, ARRAY_MAX_LENGTH - 1) << what;
        EXPECT_LE(length, ARRAY_MAX_LENGTH) << what;
        std::string head;
        for (uint32_t i = 0; i < 3; ++i) head += (i ? "," : "") + g.fx.text(*array_element(a, i));
        EXPECT_EQ(head, c.head) << what;
        EXPECT_EQ(g.fx.text(*array_element(a, length - 1)), c.tail) << what;
        // A marker that found no place was released; one that did is held once, by the array.
        object_release(a);
        EXPECT_EQ(s->refcount, before) << what;
        string_release(s);
    }
}

// concat and slice cap their results at ARRAY_MAX_LENGTH too. The full array's own elements fill
// the copy, so the appended -1, -2 and -3 are dropped and the last element is still 0.
TEST_F(ArrayClassTest, ConcatAndSliceAtTheLengthLimit) {
    ScriptObject* full = countdown(ARRAY_MAX_LENGTH);
    ScriptObject* two = ints({-1, -2});
    ScriptValue r = call(full, "concat", {F::oval(two), F::ival(-3)});
    ASSERT_EQ(r.tag, VALUE_OBJECT);
    EXPECT_EQ(array_length(r.object), ARRAY_MAX_LENGTH);
    EXPECT_EQ(g.fx.text(*array_element(r.object, ARRAY_MAX_LENGTH - 1)), "0");
    value_release(&r);
    ScriptValue whole = call(full, "slice", {F::ival(0)});
    ASSERT_EQ(whole.tag, VALUE_OBJECT);
    EXPECT_EQ(array_length(whole.object), ARRAY_MAX_LENGTH);
    value_release(&whole);
    object_release(full);
    object_release(two);
}

// ---------------------------------------------------------------------------------------------
// sort

TEST_F(ArrayClassTest, SortFlags) {
    struct Case {
        std::vector<const char*> strings;  // empty: the numbers below
        std::vector<int32_t> numbers;
        int32_t flags;
        const char* result;  // "0" for the UNIQUESORT refusal, "self", or an indexed array's dump
        const char* after;
    };
    const std::vector<const char*> letters = {"b", "A", "c", "a", "B"};
    const std::vector<int32_t> numbers = {10, 9, 2, 100, -1};
    // Traced on b,A,c,a,B: plain order puts capitals first. CASEINSENSITIVE compares a and A as
    // equal and keeps them, like b and B, in input order, and DESCENDING reverses the comparison
    // but not such ties. UNIQUESORT returns 0 and leaves the array untouched when two elements
    // tie. RETURNINDEXEDARRAY returns positions (A at 1, B at 4, a at 3, b at 0, c at 2) and
    // leaves the source alone. Without NUMERIC, numbers sort as text, so 10 comes before 2.
    const Case cases[] = {
        {letters, {}, 0, "self", "A,B,a,b,c"},
        {letters, {}, kCaseless, "self", "A,a,b,B,c"},
        {letters, {}, kDescending, "self", "c,b,a,B,A"},
        {letters, {}, kCaseless | kDescending, "self", "c,b,B,A,a"},
        {letters, {}, kUnique, "self", "A,B,a,b,c"},
        {letters, {}, kUnique | kCaseless, "0", "b,A,c,a,B"},
        {letters, {}, kIndexed, "1,4,3,0,2", "b,A,c,a,B"},
        {letters, {}, kIndexed | kCaseless | kDescending, "2,0,4,1,3", "b,A,c,a,B"},
        {letters, {}, kIndexed | kUnique | kCaseless, "0", "b,A,c,a,B"},
        {{}, numbers, 0, "self", "-1,10,100,2,9"},
        {{}, numbers, kNumeric, "self", "-1,2,9,10,100"},
        {{}, numbers, kNumeric | kDescending, "self", "100,10,9,2,-1"},
        {{}, numbers, kNumeric | kIndexed, "4,2,1,0,3", "10,9,2,100,-1"},
        {{}, numbers, kNumeric | kUnique, "self", "-1,2,9,10,100"},
        {{}, {3, 1, 3}, kUnique, "0", "3,1,3"},
        {{}, {3, 1, 2}, kUnique, "self", "1,2,3"},
        {{}, {10, 9, 2}, kNumeric, "self", "2,9,10"},
        {{}, {10, 9, 2}, 0, "self", "10,2,9"},
        {{}, {10, 9, 2}, kNumeric | kDescending, "self", "10,9,2"},
    };
    for (const Case& c : cases) {
        ScriptObject* a = c.strings.empty() ? ints(c.numbers) : strs(c.strings);
        ScriptValue r = call(a, "sort", {F::ival(c.flags)});
        // what is built after the call, so a failure shows the array as the sort left it.
        const std::string what = dump(a) + " flags " + std::to_string(c.flags);
        if (std::string(c.result) == "self") {
            EXPECT_TRUE(r.tag == VALUE_OBJECT && r.object == a) << what;
            value_release(&r);
        } else if (std::string(c.result) == "0") {
            EXPECT_EQ(r.tag, VALUE_NUMBER) << what;
            EXPECT_EQ(g.text_of(r), "0") << what;
        } else {
            EXPECT_EQ(dump_result(r), c.result) << what;
        }
        EXPECT_EQ(dump(a), c.after) << what;
        object_release(a);
    }
}

// Under NUMERIC, 1.5 and 1.25 share the integer part 1. The test expects them ordered 1.25 before
// 1.5, with -3 first.
TEST_F(ArrayClassTest, SortNumericFallsBackToTextForEqualIntegers) {
    ScriptObject* a = make({F::num(1.5), F::num(1.25), F::ival(-3)});
    g.drop(call(a, "sort", {F::ival(kNumeric)}));
    EXPECT_EQ(dump(a), "-3,1.25,1.5");
    object_release(a);
}

TEST_F(ArrayClassTest, SortWithCompareFunction) {
    // The native comparator reads the two elements from registers 1 and 2 and returns the
    // difference of their x fields, which is negative when the first should come earlier.
    ScriptObject* by_x = g.fx.make_function(
        [&](ExecContext* x, ScriptValue* r) {
            ScriptValue ax = g.fx.get(exec_register(x, 1)->object, "x");
            ScriptValue bx = g.fx.get(exec_register(x, 2)->object, "x");
            value_set_int(r, value_to_int(&ax, x->context) - value_to_int(&bx, x->context));
        },
        0, {"r1", "r2"});
    std::vector<ScriptValue> points;
    for (int32_t v : {5, -2, 9, 0}) {
        ScriptObject* p = point(v);
        points.push_back(F::oval(p));
        object_release(p);
    }
    ScriptObject* a = make(std::move(points));
    auto xs = [&] {
        std::string out;
        for (uint32_t i = 0; i < array_length(a); ++i) {
            out += (i ? "," : "") + g.text_of(g.fx.get(array_element(a, i)->object, "x"));
        }
        return out;
    };
    // The x values are 5,-2,9,0. Ascending, -2,0,5,9 sit at positions 1,3,0,2, which
    // RETURNINDEXEDARRAY returns while leaving the array as it was.
    EXPECT_EQ(dump_result(call(a, "sort", {F::oval(by_x), F::ival(kIndexed)})), "1,3,0,2");
    EXPECT_EQ(xs(), "5,-2,9,0");
    // DESCENDING reverses the comparator's result, and a plain call sorts in place and returns a
    // itself.
    g.drop(call(a, "sort", {F::oval(by_x), F::ival(kDescending)}));
    EXPECT_EQ(xs(), "9,5,0,-2");
    ScriptValue r = call(a, "sort", {F::oval(by_x)});
    EXPECT_TRUE(r.tag == VALUE_OBJECT && r.object == a);
    value_release(&r);
    EXPECT_EQ(xs(), "-2,0,5,9");
    object_release(a);
    object_release(by_x);
}

TEST_F(ArrayClassTest, SortWithInterpretedCompareFunction) {
    using fixture::ActionAssembler;
    using fixture::PushValue;
    // function (r1, r2) { return r1 < r2 ? -1 : (r2 < r1 ? 1 : 0); } as a compiler writes it.
    ActionAssembler code;
    const auto less = code.new_label();
    const auto greater = code.new_label();
    // Each step compares the two registers and branches when the comparison holds, so r1 < r2
    // returns -1, r2 < r1 returns 1, and anything else falls through to return 0.
    code.push({PushValue::reg(1), PushValue::reg(2)}).op("Less2").branch_if(less);
    code.push({PushValue::reg(2), PushValue::reg(1)}).op("Less2").branch_if(greater);
    code.push({PushValue::integer(0)}).op("Return");
    code.bind(less).push({PushValue::integer(-1)}).op("Return");
    code.bind(greater).push({PushValue::integer(1)}).op("Return");
    const std::vector<uint8_t> bytes = code.bytes();
    ScriptValue params[2] = {F::ival(1), F::ival(2)};
    // The function is built straight from the assembled bytes, with this and arguments suppressed
    // because the body reads only registers.
    ScriptObject* order =
        script_function_create(FUNC_SUPPRESS_THIS | FUNC_SUPPRESS_ARGUMENTS, params, 2, bytes.data(),
                               static_cast<uint32_t>(bytes.size()), nullptr, nullptr, nullptr, g.rt());
    ASSERT_NE(order, nullptr);
    ScriptObject* a = strs({"pear", "apple", "fig", "Kiwi", "apple"});
    g.drop(call(a, "sort", {F::oval(order)}));
    // The interpreted comparison puts "Kiwi" before the lowercase words. The two "apple" entries
    // compare equal, so UNIQUESORT then returns 0.
    EXPECT_EQ(dump(a), "Kiwi,apple,apple,fig,pear");
    EXPECT_EQ(g.text_of(call(a, "sort", {F::oval(order), F::ival(kUnique)})), "0");
    object_release(a);
    object_release(order);
}

TEST_F(ArrayClassTest, SortSurvivesComparatorThatChangesTheArray) {
    // The array lives only in a member of _global; the comparator empties it, grows it, writes
    // into it and finally deletes the member, so the sort's own reference is the last one.
    ScriptObject* a = ints({4, 1, 3, 2, 5, 0});
    g.fx.set(g.global(), "victim", F::oval(a));
    object_release(a);  // borrowed from here on: the member holds the only reference
    int calls = 0;
    ScriptObject* meddler = g.fx.make_function(
        [&](ExecContext* x, ScriptValue* r) {
            ++calls;
            // Over successive calls the length cycles 1, 2, 0, index 40 is written and one element
            // is pushed, so the array's contents differ at every comparison.
            g.fx.set(a, "length", F::ival(calls % 3));
            g.fx.set(a, "40", g.fx.sval("grown"));
            ScriptValue args[] = {g.fx.sval("pushed")};
            object_call_method_args(a, "push", 1, args, nullptr);
            value_release(&args[0]);
            // On the fourth call the member's reference goes away, leaving only the sort's own
            // reference to keep a alive.
            if (calls == 4) object_delete_member(g.global(), "victim");
            value_set_int(
                r, value_to_int(exec_register(x, 1), x->context) - value_to_int(exec_register(x, 2), x->context));
        },
        0, {"r1", "r2"});
    ScriptValue r = call(a, "sort", {F::oval(meddler)});
    ASSERT_EQ(r.tag, VALUE_OBJECT);
    // The result still holds the six original numbers in order; the comparator's writes to the
    // array do not show in the sorted output.
    EXPECT_EQ(dump(r.object), "0,1,2,3,4,5");
    EXPECT_GT(calls, 4);
    value_release(&r);
    object_release(meddler);
}

// Two broken comparators are tried: one returns a pseudo-random -1, 0 or 1, and the other sets a
// pending exception every time. Either way the sort must keep exactly the elements 0..999 and call
// the comparator between n and n·⌈log2 n⌉ = 1000·10 times.
TEST_F(ArrayClassTest, InconsistentComparatorIsBoundedAndKeepsTheElements) {
    uint32_t calls = 0;
    uint32_t state = 12345;
    ScriptObject* noise = g.fx.make_function([&](ExecContext*, ScriptValue* r) {
        ++calls;
        state = state * 1103515245u + 12345u;
        value_set_int(r, static_cast<int32_t>((state >> 16) % 3) - 1);
    });
    ScriptObject* throws = g.fx.make_function([&](ExecContext* x, ScriptValue*) {
        ++calls;
        // The pending exception does not stop the sort, which still makes at least n calls.
        x->pending_exception = new_plain_object(g.rt());
    });
    for (ScriptObject* f : {noise, throws}) {
        const uint32_t n = 1000;
        ScriptObject* a = countdown(n);
        calls = 0;
        g.drop(call(a, "sort", {F::oval(f)}));
        ASSERT_EQ(array_length(a), n);
        std::vector<int32_t> seen;
        // The elements are read as integers, sorted here and compared with 0..n-1, which shows
        // nothing was lost or duplicated.
        for (uint32_t i = 0; i < n; ++i) seen.push_back(array_element(a, i)->number.integer);
        std::sort(seen.begin(), seen.end());
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(seen[i], static_cast<int32_t>(i));
        EXPECT_GE(calls, n);        // the comparator did run
        EXPECT_LE(calls, n * 10u);  // n·⌈log2 n⌉
        object_release(a);
    }
    object_release(noise);
    object_release(throws);
}

// On the 16384-element countdown, NUMERIC sorts to 0..16383 in place, and adding UNIQUESORT also
// succeeds because the values differ. RETURNINDEXEDARRAY gives a new array whose element k is
// n-1-k, the position of value k in the countdown.
TEST_F(ArrayClassTest, SortAtTheLengthLimit) {
    struct Case {
        int32_t flags;
        bool indexed;
    };
    const Case cases[] = {{kNumeric, false}, {kNumeric | kUnique, false}, {kNumeric | kIndexed, true}, {0, false}};
    for (const Case& c : cases) {
        ScriptObject* a = countdown(ARRAY_MAX_LENGTH);
        ScriptValue r = call(a, "sort", {F::ival(c.flags)});
        ASSERT_EQ(r.tag, VALUE_OBJECT);
        ScriptObject* out = r.object;
        ASSERT_EQ(array_length(out), ARRAY_MAX_LENGTH);
        if (c.flags == 0) {
            // Text order: "0", "1", "10", "100", "1000", "10000", "10001", ...
            EXPECT_EQ(g.fx.text(*array_element(out, 5)), "10000");
            // "9999" is last because no number below 16384 that starts with 9 has five digits.
            EXPECT_EQ(g.fx.text(*array_element(out, ARRAY_MAX_LENGTH - 1)), "9999");
        } else {
            bool ordered = true;
            for (uint32_t i = 0; i < ARRAY_MAX_LENGTH && ordered; ++i) {
                // Indexed: element k is the index of the k-th smallest, n-1-k.
                const int32_t want =
                    c.indexed ? static_cast<int32_t>(ARRAY_MAX_LENGTH - 1 - i) : static_cast<int32_t>(i);
                ordered = array_element(out, i)->number.integer == want;
            }
            EXPECT_TRUE(ordered) << c.flags;
        }
        // Only the indexed form returns a new array; the others return a itself.
        EXPECT_EQ(out == a, !c.indexed);
        value_release(&r);
        object_release(a);
    }
}

// ---------------------------------------------------------------------------------------------
// sortOn

TEST_F(ArrayClassTest, SortOnFieldListsAndOptions) {
    struct Case {
        const char* what;
        std::vector<const char*> fields;  // one entry and single: a plain name
        bool single;
        std::vector<int32_t> words;  // empty: no second argument
        bool word_array;
        const char* after;
        const char* result;  // "self", "0" or an indexed dump
    };
    // Traced: a as text then b as NUMERIC gives w:100 x:9 x:10, while b as text puts "10" before
    // "9". DESCENDING on both fields reverses each one. UNIQUESORT fails only when records tie on
    // every listed field, so a alone returns 0 but a then b succeeds. RETURNINDEXEDARRAY takes
    // effect only in the first word: it gives 2,1,0 there and an in-place sort in the second. An
    // absent field or an empty list keeps the order.
    const Case cases[] = {
        {"text then numbers", {"a", "b"}, false, {0, kNumeric}, true, "w:100 x:9 x:10", "self"},
        {"both as text", {"a", "b"}, false, {}, false, "w:100 x:10 x:9", "self"},
        {"one word for all", {"a", "b"}, false, {kDescending}, false, "x:9 x:10 w:100", "self"},
        {"short word array", {"b", "a"}, false, {kNumeric}, true, "x:9 x:10 w:100", "self"},
        {"single name", {"b"}, true, {kNumeric | kDescending}, false, "w:100 x:10 x:9", "self"},
        {"single name as text", {"b"}, true, {}, false, "x:10 w:100 x:9", "self"},
        {"unique on equal records", {"a"}, false, {kUnique}, true, "x:10 x:9 w:100", "0"},
        {"unique decided by a later field", {"a", "b"}, false, {kUnique, kNumeric}, true, "w:100 x:9 x:10", "self"},
        {"unique word for all", {"b", "a"}, false, {kUnique}, false, "x:10 w:100 x:9", "self"},
        {"indexed", {"a", "b"}, false, {kIndexed, kNumeric}, true, "x:10 x:9 w:100", "2,1,0"},
        {"indexed on second word only", {"a", "b"}, false, {0, kIndexed}, true, "w:100 x:10 x:9", "self"},
        {"missing field", {"zz"}, true, {}, false, "x:10 x:9 w:100", "self"},
        {"no fields", {}, false, {}, false, "x:10 x:9 w:100", "self"},
    };
    for (const Case& c : cases) {
        // Fresh records are built for each case, so an in-place sort cannot carry over into the
        // next case.
        ScriptObject* a = make({record(g.fx.sval("x"), F::ival(10)), record(g.fx.sval("x"), F::ival(9)),
                                record(g.fx.sval("w"), F::ival(100))});
        std::vector<ScriptValue> args;
        // single passes the field name as a string. Otherwise the names go in an Array, released
        // here because the argument value holds its own reference.
        if (c.single) {
            args.push_back(g.fx.sval(c.fields[0]));
        } else {
            ScriptObject* names = strs(c.fields);
            args.push_back(F::oval(names));
            object_release(names);
        }
        if (c.word_array) {
            ScriptObject* words = ints(c.words);
            args.push_back(F::oval(words));
            object_release(words);
        } else if (!c.words.empty()) {
            args.push_back(F::ival(c.words[0]));
        }
        ScriptValue r = call(a, "sortOn", std::move(args));
        if (std::string(c.result) == "self") {
            EXPECT_TRUE(r.tag == VALUE_OBJECT && r.object == a) << c.what;
            value_release(&r);
        } else if (std::string(c.result) == "0") {
            EXPECT_EQ(r.tag, VALUE_NUMBER) << c.what;
            EXPECT_EQ(g.text_of(r), "0") << c.what;
        } else {
            EXPECT_EQ(dump_result(r), c.result) << c.what;
        }
        EXPECT_EQ(fields(a), c.after) << c.what;
        object_release(a);
    }
}

TEST_F(ArrayClassTest, SortOnWithoutArgumentsOrObjects) {
    ScriptObject* a = ints({3, 1, 2});
    int32_t left = -1;
    MemberEntry* e = member_lookup_cstr(array_ctor()->prototype->members, "sortOn", false);
    // With no arguments, sortOn returns undefined and left is 0.
    EXPECT_EQ(g.call_native(e->value.native, a, {}, &left).tag, VALUE_UNDEFINED);
    EXPECT_EQ(left, 0);
    // Elements that are not objects compare equal on every field: the order stays.
    g.drop(call(a, "sortOn", {g.fx.sval("x"), F::ival(kNumeric)}));
    // Elements that are not objects have no fields, so they compare equal and keep their order.
    EXPECT_EQ(dump(a), "3,1,2");
    object_release(a);
}

// Each record's key is a script accessor whose getter first truncates the array to length 0 and
// then returns the record's raw number. The sort must still leave all three records in the array,
// ordered 1,2,3.
TEST_F(ArrayClassTest, SortOnGetterThatEmptiesTheArray) {
    // a is captured by reference and assigned below, before sortOn can call the getter.
    ScriptObject* a = nullptr;
    ScriptObject* getter = g.fx.make_function([&](ExecContext* x, ScriptValue* r) {
        g.fx.set(a, "length", F::ival(0));
        ScriptValue v = g.fx.get(x->self, "raw");
        value_move(r, &v);
    });
    std::vector<ScriptValue> items;
    for (int32_t v : {3, 1, 2}) {
        ScriptObject* o = new_plain_object(g.rt());
        g.fx.set(o, "raw", F::ival(v));
        // The key member is created by this lookup and turned into a getter-only script accessor
        // that holds its own reference to getter.
        MemberEntry* key = member_lookup_cstr(o->members, "key", true);
        key->flags = MEMBER_SCRIPT_ACCESSORS;
        key->getter_object = object_retain(getter);
        key->setter_object = nullptr;
        items.push_back(F::oval(o));
        object_release(o);
    }
    a = make(std::move(items));
    g.drop(call(a, "sortOn", {g.fx.sval("key"), F::ival(kNumeric)}));
    ASSERT_EQ(array_length(a), 3u);
    std::string order;
    for (uint32_t i = 0; i < 3; ++i) order += g.text_of(g.fx.get(array_element(a, i)->object, "raw"));
    EXPECT_EQ(order, "123");
    object_release(a);
    object_release(getter);
}

}  // namespace
