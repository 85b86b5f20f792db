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

    fixture::SwfHeader h;
    h.version = 7;
    fixture::SwfWriter w(h);
    w.do_action(a.bytes()).show_frame().end();
    fixture::ContentPlayer p;
    ASSERT_EQ(p.open(w.finish()), 0);
    p.step();
    // A whole call of f(0): registers 200 and 150 not yet stored, 150 again once 200 and 9 are, then
    // its own three values and the caught object.
    const std::vector<std::string> f0 = {"undefined", "undefined", "undefined", "0", "x", "0", "[object Object]"};
    std::vector<std::string> expected = {"undefined", "undefined", "undefined"};  // f(1) up to its nested call
    expected.insert(expected.end(), f0.begin(), f0.end());
    expected.insert(expected.end(), {"1", "x", "1", "[object Object]"});  // f(1) after the nested call returned
    expected.insert(expected.end(), f0.begin(), f0.end());                // the second call
    expected.push_back("outer");
    EXPECT_EQ(p.take_traces(), expected);
}

}  // namespace
