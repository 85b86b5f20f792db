#include "classes/pxext_object.h"

#include "player/host_shims.h"
#include "classes/bitmapdata_class.h"
#include "player/image_file.h"
#include "player/import_load.h"
#include "classes/global_listener_natives.h"
#include "classes/system_object.h"
#include "classes/water_ripple_object.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/rasterizer.h"
#include "render/stage_view.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/heap.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/vm_stack.h"

namespace {

lqCore* player_of_native(ScriptObject* self, ExecContext* x) {
    ScriptRuntime* runtime = native_runtime_of(self, x);
    return runtime != nullptr ? static_cast<lqCore*>(runtime->player) : nullptr;
}

StageContext* stage_of(ScriptObject* self, ExecContext* x) {
    lqCore* player = player_of_native(self, x);
    return player != nullptr ? player->stage : nullptr;
}

Rasterizer* rasterizer_of(ScriptObject* self, ExecContext* x) {
    StageContext* stage = stage_of(self, x);
    auto* view = stage != nullptr ? static_cast<RenderView*>(stage->render_view) : nullptr;
    return view != nullptr ? view->rasterizer : nullptr;
}

// The root movie whose rate frameRate reads and writes; null when the root stream is no movie.
MovieStream* root_movie(ScriptObject* self, ExecContext* x) {
    StageContext* stage = stage_of(self, x);
    MovieStream* root = stage != nullptr ? stage->streams : nullptr;
    return root != nullptr && root->kind == STREAM_KIND_MOVIE ? root : nullptr;
}

// --- Methods -------------------------------------------------------------------------------------

// command(name [, argument]): the host's answer as a string; "RunKPXViewer" is kept by the
// engine (the next step opens that file) and answers nothing.
int32_t pxext_command(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc < 1 || x == nullptr) return argc;
    CStringGuard name(vm_pop_cstring(x));
    CStringGuard argument(argc >= 2 ? vm_pop_cstring(x) : nullptr);
    const int32_t left = argc >= 2 ? argc - 2 : argc - 1;
    lqCore* player = player_of_native(self, x);
    // A text not had (memory ran out, or the net stopped its copy) runs no command: the host never
    // takes an empty argument for the one content gave.
    if (player == nullptr || !name || (argc >= 2 && !argument)) return left;
    char* answer = host_command_call(player, name.get(), argument ? argument.get() : "");
    if (answer == nullptr) return left;
    StringRef s(string_from_cstr(answer, player_heap(player)));
    heap_free_block(answer);
    if (s) value_set_string(result, s.get());
    return left;
}

// createBitmapData16(width, height [, colour]): an RGB565 BitmapData filled with the colour
// (0xRRGGBB reduced to 5-6-5). A store whose pixels could not be had is still returned, empty.
int32_t pxext_create_bitmap_data16(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc < 2 || x == nullptr) return argc;
    const int32_t width = vm_pop_int(x);
    const int32_t height = vm_pop_int(x);
    const int32_t colour = argc >= 3 ? vm_pop_int(x) : 0;
    ScriptObject* b = bitmapdata_object_create(native_runtime_of(self, x), width, height, static_cast<uint32_t>(colour),
                                               BITMAP_FORMAT_RGB565);
    if (b != nullptr) {
        value_set_object(result, b);
        object_release(b);
    }
    return argc >= 3 ? argc - 3 : argc - 2;
}

// addAsset(url): loads the content file at once as an asset movie of the root movie, so that its
// exported symbols are found by attachMovie and loadBitmap. Undefined and null name no file.
int32_t pxext_add_asset(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (argc < 1 || x == nullptr) return argc;
    StringRef url(vm_pop_string_or_null(x));
    StageContext* stage = stage_of(self, x);
    if (url && stage != nullptr) movie_add_asset(stage, string_bytes(url.get()));
    return argc - 1;
}

// What loadBitmapData and saveBitmapData do with a BitmapData's store; 1 when done.
using BitmapFileOperation = int (*)(BitmapDataStore* store, const char* path, ScriptObject* holder, lqCore* player);

int load_into_store(BitmapDataStore* store, const char* path, ScriptObject* holder, lqCore* player) {
    uint64_t decoded = 0;
    uint64_t written = 0;
    const int loaded = bitmap_load_image_into(store, path, holder, player, &decoded, &written);
    if (loaded == 0) return 0;
    bitmap_store_invalidate(store, nullptr);
    return 1;
}

int save_store(BitmapDataStore* store, const char* path, ScriptObject* holder, lqCore* player) {
    return bitmap_save_png(store, path, holder, player);
}

// (path, bitmap [, holder]): with fewer than two arguments nothing is popped; the result is true
// when the bitmap is a BitmapData with pixels and the operation succeeded, else false.
int32_t bitmap_file_call(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x,
                         BitmapFileOperation operation) {
    if (x == nullptr) return argc;
    value_set_bool(result, false);
    if (argc < 2) return argc;
    CStringGuard path(vm_pop_cstring(x));
    ObjectRef bitmap(vm_pop_object(x));
    ObjectRef holder(argc >= 3 ? vm_pop_object(x) : nullptr);
    const int32_t left = argc >= 3 ? argc - 3 : argc - 2;
    lqCore* player = player_of_native(self, x);
    BitmapDataObject* b = bitmapdata_of(bitmap.get());
    if (!path || !bitmapdata_has_pixels(b) || player == nullptr) return left;
    value_set_bool(result, operation(&b->store, path.get(), holder.get(), player) != 0);
    return left;
}

// loadBitmapData(path, bitmap [, holder]): the image file decoded into the bitmap's own pixels
// (size and format kept); a holder takes the object a PNG carries.
int32_t pxext_load_bitmap_data(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    return bitmap_file_call(self, argc, result, x, load_into_store);
}

// saveBitmapData(path, bitmap [, holder]): the pixels as a PNG through the host's encoder, the
// holder stored in it.
int32_t pxext_save_bitmap_data(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    return bitmap_file_call(self, argc, result, x, save_store);
}

// createBitmapDataFromFile(path [, kind]): a BitmapData adopting the decoded image. Kind 2 asks for
// RGB565, 1 for opaque and 0 for transparent 32-bit pixels; any other kind lets the image choose.
int32_t pxext_create_bitmap_data_from_file(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc < 1 || x == nullptr) return argc;
    CStringGuard path(vm_pop_cstring(x));
    const int32_t kind = argc >= 2 ? vm_pop_int(x) : -1;
    const int32_t left = argc >= 2 ? argc - 2 : argc - 1;
    lqCore* player = player_of_native(self, x);
    if (!path || player == nullptr) return left;
    const uint8_t format = kind == 2   ? BITMAP_FORMAT_RGB565
                           : kind == 1 ? BITMAP_FORMAT_ARGB_OPAQUE
                           : kind == 0 ? BITMAP_FORMAT_ARGB
                                       : BITMAP_FORMAT_DISPOSED;
    // A store of no size has no pixels yet; the file's image becomes them.
    ObjectRef made(bitmapdata_object_create(native_runtime_of(self, x), 0, 0, 0, format));
    BitmapDataObject* b = bitmapdata_of(made.get());
    if (b == nullptr) return left;
    const int made_pixels = bitmap_create_from_file(&b->store, path.get(), player);
    if (made_pixels == 0) return left;
    bitmap_store_invalidate(&b->store, nullptr);
    value_set_object(result, made.get());
    return left;
}

int32_t pxext_do_gc(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    if (StageContext* stage = stage_of(self, x)) stage->collection_requested = 1;
    return argc;
}

int32_t pxext_set_load_image_size(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    StageContext* stage = stage_of(self, x);
    if (stage == nullptr || x == nullptr) return argc;
    stage->load_image_width = 0;
    stage->load_image_height = 0;
    if (argc < 2) return argc;
    stage->load_image_width = vm_pop_int(x);
    stage->load_image_height = vm_pop_int(x);
    return argc - 2;
}

// setClipRect(x, y, width, height) in stage pixels: the limit the dirty-rectangle pass clips
// to; fewer arguments remove it. A negative width or height spans to the left or upward.
int32_t pxext_set_clip_rect(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    Rasterizer* r = rasterizer_of(self, x);
    if (x == nullptr) return argc;
    if (argc < 4) {
        if (r != nullptr) r->stage_limit = kRectEmpty;
        return argc;
    }
    // Twips in 32-bit arithmetic as the view keeps them; unsigned so a wrap is defined.
    auto twips = [](int32_t pixels) { return static_cast<int32_t>(static_cast<uint32_t>(pixels) * 20u); };
    const int32_t px = vm_pop_int(x);
    const int32_t py = vm_pop_int(x);
    const int32_t w = vm_pop_int(x);
    const int32_t h = vm_pop_int(x);
    if (r == nullptr) return argc - 4;
    const int32_t x0 = twips(px);
    const int32_t x1 = twips(static_cast<int32_t>(static_cast<uint32_t>(px) + static_cast<uint32_t>(w)));
    const int32_t y0 = twips(py);
    const int32_t y1 = twips(static_cast<int32_t>(static_cast<uint32_t>(py) + static_cast<uint32_t>(h)));
    r->stage_limit.xmin = x0 < x1 ? x0 : x1;
    r->stage_limit.xmax = x0 < x1 ? x1 : x0;
    r->stage_limit.ymin = y0 < y1 ? y0 : y1;
    r->stage_limit.ymax = y0 < y1 ? y1 : y0;
    return argc - 4;
}

// --- Accessors -----------------------------------------------------------------------------------

int32_t pop_setter_value(int32_t argc, ExecContext* x, ScriptValue* out) {
    if (argc <= 0 || x == nullptr) return 0;
    vm_pop_value(x, out);
    return 1;
}

// A boolean setting kept as one byte of the stage.
template <uint8_t StageContext::*Field>
int32_t get_stage_flag(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (StageContext* stage = stage_of(self, x)) value_set_bool(result, stage->*Field != 0);
    return argc;
}

template <uint8_t StageContext::*Field>
int32_t set_stage_flag(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ValueGuard v;
    if (pop_setter_value(argc, x, v.get()) == 0) return argc;
    if (StageContext* stage = stage_of(self, x)) stage->*Field = value_to_bool(v.get(), x->context) ? 1 : 0;
    return argc - 1;
}

// Number settings of one byte (ToInteger, low 8 bits kept), found through `Locate` (null when
// the player has no stage or view).
uint8_t* blink_period_of(ScriptObject* self, ExecContext* x) {
    StageContext* stage = stage_of(self, x);
    return stage != nullptr ? &stage->focus.caret_blink_period : nullptr;
}

// The pixel kind of the cacheAsBitmap caches the render view makes from now on.
uint8_t* cache_kind_of(ScriptObject* self, ExecContext* x) {
    StageContext* stage = stage_of(self, x);
    auto* view = stage != nullptr ? static_cast<RenderView*>(stage->render_view) : nullptr;
    return view != nullptr ? &view->cache_pixel_kind : nullptr;
}

template <uint8_t* (*Locate)(ScriptObject*, ExecContext*)>
int32_t get_byte(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (const uint8_t* field = Locate(self, x)) value_set_int(result, *field);
    return argc;
}

template <uint8_t* (*Locate)(ScriptObject*, ExecContext*)>
int32_t set_byte(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ValueGuard v;
    if (pop_setter_value(argc, x, v.get()) == 0) return argc;
    if (uint8_t* field = Locate(self, x)) {
        *field = static_cast<uint8_t>(static_cast<uint32_t>(value_to_int(v.get(), x->context)) & 0xFFu);
    }
    return argc - 1;
}

// The caret blink half-period lives in the focus state; 0 keeps the caret hidden. A new period
// starts its count afresh.
int32_t set_cursor_blink_rate(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    const int32_t left = set_byte<blink_period_of>(self, argc, result, x);
    if (StageContext* stage = stage_of(self, x)) stage->focus.caret_blink_count = 0;
    return left;
}

int32_t get_clear_thin_line(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (Rasterizer* r = rasterizer_of(self, x)) value_set_bool(result, r->clear_thin_line != 0);
    return argc;
}

int32_t set_clear_thin_line(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ValueGuard v;
    if (pop_setter_value(argc, x, v.get()) == 0) return argc;
    if (Rasterizer* r = rasterizer_of(self, x)) r->clear_thin_line = value_to_bool(v.get(), x->context) ? 1 : 0;
    return argc - 1;
}

// Boolean-typed over a signed byte: the initial -1 (the view's quality) reads as true.
int32_t get_draw_quality(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (Rasterizer* r = rasterizer_of(self, x)) value_set_bool(result, r->bitmap_draw_quality != 0);
    return argc;
}

int32_t set_draw_quality(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ValueGuard v;
    if (pop_setter_value(argc, x, v.get()) == 0) return argc;
    if (Rasterizer* r = rasterizer_of(self, x)) r->bitmap_draw_quality = value_to_bool(v.get(), x->context) ? 1 : 0;
    return argc - 1;
}

// The root movie's rate in whole frames per second.
int32_t get_frame_rate(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (MovieStream* movie = root_movie(self, x)) value_set_int(result, movie->frame_rate >> 8);
    return argc;
}

// Rates the 8.8 field can hold and that give a frame interval: 1 to 255. Others are ignored,
// since 0 would divide the interval by zero and larger ones would wrap the field.
constexpr int32_t PXEXT_MAX_FRAME_RATE = 255;

int32_t set_frame_rate(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    ValueGuard v;
    if (pop_setter_value(argc, x, v.get()) == 0) return argc;
    MovieStream* movie = root_movie(self, x);
    const int32_t rate = value_to_int(v.get(), x->context);
    if (movie == nullptr || rate < 1 || rate > PXEXT_MAX_FRAME_RATE) return argc - 1;
    movie->frame_rate = static_cast<uint16_t>(rate << 8);
    movie->frame_interval = static_cast<uint32_t>(1000 / rate);
    return argc - 1;
}

constexpr ClassMember kPxExtMembers[] = {
    member_method("command", pxext_command),
    member_method("addAsset", pxext_add_asset),
    member_method("loadBitmapData", pxext_load_bitmap_data),
    member_method("saveBitmapData", pxext_save_bitmap_data),
    member_method("createBitmapData16", pxext_create_bitmap_data16),
    member_method("createBitmapDataFromFile", pxext_create_bitmap_data_from_file),
    member_method("setLoadImageSize", pxext_set_load_image_size),
    member_method("doGC", pxext_do_gc),
    member_method("setClipRect", pxext_set_clip_rect),
    member_property("disableFocusMoveByKey", get_stage_flag<&StageContext::key_navigation_off>,
                    set_stage_flag<&StageContext::key_navigation_off>),
    member_property("breakByWord", get_stage_flag<&StageContext::break_by_word>,
                    set_stage_flag<&StageContext::break_by_word>),
    member_property("clearThinLine", get_clear_thin_line, set_clear_thin_line),
    member_property("bitmapDataDrawQuality", get_draw_quality, set_draw_quality),
    member_property("noDelayLoadMovie", get_stage_flag<&StageContext::no_delay_loading>,
                    set_stage_flag<&StageContext::no_delay_loading>),
    member_property("cursorBlinkRate", get_byte<blink_period_of>, set_cursor_blink_rate),
    member_property("showCursorOfDynamicText", get_stage_flag<&StageContext::show_caret_of_dynamic_text>,
                    set_stage_flag<&StageContext::show_caret_of_dynamic_text>),
    member_property("frameRate", get_frame_rate, set_frame_rate),
    member_property("cacheAsBitmapType", get_byte<cache_kind_of>, set_byte<cache_kind_of>),
};

}  // namespace

ScriptObject* register_pxext_object(ScriptRuntime* runtime) {
    ScriptObject* pxext = new_plain_object(runtime);
    if (pxext == nullptr) return nullptr;
    // An ordinary member, so it shows when PXExt is enumerated: capabilities is built on first read.
    if (MemberEntry* e = member_add(pxext->members, "__resolve"); e != nullptr)
        value_set_native(&e->value, system_resolve);
    class_install_members(pxext, kPxExtMembers);
    if (ScriptObject* ripple = register_water_ripple_object(runtime)) {
        if (MemberEntry* e = member_add(pxext->members, "WaterRipple"); e != nullptr) {
            value_set_object(&e->value, ripple);
            e->flags = MEMBER_FLAGS_CONSTANT;
        }
        object_release(ripple);
    }
    return pxext;
}
