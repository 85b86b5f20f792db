// What the player API's source files share: the usual entry checks, the enter and exit rule of
// calls that run content, and the root movie of a stage.
#pragma once

#include <cstdint>

struct MovieStream;
struct StageContext;
struct lqCore;

// -2 without a player, -3 without content, -4 when aborted; else 0.
int32_t api_check(const lqCore* player);

// Counts a content-running call in.
void api_enter(lqCore* player);
// Counts it out: the abort reason replaces `result` when the player became aborted during the
// call; at the outermost exit a pending pause runs, then a pending delete (the player is gone
// afterwards). Returns the result to answer.
int32_t api_exit(lqCore* player, int32_t result);

// The stage's main movie (level 0) when it is a content movie, else null.
MovieStream* api_root_movie(const StageContext* stage);

// The player's pause as the host and the deferred pause run it: -2, -3, -4; 0 when not playing;
// otherwise caches freed, timer cancelled, sounds and vibration stopped, playing cleared.
int32_t api_player_pause(lqCore* player);

// Milliseconds between engine steps at the least.
constexpr uint32_t API_MIN_STEP_DELAY_MS = 20;
