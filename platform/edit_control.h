// The hidden edit control the engine's host opens over an input text field: it only collects
// keystrokes and the on-screen keyboard's text; the engine keeps drawing the field. Its events
// reach the owner's procedure as the phone's edit control would send them to a subclassed window
// procedure: WM_CHAR for each typed character, WM_KILLFOCUS, EM_SETSEL (wParam start, lParam end)
// and WM_COMMAND with EN_CHANGE in the high word of wParam after the text changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace platform {

// Answers nonzero when it consumed the event: a consumed character is not inserted, a consumed
// selection is not applied.
using EditProc = intptr_t (*)(void* context, uint32_t message, uintptr_t wparam, intptr_t lparam);

class EditControl {
public:
    virtual ~EditControl() = default;
    // Opens the control over `area` (client pixels of `parent`), closing an open one first. False
    // when it cannot be made; the field then gets no keystrokes.
    virtual bool open(WindowHandle parent, const Rect& area, EditProc proc, void* context) = 0;
    // Closes the control without telling its procedure.
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    virtual void set_text(std::u16string_view text) = 0;
    virtual std::u16string text() const = 0;
    // Characters from start to end (exclusive), clamped to the text.
    virtual void set_selection(int32_t start, int32_t end) = 0;
    virtual void selection(int32_t* start, int32_t* end) const = 0;
    virtual void focus() = 0;
};

// The behaviour both backends share: the text, the selection and how typing changes them. A
// backend feeds it characters and focus changes.
class BasicEditControl : public EditControl {
public:
    bool open(WindowHandle parent, const Rect& area, EditProc proc, void* context) override;
    void close() override;
    bool is_open() const override { return open_; }
    void set_text(std::u16string_view text) override;
    std::u16string text() const override { return text_; }
    void set_selection(int32_t start, int32_t end) override;
    void selection(int32_t* start, int32_t* end) const override;
    void focus() override { focused_ = open_; }

    bool focused() const { return focused_; }
    const Rect& area() const { return area_; }
    WindowHandle parent() const { return parent_; }

    // A typed character: WM_CHAR to the procedure; unless consumed, backspace (8) deletes the
    // selection or the character before the caret, any other character replaces the selection,
    // and EN_CHANGE follows. Nothing while closed. A text is typed character by character, a
    // surrogate pair as one character (two WM_CHARs, one change).
    void type(char16_t c);
    void type(std::u16string_view text);
    // The input method's text being composed (a Hangul syllable in the making): it stands in the
    // text in place of the selection, selected, and EN_CHANGE follows; each new composition
    // replaces the previous one, an empty one removes it (and does nothing while none stands).
    // Typed text then commits in its place.
    // Nothing while closed.
    void compose(std::u16string_view text);
    // The user moves the selection: EM_SETSEL to the procedure, applied unless consumed.
    void select(int32_t start, int32_t end);
    // Focus goes elsewhere: WM_KILLFOCUS to the procedure.
    void lose_focus();

private:
    intptr_t send(uint32_t message, uintptr_t wparam, intptr_t lparam);
    void changed();
    void type_units(const char16_t* units, size_t count);

    bool open_ = false;
    bool focused_ = false;
    WindowHandle parent_ = WindowHandle::none;
    Rect area_;
    EditProc proc_ = nullptr;
    void* context_ = nullptr;
    std::u16string text_;
    int32_t sel_start_ = 0;
    int32_t sel_end_ = 0;
    int32_t compose_start_ = -1;  // where the composition stands, -1 when there is none
    int32_t compose_length_ = 0;
    // Bumped by every open and close, so events of a control closed by its own procedure stop.
    uint32_t generation_ = 0;
};

}  // namespace platform
