// The bodies of the host's text-entry operations over the platform's hidden edit control, for
// every host class of this system: the Windows-style host class and lumiq-play's headless host
// both run typed text through these, so the engine hears the same calls from either.
//
// The control only collects keystrokes; the engine keeps drawing the field. The edited text, the
// selection and the end of input go to the engine through lqCore_applyInputTextValue,
// lqCore_applyInputTextSelection and lqCore_endInputText.
#pragma once

#include <cstdint>

#include "lumiq/hal.h"
#include "platform/edit_control.h"

// What a host does for the control's events: the two steps a subclass may take over.
struct HostTextEntryActions {
    void (*end_input)(void* host);                     // inputtext_end(1)
    void (*apply_value)(void* host, int32_t maximum);  // ApplyInputTextValue
};

// inputtext_begin: opens the control over the field's rectangle moved by (dx, dy) into the
// parent's client pixels, fills it with the field's text and gives it the focus. Started even
// when the control cannot be made (the field then gets no keystrokes).
_lqHALInputTextType host_text_entry_begin(platform::EditControl* edit, platform::WindowHandle parent,
                                          const _lqHALInputTextInfo* info, int32_t dx, int32_t dy,
                                          platform::EditProc proc, void* context);
// inputtext_end: closes an open control first (the engine's end may ask for the end again), then
// tells the engine.
void host_text_entry_end(platform::EditControl* edit, lqCore* engine);
// inputtext_setSelection: moves the open control's selection; 1.
uint8_t host_text_entry_set_selection(platform::EditControl* edit, int32_t start, int32_t end);
// One event of the control (WM_CHAR, WM_KILLFOCUS, EM_SETSEL, WM_COMMAND with EN_CHANGE): Enter
// or Escape typed and a lost focus end input, a moved selection and a changed text reach the
// engine. Nonzero when the event was consumed.
intptr_t host_text_entry_event(lqCore* engine, const HostTextEntryActions& actions, void* host, uint32_t message,
                               uintptr_t wparam, intptr_t lparam);
// ApplyInputTextValue: the edit text (its first `maximum` characters when 0 < maximum < length)
// to the engine.
void host_text_entry_apply_value(platform::EditControl* edit, lqCore* engine, int32_t maximum);
// SetInputTextSelection: the control's selection to the engine, the caret at its end.
void host_text_entry_report_selection(platform::EditControl* edit, lqCore* engine);
