/*
 * Implements the script Color class, which wraps one target clip and works on its display object's
 * colour transform. A Color holds one counted reference to its target, set by the constructor from
 * its first argument. Each prototype method looks the target up again through target_display
 * before touching the transform. Writes end in commit_change, which reclassifies the transform,
 * requests a redraw and marks the clip's state as script-transformed. The collector reaches the
 * target through the mark hook, and destruction releases it.
 */
#include "classes/color_class.h"

#include "render/clip_properties.h"
#include "render/display_list.h"
#include "render/render_math.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/script_value.h"

namespace {

// The field is cleared before the release, so the object never points at a reference it no longer
// counts, and a second call finds null and does nothing.
void color_destroy(ScriptObject* o) {
    auto* c = reinterpret_cast<ColorObject*>(o);
    ScriptObject* target = c->target;
    c->target = nullptr;
    if (target != nullptr) object_release(target);
}

// A reachable Color keeps its target clip object reachable.
void color_mark(ScriptObject* o) { gc_mark(reinterpret_cast<ColorObject*>(o)->target); }

}  // namespace

// Dropping the target is all the destroy hook does, so it also breaks an unreachable Color.
const ClassDescriptor kColorClass = {sizeof(ColorObject), color_destroy, nullptr, nullptr, nullptr,
                                     color_mark,          color_destroy};

// With truncation toward zero, 100 gives 256, 50 gives 128, -50 gives -128 and 33 gives 84. A
// percentage of 20000 would give 51200 and is clamped to 32767.
int16_t color_multiplier_from_percent(int32_t percent) {
    // 64-bit: a percentage near the 32-bit limits must not overflow on the way to 8.8.
    const int64_t m = int64_t{percent} * 256 / 100;
    if (m > INT16_MAX) return INT16_MAX;
    if (m < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(m);
}

// A round trip can lose precision: 33 percent becomes 84, which reads back as 32 (8400 / 256 =
// 32.8, truncated).
int32_t color_percent_from_multiplier(int16_t multiplier) { return int32_t{multiplier} * 100 / 256; }

namespace {

// Checking the descriptor makes every method a no-op when called on an object of another class.
ColorObject* as_color(ScriptObject* o) {
    return o != nullptr && o->cls == &kColorClass ? reinterpret_cast<ColorObject*>(o) : nullptr;
}

// The display object of the Color's target now, or null (no target, or its instance is gone).
DisplayObject* target_display(ScriptObject* self) {
    ColorObject* c = as_color(self);
    // A retained target can outlive its instance on the stage, so liveness is checked on each call
    // and not only at construction.
    if (c == nullptr || c->target == nullptr || !object_is_live_clip(c->target)) return nullptr;
    return clip_object_display(c->target);
}

// After a change: new flags, a redraw, and the timeline no longer recolours the instance.
void commit_change(ScriptObject* self, DisplayObject* d) {
    cxform_classify(&d->cxform);
    display_invalidate(d);
    // as_color cannot fail here, because callers got d from target_display, which only succeeds
    // for a Color. A target without clip state still gets its redraw but no flag.
    ClipState* state = clip_object_state(as_color(self)->target);
    if (state != nullptr) state->script_transformed = 1;
}

// Keeps the low 16 bits as two's complement: 70000 becomes 4464 and 40000 becomes -25536.
int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

int32_t color_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* caller,
                        int construct) {
    ColorObject* c = as_color(self);
    // Outside new, or without an argument, nothing is popped and all arguments are returned as
    // left over.
    if (construct == 0 || c == nullptr || caller == nullptr || argc < 1) return argc;
    // Borrowed: the display list holds the clip object; the Color takes its own reference.
    ScriptObject* target = vm_pop_target(caller, caller->target);
    // A missing target leaves any earlier one in place. A found one replaces it, and the old
    // reference is released first.
    if (target != nullptr) {
        if (c->target != nullptr) object_release(c->target);
        c->target = object_retain(target);
    }
    return argc - 1;
}

int32_t color_get_rgb(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    DisplayObject* d = target_display(self);
    if (d == nullptr) return argc;
    const CxForm& cx = d->cxform;
    // On the signed offsets: a negative offset borrows from the channel above it.
    value_set_int(result, int32_t{cx.add_r} * 65536 + int32_t{cx.add_g} * 256 + int32_t{cx.add_b});
    return argc;
}

int32_t color_set_rgb(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (as_color(self) == nullptr || argc < 1) return argc;
    ValueGuard v;
    // The value is popped before the target is checked, so the argument is consumed even when the
    // Color has no live target.
    vm_pop_value(x, v.get());
    DisplayObject* d = target_display(self);
    if (d == nullptr) return argc - 1;
    // 0xFF8000 yields offsets 255, 128 and 0. Bits above the low 24 are dropped.
    const uint32_t rgb = static_cast<uint32_t>(value_to_int(v.get(), x->context));
    CxForm& cx = d->cxform;
    cx.add_r = static_cast<int16_t>((rgb >> 16) & 0xFF);
    cx.add_g = static_cast<int16_t>((rgb >> 8) & 0xFF);
    cx.add_b = static_cast<int16_t>(rgb & 0xFF);
    // Zero colour multipliers leave only the offsets, a solid colour. The alpha multiplier and
    // offset are kept.
    cx.mult_r = cx.mult_g = cx.mult_b = 0;
    commit_change(self, d);
    return argc - 1;
}

void set_int_member(ScriptObject* o, const char* name, int32_t n) {
    ScriptValue v = value_undefined();
    value_set_int(&v, n);
    object_set_member(o, name, &v);
}

struct TransformField {
    const char* name;
    int16_t CxForm::*field;
    bool multiplier;
};

// Multiplier entries travel as percentages and offset entries as raw values. A multiplier of 256
// reads as 100, and an offset of 10 as 10.
constexpr TransformField kTransformFields[] = {
    {"ra", &CxForm::mult_r, true}, {"rb", &CxForm::add_r, false}, {"ga", &CxForm::mult_g, true},
    {"gb", &CxForm::add_g, false}, {"ba", &CxForm::mult_b, true}, {"bb", &CxForm::add_b, false},
    {"aa", &CxForm::mult_a, true}, {"ab", &CxForm::add_a, false},
};

int32_t color_get_transform(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    DisplayObject* d = target_display(self);
    if (d == nullptr) return argc;
    // The new object starts with one reference, which is dropped after it is stored in result.
    ScriptObject* o = new_plain_object(self->runtime);
    if (o == nullptr) return argc;
    for (const TransformField& f : kTransformFields) {
        const int16_t raw = d->cxform.*f.field;
        set_int_member(o, f.name, f.multiplier ? color_percent_from_multiplier(raw) : raw);
    }
    value_set_object(result, o);
    object_release(o);
    return argc;
}

int32_t color_set_transform(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (as_color(self) == nullptr || argc < 1) return argc;
    // The popped object is released at the end on every path after this point, including when
    // there is no live target.
    ScriptObject* source = vm_pop_object(x);
    DisplayObject* d = target_display(self);
    if (source == nullptr) return argc - 1;
    if (d != nullptr) {
        // Read every member first: a getter on the object may run script that removes the target.
        CxForm cx = d->cxform;
        for (const TransformField& f : kTransformFields) {
            ValueGuard v;
            // Absent, undefined or null members keep the field's current value.
            if (object_get_member(source, source, f.name, v.get(), nullptr) == 0) continue;
            if (v->tag == VALUE_UNDEFINED || v->tag == VALUE_NULL) continue;
            const int32_t n = value_to_int(v.get(), x->context);
            // Multipliers clamp and offsets wrap: ra 20000 gives 32767, and rb 70000 gives 4464.
            cx.*f.field = f.multiplier ? color_multiplier_from_percent(n) : low16(n);
        }
        // The target is looked up again, and the copy is written back only if it survived the
        // getters.
        d = target_display(self);
        if (d != nullptr) {
            d->cxform = cx;
            commit_change(self, d);
        }
    }
    object_release(source);
    return argc - 1;
}

constexpr ClassMember kPrototypeMembers[] = {
    member_method("getRGB", color_get_rgb),
    member_method("getTransform", color_get_transform),
    member_method("setRGB", color_set_rgb),
    member_method("setTransform", color_set_transform),
};

}  // namespace

ScriptObject* register_color_class(ScriptRuntime* runtime) {
    // The class is a native function whose instances use kColorTransform's sibling descriptor
    // kColorClass, and the four methods go on its prototype.
    ScriptObject* color = make_class(&kNativeFunctionClass, color_construct, &kColorClass, runtime);
    if (color == nullptr) return nullptr;
    class_install_members(color->prototype, kPrototypeMembers);
    return color;
}
