/*
 * Connects the edit control to SDL's text input: open starts text input with the candidate window
 * placed over the field's area, close stops it, and handle turns SDL events into typed or composed
 * text. The window system offers each event here first and passes on only those handle rejects.
 */
#include "platform/desktop/desktop_edit_control.h"

#include <SDL.h>

#include "platform/utf.h"

namespace platform {

bool DesktopEditControl::open(WindowHandle parent, const Rect& area, EditProc proc, void* context) {
    if (!BasicEditControl::open(parent, area, proc, context)) return false;
    // Rect edges become SDL's origin and size: left 10, right 110 give a width of 100.
    SDL_Rect rect{area.left, area.top, area.right - area.left, area.bottom - area.top};
    SDL_SetTextInputRect(&rect);
    SDL_StartTextInput();
    return true;
}

void DesktopEditControl::close() {
    // Tested before the base close, after which is_open would be false.
    if (is_open()) SDL_StopTextInput();
    BasicEditControl::close();
}

bool DesktopEditControl::handle(const SDL_Event& event) {
    if (!is_open()) return false;
    switch (event.type) {
        case SDL_TEXTINPUT:
            type(utf8_to_utf16(event.text.text));
            return true;
        case SDL_TEXTEDITING:
            // The input method's composition (a Hangul syllable being built) shows in the field
            // until it is committed as text.
            compose(utf8_to_utf16(event.edit.text));
            return true;
        case SDL_KEYDOWN:
            switch (event.key.keysym.sym) {
                case SDLK_RETURN:
                case SDLK_KP_ENTER:
                    // Enter, Escape and Backspace reach the control as the characters \r, 27 and
                    // \b; other keys go on to the window.
                    type(u'\r');
                    return true;
                case SDLK_ESCAPE:
                    type(char16_t{27});
                    return true;
                case SDLK_BACKSPACE:
                    type(u'\b');
                    return true;
                default:
                    return false;
            }
        case SDL_MOUSEBUTTONDOWN: {
            const Rect& a = area();
            // Right and bottom edges are exclusive: with right 110, a press at x 110 is outside.
            const bool inside = event.button.x >= a.left && event.button.x < a.right && event.button.y >= a.top &&
                                event.button.y < a.bottom;
            // A tap outside the field ends input; the tap itself still reaches the window.
            if (!inside) lose_focus();
            return false;
        }
        default:
            return false;
    }
}

}  // namespace platform
