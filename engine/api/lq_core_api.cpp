// The lqCore_* function API: the px_player_* operations for hosts with a host function table, with
// texts as _lqString records; and the dirty-rectangle and content-information queries.
#include <cstddef>
#include <cstring>

#include "player/host_shims.h"
#include "api/player_api_internal.h"
#include "api/player_wiring.h"
#include "lumiq/lq_core.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/stage_view.h"
#include "runtime/geometry.h"
#include "runtime/heap.h"

// px_player_get_dirty_rect hands the player's BoundsRect storage to hosts as _lqRect records
// through a reinterpret_cast, so both layouts must match field for field; a change to either
// struct fails the build here instead of giving hosts scrambled rectangles.
static_assert(sizeof(BoundsRect) == sizeof(_lqRect) && offsetof(BoundsRect, xmin) == offsetof(_lqRect, left) &&
                  offsetof(BoundsRect, ymin) == offsetof(_lqRect, top) &&
                  offsetof(BoundsRect, xmax) == offsetof(_lqRect, right) &&
                  offsetof(BoundsRect, ymax) == offsetof(_lqRect, bottom),
              "the player's pixel rectangles are handed out as _lqRect records");

namespace {

// The URL given to content that lqCore_openBuffer opens when the caller passes no url, or one
// whose encoding is LQ_STRING_NONE.
constexpr char kBufferUrl[] = "BUFFER";

// After an open through this API the root timeline loops, as the device's host wants it.
int32_t loop_after_open(lqCore* player, int32_t result) {
    // The open's result is passed back unchanged. The loop flag is set only when a stage exists
    // and the player is not aborted.
    if (player->stage != nullptr && !player_is_aborted(player)) player->stage->main_loop = 1;
    return result;
}

}  // namespace

lqCore* lqCore_newWithHeap(void* heap, uint32_t heap_size, void* host, const HalFunctionTable* table) {
    // A null table or heap answers null before any player is made. The player is created with null
    // callbacks, and the table is installed afterwards through lqCore_setHAL.
    if (table == nullptr || heap == nullptr) return nullptr;
    lqCore* player = px_player_new_with_heap(host, heap_size, heap, nullptr);
    if (player != nullptr) lqCore_setHAL(player, table);
    return player;
}

lqCore* lqCore_newIncrementalMemalloc(uint32_t initial_size, uint32_t maximum_size, void* host,
                                      const HalFunctionTable* table) {
    lqCore* player = lqCore_new(initial_size, host, table);
    // Growth is allowed only when the maximum exceeds the initial size. For example, initial
    // 1048576 and maximum 4194304 allow 3145728 more bytes; a maximum at or below the initial size
    // leaves the heap fixed.
    if (player != nullptr && maximum_size > initial_size) {
        heap_allow_growth(player->context.heap, maximum_size - initial_size);
    }
    return player;
}

int32_t lqCore_getHALVersion() { return HAL_TABLE_VERSION; }

void lqCore_delete(lqCore* player) { px_player_delete(player); }

int32_t lqCore_openFile(lqCore* player, _lqString* path) {
    if (player == nullptr) return PX_NO_PLAYER;
    // A null path, or one without an encoding, answers -7. The caller's record is converted in
    // place, and its text is then read as a native string for px_player_open_file; a failed
    // conversion answers -1.
    if (path == nullptr || path->encoding == LQ_STRING_NONE) return PX_BAD_ARGUMENT;
    if (lqCore_convertStringToNative(player, path) == 0) return PX_FAILURE;
    return loop_after_open(player, px_player_open_file(player, static_cast<const char*>(path->text)));
}

int32_t lqCore_openBuffer(lqCore* player, const uint8_t* data, uint32_t length, uint8_t copy, _lqString* url) {
    if (player == nullptr) return PX_NO_PLAYER;
    const char* url_text = kBufferUrl;
    if (url != nullptr && url->encoding != LQ_STRING_NONE) {
        if (lqCore_convertStringToNative(player, url) == 0) return PX_FAILURE;
        url_text = static_cast<const char*>(url->text);
    }
    // The copy flag is inverted into no_copy. copy 0 makes the engine use the caller's buffer
    // directly, so that buffer must outlive the content; any nonzero copy has the bytes copied.
    return loop_after_open(player, px_player_open_buffer_with_url(player, data, length, copy == 0 ? 1 : 0, url_text));
}

int32_t lqCore_close(lqCore* player) { return px_player_close(player); }
int32_t lqCore_process(lqCore* player) { return px_player_process(player); }
int32_t lqCore_resetCanvas(lqCore* player) {
    // The answer of px_player_reset_canvas is dropped, so this returns 0 in every case, even
    // without a player or content.
    px_player_reset_canvas(player);
    return PX_OK;
}
int32_t lqCore_keyDown(lqCore* player, int32_t key) { return px_player_key_down(player, key); }
int32_t lqCore_keyUp(lqCore* player, int32_t key) { return px_player_key_up(player, key); }
int32_t lqCore_mouseMove(lqCore* player, int32_t x, int32_t y) { return px_player_mouse_move(player, x, y); }
int32_t lqCore_mousePress(lqCore* player, int32_t x, int32_t y) { return px_player_mouse_press(player, x, y); }
int32_t lqCore_mouseRelease(lqCore* player, int32_t x, int32_t y) { return px_player_mouse_release(player, x, y); }
int32_t lqCore_mouseWheel(lqCore* player, int32_t x, int32_t y, int32_t delta) {
    return px_player_mouse_wheel(player, x, y, delta);
}
int32_t lqCore_pause(lqCore* player) { return px_player_pause(player); }
int32_t lqCore_resume(lqCore* player) { return px_player_play(player); }
int32_t lqCore_isPaused(lqCore* player) { return px_player_is_paused(player); }
int32_t lqCore_getContentVersion(lqCore* player) { return px_player_get_movie_version(player); }
int32_t lqCore_getContentFrameRate(lqCore* player) { return px_player_get_movie_rate(player); }

int32_t px_player_get_dirty_rect(lqCore* player, uint32_t* count, const _lqRect** rects) {
    if (player == nullptr) return PX_NO_PLAYER;
    // Either output may be null and is then skipped. *rects points at the player's own last_dirty
    // storage, not at a copy, and *count is the number of rectangles held there.
    if (count != nullptr) *count = player->last_dirty_count;
    if (rects != nullptr) *rects = reinterpret_cast<const _lqRect*>(player->last_dirty);
    return PX_OK;
}

int32_t lqCore_getDirtyRect(lqCore* player, uint32_t* count, const _lqRect** rects) {
    return px_player_get_dirty_rect(player, count, rects);
}

int32_t px_player_get_movie_version(lqCore* player) {
    // Answers -1 both without a player and without a root movie, so a host cannot tell these two
    // cases apart.
    if (player == nullptr) return -1;
    MovieStream* root = api_root_movie(player->stage);
    return root != nullptr ? root->version : -1;
}

int32_t px_player_get_movie_rate(lqCore* player) {
    if (player == nullptr) return 0;
    MovieStream* root = api_root_movie(player->stage);
    // 8.8 fixed point: the integer part.
    return root != nullptr ? root->frame_rate >> 8 : 0;
}

lqSize px_player_get_movie_size(lqCore* player) {
    if (player == nullptr) return {0, 0};
    MovieStream* root = api_root_movie(player->stage);
    if (root == nullptr) return {0, 0};
    // Twips to pixels, truncated toward zero.
    return {(root->stage_rect.xmax - root->stage_rect.xmin) / 20, (root->stage_rect.ymax - root->stage_rect.ymin) / 20};
}

lqSize lqCore_getContentFrameSize(lqCore* player) { return px_player_get_movie_size(player); }

int32_t px_player_set_canvas_mode(lqCore* player, uint32_t mode) {
    // api_check must pass before player->stage is dereferenced. The view matrix is recomputed only
    // when the mode actually changes.
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    auto* view = static_cast<RenderView*>(player->stage->render_view);
    if (view != nullptr && view->canvas_mode != mode) {
        view->canvas_mode = mode;
        view_update_matrix(view);
    }
    return PX_OK;
}

int32_t lqCore_setCanvasMode(lqCore* player, uint32_t mode) { return px_player_set_canvas_mode(player, mode); }

void px_player_set_fl_callbacks(lqCore* player, const FlCallbacks* callbacks) {
    if (player != nullptr) host_shims_set_fl_callbacks(player, callbacks);
}

int32_t px_player_set_quality(lqCore* player, int32_t quality) {
    if (player == nullptr) return PX_NO_PLAYER;
    auto* view = player->stage != nullptr ? static_cast<RenderView*>(player->stage->render_view) : nullptr;
    // Before content is loaded, the value is stored exactly as given, with no clamping;
    // px_player_get_quality then answers that raw value.
    if (view == nullptr || api_root_movie(player->stage) == nullptr) {
        // Kept as given until content comes; the load then starts at the highest quality.
        player->quality_setting = static_cast<int8_t>(quality);
        return PX_OK;
    }
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    // The quality is the renderer's sub-pixel shift: never negative, never above 2.
    const auto q = static_cast<uint8_t>(quality < 0 ? 0 : (quality > 2 ? 2 : quality));
    if (q != view->quality) {
        render_view_set_quality(view, q);
        view_update_matrix(view);
    }
    player_wiring_request_full_redraw(player);
    return PX_OK;
}

int32_t lqCore_setQuality(lqCore* player, int32_t quality) { return px_player_set_quality(player, quality); }

int32_t px_player_get_quality(lqCore* player) {
    if (player == nullptr) return 2;
    // Without a render view or root movie, the answer is the stored setting, which may lie outside
    // 0..2. With content loaded, the answer is the view's clamped quality.
    if (player->stage == nullptr || player->stage->render_view == nullptr || api_root_movie(player->stage) == nullptr) {
        return player->quality_setting;
    }
    return static_cast<RenderView*>(player->stage->render_view)->quality;
}

int32_t lqCore_getQuality(lqCore* player) { return px_player_get_quality(player); }
