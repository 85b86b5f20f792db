/*
 * Recognises the kind of a sound file loaded by script and reads its ID3 tags into the Sound
 * object. sound_sniff skips an upper-case ID3v2 tag. It then either walks MPEG audio frame headers
 * through mp3_header_parse, summing the samples of consecutive frames, or picks a codec number
 * from the SMAF or MIDI magic and passes it to sound_format_decode. id3_read takes an ID3v2 tag at
 * the start before looking for an ID3v1 tag in the last 128 bytes; either reader replaces the
 * Sound's id3 member with a new object. No state is kept between calls.
 */
#include "classes/sound_data.h"

#include <string.h>

#include <initializer_list>

#include "player/define_tags.h"
#include "runtime/array_storage.h"
#include "runtime/member_access.h"
#include "runtime/runtime_context.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"

namespace {

// Bit rates in kbit/s by index (ISO/IEC 11172-3 and 13818-3); index 15 is not a rate.
constexpr uint16_t kRatesV1L1[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
constexpr uint16_t kRatesV1L2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr uint16_t kRatesV1L3[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr uint16_t kRatesV2L1[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
constexpr uint16_t kRatesV2L23[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// Sizes in ID3v2 headers are 28-bit numbers in four bytes of seven bits each.
uint32_t syncsafe(const uint8_t* p) {
    // The top bit of each byte is masked off, so bytes 00 00 02 01 give 2 << 7 | 1 = 257.
    return uint32_t{p[0] & 0x7Fu} << 21 | uint32_t{p[1] & 0x7Fu} << 14 | uint32_t{p[2] & 0x7Fu} << 7 | (p[3] & 0x7Fu);
}

bool starts_with(const uint8_t* data, uint32_t size, const char* tag) {
    const size_t n = strlen(tag);
    return size >= n && memcmp(data, tag, n) == 0;
}

// The full 10-byte header is required because id3v2_length reads bytes 5 to 9.
bool id3v2_at(const uint8_t* data, uint32_t size) {
    return size >= 10 && (starts_with(data, size, "ID3") || starts_with(data, size, "id3"));
}

// The whole ID3v2 tag's length: header, body and footer.
uint64_t id3v2_length(const uint8_t* data) {
    // Bit 0x10 of the flags byte adds a 10-byte footer; a body of 257 with a footer gives 277. The
    // 64-bit sum cannot wrap.
    return 10u + uint64_t{syncsafe(data + 6)} + ((data[5] & 0x10) ? 10u : 0u);
}

void set_text(ScriptObject* o, const char* name, const uint8_t* bytes, uint32_t length) {
    StringRef s(string_new(reinterpret_cast<const char*>(bytes), length, o->runtime->context->heap));
    if (!s) return;
    ScriptValue v = value_undefined();
    value_set_string(&v, s.get());
    object_set_member(o, name, &v);
    value_release(&v);
}

void set_int(ScriptObject* o, const char* name, int32_t n) {
    ScriptValue v = value_undefined();
    value_set_int(&v, n);
    object_set_member(o, name, &v);
}

// The bytes without their leading and trailing zero bytes.
void trim_zeros(const uint8_t** bytes, uint32_t* length) {
    // For bytes 00 'a' 'b' 00 00 (length 5), the pointer moves on by one and the length becomes 2;
    // all-zero input ends with length 0.
    while (*length > 0 && (*bytes)[0] == 0) {
        ++*bytes;
        --*length;
    }
    while (*length > 0 && (*bytes)[*length - 1] == 0) --*length;
}

// Replaces the Sound's id3 member with a new plain object; null when memory ran out.
ScriptObject* new_id3(ScriptObject* sound) {
    // Any earlier id3 member is replaced here, before the tag's frames are read.
    ScriptObject* id3 = new_plain_object(sound->runtime);
    if (id3 == nullptr) return nullptr;
    ScriptValue v = value_undefined();
    value_set_object(&v, id3);
    object_set_member(sound, "id3", &v);
    value_release(&v);
    return id3;  // the caller's reference
}

// Frames whose text also goes to a member under a readable name.
constexpr struct {
    const char* frame;
    const char* name;
} kFrameNames[] = {
    {"COMM", "comment"}, {"TALB", "album"}, {"TCON", "genre"}, {"TIT2", "songname"},
    {"TPE1", "artist"},  {"TRCK", "track"}, {"TYER", "year"},
};

// The caller has checked id3v2_at. Frames follow the header and any extended header; each has a
// four-byte id, a plain big-endian 32-bit length and two flag bytes. 0 when the extended header is
// short or malformed, and then no id3 object is made.
int read_id3v2(ScriptObject* sound, const uint8_t* data, uint32_t size) {
    const uint64_t tag_end = id3v2_length(data);
    uint64_t pos = 10;
    if ((data[5] & 0x40) != 0) {
        // An ID3v2.4 extended header: size, flag-byte count, flags, then the items its flags name.
        if (size < pos + 6) return 0;
        const uint8_t flags = data[pos + 5];
        pos += 6;
        const struct {
            uint8_t bit;
            uint8_t length;
        } items[] = {{0x40, 0}, {0x20, 5}, {0x10, 1}};
        // Each flagged item must start with its expected length byte; flags 0x20 need a byte of 5
        // and skip 6 bytes.
        for (const auto& item : items) {
            if ((flags & item.bit) == 0) continue;
            if (size < pos + 1 || data[pos] != item.length) return 0;
            pos += 1u + item.length;
        }
    }
    ScriptObject* id3 = new_id3(sound);
    if (id3 == nullptr) return 0;
    // The readable names start empty, so they exist even when the tag lacks those frames.
    for (const char* name : {"comment", "album", "genre", "songname", "artist", "track", "year"}) {
        set_text(id3, name, nullptr, 0);
    }
    // A tag that claims more bytes than were read stops at the data's end.
    const uint64_t end = tag_end < size ? tag_end : size;
    while (pos + 10 <= end) {
        const uint8_t* f = data + pos;
        // A zero byte in the id marks padding, which ends the frame list.
        if (f[0] == 0 || f[1] == 0 || f[2] == 0 || f[3] == 0) break;
        const uint32_t length = uint32_t{f[4]} << 24 | uint32_t{f[5]} << 16 | uint32_t{f[6]} << 8 | f[7];
        // pos is 64-bit, so adding a 32-bit length cannot wrap.
        if (pos + 10 + length > end) break;
        const uint8_t* text = f + 10;
        uint32_t n = length;
        // pos moves on before any skip below, so a skipped frame never stalls the walk.
        pos += 10u + length;
        trim_zeros(&text, &n);
        if (n == 0) continue;
        char id[5] = {static_cast<char>(f[0]), static_cast<char>(f[1]), static_cast<char>(f[2]),
                      static_cast<char>(f[3]), 0};
        ScriptValue value = value_undefined();
        StringRef s(string_new(reinterpret_cast<const char*>(text), n, sound->runtime->context->heap));
        if (!s) continue;
        // A COMM frame becomes a one-element array holding its text. Its alias "comment" gets that
        // same array.
        if (strcmp(id, "COMM") == 0) {
            ScriptObject* list = array_new(sound->runtime, 1);
            if (list == nullptr) continue;
            value_set_string(array_element(list, 0), s.get());
            value_set_object(&value, list);
            object_release(list);
        } else {
            value_set_string(&value, s.get());
        }
        object_set_member(id3, id, &value);
        for (const auto& alias : kFrameNames) {
            if (strcmp(id, alias.frame) == 0) object_set_member(id3, alias.name, &value);
        }
        value_release(&value);
    }
    // The Sound's id3 member keeps the object after this reference is released.
    object_release(id3);
    return 1;
}

// A text field of an ID3v1 tag: skipped when it is all blanks; zeros at either end dropped.
void v1_text(ScriptObject* id3, const char* name, const uint8_t* bytes, uint32_t length) {
    uint32_t blanks = 0;
    while (blanks < length && bytes[blanks] == ' ') ++blanks;
    if (blanks == length) return;
    trim_zeros(&bytes, &length);
    if (length != 0) set_text(id3, name, bytes, length);
}

// `tag` points at 128 bytes starting with the tag marker. The fields sit at fixed offsets, and the
// genre is stored as its number.
int read_id3v1(ScriptObject* sound, const uint8_t* tag) {
    ScriptObject* id3 = new_id3(sound);
    if (id3 == nullptr) return 0;
    v1_text(id3, "songname", tag + 3, 30);
    v1_text(id3, "artist", tag + 33, 30);
    v1_text(id3, "album", tag + 63, 30);
    v1_text(id3, "year", tag + 93, 4);
    // ID3v1.1: a zero in the comment's last-but-one byte and a track number after it.
    const bool has_track = tag[125] == 0 && tag[126] != 0;
    v1_text(id3, "comment", tag + 97, has_track ? 29 : 30);
    if (has_track) set_int(id3, "track", tag[126]);
    set_int(id3, "genre", tag[127]);
    object_release(id3);
    return 1;
}

}  // namespace

int mp3_header_parse(const uint8_t* data, uint32_t size, Mp3Frame* frame) {
    // The first 11 bits must all be set: the frame sync.
    if (size < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return 0;
    const uint32_t version = (data[1] >> 3) & 3u;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    const uint32_t layer = (data[1] >> 1) & 3u;    // 0 reserved, 1 layer III, 2 layer II, 3 layer I
    const uint32_t rate_index = data[2] >> 4;
    const uint32_t sampling_index = (data[2] >> 2) & 3u;
    if (version == 1 || layer == 0 || rate_index == 15 || sampling_index == 3) return 0;
    static constexpr uint32_t kSampling[3] = {44100, 48000, 32000};
    // MPEG-2 halves and MPEG-2.5 quarters the MPEG-1 rate, so MPEG-2 index 0 gives 22050, rate
    // code 2.
    const uint32_t rate = kSampling[sampling_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    uint8_t rate_code = 0;
    if (rate == 44100) {
        rate_code = 3;
    } else if (rate == 22050) {
        rate_code = 2;
    } else if (rate == 11025) {
        rate_code = 1;
    } else {
        return 0;
    }
    const bool v1 = version == 3;
    // MPEG-2 and 2.5 share one table for layers II and III.
    const uint16_t* rates = layer == 3   ? (v1 ? kRatesV1L1 : kRatesV2L1)
                            : layer == 2 ? (v1 ? kRatesV1L2 : kRatesV2L23)
                                         : (v1 ? kRatesV1L3 : kRatesV2L23);
    // Index 0 gives bitrate 0, so the frame size is only the padding term.
    const uint32_t bitrate = uint32_t{rates[rate_index]} * 1000u;
    const uint32_t padding = (data[2] >> 1) & 1u;
    const bool mono = (data[3] >> 6) == 3;
    // 44100 Hz stereo gives 3 << 2 | 2 | 1 = 15.
    frame->format = static_cast<uint8_t>(rate_code << 2 | 2u | (mono ? 0u : 1u));
    if (layer == 3) {
        frame->frame_size = (12u * bitrate / rate + padding) * 4u;
        frame->samples = 384;
    } else if (layer == 1 && !v1) {
        frame->frame_size = 72u * bitrate / rate + padding;
        frame->samples = 576;
    } else {
        // MPEG-1 layer III at 128 kbit/s and 44100 Hz: 144 * 128000 / 44100 = 417 bytes, plus
        // padding.
        frame->frame_size = 144u * bitrate / rate + padding;
        frame->samples = 1152;
    }
    return 1;
}

int sound_sniff(SoundCharacter* sound, const uint8_t* data, uint32_t size) {
    if (data == nullptr || size < 3) return 0;
    uint32_t pos = 0;
    // Only an upper-case tag is skipped here; the tag reader takes either case.
    if (size >= 10 && starts_with(data, size, "ID3")) {
        const uint64_t skip = id3v2_length(data);
        // A tag that fills or overruns the data leaves nothing to sniff.
        if (skip >= size) return 0;
        pos = static_cast<uint32_t>(skip);
    }
    Mp3Frame frame{};
    if (mp3_header_parse(data + pos, size - pos, &frame) != 0) {
        // MP3 in the SWF format codes: format 2 in the high nibble.
        sound_format_decode(sound, static_cast<uint8_t>(frame.format | 0x20), UINT32_MAX);
        // The frames that follow one another give the length; free-format frames (no size) end it.
        uint64_t samples = 0;
        // The first pass re-parses the frame at pos, so that frame is counted too. The walk stops
        // at a non-header, a size under 4, or a frame past the data; three whole 417-byte layer
        // III frames then garbage give 3456 samples.
        while (frame.frame_size >= 4 && mp3_header_parse(data + pos, size - pos, &frame) != 0 &&
               frame.frame_size >= 4 && frame.frame_size <= size - pos) {
            samples += frame.samples;
            pos += frame.frame_size;
        }
        sound->sample_count = samples > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(samples);
        return 1;
    }
    const uint8_t* rest = data + pos;
    const uint32_t left = size - pos;
    // Without MPEG frames, the magic at the data's start picks the codec number, and 15 is used
    // for anything else.
    const uint32_t own_codec = starts_with(rest, left, "MMMD") ? 10u : starts_with(rest, left, "MThd") ? 9u : 15u;
    sound_format_decode(sound, 0, own_codec);
    return 1;
}

int id3_read(ScriptObject* sound, const uint8_t* data, uint32_t size) {
    if (sound == nullptr || data == nullptr) return 0;
    // An ID3v1 tag is looked for only when no ID3v2 tag starts the data.
    if (id3v2_at(data, size)) return read_id3v2(sound, data, size);
    if (size >= 128) {
        const uint8_t* tag = data + size - 128;
        if (memcmp(tag, "TAG", 3) == 0 || memcmp(tag, "tag", 3) == 0) return read_id3v1(sound, tag);
    }
    return 0;
}
