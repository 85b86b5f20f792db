/*
 * Implements the script Rectangle class, whose instances each hold one BoundsRect of 32-bit twips
 * (xmin, ymin, xmax, ymax) that every method, getter and setter reads or writes after checking
 * self's class descriptor. Arguments come off the VM stack in call order, and each native returns
 * argc less the values it popped, so a call on a non-Rectangle or with too few arguments pops
 * nothing. Results that are new Rectangles or Points are created holding one reference, stored
 * into the result and then released. rectangle_object_create takes the prototype that
 * register_rectangle_class records globally, so registration comes first for made instances to see
 * the members.
 */
#include "classes/rectangle_class.h"

#include <cstdio>

#include "classes/point_class.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"

// Its address is the identity test for Rectangle instances: rectangle_object_get and as_rect
// compare an object's cls pointer against it.
const ClassDescriptor kRectangleClass = {sizeof(RectangleObject), nullptr, nullptr, nullptr, nullptr, nullptr};

// The bounds are stored exactly as given, with no ordering of min and max; the caller owns the one
// reference returned.
ScriptObject* rectangle_object_create(ScriptRuntime* runtime, const BoundsRect& bounds) {
    ScriptObject* o = geom_instance_new(&kRectangleClass, global_prototype(runtime, GLOBAL_PROTO_RECTANGLE), runtime);
    if (o != nullptr) reinterpret_cast<RectangleObject*>(o)->bounds = bounds;
    return o;
}

// Returns false and leaves out untouched when o is null or of another class; out must point at
// storage otherwise.
bool rectangle_object_get(const ScriptObject* o, BoundsRect* out) {
    if (o == nullptr || o->cls != &kRectangleClass) return false;
    *out = reinterpret_cast<const RectangleObject*>(o)->bounds;
    return true;
}

namespace {

// Every native starts here, so a Rectangle method called on any other object returns its argc
// untouched and pops nothing.
RectangleObject* as_rect(ScriptObject* o) {
    return o != nullptr && o->cls == &kRectangleClass ? reinterpret_cast<RectangleObject*>(o) : nullptr;
}

// Widths and heights are differences of two 32-bit twips values: formed in 64 bits so that
// extreme bounds compare and print by their true size instead of a wrapped one.
int64_t width_of(const BoundsRect& r) { return int64_t{r.xmax} - r.xmin; }
int64_t height_of(const BoundsRect& r) { return int64_t{r.ymax} - r.ymin; }
// Inverted rectangles count as empty too. Example: xmin 100, xmax 100 gives width 0, so empty;
// xmin 100, xmax 40 gives width -60, also empty.
bool is_empty(const BoundsRect& r) { return width_of(r) <= 0 || height_of(r) <= 0; }

// When the object cannot be made the result is left as it was.
void set_rect_result(ScriptValue* result, ScriptRuntime* runtime, const BoundsRect& bounds) {
    ScriptObject* o = rectangle_object_create(runtime, bounds);
    if (o == nullptr) return;
    value_set_object(result, o);
    object_release(o);
}

// Takes 64-bit coordinates so that 64-bit widths and heights can be passed; geom_saturate narrows
// each before the Point is built.
void set_point_result(ScriptValue* result, ScriptRuntime* runtime, int64_t x, int64_t y) {
    ScriptObject* o = point_object_create(runtime, geom_saturate(x), geom_saturate(y));
    if (o == nullptr) return;
    value_set_object(result, o);
    object_release(o);
}

// Pops one value; true with its twips when it was a Point.
bool pop_point(ExecContext* x, Point32* out) {
    // The reference the pop hands back is released once the twips are copied out.
    ScriptObject* p = geom_pop_instance(x, &kPointClass);
    if (p == nullptr) return false;
    point_object_get(p, out);
    object_release(p);
    return true;
}

// Pops one value; true with its bounds when it was a Rectangle.
bool pop_rect(ExecContext* x, BoundsRect* out) {
    ScriptObject* r = geom_pop_instance(x, &kRectangleClass);
    if (r == nullptr) return false;
    rectangle_object_get(r, out);
    object_release(r);
    return true;
}

// Called without construct it does nothing. Up to four numbers are popped as x, y, width and
// height; missing ones stay 0, and any beyond four are left for the caller. Example in twips: v =
// {200, 400, 600, 800} gives bounds {200, 400, 800, 1200}, the sums formed in 64 bits.
int32_t rectangle_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* caller,
                            int construct) {
    RectangleObject* r = as_rect(self);
    if (construct == 0 || r == nullptr || caller == nullptr) return argc;
    Twips v[4] = {0, 0, 0, 0};
    int32_t left = argc;
    for (Twips& t : v) {
        if (left == 0) break;
        t = geom_twips_round_finite(geom_pop_number(caller));
        --left;
    }
    r->bounds = BoundsRect{v[0], v[1], geom_saturate(int64_t{v[0]} + v[2]), geom_saturate(int64_t{v[1]} + v[3])};
    return left;
}

// The copy is a separate object, so later changes to either rectangle do not reach the other.
int32_t rectangle_clone(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    RectangleObject* r = as_rect(self);
    if (r != nullptr) set_rect_result(result, self->runtime, r->bounds);
    return argc;
}

// Half-open test: left and top edges are inside, right and bottom edges are not. Example: with
// xmin 0 and xmax 100, x = 99 is inside and x = 100 is outside.
bool contains_point(const BoundsRect& b, Point32 p) {
    return b.xmin <= p.x && p.x < b.xmax && b.ymin <= p.y && p.y < b.ymax;
}

// Pops x then y and rounds with geom_twips_round, not the finite variant the constructor and the
// x, y, width and height setters use.
int32_t rectangle_contains(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    RectangleObject* r = as_rect(self);
    if (r == nullptr || argc < 2) return argc;
    const Twips px = geom_twips_round(geom_pop_number(x));
    const Twips py = geom_twips_round(geom_pop_number(x));
    value_set_bool(result, contains_point(r->bounds, Point32{px, py}));
    return argc - 2;
}

// A value that is not a Point is still popped and gives false.
int32_t rectangle_contains_point(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    RectangleObject* r = as_rect(self);
    if (r == nullptr || argc < 1) return argc;
    Point32 p{};
    value_set_bool(result, pop_point(x, &p) && contains_point(r->bounds, p));
    return argc - 1;
}

// The other rectangle's top-left must pass the half-open test, while its right and bottom edges
// may reach this one's right and bottom edges inclusively and must lie strictly past its left and
// top edges.
int32_t rectangle_contains_rectangle(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    RectangleObject* r = as_rect(self);
    if (r == nullptr || argc < 1) return argc;
    BoundsRect o{};
    const BoundsRect& b = r->bounds;
    const bool inside = pop_rect(x, &o) && contains_point(b, Point32{o.xmin, o.ymin}) && b.xmin < o.xmax &&
                        o.xmax <= b.xmax && b.ymin < o.ymax && o.ymax <= b.ymax;
    value_set_bool(result, inside);
    return argc - 1;
}

// All four bounds must match exactly; a non-Rectangle argument gives false.
int32_t rectangle_equals(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    RectangleObject* r = as_rect(self);
    if (r == nullptr || argc < 1) return argc;
    BoundsRect o{};
    const BoundsRect& b = r->bounds;
    value_set_bool(result,
                   pop_rect(x, &o) && o.xmin == b.xmin && o.ymin == b.ymin && o.xmax == b.xmax && o.ymax == b.ymax);
    return argc - 1;
}

// dx and dy are 64-bit, so each sum or difference is formed in 64 bits before geom_saturate
// narrows it; negative amounts shrink the rectangle.
void inflate_by(BoundsRect* b, int64_t dx, int64_t dy) {
    b->xmin = geom_saturate(b->xmin - dx);
    b->xmax = geom_saturate(b->xmax + dx);
    b->ymin = geom_saturate(b->ymin - dy);
    b->ymax = geom_saturate(b->ymax + dy);
}

// Moves both edges of each axis by the same 64-bit amount, so width and height are kept unless
// geom_saturate narrows an edge.
void offset_by(BoundsRect* b, int64_t dx, int64_t dy) {
    b->xmin = geom_saturate(b->xmin + dx);
    b->xmax = geom_saturate(b->xmax + dx);
    b->ymin = geom_saturate(b->ymin + dy);
    b->ymax = geom_saturate(b->ymax + dy);
}

// Pops dx then dy, each converted with geom_twips_floor; the same amount is applied on both sides
// of each axis.
int32_t rectangle_inflate(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    RectangleObject* r = as_rect(self);
    if (r == nullptr || argc < 2) return argc;
    const Twips dx = geom_twips_floor(geom_pop_number(x));
    const Twips dy = geom_twips_floor(geom_pop_number(x));
    inflate_by(&r->bounds, dx, dy);
    return argc - 2;
}

// A non-Point value is popped and leaves the rectangle unchanged.
int32_t rectangle_inflate_point(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    RectangleObject* r = as_rect(self);
    if (r == nullptr || argc < 1) return argc;
    Point32 p{};
    if (pop_point(x, &p)) inflate_by(&r->bounds, p.x, p.y);
    return argc - 1;
}

// The overlap takes the larger mins and smaller maxes. Example: 0..100 with 50..150 gives 50..100;
// with 200..300 it gives xmin 200, xmax 100, which is empty, so the zero rectangle is returned
// instead. A non-Rectangle argument sets no result.
int32_t rectangle_intersection(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    RectangleObject* r = as_rect(self);
    if (r == nullptr || argc < 1) return argc;
    BoundsRect o{};
    if (pop_rect(x, &o)) {
        const BoundsRect& b = r->bounds;
        BoundsRect out{b.xmin > o.xmin ? b.xmin : o.xmin, b.ymin > o.ymin ? b.ymin : o.ymin,
                       b.xmax < o.xmax ? b.xmax : o.xmax, b.ymax < o.ymax ? b.ymax : o.ymax};
        if (is_empty(b) || is_empty(o) || is_empty(out)) out = BoundsRect{0, 0, 0, 0};
        set_rect_result(result, self->runtime, out);
    }
    return argc - 1;
}

int32_t rectangle_intersects(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    RectangleObject* r = as_rect(self);
    if (r == nullptr || argc < 1) return argc;
    BoundsRect o{};
    if (pop_rect(x, &o)) {
        const BoundsRect& b = r->bounds;
        value_set_bool(result, !is_empty(b) && !is_empty(o) && b.xmin < o.xmax && o.xmin < b.xmax && b.ymin < o.ymax &&
                                   o.ymin < b.ymax);
    }
    return argc - 1;
}

int32_t rectangle_is_empty(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    RectangleObject* r = as_rect(self);
    if (r != nullptr) value_set_bool(result, is_empty(r->bounds));
    return argc;
}

// Pops dx then dy, floored to twips like inflate.
int32_t rectangle_offset(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    RectangleObject* r = as_rect(self);
    if (r == nullptr || argc < 2) return argc;
    const Twips dx = geom_twips_floor(geom_pop_number(x));
    const Twips dy = geom_twips_floor(geom_pop_number(x));
    offset_by(&r->bounds, dx, dy);
    return argc - 2;
}

int32_t rectangle_offset_point(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    RectangleObject* r = as_rect(self);
    if (r == nullptr || argc < 1) return argc;
    Point32 p{};
    if (pop_point(x, &p)) offset_by(&r->bounds, p.x, p.y);
    return argc - 1;
}

// Sets all four bounds to zero rather than only collapsing width or height.
int32_t rectangle_set_empty(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    RectangleObject* r = as_rect(self);
    if (r != nullptr) r->bounds = BoundsRect{0, 0, 0, 0};
    return argc;
}

// Width and height are measured in 64 bits and passed through geom_saturate before conversion; the
// 160-byte buffer holds the labels plus four %.11g numbers.
int32_t rectangle_to_string(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    RectangleObject* r = as_rect(self);
    if (r == nullptr) return argc;
    const BoundsRect& b = r->bounds;
    char text[160];
    std::snprintf(text, sizeof text, "(x=%.11g, y=%.11g, w=%.11g, h=%.11g)", geom_text_pixels(b.xmin),
                  geom_text_pixels(b.ymin), geom_text_pixels(geom_saturate(width_of(b))),
                  geom_text_pixels(geom_saturate(height_of(b))));
    value_set_cstring(result, text, x->context);
    return argc;
}

// The union keeps the class's own notion of empty (width or height not positive) rather than
// the display list's marker rectangle, so a real rectangle at the far left edge still counts.
int32_t rectangle_union(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    RectangleObject* r = as_rect(self);
    if (r == nullptr || argc < 1) return argc;
    BoundsRect o{};
    if (pop_rect(x, &o)) {
        const BoundsRect& b = r->bounds;
        BoundsRect out;
        // With both empty the other rectangle is returned as it stands.
        if (is_empty(b)) {
            out = o;
        } else if (is_empty(o)) {
            out = b;
        } else {
            out = BoundsRect{b.xmin < o.xmin ? b.xmin : o.xmin, b.ymin < o.ymin ? b.ymin : o.ymin,
                             b.xmax > o.xmax ? b.xmax : o.xmax, b.ymax > o.ymax ? b.ymax : o.ymax};
        }
        set_rect_result(result, self->runtime, out);
    }
    return argc - 1;
}

// --- Accessors ---------------------------------------------------------------------------------

// Getter and setter bodies over one bound; the getters never pop, the setters pop one value.
#define RECT_GETTER(name, expr)                                                         \
    int32_t name(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) { \
        RectangleObject* r = as_rect(self);                                             \
        if (r != nullptr) {                                                             \
            const BoundsRect& b = r->bounds;                                            \
            value_set_number(result, geom_pixels(expr));                                \
        }                                                                               \
        return argc;                                                                    \
    }

// left, top, right and bottom report their bound directly; width and height are narrowed from the
// 64-bit difference, so an inverted rectangle reports a negative size.
RECT_GETTER(rectangle_get_left, b.xmin)
RECT_GETTER(rectangle_get_top, b.ymin)
RECT_GETTER(rectangle_get_right, b.xmax)
RECT_GETTER(rectangle_get_bottom, b.ymax)
RECT_GETTER(rectangle_get_width, geom_saturate(width_of(b)))
RECT_GETTER(rectangle_get_height, geom_saturate(height_of(b)))
#undef RECT_GETTER

// The rectangle and the number a setter was given, or null when self is not a Rectangle.
RectangleObject* setter_target(ScriptObject* self, int32_t argc, ExecContext* x, Fixed32* value) {
    // Also null, with nothing popped, when no argument was passed.
    RectangleObject* r = as_rect(self);
    if (r == nullptr || argc < 1) return nullptr;
    *value = geom_pop_number(x);
    return r;
}

int32_t rectangle_set_left(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    Fixed32 v;
    RectangleObject* r = setter_target(self, argc, x, &v);
    if (r == nullptr) return argc;
    // Only xmin moves, so the width changes; the x setter instead keeps the width.
    r->bounds.xmin = geom_twips_round(v);
    return argc - 1;
}

int32_t rectangle_set_top(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    Fixed32 v;
    RectangleObject* r = setter_target(self, argc, x, &v);
    if (r == nullptr) return argc;
    r->bounds.ymin = geom_twips_round(v);
    return argc - 1;
}

int32_t rectangle_set_right(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    Fixed32 v;
    RectangleObject* r = setter_target(self, argc, x, &v);
    if (r == nullptr) return argc;
    r->bounds.xmax = geom_twips_round(v);
    return argc - 1;
}

int32_t rectangle_set_bottom(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    Fixed32 v;
    RectangleObject* r = setter_target(self, argc, x, &v);
    if (r == nullptr) return argc;
    r->bounds.ymax = geom_twips_round(v);
    return argc - 1;
}

// x and y move the rectangle and keep its size.
int32_t rectangle_set_x(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    Fixed32 v;
    RectangleObject* r = setter_target(self, argc, x, &v);
    if (r == nullptr) return argc;
    // The width is taken before xmin changes so xmax can follow it. Example: bounds 0..100 with x
    // set to 50 twips gives 50..150.
    const int64_t w = width_of(r->bounds);
    r->bounds.xmin = geom_twips_round_finite(v);
    r->bounds.xmax = geom_saturate(r->bounds.xmin + w);
    return argc - 1;
}

int32_t rectangle_set_y(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    Fixed32 v;
    RectangleObject* r = setter_target(self, argc, x, &v);
    if (r == nullptr) return argc;
    const int64_t h = height_of(r->bounds);
    r->bounds.ymin = geom_twips_round_finite(v);
    r->bounds.ymax = geom_saturate(r->bounds.ymin + h);
    return argc - 1;
}

int32_t rectangle_set_width(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    Fixed32 v;
    RectangleObject* r = setter_target(self, argc, x, &v);
    if (r == nullptr) return argc;
    // xmin stays; a negative width puts xmax left of xmin, which is_empty then reports as empty.
    r->bounds.xmax = geom_saturate(int64_t{r->bounds.xmin} + geom_twips_round_finite(v));
    return argc - 1;
}

int32_t rectangle_set_height(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    Fixed32 v;
    RectangleObject* r = setter_target(self, argc, x, &v);
    if (r == nullptr) return argc;
    r->bounds.ymax = geom_saturate(int64_t{r->bounds.ymin} + geom_twips_round_finite(v));
    return argc - 1;
}

// Each read makes a new Point, so changing it does not change the rectangle.
int32_t rectangle_get_top_left(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    RectangleObject* r = as_rect(self);
    if (r != nullptr) set_point_result(result, self->runtime, r->bounds.xmin, r->bounds.ymin);
    return argc;
}

int32_t rectangle_get_bottom_right(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    RectangleObject* r = as_rect(self);
    if (r != nullptr) set_point_result(result, self->runtime, r->bounds.xmax, r->bounds.ymax);
    return argc;
}

// Width and height are passed in 64 bits and narrowed by set_point_result.
int32_t rectangle_get_size(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    RectangleObject* r = as_rect(self);
    if (r != nullptr) set_point_result(result, self->runtime, width_of(r->bounds), height_of(r->bounds));
    return argc;
}

// Setters that take a Point ignore any other value (it is still popped).
int32_t rectangle_set_top_left(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    RectangleObject* r = as_rect(self);
    if (r == nullptr || argc < 1) return argc;
    Point32 p{};
    if (pop_point(x, &p)) {
        // Only the top-left corner moves; the bottom-right stays where it was, so the size
        // changes.
        r->bounds.xmin = p.x;
        r->bounds.ymin = p.y;
    }
    return argc - 1;
}

int32_t rectangle_set_bottom_right(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    RectangleObject* r = as_rect(self);
    if (r == nullptr || argc < 1) return argc;
    Point32 p{};
    if (pop_point(x, &p)) {
        r->bounds.xmax = p.x;
        r->bounds.ymax = p.y;
    }
    return argc - 1;
}

int32_t rectangle_set_size(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    RectangleObject* r = as_rect(self);
    if (r == nullptr || argc < 1) return argc;
    Point32 p{};
    if (pop_point(x, &p)) {
        // The new far corner is the kept top-left plus the Point, summed in 64 bits before
        // geom_saturate.
        r->bounds.xmax = geom_saturate(int64_t{r->bounds.xmin} + p.x);
        r->bounds.ymax = geom_saturate(int64_t{r->bounds.ymin} + p.y);
    }
    return argc - 1;
}

// x and y share the left and top getters but have their own setters, which keep the size instead
// of moving only one edge.
constexpr ClassMember kPrototypeMembers[] = {
    member_method("clone", rectangle_clone),
    member_method("contains", rectangle_contains),
    member_method("containsPoint", rectangle_contains_point),
    member_method("containsRectangle", rectangle_contains_rectangle),
    member_method("equals", rectangle_equals),
    member_method("inflate", rectangle_inflate),
    member_method("inflatePoint", rectangle_inflate_point),
    member_method("intersection", rectangle_intersection),
    member_method("intersects", rectangle_intersects),
    member_method("isEmpty", rectangle_is_empty),
    member_method("offset", rectangle_offset),
    member_method("offsetPoint", rectangle_offset_point),
    member_method("setEmpty", rectangle_set_empty),
    member_method("toString", rectangle_to_string),
    member_method("union", rectangle_union),
    member_property("bottom", rectangle_get_bottom, rectangle_set_bottom),
    member_property("bottomRight", rectangle_get_bottom_right, rectangle_set_bottom_right),
    member_property("height", rectangle_get_height, rectangle_set_height),
    member_property("left", rectangle_get_left, rectangle_set_left),
    member_property("right", rectangle_get_right, rectangle_set_right),
    member_property("size", rectangle_get_size, rectangle_set_size),
    member_property("top", rectangle_get_top, rectangle_set_top),
    member_property("topLeft", rectangle_get_top_left, rectangle_set_top_left),
    member_property("width", rectangle_get_width, rectangle_set_width),
    member_property("x", rectangle_get_left, rectangle_set_x),
    member_property("y", rectangle_get_top, rectangle_set_y),
};

}  // namespace

// The class object is returned with its prototype already recorded globally and the members
// installed; null when make_class fails, in which case nothing is recorded.
ScriptObject* register_rectangle_class(ScriptRuntime* runtime) {
    ScriptObject* rectangle = make_class(&kNativeFunctionClass, rectangle_construct, &kRectangleClass, runtime);
    if (rectangle == nullptr) return nullptr;
    global_set_prototype(runtime, GLOBAL_PROTO_RECTANGLE, rectangle->prototype);
    class_install_members(rectangle->prototype, kPrototypeMembers);
    return rectangle;
}
