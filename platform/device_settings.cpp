#include "platform/device_settings.h"

namespace platform {

namespace {

// A value of any type counts as present: a setting the user or another program wrote is theirs.
void seed_dword(Registry& registry, std::u16string_view key_path, std::u16string_view name, uint32_t value) {
    RegKey key = 0;
    if (registry.create_key(HKEY_CURRENT_USER, key_path, &key) != ERROR_SUCCESS) return;
    uint32_t size = 0;
    if (registry.query_value(key, name, nullptr, nullptr, &size) == ERROR_FILE_NOT_FOUND) {
        registry.set_dword(key, name, value);
    }
    registry.close_key(key);
}

}  // namespace

void seed_device_settings(Registry& registry) {
    seed_dword(registry, kDeviceVolumeKey, kDeviceVolumeValue, kDefaultDeviceVolume);
    seed_dword(registry, kTouchSettingsKey, kTouchSoundOnValue, 1);
    seed_dword(registry, kTouchSettingsKey, kTouchEventValue, 1);
    seed_dword(registry, kTouchSettingsKey, kTouchVibeOnValue, 0);
    seed_dword(registry, kTouchSettingsKey, kTouchVibeStrengthValue, 2);
}

}  // namespace platform
