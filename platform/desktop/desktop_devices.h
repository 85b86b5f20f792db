// The desktop's devices. It has no vibration motor or LED: those stand-ins say what the program
// asked for on the debug output and answer as a working device would. Sound goes to the
// computer's audio device through SDL2.
#pragma once

#include <SDL.h>

#include "platform/audio_output.h"
#include "platform/debug_output.h"
#include "platform/haptics.h"
#include "platform/led.h"
#include "platform/touch_sound.h"

namespace platform {

class LoggingHaptics : public Haptics {
public:
    explicit LoggingHaptics(DebugOutput& debug) : debug_(debug) {}
    VibeResult initialize(uint32_t api_version) override;
    VibeResult open_device(int32_t device_index, int32_t* device) override;
    VibeResult set_device_property_int32(int32_t device, int32_t property, int32_t value) override;
    VibeResult get_device_capability_int32(int32_t device_index, int32_t capability, int32_t* value) override;
    VibeResult stop_all_playing_effects(int32_t device) override;
    VibeResult play_ivt_effect_repeat(int32_t device, std::span<const uint8_t> ivt, int32_t effect_index,
                                      uint8_t repeat, int32_t* effect) override;
    VibeResult get_ivt_effect_duration(std::span<const uint8_t> ivt, int32_t effect_index,
                                       int32_t* duration_ms) override;

private:
    DebugOutput& debug_;
    int32_t next_effect_ = 1;
};

class LoggingLedDriver : public LedDriver {
public:
    explicit LoggingLedDriver(DebugOutput& debug) : debug_(debug) {}
    bool set_device(uint32_t info_id, const NledSettingsInfo& info) override;

private:
    DebugOutput& debug_;
};

// SDL2's audio for all the outputs of one program: started with the first sound, and found
// missing once. Without an audio device the program says so once, in its own words: the sound
// system's own complaints (ALSA writes its errors straight to standard error) are kept quiet.
class SdlAudioSystem {
public:
    explicit SdlAudioSystem(DebugOutput& debug) : debug_(debug) {}
    ~SdlAudioSystem();
    SdlAudioSystem(const SdlAudioSystem&) = delete;
    SdlAudioSystem& operator=(const SdlAudioSystem&) = delete;
    // Starts SDL2's audio once; false when there is no audio device (said once).
    bool start();
    // An output could not open a device: there is none, and no output tries again.
    void no_device();
    // Whether a device opens at all, asked once (an output that played has answered it).
    bool device_opens();
    void device_opened() { device_seen_ = true; }

private:
    DebugOutput& debug_;
    bool initialised_ = false;
    bool unavailable_ = false;
    bool device_seen_ = false;
};

// One SDL2 audio device per output, opened for each sound in the sound's own format (SDL
// converts to what the computer plays) and fed the whole sound at once, so no callback runs on
// SDL's thread. Outputs play side by side.
class SdlAudioOutput : public AudioOutput {
public:
    explicit SdlAudioOutput(SdlAudioSystem& system) : system_(system) {}
    ~SdlAudioOutput() override;
    SdlAudioOutput(const SdlAudioOutput&) = delete;
    SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;
    bool play(std::span<const int16_t> samples, int32_t rate, int32_t channels) override;
    void stop() override;
    bool has_device() override;

private:
    SdlAudioSystem& system_;
    SDL_AudioDeviceID device_ = 0;
};

}  // namespace platform
