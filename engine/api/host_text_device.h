// The bodies of the host's text operations (text_createFont ... text_drawTextCanvas) over the
// platform's device fonts, for every host class of this system: the Windows-style host class and
// the test hosts call these, so the engine's device text looks the same wherever it runs.
//
// Texts arrive as _lqString records in any encoding (native code page 949, UTF-8 or UTF-16); a
// face name is cut to 31 characters as a LOGFONT face is, and a missing name asks for
// "Times New Roman". The x and y of a draw request are the top-left of the text cell.
#pragma once

#include <cstdint>
#include <string>

#include "lumiq/hal.h"
#include "platform/canvas.h"
#include "platform/device_fonts.h"

// The text of a record as UTF-16 (empty for encoding 0 or a null text).
std::u16string host_text_utf16(const _lqString* text);

void* host_text_create_font(platform::DeviceFonts& fonts, const _lqHALTextFontInfo* info);
void host_text_delete_font(platform::DeviceFonts& fonts, void* font);
void host_text_font_metrics(platform::DeviceFonts& fonts, void* font, int32_t* ascent, int32_t* descent);
int32_t host_text_width(platform::DeviceFonts& fonts, void* font, const _lqString* text);
// Draws onto the host's own canvas (either format; a canvas without pixels draws nothing).
void host_text_draw(platform::DeviceFonts& fonts, const _lqHALTextDrawInfo* info, const platform::Canvas565& canvas);
void host_text_draw(platform::DeviceFonts& fonts, const _lqHALTextDrawInfo* info, const platform::Canvas32& canvas);
// Draws into an engine bitmap described by the record (RGB565 or 32-bit by its format code); a
// record whose rows are narrower than its width, or of another format, draws nothing.
void host_text_draw_canvas(platform::DeviceFonts& fonts, const _lqHALTextDrawInfo* info, const _lqCanvas* target);
