// Headless stand-ins for the haptics library, the LED driver, the sound player and the audio
// output: each call is recorded with its arguments (copies of any bytes, text or samples the
// caller lends) so tests can check what the program asked of the device. Results are
// configurable. A recorder keeps the count of every call and the last few calls only, so a
// program that calls a device without end (content calling it in a loop, frame after frame)
// holds bounded memory.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/audio_output.h"
#include "platform/haptics.h"
#include "platform/led.h"
#include "platform/touch_sound.h"

namespace platform {

// The calls a recorder keeps: the last `Kept` of them, oldest first, and how many there were.
template <typename Call, size_t Kept>
class RecentCalls {
public:
    void add(Call call) {
        ++total_;
        if (kept_.size() == Kept) kept_.pop_front();
        kept_.push_back(std::move(call));
    }
    const std::deque<Call>& kept() const { return kept_; }
    size_t total() const { return total_; }
    void clear() {
        kept_.clear();
        total_ = 0;
    }

private:
    std::deque<Call> kept_;
    size_t total_ = 0;
};

// Calls of a device kept for tests to read; far more than any test makes.
constexpr size_t kKeptDeviceCalls = 64;
// Sounds handed to the audio output, each with all its samples.
constexpr size_t kKeptSounds = 4;

struct HapticsCall {
    enum class Kind { initialize, open_device, set_property, get_capability, stop_all, play_effect, get_duration };
    Kind kind = Kind::initialize;
    // Integer arguments in call order (output pointers excluded; a null output is not recorded).
    std::vector<int64_t> args;
    std::vector<uint8_t> block;  // the effect block of play_effect and get_duration
    bool output_given = false;   // whether the caller passed an output pointer
};

class RecordingHaptics : public Haptics {
public:
    VibeResult initialize(uint32_t api_version) override;
    VibeResult open_device(int32_t device_index, int32_t* device) override;
    VibeResult set_device_property_int32(int32_t device, int32_t property, int32_t value) override;
    VibeResult get_device_capability_int32(int32_t device_index, int32_t capability, int32_t* value) override;
    VibeResult stop_all_playing_effects(int32_t device) override;
    VibeResult play_ivt_effect_repeat(int32_t device, std::span<const uint8_t> ivt, int32_t effect_index,
                                      uint8_t repeat, int32_t* effect) override;
    VibeResult get_ivt_effect_duration(std::span<const uint8_t> ivt, int32_t effect_index,
                                       int32_t* duration_ms) override;

    // The last kKeptDeviceCalls calls, oldest first.
    const std::deque<HapticsCall>& calls() const { return calls_.kept(); }
    // Every call since the last clear: all of them, and those of one kind.
    size_t total() const { return calls_.total(); }
    size_t count(HapticsCall::Kind kind) const { return kind_counts_[static_cast<size_t>(kind)]; }
    void clear() {
        calls_.clear();
        kind_counts_.fill(0);
    }

    // What the device answers.
    VibeResult result = VIBE_S_SUCCESS;
    int32_t device_handle = 7;
    int32_t capability_value = 1;
    int32_t effect_duration_ms = 500;

private:
    VibeResult record(HapticsCall call);
    RecentCalls<HapticsCall, kKeptDeviceCalls> calls_;
    std::array<size_t, static_cast<size_t>(HapticsCall::Kind::get_duration) + 1> kind_counts_{};
    int32_t next_effect_ = 1;
};

struct LedCall {
    uint32_t info_id = 0;
    NledSettingsInfo info;  // meta_cycle_on is cleared: the caller's buffer is gone after the call
    std::u16string meta_cycle_path;
    bool path_given = false;
};

class RecordingLedDriver : public LedDriver {
public:
    bool set_device(uint32_t info_id, const NledSettingsInfo& info) override;
    // The last kKeptDeviceCalls calls, oldest first; total() counts them all.
    const std::deque<LedCall>& calls() const { return calls_.kept(); }
    size_t total() const { return calls_.total(); }
    void clear() { calls_.clear(); }
    bool result = true;

private:
    RecentCalls<LedCall, kKeptDeviceCalls> calls_;
};

struct SoundCall {
    std::u16string path;
    uint32_t flags = 0;
};

class RecordingSoundPlayer : public SoundPlayer {
public:
    bool play_sound(std::u16string_view path, uint32_t flags) override;
    // The last kKeptDeviceCalls calls, oldest first; total() counts them all.
    const std::deque<SoundCall>& calls() const { return calls_.kept(); }
    size_t total() const { return calls_.total(); }
    void clear() { calls_.clear(); }
    bool result = true;

private:
    RecentCalls<SoundCall, kKeptDeviceCalls> calls_;
};

// One sound handed to the audio output.
struct PlayedSound {
    std::vector<int16_t> samples;  // interleaved, as given
    int32_t rate = 0;
    int32_t channels = 0;
};

class RecordingAudioOutput : public AudioOutput {
public:
    bool play(std::span<const int16_t> samples, int32_t rate, int32_t channels) override;
    void stop() override;
    // The last kKeptSounds sounds, oldest first; total() counts them all.
    const std::deque<PlayedSound>& played() const { return played_.kept(); }
    size_t total() const { return played_.total(); }
    // Whether a sound was started and not stopped since (the recorder has no notion of its end).
    bool playing() const { return playing_; }
    int stops() const { return stops_; }
    void clear() {
        played_.clear();
        stops_ = 0;
    }
    bool result = true;

private:
    RecentCalls<PlayedSound, kKeptSounds> played_;
    bool playing_ = false;
    int stops_ = 0;
};

}  // namespace platform
