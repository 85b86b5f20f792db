// Actions that compute on values: literals, stack shuffling, registers, arithmetic on Fixed32
// numbers, comparisons, logic, bit operations and the byte and multi-byte string actions.
//
// Operand order everywhere: b is the first value popped (the top of the stack), a the second.
#include <algorithm>
#include <cstring>

#include "runtime/constant_pool.h"
#include "runtime/fixed32.h"
#include "runtime/math_random.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/member_table.h"
#include "runtime/version_profile.h"
#include "runtime/vm.h"
#include "runtime/vm_scope.h"
#include "runtime/vm_stack.h"
#include "runtime/work_meter.h"

namespace {

bool utf8_strings(const VmRun* run) { return (run->context->profile.flags & PROFILE_UTF8) != 0; }

int32_t content_version(const VmRun* run) {
    return static_cast<int32_t>(run->context->profile.flags & PROFILE_VERSION_MASK);
}

// Pushes a string the caller made (its reference is handed over); none pushes undefined.
void push_string_owned(ExecContext* x, ScriptString* s) {
    if (s == nullptr) {
        vm_push_undefined(x);
        return;
    }
    // The reference moves into the slot; a stack that cannot grow drops it.
    ScriptValue* slot = vm_push_slot(x);
    if (slot == nullptr) {
        string_release(s);
        return;
    }
    slot->tag = VALUE_STRING;
    slot->string = s;
}

// a's text followed by b's, copied by passes that look at `meter`; null when memory ran out, the
// length would not fit or the meter ended a copy.
ScriptString* concat(const ScriptString* a, const ScriptString* b, RuntimeContext* cx, WorkMeter* meter) {
    const uint64_t total = uint64_t{a->length} + b->length;
    if (total > UINT32_MAX / 2) return nullptr;
    ScriptString* s = string_new(nullptr, static_cast<uint32_t>(total), cx->heap);
    if (s == nullptr) return nullptr;
    if (!WorkMeter::copy(meter, string_bytes(s), string_bytes(a), a->length) ||
        !WorkMeter::copy(meter, string_bytes(s) + a->length, string_bytes(b), b->length)) {
        string_release(s);
        return nullptr;
    }
    string_bytes(s)[total] = '\0';
    return s;
}

// a's text followed by b's for Add2 and StringAdd: `held`, grown in place, when the next action
// stores the result over the one other holder of `held` (the plain variable or the register it
// was read from), so that `s = s + t` in a loop fills the block's slack instead of copying s at
// every step; otherwise a new string. The caller holds one reference on `held`. Returns a new
// reference, or null when memory ran out or `meter` ended the copy (`held` then as it was).
ScriptString* concat_for_store(VmRun* run, ScriptString* held, const ScriptString* tail, WorkMeter* meter) {
    ExecContext* x = run->x;
    const uint8_t* next = run->next;
    bool stored_over = false;
    if (held->refcount == 2 && held != tail && run->skip == 0 && next < run->end) {
        if (next[0] == ACTION_SET_VARIABLE && x->depth > 0 && x->stack[x->depth - 1].tag == VALUE_STRING) {
            const MemberEntry* e = vm_assignment_entry(run, x->stack[x->depth - 1].string);
            stored_over = e != nullptr && e->value.tag == VALUE_STRING && e->value.string == held;
        } else if (next[0] == ACTION_STORE_REGISTER && run->end - next >= 4) {
            // The record must be whole for the store to run at all.
            const uint32_t length = static_cast<uint32_t>(next[1] | (next[2] << 8));
            const ScriptValue& r = *exec_register(x, next[3]);
            stored_over = length >= 1 && length <= static_cast<uint64_t>(run->end - (next + 3)) &&
                          r.tag == VALUE_STRING && r.string == held;
        }
    }
    if (stored_over) {
        if (string_grow_in_place_looking(held, string_bytes(tail), tail->length, meter) != 0) {
            return string_retain(held);
        }
        if (meter->stopped()) return nullptr;
    }
    return concat(held, tail, run->context, meter);
}

// Unsigned byte order of two strings: negative, 0 or positive.
int compare_bytes(const ScriptString* a, const ScriptString* b) {
    const uint32_t n = a->length < b->length ? a->length : b->length;
    const int c = std::memcmp(string_bytes(a), string_bytes(b), n);
    if (c != 0) return c;
    if (a->length == b->length) return 0;
    return a->length < b->length ? -1 : 1;
}

using FixedOp = void (*)(Fixed32* a, Fixed32 b);

void binary_number(VmRun* run, FixedOp op) {
    Fixed32 b;
    Fixed32 a;
    vm_pop_number(run->x, &b);
    vm_pop_number(run->x, &a);
    op(&a, b);
    vm_push_number(run->x, a);
    vm_run_store_result(run);
}

using FixedStep = void (*)(Fixed32* n);

void unary_number(VmRun* run, FixedStep step) {
    Fixed32 n;
    vm_pop_number(run->x, &n);
    step(&n);
    vm_push_number(run->x, n);
    vm_run_store_result(run);
}

using FixedTest = bool (*)(Fixed32 a, Fixed32 b);

// Equals and Less: both operands as numbers.
void test_numbers(VmRun* run, FixedTest test) {
    Fixed32 b;
    Fixed32 a;
    vm_pop_number(run->x, &b);
    vm_pop_number(run->x, &a);
    vm_push_bool(run->x, test(a, b));
}

using ValueTest = int (*)(const ScriptValue* a, const ScriptValue* b, RuntimeContext* context);

// Equals2 and StrictEquals: the operands as they are.
void test_values(VmRun* run, ValueTest test) {
    ValueGuard b;
    ValueGuard a;
    vm_pop_value(run->x, b.get());
    vm_pop_value(run->x, a.get());
    vm_run_condition(run, test(a.get(), b.get(), run->context) != 0);
}

using IntOp = uint32_t (*)(uint32_t a, uint32_t b);

// Bit operations work on the 32-bit patterns; the result's pattern becomes the integer word,
// so a result with bit 31 set reads as negative.
void binary_bits(VmRun* run, IntOp op) {
    const uint32_t b = static_cast<uint32_t>(vm_pop_int(run->x));
    const uint32_t a = static_cast<uint32_t>(vm_pop_int(run->x));
    vm_push_int(run->x, static_cast<int32_t>(op(a, b)));
}

// Pops both operands and converts them to primitives under `hint`, a before b.
void pop_primitives(VmRun* run, PrimitiveHint hint, ScriptValue* a, ScriptValue* b) {
    vm_pop_value(run->x, b);
    vm_pop_value(run->x, a);
    value_to_primitive(a, hint, run->context);
    value_to_primitive(b, hint, run->context);
}

// Pops the two top values when both are numbers (a below b), which needs none of the
// conversions the general paths of Add2, Less2 and Greater go through; false leaves the stack.
bool pop_two_numbers(ExecContext* x, Fixed32* a, Fixed32* b) {
    if (x->depth < 2 || x->stack[x->depth - 1].tag != VALUE_NUMBER || x->stack[x->depth - 2].tag != VALUE_NUMBER)
        return false;
    const int32_t depth = x->depth - 2;
    *a = x->stack[depth].number;
    *b = x->stack[depth + 1].number;
    x->stack[depth] = value_undefined();
    x->stack[depth + 1] = value_undefined();
    x->depth = depth;
    return true;
}

// Less2 and Greater.
void compare_values(VmRun* run, bool greater) {
    ExecContext* x = run->x;
    RuntimeContext* cx = run->context;
    Fixed32 na;
    Fixed32 nb;
    if (pop_two_numbers(x, &na, &nb)) {
        if (fixed_is_nan(na) || fixed_is_nan(nb)) {
            vm_push_undefined(x);
        } else {
            vm_run_condition(run, greater ? fixed_less(nb, na) : fixed_less(na, nb));
        }
        return;
    }
    ValueGuard b;
    ValueGuard a;
    pop_primitives(run, HINT_NUMBER, a.get(), b.get());
    if (a->tag == VALUE_STRING && b->tag == VALUE_STRING) {
        const ScriptString* sa = a->string;
        const ScriptString* sb = b->string;
        // An empty string orders after every non-empty one.
        bool r;
        if (!greater) {
            if (sa->length == 0)
                r = false;
            else if (sb->length == 0)
                r = true;
            else
                r = compare_bytes(sa, sb) < 0;
        } else {
            if (sa->length == 0)
                r = sb->length != 0;
            else if (sb->length == 0)
                r = false;
            else
                r = compare_bytes(sa, sb) > 0;
        }
        vm_run_condition(run, r);
        return;
    }
    const auto is_nothing = [](const ScriptValue* v) { return v->tag == VALUE_UNDEFINED || v->tag == VALUE_NULL; };
    if (content_version(run) >= 7 && (is_nothing(a.get()) || is_nothing(b.get()))) {
        vm_push_undefined(x);
        return;
    }
    value_to_number(a.get(), cx, &na);
    value_to_number(b.get(), cx, &nb);
    if (fixed_is_nan(na) || fixed_is_nan(nb)) {
        vm_push_undefined(x);
        return;
    }
    vm_run_condition(run, greater ? fixed_less(nb, na) : fixed_less(na, nb));
}

// StringLess and StringGreater: false when either string is missing.
void compare_strings(VmRun* run, bool greater) {
    StringRef b(vm_pop_string(run->x));
    StringRef a(vm_pop_string(run->x));
    if (!a || !b) {
        vm_push_bool(run->x, false);
        return;
    }
    const int c = compare_bytes(a.get(), b.get());
    vm_push_bool(run->x, greater ? c > 0 : c < 0);
}

// StringExtract and MBStringExtract: count, then index (1-based), then the string.
void extract(VmRun* run, bool by_characters) {
    ExecContext* x = run->x;
    const int32_t count = vm_pop_int(x);
    const int32_t index = vm_pop_int(x);
    StringRef s(vm_pop_string(x));
    if (!s) {
        vm_push_undefined(x);
        return;
    }
    // index - 1 computed wide: the lowest index must not wrap to a huge start.
    const int64_t wide_start = int64_t{index} - 1;
    const int32_t start = wide_start < INT32_MIN ? INT32_MIN : static_cast<int32_t>(wide_start);
    EngineHeap* heap = run->context->heap;
    if (!by_characters) {
        push_string_owned(x, string_substring_bytes(s.get(), start, count, heap));
        return;
    }
    // Counted from the position the string last answered, as the String methods do.
    size_t walked = 0;
    push_string_owned(x, string_char_substring(s.get(), utf8_strings(run), start, count, heap, &walked));
}

// The characters of a string in the active encoding, counted once and kept with the string.
uint32_t char_count(VmRun* run, ScriptString* s) {
    size_t walked = 0;
    return string_char_total(s, utf8_strings(run), &walked);
}

// Byte i of the string, or 0 at or past its end: a multi-byte sequence cut short by the
// terminating zero reads zero bits for its missing bytes instead of the bytes beyond.
uint32_t byte_at(const ScriptString* s, uint32_t i) {
    return i < s->length ? static_cast<uint8_t>(string_bytes(s)[i]) : 0u;
}

uint32_t utf8_code_of_first(const ScriptString* s) {
    const uint32_t b0 = byte_at(s, 0);
    if ((b0 & 0xF0) == 0xE0) return ((b0 & 0x0F) << 12) | ((byte_at(s, 1) & 0x3F) << 6) | (byte_at(s, 2) & 0x3F);
    if ((b0 & 0xE0) == 0xC0) return ((b0 & 0x1F) << 6) | (byte_at(s, 1) & 0x3F);
    return b0 & 0x7F;
}

void char_to_code(VmRun* run, bool multibyte) {
    StringRef s(vm_pop_string(run->x));
    int32_t code = 0;
    if (s && s.get()->length != 0) {
        if (utf8_strings(run)) {
            code = static_cast<int32_t>(utf8_code_of_first(s.get()));
        } else {
            const uint32_t b0 = byte_at(s.get(), 0);
            // A lead byte of the native double-byte code page starts a two-byte character.
            code = static_cast<int32_t>(multibyte && b0 >= 0x80 ? (b0 << 8) | byte_at(s.get(), 1) : b0);
        }
    }
    vm_push_int(run->x, code);
}

void code_to_char(VmRun* run, bool multibyte) {
    const uint32_t code = static_cast<uint32_t>(vm_pop_int(run->x));
    const bool utf8 = utf8_strings(run);
    const uint32_t mask = (utf8 || multibyte) ? 0xFFFFu : 0xFFu;
    push_string_owned(run->x, string_from_char_code(code & mask, utf8, run->context->heap));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Literals, stack and registers

namespace {

// Pushes the inline string at data[*pos] (type 0); false when the record cuts it short.
bool push_literal(VmRun* run, const uint8_t* data, uint32_t length, uint32_t* pos) {
    LiteralCache* literals = &run->runtime->literals;
    const char* text = reinterpret_cast<const char*>(data + *pos);
    uint32_t text_length = 0;
    ScriptString* s = literal_cache_find(literals, text, length - *pos, &text_length);
    if (s != nullptr) {
        *pos += text_length + 1;
    } else {
        if (!vm_read_cstr(data, length, pos, &text, &text_length)) return false;
        s = literal_cache_string(literals, text, text_length, run->context->heap);
    }
    // A name pushed last and read at once by the next action is read in this step.
    if (s != nullptr && *pos == length && vm_get_variable_at_once(run, s, literal_cache_variable(literals, text, s))) {
        string_release(s);
        return true;
    }
    push_string_owned(run->x, s);
    return true;
}

// The values of one Push record, first to last.
void push_values(VmRun* run, const uint8_t* data, uint32_t length) {
    ExecContext* x = run->x;
    uint32_t pos = 0;
    // Entries are read to the record end; an entry whose payload the record cuts short ends the
    // decoding (nothing beyond the record is read).
    while (pos < length) {
        const uint8_t type = data[pos++];
        // Names and integers, most of what compiled code pushes inline, are tested first.
        if (type == 0) {
            if (!push_literal(run, data, length, &pos)) return;
            continue;
        }
        if (type == 7) {
            if (length - pos < 4) return;
            uint32_t u;
            std::memcpy(&u, data + pos, 4);
            pos += 4;
            vm_push_int(x, static_cast<int32_t>(u));
            continue;
        }
        switch (type) {
            case 1: {
                if (length - pos < 4) return;
                float f;
                std::memcpy(&f, data + pos, 4);
                pos += 4;
                Fixed32 n;
                fixed_from_float(&n, f);
                vm_push_number(x, n);
                break;
            }
            case 2:
                vm_push_null(x);
                break;
            case 3:
                vm_push_undefined(x);
                break;
            case 4: {
                uint8_t reg = 0;
                if (!vm_read_u8(data, length, &pos, &reg)) return;
                vm_push_value(x, exec_register(x, reg));
                break;
            }
            case 5: {
                uint8_t b = 0;
                if (!vm_read_u8(data, length, &pos, &b)) return;
                vm_push_bool(x, b != 0);
                break;
            }
            case 6: {
                if (length - pos < 8) return;
                // The high half's four bytes come first, each half little-endian.
                uint32_t high;
                uint32_t low;
                std::memcpy(&high, data + pos, 4);
                std::memcpy(&low, data + pos + 4, 4);
                pos += 8;
                const uint64_t bits = (uint64_t{high} << 32) | low;
                double d;
                std::memcpy(&d, &bits, sizeof d);
                Fixed32 n;
                fixed_from_double(&n, d);
                vm_push_number(x, n);
                break;
            }
            case 8:
            case 9: {
                uint32_t index = 0;
                if (type == 8) {
                    uint8_t i8 = 0;
                    if (!vm_read_u8(data, length, &pos, &i8)) return;
                    index = i8;
                } else {
                    uint16_t i16 = 0;
                    if (!vm_read_u16(data, length, &pos, &i16)) return;
                    index = i16;
                }
                const ConstantPool* pool = x->constant_pool;
                if (pool != nullptr && index < pool->count && pool->strings[index] != nullptr) {
                    vm_push_string(x, pool->strings[index]);
                } else {
                    vm_push_undefined(x);
                }
                break;
            }
            default:
                break;  // an unknown type byte is skipped alone
        }
    }
}

}  // namespace

void vm_run_pushes(VmRun* run) {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    while (vm_run_take_record(run, ACTION_PUSH, &data, &length)) push_values(run, data, length);
}

void vm_action_push(VmRun* run, const uint8_t* data, uint32_t length) {
    push_values(run, data, length);
    vm_run_pushes(run);
}

void vm_action_pop(VmRun* run, const uint8_t*, uint32_t) { vm_pop_discard(run->x); }

void vm_action_push_duplicate(VmRun* run, const uint8_t*, uint32_t) {
    ValueGuard v;
    vm_pop_value(run->x, v.get());
    vm_push_value(run->x, v.get());
    vm_push_value(run->x, v.get());
}

void vm_action_stack_swap(VmRun* run, const uint8_t*, uint32_t) {
    ValueGuard b;
    ValueGuard a;
    vm_pop_value(run->x, b.get());
    vm_pop_value(run->x, a.get());
    vm_push_value(run->x, b.get());
    vm_push_value(run->x, a.get());
}

void vm_action_store_register(VmRun* run, const uint8_t* data, uint32_t length) {
    uint32_t pos = 0;
    uint8_t reg = 0;
    if (!vm_read_u8(data, length, &pos, &reg)) return;
    ExecContext* x = run->x;
    if (x->depth > 0) {
        ScriptValue* slot = exec_register_slot(x, reg);
        if (slot != nullptr) value_copy(slot, &x->stack[x->depth - 1]);
    } else if (reg < x->register_count) {
        // Storing undefined into a register never stored leaves it as it reads.
        value_set_undefined(&x->registers[reg]);
    }
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

void vm_action_add(VmRun* run, const uint8_t*, uint32_t) { binary_number(run, fixed_add); }
void vm_action_subtract(VmRun* run, const uint8_t*, uint32_t) { binary_number(run, fixed_sub); }
void vm_action_multiply(VmRun* run, const uint8_t*, uint32_t) { binary_number(run, fixed_mul); }
void vm_action_divide(VmRun* run, const uint8_t*, uint32_t) { binary_number(run, fixed_div); }
void vm_action_modulo(VmRun* run, const uint8_t*, uint32_t) { binary_number(run, fixed_mod); }

void vm_action_increment(VmRun* run, const uint8_t*, uint32_t) { unary_number(run, fixed_increment); }
void vm_action_decrement(VmRun* run, const uint8_t*, uint32_t) { unary_number(run, fixed_decrement); }

void vm_action_to_integer(VmRun* run, const uint8_t*, uint32_t) {
    Fixed32 n;
    vm_pop_number(run->x, &n);
    int32_t i = 0;
    if (!fixed_is_nan(n)) {
        // The integer word rounds toward -Infinity; a negative number with a fraction moves one
        // up to truncate toward zero (the lowest integer word, -Infinity, cannot wrap).
        i = n.integer;
        if (i < 0 && n.fraction != 0) i += 1;
    }
    vm_push_int(run->x, i);
}

void vm_action_to_number(VmRun* run, const uint8_t*, uint32_t) {
    Fixed32 n;
    vm_pop_number(run->x, &n);
    vm_push_number(run->x, n);
}

void vm_action_to_string(VmRun* run, const uint8_t*, uint32_t) {
    if (run->x->depth <= 0) {
        vm_push_undefined(run->x);
        return;
    }
    push_string_owned(run->x, vm_pop_string(run->x));
}

void vm_action_random_number(VmRun* run, const uint8_t*, uint32_t) {
    const int32_t n = vm_pop_int(run->x);
    // Below 2 the answer is 0 and the generator does not step.
    if (n <= 1) {
        vm_push_int(run->x, 0);
        return;
    }
    const uint32_t r = random_step(&run->runtime->random) % static_cast<uint32_t>(n);
    vm_push_int(run->x, static_cast<int32_t>(r));
}

namespace {

void add2(VmRun* run) {
    ExecContext* x = run->x;
    RuntimeContext* cx = run->context;
    Fixed32 na;
    Fixed32 nb;
    if (pop_two_numbers(x, &na, &nb)) {
        fixed_add(&na, nb);
        vm_push_number(x, na);
        return;
    }
    ValueGuard b;
    ValueGuard a;
    pop_primitives(run, HINT_DEFAULT, a.get(), b.get());
    if (a->tag == VALUE_STRING || b->tag == VALUE_STRING) {
        run->runtime->action_work += VM_TEXT_JOIN_WORK;
        // b first: its text is made before a's reference count is asked (a primitive's own text
        // is the same string with one more reference).
        StringRef sb(value_to_string(b.get(), cx));
        WorkMeter meter(run->runtime, "vm.concat");
        if (sb && a->tag == VALUE_STRING) {
            push_string_owned(x, concat_for_store(run, a->string, sb.get(), &meter));
            return;
        }
        StringRef sa(value_to_string(a.get(), cx));
        if (!sa || !sb) {
            vm_push_undefined(x);
            return;
        }
        push_string_owned(x, concat(sa.get(), sb.get(), cx, &meter));
        return;
    }
    value_to_number(a.get(), cx, &na);
    value_to_number(b.get(), cx, &nb);
    fixed_add(&na, nb);
    vm_push_number(x, na);
}

}  // namespace

void vm_action_add2(VmRun* run, const uint8_t*, uint32_t) {
    add2(run);
    vm_run_store_result(run);
}

// ---------------------------------------------------------------------------------------------
// Comparison and logic

void vm_action_equals(VmRun* run, const uint8_t*, uint32_t) { test_numbers(run, fixed_equals); }
// NaN is the lowest encoding: NaN < 5 holds, 5 < NaN does not.
void vm_action_less(VmRun* run, const uint8_t*, uint32_t) { test_numbers(run, fixed_less); }

void vm_action_and(VmRun* run, const uint8_t*, uint32_t) {
    const int b = vm_pop_bool(run->x);
    const int a = vm_pop_bool(run->x);
    vm_push_bool(run->x, a != 0 && b != 0);
}

void vm_action_or(VmRun* run, const uint8_t*, uint32_t) {
    const int b = vm_pop_bool(run->x);
    const int a = vm_pop_bool(run->x);
    vm_push_bool(run->x, a != 0 || b != 0);
}

void vm_action_not(VmRun* run, const uint8_t*, uint32_t) { vm_run_condition(run, vm_pop_bool(run->x) == 0); }

void vm_action_equals2(VmRun* run, const uint8_t*, uint32_t) { test_values(run, value_loose_equals); }
void vm_action_strict_equals(VmRun* run, const uint8_t*, uint32_t) { test_values(run, value_strict_equals); }

void vm_action_less2(VmRun* run, const uint8_t*, uint32_t) { compare_values(run, false); }
void vm_action_greater(VmRun* run, const uint8_t*, uint32_t) { compare_values(run, true); }

void vm_action_string_equals(VmRun* run, const uint8_t*, uint32_t) {
    StringRef b(vm_pop_string(run->x));
    if (!b) {
        vm_pop_discard(run->x);
        vm_push_bool(run->x, false);
        return;
    }
    StringRef a(vm_pop_string(run->x));
    vm_push_bool(run->x, a && compare_bytes(a.get(), b.get()) == 0);
}

void vm_action_string_less(VmRun* run, const uint8_t*, uint32_t) { compare_strings(run, false); }
void vm_action_string_greater(VmRun* run, const uint8_t*, uint32_t) { compare_strings(run, true); }

// ---------------------------------------------------------------------------------------------
// Bit operations

void vm_action_bit_and(VmRun* run, const uint8_t*, uint32_t) {
    binary_bits(run, [](uint32_t a, uint32_t b) { return a & b; });
}
void vm_action_bit_or(VmRun* run, const uint8_t*, uint32_t) {
    binary_bits(run, [](uint32_t a, uint32_t b) { return a | b; });
}
void vm_action_bit_xor(VmRun* run, const uint8_t*, uint32_t) {
    binary_bits(run, [](uint32_t a, uint32_t b) { return a ^ b; });
}
void vm_action_bit_lshift(VmRun* run, const uint8_t*, uint32_t) {
    binary_bits(run, [](uint32_t a, uint32_t b) { return a << (b & 31u); });
}
void vm_action_bit_rshift(VmRun* run, const uint8_t*, uint32_t) {
    binary_bits(run, [](uint32_t a, uint32_t b) {
        const uint32_t s = b & 31u;
        // The sign bit is copied into the vacated high bits.
        const uint32_t fill = (a & 0x80000000u) != 0 && s != 0 ? ~(0xFFFFFFFFu >> s) : 0u;
        return (a >> s) | fill;
    });
}
void vm_action_bit_urshift(VmRun* run, const uint8_t*, uint32_t) {
    binary_bits(run, [](uint32_t a, uint32_t b) { return a >> (b & 31u); });
}

// ---------------------------------------------------------------------------------------------
// Strings

void vm_action_string_add(VmRun* run, const uint8_t*, uint32_t) {
    StringRef b(vm_pop_string(run->x));
    if (!b) {
        vm_pop_discard(run->x);
        vm_push_undefined(run->x);
        return;
    }
    StringRef a(vm_pop_string(run->x));
    if (!a) {
        vm_push_undefined(run->x);
        return;
    }
    WorkMeter meter(run->runtime, "vm.concat");
    push_string_owned(run->x, concat_for_store(run, a.get(), b.get(), &meter));
}

void vm_action_string_length(VmRun* run, const uint8_t*, uint32_t) {
    StringRef s(vm_pop_string(run->x));
    uint32_t n = 0;
    if (s) n = utf8_strings(run) ? char_count(run, s.get()) : s.get()->length;
    vm_push_int(run->x, static_cast<int32_t>(n));
}

void vm_action_mb_string_length(VmRun* run, const uint8_t*, uint32_t) {
    StringRef s(vm_pop_string(run->x));
    const uint32_t n = s ? char_count(run, s.get()) : 0;
    vm_push_int(run->x, static_cast<int32_t>(n));
}

void vm_action_string_extract(VmRun* run, const uint8_t*, uint32_t) { extract(run, utf8_strings(run)); }
void vm_action_mb_string_extract(VmRun* run, const uint8_t*, uint32_t) { extract(run, true); }
void vm_action_char_to_ascii(VmRun* run, const uint8_t*, uint32_t) { char_to_code(run, false); }
void vm_action_mb_char_to_ascii(VmRun* run, const uint8_t*, uint32_t) { char_to_code(run, true); }
void vm_action_ascii_to_char(VmRun* run, const uint8_t*, uint32_t) { code_to_char(run, false); }
void vm_action_mb_ascii_to_char(VmRun* run, const uint8_t*, uint32_t) { code_to_char(run, true); }
