#pragma once

// The headless program's devices: the vibration device, the notification-LED driver and the
// touch-sound player of the headless platform, each call written to the program's trace as one
// line before it goes on to the device underneath, so a scripted run shows what the program asked
// of the phone's hardware. Effect blocks appear as their size, paths as text.
//
//   haptics: CALL(ARGUMENTS) -> RESULT[, OUTPUT]
//   led: set_device(INFO, LED N on|off|blink[, "FILE"]) -> true|false
//   touch sound: play_sound("PATH", FLAGS) -> true|false
//   message box: PROGRAM ARGUMENTS... -> ANSWER

#include <cstddef>
#include <cstdint>

#include "platform/debug_output.h"
#include "platform/haptics.h"
#include "platform/led.h"
#include "platform/process.h"
#include "platform/touch_sound.h"

// What one unit of the program's work (a message handled or a timer run: a frame step, an event,
// a stylus event, with every command and read the content makes inside it) may write to the
// log: twice what the engine lets one call into it trace, so the content's own trace meets the
// engine's bound first and this one stops only a flood of the program's lines.
inline constexpr std::size_t kSubwayLogUnitBytes = 4u << 20;
// What the whole run may write to the log: a thousand times what a route search of a few taps
// writes (some 65 kilobytes), so only content that floods the log frame after frame meets it, and
// standard output sent to a file cannot fill the disk.
inline constexpr std::uint64_t kSubwayLogRunBytes = 64u << 20;

// The log, bounded per unit of work and over the whole run. The line that would take the unit
// past its bytes and every later one of the unit are dropped, and one line says so:
//   log: the rest of this call's lines are dropped (N bytes written)
// The line that would take the run past its bytes and every later one are dropped, and one last
// line says so:
//   log: the rest of this run's lines are dropped (N bytes written)
// Borrows the output it writes to, which outlives it.
class CBoundedLog : public platform::DebugOutput {
public:
    CBoundedLog(platform::DebugOutput& out, std::size_t unitBytes, std::uint64_t runBytes)
        : m_out(out), m_unitBytes(unitBytes), m_runBytes(runBytes) {}
    using DebugOutput::write;
    void write(std::string_view utf8) override;
    bool writing() const override { return !m_unitOver && !m_runOver; }
    Kept kept() const override { return m_kept; }
    // A unit of work starts: its lines get the whole of the unit's bound, as far as the run's
    // bound still reaches.
    void StartUnit() {
        m_unitWritten = 0;
        m_unitOver = false;
    }

private:
    platform::DebugOutput& m_out;
    std::size_t m_unitBytes;
    std::uint64_t m_runBytes;
    std::size_t m_unitWritten = 0;
    std::uint64_t m_runWritten = 0;
    bool m_unitOver = false;
    bool m_runOver = false;
    Kept m_kept;
};

// Each borrows the device it passes calls to and the trace it writes to; both outlive it.
class CTracingHaptics : public platform::Haptics {
public:
    CTracingHaptics(platform::Haptics& device, platform::DebugOutput& trace) : m_device(device), m_trace(trace) {}
    platform::VibeResult initialize(std::uint32_t apiVersion) override;
    platform::VibeResult open_device(std::int32_t deviceIndex, std::int32_t* device) override;
    platform::VibeResult set_device_property_int32(std::int32_t device, std::int32_t property,
                                                   std::int32_t value) override;
    platform::VibeResult get_device_capability_int32(std::int32_t deviceIndex, std::int32_t capability,
                                                     std::int32_t* value) override;
    platform::VibeResult stop_all_playing_effects(std::int32_t device) override;
    platform::VibeResult play_ivt_effect_repeat(std::int32_t device, std::span<const std::uint8_t> ivt,
                                                std::int32_t effectIndex, std::uint8_t repeat,
                                                std::int32_t* effect) override;
    platform::VibeResult get_ivt_effect_duration(std::span<const std::uint8_t> ivt, std::int32_t effectIndex,
                                                 std::int32_t* durationMs) override;

private:
    platform::Haptics& m_device;
    platform::DebugOutput& m_trace;
};

class CTracingLedDriver : public platform::LedDriver {
public:
    CTracingLedDriver(platform::LedDriver& device, platform::DebugOutput& trace) : m_device(device), m_trace(trace) {}
    bool set_device(std::uint32_t infoId, const platform::NledSettingsInfo& info) override;

private:
    platform::LedDriver& m_device;
    platform::DebugOutput& m_trace;
};

class CTracingSoundPlayer : public platform::SoundPlayer {
public:
    CTracingSoundPlayer(platform::SoundPlayer& device, platform::DebugOutput& trace)
        : m_device(device), m_trace(trace) {}
    bool play_sound(std::u16string_view path, std::uint32_t flags) override;

private:
    platform::SoundPlayer& m_device;
    platform::DebugOutput& m_trace;
};

// The message-box program: what it was started with (each argument quoted) and the answer.
class CTracingLauncher : public platform::ProgramLauncher {
public:
    CTracingLauncher(platform::ProgramLauncher& launcher, platform::DebugOutput& trace)
        : m_launcher(launcher), m_trace(trace) {}
    int run_and_wait(std::string_view program, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& events, std::uint32_t timeout_ms) override;

private:
    platform::ProgramLauncher& m_launcher;
    platform::DebugOutput& m_trace;
};
