// The player API's view transform (zoom, pan, scale, rotation, translation), redraws, the measured
// frame rate, the engine's own UTF-8 <-> UCS-2 conversion and the exports that have no function.
#include <cstring>

#include "player/host_shims.h"
#include "api/player_api_internal.h"
#include "api/player_wiring.h"
#include "lumiq/lq_core.h"
#include "player/frame_step.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/dirty_rects.h"
#include "render/stage_view.h"
#include "runtime/geometry.h"
#include "runtime/math_functions.h"
#include "runtime/utf8_codec.h"

namespace {

// Zoom is 16.16 fixed point: from kFixed16One, two zoom-ins give 1.5; zoom_in and zoom_out apply
// no bound of their own.
constexpr Fixed16 kZoomStep = 0x4000;  // 0.25
constexpr Fixed16 kZoomMax = 0x30000;  // 3.0
// Each pan call adds or subtracts this amount from pan_x or pan_y.
constexpr int32_t kPanStep = 8;
// Scale-mode bits of the canvas mode: 1 is "no scale", where zoom and pan do not apply.
constexpr uint32_t kScaleModeBits = 0x101;
// Only a canvas mode whose masked bits equal exactly 1 disables zoom and pan: 0x001 answers 0,
// while 0x101 and 0x100 answer 1.
constexpr uint32_t kNoScale = 1;

// Null player or stage gives null, which change_view reports as PX_NO_CONTENT.
RenderView* view_of(lqCore* player) {
    if (player == nullptr || player->stage == nullptr) return nullptr;
    return static_cast<RenderView*>(player->stage->render_view);
}

// The zoom and pan functions need a stage (not a loaded movie); the view is recomputed after.
template <typename Change>
int32_t change_view(lqCore* player, Change change) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    RenderView* view = view_of(player);
    if (view == nullptr) return PX_NO_CONTENT;
    change(view);
    // The matrix is recomputed after every change so the new zoom or pan is what the next render
    // uses; nothing is drawn here.
    view_update_matrix(view);
    return PX_OK;
}

// Scale, rotation, translation and reset need a loaded root movie; 1 done, 0 not.
template <typename Change>
int32_t change_user_matrix(lqCore* player, Change change) {
    // Any failed check answers 0 rather than the check's code; the lqCore_ wrappers turn that 0
    // into PX_FAILURE.
    if (api_check(player) != PX_OK || api_root_movie(player->stage) == nullptr) return 0;
    RenderView* view = view_of(player);
    if (view == nullptr) return 0;
    change(view);
    // After every user-matrix change the zoom returns to one and both pans become unset, so the
    // new user matrix is shown without the earlier zoom and pan.
    view->zoom = kFixed16One;
    view->pan_x = VIEW_PAN_UNSET;
    view->pan_y = VIEW_PAN_UNSET;
    view_update_matrix(view);
    // The whole view changed, so a full redraw is flagged for the next render.
    player_wiring_request_full_redraw(player);
    return 1;
}

// 16.16 pixels to twips.
int32_t pixels16_to_twips(int32_t value) { return static_cast<int32_t>((int64_t{value} * 20) >> 16); }

// The user matrix followed by `m` about the pivot (16.16 canvas pixels).
void about_pivot(RenderView* view, const AffineMatrix& m, int32_t cx, int32_t cy) {
    // The 64-bit product avoids overflow: 10 pixels (0x000A0000) gives 0xA0000 * 20 >> 16 = 200
    // twips.
    const int32_t px = pixels16_to_twips(cx);
    const int32_t py = pixels16_to_twips(cy);
    // The user matrix is shifted by minus the pivot, combined with m through matrix_concat, then
    // shifted back by the pivot.
    AffineMatrix user = view->user_matrix;
    user.tx -= px;
    user.ty -= py;
    matrix_concat(user, m, &view->user_matrix);
    view->user_matrix.tx += px;
    view->user_matrix.ty += py;
}

// Maps the 1 or 0 of change_user_matrix to PX_OK or PX_FAILURE.
int32_t done_or_failure(int32_t done) { return done != 0 ? PX_OK : PX_FAILURE; }

}  // namespace

int32_t px_player_zoom_in(lqCore* player) {
    return change_view(player, [](RenderView* v) { v->zoom += kZoomStep; });
}
int32_t px_player_zoom_out(lqCore* player) {
    return change_view(player, [](RenderView* v) { v->zoom -= kZoomStep; });
}
int32_t px_player_zoom_max(lqCore* player) {
    // kZoomMax is only the value this call sets; zoom_in does not stop there.
    return change_view(player, [](RenderView* v) { v->zoom = kZoomMax; });
}
int32_t px_player_zoom_original(lqCore* player) {
    return change_view(player, [](RenderView* v) { v->zoom = kFixed16One; });
}

namespace {
// Moving an unset pan starts from the unset value itself, as the device did.
int32_t pan_by(int32_t pan, int32_t delta) {
    // Adding as unsigned 32-bit values wraps modulo 2^32 instead of overflowing a signed int near
    // the limits.
    return static_cast<int32_t>(static_cast<uint32_t>(pan) + static_cast<uint32_t>(delta));
}
}  // namespace

int32_t px_player_pan_up(lqCore* player) {
    return change_view(player, [](RenderView* v) { v->pan_y = pan_by(v->pan_y, -kPanStep); });
}
int32_t px_player_pan_down(lqCore* player) {
    return change_view(player, [](RenderView* v) { v->pan_y = pan_by(v->pan_y, kPanStep); });
}
int32_t px_player_pan_left(lqCore* player) {
    return change_view(player, [](RenderView* v) { v->pan_x = pan_by(v->pan_x, -kPanStep); });
}
int32_t px_player_pan_right(lqCore* player) {
    return change_view(player, [](RenderView* v) { v->pan_x = pan_by(v->pan_x, kPanStep); });
}

int32_t px_player_set_canvas_geometry(lqCore* player, float zoom, int32_t pan_x, int32_t pan_y) {
    return change_view(player, [&](RenderView* v) {
        // Example: zoom 1.5 gives 98304, that is 0x18000 in 16.16.
        const float scaled = zoom * 65536.0f;
        // A zoom the 16.16 word cannot hold saturates instead of wrapping.
        v->zoom =
            scaled >= 2147483647.0f ? INT32_MAX : (scaled <= -2147483648.0f ? INT32_MIN : static_cast<Fixed16>(scaled));
        // Pans are stored exactly as given, without conversion.
        v->pan_x = pan_x;
        v->pan_y = pan_y;
    });
}

int32_t px_player_is_zoom_and_pan_enabled(lqCore* player) {
    RenderView* view = view_of(player);
    // Without a view or a loaded root movie the answer is 0.
    if (view == nullptr || api_root_movie(player->stage) == nullptr) return 0;
    return (view->canvas_mode & kScaleModeBits) != kNoScale ? 1 : 0;
}

int32_t lqCore_scale(lqCore* player, int32_t sx, int32_t sy, int32_t cx, int32_t cy) {
    return done_or_failure(change_user_matrix(player, [&](RenderView* v) {
        // sx and sy fill the matrix's diagonal, with no rotation or translation terms before the
        // pivot shift.
        about_pivot(v, AffineMatrix{sx, 0, 0, sy, 0, 0}, cx, cy);
    }));
}

int32_t px_player_scale(lqCore* player, int32_t s, int32_t cx, int32_t cy) {
    // Success of the lqCore_ call becomes 1 and anything else 0.
    return lqCore_scale(player, s, s, cx, cy) == PX_OK ? 1 : 0;
}

int32_t px_player_rotate(lqCore* player, int32_t angle, int32_t cx, int32_t cy) {
    return change_user_matrix(player, [&](RenderView* v) {
        const Fixed16 c = fixed16_cos_deg(angle);
        const Fixed16 s = fixed16_sin_deg(angle);
        // Rotation uses the fixed-point cosine and sine of angle in the usual {c, s, -s, c} form,
        // about the same pivot as scaling.
        about_pivot(v, AffineMatrix{c, s, -s, c, 0, 0}, cx, cy);
    });
}

int32_t lqCore_rotate(lqCore* player, int32_t angle, int32_t cx, int32_t cy) {
    return done_or_failure(px_player_rotate(player, angle, cx, cy));
}

int32_t px_player_translate(lqCore* player, int32_t dx, int32_t dy) {
    return change_user_matrix(player, [&](RenderView* v) {
        // Translation is added in twips straight to the matrix's offsets, with no pivot.
        v->user_matrix.tx += pixels16_to_twips(dx);
        v->user_matrix.ty += pixels16_to_twips(dy);
    });
}

int32_t lqCore_translate(lqCore* player, int32_t dx, int32_t dy) {
    return done_or_failure(px_player_translate(player, dx, dy));
}

int32_t px_player_reset_transform(lqCore* player) {
    // Through change_user_matrix, a reset also restores zoom to one and unsets both pans.
    return change_user_matrix(player, [](RenderView* v) { v->user_matrix = kMatrixIdentity; });
}

int32_t lqCore_resetTransform(lqCore* player) { return done_or_failure(px_player_reset_transform(player)); }

// --- Redraws ---------------------------------------------------------------------------------------------

int32_t px_player_redraw(lqCore* player, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    RenderView* view = view_of(player);
    // Before the first frame step nothing is marked or drawn, yet PX_OK is answered.
    if (view == nullptr || player->stage->first_step_pending != 0) return PX_OK;
    // Coordinates are shifted by the view's quality: at quality 2 a left edge of 10 becomes 40.
    const int shift = view->quality;
    const auto sub = [shift](int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << shift); };
    dirty_add(view, BoundsRect{sub(left), sub(top), sub(right), sub(bottom)});
    // Drawn even when the host asked for report-only rendering.
    const uint32_t flags = player->render_flags;
    // Bit 0 of render_flags is cleared only for this render and restored after api_exit.
    player->render_flags &= ~1u;
    api_enter(player);
    stage_render(player->stage);
    const int32_t result = api_exit(player, PX_OK);
    player->render_flags = flags;
    return result;
}

int32_t px_player_redraw_all(lqCore* player) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    // Skipped before the first frame step, as in px_player_redraw.
    if (view_of(player) == nullptr || player->stage->first_step_pending != 0) return PX_OK;
    player_wiring_request_full_redraw(player);
    api_enter(player);
    stage_render(player->stage);
    return api_exit(player, PX_OK);
}

int32_t lqCore_redraw(lqCore* player, const _lqRect* rect) {
    // A null rectangle redraws the whole view.
    if (rect == nullptr) return px_player_redraw_all(player);
    return px_player_redraw(player, rect->left, rect->top, rect->right, rect->bottom);
}

int32_t px_player_process_and_redraw_all(lqCore* player) {
    if (const int32_t rc = api_check(player); rc != PX_OK) return rc;
    // A full redraw is flagged only once the first step has run; processing happens either way.
    if (player->stage->first_step_pending == 0) player_wiring_request_full_redraw(player);
    return px_player_process(player);
}

// --- Reports ------------------------------------------------------------------------------------------

float px_player_get_fps(lqCore* player) { return player != nullptr ? host_frame_rate(player) : -1.0f; }

const char* px_player_get_engine_version() { return "5.2.9"; }

// --- UTF-8 and UCS-2 ------------------------------------------------------------------------------------

// The destination holds length + 1 units (UTF-8 to UCS-2) or 3 x length + 1 bytes (UCS-2 to
// UTF-8), as the function API has always asked of its callers.
int32_t px_player_utf8_to_ucs2(lqCore*, const char* source, uint32_t length, char16_t* destination, uint32_t* units) {
    // n units are decoded and a zero is then written at destination[n], which is why length + 1
    // units must be available.
    const uint32_t n = source != nullptr && destination != nullptr ? utf8_decode_units(source, length, destination) : 0;
    if (destination != nullptr) destination[n] = 0;
    if (units != nullptr) *units = n;
    return PX_OK;
}

int32_t px_player_ucs2_to_utf8(lqCore*, const char16_t* source, uint32_t length, char* destination, uint32_t* bytes) {
    // Room is three bytes per unit, clamped so the terminator index still fits: length 4 gives
    // room 12 and needs 13 bytes.
    const uint32_t room = length > (UINT32_MAX - 1) / 3 ? UINT32_MAX - 1 : 3 * length;
    const uint32_t n =
        source != nullptr && destination != nullptr ? utf8_encode_units(source, length, destination, room) : 0;
    if (destination != nullptr) destination[n] = 0;
    if (bytes != nullptr) *bytes = n;
    return PX_OK;
}

// --- Exports without a function ------------------------------------------------------------------------

int32_t px_player_net_connected(lqCore*) { return PX_NOT_SUPPORTED; }
// These exports take no action and always answer PX_NOT_SUPPORTED.
int32_t px_player_net_received_data(lqCore*) { return PX_NOT_SUPPORTED; }
int32_t px_player_net_HTTP_download_finish(lqCore*) { return PX_NOT_SUPPORTED; }
int32_t px_player_net_HTTP_download_set_callback(lqCore*) { return PX_NOT_SUPPORTED; }
int32_t px_player_net_HTTP_download_set_max_length(lqCore*) { return PX_NOT_SUPPORTED; }
int32_t px_player_sound_play_buffer_finish(lqCore*) { return PX_NOT_SUPPORTED; }
int32_t px_player_sound_set_device_info(lqCore*) { return PX_NOT_SUPPORTED; }
int32_t lqCore_notifyFinishOfPlayingSoundBuffer(lqCore*) { return PX_NOT_SUPPORTED; }
int32_t lqCore_notifySocketConnected(lqCore*) { return PX_NOT_SUPPORTED; }
int32_t lqCore_notifySocketReceive(lqCore*) { return PX_NOT_SUPPORTED; }
int32_t lqCore_notifyURLStreamReceive(lqCore*) { return PX_NOT_SUPPORTED; }
int32_t lqCore_setURLStreamContentLength(lqCore*) { return PX_NOT_SUPPORTED; }
// Sound polling answers PX_OK instead, so hosts that poll regularly see success.
int32_t px_player_poll_sound(lqCore*) { return PX_OK; }
int32_t lqCore_pollSound(lqCore*) { return PX_OK; }
