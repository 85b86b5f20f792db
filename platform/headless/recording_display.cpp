#include "platform/headless/recording_display.h"

#include <algorithm>

namespace platform {

DeviceHandle RecordingMotionSensor::open(std::u16string_view device_name) {
    MotionSensorCall call;
    call.kind = MotionSensorCall::Kind::open;
    call.device_name = std::u16string(device_name);
    // With fail_open set, no handle is taken from the counter and none is marked open, but the
    // call is still logged.
    if (!fail_open) {
        call.device = static_cast<DeviceHandle>(next_device_++);
        open_.insert(call.device);
    }
    calls_.push_back(call);
    return call.device;
}

bool RecordingMotionSensor::control(DeviceHandle device, uint32_t code, WindowHandle window) {
    MotionSensorCall call;
    call.kind = MotionSensorCall::Kind::control;
    call.device = device;
    call.code = code;
    call.window = window;
    calls_.push_back(call);
    // Control succeeds only on a handle that open returned and close has not yet removed, and only
    // while control_result is true.
    return open_.count(device) != 0 && control_result;
}

bool RecordingMotionSensor::close(DeviceHandle device) {
    MotionSensorCall call;
    call.kind = MotionSensorCall::Kind::close;
    call.device = device;
    calls_.push_back(call);
    // Closing an unknown or already closed handle returns false.
    return open_.erase(device) != 0;
}

void RecordingMotionSensor::turn(uint32_t angle) {
    RegKey key = 0;
    // If the settings key cannot be created, the angle goes unwritten and nothing is reported.
    if (registry_.create_key(HKEY_CURRENT_USER, kMotionSettingsKey, &key) != ERROR_SUCCESS) return;
    registry_.set_dword(key, kMotionRotationValue, angle);
    registry_.close_key(key);
}

int32_t RecordingDisplayOrientation::query_orientation(uint32_t* out) {
    if (query_result != DISP_CHANGE_SUCCESSFUL) return query_result;
    if (out != nullptr) *out = orientation;
    return DISP_CHANGE_SUCCESSFUL;
}

int32_t RecordingDisplayOrientation::set_orientation(uint32_t value) {
    sets.push_back(value);
    // Every requested value is logged before the check. Only the four DMDO values change the
    // orientation; any other value returns DISP_CHANGE_BADMODE.
    if (value != DMDO_0 && value != DMDO_90 && value != DMDO_180 && value != DMDO_270) return DISP_CHANGE_BADMODE;
    orientation = value;
    return DISP_CHANGE_SUCCESSFUL;
}

bool RecordingShell::full_screen(WindowHandle, uint32_t flags) {
    full_screen_calls.push_back(flags);
    return full_screen_result;
}

bool RecordingShell::work_area(Rect* area) {
    if (!work_area_result || area == nullptr) return false;
    *area = work;
    return true;
}

bool RecordingShell::place_in_layout(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height,
                                     bool repaint) {
    // move_window always pushes a placement before returning, so back() is this call's entry and
    // can be marked as a layout placement.
    const bool moved = move_window(window, x, y, width, height, repaint);
    placements.back().layout = true;
    return moved;
}

bool RecordingShell::move_window(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height,
                                 bool repaint) {
    // Stored as left, top, right, bottom: x 10, y 20, width 100, height 50 becomes {10, 20, 110,
    // 70}. The placement is logged even when the move then fails.
    placements.push_back({window, {x, y, x + width, y + height}, repaint});
    if (!move_result) return false;
    Rect client;
    if (!windows_.client_rect(window, &client)) return false;
    // Resizing discards the surface, so a move that keeps the size keeps the picture.
    if (client.right - client.left == width && client.bottom - client.top == height) return true;
    return windows_.resize_window(window, width, height);
}

MenuBarHandle RecordingShell::create_menu_bar(const MenuBarSpec& spec) {
    created_bars.push_back(spec);
    // A failed creation is still logged in created_bars but gets no live entry.
    if (fail_menu_bar) return MenuBarHandle::none;
    const MenuBarHandle handle = static_cast<MenuBarHandle>(next_bar_++);
    live_.push_back({handle, spec});
    return handle;
}

bool RecordingShell::destroy_menu_bar(MenuBarHandle bar) {
    // The destroy is logged even for an unknown handle. With destroy_result false, a known bar
    // stays live.
    destroyed_bars.push_back(bar);
    auto it = std::find_if(live_.begin(), live_.end(), [bar](const LiveBar& live) { return live.handle == bar; });
    if (it == live_.end()) return false;
    if (!destroy_result) return false;
    live_.erase(it);
    return true;
}

int32_t RecordingShell::menu_bar_height(MenuBarHandle bar) {
    const bool live =
        std::any_of(live_.begin(), live_.end(), [bar](const LiveBar& entry) { return entry.handle == bar; });
    // A bar that was never created, failed to create or was destroyed reports height 0.
    return live ? menu_bar_height_px : 0;
}

bool RecordingShell::done_button(WindowHandle, bool show) {
    done_button_calls.push_back(show);
    return true;
}

bool RecordingShell::bring_to_front(WindowHandle window) {
    front_calls.push_back(window);
    return true;
}

Cursor RecordingShell::set_cursor(Cursor shown) {
    cursor_calls.push_back(shown);
    const Cursor previous = cursor;
    cursor = shown;
    // Returns the cursor that was shown before this call.
    return previous;
}

// The most recently created bar that is still alive, or null when none is.
const MenuBarSpec* RecordingShell::current_bar() const { return live_.empty() ? nullptr : &live_.back().spec; }

// Empties these call logs only; live menu bars, the cursor, front_calls and cursor_calls are kept.
void RecordingShell::clear() {
    full_screen_calls.clear();
    placements.clear();
    created_bars.clear();
    destroyed_bars.clear();
    done_button_calls.clear();
}

}  // namespace platform
