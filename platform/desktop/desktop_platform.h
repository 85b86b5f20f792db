// The desktop platform: an SDL2 window per platform window showing its RGB565 surface, the mouse
// as the stylus, F1/F2 as the two soft keys, F3 turning the phone, the real clock and the
// registry in an SQLite file under the user's data folder.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/desktop/desktop_devices.h"
#include "platform/desktop/desktop_display.h"
#include "platform/desktop/desktop_edit_control.h"
#include "platform/platform.h"
#include "platform/queued_window_system.h"
#include "platform/registry_sqlite.h"
#include "platform/system_clock.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace platform {

class DesktopWindowSystem : public QueuedWindowSystem {
public:
    explicit DesktopWindowSystem(Clock& clock);
    ~DesktopWindowSystem() override;
    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }

    // Menu command ids the soft keys send as WM_COMMAND (0: the key does nothing).
    void set_soft_key_commands(uint32_t left, uint32_t right) {
        left_soft_key_ = left;
        right_soft_key_ = right;
    }
    // The edit control that receives text input while it is open.
    void set_edit_control(DesktopEditControl* edit) { edit_ = edit; }
    // Raises and restores the window's SDL window; false for an unknown window.
    bool raise(WindowHandle window);
    // The motion sensor F3 turns: each press reports the other of portrait (0) and landscape (90).
    void set_motion_sensor(DesktopMotionSensor* sensor) { motion_sensor_ = sensor; }

protected:
    bool wait_for_input(uint64_t deadline_ms) override;
    void poll_input() override;
    void wake() override;
    bool on_window_created(WindowHandle window, const WindowParams& params) override;
    void on_window_resized(WindowHandle window, int32_t width, int32_t height) override;
    void on_window_destroyed(WindowHandle window) override;
    void present(WindowHandle window, const Canvas565& surface, const Rect& area) override;

private:
    struct Screen {
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
    };
    void translate(const SDL_Event& event);
    WindowHandle handle_of(uint32_t sdl_window_id) const;
    bool make_texture(Screen& screen, int32_t width, int32_t height);

    bool ready_ = false;
    std::string error_;
    uint32_t wake_event_ = 0;
    std::unordered_map<uintptr_t, Screen> screens_;
    bool stylus_down_ = false;
    uint32_t left_soft_key_ = 0;
    uint32_t right_soft_key_ = 0;
    DesktopEditControl* edit_ = nullptr;
    DesktopMotionSensor* motion_sensor_ = nullptr;
    uint32_t reported_angle_ = 0;
};

class DesktopPlatform {
public:
    // Null with `*error` when SDL or the registry file cannot be started; the program folder is
    // the executable's.
    static std::unique_ptr<DesktopPlatform> create(std::string* error);
    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;

    const Platform& platform() const { return platform_; }
    DesktopWindowSystem& windows() { return windows_; }
    DesktopMotionSensor& motion_sensor() { return motion_sensor_; }

private:
    explicit DesktopPlatform(std::unique_ptr<SqliteRegistryStore> store);

    SystemClock clock_;
    DesktopWindowSystem windows_;
    std::unique_ptr<SqliteRegistryStore> store_;
    Registry registry_;
    FileSystem files_;
    StreamDebugOutput debug_;
    LoggingHaptics haptics_{debug_};
    LoggingLedDriver leds_{debug_};
    // The bells' output and the touch sounds' own, so a touch does not cut a bell short.
    SdlAudioOutput audio_{debug_};
    SdlAudioOutput touch_audio_{debug_};
    WavSoundPlayer sounds_{files_.program_folder(), touch_audio_};
    DesktopMotionSensor motion_sensor_{registry_, debug_};
    DesktopDisplayOrientation display_{debug_};
    DesktopShell shell_{windows_, debug_};
    DeviceFonts fonts_;
    DesktopEditControl edit_;
    Platform platform_;
};

}  // namespace platform
