// The engine's only way to its host. Each shim takes the player and applies one rule: the
// player's copy of the HalFunctionTable entry when present (called with the host-data word, the
// CLumiqHal object), else the PlayerCallbacks entry (called with the player, or with the host-data
// word for alloc, free, trace and notify), else a fixed fallback: nothing happens, a read answers
// 0, a pointer answers null. No shim reports an error of its own.
//
// The runtime and the player core keep calling their HostSeam; host_shims_refresh_seam fills that
// seam from the tables, so the seam's entries become these shims.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumiq/hal_table.h"
#include "runtime/host_seam.h"

struct lqCore;
class WorkMeter;

// --- Tables --------------------------------------------------------------------------------------

// Copies the 60 callbacks into the player (null empties them) and refreshes the seam.
void host_shims_set_callbacks(lqCore* player, const PlayerCallbacks* callbacks);
// Copies the 39 fscommand2 callbacks (null empties them), replacing every entry, and refreshes the
// seam (the locale texts of Date come from two of them).
void host_shims_set_fl_callbacks(lqCore* player, const FlCallbacks* callbacks);

// A seam whose entries are the shims below (context = the player). An entry is present exactly
// when the host offers the operation through either table, so seam users that skip work for an
// absent host still do.
void host_shims_fill_seam(lqCore* player, HostSeam* seam);
// Refills the player's own seam (which the runtime borrows) and the route that gives the heap
// block back after the player is gone.
void host_shims_refresh_seam(lqCore* player);

// --- Plain shims ---------------------------------------------------------------------------------

// Null for a size the host's 32-bit size cannot express, as without a host.
void* host_alloc(lqCore* player, size_t size);
void host_free(lqCore* player, void* block);
// The host's milliseconds as it answers them (the seam clears bit 31); 0 without a clock.
uint32_t host_get_time(lqCore* player);
void host_set_timer(lqCore* player, uint32_t delay_ms);
void host_kill_timer(lqCore* player);
// Without a host the record stays as the caller prepared it.
void host_get_date(lqCore* player, _lqDate* date);

// `mode`: _lqHALFileOpenMode. Null on failure or without a host.
void* host_file_open(lqCore* player, const char* native_path, int32_t mode);
uint32_t host_file_get_size(lqCore* player, void* file);
// Seeks to the start; nonzero on success.
int32_t host_file_rewind(lqCore* player, void* file);
uint32_t host_file_read(lqCore* player, void* file, uint8_t* buffer, uint32_t count);
uint32_t host_file_write(lqCore* player, void* file, const uint8_t* buffer, uint32_t count);
void host_file_close(lqCore* player, void* file);
// Outputs untouched when the host stores nothing or has no store.
void host_load_data(lqCore* player, const char* key, _lqHALFileDataType type, uint8_t** data, int32_t* size);
// What became of a blob handed to the host's store.
enum HostDataSave : uint8_t {
    HOST_DATA_KEPT = 0,
    HOST_DATA_REFUSED = 1,  // a key that names no file, a write that failed, a download over a stored file
    HOST_DATA_NO_ROOM = 2,  // the store's bound of files or bytes
};
// HOST_DATA_KEPT unless the host refused the blob (host_refuse_data_save): a host that does not
// say so is taken to have kept it.
HostDataSave host_save_data_as(lqCore* player, const char* key, _lqHALFileDataType type, const uint8_t* data,
                               int32_t size);
// True when the host kept the blob.
bool host_save_data(lqCore* player, const char* key, _lqHALFileDataType type, const uint8_t* data, int32_t size);
// The key of a blob as the host's store takes it: device code page text. A key of UTF-8 content
// text (`utf8`) is converted to it; one the code page cannot hold whole (a character it lacks,
// bytes that are no UTF-8, a zero byte inside) is no key, text() null: its name is refused rather
// than stored where another name's data lie, as a lossy conversion would. Conversions go through
// the host's, into engine-heap buffers freed with the record. The look over the text and its
// conversion go a piece at a time, each a step of `meter` (null: none); one the meter ends is no
// key either, and the caller looks at the meter.
class HostDataKey {
public:
    HostDataKey(lqCore* player, const char* text, uint32_t length, bool utf8, WorkMeter* meter = nullptr);
    ~HostDataKey();
    HostDataKey(const HostDataKey&) = delete;
    HostDataKey& operator=(const HostDataKey&) = delete;
    const char* text() const { return text_; }

private:
    const char* text_ = nullptr;
    char* converted_ = nullptr;
};
// Whether the player's script texts are UTF-8 now (content of version 6 or later is running).
bool player_strings_utf8(const lqCore* player);
// Called by a host of the engine's own library from inside its save operation: the blob was not
// kept (`why`: HOST_DATA_REFUSED or HOST_DATA_NO_ROOM). Null does nothing.
void host_refuse_data_save(lqCore* player, HostDataSave why = HOST_DATA_REFUSED);

// Presets the format to RGB565 before asking.
void host_get_canvas(lqCore* player, _lqCanvas* canvas);
// Records the host time in the ring of ten frame times, then reports the changed rectangle.
void host_canvas_refresh(lqCore* player, const _lqRect* rect);
// Frames per second over the last ten canvas reports; -1 until ten were made or when all ten fell
// on one clock tick.
float host_frame_rate(const lqCore* player);

void host_delete_font(lqCore* player, void* font);

// --- Device text ---------------------------------------------------------------------------------

// A font request: what the older create_font callback receives unchanged.
struct HostFontRequest {
    const char* face;  // native code page, zero-ended, or null
    int16_t size;      // pixels
    uint8_t bold;      // 0 or 1
    uint8_t italic;    // 0 or 2
};

// A run of device text: what the older draw_text_w callback receives unchanged. Positions are
// canvas (or target bitmap) pixels; (x, y) is the top-left of the run's cell and (right, bottom)
// the far corner of its box.
struct HostTextDrawRequest {
    void* font;
    const char16_t* text;
    uint32_t length;
    int32_t x, y, right, bottom;
    int32_t clip_left, clip_top, clip_right, clip_bottom;
    uint8_t red, green, blue, alpha;
    uint32_t flags;  // 32: the target is a 32-bit bitmap
    void* target;    // null: the host canvas; else bitmap pixels whose top-left is (x, y)
};
constexpr uint32_t HOST_TEXT_TARGET_32BIT = 32;

// The host's font, or null (no host or the host refused).
void* host_create_font(lqCore* player, const HostFontRequest* request);
// True when the host measures through text_getTextWidth (then *width holds pixels).
bool host_text_width(lqCore* player, void* font, const char16_t* text, uint32_t length, int32_t* width);
// True when the host offers text_getFontMetrics (then the outputs hold pixels).
bool host_font_metrics(lqCore* player, void* font, int32_t* ascent, int32_t* descent);
// The older measuring callbacks: size[0] width and size[1] height in pixels, {0, 0} without one.
void host_measure_text(lqCore* player, void* font, const char16_t* text, uint32_t length, int32_t size[2]);
void host_draw_text(lqCore* player, const HostTextDrawRequest* request);
// The diagnostic overlays' text: `request->text` holds `length` native bytes (not UTF-16). Only the
// older callbacks draw it (draw_text unchanged, else draw_text_w converted); a host that fills
// only the host table never shows these overlays.
void host_draw_text_legacy(lqCore* player, const HostTextDrawRequest* request);
void host_input_text_end(lqCore* player, uint8_t flag);
// Native text entry for a field: what the older input_text_begin callbacks receive unchanged.
struct HostInputTextRequest {
    void* font;                        // the field's device font, null when none
    const char* text;                  // the field's text in `encoding`, zero-ended
    uint32_t length;                   // bytes (native or UTF-8)
    int32_t left, top, right, bottom;  // canvas pixels
    uint8_t red, green, blue, extra;
    uint32_t flags;      // LQ_INPUTTEXT_HAS_MAX_LENGTH and the field's option bits
    int32_t max_length;  // characters, -1 unlimited
};
// Starts native text entry: the text is native for content version below 6, else UTF-8. The
// host's answer (_lqHALInputTextType), -1 without a host or when a conversion failed.
int32_t host_input_text_begin(lqCore* player, int32_t version, const HostInputTextRequest* request);
// Moves the host editor's selection; true when the host offers the operation and accepted.
bool host_input_text_set_selection(lqCore* player, int32_t start, int32_t end);
// Stops every sound of the host.
void host_stop_sounds(lqCore* player);

// The sound being started, as the older play_sound callback receives it.
struct HostSoundPlay {
    int32_t sound_id;  // the sound character's id
    uint32_t codec;    // the character's codec bit
    const void* data;
    uint32_t size;
    uint16_t first;  // first play parameter (the host gives it its meaning)
    uint16_t loops;
    uint16_t sample_rate;  // Hz
    uint8_t bytes_per_sample;
    uint8_t stereo;
    uint32_t sample_count;
};
// Hands the sound to the host: sound_startSound of the host table, else play_sound.
void host_sound_play(lqCore* player, const HostSoundPlay* sound);
// Stops one sound (sound_stopSound with its id, else stop_sound with the id and codec bit).
void host_stop_sound(lqCore* player, int32_t sound_id, uint32_t codec);

// Nonzero on success; 0 (nothing produced) without a host.
int32_t host_inflate(lqCore* player, const uint8_t* source, uint32_t source_length, uint8_t* destination,
                     uint32_t* destination_length);
int32_t host_decode_image(lqCore* player, const _lqImageData* request, _lqDecodedImage* image);
int32_t host_encode_image(lqCore* player, lqWord bitmap, lqWord data_out, lqWord size_out);

// The host's answer, 0 without a host. `detail` reaches only the older notify callback.
int32_t host_notify(lqCore* player, _lqNotify code, int32_t detail);
// A fatal engine error: a CLumiqHal host hears code 4 alone, the older notify code 4 and `code`.
void host_report_error(lqCore* player, int32_t code);

// One script trace line: ("<Trace> %s", text) to the host's debug output; the text is always an
// argument of the format, never the format itself.
void host_trace(lqCore* player, const char* text);

// URL and target window (either may be null) in the player's string encoding.
void host_open_url(lqCore* player, const char* url, const char* target);

// A content fscommand the engine does not serve itself: the host's command_fscommand, else the
// older send_fscommand callbacks (texts converted to what the entry takes).
void host_fscommand(lqCore* player, const char* command, const char* arguments);
// PXExt.command: "RunKPXViewer" becomes the pending content path (no host call, null answer);
// any other command goes to the host's command_call, else the older call_command callbacks.
// Returns a new zero-ended engine-heap text in the player's string encoding (the caller frees
// it), or null when the host gave no result.
char* host_command_call(lqCore* player, const char* command, const char* argument);

// The fscommand2 key/value requests: "get" and "set" (vars 0), "getvars" and "setvars" (vars 1).
// `arguments` are `count` texts in the player's string encoding (null entries pass as empty).
// With `result` non-null the getting form is used and *result receives a new engine-heap text in
// the player's encoding, or stays null. The host table's operation answers 1 or 0; the older
// callbacks (the UTF-16 entry preferred) their own value; -1 without either.
int32_t host_fscommand2_vars(lqCore* player, int32_t count, const char* const* arguments, char** result, int32_t vars);
// "send": the host table's fscommand2_send (1 or 0), else fl_send_w, else fl_send; -1 without.
int32_t host_fscommand2_send(lqCore* player, int32_t count, const char* const* arguments);
// "setsoftkeys": fl_setsoftkeys_w preferred, else fl_setsoftkeys; null labels stay null; -1
// without either.
int32_t host_fscommand2_set_soft_keys(lqCore* player, int32_t count, const char* const* arguments);

// Locale texts of a date (long form when long_form is 1) and a time of day through the
// fscommand2 callbacks: a host-allocated text in *text (released with host_free), or null; the
// entry's answer, -1 without one.
int32_t host_locale_date(lqCore* player, const _lqDate* date, int32_t long_form, char** text);
int32_t host_locale_time(lqCore* player, const _lqDate* date, char** text);

// --- String converters ---------------------------------------------------------------------------
//
// `length` counts source code units; zero units inside it are characters like any other. Each
// converter writes a zero after its output. With *destination null it allocates the output from
// the engine heap (sizes below) and stores its size in *capacity; otherwise *capacity is the room
// of the caller's buffer, zero included. The answer is the count written without the zero; the
// output stays empty when the host offers no conversion, and *destination stays null when the
// buffer could not be had. The host converts into the room before the zero and never past it.
//
//   native -> UTF-16: length + 1 units        UTF-16 -> native: 2 x length + 1 bytes
//   native -> UTF-8:  2 x length + 1 bytes    UTF-8 -> native:  length + 1 bytes
uint32_t host_native_to_utf16(lqCore* player, const char* source, uint32_t length, char16_t** destination,
                              uint32_t* capacity);
uint32_t host_utf16_to_native(lqCore* player, const char16_t* source, uint32_t length, char** destination,
                              uint32_t* capacity);
uint32_t host_native_to_utf8(lqCore* player, const char* source, uint32_t length, char** destination,
                             uint32_t* capacity);
uint32_t host_utf8_to_native(lqCore* player, const char* source, uint32_t length, char** destination,
                             uint32_t* capacity);
// The engine's own UTF-8 <-> UCS-2 (no host involved), same buffer rules:
//   UTF-8 -> UTF-16: length + 1 units        UTF-16 -> UTF-8: 3 x length + 1 bytes
uint32_t engine_utf8_to_utf16(lqCore* player, const char* source, uint32_t length, char16_t** destination,
                              uint32_t* capacity);
uint32_t engine_utf16_to_utf8(lqCore* player, const char16_t* source, uint32_t length, char** destination,
                              uint32_t* capacity);
// The device code-page bytes of the start of `length` bytes of UTF-8 text that fit `room` bytes of
// `out` (no closing zero), through the host's conversion: only what the room keeps is decoded.
// Returns the bytes written (0 when the host offers no conversion or memory ran out).
uint32_t host_utf8_start_to_native(lqCore* player, const char* source, uint32_t length, char* out, uint32_t room);
// `length` bytes of script text (the player's string encoding) as a new engine-heap UTF-16 text of
// *count units and a closing zero, converted by pieces of WorkMeter::kPassBytesPerStep bytes cut
// where a character starts, each a step of `meter`: the units are those of the whole converted at
// once. Null when memory ran out or the meter ended the pass, which keeps nothing.
char16_t* script_text_to_utf16_looking(lqCore* player, const char* bytes, uint32_t length, uint32_t* count,
                                       WorkMeter* meter);
