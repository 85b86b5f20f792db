// The player API's settings and information queries: loop, configuration word, background colour,
// language, the root timeline's frames, the content-information word, memory figures, and the
// memory managers outside the player.
#include "player/host_shims.h"
#include "api/player_api_internal.h"
#include "classes/movieclip_object.h"
#include "lumiq/lq_core.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "runtime/heap.h"
#include "runtime/runtime_context.h"

int32_t px_player_set_loop(lqCore* player, int32_t loop) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    player->stage->main_loop = loop != 0 ? 1 : 0;
    return PX_OK;
}

void px_player_set_config(lqCore* player, uint32_t word) {
    if (player != nullptr) player->render_flags = word;
}

void px_player_set_timezone_offset(lqCore* player, int32_t minutes) {
    // Offsets beyond a day either way are no time zone.
    if (player != nullptr && minutes >= -1440 && minutes <= 1440)
        player->runtime.timezone_offset = static_cast<int16_t>(minutes);
}

void px_player_set_host_call_limits(lqCore* player, uint32_t work, uint32_t cpu_ms) {
    if (player == nullptr) return;
    player->runtime.host_work_limit = work != 0 ? work : SCRIPT_HOST_CALL_WORK_LIMIT;
    player->runtime.host_cpu_limit_ms = cpu_ms;
}

void px_player_get_host_call_limits(lqCore* player, uint32_t* work, uint32_t* cpu_ms) {
    if (player == nullptr) return;
    if (work != nullptr) *work = player->runtime.host_work_limit;
    if (cpu_ms != nullptr) *cpu_ms = player->runtime.host_cpu_limit_ms;
}

void px_player_set_language(lqCore* player, uint32_t code) {
    if (player != nullptr) player->language_index = code;
}

int32_t px_player_set_background_color(lqCore* player, uint8_t red, uint8_t green, uint8_t blue) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    if (api_root_movie(player->stage) == nullptr) return PX_NO_CONTENT;
    player->stage->background[0] = red;
    player->stage->background[1] = green;
    player->stage->background[2] = blue;
    return PX_OK;
}

void px_player_get_background_color(lqCore* player, uint8_t* red, uint8_t* green, uint8_t* blue) {
    const bool movie = player != nullptr && player->stage != nullptr && api_root_movie(player->stage) != nullptr;
    if (red != nullptr) *red = movie ? player->stage->background[0] : 255;
    if (green != nullptr) *green = movie ? player->stage->background[1] : 255;
    if (blue != nullptr) *blue = movie ? player->stage->background[2] : 255;
}

int32_t px_player_get_main_frame_count(lqCore* player) {
    MovieStream* root = player != nullptr ? api_root_movie(player->stage) : nullptr;
    return root != nullptr && root->root_sprite != nullptr ? root->root_sprite->frame_count : 0;
}

int32_t px_player_get_main_current_frame(lqCore* player) {
    MovieStream* root = player != nullptr ? api_root_movie(player->stage) : nullptr;
    const MovieClipObject* clip = root != nullptr ? movieclip_object_from(root->root_script) : nullptr;
    return clip != nullptr ? clip->current_frame : -1;
}

uint32_t px_player_get_content_info(lqCore* player) { return player != nullptr ? player->content_info : 0; }

int32_t px_player_get_selectable_ui(lqCore* player) {
    const MovieStream* root = player != nullptr ? api_root_movie(player->stage) : nullptr;
    return root != nullptr ? root->header_bytes[KPX_SELECTABLE_UI] : 0;
}

int32_t px_player_get_memory_usage(lqCore* player, uint32_t* free_bytes, uint32_t* total_bytes) {
    if (free_bytes != nullptr) *free_bytes = 0;
    if (total_bytes != nullptr) *total_bytes = 0;
    if (player == nullptr) return PX_NO_PLAYER;
    EngineHeap* heap = player_heap(player);
    if (heap == nullptr) return PX_OK;
    if (total_bytes != nullptr)
        *total_bytes = heap->footprint > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(heap->footprint);
    if (free_bytes != nullptr) heap_free_bytes(heap, free_bytes);
    return PX_OK;
}

int32_t px_player_abort_by_external_mm(lqCore* player) {
    if (player == nullptr) return PX_NO_PLAYER;
    player_abort(player, PX_OUT_OF_MEMORY);
    return PX_OK;
}

int32_t px_player_free_caches_by_external_mm(lqCore* player, int32_t level) {
    if (player == nullptr) return PX_NO_PLAYER;
    // Any level frees the decoded bitmap pixels of the stage's movies.
    player_purge(player);
    if (level != 0) return PX_OK;
    // Level 0 frees everything that is made again on demand: the render caches of the whole
    // display tree (edges, paints, text outlines, cached bitmaps) and the pool chunks and heap
    // segments nothing uses any more. A host's memory manager may ask from inside an engine
    // call (a host operation the engine is waiting on): the render caches may then be on the
    // rasterizer's lists, so they stay; the rest is safe at any time.
    StageContext* stage = player->stage;
    auto* view = stage != nullptr ? static_cast<RenderView*>(stage->render_view) : nullptr;
    if (view != nullptr && player->api_depth == 0) display_free_render_cache(view->root, 1);
    pools_trim(&player->context);
    return PX_OK;
}

int32_t px_player_get_available_memory(lqCore* player) {
    if (player == nullptr || player_heap(player) == nullptr) return 0;
    const uint32_t lowest = heap_note_lowest_top(player_heap(player));
    return lowest > INT32_MAX ? INT32_MAX : static_cast<int32_t>(lowest);
}

void px_player_set_external_bg_image(lqCore*) {}
