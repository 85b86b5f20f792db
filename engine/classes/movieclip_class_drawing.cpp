// The drawing-API members of MovieClip and the accessors of the clip's drawing state (scale9Grid,
// scrollRect). Script values arrive in pixels and percent; the command buffer takes twips and
// 0..255 alphas.
#include <cmath>
#include <cstring>

#include "classes/bitmapdata_class.h"
#include "classes/movieclip_class.h"
#include "classes/movieclip_class_members.h"
#include "classes/movieclip_object.h"
#include "classes/matrix_class.h"
#include "classes/point_class.h"
#include "classes/rectangle_class.h"
#include "render/draw_commands.h"
#include "render/drawing_state.h"
#include "runtime/array_storage.h"
#include "runtime/exec_context.h"
#include "runtime/fixed32.h"
#include "runtime/member_access.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/vm_stack.h"

namespace {

// Gradient matrices: 40 = 65536 / 1638.4, the gradient square being 32768 twips wide.
constexpr double kGradientScale = 40.0;
constexpr double kTwipsPerPixelD = 20.0;
constexpr int kGradientArguments = 5;
constexpr int kGradientArgumentsMax = 8;

DrawingBuffer* clip_buffer(ScriptObject* self) {
    MovieClipObject* clip = movieclip_live(self);
    return clip != nullptr ? drawing_buffer_of(clip->clip.display) : nullptr;
}

// The integer part plus one when the fraction is one half or more; NaN gives 0 and values past
// the 32-bit range saturate (a script value must not make the conversion undefined).
int32_t round_half_up(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::floor(v + 0.5);
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

double value_double(const ScriptValue* v, RuntimeContext* cx) {
    Fixed32 n = kFixedZero;
    value_to_number(v, cx, &n);
    return fixed_to_double(n);
}

// The number member `name` of `o`; false when the object has no such member.
bool number_member(ScriptObject* o, const char* name, RuntimeContext* cx, double* out) {
    ValueGuard v;
    if (object_get_member(o, o, name, v.get(), nullptr) == 0) return false;
    *out = value_double(v.get(), cx);
    return true;
}

bool string_is(const ScriptValue* v, const char* text) {
    return v->tag == VALUE_STRING && string_equals_cstr(v->string, text) != 0;
}

// A gradient matrix from its script form: the "box" form (matrixType "box" with x, y, w, h, r),
// a flash.geom Matrix (when `accept_matrix`), or the a/b/d/e/g/h form. False ends the call.
bool gradient_matrix(ScriptObject* o, bool accept_matrix, RuntimeContext* cx, AffineMatrix* out) {
    ValueGuard type;
    if (object_get_member(o, o, "matrixType", type.get(), nullptr) != 0) {
        StringRef text(value_to_string(type.get(), cx));
        if (!text || string_equals_cstr(text.get(), "box") == 0) return false;
        double x = 0, y = 0, w = 0, h = 0, r = 0;
        if (!number_member(o, "x", cx, &x) || !number_member(o, "y", cx, &y) || !number_member(o, "w", cx, &w) ||
            !number_member(o, "h", cx, &h) || !number_member(o, "r", cx, &r)) {
            return false;
        }
        const double c = std::cos(r);
        const double s = std::sin(r);
        out->a = round_half_up(w * kGradientScale * c);
        out->b = round_half_up(h * kGradientScale * s);
        out->c = -round_half_up(w * kGradientScale * s);
        out->d = round_half_up(h * kGradientScale * c);
        out->tx = round_half_up((w / 2 + x) * kTwipsPerPixelD);
        out->ty = round_half_up((h / 2 + y) * kTwipsPerPixelD);
        return true;
    }
    if (accept_matrix && matrix_object_get(o, out)) return true;
    double a = 0, b = 0, d = 0, e = 0, g = 0, h = 0;
    if (!number_member(o, "a", cx, &a) || !number_member(o, "b", cx, &b) || !number_member(o, "d", cx, &d) ||
        !number_member(o, "e", cx, &e) || !number_member(o, "g", cx, &g) || !number_member(o, "h", cx, &h)) {
        return false;
    }
    out->a = round_half_up(a * kGradientScale);
    out->b = round_half_up(b * kGradientScale);
    out->c = round_half_up(d * kGradientScale);
    out->d = round_half_up(e * kGradientScale);
    out->tx = round_half_up(g * kTwipsPerPixelD);
    out->ty = round_half_up(h * kTwipsPerPixelD);
    return true;
}

// Colours, alphas (stored 0..255) and ratios of a gradient; false unless all three are Arrays of
// one length. At most DRAWING_GRADIENT_MAX_ENTRIES entries are taken.
struct GradientEntries {
    int32_t count = 0;
    uint32_t colors[DRAWING_GRADIENT_MAX_ENTRIES] = {};
    uint16_t alphas[DRAWING_GRADIENT_MAX_ENTRIES] = {};
    int32_t ratios[DRAWING_GRADIENT_MAX_ENTRIES] = {};
};

bool gradient_entries(ScriptObject* colors, ScriptObject* alphas, ScriptObject* ratios, RuntimeContext* cx,
                      GradientEntries* out) {
    if (!array_is_array(colors) || !array_is_array(alphas) || !array_is_array(ratios)) return false;
    const uint32_t n = array_length(colors);
    if (array_length(alphas) != n || array_length(ratios) != n) return false;
    out->count = static_cast<int32_t>(n < DRAWING_GRADIENT_MAX_ENTRIES ? n : DRAWING_GRADIENT_MAX_ENTRIES);
    for (int32_t i = 0; i < out->count; ++i) {
        const uint32_t k = static_cast<uint32_t>(i);
        out->colors[i] = static_cast<uint32_t>(value_to_int(array_element(colors, k), cx));
        out->alphas[i] = drawing_alpha_from_script(value_to_int(array_element(alphas, k), cx));
        out->ratios[i] = value_to_int(array_element(ratios, k), cx);
    }
    return true;
}

// The object of a popped value, or null.
ScriptObject* value_object(const ScriptValue* v) { return v->tag == VALUE_OBJECT ? v->object : nullptr; }

// Pops the two coordinates of a point as twips (pixels x 20 to the nearest twip; NaN and the
// infinities give 0).
void pop_point(ExecContext* x, int32_t* px, int32_t* py) {
    *px = geom_twips_round_finite(geom_pop_number(x));
    *py = geom_twips_round_finite(geom_pop_number(x));
}

int32_t clamp_to_i32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint8_t scale_mode_of(const ScriptValue* v) {
    if (string_is(v, "none")) return DRAWING_SCALE_NONE;
    if (string_is(v, "vertical")) return DRAWING_SCALE_VERTICAL;
    if (string_is(v, "horizontal")) return DRAWING_SCALE_HORIZONTAL;
    return DRAWING_SCALE_NORMAL;
}

uint8_t caps_of(const ScriptValue* v) {
    if (string_is(v, "square")) return DRAWING_CAPS_SQUARE;
    if (string_is(v, "none")) return DRAWING_CAPS_NONE;
    return DRAWING_CAPS_ROUND;
}

uint8_t joints_of(const ScriptValue* v) {
    if (string_is(v, "miter")) return DRAWING_JOINTS_MITER;
    if (string_is(v, "bevel")) return DRAWING_JOINTS_BEVEL;
    return DRAWING_JOINTS_ROUND;
}

// The rectangle of a drawing-state accessor's value: a Rectangle object, or null to clear.
bool popped_rectangle(ExecContext* x, BoundsRect* out) {
    ValueGuard v;
    vm_pop_value(x, v.get());
    return rectangle_object_get(value_object(v.get()), out);
}

}  // namespace

int32_t mc_clear(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    DrawingBuffer* buffer = clip_buffer(self);
    if (buffer == nullptr) return argc;
    drawing_clear(buffer);
    return argc;
}

int32_t mc_end_fill(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    DrawingBuffer* buffer = clip_buffer(self);
    if (buffer != nullptr) drawing_end_fill(buffer);
    return argc;
}

int32_t mc_begin_fill(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    DrawingBuffer* buffer = clip_buffer(self);
    if (buffer == nullptr) return argc;
    int32_t left = argc;
    uint32_t rgb = 0;
    int32_t alpha = 100;
    if (left > 0) {
        rgb = static_cast<uint32_t>(geom_pop_int(x));
        --left;
    }
    if (left > 0) {
        alpha = geom_pop_int(x);
        --left;
    }
    // Without arguments the command ends the fill.
    drawing_begin_fill(buffer, argc > 0 ? 1 : 0, rgb & 0xFFFFFFu, drawing_alpha_from_script(alpha));
    return left;
}

int32_t mc_move_to(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    DrawingBuffer* buffer = clip_buffer(self);
    if (buffer == nullptr || argc < 2) return argc;
    int32_t px = 0, py = 0;
    pop_point(x, &px, &py);
    drawing_move_to(buffer, px, py);
    return argc - 2;
}

int32_t mc_line_to(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    DrawingBuffer* buffer = clip_buffer(self);
    if (buffer == nullptr || argc < 2) return argc;
    int32_t px = 0, py = 0;
    pop_point(x, &px, &py);
    drawing_line_to(buffer, px, py);
    return argc - 2;
}

int32_t mc_curve_to(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    DrawingBuffer* buffer = clip_buffer(self);
    if (buffer == nullptr || argc < 4) return argc;
    int32_t cx = 0, cy = 0, ax = 0, ay = 0;
    pop_point(x, &cx, &cy);
    pop_point(x, &ax, &ay);
    drawing_curve_to(buffer, cx, cy, ax, ay);
    return argc - 4;
}

int32_t mc_line_style(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    DrawingBuffer* buffer = clip_buffer(self);
    if (buffer == nullptr) return argc;
    constexpr int32_t kArguments = 8;
    ValueGuard args[kArguments];
    const int32_t popped = argc < kArguments ? argc : kArguments;
    for (int32_t i = 0; i < popped; ++i) vm_pop_value(x, args[i].get());
    RuntimeContext* cx = x->context;
    const int32_t thickness = popped > 0 ? value_to_int(args[0].get(), cx) : 0;
    const uint32_t rgb = popped > 1 ? static_cast<uint32_t>(value_to_int(args[1].get(), cx)) : 0;
    const int32_t alpha = popped > 2 ? value_to_int(args[2].get(), cx) : 100;
    const int hinting = popped > 3 ? value_to_bool(args[3].get(), cx) : 0;
    const uint8_t scale = popped > 4 ? scale_mode_of(args[4].get()) : uint8_t{DRAWING_SCALE_NORMAL};
    const uint8_t caps = popped > 5 ? caps_of(args[5].get()) : uint8_t{DRAWING_CAPS_ROUND};
    const uint8_t joints = popped > 6 ? joints_of(args[6].get()) : uint8_t{DRAWING_JOINTS_ROUND};
    const int32_t miter = popped > 7 ? value_to_int(args[7].get(), cx) : 0;
    int64_t width = int64_t{thickness} * 20;
    if (width < 1) width = 1;
    // Without arguments the line style is switched off.
    drawing_line_style(buffer, argc > 0 ? 1 : 0, clamp_to_i32(width), drawing_alpha_from_script(alpha), rgb & 0xFFFFFFu,
                       hinting != 0 ? 1 : 0, scale, caps, joints, miter);
    return argc - popped;
}

// The first five arguments of beginGradientFill and lineGradientStyle: the kind ("linear" or
// "radial"), the colours, alphas and ratios arrays and the matrix. False ends the call.
bool gradient_arguments(const ValueGuard* args, RuntimeContext* cx, int* linear, GradientEntries* entries,
                        AffineMatrix* m) {
    if (string_is(args[0].get(), "linear")) {
        *linear = 1;
    } else if (string_is(args[0].get(), "radial")) {
        *linear = 0;
    } else {
        return false;
    }
    ScriptObject* colors = value_object(args[1].get());
    ScriptObject* alphas = value_object(args[2].get());
    ScriptObject* ratios = value_object(args[3].get());
    ScriptObject* matrix_object = value_object(args[4].get());
    if (colors == nullptr || alphas == nullptr || ratios == nullptr || matrix_object == nullptr) return false;
    return gradient_entries(colors, alphas, ratios, cx, entries) && gradient_matrix(matrix_object, true, cx, m);
}

int32_t mc_begin_gradient_fill(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    DrawingBuffer* buffer = clip_buffer(self);
    if (buffer == nullptr) return argc;
    if (argc == 0) {
        // No argument ends the gradient fill.
        drawing_begin_gradient_fill(buffer, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        return argc;
    }
    if (argc < kGradientArguments) return argc;
    ValueGuard args[kGradientArgumentsMax];
    const int32_t popped = argc < kGradientArgumentsMax ? argc : kGradientArgumentsMax;
    for (int32_t i = 0; i < popped; ++i) vm_pop_value(x, args[i].get());
    const int32_t left = argc - popped;
    RuntimeContext* cx = x->context;

    int linear = 0;
    GradientEntries entries;
    AffineMatrix m{};
    if (!gradient_arguments(args, cx, &linear, &entries, &m)) return left;

    int spread = 0;
    if (popped > 5) {
        const ScriptValue* v = args[5].get();
        if (string_is(v, "pad")) {
            spread = 0;
        } else if (string_is(v, "reflect")) {
            spread = 1;
        } else if (string_is(v, "repeat")) {
            spread = 2;
        } else {
            return left;
        }
    }
    int interpolation = 0;
    if (popped > 6) {
        const ScriptValue* v = args[6].get();
        if (string_is(v, "RGB")) {
            interpolation = 0;
        } else if (string_is(v, "linearRGB")) {
            interpolation = 1;
        } else {
            return left;
        }
    }
    int32_t focal = 0;
    int focal_flag = 0;
    if (popped > 7) {
        focal = round_half_up(value_double(args[7].get(), cx) * 256.0);
        focal_flag = 1;
    }

    drawing_begin_gradient_fill(buffer, 1, linear, entries.count, entries.colors, entries.alphas, entries.ratios, &m,
                                spread, interpolation, focal, focal_flag);
    return left;
}

// 16.16 of a script number, saturating; NaN gives 0.
int32_t to_fixed16_saturating(double v) {
    const double x = v * 65536.0;
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Whole twips of a number of pixels, rounded down and saturating; NaN gives 0.
int32_t to_twips_floor(double v) {
    const double x = std::floor(v * kTwipsPerPixelD);
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// A bitmap fill's matrix: a flash.geom Matrix as it is, or an object with all of a, b, c, d, tx
// and ty (pixels for the translation). False when it is neither.
bool bitmap_fill_matrix(ScriptObject* o, RuntimeContext* cx, AffineMatrix* out) {
    if (o == nullptr) return false;
    if (matrix_object_get(o, out)) return true;
    double v[6];
    static constexpr const char* kNames[6] = {"a", "b", "c", "d", "tx", "ty"};
    for (int i = 0; i < 6; ++i) {
        if (!number_member(o, kNames[i], cx, &v[i])) return false;
    }
    *out = AffineMatrix{to_fixed16_saturating(v[0]), to_fixed16_saturating(v[1]), to_fixed16_saturating(v[2]),
                        to_fixed16_saturating(v[3]), to_twips_floor(v[4]),        to_twips_floor(v[5])};
    return true;
}

// beginBitmapFill(bitmap [, matrix [, repeat [, smoothing]]]): fills with a BitmapData's pixels;
// any other value draws nothing. Repeat defaults to true; smoothing is not used. A disposed
// BitmapData gives a fill that paints nothing.
int32_t mc_begin_bitmap_fill(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    DrawingBuffer* buffer = clip_buffer(self);
    if (buffer == nullptr || argc < 1) return argc;
    ObjectRef bitmap(vm_pop_object(x));
    int32_t left = argc - 1;
    ObjectRef matrix_object(left > 0 ? vm_pop_object(x) : nullptr);
    if (left > 0) --left;
    bool repeat = true;
    if (left > 0) {
        repeat = vm_pop_bool(x) != 0;
        --left;
    }
    if (left > 0) {
        vm_pop_discard(x);
        --left;
    }
    BitmapDataObject* b = bitmapdata_of(bitmap.get());
    if (b == nullptr) return left;
    AffineMatrix m{};
    const bool has_matrix = bitmap_fill_matrix(matrix_object.get(), x->context, &m);
    drawing_begin_bitmap_fill(buffer, bitmapdata_has_pixels(b) ? &b->store : nullptr, has_matrix ? &m : nullptr,
                              repeat ? 1 : 0);
    return left;
}

// lineGradientStyle: the gradient of the lines that follow, read as beginGradientFill reads its
// first five arguments; no argument ends it.
int32_t mc_line_gradient_style(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    DrawingBuffer* buffer = clip_buffer(self);
    if (buffer == nullptr) return argc;
    if (argc == 0) {
        drawing_line_gradient_style(buffer, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        return argc;
    }
    if (argc < kGradientArguments) return argc;
    ValueGuard args[kGradientArguments];
    for (int32_t i = 0; i < kGradientArguments; ++i) vm_pop_value(x, args[i].get());
    const int32_t left = argc - kGradientArguments;
    int linear = 0;
    GradientEntries entries;
    AffineMatrix m{};
    if (!gradient_arguments(args, x->context, &linear, &entries, &m)) return left;
    drawing_line_gradient_style(buffer, 1, linear, entries.count, entries.colors, entries.alphas, entries.ratios, &m);
    return left;
}

int32_t mc_get_scale9_grid(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    MovieClipObject* clip = movieclip_live(self);
    if (clip == nullptr) return argc;
    const DrawingState* state = clip->clip.display->drawing_state;
    if (state == nullptr || state->grid_set == 0) return argc;
    ScriptObject* r = rectangle_object_create(self->runtime, state->scale9_grid);
    if (r != nullptr) {
        value_set_object(result, r);
        object_release(r);
    }
    return argc;
}

int32_t mc_set_scale9_grid(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    MovieClipObject* clip = movieclip_live(self);
    if (clip == nullptr || argc < 1) return argc;
    BoundsRect grid{};
    const bool is_rectangle = popped_rectangle(x, &grid);
    // A grid without width or height has no centre zone to stretch: the 9-slice mapping would
    // divide by its zero extent, so such a grid clears the setting like any non-Rectangle value.
    const bool usable = is_rectangle && grid.xmax > grid.xmin && grid.ymax > grid.ymin;
    display_set_scale9_grid(clip->clip.display, usable ? &grid : nullptr);
    return argc - 1;
}

int32_t mc_get_scroll_rect(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    MovieClipObject* clip = movieclip_live(self);
    if (clip == nullptr) return argc;
    BoundsRect r{};
    if (!display_scroll_rect(clip->clip.display, &r)) return argc;
    ScriptObject* o = rectangle_object_create(self->runtime, r);
    if (o != nullptr) {
        value_set_object(result, o);
        object_release(o);
    }
    return argc;
}

int32_t mc_set_scroll_rect(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    MovieClipObject* clip = movieclip_live(self);
    if (clip == nullptr || argc < 1) return argc;
    BoundsRect r{};
    const bool is_rectangle = popped_rectangle(x, &r);
    display_set_scroll_rect(clip->clip.display, is_rectangle ? &r : nullptr);
    return argc - 1;
}
