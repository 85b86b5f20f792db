#include "lumiq/player_api.h"

#include <cstring>
#include <initializer_list>

#include "api/player_api_internal.h"
#include "api/player_wiring.h"
#include "classes/movieclip_object.h"
#include "classes/stage_object.h"
#include "player/frame_step.h"
#include "player/host_shims.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/url_request.h"
#include "render/stage_view.h"
#include "runtime/heap.h"
#include "runtime/math_random.h"
#include "runtime/version_profile.h"

namespace {

constexpr char kBufferUrl[] = "BUFFER";
// A next-frame time of all ones: the root movie stopped, no frame is due.
constexpr uint32_t kNoNextFrame = 0xFFFFFFFFu;
// How long the version overlay stays on the canvas.
constexpr uint32_t kVersionOverlayMs = 2000;
// The first hidden key sequence is complete at this state.
constexpr uint8_t kVersionSequenceDone = 13;

// Gives a block the engine obtained for a player that could not be built back to the host.
void release_block(void* host_data, const PlayerCallbacks* callbacks, void* host, const HalFunctionTable* table,
                   void* block) {
    if (block == nullptr) return;
    if (table != nullptr) {
        reinterpret_cast<HalSlotFn<HAL_SLOT_memory_free>>(table->groups[1][1])(host, block);
    } else if (callbacks != nullptr) {
        callbacks->free(host_data, block);
    }
}

// A built player gets its host tables, the production wiring and a seed from the host clock.
lqCore* finish_player(lqCore* player, const PlayerCallbacks* callbacks, const HalFunctionTable* table) {
    host_shims_set_callbacks(player, callbacks);
    lqCore_setHAL(player, table);
    player_wiring_install(player);
    // The seam was empty while the player was built: seed from the host's clock now.
    random_seed(&player->runtime.random, host_get_time(player));
    return player;
}

// The common creation: a player on `block` (the caller's when caller_block), finished as above.
// The block goes back to the host on failure unless it is the caller's.
lqCore* create_player(void* host_data, uint32_t size, void* block, bool caller_block, uint32_t maximum,
                      const PlayerCallbacks* callbacks, const HalFunctionTable* table) {
    if (block == nullptr) return nullptr;
    lqCore* player = player_create(host_data, size, block, caller_block ? 1 : 0, nullptr);
    if (player == nullptr) {
        if (!caller_block) release_block(host_data, callbacks, host_data, table, block);
        return nullptr;
    }
    finish_player(player, callbacks, table);
    if (maximum > size) heap_allow_growth(player->context.heap, maximum - size);
    return player;
}

bool callbacks_allocate(const PlayerCallbacks* callbacks) {
    return callbacks != nullptr && callbacks->alloc != nullptr && callbacks->free != nullptr;
}

// Clears the host entries a player deleted inside its own call must no longer use: it can no
// longer allocate, draw, time or trace; freeing stays, so its memory can still go back.
void cut_host_routes(lqCore* player) {
    for (int slot : {HAL_SLOT_memory_alloc, HAL_SLOT_canvas_get, HAL_SLOT_canvas_refresh, HAL_SLOT_time_setTimer,
                     HAL_SLOT_time_killTimer, HAL_SLOT_misc_debugOut}) {
        player->hal[slot - 1] = nullptr;
    }
    PlayerCallbacks& cb = player->callbacks;
    cb.alloc = nullptr;
    cb.get_canvas = nullptr;
    cb.refresh_canvas = nullptr;
    cb.set_timer = nullptr;
    cb.kill_timer = nullptr;
    cb.trace = nullptr;
    host_shims_refresh_seam(player);
}

// The common load of the open functions and of rewind. `data` becomes the stage's in every case
// when `owns` is set.
int32_t load_buffer(lqCore* player, const uint8_t* data, int32_t length, uint8_t owns, const char* url) {
    player->content_load_time = host_get_time(player);
    if (data == nullptr) {
        StageContext* stage = stage_create(player);
        if (stage == nullptr) return PX_OUT_OF_MEMORY;
        player->stage = stage;
        return PX_OK;
    }
    StageContext* stage = stage_create_with_root(data, length, owns, player);
    if (stage == nullptr) return PX_OUT_OF_MEMORY;
    player->stage = stage;
    MovieStream* root = stage->streams;
    // The URL is known while the first frame's tags are read, so ImportAssets there resolves
    // against it; it is set again once the content version, which decides its encoding, is known.
    if (root != nullptr && url != nullptr) movie_set_url(root, url, player);
    if (root != nullptr && root->data_complete != nullptr) root->data_complete(root, 1);
    if (player_is_aborted(player)) return player_abort_reason(player);
    if (url != nullptr) px_player_set_url(player, url);
    if (auto* view = static_cast<RenderView*>(stage->render_view)) view_update_matrix(view);
    if (root != nullptr) version_profile_select(&player->context, root->version);
    return px_player_play(player);
}

// After an open: the host hears that content was opened when the load went well.
int32_t finish_open(lqCore* player, int32_t result) {
    if (result >= 0 && player->stage != nullptr && api_root_movie(player->stage) != nullptr) {
        host_notify(player, LQ_NOTIFY_CONTENT_OPENED, 0);
    }
    return result;
}

// Copies a zero-ended text into the engine heap; null when memory ran out.
char* heap_copy(lqCore* player, const char* text) {
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(heap_alloc(player_heap(player), n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// Before a step: the completed first hidden key sequence switches the version overlay on; an
// overlay older than its time is switched off and the stage redrawn without it.
void tick_version_overlay(lqCore* player) {
    const uint32_t now = host_get_time(player);
    if (player->version_sequence == kVersionSequenceDone) {
        player->version_overlay = now;
        player->version_sequence = 0;
    } else if (player->version_overlay != 0 && now - player->version_overlay > kVersionOverlayMs) {
        player->version_overlay = 0;
        player_wiring_request_full_redraw(player);
    }
}

// After a step: the host's timer is armed for the root movie's next frame, never sooner than the
// least step delay; a player that fell behind drops the missed frames instead of catching up.
void arm_next_step(lqCore* player) {
    if (player_is_aborted(player) || player->playing == 0 || player->stage == nullptr) return;
    MovieStream* root = api_root_movie(player->stage);
    if (root == nullptr) {
        // Loads still to serve keep the steps coming until a movie is there.
        if (player->stage->requests != nullptr) host_set_timer(player, API_MIN_STEP_DELAY_MS);
        return;
    }
    if (root->next_frame_time == kNoNextFrame) {
        host_kill_timer(player);
        return;
    }
    const uint32_t now = player_time_ms(player);
    const auto ahead = static_cast<int32_t>(root->next_frame_time - now);
    if (ahead < 0) {
        root->next_frame_time = now;
        host_set_timer(player, API_MIN_STEP_DELAY_MS);
        return;
    }
    host_set_timer(player, static_cast<uint32_t>(ahead) < API_MIN_STEP_DELAY_MS ? API_MIN_STEP_DELAY_MS
                                                                                : static_cast<uint32_t>(ahead));
}

}  // namespace

// --- Shared by the API's files ---------------------------------------------------------------------

int32_t api_check(const lqCore* player) {
    if (player == nullptr) return PX_NO_PLAYER;
    if (player->stage == nullptr) return PX_NO_CONTENT;
    if (player_is_aborted(player)) return PX_ABORTED;
    return PX_OK;
}

void api_enter(lqCore* player) { player_enter(player); }

int32_t api_exit(lqCore* player, int32_t result) {
    if (player_is_aborted(player)) result = player_abort_reason(player);
    if (player->api_depth == 1 && player->deferred_pause != 0) {
        player->deferred_pause = 0;
        api_player_pause(player);
    }
    player_leave(player);
    return result;
}

MovieStream* api_root_movie(const StageContext* stage) {
    if (stage == nullptr) return nullptr;
    for (MovieStream* s = stage->streams; s != nullptr; s = s->next) {
        if (s->level == LEVEL_MAIN) return s->kind == STREAM_KIND_MOVIE ? s : nullptr;
    }
    return nullptr;
}

int32_t api_player_pause(lqCore* player) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    if (player->playing == 0) return PX_OK;
    player_purge(player);
    host_kill_timer(player);
    if (player->fl_callbacks.fl_pausesound != nullptr && player->current_sound_id != -1) {
        player->fl_callbacks.fl_pausesound(player);
    } else {
        host_stop_sounds(player);
    }
    // A background sound that would not loop is not restarted (content of version 4 on).
    const MovieStream* root = api_root_movie(player->stage);
    if (root != nullptr && root->version >= 4 && player->sound_record.loops < 2) player->current_sound_id = -1;
    if (player->callbacks.stop_vibration != nullptr) player->callbacks.stop_vibration(player);
    player->playing = 0;
    return PX_OK;
}

// --- Creation and deletion -------------------------------------------------------------------------

lqCore* px_player_new(void* host_data, uint32_t heap_size, const PlayerCallbacks* callbacks) {
    return px_player_new_incremental_memalloc(host_data, heap_size, heap_size, callbacks);
}

lqCore* px_player_new_with_heap(void* host_data, uint32_t heap_size, void* heap, const PlayerCallbacks* callbacks) {
    return create_player(host_data, heap_size, heap, true, heap_size, callbacks, nullptr);
}

lqCore* px_player_new_incremental_memalloc(void* host_data, uint32_t initial_size, uint32_t maximum_size,
                                           const PlayerCallbacks* callbacks) {
    if (!callbacks_allocate(callbacks) || initial_size < PLAYER_MIN_BLOCK_SIZE) return nullptr;
    void* block = callbacks->alloc(host_data, initial_size);
    return create_player(host_data, initial_size, block, false, maximum_size, callbacks, nullptr);
}

lqCore* px_player_new_with_mm(void* host_data, void* heap, const PlayerCallbacks* callbacks) {
    auto* engine_heap = static_cast<EngineHeap*>(heap);
    if (!heap_is_live(engine_heap)) return nullptr;
    lqCore* player = player_create_in_heap(host_data, engine_heap, nullptr);
    return player != nullptr ? finish_player(player, callbacks, nullptr) : nullptr;
}

lqCore* lqCore_new(uint32_t heap_size, void* host, const HalFunctionTable* table) {
    if (table == nullptr || table->groups[1] == nullptr || table->groups[1][0] == nullptr ||
        table->groups[1][1] == nullptr || heap_size < PLAYER_MIN_BLOCK_SIZE) {
        return nullptr;
    }
    void* block = reinterpret_cast<HalSlotFn<HAL_SLOT_memory_alloc>>(table->groups[1][0])(host, heap_size);
    return create_player(host, heap_size, block, false, heap_size, nullptr, table);
}

void px_player_delete(lqCore* player) {
    if (player == nullptr || player->deferred_delete != 0) return;
    if (player->api_depth > 0) {
        api_player_pause(player);
        cut_host_routes(player);
        player_delete(player);
        return;
    }
    px_player_close(player);
    player_delete(player);
}

// --- Content ---------------------------------------------------------------------------------------

int32_t px_player_open_file(lqCore* player, const char* native_path) {
    if (player == nullptr) return PX_NO_PLAYER;
    if (player->api_depth != 0) return PX_REENTERED;
    if (native_path == nullptr) return PX_BAD_ARGUMENT;
    px_player_close(player);
    void* file = host_file_open(player, native_path, LQ_FILE_READ);
    if (file == nullptr) return PX_BAD_ARGUMENT;
    const uint32_t size = host_file_get_size(player, file);
    // A content buffer's length is a signed 32-bit number.
    if (size > static_cast<uint32_t>(INT32_MAX)) {
        host_file_close(player, file);
        return PX_BAD_ARGUMENT;
    }
    auto* data = static_cast<uint8_t*>(host_alloc(player, size == 0 ? 1 : size));
    if (data == nullptr) {
        host_file_close(player, file);
        return PX_OUT_OF_MEMORY;
    }
    if (host_file_rewind(player, file) == 0 || host_file_read(player, file, data, size) != size) {
        host_file_close(player, file);
        host_free(player, data);
        return PX_BAD_ARGUMENT;
    }
    host_file_close(player, file);
    // The stage owns the block from here on, whatever the load makes of it.
    return finish_open(player, load_buffer(player, data, static_cast<int32_t>(size), 1, native_path));
}

int32_t px_player_open_buffer(lqCore* player, const uint8_t* data, uint32_t length, int32_t no_copy) {
    return px_player_open_buffer_with_url(player, data, length, no_copy, kBufferUrl);
}

int32_t px_player_open_buffer_with_url(lqCore* player, const uint8_t* data, uint32_t length, int32_t no_copy,
                                       const char* url) {
    if (player == nullptr) return PX_NO_PLAYER;
    if (player->api_depth != 0) return PX_REENTERED;
    if (length > static_cast<uint32_t>(INT32_MAX)) return PX_BAD_ARGUMENT;
    px_player_close(player);
    const uint8_t* content = data;
    uint8_t owns = 0;
    if (data != nullptr && no_copy == 0) {
        auto* copy = static_cast<uint8_t*>(host_alloc(player, length == 0 ? 1 : length));
        if (copy == nullptr) return PX_OUT_OF_MEMORY;
        if (length != 0) std::memcpy(copy, data, length);
        content = copy;
        owns = 1;
    }
    return finish_open(player, load_buffer(player, content, static_cast<int32_t>(length), owns, url));
}

int32_t px_player_close(lqCore* player) {
    if (player == nullptr) return PX_NO_PLAYER;
    // The stage is in use further up the stack while an engine call runs: content is replaced
    // between calls only (a host defers it, as the engine does for "RunKPXViewer").
    if (player->api_depth != 0) return PX_REENTERED;
    if (player->stage != nullptr && !player_is_aborted(player)) api_player_pause(player);
    player->playing = 0;
    player->deferred_pause = 0;
    if (player->stage != nullptr) stage_destroy(player->stage);
    player->current_sound_id = -1;
    if (player_is_aborted(player) && player->deferred_delete == 0) player_clear_abort(player);
    return PX_OK;
}

int32_t px_player_rewind(lqCore* player) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    if (player->api_depth != 0) return PX_REENTERED;
    MovieStream* root = api_root_movie(player->stage);
    // An image movie's data are its decoded pixels, not the file it came from: nothing to reload.
    if (root == nullptr || root->data == nullptr || root->generated_shapes != nullptr) return PX_BAD_CONTENT;
    const uint8_t* data = root->data;
    const int32_t length = root->length;
    const uint8_t owns = root->owns_data;
    // The buffer outlives the stage it belonged to: the new stage takes it over.
    root->owns_data = 0;
    char* url = root->url != nullptr ? heap_copy(player, root->url) : nullptr;
    px_player_close(player);
    const int32_t result = load_buffer(player, data, length, owns, url);
    heap_free_block(url);
    return result;
}

int32_t px_player_set_url(lqCore* player, const char* url) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    MovieStream* root = api_root_movie(player->stage);
    if (root != nullptr && url != nullptr) movie_set_url(root, url, player);
    return PX_OK;
}

int32_t px_player_set_base_url(lqCore* player, const char* url) {
    if (player == nullptr) return PX_NO_PLAYER;
    heap_free_block(player->base_url);
    player->base_url = nullptr;
    // Only a network URL is a base: relative requests then resolve inside its folder.
    if (url == nullptr || (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0)) {
        return PX_OK;
    }
    const size_t length = static_cast<size_t>(std::strrchr(url, '/') - url) + 1;
    auto* base = static_cast<char*>(heap_alloc(player_heap(player), length + 1));
    if (base == nullptr) return PX_OK;
    std::memcpy(base, url, length);
    base[length] = 0;
    player->base_url = base;
    return PX_OK;
}

int32_t px_player_net_finish(lqCore* player, void* handle) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    StageContext* stage = player->stage;
    UrlRequest* request = stage->requests;
    while (request != nullptr && (handle == nullptr || request->host_handle != handle)) request = request->next;
    if (request == nullptr) return PX_NO_PLAYER;
    api_enter(player);
    request->host_handle = nullptr;
    int32_t result = PX_NO_PLAYER;
    if (request_complete(stage, request, 1) != 0) {
        result = PX_OK;
        stage_service_requests(stage, 0);
        if (stage->requests == nullptr) stage_run_action_queues(stage, 0);
    }
    return api_exit(player, result);
}

int32_t lqCore_finishSocket(lqCore* player, void* handle) { return px_player_net_finish(player, handle); }

int32_t lqCore_finishURLStream(lqCore* player, void* handle) { return px_player_net_finish(player, handle); }

// --- Playing ---------------------------------------------------------------------------------------

int32_t px_player_play(lqCore* player) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    if (player->deferred_pause != 0) {
        player->deferred_pause = 0;
        return PX_OK;
    }
    if (player->playing != 0) return PX_OK;
    host_set_timer(player, API_MIN_STEP_DELAY_MS);
    player->playing = 1;
    if (MovieStream* root = api_root_movie(player->stage)) root->next_frame_time = player_time_ms(player);
    if (player->current_sound_id != -1 && player->sound_record.sound_id == player->current_sound_id) {
        if (player->fl_callbacks.fl_resumesound != nullptr) {
            player->fl_callbacks.fl_resumesound(player);
        } else {
            host_sound_play(player, &player->sound_record);
        }
    }
    return PX_OK;
}

int32_t px_player_pause(lqCore* player) {
    if (player != nullptr && player->api_depth > 0) {
        player->deferred_pause = 1;
        return PX_OK;
    }
    return api_player_pause(player);
}

int32_t px_player_is_paused(lqCore* player) {
    if (api_check(player) != PX_OK) return 1;
    return player->playing == 0 || player->deferred_pause != 0 ? 1 : 0;
}

int32_t px_player_is_playing(lqCore* player) {
    if (api_check(player) != PX_OK || player->playing == 0 || api_root_movie(player->stage) == nullptr) return 0;
    for (const MovieClipObject* clip = movieclip_object_from(player->stage->clips); clip != nullptr;
         clip = clip->next_clip) {
        if (clip->playing != 0) return 1;
    }
    return 0;
}

// --- Steps -----------------------------------------------------------------------------------------

int32_t px_player_process(lqCore* player) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    if (player->api_depth != 0) return PX_REENTERED;
    if (char* path = player->pending_content_path) {
        player->pending_content_path = nullptr;
        px_player_close(player);
        // A file that could not be opened is reported, not taken for a step.
        const int32_t opened = px_player_open_file(player, path);
        heap_free_block(path);
        return opened;
    }
    // An asset movie being fetched comes first: the content that uses it waits for it.
    if (const UrlRequest* first = player->stage->requests; first != nullptr && first->level == LEVEL_ASSET) {
        host_set_timer(player, API_MIN_STEP_DELAY_MS);
        return PX_OK;
    }
    api_enter(player);
    tick_version_overlay(player);
    stage_step(player->stage);
    arm_next_step(player);
    return api_exit(player, PX_OK);
}

int32_t px_player_reset_canvas(lqCore* player) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    player_wiring_attach_canvas(player);
    // The host re-read its canvas: in the no-scale mode, where the stage's size is the canvas's,
    // the Stage listeners hear "onResize", at once unless the call came from inside another
    // engine call, whose drain then runs them. A scaled stage keeps its size.
    StageContext* stage = player->stage;
    if (stage == nullptr || stage->first_step_pending != 0 || player_is_aborted(player)) return PX_OK;
    const auto* view = static_cast<const RenderView*>(stage->render_view);
    if (view == nullptr || (view->canvas_mode & VIEW_MODE_SCALE_MASK) != VIEW_MODE_NO_SCALE) return PX_OK;
    stage_queue_resize(&stage->queues.queues[STAGE_QUEUE_DEFAULT], &player->runtime);
    if (player->api_depth != 0) return PX_OK;
    api_enter(player);
    stage_run_action_queues(stage, 0);
    return api_exit(player, PX_OK);
}

// --- Reports ---------------------------------------------------------------------------------------

int32_t px_player_get_api_enter_count(lqCore* player) { return player != nullptr ? player->api_depth : 0; }

int32_t px_player_get_aborted_reason(lqCore* player) { return lqCore_getAbortedReason(player); }

int32_t lqCore_getAbortedReason(lqCore* player) {
    return player != nullptr && player_is_aborted(player) ? player_abort_reason(player) : 0;
}

static_assert(PX_HOST_CALL_CPU_MS == SCRIPT_HOST_CALL_CPU_MS, "a new player's net is the one hosts are told of");
static_assert(PX_STOP_RUN_BUDGET == int32_t{SCRIPT_LIMIT_RUN_BUDGET} &&
                  PX_STOP_WORK_BOUND == int32_t{SCRIPT_LIMIT_WORK_BOUND} &&
                  PX_STOP_CPU_TIME == int32_t{SCRIPT_LIMIT_CPU_TIME} &&
                  PX_STOP_TRACE_OUTPUT == int32_t{SCRIPT_LIMIT_TRACE_BYTES},
              "the runtime's limits are the ones hosts are told of");

int32_t px_player_get_stop_limit(lqCore* player) {
    if (lqCore_getAbortedReason(player) != PX_ACTION_LIMIT) return PX_STOP_NONE;
    return player->runtime.stopped_by;
}
