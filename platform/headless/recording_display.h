// Headless stand-ins for the motion sensor, the display orientation and the shell's bars: calls
// are recorded with their arguments, answers are configurable, and tests turn the phone with
// RecordingMotionSensor::turn the way the driver reports it (through the registry).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/display_orientation.h"
#include "platform/motion_sensor.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace platform {

struct MotionSensorCall {
    enum class Kind { open, control, close };
    Kind kind = Kind::open;
    std::u16string device_name;  // open
    DeviceHandle device = kNoDevice;
    uint32_t code = 0;  // control
    WindowHandle window = WindowHandle::none;
};

class RecordingMotionSensor : public MotionSensor {
public:
    // `registry` receives the orientation reports of turn().
    explicit RecordingMotionSensor(Registry& registry) : registry_(registry) {}

    DeviceHandle open(std::u16string_view device_name) override;
    bool control(DeviceHandle device, uint32_t code, WindowHandle window) override;
    bool close(DeviceHandle device) override;

    // Writes `angle` as the driver does, whether or not anyone started the device (the driver
    // keeps the value for every program; only watchers of the value notice).
    void turn(uint32_t angle);

    const std::vector<MotionSensorCall>& calls() const { return calls_; }
    void clear() { calls_.clear(); }
    // Devices open now.
    size_t open_count() const { return open_.size(); }

    bool fail_open = false;
    bool control_result = true;

private:
    Registry& registry_;
    std::vector<MotionSensorCall> calls_;
    std::set<DeviceHandle> open_;
    uintptr_t next_device_ = 1;
};

class RecordingDisplayOrientation : public DisplayOrientation {
public:
    int32_t query_orientation(uint32_t* orientation) override;
    int32_t set_orientation(uint32_t orientation) override;

    uint32_t orientation = DMDO_0;
    int32_t query_result = DISP_CHANGE_SUCCESSFUL;
    std::vector<uint32_t> sets;  // every set_orientation argument
};

struct ShellPlacement {
    WindowHandle window = WindowHandle::none;
    Rect rect;  // left, top, right = left + width, bottom = top + height
    bool repaint = false;
    bool layout = false;  // place_in_layout rather than move_window
};

class RecordingShell : public Shell {
public:
    // `windows` gets the client sizes of move_window.
    explicit RecordingShell(WindowSystem& windows) : windows_(windows) {}

    bool full_screen(WindowHandle window, uint32_t flags) override;
    bool work_area(Rect* area) override;
    int32_t screen_width() override { return screen_width_px; }
    int32_t screen_height() override { return screen_height_px; }
    bool move_window(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) override;
    // Moves as the phone's shell does (recorded with `layout` set).
    bool place_in_layout(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height,
                         bool repaint) override;
    MenuBarHandle create_menu_bar(const MenuBarSpec& spec) override;
    bool destroy_menu_bar(MenuBarHandle bar) override;
    // menu_bar_height_px for a live bar, 0 otherwise.
    int32_t menu_bar_height(MenuBarHandle bar) override;
    bool done_button(WindowHandle window, bool show) override;
    bool bring_to_front(WindowHandle window) override;
    Cursor set_cursor(Cursor cursor) override;

    // The bar shown now (the newest live one); null when none.
    const MenuBarSpec* current_bar() const;
    size_t live_bar_count() const { return live_.size(); }
    void clear();

    // The phone's VGA screen: the task bar takes the top 52 pixels.
    int32_t screen_width_px = 480;
    int32_t screen_height_px = 800;
    Rect work = {0, 52, 480, 800};
    // The phone's bar is 52 pixels high; 0 by default so the program's window keeps the
    // content's size, as on the desktop, whose soft keys are the F1/F2 keys.
    int32_t menu_bar_height_px = 0;
    bool full_screen_result = true;
    bool work_area_result = true;
    bool move_result = true;
    bool fail_menu_bar = false;
    bool destroy_result = true;

    std::vector<uint32_t> full_screen_calls;  // flags, in order
    std::vector<ShellPlacement> placements;
    std::vector<MenuBarSpec> created_bars;
    std::vector<MenuBarHandle> destroyed_bars;
    std::vector<bool> done_button_calls;  // true SHDB_SHOW, false SHDB_HIDE
    std::vector<WindowHandle> front_calls;
    std::vector<Cursor> cursor_calls;  // every cursor set, in order
    Cursor cursor = Cursor::arrow;     // the one shown

private:
    struct LiveBar {
        MenuBarHandle handle;
        MenuBarSpec spec;
    };
    WindowSystem& windows_;
    std::vector<LiveBar> live_;
    uintptr_t next_bar_ = 1;
};

}  // namespace platform
