// The phone's own settings that the program reads and a fresh phone comes with: the device
// volume and the touch-feedback switches of the control panel. A backend that stands for a
// whole phone (the desktop, the headless program) gives its registry these settings once; the
// user's later changes are kept.
#pragma once

#include <cstdint>

#include "platform/registry.h"

namespace platform {

// HKCU "ControlPanel\Volume" "Volume": the device volume as one of the phone's five steps
// (0x33333333 quietest .. 0xFFFFFFFF loudest), 0 for no sound.
inline constexpr char16_t kDeviceVolumeKey[] = u"ControlPanel\\Volume";
inline constexpr char16_t kDeviceVolumeValue[] = u"Volume";
inline constexpr uint32_t kDeviceVolumeSteps[] = {0x33333333u, 0x66666666u, 0x99999999u, 0xCCCCCCCCu, 0xFFFFFFFFu};
inline constexpr uint32_t kDefaultDeviceVolume = 0xCCCCCCCCu;

// HKCU "ControlPanel\VibeTonz": the touch-feedback switches (DWORD values).
inline constexpr char16_t kTouchSettingsKey[] = u"ControlPanel\\VibeTonz";
inline constexpr char16_t kTouchSoundOnValue[] = u"TouchSoundOn";
inline constexpr char16_t kTouchEventValue[] = u"TouchEvent";
inline constexpr char16_t kTouchVibeOnValue[] = u"TouchVibeOn";
inline constexpr char16_t kTouchVibeStrengthValue[] = u"TouchVibeStrength";

// Writes each setting that is missing: the device volume (kDefaultDeviceVolume), touch sounds
// on, touch events on, touch vibration off (this device has no vibration motor), the middle
// vibration strength. Values already present, whatever they hold, are left alone.
void seed_device_settings(Registry& registry);

}  // namespace platform
