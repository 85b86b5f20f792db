// A test host whose text operations are the program's own: device fonts from the platform
// (fontconfig and FreeType) drawn onto a canvas the test supplies, through the same bodies a host
// class uses (api/host_text_device.h). Everything else is FakeHal's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/device_fonts.h"
#include "support/fake_hal.h"

class TextHal : public FakeHal {
public:
    void set_canvas(const platform::Canvas565& canvas) {
        canvas565_ = canvas;
        use32_ = false;
    }
    void set_canvas(const platform::Canvas32& canvas) {
        canvas32_ = canvas;
        use32_ = true;
    }
    platform::DeviceFonts& fonts() { return fonts_; }

    void* text_createFont(_lqHALTextFontInfo* info) override;
    void text_deleteFont(void* font) override;
    void text_getFontMetrics(void* font, int32_t* ascent, int32_t* descent) override;
    int32_t text_getTextWidth(void* font, _lqString* text) override;
    void text_drawText(_lqHALTextDrawInfo* info) override;
    void text_drawTextCanvas(_lqHALTextDrawInfo* info, _lqCanvas* target) override;
    // Records the request and answers what the test set (-1, no text entry, at first).
    _lqHALInputTextType inputtext_begin(_lqHALInputTextInfo* info) override;
    void set_input_answer(_lqHALInputTextType answer) { input_answer_ = answer; }

    struct InputRequest {
        std::u16string text;
        int encoding;
        int32_t left, top, right, bottom;
        uint32_t flags;
        int32_t max_length;
        bool has_font;
    };
    const std::vector<InputRequest>& input_requests() const { return input_requests_; }

    struct FontRequest {
        std::u16string face;
        int32_t size;
        bool bold;
        bool italic;
    };
    const std::vector<FontRequest>& font_requests() const { return font_requests_; }
    size_t fonts_deleted() const { return fonts_deleted_; }
    // The texts of every draw call, in order.
    const std::vector<std::u16string>& drawn() const { return drawn_; }

private:
    platform::DeviceFonts fonts_;
    platform::Canvas565 canvas565_;
    platform::Canvas32 canvas32_;
    bool use32_ = false;
    std::vector<FontRequest> font_requests_;
    size_t fonts_deleted_ = 0;
    std::vector<std::u16string> drawn_;
    _lqHALInputTextType input_answer_ = LQ_INPUTTEXT_NONE;
    std::vector<InputRequest> input_requests_;
};
