// Value, arithmetic, comparison and string actions, run through the interpreter.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/math_random.h"
#include "runtime/vm_stack.h"
#include "vm_harness.h"

namespace vmtest {
namespace {

using Build = std::function<void(ActionAssembler&)>;

// One table row for run_cases: the player version the harness is built for, the actions to
// assemble, and the stack expected afterwards, each value rendered as a tagged string such as
// "n:3.5", "s:ab", "b:true" or "u".
struct Case {
    const char* name;
    int32_t version;
    Build build;
    std::vector<std::string> stack;  // bottom first
};

// One-letter builders keep the case tables short: a string, a 32-bit integer, a double and
// undefined push entry.
PushValue S(const char* t) { return PushValue::string(t); }
PushValue I(int32_t n) { return PushValue::integer(n); }
PushValue D(double d) { return PushValue::f64(d); }
PushValue U() { return PushValue::undefined(); }

// Pushes then one action per name.
Build ops(std::initializer_list<PushValue> values, std::vector<const char*> names) {
    std::vector<PushValue> v(values);
    return [v, names](ActionAssembler& a) {
        if (!v.empty()) a.push(v);
        for (const char* n : names) a.op(n);
    };
}

// NaN made by the content itself: 0 / 0.
Build nan_then(std::initializer_list<PushValue> after, std::vector<const char*> names, bool nan_first) {
    std::vector<PushValue> v(after);
    return [v, names, nan_first](ActionAssembler& a) {
        if (!nan_first) a.push(v);
        // Dividing zero by zero is the only NaN source here, since no push type carries one
        // directly.
        a.push({I(0), I(0)}).op("Divide");
        if (nan_first) a.push(v);
        for (const char* n : names) a.op(n);
    };
}

// Each case gets a fresh harness at its own version, so no stack, register or abort state carries
// over; SCOPED_TRACE tags any failure with the case name, and every case must also finish without
// aborting the runtime.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VmHarness h(c.version);
        ActionAssembler a;
        c.build(a);
        h.run(a);
        EXPECT_EQ(h.stack(), c.stack);
        EXPECT_FALSE(h.rt()->aborted);
    }
}

TEST(VmValues, PushDecodesEveryType) {
    VmHarness h(8);
    // Register 3 is filled before the run so that the register push entry below has 42 to read.
    value_set_int(exec_register_slot(h.x(), 3), 42);
    ActionAssembler a;
    // The pool has three entries, so constant indexes 1 and 2 resolve while 5 and 300 fall past
    // its end and push undefined; index 1 shows that indexes count from zero.
    a.constant_pool({"zero", "one", "two"})
        .push({S("txt"), PushValue::f32(0.25f), PushValue::null(), U(), PushValue::reg(3), PushValue::boolean(true),
               PushValue::raw(5, {7}), D(1.5), I(-7), PushValue::constant8(1), PushValue::constant16(2),
               PushValue::constant8(5), PushValue::constant16(300), PushValue::raw(12), U()});
    // The record holds fifteen entries and fourteen values come out: the unknown raw type 12 and
    // the undefined after it leave one value between them, and a raw boolean byte of 7 reads as
    // true.
    h.run(a);
    EXPECT_EQ(h.stack(), (std::vector<std::string>{"s:txt", "n:0.25", "null", "u", "n:42", "b:true", "b:true", "n:1.5",
                                                   "n:-7", "s:one", "s:two", "u", "u", "u"}));
}

TEST(VmValues, PushDoubleUsesTheSwfWordOrder) {
    // 1.5 is 0x3FF8000000000000: the high word's bytes come first in the record.
    VmHarness h;
    ActionAssembler a;
    a.push({PushValue::raw(6, {0x00, 0x00, 0xF8, 0x3F, 0x00, 0x00, 0x00, 0x00})});
    h.run(a);
    EXPECT_EQ(h.stack(), (std::vector<std::string>{"n:1.5"}));
}

TEST(VmValues, ConstantsWithoutPoolAreUndefined) {
    VmHarness h;
    ActionAssembler a;
    // Without a constant_pool action before it, every constant index has nothing to resolve
    // against.
    a.push({PushValue::constant8(0)});
    h.run(a);
    EXPECT_EQ(h.stack(), (std::vector<std::string>{"u"}));
}

TEST(VmValues, Arithmetic) {
    // Operands are pushed in order, so the first is deeper: "subtract order" is 10 - 4 = 6, not 4
    // - 10. ToInteger truncates toward zero (-2.5 gives -2, 2.75 gives 2) and turns NaN into 0.
    // Add2 concatenates once either side is a string ("1" + 2 gives "12"), otherwise it adds
    // numbers with true as 1; under version 8 undefined plus 2 is NaN.
    run_cases({
        {"third", 8, ops({I(1), I(3)}, {"Divide"}), {"n:0.33333333"}},
        {"add", 8, ops({D(1.5), I(2)}, {"Add"}), {"n:3.5"}},
        {"subtract order", 8, ops({I(10), I(4)}, {"Subtract"}), {"n:6"}},
        {"multiply", 8, ops({I(-3), D(0.5)}, {"Multiply"}), {"n:-1.5"}},
        {"divide by zero", 8, ops({I(1), I(0)}, {"Divide"}), {"n:Infinity"}},
        {"modulo", 8, ops({I(7), I(3)}, {"Modulo"}), {"n:1"}},
        {"increment", 8, ops({I(41)}, {"Increment"}), {"n:42"}},
        {"decrement", 8, ops({I(0)}, {"Decrement"}), {"n:-1"}},
        {"to integer negative", 8, ops({D(-2.5)}, {"ToInteger"}), {"n:-2"}},
        {"to integer positive", 8, ops({D(2.75)}, {"ToInteger"}), {"n:2"}},
        {"to integer NaN", 8, nan_then({}, {"ToInteger"}, true), {"n:0"}},
        {"to number", 8, ops({S("12.5")}, {"ToNumber"}), {"n:12.5"}},
        {"to string", 8, ops({I(5)}, {"ToString"}), {"s:5"}},
        {"to string empty stack", 8, ops({}, {"ToString"}), {"u"}},
        {"empty operands are 0", 8, ops({}, {"Add"}), {"n:0"}},
        {"add2 string wins", 8, ops({S("1"), I(2)}, {"Add2"}), {"s:12"}},
        {"add2 numbers", 8, ops({PushValue::boolean(true), I(2)}, {"Add2"}), {"n:3"}},
        {"add2 undefined v8", 8, ops({U(), I(2)}, {"Add2"}), {"n:NaN"}},
    });
}

TEST(VmValues, Comparisons) {
    // NaN results depend on the action and the operand order: Less gives true with NaN as first
    // operand and false with it second, while Less2 and Greater give undefined. Empty strings are
    // checked on both sides, and Less2 on undefined and 1 gives undefined under version 7 but true
    // under version 6. The String* actions compare bytes, so "B" is below "a" and a high lead byte
    // sorts above "z"; a missing operand makes them false.
    run_cases({
        {"less NaN first", 8, nan_then({I(1)}, {"Less"}, true), {"b:true"}},
        {"less NaN second", 8, nan_then({I(5)}, {"Less"}, false), {"b:false"}},
        {"less2 NaN", 8, nan_then({I(1)}, {"Less2"}, true), {"u"}},
        {"greater NaN", 8, nan_then({I(1)}, {"Greater"}, false), {"u"}},
        {"equals NaN",
         8,
         [](ActionAssembler& a) {
             // PushDuplicate copies the NaN, so Equals compares a value with itself and still
             // gives false.
             a.push({I(0), I(0)}).op("Divide").op("PushDuplicate").op("Equals");
         },
         {"b:false"}},
        {"equals numbers", 8, ops({S("2"), I(2)}, {"Equals"}), {"b:true"}},
        {"less2 numbers", 8, ops({I(1), I(2)}, {"Less2"}), {"b:true"}},
        {"greater numbers", 8, ops({I(1), I(2)}, {"Greater"}), {"b:false"}},
        {"less2 strings", 8, ops({S("abc"), S("abd")}, {"Less2"}), {"b:true"}},
        {"less2 empty b", 8, ops({S("b"), S("")}, {"Less2"}), {"b:true"}},
        {"less2 empty a", 8, ops({S(""), S("b")}, {"Less2"}), {"b:false"}},
        {"greater empty a", 8, ops({S(""), S("a")}, {"Greater"}), {"b:true"}},
        {"greater empty b", 8, ops({S("a"), S("")}, {"Greater"}), {"b:false"}},
        {"less2 two empty", 8, ops({S(""), S("")}, {"Less2"}), {"b:false"}},
        {"greater two empty", 8, ops({S(""), S("")}, {"Greater"}), {"b:false"}},
        {"less2 undefined v7", 7, ops({U(), I(1)}, {"Less2"}), {"u"}},
        {"less2 undefined v6", 6, ops({U(), I(1)}, {"Less2"}), {"b:true"}},
        {"equals2 loose", 8, ops({I(1), S("1")}, {"Equals2"}), {"b:true"}},
        {"strict equals tags differ", 8, ops({I(1), S("1")}, {"StrictEquals"}), {"b:false"}},
        {"strict equals same", 8, ops({S("a"), S("a")}, {"StrictEquals"}), {"b:true"}},
        {"and", 8, ops({I(1), I(0)}, {"And"}), {"b:false"}},
        {"or", 8, ops({I(1), I(0)}, {"Or"}), {"b:true"}},
        {"not", 8, ops({I(0)}, {"Not"}), {"b:true"}},
        {"string equals", 8, ops({S("ab"), S("ab")}, {"StringEquals"}), {"b:true"}},
        {"string equals missing", 8, ops({}, {"StringEquals"}), {"b:false"}},
        {"string less bytes", 8, ops({S("B"), S("a")}, {"StringLess"}), {"b:true"}},
        {"string less high byte", 8, ops({S("\xC3\xA9"), S("z")}, {"StringLess"}), {"b:false"}},
        {"string greater prefix", 8, ops({S("ab"), S("a")}, {"StringGreater"}), {"b:true"}},
        {"string less missing", 8, ops({S("a")}, {"StringLess"}), {"b:false"}},
    });
}

TEST(VmValues, BitOperations) {
    // Worked values: 12 & 10 = 8, 12 | 10 = 14, 12 ^ 10 = 6; 3 << 30 sets bit 31 and reads back as
    // signed -1073741824; a count of 33 is taken as 33 & 31 = 1, so 1 << 33 gives 2. Right shifts
    // keep the sign (-8 >> 1 = -4, -2 >> 31 = -1), while the unsigned shift fills with zeros: -1
    // >>> 28 = 15, and by 0 the pattern comes back as -1.
    run_cases({
        {"and", 8, ops({I(12), I(10)}, {"BitAnd"}), {"n:8"}},
        {"or", 8, ops({I(12), I(10)}, {"BitOr"}), {"n:14"}},
        {"xor", 8, ops({I(12), I(10)}, {"BitXor"}), {"n:6"}},
        {"lshift into sign", 8, ops({I(3), I(30)}, {"BitLShift"}), {"n:-1073741824"}},
        // -2^31 has no encoding of its own in the number model: its pattern is NaN's.
        {"lshift to the lowest integer", 8, ops({I(1), I(31)}, {"BitLShift"}), {"n:NaN"}},
        {"lshift count masked", 8, ops({I(1), I(33)}, {"BitLShift"}), {"n:2"}},
        {"rshift keeps sign", 8, ops({I(-8), I(1)}, {"BitRShift"}), {"n:-4"}},
        {"rshift by 31", 8, ops({I(-2), I(31)}, {"BitRShift"}), {"n:-1"}},
        {"urshift zero", 8, ops({I(7), I(0)}, {"BitURShift"}), {"n:7"}},
        {"urshift keeps pattern", 8, ops({I(-1), I(0)}, {"BitURShift"}), {"n:-1"}},
        {"urshift zeros in", 8, ops({I(-1), I(28)}, {"BitURShift"}), {"n:15"}},
    });
}

TEST(VmValues, StackAndRegisters) {
    // Actions on a too-short stack fill in undefined: duplicating nothing leaves two undefined
    // values, swapping one value leaves it under an undefined, and popping nothing leaves the
    // stack empty.
    run_cases({
        {"pop", 8, ops({I(1), I(2)}, {"Pop"}), {"n:1"}},
        {"pop empty", 8, ops({}, {"Pop"}), {}},
        {"duplicate", 8, ops({S("a")}, {"PushDuplicate"}), {"s:a", "s:a"}},
        {"duplicate empty", 8, ops({}, {"PushDuplicate"}), {"u", "u"}},
        {"swap", 8, ops({I(1), I(2)}, {"StackSwap"}), {"n:2", "n:1"}},
        {"swap one value", 8, ops({I(1)}, {"StackSwap"}), {"n:1", "u"}},
        {"store register keeps the value",
         8,
         [](ActionAssembler& a) { a.push({I(9)}).store_register(7).op("Pop").push({PushValue::reg(7)}); },
         {"n:9"}},
        {"store register of an empty stack",
         8,
         [](ActionAssembler& a) {
             // The second store runs on an empty stack and still writes the register, replacing
             // the 9 with undefined.
             a.push({I(9)}).store_register(7).op("Pop").store_register(7).push({PushValue::reg(7)});
         },
         {"u"}},
    });
}

TEST(VmValues, StringActions) {
    // "가나다": three characters in six UTF-8 bytes... nine, as each is three bytes.
    const char* hangul = "\xEA\xB0\x80\xEB\x82\x98\xEB\x8B\xA4";
    // Versions 6 and up count and cut UTF-8 characters while version 5 works in bytes, which is
    // why the same nine-byte string has length 3 under 6 and 9 under 5. StringExtract's index is
    // 1-based ("hello", 2, 3 gives "ell"); under version 5 a count past the end stops at it, and
    // INT32_MIN as index still starts at the first character. Under version 5 AsciiToChar keeps
    // only the low byte (0x141 gives "A").
    run_cases({
        {"add", 8, ops({S("ab"), S("cd")}, {"StringAdd"}), {"s:abcd"}},
        {"add missing", 8, ops({}, {"StringAdd"}), {"u"}},
        {"length utf8", 6, ops({S(hangul)}, {"StringLength"}), {"n:3"}},
        {"length bytes", 5, ops({S(hangul)}, {"StringLength"}), {"n:9"}},
        {"mb length utf8", 6, ops({S(hangul)}, {"MBStringLength"}), {"n:3"}},
        {"mb length code page",
         5,
         ops({S("\xB0\xA1"
                "a")},
             {"MBStringLength"}),
         {"n:2"}},
        {"length missing", 8, ops({}, {"StringLength"}), {"n:0"}},
        {"extract", 8, ops({S("hello"), I(2), I(3)}, {"StringExtract"}), {"s:ell"}},
        {"extract utf8", 6, ops({S(hangul), I(2), I(1)}, {"StringExtract"}), {"s:\xEB\x82\x98"}},
        {"extract bytes v5", 5, ops({S("hello"), I(4), I(10)}, {"StringExtract"}), {"s:lo"}},
        {"extract lowest index", 8, ops({S("hello"), I(INT32_MIN), I(2)}, {"StringExtract"}), {"s:he"}},
        {"extract missing", 8, ops({}, {"StringExtract"}), {"u"}},
        {"mb extract code page",
         5,
         ops({S("\xB0\xA1"
                "ab"),
              I(2), I(1)},
             {"MBStringExtract"}),
         {"s:a"}},
        {"char code ascii", 8, ops({S("A")}, {"CharToAscii"}), {"n:65"}},
        {"char code utf8 three bytes", 6, ops({S(hangul)}, {"CharToAscii"}), {"n:44032"}},
        {"char code utf8 two bytes", 6, ops({S("\xC3\xA9")}, {"CharToAscii"}), {"n:233"}},
        {"char code cut sequence", 6, ops({S("\xEA")}, {"CharToAscii"}), {"n:40960"}},
        {"char code byte v5", 5, ops({S("\xB0\xA1")}, {"CharToAscii"}), {"n:176"}},
        {"char code empty", 8, ops({S("")}, {"CharToAscii"}), {"n:0"}},
        {"mb char code double byte", 5, ops({S("\xB0\xA1")}, {"MBCharToAscii"}), {"n:45217"}},
        {"mb char code cut lead byte", 5, ops({S("\xB0")}, {"MBCharToAscii"}), {"n:45056"}},
        {"char from code", 8, ops({I(65)}, {"AsciiToChar"}), {"s:A"}},
        {"char from code utf8", 8, ops({I(0xAC00)}, {"AsciiToChar"}), {"s:\xEA\xB0\x80"}},
        {"char from code masked v5", 5, ops({I(0x141)}, {"AsciiToChar"}), {"s:A"}},
        {"mb char from code v5", 5, ops({I(0xB0A1)}, {"MBAsciiToChar"}), {"s:\xB0\xA1"}},
    });
}

TEST(VmValues, RandomNumberStaysBelowItsBound) {
    VmHarness h;
    // A fixed seed makes the draws repeatable, which the exact value checked at index 2 relies on.
    random_seed(&h.rt()->random, 0);
    ActionAssembler a;
    // Bounds of 1 and -5 are the edge cases: both must give 0, and they fill indexes 0 and 1 ahead
    // of the twenty draws with bound 1000.
    a.push({I(1)}).op("RandomNumber").push({I(-5)}).op("RandomNumber");
    for (int i = 0; i < 20; ++i) a.push({I(1000)}).op("RandomNumber");
    h.run(a);
    auto s = h.stack();
    ASSERT_EQ(s.size(), 22u);
    EXPECT_EQ(s[0], "n:0");
    EXPECT_EQ(s[1], "n:0");
    // Seeded with 0, the first step of the player's generator gives 720 for a bound of 1000.
    EXPECT_EQ(s[2], "n:720");
    // Each value is "n:" plus an integer; substr(2) drops the tag so stoi can range-check every
    // draw from index 2 on.
    for (size_t i = 2; i < s.size(); ++i) {
        const int v = std::stoi(s[i].substr(2));
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 1000);
    }
}

TEST(VmValues, TraceWritesOneLinePerValue) {
    // Version 5 content; each Trace pops one value and writes it with the "<Trace> " prefix,
    // undefined appearing as the word "undefined".
    VmHarness h(5);
    ActionAssembler a;
    a.push({I(1), I(3)}).op("Divide").op("Trace");
    a.push({U()}).op("Trace");
    a.op("Trace");  // empty stack
    // Format characters in the traced text come out as they are, so the text is not used as a
    // format.
    a.push({S("%s%n")}).op("Trace");
    h.run(a);
    EXPECT_EQ(h.lines, (std::vector<std::string>{"<Trace> 0.33333333", "<Trace> undefined", "<Trace> undefined",
                                                 "<Trace> %s%n"}));
    EXPECT_TRUE(h.stack().empty());
}

TEST(VmValues, TraceWithoutDebugOutputStillPops) {
    VmHarness h;
    // With the context's host cleared there is nowhere to write, yet Trace must still take its
    // value: only the 2 is popped and the 1 stays.
    h.f().cx()->host = nullptr;
    ActionAssembler a;
    a.push({I(1), I(2)}).op("Trace");
    h.run(a);
    EXPECT_EQ(h.stack(), (std::vector<std::string>{"n:1"}));
}

TEST(VmStack, PopsOfAnEmptyStackGiveTheEmptyResults) {
    VmHarness h;
    ExecContext* x = h.x();
    // n starts non-zero so the check proves the pop wrote the zero result instead of leaving n
    // untouched.
    Fixed32 n{5, 5};
    vm_pop_number(x, &n);
    EXPECT_TRUE(fixed_is_zero(n));
    EXPECT_EQ(vm_pop_int(x), 0);
    EXPECT_EQ(vm_pop_bool(x), 0);
    EXPECT_EQ(vm_pop_float(x), 0.0f);
    EXPECT_EQ(vm_pop_cstring(x), nullptr);
    EXPECT_EQ(vm_pop_string_or_null(x), nullptr);
    EXPECT_EQ(vm_pop_string(x), nullptr);
    EXPECT_EQ(vm_pop_object(x), nullptr);
}

// Popping converts a value and clears its stack slot. A null gives nullptr from
// vm_pop_string_or_null but the text "null" from vm_pop_string. vm_pop_object on the string left
// below gives nullptr yet still drops the stack's reference and marks slot 0 undefined.
TEST(VmStack, ConvertingPopsReleaseTheSlot) {
    VmHarness h;
    ExecContext* x = h.x();
    ScriptString* s = h.f().str("7");
    vm_push_string(x, s);
    vm_push_null(x);
    EXPECT_EQ(vm_pop_string_or_null(x), nullptr);
    vm_push_null(x);
    StringRef null_text(vm_pop_string(x));
    EXPECT_EQ(ScriptFixture::text(null_text.get()), "null");
    // The stack's reference went with the pop: the test's own is the last one.
    EXPECT_EQ(vm_pop_object(x), nullptr);
    EXPECT_EQ(s->refcount, 1u);
    EXPECT_EQ(x->stack[0].tag, static_cast<uint32_t>(VALUE_UNDEFINED));
    vm_push_string(x, s);
    // The popped C string is freed by the guard when the test ends.
    CStringGuard c(vm_pop_cstring(x));
    EXPECT_STREQ(c.get(), "7");
    vm_push_string(x, s);
    // The string "7" is converted to the integer 7 by the pop.
    EXPECT_EQ(vm_pop_int(x), 7);
    // Drops the reference taken by str, the last one once every pop has released the stack's
    // copies.
    string_release(s);
}

// Counts are clamped to [0, depth]: with depth 2, 5 becomes 2 and -3 becomes 0, and discarding
// INT32_MAX values only empties the stack.
TEST(VmStack, CountsAreClampedToTheDepth) {
    VmHarness h;
    ExecContext* x = h.x();
    vm_push_int(x, 1);
    vm_push_int(x, 2);
    EXPECT_EQ(vm_clamp_count(x, 5), 2);
    EXPECT_EQ(vm_clamp_count(x, -3), 0);
    vm_pop_discard_count(x, INT32_MAX);
    EXPECT_EQ(x->depth, 0);
}

}  // namespace
}  // namespace vmtest
