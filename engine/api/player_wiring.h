// The one routine that makes a player ready for content. Every creator of a player (the player
// API, the tools, the fuzz targets, the tests) calls it right after the player record exists, so
// all of them run the same engine: the content hooks of the header parser (tag loop, teardown,
// root sprite and instance, image movies, export search, collection roots, bitmap caches, the
// render view of each stage), the script runtime's hooks (interpreter, arrays, Date records,
// targets and clips, clip events), the class routines that fill _global, and the process-wide
// tables of the display list and the bitmap decoder.
//
// The tables are constant once built: the per-player parts are borrowed pointers to them, the
// process-wide ones are installed once and then sealed (runtime/process_tables.h), so nothing
// that runs later in the process can change them. Everything that differs between players (stage, view,
// canvas, host tables) lives in the player, so players side by side never disturb each other.
#pragma once

#include <cstdint>

struct PlayerContentHooks;
struct ScriptHooks;
struct lqCore;

// Points the player's content hooks, script hooks and class routines at the production tables and
// installs and seals the process-wide tables (first call only). Null is ignored.
void player_wiring_install(lqCore* player);

// The production tables themselves (constant, built on first use).
const PlayerContentHooks* player_wiring_content_hooks();
const ScriptHooks* player_wiring_script_hooks();

// Asks the host for its canvas and gives it to the stage's render view, which then redraws the
// whole stage on the next render. Nothing without a stage or view.
void player_wiring_attach_canvas(lqCore* player);

// Makes the whole stage the only dirty rectangle of the next render. Nothing without a view.
void player_wiring_request_full_redraw(lqCore* player);
