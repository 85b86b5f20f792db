/*
 * Builds the Math object: each native pops its arguments as numbers, computes through the 32.32
 * math functions, and returns how many of argc the caller still has to pop. The two tables list
 * the methods and constants that register_math_object installs on a new plain object.
 */
#include "runtime/math_class.h"

#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/math_functions.h"
#include "runtime/math_random.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"

namespace {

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
    // One argument is popped and converted; any extra ones are left for the caller.
    value_set_number(result, F(pop_number(x)));
    return argc - 1;
}

// Turns an out-parameter function into a returning one, so unary can wrap it.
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
    // The first argument is on top, so y is popped before x.
    const Fixed32 y = pop_number(x);
    // A missing x counts as 0. For example, atan2(1) gives 90 degrees, which becomes pi/2 in
    // radians.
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
    // argc is clamped to 0..2. For example, max(1, 2, 3) pops two and returns 1 for the caller;
    // max(3) compares 3 with -Infinity and gives 3; max() gives -Infinity.
    const int32_t used = argc < 2 ? (argc < 0 ? 0 : argc) : 2;
    const Fixed32 a = used >= 1 ? pop_number(x) : missing;
    const Fixed32 b = used >= 2 ? pop_number(x) : missing;
    value_set_number(result, F(a, b));
    return argc - used;
}

int32_t math_pow_native(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    // With fewer than two arguments nothing is popped.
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
    // The generator state lives in the runtime, so every call advances the same sequence.
    math_random(&x->runtime->random, &out);
    value_set_number(result, out);
    // random consumes none of its arguments.
    return argc;
}

constexpr ClassMember kMethods[] = {
    member_method("abs", unary<math_abs>),
    member_method("acos", unary<by_out<fixed_acos>>),
    member_method("asin", unary<by_out<fixed_asin>>),
    member_method("atan", unary<by_out<fixed_atan>>),
    member_method("atan2", math_atan2_native),
    member_method("ceil", unary<math_ceil>),
    member_method("cos", unary<by_out<fixed_cos>>),
    member_method("exp", unary<by_out<fixed_exp>>),
    member_method("floor", unary<math_floor>),
    member_method("log", unary<by_out<fixed_log>>),
    member_method("max", extremum<math_max, true>),
    member_method("min", extremum<math_min, false>),
    member_method("pow", math_pow_native),
    member_method("random", math_random_native),
    member_method("round", unary<math_round>),
    member_method("sin", unary<by_out<fixed_sin>>),
    member_method("sqrt", unary<by_out<fixed_sqrt>>),
    member_method("tan", unary<by_out<fixed_tan>>),
};

constexpr ClassMember kConstants[] = {
    member_constant("E", kMathE),
    member_constant("LN2", kMathLn2),
    member_constant("LN10", kMathLn10),
    member_constant("LOG2E", kMathLog2E),
    member_constant("LOG10E", kMathLog10E),
    member_constant("PI", kMathPi),
    member_constant("SQRT1_2", kMathSqrt1_2),
    member_constant("SQRT2", kMathSqrt2),
};

}  // namespace

ScriptObject* register_math_object(ScriptRuntime* runtime) {
    ScriptObject* math = new_plain_object(runtime);
    // A failed allocation installs nothing and is reported as null.
    if (math == nullptr) return nullptr;
    class_install_members(math, kMethods);
    class_install_members(math, kConstants);
    return math;
}
