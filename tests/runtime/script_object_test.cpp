/*
 * Tests script objects on a fixture that installs the core classes and then makes a global object.
 * The tests cover the links make_class sets up, boxing of stack values by object_to_object, the
 * teardown order of finalizer, class destroy hook and members, and gc_collect freeing unreachable
 * cycles while keeping what the global reaches. They also release chains of 100000 objects by
 * member or by prototype, and check that a constructor link held without a reference is cleared
 * when its target dies.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/exec_context.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "support/script_fixture.h"

namespace {

class ScriptObjectTest : public ::testing::Test {
protected:
    ScriptObjectTest() {
        fx.install_core_classes();
        fx.make_global();
    }
    ScriptFixture fx{7, 96u << 20};
};

// With null arguments, the prototype's constructor points back at f, the prototype's proto is
// Object.prototype, f's proto is Function.prototype, and Object.prototype ends the chain.
TEST_F(ScriptObjectTest, MakeClassBuildsPrototypeLinks) {
    ScriptObject* f = make_class(nullptr, nullptr, nullptr, fx.rt());
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->prototype, nullptr);
    EXPECT_EQ(f->prototype->constructor, f);
    EXPECT_EQ(f->prototype->proto, fx.rt()->builtins.object_prototype);
    EXPECT_EQ(f->proto, fx.rt()->builtins.function_prototype);
    EXPECT_EQ(fx.rt()->builtins.object_prototype->proto, nullptr);
    object_release(f);
}

// object_to_object pops the top value; the stack ends empty. It returns null for an empty stack,
// undefined or null. A boolean or string is wrapped in a PrimitiveWrapper whose proto is the
// matching built-in prototype.
TEST_F(ScriptObjectTest, ToObjectBoxesPrimitives) {
    ExecContextScope x(fx.rt());
    ASSERT_TRUE(x.ok());
    EXPECT_EQ(object_to_object(x.get(), fx.rt()), nullptr);  // empty stack
    vm_push_undefined(x.get());
    EXPECT_EQ(object_to_object(x.get(), fx.rt()), nullptr);
    ScriptValue null_value = value_undefined();
    value_set_null(&null_value);
    vm_push_value(x.get(), &null_value);
    EXPECT_EQ(object_to_object(x.get(), fx.rt()), nullptr);

    vm_push_bool(x.get(), true);
    ScriptObject* b = object_to_object(x.get(), fx.rt());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->proto, fx.rt()->builtins.boolean_prototype);
    EXPECT_EQ(reinterpret_cast<PrimitiveWrapper*>(b)->primitive.boolean, 1);
    object_release(b);

    ScriptString* s = fx.str("text");
    vm_push_string(x.get(), s);
    ScriptObject* so = object_to_object(x.get(), fx.rt());
    EXPECT_EQ(reinterpret_cast<PrimitiveWrapper*>(so)->primitive.string, s);
    // The wrapper takes its own reference to the string and drops it when released.
    EXPECT_EQ(s->refcount, 2u);
    object_release(so);
    EXPECT_EQ(s->refcount, 1u);
    string_release(s);
    EXPECT_EQ(x.get()->depth, 0);
}

// Global because the finalizer and destroy hooks are plain functions with no place to carry the
// vector.
std::vector<std::string>* g_order = nullptr;

void record_finalizer(lqCore*, PXSObject*) { g_order->push_back("finalizer"); }
void record_destroy(ScriptObject* o) {
    // Members are still there when the class hook runs.
    g_order->push_back(member_lookup_cstr(o->members, "m", false) != nullptr ? "destroy+members" : "destroy");
}
// Routes object destruction to record_destroy, so the test sees when the class hook runs.
const ClassDescriptor kRecordingClass = {sizeof(ScriptObject) + 8, record_destroy, nullptr, nullptr, nullptr, nullptr};

TEST_F(ScriptObjectTest, FinalizerRunsBeforeDestroyHookAndMembers) {
    std::vector<std::string> order;
    g_order = &order;
    ScriptObject* o = object_alloc(&kRecordingClass, fx.rt());
    o->finalizer = record_finalizer;
    member_set_cstring(o->members, "m", "v");
    object_release(o);
    // The finalizer runs first, then the class destroy hook, while the member "m" still exists.
    EXPECT_EQ(order, (std::vector<std::string>{"finalizer", "destroy+members"}));
    g_order = nullptr;
}

int g_finalized = 0;
void count_finalizer(lqCore*, PXSObject*) { g_finalized += 1; }

TEST_F(ScriptObjectTest, CollectionFreesCyclesAndKeepsReachable) {
    g_finalized = 0;
    ScriptObject* a = new_plain_object(fx.rt());
    ScriptObject* b = new_plain_object(fx.rt());
    a->finalizer = count_finalizer;
    b->finalizer = count_finalizer;
    member_set_object(a->members, "peer", b);
    member_set_object(b->members, "peer", a);
    object_release(a);
    object_release(b);
    // a and b keep each other alive after release. kept refers to itself but is also reached from
    // the global.
    EXPECT_EQ(g_finalized, 0);  // counting alone cannot free a cycle

    ScriptObject* kept = new_plain_object(fx.rt());
    member_set_cstring(kept->members, "payload", "stays");
    member_set_object(kept->members, "self", kept);
    member_set_object(fx.rt()->global->members, "kept", kept);
    object_release(kept);

    const uint32_t before = fx.rt()->object_count;
    // The collection frees exactly the a/b cycle, runs both finalizers, drops object_count by 2,
    // and clears the mark on what survived.
    EXPECT_EQ(gc_collect(fx.rt()), 2u);
    EXPECT_EQ(g_finalized, 2);
    EXPECT_EQ(fx.rt()->object_count, before - 2);
    ScriptValue v = fx.get(kept, "payload");
    EXPECT_EQ(fx.text(v), "stays");
    value_release(&v);
    EXPECT_EQ(kept->mark, 0u);
    EXPECT_EQ(fx.rt()->global->mark, 0u);
}

// The chain holds each link only by its "next" member, so the head's reach decides the fate of all
// 100001 objects.
TEST_F(ScriptObjectTest, LongChainsAreMarkedAndReleasedWithoutRecursion) {
    const int kLength = 100000;
    ScriptObject* head = new_plain_object(fx.rt());
    ScriptObject* cur = head;
    for (int i = 0; i < kLength; ++i) {
        ScriptObject* next = new_plain_object(fx.rt());
        ASSERT_NE(next, nullptr);
        member_set_object(cur->members, "next", next);
        object_release(next);
        cur = next;
    }
    // Reachable from the global object: marking walks the whole chain and frees nothing.
    member_set_object(fx.rt()->global->members, "head", head);
    const uint32_t count = fx.rt()->object_count;
    EXPECT_EQ(gc_collect(fx.rt()), 0u);
    EXPECT_EQ(fx.rt()->object_count, count);
    // Dropping the only link releases the chain link by link.
    object_release(head);
    member_delete(fx.rt()->global->members, "head", true);
    EXPECT_EQ(fx.rt()->object_count, count - kLength - 1);
}

// Each new object holds the previous one through its proto. Only the chain keeps them alive, so
// releasing the last one frees top and all 100000 others.
TEST_F(ScriptObjectTest, LongPrototypeChainReleases) {
    ScriptObject* top = new_plain_object(fx.rt());
    ScriptObject* cur = top;
    for (int i = 0; i < 100000; ++i) {
        ScriptObject* next = new_plain_object(fx.rt());
        object_set_proto(next, cur);
        if (cur != top) object_release(cur);
        cur = next;
    }
    object_release(top);
    const uint32_t count = fx.rt()->object_count;
    object_release(cur);
    EXPECT_EQ(fx.rt()->object_count, count - 100001);
}

// The holder's constructor link does not keep f alive. After f is released, the link reads null,
// and the holder can still be released.
TEST_F(ScriptObjectTest, ConstructorLinkIsClearedWhenItsTargetGoes) {
    ScriptObject* f = make_class(nullptr, nullptr, nullptr, fx.rt());
    ScriptObject* holder = new_plain_object(fx.rt());
    object_set_constructor(holder, f);  // no reference held
    object_release(f);
    EXPECT_EQ(holder->constructor, nullptr);
    object_release(holder);
}

}  // namespace
