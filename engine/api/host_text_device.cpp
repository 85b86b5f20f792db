/*
 * Every text that reaches the device fonts first passes through host_text_utf16, which turns an
 * _lqString of any encoding into a UTF-16 string. Measuring and drawing then run on that string
 * through platform::DeviceFonts. Font handles cross as void* and are the pointers create_font
 * returned, cast back by font_of. Drawing into a raw _lqCanvas record wraps its pixels as a typed
 * canvas only after checking the format code and the canvas's validity.
 */
#include "api/host_text_device.h"

#include "lumiq/codepage.h"
#include "platform/utf.h"

namespace {

// LOGFONT's face field holds 32 characters with the closing zero.
constexpr size_t kFaceMaxChars = 31;

// Edges are passed in left, top, right, bottom order.
platform::TextClip clip_of(const _lqHALTextDrawInfo* info) {
    return platform::TextClip{info->clip_left, info->clip_top, info->clip_right, info->clip_bottom};
}

platform::TextColour colour_of(const _lqHALTextDrawInfo* info) {
    return platform::TextColour{info->red, info->green, info->blue, info->alpha};
}

platform::DeviceFont* font_of(void* font) { return static_cast<platform::DeviceFont*>(font); }

}  // namespace

// A null record or null text gives an empty result, as does any encoding not listed (encoding 0
// included). UTF-16 copies exactly `length` units.
std::u16string host_text_utf16(const _lqString* text) {
    if (text == nullptr || text->text == nullptr) return {};
    switch (text->encoding) {
        case LQ_STRING_UTF16:
            return std::u16string(static_cast<const char16_t*>(text->text), text->length);
        case LQ_STRING_UTF8:
            return platform::utf8_to_utf16(std::string_view(static_cast<const char*>(text->text), text->length));
        case LQ_STRING_NATIVE: {
            // The room is one more than the byte count because the converter's capacity includes
            // its terminating zero. Each 949 character of one or two bytes gives at most one unit,
            // so 4 bytes fit in 5 units.
            std::u16string out(static_cast<size_t>(text->length) + 1, u'\0');
            const int n = MultiByte2WideChar(static_cast<const char*>(text->text), text->length, out.data(),
                                             static_cast<int>(out.size()));
            // n excludes the zero, so resizing to n drops it; a result of 0 or below leaves the
            // string empty.
            out.resize(n > 0 ? static_cast<size_t>(n) : 0);
            return out;
        }
        default:
            return {};
    }
}

void* host_text_create_font(platform::DeviceFonts& fonts, const _lqHALTextFontInfo* info) {
    if (info == nullptr) return nullptr;
    std::u16string face = host_text_utf16(&info->face);
    // Faces are cut by UTF-16 units, so a 40-unit name keeps its first 31.
    if (face.size() > kFaceMaxChars) face.resize(kFaceMaxChars);
    return fonts.create_font(face, info->size, info->bold != 0, info->italic != 0);
}

void host_text_delete_font(platform::DeviceFonts& fonts, void* font) { fonts.destroy_font(font_of(font)); }

void host_text_font_metrics(platform::DeviceFonts& fonts, void* font, int32_t* ascent, int32_t* descent) {
    fonts.metrics(font_of(font), ascent, descent);
}

int32_t host_text_width(platform::DeviceFonts& fonts, void* font, const _lqString* text) {
    const std::u16string units = host_text_utf16(text);
    // A null record measures as the empty string.
    return fonts.text_width(font_of(font), units.data(), units.size());
}

void host_text_draw(platform::DeviceFonts& fonts, const _lqHALTextDrawInfo* info, const platform::Canvas565& canvas) {
    if (info == nullptr) return;
    // Drawing goes ahead even when the text converts to nothing; the units go to the font as a
    // pointer and a count, not as a zero-ended text.
    const std::u16string units = host_text_utf16(&info->text);
    fonts.draw(font_of(info->font), units.data(), units.size(), info->x, info->y, clip_of(info), colour_of(info),
               canvas);
}

void host_text_draw(platform::DeviceFonts& fonts, const _lqHALTextDrawInfo* info, const platform::Canvas32& canvas) {
    if (info == nullptr) return;
    const std::u16string units = host_text_utf16(&info->text);
    fonts.draw(font_of(info->font), units.data(), units.size(), info->x, info->y, clip_of(info), colour_of(info),
               canvas);
}

void host_text_draw_canvas(platform::DeviceFonts& fonts, const _lqHALTextDrawInfo* info, const _lqCanvas* target) {
    // A missing record, target or pixel pointer draws nothing.
    if (info == nullptr || target == nullptr || target->pixels == nullptr) return;
    if (target->format == LQ_CANVAS_32BIT) {
        const platform::Canvas32 c{target->width, target->height, target->stride,
                                   static_cast<uint32_t*>(target->pixels)};
        // canvas_valid decides whether width, height and byte stride describe usable pixels; a
        // failing canvas draws nothing. Format codes other than 12 and 1 fall through and draw
        // nothing.
        if (platform::canvas_valid(c)) host_text_draw(fonts, info, c);
    } else if (target->format == LQ_CANVAS_RGB565) {
        const platform::Canvas565 c{target->width, target->height, target->stride,
                                    static_cast<uint16_t*>(target->pixels)};
        if (platform::canvas_valid(c)) host_text_draw(fonts, info, c);
    }
}
