#include "platform/mp3drm/ringtone_decode.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>

#include "platform/mp3drm/mp3drm.h"

namespace mp3drm {

// Decodes every frame mpg123 accepts. A stream that breaks off keeps the sound decoded before
// the break; a stream that changes its format mid-way ends at the change. False when not one
// sample came out: that file cannot be played.
bool DecodeRingtone(const uint8_t* bytes, size_t size, Track* track) {
    if (bytes == nullptr || size == 0) return false;
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) return false;
    struct Closer {
        mpg123_handle* h;
        ~Closer() { mpg123_delete(h); }
    } closer{handle};

    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (size_t i = 0; i < rate_count; ++i) {
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    if (mpg123_open_feed(handle) != MPG123_OK) return false;
    if (mpg123_feed(handle, bytes, size) != MPG123_OK) return false;

    Track out;
    bool have_format = false;
    unsigned char buffer[16384];
    // Each successful read consumes at least a frame header's worth of input; the bound only
    // guards against a decoder that stops making progress.
    for (size_t guard = size + 64; guard > 0; --guard) {
        size_t done = 0;
        const int result = mpg123_read(handle, buffer, sizeof buffer, &done);
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK) break;
            if (have_format && (rate != out.rate || channels != out.channels)) break;
            if (encoding != MPG123_ENC_SIGNED_16 || channels < 1 || channels > 2) break;
            out.rate = rate;
            out.channels = channels;
            have_format = true;
        }
        if (have_format && done >= 2) {
            const size_t count = std::min<uint64_t>(done / 2, mp3drm::kMaxDecodedSamples - out.samples.size());
            const size_t at = out.samples.size();
            out.samples.resize(at + count);
            std::memcpy(out.samples.data() + at, buffer, count * 2);
            if (out.samples.size() >= mp3drm::kMaxDecodedSamples) break;
        }
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;  // NEED_MORE, DONE or an error
    }
    // Whole sample frames only.
    if (have_format) out.samples.resize(out.samples.size() - out.samples.size() % static_cast<size_t>(out.channels));
    if (!have_format || out.samples.empty()) return false;
    *track = std::move(out);
    return true;
}

}  // namespace mp3drm
