// CLumiqHalWin32's text input: when content gives focus to an input text field the engine asks
// for text entry; the host opens the platform's hidden edit control over the field, lets the
// keyboard feed it, and pushes the edited text and the selection back into the engine. The
// engine keeps drawing the field; the control only collects keystrokes.
#include <string>

#include "api/host_text_device.h"
#include "lumiq/hal_win32.h"
#include "lumiq/lq_core.h"
#include "platform/messages.h"
#include "platform/platform.h"

namespace {

constexpr uintptr_t kEnter = 13;
constexpr uintptr_t kEscape = 27;

}  // namespace

_lqHALInputTextType CLumiqHalWin32::inputtext_begin(_lqHALInputTextInfo* info) {
    platform::EditControl* edit = m_platform.edit;
    if (info == nullptr || edit == nullptr) return LQ_INPUTTEXT_NONE;
    edit->close();
    const platform::Rect area{info->left + m_canvasRect.left, info->top + m_canvasRect.top,
                              info->right + m_canvasRect.left, info->bottom + m_canvasRect.top};
    // A control that cannot be made leaves the field without keystrokes; the engine still edits.
    if (!edit->open(m_window, area, EditEvent, this)) return LQ_INPUTTEXT_STARTED;
    edit->set_text(host_text_utf16(&info->text));
    edit->focus();
    return LQ_INPUTTEXT_STARTED;
}

void CLumiqHalWin32::inputtext_end(uint8_t) {
    platform::EditControl* edit = m_platform.edit;
    if (edit == nullptr || !edit->is_open()) return;
    // Closed first: the engine's end of input may ask for the end again.
    edit->close();
    if (m_engine != nullptr) lqCore_endInputText(m_engine);
}

uint8_t CLumiqHalWin32::inputtext_setSelection(int32_t start, int32_t end) {
    platform::EditControl* edit = m_platform.edit;
    if (edit != nullptr && edit->is_open()) edit->set_selection(start, end);
    return 1;
}

intptr_t CLumiqHalWin32::EditEvent(void* context, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    // Through the virtual table, so a subclass sees every event of the control.
    return static_cast<CLumiqHalWin32*>(context)->EditWndProcReal(message, wparam, lparam);
}

intptr_t CLumiqHalWin32::EditWndProcReal(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    switch (message) {
        case platform::WM_CHAR:
            if (wparam == kEnter || wparam == kEscape) {
                inputtext_end(1);
                return 1;
            }
            return 0;
        case platform::WM_KILLFOCUS:
            inputtext_end(1);
            return 1;
        case platform::EM_SETSEL:
            if (m_engine != nullptr) {
                lqCore_applyInputTextSelection(m_engine, static_cast<int32_t>(wparam), static_cast<int32_t>(lparam));
            }
            return 0;
        case platform::WM_COMMAND:
            if (platform::high_word(wparam) == platform::EN_CHANGE) ApplyInputTextValue(-1);
            return 0;
        default:
            return 0;
    }
}

void CLumiqHalWin32::ApplyInputTextValue(int32_t maximum) {
    platform::EditControl* edit = m_platform.edit;
    if (edit == nullptr || !edit->is_open() || m_engine == nullptr) return;
    std::u16string text = edit->text();
    if (maximum > 0 && static_cast<size_t>(maximum) < text.size()) text.resize(static_cast<size_t>(maximum));
    _lqString value{};
    lqCore_initUTF16String(m_engine, &value, text.c_str());
    lqCore_applyInputTextValue(m_engine, &value);
    // The engine may have converted the text into a buffer of its own.
    lqCore_freeString(m_engine, &value);
    SetInputTextSelection();
}

void CLumiqHalWin32::SetInputTextSelection() {
    platform::EditControl* edit = m_platform.edit;
    if (edit == nullptr || !edit->is_open() || m_engine == nullptr) return;
    int32_t start = 0;
    int32_t end = 0;
    edit->selection(&start, &end);
    if (start == 0 && end == 0) {
        lqCore_applyInputTextSelection(m_engine, 0, 0);
    } else {
        lqCore_applyInputTextSelection(m_engine, start, end + 1);
    }
}
