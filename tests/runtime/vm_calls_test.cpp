/*
 * Exercises the interpreter's call actions on a harness clip: the stack depth after CallFunction,
 * NewObject, CallMethod, NewMethod, InitArray and InitObject for any count, the places
 * CallFunction looks when a name is no function on the clip, method calls with an undefined name,
 * and the call-depth cap on runaway recursion. A recording native keeps its this object, argument
 * count and number of calls in file globals, which the fixture's constructor resets before each
 * test. Each test releases the objects it made and clears the prototype members it set, so later
 * tests do not see them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/exec_context.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/vm.h"
#include "support/action_assembler.h"
#include "support/script_fixture.h"
#include "vm_harness.h"

namespace {

using fixture::ActionAssembler;
using fixture::PushValue;

PushValue S(const char* text) { return PushValue::string(text); }
PushValue I(int32_t n) { return PushValue::integer(n); }

// Natives record the this object and argument count of their last call.
ScriptObject* g_native_self = nullptr;
// -1 marks that no native has been called since the last reset.
int32_t g_native_argc = -1;
int g_native_calls = 0;

int32_t recording_native(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    g_native_self = self;
    g_native_argc = argc;
    g_native_calls += 1;
    value_set_int(result, 42);
    return argc;  // the caller pops the arguments
}

class VmCallsTest : public ::testing::Test {
protected:
    // The globals outlive each test, so they are reset here before every one.
    VmCallsTest() {
        g_native_self = nullptr;
        g_native_argc = -1;
        g_native_calls = 0;
    }
    std::vector<std::string> run(ActionAssembler& a) { return h.run_fresh(a); }
    // Stores recording_native as the member `name` of o through the fixture.
    void set_native(ScriptObject* o, const char* name) {
        ScriptValue v = value_undefined();
        value_set_native(&v, recording_native);
        fx.set(o, name, v);
    }

    vmtest::VmHarness h;
    // These members are declared after h, so they are initialised from a harness that is already
    // built; moving them above h would read it before its construction.
    ScriptFixture& fx = h.f();
    ScriptObject* global = h.rt()->global;
    ScriptObject* clip = h.clip();
};

// Whatever the count says, a call removes at most what is on the stack and pushes one result.
TEST_F(VmCallsTest, StackDepthAfterACallIsBeforeMinusArgumentsPlusOne) {
    ScriptObject* f = fx.make_function([](ExecContext*, ScriptValue* r) { value_set_int(r, 1); });
    fx.set(clip, "f", ScriptFixture::oval(f));
    ScriptObject* o = new_plain_object(fx.rt());
    fx.set(o, "m", ScriptFixture::oval(f));
    fx.set(clip, "o", ScriptFixture::oval(o));
    enum Kind { CALL_FUNCTION, NEW_OBJECT, CALL_METHOD, NEW_METHOD, INIT_ARRAY, INIT_OBJECT };
    struct Case {
        Kind kind;
        const char* name;  // function or method name
        int32_t count;
    };
    const Case cases[] = {
        {CALL_FUNCTION, "f", 0},
        {CALL_FUNCTION, "f", 2},
        {CALL_FUNCTION, "f", 0x7FFFFFFF},
        {CALL_FUNCTION, "f", -1},
        {CALL_FUNCTION, "missing", 2},
        {CALL_FUNCTION, "missing", 0x7FFFFFFF},
        {NEW_OBJECT, "f", 2},
        {NEW_OBJECT, "f", 0x7FFFFFFF},
        {NEW_OBJECT, "missing", 1000},
        {CALL_METHOD, "m", 1},
        {CALL_METHOD, "m", 0x7FFFFFFF},
        {CALL_METHOD, "missing", 0x7FFFFFFF},
        {NEW_METHOD, "m", 2},
        {NEW_METHOD, "m", 0x7FFFFFFF},
        {NEW_METHOD, "missing", -7},
        {INIT_ARRAY, nullptr, 2},
        {INIT_ARRAY, nullptr, 0x7FFFFFFF},
        {INIT_ARRAY, nullptr, -2},
        {INIT_OBJECT, nullptr, 1},
        {INIT_OBJECT, nullptr, 0x7FFFFFFF},
    };
    // The three strings are the only values below the count, so no call can remove more than these
    // three.
    constexpr int32_t kBelow = 3;
    for (const Case& c : cases) {
        ActionAssembler a;
        // Each kind then pushes above the count what its action pops besides it.
        a.push({S("s1"), S("s2"), S("s3"), I(c.count)});
        switch (c.kind) {
            case CALL_FUNCTION:
                a.push({S(c.name)}).op("CallFunction");
                break;
            case NEW_OBJECT:
                a.push({S(c.name)}).op("NewObject");
                break;
            case CALL_METHOD:
                a.push({S("o")}).op("GetVariable").push({S(c.name)}).op("CallMethod");
                break;
            case NEW_METHOD:
                a.push({S("o")}).op("GetVariable").push({S(c.name)}).op("NewMethod");
                break;
            case INIT_ARRAY:
                a.op("InitArray");
                break;
            case INIT_OBJECT:
                a.op("InitObject");
                break;
        }
        // InitObject takes a name and a value for each entry, so its count asks for twice as many
        // slots.
        const int64_t per = c.kind == INIT_OBJECT ? 2 : 1;
        const int64_t wanted = c.count < 0 ? 0 : per * c.count;
        // Worked cases: count 2 leaves 3 - 2 + 1 = 2 values; 0x7FFFFFFF is capped at 3 and leaves
        // only the result; a negative count removes nothing and leaves 4; InitObject with count 1
        // takes 2 slots and leaves 2. The int64 product keeps 2 * 0x7FFFFFFF from overflowing.
        const size_t expected = static_cast<size_t>(kBelow - std::min<int64_t>(wanted, kBelow) + 1);
        EXPECT_EQ(run(a).size(), expected)
            << "kind " << c.kind << " name " << (c.name ? c.name : "") << " count " << c.count;
    }
    // Every case, including calls of missing names, must bring the call depth back to zero.
    EXPECT_EQ(fx.rt()->call_depth, 0);
    object_release(o);
    object_release(f);
}

TEST_F(VmCallsTest, CallFunctionFallsBackToTheTargetsMethodsAndTheGlobalNatives) {
    // An inherited method of the target clip.
    ScriptObject* hello =
        fx.make_function([this](ExecContext* x, ScriptValue* r) { value_set_int(r, x->self == clip ? 1 : 0); });
    // Set on the object prototype, so the clip reaches hello only by inheritance.
    fx.set(fx.rt()->builtins.object_prototype, "hello", ScriptFixture::oval(hello));
    // A clip member that is no function gives way to the _global entry; with none there, the
    // target's method of that name is tried, and a number is no method.
    fx.set(clip, "nat", ScriptFixture::ival(5));
    ActionAssembler a;
    a.push({I(0), S("hello")}).op("CallFunction");
    a.push({S("arg"), I(1), S("nowhere")}).op("CallFunction");
    a.push({S("arg"), I(1), S("nat")}).op("CallFunction");
    // hello sees the clip as this and gives 1; nowhere resolves to nothing; nat is the number 5,
    // with no _global entry to fall back on.
    EXPECT_EQ(run(a), (std::vector<std::string>{"1", "undefined", "undefined"}));
    // None of the three calls reached recording_native.
    EXPECT_EQ(g_native_calls, 0);

    // With a native named nat on _global, the same call now reaches it, with the clip as this and
    // one argument.
    set_native(global, "nat");
    ActionAssembler b;
    b.push({S("arg"), I(1), S("nat")}).op("CallFunction");
    EXPECT_EQ(run(b), (std::vector<std::string>{"42"}));
    EXPECT_EQ(g_native_self, clip);
    EXPECT_EQ(g_native_argc, 1);

    // A dotted name walks from a _global member to a native at its last segment.
    ScriptObject* pkg = new_plain_object(fx.rt());
    ScriptObject* inner = new_plain_object(fx.rt());
    set_native(inner, "fn");
    fx.set(pkg, "inner", ScriptFixture::oval(inner));
    fx.set(global, "Pkg", ScriptFixture::oval(pkg));
    ActionAssembler c;
    c.push({I(0), S("Pkg.inner.fn")}).op("CallFunction");
    c.push({S("x"), I(1), S("Pkg.inner.none")}).op("CallFunction");
    c.push({S("x"), I(1), S("Pkg.inner.fn.deeper")}).op("CallFunction");
    EXPECT_EQ(run(c), (std::vector<std::string>{"42", "undefined", "undefined"}));
    // The two calls are the nat call above and Pkg.inner.fn; the missing member and the segment
    // past the native reach nothing.
    EXPECT_EQ(g_native_calls, 2);

    // Cleared before hello is released, so the prototype holds no member that refers to it.
    fx.set(fx.rt()->builtins.object_prototype, "hello", value_undefined());
    object_release(inner);
    object_release(pkg);
    object_release(hello);
}

TEST_F(VmCallsTest, MethodCallsWithoutANameUseTheObjectItself) {
    std::vector<std::string> seen;
    ScriptObject* fn = fx.make_function([&](ExecContext* x, ScriptValue* r) {
        seen.push_back(x->self == clip ? "this=clip" : "this=other");
        value_set_int(r, 7);
    });
    // fn is its own member, so the named method calls find a function whose receiver is fn rather
    // than the clip.
    fx.set(fn, "member", ScriptFixture::oval(fn));
    fx.set(clip, "fn", ScriptFixture::oval(fn));
    ActionAssembler a;
    // With an undefined name, CallMethod calls the popped object itself; NewMethod below likewise
    // constructs with fn, and TypeOf reports the new object.
    a.push({I(0), S("fn")}).op("GetVariable").push({PushValue::undefined()}).op("CallMethod");
    a.push({I(0), S("fn")}).op("GetVariable").push({PushValue::undefined()}).op("NewMethod").op("TypeOf");
    a.push({I(0), S("fn")}).op("GetVariable").push({S("member")}).op("NewMethod").op("TypeOf");
    a.push({I(0), S("fn")}).op("GetVariable").push({S("member")}).op("CallMethod");
    // A primitive receiver is boxed; its missing method gives undefined.
    a.push({I(0), I(5), S("nothing")}).op("CallMethod");
    EXPECT_EQ(run(a), (std::vector<std::string>{"7", "object", "object", "7", "undefined"}));
    // Four calls reach fn; the call on the boxed number finds no method and never runs it.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3], "this=other");  // a method call: this is the object
    fx.set(fn, "member", value_undefined());
    object_release(fn);
}

TEST_F(VmCallsTest, RunawayRecursionEndsAtTheCallDepthCap) {
    set_native(global, "tick");
    ActionAssembler a;
    // f calls tick and then itself without any exit, so only the depth cap ends the chain.
    a.define_function("f", {})
        .push({I(0), S("tick")})
        .op("CallFunction")
        .op("Pop")
        .push({I(0), S("f")})
        .op("CallFunction")
        .op("Return")
        .end_function();
    a.push({I(0), S("f")}).op("CallFunction");
    EXPECT_EQ(run(a), (std::vector<std::string>{"undefined"}));
    // tick runs once for each level reached, so its count lies above 100 and at most
    // SCRIPT_CALL_DEPTH_LIMIT.
    EXPECT_GT(g_native_calls, 100);
    EXPECT_LE(g_native_calls, SCRIPT_CALL_DEPTH_LIMIT);
    EXPECT_EQ(fx.rt()->call_depth, 0);
    // Reaching the cap unwinds the calls without aborting the runtime.
    EXPECT_EQ(fx.rt()->aborted, 0);
}

}  // namespace
