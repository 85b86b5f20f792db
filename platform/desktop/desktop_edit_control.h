// The edit control on the desktop: SDL's text input feeds it while it is open (typed text, the
// input method's composition, Enter, Escape and Backspace), and a press outside its area takes its
// focus away.
#pragma once

#include "platform/edit_control.h"

union SDL_Event;

namespace platform {

class DesktopEditControl : public BasicEditControl {
public:
    bool open(WindowHandle parent, const Rect& area, EditProc proc, void* context) override;
    void close() override;
    // True when the event was input for the control (the window system then passes it on no further).
    bool handle(const SDL_Event& event);
};

}  // namespace platform
