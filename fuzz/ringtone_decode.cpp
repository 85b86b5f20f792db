// Ringtone files through the MP3 player library's decoder (mpg123 behind our own bounds): any
// bytes a ringtone folder may hold. The decoder must neither crash, hang nor over-read, and what it
// hands back is whole sample frames of one format within the library's sample limit.

#include <cstddef>
#include <cstdint>

#include "platform/mp3drm/mp3drm.h"
#include "platform/mp3drm/ringtone_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    mp3drm::Track track;
    if (!mp3drm::DecodeRingtone(data, size, &track)) {
        if (!track.samples.empty()) __builtin_trap();  // a refusal leaves the track as it was
        return 0;
    }
    if (track.channels < 1 || track.channels > 2 || track.rate <= 0 || track.samples.empty() ||
        track.samples.size() % static_cast<size_t>(track.channels) != 0 ||
        track.samples.size() > mp3drm::kMaxDecodedSamples)
        __builtin_trap();
    return 0;
}
