/*
 * Wraps the phone's device interfaces so that every call is passed to the wrapped device first and
 * then written as one trace line holding its arguments and the device's answer, which is why each
 * line can show what came back. Every line goes through CBoundedLog, which counts bytes against
 * two bounds, one for the current unit of work and one for the whole run. Once a bound is passed,
 * later lines are dropped without reaching the output, and a single closing line says how much had
 * been written.
 */
#include "app/shell/SubwayHeadlessDevices.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/utf.h"

namespace {

// The driver follows the record's path for at most the phone's MAX_PATH characters.
constexpr std::size_t kMaxLedPath = 260;

// Sixteen characters hold "0x", at most eight hex digits of a 32-bit value and the terminator.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Only the effect block's length is traced, never its bytes.
std::string Block(std::span<const std::uint8_t> ivt) { return std::to_string(ivt.size()) + "-byte block"; }

// The library's answer, then what it wrote to the caller's output (when asked for and given).
std::string Answer(platform::VibeResult result, const std::int32_t* output = nullptr,
                   const std::string& label = std::string()) {
    std::string text = " -> " + std::to_string(result);
    // The output is shown only when the caller passed one and the call succeeded; otherwise it may
    // never have been written. An output of 3 with the label "device " appends ", device 3".
    if (output != nullptr && result == platform::VIBE_S_SUCCESS) text += ", " + label + std::to_string(*output);
    return text;
}

const char* Truth(bool value) { return value ? "true" : "false"; }

}  // namespace

void CBoundedLog::write(std::string_view utf8) {
    // After either closing line has been written, every later line is dropped here without being
    // counted.
    if (m_unitOver || m_runOver) return;
    // A line as the output writes it: its text and one line break.
    const auto fits = [](std::uint64_t bytes, std::uint64_t written, std::uint64_t bound) {
        // Taking min(written, bound) keeps the unsigned subtraction from wrapping when written
        // already exceeds the bound. For example, with bound 100 and written 120 the room left is
        // 0, so every line is refused.
        return bytes <= bound - std::min(written, bound);
    };
    // The count includes the line break the output adds, so a 9-character line counts as 10 bytes.
    const std::size_t bytes = utf8.size() + 1;
    if (fits(bytes, m_unitWritten, m_unitBytes) && fits(bytes, m_runWritten, m_runBytes)) {
        m_unitWritten += bytes;
        m_runWritten += bytes;
        m_kept.lines += 1;
        m_kept.bytes += bytes;
        m_out.write(utf8);
        return;
    }
    // The unit's closing line is part of the run's log; one that would pass the run's bound
    // gives way to the run's.
    const std::string unitLine =
        "log: the rest of this call's lines are dropped (" + std::to_string(m_unitWritten) + " bytes written)";
    // The unit's closing line is written only if the refused line itself would still fit the run
    // and the notice fits too. The notice counts toward the run but not toward the unit.
    if (fits(bytes, m_runWritten, m_runBytes) && fits(unitLine.size() + 1, m_runWritten, m_runBytes)) {
        m_unitOver = true;
        m_runWritten += unitLine.size() + 1;
        m_out.write(unitLine);
        return;
    }
    // The run's closing line is written without being counted, since nothing follows it.
    m_runOver = true;
    m_out.write("log: the rest of this run's lines are dropped (" + std::to_string(m_runWritten) + " bytes written)");
}

platform::VibeResult CTracingHaptics::initialize(std::uint32_t apiVersion) {
    const platform::VibeResult result = m_device.initialize(apiVersion);
    m_trace.write("haptics: initialize(" + Hex(apiVersion) + ")" + Answer(result));
    return result;
}

platform::VibeResult CTracingHaptics::open_device(std::int32_t deviceIndex, std::int32_t* device) {
    const platform::VibeResult result = m_device.open_device(deviceIndex, device);
    m_trace.write("haptics: open_device(" + std::to_string(deviceIndex) + ")" + Answer(result, device, "device "));
    return result;
}

platform::VibeResult CTracingHaptics::set_device_property_int32(std::int32_t device, std::int32_t property,
                                                                std::int32_t value) {
    const platform::VibeResult result = m_device.set_device_property_int32(device, property, value);
    m_trace.write("haptics: set_device_property_int32(" + std::to_string(device) + ", " + std::to_string(property) +
                  ", " + std::to_string(value) + ")" + Answer(result));
    return result;
}

platform::VibeResult CTracingHaptics::get_device_capability_int32(std::int32_t deviceIndex, std::int32_t capability,
                                                                  std::int32_t* value) {
    const platform::VibeResult result = m_device.get_device_capability_int32(deviceIndex, capability, value);
    m_trace.write("haptics: get_device_capability_int32(" + std::to_string(deviceIndex) + ", " +
                  std::to_string(capability) + ")" + Answer(result, value));
    return result;
}

platform::VibeResult CTracingHaptics::stop_all_playing_effects(std::int32_t device) {
    const platform::VibeResult result = m_device.stop_all_playing_effects(device);
    m_trace.write("haptics: stop_all_playing_effects(" + std::to_string(device) + ")" + Answer(result));
    return result;
}

platform::VibeResult CTracingHaptics::play_ivt_effect_repeat(std::int32_t device, std::span<const std::uint8_t> ivt,
                                                             std::int32_t effectIndex, std::uint8_t repeat,
                                                             std::int32_t* effect) {
    const platform::VibeResult result = m_device.play_ivt_effect_repeat(device, ivt, effectIndex, repeat, effect);
    m_trace.write("haptics: play_ivt_effect_repeat(" + std::to_string(device) + ", " + Block(ivt) + ", " +
                  std::to_string(effectIndex) + ", " + std::to_string(repeat) + ")" +
                  Answer(result, effect, "effect "));
    return result;
}

platform::VibeResult CTracingHaptics::get_ivt_effect_duration(std::span<const std::uint8_t> ivt,
                                                              std::int32_t effectIndex, std::int32_t* durationMs) {
    const platform::VibeResult result = m_device.get_ivt_effect_duration(ivt, effectIndex, durationMs);
    std::string line = "haptics: get_ivt_effect_duration(" + Block(ivt) + ", " + std::to_string(effectIndex) + ")" +
                       Answer(result, durationMs);
    // The " ms" unit is appended only when a duration was actually reported.
    if (durationMs != nullptr && result == platform::VIBE_S_SUCCESS) line += " ms";
    m_trace.write(line);
    return result;
}

bool CTracingLedDriver::set_device(std::uint32_t infoId, const platform::NledSettingsInfo& info) {
    static constexpr const char* kStates[] = {"off", "on", "blink"};
    std::string line = "led: set_device(" + std::to_string(infoId) + ", LED " + std::to_string(info.led_num) + " ";
    // The values 0 to 2 are named; any other value is shown as its number, for example "state 7".
    line += info.off_on_blink >= 0 && info.off_on_blink <= 2 ? kStates[info.off_on_blink]
                                                             : "state " + std::to_string(info.off_on_blink);
    if (info.meta_cycle_on != nullptr) {
        std::u16string path;
        // The path is copied up to its terminator but for no more than 260 UTF-16 units, so a path
        // with no terminator is not read past that length.
        for (std::size_t i = 0; i < kMaxLedPath && info.meta_cycle_on[i] != u'\0'; ++i) path += info.meta_cycle_on[i];
        line += ", \"" + platform::utf16_to_utf8(path) + "\"";
    }
    // The whole line is built before the driver is called and written only after it returns, so
    // the line ends with the driver's answer.
    const bool done = m_device.set_device(infoId, info);
    m_trace.write(line + ") -> " + Truth(done));
    return done;
}

bool CTracingSoundPlayer::play_sound(std::u16string_view path, std::uint32_t flags) {
    const bool played = m_device.play_sound(path, flags);
    m_trace.write("touch sound: play_sound(\"" + platform::utf16_to_utf8(path) + "\", " + Hex(flags) + ") -> " +
                  Truth(played));
    return played;
}

int CTracingLauncher::run_and_wait(std::string_view program, const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& events, std::uint32_t timeout_ms) {
    const int answer = m_launcher.run_and_wait(program, arguments, events, timeout_ms);
    std::string line = "message box: " + std::string(program);
    for (const std::string& argument : arguments) line += " \"" + argument + "\"";
    // An answer that indexes into `events` is shown as that event's name. Any other answer, such
    // as -1 for none, is shown as its number.
    line += " -> " +
            (answer >= 0 && static_cast<std::size_t>(answer) < events.size() ? events[answer] : std::to_string(answer));
    m_trace.write(line);
    return answer;
}
