// The phone's haptics library: an effect player for the vibration actuator. The calls and numbers
// are the library's own (results 0 on success, negative on failure; handles are small integers);
// the program passes its effect blocks as opaque bytes.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

using VibeResult = int32_t;
constexpr VibeResult VIBE_S_SUCCESS = 0;
constexpr VibeResult VIBE_E_FAIL = -4;
constexpr int32_t VIBE_INVALID_HANDLE = -1;

// Device properties the program sets.
constexpr int32_t VIBE_DEVPROPTYPE_PRIORITY = 1;
constexpr int32_t VIBE_DEVPROPTYPE_MASTERSTRENGTH = 3;

class Haptics {
public:
    virtual ~Haptics() = default;
    virtual VibeResult initialize(uint32_t api_version) = 0;
    virtual VibeResult open_device(int32_t device_index, int32_t* device) = 0;
    virtual VibeResult set_device_property_int32(int32_t device, int32_t property, int32_t value) = 0;
    // `value` may be null (the call then only reports whether the capability exists).
    virtual VibeResult get_device_capability_int32(int32_t device_index, int32_t capability, int32_t* value) = 0;
    virtual VibeResult stop_all_playing_effects(int32_t device) = 0;
    // Plays effect `effect_index` of the block `repeat` + 1 times. The library reads nothing beyond
    // the span; `effect` (may be null) receives the playing effect's handle.
    virtual VibeResult play_ivt_effect_repeat(int32_t device, std::span<const uint8_t> ivt, int32_t effect_index,
                                              uint8_t repeat, int32_t* effect) = 0;
    // `duration_ms` may be null.
    virtual VibeResult get_ivt_effect_duration(std::span<const uint8_t> ivt, int32_t effect_index,
                                               int32_t* duration_ms) = 0;
};

}  // namespace platform
