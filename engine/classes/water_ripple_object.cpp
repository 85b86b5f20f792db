/*
 * Exposes one player-wide water-ripple effect to script as a plain WaterRipple object. Its methods
 * take a movie clip as first argument and edit that clip's emitter (drop shape, size, period,
 * radius, amplitude, begin/pause/end state), while its properties read and write fields of the
 * player's RippleEffect. The effect itself is allocated lazily the first time anything asks for
 * it. water_ripple_emitter_step runs a clip's countdown and, when it fires, drops a disturbance at
 * the clip's position on the canvas. water_ripple_step advances a running effect. Both call
 * prepared_effect first so the view and effect agree on the stage area, and they copy the effect's
 * active flag into the player afterwards.
 */
#include "classes/water_ripple_object.h"

#include <cstring>

#include "classes/global_listener_natives.h"
#include "classes/movieclip_object.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "render/water_ripple.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/member_table.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/vm_stack.h"

namespace {

// Damping: the script's attenuation v (0..10) is kept as 11 - v.
constexpr int32_t RIPPLE_DAMPING_BASE = 11;
// Upper limits for the clamped settings. Attenuation 10 gives the smallest damping, 11 - 10 = 1.
constexpr int32_t RIPPLE_MAX_ATTENUATION = 10;
constexpr int32_t RIPPLE_MAX_SHAPE_LEVEL = 6;
constexpr int32_t RIPPLE_MAX_SPEED = 3;
constexpr int32_t RIPPLE_MAX_HEIGHTMAP_SHIFT = 2;

// Null when there is no player or no stage.
RenderView* view_of(lqCore* player) {
    return player != nullptr && player->stage != nullptr ? static_cast<RenderView*>(player->stage->render_view)
                                                         : nullptr;
}

EngineHeap* heap_of(lqCore* player) { return player_heap(player); }

// Points the view at the effect and tells the effect where the stage lies on the canvas.
RippleEffect* prepared_effect(lqCore* player) {
    // This may allocate the effect on first use; it stays null if allocation fails.
    RippleEffect* effect = water_ripple_effect(player);
    RenderView* view = view_of(player);
    if (effect == nullptr || view == nullptr) return nullptr;
    view->ripple = effect;
    BoundsRect area;
    // The stage rectangle is mapped into canvas space, then each side is shifted right by the
    // view's quality. For example, quality 1 turns 640 into 320.
    view_transform_rect(view, player->stage->stage_rect, &area);
    const uint8_t q = view->quality;
    const BoundsRect pixels{area.xmin >> q, area.ymin >> q, area.xmax >> q, area.ymax >> q};
    ripple_set_view(effect, pixels, view->view_matrix, q);
    return effect;
}

// Keeps player->ripple_active equal to the effect's own flag after any call that may start or stop
// it.
void sync_active(lqCore* player, const RippleEffect* effect) { player->ripple_active = effect->active; }

lqCore* player_of_native(ScriptObject* self, ExecContext* x) {
    ScriptRuntime* runtime = native_runtime_of(self, x);
    return runtime != nullptr ? static_cast<lqCore*>(runtime->player) : nullptr;
}

// Even a getter goes through this, so reading a property creates the effect if it does not exist
// yet.
RippleEffect* effect_of(ScriptObject* self, ExecContext* x) { return water_ripple_effect(player_of_native(self, x)); }

// --- Clip methods --------------------------------------------------------------------------------

// The clip argument: a live MovieClip's emitter, else null (the value is released either way).
ClipRippleEmitter* pop_emitter(ExecContext* x) {
    // The popped value is released when o goes out of scope. The emitter returned lives inside the
    // MovieClip object, and a non-null display means the clip is on the display list.
    ObjectRef o(vm_pop_object(x));
    MovieClipObject* clip = movieclip_object_from(o.get());
    return clip != nullptr && clip->clip.display != nullptr ? &clip->ripple : nullptr;
}

// "circle" 0, "rect" 1; false for any other text.
bool shape_from_text(const char* text, uint32_t* shape) {
    if (text == nullptr) return false;
    if (std::strcmp(text, "circle") == 0)
        *shape = 0;
    else if (std::strcmp(text, "rect") == 0)
        *shape = 1;
    else
        return false;
    return true;
}

// initParams(clip, shape, width, height, period, radius, amplitude), popped in that order. With
// fewer than 7 arguments nothing is popped. For a clip that is not live, only the clip is consumed
// and the other six are left for the caller.
int32_t wr_init_params(ScriptObject*, int32_t argc, ScriptValue*, ExecContext* x) {
    if (argc < 7 || x == nullptr) return argc;
    ClipRippleEmitter* e = pop_emitter(x);
    if (e == nullptr) return argc - 1;
    CStringGuard shape(vm_pop_cstring(x));
    shape_from_text(shape.get(), &e->shape);
    e->shape_width = vm_pop_int(x);
    e->shape_height = vm_pop_int(x);
    e->period = vm_pop_int(x);
    e->radius = vm_pop_int(x);
    e->amplitude = vm_pop_int(x);
    return argc - 7;
}

// Maps the integer parameter names to emitter fields; initShape and any unknown name give null.
int32_t* int_param(ClipRippleEmitter* e, const char* name) {
    if (std::strcmp(name, "period") == 0) return &e->period;
    if (std::strcmp(name, "radius") == 0) return &e->radius;
    if (std::strcmp(name, "amplitude") == 0) return &e->amplitude;
    if (std::strcmp(name, "initShapeWidth") == 0) return &e->shape_width;
    if (std::strcmp(name, "initShapeHeight") == 0) return &e->shape_height;
    return nullptr;
}

// setParam(clip, name, value). For example, setParam(mc, "radius", 5) with argc 3 sets radius to 5
// and returns 0. All three arguments are required up front even though a missing or unknown name
// consumes only two.
int32_t wr_set_param(ScriptObject*, int32_t argc, ScriptValue*, ExecContext* x) {
    if (argc < 3 || x == nullptr) return argc;
    ClipRippleEmitter* e = pop_emitter(x);
    if (e == nullptr) return argc - 1;
    CStringGuard name(vm_pop_cstring(x));
    if (!name) return argc - 2;
    if (int32_t* field = int_param(e, name.get())) {
        *field = vm_pop_int(x);
        return argc - 3;
    }
    if (std::strcmp(name.get(), "initShape") == 0) {
        CStringGuard shape(vm_pop_cstring(x));
        shape_from_text(shape.get(), &e->shape);
        return argc - 3;
    }
    // An unknown name leaves its value for the caller.
    return argc - 2;
}

// getParam(clip, name). An unknown name leaves result undefined but still consumes both arguments.
int32_t wr_get_param(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc < 2 || x == nullptr) return argc;
    ClipRippleEmitter* e = pop_emitter(x);
    if (e == nullptr) return argc - 1;
    CStringGuard name(vm_pop_cstring(x));
    if (!name) return argc - 2;
    if (int32_t* field = int_param(e, name.get())) {
        value_set_int(result, *field);
    } else if (std::strcmp(name.get(), "initShape") == 0) {
        // Shape 1 reads as "rect" and any other value as "circle"; a failed string allocation
        // leaves result undefined.
        StringRef s(string_from_cstr(e->shape == 1 ? "rect" : "circle", x->context->heap));
        if (s) value_set_string(result, s.get());
    }
    return argc - 2;
}

// Binds one emitter action to a method; a clip that is not live still consumes its argument but
// changes nothing.
template <void (*Apply)(ClipRippleEmitter*)>
int32_t wr_clip_method(ScriptObject*, int32_t argc, ScriptValue*, ExecContext* x) {
    if (argc < 1 || x == nullptr) return argc;
    if (ClipRippleEmitter* e = pop_emitter(x)) Apply(e);
    return argc - 1;
}

void apply_begin(ClipRippleEmitter* e) { e->begun = 1; }
void apply_pause(ClipRippleEmitter* e) { e->begun = 0; }
// end also sets the countdown to 1, so a later begin counts from there rather than from where
// pause left it.
void apply_end(ClipRippleEmitter* e) {
    e->begun = 0;
    e->countdown = 1;
}
// Makes the next emitter step drop once, bypassing the name flag, period, countdown and begun
// checks.
void apply_once(ClipRippleEmitter* e) { e->apply_once = 1; }

// Stopping forces a full redraw of the view, so the canvas is repainted without the ripple. If no
// effect exists yet, this call creates one first.
int32_t wr_stop(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    lqCore* player = player_of_native(self, x);
    RippleEffect* effect = water_ripple_effect(player);
    if (effect == nullptr) return argc;
    ripple_stop(effect);
    sync_active(player, effect);
    if (RenderView* view = view_of(player)) {
        view->full_redraw = 1;
        view->changed = 1;
    }
    return argc;
}

// --- Accessors -----------------------------------------------------------------------------------

bool pop_setter(int32_t argc, ExecContext* x, ScriptValue* v) {
    // A setter receives its value as its only argument; with none, nothing is popped and false is
    // returned.
    if (argc <= 0 || x == nullptr) return false;
    vm_pop_value(x, v);
    return true;
}

int32_t clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

int32_t get_attenuation(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    // Reports 11 - damping; for example, the stored damping 11 reads as attenuation 0.
    if (RippleEffect* e = effect_of(self, x)) value_set_int(result, RIPPLE_DAMPING_BASE - e->damping);
    return argc;
}

int32_t set_attenuation(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ValueGuard v;
    if (!pop_setter(argc, x, v.get())) return argc;
    // Negative values store 11, the same as 0. Otherwise the value is clamped to 0..10: 4 stores
    // 7, and 25 stores 1.
    const int32_t n = value_to_int(v.get(), x->context);
    if (RippleEffect* e = effect_of(self, x)) {
        e->damping = static_cast<uint8_t>(n < 0 ? RIPPLE_DAMPING_BASE
                                                : RIPPLE_DAMPING_BASE - clamp(n, 0, RIPPLE_MAX_ATTENUATION));
    }
    return argc - 1;
}

// A boolean kept as one byte of the effect (the mask's enable flag included).
template <uint8_t RippleEffect::*Field>
int32_t get_flag(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (RippleEffect* e = effect_of(self, x)) value_set_bool(result, e->*Field != 0);
    return argc;
}

template <uint8_t RippleEffect::*Field>
int32_t set_flag(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ValueGuard v;
    if (!pop_setter(argc, x, v.get())) return argc;
    if (RippleEffect* e = effect_of(self, x)) e->*Field = value_to_bool(v.get(), x->context) ? 1 : 0;
    return argc - 1;
}

// The enable flag lives in the nested mask record, which the pointer-to-member template cannot
// name, so it has its own accessor pair.
int32_t get_maskable(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (RippleEffect* e = effect_of(self, x)) value_set_bool(result, e->mask.enabled != 0);
    return argc;
}

int32_t set_maskable(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ValueGuard v;
    if (!pop_setter(argc, x, v.get())) return argc;
    if (RippleEffect* e = effect_of(self, x)) e->mask.enabled = value_to_bool(v.get(), x->context) ? 1 : 0;
    return argc - 1;
}

// Kept inverted: 0 means true.
int32_t get_refraction(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (RippleEffect* e = effect_of(self, x)) value_set_bool(result, e->refraction_quality == 0);
    return argc;
}

int32_t set_refraction(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ValueGuard v;
    if (!pop_setter(argc, x, v.get())) return argc;
    // true stores 0 and false stores 1.
    if (RippleEffect* e = effect_of(self, x)) e->refraction_quality = value_to_bool(v.get(), x->context) ? 0 : 1;
    return argc - 1;
}

// A shape's stored value is its index in these tables.
constexpr const char* kShapeNames[] = {"regular", "vertical", "horizontal"};
constexpr const char* kMaskShapeNames[] = {"circle", "roundRect", "rect"};

// Exact, case-sensitive match; null or unmatched text gives -1.
int32_t index_of(const char* text, const char* const (&names)[3]) {
    for (int32_t i = 0; i < 3; ++i) {
        if (text != nullptr && std::strcmp(text, names[i]) == 0) return i;
    }
    return -1;
}

// The string is made on the runtime's heap; no runtime or a failed allocation leaves result
// undefined.
void set_name_result(ScriptValue* result, const char* name, ExecContext* x, ScriptObject* self) {
    ScriptRuntime* runtime = native_runtime_of(self, x);
    if (runtime == nullptr) return;
    StringRef s(string_from_cstr(name, runtime->context->heap));
    if (s) value_set_string(result, s.get());
}

int32_t get_shape(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (RippleEffect* e = effect_of(self, x))
        set_name_result(result, kShapeNames[e->shape > 2 ? 0 : e->shape], x, self);
    return argc;
}

// A name, or a number whose sign picks the shape: 0 regular, above 0 horizontal, below vertical.
int32_t set_shape(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ValueGuard v;
    if (!pop_setter(argc, x, v.get())) return argc;
    RippleEffect* e = effect_of(self, x);
    if (e == nullptr) return argc - 1;
    if (v.get()->tag == VALUE_STRING) {
        const int32_t i = index_of(string_bytes(v.get()->string), kShapeNames);
        if (i >= 0) e->shape = static_cast<uint8_t>(i);
    } else if (v.get()->tag == VALUE_NUMBER) {
        const int32_t n = value_to_int(v.get(), x->context);
        e->shape = n == 0 ? RIPPLE_SHAPE_REGULAR : n > 0 ? RIPPLE_SHAPE_HORIZONTAL : RIPPLE_SHAPE_VERTICAL;
    }
    return argc - 1;
}

int32_t get_mask_shape(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (RippleEffect* e = effect_of(self, x)) {
        // Stored values above 2 read as "rect".
        set_name_result(result, kMaskShapeNames[e->mask.shape > 2 ? 2 : e->mask.shape], x, self);
    }
    return argc;
}

int32_t set_mask_shape(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ValueGuard v;
    if (!pop_setter(argc, x, v.get())) return argc;
    RippleEffect* e = effect_of(self, x);
    if (e == nullptr) return argc - 1;
    if (v.get()->tag == VALUE_STRING) {
        const int32_t i = index_of(string_bytes(v.get()->string), kMaskShapeNames);
        if (i >= 0) e->mask.shape = static_cast<uint8_t>(i);
    } else if (v.get()->tag == VALUE_NUMBER) {
        // Numbers are clamped to a valid index: -1 gives circle and 5 gives rect.
        e->mask.shape = static_cast<uint8_t>(clamp(value_to_int(v.get(), x->context), 0, 2));
    }
    return argc - 1;
}

// A byte setting clamped to [Low, High].
template <uint8_t RippleEffect::*Field, int32_t Low, int32_t High>
int32_t get_byte(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    // Reports the stored byte; Low and High are used only by the setter.
    if (RippleEffect* e = effect_of(self, x)) value_set_int(result, e->*Field);
    return argc;
}

template <uint8_t RippleEffect::*Field, int32_t Low, int32_t High>
int32_t set_byte(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ValueGuard v;
    if (!pop_setter(argc, x, v.get())) return argc;
    if (RippleEffect* e = effect_of(self, x)) {
        // For example, shapeLevel 0 stores 1 and 9 stores 6; speed -2 stores 0.
        const auto n = static_cast<uint8_t>(clamp(value_to_int(v.get(), x->context), Low, High));
        // A new grid resolution makes the effect rebuild its grid.
        if (Field == &RippleEffect::heightmap_shift && e->*Field != n) e->geometry_changed = 1;
        e->*Field = n;
    }
    return argc - 1;
}

// Integers stored as given.
template <int32_t* (*Place)(RippleEffect*)>
int32_t get_int(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (RippleEffect* e = effect_of(self, x)) value_set_int(result, *Place(e));
    return argc;
}

template <int32_t* (*Place)(RippleEffect*)>
int32_t set_int(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ValueGuard v;
    if (!pop_setter(argc, x, v.get())) return argc;
    if (RippleEffect* e = effect_of(self, x)) *Place(e) = value_to_int(v.get(), x->context);
    return argc - 1;
}

// Field locators for get_int and set_int; they also reach the nested mask fields.
int32_t* extra_x(RippleEffect* e) { return &e->extra_cells_x; }
int32_t* extra_y(RippleEffect* e) { return &e->extra_cells_y; }
int32_t* mask_x(RippleEffect* e) { return &e->mask.x; }
int32_t* mask_y(RippleEffect* e) { return &e->mask.y; }
int32_t* mask_width(RippleEffect* e) { return &e->mask.width; }
int32_t* mask_height(RippleEffect* e) { return &e->mask.height; }
int32_t* mask_radius(RippleEffect* e) { return &e->mask.radius; }

// Height-map bounds: pixels to script, twips in the effect, never below 0.
template <int32_t BoundsRect::*Side>
int32_t get_bound(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    // Integer division truncates toward zero: 30 twips read as 1.
    if (RippleEffect* e = effect_of(self, x)) value_set_int(result, e->heightmap_bounds.*Side / 20);
    return argc;
}

template <int32_t BoundsRect::*Side>
int32_t set_bound(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ValueGuard v;
    if (!pop_setter(argc, x, v.get())) return argc;
    if (RippleEffect* e = effect_of(self, x)) {
        // The multiply is done in 64 bits so large inputs cannot overflow. For example, 100 stores
        // 2000, -5 stores 0, and anything past INT32_MAX twips stores INT32_MAX.
        const int64_t twips = int64_t{value_to_int(v.get(), x->context)} * 20;
        const int32_t stored = twips < 0 ? 0 : twips > INT32_MAX ? INT32_MAX : static_cast<int32_t>(twips);
        // The change test compares against the bounds last applied, not the pending ones; it only
        // ever sets the flag, never clears it.
        if (e->applied_bounds.*Side != stored) e->geometry_changed = 1;
        e->heightmap_bounds.*Side = stored;
    }
    return argc - 1;
}

// The methods take a clip as their first argument; the properties all act on the one effect of the
// calling player.
constexpr ClassMember kWaterRippleMembers[] = {
    member_method("initParams", wr_init_params),
    member_method("setParam", wr_set_param),
    member_method("getParam", wr_get_param),
    member_method("begin", wr_clip_method<apply_begin>),
    member_method("end", wr_clip_method<apply_end>),
    member_method("pause", wr_clip_method<apply_pause>),
    member_method("applyOnce", wr_clip_method<apply_once>),
    member_method("stop", wr_stop),
    member_property("oneRipple", get_flag<&RippleEffect::one_ripple>, set_flag<&RippleEffect::one_ripple>),
    member_property("attenuation", get_attenuation, set_attenuation),
    member_property("shape", get_shape, set_shape),
    member_property("shapeLevel", get_byte<&RippleEffect::shape_level, 1, RIPPLE_MAX_SHAPE_LEVEL>,
                    set_byte<&RippleEffect::shape_level, 1, RIPPLE_MAX_SHAPE_LEVEL>),
    member_property("reflection", get_flag<&RippleEffect::reflection>, set_flag<&RippleEffect::reflection>),
    member_property("extraCellsX", get_int<extra_x>, set_int<extra_x>),
    member_property("extraCellsY", get_int<extra_y>, set_int<extra_y>),
    member_property("speed", get_byte<&RippleEffect::speed, 0, RIPPLE_MAX_SPEED>,
                    set_byte<&RippleEffect::speed, 0, RIPPLE_MAX_SPEED>),
    member_property("heightmapShift", get_byte<&RippleEffect::heightmap_shift, 0, RIPPLE_MAX_HEIGHTMAP_SHIFT>,
                    set_byte<&RippleEffect::heightmap_shift, 0, RIPPLE_MAX_HEIGHTMAP_SHIFT>),
    member_property("heightmapMinX", get_bound<&BoundsRect::xmin>, set_bound<&BoundsRect::xmin>),
    member_property("heightmapMinY", get_bound<&BoundsRect::ymin>, set_bound<&BoundsRect::ymin>),
    member_property("heightmapMaxX", get_bound<&BoundsRect::xmax>, set_bound<&BoundsRect::xmax>),
    member_property("heightmapMaxY", get_bound<&BoundsRect::ymax>, set_bound<&BoundsRect::ymax>),
    member_property("refractionQuality", get_refraction, set_refraction),
    member_property("maskable", get_maskable, set_maskable),
    member_property("maskShape", get_mask_shape, set_mask_shape),
    member_property("maskX", get_int<mask_x>, set_int<mask_x>),
    member_property("maskY", get_int<mask_y>, set_int<mask_y>),
    member_property("maskWidth", get_int<mask_width>, set_int<mask_width>),
    member_property("maskHeight", get_int<mask_height>, set_int<mask_height>),
    member_property("maskRadius", get_int<mask_radius>, set_int<mask_radius>),
};

}  // namespace

// Allocated zeroed on the player's heap, reset once, and cached in player->ripple. Null when there
// is no player or allocation fails, and a later call tries again.
RippleEffect* water_ripple_effect(lqCore* player) {
    if (player == nullptr) return nullptr;
    if (player->ripple == nullptr) {
        auto* effect = static_cast<RippleEffect*>(heap_alloc_zeroed(heap_of(player), sizeof(RippleEffect)));
        if (effect == nullptr) return nullptr;
        ripple_effect_reset(effect);
        player->ripple = effect;
    }
    return player->ripple;
}

void water_ripple_emitter_step(MovieClipObject* clip, lqCore* player) {
    if (clip == nullptr || player == nullptr) return;
    ClipRippleEmitter& e = clip->ripple;
    DisplayObject* display = clip->clip.display;
    if (e.apply_once == 0) {
        // Outside applyOnce, a drop needs a display object that has the DISPLAY_NAME_PX_WAVE name
        // flag and a nonzero period.
        if (display == nullptr || display->name_flags[DISPLAY_NAME_PX_WAVE] == 0 || e.period == 0) return;
        // The countdown drops by one on each call, and a drop fires once it had reached 0 or below
        // while begun. For example, with period 3 the drop leaves 2, the next calls go 2 to 1 and
        // 1 to 0, and the third call drops. So the clip drops every third call.
        const int32_t taken = e.countdown;
        e.countdown = taken - 1;
        if (taken > 0 || e.begun == 0) return;
    }
    RippleEffect* effect = prepared_effect(player);
    RenderView* view = view_of(player);
    if (effect == nullptr || view == nullptr) return;
    // The first drop into an inactive effect initialises it on the view's canvas.
    if (effect->active == 0) ripple_init(effect, &view->canvas, heap_of(player));
    if (display != nullptr && display->visible != 0) {
        // Brings the world matrix up to date so its translation is the clip's current origin in
        // stage space. The view matrix then maps that origin onto the canvas, and the quality
        // shift maps it onto the grid.
        display_update_transform(display);
        const Point32 stage_point{display->world_matrix.tx, display->world_matrix.ty};
        const Point32 sub = matrix_transform_point(view->view_matrix, stage_point);
        const RippleDrop drop{e.amplitude, e.radius, static_cast<int32_t>(e.shape), e.shape_width, e.shape_height};
        ripple_disturb(effect, sub.x >> view->quality, sub.y >> view->quality, &drop, &view->canvas, heap_of(player));
    }
    // Resets the countdown after every drop, including an applyOnce; an invisible clip still
    // restarts its period.
    e.apply_once = 0;
    e.countdown = e.period - 1;
    sync_active(player, effect);
}

void water_ripple_step(StageContext* stage) {
    lqCore* player = stage != nullptr ? stage->player : nullptr;
    // prepared_effect runs even while the effect is idle, so it can also create the effect; only
    // an active effect is advanced.
    RippleEffect* effect = prepared_effect(player);
    RenderView* view = view_of(player);
    if (effect == nullptr || view == nullptr || effect->active == 0) return;
    ripple_step(effect, &view->canvas, heap_of(player));
    sync_active(player, effect);
}

// Stops the effect but keeps it allocated in player->ripple; does nothing if it was never created.
void water_ripple_release(lqCore* player) {
    if (player == nullptr || player->ripple == nullptr) return;
    ripple_stop(player->ripple);
    player->ripple_active = 0;
}

// A plain object rather than a class: the members go straight onto it and there is no prototype.
ScriptObject* register_water_ripple_object(ScriptRuntime* runtime) {
    ScriptObject* ripple = new_plain_object(runtime);
    if (ripple == nullptr) return nullptr;
    class_install_members(ripple, kWaterRippleMembers);
    return ripple;
}
