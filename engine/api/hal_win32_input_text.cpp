// CLumiqHalWin32's text input: when content gives focus to an input text field the engine asks
// for text entry; the host opens the platform's hidden edit control over the field, lets the
// keyboard feed it, and pushes the edited text and the selection back into the engine. The
// engine keeps drawing the field; the control only collects keystrokes.
#include "lumiq/hal_win32.h"
#include "lumiq/host_text_entry.h"
#include "platform/platform.h"

namespace {

// Through the virtual table, so a subclass sees every step.
void end_input(void* host) { static_cast<CLumiqHalWin32*>(host)->inputtext_end(1); }

}  // namespace

_lqHALInputTextType CLumiqHalWin32::inputtext_begin(_lqHALInputTextInfo* info) {
    return lqHostTextEntry::Begin(m_platform.edit, m_window, info, m_canvasRect.left, m_canvasRect.top, EditEvent,
                                  this);
}

void CLumiqHalWin32::inputtext_end(uint8_t) { lqHostTextEntry::End(m_platform.edit, m_engine); }

uint8_t CLumiqHalWin32::inputtext_setSelection(int32_t start, int32_t end) {
    return lqHostTextEntry::SetSelection(m_platform.edit, start, end);
}

intptr_t CLumiqHalWin32::EditEvent(void* context, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return static_cast<CLumiqHalWin32*>(context)->EditWndProcReal(message, wparam, lparam);
}

void CLumiqHalWin32::ApplyValueAction(void* host, int32_t maximum) {
    static_cast<CLumiqHalWin32*>(host)->ApplyInputTextValue(maximum);
}

intptr_t CLumiqHalWin32::EditWndProcReal(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    static const lqHostTextEntry::Actions kActions{end_input, ApplyValueAction};
    return lqHostTextEntry::Event(m_engine, kActions, this, message, wparam, lparam);
}

void CLumiqHalWin32::ApplyInputTextValue(int32_t maximum) {
    lqHostTextEntry::ApplyValue(m_platform.edit, m_engine, maximum);
    SetInputTextSelection();
}

void CLumiqHalWin32::SetInputTextSelection() { lqHostTextEntry::ReportSelection(m_platform.edit, m_engine); }
