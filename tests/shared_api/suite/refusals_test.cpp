// What each entry of the function APIs answers without a player and with a player that has no
// content yet, through the shared library: the refusal codes a host relies on to tell a call that
// did nothing from one that did.
#include <lumiq/lumiq.h>

#include <gtest/gtest.h>

#include "shared_api_hosts.h"

using namespace shared_api_test;

namespace {

// One row of the table: a call that takes only the player, with what it must answer when given
// null and what it must answer with a player that has opened no content. Both answers are compared
// with plain equality, so a call whose result is not a code gets wrapped in a lambda that folds
// that result into an int32_t.
struct Refusal {
    const char* name;
    int32_t (*call)(lqCore*);
    int32_t no_player;
    int32_t no_content;
};

// A marker for the no_content column. It is the largest int32_t, so no real answer in the table
// collides with it, and the test swaps it for no_player before comparing. For example,
// px_player_is_paused then expects 1 both without a player and without content.
constexpr int32_t kSame = 0x7FFFFFFF;  // no_content: the same answer as without a player

// Turns a check on a size, pointer or float into 1 or 0 so it fits the int32_t columns. A row that
// uses it expects 1 when the check held.
int32_t flag(bool b) { return b ? 1 : 0; }

// Every lambda runs twice, with nullptr and with a fresh player, so its arguments are fixed small
// values. A no_content of PX_OK, PX_FAILURE or PX_BAD_ARGUMENT marks a call whose answer with a
// player differs from the plain content refusal. For example, setting a variable or the base URL
// is accepted before any content, while a null path is refused as a bad argument.
const Refusal kRefusals[] = {
    // Content.
    {"px_player_open_file of no path", [](lqCore* p) { return px_player_open_file(p, nullptr); }, PX_NO_PLAYER,
     PX_BAD_ARGUMENT},
    {"px_player_rewind", px_player_rewind, PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_set_url", [](lqCore* p) { return px_player_set_url(p, "a.swf"); }, PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_set_base_url", [](lqCore* p) { return px_player_set_base_url(p, "http://a/b"); }, PX_NO_PLAYER, PX_OK},
    {"px_player_net_finish",
     [](lqCore* p) {
         // Static, so the call gets a non-null handle address that stays valid for the whole run.
         // The row checks only the refusal code, so nothing reads the handle back.
         static int handle = 0;
         return px_player_net_finish(p, &handle);
     },
     PX_NO_PLAYER, PX_NO_CONTENT},
    {"lqCore_openFile of no path", [](lqCore* p) { return lqCore_openFile(p, nullptr); }, PX_NO_PLAYER,
     PX_BAD_ARGUMENT},
    // Playing and steps.
    {"px_player_play", px_player_play, PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_pause", px_player_pause, PX_NO_PLAYER, PX_NO_CONTENT},
    {"lqCore_pause", lqCore_pause, PX_NO_PLAYER, PX_NO_CONTENT},
    {"lqCore_resume", lqCore_resume, PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_is_paused", px_player_is_paused, 1, kSame},
    {"lqCore_isPaused", lqCore_isPaused, 1, kSame},
    {"px_player_is_playing", px_player_is_playing, 0, kSame},
    {"px_player_process", px_player_process, PX_NO_PLAYER, PX_NO_CONTENT},
    {"lqCore_process", lqCore_process, PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_process_and_redraw_all", px_player_process_and_redraw_all, PX_NO_PLAYER, PX_NO_CONTENT},
    // Input.
    {"px_player_key_down", [](lqCore* p) { return px_player_key_down(p, 'A'); }, PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_key_up", [](lqCore* p) { return px_player_key_up(p, 'A'); }, PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_all_keys_up", [](lqCore* p) { return px_player_all_keys_up(p, 1); }, PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_mouse_move", [](lqCore* p) { return px_player_mouse_move(p, 1, 1); }, PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_mouse_press", [](lqCore* p) { return px_player_mouse_press(p, 1, 1); }, PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_mouse_release", [](lqCore* p) { return px_player_mouse_release(p, 1, 1); }, PX_NO_PLAYER,
     PX_NO_CONTENT},
    {"px_player_mouse_wheel", [](lqCore* p) { return px_player_mouse_wheel(p, 1, 1, 1); }, PX_NO_PLAYER, PX_NO_CONTENT},
    {"lqCore_keyDown", [](lqCore* p) { return lqCore_keyDown(p, 'A'); }, PX_NO_PLAYER, PX_NO_CONTENT},
    {"lqCore_keyUp", [](lqCore* p) { return lqCore_keyUp(p, 'A'); }, PX_NO_PLAYER, PX_NO_CONTENT},
    {"lqCore_mouseMove", [](lqCore* p) { return lqCore_mouseMove(p, 1, 1); }, PX_NO_PLAYER, PX_NO_CONTENT},
    {"lqCore_mousePress", [](lqCore* p) { return lqCore_mousePress(p, 1, 1); }, PX_NO_PLAYER, PX_NO_CONTENT},
    {"lqCore_mouseRelease", [](lqCore* p) { return lqCore_mouseRelease(p, 1, 1); }, PX_NO_PLAYER, PX_NO_CONTENT},
    {"lqCore_mouseWheel", [](lqCore* p) { return lqCore_mouseWheel(p, 1, 1, 1); }, PX_NO_PLAYER, PX_NO_CONTENT},
    // View and redraws.
    {"px_player_set_canvas_mode", [](lqCore* p) { return px_player_set_canvas_mode(p, 1); }, PX_NO_PLAYER,
     PX_NO_CONTENT},
    {"px_player_zoom_in", px_player_zoom_in, PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_zoom_max", px_player_zoom_max, PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_pan_left", px_player_pan_left, PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_is_zoom_and_pan_enabled", px_player_is_zoom_and_pan_enabled, 0, kSame},
    {"px_player_scale", [](lqCore* p) { return px_player_scale(p, 2 << 16, 0, 0); }, 0, kSame},
    {"px_player_rotate", [](lqCore* p) { return px_player_rotate(p, 90 << 16, 0, 0); }, 0, kSame},
    {"px_player_translate", [](lqCore* p) { return px_player_translate(p, 1 << 16, 0); }, 0, kSame},
    {"px_player_reset_transform", px_player_reset_transform, 0, kSame},
    {"lqCore_scale", [](lqCore* p) { return lqCore_scale(p, 2 << 16, 2 << 16, 0, 0); }, -1, kSame},
    {"lqCore_rotate", [](lqCore* p) { return lqCore_rotate(p, 90 << 16, 0, 0); }, -1, kSame},
    {"lqCore_translate", [](lqCore* p) { return lqCore_translate(p, 1 << 16, 0); }, -1, kSame},
    {"lqCore_resetTransform", lqCore_resetTransform, -1, kSame},
    {"px_player_redraw", [](lqCore* p) { return px_player_redraw(p, 0, 0, 4, 4); }, PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_redraw_all", px_player_redraw_all, PX_NO_PLAYER, PX_NO_CONTENT},
    {"lqCore_redraw", [](lqCore* p) { return lqCore_redraw(p, nullptr); }, PX_NO_PLAYER, PX_NO_CONTENT},
    // Settings and information.
    {"px_player_get_quality", px_player_get_quality, 2, kSame},
    {"lqCore_getQuality", lqCore_getQuality, 2, kSame},
    {"px_player_set_loop", [](lqCore* p) { return px_player_set_loop(p, 1); }, PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_set_background_color", [](lqCore* p) { return px_player_set_background_color(p, 1, 2, 3); },
     PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_get_background_color: white",
     [](lqCore* p) {
         // The channels start at 0 so that a call that writes nothing packs to 0 and fails the
         // row. The expected 0xFFFFFF means all three came back as 255: (255 << 16) | (255 << 8) |
         // 255.
         uint8_t r = 0, g = 0, b = 0;
         px_player_get_background_color(p, &r, &g, &b);
         return (r << 16) | (g << 8) | b;
     },
     0xFFFFFF, kSame},
    {"px_player_get_main_frame_count", px_player_get_main_frame_count, 0, kSame},
    {"px_player_get_main_current_frame", px_player_get_main_current_frame, -1, kSame},
    {"px_player_get_selectable_ui", px_player_get_selectable_ui, 0, kSame},
    {"px_player_get_movie_version", px_player_get_movie_version, -1, kSame},
    {"lqCore_getContentVersion", lqCore_getContentVersion, -1, kSame},
    {"px_player_get_movie_rate", px_player_get_movie_rate, 0, kSame},
    {"lqCore_getContentFrameRate", lqCore_getContentFrameRate, 0, kSame},
    {"px_player_get_movie_size is empty",
     [](lqCore* p) { return flag(px_player_get_movie_size(p).width == 0 && px_player_get_movie_size(p).height == 0); },
     1, kSame},
    {"lqCore_getContentFrameSize is empty",
     [](lqCore* p) {
         // Calls the size function once for each field, and both fields must be 0 for flag to give
         // 1.
         return flag(lqCore_getContentFrameSize(p).width == 0 && lqCore_getContentFrameSize(p).height == 0);
     },
     1, kSame},
    {"px_player_get_api_enter_count", px_player_get_api_enter_count, 0, kSame},
    {"px_player_get_aborted_reason", px_player_get_aborted_reason, 0, kSame},
    {"lqCore_getAbortedReason", lqCore_getAbortedReason, 0, kSame},
    {"px_player_get_fps is -1", [](lqCore* p) { return flag(px_player_get_fps(p) == -1.0f); }, 1, kSame},
    {"px_player_get_memory_usage: both 0 without a player",
     [](lqCore* p) {
         // Both start at 7 so the row shows whether the call wrote them. Without a player both
         // must be overwritten with 0, which gives 1. With a player the row expects 0, so the two
         // are not both zero.
         uint32_t free_bytes = 7, total = 7;
         px_player_get_memory_usage(p, &free_bytes, &total);
         return flag(total == 0 && free_bytes == 0);
     },
     1, 0},
    // Events and variables.
    {"px_player_send_event",
     [](lqCore* p) {
         // One event text, so the count of 1 matches the array length. "E" is only a payload,
         // since no content is open to take it.
         const char* texts[] = {"E"};
         return px_player_send_event(p, 1, texts);
     },
     PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_send_event_w",
     [](lqCore* p) {
         // The same one-text event as UTF-16, which exercises the wide entry's own player and
         // content checks.
         const char16_t* texts[] = {u"E"};
         return px_player_send_event_w(p, 1, texts);
     },
     PX_NO_PLAYER, PX_NO_CONTENT},
    {"lqCore_sendEvent",
     [](lqCore* p) {
         // Zero-initialised before lqCore_initUTF8String, which receives the same possibly null
         // player as the send. The row checks only what the send answers.
         _lqString s{};
         lqCore_initUTF8String(p, &s, "E");
         return lqCore_sendEvent(p, 1, &s);
     },
     PX_NO_PLAYER, PX_NO_CONTENT},
    {"px_player_get_variable of a missing name is null",
     [](lqCore* p) { return flag(px_player_get_variable(p, "missing") == nullptr); }, 1, kSame},
    {"px_player_get_variable_w of a missing name is null",
     [](lqCore* p) { return flag(px_player_get_variable_w(p, "missing") == nullptr); }, 1, kSame},
    {"px_player_set_variable", [](lqCore* p) { return px_player_set_variable(p, "v", "1"); }, PX_NO_PLAYER, PX_OK},
    {"px_player_set_variable_w", [](lqCore* p) { return px_player_set_variable_w(p, "v", u"1"); }, PX_NO_PLAYER, PX_OK},
    {"lqCore_setVariable",
     [](lqCore* p) {
         // Both strings are built with the same player as the call. With a player the set is
         // expected to answer PX_OK even though no content is open.
         _lqString name{}, value{};
         lqCore_initUTF8String(p, &name, "v");
         lqCore_initUTF8String(p, &value, "1");
         return lqCore_setVariable(p, &name, &value);
     },
     PX_NO_PLAYER, PX_OK},
    {"lqCore_getVariable",
     [](lqCore* p) {
         // value is left for the engine to fill. With a player, even a missing name answers PX_OK,
         // so this row tells a refused call only by PX_NO_PLAYER.
         _lqString name{}, value{};
         lqCore_initUTF8String(p, &name, "missing");
         return lqCore_getVariable(p, &name, &value);
     },
     PX_NO_PLAYER, PX_OK},
    {"px_player_set_flashvars", [](lqCore* p) { return px_player_set_flashvars(p, "a=1"); }, PX_NO_PLAYER, PX_FAILURE},
    {"lqCore_setFlashVars",
     [](lqCore* p) {
         // Flash vars are the case where a player without content answers PX_FAILURE rather than
         // PX_NO_CONTENT, both here and in the px_player_set_flashvars row above.
         _lqString s{};
         lqCore_initUTF8String(p, &s, "a=1");
         return lqCore_setFlashVars(p, &s);
     },
     PX_NO_PLAYER, PX_FAILURE},
    // Text entry.
    {"lqCore_applyInputTextValue", [](lqCore* p) { return lqCore_applyInputTextValue(p, nullptr); }, PX_NO_PLAYER,
     PX_NO_CONTENT},
    {"lqCore_replaceInputTextValue", [](lqCore* p) { return lqCore_replaceInputTextValue(p, 0, 1, nullptr); },
     PX_NO_PLAYER, PX_NO_CONTENT},
    {"lqCore_applyInputTextSelection", [](lqCore* p) { return lqCore_applyInputTextSelection(p, 0, 1); }, PX_NO_PLAYER,
     PX_NO_CONTENT},
    {"lqCore_endInputText", lqCore_endInputText, PX_NO_PLAYER, PX_NO_CONTENT},
    {"lqCore_setInputTextCursorType", [](lqCore* p) { return lqCore_setInputTextCursorType(p, 1); }, PX_NO_PLAYER,
     PX_NO_CONTENT},
    {"px_player_text_set_cursor_type", [](lqCore* p) { return px_player_text_set_cursor_type(p, 1); }, PX_NO_PLAYER,
     PX_NO_CONTENT},
    {"px_player_text_value_changed", [](lqCore* p) { return px_player_text_value_changed(p, "x"); }, PX_NO_PLAYER,
     PX_NO_CONTENT},
    {"px_player_text_end_input", [](lqCore* p) { return px_player_text_end_input(p, "x"); }, PX_NO_PLAYER,
     PX_NO_CONTENT},
};

// Every row is run against one FunctionHost: first with nullptr, then with the host's fresh
// player. Because the same player sees every call, a row that changes its state could shift later
// rows. At the end the host's destructor deletes the player and expects every block it lent to
// have come back.
TEST(ExportedRefusals, WithoutAPlayerAndWithoutContent) {
    FunctionHost h;
    for (const Refusal& k : kRefusals) {
        EXPECT_EQ(k.call(nullptr), k.no_player) << k.name << " without a player";
        // This is where kSame resolves. px_player_get_quality, for instance, expects 2 with null
        // and, through kSame, 2 again with the player.
        EXPECT_EQ(k.call(h.player), k.no_content == kSame ? k.no_player : k.no_content) << k.name << " without content";
    }
    // Opening a buffer takes bytes and a length, so these three calls sit outside the table.
    // Sixteen zero bytes are enough here, because only the missing player is checked.
    const uint8_t bytes[16] = {};
    EXPECT_EQ(px_player_open_buffer(nullptr, bytes, sizeof bytes, 0), PX_NO_PLAYER);
    EXPECT_EQ(px_player_open_buffer_with_url(nullptr, bytes, sizeof bytes, 0, "a.swf"), PX_NO_PLAYER);
    EXPECT_EQ(lqCore_openBuffer(nullptr, bytes, sizeof bytes, 1, nullptr), PX_NO_PLAYER);
    // Nothing to report on and nothing to delete: these only must not fail.
    px_player_delete(nullptr);
    // These calls give nothing to compare, so the test asks only that each one, like the delete
    // above, returns when handed a null player.
    px_player_set_config(nullptr, 8);
    px_player_set_language(nullptr, 1);
    px_player_set_timezone_offset(nullptr, 60);
    px_player_set_fl_callbacks(nullptr, nullptr);
    px_player_set_external_bg_image(nullptr);
}

}  // namespace
