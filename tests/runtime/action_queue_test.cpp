/*
 * Checks the queue that holds deferred script work until action_queue_run or stage_queues_drain
 * executes it: calls with an optional argument, bytecode blocks, clip events and listener events.
 * Each test gets a ScriptFixture with core classes and a global object, plus one ActionQueue set
 * up in the constructor and freed in the destructor. recorder() makes a native function that
 * appends "argument count:first argument" to calls, so run order and arguments are read back from
 * that vector. Refcounts are sampled before pushing and compared afterwards, to check that entries
 * hold their this, function and argument and give them back when run or discarded.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "runtime/action_queue.h"
#include "runtime/exec_context.h"
#include "runtime/listener_list.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/vm.h"
#include "support/action_assembler.h"
#include "support/script_fixture.h"

namespace {

using fixture::ActionAssembler;
using fixture::PushValue;

class ActionQueueTest : public ::testing::Test {
protected:
    // The queue is initialised only after the core classes and the global object exist in fx.rt(),
    // so every test body starts with an empty queue bound to a ready runtime.
    ActionQueueTest() {
        fx.install_core_classes();
        fx.make_global();
        action_queue_init(&queue, fx.rt());
    }
    // This runs even when a test has already freed the queue, as
    // NullThisDiscardAndMissingArgumentRules does, so freeing a torn-down queue a second time must
    // be harmless.
    ~ActionQueueTest() override { action_queue_free(&queue); }

    // A function that records "argument count:first argument".
    ScriptObject* recorder() {
        // The function declares one parameter, a, and reads both a and the arguments object from
        // its locals. A queued call with the integer 7 records "1:7", and one whose argument is
        // undefined records "0:undefined".
        return fx.make_function(
            [this](ExecContext* x, ScriptValue*) {
                MemberEntry* a = member_lookup_cstr(x->locals, "a", false);
                MemberEntry* args = member_lookup_cstr(x->locals, "arguments", false);
                // ASSERT_NE inside a void lambda returns from the lambda on failure, so a missing
                // local records no call and shows up later as a wrong calls vector.
                ASSERT_NE(a, nullptr);
                ASSERT_NE(args, nullptr);
                // fx.get hands back a value the caller owns, hence the value_release once it has
                // been turned into text.
                ScriptValue length = fx.get(args->value.object, "length");
                calls.push_back(fx.text(length) + ":" + fx.text(a->value));
                value_release(&length);
            },
            0, {"a"});
    }

    ScriptFixture fx;
    ActionQueue queue{};
    std::vector<std::string> calls;
};

// 2048 is the queue's fixed capacity here. Pushes beyond it are dropped and take no references,
// while every accepted entry holds one reference to self until it runs.
TEST_F(ActionQueueTest, HoldsAtMost2048EntriesRunsThemInOrderAndBalancesReferences) {
    ScriptObject* self = new_plain_object(fx.rt());
    ScriptObject* fn = recorder();
    ScriptString* text = fx.str("s");
    const uint32_t self_refs = self->refcount, fn_refs = fn->refcount, text_refs = text->refcount;

    for (int32_t i = 0; i < 2048; ++i) {
        ScriptValue arg = ScriptFixture::ival(i);
        action_queue_push_call_arg(&queue, self, fn, &arg);
    }
    EXPECT_EQ(queue.count, 2048);
    EXPECT_EQ(queue.capacity, 2048);
    ScriptValue s = value_undefined();
    value_set_string(&s, text);
    action_queue_push_call_arg(&queue, self, fn, &s);  // the 2049th: dropped, no reference taken
    value_release(&s);
    EXPECT_EQ(queue.count, 2048);
    EXPECT_EQ(text->refcount, text_refs);
    // Only the 2048 accepted entries retained self; the rejected push left both the string and
    // self untouched.
    EXPECT_EQ(self->refcount, self_refs + 2048);

    while (queue.count != 0) action_queue_run(&queue, 0);
    ASSERT_EQ(calls.size(), 2048u);
    for (int32_t i = 0; i < 2048; ++i) ASSERT_EQ(calls[i], "1:" + std::to_string(i));
    EXPECT_EQ(self->refcount, self_refs);
    EXPECT_EQ(fn->refcount, fn_refs);

    string_release(text);
    object_release(fn);
    object_release(self);
}

TEST_F(ActionQueueTest, NullThisDiscardAndMissingArgumentRules) {
    ScriptObject* self = new_plain_object(fx.rt());
    ScriptObject* fn = recorder();
    ScriptString* text = fx.str("kept");
    ScriptValue s = value_undefined();
    value_set_string(&s, text);
    const uint32_t fn_refs = fn->refcount, text_refs = text->refcount;

    action_queue_push_call(&queue, nullptr, fn);       // null this: never runs
    action_queue_push_call_arg(&queue, self, fn, &s);  // discarded: runs nothing
    ScriptValue undefined = value_undefined();
    action_queue_push_call_arg(&queue, self, fn, &undefined);  // no argument at all
    // Only the entry carrying the string took a reference to it; the entry with the undefined
    // argument holds nothing extra.
    EXPECT_EQ(text->refcount, text_refs + 1);

    // In this sequence each action_queue_run takes one entry from the front. The null-this entry
    // runs nothing; then the string entry is discarded through the nonzero second argument, which
    // releases its string without calling fn.
    action_queue_run(&queue, 0);
    EXPECT_TRUE(calls.empty());
    action_queue_run(&queue, 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(text->refcount, text_refs);
    action_queue_run(&queue, 0);
    // The entry pushed with an undefined argument passes no argument at all, so the arguments
    // length is 0 and a reads undefined. Running it also returned fn to its starting count.
    EXPECT_EQ(calls, (std::vector<std::string>{"0:undefined"}));
    EXPECT_EQ(fn->refcount, fn_refs);
    action_queue_run(&queue, 0);  // empty queue: nothing happens

    // A torn-down queue takes nothing.
    action_queue_free(&queue);
    // After action_queue_free the queue refuses new entries and takes no reference to fn.
    action_queue_push_call(&queue, self, fn);
    EXPECT_EQ(queue.count, 0);
    EXPECT_EQ(fn->refcount, fn_refs);

    value_release(&s);
    string_release(text);
    object_release(fn);
    object_release(self);
}

// Each block is the assembled bytecode for x = 5; me = this. It runs with the queued object as its
// target, so both variables land on the clip and this resolves to the clip itself.
TEST_F(ActionQueueTest, BlockRunsInTheInterpreterOnItsTarget) {
    ScriptObject* clip = fx.make_clip("_level0");
    ActionAssembler a;
    a.push({PushValue::string("x"), PushValue::integer(5)}).op("SetVariable");
    a.push({PushValue::string("me"), PushValue::string("this")}).op("GetVariable").op("SetVariable");
    const std::vector<uint8_t> code = a.end().bytes();
    action_queue_push_block(&queue, clip, code.data(), static_cast<uint32_t>(code.size()));
    // A block with a null target is queued and run as well; the checks below still find x and me
    // exactly as the first block set them on the clip.
    action_queue_push_block(&queue, nullptr, code.data(), static_cast<uint32_t>(code.size()));
    action_queue_run(&queue, 0);
    action_queue_run(&queue, 0);
    ScriptValue x = fx.get(clip, "x");
    ScriptValue me = fx.get(clip, "me");
    EXPECT_EQ(fx.text(x), "5");
    EXPECT_EQ(me.tag, VALUE_OBJECT);
    EXPECT_EQ(me.object, clip);
    value_release(&x);
    value_release(&me);
    object_release(clip);
}

// A handler member stored straight into the member table is not seen. The enterFrame event calls
// onEnterFrame only when the clip's event mask has the enterFrame bit, and object_set_member is
// what sets it.
TEST_F(ActionQueueTest, EnterFrameReadsNothingWithoutTheEventBit) {
    ScriptObject* clip = fx.make_clip("_level0.c");
    ScriptObject* fn = fx.make_function([this](ExecContext*, ScriptValue*) { calls.push_back("enterFrame"); });
    // Stored without going through member set: the clip's event mask does not know of it.
    member_set_object(clip->members, "onEnterFrame", fn);
    action_queue_push_clip_event(&queue, clip, CLIP_EVENT_ENTER_FRAME);
    action_queue_run(&queue, 0);
    EXPECT_TRUE(calls.empty());

    // The raw member is removed first so that object_set_member creates the handler entry anew,
    // which is the path that updates the mask.
    member_delete(clip->members, "onEnterFrame", true);
    ScriptValue v = ScriptFixture::oval(fn);
    object_set_member(clip, "onEnterFrame", &v);  // a new handler member sets the enterFrame bit
    value_release(&v);
    action_queue_push_clip_event(&queue, clip, CLIP_EVENT_ENTER_FRAME);
    action_queue_run(&queue, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"enterFrame"}));
    object_release(fn);
    object_release(clip);
}

// Slot 0 holds a clip made with the false flag, which the listener code treats as removed; slot 1
// holds an object without onKeyDown, and slot 2 one that has it.
TEST_F(ActionQueueTest, ListenerEventQueuesOneCallAndDropsRemovedClips) {
    ScriptObject* removed = fx.make_clip("_level0.gone", false);
    ScriptObject* without = new_plain_object(fx.rt());
    ScriptObject* with = new_plain_object(fx.rt());
    ScriptObject* handler = fx.make_function([this](ExecContext*, ScriptValue*) { calls.push_back("onKeyDown"); });
    ScriptValue hv = ScriptFixture::oval(handler);
    object_set_member(with, "onKeyDown", &hv);
    value_release(&hv);
    ListenerSlots slots{};
    slots.slots[0] = object_retain(removed);
    slots.slots[1] = object_retain(without);
    slots.slots[2] = object_retain(with);

    // The return value counts queued calls: only the object with an onKeyDown member gets one. The
    // removed clip's slot is cleared and its reference released, leaving the fixture's single
    // reference, and an event no listener handles queues nothing.
    EXPECT_EQ(listener_queue_event(&queue, &slots, "onKeyDown"), 1);
    EXPECT_EQ(queue.count, 1);
    EXPECT_EQ(slots.slots[0], nullptr);
    EXPECT_EQ(removed->refcount, 1u);
    EXPECT_EQ(listener_queue_event(&queue, &slots, "onKeyUp"), 0);
    while (queue.count != 0) action_queue_run(&queue, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"onKeyDown"}));

    listener_slots_clear(&slots);
    object_release(handler);
    object_release(with);
    object_release(without);
    object_release(removed);
}

// The drain picks entries one at a time from the highest-priority nonempty queue, so work queued
// while an entry runs is considered before the next pick.
TEST_F(ActionQueueTest, StageDrainPrefersHigherQueuesAndRunsWorkAddedMeanwhile) {
    StageQueues stage{};
    stage_queues_init(&stage, fx.rt());
    ScriptObject* self = new_plain_object(fx.rt());
    auto named = [&](const char* tag) {
        return fx.make_function([this, tag](ExecContext*, ScriptValue*) { calls.push_back(tag); });
    };
    ScriptObject* init = named("init");
    ScriptObject* late = named("late-default");
    // The first default entry queues an init-action entry and another default entry.
    ScriptObject* first = fx.make_function([&](ExecContext*, ScriptValue*) {
        calls.push_back("default-1");
        action_queue_push_call(&stage.queues[STAGE_QUEUE_INIT_ACTION], self, init);
        action_queue_push_call(&stage.queues[STAGE_QUEUE_DEFAULT], self, late);
    });
    ScriptObject* second = named("default-2");
    ScriptObject* data = named("data");
    ScriptObject* load = named("load");
    action_queue_push_call(&stage.queues[STAGE_QUEUE_DATA_EVENT], self, data);
    action_queue_push_call(&stage.queues[STAGE_QUEUE_DEFAULT], self, first);
    action_queue_push_call(&stage.queues[STAGE_QUEUE_DEFAULT], self, second);
    action_queue_push_call(&stage.queues[STAGE_QUEUE_LOAD_EVENT], self, load);
    stage_queues_drain(&stage, 0);
    // Traced: default-1 runs and queues init and late-default. Init-action outranks default, so
    // init runs next, then default-2 and late-default in push order. The load queue follows, and
    // the data queue comes last even though data was pushed first.
    EXPECT_EQ(calls, (std::vector<std::string>{"default-1", "init", "default-2", "late-default", "load", "data"}));
    for (const ActionQueue& q : stage.queues) EXPECT_EQ(q.count, 0);

    // Discarding releases everything and runs nothing.
    calls.clear();
    action_queue_push_call(&stage.queues[STAGE_QUEUE_CONSTRUCT], self, first);
    // With discard set, the drain releases the construct entry without calling first, so self
    // drops back to the test's own single reference.
    stage_queues_drain(&stage, 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(self->refcount, 1u);
    stage_queues_free(&stage);
    for (ScriptObject* o : {init, late, first, second, data, load, self}) object_release(o);
}

// The thread's CPU time (ns).
int64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds are scaled to nanoseconds before the remainder is added: tv_sec 2 and tv_nsec 5 give
    // 2000000005.
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// A drain that never ends, of entries that run no action (a native handler that queues itself
// again), with the work bound as high as it goes: the CPU-time net of the host call is looked at
// as each entry is charged, so once the first handler has used the call's time (it spins 40 ms of
// the thread's CPU time; the net is 10 ms) the drain stops there, the player aborted (-19), and the
// entries left are released without running.
TEST_F(ActionQueueTest, StageDrainStopsAtTheCpuTimeNetBetweenEntriesThatRunNoAction) {
    StageQueues stage{};
    stage_queues_init(&stage, fx.rt());
    // With the work bound at its maximum, only the CPU-time net of 10 ms can stop the drain.
    fx.rt()->host_work_limit = UINT32_MAX;
    fx.rt()->host_cpu_limit_ms = 10;
    ScriptObject* self = new_plain_object(fx.rt());
    // kMostCalls caps the self-requeuing so the test still ends if the net never trips; ending
    // below it shows the limit stopped the drain.
    constexpr int kMostCalls = 200000;
    int calls_made = 0;
    ScriptObject* again = nullptr;
    again = fx.make_function([&](ExecContext*, ScriptValue*) {
        // Only the first call spins, for 40000000 ns of thread CPU time, four times the net, so
        // the limit is already exceeded when the next entry is charged.
        if (calls_made++ == 0) {
            const int64_t until = thread_cpu_ns() + 40000000;
            while (thread_cpu_ns() < until) {}
        }
        if (calls_made < kMostCalls) action_queue_push_call(&stage.queues[STAGE_QUEUE_DEFAULT], self, again);
    });
    action_queue_push_call(&stage.queues[STAGE_QUEUE_DEFAULT], self, again);
    stage_queues_drain(&stage, 0);
    // The abort is recorded as the action limit with CPU time as its cause, and every queue is
    // left empty.
    EXPECT_EQ(fx.rt()->abort_reason, VM_ABORT_ACTION_LIMIT);
    EXPECT_EQ(fx.rt()->stopped_by, SCRIPT_LIMIT_CPU_TIME);
    EXPECT_LT(calls_made, kMostCalls);
    for (const ActionQueue& q : stage.queues) EXPECT_EQ(q.count, 0);
    stage_queues_free(&stage);
    object_release(again);
    object_release(self);
}

}  // namespace
