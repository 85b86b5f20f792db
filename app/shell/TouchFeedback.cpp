#include "app/shell/TouchFeedback.h"

#include <string>

#include "app/shell/TouchVibe.h"

using platform::ERROR_SUCCESS;
using platform::HKEY_CURRENT_USER;

namespace {

// A setting that is missing or not a DWORD cannot be read.
bool ReadTouchSetting(const platform::Platform& platform, std::u16string_view name, std::uint32_t* value) {
    return platform.registry != nullptr &&
           platform.registry->get_dword(HKEY_CURRENT_USER, kTouchSettingsKey, name, value) == ERROR_SUCCESS;
}

}  // namespace

bool PlayTouchEffect(const platform::Platform& platform, std::u16string_view name, int kind) {
    if (name.empty() || (kind != kTouchEffectSound && kind != kTouchEffectVibe)) return false;
    // Content names an effect file of the system folder, never a path to elsewhere.
    if (name.find_first_of(u"\\/") != std::u16string_view::npos || name.find(u'\0') != std::u16string_view::npos) {
        return false;
    }
    std::u16string path(kTouchEffectFolder);
    path += name;
    path += kind == kTouchEffectSound ? u".wav" : u".ivt";
    if (path.size() >= kTouchEffectPathLimit) return false;
    return kind == kTouchEffectSound ? PlayTouchSound(platform, path) : PlayTouchVibe(platform, path);
}

bool PlayTouchSound(const platform::Platform& platform, std::u16string_view path) {
    std::uint32_t soundOn = 0;
    if (!ReadTouchSetting(platform, kTouchSoundOnValue, &soundOn) || soundOn == 0) return false;
    // The player's answer is not examined: the effect counts as played once the settings allow it.
    if (platform.sounds != nullptr) platform.sounds->play_sound(path, platform::SND_ASYNC);
    return true;
}

bool PlayTouchVibe(const platform::Platform& platform, std::u16string_view path) {
    std::uint32_t touchEvent = 0;
    if (!ReadTouchSetting(platform, kTouchEventValue, &touchEvent) || touchEvent != 1) return false;
    std::uint32_t vibeOn = 0;
    if (!ReadTouchSetting(platform, kTouchVibeOnValue, &vibeOn) || vibeOn == 0) return false;
    if (path.size() >= kTouchEffectPathLimit || path.find(u'\0') != std::u16string_view::npos) return false;

    // The driver reads the path through the record during the call; it must be zero-terminated.
    char16_t buffer[kTouchEffectPathLimit] = {};
    path.copy(buffer, path.size());
    platform::NledSettingsInfo info;
    info.led_num = kVibeLed;
    info.off_on_blink = 1;
    info.total_cycle_time = 0;
    info.on_time = 0;
    info.off_time = 0;
    info.meta_cycle_on = buffer;
    info.meta_cycle_off = kVibeLedMetaCycleOff;
    if (platform.leds != nullptr) platform.leds->set_device(platform::NLED_SETTINGS_INFO_ID, info);
    return true;
}
