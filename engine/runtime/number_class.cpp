/*
 * Implements the Number class: a constructor that converts its first argument to a fixed-point
 * number and either stores it in a wrapper being constructed or returns it, plus toString and
 * valueOf natives that read the wrapped number back. Each native pops the arguments it uses from
 * the caller's stack and returns how many of argc it left unconsumed. register_number_class builds
 * the class, records the wrapper descriptor and prototype, and installs the methods and constants.
 */
#include "runtime/number_class.h"

#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"

namespace {

// The Number instance `o`, or null for anything else.
PrimitiveWrapper* number_instance(ScriptObject* o) {
    // The test is identity of the class descriptor, so only objects built with the Number wrapper
    // layout pass.
    if (o == nullptr || o->cls != &kNumberWrapperClass) return nullptr;
    return reinterpret_cast<PrimitiveWrapper*>(o);
}

// An instance whose constructor never ran (a subclass that skipped super) holds 0.
Fixed32 number_value(const PrimitiveWrapper* w) {
    return w->primitive.tag == VALUE_NUMBER ? w->primitive.number : kFixedZero;
}

int32_t number_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* caller,
                         int construct) {
    Fixed32 value = kFixedZero;
    int32_t left = argc;
    // Only the first argument is used: it is popped and converted, and the rest are reported back
    // as left. With no arguments, or no caller stack, the value stays 0.
    if (argc > 0 && caller != nullptr) {
        ValueGuard v;
        vm_pop_value(caller, v.get());
        value_to_number(v.get(), caller->context, &value);
        left = argc - 1;
    }
    // A construction stores into the new object only when it has the Number wrapper layout, and
    // objects of other classes are left unchanged. A plain call such as Number("5") answers the
    // converted number in result instead.
    if (construct != 0) {
        if (self != nullptr && self->cls == &kNumberWrapperClass) {
            value_set_number(&reinterpret_cast<PrimitiveWrapper*>(self)->primitive, value);
        }
    } else if (result != nullptr) {
        value_set_number(result, value);
    }
    return left;
}

int32_t number_to_string_native(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    PrimitiveWrapper* w = number_instance(self);
    // Called on anything but a Number instance, nothing is popped and result is left as it was.
    if (w == nullptr) return argc;
    int32_t radix = 10;
    int32_t left = argc;
    if (argc > 0) {
        ValueGuard r;
        vm_pop_value(x, r.get());
        // Only the low 8 bits count, as a signed byte.
        radix = static_cast<int8_t>(static_cast<uint8_t>(value_to_int(r.get(), x->context)));
        left = argc - 1;
    }
    // Example: a radix of 266 keeps the byte 10; 130 keeps 0x82, which as a signed byte is -126
    // and so falls back to 10.
    if (radix < 2 || radix > 36) radix = 10;
    char text[kNumberTextCapacity + 8];
    if (radix == 10)
        number_to_string(number_value(w), text);
    else
        number_to_radix_text(number_value(w), radix, text);
    value_set_cstring(result, text, x->context);
    return left;
}

int32_t number_value_of(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    PrimitiveWrapper* w = number_instance(self);
    if (w != nullptr) value_set_number(result, number_value(w));
    return argc;
}

constexpr ClassMember kPrototypeMembers[] = {
    member_method("toString", number_to_string_native),
    member_method("valueOf", number_value_of),
};

constexpr ClassMember kConstants[] = {
    member_constant("MAX_VALUE", kFixedMaxValue),
    member_constant("MIN_VALUE", kFixedMinValue),
    member_constant("NaN", kFixedNaN),
    member_constant("NEGATIVE_INFINITY", kFixedNegInfinity),
    member_constant("POSITIVE_INFINITY", kFixedPosInfinity),
};

}  // namespace

int number_to_radix_text(Fixed32 n, int32_t radix, char* buffer) {
    if (!fixed_is_finite(n) || radix < 2 || radix > 36) {
        buffer[0] = '0';
        buffer[1] = 0;
        return 1;
    }
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The integer word alone: the fraction is dropped, so negative numbers round toward
    // -Infinity. Its magnitude goes through an unsigned type so that -2^31 has one.
    const int32_t whole = n.integer;
    uint32_t magnitude = whole < 0 ? 0u - static_cast<uint32_t>(whole) : static_cast<uint32_t>(whole);
    char digits[33];
    int count = 0;
    // do-while so that 0 still yields the single digit "0". Digits come out least significant
    // first, and 33 slots hold the 32 digits of 2^31 in radix 2. Example: -5 in radix 2 collects
    // 1, 0, 1 and writes "-101".
    do {
        digits[count++] = kDigits[magnitude % static_cast<uint32_t>(radix)];
        magnitude /= static_cast<uint32_t>(radix);
    } while (magnitude != 0);
    int length = 0;
    if (whole < 0) buffer[length++] = '-';
    while (count > 0) buffer[length++] = digits[--count];
    buffer[length] = 0;
    return length;
}

ScriptObject* register_number_class(ScriptRuntime* runtime) {
    // The constants go on the constructor (Number.MAX_VALUE), the methods on its prototype.
    ScriptObject* number = make_class(&kNativeFunctionClass, number_construct, &kNumberWrapperClass, runtime);
    if (number == nullptr) return nullptr;
    runtime->builtins.number_class = &kNumberWrapperClass;
    global_set_prototype(runtime, GLOBAL_PROTO_NUMBER, number->prototype);
    class_install_members(number->prototype, kPrototypeMembers);
    class_install_members(number, kConstants);
    return number;
}
