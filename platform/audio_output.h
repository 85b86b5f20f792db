// The device's sound output: 16-bit PCM played once from its start. The MP3 player library and
// the touch sounds play through it.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Plays `samples` (interleaved, `channels` 1 or 2, `rate` samples a second per channel) in
    // place of whatever this output was playing. The samples are copied. False when the output
    // cannot play them.
    virtual bool play(std::span<const int16_t> samples, int32_t rate, int32_t channels) = 0;
    // Ends the sound playing, if any.
    virtual void stop() = 0;
    // Whether a sound can be heard at all: false when the computer has no audio device, where
    // every play fails.
    virtual bool has_device() { return true; }
};

// Milliseconds `frames` sample frames last at `rate`, rounded up (0 for a rate below 1).
inline uint32_t audio_duration_ms(uint64_t frames, int32_t rate) {
    if (rate < 1) return 0;
    const uint64_t ms = (frames * 1000 + static_cast<uint64_t>(rate) - 1) / static_cast<uint64_t>(rate);
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

}  // namespace platform
