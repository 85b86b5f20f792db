// The ringtone decoder of the MP3 player library: a whole file's bytes to 16-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mp3drm {

struct Track {
    std::vector<int16_t> samples;  // interleaved
    long rate = 0;
    int channels = 0;
};

// Decodes every frame mpg123 accepts from `size` bytes, at most kMaxDecodedSamples samples.
// False, with `track` untouched, when not one sample came out.
bool DecodeRingtone(const uint8_t* bytes, size_t size, Track* track);

}  // namespace mp3drm
