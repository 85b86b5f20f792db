/*
 * Checks the action code table and its lookups against a list of the dispatched actions written
 * out on its own, so a mismatch shows an error in either one. The static_asserts prove the lookups
 * work in constant expressions. The tests then check row order, unique codes and names, and that
 * operands exist only from code 0x80 up. They also check the fixed operand sizes, the unassigned
 * codes inside the dispatch range, and that each handler in LUMIQ_ACTION_CODES is named after its
 * action.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "runtime/action_codes.h"

namespace {

// The lookups are usable where the dispatch array and the assembler need them: at compile time.
static_assert(ACTION_COUNT == 100);
static_assert(action_is_dispatched(ACTION_PUSH));
static_assert(!action_is_dispatched(ACTION_END));
// The name lookup must also work at compile time, and so must the operand kind of Jump.
static_assert(action_code_by_name("DefineFunction2") == 0x8E);
static_assert(action_operands(ACTION_JUMP) == ACTION_OPERANDS_FIXED);

// The dispatched actions as the interpreter's rules list them, written out independently of the
// table so that a slip in either shows.
struct Expected {
    uint8_t code;
    const char* name;
};
// Sorted by ascending code. The table is compared with this list index by index, so it must hold
// the same 100 rows in the same order.
constexpr Expected EXPECTED[] = {
    {0x04, "NextFrame"},
    {0x05, "PreviousFrame"},
    {0x06, "Play"},
    {0x07, "Stop"},
    {0x08, "ToggleQuality"},
    {0x09, "StopSounds"},
    {0x0A, "Add"},
    {0x0B, "Subtract"},
    {0x0C, "Multiply"},
    {0x0D, "Divide"},
    {0x0E, "Equals"},
    {0x0F, "Less"},
    {0x10, "And"},
    {0x11, "Or"},
    {0x12, "Not"},
    {0x13, "StringEquals"},
    {0x14, "StringLength"},
    {0x15, "StringExtract"},
    {0x17, "Pop"},
    {0x18, "ToInteger"},
    {0x1C, "GetVariable"},
    {0x1D, "SetVariable"},
    {0x20, "SetTarget2"},
    {0x21, "StringAdd"},
    {0x22, "GetProperty"},
    {0x23, "SetProperty"},
    {0x24, "CloneSprite"},
    {0x25, "RemoveSprite"},
    {0x26, "Trace"},
    {0x27, "StartDrag"},
    {0x28, "EndDrag"},
    {0x29, "StringLess"},
    {0x2A, "Throw"},
    {0x2B, "CastOp"},
    {0x2C, "ImplementsOp"},
    {0x2D, "FSCommand2"},
    {0x30, "RandomNumber"},
    {0x31, "MBStringLength"},
    {0x32, "CharToAscii"},
    {0x33, "AsciiToChar"},
    {0x34, "GetTime"},
    {0x35, "MBStringExtract"},
    {0x36, "MBCharToAscii"},
    {0x37, "MBAsciiToChar"},
    {0x3A, "Delete"},
    {0x3B, "Delete2"},
    {0x3C, "DefineLocal"},
    {0x3D, "CallFunction"},
    {0x3E, "Return"},
    {0x3F, "Modulo"},
    {0x40, "NewObject"},
    {0x41, "DefineLocal2"},
    {0x42, "InitArray"},
    {0x43, "InitObject"},
    {0x44, "TypeOf"},
    {0x45, "TargetPath"},
    {0x46, "Enumerate"},
    {0x47, "Add2"},
    {0x48, "Less2"},
    {0x49, "Equals2"},
    {0x4A, "ToNumber"},
    {0x4B, "ToString"},
    {0x4C, "PushDuplicate"},
    {0x4D, "StackSwap"},
    {0x4E, "GetMember"},
    {0x4F, "SetMember"},
    {0x50, "Increment"},
    {0x51, "Decrement"},
    {0x52, "CallMethod"},
    {0x53, "NewMethod"},
    {0x54, "InstanceOf"},
    {0x55, "Enumerate2"},
    {0x60, "BitAnd"},
    {0x61, "BitOr"},
    {0x62, "BitXor"},
    {0x63, "BitLShift"},
    {0x64, "BitRShift"},
    {0x65, "BitURShift"},
    {0x66, "StrictEquals"},
    {0x67, "Greater"},
    {0x68, "StringGreater"},
    {0x69, "Extends"},
    {0x81, "GotoFrame"},
    {0x83, "GetURL"},
    {0x87, "StoreRegister"},
    {0x88, "ConstantPool"},
    {0x8A, "WaitForFrame"},
    {0x8B, "SetTarget"},
    {0x8C, "GoToLabel"},
    {0x8D, "WaitForFrame2"},
    {0x8E, "DefineFunction2"},
    {0x8F, "Try"},
    {0x94, "With"},
    {0x96, "Push"},
    {0x99, "Jump"},
    {0x9A, "GetURL2"},
    {0x9B, "DefineFunction"},
    {0x9D, "If"},
    {0x9E, "Call"},
    {0x9F, "GotoFrame2"},
};

TEST(ActionCodes, TableMatchesTheDispatchedList) {
    // ASSERT stops the test on a count mismatch, so the loop never reads EXPECTED past its end.
    ASSERT_EQ(ACTION_COUNT, std::size(EXPECTED));
    std::set<uint8_t> codes;
    std::set<std::string> names;
    for (uint32_t i = 0; i < ACTION_COUNT; ++i) {
        const ActionInfo& row = ACTION_TABLE[i];
        EXPECT_EQ(row.code, EXPECTED[i].code) << i;
        EXPECT_STREQ(row.name, EXPECTED[i].name) << i;
        // insert returns false in .second for a value already present, so a repeated code or name
        // fails.
        EXPECT_TRUE(codes.insert(row.code).second) << "duplicate code " << int(row.code);
        EXPECT_TRUE(names.insert(row.name).second) << "duplicate name " << row.name;
        EXPECT_GE(row.code, ACTION_DISPATCH_FIRST);
        EXPECT_LE(row.code, ACTION_DISPATCH_LAST);
        EXPECT_EQ(action_code_by_name(row.name), row.code);
        // EXPECT_EQ on two const char* compares pointers, so action_name must return the table's
        // own name pointer, not just an equal string.
        EXPECT_EQ(action_name(row.code), row.name);
    }
}

TEST(ActionCodes, LengthFieldFromCode0x80) {
    // Rows below 0x80 must have no operands and size 0, rows from 0x80 must have operands, and a
    // variable row keeps size 0.
    for (const ActionInfo& row : ACTION_TABLE) {
        if (row.code >= 0x80) {
            EXPECT_NE(row.operands, ACTION_OPERANDS_NONE) << row.name;
        } else {
            EXPECT_EQ(row.operands, ACTION_OPERANDS_NONE) << row.name;
            EXPECT_EQ(row.operand_size, 0) << row.name;
        }
        if (row.operands == ACTION_OPERANDS_VARIABLE) {
            EXPECT_EQ(row.operand_size, 0) << row.name;
        }
    }
    // Unknown codes are still framed by their length field, so a decoder can step over them.
    EXPECT_EQ(action_operands(0x80), ACTION_OPERANDS_VARIABLE);
    // 0xFF, above every table code, still counts as variable, while 0x16, an unassigned code below
    // 0x80, counts as having none.
    EXPECT_EQ(action_operands(0xFF), ACTION_OPERANDS_VARIABLE);
    EXPECT_EQ(action_operands(0x16), ACTION_OPERANDS_NONE);
}

// Call is a fixed row of size 0: it has a length field but no data.
TEST(ActionCodes, FixedOperandSizes) {
    const struct {
        uint8_t code;
        uint16_t size;
    } fixed[] = {
        {ACTION_GOTO_FRAME, 2}, {ACTION_STORE_REGISTER, 1}, {ACTION_WAIT_FOR_FRAME, 3}, {ACTION_WAIT_FOR_FRAME2, 1},
        {ACTION_WITH, 2},       {ACTION_JUMP, 2},           {ACTION_GET_URL2, 1},       {ACTION_IF, 2},
        {ACTION_CALL, 0},
    };
    uint32_t fixed_rows = 0;
    // Counting the fixed rows first also catches a table row marked fixed that is missing from
    // this list.
    for (const ActionInfo& row : ACTION_TABLE) fixed_rows += row.operands == ACTION_OPERANDS_FIXED;
    EXPECT_EQ(fixed_rows, std::size(fixed));
    for (const auto& f : fixed) {
        const ActionInfo* info = action_info(f.code);
        // ASSERT_NE ends the test before a null info could be dereferenced.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->operands, ACTION_OPERANDS_FIXED) << info->name;
        EXPECT_EQ(info->operand_size, f.size) << info->name;
    }
}

TEST(ActionCodes, UnknownCodes) {
    // The 56 unassigned codes inside the dispatch range, then everything outside it.
    const uint8_t gaps[] = {0x16, 0x19, 0x1A, 0x1B, 0x1E, 0x1F, 0x2E, 0x2F, 0x38, 0x39, 0x82, 0x84,
                            0x85, 0x86, 0x89, 0x90, 0x91, 0x92, 0x93, 0x95, 0x97, 0x98, 0x9C};
    std::set<uint8_t> unknown(std::begin(gaps), std::end(gaps));
    for (int c = 0x56; c <= 0x5F; ++c) unknown.insert(static_cast<uint8_t>(c));
    for (int c = 0x6A; c <= 0x80; ++c) unknown.insert(static_cast<uint8_t>(c));
    // 56 = 23 listed gaps + 10 codes 0x56..0x5F + 23 codes 0x6A..0x80; with the 100 table rows
    // they must fill the dispatch range exactly.
    ASSERT_EQ(unknown.size(), 56u);
    EXPECT_EQ(unknown.size() + ACTION_COUNT, ACTION_DISPATCH_SIZE);
    // For every byte value, a code counts as dispatched only inside the range and outside the
    // gaps, and a code that is not dispatched must have no name.
    for (int c = 0; c < 256; ++c) {
        const bool outside = c < ACTION_DISPATCH_FIRST || c > ACTION_DISPATCH_LAST;
        const bool expect_known = !outside && unknown.count(static_cast<uint8_t>(c)) == 0;
        EXPECT_EQ(action_is_dispatched(static_cast<uint8_t>(c)), expect_known) << c;
        if (!expect_known) {
            EXPECT_EQ(action_name(static_cast<uint8_t>(c)), nullptr) << c;
        }
    }
    EXPECT_EQ(action_code_by_name("add"), -1);  // names are exact
    EXPECT_EQ(action_code_by_name(""), -1);
    // A null name must give -1 like any unknown name.
    EXPECT_EQ(action_code_by_name(nullptr), -1);
}

// The handler column against the name column: each row's handler is the one named after its own
// action (the name in lower_snake_case), so a row paired with another action's handler shows.
std::string snake_case(const char* name) {
    // An underscore goes before a capital that follows a lowercase letter or digit, or that ends a
    // run of capitals because a lowercase letter follows it. Every capital is lowered.
    // "MBStringLength" gives m, b, then _s (B before it, t after it), then _l after g:
    // mb_string_length.
    std::string out;
    for (const char* p = name; *p != '\0'; ++p) {
        const bool upper = *p >= 'A' && *p <= 'Z';
        const bool after_lower = p != name && ((p[-1] >= 'a' && p[-1] <= 'z') || (p[-1] >= '0' && p[-1] <= '9'));
        // At the last character p[1] is the terminating zero, so this read stays inside the
        // string.
        const bool before_lower = p != name && p[-1] >= 'A' && p[-1] <= 'Z' && p[1] >= 'a' && p[1] <= 'z';
        if (upper && (after_lower || before_lower)) out += '_';
        out += upper ? static_cast<char>(*p - 'A' + 'a') : *p;
    }
    return out;
}

TEST(ActionCodes, EveryRowsHandlerIsNamedAfterItsAction) {
    // Handlers whose spelling keeps an abbreviation whole.
    const struct {
        const char* action;
        const char* spelled;
    } irregular[] = {{"FSCommand2", "vm_action_fscommand2"},
                     {"BitLShift", "vm_action_bit_lshift"},
                     {"BitRShift", "vm_action_bit_rshift"},
                     {"BitURShift", "vm_action_bit_urshift"}};
    uint32_t rows = 0;
// Each row of the list becomes one block. #Name and #handler turn the row's tokens into strings,
// and comparing code with ENUM checks the row's number against its enumerator.
#define X(code, Name, ENUM, operands, size, work, handler)               \
    {                                                                    \
        std::string expected = "vm_action_" + snake_case(#Name);         \
        for (const auto& r : irregular)                                  \
            if (std::strcmp(r.action, #Name) == 0) expected = r.spelled; \
        EXPECT_EQ(std::string(#handler), expected) << #Name;             \
        EXPECT_EQ(code, ENUM) << #Name;                                  \
        ++rows;                                                          \
    }
    LUMIQ_ACTION_CODES(X)
#undef X
    EXPECT_EQ(rows, ACTION_COUNT);
    // A digit after a lowercase letter gets no underscore, and a run of capitals stays together up
    // to the last capital before a lowercase letter.
    EXPECT_EQ(snake_case("DefineFunction2"), "define_function2");
    EXPECT_EQ(snake_case("MBStringLength"), "mb_string_length");
}

}  // namespace
