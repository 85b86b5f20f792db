/*
 * Records what the player asks of the text HAL (font requests, drawn texts, deleted fonts and
 * text-entry requests) in vectors a test reads back, and hands each operation to the host_text_*
 * bodies with the DeviceFonts member. A null info is not recorded but is still passed on.
 */
#include "support/text_hal.h"

#include "api/host_text_device.h"

void* TextHal::text_createFont(_lqHALTextFontInfo* info) {
    if (info != nullptr) {
        font_requests_.push_back({host_text_utf16(&info->face), info->size, info->bold != 0, info->italic != 0});
    }
    return host_text_create_font(fonts_, info);
}

void TextHal::text_deleteFont(void* font) {
    // Counted whatever the delete then does with the pointer.
    fonts_deleted_ += 1;
    host_text_delete_font(fonts_, font);
}

void TextHal::text_getFontMetrics(void* font, int32_t* ascent, int32_t* descent) {
    host_text_font_metrics(fonts_, font, ascent, descent);
}

int32_t TextHal::text_getTextWidth(void* font, _lqString* text) { return host_text_width(fonts_, font, text); }

void TextHal::text_drawText(_lqHALTextDrawInfo* info) {
    if (info != nullptr) drawn_.push_back(host_text_utf16(&info->text));
    // Draws land on the canvas of the latest set_canvas call, and on the 565 canvas when none was
    // made.
    if (use32_) {
        host_text_draw(fonts_, info, canvas32_);
    } else {
        host_text_draw(fonts_, info, canvas565_);
    }
}

void TextHal::text_drawTextCanvas(_lqHALTextDrawInfo* info, _lqCanvas* target) {
    if (info != nullptr) drawn_.push_back(host_text_utf16(&info->text));
    host_text_draw_canvas(fonts_, info, target);
}

_lqHALInputTextType TextHal::inputtext_begin(_lqHALInputTextInfo* info) {
    if (info != nullptr) {
        input_requests_.push_back({host_text_utf16(&info->text), info->text.encoding, info->left, info->top,
                                   info->right, info->bottom, info->flags, info->max_length, info->font != nullptr});
    }
    return input_answer_;
}
