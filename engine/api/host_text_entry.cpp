/*
 * A platform edit control collects the keys for the engine's text field. Begin opens the control
 * and fills it, and Event turns its messages into the host's end and apply actions. ApplyValue and
 * ReportSelection push text and selection into the engine, and End closes the control and notifies
 * the engine. The control is the only state, and every method except Begin does nothing while it
 * is closed.
 */
#include "lumiq/host_text_entry.h"

#include <string>

#include "api/host_text_device.h"
#include "lumiq/lq_core.h"
#include "platform/edit_control.h"
#include "platform/messages.h"

namespace {

// Character codes WM_CHAR delivers for the Enter and Escape keys.
constexpr uintptr_t kEnter = 13;
constexpr uintptr_t kEscape = 27;

}  // namespace

_lqHALInputTextType lqHostTextEntry::Begin(platform::EditControl* edit, platform::WindowHandle parent,
                                           const _lqHALInputTextInfo* info, int32_t dx, int32_t dy, EditProc proc,
                                           void* context) {
    if (info == nullptr || edit == nullptr) return LQ_INPUTTEXT_NONE;
    // Any control left open from an earlier field is closed first, so only one is ever open.
    edit->close();
    // The field moves by the offsets: left 10 with dx 5 becomes 15.
    const platform::Rect area{info->left + dx, info->top + dy, info->right + dx, info->bottom + dy};
    // A control that cannot be opened still answers started, so the engine enters editing without
    // receiving keystrokes.
    if (!edit->open(parent, area, proc, context)) return LQ_INPUTTEXT_STARTED;
    edit->set_text(host_text_utf16(&info->text));
    edit->focus();
    return LQ_INPUTTEXT_STARTED;
}

void lqHostTextEntry::End(platform::EditControl* edit, lqCore* engine) {
    // With the control already closed nothing happens, so a repeated end reaches the engine only
    // once.
    if (edit == nullptr || !edit->is_open()) return;
    // Closing comes before notifying the engine, so an end the engine asks for in turn finds the
    // control closed.
    edit->close();
    if (engine != nullptr) lqCore_endInputText(engine);
}

uint8_t lqHostTextEntry::SetSelection(platform::EditControl* edit, int32_t start, int32_t end) {
    if (edit != nullptr && edit->is_open()) edit->set_selection(start, end);
    // The answer is 1 whether or not a control was open.
    return 1;
}

intptr_t lqHostTextEntry::Event(lqCore* engine, const Actions& actions, void* host, uint32_t message, uintptr_t wparam,
                                intptr_t lparam) {
    switch (message) {
        case platform::WM_CHAR:
            // Enter and Escape end input and are reported consumed; every other character answers
            // 0.
            if (wparam == kEnter || wparam == kEscape) {
                actions.end_input(host);
                return 1;
            }
            return 0;
        case platform::WM_KILLFOCUS:
            actions.end_input(host);
            return 1;
        // The selection's start and end travel in wparam and lparam; the event answers 0, not
        // consumed.
        case platform::EM_SETSEL:
            if (engine != nullptr) {
                lqCore_applyInputTextSelection(engine, static_cast<int32_t>(wparam), static_cast<int32_t>(lparam));
            }
            return 0;
        case platform::WM_COMMAND:
            // -1 means no limit, since ApplyValue cuts only for a maximum above 0.
            if (platform::high_word(wparam) == platform::EN_CHANGE) actions.apply_value(host, -1);
            return 0;
        default:
            return 0;
    }
}

void lqHostTextEntry::ApplyValue(platform::EditControl* edit, lqCore* engine, int32_t maximum) {
    if (edit == nullptr || !edit->is_open() || engine == nullptr) return;
    std::u16string text = edit->text();
    // With maximum 5 and 8 units, the first 5 remain; 0 or -1 keeps the whole text.
    if (maximum > 0 && static_cast<size_t>(maximum) < text.size()) text.resize(static_cast<size_t>(maximum));
    _lqString value{};
    // The record points into `text`, which lives until freeString below.
    lqCore_initUTF16String(engine, &value, text.c_str());
    lqCore_applyInputTextValue(engine, &value);
    // The engine may have converted the text into a buffer of its own.
    lqCore_freeString(engine, &value);
}

// Start and end reach the engine exactly as the control reports them.
void lqHostTextEntry::ReportSelection(platform::EditControl* edit, lqCore* engine) {
    if (edit == nullptr || !edit->is_open() || engine == nullptr) return;
    int32_t start = 0;
    int32_t end = 0;
    edit->selection(&start, &end);
    // The control's end already lies after the last selected character, where the engine keeps
    // its caret; one more would select the character after the caret.
    lqCore_applyInputTextSelection(engine, start, end);
}
