// Text entry reported by a host that edits a field in its own control: the edited text, the
// selection and the end of input.
#include "api/player_api_internal.h"
#include "lumiq/lq_core.h"
#include "player/frame_step.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"

namespace {

// The usual checks, then -8 without a root movie.
int32_t entry_check(lqCore* player) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    return api_root_movie(player->stage) != nullptr ? PX_OK : PX_BAD_CONTENT;
}

// The field the host edits, null when none.
ScriptObject* edited_field(lqCore* player) {
    const FrameStepHooks* hooks = frame_step_hooks();
    if (hooks == nullptr || hooks->host_edited_field == nullptr) return nullptr;
    return hooks->host_edited_field(player->stage);
}

}  // namespace

int32_t lqCore_applyInputTextValue(lqCore* player, _lqString* value) {
    if (const int32_t rc = entry_check(player); rc != PX_OK) return rc;
    if (edited_field(player) == nullptr || value == nullptr) return PX_OK;
    MovieStream* root = api_root_movie(player->stage);
    if (root->version >= 6) {
        lqCore_convertStringToUTF8(player, value);
    } else {
        lqCore_convertStringToNative(player, value);
    }
    return PX_OK;
}

int32_t lqCore_applyInputTextSelection(lqCore* player, int32_t, int32_t) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    return PX_OK;
}

int32_t lqCore_endInputText(lqCore* player) {
    if (const int32_t rc = entry_check(player); rc != PX_OK) return rc;
    if (edited_field(player) == nullptr) return PX_OK;
    api_enter(player);
    if (player->stage->first_step_pending == 0) stage_render(player->stage);
    return api_exit(player, PX_OK);
}
