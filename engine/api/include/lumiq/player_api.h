// The player's function API for hosts: creating and deleting a player, opening and closing
// content, playing, one engine step, pointer and key input.
//
// Every call takes the player first and answers a PlayerResult (below) unless it says otherwise.
// A call that runs content counts itself into the player while it runs; px_player_process and the
// input calls refuse to start inside another engine call of the same player (-18), so a host
// callback cannot re-enter them. Deleting or pausing the player from inside a callback is done
// when the outermost call ends; the call in progress then answers the abort reason 2.
//
// Positions are canvas pixels; key codes are the engine's (printable characters as their ASCII
// codes, 1 left, 2 right, 13 enter, 14 up, 15 down, ...).
#pragma once

#include <cstdint>

#include "lumiq/export.h"
#include "lumiq/hal_table.h"

enum PlayerResult : int32_t {
    PX_OK = 0,          // also: an event was taken
    PX_KEY_UNUSED = 1,  // key down: the stage made no use of the key
    PX_EVENT_NOT_TAKEN = 3,
    PX_FAILURE = -1,
    PX_NO_PLAYER = -2,  // or an object of the call not found
    PX_NO_CONTENT = -3,
    PX_ABORTED = -4,
    PX_NOT_PLAYING = -5,
    PX_BAD_ARGUMENT = -7,  // or a file error
    PX_BAD_CONTENT = -8,
    PX_VERSION_REFUSED = -9,
    PX_TAG_REFUSED = -10,
    PX_ACTION_REFUSED = -11,  // or ActionScript 3 content
    PX_OUT_OF_MEMORY = -13,
    PX_NOT_SUPPORTED = -17,
    PX_REENTERED = -18,  // called from inside another engine call
    PX_ACTION_LIMIT = -19,
    PX_NEEDS_NEWER_ENGINE = -20,
};

// The CPU-time net of one host call in a new player, in milliseconds of the calling thread's CPU
// time (px_player_set_host_call_limits): about five times what a runaway nest of plain actions
// takes to meet the default work bound in a release build, so that the bound, not the machine's
// speed, decides where content stops.
inline constexpr uint32_t PX_HOST_CALL_CPU_MS = 10000;

// C functions: their names are exported unmangled, as hosts written in C expect.
extern "C" {

// Creation. Each answers the player or null.
//
// px_player_new: the heap is one block of heap_size bytes from callbacks->alloc(host_data, ...),
// given back through callbacks->free at deletion. Null when the table is null or lacks alloc or
// free, when the block cannot be had, or when heap_size is too small for a player (537 bytes at
// least). The callbacks are copied; the table may be on the caller's stack.
LUMIQ_API lqCore* px_player_new(void* host_data, uint32_t heap_size, const PlayerCallbacks* callbacks);
// The caller's heap block of heap_size bytes; the engine never frees it.
LUMIQ_API lqCore* px_player_new_with_heap(void* host_data, uint32_t heap_size, void* heap,
                                          const PlayerCallbacks* callbacks);
// As px_player_new with initial_size; when maximum_size is larger the heap may grow by further
// host blocks up to maximum_size - initial_size bytes.
LUMIQ_API lqCore* px_player_new_incremental_memalloc(void* host_data, uint32_t initial_size, uint32_t maximum_size,
                                                     const PlayerCallbacks* callbacks);
// A player reaching its host through a host function table (CLumiqHal::FunctionTable() for a
// CLumiqHal host); `host` is the host object every entry receives. The heap block comes from the
// table's memory_alloc and goes back through its memory_free. Null when the table is null or
// lacks either memory entry, or when the block cannot be had.
// A player whose record and memory come from an engine heap another player owns (the pointer
// PXS_GetMemoryMgr answers). That heap is not destroyed with this player, and must outlive it; its
// size, growth and out-of-memory handling stay its owner's. Null when `heap` is no live engine heap.
LUMIQ_API lqCore* px_player_new_with_mm(void* host_data, void* heap, const PlayerCallbacks* callbacks);
LUMIQ_API lqCore* lqCore_new(uint32_t heap_size, void* host, const HalFunctionTable* table);

// Deletes the player (null is ignored). Inside one of the player's own calls the deletion waits
// for the outermost call to end; the player stops allocating, drawing, timing and tracing at once.
LUMIQ_API void px_player_delete(lqCore* player);

// Content. Opening closes the current content first, loads the new one and starts playing.
// Opening, closing and rewinding refuse to run inside another engine call of the player (-18):
// the content is in use further up the stack.
// A native (code page 949) path, read whole through the host's file operations; the path becomes
// the movie's URL.
LUMIQ_API int32_t px_player_open_file(lqCore* player, const char* native_path);
// Bytes in memory, with the URL "BUFFER". Without no_copy the bytes are copied (the caller keeps
// its buffer); with it the caller's buffer is used and must outlive the content.
LUMIQ_API int32_t px_player_open_buffer(lqCore* player, const uint8_t* data, uint32_t length, int32_t no_copy);
LUMIQ_API int32_t px_player_open_buffer_with_url(lqCore* player, const uint8_t* data, uint32_t length, int32_t no_copy,
                                                 const char* url);
// Pauses and frees the content; an aborted player is made usable again. 0 (or -18, above).
LUMIQ_API int32_t px_player_close(lqCore* player);
// Loads the same content again from its start.
LUMIQ_API int32_t px_player_rewind(lqCore* player);
// The root movie's URL (native text).
LUMIQ_API int32_t px_player_set_url(lqCore* player, const char* url);
// The folder relative request URLs resolve in, for content served from a web address: an http or
// https URL, cut after its last "/". Any other text (or null) removes it, and requests resolve
// against the movie's own URL again. -2 without a player, else 0.
LUMIQ_API int32_t px_player_set_base_url(lqCore* player, const char* url);
// A host network layer finished the request it serves under `handle`: the request completes, the
// request queue is served and, once empty, queued script runs. -2 when no request has that
// handle (this engine hands no request to a host: it reads local files itself).
LUMIQ_API int32_t px_player_net_finish(lqCore* player, void* handle);
LUMIQ_API int32_t lqCore_finishSocket(lqCore* player, void* handle);
LUMIQ_API int32_t lqCore_finishURLStream(lqCore* player, void* handle);

// Playing.
LUMIQ_API int32_t px_player_play(lqCore* player);
LUMIQ_API int32_t px_player_pause(lqCore* player);
// 1 when there is no player or content, the player is aborted, not playing, or a pause is pending.
LUMIQ_API int32_t px_player_is_paused(lqCore* player);
// 1 when content is loaded, the player plays and at least one clip's timeline plays.
LUMIQ_API int32_t px_player_is_playing(lqCore* player);

// One engine step: timers, queued script, the frame advance when due, loaders and the render of
// the changed rectangles; then the host's timer is armed for the next frame (at least 20 ms).
LUMIQ_API int32_t px_player_process(lqCore* player);
// Asks the host for its canvas again and redraws everything onto it. Always 0 with content.
LUMIQ_API int32_t px_player_reset_canvas(lqCore* player);

// Events to content: px_player_send_event and px_player_send_event_w are declared with the
// lqCore functions (lumiq/lq_core.h).

// Input. -5 when not playing; key code 255 is accepted and ignored.
LUMIQ_API int32_t px_player_key_down(lqCore* player, int32_t key);
LUMIQ_API int32_t px_player_key_up(lqCore* player, int32_t key);
// Key up for every key still down; with the pointer button down, a move to (-5000, -5000) and a
// button up. Renders when render is set.
LUMIQ_API int32_t px_player_all_keys_up(lqCore* player, int32_t render);
LUMIQ_API int32_t px_player_mouse_move(lqCore* player, int32_t x, int32_t y);
LUMIQ_API int32_t px_player_mouse_press(lqCore* player, int32_t x, int32_t y);
LUMIQ_API int32_t px_player_mouse_release(lqCore* player, int32_t x, int32_t y);
LUMIQ_API int32_t px_player_mouse_wheel(lqCore* player, int32_t x, int32_t y, int32_t delta);

// Reports: calls in progress on the player (0 without one), and its abort reason (0 when not
// aborted or without a player).
LUMIQ_API int32_t px_player_get_api_enter_count(lqCore* player);
LUMIQ_API int32_t px_player_get_aborted_reason(lqCore* player);
LUMIQ_API int32_t lqCore_getAbortedReason(lqCore* player);

// Which limit stopped the script of a player aborted with -19 (PX_ACTION_LIMIT). The first three
// count work and stop the same content at the same place on any machine; the CPU-time net
// (px_player_set_host_call_limits) is a backstop whose stop follows the machine's speed.
enum PlayerStopLimit : int32_t {
    PX_STOP_NONE = 0,          // not aborted with -19, or no player
    PX_STOP_RUN_BUDGET = 1,    // one run's budget of actions
    PX_STOP_WORK_BOUND = 2,    // the host call's work bound
    PX_STOP_CPU_TIME = 3,      // the host call's CPU-time net
    PX_STOP_TRACE_OUTPUT = 4,  // the host call's trace output
};
LUMIQ_API int32_t px_player_get_stop_limit(lqCore* player);

}  // extern "C"
