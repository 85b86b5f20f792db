/*
 * These tests check how the interpreter reads, writes, deletes and lists variables and members,
 * how it builds object and array literals, and how it links constructors through Extends,
 * ImplementsOp, InstanceOf and CastOp. Each test seeds members through the fixture and assembles
 * action code with ActionAssembler. It runs that code through the harness and compares the
 * resulting stack as text, bottom value first, then inspects member tables directly where the
 * stack cannot show an effect. Objects a test makes with new_plain_object or make_function are
 * released at its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/array_storage.h"
#include "runtime/clip_event_names.h"
#include "runtime/exec_context.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/vm.h"
#include "support/action_assembler.h"
#include "support/script_fixture.h"
#include "vm_harness.h"

namespace {

using fixture::ActionAssembler;
using fixture::PushValue;

PushValue S(const char* text) { return PushValue::string(text); }
PushValue I(int32_t n) { return PushValue::integer(n); }

class VmMembersTest : public ::testing::Test {
protected:
    // Runs the assembled code through the harness and returns what is left on the stack as one
    // string per value, bottom first, which is the order every expected vector below uses.
    std::vector<std::string> run(ActionAssembler& a) { return h.run_fresh(a); }
    // Reads a clip member as text.
    std::string member(ScriptObject* o, const char* name) {
        ScriptValue v = fx.get(o, name);
        std::string t = fx.text(v);
        // The value from fx.get is released once its text has been taken, as test code elsewhere
        // here does with values read through the fixture.
        value_release(&v);
        return t;
    }
    // Wraps the object in an object value before storing it, so scripts can reach it by name
    // through GetVariable.
    void set_object(ScriptObject* o, const char* name, ScriptObject* value) {
        fx.set(o, name, ScriptFixture::oval(value));
    }

    // Declared before the members below, which are initialised from it in declaration order and
    // would otherwise read an unconstructed harness.
    vmtest::VmHarness h;
    ScriptFixture& fx = h.f();
    ScriptObject* global = h.rt()->global;
    ScriptObject* clip = h.clip();
};

TEST_F(VmMembersTest, VariablesResolveLocalThenClipThenGlobal) {
    fx.set(global, "x", fx.sval("global-x"));
    fx.set(global, "y", fx.sval("global-y"));
    fx.set(clip, "x", fx.sval("clip-x"));
    ActionAssembler a;
    a.define_function("f", {})
        .push({S("x"), S("local-x")})
        .op("DefineLocal")
        .push({S("x")})
        .op("GetVariable")
        .op("Return")
        .end_function();
    a.define_function("g", {}).push({S("x")}).op("GetVariable").op("Return").end_function();
    a.define_function("h", {}).push({S("y")}).op("GetVariable").op("Return").end_function();
    // A call pushes the argument count, 0 here, beneath the function name.
    a.push({I(0), S("f")}).op("CallFunction");
    a.push({I(0), S("g")}).op("CallFunction");
    a.push({I(0), S("h")}).op("CallFunction");
    // "_global" resolves to the global object, while "_Global" with a capital G finds nothing and
    // yields undefined.
    a.push({S("_global")}).op("GetVariable").push({S("y")}).op("GetMember");
    a.push({S("_Global")}).op("GetVariable");
    // f's local shadows the clip's x, g without a local finds the clip's x ahead of the global
    // one, and h finds y only on the global.
    EXPECT_EQ(run(a), (std::vector<std::string>{"local-x", "clip-x", "global-y", "global-y", "undefined"}));
}

TEST_F(VmMembersTest, WithScopeComesFirstForNamesItHas) {
    ScriptObject* scope = new_plain_object(fx.rt());
    fx.set(scope, "v", fx.sval("scope-v"));
    set_object(clip, "scope", scope);
    fx.set(clip, "v", fx.sval("clip-v"));
    ActionAssembler a;
    // with_begin makes the object on top, the clip's "scope" member, the first place searched
    // until with_end.
    a.push({S("scope")}).op("GetVariable").with_begin();
    a.push({S("v")}).op("GetVariable");
    // v already exists on the scope object, so the write lands there and the clip's v stays
    // "clip-v".
    a.push({S("v"), S("changed")}).op("SetVariable");
    a.push({S("w"), S("new")}).op("SetVariable");  // not a scope member: set on the clip
    a.with_end();
    EXPECT_EQ(run(a), (std::vector<std::string>{"scope-v"}));
    EXPECT_EQ(member(scope, "v"), "changed");
    EXPECT_EQ(member(clip, "v"), "clip-v");
    EXPECT_EQ(member(clip, "w"), "new");
    EXPECT_EQ(member_lookup_cstr(scope->members, "w", false), nullptr);
    object_release(scope);
}

TEST_F(VmMembersTest, AssignmentChangesLocalsButNeverCreatesThem) {
    ActionAssembler a;
    a.define_function("f", {})
        .push({S("v"), I(1)})
        .op("DefineLocal")
        .push({S("v"), I(2)})
        .op("SetVariable")
        .push({S("w"), I(3)})
        .op("SetVariable")
        .push({S("v")})
        .op("GetVariable")
        .op("Return")
        .end_function();
    // Inside f, SetVariable changes the local v from 1 to 2 and returns 2, but w has no local, so
    // its write goes to the clip and the clip never receives v.
    a.push({I(0), S("f")}).op("CallFunction");
    // At top level there is no this object: DefineLocal and DefineLocal2 define clip variables.
    a.push({S("t"), I(9)}).op("DefineLocal");
    // DefineLocal2 pops only a name, so u is created on the clip without a pushed value.
    a.push({S("u")}).op("DefineLocal2");
    EXPECT_EQ(run(a), (std::vector<std::string>{"2"}));
    EXPECT_EQ(member(clip, "v"), "undefined");
    EXPECT_EQ(member(clip, "w"), "3");
    EXPECT_EQ(member(clip, "t"), "9");
    EXPECT_NE(member_lookup_cstr(clip->members, "u", false), nullptr);
}

TEST_F(VmMembersTest, DeleteAndDelete2) {
    ScriptObject* o = new_plain_object(fx.rt());
    fx.set(o, "k", ScriptFixture::ival(1));
    set_object(clip, "o", o);
    fx.set(clip, "d", ScriptFixture::ival(1));
    ActionAssembler a;
    // The first Delete removes k and pushes true; the repeat on the next line finds nothing and
    // pushes false.
    a.push({S("o")}).op("GetVariable").push({S("k")}).op("Delete");
    a.push({S("o")}).op("GetVariable").push({S("k")}).op("Delete");
    a.push({I(5), S("k")}).op("Delete");  // not an object
    // Delete2 takes a bare variable name: the first removes the clip's d (true), the second finds
    // it gone (false).
    a.push({S("d")}).op("Delete2").push({S("d")}).op("Delete2");
    EXPECT_EQ(run(a), (std::vector<std::string>{"true", "false", "false", "true", "false"}));
    object_release(o);
}

TEST_F(VmMembersTest, MembersAndLiterals) {
    ActionAssembler a;
    // { k: "v", n: 2 }.k and .n
    a.push({S("obj"), S("k"), S("v"), S("n"), I(2), I(2)}).op("InitObject").op("SetVariable");
    a.push({S("obj")}).op("GetVariable").push({S("k")}).op("GetMember");
    a.push({S("obj")}).op("GetVariable").push({S("n")}).op("GetMember");
    // ["a", "b", "c"]: the first value popped is element 0.
    a.push({S("arr"), S("c"), S("b"), S("a"), I(3)}).op("InitArray").op("SetVariable");
    a.push({S("arr")}).op("GetVariable").push({S("length")}).op("GetMember");
    // Member set through SetMember, read back; "_global" and the empty name on any object.
    a.push({S("obj")}).op("GetVariable").push({S("z"), I(7)}).op("SetMember");
    a.push({S("obj")}).op("GetVariable").push({S("z")}).op("GetMember");
    // Any object answers "_global" with the global object, where g is set before the run.
    a.push({S("obj")}).op("GetVariable").push({S("_global")}).op("GetMember").push({S("g")}).op("GetMember");
    a.push({S("obj")}).op("GetVariable").push({S("")}).op("GetMember");
    a.push({I(1)}).op("TypeOf");
    // Set after assembly but before the run, which is enough because names are looked up only when
    // the code runs.
    fx.set(global, "g", fx.sval("in-global"));
    EXPECT_EQ(run(a), (std::vector<std::string>{"v", "2", "3", "7", "in-global", "undefined", "number"}));
    ScriptValue arr = fx.get(clip, "arr");
    ASSERT_EQ(arr.tag, VALUE_OBJECT);
    ASSERT_TRUE(array_is_array(arr.object));
    EXPECT_EQ(arr.object->proto, fx.rt()->builtins.array_prototype);
    EXPECT_EQ(member(arr.object, "0") + member(arr.object, "1") + member(arr.object, "2"), "abc");
    value_release(&arr);
}

TEST_F(VmMembersTest, TargetPathOfClipsOnly) {
    ScriptObject* o = new_plain_object(fx.rt());
    set_object(clip, "me", clip);
    set_object(clip, "o", o);
    ActionAssembler a;
    a.push({S("me")}).op("GetVariable").op("TargetPath");
    a.push({S("o")}).op("GetVariable").op("TargetPath");
    // Only a clip has a target path; a plain object gives undefined.
    EXPECT_EQ(run(a), (std::vector<std::string>{"_level0", "undefined"}));
    object_release(o);
}

TEST_F(VmMembersTest, EnumerationPushesEachNameOnceAfterTheNullMarker) {
    ScriptObject* proto = new_plain_object(fx.rt());
    fx.set(proto, "a", ScriptFixture::ival(1));
    fx.set(proto, "b", ScriptFixture::ival(2));
    ScriptObject* o = new_plain_object(fx.rt());
    object_set_proto(o, proto);
    fx.set(o, "a", ScriptFixture::ival(3));
    fx.set(o, "c", ScriptFixture::ival(4));
    set_object(clip, "o", o);
    ActionAssembler a;
    a.push({S("o")}).op("GetVariable").op("Enumerate2");
    // The null marker goes down first, then own names a and c, then the prototype's b; the
    // prototype's a is shadowed and not listed again.
    EXPECT_EQ(run(a), (std::vector<std::string>{"null", "a", "c", "b"}));
    ActionAssembler by_name;
    // Enumerate takes the variable name and looks the object up itself.
    by_name.push({S("o")}).op("Enumerate");
    EXPECT_EQ(run(by_name), (std::vector<std::string>{"null", "a", "c", "b"}));
    ActionAssembler none;
    // A non-object gives just the marker.
    none.push({I(5)}).op("Enumerate2");
    EXPECT_EQ(run(none), (std::vector<std::string>{"null"}));
    object_release(o);
    object_release(proto);
}

TEST_F(VmMembersTest, InstanceOfFindsInterfacesUpTheChainAfterExtends) {
    auto noop = [](ExecContext*, ScriptValue*) {};
    ScriptObject* iface = fx.make_function(noop);
    ScriptObject* base = fx.make_function(noop);
    ScriptObject* derived = fx.make_function(noop);
    ScriptObject* other = fx.make_function(noop);
    ScriptObject* o = new_plain_object(fx.rt());
    object_set_proto(o, derived->prototype);
    set_object(clip, "I", iface);
    set_object(clip, "Base", base);
    set_object(clip, "Derived", derived);
    set_object(clip, "Other", other);
    set_object(clip, "o", o);
    ActionAssembler a;
    // Extends links Derived's prototype to Base's and records Base as constructor2, as the checks
    // after the run confirm.
    a.push({S("Derived")}).op("GetVariable").push({S("Base")}).op("GetVariable").op("Extends");
    // ImplementsOp pops the constructor Base, then the count 1, then that many interface
    // constructors, here I.
    a.push({S("I")}).op("GetVariable").push({I(1), S("Base")}).op("GetVariable").op("ImplementsOp");
    a.push({S("o")}).op("GetVariable").push({S("I")}).op("GetVariable").op("InstanceOf");
    a.push({S("o")}).op("GetVariable").push({S("Base")}).op("GetVariable").op("InstanceOf");
    a.push({S("o")}).op("GetVariable").push({S("Other")}).op("GetVariable").op("InstanceOf");
    // A failed cast pushes null, while a cast that succeeds pushes the object itself, so TypeOf on
    // the next line reads "object".
    a.push({S("Other")}).op("GetVariable").push({S("o")}).op("GetVariable").op("CastOp");
    a.push({S("I")}).op("GetVariable").push({S("o")}).op("GetVariable").op("CastOp").op("TypeOf");
    EXPECT_EQ(run(a), (std::vector<std::string>{"true", "true", "false", "null", "object"}));
    EXPECT_EQ(derived->prototype->proto, base->prototype);
    EXPECT_EQ(derived->prototype->constructor2, base);
    ASSERT_EQ(base->prototype->interface_count, 1u);
    EXPECT_EQ(base->prototype->interfaces[0], iface->prototype);

    // A second ImplementsOp replaces the list; a huge count takes only what the stack holds.
    ActionAssembler again;
    again.push({S("marker"), I(0x7FFFFFFF), S("Base")}).op("GetVariable").op("ImplementsOp");
    // The stack is left empty, so "marker" was consumed, and interface_count 0 below shows a
    // string is not kept as an interface.
    EXPECT_EQ(run(again), std::vector<std::string>{});
    EXPECT_EQ(base->prototype->interface_count, 0u);
    for (ScriptObject* f : {iface, base, derived, other, o}) object_release(f);
}

TEST(ClipEventNames, ExactNamesOnly) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"onLoad", 0x1},
        {"onEnterFrame", 0x2},
        {"onData", 0x100},
        {"onPress", 0x400},
        {"onReleaseOutside", 0x1000},
        {"onDragOut", 0x10000},
        {"onload", 0},
        {"onFoo", 0},
        {"", 0},
    };
    // Names match only exactly: "onload" differs in case and maps to 0, as do unknown, empty and
    // null names; streaming the name marks the case that fails.
    for (const auto& [name, bit] : cases) EXPECT_EQ(clip_event_bit(name), bit) << name;
    EXPECT_EQ(clip_event_bit(nullptr), 0u);
}

}  // namespace
