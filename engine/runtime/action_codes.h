// The one table of action codes: every code the interpreter dispatches, with its name, the layout
// of its operands and the handler that executes it. The enum, the name lookup, the record decoder's
// operand sizes and the interpreter's dispatch array are all generated from LUMIQ_ACTION_CODES, so
// an action is added or changed in one place.
//
// Record format (content bytes): a u8 code; code 0 ends a block; codes 0x80 and above are followed
// by a u16 little-endian data length and that many data bytes; codes below 0x80 carry nothing.
//
// Columns of X(code, Name, ENUM, operands, size, work, handler):
//   code      the action code
//   Name      the action's name as content tools and traces know it
//   ENUM      the constant of `ActionCode`
//   operands  ACTION_OPERANDS_NONE: no length field (every code below 0x80)
//             ACTION_OPERANDS_FIXED: a length field and `size` operand bytes
//             ACTION_OPERANDS_VARIABLE: a length field and data whose extent the action decodes
//                                       (strings, lists, optional fields); `size` is 0
//   size      operand bytes the action reads when the layout is fixed
//   work      units of the host call's work bound the action weighs beyond the one every action
//             counts: a name looked up, an object made, a call, text made take several times a
//             plain action's time, and the bound stands for time whatever the mix (the run's own
//             budget counts each action once)
//   handler   the interpreter's handler for the action. Only the interpreter names these: it
//             declares the handlers and expands the table into its dispatch array, e.g.
//               #define X(code, Name, ENUM, operands, size, work, handler) [(code) - ACTION_DISPATCH_FIRST] = handler,
//             so nothing here creates a link dependency.
//
// With, Try, DefineFunction and DefineFunction2 carry u16 body sizes in their data; the bodies
// follow the record in the block and are not part of its length.
#pragma once

#include <cstdint>

enum ActionOperands : uint8_t {
    ACTION_OPERANDS_NONE = 0,
    ACTION_OPERANDS_FIXED = 1,
    ACTION_OPERANDS_VARIABLE = 2,
};

// The table keeps its columns: one row per action.
// clang-format off
#define LUMIQ_ACTION_CODES(X)                                                                          \
    X(0x04, NextFrame, ACTION_NEXT_FRAME, ACTION_OPERANDS_NONE, 0, 0, vm_action_next_frame)            \
    X(0x05, PreviousFrame, ACTION_PREVIOUS_FRAME, ACTION_OPERANDS_NONE, 0, 0,                          \
      vm_action_previous_frame)                                                                        \
    X(0x06, Play, ACTION_PLAY, ACTION_OPERANDS_NONE, 0, 0, vm_action_play)                             \
    X(0x07, Stop, ACTION_STOP, ACTION_OPERANDS_NONE, 0, 0, vm_action_stop)                             \
    X(0x08, ToggleQuality, ACTION_TOGGLE_QUALITY, ACTION_OPERANDS_NONE, 0, 0,                          \
      vm_action_toggle_quality)                                                                        \
    X(0x09, StopSounds, ACTION_STOP_SOUNDS, ACTION_OPERANDS_NONE, 0, 0, vm_action_stop_sounds)         \
    X(0x0A, Add, ACTION_ADD, ACTION_OPERANDS_NONE, 0, 2, vm_action_add)                                \
    X(0x0B, Subtract, ACTION_SUBTRACT, ACTION_OPERANDS_NONE, 0, 2, vm_action_subtract)                 \
    X(0x0C, Multiply, ACTION_MULTIPLY, ACTION_OPERANDS_NONE, 0, 2, vm_action_multiply)                 \
    X(0x0D, Divide, ACTION_DIVIDE, ACTION_OPERANDS_NONE, 0, 2, vm_action_divide)                       \
    X(0x0E, Equals, ACTION_EQUALS, ACTION_OPERANDS_NONE, 0, 0, vm_action_equals)                       \
    X(0x0F, Less, ACTION_LESS, ACTION_OPERANDS_NONE, 0, 0, vm_action_less)                             \
    X(0x10, And, ACTION_AND, ACTION_OPERANDS_NONE, 0, 0, vm_action_and)                                \
    X(0x11, Or, ACTION_OR, ACTION_OPERANDS_NONE, 0, 0, vm_action_or)                                   \
    X(0x12, Not, ACTION_NOT, ACTION_OPERANDS_NONE, 0, 0, vm_action_not)                                \
    X(0x13, StringEquals, ACTION_STRING_EQUALS, ACTION_OPERANDS_NONE, 0, 0, vm_action_string_equals)   \
    X(0x14, StringLength, ACTION_STRING_LENGTH, ACTION_OPERANDS_NONE, 0, 0, vm_action_string_length)   \
    X(0x15, StringExtract, ACTION_STRING_EXTRACT, ACTION_OPERANDS_NONE, 0, 0,                          \
      vm_action_string_extract)                                                                        \
    X(0x17, Pop, ACTION_POP, ACTION_OPERANDS_NONE, 0, 0, vm_action_pop)                                \
    X(0x18, ToInteger, ACTION_TO_INTEGER, ACTION_OPERANDS_NONE, 0, 0, vm_action_to_integer)            \
    X(0x1C, GetVariable, ACTION_GET_VARIABLE, ACTION_OPERANDS_NONE, 0, 3, vm_action_get_variable)      \
    X(0x1D, SetVariable, ACTION_SET_VARIABLE, ACTION_OPERANDS_NONE, 0, 3, vm_action_set_variable)      \
    X(0x20, SetTarget2, ACTION_SET_TARGET2, ACTION_OPERANDS_NONE, 0, 0, vm_action_set_target2)         \
    X(0x21, StringAdd, ACTION_STRING_ADD, ACTION_OPERANDS_NONE, 0, 4, vm_action_string_add)            \
    X(0x22, GetProperty, ACTION_GET_PROPERTY, ACTION_OPERANDS_NONE, 0, 3, vm_action_get_property)      \
    X(0x23, SetProperty, ACTION_SET_PROPERTY, ACTION_OPERANDS_NONE, 0, 3, vm_action_set_property)      \
    X(0x24, CloneSprite, ACTION_CLONE_SPRITE, ACTION_OPERANDS_NONE, 0, 0, vm_action_clone_sprite)      \
    X(0x25, RemoveSprite, ACTION_REMOVE_SPRITE, ACTION_OPERANDS_NONE, 0, 0, vm_action_remove_sprite)   \
    X(0x26, Trace, ACTION_TRACE, ACTION_OPERANDS_NONE, 0, 0, vm_action_trace)                          \
    X(0x27, StartDrag, ACTION_START_DRAG, ACTION_OPERANDS_NONE, 0, 0, vm_action_start_drag)            \
    X(0x28, EndDrag, ACTION_END_DRAG, ACTION_OPERANDS_NONE, 0, 0, vm_action_end_drag)                  \
    X(0x29, StringLess, ACTION_STRING_LESS, ACTION_OPERANDS_NONE, 0, 0, vm_action_string_less)         \
    X(0x2A, Throw, ACTION_THROW, ACTION_OPERANDS_NONE, 0, 0, vm_action_throw)                          \
    X(0x2B, CastOp, ACTION_CAST_OP, ACTION_OPERANDS_NONE, 0, 0, vm_action_cast_op)                     \
    X(0x2C, ImplementsOp, ACTION_IMPLEMENTS_OP, ACTION_OPERANDS_NONE, 0, 0, vm_action_implements_op)   \
    X(0x2D, FSCommand2, ACTION_FSCOMMAND2, ACTION_OPERANDS_NONE, 0, 0, vm_action_fscommand2)           \
    X(0x30, RandomNumber, ACTION_RANDOM_NUMBER, ACTION_OPERANDS_NONE, 0, 0, vm_action_random_number)   \
    X(0x31, MBStringLength, ACTION_MB_STRING_LENGTH, ACTION_OPERANDS_NONE, 0, 0,                       \
      vm_action_mb_string_length)                                                                      \
    X(0x32, CharToAscii, ACTION_CHAR_TO_ASCII, ACTION_OPERANDS_NONE, 0, 0, vm_action_char_to_ascii)    \
    X(0x33, AsciiToChar, ACTION_ASCII_TO_CHAR, ACTION_OPERANDS_NONE, 0, 0, vm_action_ascii_to_char)    \
    X(0x34, GetTime, ACTION_GET_TIME, ACTION_OPERANDS_NONE, 0, 0, vm_action_get_time)                  \
    X(0x35, MBStringExtract, ACTION_MB_STRING_EXTRACT, ACTION_OPERANDS_NONE, 0, 0,                     \
      vm_action_mb_string_extract)                                                                     \
    X(0x36, MBCharToAscii, ACTION_MB_CHAR_TO_ASCII, ACTION_OPERANDS_NONE, 0, 0,                        \
      vm_action_mb_char_to_ascii)                                                                      \
    X(0x37, MBAsciiToChar, ACTION_MB_ASCII_TO_CHAR, ACTION_OPERANDS_NONE, 0, 0,                        \
      vm_action_mb_ascii_to_char)                                                                      \
    X(0x3A, Delete, ACTION_DELETE, ACTION_OPERANDS_NONE, 0, 3, vm_action_delete)                       \
    X(0x3B, Delete2, ACTION_DELETE2, ACTION_OPERANDS_NONE, 0, 3, vm_action_delete2)                    \
    X(0x3C, DefineLocal, ACTION_DEFINE_LOCAL, ACTION_OPERANDS_NONE, 0, 3, vm_action_define_local)      \
    X(0x3D, CallFunction, ACTION_CALL_FUNCTION, ACTION_OPERANDS_NONE, 0, 3, vm_action_call_function)   \
    X(0x3E, Return, ACTION_RETURN, ACTION_OPERANDS_NONE, 0, 0, vm_action_return)                       \
    X(0x3F, Modulo, ACTION_MODULO, ACTION_OPERANDS_NONE, 0, 2, vm_action_modulo)                       \
    X(0x40, NewObject, ACTION_NEW_OBJECT, ACTION_OPERANDS_NONE, 0, 3, vm_action_new_object)            \
    X(0x41, DefineLocal2, ACTION_DEFINE_LOCAL2, ACTION_OPERANDS_NONE, 0, 3, vm_action_define_local2)   \
    X(0x42, InitArray, ACTION_INIT_ARRAY, ACTION_OPERANDS_NONE, 0, 4, vm_action_init_array)            \
    X(0x43, InitObject, ACTION_INIT_OBJECT, ACTION_OPERANDS_NONE, 0, 4, vm_action_init_object)         \
    X(0x44, TypeOf, ACTION_TYPE_OF, ACTION_OPERANDS_NONE, 0, 3, vm_action_type_of)                     \
    X(0x45, TargetPath, ACTION_TARGET_PATH, ACTION_OPERANDS_NONE, 0, 0, vm_action_target_path)         \
    X(0x46, Enumerate, ACTION_ENUMERATE, ACTION_OPERANDS_NONE, 0, 4, vm_action_enumerate)              \
    X(0x47, Add2, ACTION_ADD2, ACTION_OPERANDS_NONE, 0, 2, vm_action_add2)                             \
    X(0x48, Less2, ACTION_LESS2, ACTION_OPERANDS_NONE, 0, 0, vm_action_less2)                          \
    X(0x49, Equals2, ACTION_EQUALS2, ACTION_OPERANDS_NONE, 0, 0, vm_action_equals2)                    \
    X(0x4A, ToNumber, ACTION_TO_NUMBER, ACTION_OPERANDS_NONE, 0, 0, vm_action_to_number)               \
    X(0x4B, ToString, ACTION_TO_STRING, ACTION_OPERANDS_NONE, 0, 4, vm_action_to_string)               \
    X(0x4C, PushDuplicate, ACTION_PUSH_DUPLICATE, ACTION_OPERANDS_NONE, 0, 0,                          \
      vm_action_push_duplicate)                                                                        \
    X(0x4D, StackSwap, ACTION_STACK_SWAP, ACTION_OPERANDS_NONE, 0, 0, vm_action_stack_swap)            \
    X(0x4E, GetMember, ACTION_GET_MEMBER, ACTION_OPERANDS_NONE, 0, 3, vm_action_get_member)            \
    X(0x4F, SetMember, ACTION_SET_MEMBER, ACTION_OPERANDS_NONE, 0, 3, vm_action_set_member)            \
    X(0x50, Increment, ACTION_INCREMENT, ACTION_OPERANDS_NONE, 0, 0, vm_action_increment)              \
    X(0x51, Decrement, ACTION_DECREMENT, ACTION_OPERANDS_NONE, 0, 0, vm_action_decrement)              \
    X(0x52, CallMethod, ACTION_CALL_METHOD, ACTION_OPERANDS_NONE, 0, 3, vm_action_call_method)         \
    X(0x53, NewMethod, ACTION_NEW_METHOD, ACTION_OPERANDS_NONE, 0, 3, vm_action_new_method)            \
    X(0x54, InstanceOf, ACTION_INSTANCE_OF, ACTION_OPERANDS_NONE, 0, 3, vm_action_instance_of)         \
    X(0x55, Enumerate2, ACTION_ENUMERATE2, ACTION_OPERANDS_NONE, 0, 4, vm_action_enumerate2)           \
    X(0x60, BitAnd, ACTION_BIT_AND, ACTION_OPERANDS_NONE, 0, 0, vm_action_bit_and)                     \
    X(0x61, BitOr, ACTION_BIT_OR, ACTION_OPERANDS_NONE, 0, 0, vm_action_bit_or)                        \
    X(0x62, BitXor, ACTION_BIT_XOR, ACTION_OPERANDS_NONE, 0, 0, vm_action_bit_xor)                     \
    X(0x63, BitLShift, ACTION_BIT_LSHIFT, ACTION_OPERANDS_NONE, 0, 0, vm_action_bit_lshift)            \
    X(0x64, BitRShift, ACTION_BIT_RSHIFT, ACTION_OPERANDS_NONE, 0, 0, vm_action_bit_rshift)            \
    X(0x65, BitURShift, ACTION_BIT_URSHIFT, ACTION_OPERANDS_NONE, 0, 0, vm_action_bit_urshift)         \
    X(0x66, StrictEquals, ACTION_STRICT_EQUALS, ACTION_OPERANDS_NONE, 0, 0, vm_action_strict_equals)   \
    X(0x67, Greater, ACTION_GREATER, ACTION_OPERANDS_NONE, 0, 0, vm_action_greater)                    \
    X(0x68, StringGreater, ACTION_STRING_GREATER, ACTION_OPERANDS_NONE, 0, 0,                          \
      vm_action_string_greater)                                                                        \
    X(0x69, Extends, ACTION_EXTENDS, ACTION_OPERANDS_NONE, 0, 0, vm_action_extends)                    \
    /* u16 frame */                                                                                    \
    X(0x81, GotoFrame, ACTION_GOTO_FRAME, ACTION_OPERANDS_FIXED, 2, 0, vm_action_goto_frame)           \
    /* zero-ended URL, zero-ended window */                                                            \
    X(0x83, GetURL, ACTION_GET_URL, ACTION_OPERANDS_VARIABLE, 0, 0, vm_action_get_url)                 \
    /* u8 register */                                                                                  \
    X(0x87, StoreRegister, ACTION_STORE_REGISTER, ACTION_OPERANDS_FIXED, 1, 0,                         \
      vm_action_store_register)                                                                        \
    /* u16 count, count zero-ended strings */                                                          \
    X(0x88, ConstantPool, ACTION_CONSTANT_POOL, ACTION_OPERANDS_VARIABLE, 0, 0,                        \
      vm_action_constant_pool)                                                                         \
    /* u16 frame, u8 skip count */                                                                     \
    X(0x8A, WaitForFrame, ACTION_WAIT_FOR_FRAME, ACTION_OPERANDS_FIXED, 3, 0,                          \
      vm_action_wait_for_frame)                                                                        \
    /* zero-ended target */                                                                            \
    X(0x8B, SetTarget, ACTION_SET_TARGET, ACTION_OPERANDS_VARIABLE, 0, 0, vm_action_set_target)        \
    /* zero-ended label */                                                                             \
    X(0x8C, GoToLabel, ACTION_GO_TO_LABEL, ACTION_OPERANDS_VARIABLE, 0, 0, vm_action_go_to_label)      \
    /* u8 skip count */                                                                                \
    X(0x8D, WaitForFrame2, ACTION_WAIT_FOR_FRAME2, ACTION_OPERANDS_FIXED, 1, 0,                        \
      vm_action_wait_for_frame2)                                                                       \
    /* name, u16 parameter count, u8 register count, u16 flags, (u8 register, name) each, u16 body */  \
    X(0x8E, DefineFunction2, ACTION_DEFINE_FUNCTION2, ACTION_OPERANDS_VARIABLE, 0, 10,                 \
      vm_action_define_function2)                                                                      \
    /* u8 flags, u16 try, catch and finally sizes, u8 register or zero-ended catch name */            \
    X(0x8F, Try, ACTION_TRY, ACTION_OPERANDS_VARIABLE, 0, 0, vm_action_try)                            \
    /* u16 body size */                                                                                \
    X(0x94, With, ACTION_WITH, ACTION_OPERANDS_FIXED, 2, 0, vm_action_with)                            \
    /* typed entries up to the record end */                                                          \
    X(0x96, Push, ACTION_PUSH, ACTION_OPERANDS_VARIABLE, 0, 0, vm_action_push)                         \
    /* s16 offset from the next record */                                                             \
    X(0x99, Jump, ACTION_JUMP, ACTION_OPERANDS_FIXED, 2, 0, vm_action_jump)                            \
    /* u8 method and load flags */                                                                     \
    X(0x9A, GetURL2, ACTION_GET_URL2, ACTION_OPERANDS_FIXED, 1, 0, vm_action_get_url2)                 \
    /* name, u16 parameter count, zero-ended names, u16 body size */                                   \
    X(0x9B, DefineFunction, ACTION_DEFINE_FUNCTION, ACTION_OPERANDS_VARIABLE, 0, 10,                   \
      vm_action_define_function)                                                                       \
    /* s16 offset from the next record */                                                             \
    X(0x9D, If, ACTION_IF, ACTION_OPERANDS_FIXED, 2, 0, vm_action_if)                                  \
    /* a length field and no data: the frame is popped */                                             \
    X(0x9E, Call, ACTION_CALL, ACTION_OPERANDS_FIXED, 0, 0, vm_action_call)                            \
    /* u8 flags (bit 0 play, bit 1 scene bias present), u16 scene bias when bit 1 is set */           \
    X(0x9F, GotoFrame2, ACTION_GOTO_FRAME2, ACTION_OPERANDS_VARIABLE, 0, 0, vm_action_goto_frame2)
// clang-format on

#define LUMIQ_ACTION_ENUM_ENTRY(code, Name, ENUM, operands, size, work, handler) ENUM = (code),
enum ActionCode : uint8_t { ACTION_END = 0x00, LUMIQ_ACTION_CODES(LUMIQ_ACTION_ENUM_ENTRY) };
#undef LUMIQ_ACTION_ENUM_ENTRY

// Codes 0x80 and above carry a u16 data length.
constexpr uint8_t ACTION_HAS_LENGTH = 0x80;

// The dispatch array covers codes 0x04 to 0x9F, indexed by code minus 4; codes outside it and its
// unassigned entries take the unknown-action path.
constexpr uint8_t ACTION_DISPATCH_FIRST = 0x04;
constexpr uint8_t ACTION_DISPATCH_LAST = 0x9F;
constexpr uint32_t ACTION_DISPATCH_SIZE = ACTION_DISPATCH_LAST - ACTION_DISPATCH_FIRST + 1;

struct ActionInfo {
    uint8_t code;
    uint8_t operands;       // ActionOperands
    uint16_t operand_size;  // bytes read when the layout is fixed
    const char* name;
};

#define LUMIQ_ACTION_INFO_ENTRY(code, Name, ENUM, operands, size, work, handler) {(code), (operands), (size), #Name},
inline constexpr ActionInfo ACTION_TABLE[] = {LUMIQ_ACTION_CODES(LUMIQ_ACTION_INFO_ENTRY)};
#undef LUMIQ_ACTION_INFO_ENTRY

constexpr uint32_t ACTION_COUNT = sizeof(ACTION_TABLE) / sizeof(ACTION_TABLE[0]);

namespace action_codes_detail {

// Row of ACTION_TABLE for every code, 0xFF for codes that are not dispatched.
struct CodeIndex {
    uint8_t row[256];
};

constexpr CodeIndex make_code_index() {
    CodeIndex index{};
    for (uint32_t c = 0; c < 256; ++c) index.row[c] = 0xFF;
    for (uint32_t i = 0; i < ACTION_COUNT; ++i) index.row[ACTION_TABLE[i].code] = static_cast<uint8_t>(i);
    return index;
}

inline constexpr CodeIndex CODE_INDEX = make_code_index();

constexpr bool text_equal(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

}  // namespace action_codes_detail

// Lookups go through the row index, not through pointer tests, so that they stay constant
// expressions under the sanitizers (which make address comparisons non-constant).
constexpr uint8_t action_row(uint8_t code) { return action_codes_detail::CODE_INDEX.row[code]; }

// The table row of a dispatched code, or null.
constexpr const ActionInfo* action_info(uint8_t code) {
    const uint8_t row = action_row(code);
    return row == 0xFF ? nullptr : &ACTION_TABLE[row];
}

// 1 when the interpreter has a handler for the code (End is not an action: it ends the block).
constexpr bool action_is_dispatched(uint8_t code) { return action_row(code) != 0xFF; }

// The action's name, or null for a code that is not dispatched.
constexpr const char* action_name(uint8_t code) {
    const uint8_t row = action_row(code);
    return row == 0xFF ? nullptr : ACTION_TABLE[row].name;
}

// The operand layout of a code; codes that are not dispatched still have a length field from 0x80.
constexpr ActionOperands action_operands(uint8_t code) {
    const uint8_t row = action_row(code);
    if (row != 0xFF) return static_cast<ActionOperands>(ACTION_TABLE[row].operands);
    return code >= ACTION_HAS_LENGTH ? ACTION_OPERANDS_VARIABLE : ACTION_OPERANDS_NONE;
}

// The code of the action with this exact name; -1 when there is none.
constexpr int32_t action_code_by_name(const char* name) {
    if (name == nullptr) return -1;
    for (uint32_t i = 0; i < ACTION_COUNT; ++i) {
        if (action_codes_detail::text_equal(ACTION_TABLE[i].name, name)) return ACTION_TABLE[i].code;
    }
    return -1;
}
