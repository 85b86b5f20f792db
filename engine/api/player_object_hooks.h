// What the player offers the Stage and System objects of the classes layer: the canvas mode and
// sizes of the stage's view, the movie's size, the host's audio and soft keys and the player's
// language. The tables are constant; every entry finds its player through the runtime it is given.
#pragma once

struct StageObjectHooks;
struct SystemObjectHooks;

const StageObjectHooks* player_stage_object_hooks();
const SystemObjectHooks* player_system_object_hooks();
