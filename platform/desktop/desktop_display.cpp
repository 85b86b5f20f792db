/*
 * Stands in for the phone's motion sensor, display orientation and shell on the desktop, mostly by
 * logging each request to the debug output and answering as the phone would. The sensor hands out
 * the single handle 1 and reports a turn by writing the angle to the motion settings registry
 * value, where the program reads it. The display always reports upright. The shell passes its real
 * effects to the DesktopWindowSystem: full-screen flags turn the shown canvas, menu bars show or
 * hide the soft-key strip, and windows are resized and raised there.
 */
#include "platform/desktop/desktop_display.h"

#include <string>

#include "platform/desktop/desktop_platform.h"
#include "platform/utf.h"

namespace platform {

namespace {

std::string number(int64_t value) { return std::to_string(value); }

// A hidden key logs as "(hidden)"; otherwise the command and label, e.g. command 5 with label OK
// logs as 5 "OK".
std::string key_text(const SoftKey& key) {
    if (key.hidden) return "(hidden)";
    return number(key.command) + " \"" + utf16_to_utf8(key.label) + "\"";
}

}  // namespace

DeviceHandle DesktopMotionSensor::open(std::u16string_view device_name) {
    debug_.write("[motion] open " + utf16_to_utf8(device_name));
    open_ = true;
    return static_cast<DeviceHandle>(1);
}

bool DesktopMotionSensor::control(DeviceHandle device, uint32_t code, WindowHandle) {
    debug_.write("[motion] control " + number(code));
    // Handle 1 is the only one open() gives, so control succeeds only for it and only between open
    // and close.
    return open_ && device == static_cast<DeviceHandle>(1);
}

bool DesktopMotionSensor::close(DeviceHandle device) {
    // A second close, or any other handle, fails without changing state.
    if (!open_ || device != static_cast<DeviceHandle>(1)) return false;
    open_ = false;
    return true;
}

void DesktopMotionSensor::turn(uint32_t angle) {
    RegKey key = 0;
    // If the key cannot be created the angle is dropped; the key is closed after each write.
    if (registry_.create_key(HKEY_CURRENT_USER, kMotionSettingsKey, &key) != ERROR_SUCCESS) return;
    registry_.set_dword(key, kMotionRotationValue, angle);
    registry_.close_key(key);
}

int32_t DesktopDisplayOrientation::query_orientation(uint32_t* orientation) {
    if (orientation != nullptr) *orientation = DMDO_0;
    return DISP_CHANGE_SUCCESSFUL;
}

int32_t DesktopDisplayOrientation::set_orientation(uint32_t orientation) {
    debug_.write("[display] orientation " + number(orientation) + " (the desktop display stays upright)");
    // Any angle but DMDO_0 is refused with DISP_CHANGE_BADMODE, though still logged.
    return orientation == DMDO_0 ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_BADMODE;
}

bool DesktopShell::full_screen(WindowHandle window, uint32_t flags) {
    debug_.write("[shell] full screen flags " + number(flags));
    // The program hides the task bar only while the content is turned sideways.
    if ((flags & SHFS_HIDETASKBAR) != 0) {
        windows_.set_turned(window, true);
    } else if ((flags & SHFS_SHOWTASKBAR) != 0) {
        windows_.set_turned(window, false);
    }
    return true;
}

bool DesktopShell::work_area(Rect* area) {
    if (area == nullptr) return false;
    *area = {0, kTaskBarHeight, kScreenWidth, kScreenHeight};
    return true;
}

bool DesktopShell::move_window(WindowHandle window, int32_t, int32_t, int32_t width, int32_t height, bool) {
    Rect client;
    if (!windows_.client_rect(window, &client)) return false;
    // Position is ignored; the window is resized only when its client size differs, so an
    // unchanged size returns true at once.
    if (client.right - client.left == width && client.bottom - client.top == height) return true;
    return windows_.resize_window(window, width, height);
}

bool DesktopShell::place_in_layout(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool) {
    debug_.write("[shell] layout " + number(x) + "," + number(y) + " " + number(width) + "x" + number(height) +
                 " (the desktop window keeps its size)");
    return windows_.is_window(window);
}

MenuBarHandle DesktopShell::create_menu_bar(const MenuBarSpec& spec) {
    // Handles count up from 1 and only the newest is current, so destroying an older bar's handle
    // returns false.
    current_ = static_cast<MenuBarHandle>(next_bar_++);
    bar_window_ = spec.parent;
    windows_.show_menu_bar(spec.parent, spec.left, spec.right);
    debug_.write("[shell] menu bar " + number(spec.resource_id) + ": F1 " + key_text(spec.left) + ", F2 " +
                 key_text(spec.right));
    return current_;
}

bool DesktopShell::destroy_menu_bar(MenuBarHandle bar) {
    if (bar == MenuBarHandle::none || bar != current_) return false;
    current_ = MenuBarHandle::none;
    windows_.hide_menu_bar(bar_window_);
    bar_window_ = WindowHandle::none;
    return true;
}

bool DesktopShell::done_button(WindowHandle, bool show) {
    debug_.write(show ? "[shell] done button shown" : "[shell] done button hidden");
    return true;
}

Cursor DesktopShell::set_cursor(Cursor cursor) {
    const Cursor previous = cursor_;
    cursor_ = cursor;
    // Slot 1 holds the wait cursor, slot 0 the arrow; any cursor other than wait shows as the
    // arrow, and each is created once and reused.
    const int index = cursor == Cursor::wait ? 1 : 0;
    if (cursors_[index] == nullptr)
        cursors_[index] = SDL_CreateSystemCursor(index == 1 ? SDL_SYSTEM_CURSOR_WAIT : SDL_SYSTEM_CURSOR_ARROW);
    // The search that shows the wait cursor runs on this thread without pumping events: the
    // cursor is set on the window at once.
    if (cursors_[index] != nullptr) SDL_SetCursor(cursors_[index]);
    SDL_ShowCursor(SDL_ENABLE);
    debug_.write(std::string("[shell] cursor ") + (cursor == Cursor::wait ? "wait" : "arrow"));
    return previous;
}

bool DesktopShell::bring_to_front(WindowHandle window) {
    debug_.write("[shell] window brought to the front");
    return windows_.raise(window);
}

}  // namespace platform
