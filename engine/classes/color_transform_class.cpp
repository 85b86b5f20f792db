/*
 * Implements the script ColorTransform class, whose instances carry their own colour transform,
 * made of 8.8 multipliers and signed 16-bit offsets, independent of any clip. Script sees
 * multipliers as numbers, where 256 reads as 1.0, and offsets as integers. Setters convert popped
 * arguments through pop_multiplier and pop_offset and reclassify the transform after each change.
 * Registration records the prototype globally, and color_transform_object_create uses it to build
 * instances from native code. color_transform_object_get reads the transform back out of an
 * instance.
 */
#include "classes/color_transform_class.h"

#include <cstdio>

#include "classes/point_class.h"
#include "render/render_math.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"

const ClassDescriptor kColorTransformClass = {
    sizeof(ColorTransformObject), nullptr, nullptr, nullptr, nullptr, nullptr};

ScriptObject* color_transform_object_create(ScriptRuntime* runtime, const CxForm& cx) {
    ScriptObject* o =
        geom_instance_new(&kColorTransformClass, global_prototype(runtime, GLOBAL_PROTO_COLORTRANSFORM), runtime);
    if (o == nullptr) return nullptr;
    CxForm& own = reinterpret_cast<ColorTransformObject*>(o)->cxform;
    own = cx;
    // The flags are recomputed from the copied fields, whatever flags the caller's cx carried.
    cxform_classify(&own);
    return o;
}

bool color_transform_object_get(const ScriptObject* o, CxForm* out) {
    // For null or any other class this returns false and leaves out untouched.
    if (o == nullptr || o->cls != &kColorTransformClass) return false;
    *out = reinterpret_cast<const ColorTransformObject*>(o)->cxform;
    return true;
}

namespace {

ColorTransformObject* as_color_transform(ScriptObject* o) {
    return o != nullptr && o->cls == &kColorTransformClass ? reinterpret_cast<ColorTransformObject*>(o) : nullptr;
}

int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

// Multipliers are 8.8: v x 256, integer part, kept in 16 bits (values outside -128..128 wrap).
int16_t pop_multiplier(ExecContext* x) {
    Fixed32 v = geom_pop_number(x);
    // 0.5 becomes 128, 1 becomes 256 and 1.5 becomes 384. 200 gives 51200, which wraps to -14336.
    fixed_mul(&v, fixed_from_int(256));
    return low16(fixed_to_int(v));
}

// Offsets wrap the same way: 256 stays 256, and 70000 becomes 4464.
int16_t pop_offset(ExecContext* x) { return low16(geom_pop_int(x)); }

// The factor is 1/256, which undoes the 8.8 scale: 384 reads as 1.5, and -128 as -0.5.
float multiplier_value(int16_t m) { return static_cast<float>(m) * 0.00390625f; }

int32_t color_transform_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* caller,
                                  int construct) {
    ColorTransformObject* ct = as_color_transform(self);
    if (construct == 0 || ct == nullptr || caller == nullptr) return argc;
    CxForm& cx = ct->cxform;
    // Starting from neutral means any field without an argument keeps its identity value.
    cx = kCxFormNeutral;
    int16_t* multipliers[4] = {&cx.mult_r, &cx.mult_g, &cx.mult_b, &cx.mult_a};
    int16_t* offsets[4] = {&cx.add_r, &cx.add_g, &cx.add_b, &cx.add_a};
    // Arguments are taken in order: the red, green, blue and alpha multipliers, then the four
    // offsets. new ColorTransform(0.5, 1) sets only red to 128 and green to 256.
    int32_t left = argc;
    for (int16_t* m : multipliers) {
        if (left == 0) break;
        *m = pop_multiplier(caller);
        --left;
    }
    for (int16_t* o : offsets) {
        if (left == 0) break;
        *o = pop_offset(caller);
        --left;
    }
    cxform_classify(&cx);
    // Arguments past the eighth are not popped and are returned as left over.
    return left;
}

// this becomes this applied after ct: ct is the inner transform.
int32_t color_transform_concat(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ColorTransformObject* ct = as_color_transform(self);
    if (ct == nullptr || argc < 1) return argc;
    ScriptObject* other = geom_pop_instance(x, &kColorTransformClass);
    if (other != nullptr) {
        // The copy keeps inner stable while cxform_concat writes into ct->cxform, which matters
        // when the argument is this same object.
        const CxForm inner = reinterpret_cast<ColorTransformObject*>(other)->cxform;
        cxform_concat(ct->cxform, inner, &ct->cxform);
        object_release(other);
    }
    // When the pop yields no ColorTransform, the transform is unchanged, but the argument is still
    // counted as consumed.
    return argc - 1;
}

int32_t color_transform_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ColorTransformObject* ct = as_color_transform(self);
    if (ct == nullptr) return argc;
    const CxForm& c = ct->cxform;
    char text[320];
    // snprintf bounds the text to the buffer, and %.11g prints a multiplier of 128 as 0.5 and one
    // of 256 as 1.
    std::snprintf(text, sizeof text,
                  "(redMultiplier=%.11g, greenMultiplier=%.11g, blueMultiplier=%.11g, alphaMultiplier=%.11g, "
                  "redOffset=%d, greenOffset=%d, blueOffset=%d, alphaOffset=%d)",
                  static_cast<double>(multiplier_value(c.mult_r)), static_cast<double>(multiplier_value(c.mult_g)),
                  static_cast<double>(multiplier_value(c.mult_b)), static_cast<double>(multiplier_value(c.mult_a)),
                  c.add_r, c.add_g, c.add_b, c.add_a);
    value_set_cstring(result, text, x->context);
    return argc;
}

// Each expansion defines the getter and setter of one multiplier field. The getter leaves result
// untouched for a foreign object, and the setter reclassifies so the flags follow the new value.
#define CT_MULTIPLIER_ACCESSORS(name, field)                                                                  \
    int32_t color_transform_get_##name(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) { \
        ColorTransformObject* ct = as_color_transform(self);                                                  \
        if (ct != nullptr) value_set_float(result, multiplier_value(ct->cxform.field));                       \
        return argc;                                                                                          \
    }                                                                                                         \
    int32_t color_transform_set_##name(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {      \
        ColorTransformObject* ct = as_color_transform(self);                                                  \
        if (ct == nullptr || argc < 1) return argc;                                                           \
        ct->cxform.field = pop_multiplier(x);                                                                 \
        cxform_classify(&ct->cxform);                                                                         \
        return argc - 1;                                                                                      \
    }

// The same pattern for an offset field, read and stored as a plain integer.
#define CT_OFFSET_ACCESSORS(name, field)                                                                      \
    int32_t color_transform_get_##name(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) { \
        ColorTransformObject* ct = as_color_transform(self);                                                  \
        if (ct != nullptr) value_set_int(result, ct->cxform.field);                                           \
        return argc;                                                                                          \
    }                                                                                                         \
    int32_t color_transform_set_##name(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {      \
        ColorTransformObject* ct = as_color_transform(self);                                                  \
        if (ct == nullptr || argc < 1) return argc;                                                           \
        ct->cxform.field = pop_offset(x);                                                                     \
        cxform_classify(&ct->cxform);                                                                         \
        return argc - 1;                                                                                      \
    }

CT_MULTIPLIER_ACCESSORS(red_multiplier, mult_r)
CT_MULTIPLIER_ACCESSORS(green_multiplier, mult_g)
CT_MULTIPLIER_ACCESSORS(blue_multiplier, mult_b)
CT_MULTIPLIER_ACCESSORS(alpha_multiplier, mult_a)
CT_OFFSET_ACCESSORS(red_offset, add_r)
CT_OFFSET_ACCESSORS(green_offset, add_g)
CT_OFFSET_ACCESSORS(blue_offset, add_b)
CT_OFFSET_ACCESSORS(alpha_offset, add_a)
#undef CT_MULTIPLIER_ACCESSORS
#undef CT_OFFSET_ACCESSORS

// The offsets are signed: a negative red offset makes the whole value negative.
int32_t color_transform_get_rgb(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    ColorTransformObject* ct = as_color_transform(self);
    if (ct == nullptr) return argc;
    const CxForm& c = ct->cxform;
    // Offsets 255, 128 and 0 give 0xFF8000. A red offset of -1 gives 0xFFFF0000, read as -65536.
    const uint32_t rgb = (static_cast<uint32_t>(int32_t{c.add_r}) << 16) |
                         (static_cast<uint32_t>(int32_t{c.add_g}) << 8) | static_cast<uint32_t>(int32_t{c.add_b});
    value_set_int(result, static_cast<int32_t>(rgb));
    return argc;
}

// A solid colour: the colour channels are replaced by the offsets, alpha is kept.
int32_t color_transform_set_rgb(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ColorTransformObject* ct = as_color_transform(self);
    if (ct == nullptr || argc < 1) return argc;
    // Only the low 24 bits are used: 0x12FF8000 sets the offsets to 255, 128 and 0.
    const uint32_t v = static_cast<uint32_t>(geom_pop_int(x));
    CxForm& c = ct->cxform;
    c.add_r = static_cast<int16_t>((v >> 16) & 0xFFu);
    c.add_g = static_cast<int16_t>((v >> 8) & 0xFFu);
    c.add_b = static_cast<int16_t>(v & 0xFFu);
    c.mult_r = 0;
    c.mult_g = 0;
    c.mult_b = 0;
    cxform_classify(&c);
    return argc - 1;
}

// Multipliers, offsets and rgb are exposed as getter and setter properties, with the channel pairs
// made by the macros above.
constexpr ClassMember kPrototypeMembers[] = {
    member_method("concat", color_transform_concat),
    member_method("toString", color_transform_to_string),
    member_property("alphaMultiplier", color_transform_get_alpha_multiplier, color_transform_set_alpha_multiplier),
    member_property("alphaOffset", color_transform_get_alpha_offset, color_transform_set_alpha_offset),
    member_property("blueMultiplier", color_transform_get_blue_multiplier, color_transform_set_blue_multiplier),
    member_property("blueOffset", color_transform_get_blue_offset, color_transform_set_blue_offset),
    member_property("greenMultiplier", color_transform_get_green_multiplier, color_transform_set_green_multiplier),
    member_property("greenOffset", color_transform_get_green_offset, color_transform_set_green_offset),
    member_property("redMultiplier", color_transform_get_red_multiplier, color_transform_set_red_multiplier),
    member_property("redOffset", color_transform_get_red_offset, color_transform_set_red_offset),
    member_property("rgb", color_transform_get_rgb, color_transform_set_rgb),
};

}  // namespace

ScriptObject* register_colortransform_class(ScriptRuntime* runtime) {
    ScriptObject* ct = make_class(&kNativeFunctionClass, color_transform_construct, &kColorTransformClass, runtime);
    if (ct == nullptr) return nullptr;
    // Recording the prototype lets color_transform_object_create give natively built instances the
    // same prototype as those built by script.
    global_set_prototype(runtime, GLOBAL_PROTO_COLORTRANSFORM, ct->prototype);
    class_install_members(ct->prototype, kPrototypeMembers);
    return ct;
}
