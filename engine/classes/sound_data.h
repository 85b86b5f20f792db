// Sound files loaded by script: recognising their kind (MP3 with or without an ID3v2 tag, SMAF,
// MIDI, or data the host judges), the MPEG audio frame header, and ID3 tags read into Sound.id3.
#pragma once

#include <cstdint>

struct ScriptObject;
struct SoundCharacter;

// One MPEG-1, -2 or -2.5 audio frame header (layer I to III) at `data`. Only 44100, 22050 and
// 11025 Hz are accepted. The SWF format byte's low nibble (rate code << 2, 16-bit, stereo unless
// the channel mode is mono), the frame's size in bytes and its samples. 0 when no header parses.
struct Mp3Frame {
    uint8_t format;
    uint32_t frame_size;
    uint32_t samples;
};
int mp3_header_parse(const uint8_t* data, uint32_t size, Mp3Frame* frame);

// Describes the sound in `data` on the character (format fields and codec bit; for MP3 the
// sample count of the frames that follow one another from the first). 0 for fewer than 3 bytes
// or an ID3v2 tag with nothing after it, else 1; the data stay the caller's.
int sound_sniff(SoundCharacter* sound, const uint8_t* data, uint32_t size);

// Reads an ID3v2 tag at the start of the data or an ID3v1 tag in its last 128 bytes into a new
// object `id3` of the Sound. 1 when the object was made.
int id3_read(ScriptObject* sound, const uint8_t* data, uint32_t size);
