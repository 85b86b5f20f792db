// Names and literals in the interpreter's common path: inline Push literals are shared strings,
// variable names are used in place with the hash kept on the string, and the quick write of an
// existing member still honours watchers, setters and read-only members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/member_table.h"
#include "runtime/script_string.h"
#include "vm_harness.h"

namespace vmtest {
namespace {

using S = PushValue;
using Stack = std::vector<std::string>;

TEST(VmNames, InlineLiteralsAreSharedAndNeverStale) {
    VmHarness h;
    ActionAssembler a;
    a.push({S::string("abc")}).push({S::string("abc")});
    h.run(a);
    ASSERT_EQ(h.stack(), (Stack{"s:abc", "s:abc"}));
    // Two pushes of one literal are two records: each record keeps its own string, and a loop
    // over one record pushes the same string every time.
    ActionAssembler loop;
    auto top = loop.new_label();
    loop.push({S::integer(0)}).store_register(1).op("Pop");
    loop.bind(top).push({S::string("lit")}).push({S::reg(1)}).op("Increment").store_register(1);
    loop.push({S::integer(3)}).op("Less2").branch_if(top);
    h.clear_stack();
    h.run(loop);
    ASSERT_EQ(h.stack(), (Stack{"s:lit", "s:lit", "s:lit"}));
    EXPECT_EQ(h.x()->stack[0].string, h.x()->stack[2].string);
    h.clear_stack();
    // Other code at the same place (the harness reuses its buffer) gets its own text.
    ActionAssembler other;
    other.push({S::string("xyz")}).push({S::string("xyz")});
    h.run(other);
    EXPECT_EQ(h.stack(), (Stack{"s:xyz", "s:xyz"}));
}

TEST(VmNames, TheKeptHashFollowsAnInPlaceAppend) {
    VmHarness h;
    EngineHeap* heap = h.f().heap();
    ScriptString* s = string_new("ab", 2, heap);
    ScriptString* grown = string_new("abc", 3, heap);
    EXPECT_EQ(string_name_hash16(s), name_hash16("ab"));
    ASSERT_EQ(string_append_bytes(&s, "c", 1, heap), 1);  // unshared and roomy: grows in place
    EXPECT_EQ(string_name_hash16(s), string_name_hash16(grown));
    ScriptString* tail = string_new("=", 1, heap);
    ASSERT_EQ(string_append_pair(&s, tail, tail, heap), 1);
    EXPECT_EQ(string_name_hash16(s), name_hash16("abc===&"));
    string_release(tail);
    string_release(grown);
    string_release(s);
}

TEST(VmNames, WritingAnExistingMemberKeepsItsRules) {
    VmHarness h;
    ScriptFixture& f = h.f();
    ScriptObject* clip = h.clip();
    ScriptValue one = ScriptFixture::ival(1);
    for (const char* name : {"watched", "fixed", "accessor", "plain"}) member_set_value(clip->members, name, &one);
    member_lookup_cstr(clip->members, "fixed", false)->flags |= MEMBER_READ_ONLY;
    ScriptObject* watcher = f.make_function([](ExecContext*, ScriptValue* r) { value_set_int(r, 42); });
    StringRef watched(f.str("watched"));
    ScriptValue none = value_undefined();
    ASSERT_NE(watch_add(clip->members, watched.get(), watcher, &none, f.cx()), 0);
    int setter_calls = 0;
    ScriptObject* setter = f.make_function([&](ExecContext*, ScriptValue*) { ++setter_calls; });
    MemberEntry* accessor = member_lookup_cstr(clip->members, "accessor", false);
    accessor->setter_object = object_retain(setter);
    accessor->flags |= MEMBER_SCRIPT_ACCESSORS;

    ActionAssembler a;
    for (const char* name : {"watched", "fixed", "accessor", "plain"}) {
        a.push({S::string(name), S::integer(5)}).op("SetVariable");
    }
    h.run(a);
    auto value_of = [&](const char* name) { return f.text(member_lookup_cstr(clip->members, name, false)->value); };
    EXPECT_EQ(value_of("watched"), "42");  // the watcher's answer is stored
    EXPECT_EQ(value_of("fixed"), "1");
    EXPECT_EQ(value_of("accessor"), "1");
    EXPECT_EQ(setter_calls, 1);
    EXPECT_EQ(value_of("plain"), "5");
    object_release(setter);
    object_release(watcher);
}

}  // namespace
}  // namespace vmtest
