/*
 * Tests for the AsBroadcaster global and the Error class, run through GlobalFixture.
 * BroadcasterTest turns a plain object into a broadcaster in its constructor. It makes listener
 * objects whose method x logs a tag with its a and b arguments into `log`, and counts the
 * `_listeners` array by reading the object's own member table. Each listener is kept in
 * `listeners` and released with `source` in the destructor, so a test that gives its reference
 * away must erase it from that vector first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/error_class.h"
#include "runtime/member_table.h"
#include "runtime/global_fixture.h"

namespace {

class BroadcasterTest : public ::testing::Test {
protected:
    // initialize must answer boolean true, checked here so every test starts from a working
    // broadcaster.
    BroadcasterTest() {
        source = new_plain_object(g.rt());
        ScriptValue r = g.call_method(g.global_object("AsBroadcaster"), "initialize", {ScriptFixture::oval(source)});
        EXPECT_EQ(r.tag, VALUE_BOOLEAN);
        EXPECT_EQ(r.boolean, 1);
    }
    // Drops the test's references to all listeners, then the broadcaster itself.
    ~BroadcasterTest() override {
        for (ScriptObject* l : listeners) object_release(l);
        object_release(source);
    }

    // A listener whose method x logs "<tag>(args)"; `extra` runs inside the handler.
    ScriptObject* listener(const std::string& tag, std::function<void(ScriptObject* self)> extra = {}) {
        ScriptObject* l = new_plain_object(g.rt());
        ScriptObject* f = g.fx.make_function(
            [this, tag, extra](ExecContext* x, ScriptValue*) {
                std::string args;
                for (const char* p : {"a", "b"}) {
                    MemberEntry* e = member_lookup_cstr(x->locals, p, false);
                    if (e != nullptr && e->value.tag != VALUE_UNDEFINED) args += g.fx.text(e->value);
                }
                log.push_back(tag + "(" + args + ")");
                if (extra) extra(x->self);
            },
            0, {"a", "b"});
        // The member keeps its own reference to the function, so the creation reference is dropped
        // right after.
        g.fx.set(l, "x", ScriptFixture::oval(f));
        object_release(f);
        listeners.push_back(l);
        return l;
    }
    ScriptValue add(ScriptObject* on, ScriptValue l) { return g.call_method(on, "addListener", {l}); }
    ScriptValue remove(ScriptObject* on, ScriptValue l) { return g.call_method(on, "removeListener", {l}); }
    ScriptValue broadcast(std::vector<ScriptValue> args) {
        return g.call_method(source, "broadcastMessage", std::move(args));
    }
    uint32_t listener_count(ScriptObject* on) {
        // Only the object's own `_listeners` counts, not one reached through the prototype; an
        // absent or non-object member counts as 0.
        MemberEntry* e = member_lookup_own(on->members, "_listeners", name_hash16("_listeners"));
        return e != nullptr && e->value.tag == VALUE_OBJECT ? array_length(e->value.object) : 0;
    }

    GlobalFixture g;
    ScriptObject* source = nullptr;
    std::vector<ScriptObject*> listeners;
    std::vector<std::string> log;
};

TEST_F(BroadcasterTest, AddBroadcastAndArguments) {
    // With no `_listeners` list the broadcast calls nothing and answers undefined.
    EXPECT_EQ(broadcast({g.fx.sval("x")}).tag, VALUE_UNDEFINED);  // nobody listens yet
    ScriptObject* a = listener("a");
    ScriptObject* b = listener("b");
    EXPECT_TRUE(add(source, ScriptFixture::oval(a)).boolean);
    EXPECT_TRUE(add(source, ScriptFixture::oval(a)).boolean);  // kept once
    EXPECT_TRUE(add(source, ScriptFixture::oval(b)).boolean);
    // A non-object is not added, yet addListener still answers true; with a added twice the list
    // holds 2.
    EXPECT_TRUE(add(source, ScriptFixture::ival(3)).boolean);  // ignored
    EXPECT_EQ(listener_count(source), 2u);

    // The first argument names the method to call on each listener and the rest become its a and
    // b, so "1" and "2" log as "a(12)" then "b(12)" in adding order.
    ScriptValue r = broadcast({g.fx.sval("x"), g.fx.sval("1"), g.fx.sval("2")});
    EXPECT_EQ(r.tag, VALUE_BOOLEAN);
    EXPECT_EQ(log, (std::vector<std::string>{"a(12)", "b(12)"}));
    // A name nobody has: no call, undefined.
    EXPECT_EQ(broadcast({g.fx.sval("missing")}).tag, VALUE_UNDEFINED);
}

TEST_F(BroadcasterTest, RemoveListenerResults) {
    ScriptObject* a = listener("a");
    ScriptObject* never = listener("never");
    // Before any add there is no list, so removal answers false; once the list exists, removing an
    // absent listener answers true.
    EXPECT_FALSE(remove(source, ScriptFixture::oval(a)).boolean);  // no _listeners yet
    g.drop(add(source, ScriptFixture::oval(a)));
    EXPECT_TRUE(remove(source, ScriptFixture::oval(never)).boolean);
    EXPECT_EQ(listener_count(source), 1u);
    EXPECT_TRUE(remove(source, ScriptFixture::oval(a)).boolean);
    EXPECT_EQ(listener_count(source), 0u);
    // Removal released the list's reference, leaving only the test's own.
    EXPECT_EQ(a->refcount, 1u);
    int32_t left = -1;
    MemberEntry* e = member_lookup_cstr(source->members, "addListener", false);
    // Calling addListener's native directly with no arguments sets the out count to 0.
    g.drop(g.call_native(e->value.native, source, {}, &left));
    EXPECT_EQ(left, 0);
}

TEST_F(BroadcasterTest, ASelfRemovingListenerIsCalledOnceAndTheNextStillHears) {
    // This listener removes itself from the broadcaster while the broadcast is still running.
    ScriptObject* a = listener("a", [this](ScriptObject* self) { g.drop(remove(source, ScriptFixture::oval(self))); });
    ScriptObject* b = listener("b");
    g.drop(add(source, ScriptFixture::oval(a)));
    g.drop(add(source, ScriptFixture::oval(b)));
    // The broadcaster's own list is the only other holder of a.
    listeners.erase(listeners.begin());
    object_release(a);
    g.drop(broadcast({g.fx.sval("x")}));
    // a is called once and b still hears the message, so the removal did not skip the following
    // listener.
    EXPECT_EQ(log, (std::vector<std::string>{"a()", "b()"}));
    EXPECT_EQ(listener_count(source), 1u);
    log.clear();
    g.drop(broadcast({g.fx.sval("x")}));
    EXPECT_EQ(log, (std::vector<std::string>{"b()"}));
}

TEST_F(BroadcasterTest, InheritedListenersBroadcastButAddMakesOwnList) {
    ScriptObject* a = listener("a");
    g.drop(add(source, ScriptFixture::oval(a)));
    ScriptObject* child = new_plain_object(g.rt());
    // The child has no own list, so its broadcast reaches a through the list inherited from
    // source.
    object_set_proto(child, source);
    g.drop(g.call_method(child, "broadcastMessage", {g.fx.sval("x")}));
    EXPECT_EQ(log, (std::vector<std::string>{"a()"}));
    ScriptObject* b = listener("b");
    // Adding on the child creates the child's own list and leaves source's list at one listener.
    g.drop(add(child, ScriptFixture::oval(b)));
    EXPECT_EQ(listener_count(child), 1u);
    EXPECT_EQ(listener_count(source), 1u);
    object_release(child);
}

// AsBroadcaster has the shape of a function object: its proto is the function prototype and its
// prototype points back to it as constructor. Its initialize member carries the method flags in
// the low three bits.
TEST(AsBroadcaster, FunctionObjectShape) {
    GlobalFixture g;
    ScriptObject* broadcaster = g.global_object("AsBroadcaster");
    ASSERT_NE(broadcaster, nullptr);
    EXPECT_EQ(broadcaster->proto, g.rt()->builtins.function_prototype);
    ASSERT_NE(broadcaster->prototype, nullptr);
    EXPECT_EQ(broadcaster->prototype->constructor, broadcaster);
    EXPECT_EQ(broadcaster->prototype->proto, g.rt()->builtins.object_prototype);
    EXPECT_EQ(member_lookup_cstr(broadcaster->members, "initialize", false)->flags & 7, MEMBER_FLAGS_METHOD);
}

TEST(ErrorClass, MessageAndToString) {
    GlobalFixture g;
    ScriptObject* error = g.global_object("Error");
    // With 1 as the last argument Error yields an object of kErrorClass whose toString returns the
    // message.
    ScriptValue boom = g.call_function(error, nullptr, {g.fx.sval("boom")}, 1);
    ASSERT_EQ(boom.tag, VALUE_OBJECT);
    EXPECT_EQ(boom.object->cls, &kErrorClass);
    EXPECT_EQ(g.text_of(g.call_method(boom.object, "toString", {})), "boom");
    value_release(&boom);

    ScriptValue plain = g.call_function(error, nullptr, {}, 1);
    // Without a message, toString and name both fall back to "Error".
    EXPECT_EQ(g.text_of(g.call_method(plain.object, "toString", {})), "Error");
    EXPECT_EQ(g.text_of(g.fx.get(plain.object, "name")), "Error");
    value_release(&plain);

    int32_t left = -1;
    // With 0 as the last argument the call yields undefined and sets left to 1.
    EXPECT_EQ(g.call_function(error, nullptr, {g.fx.sval("boom")}, 0, &left).tag, VALUE_UNDEFINED);
    EXPECT_EQ(left, 1);

    // toString on something that is no Error gives nothing.
    ScriptObject* other = new_plain_object(g.rt());
    // The native is taken straight from Error.prototype so it can be invoked with a plain object
    // as this.
    MemberEntry* e = member_lookup_cstr(error->prototype->members, "toString", false);
    EXPECT_EQ(g.call_native(e->value.native, other, {}).tag, VALUE_UNDEFINED);
    object_release(other);
}

}  // namespace
