/*
 * Implements the Matrix class over an AffineMatrix held inside each MatrixObject: four 16.16
 * factors a, b, c and d, and a translation tx, ty in twips. Script numbers arrive as 32.32 values
 * and are narrowed to 16.16 for factors or floored to whole twips for translations; the getters
 * convert them back. Registration stores the prototype in the global record, and
 * matrix_object_create reads it from there when clone builds a new matrix. Methods change the
 * matrix in place, except clone and the two point transforms, which return new objects.
 */
#include "classes/matrix_class.h"

#include <cstdio>

#include "classes/point_class.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/math_functions.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"

// There is no destroy hook: the matrix lives inside the object and owns nothing else.
const ClassDescriptor kMatrixClass = {sizeof(MatrixObject), nullptr, nullptr, nullptr, nullptr, nullptr};

// Builds a Matrix with the prototype stored in the global record. Returns null when allocation
// fails, and otherwise the new reference.
ScriptObject* matrix_object_create(ScriptRuntime* runtime, const AffineMatrix& m) {
    ScriptObject* o = geom_instance_new(&kMatrixClass, global_prototype(runtime, GLOBAL_PROTO_MATRIX), runtime);
    if (o != nullptr) reinterpret_cast<MatrixObject*>(o)->matrix = m;
    return o;
}

// Copies the matrix out only for a Matrix instance. For null or any other object it returns false
// and leaves out untouched.
bool matrix_object_get(const ScriptObject* o, AffineMatrix* out) {
    if (o == nullptr || o->cls != &kMatrixClass) return false;
    *out = reinterpret_cast<const MatrixObject*>(o)->matrix;
    return true;
}

namespace {

MatrixObject* as_matrix(ScriptObject* o) {
    return o != nullptr && o->cls == &kMatrixClass ? reinterpret_cast<MatrixObject*>(o) : nullptr;
}

// Pops a number and narrows it from 32.32 to 16.16.
Fixed16 pop_fixed16(ExecContext* x) { return fixed_to_fixed16(geom_pop_number(x)); }

// Negates through unsigned arithmetic, so the most negative 16.16 value wraps to itself instead of
// overflowing a signed integer.
Fixed16 negate16(Fixed16 v) { return static_cast<Fixed16>(0u - static_cast<uint32_t>(v)); }

// The rotation (cos r, sin r, -sin r, cos r, 0, 0) with the angle in radians; the sine and
// cosine are taken in 32.32 and narrowed to 16.16.
AffineMatrix rotation_matrix(Fixed32 angle) {
    Fixed32 c = kFixedZero;
    Fixed32 s = kFixedZero;
    fixed_cos(angle, &c);
    fixed_sin(angle, &s);
    const Fixed16 c16 = fixed_to_fixed16(c);
    const Fixed16 s16 = fixed_to_fixed16(s);
    // For example, angle 0 gives c16 = 65536 (1.0) and s16 = 0, which is the identity with zero
    // translation.
    return AffineMatrix{c16, s16, negate16(s16), c16, 0, 0};
}

// The result is left untouched when the point cannot be created.
void set_point_result(ScriptValue* result, ScriptRuntime* runtime, Point32 p) {
    ScriptObject* o = point_object_create(runtime, p.x, p.y);
    if (o == nullptr) return;
    value_set_object(result, o);
    object_release(o);
}

Twips round_half_up(Fixed32 v) { return geom_saturate(int64_t{v.integer} + (v.fraction >= 0x80000000u ? 1 : 0)); }

int32_t matrix_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* caller,
                         int construct) {
    MatrixObject* m = as_matrix(self);
    // Only a constructor call with a caller stack initialises the matrix. A plain call leaves the
    // object as it is.
    if (construct == 0 || m == nullptr || caller == nullptr) return argc;
    m->matrix = kMatrixIdentity;
    Fixed16* factors[4] = {&m->matrix.a, &m->matrix.b, &m->matrix.c, &m->matrix.d};
    int32_t left = argc;
    for (Fixed16* f : factors) {
        // Arguments are popped as a, b, c, d. When they run out the constructor stops early and
        // the remaining fields keep their identity values, so new Matrix(2) gives a = 2, b = 0, c
        // = 0, d = 1 and no translation.
        if (left == 0) return 0;
        *f = pop_fixed16(caller);
        --left;
    }
    if (left > 0) {
        // tx and ty are popped as numbers and converted by geom_twips_floor to whole twips.
        m->matrix.tx = geom_twips_floor(geom_pop_number(caller));
        --left;
    }
    if (left > 0) {
        m->matrix.ty = geom_twips_floor(geom_pop_number(caller));
        --left;
    }
    return left;
}

int32_t matrix_clone(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    MatrixObject* m = as_matrix(self);
    if (m == nullptr) return argc;
    // The copy goes into a new Matrix. If allocation fails, the result is left untouched.
    ScriptObject* o = matrix_object_create(self->runtime, m->matrix);
    if (o != nullptr) {
        value_set_object(result, o);
        object_release(o);
    }
    return argc;
}

int32_t matrix_concat_native(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    MatrixObject* m = as_matrix(self);
    if (m == nullptr || argc < 1) return argc;
    // Only a Matrix argument is used. When geom_pop_instance yields none, the argument is still
    // consumed and this matrix stays unchanged.
    ScriptObject* other = geom_pop_instance(x, &kMatrixClass);
    if (other != nullptr) {
        // The product is written back into this matrix in place.
        matrix_concat(m->matrix, reinterpret_cast<MatrixObject*>(other)->matrix, &m->matrix);
        object_release(other);
    }
    return argc - 1;
}

// The box createBox and createGradientBox build: the rotation when one was given, then a and c
// scaled by sx and b and d by sy (translation 0).
void build_box(AffineMatrix* m, Fixed16 sx, Fixed16 sy, bool rotated, Fixed32 rotation) {
    *m = rotated ? rotation_matrix(rotation) : kMatrixIdentity;
    // For example, sx = 2.0 and sy = 3.0 without rotation give a = 2, b = 0, c = 0, d = 3. With
    // rotation r they give a = 2 cos r, b = 3 sin r, c = -2 sin r, d = 3 cos r.
    m->a = fixed16_mul(m->a, sx);
    m->c = fixed16_mul(m->c, sx);
    m->b = fixed16_mul(m->b, sy);
    m->d = fixed16_mul(m->d, sy);
}

int32_t matrix_create_box(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    MatrixObject* m = as_matrix(self);
    if (m == nullptr || argc < 2) return argc;
    // sx is popped before sy. A third argument is the rotation, and a fourth and fifth are the
    // translation.
    const Fixed16 sx = pop_fixed16(x);
    const Fixed16 sy = pop_fixed16(x);
    int32_t left = argc - 2;
    const bool rotated = left > 0;
    const Fixed32 rotation = rotated ? geom_pop_number(x) : kFixedZero;
    if (rotated) --left;
    // build_box sets tx and ty to 0, so a translation that is not given stays 0.
    build_box(&m->matrix, sx, sy, rotated, rotation);
    if (left > 0) {
        m->matrix.tx = geom_twips_floor(geom_pop_number(x));
        --left;
        if (left > 0) {
            m->matrix.ty = geom_twips_floor(geom_pop_number(x));
            --left;
        }
    }
    return left;
}

// The gradient square is 32768 twips wide: a box of `width` pixels scales it by
// width x 20 / 32768, that is the 16.16 width x 40 >> 16.
int32_t matrix_create_gradient_box(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    MatrixObject* m = as_matrix(self);
    if (m == nullptr || argc < 2) return argc;
    const Fixed32 width = geom_pop_number(x);
    const Fixed32 height = geom_pop_number(x);
    int32_t left = argc - 2;
    const bool rotated = left > 0;
    const Fixed32 rotation = rotated ? geom_pop_number(x) : kFixedZero;
    if (rotated) --left;
    // For example, width 100 is 6553600 in 16.16. Times 40 and shifted right by 16 it gives 4000,
    // which is 100 x 20 / 32768 as a 16.16 factor.
    const Fixed16 sx = mul_shift(fixed_to_fixed16(width), 40, 16);
    const Fixed16 sy = mul_shift(fixed_to_fixed16(height), 40, 16);
    build_box(&m->matrix, sx, sy, rotated, rotation);
    // The box is centred on its origin: half the size in twips.
    const int64_t half_w = int64_t{fixed_to_int(width)} * 10;
    const int64_t half_h = int64_t{fixed_to_int(height)} * 10;
    // A given translation has the half size added to it. A missing ty counts as 0 before its half
    // height is added.
    if (left > 0) {
        const Twips tx = geom_twips_floor(geom_pop_number(x));
        --left;
        Twips ty = 0;
        if (left > 0) {
            ty = geom_twips_floor(geom_pop_number(x));
            --left;
        }
        m->matrix.tx = geom_saturate(tx + half_w);
        m->matrix.ty = geom_saturate(ty + half_h);
    } else {
        // Without a translation, the half size keeps its fraction and is rounded: width 100.25
        // gives 1002.5, which rounds to 1003 twips.
        Fixed32 w10 = width;
        Fixed32 h10 = height;
        fixed_mul(&w10, fixed_from_int(10));
        fixed_mul(&h10, fixed_from_int(10));
        m->matrix.tx = round_half_up(w10);
        m->matrix.ty = round_half_up(h10);
    }
    return left;
}

int32_t matrix_delta_transform_point(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    MatrixObject* m = as_matrix(self);
    if (m == nullptr || argc < 1) return argc;
    // A non-Point argument is consumed and the result is left untouched.
    ScriptObject* p = geom_pop_instance(x, &kPointClass);
    if (p != nullptr) {
        Point32 in{};
        Point32 out{};
        point_object_get(p, &in);
        matrix_transform_vector(m->matrix, in, &out);
        set_point_result(result, self->runtime, out);
        object_release(p);
    }
    return argc - 1;
}

int32_t matrix_identity(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    MatrixObject* m = as_matrix(self);
    // All six fields, including the translation, are reset.
    if (m != nullptr) m->matrix = kMatrixIdentity;
    return argc;
}

int32_t matrix_invert_native(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    MatrixObject* m = as_matrix(self);
    // Inverts in place, since the source and the destination are the same matrix.
    if (m != nullptr) matrix_invert(m->matrix, &m->matrix);
    return argc;
}

int32_t matrix_rotate(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    MatrixObject* m = as_matrix(self);
    if (m == nullptr || argc < 1) return argc;
    // The angle is in radians, and the rotation is concatenated into this matrix in place.
    const AffineMatrix r = rotation_matrix(geom_pop_number(x));
    matrix_concat(m->matrix, r, &m->matrix);
    return argc - 1;
}

// A missing factor counts as 0, so scale(2) flattens the matrix vertically.
int32_t matrix_scale_native(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    MatrixObject* m = as_matrix(self);
    if (m == nullptr) return argc;
    int32_t left = argc;
    Fixed16 sx = 0;
    Fixed16 sy = 0;
    // With no arguments both factors stay 0.
    if (left > 0) {
        sx = pop_fixed16(x);
        --left;
    }
    if (left > 0) {
        sy = pop_fixed16(x);
        --left;
    }
    matrix_concat(m->matrix, AffineMatrix{sx, 0, 0, sy, 0, 0}, &m->matrix);
    return left;
}

// 16.16 factors and twips as the single-precision values the text shows.
double text_factor(Fixed16 v) { return static_cast<double>(static_cast<float>(v) * 1.5258789e-5f); }

int32_t matrix_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    MatrixObject* m = as_matrix(self);
    if (m == nullptr) return argc;
    const AffineMatrix& a = m->matrix;
    // 256 bytes hold the six %.11g values and their labels, and snprintf truncates rather than
    // writing past the buffer.
    char text[256];
    std::snprintf(text, sizeof text, "(a=%.11g, b=%.11g, c=%.11g, d=%.11g, tx=%.11g, ty=%.11g)", text_factor(a.a),
                  text_factor(a.b), text_factor(a.c), text_factor(a.d), geom_text_pixels(a.tx), geom_text_pixels(a.ty));
    value_set_cstring(result, text, x->context);
    return argc;
}

int32_t matrix_transform_point_native(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    MatrixObject* m = as_matrix(self);
    if (m == nullptr || argc < 1) return argc;
    // The whole transform, translation included, goes through matrix_transform_point. A non-Point
    // argument is consumed and the result is left untouched.
    ScriptObject* p = geom_pop_instance(x, &kPointClass);
    if (p != nullptr) {
        Point32 in{};
        point_object_get(p, &in);
        set_point_result(result, self->runtime, matrix_transform_point(m->matrix, in));
        object_release(p);
    }
    return argc - 1;
}

int32_t matrix_translate(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    MatrixObject* m = as_matrix(self);
    if (m == nullptr || argc < 1) return argc;
    // Each offset is floored to twips and the sum is clamped. With one argument ty is kept and 0
    // is returned, because that argument was popped.
    m->matrix.tx = geom_saturate(int64_t{m->matrix.tx} + geom_twips_floor(geom_pop_number(x)));
    if (argc < 2) return 0;
    m->matrix.ty = geom_saturate(int64_t{m->matrix.ty} + geom_twips_floor(geom_pop_number(x)));
    return argc - 2;
}

// --- Accessors ---------------------------------------------------------------------------------

#define MATRIX_FACTOR_ACCESSORS(field)                                                                \
    int32_t matrix_get_##field(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) { \
        MatrixObject* m = as_matrix(self);                                                            \
        if (m != nullptr) {                                                                           \
            Fixed32 v;                                                                                \
            fixed_from_fixed16(&v, m->matrix.field);                                                  \
            value_set_number(result, v);                                                              \
        }                                                                                             \
        return argc;                                                                                  \
    }                                                                                                 \
    int32_t matrix_set_##field(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {      \
        MatrixObject* m = as_matrix(self);                                                            \
        if (m == nullptr || argc < 1) return argc;                                                    \
        m->matrix.field = pop_fixed16(x);                                                             \
        return argc - 1;                                                                              \
    }

// The factor accessors widen the 16.16 field to 32.32 when reading and narrow when writing. These
// twips accessors read through geom_pixels and write the number floored to whole twips.
#define MATRIX_TWIPS_ACCESSORS(field)                                                                 \
    int32_t matrix_get_##field(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) { \
        MatrixObject* m = as_matrix(self);                                                            \
        if (m != nullptr) value_set_number(result, geom_pixels(m->matrix.field));                     \
        return argc;                                                                                  \
    }                                                                                                 \
    int32_t matrix_set_##field(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {      \
        MatrixObject* m = as_matrix(self);                                                            \
        if (m == nullptr || argc < 1) return argc;                                                    \
        m->matrix.field = geom_twips_floor(geom_pop_number(x));                                       \
        return argc - 1;                                                                              \
    }

// Each line defines a matrix_get_ and matrix_set_ pair for that field, which the property table
// below names.
MATRIX_FACTOR_ACCESSORS(a)
MATRIX_FACTOR_ACCESSORS(b)
MATRIX_FACTOR_ACCESSORS(c)
MATRIX_FACTOR_ACCESSORS(d)
MATRIX_TWIPS_ACCESSORS(tx)
MATRIX_TWIPS_ACCESSORS(ty)
#undef MATRIX_FACTOR_ACCESSORS
#undef MATRIX_TWIPS_ACCESSORS

constexpr ClassMember kPrototypeMembers[] = {
    member_method("clone", matrix_clone),
    member_method("concat", matrix_concat_native),
    member_method("createBox", matrix_create_box),
    member_method("createGradientBox", matrix_create_gradient_box),
    member_method("deltaTransformPoint", matrix_delta_transform_point),
    member_method("identity", matrix_identity),
    member_method("invert", matrix_invert_native),
    member_method("rotate", matrix_rotate),
    member_method("scale", matrix_scale_native),
    member_method("toString", matrix_to_string),
    member_method("transformPoint", matrix_transform_point_native),
    member_method("translate", matrix_translate),
    member_property("a", matrix_get_a, matrix_set_a),
    member_property("b", matrix_get_b, matrix_set_b),
    member_property("c", matrix_get_c, matrix_set_c),
    member_property("d", matrix_get_d, matrix_set_d),
    member_property("tx", matrix_get_tx, matrix_set_tx),
    member_property("ty", matrix_get_ty, matrix_set_ty),
};

}  // namespace

ScriptObject* register_matrix_class(ScriptRuntime* runtime) {
    ScriptObject* matrix = make_class(&kNativeFunctionClass, matrix_construct, &kMatrixClass, runtime);
    if (matrix == nullptr) return nullptr;
    // The prototype is stored in the global record before the members are installed, and
    // matrix_object_create reads it from there.
    global_set_prototype(runtime, GLOBAL_PROTO_MATRIX, matrix->prototype);
    class_install_members(matrix->prototype, kPrototypeMembers);
    return matrix;
}
