// The interpreter loop: budget, unknown codes, record decoding, branches, the constant pool,
// With, Try/catch/finally, Throw, Return, function definitions, version selection and the
// clip checks around calls.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "runtime/constant_pool.h"
#include "runtime/global_functions.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_function.h"
#include "runtime/version_profile.h"
#include "runtime/vm_stack.h"
#include "runtime/work_meter.h"
#include "vm_harness.h"

namespace vmtest {
namespace {

using Stack = std::vector<std::string>;

int32_t active_version(VmHarness& h) { return static_cast<int32_t>(h.f().cx()->profile.flags & PROFILE_VERSION_MASK); }

ScriptObject* new_object(VmHarness& h) { return new_plain_object(h.rt()); }

TEST(VmLoop, JumpToSelfAbortsWithTheActionLimit) {
    VmHarness h;
    ActionAssembler a;
    auto top = a.new_label();
    a.bind(top).jump(top);
    h.run(a);
    EXPECT_TRUE(h.rt()->aborted);
    EXPECT_EQ(h.rt()->abort_reason, VM_ABORT_ACTION_LIMIT);
    EXPECT_EQ(h.rt()->stopped_by, SCRIPT_LIMIT_RUN_BUDGET);
    EXPECT_EQ(h.notes, (std::vector<std::pair<int32_t, intptr_t>>{{HOST_NOTIFY_ABORTED, VM_ABORT_ACTION_LIMIT}}));
    // An aborted player runs nothing more.
    ActionAssembler b;
    b.push({PushValue::integer(1)});
    h.run(b);
    EXPECT_TRUE(h.stack().empty());
}

TEST(VmLoop, TheBudgetAllowsOneActionLessThanItsSize) {
    // Three set-up actions, then five actions per round; register 1 counts the rounds.
    VmHarness h;
    ActionAssembler a;
    auto top = a.new_label();
    a.push({PushValue::integer(0)}).store_register(1).op("Pop");
    a.bind(top).push({PushValue::reg(1)}).op("Increment").store_register(1).op("Pop").jump(top);
    h.run(a);
    ASSERT_EQ(h.rt()->abort_reason, VM_ABORT_ACTION_LIMIT);
    // 2,097,151 actions execute: 3 + 5 x 419,429 + Push, Increment, StoreRegister; Pop is the
    // action that finds the budget spent.
    const uint32_t executed = VM_ACTION_BUDGET - 1;
    const uint32_t rounds = (executed - 3) / 5;
    EXPECT_EQ((executed - 3) % 5, 3u);
    EXPECT_EQ(h.describe(*exec_register(h.x(), 1)), "n:" + std::to_string(rounds + 1));
    EXPECT_EQ(h.stack(), (Stack{"n:" + std::to_string(rounds + 1)}));
}

// A block that defines f (a register loop of 50,000 rounds, 450,003 actions per call) and then
// calls it `calls` times, counting finished calls in the variable "done".
ActionAssembler calls_of_a_long_function(int32_t calls) {
    ActionAssembler a;
    auto loop = a.new_label();
    auto out = a.new_label();
    a.define_function2("f", 2, 0, {});
    a.push({PushValue::integer(0)}).store_register(1).op("Pop");
    a.bind(loop).push({PushValue::reg(1), PushValue::integer(50000)}).op("Less2").op("Not").branch_if(out);
    a.push({PushValue::reg(1)}).op("Increment").store_register(1).op("Pop").jump(loop);
    a.bind(out).end_function();
    a.push({PushValue::string("done"), PushValue::integer(0)}).op("SetVariable");
    for (int32_t i = 0; i < calls; ++i) {
        a.push({PushValue::integer(0), PushValue::string("f")}).op("CallFunction").op("Pop");
        a.push({PushValue::string("done"), PushValue::string("done")}).op("GetVariable").op("Increment");
        a.op("SetVariable");
    }
    return a;
}

std::string clip_variable_text(VmHarness& h, const char* name) {
    ScriptValue v = h.f().get(h.clip(), name);
    std::string text = h.f().text(v);
    value_release(&v);
    return text;
}

std::string done_calls(VmHarness& h) { return clip_variable_text(h, "done"); }

// Runs, after `lead` pushes, n = 0 and then a loop of `round` actions (added by `add_loop`)
// until the budget ends, for every lead below `round`: the leads move the end of the budget through
// every action of the round, those the interpreter may do in the step of the one before included.
// 2,097,151 actions run whatever the round's shape: the stack holds the leads and what the
// unfinished round left, `left[part]` (part: its actions run; "n" and "n+1" stand for the rounds
// finished and one more), and n counts the rounds finished, one more when the last action of the
// round to run stores it (`stores_at`).
void expect_the_budget_to_end_anywhere(uint32_t round, const std::function<void(ActionAssembler&)>& add_loop,
                                       const std::vector<Stack>& left, uint32_t stores_at) {
    for (uint32_t lead = 0; lead < round; ++lead) {
        VmHarness h;
        ActionAssembler a;
        Stack expected;
        for (uint32_t i = 0; i < lead; ++i) {
            a.push({PushValue::integer(static_cast<int32_t>(i))});
            expected.push_back("n:" + std::to_string(i));
        }
        a.push({PushValue::string("n"), PushValue::integer(0)}).op("SetVariable");
        add_loop(a);
        h.run(a);
        ASSERT_EQ(h.rt()->abort_reason, VM_ABORT_ACTION_LIMIT);
        const uint32_t in_rounds = VM_ACTION_BUDGET - 1 - lead - 2;
        const uint32_t rounds = in_rounds / round;
        const uint32_t part = in_rounds % round;
        for (const std::string& v : left[part]) {
            expected.push_back(v == "n"     ? "n:" + std::to_string(rounds)
                               : v == "n+1" ? "n:" + std::to_string(rounds + 1)
                                            : v);
        }
        EXPECT_EQ(h.stack(), expected) << "lead " << lead;
        EXPECT_EQ(clip_variable_text(h, "n"), std::to_string(part == stores_at ? rounds + 1 : rounds))
            << "lead " << lead;
    }
}

TEST(VmLoop, AVariableLoopEndsAtTheBudgetWhereverItFalls) {
    // n = n + 1 forever: Push "n", Push "n", GetVariable, Increment, SetVariable, Jump.
    expect_the_budget_to_end_anywhere(
        6,
        [](ActionAssembler& a) {
            auto top = a.new_label();
            a.bind(top).push({PushValue::string("n")}).push({PushValue::string("n")}).op("GetVariable");
            a.op("Increment").op("SetVariable").jump(top);
        },
        {{}, {"s:n"}, {"s:n", "s:n"}, {"s:n", "n"}, {"s:n", "n+1"}, {}}, 5);
}

TEST(VmLoop, AConditionalLoopEndsAtTheBudgetWhereverItFalls) {
    // while (n < 1000000000) n = n + 1 as compiled: Push "n", GetVariable, Push 1000000000,
    // Less2, Not, If, Push "n", Push "n", GetVariable, Increment, SetVariable, Jump.
    expect_the_budget_to_end_anywhere(
        12,
        [](ActionAssembler& a) {
            auto top = a.new_label();
            auto out = a.new_label();
            a.bind(top).push({PushValue::string("n")}).op("GetVariable").push({PushValue::integer(1000000000)});
            a.op("Less2").op("Not").branch_if(out);
            a.push({PushValue::string("n")}).push({PushValue::string("n")}).op("GetVariable");
            a.op("Increment").op("SetVariable").jump(top);
            a.bind(out);
        },
        {{},
         {"s:n"},
         {"n"},
         {"n", "n:1000000000"},
         {"b:true"},
         {"b:false"},
         {},
         {"s:n"},
         {"s:n", "s:n"},
         {"s:n", "n"},
         {"s:n", "n+1"},
         {}},
        11);
}

TEST(VmLoop, EveryCallHasABudgetOfItsOwn) {
    // Six calls of 450,003 actions each, more than one budget together: each call spends its own,
    // the calling block only what its own actions take.
    VmHarness h;
    h.run(calls_of_a_long_function(6));
    EXPECT_FALSE(h.rt()->aborted);
    EXPECT_TRUE(h.notes.empty());
    EXPECT_EQ(done_calls(h), "6");
    EXPECT_EQ(h.rt()->run_depth, 0);
}

TEST(VmLoop, EveryRunThePlayerStartsHasItsOwnBudget) {
    // Three calls (1.35 million actions) fit in one run; the next run starts afresh.
    VmHarness h;
    for (int round = 0; round < 2; ++round) {
        h.run(calls_of_a_long_function(3));
        ASSERT_FALSE(h.rt()->aborted) << round;
        EXPECT_EQ(done_calls(h), "3");
    }
}

TEST(VmLoop, UnknownCodesAskTheHost) {
    struct Case {
        const char* name;
        std::vector<uint8_t> unknown;
    };
    const Case cases[] = {
        {"0x16", {0x16}},
        {"0x01", {0x01}},
        {"0x56", {0x56}},
        {"0xA5 with data", {0xA5, 0x02, 0x00, 0x96, 0x00}},
        {"0xFF without data", {0xFF, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t answer : {1, 0}) {
            VmHarness h;
            h.unknown_answer = answer;
            ActionAssembler a;
            a.push({PushValue::integer(1)}).raw(c.unknown).push({PushValue::integer(2)});
            h.run(a);
            ASSERT_FALSE(h.notes.empty());
            EXPECT_EQ(h.notes[0], (std::pair<int32_t, intptr_t>{HOST_NOTIFY_MAY_CONTINUE, c.unknown[0]}));
            if (answer != 0) {
                EXPECT_FALSE(h.rt()->aborted);
                EXPECT_EQ(h.stack(), (Stack{"n:1", "n:2"}));
            } else {
                EXPECT_EQ(h.rt()->abort_reason, VM_ABORT_UNKNOWN_ACTION);
                EXPECT_EQ(h.notes.back(), (std::pair<int32_t, intptr_t>{HOST_NOTIFY_ABORTED, VM_ABORT_UNKNOWN_ACTION}));
                EXPECT_EQ(h.stack(), (Stack{"n:1"}));
            }
        }
    }
}

TEST(VmLoop, SuppressedAbortNotificationStillAborts) {
    VmHarness h;
    h.rt()->abort_notify_suppressed = 1;
    h.run(std::vector<uint8_t>{0x16});
    EXPECT_EQ(h.rt()->abort_reason, VM_ABORT_UNKNOWN_ACTION);
    EXPECT_EQ(h.notes.size(), 1u);  // only the question
}

TEST(VmLoop, Branches) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        Stack stack;
    };
    auto build = [](auto f) {
        ActionAssembler a;
        f(a);
        return a.bytes();
    };
    const Case cases[] = {
        {"jump forward skips",
         build([](ActionAssembler& a) {
             auto l = a.new_label();
             a.jump(l).push({PushValue::integer(1)}).bind(l).push({PushValue::integer(2)});
         }),
         {"n:2"}},
        {"if true branches",
         build([](ActionAssembler& a) {
             auto l = a.new_label();
             a.push({PushValue::boolean(true)}).branch_if(l).push({PushValue::integer(1)}).bind(l);
         }),
         {}},
        {"if false falls through",
         build([](ActionAssembler& a) {
             auto l = a.new_label();
             a.push({PushValue::boolean(false)}).branch_if(l).push({PushValue::integer(1)}).bind(l);
         }),
         {"n:1"}},
        {"jump below the block start ends it",
         build([](ActionAssembler& a) {
             a.push({PushValue::integer(1)}).jump_offset(-100).push({PushValue::integer(2)});
         }),
         {"n:1"}},
        {"jump to the block end ends it",
         build([](ActionAssembler& a) { a.jump_offset(8).push({PushValue::integer(2)}); }),
         {}},
        {"jump past the end ends it",
         build([](ActionAssembler& a) { a.jump_offset(30000).push({PushValue::integer(2)}); }),
         {}},
        {"jump without its offset does nothing",
         build([](ActionAssembler& a) { a.record(0x99, {5}).push({PushValue::integer(2)}); }),
         {"n:2"}},
        {"end code stops",
         build([](ActionAssembler& a) { a.push({PushValue::integer(1)}).end().push({PushValue::integer(2)}); }),
         {"n:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VmHarness h;
        h.run(c.code);
        EXPECT_EQ(h.stack(), c.stack);
        EXPECT_FALSE(h.rt()->aborted);
    }
}

// Malformed blocks: each runs clean under the sanitizers and stops where the damage starts.
TEST(VmLoop, MalformedRecordsEndTheRunCleanly) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        Stack stack;
    };
    auto build = [](auto f) {
        ActionAssembler a;
        a.push({PushValue::integer(1)});
        f(a);
        return a.bytes();
    };
    const Case cases[] = {
        {"record longer than the block",
         build([](ActionAssembler& a) {
             a.record_with_length(0x96, 10, {7, 2, 0, 0, 0});
         }),
         {"n:1"}},
        {"length field cut",
         build([](ActionAssembler& a) {
             a.raw({0x96, 0x05});
         }),
         {"n:1"}},
        {"code 0x80 alone", build([](ActionAssembler& a) { a.raw({0x96}); }), {"n:1"}},
        {"push double cut",
         build([](ActionAssembler& a) {
             a.record(0x96, {7, 2, 0, 0, 0, 6, 1, 2, 3});
         }),
         {"n:1", "n:2"}},
        {"push integer cut",
         build([](ActionAssembler& a) {
             a.record(0x96, {7, 2, 0});
         }),
         {"n:1"}},
        {"push float cut",
         build([](ActionAssembler& a) {
             a.record(0x96, {1, 0, 0});
         }),
         {"n:1"}},
        {"push register without number", build([](ActionAssembler& a) { a.record(0x96, {4}); }), {"n:1"}},
        {"push constant16 cut",
         build([](ActionAssembler& a) {
             a.record(0x96, {9, 1});
         }),
         {"n:1"}},
        {"push string without zero",
         build([](ActionAssembler& a) {
             a.record(0x96, {0, 'a', 'b'});
         }),
         {"n:1"}},
        {"short constant pool",
         build([](ActionAssembler& a) {
             a.record(0x88, {3, 0, 'a', 0, 'b'})
                 .push({PushValue::constant8(0), PushValue::constant8(1), PushValue::constant8(2)});
         }),
         {"n:1", "s:a", "u", "u"}},
        {"constant pool count without strings",
         build([](ActionAssembler& a) {
             a.record(0x88, {0xFF, 0xFF}).push({PushValue::constant8(0)});
         }),
         {"n:1", "u"}},
        {"constant pool without count",
         build([](ActionAssembler& a) { a.record(0x88, {1}).push({PushValue::integer(3)}); }),
         {"n:1", "n:3"}},
        {"with body past the end",
         build([](ActionAssembler& a) {
             a.push({PushValue::string("o")}).with_begin().push({PushValue::integer(2)}).end_block_with_size(200);
         }),
         {"n:1", "s:o"}},
        {"with without size",
         build([](ActionAssembler& a) { a.record(0x94, {1}).push({PushValue::integer(2)}); }),
         {"n:1"}},
        {"try sizes past the end",
         build([](ActionAssembler& a) {
             a.record(0x8F, {3, 10, 0, 10, 0, 10, 0, 'e', 0}).push({PushValue::integer(2)});
         }),
         {"n:1"}},
        {"try catch name without zero",
         build([](ActionAssembler& a) {
             a.record(0x8F, {1, 0, 0, 0, 0, 0, 0, 'e'});
         }),
         {"n:1"}},
        {"try register missing",
         build([](ActionAssembler& a) {
             a.record(0x8F, {4, 0, 0, 0, 0, 0, 0});
         }),
         {"n:1"}},
        {"function body past the end",
         build([](ActionAssembler& a) {
             a.define_function("", {}).push({PushValue::integer(2)}).end_block_with_size(300);
         }),
         {"n:1"}},
        {"function parameter count beyond the record",
         build([](ActionAssembler& a) {
             a.record(0x9B, {0, 0xFF, 0xFF, 'a', 0, 0, 0});
         }),
         {"n:1"}},
        {"function2 parameter name cut",
         build([](ActionAssembler& a) {
             a.record(0x8E, {0, 1, 0, 2, 0, 0, 1, 'a'});
         }),
         {"n:1"}},
        {"function name without zero",
         build([](ActionAssembler& a) {
             a.record(0x9B, {'f', 'o', 'o'});
         }),
         {"n:1"}},
        {"store register without number",
         build([](ActionAssembler& a) { a.record(0x87, {}).push({PushValue::integer(2)}); }),
         {"n:1", "n:2"}},
        {"set target without zero",
         build([](ActionAssembler& a) {
             a.record(0x8B, {'a', 'b'}).push({PushValue::integer(2)});
         }),
         {"n:1", "n:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VmHarness h;
        h.run(c.code);
        EXPECT_EQ(h.stack(), c.stack);
        EXPECT_FALSE(h.rt()->aborted);
    }
}

TEST(VmLoop, ConstantPoolReplacesThePreviousOne) {
    VmHarness h;
    ActionAssembler a;
    a.constant_pool({"a", "b"}).constant_pool({"c"}).push({PushValue::constant8(0), PushValue::constant16(1)});
    h.run(a);
    EXPECT_EQ(h.stack(), (Stack{"s:c", "u"}));
    ASSERT_NE(h.x()->constant_pool, nullptr);
    EXPECT_EQ(h.x()->constant_pool->refcount, 1u);
}

TEST(VmLoop, ReturnStoresTheResultAndStops) {
    VmHarness h;
    ActionAssembler a;
    a.push({PushValue::integer(7)}).op("Return").push({PushValue::integer(8)});
    EXPECT_EQ(h.run(a), 1);
    EXPECT_EQ(h.describe(h.result), "n:7");
    EXPECT_TRUE(h.stack().empty());
}

TEST(VmLoop, ReturnInsideWithEndsTheEnclosingRun) {
    VmHarness h;
    ActionAssembler a;
    a.push({PushValue::string("scope")})
        .with_begin()
        .push({PushValue::integer(5)})
        .op("Return")
        .with_end()
        .push({PushValue::string("after")});
    EXPECT_EQ(h.run(a), 1);
    EXPECT_EQ(h.describe(h.result), "n:5");
    EXPECT_TRUE(h.stack().empty());
    EXPECT_EQ(h.x()->with_scope, nullptr);
}

TEST(VmLoop, WithInstallsTheScopeForItsBodyOnly) {
    VmHarness h;
    ScriptObject* scope = new_object(h);
    h.f().set(scope, "v", ScriptFixture::ival(3));
    value_set_object(exec_register_slot(h.x(), 1), scope);
    ActionAssembler a;
    a.push({PushValue::reg(1)}).with_begin().push({PushValue::string("v")}).op("GetVariable").with_end();
    a.push({PushValue::string("v")}).op("GetVariable");
    // A value that gives no object skips the body.
    a.push({PushValue::undefined()}).with_begin().push({PushValue::integer(1)}).with_end();
    a.push({PushValue::integer(2)});
    h.run(a);
    EXPECT_EQ(h.stack(), (Stack{"n:3", "u", "n:2"}));
    EXPECT_EQ(h.x()->with_scope, nullptr);
    object_release(scope);
}

TEST(VmLoop, DeeplyNestedBodiesStopAtTheCallDepthLimit) {
    VmHarness h;
    ActionAssembler a;
    constexpr int kDepth = 2000;
    for (int i = 0; i < kDepth; ++i) a.push({PushValue::string("s")}).with_begin();
    a.push({PushValue::integer(1)});
    for (int i = 0; i < kDepth; ++i) a.with_end();
    a.push({PushValue::integer(2)});
    h.run(a);
    EXPECT_EQ(h.stack(), (Stack{"n:2"}));
    EXPECT_EQ(h.rt()->call_depth, 0);
}

TEST(VmLoop, ThrowOfANonObjectDoesNothing) {
    VmHarness h;
    ActionAssembler a;
    a.push({PushValue::string("oops")}).op("Throw").push({PushValue::integer(1)});
    EXPECT_EQ(h.run(a), 0);
    EXPECT_EQ(h.stack(), (Stack{"n:1"}));
    EXPECT_EQ(h.x()->pending_exception, nullptr);
}

TEST(VmLoop, ThrowOfAnObjectEndsTheRunAndStaysPending) {
    VmHarness h;
    ScriptObject* e = new_object(h);
    value_set_object(exec_register_slot(h.x(), 1), e);
    ActionAssembler a;
    a.push({PushValue::reg(1)}).op("Throw").push({PushValue::integer(1)});
    EXPECT_EQ(h.run(a), 1);
    EXPECT_TRUE(h.stack().empty());
    EXPECT_EQ(h.x()->pending_exception, e);
    object_release(e);
}

TEST(VmLoop, TryCatchIntoARegister) {
    VmHarness h;
    ScriptObject* e = new_object(h);
    value_set_object(exec_register_slot(h.x(), 1), e);
    ActionAssembler a;
    a.try_begin(CatchTarget::register_number(2))
        .push({PushValue::reg(1)})
        .op("Throw")
        .push({PushValue::string("not reached")})
        .catch_begin()
        .push({PushValue::string("caught")})
        .try_end()
        .push({PushValue::string("after")});
    EXPECT_EQ(h.run(a), 0);
    EXPECT_EQ(h.stack(), (Stack{"s:caught", "s:after"}));
    EXPECT_EQ(h.x()->pending_exception, nullptr);
    ASSERT_EQ(exec_register(h.x(), 2)->tag, static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(exec_register(h.x(), 2)->object, e);
    object_release(e);
}

TEST(VmLoop, TryCatchIntoALocal) {
    VmHarness h;
    ScriptObject* e = new_object(h);
    value_set_object(exec_register_slot(h.x(), 1), e);
    ActionAssembler a;
    a.try_begin(CatchTarget::named("err")).push({PushValue::reg(1)}).op("Throw").catch_begin().try_end();
    h.run(a);
    MemberEntry* local = member_lookup_cstr(h.x()->locals, "err", false);
    ASSERT_NE(local, nullptr);
    ASSERT_EQ(local->value.tag, static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_EQ(local->value.object, e);
    EXPECT_EQ(h.x()->pending_exception, nullptr);
    object_release(e);
}

TEST(VmLoop, FinallyRules) {
    struct Case {
        const char* name;
        bool has_catch;
        bool throw_in_try;
        bool return_in_try;
        bool throw_in_finally;
        uint8_t stopped;
        Stack stack;
        int pending;  // 0 none, 1 the first exception, 2 the one thrown by finally
    };
    const Case cases[] = {
        {"normal try then finally", false, false, false, false, 0, {"s:f", "s:after"}, 0},
        {"exception passes through finally", false, true, false, false, 1, {"s:f"}, 1},
        {"caught, then finally", true, true, false, false, 0, {"s:c", "s:f", "s:after"}, 0},
        {"return in try, finally ends normally", false, false, true, false, 0, {"s:f", "s:after"}, 0},
        {"finally throws over a pending exception", false, true, false, true, 1, {"s:f"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VmHarness h;
        ScriptObject* first = new_object(h);
        ScriptObject* second = new_object(h);
        value_set_object(exec_register_slot(h.x(), 1), first);
        value_set_object(exec_register_slot(h.x(), 2), second);
        ActionAssembler a;
        a.try_begin(CatchTarget::register_number(3));
        if (c.throw_in_try) a.push({PushValue::reg(1)}).op("Throw");
        if (c.return_in_try) a.op("Return");
        if (c.has_catch) a.catch_begin().push({PushValue::string("c")});
        a.finally_begin().push({PushValue::string("f")});
        if (c.throw_in_finally) a.push({PushValue::reg(2)}).op("Throw");
        a.try_end().push({PushValue::string("after")});
        EXPECT_EQ(h.run(a), c.stopped);
        EXPECT_EQ(h.stack(), c.stack);
        ScriptObject* expected = c.pending == 0 ? nullptr : c.pending == 1 ? first : second;
        EXPECT_EQ(h.x()->pending_exception, expected);
        object_release(first);
        object_release(second);
    }
}

TEST(VmLoop, ThrowInsideACalledFunctionIsCaughtByTheCaller) {
    VmHarness h;
    ActionAssembler a;
    a.define_function("thrower", {}).push({PushValue::integer(0)}).op("InitObject").op("Throw").end_function();
    a.try_begin(CatchTarget::register_number(2))
        .push({PushValue::integer(0), PushValue::string("thrower")})
        .op("CallFunction")
        .push({PushValue::string("not reached")})
        .catch_begin()
        .push({PushValue::string("caught")})
        .try_end();
    EXPECT_EQ(h.run(a), 0);
    EXPECT_EQ(h.stack(), (Stack{"u", "s:caught"}));
    EXPECT_EQ(h.describe(*exec_register(h.x(), 2)), "o");
    EXPECT_EQ(h.x()->pending_exception, nullptr);
}

TEST(VmLoop, NamedFunctionsLiveOnTheTargetClip) {
    VmHarness h;
    ActionAssembler a;
    a.define_function("onEnterFrame", {}).end_function();
    a.define_function2("helper", 2, 0, {{1, "a"}, {0, "b"}}).end_function();
    a.define_function("", {"x"}).push({PushValue::integer(1)}).end_function();
    h.run(a);
    ScriptObject* clip = h.clip();
    EXPECT_EQ(clip->clip_events & 2u, 2u);
    ScriptValue f = h.f().get(clip, "helper");
    ASSERT_EQ(f.tag, static_cast<uint32_t>(VALUE_OBJECT));
    auto* sf = reinterpret_cast<ScriptFunction*>(f.object);
    ASSERT_EQ(sf->param_count, 2);
    EXPECT_EQ(h.describe(sf->params[0]), "n:1");
    EXPECT_EQ(h.describe(sf->params[1]), "s:b");
    EXPECT_EQ(sf->defining_target, clip);
    value_release(&f);
    // The anonymous one is pushed; its body is skipped by the defining block.
    EXPECT_EQ(h.stack(), (Stack{"o"}));
}

TEST(VmLoop, NamedFunctionWithoutTargetIsDropped) {
    VmHarness h;
    ActionAssembler a;
    a.define_function("f", {}).end_function().push({PushValue::integer(1)});
    h.run(a, false);
    EXPECT_EQ(h.stack(), (Stack{"n:1"}));
    EXPECT_EQ(h.rt()->functions.count, 0u);
}

TEST(VmLoop, RunsUnderTheVersionOfTheClipsMovieAndRestoreIt) {
    VmHarness h(8);
    h.set_clip_version(5);
    ActionAssembler a;
    a.push({PushValue::string("\xEA\xB0\x80")}).op("StringLength");
    h.run(a);
    EXPECT_EQ(h.stack(), (Stack{"n:3"}));
    EXPECT_EQ(active_version(h), 8);
    // The engine's own block runs without a clip under version 0.
    h.clear_stack();
    h.run(a, false);
    EXPECT_EQ(h.stack(), (Stack{"n:3"}));
    EXPECT_EQ(active_version(h), 8);
}

TEST(VmLoop, RunOfARemovedClipDoesNothing) {
    VmHarness h;
    ScriptFixture::set_clip_live(h.clip(), false);
    value_set_int(&h.result, 3);
    ActionAssembler a;
    a.push({PushValue::integer(1)});
    EXPECT_EQ(h.run(a), 0);
    EXPECT_TRUE(h.stack().empty());
    EXPECT_EQ(h.describe(h.result), "u");
}

int32_t remove_clip_native(ScriptObject*, int32_t argc, ScriptValue*, ExecContext* x) {
    ScriptFixture::set_clip_live(x->target, false);
    return argc;
}

TEST(VmLoop, RunEndsAfterACallThatRemovedItsClip) {
    VmHarness h;
    ScriptValue v = value_undefined();
    value_set_native(&v, remove_clip_native);
    h.f().set(h.rt()->global, "removeMe", v);
    ActionAssembler a;
    a.push({PushValue::integer(0), PushValue::string("removeMe")}).op("CallFunction").push({PushValue::integer(1)});
    EXPECT_EQ(h.run(a), 1);
    EXPECT_EQ(h.stack(), (Stack{"u"}));
}

TEST(VmLoop, TargetIsRecordedForNativesAndRestoredAfterTheRun) {
    VmHarness h;
    ScriptObject* outer = h.f().make_clip("_level0.outer");
    h.x()->target = outer;
    ActionAssembler a;
    a.set_target("");
    h.run(a);
    EXPECT_EQ(h.x()->target, outer);
    object_release(outer);
}

// A native that nothing charges and that takes two milliseconds of the thread's CPU time a call.
int burn_calls = 0;
int32_t burn_native(ScriptObject*, int32_t, ScriptValue*, ExecContext*) {
    burn_calls += 1;
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    const int64_t until = t.tv_sec * int64_t{1000000000} + t.tv_nsec + 2000000;
    do {
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    } while (t.tv_sec * int64_t{1000000000} + t.tv_nsec < until);
    return 0;
}

TEST(VmLoop, ALoopOfALongUnchargedCallStopsSoonAfterItsCpuTime) {
    // A round of four actions and one call: the clock is looked at more often as a stretch of work
    // takes longer, so the limit of 40 ms stops the loop within a few calls of it. A look only every
    // few thousand actions let a thousand calls (two seconds) pass first.
    VmHarness h;
    h.rt()->host_cpu_limit_ms = 40;
    ScriptValue v = value_undefined();
    value_set_native(&v, burn_native);
    h.f().set(h.rt()->global, "burn", v);
    burn_calls = 0;
    ActionAssembler a;
    auto loop = a.new_label();
    a.bind(loop).push({PushValue::integer(0), PushValue::string("burn")}).op("CallFunction").op("Pop").jump(loop);
    h.run(a);
    EXPECT_EQ(h.rt()->abort_reason, VM_ABORT_ACTION_LIMIT);
    EXPECT_EQ(h.rt()->stopped_by, SCRIPT_LIMIT_CPU_TIME);
    // At least half the limit in calls: the interpreter's own work between them takes CPU time too,
    // more of it on a machine whose caches other work shares.
    EXPECT_GE(burn_calls, 10);
    EXPECT_LT(burn_calls, 60);
}

// Host calls of `h` bounded by `bound` units of work and no CPU time, and the global `name` the
// native `f`.
void limit_by_work_alone(VmHarness& h, uint32_t bound, const char* name, NativeFunction f) {
    h.rt()->host_work_limit = bound;
    h.rt()->host_cpu_limit_ms = 0;
    ScriptValue v = value_undefined();
    value_set_native(&v, f);
    h.f().set(h.rt()->global, name, v);
}

// What a loop weighs toward the host call's bound, measured by the rounds it finishes under a
// bound of kWeighedBound units: register 2 holds an object, register 3 the Object constructor, and
// "nothing" is a native and "empty" a script function, neither of which does anything. A round is
// the row's actions, then the count of rounds in register 1 (Push, Increment, StoreRegister, Pop,
// Jump). The CPU-time net is off: the count alone decides.
constexpr uint32_t kWeighedBound = 100000;
constexpr uint32_t kCountingActions = 5;

int32_t do_nothing(ScriptObject*, int32_t argc, ScriptValue*, ExecContext*) { return argc; }

struct WeighedLoop {
    const char* name;
    uint32_t actions;  // the row's own actions a round
    std::function<void(ActionAssembler&)> add;
};

// Units a round of `loop` weighs beyond one for each of its actions.
double extra_units_a_round(const WeighedLoop& loop) {
    VmHarness h;
    limit_by_work_alone(h, kWeighedBound, "nothing", do_nothing);
    ActionAssembler a;
    a.define_function2("empty", 0, 0, {}).end_function();
    a.push({PushValue::integer(0)}).store_register(1).op("Pop");
    a.push({PushValue::integer(0), PushValue::string("Object")}).op("NewObject").store_register(2).op("Pop");
    a.push({PushValue::string("Object")}).op("GetVariable").store_register(3).op("Pop");
    a.push({PushValue::reg(2), PushValue::string("x"), PushValue::integer(1)}).op("SetMember");
    auto top = a.new_label();
    a.bind(top);
    loop.add(a);
    a.push({PushValue::reg(1)}).op("Increment").store_register(1).op("Pop").jump(top);
    h.run(a);
    EXPECT_EQ(h.rt()->abort_reason, VM_ABORT_ACTION_LIMIT) << loop.name;
    EXPECT_EQ(h.rt()->stopped_by, SCRIPT_LIMIT_WORK_BOUND) << loop.name;
    const double rounds = std::stod(h.f().text(*exec_register(h.x(), 1)));
    // What the set-up and the run's start took, a hundred units or so, is a few thousandths of a
    // unit a round.
    return kWeighedBound / rounds - (loop.actions + kCountingActions);
}

// A plain action (a push, a register, a branch, arithmetic on a register) weighs one unit.
TEST(VmLoop, APlainActionWeighsOneUnitOfTheHostCallsBound) {
    const WeighedLoop plain{"PushAndPop", 2, [](ActionAssembler& a) { a.push({PushValue::integer(1)}).op("Pop"); }};
    EXPECT_NEAR(extra_units_a_round(plain), 0.0, 0.1);
}

// An action that looks a name up, makes an object or a text, calls, or does arithmetic on values
// (which may convert them) weighs more than a plain one: a loop of it meets the bound after fewer
// rounds than a loop of as many plain actions.
TEST(VmLoop, ActionsThatLookUpMakeOrCallWeighMoreThanAPlainOne) {
    using P = PushValue;
    const auto arithmetic = [](const char* op) {
        return WeighedLoop{op, 3, [op](ActionAssembler& a) {
                               a.push({P::integer(7), P::integer(3)}).op(op).op("Pop");
                           }};
    };
    const WeighedLoop rows[] = {
        arithmetic("Add"),
        arithmetic("Subtract"),
        arithmetic("Multiply"),
        arithmetic("Divide"),
        arithmetic("Modulo"),
        arithmetic("Add2"),
        {"GetVariable", 3, [](ActionAssembler& a) { a.push({P::string("n")}).op("GetVariable").op("Pop"); }},
        {"SetVariable", 2,
         [](ActionAssembler& a) {
             a.push({P::string("n"), P::integer(1)}).op("SetVariable");
         }},
        {"GetMember", 3,
         [](ActionAssembler& a) {
             a.push({P::reg(2), P::string("x")}).op("GetMember").op("Pop");
         }},
        {"SetMember", 2,
         [](ActionAssembler& a) {
             a.push({P::reg(2), P::string("x"), P::integer(1)}).op("SetMember");
         }},
        {"GetProperty", 3,
         [](ActionAssembler& a) {
             a.push({P::string(""), P::integer(0)}).op("GetProperty").op("Pop");
         }},
        {"SetProperty", 2,
         [](ActionAssembler& a) {
             a.push({P::string(""), P::integer(0), P::integer(5)}).op("SetProperty");
         }},
        {"DefineLocal", 2,
         [](ActionAssembler& a) {
             a.push({P::string("l"), P::integer(1)}).op("DefineLocal");
         }},
        {"DefineLocal2", 2, [](ActionAssembler& a) { a.push({P::string("l")}).op("DefineLocal2"); }},
        {"Delete", 3,
         [](ActionAssembler& a) {
             a.push({P::reg(2), P::string("y")}).op("Delete").op("Pop");
         }},
        {"Delete2", 3, [](ActionAssembler& a) { a.push({P::string("y")}).op("Delete2").op("Pop"); }},
        {"TypeOf", 3, [](ActionAssembler& a) { a.push({P::integer(1)}).op("TypeOf").op("Pop"); }},
        {"InstanceOf", 3,
         [](ActionAssembler& a) {
             a.push({P::reg(2), P::reg(3)}).op("InstanceOf").op("Pop");
         }},
        {"ToString", 3, [](ActionAssembler& a) { a.push({P::integer(7)}).op("ToString").op("Pop"); }},
        {"StringAdd", 3,
         [](ActionAssembler& a) {
             a.push({P::string("a"), P::string("b")}).op("StringAdd").op("Pop");
         }},
        {"InitArray", 3, [](ActionAssembler& a) { a.push({P::integer(0)}).op("InitArray").op("Pop"); }},
        {"InitObject", 3, [](ActionAssembler& a) { a.push({P::integer(0)}).op("InitObject").op("Pop"); }},
        {"NewObject", 3,
         [](ActionAssembler& a) {
             a.push({P::integer(0), P::string("Object")}).op("NewObject").op("Pop");
         }},
        {"NewMethod", 3,
         [](ActionAssembler& a) {
             a.push({P::integer(0), P::reg(3), P::undefined()}).op("NewMethod").op("Pop");
         }},
        {"DefineFunction", 2, [](ActionAssembler& a) { a.define_function("", {}).end_function().op("Pop"); }},
        {"DefineFunction2", 2, [](ActionAssembler& a) { a.define_function2("", 0, 0, {}).end_function().op("Pop"); }},
        {"CallFunction", 3,
         [](ActionAssembler& a) {
             a.push({P::integer(0), P::string("nothing")}).op("CallFunction").op("Pop");
         }},
        {"CallMethod", 3,
         [](ActionAssembler& a) {
             a.push({P::integer(0), P::reg(2), P::string("valueOf")}).op("CallMethod").op("Pop");
         }},
    };
    // The lightest of them weighs two units more; the bound is looked at after a stretch of work,
    // so a few more rounds than its units allow may finish.
    for (const WeighedLoop& row : rows) EXPECT_GE(extra_units_a_round(row), 1.5) << row.name;
}

// A call of a function whose body is empty starts no run, but its context is made and dropped all
// the same: it weighs at least VM_EMPTY_RUN_WORK more than the same call of a native that does
// nothing.
TEST(VmLoop, ACallOfAnEmptyFunctionWeighsWhatItsContextTakes) {
    using P = PushValue;
    const WeighedLoop native{"CallOfANative", 3, [](ActionAssembler& a) {
                                 a.push({P::integer(0), P::string("nothing")}).op("CallFunction").op("Pop");
                             }};
    const WeighedLoop empty{"CallOfAnEmptyFunction", 3, [](ActionAssembler& a) {
                                a.push({P::integer(0), P::string("empty")}).op("CallFunction").op("Pop");
                            }};
    EXPECT_GE(extra_units_a_round(empty) - extra_units_a_round(native), VM_EMPTY_RUN_WORK - 0.5);
}

// A native loop of ten million steps counted by a WorkMeter, counting the steps it made.
constexpr int kMeteredSteps = 10000000;
int meter_steps = 0;
int32_t metered_native(ScriptObject*, int32_t argc, ScriptValue*, ExecContext* x) {
    WorkMeter meter(x->runtime);
    meter_steps = 0;
    while (meter_steps < kMeteredSteps && meter.step()) ++meter_steps;
    return argc;
}

// The host call's bound counts the interpreter's actions only: a native loop under a bound far
// smaller than its steps runs to its end. The CPU-time net stops it inside the call: under a net
// of a millisecond its ten million steps are left unfinished and the player is aborted (-19) by
// the net, with the bound as high as it goes.
TEST(VmLoop, ANativeLoopIsStoppedByTheNetNotByTheBound) {
    struct Case {
        const char* name;
        uint32_t bound;
        uint32_t cpu_ms;
        bool finished;
    };
    const Case cases[] = {
        {"a small bound, no net", 1000, 0, true},
        {"a net of a millisecond", UINT32_MAX, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VmHarness h;
        limit_by_work_alone(h, c.bound, "metered", metered_native);
        h.rt()->host_cpu_limit_ms = c.cpu_ms;
        ActionAssembler a;
        a.push({PushValue::integer(0), PushValue::string("metered")}).op("CallFunction").op("Pop");
        h.run(a);
        EXPECT_EQ(meter_steps == kMeteredSteps, c.finished);
        EXPECT_EQ(h.rt()->abort_reason, c.finished ? 0 : VM_ABORT_ACTION_LIMIT);
        EXPECT_EQ(h.rt()->stopped_by, c.finished ? SCRIPT_LIMIT_NONE : SCRIPT_LIMIT_CPU_TIME);
    }
}

// Two named loops of one native, an outer one of ten steps each running an inner one of ten.
int outer_steps = 0;
int inner_steps = 0;
int32_t two_loops_native(ScriptObject*, int32_t argc, ScriptValue*, ExecContext* x) {
    WorkMeter meter(x->runtime, "test.outer");
    outer_steps = inner_steps = 0;
    while (outer_steps < 10 && meter.step()) {
        ++outer_steps;
        WorkMeter::Loop inner(&meter, "test.inner");
        for (int i = 0; i < 10 && meter.step(); ++i) ++inner_steps;
        if (meter.stopped()) break;
    }
    return argc;
}

// A test can have the net fall due at the first look of one named loop, whatever the clock says,
// or at the one after a number of its looks went by: the call stops there, the stop is the net's
// and names that loop; a name no loop has stops nothing, and without a stop named the net's own
// time decides as before. (The inner loop looks as it is entered, its ten steps no more.)
TEST(VmLoop, TheNetFallsDueAtALookOfANamedLoop) {
    struct Case {
        const char* loop;
        int outer;  // steps each loop made
        int inner;
        const char* stopped;  // the loop the stop names
        uint32_t passes = 0;  // looks of the loop that go by first
    };
    const Case cases[] = {
        {"test.outer", 0, 0, "test.outer"}, {"test.inner", 1, 0, "test.inner"}, {"test.inner", 3, 20, "test.inner", 2},
        {"test.none", 10, 100, nullptr},    {nullptr, 10, 100, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.loop != nullptr ? c.loop : "none armed") + " after " + std::to_string(c.passes));
        VmHarness h;
        limit_by_work_alone(h, UINT32_MAX, "two_loops", two_loops_native);
        script_runtime_stop_at_loop(h.rt(), c.loop, c.passes);
        ActionAssembler a;
        a.push({PushValue::integer(0), PushValue::string("two_loops")}).op("CallFunction").op("Pop");
        h.run(a);
        EXPECT_EQ(outer_steps, c.outer);
        EXPECT_EQ(inner_steps, c.inner);
        EXPECT_EQ(h.rt()->stopped_by, c.stopped != nullptr ? SCRIPT_LIMIT_CPU_TIME : SCRIPT_LIMIT_NONE);
        EXPECT_STREQ(h.rt()->stopped_loop, c.stopped);
    }
}

// Every pass of the number parsers over a long text looks at the CPU-time net as it reads: a text
// of four million digits read with the net falling due at the first look of the row's own pass is
// stopped inside that pass, so the player is aborted (-19) by the net there and the trace right
// after it never runs. A pass that stopped counting its bytes would finish the parse and the
// trace. Each row leads its text to one pass: the decimal one, the octal one, the decimal one
// after an octal one that fails at once (a conversion to a number or to an integer), the
// hexadecimal one, the blanks before a number, parseInt with its radix.
TEST(VmLoop, EveryPassOfTheNumberParsersLooksAtTheNet) {
    using P = PushValue;
    const std::string digits(4000000, '1');
    const std::string sevens(4000000, '7');
    const auto to_number = [](ActionAssembler& a) { a.push({P::string("s")}).op("GetVariable").op("ToNumber"); };
    const auto to_integer = [](ActionAssembler& a) {
        a.push({P::string("s")}).op("GetVariable").push({P::integer(0)}).op("BitOr");
    };
    const auto call = [](const char* name, int radix) {
        return [name, radix](ActionAssembler& a) {
            if (radix != 0) a.push({P::integer(radix)});
            a.push({P::string("s")}).op("GetVariable");
            a.push({P::integer(radix != 0 ? 2 : 1), P::string(name)}).op("CallFunction");
        };
    };
    struct Case {
        const char* name;
        std::string text;
        std::function<void(ActionAssembler&)> parse;
        const char* loop;  // the pass the row's text leads to
    };
    const Case cases[] = {
        {"a conversion's decimal pass", digits, to_number, "number.decimal"},
        {"a conversion's octal pass", "0" + sevens, to_number, "number.octal"},
        {"a conversion's decimal pass after an octal one", "08" + digits, to_number, "number.decimal"},
        {"a conversion's hexadecimal pass", "0x" + std::string(4000000, 'f'), to_number, "number.hexadecimal"},
        {"blanks before a number", std::string(4000000, ' ') + "1", to_number, "number.decimal"},
        {"an integer conversion's decimal pass", digits, to_integer, "number.integer"},
        {"an integer conversion's octal pass", "0" + sevens, to_integer, "number.octal"},
        {"an integer conversion's decimal pass after an octal one", "08" + digits, to_integer, "number.leading_digits"},
        {"parseInt's decimal pass", digits, call("parseInt", 0), "number.integer"},
        {"parseInt's octal pass", "0" + sevens, call("parseInt", 0), "number.octal"},
        {"parseInt's hexadecimal pass", "0x" + std::string(4000000, 'f'), call("parseInt", 0), "number.hexadecimal"},
        {"parseInt with a radix", digits, call("parseInt", 36), "number.radix"},
        {"parseFloat's decimal pass", digits, call("parseFloat", 0), "number.decimal"},
        {"parseFloat's octal pass", "0" + sevens, call("parseFloat", 0), "number.octal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VmHarness h;
        ScriptString* text = h.f().str(c.text.c_str());
        ScriptValue v = value_undefined();
        value_set_string(&v, text);
        string_release(text);
        h.f().set(h.rt()->global, "s", v);
        limit_by_work_alone(h, UINT32_MAX, "parseInt", global_parse_int);
        limit_by_work_alone(h, UINT32_MAX, "parseFloat", global_parse_float);
        script_runtime_stop_at_loop(h.rt(), c.loop);
        ActionAssembler a;
        c.parse(a);
        a.op("Pop").push({P::string("after")}).op("Trace");
        h.run(a);
        EXPECT_EQ(h.rt()->abort_reason, VM_ABORT_ACTION_LIMIT);
        EXPECT_EQ(h.rt()->stopped_by, SCRIPT_LIMIT_CPU_TIME);
        EXPECT_STREQ(h.rt()->stopped_loop, c.loop);
        EXPECT_EQ(h.lines, std::vector<std::string>{});
    }
}

// A value of its own for a harness variable (the fixture's set consumes it).
ScriptValue string_value(VmHarness& h, const std::string& text) {
    ScriptString* s = h.f().str(text.c_str());
    ScriptValue v = value_undefined();
    value_set_string(&v, s);
    string_release(s);
    return v;
}

// The interpreter's own walks whose length the data sets look at the net as they go: each row's
// action, its data as large as the heap holds comfortably, is stopped inside it at the row's loop
// (the net falling due at that loop's first look), the trace after it never runs, and what the
// stop left on the stack is whole: a read or a test answers nothing found, a concatenation makes
// no string, an enumeration pushes its end marker alone.
TEST(VmLoop, TheInterpretersGrowingWalksStopAtTheirLoops) {
    using P = PushValue;
    struct Case {
        const char* name;
        const char* loop;
        std::function<void(ActionAssembler&)> act;
        std::vector<std::string> stack;  // what the stopped action left
    };
    const Case cases[] = {
        {"a member read through a long __proto__ chain",
         "member.proto_chain",
         [](ActionAssembler& a) {
             a.push({P::string("chain")}).op("GetVariable").push({P::string("absent")}).op("GetMember");
         },
         {"u"}},
        {"a member write through a long __proto__ chain",
         "member.find_chain",
         [](ActionAssembler& a) {
             a.push({P::string("chain")}).op("GetVariable").push({P::string("absent"), P::integer(1)}).op("SetMember");
         },
         {}},
        {"instanceof over a long __proto__ chain",
         "vm.instance_chain",
         [](ActionAssembler& a) {
             a.push({P::string("chain")}).op("GetVariable").push({P::string("Ctor")}).op("GetVariable");
             a.op("InstanceOf");
         },
         {"b:false"}},
        {"for-in over many members",
         "vm.enumerate",
         [](ActionAssembler& a) { a.push({P::string("many")}).op("GetVariable").op("Enumerate2"); },
         {"null"}},
        {"Add2 of long texts",
         "vm.concat",
         [](ActionAssembler& a) { a.push({P::string("long")}).op("GetVariable").op("PushDuplicate").op("Add2"); },
         {"u"}},
        {"StringAdd of long texts",
         "vm.concat",
         [](ActionAssembler& a) { a.push({P::string("long")}).op("GetVariable").op("PushDuplicate").op("StringAdd"); },
         {"u"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VmHarness h;
        // A text of 4 MB, 30,000 links and 30,000 members, in the harness's heap of 32 MB.
        h.f().set(h.rt()->global, "long", string_value(h, std::string((4u << 20) - 16, 'x')));
        ASSERT_EQ(member_lookup_cstr(h.rt()->global->members, "long", false)->value.tag, VALUE_STRING);
        ScriptObject* chain = new_plain_object(h.rt());
        for (int i = 0; i < 30000; ++i) {
            ScriptObject* next = new_plain_object(h.rt());
            object_set_proto(next, chain);
            object_release(chain);
            chain = next;
        }
        ScriptValue v = value_undefined();
        value_set_object(&v, chain);
        object_release(chain);
        h.f().set(h.rt()->global, "chain", v);
        ScriptObject* many = new_plain_object(h.rt());
        for (int i = 0; i < 30000; ++i) {
            MemberEntry* e = member_lookup_cstr(many->members, ("m" + std::to_string(i)).c_str(), true);
            ASSERT_NE(e, nullptr);
        }
        v = value_undefined();
        value_set_object(&v, many);
        object_release(many);
        h.f().set(h.rt()->global, "many", v);
        // A constructor whose prototype no link of the chain is.
        ScriptObject* ctor = new_plain_object(h.rt());
        ScriptObject* prototype = new_plain_object(h.rt());
        object_set_prototype(ctor, prototype);
        object_release(prototype);
        v = value_undefined();
        value_set_object(&v, ctor);
        object_release(ctor);
        h.f().set(h.rt()->global, "Ctor", v);
        script_runtime_stop_at_loop(h.rt(), c.loop);
        ActionAssembler a;
        c.act(a);
        a.push({P::string("after")}).op("Trace");
        h.run(a);
        EXPECT_EQ(h.rt()->abort_reason, VM_ABORT_ACTION_LIMIT);
        EXPECT_EQ(h.rt()->stopped_by, SCRIPT_LIMIT_CPU_TIME);
        EXPECT_STREQ(h.rt()->stopped_loop, c.loop);
        EXPECT_EQ(h.lines, std::vector<std::string>{});
        EXPECT_EQ(h.stack(), c.stack);
        EXPECT_EQ(member_lookup_cstr(h.rt()->global->members, "absent", false), nullptr);
    }
}

// `s = s + t` grows s's own block in place when the store overwrites s's one other holder: a copy
// the net stops there leaves s as it was, its text and its length.
TEST(VmLoop, AStoppedConcatenationInPlaceLeavesTheTextAsItWas) {
    using P = PushValue;
    VmHarness h;
    const std::string text(1u << 21, 'x');
    h.f().set(h.rt()->global, "s", string_value(h, text));
    h.f().set(h.rt()->global, "t", string_value(h, std::string(1u << 20, 'y')));
    ScriptString* before = member_lookup_cstr(h.rt()->global->members, "s", false)->value.string;
    ASSERT_GE(before->capacity, before->length + (1u << 20) + 16) << "no room to grow in place";
    script_runtime_stop_at_loop(h.rt(), "vm.concat");
    ActionAssembler a;
    a.push({P::string("s"), P::string("s")}).op("GetVariable").push({P::string("t")}).op("GetVariable");
    a.op("Add2").op("SetVariable");
    h.run(a);
    EXPECT_STREQ(h.rt()->stopped_loop, "vm.concat");
    const MemberEntry* s = member_lookup_cstr(h.rt()->global->members, "s", false);
    ASSERT_EQ(s->value.tag, VALUE_STRING);
    EXPECT_EQ(s->value.string, before);
    EXPECT_EQ(ScriptFixture::text(s->value.string), text);
    // The text ends where its length says.
    EXPECT_EQ(string_bytes(s->value.string)[text.size()], 0);
}

TEST(VmLoop, HookReportsTheAbortReason) {
    VmHarness h;
    const std::vector<uint8_t> ok = {0x96, 0x02, 0x00, 0x05, 0x01};
    EXPECT_EQ(vm_run_hook(h.rt(), ok.data(), static_cast<uint32_t>(ok.size()), h.clip(), h.x(), nullptr), 0);
    const std::vector<uint8_t> bad = {0x16};
    EXPECT_EQ(vm_run_hook(h.rt(), bad.data(), 1, h.clip(), h.x(), nullptr), VM_ABORT_UNKNOWN_ACTION);
}

}  // namespace
}  // namespace vmtest
