// Desktop stand-ins for the motion sensor, the display orientation and the shell's bars. The
// display never turns; the sensor reports an orientation only when the program is told to turn
// (turn()); the shell places nothing on a real screen but sizes the window, draws the menu bar's
// two soft keys below it (clicked or pressed with F1/F2), and shows a turned canvas turned back.
#pragma once

#include "platform/debug_output.h"
#include "platform/display_orientation.h"
#include "platform/motion_sensor.h"
#include "platform/registry.h"
#include "platform/shell.h"

struct SDL_Cursor;

namespace platform {

class DesktopWindowSystem;

class DesktopMotionSensor : public MotionSensor {
public:
    DesktopMotionSensor(Registry& registry, DebugOutput& debug) : registry_(registry), debug_(debug) {}
    DeviceHandle open(std::u16string_view device_name) override;
    bool control(DeviceHandle device, uint32_t code, WindowHandle window) override;
    bool close(DeviceHandle device) override;
    // Reports an orientation as the phone's driver does: through the registry value.
    void turn(uint32_t angle);

private:
    Registry& registry_;
    DebugOutput& debug_;
    bool open_ = false;
};

class DesktopDisplayOrientation : public DisplayOrientation {
public:
    explicit DesktopDisplayOrientation(DebugOutput& debug) : debug_(debug) {}
    int32_t query_orientation(uint32_t* orientation) override;
    int32_t set_orientation(uint32_t orientation) override;

private:
    DebugOutput& debug_;
};

class DesktopShell : public Shell {
public:
    DesktopShell(DesktopWindowSystem& windows, DebugOutput& debug) : windows_(windows), debug_(debug) {}
    bool full_screen(WindowHandle window, uint32_t flags) override;
    bool work_area(Rect* area) override;
    int32_t screen_width() override { return kScreenWidth; }
    int32_t screen_height() override { return kScreenHeight; }
    bool move_window(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) override;
    // The desktop window keeps the size the content and the rotations gave it: the phone's
    // layouts would stretch it past its canvas on every focus change.
    bool place_in_layout(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height,
                         bool repaint) override;
    MenuBarHandle create_menu_bar(const MenuBarSpec& spec) override;
    bool destroy_menu_bar(MenuBarHandle bar) override;
    // The bar is drawn below the canvas and grows the window by its height, so it takes none
    // from the program's window.
    int32_t menu_bar_height(MenuBarHandle) override { return 0; }
    bool done_button(WindowHandle window, bool show) override;
    bool bring_to_front(WindowHandle window) override;
    // The system's arrow or busy cursor over the window (SDL's system cursors, freed with SDL).
    Cursor set_cursor(Cursor cursor) override;

private:
    // The phone this program was made for: a VGA screen with a 52-pixel task bar.
    static constexpr int32_t kScreenWidth = 480;
    static constexpr int32_t kScreenHeight = 800;
    static constexpr int32_t kTaskBarHeight = 52;

    DesktopWindowSystem& windows_;
    DebugOutput& debug_;
    MenuBarHandle current_ = MenuBarHandle::none;
    Cursor cursor_ = Cursor::arrow;
    SDL_Cursor* cursors_[2] = {nullptr, nullptr};  // arrow, wait; made when first shown
    WindowHandle bar_window_ = WindowHandle::none;
    uintptr_t next_bar_ = 1;
};

}  // namespace platform
