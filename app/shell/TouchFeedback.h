#pragma once

// Touch feedback for soft keys and content buttons: a short sound from a file and a short
// vibration through the LED driver, each only while the user's settings under
// HKCU kTouchSettingsKey allow it (read at every use).

#include <cstdint>
#include <string_view>

#include "platform/device_settings.h"
#include "platform/platform.h"

using platform::kTouchEventValue;
using platform::kTouchSoundOnValue;
using platform::kTouchVibeOnValue;

// Touch-effect files live in the phone's system folder.
inline constexpr char16_t kTouchEffectFolder[] = u"\\Windows\\";

inline constexpr int kTouchEffectSound = 0;
inline constexpr int kTouchEffectVibe = 1;

// The LED whose driver plays vibration files, and the record values it expects.
inline constexpr std::uint32_t kVibeLed = 10;
inline constexpr std::int32_t kVibeLedMetaCycleOff = 999;
// The driver copies the path into a buffer of the phone's MAX_PATH characters, zero included.
inline constexpr std::size_t kTouchEffectPathLimit = 260;

// Plays the touch sound "<folder><name>.wav" (kind 0) or the touch vibration
// "<folder><name>.ivt" (kind 1). False for another kind, for a name that is empty, holds a path
// separator or a zero character, or makes the path too long, and when the settings switch the
// effect off.
bool PlayTouchEffect(const platform::Platform& platform, std::u16string_view name, int kind);
// False when "TouchSoundOn" is 0 or cannot be read.
bool PlayTouchSound(const platform::Platform& platform, std::u16string_view path);
// False when "TouchEvent" is not 1 or "TouchVibeOn" is 0 or cannot be read.
bool PlayTouchVibe(const platform::Platform& platform, std::u16string_view path);
