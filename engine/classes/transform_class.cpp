/*
 * Lets script read and change the matrix and colour transform of one movie clip through a
 * Transform object. The object holds one reference to the clip's script object, never its display
 * object. Every getter asks the process-wide display-ops table for the display object again and
 * returns a fresh Matrix, ColorTransform or Rectangle. Every setter pops a geom instance and
 * copies its value into the display object. The table has to be installed through
 * transform_set_display_ops before the process tables are sealed; until then every Transform
 * behaves as one without a clip.
 */
#include "classes/transform_class.h"

#include "classes/color_transform_class.h"
#include "classes/matrix_class.h"
#include "classes/point_class.h"
#include "classes/rectangle_class.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/script_runtime.h"
#include "runtime/process_tables.h"

namespace {

// Set once by the display list at start-up; read by every player.
const TransformDisplayOps* g_display_ops = nullptr;

// The field is cleared before the release, so a second call through either hook finds null and
// releases nothing.
void transform_destroy(ScriptObject* o) {
    auto* t = reinterpret_cast<TransformObject*>(o);
    ScriptObject* clip = t->clip;
    t->clip = nullptr;
    if (clip != nullptr) object_release(clip);
}

// A reachable Transform keeps its clip object reachable: the collection must not strip the
// members of a clip that content can still reach through transform.
void transform_mark(ScriptObject* o) { gc_mark(reinterpret_cast<TransformObject*>(o)->clip); }

}  // namespace

// Dropping the clip is all the destroy hook does, so it also breaks an unreachable Transform.
const ClassDescriptor kTransformClass = {sizeof(TransformObject), transform_destroy, nullptr, nullptr, nullptr,
                                         transform_mark,          transform_destroy};

// Once the process tables are sealed the table can no longer change, but the call still returns
// the one currently installed.
const TransformDisplayOps* transform_set_display_ops(const TransformDisplayOps* ops) {
    const TransformDisplayOps* previous = g_display_ops;
    if (!process_tables_sealed()) g_display_ops = ops;
    return previous;
}

namespace {

// Checks for this exact class, so a native called with any other `this`, or with null, returns
// early.
TransformObject* as_transform(ScriptObject* o) {
    return o != nullptr && o->cls == &kTransformClass ? reinterpret_cast<TransformObject*>(o) : nullptr;
}

// False when the runtime has no MovieClip class registered, so construction then keeps no clip.
bool is_movie_clip(const ScriptObject* o) {
    return o != nullptr && o->runtime->builtins.movieclip_class != nullptr &&
           o->cls == o->runtime->builtins.movieclip_class;
}

// The display object behind the Transform now, or null: no clip, a clip that left the display
// list, or no display list installed.
DisplayObject* live_display(ScriptObject* self) {
    TransformObject* t = as_transform(self);
    if (t == nullptr || t->clip == nullptr || g_display_ops == nullptr) return nullptr;
    // A kept clip may have left the display list since construction; it then counts as having no
    // display object.
    if (!object_is_live_clip(t->clip)) return nullptr;
    return g_display_ops->display_of(t->clip);
}

// Stores a newly created object in result and drops the creation reference; a null object
// (creation failed) leaves result undefined.
void set_new_object(ScriptValue* result, ScriptObject* o) {
    if (o == nullptr) return;
    value_set_object(result, o);
    object_release(o);
}

// Returns how many arguments are still on the stack. A plain call, or new Transform() with no
// argument, pops nothing. new Transform(mc) with argc 1 pops mc and returns 0, whether or not mc
// was kept.
int32_t transform_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* caller,
                            int construct) {
    TransformObject* t = as_transform(self);
    if (construct == 0 || t == nullptr || caller == nullptr || argc < 1) return argc;
    ScriptObject* clip = vm_pop_object(caller);
    if (is_movie_clip(clip) && object_is_live_clip(clip)) {
        // Releases a clip set by an earlier construction of the same object before taking the new
        // one.
        if (t->clip != nullptr) object_release(t->clip);
        t->clip = clip;  // keeps the popped value's reference
    } else if (clip != nullptr) {
        object_release(clip);
    }
    return argc - 1;
}

// Without a display object the getters leave their result undefined and the setters drop the
// value they were given.

int32_t transform_get_color_transform(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    DisplayObject* d = live_display(self);
    if (d == nullptr) return argc;
    // The result starts neutral, so it stays neutral if the operation writes nothing.
    CxForm cx = kCxFormNeutral;
    g_display_ops->get_cxform(d, &cx);
    set_new_object(result, color_transform_object_create(self->runtime, cx));
    return argc;
}

int32_t transform_set_color_transform(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (as_transform(self) == nullptr || argc < 1) return argc;
    // The argument is consumed even when it gives no ColorTransform.
    ScriptObject* ct = geom_pop_instance(x, &kColorTransformClass);
    if (ct == nullptr) return argc - 1;
    // The display object is looked up only after the pop, so the argument is consumed even for a
    // clip with no display object.
    DisplayObject* d = live_display(self);
    CxForm cx{};
    if (d != nullptr && color_transform_object_get(ct, &cx)) g_display_ops->set_cxform(d, cx);
    object_release(ct);
    return argc - 1;
}

// Uses the world colour transform, which the display ops bring up to date before returning it.
int32_t transform_get_concatenated_color_transform(ScriptObject* self, int32_t argc, ScriptValue* result,
                                                   ExecContext*) {
    DisplayObject* d = live_display(self);
    if (d == nullptr) return argc;
    CxForm cx = kCxFormNeutral;
    g_display_ops->world_cxform(d, &cx);
    set_new_object(result, color_transform_object_create(self->runtime, cx));
    return argc;
}

// The header gives the world matrix in twips.
int32_t transform_get_concatenated_matrix(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    DisplayObject* d = live_display(self);
    if (d == nullptr) return argc;
    AffineMatrix m = kMatrixIdentity;
    g_display_ops->world_matrix(d, &m);
    set_new_object(result, matrix_object_create(self->runtime, m));
    return argc;
}

int32_t transform_get_matrix(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    DisplayObject* d = live_display(self);
    if (d == nullptr) return argc;
    AffineMatrix m = kMatrixIdentity;
    g_display_ops->get_matrix(d, &m);
    set_new_object(result, matrix_object_create(self->runtime, m));
    return argc;
}

int32_t transform_set_matrix(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (as_transform(self) == nullptr || argc < 1) return argc;
    ScriptObject* mo = geom_pop_instance(x, &kMatrixClass);
    if (mo == nullptr) return argc - 1;
    DisplayObject* d = live_display(self);
    AffineMatrix m{};
    if (d != nullptr && matrix_object_get(mo, &m)) g_display_ops->set_matrix(d, m);
    object_release(mo);
    return argc - 1;
}

int32_t transform_get_pixel_bounds(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    DisplayObject* d = live_display(self);
    if (d == nullptr) return argc;
    // The rectangle starts empty and is filled in twips, in the parent's space, by the subtree
    // walk.
    BoundsRect b{0, 0, 0, 0};
    g_display_ops->subtree_bounds(d, &b);
    // A walk the net stopped has no bounds to give, not even empty ones.
    if (self->runtime->aborted != 0) return argc;
    set_new_object(result, rectangle_object_create(self->runtime, b));
    return argc;
}

// matrix and colorTransform are read-write; the concatenated values and pixelBounds have no
// setter, so they are read-only.
constexpr ClassMember kPrototypeMembers[] = {
    member_property("colorTransform", transform_get_color_transform, transform_set_color_transform),
    member_property("concatenatedColorTransform", transform_get_concatenated_color_transform, nullptr),
    member_property("concatenatedMatrix", transform_get_concatenated_matrix, nullptr),
    member_property("matrix", transform_get_matrix, transform_set_matrix),
    member_property("pixelBounds", transform_get_pixel_bounds, nullptr),
};

}  // namespace

// The prototype is cached in _global first and then given its members; both share the same object.
ScriptObject* register_transform_class(ScriptRuntime* runtime) {
    ScriptObject* transform = make_class(&kNativeFunctionClass, transform_construct, &kTransformClass, runtime);
    if (transform == nullptr) return nullptr;
    global_set_prototype(runtime, GLOBAL_PROTO_TRANSFORM, transform->prototype);
    class_install_members(transform->prototype, kPrototypeMembers);
    return transform;
}
