// Where the clip objects join the rest of the engine: the fill routines of the runtime's clip
// hooks and the timeline actions' operations, of the player's content hooks (root instance,
// pending variables), and the process-wide tables of the display list (DisplayClipOps), the clip
// properties (ClipObjectOps) and the frame step (FrameStepHooks). The player's wiring routine
// calls all of them; the tables are constant once built.
#pragma once

struct PlayerContentHooks;
struct ScriptHooks;
struct lqCore;

// Clip entries of the runtime's hooks: targets, clip events, the clip's content version and the
// operations of the timeline, clip and host actions.
void clip_wiring_fill_script_hooks(ScriptHooks* hooks);

// Root-instance placement, removal and marking, and the pending variables of the root timeline.
void clip_wiring_fill_content_hooks(PlayerContentHooks* hooks);

// Installs the display list's clip operations, the clip properties' object operations and the
// frame step's hooks for the whole process.
void clip_wiring_install_process_tables();

// Per player: records the MovieClip object descriptor as the runtime's MovieClip class.
void clip_wiring_install_player(lqCore* player);
