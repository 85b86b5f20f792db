// Short sounds played from files (PlaySound), used for touch feedback.
#pragma once

#include <cstdint>
#include <string_view>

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

}  // namespace platform
