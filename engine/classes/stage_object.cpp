/*
 * Builds the script-visible Stage object and converts between the player's canvas-mode bits and
 * the texts that scripts read and assign. Getters fetch the mode through the hook table, mask out
 * the scale or alignment bits and look up a name. Setters pop one value, work out the new mode
 * with `stage_apply_align` or `stage_apply_scale_mode`, and hand it back through the hooks only
 * when it differs. The width and height come from the canvas or the movie rectangle, depending on
 * the scale bits. The resize listeners live in the global object's `stage_listeners`, which both
 * the members and `stage_queue_resize` use.
 */
#include "classes/stage_object.h"

#include <string.h>
#include <strings.h>

#include "classes/global_listener_natives.h"
#include "runtime/action_queue.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/listener_list.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/process_tables.h"

namespace {

// Shared by every function below. It can be replaced only until the process tables are sealed, and
// while it is null each read falls back to mode 0 and size 0.
const StageObjectHooks* g_stage_hooks = nullptr;

struct NamedValue {
    const char* name;
    uint32_t value;
};

// Output names for `stage_align_name`, one per alignment value; every value lies inside
// STAGE_ALIGN_MASK (0xF0), so OR-ing it in never touches the scale bits.
constexpr NamedValue kAlignNames[] = {
    {"LT", 16}, {"T", 32}, {"RT", 48}, {"L", 64}, {"R", 96}, {"LB", 112}, {"B", 128}, {"RB", 144},
};

// Input names for `stage_apply_align`. Both letter orders are accepted ("TL" and "LT" give the
// same value), and the match is whole-string and caseless.
constexpr NamedValue kAlignInputs[] = {
    {"T", 32},  {"B", 128}, {"L", 64},   {"R", 96},   {"TL", 16},  {"LT", 16},
    {"TR", 48}, {"RT", 48}, {"BL", 112}, {"LB", 112}, {"BR", 144}, {"RB", 144},
};

// Used in both directions. Its four values are every combination of the two bits in
// STAGE_SCALE_MASK (0x101), so any masked mode has a name here.
constexpr NamedValue kScaleNames[] = {
    {"noScale", STAGE_SCALE_NO_SCALE},
    {"exactFit", STAGE_SCALE_EXACT_FIT},
    {"noBorder", STAGE_SCALE_NO_BORDER},
    {"showAll", STAGE_SCALE_SHOW_ALL},
};

// Mode 0 when there is no runtime or no hook, which reads back as alignment "" and scale
// "showAll".
uint32_t current_mode(ScriptRuntime* runtime) {
    if (g_stage_hooks == nullptr || g_stage_hooks->canvas_mode == nullptr || runtime == nullptr) return 0;
    return g_stage_hooks->canvas_mode(runtime);
}

// An unchanged mode is not passed on, so assigning the current value does not make the player
// recompute its view.
void store_mode(ScriptRuntime* runtime, uint32_t old_mode, uint32_t mode) {
    if (mode == old_mode || runtime == nullptr) return;
    if (g_stage_hooks != nullptr && g_stage_hooks->set_canvas_mode != nullptr)
        g_stage_hooks->set_canvas_mode(runtime, mode);
}

// When there is no runtime or the string cannot be allocated, the result is left as it was. Always
// returns 0; callers ignore the value.
int32_t set_string_result(ScriptValue* result, ScriptRuntime* runtime, const char* text) {
    if (runtime == nullptr) return 0;
    StringRef s(string_from_cstr(text, runtime->context->heap));
    if (s) value_set_string(result, s.get());
    return 0;
}

// The assigned value as text; false when it could not be converted.
bool pop_text(ExecContext* x, StringRef* out) {
    ValueGuard v;
    vm_pop_value(x, v.get());
    out->reset(value_to_string(v.get(), x->context));
    // A text with a zero byte inside names nothing.
    return *out && strlen(string_bytes(out->get())) == out->get()->length;
}

// Getters consume no arguments, so they return argc unchanged for the caller to pop.
int32_t stage_get_align(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptRuntime* runtime = native_runtime_of(self, x);
    set_string_result(result, runtime, stage_align_name(current_mode(runtime)));
    return argc;
}

// Returns the count of arguments still on the stack. The assigned value is popped even when it
// cannot be converted, so every path past the first check returns argc - 1.
int32_t stage_set_align(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (argc <= 0 || x == nullptr) return argc;
    StringRef text;
    if (!pop_text(x, &text)) return argc - 1;
    ScriptRuntime* runtime = native_runtime_of(self, x);
    const uint32_t old_mode = current_mode(runtime);
    // Example: with mode 0x161 and text "lt", the result is (0x161 & ~0xF0) | 16 = 0x111. Unknown
    // text returns 0x161, which store_mode then drops as unchanged.
    store_mode(runtime, old_mode, stage_apply_align(old_mode, string_bytes(text.get())));
    return argc - 1;
}

int32_t stage_get_scale_mode(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    ScriptRuntime* runtime = native_runtime_of(self, x);
    set_string_result(result, runtime, stage_scale_mode_name(current_mode(runtime)));
    return argc;
}

int32_t stage_set_scale_mode(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (argc <= 0 || x == nullptr) return argc;
    StringRef text;
    if (!pop_text(x, &text)) return argc - 1;
    ScriptRuntime* runtime = native_runtime_of(self, x);
    const uint32_t old_mode = current_mode(runtime);
    store_mode(runtime, old_mode, stage_apply_scale_mode(old_mode, string_bytes(text.get())));
    return argc - 1;
}

// With noScale the content sees the canvas itself; otherwise it sees its own stage.
void stage_size(ScriptRuntime* runtime, int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    if (runtime == nullptr || g_stage_hooks == nullptr) return;
    // Example: mode 0x61 masked with 0x101 gives 1, which is noScale, so the canvas size is used
    // as it stands. Mode 0x160 gives 0x100 and falls through to the movie size.
    if ((current_mode(runtime) & STAGE_SCALE_MASK) == STAGE_SCALE_NO_SCALE) {
        if (g_stage_hooks->canvas_size != nullptr) g_stage_hooks->canvas_size(runtime, width, height);
        return;
    }
    if (g_stage_hooks->movie_size == nullptr) return;
    int32_t w = 0, h = 0;
    // The movie rectangle is in twips. Dividing by 20 and truncating gives 4810 → 240 and -30 →
    // -1.
    g_stage_hooks->movie_size(runtime, &w, &h);
    *width = w / 20;  // C division truncates toward zero
    *height = h / 20;
}

int32_t stage_get_width(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    int32_t w, h;
    stage_size(native_runtime_of(self, x), &w, &h);
    value_set_int(result, w);
    return argc;
}

int32_t stage_get_height(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    int32_t w, h;
    stage_size(native_runtime_of(self, x), &w, &h);
    value_set_int(result, h);
    return argc;
}

// The listener entries are bound to the global object's `stage_listeners`, the same list that
// `stage_queue_resize` reads, so listeners added here are the ones that receive onResize.
constexpr ClassMember kMembers[] = {
    member_method("addListener", global_listeners_add<&GlobalObject::stage_listeners>),
    member_method("removeListener", global_listeners_remove<&GlobalObject::stage_listeners>),
    // Without a setter, assignments are ignored.
    member_property("_listeners", global_listeners_get<&GlobalObject::stage_listeners>, nullptr),
    member_property("align", stage_get_align, stage_set_align),
    member_property("scaleMode", stage_get_scale_mode, stage_set_scale_mode),
    member_property("width", stage_get_width, nullptr),
    member_property("height", stage_get_height, nullptr),
};

}  // namespace

// Once the process tables are sealed, the call is silently ignored and the hooks already installed
// stay.
void stage_object_set_hooks(const StageObjectHooks* hooks) {
    if (!process_tables_sealed()) g_stage_hooks = hooks;
}

// Returns null without installing anything when the object cannot be created.
ScriptObject* register_stage_object(ScriptRuntime* runtime) {
    ScriptObject* stage = new_plain_object(runtime);
    if (stage == nullptr) return nullptr;
    class_install_members(stage, kMembers);
    return stage;
}

// Example: mode 0x131 masks to 0x30 = 48, which gives "RT". Masked values that no entry lists,
// such as 0, give "".
const char* stage_align_name(uint32_t mode) {
    const uint32_t align = mode & STAGE_ALIGN_MASK;
    for (const NamedValue& n : kAlignNames) {
        if (n.value == align) return n.name;
    }
    return "";
}

// Example: mode 0x160 masks to 0x100, which gives "noBorder".
const char* stage_scale_mode_name(uint32_t mode) {
    const uint32_t scale = mode & STAGE_SCALE_MASK;
    for (const NamedValue& n : kScaleNames) {
        if (n.value == scale) return n.name;
    }
    return "showAll";
}

// A null text keeps the mode. A match replaces only the four alignment bits and keeps the scale
// bits and all others.
uint32_t stage_apply_align(uint32_t mode, const char* text) {
    if (text == nullptr) return mode;
    for (const NamedValue& n : kAlignInputs) {
        if (strcasecmp(text, n.name) == 0) return (mode & ~STAGE_ALIGN_MASK) | n.value;
    }
    return mode;
}

// Example: mode 0x161 with "NOBORDER" gives (0x161 & ~0x101) | 0x100 = 0x160, and the alignment
// bits 0x60 stay.
uint32_t stage_apply_scale_mode(uint32_t mode, const char* text) {
    if (text == nullptr) return mode;
    for (const NamedValue& n : kScaleNames) {
        if (strcasecmp(text, n.name) == 0) return (mode & ~STAGE_SCALE_MASK) | n.value;
    }
    return mode;
}

// Gives 0 when the runtime has no global object data or no queue was given; otherwise it gives
// what listener_queue_event reports for the global `stage_listeners`.
int stage_queue_resize(ActionQueue* queue, ScriptRuntime* runtime) {
    GlobalObject* g = global_object_data(runtime);
    if (g == nullptr || queue == nullptr) return 0;
    return listener_queue_event(queue, &g->stage_listeners, "onResize");
}
