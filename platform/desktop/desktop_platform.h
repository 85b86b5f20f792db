// The desktop platform: an SDL2 window per platform window showing its RGB565 surface, the mouse
// as the stylus, F1/F2 as the two soft keys, F3 turning the phone, the real clock and the
// registry in an SQLite file under the user's data folder.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/debug_output.h"
#include "platform/desktop/desktop_devices.h"
#include "platform/desktop/desktop_display.h"
#include "platform/desktop/desktop_edit_control.h"
#include "platform/device_fonts.h"
#include "platform/shell.h"
#include "platform/platform.h"
#include "platform/queued_window_system.h"
#include "platform/registry_memory.h"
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

    // The soft-key bar drawn below the window's canvas, which grows the window by its height;
    // its keys send their commands as WM_COMMAND when clicked or pressed (F1, F2). A hidden key
    // shows no label and sends nothing.
    void show_menu_bar(WindowHandle window, const SoftKey& left, const SoftKey& right);
    void hide_menu_bar(WindowHandle window);
    // Height of the bar for a window of this canvas width: the phone's 52 pixels at 480.
    static int32_t menu_bar_height_for(int32_t canvas_width) { return canvas_width * 52 / 480; }
    // The canvas shows the content turned a quarter (the phone held sideways): the window shows
    // it turned back, as wide as the canvas is high.
    void set_turned(WindowHandle window, bool turned);
    // The window's size on the screen and the size it shows its picture at (canvas and bar, turned
    // as shown); false for an unknown window. The picture is scaled down to fit a small screen.
    bool shown_size(WindowHandle window, int32_t* window_width, int32_t* window_height, int32_t* picture_width,
                    int32_t* picture_height) const;
    void set_fonts(DeviceFonts* fonts) { fonts_ = fonts; }
    // Where a pressed soft key is reported.
    void set_debug(DebugOutput* debug) { debug_ = debug; }
    // The edit control that receives text input while it is open.
    void set_edit_control(DesktopEditControl* edit) { edit_ = edit; }
    // Raises and restores the window's SDL window; false for an unknown window.
    bool raise(WindowHandle window);
    void discard_input() override;
    // The motion sensor F3 turns: each press reports the other of what the window shows, portrait
    // (0) while the content is turned, landscape (90) while it is upright.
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
        int32_t canvas_width = 0;
        int32_t canvas_height = 0;
        bool turned = false;
        bool bar = false;
        SoftKey left;
        SoftKey right;
        SDL_Texture* bar_texture = nullptr;
        int pressed_key = 0;  // 0 none, 1 left, 2 right: the key the button went down on
        bool layout_pending = false;
    };
    // Which soft key a point of the picture is on: 1 left, 2 right, 0 none.
    struct Picture {
        int32_t width = 0;
        int32_t height = 0;
        int32_t content_width = 0;  // as shown, turned back when the canvas is turned
        int32_t content_height = 0;
        int32_t bar_height = 0;
    };
    static Picture picture_of(const Screen& screen);
    void translate(const SDL_Event& event);
    WindowHandle handle_of(uint32_t sdl_window_id) const;
    Screen* screen_of(WindowHandle window);
    bool make_texture(Screen& screen, int32_t width, int32_t height);
    // Sizes the SDL window for the picture, within the usable area of its display, when it is
    // next shown (fit) or now (apply_layout, true when the window changed its size).
    void fit(Screen& screen);
    bool apply_layout(Screen& screen);
    void draw_bar(Screen& screen);
    void repaint(Screen& screen);
    // A point of the picture as a point of the canvas (false when it lies outside the canvas).
    static bool to_canvas(const Screen& screen, int32_t x, int32_t y, int32_t* cx, int32_t* cy);
    int soft_key_at(const Screen& screen, int32_t x, int32_t y) const;
    void press_soft_key(WindowHandle window, const Screen& screen, int key);

    bool ready_ = false;
    std::string error_;
    uint32_t wake_event_ = 0;
    std::unordered_map<uintptr_t, Screen> screens_;
    bool stylus_down_ = false;
    DesktopEditControl* edit_ = nullptr;
    DeviceFonts* fonts_ = nullptr;
    DebugOutput* debug_ = nullptr;
    DesktopMotionSensor* motion_sensor_ = nullptr;
};

// How the desktop platform started: a failure the program cannot run with, or a registry it
// runs with that will not keep what it is given.
struct DesktopStart {
    enum class Failure { none, display, data_folder };
    Failure failure = Failure::none;
    std::string reason;            // one line naming the failure
    std::string settings_problem;  // the registry file is only read, or could not be opened at all
    std::string registry_repair;   // the damage of the registry file mended as it was opened
};

class DesktopPlatform {
public:
    // Null with `start->failure` when the display cannot be opened or the data folder cannot be
    // made. A registry file that cannot be opened, or only read, leaves a platform whose
    // registry holds what could be read (`start->settings_problem` says why nothing is written
    // to the file). The program folder is the executable's.
    static std::unique_ptr<DesktopPlatform> create(DesktopStart* start);
    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;

    const Platform& platform() const { return platform_; }
    DesktopWindowSystem& windows() { return windows_; }
    DesktopMotionSensor& motion_sensor() { return motion_sensor_; }

private:
    explicit DesktopPlatform(std::unique_ptr<RegistryStore> store);

    SystemClock clock_;
    DesktopWindowSystem windows_;
    std::unique_ptr<RegistryStore> store_;
    Registry registry_;
    FileSystem files_;
    StreamDebugOutput debug_;
    LoggingHaptics haptics_{debug_};
    LoggingLedDriver leds_{debug_};
    // The bells' output and the touch sounds' own, so a touch does not cut a bell short; the
    // audio system they share finds a missing device once for both.
    SdlAudioSystem audio_system_{debug_};
    SdlAudioOutput audio_{audio_system_};
    SdlAudioOutput touch_audio_{audio_system_};
    WavSoundPlayer sounds_{files_.program_folder(), touch_audio_};
    DesktopMotionSensor motion_sensor_{registry_, debug_};
    DesktopDisplayOrientation display_{debug_};
    DesktopShell shell_{windows_, debug_};
    DeviceFonts fonts_;
    DesktopEditControl edit_;
    Platform platform_;
};

}  // namespace platform
