#include "runtime/math_class.h"

#include "runtime/exec_context.h"
#include "runtime/math_functions.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"

namespace {

struct MemberSpec {
    const char* name;
    NativeFunction native;
};

struct ConstantSpec {
    const char* name;
    Fixed32 value;
};

Fixed32 pop_number(ExecContext* x) {
    ValueGuard v;
    vm_pop_value(x, v.get());
    Fixed32 n;
    value_to_number(v.get(), x->context, &n);
    return n;
}

// One-argument methods: without an argument the result is NaN and nothing is popped.
template <Fixed32 (*F)(Fixed32)>
int32_t unary(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc <= 0) {
        value_set_number(result, kFixedNaN);
        return argc;
    }
    value_set_number(result, F(pop_number(x)));
    return argc - 1;
}

template <void (*F)(Fixed32, Fixed32*)>
Fixed32 by_out(Fixed32 a) {
    Fixed32 out;
    F(a, &out);
    return out;
}

int32_t math_atan2_native(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc <= 0) {
        value_set_number(result, kFixedNaN);
        return argc;
    }
    const Fixed32 y = pop_number(x);
    const Fixed32 x_arg = argc >= 2 ? pop_number(x) : kFixedZero;
    Fixed32 out;
    fixed_atan2(y, x_arg, &out);
    value_set_number(result, out);
    return argc >= 2 ? argc - 2 : argc - 1;
}

// max and min take at most two arguments; a missing one is the identity of the comparison.
template <Fixed32 (*F)(Fixed32, Fixed32), bool kMax>
int32_t extremum(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    const Fixed32 missing = kMax ? kFixedNegInfinity : kFixedPosInfinity;
    const int32_t used = argc < 2 ? (argc < 0 ? 0 : argc) : 2;
    const Fixed32 a = used >= 1 ? pop_number(x) : missing;
    const Fixed32 b = used >= 2 ? pop_number(x) : missing;
    value_set_number(result, F(a, b));
    return argc - used;
}

int32_t math_pow_native(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc < 2) {
        value_set_number(result, kFixedNaN);
        return argc;
    }
    const Fixed32 base = pop_number(x);
    const Fixed32 exponent = pop_number(x);
    Fixed32 out;
    fixed_pow(base, exponent, &out);
    value_set_number(result, out);
    return argc - 2;
}

int32_t math_random_native(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    Fixed32 out;
    math_random(&x->runtime->random, &out);
    value_set_number(result, out);
    return argc;
}

constexpr MemberSpec kMethods[] = {
    {"abs", unary<math_abs>},
    {"acos", unary<by_out<fixed_acos>>},
    {"asin", unary<by_out<fixed_asin>>},
    {"atan", unary<by_out<fixed_atan>>},
    {"atan2", math_atan2_native},
    {"ceil", unary<math_ceil>},
    {"cos", unary<by_out<fixed_cos>>},
    {"exp", unary<by_out<fixed_exp>>},
    {"floor", unary<math_floor>},
    {"log", unary<by_out<fixed_log>>},
    {"max", extremum<math_max, true>},
    {"min", extremum<math_min, false>},
    {"pow", math_pow_native},
    {"random", math_random_native},
    {"round", unary<math_round>},
    {"sin", unary<by_out<fixed_sin>>},
    {"sqrt", unary<by_out<fixed_sqrt>>},
    {"tan", unary<by_out<fixed_tan>>},
};

constexpr ConstantSpec kConstants[] = {
    {"E", kMathE},         {"LN2", kMathLn2}, {"LN10", kMathLn10},       {"LOG2E", kMathLog2E},
    {"LOG10E", kMathLog10E}, {"PI", kMathPi},  {"SQRT1_2", kMathSqrt1_2}, {"SQRT2", kMathSqrt2},
};

}  // namespace

ScriptObject* register_math_object(ScriptRuntime* runtime) {
    ScriptObject* math = new_plain_object(runtime);
    if (math == nullptr) return nullptr;
    for (const MemberSpec& m : kMethods) {
        MemberEntry* e = member_add(math->members, m.name);
        if (e == nullptr) continue;
        value_set_native(&e->value, m.native);
        e->flags = MEMBER_FLAGS_METHOD;
    }
    for (const ConstantSpec& c : kConstants) {
        MemberEntry* e = member_add(math->members, c.name);
        if (e == nullptr) continue;
        value_set_number(&e->value, c.value);
        e->flags = MEMBER_FLAGS_CONSTANT;
    }
    return math;
}
