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
void host_save_data(lqCore* player, const char* key, _lqHALFileDataType type, const uint8_t* data, int32_t size);

// Presets the format to RGB565 before asking.
void host_get_canvas(lqCore* player, _lqCanvas* canvas);
// Records the host time in the ring of ten frame times, then reports the changed rectangle.
void host_canvas_refresh(lqCore* player, const _lqRect* rect);

void host_delete_font(lqCore* player, void* font);
void host_input_text_end(lqCore* player, uint8_t flag);
// Stops every sound of the host.
void host_stop_sounds(lqCore* player);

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
// UTF-16 to UTF-8 needs no host (3 x length + 1 bytes when allocated).
uint32_t host_utf16_to_utf8(lqCore* player, const char16_t* source, uint32_t length, char** destination,
                            uint32_t* capacity);
