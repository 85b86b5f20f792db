#include "platform/headless/recording_devices.h"

namespace platform {

namespace {

// The driver reads the path through the record's pointer; a path longer than the phone's
// MAX_PATH is not a path it would follow.
constexpr size_t kMaxLedPath = 260;

}  // namespace

// Every haptics method goes through here, so the per-kind count and the kept list stay in step;
// the count is indexed by the Kind value.
VibeResult RecordingHaptics::record(HapticsCall call) {
    ++kind_counts_[static_cast<size_t>(call.kind)];
    calls_.add(std::move(call));
    return result;
}

VibeResult RecordingHaptics::initialize(uint32_t api_version) {
    return record({HapticsCall::Kind::initialize, {api_version}, {}, false});
}

VibeResult RecordingHaptics::open_device(int32_t device_index, int32_t* device) {
    if (device != nullptr && result == VIBE_S_SUCCESS) *device = device_handle;
    return record({HapticsCall::Kind::open_device, {device_index}, {}, device != nullptr});
}

VibeResult RecordingHaptics::set_device_property_int32(int32_t device, int32_t property, int32_t value) {
    return record({HapticsCall::Kind::set_property, {device, property, value}, {}, false});
}

VibeResult RecordingHaptics::get_device_capability_int32(int32_t device_index, int32_t capability, int32_t* value) {
    if (value != nullptr && result == VIBE_S_SUCCESS) *value = capability_value;
    return record({HapticsCall::Kind::get_capability, {device_index, capability}, {}, value != nullptr});
}

VibeResult RecordingHaptics::stop_all_playing_effects(int32_t device) {
    return record({HapticsCall::Kind::stop_all, {device}, {}, false});
}

VibeResult RecordingHaptics::play_ivt_effect_repeat(int32_t device, std::span<const uint8_t> ivt, int32_t effect_index,
                                                    uint8_t repeat, int32_t* effect) {
    // Effect handles count up from 1, one for each successful play that asks for a handle.
    if (effect != nullptr && result == VIBE_S_SUCCESS) *effect = next_effect_++;
    return record({HapticsCall::Kind::play_effect,
                   {device, effect_index, repeat},
                   std::vector<uint8_t>(ivt.begin(), ivt.end()),
                   effect != nullptr});
}

VibeResult RecordingHaptics::get_ivt_effect_duration(std::span<const uint8_t> ivt, int32_t effect_index,
                                                     int32_t* duration_ms) {
    if (duration_ms != nullptr && result == VIBE_S_SUCCESS) *duration_ms = effect_duration_ms;
    return record({HapticsCall::Kind::get_duration,
                   {effect_index},
                   std::vector<uint8_t>(ivt.begin(), ivt.end()),
                   duration_ms != nullptr});
}

bool RecordingLedDriver::set_device(uint32_t info_id, const NledSettingsInfo& info) {
    LedCall call;
    call.info_id = info_id;
    call.info = info;
    // The copy's pointer is cleared because it points into the caller's buffer; the text itself is
    // copied into meta_cycle_path.
    call.info.meta_cycle_on = nullptr;
    if (info.meta_cycle_on != nullptr) {
        call.path_given = true;
        // Copying stops at the terminator or after 260 units, whichever comes first. A pointer to
        // an empty string still sets path_given, with an empty path.
        for (size_t i = 0; i < kMaxLedPath && info.meta_cycle_on[i] != u'\0'; ++i) {
            call.meta_cycle_path.push_back(info.meta_cycle_on[i]);
        }
    }
    calls_.add(std::move(call));
    return result;
}

bool RecordingSoundPlayer::play_sound(std::u16string_view path, uint32_t flags) {
    calls_.add({std::u16string(path), flags});
    return result;
}

bool RecordingAudioOutput::play(std::span<const int16_t> samples, int32_t rate, int32_t channels) {
    played_.add({std::vector<int16_t>(samples.begin(), samples.end()), rate, channels});
    // A failed play leaves playing() false even if an earlier sound was still going.
    playing_ = result;
    return result;
}

void RecordingAudioOutput::stop() {
    // Every stop is counted, whether or not anything was playing.
    ++stops_;
    playing_ = false;
}

}  // namespace platform
