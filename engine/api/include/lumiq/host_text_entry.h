// Text entry over the platform's hidden edit control, lent to every host of this system: the
// Windows-style host class CLumiqHalWin32 runs typed text through these, and a host of its own
// kind (a CLumiqHal driven through the function API, such as lumiq-play's headless host) calls
// them from its inputtext_* overrides, so the engine hears the same calls from either.
//
// The control only collects keystrokes; the engine keeps drawing the field. The edited text, the
// selection and the end of input go to the engine through lqCore_applyInputTextValue,
// lqCore_applyInputTextSelection and lqCore_endInputText.
#pragma once

#include <cstdint>

#include "lumiq/export.h"
#include "lumiq/hal.h"

namespace platform {
class EditControl;
enum class WindowHandle : uintptr_t;
}  // namespace platform

class LUMIQ_API lqHostTextEntry {
public:
    // The control's event procedure (platform::EditProc): nonzero when the event was consumed.
    using EditProc = intptr_t (*)(void* context, uint32_t message, uintptr_t wparam, intptr_t lparam);

    // What a host does for the control's events: the two steps a subclass may take over.
    struct Actions {
        void (*end_input)(void* host);                     // inputtext_end(1)
        void (*apply_value)(void* host, int32_t maximum);  // ApplyInputTextValue
    };

    // inputtext_begin: opens the control over the field's rectangle moved by (dx, dy) into the
    // parent's client pixels, fills it with the field's text and gives it the focus. Started even
    // when the control cannot be made (the field then gets no keystrokes); none without a field
    // or a control.
    static _lqHALInputTextType Begin(platform::EditControl* edit, platform::WindowHandle parent,
                                     const _lqHALInputTextInfo* info, int32_t dx, int32_t dy, EditProc proc,
                                     void* context);
    // inputtext_end: closes an open control first (the engine's end may ask for the end again),
    // then tells the engine.
    static void End(platform::EditControl* edit, lqCore* engine);
    // inputtext_setSelection: moves the open control's selection; 1.
    static uint8_t SetSelection(platform::EditControl* edit, int32_t start, int32_t end);
    // One event of the control (WM_CHAR, WM_KILLFOCUS, EM_SETSEL, WM_COMMAND with EN_CHANGE):
    // Enter or Escape typed and a lost focus end input, a moved selection and a changed text reach
    // the engine. Nonzero when the event was consumed.
    static intptr_t Event(lqCore* engine, const Actions& actions, void* host, uint32_t message, uintptr_t wparam,
                          intptr_t lparam);
    // ApplyInputTextValue: the edit text (its first `maximum` characters when 0 < maximum <
    // length) to the engine.
    static void ApplyValue(platform::EditControl* edit, lqCore* engine, int32_t maximum);
    // SetInputTextSelection: the control's selection to the engine, the caret at its end.
    static void ReportSelection(platform::EditControl* edit, lqCore* engine);
};
