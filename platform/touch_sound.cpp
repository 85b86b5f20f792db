/*
 * Turns RIFF WAVE bytes into 16-bit PCM samples, and plays a phone path under "\Windows\" from the
 * program's copy of that folder. play_sound maps the path to a single file name, reads it with
 * read_regular_file up to kMaxSoundFileBytes, parses it with read_wav, and hands the samples to
 * the borrowed output.
 */
#include "platform/touch_sound.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/regular_file.h"
#include "platform/utf.h"

namespace platform {

namespace {

constexpr std::u16string_view kSystemFolder = u"\\Windows\\";

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

bool read_wav(std::span<const uint8_t> bytes, PcmSound* sound) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    PcmSound out;
    bool have_format = false;
    size_t at = 12;
    // Each pass needs a whole 8-byte chunk header: a four-letter id, then the body size in
    // little-endian.
    while (bytes.size() - at >= 8) {
        const uint8_t* chunk = bytes.data() + at;
        const uint64_t size = le32(chunk + 4);
        const size_t body = at + 8;
        const size_t available = bytes.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The format chunk must hold the 16 bytes read from it and fit in the file.
            if (size < 16 || size > available) return false;
            const uint8_t* f = bytes.data() + body;
            const uint16_t format = le16(f);
            const uint16_t channels = le16(f + 2);
            const uint32_t rate = le32(f + 4);
            const uint16_t block = le16(f + 12);
            const uint16_t bits = le16(f + 14);
            // Only format 1 with 16 bits and one or two channels is taken, and the block must be
            // one frame; stereo, for example, needs block 4.
            if (format != 1 || bits != 16 || channels < 1 || channels > 2 || block != channels * 2 || rate < 1 ||
                rate > 192000)
                return false;
            out.rate = static_cast<int32_t>(rate);
            out.channels = channels;
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) return false;
            const size_t frame = static_cast<size_t>(out.channels) * 2;
            // Stereo frames are 4 bytes: a chunk claiming 1000 bytes with 10 left keeps 8 bytes, 4
            // samples.
            const size_t usable = static_cast<size_t>(std::min<uint64_t>(size, available)) / frame * frame;
            out.samples.resize(usable / 2);
            for (size_t i = 0; i < out.samples.size(); ++i) {
                out.samples[i] = static_cast<int16_t>(le16(bytes.data() + body + 2 * i));
            }
            if (out.samples.empty()) return false;
            *sound = std::move(out);
            return true;
        }
        // Any other chunk is skipped, but it must fit in the file.
        if (size > available) return false;
        // Chunks are padded to an even size.
        at = body + static_cast<size_t>(size) + static_cast<size_t>(size & 1);
        // The pad byte of an odd-sized last chunk can lie past the end.
        if (at > bytes.size()) return false;
    }
    return false;
}

bool WavSoundPlayer::play_sound(std::u16string_view path, uint32_t) {
    if (!path.starts_with(kSystemFolder)) return false;
    const std::u16string_view name = path.substr(kSystemFolder.size());
    // The rest must be one file name, not "." or "..", with no separator or NUL, so the file stays
    // inside the folder.
    if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"\\/") != std::u16string_view::npos ||
        name.find(u'\0') != std::u16string_view::npos)
        return false;
    const std::optional<std::string> utf8 = utf16_to_utf8_strict(name);
    if (!utf8) return false;
    const std::optional<std::vector<uint8_t>> bytes =
        read_regular_file(program_folder_ / "Windows" / *utf8, kMaxSoundFileBytes);
    PcmSound sound;
    if (!bytes || !read_wav(*bytes, &sound)) return false;
    // The flags are not used.
    return output_.play(sound.samples, sound.rate, sound.channels);
}

}  // namespace platform
