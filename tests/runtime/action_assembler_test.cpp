/*
 * Checks the bytes produced by the test-support ActionAssembler against sequences worked out by
 * hand. The sequences cover each record kind, each Push entry type, label patching, nested
 * function, With and Try blocks, and raw malformed records. Most tests drive one assembler through
 * chained calls and compare bytes() with an expected vector, while table-driven tests go through
 * expect_cases. Codes from 0x80 up are followed by a two-byte little-endian length of their data,
 * and lower codes stand alone. The last test expects std::logic_error from every misuse it lists.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/action_assembler.h"

namespace {

using fixture::ActionAssembler;
using fixture::CatchTarget;
using fixture::Function2Param;
using fixture::PushValue;
using Bytes = std::vector<uint8_t>;

// One table-driven check: what labels a failure, build drives the assembler, and expected is the
// whole output bytes() must return.
struct Case {
    const char* what;
    std::function<void(ActionAssembler&)> build;
    Bytes expected;
};

// Each case gets its own new assembler, so labels, open blocks and bytes from one case cannot
// reach the next. A mismatch reports the case's what text and the loop goes on with the rest.
void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        ActionAssembler a;
        c.build(a);
        EXPECT_EQ(a.bytes(), c.expected) << c.what;
    }
}

// Every record kind once, with its bytes worked out by hand from the record layouts.
TEST(ActionAssembler, RecordsByteExact) {
    // GotoFrame 0x0102, for example, becomes 0x81, then length 02 00, then the frame low byte
    // first as 02 01, while Add at 0x0A has no length field.
    expect_cases({
        {"action without data, then End", [](ActionAssembler& a) { a.op("Add").end(); }, {0x0A, 0x00}},
        {"by code", [](ActionAssembler& a) { a.op(uint8_t{0x4C}); }, {0x4C}},
        {"Call has a length field and no data", [](ActionAssembler& a) { a.op("Call"); }, {0x9E, 0x00, 0x00}},
        {"StoreRegister", [](ActionAssembler& a) { a.store_register(2); }, {0x87, 0x01, 0x00, 0x02}},
        {"GotoFrame", [](ActionAssembler& a) { a.goto_frame(0x0102); }, {0x81, 0x02, 0x00, 0x02, 0x01}},
        {"GoToLabel", [](ActionAssembler& a) { a.goto_label("x"); }, {0x8C, 0x02, 0x00, 'x', 0x00}},
        {"GotoFrame2 play", [](ActionAssembler& a) { a.goto_frame2(true); }, {0x9F, 0x01, 0x00, 0x01}},
        {"GotoFrame2 with scene bias",
         [](ActionAssembler& a) { a.goto_frame2(false, 0x0010); },
         {0x9F, 0x03, 0x00, 0x02, 0x10, 0x00}},
        {"GetURL", [](ActionAssembler& a) { a.get_url("u", "_w"); }, {0x83, 0x05, 0x00, 'u', 0x00, '_', 'w', 0x00}},
        {"GetURL2", [](ActionAssembler& a) { a.get_url2(0x42); }, {0x9A, 0x01, 0x00, 0x42}},
        {"SetTarget empty", [](ActionAssembler& a) { a.set_target(""); }, {0x8B, 0x01, 0x00, 0x00}},
        {"WaitForFrame", [](ActionAssembler& a) { a.wait_for_frame(5, 2); }, {0x8A, 0x03, 0x00, 0x05, 0x00, 0x02}},
        {"WaitForFrame2", [](ActionAssembler& a) { a.wait_for_frame2(1); }, {0x8D, 0x01, 0x00, 0x01}},
        {"ConstantPool",
         [](ActionAssembler& a) {
             // Length 7: the two-byte count 2, then "a" with its zero (2 bytes) and "bc" with its
             // zero (3 bytes).
             a.constant_pool({"a", "bc"});
         },
         {0x88, 0x07, 0x00, 0x02, 0x00, 'a', 0x00, 'b', 'c', 0x00}},
        {"record by name",
         [](ActionAssembler& a) {
             // record looks up the code by name and writes the length field in front of the given
             // data itself.
             a.record("GotoFrame", {0x07, 0x00});
         },
         {0x81, 0x02, 0x00, 0x07, 0x00}},
    });
}

TEST(ActionAssembler, PushOfEveryTypeInOneRecord) {
    ActionAssembler a;
    // All ten values share one Push record, each written as its type byte followed by its value.
    a.push({PushValue::string("ab"), PushValue::f32(1.5f), PushValue::null(), PushValue::undefined(), PushValue::reg(3),
            PushValue::boolean(true), PushValue::f64(0.1), PushValue::integer(-2), PushValue::constant8(7),
            PushValue::constant16(0x1234)});
    // 34 = 4 + 5 + 1 + 1 + 2 + 2 + 9 + 5 + 2 + 3, the entry sizes in order; float, integer and
    // constant values are little-endian.
    const Bytes expected = {
        0x96, 0x22, 0x00,              // 34 bytes of entries
        0x00, 'a',  'b',  0x00,        // string
        0x01, 0x00, 0x00, 0xC0, 0x3F,  // float 1.5
        0x02,                          // null
        0x03,                          // undefined
        0x04, 0x03,                    // register 3
        0x05, 0x01,                    // true
        0x06, 0x99, 0x99, 0xB9, 0x3F,  // double 0.1: high word 0x3FB99999 first,
        0x9A, 0x99, 0x99, 0x99,        //   then the low word 0x9999999A
        0x07, 0xFE, 0xFF, 0xFF, 0xFF,  // integer -2
        0x08, 0x07,                    // constant 7
        0x09, 0x34, 0x12,              // constant 0x1234
    };
    EXPECT_EQ(a.bytes(), expected);
}

TEST(ActionAssembler, LabelsPatchForwardAndBackward) {
    {
        // Forward: the offset counts from the end of the Jump record.
        ActionAssembler a;
        // The label starts unbound, so jump must leave a placeholder that bind patches later.
        const auto skip = a.new_label();
        // Jump fills bytes 0 to 4 and Play fills byte 5, so skip binds at 6 and the offset is 6 -
        // 5 = 1.
        a.jump(skip).op("Play").bind(skip).end();
        EXPECT_EQ(a.bytes(), (Bytes{0x99, 0x02, 0x00, 0x01, 0x00, 0x06, 0x00}));
    }
    {
        // Backward: If at 6..10 back to 0 is -11.
        ActionAssembler a;
        const auto top = a.new_label();
        // Play is byte 0 and Push is bytes 1 to 5; the offset -11 is stored in two's complement as
        // F5 FF.
        a.bind(top).op("Play").push({PushValue::boolean(true)}).branch_if(top).end();
        EXPECT_EQ(a.bytes(), (Bytes{0x06, 0x96, 0x02, 0x00, 0x05, 0x01, 0x9D, 0x02, 0x00, 0xF5, 0xFF, 0x00}));
    }
    {
        // Two branches to one label, a branch to the very next record (offset 0), and a label
        // bound after everything.
        ActionAssembler a;
        const auto next = a.new_label();
        const auto out = a.new_label();
        // next is bound right after the Jump that targets it, and out is bound after the last
        // record, which is still a valid target.
        a.branch_if(out).jump(next).bind(next).jump(out).bind(out);
        EXPECT_EQ(a.bytes(), (Bytes{0x9D, 0x02, 0x00, 0x0A, 0x00,     // to 15: 15 - 5
                                    0x99, 0x02, 0x00, 0x00, 0x00,     // to 10: 10 - 10
                                    0x99, 0x02, 0x00, 0x00, 0x00}));  // to 15: 15 - 15
    }
    {
        ActionAssembler a;
        // The raw-offset forms write the offset as given, with no label; -32768, the lowest 16-bit
        // value, comes out as 00 80.
        a.jump_offset(-32768).branch_if_offset(7);
        EXPECT_EQ(a.bytes(), (Bytes{0x99, 0x02, 0x00, 0x00, 0x80, 0x9D, 0x02, 0x00, 0x07, 0x00}));
    }
}

TEST(ActionAssembler, NestedFunctionAndTrySizes) {
    ActionAssembler a;
    // Header length 10: "f" and its zero (2), parameter count (2), "a" and "b" with zeros (4),
    // body size (2).
    a.define_function("f", {"a", "b"});
    // The three block sizes in the Try record stay open until catch_begin, finally_begin and
    // try_end mark where each block ends.
    a.try_begin(CatchTarget::register_number(1));
    a.op("Stop");
    a.catch_begin();
    a.push({PushValue::reg(1)}).op("Throw");
    a.finally_begin();
    a.op("Play");
    a.try_end();
    a.op("Return");
    // Body 20 = Try record 11 + try block 1 + catch block 6 + finally block 1 + Return 1; the End
    // written after end_function lies outside the body.
    a.end_function();
    a.end();
    const Bytes expected = {
        0x9B, 0x0A, 0x00, 'f',  0x00, 0x02, 0x00, 'a', 0x00, 'b', 0x00, 0x14, 0x00,  // body of 20 bytes
        0x8F, 0x08, 0x00, 0x07,                    // catch, finally, catch in a register
        0x01, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01,  // try 1, catch 6, finally 1, register 1
        0x07,                                      // try block
        0x96, 0x02, 0x00, 0x04, 0x01, 0x2A,        // catch block
        0x06,                                      // finally block
        0x3E,                                      // Return, last byte of the body
        0x00,
    };
    EXPECT_EQ(a.bytes(), expected);
}

TEST(ActionAssembler, NestedWithInsideDefineFunction2) {
    ActionAssembler a;
    // Header length 14: empty name 1, parameter count 2, register count 1, flags 2, two parameters
    // of 3 bytes each (register, name, zero), body size 2.
    a.define_function2("", 3, fixture::F2_PRELOAD_THIS | fixture::F2_SUPPRESS_ARGUMENTS,
                       {Function2Param{1, "x"}, Function2Param{0, "y"}});
    // Each With record is 5 bytes. The inner one wraps only Stop (size 1), the outer one wraps
    // Pop, the inner record and Stop (1 + 5 + 1 = 7), and the function body adds the outer record
    // for 12.
    a.with_begin().op("Pop").with_begin().op("Stop").with_end().with_end();
    a.end_function();
    const Bytes expected = {
        0x8E, 0x0E, 0x00, 0x00,                          // anonymous
        0x02, 0x00, 0x03, 0x09, 0x00,                    // 2 parameters, 3 registers, flags 0x0009
        0x01, 'x',  0x00, 0x00, 'y',  0x00, 0x0C, 0x00,  // body of 12 bytes
        0x94, 0x02, 0x00, 0x07, 0x00, 0x17, 0x94, 0x02, 0x00, 0x01, 0x00, 0x07,
    };
    EXPECT_EQ(a.bytes(), expected);
}

TEST(ActionAssembler, TryVariants) {
    // The flags byte is 0x01 when a catch block exists and 0x02 for finally. A named catch puts
    // "e" and its zero after the three two-byte sizes, making that record 9 long instead of 8. In
    // the nested case the outer catch size of 12 is the whole inner Try record (11) plus its try
    // block (1).
    expect_cases({
        {"catch by name, no finally",
         [](ActionAssembler& a) { a.try_begin(CatchTarget::named("e")).op("Stop").catch_begin().op("Play").try_end(); },
         {0x8F, 0x09, 0x00, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 'e', 0x00, 0x07, 0x06}},
        {"finally only, empty blocks",
         [](ActionAssembler& a) { a.try_begin().finally_begin().try_end(); },
         {0x8F, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"try nested in a catch block",
         [](ActionAssembler& a) { a.try_begin().catch_begin().try_begin().op("Stop").try_end().try_end(); },
         {0x8F, 0x08, 0x00, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00,  // catch of 12 bytes
          0x8F, 0x08, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // inner try of 1
          0x07}},
    });
}

// Malformed blocks for the interpreter's and the parser's bad-input tests.
TEST(ActionAssembler, RawModeBuildsMalformedRecords) {
    // Raw forms write exactly what they are given: lengths, sizes and payloads need not agree.
    // end_block_with_size closes a block with the stated size instead of the counted one. An
    // unknown code from 0x80 up still gets an empty length field.
    expect_cases({
        {"length past the block",
         [](ActionAssembler& a) { a.record_with_length(0x96, 10, {0x03}); },
         {0x96, 0x0A, 0x00, 0x03}},
        {"Push with a cut double",
         [](ActionAssembler& a) {
             // A double needs eight bytes, but only three follow type 6 here, and the record
             // length 4 covers just those.
             a.push({PushValue::raw(6, {0, 0, 0})});
         },
         {0x96, 0x04, 0x00, 0x06, 0x00, 0x00, 0x00}},
        {"Push string without its zero",
         [](ActionAssembler& a) {
             a.record("Push", {0x00, 'a', 'b'});
         },
         {0x96, 0x03, 0x00, 0x00, 'a', 'b'}},
        {"unknown Push type then undefined",
         [](ActionAssembler& a) {
             // Type 12 gets no payload, so the undefined entry's type byte follows it directly.
             a.push({PushValue::raw(12), PushValue::undefined()});
         },
         {0x96, 0x02, 0x00, 0x0C, 0x03}},
        {"ConstantPool shorter than its count",
         [](ActionAssembler& a) {
             // The count says 3 while only one string follows.
             a.record("ConstantPool", {0x03, 0x00, 'a', 0x00});
         },
         {0x88, 0x04, 0x00, 0x03, 0x00, 'a', 0x00}},
        {"function body size past the end",
         [](ActionAssembler& a) { a.define_function("", {}).op("Stop").end_block_with_size(100); },
         {0x9B, 0x05, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x07}},
        {"With size past the end",
         [](ActionAssembler& a) { a.with_begin().end_block_with_size(0xFFFF); },
         {0x94, 0x02, 0x00, 0xFF, 0xFF}},
        {"unknown codes", [](ActionAssembler& a) { a.op(uint8_t{0x16}).op(uint8_t{0xA0}); }, {0x16, 0xA0, 0x00, 0x00}},
        {"record cut inside its length field",
         [](ActionAssembler& a) {
             // raw appends bytes unframed, so this Push ends after the first byte of its length
             // field.
             a.op("Stop").raw({0x96, 0x01});
         },
         {0x07, 0x96, 0x01}},
    });
}

TEST(ActionAssembler, MisuseIsRefused) {
    // Offsets and sizes are two-byte fields, so 40000 bytes exceed the 32767 a forward offset can
    // reach, and a 70000-byte body exceeds 65535. Codes below 0x80 have no length field to frame
    // data. Strings end at their zero, so one inside a string is refused.
    const std::vector<std::pair<const char*, std::function<void()>>> misuse = {
        {"unknown name", [] { ActionAssembler().op("Nope"); }},
        {"name case matters", [] { ActionAssembler().op("add"); }},
        {"operands missing", [] { ActionAssembler().op("Push"); }},
        {"fixed operands missing", [] { ActionAssembler().op("GotoFrame"); }},
        {"data on a short code", [] { ActionAssembler().record(uint8_t{0x0A}, {1}); }},
        {"unbound label",
         [] {
             ActionAssembler a;
             // bytes() resolves labels, so an unbound label must fail there at the latest.
             a.jump(a.new_label());
             (void)a.bytes();
         }},
        {"label bound twice",
         [] {
             ActionAssembler a;
             const auto l = a.new_label();
             a.bind(l).bind(l);
         }},
        {"open block",
         [] {
             ActionAssembler a;
             // bytes() must fail while the function body is still open.
             a.define_function("f", {});
             (void)a.bytes();
         }},
        {"mismatched close", [] { ActionAssembler().with_begin().end_function(); }},
        {"catch outside try", [] { ActionAssembler().catch_begin(); }},
        {"catch after finally", [] { ActionAssembler().try_begin().finally_begin().catch_begin(); }},
        {"branch beyond 16 bits",
         [] {
             ActionAssembler a;
             const auto l = a.new_label();
             a.jump(l).raw(Bytes(40000, 0x07)).bind(l);
             (void)a.bytes();
         }},
        {"body beyond 16 bits", [] { ActionAssembler().with_begin().raw(Bytes(70000, 0x07)).with_end(); }},
        {"zero inside a string", [] { ActionAssembler().goto_label(std::string("a\0b", 3)); }},
    };
    // A case that does not throw is reported by its what text, and the loop goes on.
    for (const auto& [what, run] : misuse) EXPECT_THROW(run(), std::logic_error) << what;
}

}  // namespace
