/*
 * Tests for the script runtime's Array element storage, run through a fixture that installs the
 * core classes and a global object at profile version 7 unless a test changes it. Each test builds
 * an array with array_new or the fixture's make_array and drives it through ordinary member gets
 * and sets. It then inspects the storage directly with array_length and array_element, and the
 * plain member table with member_lookup_cstr, to see whether a name landed in an element slot or
 * became an ordinary member. Every object a test creates is released before it ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/array_storage.h"
#include "runtime/exec_context.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "support/script_fixture.h"

namespace {

class ArrayStorageTest : public ::testing::Test {
protected:
    // The version selects the profile the fixture runs under; every test here starts at 7.
    explicit ArrayStorageTest(int version = 7) : fx(version) {
        fx.install_core_classes();
        fx.make_global();
    }
    // Reads a member as text and releases the fetched value, so the test keeps no reference from
    // the read.
    std::string read(ScriptObject* o, const char* name) {
        ScriptValue v = fx.get(o, name);
        std::string t = fx.text(v);
        value_release(&v);
        return t;
    }
    ScriptFixture fx;
};

TEST_F(ArrayStorageTest, IndexAssignmentGrowsUpToTheLimitAndBeyondIsAnOrdinaryMember) {
    ScriptObject* a = array_new(fx.rt(), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->proto, fx.rt()->builtins.array_prototype);
    // Assigning index 16383 on an empty array grows it to length 16384, leaving every earlier slot
    // as a hole that reads undefined.
    fx.set(a, "16383", fx.sval("last"));
    EXPECT_EQ(array_length(a), 16384u);
    EXPECT_EQ(array_element(a, 100)->tag, VALUE_UNDEFINED);
    EXPECT_EQ(read(a, "16383"), "last");
    EXPECT_EQ(read(a, "length"), "16384");

    // Index 16384 is one past the last slot the limit allows, so the length stays at 16384 and the
    // name is stored in the ordinary member table instead.
    fx.set(a, "16384", ScriptFixture::ival(7));
    EXPECT_EQ(array_length(a), 16384u);
    EXPECT_NE(member_lookup_cstr(a->members, "16384", false), nullptr);
    object_release(a);

    // Counts beyond the limit are clamped, also when the Array is made with them.
    ScriptObject* big = array_new(fx.rt(), 100000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(array_length(big), ARRAY_MAX_LENGTH);
    object_release(big);
}

TEST_F(ArrayStorageTest, ShorteningTheLengthReleasesTheDroppedElements) {
    ScriptObject* held = new_plain_object(fx.rt());
    ScriptObject* a = fx.make_array({ScriptFixture::ival(1), ScriptFixture::ival(2), fx.sval("three"),
                                     ScriptFixture::oval(held), ScriptFixture::ival(5)});
    // Two references: the test's creation reference plus the one held by element slot 3.
    EXPECT_EQ(held->refcount, 2u);
    // Truncating to 2 drops "three", held and 5, so held falls back to the test's single
    // reference.
    fx.set(a, "length", ScriptFixture::ival(2));
    EXPECT_EQ(array_length(a), 2u);
    EXPECT_EQ(held->refcount, 1u);
    // Growing again does not bring back the dropped values; the new slots 2 to 4 are undefined.
    fx.set(a, "length", ScriptFixture::ival(5));
    EXPECT_EQ(array_length(a), 5u);
    for (uint32_t i = 2; i < 5; ++i) EXPECT_EQ(array_element(a, i)->tag, VALUE_UNDEFINED) << i;
    // A negative length empties the array rather than wrapping.
    fx.set(a, "length", ScriptFixture::ival(-3));
    EXPECT_EQ(array_length(a), 0u);
    EXPECT_EQ(read(a, "0"), "undefined");
    object_release(a);
    object_release(held);
}

TEST_F(ArrayStorageTest, IndexNamesAreStrictDecimalIntegers) {
    ScriptObject* a = fx.make_array({fx.sval("a"), fx.sval("b")});
    struct Case {
        const char* name;
        bool element_one;
    };
    // A leading zero, a plus sign or a leading space still name element 1. A fraction, trailing
    // junk, the empty name, a minus, a lone plus, or 4294967297 (2^32 + 1, which would wrap to 1
    // if cut to 32 bits) become ordinary members.
    const Case cases[] = {{"1", true},   {"01", true}, {"+1", true},  {" 1", true}, {"1.0", false},
                          {"1x", false}, {"", false},  {"-1", false}, {"+", false}, {"4294967297", false}};
    for (const Case& c : cases) {
        fx.set(a, c.name, fx.sval("set"));
        EXPECT_EQ(read(a, "1") == "set", c.element_one) << '"' << c.name << '"';
        EXPECT_EQ(member_lookup_cstr(a->members, c.name, false) != nullptr, !c.element_one) << '"' << c.name << '"';
        // Element 1 is reset and any stray member deleted, so each case starts from the same
        // two-element array.
        array_set_int(a, 1, 0);
        member_delete(a->members, c.name, true);
    }
    // No case, accepted or not, changed the length.
    EXPECT_EQ(array_length(a), 2u);
    object_release(a);
}

TEST_F(ArrayStorageTest, LengthNameFollowsTheProfileComparison) {
    ScriptObject* a = fx.make_array({ScriptFixture::ival(1)});
    // At version 6 the name "LENGTH" still reaches the length, so the comparison ignores case
    // there; at version 7 it does not and reads undefined.
    fx.set_version(6);
    EXPECT_EQ(read(a, "LENGTH"), "1");
    fx.set_version(7);
    EXPECT_EQ(read(a, "LENGTH"), "undefined");
    object_release(a);
}

TEST_F(ArrayStorageTest, EnumerationMarkingAndClear) {
    ScriptObject* a = fx.make_array({ScriptFixture::ival(10), ScriptFixture::ival(20), ScriptFixture::ival(30)});
    ExecContextScope x(fx.rt());
    ASSERT_TRUE(x.ok());
    // Enumeration pushes one name per element onto the context stack, here "0", "1" and "2" in
    // index order.
    object_enumerate(a, x.get());
    ASSERT_EQ(x.get()->depth, 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(fx.text(x.get()->stack[i]), std::to_string(i));

    // The mark hook reaches elements: an object kept only by a cycle survives a collection while
    // a reachable Array holds it, and goes once the Array is unreachable.
    ScriptObject* cyclic = new_plain_object(fx.rt());
    fx.set(cyclic, "self", ScriptFixture::oval(cyclic));
    ScriptValue held = ScriptFixture::oval(cyclic);
    // The reference is moved straight into slot 1, bypassing the setter, so only the array and the
    // self cycle hold cyclic after the next releases.
    value_move(array_element(a, 1), &held);
    fx.set(fx.rt()->global, "a", ScriptFixture::oval(a));
    object_release(cyclic);
    object_release(a);
    // The global reaches the array and the array's mark hook reaches cyclic, so the collection
    // frees nothing.
    EXPECT_EQ(gc_collect(fx.rt()), 0u);
    EXPECT_EQ(member_lookup_cstr(cyclic->members, "self", false)->value.object, cyclic);
    fx.set(fx.rt()->global, "a", value_undefined());
    // Clearing the global frees the array by refcount, which leaves cyclic held only by its own
    // self member, so the collection reclaims exactly that one object.
    EXPECT_EQ(gc_collect(fx.rt()), 1u);

    ScriptObject* b = fx.make_array({fx.sval("s"), ScriptFixture::ival(2)});
    // Clearing empties the slots but keeps the length.
    array_clear(b);
    EXPECT_EQ(array_length(b), 2u);
    EXPECT_EQ(array_element(b, 0)->tag, VALUE_UNDEFINED);
    array_set_int(b, 5, 1);  // beyond the length: nothing
    EXPECT_EQ(array_length(b), 2u);
    // Array entries never answer for other objects.
    ScriptObject* plain = new_plain_object(fx.rt());
    EXPECT_EQ(array_length(plain), 0u);
    EXPECT_EQ(array_element(plain, 0), nullptr);
    // On a non-Array object the array functions return 0 or null and change nothing.
    EXPECT_EQ(array_resize(plain, 3), 0);
    object_release(plain);
    object_release(b);
}

}  // namespace
