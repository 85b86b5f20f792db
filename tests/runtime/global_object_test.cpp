/*
 * Tests the global object a runtime builds: the order and low three flag bits of its own members,
 * which of them for-in shows, how prototype slots track each class and outlive its deletion, how
 * an abort stops the build early, the broadcasters ExtendedEvents hands out per name, how
 * ASSetPropFlags reads its arguments, and what replacing the global does to listener slots and the
 * shared-object list. Each test builds its own GlobalFixture; the ASSetPropFlags tests share a
 * fixture object holding "a", "b" and "a,b".
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/as_broadcaster_class.h"
#include "runtime/global_object.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_string.h"
#include "runtime/global_fixture.h"

namespace {

// Walks the member list from first along next, so the result keeps list order, and masks each
// entry's flags to the low three bits so that bits such as MEMBER_BUSY do not affect comparisons.
std::vector<std::pair<std::string, int>> own_members(ScriptObject* o) {
    std::vector<std::pair<std::string, int>> out;
    for (MemberEntry* e = o->members->first; e != nullptr; e = e->next) {
        out.emplace_back(ScriptFixture::text(e->name), e->flags & 7);
    }
    return out;
}

TEST(GlobalObject, MembersComeInBuildOrderWithTheirFlags) {
    GlobalFixture g;
    // Every class of the build order is registered.
    const std::vector<std::pair<std::string, int>> expected = {
        {"Object", 7},        {"Function", 7},      {"Array", 7},          {"Boolean", 7},
        {"Button", 7},        {"Color", 7},         {"Date", 7},           {"Error", 7},
        {"Key", 7},           {"ExtendedKey", 7},   {"LoadVars", 7},       {"Math", 7},
        {"PXExt", 7},         {"Mouse", 7},         {"MovieClip", 7},      {"MovieClipLoader", 7},
        {"Number", 7},        {"Selection", 7},     {"SharedObject", 7},   {"Sound", 7},
        {"Stage", 7},         {"String", 7},        {"System", 7},         {"TextField", 7},
        {"TextFormat", 7},    {"TextSnapshot", 7},  {"XMLNode", 7},        {"XML", 7},
        {"flash", 7},         {"AsBroadcaster", 7}, {"ExtendedEvents", 7}, {"ASSetPropFlags", 3},
        {"clearInterval", 3}, {"clearTimeout", 3},  {"escape", 3},         {"isFinite", 3},
        {"isNaN", 3},         {"parseFloat", 3},    {"parseInt", 3},       {"setInterval", 3},
        {"setTimeout", 3},    {"toString", 3},      {"unescape", 3},       {"updateAfterEvent", 3},
        {"NaN", 0},           {"Infinity", 0},
    };
    // The vector comparison checks count and position as well as flags: 46 entries, classes with
    // 7, functions with 3, NaN and Infinity with 0, so a new global must be added here at its
    // place in the build.
    EXPECT_EQ(own_members(g.global()), expected);
}

TEST(GlobalObject, ForInShowsOnlyNaNAndInfinity) {
    GlobalFixture g;
    ExecContextScope x(g.rt());
    // object_enumerate pushes the enumerable names onto the context stack; depth is how many were
    // pushed, and only the two members whose low flag bits are all 0 are expected.
    object_enumerate(g.global(), x.get());
    std::vector<std::string> names;
    for (int32_t i = 0; i < x.get()->depth; ++i) names.push_back(g.fx.text(x.get()->stack[i]));
    EXPECT_EQ(names, (std::vector<std::string>{"NaN", "Infinity"}));
}

TEST(GlobalObject, PrototypeSlotsFollowTheClasses) {
    GlobalFixture g;
    ScriptRuntime* rt = g.rt();
    struct Case {
        GlobalPrototype slot;
        const char* member;
    };
    for (const Case& c : {Case{GLOBAL_PROTO_OBJECT, "Object"}, Case{GLOBAL_PROTO_FUNCTION, "Function"},
                          Case{GLOBAL_PROTO_BOOLEAN, "Boolean"}, Case{GLOBAL_PROTO_NUMBER, "Number"},
                          Case{GLOBAL_PROTO_STRING, "String"}, Case{GLOBAL_PROTO_DATE, "Date"},
                          Case{GLOBAL_PROTO_MOVIECLIP, "MovieClip"}, Case{GLOBAL_PROTO_TEXTFORMAT, "TextFormat"},
                          Case{GLOBAL_PROTO_TEXTFIELD, "TextField"}, Case{GLOBAL_PROTO_TEXTSNAPSHOT, "TextSnapshot"},
                          Case{GLOBAL_PROTO_XML, "XML"}}) {
        ScriptObject* cls = g.global_object(c.member);
        ASSERT_NE(cls, nullptr) << c.member;
        EXPECT_EQ(global_prototype(rt, c.slot), cls->prototype) << c.member;
        // The accessor and the raw prototypes array are checked separately so that both ways of
        // reading a slot must agree with the class.
        EXPECT_EQ(global_object_data(rt)->prototypes[c.slot], cls->prototype) << c.member;
    }
    EXPECT_EQ(rt->builtins.number_prototype, g.global_object("Number")->prototype);
    // Boxing a plain number makes a Number instance.
    ScriptValue five = ScriptFixture::ival(5);
    ScriptObject* boxed = object_box_value(&five, rt);
    ASSERT_NE(boxed, nullptr);
    EXPECT_EQ(boxed->proto, g.global_object("Number")->prototype);
    // Radix 2 on 5 gives "101", which shows the boxed value reaches Number.prototype's toString.
    EXPECT_EQ(g.text_of(g.call_method(boxed, "toString", {ScriptFixture::ival(2)})), "101");
    object_release(boxed);
}

TEST(GlobalObject, APrototypeOutlivesItsDeletedClass) {
    GlobalFixture g;
    // ASSetPropFlags can take DontDelete off a class member; the prototype slot must stay valid
    // once the class itself is gone.
    ScriptValue r =
        g.call_global("ASSetPropFlags", {ScriptFixture::oval(g.global()), g.fx.sval("Number"), ScriptFixture::ival(0)});
    // A set value of 0 clears the three low bits on "Number", which lets the delete below succeed
    // and return 1.
    value_release(&r);
    EXPECT_EQ(object_delete_member(g.global(), "Number"), 1);
    EXPECT_EQ(g.global_object("Number"), nullptr);
    ScriptValue n = ScriptFixture::num(255);
    ScriptObject* boxed = object_box_value(&n, g.rt());
    ASSERT_NE(boxed, nullptr);
    // 255 in radix 16 is "ff": boxing still finds the Number prototype through its slot after the
    // class member is gone.
    EXPECT_EQ(g.text_of(g.call_method(boxed, "toString", {ScriptFixture::ival(16)})), "ff");
    object_release(boxed);
}

TEST(GlobalObject, AnAbortDuringTheFirstTwoStepsStopsTheBuildThere) {
    ScriptFixture fx;
    ScriptObject* global = global_object_new(fx.rt());
    script_runtime_set_global(fx.rt(), global);
    object_release(global);
    // The abort flag is raised before the build starts, so only the members made before the build
    // first checks it, Object and Function, are expected; it is cleared again before the members
    // are read.
    fx.rt()->aborted = 1;
    global_object_create(fx.rt());
    fx.rt()->aborted = 0;
    const std::vector<std::pair<std::string, int>> expected = {{"Object", 7}, {"Function", 7}};
    EXPECT_EQ(own_members(global), expected);
}

TEST(GlobalObject, ExtendedEventsMakesOneBroadcasterPerName) {
    GlobalFixture g;
    ScriptObject* events = g.global_object("ExtendedEvents");
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->proto, g.rt()->builtins.object_prototype);
    ScriptValue first = g.fx.get(events, "SUBWAY");
    ScriptValue second = g.fx.get(events, "SUBWAY");
    ASSERT_EQ(first.tag, VALUE_OBJECT);
    ASSERT_EQ(second.tag, VALUE_OBJECT);
    // Both reads of the same name give one object: the broadcaster is made on the first read and
    // kept for later ones.
    EXPECT_EQ(first.object, second.object);
    MemberEntry* add = member_lookup_cstr(first.object->members, "addListener", false);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->flags & 7, MEMBER_FLAGS_METHOD);
    // The member itself is an ordinary one.
    EXPECT_EQ(member_lookup_cstr(events->members, "SUBWAY", false)->flags & 7, 0);
    value_release(&first);
    value_release(&second);

    // A member content assigned itself is read as it is.
    g.fx.set(events, "MINE", ScriptFixture::ival(4));
    EXPECT_EQ(g.text_of(g.fx.get(events, "MINE")), "4");

    // The host's road: broadcastMessage("onEvent", arg) on the broadcaster reaches listeners.
    ScriptValue b = g.fx.get(events, "SEARCH_PATH_COMPLETED");
    ScriptObject* listener = new_plain_object(g.rt());
    std::string heard;
    ScriptObject* on_event = g.fx.make_function(
        [&](ExecContext* x, ScriptValue*) {
            MemberEntry* a = member_lookup_cstr(x->locals, "a", false);
            heard = a != nullptr ? g.fx.text(a->value) : "<none>";
        },
        0, {"a"});
    g.fx.set(listener, "onEvent", ScriptFixture::oval(on_event));
    object_release(on_event);
    g.drop(g.call_method(b.object, "addListener", {ScriptFixture::oval(listener)}));
    // broadcastMessage passes "ok" as the first argument of the listener's onEvent and returns a
    // boolean.
    ScriptValue taken = g.call_method(b.object, "broadcastMessage", {g.fx.sval("onEvent"), g.fx.sval("ok")});
    EXPECT_EQ(taken.tag, VALUE_BOOLEAN);
    EXPECT_EQ(heard, "ok");
    object_release(listener);
    value_release(&b);
}

// Each test gets a fresh global and a plain object with the members "a", "b" and "a,b", each set
// to 1 and released on teardown.
class AsSetPropFlagsTest : public ::testing::Test {
protected:
    AsSetPropFlagsTest() {
        o = new_plain_object(g.rt());
        for (const char* name : {"a", "b", "a,b"}) g.fx.set(o, name, ScriptFixture::ival(1));
    }
    ~AsSetPropFlagsTest() override { object_release(o); }
    int flags(const char* name) { return member_lookup_cstr(o->members, name, false)->flags; }
    // Calls ASSetPropFlags as (o, names, set, extra...) and returns how many arguments were left
    // unpopped; left starts at -1 so an untouched value is visible, and every call is expected to
    // return undefined.
    int32_t run(ScriptValue names, int32_t set, std::vector<ScriptValue> extra = {}) {
        std::vector<ScriptValue> args = {ScriptFixture::oval(o), names, ScriptFixture::ival(set)};
        for (ScriptValue& v : extra) args.push_back(v);
        int32_t left = -1;
        ScriptValue r = g.call_global("ASSetPropFlags", std::move(args), nullptr, &left);
        EXPECT_EQ(r.tag, VALUE_UNDEFINED);
        value_release(&r);
        return left;
    }
    GlobalFixture g;
    ScriptObject* o = nullptr;
};

TEST_F(AsSetPropFlagsTest, NamesAreWholeTextsNullOrArrays) {
    // A text name is matched whole, so "a,b" changes only the member of that exact name; 0 left
    // means all three arguments were popped.
    EXPECT_EQ(run(g.fx.sval("a,b"), 1), 0);
    EXPECT_EQ(flags("a"), 0);
    EXPECT_EQ(flags("b"), 0);
    EXPECT_EQ(flags("a,b"), 1);

    ScriptValue null_names = value_undefined();
    value_set_null(&null_names);
    // A null name list applies the flags to every own member of the object.
    run(null_names, 7);
    for (const char* name : {"a", "b", "a,b"}) EXPECT_EQ(flags(name), 7) << name;

    // A set value of 0 clears the three bits; the fourth argument changes nothing.
    ScriptObject* names = array_new(g.rt(), 2);
    value_set_cstring(array_element(names, 0), "a", g.fx.cx());
    value_set_cstring(array_element(names, 1), "missing", g.fx.cx());
    // "missing" matches no member and is passed over; only "a" is cleared, "b" keeps the 7 set by
    // the null call.
    EXPECT_EQ(run(ScriptFixture::oval(names), 0, {ScriptFixture::ival(7)}), 0);
    object_release(names);
    EXPECT_EQ(flags("a"), 0);
    EXPECT_EQ(flags("b"), 7);
}

TEST_F(AsSetPropFlagsTest, KeepsOtherFlagBitsAndSparesPrototypes) {
    member_lookup_cstr(o->members, "a", false)->flags = MEMBER_BUSY;
    // 0xFF sets only the three low bits: MEMBER_BUSY, set outside them, survives.
    run(g.fx.sval("a"), 0xFF);
    EXPECT_EQ(flags("a"), MEMBER_BUSY | 7);
    // "toString" lives on Object.prototype, not on o: untouched.
    run(g.fx.sval("toString"), 0);
    EXPECT_EQ(member_lookup_cstr(g.rt()->builtins.object_prototype->members, "toString", false)->flags & 7,
              MEMBER_FLAGS_METHOD);
}

TEST_F(AsSetPropFlagsTest, FewerThanThreeArgumentsPopNothing) {
    int32_t left = -1;
    g.drop(g.call_global("ASSetPropFlags", {ScriptFixture::oval(o), g.fx.sval("a")}, nullptr, &left));
    // With two arguments the call pops nothing, so both stay on the stack and "a" keeps its flags.
    EXPECT_EQ(left, 2);
    EXPECT_EQ(flags("a"), 0);
}

// A SharedObject list the test keeps: next links in a map, flushes logged.
std::map<ScriptObject*, ScriptObject*> g_next;
std::vector<ScriptObject*> g_flushed;
// operator[] answers null for any object not in the map, which ends the list walk.
ScriptObject* test_next(ScriptObject* so) { return g_next[so]; }
void test_flush(ScriptObject* so) { g_flushed.push_back(so); }
const SharedObjectListOps kTestOps = {test_next, test_flush};

TEST(GlobalObject, ReleasingGlobalFreesListenersAndFlushesSharedObjects) {
    GlobalFixture g;
    GlobalObject* data = global_object_data(g.rt());
    ScriptObject* listener = new_plain_object(g.rt());
    // Each slot holds its own retained reference, so with the creation reference the count reaches
    // 3.
    data->key_listeners.slots[0] = object_retain(listener);
    data->selection_listeners.slots[0] = object_retain(listener);
    ScriptObject* first = new_plain_object(g.rt());
    ScriptObject* second = new_plain_object(g.rt());
    g_next = {{first, second}, {second, nullptr}};
    g_flushed.clear();
    data->shared_objects = first;  // the list takes the creation references
    data->shared_object_ops = &kTestOps;
    EXPECT_EQ(listener->refcount, 3u);

    // Replacing the global with null releases the old one: each shared object is flushed in list
    // order, first then second, and both listener slots drop their references, leaving only the
    // creation reference.
    script_runtime_set_global(g.rt(), nullptr);
    EXPECT_EQ(g_flushed, (std::vector<ScriptObject*>{first, second}));
    EXPECT_EQ(listener->refcount, 1u);
    // Drops the creation reference, the last one this test holds on the listener.
    object_release(listener);
}

}  // namespace
