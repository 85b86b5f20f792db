// Touch-sound files through the platform's WAV reader: any bytes the program's sound folder may
// hold. The reader must neither crash nor over-read, and what it hands back is whole sample
// frames of 16-bit PCM in one or two channels.

#include <cstddef>
#include <cstdint>

#include "platform/touch_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > platform::kMaxSoundFileBytes) return 0;
    platform::PcmSound sound;
    if (!platform::read_wav({data, size}, &sound)) {
        if (!sound.samples.empty()) __builtin_trap();  // a refusal leaves the sound as it was
        return 0;
    }
    if (sound.channels < 1 || sound.channels > 2 || sound.rate <= 0 || sound.samples.empty() ||
        sound.samples.size() % static_cast<size_t>(sound.channels) != 0 || sound.samples.size() * 2 > size)
        __builtin_trap();
    return 0;
}
