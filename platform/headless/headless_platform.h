// The headless platform every test uses: virtual time that only moves when the test says so,
// an in-memory registry, recorded debug output, and window surfaces kept in memory.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/headless/recording_devices.h"
#include "platform/headless/recording_display.h"
#include "platform/platform.h"
#include "platform/queued_window_system.h"
#include "platform/registry_memory.h"

namespace platform {

// Drives timers while virtual time moves.
class VirtualTimeDriver {
public:
    virtual ~VirtualTimeDriver() = default;
    virtual void run_until(uint64_t target_ms) = 0;
};

class HeadlessClock : public Clock {
public:
    // Tick count at start; local time at start defaults to 2024-01-01 00:00:00.000 (a Monday).
    explicit HeadlessClock(uint64_t start_ms = 0);

    uint32_t tick_count() override { return static_cast<uint32_t>(now_ms_); }
    uint64_t monotonic_ms() override { return now_ms_; }
    LocalTime local_time() override;

    // Moves time forward by `ms`, firing due timers on the way (see HeadlessWindowSystem).
    void advance(uint64_t ms);
    // The local time as of now; it advances with the virtual clock from here.
    void set_local_time(const LocalTime& time);

    void set_driver(VirtualTimeDriver* driver) { driver_ = driver; }
    // Sets the time without firing anything; never moves backwards.
    void move_to(uint64_t ms) {
        if (ms > now_ms_) now_ms_ = ms;
    }

private:
    uint64_t now_ms_;
    int64_t epoch_at_zero_ms_;  // local epoch milliseconds at virtual time 0
    VirtualTimeDriver* driver_ = nullptr;
};

class HeadlessWindowSystem : public QueuedWindowSystem, private VirtualTimeDriver {
public:
    explicit HeadlessWindowSystem(HeadlessClock& clock);
    ~HeadlessWindowSystem() override;

    // Dispatches every message that is ready now (posted messages, paints, due timers) without
    // moving time; stops at WM_QUIT, which it consumes. Returns the number dispatched.
    int pump();
    bool quit_seen() const { return quit_seen_; }
    int32_t quit_code() const { return quit_code_; }
    // How often end_paint showed a window.
    int present_count(WindowHandle window) const;
    // When end_paint first showed any window, on the real monotonic clock (the one start-up is
    // measured on, not the virtual one), and the processor time the process had used by then
    // (all its threads); empty before that.
    struct FirstPresent {
        std::chrono::steady_clock::time_point time;
        std::chrono::nanoseconds process_cpu;
    };
    std::optional<FirstPresent> first_present() const { return first_present_; }

protected:
    // Idle: time jumps to the next timer; with no timer nothing can ever arrive.
    bool wait_for_input(uint64_t deadline_ms) override;
    void present(WindowHandle window, const Canvas565& surface, const Rect& area) override;

private:
    // Timers fire in due order (ties in arming order), each with the clock set to its due time.
    // From inside a timer only the clock moves; the outer run fires what became due.
    void run_until(uint64_t target_ms) override;

    HeadlessClock& clock_;
    bool quit_seen_ = false;
    int32_t quit_code_ = 0;
    std::map<WindowHandle, int> presents_;
    std::optional<FirstPresent> first_present_;
};

// The whole headless platform with its parts owned here.
class HeadlessPlatform {
public:
    // The program folder defaults to the current folder; tests give a temporary one. The
    // registry keeps its values in memory unless `store` (borrowed, outliving the platform)
    // is given, as the program's headless form does with a registry file that outlives a run.
    explicit HeadlessPlatform(std::filesystem::path program_folder = std::filesystem::current_path(),
                              RegistryStore* store = nullptr);
    HeadlessPlatform(const HeadlessPlatform&) = delete;
    HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

    const Platform& platform() const { return platform_; }
    HeadlessClock& clock() { return clock_; }
    HeadlessWindowSystem& windows() { return windows_; }
    Registry& registry() { return registry_; }
    // The in-memory store (left unused when the platform was given another store).
    MemoryRegistryStore& registry_store() { return store_; }
    FileSystem& files() { return files_; }
    RecordingDebugOutput& debug() { return debug_; }
    RecordingHaptics& haptics() { return haptics_; }
    RecordingLedDriver& leds() { return leds_; }
    RecordingSoundPlayer& sounds() { return sounds_; }
    RecordingAudioOutput& audio() { return audio_; }
    RecordingMotionSensor& motion_sensor() { return motion_sensor_; }
    RecordingDisplayOrientation& display() { return display_; }
    RecordingShell& shell() { return shell_; }
    DeviceFonts& fonts() { return fonts_; }
    // Tests type into it, move its selection and take its focus away.
    BasicEditControl& edit() { return edit_; }
    void advance(uint64_t ms) { clock_.advance(ms); }

private:
    HeadlessClock clock_;
    HeadlessWindowSystem windows_;
    MemoryRegistryStore store_;
    Registry registry_;
    FileSystem files_;
    RecordingDebugOutput debug_;
    RecordingHaptics haptics_;
    RecordingLedDriver leds_;
    RecordingSoundPlayer sounds_;
    RecordingAudioOutput audio_;
    RecordingMotionSensor motion_sensor_{registry_};
    RecordingDisplayOrientation display_;
    RecordingShell shell_{windows_};
    DeviceFonts fonts_;
    BasicEditControl edit_;
    Platform platform_;
};

}  // namespace platform
