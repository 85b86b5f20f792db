// What native text entry needs of a field: the input type of a restrict text and the request that
// starts the host's editor.
#include <cstring>

#include "player/host_shims.h"
#include "lumiq/hal.h"
#include "player/player.h"
#include "render/display_list.h"
#include "render/render_math.h"
#include "render/stage_view.h"
#include "render/text_model.h"
#include "runtime/runtime_context.h"
#include "runtime/script_string.h"
#include "runtime/work_meter.h"

namespace {

// Whether `needle` occurs in the bytes; the search goes by pieces of the positions, each a step of
// `meter` when given (a search it ends finds nothing).
bool contains(const char* bytes, uint32_t length, const char* needle, WorkMeter* meter) {
    const size_t n = std::strlen(needle);
    if (n == 0 || length < n) return false;
    const size_t positions = size_t{length} - n + 1;
    for (size_t from = 0; from < positions; from += WorkMeter::kPassBytesPerStep) {
        if (meter != nullptr && !meter->step()) return false;
        const size_t to =
            positions - from < WorkMeter::kPassBytesPerStep ? positions : from + WorkMeter::kPassBytesPerStep;
        for (size_t i = from; i < to; ++i) {
            if (std::memcmp(bytes + i, needle, n) == 0) return true;
        }
    }
    return false;
}

// U+3130 "-" U+318F U+AC00 "-" U+D7AF in UTF-8: the Hangul compatibility jamo and the syllables.
constexpr const char* kHangulRanges = "\xE3\x84\xB0-\xE3\x86\x8F\xEA\xB0\x80-\xED\x9E\xAF";

}  // namespace

uint32_t text_restrict_input_type(const char* bytes, uint32_t length, WorkMeter* meter) {
    if (bytes == nullptr) return TEXT_INPUT_ANY;
    uint32_t type = 0;
    if (contains(bytes, length, "0-9", meter)) type |= TEXT_INPUT_DIGITS;
    if (contains(bytes, length, "A-Z", meter)) type |= TEXT_INPUT_UPPER;
    if (contains(bytes, length, "a-z", meter)) type |= TEXT_INPUT_LOWER;
    if (contains(bytes, length, kHangulRanges, meter)) type |= TEXT_INPUT_HANGUL;
    if (length > 0 && bytes[0] == '^') type = TEXT_INPUT_ANY & ~type;
    return type;
}

int32_t text_input_begin(TextModel* model, uint32_t input_type) {
    text_model_settle(model);
    HostInputTextRequest request{};
    const CharFormat& f = model->default_char;
    if ((f.style & CHAR_STYLE_EMBEDDED) == 0 && f.font != 0) {
        request.font = font_cache_handle(text_font_cache(model->player), static_cast<uint32_t>(f.font));
    }
    if (model->owner != nullptr && !rect_is_empty(model->owner->bounds)) {
        const int q = model->owner->view != nullptr ? model->owner->view->quality : 0;
        request.left = model->owner->bounds.xmin >> q;
        request.top = model->owner->bounds.ymin >> q;
        request.right = model->owner->bounds.xmax >> q;
        request.bottom = model->owner->bounds.ymax >> q;
    } else {
        request.left = model->rect.xmin / 20;
        request.top = model->rect.ymin / 20;
        request.right = model->rect.xmax / 20;
        request.bottom = model->rect.ymax / 20;
    }
    // The colour the field shows: its text colour through the instance's colour transform.
    uint8_t shown[4] = {f.color[0], f.color[1], f.color[2], f.color[3]};
    if (model->owner != nullptr) cxform_apply(shown, model->owner->world_cxform, f.color);
    request.red = shown[0];
    request.green = shown[1];
    request.blue = shown[2];
    request.extra = shown[3];
    request.flags = (input_type & TEXT_INPUT_ANY) | static_cast<uint32_t>(model->default_para.align) << 8 |
                    (model->flags & (TEXT_INPUT_PASSWORD | TEXT_INPUT_MULTILINE));
    request.max_length = -1;
    if ((model->flags & TEXT_FLAG_HAS_MAX_CHARS) != 0 && model->max_chars != 0) {
        request.flags |= LQ_INPUTTEXT_HAS_MAX_LENGTH;
        request.max_length = model->max_chars;
    }
    ScriptString* text = text_get_plain(model);
    if (text == nullptr) return -1;
    // The field's whole text is read out for the host's control each time an edit begins.
    request.text = string_bytes(text);
    request.length = text->length;
    const int32_t answer = host_input_text_begin(model->player, model->version, &request);
    string_release(text);
    if (answer == LQ_INPUTTEXT_STARTED || answer == LQ_INPUTTEXT_STARTED_ALT) text_model_reset_formats(model);
    return answer;
}
