// The phone shell's part of the screen: the task bar and start icon above the program, the
// soft-key menu bar below it, the title bar's done button, and window placement. On the phone
// these are SHFullScreen, SHCreateMenuBar, SHDoneButton, SystemParametersInfo(SPI_GETWORKAREA),
// GetSystemMetrics, MoveWindow and SetForegroundWindow.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

namespace platform {

// SHFullScreen flags (Windows numbers).
constexpr uint32_t SHFS_SHOWTASKBAR = 0x0001;
constexpr uint32_t SHFS_HIDETASKBAR = 0x0002;
constexpr uint32_t SHFS_SHOWSIPBUTTON = 0x0004;
constexpr uint32_t SHFS_HIDESIPBUTTON = 0x0008;
constexpr uint32_t SHFS_SHOWSTARTICON = 0x0010;
constexpr uint32_t SHFS_HIDESTARTICON = 0x0020;

// SHCreateMenuBar flag: the bar has no input-panel button.
constexpr uint32_t SHCMBF_HIDESIPBUTTON = 0x0004;

// The system cursors a program shows over its window (IDC_ARROW, IDC_WAIT).
enum class Cursor { arrow, wait };

// A created menu bar; none when creation failed.
enum class MenuBarHandle : uintptr_t { none = 0 };

// One soft key of a menu bar: the WM_COMMAND id it sends and its label. A hidden key sends nothing.
struct SoftKey {
    uint32_t command = 0;
    std::u16string label;
    bool hidden = false;
};

// What SHCreateMenuBar is asked for: the tool-bar resource names the bar; the keys are what that
// resource holds, given here so a backend can show them without the program's resources.
struct MenuBarSpec {
    WindowHandle parent = WindowHandle::none;
    uint32_t flags = 0;  // SHCMBF_*
    uint32_t resource_id = 0;
    SoftKey left;
    SoftKey right;
};

class Shell {
public:
    virtual ~Shell() = default;

    // SHFullScreen on the program's window.
    virtual bool full_screen(WindowHandle window, uint32_t flags) = 0;
    // The area left between the task bar and the menu bar (SPI_GETWORKAREA).
    virtual bool work_area(Rect* area) = 0;
    // The whole screen in pixels (SM_CXSCREEN, SM_CYSCREEN).
    virtual int32_t screen_width() = 0;
    virtual int32_t screen_height() = 0;
    // MoveWindow: places the window on the screen and gives its client area the size.
    virtual bool move_window(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height,
                             bool repaint) = 0;
    // MoveWindow to one of the phone's fixed window layouts (on activation and when the volume
    // popup closes). The phone's shell moves the window there; a shell whose window is not the
    // phone's screen may keep the window's own size. The layout's size comes with no new canvas,
    // so a window that is resized here shows nothing in the new part until the next rotation.
    virtual bool place_in_layout(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height,
                                 bool repaint) = 0;

    virtual MenuBarHandle create_menu_bar(const MenuBarSpec& spec) = 0;
    virtual bool destroy_menu_bar(MenuBarHandle bar) = 0;
    // The height in pixels the bar takes below the window (the bar window's rectangle); 0 for a
    // shell that draws no bar or for a bar it does not know.
    virtual int32_t menu_bar_height(MenuBarHandle bar) = 0;
    // SHDoneButton: SHDB_SHOW (true) or SHDB_HIDE (false) on the window's title bar.
    virtual bool done_button(WindowHandle window, bool show) = 0;
    // SetForegroundWindow: the window comes to the front, restored when minimised.
    virtual bool bring_to_front(WindowHandle window) = 0;
    // SetCursor with ShowCursor: shows `cursor` and answers the one shown before.
    virtual Cursor set_cursor(Cursor cursor) = 0;
};

}  // namespace platform
