/*
 * Builds the two constant hook tables that the Stage and System objects call. Each entry reaches
 * its player through runtime->player, and from there the stage and its render view. When any link
 * in that chain is missing, the entry answers a neutral value: 0 sizes, canvas mode 0, -1 soft
 * keys, or the default language index. Setters then do nothing.
 */
#include "api/player_object_hooks.h"

#include "classes/stage_object.h"
#include "classes/system_object.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/stage_view.h"
#include "runtime/script_runtime.h"

namespace {

lqCore* player_of(ScriptRuntime* runtime) { return static_cast<lqCore*>(runtime->player); }

// Null when the runtime has no player or the player has no stage; every view reader below then
// falls back to zero.
RenderView* view_of(ScriptRuntime* runtime) {
    const lqCore* player = player_of(runtime);
    return player != nullptr && player->stage != nullptr ? static_cast<RenderView*>(player->stage->render_view)
                                                         : nullptr;
}

uint32_t canvas_mode(ScriptRuntime* runtime) {
    const RenderView* view = view_of(runtime);
    return view != nullptr ? view->canvas_mode : 0;
}

void set_canvas_mode(ScriptRuntime* runtime, uint32_t mode) {
    RenderView* view = view_of(runtime);
    // The view matrix is recomputed only when the mode really changes, and only after the new mode
    // is stored.
    if (view == nullptr || view->canvas_mode == mode) return;
    view->canvas_mode = mode;
    view_update_matrix(view);
}

void canvas_size(ScriptRuntime* runtime, int32_t* width, int32_t* height) {
    const RenderView* view = view_of(runtime);
    *width = view != nullptr ? view->canvas.width : 0;
    *height = view != nullptr ? view->canvas.height : 0;
}

void movie_size(ScriptRuntime* runtime, int32_t* width, int32_t* height) {
    const lqCore* player = player_of(runtime);
    // Sizes are the stage rectangle's extents: xmin 0 and xmax 240 give width 240, in the
    // rectangle's own units.
    const StageContext* stage = player != nullptr ? player->stage : nullptr;
    *width = stage != nullptr ? stage->stage_rect.xmax - stage->stage_rect.xmin : 0;
    *height = stage != nullptr ? stage->stage_rect.ymax - stage->stage_rect.ymin : 0;
}

// A host that can play sound of its own has said so with either of these entries.
bool has_audio(ScriptRuntime* runtime) {
    const lqCore* player = player_of(runtime);
    return player != nullptr && (player->callbacks.has_audio != nullptr || player->callbacks.play_sound != nullptr);
}

int32_t soft_key_count(ScriptRuntime* runtime) {
    lqCore* player = player_of(runtime);
    // Answers -1 without a player or without the host's soft-key entry; otherwise whatever the
    // host returns, unchecked.
    if (player == nullptr || player->fl_callbacks.fl_softkeycount == nullptr) return -1;
    return player->fl_callbacks.fl_softkeycount(player);
}

uint32_t language_index(ScriptRuntime* runtime) {
    const lqCore* player = player_of(runtime);
    return player != nullptr ? player->language_index : PLAYER_DEFAULT_LANGUAGE_INDEX;
}

void set_language_index(ScriptRuntime* runtime, uint32_t index) {
    if (lqCore* player = player_of(runtime)) player->language_index = index;
}

// The initialisers are positional, so their order must match the fields of the hook structs.
const StageObjectHooks kStageHooks{canvas_mode, set_canvas_mode, canvas_size, movie_size};
const SystemObjectHooks kSystemHooks{has_audio, soft_key_count, language_index, set_language_index};

}  // namespace

const StageObjectHooks* player_stage_object_hooks() { return &kStageHooks; }
const SystemObjectHooks* player_system_object_hooks() { return &kSystemHooks; }
