// Names and literals in the interpreter's common path: inline Push literals are shared strings,
// variable names are used in place with the hash kept on the string, and the quick write of an
// existing member still honours watchers, setters and read-only members.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/member_table.h"
#include "runtime/script_object.h"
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

// Reads `name` twice from one Push record, the second time with what the first learnt about the
// name, and leaves both values on the stack.
void read_twice(ActionAssembler& a, const char* name) {
    auto top = a.new_label();
    a.push({S::integer(0)}).store_register(1).op("Pop");
    a.bind(top).push({S::string(name)}).op("GetVariable");
    a.push({S::reg(1)}).op("Increment").store_register(1).push({S::integer(2)}).op("Less2").branch_if(top);
}

TEST(VmNames, ANameReadAgainFindsWhatItsFirstReadFound) {
    struct Case {
        const char* name;
        const char* scope;  // "" top level, "with" inside With on an object, "function" inside a call
        std::string expected;
    };
    const Case cases[] = {{"v", "", "s:clip-v"},
                          {"g", "", "s:global-g"},
                          {"o.z", "", "n:5"},
                          {"missing", "", "u"},
                          {"", "", "o"},
                          {"_global", "", "o"},
                          {"w", "with", "s:scope-w"},
                          {"v", "with", "s:clip-v"},
                          {"loc", "function", "s:local"},
                          {"v", "function", "s:clip-v"}};
    for (const Case& c : cases) {
        VmHarness h;
        ScriptFixture& f = h.f();
        ScriptObject* o = new_plain_object(h.rt());
        f.set(o, "z", ScriptFixture::ival(5));
        f.set(o, "w", f.sval("scope-w"));
        f.set(h.clip(), "o", ScriptFixture::oval(o));
        f.set(h.clip(), "v", f.sval("clip-v"));
        f.set(h.rt()->global, "g", f.sval("global-g"));
        ActionAssembler a;
        const std::string scope = c.scope;
        if (scope == "with") {
            a.push({S::string("o")}).op("GetVariable").with_begin();
            read_twice(a, c.name);
            a.with_end();
        } else if (scope == "function") {
            a.define_function("f", {}).push({S::string("loc"), S::string("local")}).op("DefineLocal");
            read_twice(a, c.name);
            a.op("Add2").op("Return").end_function();
            a.push({S::integer(0), S::string("f")}).op("CallFunction");
        } else {
            read_twice(a, c.name);
        }
        h.run(a);
        // Inside the function both reads are joined into one string.
        const Stack expected = scope == "function" ? Stack{"s:" + c.expected.substr(2) + c.expected.substr(2)}
                                                   : Stack{c.expected, c.expected};
        EXPECT_EQ(h.stack(), expected) << c.name << " " << c.scope;
        h.clear_stack();
        object_release(o);
    }
}

TEST(VmNames, ANameGrownInPlaceIsLookedAtAnew) {
    // n = "" + "o" makes a string of n's own; reading through it learns that "o" holds no path.
    // Appending ".z" grows that very string, and the next read must split it at the dot.
    VmHarness h;
    ScriptFixture& f = h.f();
    ScriptObject* o = new_plain_object(h.rt());
    f.set(o, "z", ScriptFixture::ival(5));
    f.set(h.clip(), "o", ScriptFixture::oval(o));
    ActionAssembler a;
    a.push({S::string("n"), S::string(""), S::string("o")}).op("Add2").op("SetVariable");
    a.push({S::string("n")}).op("GetVariable").op("GetVariable").op("Pop");
    h.run(a);
    const ScriptString* before = member_lookup_cstr(h.clip()->members, "n", false)->value.string;
    ActionAssembler grow;
    grow.push({S::string("n"), S::string("n")}).op("GetVariable").push({S::string(".z")}).op("Add2").op("SetVariable");
    grow.push({S::string("n")}).op("GetVariable").op("GetVariable");
    h.run(grow);
    ASSERT_EQ(member_lookup_cstr(h.clip()->members, "n", false)->value.string, before) << "not grown in place";
    EXPECT_EQ(h.stack(), (Stack{"n:5"}));
    h.clear_stack();
    object_release(o);
}

TEST(VmNames, ADotSplitsANameByTheRulesOfTheRunThatReadsIt) {
    // The same string names the plain variable "a.b" under version 4 and member b of a from 5.
    VmHarness h(6);
    ScriptFixture& f = h.f();
    ScriptObject* o = new_plain_object(h.rt());
    f.set(o, "b", f.sval("member"));
    f.set(h.clip(), "a", ScriptFixture::oval(o));
    f.set(h.clip(), "a.b", f.sval("plain"));
    ActionAssembler keep;
    keep.push({S::string("n"), S::string("a.b")}).op("SetVariable");
    h.run(keep);
    struct Step {
        int32_t version;
        const char* expected;
    };
    for (const Step& step : {Step{6, "s:member"}, Step{4, "s:plain"}, Step{6, "s:member"}}) {
        h.set_clip_version(step.version);
        ActionAssembler read;
        read.push({S::string("n")}).op("GetVariable").op("GetVariable");
        h.run(read);
        EXPECT_EQ(h.stack(), (Stack{step.expected})) << step.version;
        h.clear_stack();
    }
    object_release(o);
}

// Reads "v" at one place of the code in three rounds, `change` running after the second read
// (the first learns the name, the second may keep what it found), and leaves the values read on
// the stack.
void read_v_thrice_changing(ActionAssembler& a, const std::function<void(ActionAssembler&)>& change) {
    auto top = a.new_label();
    auto unchanged = a.new_label();
    a.push({S::integer(0)}).store_register(1).op("Pop");
    a.bind(top).push({S::string("v")}).op("GetVariable");
    a.push({S::reg(1), S::integer(1)}).op("Equals2").op("Not").branch_if(unchanged);
    change(a);
    a.bind(unchanged);
    a.push({S::reg(1)}).op("Increment").store_register(1).push({S::integer(3)}).op("Less2").branch_if(top);
}

TEST(VmNames, AReadAtOnePlaceFollowsChangesOfTheScope) {
    struct Case {
        const char* what;
        bool clip_has_v;
        bool in_function;  // the reads run in a function called from the block
        std::function<void(ActionAssembler&)> change;
        Stack expected;
    };
    const Case cases[] = {
        {"the clip's variable is deleted",
         true,
         false,
         [](ActionAssembler& a) { a.push({S::string("v")}).op("Delete2").op("Pop"); },
         {"s:clip-v", "s:clip-v", "s:global-v"}},
        {"the clip's variable is deleted and made again",
         true,
         false,
         [](ActionAssembler& a) {
             a.push({S::string("v")}).op("Delete2").op("Pop");
             a.push({S::string("v"), S::string("again")}).op("SetVariable");
         },
         {"s:clip-v", "s:clip-v", "s:again"}},
        {"the clip gets the global's name",
         false,
         false,
         [](ActionAssembler& a) {
             a.push({S::string("v"), S::string("clip-new")}).op("SetVariable");
         },
         {"s:global-v", "s:global-v", "s:clip-new"}},
        {"a local of that name is defined",
         true,
         true,
         [](ActionAssembler& a) {
             a.push({S::string("v"), S::string("local")}).op("DefineLocal");
         },
         {"s:clip-vclip-vlocal"}},
    };
    for (const Case& c : cases) {
        VmHarness h;
        ScriptFixture& f = h.f();
        if (c.clip_has_v) f.set(h.clip(), "v", f.sval("clip-v"));
        f.set(h.rt()->global, "v", f.sval("global-v"));
        ActionAssembler a;
        if (c.in_function) {
            a.define_function("f", {});
            read_v_thrice_changing(a, c.change);
            a.op("Add2").op("Add2").op("Return").end_function();
            a.push({S::integer(0), S::string("f")}).op("CallFunction");
        } else {
            read_v_thrice_changing(a, c.change);
        }
        h.run(a);
        EXPECT_EQ(h.stack(), c.expected) << c.what;
        h.clear_stack();
    }
}

TEST(VmNames, AReadAtOnePlaceFollowsTheClipAndTheRulesItRunsUnder) {
    // One block, run again and again: "V" names the clip's "v" up to version 6 (names caseless)
    // and nothing from version 7; each clip has its own.
    VmHarness h;
    ScriptFixture& f = h.f();
    ScriptObject* other = f.make_clip("_level1");
    f.set(h.clip(), "v", f.sval("first"));
    f.set(other, "v", f.sval("second"));
    ActionAssembler a;
    a.push({S::string("V")}).op("GetVariable");
    const std::vector<uint8_t> code = a.bytes();
    struct Step {
        ScriptObject* clip;
        int32_t version;
        const char* expected;
    };
    const Step steps[] = {{h.clip(), 6, "s:first"},
                          {other, 6, "s:second"},
                          {h.clip(), 6, "s:first"},
                          {h.clip(), 7, "u"},
                          {h.clip(), 6, "s:first"}};
    for (const Step& step : steps) {
        h.set_clip_version(step.version);
        CodeBlock block{code.data(), static_cast<uint32_t>(code.size())};
        vm_run_actions(&block, step.clip, h.x(), nullptr, h.rt());
        EXPECT_EQ(h.stack(), (Stack{step.expected})) << step.version;
        h.clear_stack();
    }
    object_release(other);
}

}  // namespace
}  // namespace vmtest
