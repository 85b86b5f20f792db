#pragma once

// Vibration patterns of the alarm screens, played through the haptics library. One object for
// the program, created on first use; the device is opened once and never closed. The strength
// follows the user's touch-vibration setting while the program runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "platform/device_settings.h"
#include "platform/platform.h"

// Sends an "s" event to the content (the host subclass's SendEvent).
using ContentEventSender = std::function<void(std::u16string_view event)>;

// The touch-feedback settings of the phone's control panel (DWORD values, read at every use).
using platform::kTouchSettingsKey;
using platform::kTouchVibeStrengthValue;

// Haptics library version the program was built against.
inline constexpr std::uint32_t kImmVibeApiVersion = 0x2000044;
// Capabilities read once when the device opens (kept, not used further).
inline constexpr std::int32_t kVibeCapabilityA = 6;
inline constexpr std::int32_t kVibeCapabilityB = 7;
inline constexpr std::int32_t kVibePriority = 10;

// Window timer on the main window that tells the content a played pattern is over.
inline constexpr std::uintptr_t kVibeBellTimerId = 35545;
inline constexpr std::uint32_t kVibeBellTimerMs = 5500;
inline constexpr char16_t kVibeBellFinishedEvent[] = u"VIBE_BELL_PLAY_FINISHED";

// The built-in effect blocks, numbered 0 to 6; an empty span for other numbers.
inline constexpr int kBuiltinVibeEffectCount = 7;
std::span<const std::uint8_t> BuiltinVibeEffect(int n);

// Device strength for a "TouchVibeStrength" setting of 0 to 4; -1 for any other setting.
std::int32_t TouchVibeStrengthToDevice(std::uint32_t setting);

class CTouchVibe {
public:
    // Opens the device, watches "TouchVibeStrength" and applies it. Borrows the platform;
    // `mainWindow` carries the bell timer, `sendEvent` reaches the content.
    CTouchVibe(const platform::Platform& platform, platform::WindowHandle mainWindow, ContentEventSender sendEvent);
    // Closes the watch and the timer; the device stays open, as the phone's library expects.
    ~CTouchVibe();
    CTouchVibe(const CTouchVibe&) = delete;
    CTouchVibe& operator=(const CTouchVibe&) = delete;

    // The program's object, created with these arguments on first use (later calls ignore them).
    static CTouchVibe& Instance(const platform::Platform& platform, platform::WindowHandle mainWindow,
                                ContentEventSender sendEvent);
    // The object when it exists, else null.
    static CTouchVibe* Existing();
    // Ends the program's object (at shutdown).
    static void DestroyInstance();

    void OpenDevice();
    void ApplyStrength();
    // "PLAY_VIBRATION" with the content's number minus 1.
    void PlayEffect(int n);
    // "STOP_VIBRATION".
    void StopAll();
    // Timer kVibeBellTimerId.
    void OnVibeBellTimer();

    bool IsOpened() const { return m_opened; }
    std::int32_t DeviceHandle() const { return m_device; }
    std::int32_t LastEffect() const { return m_lastEffect; }

private:
    static void BellTimerProc(void* context, platform::WindowHandle window, std::uint32_t message, std::uintptr_t id,
                              std::uint32_t tick);

    const platform::Platform& m_platform;
    platform::WindowHandle m_mainWindow;
    ContentEventSender m_sendEvent;
    bool m_opened = false;
    platform::RegNotify m_strengthNotify = 0;
    std::int32_t m_device = platform::VIBE_INVALID_HANDLE;
    std::int32_t m_lastEffect = platform::VIBE_INVALID_HANDLE;
    std::int32_t m_capabilities[2] = {};
    std::uintptr_t m_bellTimer = 0;  // id of the armed bell timer, 0 when none
};

// Registry callback on "TouchVibeStrength"; `userData` is the CTouchVibe it was registered for.
void OnTouchVibeStrengthChanged(platform::RegNotify notify, std::uintptr_t userData, const std::uint8_t* data,
                                std::uint32_t size);
