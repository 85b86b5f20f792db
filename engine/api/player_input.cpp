// Pointer and key input of the player API. Every call first runs the pending work of the stage
// (posted input, due timers, queued script), then passes its events to the stage's input entry,
// the last one with the finishing flag, so the stage renders before the call returns.
#include <cstdint>

#include "api/player_api_internal.h"
#include "api/player_wiring.h"
#include "classes/key_object.h"
#include "classes/stage_input.h"
#include "lumiq/player_api.h"
#include "player/frame_step.h"
#include "player/input_dispatch.h"
#include "player/player.h"
#include "player/stage_context.h"

namespace {

// Event kinds of the stage's input entry.
enum InputKind : int32_t {
    INPUT_MOVE = 0,
    INPUT_BUTTON_DOWN = 1,
    INPUT_BUTTON_UP = 2,
    INPUT_WHEEL = 3,
    INPUT_KEY_DOWN = 4,
    INPUT_KEY_UP = 5,
};

// A key code the host uses for "no key".
constexpr int32_t kIgnoredKey = 255;
// Where all_keys_up moves the pointer before releasing its button: off every object.
constexpr int32_t kPointerAway = -5000;

// The two hidden key sequences: the version overlay and the frame-rate overlay.
constexpr char kVersionSequence[] = "*#205914283#*";
constexpr char kFpsSequence[] = "*#5180246#*";
constexpr uint8_t kVersionSequenceLength = sizeof(kVersionSequence) - 1;
constexpr uint8_t kFpsSequenceLength = sizeof(kFpsSequence) - 1;
// A press in this corner of the canvas counts towards the version sequence.
constexpr int32_t kCornerWidth = 64;
constexpr int32_t kCornerHeight = 8;

// One event to the stage's input entry, which renders and serves requests after the finishing
// one. Answers 1 when the event was of use (a key the stage had no use for answers 0).
int32_t dispatch(StageContext* stage, InputKind kind, int32_t a, int32_t b, bool finishing) {
    const InputEvent event{static_cast<uint32_t>(kind), a, b, nullptr};
    return stage_dispatch_input(stage, &event, finishing ? 1 : 0);
}

// The entry rule of the seven input calls: the usual checks, no re-entry, playing content.
int32_t input_check(lqCore* player) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    if (player->api_depth != 0) return PX_REENTERED;
    if (player->playing == 0) return PX_NOT_PLAYING;
    return PX_OK;
}

void advance_sequence(uint8_t* state, const char* sequence, int32_t key) {
    *state = key == static_cast<uint8_t>(sequence[*state]) ? static_cast<uint8_t>(*state + 1) : 0;
}

void track_hidden_sequences(lqCore* player, int32_t key) {
    if (player->version_sequence < kVersionSequenceLength) {
        advance_sequence(&player->version_sequence, kVersionSequence, key);
    }
    advance_sequence(&player->fps_sequence, kFpsSequence, key);
    if (player->fps_sequence == kFpsSequenceLength) {
        player->fps_overlay = player->fps_overlay != 0 ? 0 : 1;
        player->fps_sequence = 0;
        player_wiring_request_full_redraw(player);
    }
}

int32_t key_call(lqCore* player, int32_t key, InputKind kind) {
    if (const int32_t rc = input_check(player); rc != PX_OK) return rc;
    if (key == kIgnoredKey) return PX_OK;
    api_enter(player);
    StageContext* stage = player->stage;
    stage_process_pending(stage);
    ScriptRuntime* rt = &player->runtime;
    int32_t result = PX_OK;
    if (kind == INPUT_KEY_DOWN) {
        key_state_press(rt, static_cast<uint32_t>(key));
        track_hidden_sequences(player, key);
        if (player->stage != nullptr && dispatch(stage, kind, key, 0, true) == 0) result = PX_KEY_UNUSED;
    } else {
        key_state_release(rt, static_cast<uint32_t>(key));
        if (player->stage != nullptr) dispatch(stage, kind, key, 0, true);
    }
    return api_exit(player, result);
}

// The pointer moves to (x, y); the move is the last event when `finishing`. The move is
// dispatched even to the position it already has: the stage then only finds the object under the
// pointer again, so a press acts on what is there now (a tap may have switched the screen since
// the last event) rather than on what was there at the last move. Only a plain move call drops a
// repeated position, before this.
void pointer_move(lqCore* player, int32_t x, int32_t y, bool finishing) {
    player->pointer_known = 1;
    player->pointer_x = x;
    player->pointer_y = y;
    dispatch(player->stage, INPUT_MOVE, x, y, finishing);
}

}  // namespace

int32_t px_player_key_down(lqCore* player, int32_t key) { return key_call(player, key, INPUT_KEY_DOWN); }

int32_t px_player_key_up(lqCore* player, int32_t key) { return key_call(player, key, INPUT_KEY_UP); }

int32_t px_player_all_keys_up(lqCore* player, int32_t render) {
    if (const int32_t rc = input_check(player); rc != PX_OK) return rc;
    api_enter(player);
    StageContext* stage = player->stage;
    stage_process_pending(stage);
    for (uint32_t key = 0; key < 256; ++key) {
        if (!key_state_is_down(&player->runtime, key)) continue;
        key_state_release(&player->runtime, key);
        dispatch(stage, INPUT_KEY_UP, static_cast<int32_t>(key), 0, false);
    }
    if (player->pointer_down != 0) {
        pointer_move(player, kPointerAway, kPointerAway, false);
        player->pointer_down = 0;
        dispatch(stage, INPUT_BUTTON_UP, kPointerAway, kPointerAway, false);
    }
    if (render != 0 && stage->first_step_pending == 0) stage_render(stage);
    return api_exit(player, PX_OK);
}

int32_t px_player_mouse_move(lqCore* player, int32_t x, int32_t y) {
    if (const int32_t rc = input_check(player); rc != PX_OK) return rc;
    if (player->pointer_known != 0 && player->pointer_x == x && player->pointer_y == y) return PX_OK;
    api_enter(player);
    stage_process_pending(player->stage);
    pointer_move(player, x, y, true);
    return api_exit(player, PX_OK);
}

int32_t px_player_mouse_press(lqCore* player, int32_t x, int32_t y) {
    if (const int32_t rc = input_check(player); rc != PX_OK) return rc;
    api_enter(player);
    // The version sequence also advances by presses in the top left corner.
    if (x < kCornerWidth && y < kCornerHeight && player->version_sequence < kVersionSequenceLength) {
        player->version_sequence += 1;
    } else {
        player->version_sequence = 0;
    }
    stage_process_pending(player->stage);
    pointer_move(player, x, y, false);
    player->pointer_down = 1;
    dispatch(player->stage, INPUT_BUTTON_DOWN, x, y, true);
    return api_exit(player, PX_OK);
}

int32_t px_player_mouse_release(lqCore* player, int32_t x, int32_t y) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    if (player->api_depth != 0) return PX_REENTERED;
    if (player->playing == 0) {
        // A release after a pause still ends the press: the stage's pointer goes up too, and the
        // object held since the press gets its release where the pointer last was, so the content
        // does not go on seeing a press that ended (a later move would be a drag-out).
        api_enter(player);
        player->pointer_down = 0;
        StageContext* stage = player->stage;
        stage->focus.pointer_down = 0;
        if (stage->focus.pointer_target != nullptr) pointer_update(stage, 0);
        stage_run_action_queues(stage, 0);
        return api_exit(player, PX_NOT_PLAYING);
    }
    api_enter(player);
    stage_process_pending(player->stage);
    pointer_move(player, x, y, false);
    player->pointer_down = 0;
    dispatch(player->stage, INPUT_BUTTON_UP, x, y, true);
    return api_exit(player, PX_OK);
}

int32_t px_player_mouse_wheel(lqCore* player, int32_t x, int32_t y, int32_t delta) {
    if (const int32_t rc = input_check(player); rc != PX_OK) return rc;
    api_enter(player);
    stage_process_pending(player->stage);
    pointer_move(player, x, y, false);
    dispatch(player->stage, INPUT_WHEEL, delta, 0, true);
    return api_exit(player, PX_OK);
}
