#include "api/player_wiring.h"

#include "api/player_object_hooks.h"
#include "player/host_shims.h"
#include "classes/class_routines.h"
#include "classes/clip_loads.h"
#include "classes/clip_wiring.h"
#include "classes/stage_object.h"
#include "classes/movieclip_loader_class.h"
#include "classes/sound_class.h"
#include "classes/system_object.h"
#include "classes/water_ripple_object.h"
#include "classes/xml_class.h"
#include "player/bitmap_decode.h"
#include "player/bitmap_store.h"
#include "player/frame_step.h"
#include "player/image_movie.h"
#include "player/import_load.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/tag_loop.h"
#include "render/display_list.h"
#include "render/render_tables.h"
#include "render/stage_view.h"
#include "render/target_path.h"
#include "runtime/array_storage.h"
#include "runtime/clip_event_names.h"
#include "runtime/date_class.h"
#include "runtime/heap.h"
#include "runtime/process_tables.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/vm.h"

namespace {

RenderView* view_of(const StageContext* stage) {
    return stage != nullptr ? static_cast<RenderView*>(stage->render_view) : nullptr;
}

// Quality a new view starts with: four by four samples per pixel.
constexpr uint8_t kDefaultQuality = 2;

// The host's canvas (its pixels stay the host's) becomes the view's.
void attach_host_canvas(RenderView* view, lqCore* player) {
    _lqCanvas canvas{};
    host_get_canvas(player, &canvas);
    const CanvasDescriptor descriptor{canvas.width, canvas.height, canvas.pixels, canvas.stride, canvas.format};
    render_view_set_canvas(view, &descriptor);
    view->ripple = water_ripple_effect(player);
}

void stage_view_create(StageContext* stage, lqCore* player) {
    RenderView* view = render_view_create(player, stage);
    if (view == nullptr) return;
    render_view_set_quality(view, kDefaultQuality);
    attach_host_canvas(view, player);
    view->ripple = water_ripple_effect(player);
}

void stage_view_destroy(StageContext* stage) {
    water_ripple_release(stage->player);
    render_view_free(view_of(stage));
}

void finish_display_frees(StageContext* stage) { display_finish_frees(view_of(stage)); }

// A script string in the other encoding through the host's code-page conversion; a new reference,
// or null when the conversion gave nothing (or memory ran out).
using HostConverter = uint32_t (*)(lqCore*, const char*, uint32_t, char**, uint32_t*);

// Whether the host offers code-page conversion in the direction a converter needs first.
bool host_converts(const lqCore* player, HostConverter convert) {
    if (convert == host_native_to_utf8) {
        return player->hal[HAL_SLOT_unicode_convertNativeToUTF16 - 1] != nullptr ||
               player->callbacks.native_to_ucs2 != nullptr;
    }
    return player->hal[HAL_SLOT_unicode_convertUTF16ToNative - 1] != nullptr ||
           player->callbacks.ucs2_to_native != nullptr;
}

// A host without code-page conversion keeps the bytes as they stand (ASCII reads the same in both
// encodings), as the engine does wherever it has no conversion.
ScriptString* convert_string(ScriptRuntime* runtime, ScriptString* s, HostConverter convert) {
    auto* player = static_cast<lqCore*>(runtime->player);
    if (player == nullptr || s == nullptr) return nullptr;
    if (!host_converts(player, convert)) return string_retain(s);
    char* out = nullptr;
    uint32_t capacity = 0;
    const uint32_t n = convert(player, string_bytes(s), s->length, &out, &capacity);
    ScriptString* result =
        out != nullptr && (n != 0 || s->length == 0) ? string_new(out, n, player_heap(player)) : nullptr;
    heap_free_block(out);
    return result;
}

ScriptString* hook_utf8_to_native(ScriptRuntime* runtime, ScriptString* s) {
    return convert_string(runtime, s, host_utf8_to_native);
}

ScriptString* hook_native_to_utf8(ScriptRuntime* runtime, ScriptString* s) {
    return convert_string(runtime, s, host_native_to_utf8);
}

PlayerContentHooks make_content_hooks() {
    PlayerContentHooks h{};
    tag_loop_fill_content_hooks(&h);
    clip_wiring_fill_content_hooks(&h);
    h.free_bitmap_caches = bitmap_free_stage_caches;
    h.load_image = movie_load_image;
    h.import_load = import_load;
    h.step_new_clip = clip_step_new_clip;
    h.stage_view_create = stage_view_create;
    h.stage_view_destroy = stage_view_destroy;
    h.finish_display_frees = finish_display_frees;
    return h;
}

ScriptHooks make_script_hooks() {
    ScriptHooks h{};
    h.run_actions = vm_run_hook;
    h.clip_event_bit = clip_event_bit;
    h.utf8_to_native = hook_utf8_to_native;
    h.native_to_utf8 = hook_native_to_utf8;
    array_install_hooks(&h);
    date_install_hooks(&h);
    clip_targets_install_hooks(&h);
    clip_wiring_fill_script_hooks(&h);
    xml_class_install_hooks(&h);
    movieclip_loader_install_hooks(&h);
    return h;
}

// The frame step's table as the clip layer builds it, with the canvas reset of the first step,
// which belongs to this layer.
FrameStepHooks make_frame_step_hooks() {
    FrameStepHooks h = frame_step_hooks() != nullptr ? *frame_step_hooks() : FrameStepHooks{};
    h.reset_canvas = player_wiring_attach_canvas;
    return h;
}

// Tables the display list, the drawing API, the clip properties, the Stage and System objects, the
// frame step, the character drawers, the bitmap decoder and stores and the movie streams keep for
// the whole process. They are sealed once set, so every player sees the same ones whatever runs
// in the process afterwards.
bool install_process_tables() {
    clip_wiring_install_process_tables();
    stage_object_set_hooks(player_stage_object_hooks());
    system_object_set_hooks(player_system_object_hooks());
    static const FrameStepHooks frame_step = make_frame_step_hooks();
    frame_step_set_hooks(&frame_step);
    render_install_draw_tables();
    bitmap_store_set_display_ops(&kDisplayBitmapStoreOps);
    sound_install_stream_detach();
    process_tables_seal();
    return true;
}

}  // namespace

const PlayerContentHooks* player_wiring_content_hooks() {
    static const PlayerContentHooks hooks = make_content_hooks();
    return &hooks;
}

const ScriptHooks* player_wiring_script_hooks() {
    static const ScriptHooks hooks = make_script_hooks();
    return &hooks;
}

void player_wiring_install(lqCore* player) {
    // A function-local static rather than std::call_once: the guard comes from the C++ runtime,
    // and the library then needs no thread-local storage from the dynamic loader.
    static const bool installed = install_process_tables();
    (void)installed;
    if (player == nullptr) return;
    player->content_hooks = player_wiring_content_hooks();
    player->runtime.hooks = player_wiring_script_hooks();
    player->runtime.class_routines = &kEngineClassRoutines;
    // The display list reports every clip that loses its instance, so the interpreter checks its
    // target's liveness only after such a removal.
    player->runtime.clip_removals_counted = 1;
    clip_wiring_install_player(player);
}

void player_wiring_attach_canvas(lqCore* player) {
    if (player == nullptr) return;
    RenderView* view = view_of(player->stage);
    if (view == nullptr) return;
    attach_host_canvas(view, player);
    player_wiring_request_full_redraw(player);
}

void player_wiring_request_full_redraw(lqCore* player) {
    if (player == nullptr) return;
    RenderView* view = view_of(player->stage);
    if (view == nullptr) return;
    view->full_redraw = 1;
    view->changed = 1;
}
