#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/global_timers.h"
#include "runtime/member_table.h"
#include "runtime/global_fixture.h"

namespace {

class TimersTest : public ::testing::Test {
protected:
    TimersTest() {
        owner = new_plain_object(g.rt());
        // Records each call as "this-tag:arg,arg".
        tick = g.fx.make_function(
            [this](ExecContext* x, ScriptValue*) {
                std::string call = x->self == owner ? "owner:" : "other:";
                for (const char* p : {"a", "b"}) {
                    MemberEntry* e = member_lookup_cstr(x->locals, p, false);
                    if (e != nullptr && e->value.tag != VALUE_UNDEFINED) call += g.fx.text(e->value) + ",";
                }
                calls.push_back(call);
            },
            0, {"a", "b"});
    }
    ~TimersTest() override {
        object_release(tick);
        object_release(owner);
    }

    // setInterval / setTimeout called from `owner`'s code; the id, or -1 for undefined.
    int32_t add(NativeFunction f, std::vector<ScriptValue> args, int32_t* left = nullptr) {
        ScriptValue r = g.call_native(f, owner, std::move(args), left);
        const int32_t id = r.tag == VALUE_NUMBER ? r.number.integer : -1;
        value_release(&r);
        return id;
    }
    void clear(int32_t id) { g.drop(g.call_native(global_clear_timer, nullptr, {ScriptFixture::ival(id)})); }
    // One stage pass at `ms`: fire, then sweep as the stage does after its queues.
    void pass(uint32_t ms) {
        g.host.set_time(ms);
        global_timers_fire(g.rt());
        global_timers_sweep(&g.timers);
    }
    size_t records() {
        size_t n = 0;
        for (TimerRecord* r = g.timers.head; r != nullptr; r = r->next) ++n;
        return n;
    }

    GlobalFixture g;
    ScriptObject* owner = nullptr;
    ScriptObject* tick = nullptr;
    std::vector<std::string> calls;
};

TEST_F(TimersTest, IntervalIdsCountFromOneAndClearStopsOnlyItsOwn) {
    g.host.set_time(1000);
    EXPECT_EQ(add(global_set_interval, {ScriptFixture::oval(tick), ScriptFixture::ival(100), g.fx.sval("first")}), 1);
    EXPECT_EQ(add(global_set_interval, {ScriptFixture::oval(tick), ScriptFixture::ival(100), g.fx.sval("second")}), 2);
    pass(1099);
    EXPECT_TRUE(calls.empty());
    pass(1100);
    EXPECT_EQ(calls, (std::vector<std::string>{"owner:first,", "owner:second,"}));
    clear(1);
    calls.clear();
    pass(1200);
    EXPECT_EQ(calls, (std::vector<std::string>{"owner:second,"}));
    EXPECT_EQ(records(), 1u);
}

TEST_F(TimersTest, NextCallIsDueOneIntervalAfterTheFiring) {
    add(global_set_interval, {ScriptFixture::oval(tick), ScriptFixture::ival(100)});
    pass(130);  // late
    pass(200);  // due time of a fixed schedule, but not of this one
    EXPECT_EQ(calls.size(), 1u);
    pass(230);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(TimersTest, TimeoutFiresOnceAndItsRecordIsFreedAfterThePass) {
    add(global_set_timeout, {ScriptFixture::oval(tick), ScriptFixture::ival(0)});
    EXPECT_EQ(tick->refcount, 2u);
    g.host.set_time(5);
    global_timers_fire(g.rt());
    EXPECT_EQ(g.timers.head->id, TIMER_ID_DEAD);
    global_timers_sweep(&g.timers);
    EXPECT_EQ(g.timers.head, nullptr);
    EXPECT_EQ(g.timers.tail, nullptr);
    EXPECT_EQ(tick->refcount, 1u);
    pass(10);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(TimersTest, ABackwardsClockDelaysFiring) {
    g.host.set_time(1000);
    add(global_set_interval, {ScriptFixture::oval(tick), ScriptFixture::ival(50)});
    pass(500);  // elapsed wraps to a huge value: waits
    pass(1040);
    EXPECT_TRUE(calls.empty());
    pass(1050);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(TimersTest, ATimeoutChainEndsEachPass) {
    int fired = 0;
    ScriptObject* chain = nullptr;
    chain = g.fx.make_function([&](ExecContext* x, ScriptValue*) {
        // Bounded, so that a pass that kept going would show as a count rather than a hang.
        if (++fired >= 100) return;
        ScriptValue r = value_undefined();
        vm_push_int(x, 0);
        vm_push_object(x, chain);
        global_set_timeout(x->self, 2, &r, x);
        value_release(&r);
    });
    add(global_set_timeout, {ScriptFixture::oval(chain), ScriptFixture::ival(0)});
    pass(1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(records(), 1u);  // the one made during the pass
    pass(2);
    EXPECT_EQ(fired, 2);
    object_release(chain);
}

TEST_F(TimersTest, MethodFormCallsTheNamedMethodOnItsObject) {
    ScriptObject* o = new_plain_object(g.rt());
    g.fx.set(o, "tick", ScriptFixture::oval(tick));
    // Another object's code set it up: `this` of the calls is still the object named.
    ScriptValue r =
        g.call_native(global_set_interval, nullptr,
                      {ScriptFixture::oval(o), g.fx.sval("tick"), ScriptFixture::ival(50), ScriptFixture::ival(7)});
    EXPECT_EQ(r.number.integer, 1);
    EXPECT_EQ(g.timers.head->self, o);
    pass(50);
    pass(100);
    EXPECT_EQ(calls, (std::vector<std::string>{"other:7,", "other:7,"}));

    // Without such a method the name is the interval (0) and the 50 the first extra argument.
    int32_t left = -1;
    add(global_set_interval, {ScriptFixture::oval(o), g.fx.sval("nope"), ScriptFixture::ival(50)}, &left);
    EXPECT_EQ(left, 0);
    TimerRecord* r2 = g.timers.tail;
    EXPECT_EQ(r2->interval, 0);
    ASSERT_EQ(r2->argument_count, 1u);
    EXPECT_EQ(r2->arguments[0].number.integer, 50);
    EXPECT_EQ(r2->self, owner);
    EXPECT_EQ(r2->function, o);  // not callable: never fires
    object_release(o);
}

TEST_F(TimersTest, AClearDuringThePassStopsALaterRecord) {
    ScriptObject* clearer = g.fx.make_function([&](ExecContext* x, ScriptValue*) {
        ScriptValue r = value_undefined();
        vm_push_int(x, 2);
        global_clear_timer(nullptr, 1, &r, x);
    });
    add(global_set_interval, {ScriptFixture::oval(clearer), ScriptFixture::ival(10)});
    add(global_set_interval, {ScriptFixture::oval(tick), ScriptFixture::ival(10)});
    pass(10);
    pass(20);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(records(), 1u);
    object_release(clearer);
}

TEST_F(TimersTest, ArgumentsAndMisuse) {
    // Extra arguments arrive in call order.
    add(global_set_interval, {ScriptFixture::oval(tick), ScriptFixture::ival(10), g.fx.sval("x"), g.fx.sval("y")});
    pass(10);
    EXPECT_EQ(calls, (std::vector<std::string>{"owner:x,y,"}));

    // Too few arguments: no timer, nothing popped.
    int32_t left = -1;
    EXPECT_EQ(add(global_set_timeout, {ScriptFixture::oval(tick)}, &left), -1);
    EXPECT_EQ(left, 1);
    // A non-function still gets an id and stays until cleared.
    EXPECT_EQ(add(global_set_interval, {ScriptFixture::ival(5), ScriptFixture::ival(0)}), 2);
    pass(20);
    EXPECT_EQ(records(), 2u);
    clear(2);
    pass(30);
    EXPECT_EQ(records(), 1u);
}

TEST_F(TimersTest, WithoutAStageNoTimerIsMade) {
    g.rt()->timers = nullptr;
    int32_t left = -1;
    EXPECT_EQ(add(global_set_interval, {ScriptFixture::oval(tick), ScriptFixture::ival(10)}, &left), -1);
    EXPECT_EQ(left, 2);
    g.rt()->timers = &g.timers;
}

}  // namespace
