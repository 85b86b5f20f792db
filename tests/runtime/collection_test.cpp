// The collection pass frees cycles that script code builds through Array elements and closure
// scopes, and leaves a scope that a reachable closure shares intact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/script_object.h"
#include "vm_harness.h"

namespace vmtest {
namespace {

using S = PushValue;

// Runs `a`, clears the stack, collects, and answers how many objects more exist than before the
// run (after a collection that settled what the harness itself left unrooted).
int32_t objects_left_by(VmHarness& h, const ActionAssembler& a) {
    gc_collect(h.rt());
    const int32_t before = static_cast<int32_t>(h.rt()->object_count);
    h.run(a);
    h.clear_stack();
    gc_collect(h.rt());
    return static_cast<int32_t>(h.rt()->object_count) - before;
}

TEST(Collection, FreesACycleThroughArrayElements) {
    VmHarness h;
    ActionAssembler a;
    // a = []; a[0] = a; a.other = [a]; a = undefined;
    a.push({S::string("a"), S::integer(0)}).op("InitArray").op("SetVariable");
    a.push({S::string("a")}).op("GetVariable").push({S::integer(0), S::string("a")}).op("GetVariable").op("SetMember");
    a.push({S::string("a")}).op("GetVariable").push({S::string("other"), S::string("a")}).op("GetVariable");
    a.push({S::integer(1)}).op("InitArray").op("SetMember");
    a.push({S::string("a"), S::undefined()}).op("SetVariable");
    EXPECT_EQ(objects_left_by(h, a), 0);
}

TEST(Collection, FreesACycleThroughAClosureScope) {
    VmHarness h;
    ActionAssembler a;
    // function outer() { var inner = function() {}; } outer(); outer = undefined;
    // inner's scope is outer's locals, which hold inner.
    a.define_function("outer", {});
    a.push({S::string("inner")}).define_function("", {}).end_function().op("DefineLocal");
    a.end_function();
    a.push({S::integer(0), S::string("outer")}).op("CallFunction").op("Pop");
    a.push({S::string("outer"), S::undefined()}).op("SetVariable");
    EXPECT_EQ(objects_left_by(h, a), 0);
}

TEST(Collection, AScopeAReachableClosureSharesKeepsItsVariables) {
    VmHarness h;
    ActionAssembler a;
    // function outer() {
    //   var x = 7; _global.keep = function() { return x; };
    //   var o = {}; o.f = function() {}; o.f.o = o; o = null;   // a cycle over the same scope
    // }
    a.define_function("outer", {});
    a.push({S::string("x"), S::integer(7)}).op("DefineLocal");
    a.push({S::string("_global")}).op("GetVariable").push({S::string("keep")});
    a.define_function("", {}).push({S::string("x")}).op("GetVariable").op("Return").end_function();
    a.op("SetMember");
    a.push({S::string("o"), S::integer(0)}).op("InitObject").op("DefineLocal");
    a.push({S::string("o")}).op("GetVariable").push({S::string("f")}).define_function("", {}).end_function();
    a.op("SetMember");
    a.push({S::string("o")}).op("GetVariable").push({S::string("f")}).op("GetMember");
    a.push({S::string("o"), S::string("o")}).op("GetVariable").op("SetMember");
    a.push({S::string("o"), S::null()}).op("SetVariable");
    a.end_function();
    a.push({S::integer(0), S::string("outer")}).op("CallFunction").op("Pop");
    a.push({S::string("outer"), S::undefined()}).op("SetVariable");
    // What stays is keep (a function with its prototype object); o and o.f (with its prototype) go.
    EXPECT_EQ(objects_left_by(h, a), 2);

    ActionAssembler call;
    call.push({S::integer(0), S::string("keep")}).op("CallFunction");
    h.run(call);
    EXPECT_EQ(h.stack(), (std::vector<std::string>{"n:7"}));
}

}  // namespace
}  // namespace vmtest
