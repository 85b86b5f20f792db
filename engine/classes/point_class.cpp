/*
 * Implements the script Point class over PointObject, which stores x and y as 32-bit twips, along
 * with conversion and stack-popping helpers that other geometry classes reuse.
 * register_point_class builds the constructor, caches its prototype under GLOBAL_PROTO_POINT and
 * installs the instance and static members. point_object_create, and so every method that returns
 * a new Point, reads that cached prototype, so registration must come first. Native methods find
 * their arguments on the ExecContext stack, pop the ones they use and return how many they left
 * unpopped. Coordinate arithmetic is done in 64 bits and saturated back to 32 bits.
 */
#include "classes/point_class.h"

#include <cmath>
#include <cstdio>

#include "render/render_math.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/math_functions.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"

const ClassDescriptor kPointClass = {sizeof(PointObject), nullptr, nullptr, nullptr, nullptr, nullptr};

// ---------------------------------------------------------------------------------------------
// Shared helpers

Twips geom_saturate(int64_t v) {
    // Clamps rather than wraps: 3000000000 gives INT32_MAX and -3000000000 gives INT32_MIN, which
    // point_get_length then reports as Infinity.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<Twips>(v);
}

Twips geom_twips_floor(Fixed32 pixels) {
    fixed_mul20(&pixels);
    return fixed_to_int(pixels);
}

// Rounds half up on the scaled value. The integer part is widened to 64 bits before the carry is
// added, so an integer part of INT32_MAX with a half fraction saturates at INT32_MAX instead of
// wrapping to INT32_MIN.
Twips geom_twips_round(Fixed32 pixels) {
    fixed_mul20(&pixels);
    const int64_t whole = pixels.integer;
    return geom_saturate(whole + (pixels.fraction >= 0x80000000u ? 1 : 0));
}

Twips geom_twips_round_finite(Fixed32 pixels) { return fixed_is_finite(pixels) ? geom_twips_round(pixels) : 0; }

Fixed32 geom_pixels(Twips twips) {
    Fixed32 v = fixed_from_int(twips);
    fixed_div(&v, fixed_from_int(kTwipsPerPixel));
    return v;
}

double geom_text_pixels(Twips twips) {
    // The device formatted single-precision values; the texts keep its rounding artefacts.
    const float f = static_cast<float>(twips) * 0.05f;
    // For 1 twip the float 0.05f widens to 0.0500000007450580596923828125, which toString's %.11g
    // prints as 0.050000000745.
    return static_cast<double>(f);
}

Fixed32 geom_pop_number(ExecContext* x) {
    ValueGuard v;
    vm_pop_value(x, v.get());
    Fixed32 n = kFixedZero;
    value_to_number(v.get(), x->context, &n);
    return n;
}

int32_t geom_pop_int(ExecContext* x) {
    ValueGuard v;
    vm_pop_value(x, v.get());
    return value_to_int(v.get(), x->context);
}

// Class identity is compared by descriptor address, so only objects built with exactly that
// descriptor pass; when vm_pop_object returns null it is passed back as is.
ScriptObject* geom_pop_instance(ExecContext* x, const ClassDescriptor* cls) {
    ScriptObject* o = vm_pop_object(x);
    if (o != nullptr && o->cls != cls) {
        object_release(o);
        return nullptr;
    }
    return o;
}

ScriptObject* geom_instance_new(const ClassDescriptor* cls, ScriptObject* prototype, ScriptRuntime* runtime) {
    ScriptObject* o = object_alloc(cls, runtime);
    if (o == nullptr) return nullptr;
    object_set_proto(o, prototype);
    // The constructor is copied from the prototype's constructor field, so with a null prototype
    // no constructor is set.
    if (prototype != nullptr) object_set_constructor(o, prototype->constructor);
    return o;
}

// ---------------------------------------------------------------------------------------------
// Point

ScriptObject* point_object_create(ScriptRuntime* runtime, Twips x, Twips y) {
    // Depends on register_point_class having cached the prototype; geom_instance_new accepts a
    // null prototype, so without registration the object is still made, just unlinked.
    ScriptObject* o = geom_instance_new(&kPointClass, global_prototype(runtime, GLOBAL_PROTO_POINT), runtime);
    if (o == nullptr) return nullptr;
    // The cast relies on the ScriptObject header being the first member of PointObject.
    auto* p = reinterpret_cast<PointObject*>(o);
    p->x = x;
    p->y = y;
    return o;
}

bool point_object_get(const ScriptObject* o, Point32* out) {
    if (o == nullptr || o->cls != &kPointClass) return false;
    const auto* p = reinterpret_cast<const PointObject*>(o);
    *out = Point32{p->x, p->y};
    return true;
}

bool point_object_set(ScriptObject* o, Point32 v) {
    if (o == nullptr || o->cls != &kPointClass) return false;
    auto* p = reinterpret_cast<PointObject*>(o);
    p->x = v.x;
    p->y = v.y;
    return true;
}

namespace {

// Gives null both for null and for any object whose descriptor is not kPointClass; the instance
// methods then return argc without popping or setting a result.
PointObject* as_point(ScriptObject* o) {
    return o != nullptr && o->cls == &kPointClass ? reinterpret_cast<PointObject*>(o) : nullptr;
}

// Stores a new Point in the result (nothing when memory ran out).
void set_point_result(ScriptValue* result, ScriptRuntime* runtime, int64_t x, int64_t y) {
    // Coordinates arrive as 64-bit sums or differences and are saturated here, so adding two
    // points near INT32_MAX gives INT32_MAX rather than a negative value.
    ScriptObject* o = point_object_create(runtime, geom_saturate(x), geom_saturate(y));
    if (o == nullptr) return;
    value_set_object(result, o);
    // Drops the reference point_object_create returned once the result holds the object.
    object_release(o);
}

// The point popped when it is a Point (with the value's reference), else null.
PointObject* pop_point(ExecContext* x) { return reinterpret_cast<PointObject*>(geom_pop_instance(x, &kPointClass)); }

// Square root in 32.32 of a sum of squares. Sums that fit the integer word take the fixed-point
// root; larger ones (coordinates beyond 46340 twips) go through double arithmetic instead of
// wrapping to a negative square.
Fixed32 root_of_squares(int64_t sum) {
    Fixed32 out = kFixedZero;
    // Example: px = 3 and py = 4 give a sum of 25 and a root of exactly 5 on the fixed-point
    // branch; 46341 squared, 2147488281, exceeds INT32_MAX and takes the double branch.
    if (sum <= INT32_MAX) {
        fixed_sqrt(fixed_from_int(static_cast<int32_t>(sum)), &out);
    } else {
        fixed_from_double(&out, std::sqrt(static_cast<double>(sum)));
    }
    return out;
}

// Inputs have at most 32-bit magnitude, so the square fits in int64_t.
int64_t square(int64_t v) { return v * v; }

int32_t point_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* caller,
                        int construct) {
    PointObject* p = as_point(self);
    // When called without construct, or with a non-Point self, it pops nothing and returns argc.
    // Missing arguments leave x or y as they were when allocated.
    if (construct == 0 || p == nullptr || caller == nullptr) return argc;
    int32_t left = argc;
    if (left > 0) {
        // x is popped first, then y; extra arguments stay on the stack and are reported through
        // the returned count.
        p->x = geom_twips_floor(geom_pop_number(caller));
        --left;
    }
    if (left > 0) {
        p->y = geom_twips_floor(geom_pop_number(caller));
        --left;
    }
    return left;
}

int32_t point_add(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    PointObject* p = as_point(self);
    // With no argument nothing is popped and no result is set.
    if (p == nullptr || argc < 1) return argc;
    PointObject* q = pop_point(x);
    // A non-Point argument was already released by geom_pop_instance; it still counts as consumed,
    // but the result stays unset.
    if (q == nullptr) return argc - 1;
    set_point_result(result, self->runtime, int64_t{p->x} + q->x, int64_t{p->y} + q->y);
    // Releases the reference the pop handed over.
    object_release(&q->header);
    return argc - 1;
}

int32_t point_subtract(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    PointObject* p = as_point(self);
    if (p == nullptr || argc < 1) return argc;
    PointObject* q = pop_point(x);
    if (q == nullptr) return argc - 1;
    // Uses the same protocol as point_add; differences are taken in 64 bits, so (INT32_MIN, 0)
    // minus (1, 0) saturates to INT32_MIN instead of wrapping.
    set_point_result(result, self->runtime, int64_t{p->x} - q->x, int64_t{p->y} - q->y);
    object_release(&q->header);
    return argc - 1;
}

int32_t point_clone(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    PointObject* p = as_point(self);
    // clone consumes no arguments, so all argc are returned.
    if (p != nullptr) set_point_result(result, self->runtime, p->x, p->y);
    return argc;
}

int32_t point_equals(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    PointObject* p = as_point(self);
    if (p == nullptr || argc < 1) return argc;
    PointObject* q = pop_point(x);
    if (q == nullptr) return argc - 1;
    // Compares the stored twips exactly, so points that print alike in toString can still differ
    // by one twip.
    value_set_bool(result, p->x == q->x && p->y == q->y);
    object_release(&q->header);
    return argc - 1;
}

int32_t point_normalize(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    PointObject* p = as_point(self);
    if (p == nullptr) return argc;
    int32_t left = argc;
    bool scaled = false;
    // Without an argument the length stays one pixel and the quotients are not truncated before
    // storing.
    Fixed32 length = kFixedOne;
    if (left > 0) {
        length = geom_pop_number(x);
        scaled = true;
        --left;
    }
    // Whole pixels, truncated toward zero.
    const int64_t px = p->x / kTwipsPerPixel;
    const int64_t py = p->y / kTwipsPerPixel;
    // The root uses whole pixels per coordinate while nx and ny divide the exact twips: px = 3 and
    // py = 4 give l = 5, and x becomes p->x / 5.
    const Fixed32 l = root_of_squares(square(px) + square(py));
    // When both coordinates are below one pixel in magnitude, l is zero and the point is left
    // unchanged. self is still returned, and a given argument is popped anyway.
    if (!fixed_is_zero(l)) {
        Fixed32 nx = fixed_from_int(p->x);
        Fixed32 ny = fixed_from_int(p->y);
        fixed_div(&nx, l);
        fixed_div(&ny, l);
        if (scaled) {
            // With a length, each quotient is first cut to an integer by fixed_to_int and only
            // then multiplied, so fractional twips are lost before scaling.
            nx = fixed_from_int(fixed_to_int(nx));
            ny = fixed_from_int(fixed_to_int(ny));
            fixed_mul(&nx, length);
            fixed_mul(&ny, length);
        }
        p->x = fixed_to_int(nx);
        p->y = fixed_to_int(ny);
    }
    // Returns the same object, changed in place, not a new Point.
    value_set_object(result, self);
    return left;
}

int32_t point_offset(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    PointObject* p = as_point(self);
    if (p == nullptr || argc < 2) return argc;
    // ToInteger drops fractions, so offsets are whole pixels. dx is popped before dy, and each is
    // scaled in 64 bits before the saturating add.
    const int64_t dx = geom_pop_int(x);
    const int64_t dy = geom_pop_int(x);
    p->x = geom_saturate(p->x + dx * kTwipsPerPixel);
    p->y = geom_saturate(p->y + dy * kTwipsPerPixel);
    return argc - 2;
}

int32_t point_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    PointObject* p = as_point(self);
    if (p == nullptr) return argc;
    char text[96];
    std::snprintf(text, sizeof text, "(x=%.11g, y=%.11g)", geom_text_pixels(p->x), geom_text_pixels(p->y));
    // The string context comes from the caller when there is one, otherwise from the runtime.
    value_set_cstring(result, text, x != nullptr ? x->context : self->runtime->context);
    return argc;
}

int32_t point_get_length(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    PointObject* p = as_point(self);
    if (p == nullptr) return argc;
    // Saturated coordinates stand for values that overflowed or were infinite, so the length
    // reports +Infinity rather than a finite number.
    auto saturated = [](Twips v) { return v == INT32_MAX || v == INT32_MIN; };
    if (saturated(p->x) || saturated(p->y)) {
        value_set_number(result, kFixedPosInfinity);
        return argc;
    }
    // Unlike normalize and distance, the squares here use exact twips and only the root is
    // divided, so the length keeps sub-pixel precision.
    Fixed32 l = root_of_squares(square(p->x) + square(p->y));
    fixed_div(&l, fixed_from_int(kTwipsPerPixel));
    value_set_number(result, l);
    return argc;
}

int32_t point_get_x(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    PointObject* p = as_point(self);
    // Twips are converted only on read, so after a setter this getter returns the value floored to
    // a whole twip.
    if (p != nullptr) value_set_number(result, geom_pixels(p->x));
    return argc;
}

int32_t point_get_y(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    PointObject* p = as_point(self);
    if (p != nullptr) value_set_number(result, geom_pixels(p->y));
    return argc;
}

int32_t point_set_x(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    PointObject* p = as_point(self);
    if (p == nullptr || argc < 1) return argc;
    p->x = geom_twips_floor(geom_pop_number(x));
    return argc - 1;
}

int32_t point_set_y(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    PointObject* p = as_point(self);
    if (p == nullptr || argc < 1) return argc;
    p->y = geom_twips_floor(geom_pop_number(x));
    return argc - 1;
}

// Point.distance(p1, p2): differences in whole pixels (truncated toward zero).
int32_t point_distance(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc < 2) return argc;
    // p1 is the first popped argument. Both are popped even if the first is not a Point, and each
    // is released on its own.
    PointObject* p1 = pop_point(x);
    PointObject* p2 = pop_point(x);
    if (p1 != nullptr && p2 != nullptr) {
        // Truncation applies to the twip difference, not to each coordinate as in normalize. The
        // difference fits in 33 bits, so the sum of squares fits in int64_t and the root is always
        // taken in double.
        const int64_t dx = (int64_t{p1->x} - p2->x) / kTwipsPerPixel;
        const int64_t dy = (int64_t{p1->y} - p2->y) / kTwipsPerPixel;
        Fixed32 d = kFixedZero;
        fixed_from_double(&d, std::sqrt(static_cast<double>(square(dx) + square(dy))));
        value_set_number(result, d);
    }
    if (p1 != nullptr) object_release(&p1->header);
    if (p2 != nullptr) object_release(&p2->header);
    return argc - 2;
}

// Point.interpolate(p1, p2, f): f = 0 gives p2 and f = 1 gives p1.
int32_t point_interpolate(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc < 3) return argc;
    PointObject* p1 = pop_point(x);
    PointObject* p2 = pop_point(x);
    // f is the third argument and is not range-checked; values outside 0 to 1 go to point_lerp as
    // they are.
    const Fixed32 f = geom_pop_number(x);
    if (p1 != nullptr && p2 != nullptr) {
        ScriptRuntime* rt = x->runtime;
        // The exact endpoints bypass fixed_to_fixed16 and point_lerp, so f = 0 and f = 1 reproduce
        // p2 and p1 to the twip.
        if (fixed_is_zero(f)) {
            set_point_result(result, rt, p2->x, p2->y);
        } else if (fixed_equals(f, kFixedOne)) {
            set_point_result(result, rt, p1->x, p1->y);
        } else {
            Point32 out{};
            point_lerp(Point32{p2->x, p2->y}, Point32{p1->x, p1->y}, fixed_to_fixed16(f), &out);
            set_point_result(result, rt, out.x, out.y);
        }
    }
    if (p1 != nullptr) object_release(&p1->header);
    if (p2 != nullptr) object_release(&p2->header);
    return argc - 3;
}

// Point.polar(length, angle in radians).
int32_t point_polar(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc < 2) return argc;
    // The length is popped before the angle.
    Fixed32 length = geom_pop_number(x);
    const Fixed32 angle = geom_pop_number(x);
    // The length is scaled with the same fixed_mul20 that geom_twips_floor uses, before it
    // multiplies cosine and sine.
    fixed_mul20(&length);
    Fixed32 px = kFixedZero;
    Fixed32 py = kFixedZero;
    fixed_cos(angle, &px);
    fixed_sin(angle, &py);
    fixed_mul(&px, length);
    fixed_mul(&py, length);
    // Each component is rounded half up in 64 bits and saturated; an angle of 0 gives y = 0 and x
    // equal to the scaled length, rounded.
    auto round_half_up = [](Fixed32 v) {
        return geom_saturate(int64_t{v.integer} + (v.fraction >= 0x80000000u ? 1 : 0));
    };
    set_point_result(result, x->runtime, round_half_up(px), round_half_up(py));
    return argc - 2;
}

constexpr ClassMember kPrototypeMembers[] = {
    member_method("add", point_add),
    member_method("clone", point_clone),
    member_method("equals", point_equals),
    member_method("normalize", point_normalize),
    member_method("offset", point_offset),
    member_method("subtract", point_subtract),
    member_method("toString", point_to_string),
    // A getter without a setter: assignments to length are ignored.
    member_property("length", point_get_length, nullptr),
    member_property("x", point_get_x, point_set_x),
    member_property("y", point_get_y, point_set_y),
};

// Installed on the class object itself, so these are called as Point.distance and so on, with no
// instance.
constexpr ClassMember kClassMembers[] = {
    member_method("distance", point_distance),
    member_method("interpolate", point_interpolate),
    member_method("polar", point_polar),
};

}  // namespace

ScriptObject* register_point_class(ScriptRuntime* runtime) {
    ScriptObject* point = make_class(&kNativeFunctionClass, point_construct, &kPointClass, runtime);
    if (point == nullptr) return nullptr;
    // The prototype is cached before members are installed, because point_object_create reads it
    // and every Point-returning method calls point_object_create.
    global_set_prototype(runtime, GLOBAL_PROTO_POINT, point->prototype);
    class_install_members(point->prototype, kPrototypeMembers);
    class_install_members(point, kClassMembers);
    return point;
}
