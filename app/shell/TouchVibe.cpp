#include "app/shell/TouchVibe.h"

#include <array>
#include <initializer_list>

using platform::HKEY_CURRENT_USER;

namespace {

// Our own effect blocks, one effect each, in the sizes of the phone's originals. Layout: format
// version 1, effect count 1, segment count (16-bit little-endian), then per segment the
// duration in milliseconds and the magnitude 0 to 10000 (16-bit little-endian each), zero
// padding to the block size.
struct Pulse {
    std::uint16_t durationMs;
    std::uint16_t magnitude;
};

template <std::size_t N>
constexpr std::array<std::uint8_t, N> MakeEffectBlock(std::initializer_list<Pulse> pulses) {
    std::array<std::uint8_t, N> block{};
    if (4 + pulses.size() * 4 > N) throw "effect block too small for its pulses";
    block[0] = 1;
    block[1] = 1;
    block[2] = static_cast<std::uint8_t>(pulses.size());
    block[3] = static_cast<std::uint8_t>(pulses.size() >> 8);
    std::size_t at = 4;
    for (const Pulse& pulse : pulses) {
        block[at++] = static_cast<std::uint8_t>(pulse.durationMs);
        block[at++] = static_cast<std::uint8_t>(pulse.durationMs >> 8);
        block[at++] = static_cast<std::uint8_t>(pulse.magnitude);
        block[at++] = static_cast<std::uint8_t>(pulse.magnitude >> 8);
    }
    return block;
}

constexpr auto kEffect0 = MakeEffectBlock<88>({{400, 10000}, {200, 0}, {400, 10000}});
constexpr auto kEffect1 =
    MakeEffectBlock<144>({{150, 8000}, {100, 0}, {150, 8000}, {600, 0}, {150, 8000}, {100, 0}, {150, 8000}});
constexpr auto kEffect2 = MakeEffectBlock<144>({{1000, 10000}, {500, 0}, {1000, 10000}});
constexpr auto kEffect3 = MakeEffectBlock<168>(
    {{100, 6000}, {100, 0}, {100, 7000}, {100, 0}, {100, 8000}, {100, 0}, {100, 9000}, {100, 0}, {300, 10000}});
constexpr auto kEffect4 = MakeEffectBlock<136>({{250, 10000}, {250, 0}, {250, 10000}, {250, 0}, {250, 10000}});
constexpr auto kEffect5 = MakeEffectBlock<72>({{60, 10000}});
constexpr auto kEffect6 = MakeEffectBlock<72>({{30, 7000}});

constexpr std::span<const std::uint8_t> kEffects[kBuiltinVibeEffectCount] = {kEffect0, kEffect1, kEffect2, kEffect3,
                                                                             kEffect4, kEffect5, kEffect6};

std::unique_ptr<CTouchVibe>& InstanceSlot() {
    static std::unique_ptr<CTouchVibe> instance;
    return instance;
}

}  // namespace

std::span<const std::uint8_t> BuiltinVibeEffect(int n) {
    if (n < 0 || n >= kBuiltinVibeEffectCount) return {};
    return kEffects[n];
}

std::int32_t TouchVibeStrengthToDevice(std::uint32_t setting) {
    return setting <= 4 ? static_cast<std::int32_t>(setting + 1) * 2000 : -1;
}

CTouchVibe::CTouchVibe(const platform::Platform& platform, platform::WindowHandle mainWindow,
                       ContentEventSender sendEvent)
    : m_platform(platform), m_mainWindow(mainWindow), m_sendEvent(std::move(sendEvent)) {
    OpenDevice();
    if (m_platform.registry != nullptr) {
        if (m_platform.registry->notify_callback(HKEY_CURRENT_USER, kTouchSettingsKey, kTouchVibeStrengthValue,
                                                 OnTouchVibeStrengthChanged, reinterpret_cast<std::uintptr_t>(this),
                                                 &m_strengthNotify) != platform::ERROR_SUCCESS) {
            m_strengthNotify = 0;
        }
    }
    ApplyStrength();
}

CTouchVibe::~CTouchVibe() {
    // The callback and the timer carry this object's address: neither may outlive it.
    if (m_strengthNotify != 0 && m_platform.registry != nullptr)
        m_platform.registry->close_notification(m_strengthNotify);
    if (m_bellTimer != 0 && m_platform.windows != nullptr) m_platform.windows->kill_timer(m_mainWindow, m_bellTimer);
}

CTouchVibe& CTouchVibe::Instance(const platform::Platform& platform, platform::WindowHandle mainWindow,
                                 ContentEventSender sendEvent) {
    std::unique_ptr<CTouchVibe>& slot = InstanceSlot();
    if (!slot) slot = std::make_unique<CTouchVibe>(platform, mainWindow, std::move(sendEvent));
    return *slot;
}

CTouchVibe* CTouchVibe::Existing() { return InstanceSlot().get(); }

void CTouchVibe::DestroyInstance() { InstanceSlot().reset(); }

void CTouchVibe::OpenDevice() {
    platform::Haptics* haptics = m_platform.haptics;
    if (m_opened || haptics == nullptr) return;
    // The library's answers are not examined: a device that fails to open simply plays nothing.
    haptics->initialize(kImmVibeApiVersion);
    haptics->open_device(0, &m_device);
    haptics->set_device_property_int32(m_device, platform::VIBE_DEVPROPTYPE_PRIORITY, kVibePriority);
    haptics->get_device_capability_int32(0, kVibeCapabilityA, &m_capabilities[0]);
    haptics->get_device_capability_int32(0, kVibeCapabilityB, &m_capabilities[1]);
    m_opened = true;
}

void CTouchVibe::ApplyStrength() {
    if (m_platform.registry == nullptr || m_platform.haptics == nullptr) return;
    std::uint32_t setting = 0;
    if (m_platform.registry->get_dword(HKEY_CURRENT_USER, kTouchSettingsKey, kTouchVibeStrengthValue, &setting) !=
        platform::ERROR_SUCCESS) {
        return;
    }
    const std::int32_t strength = TouchVibeStrengthToDevice(setting);
    if (strength < 0) return;
    m_platform.haptics->set_device_property_int32(m_device, platform::VIBE_DEVPROPTYPE_MASTERSTRENGTH, strength);
}

void CTouchVibe::PlayEffect(int n) {
    platform::Haptics* haptics = m_platform.haptics;
    if (haptics == nullptr) return;
    haptics->stop_all_playing_effects(m_device);
    const std::span<const std::uint8_t> block = BuiltinVibeEffect(n);
    if (!block.empty()) {
        haptics->play_ivt_effect_repeat(m_device, block, 0, 0, &m_lastEffect);
        haptics->get_ivt_effect_duration(block, 0, nullptr);
    }
    // The content waits for the finished event whatever it asked to play, so the timer runs
    // even for a number without a pattern. Re-arming replaces a running timer.
    if (m_platform.windows != nullptr) {
        const std::uintptr_t id =
            m_platform.windows->set_timer(m_mainWindow, kVibeBellTimerId, kVibeBellTimerMs, BellTimerProc, this);
        if (id != 0) m_bellTimer = id;
    }
}

void CTouchVibe::StopAll() {
    if (m_platform.haptics != nullptr) m_platform.haptics->stop_all_playing_effects(m_device);
}

void CTouchVibe::OnVibeBellTimer() {
    // The timer ends before the event goes out: the content may start the next pattern from its
    // handler, and that pattern's timer must survive.
    if (m_bellTimer != 0 && m_platform.windows != nullptr) m_platform.windows->kill_timer(m_mainWindow, m_bellTimer);
    m_bellTimer = 0;
    if (m_sendEvent) m_sendEvent(kVibeBellFinishedEvent);
}

void CTouchVibe::BellTimerProc(void* context, platform::WindowHandle, std::uint32_t, std::uintptr_t, std::uint32_t) {
    static_cast<CTouchVibe*>(context)->OnVibeBellTimer();
}

void OnTouchVibeStrengthChanged(platform::RegNotify, std::uintptr_t userData, const std::uint8_t*, std::uint32_t) {
    // The setting is read again from the registry rather than from the notification's bytes, so
    // a value of another type is ignored the same way at start-up and later.
    if (userData != 0) reinterpret_cast<CTouchVibe*>(userData)->ApplyStrength();
}
