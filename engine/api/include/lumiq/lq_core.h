// The function API for hosts that reach the engine through a host function table (CLumiqHal
// hosts): texts cross as _lqString records of any encoding, converted by each function to what
// the content needs; lqStringEx wraps such records for a host written in UTF-16. Also the events,
// variables and dirty-rectangle functions both API families share.
//
// Results are PlayerResult codes (lumiq/player_api.h) unless a function says otherwise.
#pragma once

#include <cstdint>

#include "lumiq/export.h"
#include "lumiq/hal.h"
#include "lumiq/player_api.h"

// The functions are C functions (exported unmangled); lqStringEx is a C++ class.
extern "C" {

// --- _lqString -------------------------------------------------------------------------------------
//
// A record is either empty (encoding 0) or points at a zero-ended text. An owned record's buffer
// comes from the player's heap and goes back with lqCore_freeString or a conversion; a record
// that is not owned only points at someone else's text, which must outlive its use. Wrapping
// counts at most 65535 units (the record's length is 16 bits): a longer text is cut there.

LUMIQ_API void lqCore_initString(lqCore* player, _lqString* s);
LUMIQ_API void lqCore_initNativeString(lqCore* player, _lqString* s, const char* text);
LUMIQ_API void lqCore_initUTF8String(lqCore* player, _lqString* s, const char* text);
// Returns the length in units.
LUMIQ_API int32_t lqCore_initUTF16String(lqCore* player, _lqString* s, const char16_t* text);
LUMIQ_API void lqCore_freeString(lqCore* player, _lqString* s);
// Copies the text into a new owned buffer (an owned previous buffer is freed first). 1, or 0
// without a player or memory (the record is then unchanged).
LUMIQ_API int32_t lqCore_setNativeString(lqCore* player, _lqString* s, const char* text);
LUMIQ_API int32_t lqCore_setUTF8String(lqCore* player, _lqString* s, const char* text);
LUMIQ_API int32_t lqCore_setUTF16String(lqCore* player, _lqString* s, const char16_t* text);
// Converts in place: 1 when converted or already in the target encoding; 0 for an empty record,
// without a player, or when no buffer could be had (the record is then unchanged). A converted
// text longer than 65535 units does not fit the record and fails the same way.
LUMIQ_API int32_t lqCore_convertStringToNative(lqCore* player, _lqString* s);
LUMIQ_API int32_t lqCore_convertStringToUTF8(lqCore* player, _lqString* s);
LUMIQ_API int32_t lqCore_convertStringToUTF16(lqCore* player, _lqString* s);

}  // extern "C"

// A host's handle on an _lqString. The owner (a host object) gives the engine for conversions and
// frees; a default-constructed wrapper has none.
class LUMIQ_API lqStringEx {
public:
    lqStringEx();
    lqStringEx(CLumiqHal* owner, const char16_t* text);
    ~lqStringEx();
    // Copies the text: an owned source buffer is duplicated in the owner's engine, so the two
    // wrappers never share (and never both free) one buffer. Without an engine to copy into, the
    // copy is empty.
    lqStringEx(const lqStringEx& other);
    lqStringEx& operator=(const lqStringEx& other);

    // Frees an owned buffer, then wraps the text without copying (UTF-16, not owned).
    void SetValue(CLumiqHal* owner, const char16_t* text);
    // The record, or null when it is empty.
    _lqString* GetLqString();

    // Wraps `text` into `record` without copying; returns its length. `host` is not used.
    static int32_t SetValue(CLumiqHal* host, _lqString* record, const char16_t* text);
    // Converts the record in place to UTF-16 with the host's engine and returns its text; null
    // when the record is empty or cannot be converted (the record's text is then not UTF-16).
    static const char16_t* GetTstringFrom(CLumiqHal* host, _lqString* record);

private:
    void Release();
    void CopyFrom(const lqStringEx& other);

    _lqString m_string;
    CLumiqHal* m_owner;
};
extern "C" {

// --- Creation --------------------------------------------------------------------------------------

LUMIQ_API lqCore* lqCore_newWithHeap(void* heap, uint32_t heap_size, void* host, const HalFunctionTable* table);
LUMIQ_API lqCore* lqCore_newIncrementalMemalloc(uint32_t initial_size, uint32_t maximum_size, void* host,
                                                const HalFunctionTable* table);
LUMIQ_API int32_t lqCore_getHALVersion();
LUMIQ_API void lqCore_delete(lqCore* player);

// --- Content, steps and input (the px_player_* function of the same name) -----------------------

// -2 without a player, -7 for a null path, -1 when the path cannot be converted; the stage then
// loops its root timeline.
LUMIQ_API int32_t lqCore_openFile(lqCore* player, _lqString* path);
// copy 1: the engine copies the data; 0: the caller's buffer is used. A null URL is "BUFFER".
LUMIQ_API int32_t lqCore_openBuffer(lqCore* player, const uint8_t* data, uint32_t length, uint8_t copy, _lqString* url);
LUMIQ_API int32_t lqCore_close(lqCore* player);
LUMIQ_API int32_t lqCore_process(lqCore* player);
LUMIQ_API int32_t lqCore_resetCanvas(lqCore* player);
LUMIQ_API int32_t lqCore_keyDown(lqCore* player, int32_t key);
LUMIQ_API int32_t lqCore_keyUp(lqCore* player, int32_t key);
LUMIQ_API int32_t lqCore_mouseMove(lqCore* player, int32_t x, int32_t y);
LUMIQ_API int32_t lqCore_mousePress(lqCore* player, int32_t x, int32_t y);
LUMIQ_API int32_t lqCore_mouseRelease(lqCore* player, int32_t x, int32_t y);
LUMIQ_API int32_t lqCore_mouseWheel(lqCore* player, int32_t x, int32_t y, int32_t delta);
LUMIQ_API int32_t lqCore_pause(lqCore* player);
LUMIQ_API int32_t lqCore_resume(lqCore* player);
LUMIQ_API int32_t lqCore_isPaused(lqCore* player);
LUMIQ_API int32_t lqCore_getContentVersion(lqCore* player);
LUMIQ_API int32_t lqCore_getContentFrameRate(lqCore* player);

// Stores the canvas-mode word (scale bits 0x101, alignment bits 0xF0) and recomputes the view when
// it changed: 0, or -2, -3, -4.
LUMIQ_API int32_t px_player_set_canvas_mode(lqCore* player, uint32_t mode);
LUMIQ_API int32_t lqCore_setCanvasMode(lqCore* player, uint32_t mode);

// Rendering quality: 0 aliased, 1 two by two, 2 four by four samples per pixel. A value above 2
// gives 2 and a negative one 0 (it becomes a shift of the renderer). Every load starts at 2.
LUMIQ_API int32_t px_player_set_quality(lqCore* player, int32_t quality);
LUMIQ_API int32_t lqCore_setQuality(lqCore* player, int32_t quality);
// The current quality; 2 without a player or content.
LUMIQ_API int32_t px_player_get_quality(lqCore* player);
LUMIQ_API int32_t lqCore_getQuality(lqCore* player);

// Replaces every fscommand2 device callback (null empties them); the table is copied.
LUMIQ_API void px_player_set_fl_callbacks(lqCore* player, const FlCallbacks* callbacks);

// --- View transform and redraws ---------------------------------------------------------------------
//
// Zoom (0.25 steps; the view brings it back into 1.0 to 3.0 where it applies it) and pan (8 pixel
// steps; an unset pan is 0x7fffffff) need a stage: 0, or -2, -3, -4. Scale, rotation, translation
// and reset need a loaded movie and answer 1 done, 0 not (the lqCore_* forms 0 and -1); they reset
// zoom and pan. Factors, angles (degrees) and pivots are 16.16 values, pivots in canvas pixels.
LUMIQ_API int32_t px_player_zoom_in(lqCore* player);
LUMIQ_API int32_t px_player_zoom_out(lqCore* player);
LUMIQ_API int32_t px_player_zoom_max(lqCore* player);
LUMIQ_API int32_t px_player_zoom_original(lqCore* player);
LUMIQ_API int32_t px_player_pan_up(lqCore* player);
LUMIQ_API int32_t px_player_pan_down(lqCore* player);
LUMIQ_API int32_t px_player_pan_left(lqCore* player);
LUMIQ_API int32_t px_player_pan_right(lqCore* player);
LUMIQ_API int32_t px_player_set_canvas_geometry(lqCore* player, float zoom, int32_t pan_x, int32_t pan_y);
LUMIQ_API int32_t px_player_is_zoom_and_pan_enabled(lqCore* player);
LUMIQ_API int32_t px_player_scale(lqCore* player, int32_t s, int32_t cx, int32_t cy);
LUMIQ_API int32_t px_player_rotate(lqCore* player, int32_t angle, int32_t cx, int32_t cy);
LUMIQ_API int32_t px_player_translate(lqCore* player, int32_t dx, int32_t dy);
LUMIQ_API int32_t px_player_reset_transform(lqCore* player);
LUMIQ_API int32_t lqCore_scale(lqCore* player, int32_t sx, int32_t sy, int32_t cx, int32_t cy);
LUMIQ_API int32_t lqCore_rotate(lqCore* player, int32_t angle, int32_t cx, int32_t cy);
LUMIQ_API int32_t lqCore_translate(lqCore* player, int32_t dx, int32_t dy);
LUMIQ_API int32_t lqCore_resetTransform(lqCore* player);
// Draws the rectangle (canvas pixels) now, also when the host asked for report-only rendering;
// nothing before the first frame step.
LUMIQ_API int32_t px_player_redraw(lqCore* player, int32_t left, int32_t top, int32_t right, int32_t bottom);
LUMIQ_API int32_t px_player_redraw_all(lqCore* player);
// Null: everything.
LUMIQ_API int32_t lqCore_redraw(lqCore* player, const _lqRect* rect);
// Frames per second over the last ten canvas refreshes; -1 before ten.
LUMIQ_API float px_player_get_fps(lqCore* player);
LUMIQ_API const char* px_player_get_engine_version();
// UTF-8 to UCS-2 (a sequence cut by the end stops the walk; a character beyond U+FFFF becomes its
// surrogate pair; the destination holds length + 1 units) and back (a surrogate pair becomes one
// four-byte sequence; the destination holds 3 x length + 1 bytes). Both close the output with a
// zero and count without it.
LUMIQ_API int32_t px_player_utf8_to_ucs2(lqCore* player, const char* source, uint32_t length, char16_t* destination,
                                         uint32_t* units);
LUMIQ_API int32_t px_player_ucs2_to_utf8(lqCore* player, const char16_t* source, uint32_t length, char* destination,
                                         uint32_t* bytes);
// Kept for hosts written against the device's engine: network, sound-buffer and socket entries
// this engine has no function for answer -17; sound polling answers 0.
LUMIQ_API int32_t px_player_net_connected(lqCore* player);
LUMIQ_API int32_t px_player_net_received_data(lqCore* player);
LUMIQ_API int32_t px_player_net_HTTP_download_finish(lqCore* player);
LUMIQ_API int32_t px_player_net_HTTP_download_set_callback(lqCore* player);
LUMIQ_API int32_t px_player_net_HTTP_download_set_max_length(lqCore* player);
LUMIQ_API int32_t px_player_sound_play_buffer_finish(lqCore* player);
LUMIQ_API int32_t px_player_sound_set_device_info(lqCore* player);
LUMIQ_API int32_t lqCore_notifyFinishOfPlayingSoundBuffer(lqCore* player);
LUMIQ_API int32_t lqCore_notifySocketConnected(lqCore* player);
LUMIQ_API int32_t lqCore_notifySocketReceive(lqCore* player);
LUMIQ_API int32_t lqCore_notifyURLStreamReceive(lqCore* player);
LUMIQ_API int32_t lqCore_setURLStreamContentLength(lqCore* player);
LUMIQ_API int32_t px_player_poll_sound(lqCore* player);
LUMIQ_API int32_t lqCore_pollSound(lqCore* player);

// --- Settings and information -----------------------------------------------------------------------

// Whether the root timeline wraps at its last frame.
LUMIQ_API int32_t px_player_set_loop(lqCore* player, int32_t loop);
// Configuration word: bit 0 the render reports its dirty rectangles without drawing them
// (px_player_redraw still draws), bit 3 the render does nothing.
LUMIQ_API void px_player_set_config(lqCore* player, uint32_t word);
// Minutes east of UTC for the Date class (540 for a new player); more than a day either way is
// ignored.
LUMIQ_API void px_player_set_timezone_offset(lqCore* player, int32_t minutes);
// What one host call (a step, an event, one call of this API) may spend on script before the
// player stops it with -19, as a runaway loop: `work` in units of a plain action (every action
// of every run, dearer ones weighing more; natives and host commands count nothing; 0 keeps the
// default of 268,435,456, about two seconds of CPU time), and `cpu_ms` of the calling thread's
// CPU time (0: no time limit; PX_HOST_CALL_CPU_MS for a new player), which stops everything the
// work bound does not count (px_player_get_stop_limit tells which of them stopped a script).
LUMIQ_API void px_player_set_host_call_limits(lqCore* player, uint32_t work, uint32_t cpu_ms);
// The limits a host call of the player has now: the work bound and the CPU time in milliseconds
// (0: none). Either pointer may be null; both are left alone without a player.
LUMIQ_API void px_player_get_host_call_limits(lqCore* player, uint32_t* work, uint32_t* cpu_ms);
// Language code System.capabilities reports.
LUMIQ_API void px_player_set_language(lqCore* player, uint32_t code);
// The stage colour of the loaded movie; the getter answers white without one.
LUMIQ_API int32_t px_player_set_background_color(lqCore* player, uint8_t red, uint8_t green, uint8_t blue);
LUMIQ_API void px_player_get_background_color(lqCore* player, uint8_t* red, uint8_t* green, uint8_t* blue);
// The root timeline's frame count (0 without one) and current frame (0-based, -1 without one).
LUMIQ_API int32_t px_player_get_main_frame_count(lqCore* player);
LUMIQ_API int32_t px_player_get_main_current_frame(lqCore* player);
// Bit 0: the content defined a sound.
LUMIQ_API uint32_t px_player_get_content_info(lqCore* player);
// The selectable-UI byte of the root movie's own-format (KPX) header; 0 without a movie.
LUMIQ_API int32_t px_player_get_selectable_ui(lqCore* player);
// Bytes the engine heap has obtained, and how much of it is free for large blocks.
LUMIQ_API int32_t px_player_get_memory_usage(lqCore* player, uint32_t* free_bytes, uint32_t* total_bytes);
// The lowest free figure of the engine heap seen so far (its low-water mark).
LUMIQ_API int32_t px_player_get_available_memory(lqCore* player);
// Kept for hosts written against the device's engine: does nothing.
LUMIQ_API void px_player_set_external_bg_image(lqCore* player);
// A full redraw with the next step.
LUMIQ_API int32_t px_player_process_and_redraw_all(lqCore* player);
// A memory manager outside the player ran out: the player aborts with -13.
LUMIQ_API int32_t px_player_abort_by_external_mm(lqCore* player);
// A memory manager outside the player asks for memory: any level frees the decoded bitmap pixels;
// level 0 also frees the render caches of the display tree (not from inside an engine call) and
// gives unused pool chunks and heap segments back.
LUMIQ_API int32_t px_player_free_caches_by_external_mm(lqCore* player, int32_t level);

// --- Dirty rectangles and information ---------------------------------------------------------------

// The rectangles (canvas pixels) the last render drew and their count; valid until the next render.
LUMIQ_API int32_t px_player_get_dirty_rect(lqCore* player, uint32_t* count, const _lqRect** rects);
LUMIQ_API int32_t lqCore_getDirtyRect(lqCore* player, uint32_t* count, const _lqRect** rects);
// The root movie's version; -1 without player, content or root movie.
LUMIQ_API int32_t px_player_get_movie_version(lqCore* player);
// Integer part of the root movie's frame rate; 0 without one.
LUMIQ_API int32_t px_player_get_movie_rate(lqCore* player);
struct lqSize {
    int32_t width;
    int32_t height;
};
// The root movie's stage in pixels; {0, 0} without one.
LUMIQ_API lqSize px_player_get_movie_size(lqCore* player);
LUMIQ_API lqSize lqCore_getContentFrameSize(lqCore* player);

// --- Events ------------------------------------------------------------------------------------------
//
// Text 0 is the event's name, the rest its arguments. Content of version 6 and later hears it as
// ExtendedEvents[name].broadcastMessage("onEvent", arguments...); older content runs the root
// timeline's frame labelled "event@" + name. 0 when a handler took it, 3 when none did; events may
// be sent from inside a host callback (they nest), and the outermost one renders before it returns.
LUMIQ_API int32_t px_player_send_event(lqCore* player, int32_t count, const char* const* native_texts);
LUMIQ_API int32_t px_player_send_event_w(lqCore* player, int32_t count, const char16_t* const* texts);
// Records are converted in place (owned buffers stay with the records for the caller to free).
LUMIQ_API int32_t lqCore_sendEvent(lqCore* player, int32_t count, _lqString* texts);

// --- Variables ---------------------------------------------------------------------------------------
//
// The root timeline's variables; before content exists, the player's own table, which the next
// load hands to the root timeline. The px_player_* getters answer a zero-ended text in a block
// from the host's allocator (free it with the host's free), or null.
LUMIQ_API char* px_player_get_variable(lqCore* player, const char* name);
LUMIQ_API char16_t* px_player_get_variable_w(lqCore* player, const char* name);
LUMIQ_API int32_t px_player_set_variable(lqCore* player, const char* name, const char* native_value);
LUMIQ_API int32_t px_player_set_variable_w(lqCore* player, const char* name, const char16_t* value);
// Paths: "a/b:c", "a.b.c" and "/a/b:c" all name member c of clip a.b; "c" a member of the root.
// The result record receives a new owned copy of the text; a missing variable leaves it as it was.
LUMIQ_API int32_t lqCore_getVariable(lqCore* player, _lqString* path, _lqString* result);
LUMIQ_API int32_t lqCore_setVariable(lqCore* player, _lqString* path, _lqString* value);
// URL-encoded name=value pairs joined by "&" decoded into the root timeline's variables (native
// text, or a record converted in place to the content's encoding). -1 without a loaded movie.
LUMIQ_API int32_t px_player_set_flashvars(lqCore* player, const char* native_text);
LUMIQ_API int32_t lqCore_setFlashVars(lqCore* player, _lqString* text);

// --- Text entry reported by a host that edits a field (its edit control) ---------------------------
//
// -2, -3, -4 as usual, -8 without a root movie, else 0 (also when no field is being edited).
// The value record is converted in place (native for content before version 6, else UTF-8).
// The field takes the whole edit text (characters its restrict text keeps out are dropped, the
// text stops at maxChars), its variable follows, and onChanged is sent; null keeps the text and
// still sends onChanged.
LUMIQ_API int32_t lqCore_applyInputTextValue(lqCore* player, _lqString* value);
// Characters start .. end - 1 of the field give way to the text (converted to UTF-16 in place;
// null deletes them), then onChanged.
LUMIQ_API int32_t lqCore_replaceInputTextValue(lqCore* player, int32_t start, int32_t end, _lqString* value);
// The host's selection (16-bit indexes, the caret at end), clamped to the field's text.
LUMIQ_API int32_t lqCore_applyInputTextSelection(lqCore* player, int32_t start, int32_t end);
// The host closed its control: content hears a Tab key-down, the field is redrawn.
LUMIQ_API int32_t lqCore_endInputText(lqCore* player);
// The caret the engine draws in the fields the host edits: 1 underlines the character at the
// caret (a syllable being composed), 0 the usual bar. -2, -3, -4 or 0.
LUMIQ_API int32_t lqCore_setInputTextCursorType(lqCore* player, int32_t type);

// The same for hosts that drive the player through PlayerCallbacks: texts are native (code page
// 949) or UTF-16 (_w); a null text is the empty text. The value and end calls send onChanged; an
// end with a text also lets content hear a Tab key-down, an end without one only redraws the
// field. -2, -3, -4, else 0 (also without a root movie or an edited field).
LUMIQ_API int32_t px_player_text_value_changed(lqCore* player, const char* native_text);
LUMIQ_API int32_t px_player_text_value_changed_w(lqCore* player, const char16_t* text);
LUMIQ_API int32_t px_player_text_selection_changed(lqCore* player, int32_t start, int32_t end);
LUMIQ_API int32_t px_player_text_end_input(lqCore* player, const char* native_text);
LUMIQ_API int32_t px_player_text_end_input_w(lqCore* player, const char16_t* text);
LUMIQ_API int32_t px_player_text_set_cursor_type(lqCore* player, int32_t type);

}  // extern "C"
