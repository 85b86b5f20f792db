/*
 * Reads and writes the built-in properties of display instances, and resolves the names a clip's
 * script uses to reach them. Each access opens a ClipAccess, which takes the ClipState held by the
 * instance's script object, or a scratch state decomposed from the matrix when there is no script
 * object. Setters change that state and then rebuild the matrix and invalidate the instance. What
 * only the script object knows (text edges, the current frame, the state itself) comes through a
 * ClipObjectOps table installed before the process tables are sealed. The class hooks map a name
 * to an index with property_index and then call clip_property_get or clip_property_set;
 * clip_class_get also falls back to _levelN, _root, _parent and child lookup.
 */
#include "render/clip_properties.h"

#include <cstring>

#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "runtime/runtime_context.h"
#include "render/target_path.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/math_functions.h"
#include "runtime/script_object.h"
#include "runtime/script_string.h"
#include "runtime/version_profile.h"
#include "runtime/work_meter.h"
#include "runtime/process_tables.h"

namespace {

// Null until clip_set_object_ops installs a table; every use checks both the table and the member
// it calls.
const ClipObjectOps* g_ops = nullptr;

struct PropertyName {
    const char* name;
    uint8_t index;
};

// Matched caselessly by property_index, and also read at compile time to build
// kPropertyFirstBytes, so a new entry is picked up by the first-byte filter without further
// change. PROP_DOT_PATH is handled in clip_property_get but has no name here, so only its index
// reaches it.
constexpr PropertyName kPropertyNames[] = {
    {"_x", PROP_X},
    {"_y", PROP_Y},
    {"_xscale", PROP_XSCALE},
    {"_yscale", PROP_YSCALE},
    {"_currentframe", PROP_CURRENTFRAME},
    {"_totalframes", PROP_TOTALFRAMES},
    {"_alpha", PROP_ALPHA},
    {"_visible", PROP_VISIBLE},
    {"_width", PROP_WIDTH},
    {"_height", PROP_HEIGHT},
    {"_rotation", PROP_ROTATION},
    {"_target", PROP_TARGET},
    {"_framesloaded", PROP_FRAMESLOADED},
    {"_name", PROP_NAME},
    {"_droptarget", PROP_DROPTARGET},
    {"_url", PROP_URL},
    {"_highquality", PROP_HIGHQUALITY},
    {"_focusrect", PROP_FOCUSRECT},
    {"_soundbuftime", PROP_SOUNDBUFTIME},
    {"_quality", PROP_QUALITY},
    {"_xmouse", PROP_XMOUSE},
    {"_ymouse", PROP_YMOUSE},
    {"enabled", PROP_ENABLED},
    {"trackAsMenu", PROP_TRACK_AS_MENU},
    {"useHandCursor", PROP_USE_HAND_CURSOR},
    {"hitArea", PROP_HIT_AREA},
    {"_lockroot", PROP_LOCKROOT},
};

// What one access works on: the instance, its script object and the state (the object's own, or
// a copy decomposed from the matrix for an instance without one).
struct ClipAccess {
    DisplayObject* obj;
    ScriptObject* object;
    ClipState* state;
    bool own_state;  // false: `state` is the scratch copy and writes to it are not kept
    RuntimeContext* context;
    // `state` may point here, so a ClipAccess is used where it was opened; a copy would keep
    // pointing at the original's scratch.
    ClipState scratch;
};

// A null context (an instance with no view) makes both clip_property_get and clip_property_set
// return without doing anything.
void access_open(ClipAccess* a, DisplayObject* obj) {
    a->obj = obj;
    a->object = obj->script_object;
    a->state = a->object != nullptr ? clip_object_state(a->object) : nullptr;
    a->own_state = a->state != nullptr;
    a->context = obj->view != nullptr ? obj->view->runtime : nullptr;
    if (a->state == nullptr) {
        clip_state_init(&a->scratch);
        // The scratch copy takes only scales and rotations from the matrix; the other fields keep
        // clip_state_init's defaults.
        clip_state_from_matrix(&a->scratch, obj->matrix);
        a->state = &a->scratch;
    }
}

bool is_sprite(const DisplayObject* obj) {
    return obj->character != nullptr && obj->character->type == CHARACTER_SPRITE;
}

StageContext* stage_of(const DisplayObject* obj) { return obj->view != nullptr ? obj->view->stage : nullptr; }

// True only when the ops report edges for the object, which is the case for text fields; the
// rectangle is in the field's local twips.
bool text_edges(const ClipAccess& a, BoundsRect* edges) {
    return a.object != nullptr && g_ops != nullptr && g_ops->text_edges != nullptr &&
           g_ops->text_edges(a.object, edges);
}

int32_t clamp_i32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// 16.16 product (rounded), saturated to the finite 16.16 range: a scale at the ends of the range
// times a negative cosine must not wrap to the opposite sign.
Fixed16 mul_saturate(Fixed16 a, Fixed16 b) {
    // Example: 1.0 (0x10000) times 0.5 (0x8000) gives (0x80000000 + 0x8000) >> 16 = 0x8000. The
    // clamp is symmetric, at plus and minus 0x7FFFFFFF.
    const int64_t p = (static_cast<int64_t>(a) * b + 0x8000) >> 16;
    if (p > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (p < -0x7FFFFFFF) return -0x7FFFFFFF;
    return static_cast<Fixed16>(p);
}

// twips / 20 as a number.
Fixed32 twips_to_pixels(int64_t twips) {
    // The twips are clamped to 32 bits before the division; for example, 30 twips reads as 1.5.
    Fixed32 n = fixed_from_int(clamp_i32(twips));
    fixed_div(&n, fixed_from_int(20));
    return n;
}

void value_set_text(ScriptValue* v, const char* text, RuntimeContext* context) { value_set_cstring(v, text, context); }

// Rebuilds only the a, b, c, d terms from the two scales and two rotations, leaving tx and ty
// alone. The y column uses (-sin, cos) of y_rotation, so equal rotations give a plain rotation and
// different ones give a skew. The matrix write is kept even when the state is only the scratch
// copy.
void rebuild_matrix(ClipAccess* a) {
    const ClipState* s = a->state;
    AffineMatrix& m = a->obj->matrix;
    m.a = mul_saturate(fixed16_cos_deg(s->x_rotation), s->x_scale);
    m.b = mul_saturate(fixed16_sin_deg(s->x_rotation), s->x_scale);
    m.c = mul_saturate(-fixed16_sin_deg(s->y_rotation), s->y_scale);
    m.d = mul_saturate(fixed16_cos_deg(s->y_rotation), s->y_scale);
    display_invalidate(a->obj);
    a->state->script_transformed = 1;
}

// The value as a number; false when it is NaN (or, with `finite`, infinite).
bool number_of(const ClipAccess& a, const ScriptValue* value, bool finite, Fixed32* out) {
    value_to_number(value, a.context, out);
    if (fixed_is_nan(*out)) return false;
    return !finite || fixed_is_finite(*out);
}

// The world matrix from the instance's and its ancestors' local matrices (the cached one may be
// stale between renders).
AffineMatrix world_matrix(const DisplayObject* obj) {
    // Concatenates child first, then each parent, up to the top of the display list.
    AffineMatrix m = obj->matrix;
    for (const DisplayObject* p = obj->parent; p != nullptr; p = p->parent) matrix_concat(m, p->matrix, &m);
    return m;
}

// The pointer's stage position in pixels is turned into twips (×20), taken through the inverse
// world matrix and divided back by 20 with truncation. Example: pointer x 100 and a world
// translation of 400 twips give (2000 − 400) / 20 = 80.
int32_t mouse_coordinate(const DisplayObject* obj, bool y) {
    const StageContext* stage = stage_of(obj);
    int64_t px = 0;
    int64_t py = 0;
    // Before the pointer was first seen over the stage it reads as the stage origin.
    if (stage != nullptr && stage->focus.pointer_x != FOCUS_NO_POINTER) {
        px = stage->focus.pointer_x;
        py = stage->focus.pointer_y;
    }
    AffineMatrix inverse;
    matrix_invert(world_matrix(obj), &inverse);
    const Point32 p = matrix_transform_point(inverse, Point32{clamp_i32(px * 20), clamp_i32(py * 20)});
    return (y ? p.y : p.x) / 20;
}

// W·|cos θ| + H·|sin θ| (or the swapped pair) in twips, as a number.
Fixed32 projected_extent(int64_t w, int64_t h, Fixed32 cos_abs, Fixed32 sin_abs) {
    Fixed32 x = fixed_from_int(clamp_i32(w));
    fixed_mul(&x, cos_abs);
    Fixed32 y = fixed_from_int(clamp_i32(h));
    fixed_mul(&y, sin_abs);
    fixed_add(&x, y);
    return x;
}

// A zero extent (content with no width or height in that direction) gives a scale of 0 instead of
// dividing.
Fixed16 scale_for(Fixed32 target, Fixed32 extent) {
    if (fixed_is_zero(extent)) return 0;
    fixed_div(&target, extent);
    return fixed_to_fixed16(target);
}

// Text fields are resized by moving the right or bottom edge of their rectangle from its left or
// top edge. Other instances are resized through their x and y scales. Negative and NaN sizes are
// ignored in both cases.
void set_size(ClipAccess* a, bool height, const ScriptValue* value) {
    Fixed32 n;
    BoundsRect edges;
    if (text_edges(*a, &edges)) {
        if (!number_of(*a, value, false, &n) || fixed_less(n, kFixedZero)) return;
        fixed_mul20(&n);
        const int64_t size = fixed_to_int(n);
        if (height) {
            edges.ymax = clamp_i32(static_cast<int64_t>(edges.ymin) + size);
        } else {
            edges.xmax = clamp_i32(static_cast<int64_t>(edges.xmin) + size);
        }
        if (g_ops->set_text_edges != nullptr) g_ops->set_text_edges(a->object, &edges);
        return;
    }
    // An instance with no parent clip keeps its size.
    if (target_parent_clip(a->obj) == nullptr) return;
    if (!number_of(*a, value, false, &n) || fixed_less(n, kFixedZero)) return;
    fixed_mul20(&n);
    BoundsRect own;
    BoundsRect outer;
    // `own` is the content in the instance's own space and `outer` is the same content in the
    // parent's space; if either is empty, the scales stay as they are.
    if (!clip_subtree_bounds(a->obj, false, &own) || !clip_subtree_bounds(a->obj, true, &outer)) return;
    const int64_t w = static_cast<int64_t>(own.xmax) - own.xmin;
    const int64_t h = static_cast<int64_t>(own.ymax) - own.ymin;
    const int64_t wt = static_cast<int64_t>(outer.xmax) - outer.xmin;
    const int64_t ht = static_cast<int64_t>(outer.ymax) - outer.ymin;
    Fixed32 theta;
    // x_rotation in degrees is converted to radians by multiplying by π/180.
    fixed_from_fixed16(&theta, a->state->x_rotation);
    Fixed32 per_degree = kMathPi;
    fixed_div(&per_degree, fixed_from_int(180));
    fixed_mul(&theta, per_degree);
    Fixed32 c;
    Fixed32 s;
    fixed_cos(theta, &c);
    fixed_sin(theta, &s);
    c = math_abs(c);
    s = math_abs(s);
    const Fixed32 across = projected_extent(w, h, c, s);
    const Fixed32 down = projected_extent(w, h, s, c);
    // The requested axis is set to the new size, and the other axis is set so that its current
    // parent-space size is kept. Example at 0°: own content 200 × 100 twips at scale 1; setting
    // _width to 20 px (400 twips) gives x_scale 2.0 and y_scale 100 / 100 = 1.0.
    if (height) {
        a->state->x_scale = scale_for(fixed_from_int(clamp_i32(wt)), across);
        a->state->y_scale = scale_for(n, down);
    } else {
        a->state->x_scale = scale_for(n, across);
        a->state->y_scale = scale_for(fixed_from_int(clamp_i32(ht)), down);
    }
    rebuild_matrix(a);
}

void set_position(ClipAccess* a, bool y, const ScriptValue* value) {
    // Undefined changes nothing. A NaN or infinite value still marks the state as
    // script-transformed but does not move the instance.
    if (value->tag == VALUE_UNDEFINED) return;
    Fixed32 n;
    const bool usable = number_of(*a, value, true, &n);
    a->state->script_transformed = 1;
    if (!usable) return;
    fixed_mul20(&n);
    int64_t pos = fixed_to_int(n);
    BoundsRect edges;
    const AffineMatrix& m = a->obj->matrix;
    // A text field's position is that of its top-left corner, not of its origin.
    if (text_edges(*a, &edges)) {
        // Subtracts the field's top-left offset under the matrix, which is the same offset the
        // _x/_y getter adds back, so writing a value that was read leaves the instance in place.
        pos -= y ? static_cast<int64_t>(mul_shift(m.d, edges.ymin, 16)) + mul_shift(m.b, edges.xmin, 16)
                 : static_cast<int64_t>(mul_shift(m.a, edges.xmin, 16)) + mul_shift(m.c, edges.ymin, 16);
    }
    const int32_t t = clamp_i32(pos);
    int32_t& field = y ? a->obj->matrix.ty : a->obj->matrix.tx;
    // The instance is invalidated only when the translation actually changes.
    if (field != t) {
        field = t;
        display_invalidate(a->obj);
    }
}

// Converts a percentage to a 16.16 factor; for example, 150 becomes 1.5.
Fixed16 scale_value(Fixed32 n) {
    fixed_div(&n, fixed_from_int(100));
    return fixed_to_fixed16(n);
}

// Undefined and null are ignored; any other value that is not a finite number becomes 0.
void set_rotation(ClipAccess* a, const ScriptValue* value) {
    if (value->tag == VALUE_UNDEFINED || value->tag == VALUE_NULL) return;
    Fixed32 r;
    if (!number_of(*a, value, true, &r)) r = kFixedZero;
    const Fixed32 full = fixed_from_int(360);
    const Fixed32 half = fixed_from_int(180);
    const Fixed32 minus_half = fixed_from_int(-180);
    // The remainder first, so that a huge angle takes no long walk; the loops then settle the
    // half-open range exactly as repeated subtraction would.
    if (fixed_less(half, r) || fixed_less(r, minus_half)) fixed_mod(&r, full);
    while (fixed_less(half, r)) fixed_sub(&r, full);
    while (fixed_less(r, minus_half)) fixed_add(&r, full);
    const Fixed16 rotation = fixed_to_fixed16(r);
    ClipState* s = a->state;
    // y_rotation is moved by the same amount as x_rotation, which keeps any skew between them. The
    // arithmetic is unsigned, so it wraps instead of overflowing.
    s->y_rotation = static_cast<Fixed16>(static_cast<uint32_t>(s->y_rotation) +
                                         (static_cast<uint32_t>(rotation) - static_cast<uint32_t>(s->x_rotation)));
    s->x_rotation = rotation;
    rebuild_matrix(a);
}

void set_alpha(ClipAccess* a, const ScriptValue* value) {
    Fixed32 n;
    if (!number_of(*a, value, false, &n)) return;
    // percent × 256 / 100, truncated toward zero; kept within the multiplier's 16 bits, where a
    // wrapped value would flip a very opaque clip to a negative alpha.
    int64_t mult = static_cast<int64_t>(fixed_to_fixed16(n)) / 25600;
    if (mult > INT16_MAX) mult = INT16_MAX;
    if (mult < INT16_MIN) mult = INT16_MIN;
    CxForm& cx = a->obj->cxform;
    // The colour flags are recomputed and the instance invalidated only when the multiplier
    // changes.
    if (cx.mult_a != mult) {
        cx.mult_a = static_cast<int16_t>(mult);
        cx.flags = cxform_flags_of(cx);
        display_invalidate(a->obj);
    }
    // A clip script recoloured is no longer recoloured by its timeline, as one it moved or scaled.
    a->state->script_transformed = 1;
}

// An instance with no view changes no quality.
void set_quality(DisplayObject* obj, uint8_t quality) {
    if (obj->view != nullptr) render_view_set_quality(obj->view, quality);
}

}  // namespace

// Starts from all zeros, then sets unit scales, enabled, hand cursor on, and an undefined hit
// area.
void clip_state_init(ClipState* state) {
    std::memset(state, 0, sizeof *state);
    state->x_scale = kFixed16One;
    state->y_scale = kFixed16One;
    state->enabled = 1;
    state->use_hand_cursor = 1;
    state->hit_area = value_undefined();
}

// Releases the two owned references (the drop-target string and the hit-area value) and resets
// them. Scales and flags are left as they were.
void clip_state_clear(ClipState* state) {
    string_release(state->drop_target);
    state->drop_target = nullptr;
    value_release(&state->hit_area);
    state->hit_area = value_undefined();
}

// Each scale is the length of a matrix column, so it is never negative. A mirrored axis therefore
// reads back as a rotation instead: a = −1, b = 0 gives scale 1 and rotation 180. The y angle uses
// (−c, d) to match rebuild_matrix. The negation is done unsigned so that the most negative value
// does not overflow.
void clip_state_from_matrix(ClipState* state, const AffineMatrix& m) {
    state->x_scale = fixed16_hypot(m.a, m.b);
    state->y_scale = fixed16_hypot(m.c, m.d);
    state->x_rotation = fixed16_atan2_deg(m.b, m.a);
    state->y_rotation = fixed16_atan2_deg(static_cast<Fixed16>(0u - static_cast<uint32_t>(m.c)), m.d);
}

// Once the process tables are sealed, later calls are ignored and the installed table stays.
void clip_set_object_ops(const ClipObjectOps* ops) {
    if (!process_tables_sealed()) g_ops = ops;
}
const ClipObjectOps* clip_object_ops() { return g_ops; }

// Null when no ops table or display hook is installed.
DisplayObject* clip_object_display(const ScriptObject* clip) {
    if (clip == nullptr || g_ops == nullptr || g_ops->display == nullptr) return nullptr;
    return g_ops->display(clip);
}

ClipState* clip_object_state(ScriptObject* clip) {
    if (clip == nullptr || g_ops == nullptr || g_ops->state == nullptr) return nullptr;
    return g_ops->state(clip);
}

namespace {

// Lower-cases ASCII letters only; every other byte is returned unchanged.
constexpr char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The lower-cased first bytes of the property names, one bit each.
struct FirstBytes {
    // 256 bits, one for each byte value: u >> 6 picks the word and u & 63 picks the bit.
    uint64_t bits[4] = {};
    constexpr bool has(char c) const {
        const auto u = static_cast<uint8_t>(lower_ascii(c));
        return ((bits[u >> 6] >> (u & 63)) & 1u) != 0;
    }
};

constexpr FirstBytes make_first_bytes() {
    FirstBytes f;
    for (const PropertyName& p : kPropertyNames) {
        const auto u = static_cast<uint8_t>(lower_ascii(p.name[0]));
        f.bits[u >> 6] |= uint64_t{1} << (u & 63);
    }
    return f;
}

constexpr FirstBytes kPropertyFirstBytes = make_first_bytes();

}  // namespace

// Matching is caseless, so "_X" and "_x" give the same index. A null name is unknown.
uint8_t property_index(const char* name) {
    if (name == nullptr) return PROP_UNKNOWN;
    // Every assignment to a clip's variable asks here first: the first byte turns most names away
    // before the table is walked, and the rest before a whole comparison.
    const char first = lower_ascii(name[0]);
    if (!kPropertyFirstBytes.has(first)) return PROP_UNKNOWN;
    for (const PropertyName& p : kPropertyNames) {
        if (lower_ascii(p.name[0]) == first && name_equals_caseless(p.name, name) != 0) return p.index;
    }
    return PROP_UNKNOWN;
}

// A pre-order walk without recursion: stack[level] maps that depth to the requested space, which
// is identity for the instance's own space or its own matrix for its parent's space. The result is
// the union of the own bounds of the instance and every descendant. It returns false when that
// union is empty or when the walk is cut off.
bool clip_subtree_bounds(const DisplayObject* obj, bool in_parent, BoundsRect* out) {
    *out = kRectEmpty;
    if (obj == nullptr) return false;
    // Matrices from each level of the walk to the requested space; deeper levels than the display
    // list itself allows are not visited.
    AffineMatrix stack[DISPLAY_MAX_NESTING + 1];
    int32_t level = 0;
    stack[0] = in_parent ? obj->matrix : kMatrixIdentity;
    lqCore* player = obj->view != nullptr ? obj->view->player : nullptr;
    WorkMeter meter(player != nullptr ? &player->runtime : nullptr, "clip.bounds");
    const DisplayObject* o = obj;
    while (o != nullptr) {
        // Each instance taken in is a step toward the net: a walk it ends gives no bounds.
        if (!meter.step()) {
            *out = kRectEmpty;
            return false;
        }
        BoundsRect local;
        if (display_own_bounds(o, &local)) {
            BoundsRect r;
            rect_transform(stack[level], local, &r);
            rect_union(*out, r, out);
        }
        if (o->first_child != nullptr && level + 1 >= DISPLAY_MAX_NESTING) {
            // One level more than the display list allows: the same fatal error as its walks.
            if (obj->view != nullptr && obj->view->player != nullptr)
                player_abort(obj->view->player, DISPLAY_ABORT_TOO_DEEP);
            *out = kRectEmpty;
            return false;
        }
        if (o->first_child != nullptr) {
            o = o->first_child;
            ++level;
            // A child's matrix is concatenated onto its parent level's entry, so each level's
            // entry maps straight to the requested space.
            matrix_concat(o->matrix, stack[level - 1], &stack[level]);
            continue;
        }
        // Climbs until an ancestor with a next sibling is found; reaching the starting instance
        // ends the walk, so its own siblings are never visited.
        while (o != obj && o->next_sibling == nullptr) {
            o = o->parent;
            --level;
        }
        if (o == obj) break;
        o = o->next_sibling;
        matrix_concat(o->matrix, stack[level - 1], &stack[level]);
    }
    return !rect_is_empty(*out);
}

// The result starts undefined. Some cases leave it that way (a non-sprite's frame data, drop
// target or hit area, and _soundbuftime), while an index outside the switch reads as 0.
void clip_property_get(DisplayObject* obj, uint8_t index, ScriptValue* result) {
    if (result == nullptr) return;
    value_set_undefined(result);
    if (obj == nullptr) return;
    ClipAccess a;
    access_open(&a, obj);
    RuntimeContext* ctx = a.context;
    if (ctx == nullptr) return;
    const ClipState* s = a.state;
    const AffineMatrix& m = obj->matrix;
    Fixed32 n;
    BoundsRect edges;
    switch (index) {
        case PROP_X:
        case PROP_Y: {
            const bool y = index == PROP_Y;
            // Translation in twips; for text fields the getter reports the top-left corner by
            // adding the edge offset under the matrix.
            int64_t t = y ? m.ty : m.tx;
            if (text_edges(a, &edges)) {
                t += y ? static_cast<int64_t>(mul_shift(m.d, edges.ymin, 16)) + mul_shift(m.b, edges.xmin, 16)
                       : static_cast<int64_t>(mul_shift(m.a, edges.xmin, 16)) + mul_shift(m.c, edges.ymin, 16);
            }
            value_set_number(result, twips_to_pixels(t));
            break;
        }
        case PROP_XSCALE:
        case PROP_YSCALE:
            // A scale of 1.0 reads as 100.
            fixed_from_fixed16(&n, index == PROP_XSCALE ? s->x_scale : s->y_scale);
            fixed_mul(&n, fixed_from_int(100));
            value_set_number(result, n);
            break;
        case PROP_CURRENTFRAME:
            if (is_sprite(obj)) {
                uint32_t frame = 0;
                if (a.object != nullptr && g_ops != nullptr && g_ops->current_frame != nullptr) {
                    g_ops->current_frame(a.object, &frame);
                }
                // The frame from the ops is zero-based and is reported one-based; without the hook
                // it reads as 1.
                value_set_number(result, fixed_from_int(clamp_i32(static_cast<int64_t>(frame) + 1)));
            }
            break;
        case PROP_TOTALFRAMES:
        case PROP_FRAMESLOADED:
            if (is_sprite(obj)) {
                const auto* sprite = reinterpret_cast<const SpriteDefinition*>(obj->character);
                value_set_int(result, index == PROP_TOTALFRAMES ? sprite->frame_count : sprite->frames_loaded);
            }
            break;
        case PROP_ALPHA:
            // The alpha multiplier is reported as a percentage: 256 reads as 100 and 128 as 50.
            n = fixed_from_int(obj->cxform.mult_a);
            fixed_mul(&n, fixed_from_int(100));
            fixed_div(&n, fixed_from_int(256));
            value_set_number(result, n);
            break;
        case PROP_VISIBLE:
            value_set_bool(result, obj->visible != 0);
            break;
        case PROP_WIDTH:
        case PROP_HEIGHT: {
            BoundsRect r;
            int64_t size = 0;
            // Measured in the parent's space, so it includes the instance's own scale and
            // rotation; empty content reads as 0.
            if (clip_subtree_bounds(obj, true, &r)) {
                size =
                    index == PROP_WIDTH ? static_cast<int64_t>(r.xmax) - r.xmin : static_cast<int64_t>(r.ymax) - r.ymin;
            }
            value_set_number(result, twips_to_pixels(size));
            break;
        }
        case PROP_ROTATION:
            fixed_from_fixed16(&n, s->x_rotation);
            value_set_number(result, n);
            break;
        case PROP_TARGET:
        case PROP_DOT_PATH:
            if (ctx != nullptr) {
                ScriptString* path = target_path_text(obj, index == PROP_DOT_PATH, ctx->heap);
                if (path != nullptr) {
                    value_set_string(result, path);
                    string_release(path);
                }
            }
            break;
        case PROP_NAME:
            if (obj->name != nullptr) {
                value_set_string(result, obj->name);
            } else {
                value_set_text(result, "", ctx);
            }
            break;
        case PROP_DROPTARGET:
            if (is_sprite(obj)) {
                if (s->drop_target != nullptr) {
                    value_set_string(result, s->drop_target);
                } else {
                    value_set_text(result, "", ctx);
                }
            }
            break;
        case PROP_URL: {
            const MovieStream* movie = obj->character != nullptr ? obj->character->owner : nullptr;
            if (movie != nullptr && movie->kind == STREAM_KIND_MOVIE && movie->url != nullptr) {
                value_set_text(result, movie->url, ctx);
            }
            break;
        }
        case PROP_HIGHQUALITY:
            value_set_int(result, obj->view != nullptr && obj->view->quality == 2 ? 1 : 0);
            break;
        case PROP_FOCUSRECT:
            // An inheriting setting reads as null on a nested clip and as true on a clip with no
            // parent clip.
            if (s->focus_rect == CLIP_FOCUSRECT_ON) {
                value_set_bool(result, true);
            } else if (s->focus_rect == CLIP_FOCUSRECT_OFF) {
                value_set_bool(result, false);
            } else if (target_parent_clip(obj) != nullptr) {
                value_set_null(result);
            } else {
                value_set_bool(result, true);
            }
            break;
        case PROP_SOUNDBUFTIME:
            break;
        case PROP_QUALITY: {
            const uint8_t q = obj->view != nullptr ? obj->view->quality : 0;
            value_set_text(result, q == 2 ? "HIGH" : q == 1 ? "MEDIUM" : "LOW", ctx);
            break;
        }
        case PROP_XMOUSE:
        case PROP_YMOUSE:
            value_set_int(result, mouse_coordinate(obj, index == PROP_YMOUSE));
            break;
        case PROP_ENABLED:
            value_set_bool(result, s->enabled != 0);
            break;
        case PROP_TRACK_AS_MENU:
            value_set_bool(result, s->track_as_menu != 0);
            break;
        case PROP_USE_HAND_CURSOR:
            value_set_bool(result, s->use_hand_cursor != 0);
            break;
        case PROP_LOCKROOT:
            value_set_bool(result, s->lockroot != 0);
            break;
        case PROP_HIT_AREA:
            if (is_sprite(obj)) value_copy(result, &s->hit_area);
            break;
        default:
            value_set_int(result, 0);
            break;
    }
}

// Invalid values are mostly ignored without an error. Read-only indexes fall to the default case
// and are dropped.
void clip_property_set(DisplayObject* obj, uint8_t index, const ScriptValue* value) {
    if (obj == nullptr || value == nullptr) return;
    ClipAccess a;
    access_open(&a, obj);
    if (a.context == nullptr) return;
    ClipState* s = a.state;
    Fixed32 n;
    switch (index) {
        case PROP_X:
        case PROP_Y:
            set_position(&a, index == PROP_Y, value);
            break;
        case PROP_XSCALE:
        case PROP_YSCALE:
            // A NaN scale leaves the state unchanged.
            if (!number_of(a, value, false, &n)) return;
            (index == PROP_XSCALE ? s->x_scale : s->y_scale) = scale_value(n);
            rebuild_matrix(&a);
            break;
        case PROP_ALPHA:
            set_alpha(&a, value);
            break;
        case PROP_VISIBLE: {
            // Stored as the value's integer, not as a bool.
            const auto visible = static_cast<uint8_t>(value_to_int(value, a.context));
            if (obj->visible != visible) {
                obj->visible = visible;
                display_invalidate(obj);
            }
            break;
        }
        case PROP_WIDTH:
        case PROP_HEIGHT:
            set_size(&a, index == PROP_HEIGHT, value);
            break;
        case PROP_ROTATION:
            set_rotation(&a, value);
            break;
        case PROP_NAME: {
            display_set_name(obj, value_to_string(value, a.context));
            break;
        }
        case PROP_HIGHQUALITY: {
            const int32_t q = value_to_int(value, a.context);
            // Only 1 and 0 act; any other number leaves the quality as it is.
            if (q == 1) set_quality(obj, 2);
            if (q == 0) set_quality(obj, 0);
            break;
        }
        case PROP_FOCUSRECT:
            if (value->tag == VALUE_UNDEFINED || value->tag == VALUE_NULL) {
                s->focus_rect = CLIP_FOCUSRECT_INHERIT;
            } else {
                s->focus_rect = value_to_bool(value, a.context) != 0 ? CLIP_FOCUSRECT_ON : CLIP_FOCUSRECT_OFF;
            }
            break;
        case PROP_QUALITY: {
            // The C string from value_to_cstring is freed here; a name that matches none of the
            // three keeps the current quality.
            char* text = value_to_cstring(value, a.context);
            if (text == nullptr) return;
            if (name_equals_caseless(text, "HIGH") != 0)
                set_quality(obj, 2);
            else if (name_equals_caseless(text, "MEDIUM") != 0)
                set_quality(obj, 1);
            else if (name_equals_caseless(text, "LOW") != 0)
                set_quality(obj, 0);
            heap_free_block(text);
            break;
        }
        case PROP_ENABLED:
            // Ignored on instances with no parent clip; undefined turns the clip back on.
            if (target_parent_clip(obj) == nullptr) return;
            s->enabled = value->tag == VALUE_UNDEFINED ? 1 : static_cast<uint8_t>(value_to_bool(value, a.context) != 0);
            break;
        case PROP_TRACK_AS_MENU:
        case PROP_USE_HAND_CURSOR:
        case PROP_LOCKROOT: {
            if (target_parent_clip(obj) == nullptr) return;
            const auto flag = static_cast<uint8_t>(value_to_bool(value, a.context) != 0);
            if (index == PROP_TRACK_AS_MENU) s->track_as_menu = flag;
            if (index == PROP_USE_HAND_CURSOR) s->use_hand_cursor = flag;
            if (index == PROP_LOCKROOT) s->lockroot = flag;
            break;
        }
        case PROP_HIT_AREA:
            // The scratch state of an instance without script object keeps nothing.
            if (a.own_state) value_copy(&s->hit_area, value);
            break;
        default:
            break;  // read-only and unknown indexes
    }
}

// A script object with no display instance reads as undefined.
void get_property_by_index(ScriptObject* clip, uint8_t index, ScriptValue* result) {
    DisplayObject* obj = clip_object_display(clip);
    if (obj == nullptr) {
        if (result != nullptr) value_set_undefined(result);
        return;
    }
    clip_property_get(obj, index, result);
}

void set_property_by_index(ScriptObject* clip, uint8_t index, const ScriptValue* value) {
    clip_property_set(clip_object_display(clip), index, value);
}

// Returns 1 when the name was handled here. Property names come first, then _levelN, _root,
// _parent, and finally a child by name. An instance found without a script object counts as not
// found.
int clip_class_get(ScriptObject* o, const char* name, uint32_t /*hash*/, ScriptValue* out) {
    DisplayObject* obj = clip_object_display(o);
    if (obj == nullptr || name == nullptr) return 0;
    const uint8_t index = property_index(name);
    if (index != PROP_UNKNOWN) {
        if (out != nullptr) clip_property_get(obj, index, out);
        return 1;
    }
    DisplayObject* found = nullptr;
    if (std::strncmp(name, "_level", 6) == 0 && name[6] >= '0' && name[6] <= '9') {
        uint64_t level = 0;
        const char* p = name + 6;
        while (*p >= '0' && *p <= '9' && level <= 0xFFFFFFFFull) level = level * 10 + static_cast<uint64_t>(*p++ - '0');
        if (*p == '\0' && level <= 0xFFFFFFFFull) found = target_level_root(obj->view, static_cast<uint32_t>(level));
    } else if (std::strcmp(name, "_root") == 0) {
        found = target_root_clip(obj);
    } else if (std::strcmp(name, "_parent") == 0) {
        found = target_parent_clip(obj);
    } else {
        found = target_find_child(obj, name);
    }
    if (found == nullptr || found->script_object == nullptr) return 0;
    if (out != nullptr) value_set_object(out, found->script_object);
    return 1;
}

// Returns 0 for any name that is not a property, or when there is no display instance, leaving the
// name to the caller.
int clip_class_set(ScriptObject* o, const char* name, uint32_t /*hash*/, const ScriptValue* value) {
    // Asked for every variable a clip's script sets: the name alone turns most away.
    const uint8_t index = property_index(name);
    if (index == PROP_UNKNOWN) return 0;
    DisplayObject* obj = clip_object_display(o);
    if (obj == nullptr) return 0;
    clip_property_set(obj, index, value);
    return 1;
}

void clip_class_enumerate(ScriptObject* o, ExecContext* x) {
    const DisplayObject* obj = clip_object_display(o);
    if (obj == nullptr || x == nullptr) return;
    // Pushes only the named direct children, in sibling order from first to last.
    for (const DisplayObject* c = obj->first_child; c != nullptr; c = c->next_sibling) {
        if (c->name != nullptr) vm_push_string(x, c->name);
    }
}
