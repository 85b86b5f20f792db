#include "platform/desktop/desktop_devices.h"

#include <dlfcn.h>

#include <string>

#include "platform/utf.h"

namespace platform {

namespace {

constexpr size_t kMaxLedPath = 260;

std::string number(int64_t value) { return std::to_string(value); }

}  // namespace

VibeResult LoggingHaptics::initialize(uint32_t api_version) {
    debug_.write("[haptics] initialize version " + number(api_version));
    return VIBE_S_SUCCESS;
}

VibeResult LoggingHaptics::open_device(int32_t device_index, int32_t* device) {
    debug_.write("[haptics] open device " + number(device_index));
    if (device != nullptr) *device = 1;
    return VIBE_S_SUCCESS;
}

VibeResult LoggingHaptics::set_device_property_int32(int32_t device, int32_t property, int32_t value) {
    debug_.write("[haptics] device " + number(device) + " property " + number(property) + " = " + number(value));
    return VIBE_S_SUCCESS;
}

VibeResult LoggingHaptics::get_device_capability_int32(int32_t, int32_t, int32_t* value) {
    if (value != nullptr) *value = 0;
    return VIBE_S_SUCCESS;
}

VibeResult LoggingHaptics::stop_all_playing_effects(int32_t device) {
    debug_.write("[haptics] device " + number(device) + " stop all effects");
    return VIBE_S_SUCCESS;
}

VibeResult LoggingHaptics::play_ivt_effect_repeat(int32_t device, std::span<const uint8_t> ivt, int32_t effect_index,
                                                  uint8_t repeat, int32_t* effect) {
    debug_.write("[haptics] device " + number(device) + " play effect " + number(effect_index) + " of a " +
                 number(static_cast<int64_t>(ivt.size())) + "-byte block, repeat " + number(repeat));
    if (effect != nullptr) *effect = next_effect_++;
    return VIBE_S_SUCCESS;
}

VibeResult LoggingHaptics::get_ivt_effect_duration(std::span<const uint8_t>, int32_t, int32_t* duration_ms) {
    if (duration_ms != nullptr) *duration_ms = 0;
    return VIBE_S_SUCCESS;
}

bool LoggingLedDriver::set_device(uint32_t info_id, const NledSettingsInfo& info) {
    std::u16string path;
    if (info.meta_cycle_on != nullptr) {
        for (size_t i = 0; i < kMaxLedPath && info.meta_cycle_on[i] != u'\0'; ++i)
            path.push_back(info.meta_cycle_on[i]);
    }
    debug_.write("[led] info " + number(info_id) + " led " + number(info.led_num) + " state " +
                 number(info.off_on_blink) + (path.empty() ? std::string() : " file " + utf16_to_utf8(path)));
    return true;
}

namespace {

// ALSA's error handler: its messages are the sound system's own business.
void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA reports a missing card or device with a handful of raw lines on standard error, which
// SDL cannot stop. The library SDL loads is the one already loaded here, with its handler set to
// keep quiet; without ALSA on the machine there is nothing to quiet.
void QuietAlsa() {
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(ErrorHandler);
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler"))) set(&QuietAlsaError);
    // Kept loaded: SDL opens the same library, with the handler set.
}

}  // namespace

SdlAudioSystem::~SdlAudioSystem() {
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudioSystem::start() {
    if (unavailable_) return false;
    if (initialised_) return true;
    QuietAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        no_device();
        return false;
    }
    initialised_ = true;
    return true;
}

void SdlAudioSystem::no_device() {
    if (unavailable_) return;
    // Without a device every later sound would fail the same way: it is said once, and nothing
    // is tried after.
    debug_.write(std::string("[sound] no audio device, so no sound: ") + SDL_GetError());
    unavailable_ = true;
}

bool SdlAudioSystem::device_opens() {
    if (device_seen_) return true;
    if (!start()) return false;
    SDL_AudioSpec wanted{};
    wanted.freq = 22050;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 1024;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device == 0) {
        no_device();
        return false;
    }
    SDL_CloseAudioDevice(device);
    device_seen_ = true;
    return true;
}

SdlAudioOutput::~SdlAudioOutput() { stop(); }

bool SdlAudioOutput::play(std::span<const int16_t> samples, int32_t rate, int32_t channels) {
    stop();
    if (samples.empty() || rate < 1 || channels < 1 || channels > 2 || samples.size() > UINT32_MAX / 2) return false;
    if (!system_.start()) return false;
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = 1024;
    // No callback: the sound is queued whole. No obtained spec: SDL converts for the device.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device_ == 0) {
        system_.no_device();
        return false;
    }
    system_.device_opened();
    if (SDL_QueueAudio(device_, samples.data(), static_cast<Uint32>(samples.size() * 2)) != 0) {
        stop();
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SdlAudioOutput::stop() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
}

bool SdlAudioOutput::has_device() { return system_.device_opens(); }

}  // namespace platform
