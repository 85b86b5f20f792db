// Short sounds played from files (PlaySound), used for touch feedback.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "platform/audio_output.h"

namespace platform {

// PlaySound flags (Windows numbers).
constexpr uint32_t SND_SYNC = 0x0000;
constexpr uint32_t SND_ASYNC = 0x0001;

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // `path` names a sound file of the phone; false when it cannot be played.
    virtual bool play_sound(std::u16string_view path, uint32_t flags) = 0;
};

// 16-bit PCM samples of a sound file.
struct PcmSound {
    std::vector<int16_t> samples;  // interleaved
    int32_t rate = 0;
    int32_t channels = 0;
};

// Touch sounds are short: a larger file is not one.
constexpr uint64_t kMaxSoundFileBytes = 4u << 20;

// Reads a RIFF WAVE file of 16-bit PCM, mono or stereo. False for anything else, and for a file
// whose chunks do not fit in it; a data chunk cut short keeps its whole sample frames.
bool read_wav(std::span<const uint8_t> bytes, PcmSound* sound);

// Plays the phone's sound files from the program's copy of its system folder: "\Windows\NAME"
// is <program folder>/Windows/NAME, a WAV file as read_wav takes it, and no other path is
// played. Asynchronous or not, the sound goes to the output and the call returns.
class WavSoundPlayer : public SoundPlayer {
public:
    // Borrows `output`, which must outlive the player.
    WavSoundPlayer(std::filesystem::path program_folder, AudioOutput& output)
        : program_folder_(std::move(program_folder)), output_(output) {}
    bool play_sound(std::u16string_view path, uint32_t flags) override;

private:
    std::filesystem::path program_folder_;
    AudioOutput& output_;
};

}  // namespace platform
