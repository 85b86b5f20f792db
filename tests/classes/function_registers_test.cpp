// Registers of a function call as content sees them: all 256, whatever count the function declares.
// A register reads undefined until it is stored and keeps what was stored for the rest of the call;
// nothing stored in one call is seen by another, by a call nested in it or by the block that
// called it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/action_assembler.h"
#include "support/content_player.h"
#include "support/swf_writer.h"

namespace {

using fixture::ActionAssembler;
using fixture::Function2Param;
using fixture::PushValue;

void trace_register(ActionAssembler& a, uint8_t reg) { a.push({PushValue::reg(reg)}).op("Trace"); }

void store(ActionAssembler& a, PushValue value, uint8_t reg) {
    a.push({std::move(value)}).store_register(reg).op("Pop");
}

void call_f(ActionAssembler& a, PushValue argument) {
    a.push({std::move(argument), PushValue::integer(1), PushValue::string("f")}).op("CallFunction").op("Pop");
}

// The traces of the one frame of a version 7 movie whose frame runs the assembled block.
std::vector<std::string> play(const ActionAssembler& a) {
    fixture::SwfHeader h;
    h.version = 7;
    fixture::SwfWriter w(h);
    w.do_action(a.bytes()).show_frame().end();
    fixture::ContentPlayer p;
    EXPECT_EQ(p.open(w.finish()), 0);
    p.step();
    return p.take_traces();
}

TEST(FunctionRegistersTest, RegistersBeyondTheDeclaredCountReadUndefinedUntilStoredAndStayWithTheirCall) {
    ActionAssembler a;
    // function f(a) declaring two registers, `a` in register 1.
    a.define_function2("f", 2, fixture::F2_SUPPRESS_THIS | fixture::F2_SUPPRESS_ARGUMENTS | fixture::F2_SUPPRESS_SUPER,
                       {Function2Param{1, "a"}});
    trace_register(a, 200);
    trace_register(a, 150);
    store(a, PushValue::reg(1), 200);
    store(a, PushValue::string("x"), 9);
    trace_register(a, 150);  // between registers stored, and stored by the calls before
    const ActionAssembler::Label after = a.new_label();
    a.push({PushValue::reg(1), PushValue::integer(0)}).op("Greater").op("Not").branch_if(after);
    a.push({PushValue::reg(1), PushValue::integer(1)}).op("Subtract");
    a.push({PushValue::integer(1), PushValue::string("f")}).op("CallFunction").op("Pop");
    a.bind(after);
    trace_register(a, 200);
    trace_register(a, 9);
    trace_register(a, 1);
    a.try_begin(fixture::CatchTarget::register_number(150));
    a.push({PushValue::integer(0), PushValue::string("Object")}).op("NewObject").op("Throw");
    a.catch_begin();
    a.try_end();
    trace_register(a, 150);
    a.end_function();
    // The frame's own block stores a register of the same number before and between the calls.
    store(a, PushValue::string("outer"), 200);
    call_f(a, PushValue::integer(1));
    call_f(a, PushValue::integer(0));
    trace_register(a, 200);
    a.end();

    const std::vector<std::string> traced = play(a);
    // A whole call of f(0): registers 200 and 150 not yet stored, 150 again once 200 and 9 are, then
    // its own three values and the caught object.
    const std::vector<std::string> f0 = {"undefined", "undefined", "undefined", "0", "x", "0", "[object Object]"};
    std::vector<std::string> expected = {"undefined", "undefined", "undefined"};  // f(1) up to its nested call
    expected.insert(expected.end(), f0.begin(), f0.end());
    expected.insert(expected.end(), {"1", "x", "1", "[object Object]"});  // f(1) after the nested call returned
    expected.insert(expected.end(), f0.begin(), f0.end());                // the second call
    expected.push_back("outer");
    EXPECT_EQ(traced, expected);
}

// Each preload flag takes the next register from 1 whether or not it has something to load: a
// preload that finds nothing (no super object for a plain object's method, no parent for the root
// timeline) leaves its register undefined, and the preloads after it keep their numbers.
// The order is this, arguments, super, _root, _parent, _global.
TEST(FunctionRegistersTest, APreloadWithNothingToLoadStillTakesItsRegister) {
    struct Check {
        uint8_t reg;
        const char* holds;  // a variable's name, or null: undefined
    };
    struct Row {
        const char* name;
        uint16_t flags;
        bool as_method;  // called as o.name() of a plain object o, else as name() from the root
        std::vector<Check> checks;
    };
    const uint16_t quiet = fixture::F2_SUPPRESS_THIS | fixture::F2_SUPPRESS_ARGUMENTS | fixture::F2_SUPPRESS_SUPER;
    const Row rows[] = {
        {"noSuper",
         static_cast<uint16_t>(fixture::F2_PRELOAD_SUPER | fixture::F2_PRELOAD_GLOBAL),
         true,
         {{1, nullptr}, {2, "_global"}}},
        {"noParent",
         static_cast<uint16_t>(quiet | fixture::F2_PRELOAD_PARENT | fixture::F2_PRELOAD_GLOBAL),
         false,
         {{1, nullptr}, {2, "_global"}}},
        {"all",
         static_cast<uint16_t>(fixture::F2_PRELOAD_THIS | fixture::F2_PRELOAD_SUPER | fixture::F2_PRELOAD_PARENT |
                               fixture::F2_PRELOAD_ROOT | fixture::F2_PRELOAD_GLOBAL),
         true,
         {{1, "o"}, {2, nullptr}, {3, "_root"}, {4, nullptr}, {5, "_global"}}},
    };
    ActionAssembler a;
    // o = new Object()
    a.push({PushValue::string("o"), PushValue::integer(0), PushValue::string("Object")}).op("NewObject");
    a.op("SetVariable");
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        a.define_function2(row.name, 8, row.flags, {});
        for (const Check& c : row.checks) {
            // trace("name rN " + (register N === holds))
            const std::string label = std::string(row.name) + " r" + std::to_string(c.reg) + " ";
            a.push({PushValue::string(label), PushValue::reg(c.reg)});
            if (c.holds != nullptr) {
                a.push({PushValue::string(c.holds)}).op("GetVariable");
            } else {
                a.push({PushValue::undefined()});
            }
            a.op("StrictEquals").op("Add2").op("Trace");
            expected.push_back(label + "true");
        }
        a.end_function();
        if (row.as_method) {
            a.push({PushValue::string("o")}).op("GetVariable");
            a.push({PushValue::string(row.name), PushValue::string(row.name)}).op("GetVariable").op("SetMember");
            a.push({PushValue::integer(0), PushValue::string("o")}).op("GetVariable");
            a.push({PushValue::string(row.name)}).op("CallMethod").op("Pop");
        } else {
            a.push({PushValue::integer(0), PushValue::string(row.name)}).op("CallFunction").op("Pop");
        }
    }
    a.end();

    EXPECT_EQ(play(a), expected);
}

}  // namespace
