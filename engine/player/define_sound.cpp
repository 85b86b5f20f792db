// Sounds: DefineSound, the engine's own sound tags 514 (own codec code) and 515 (payload after the
// content), the format byte's fields and the SOUNDINFO record that sound references carry.
#include <cstring>

#include "player/bit_reader.h"
#include "player/content_header.h"
#include "player/define_tags.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "runtime/heap.h"

namespace {

// Capability bits of the engine's own codec codes, by the code's low nibble.
constexpr uint32_t kOwnCodecBits[16] = {8,      16,     32,      1,      2,       4, 64, 128,
                                        0x4000, 0x8000, 0x10000, 0x2000, 0x20000, 0, 0,  SOUND_CODEC_DEVICE};

// SWF sound formats (the format byte's high nibble): 0 and 3 raw PCM, 1 ADPCM, 2 MP3, 10 the
// engine's device codec; 15 is data that names its own kind.
uint32_t swf_codec_bit(uint8_t swf_format) {
    switch (swf_format) {
        case 0:
        case 3:
            return SOUND_CODEC_PCM;
        case 1:
            return SOUND_CODEC_ADPCM;
        case 2:
            return SOUND_CODEC_MP3;
        case 10:
            return 0x40000;
        case 15:
            return SOUND_CODEC_DEVICE;
        default:
            return 0;
    }
}

// Format-15 data says what it is: a Standard MIDI File, or a SMAF file whose content-info chunk
// byte 17 names the device class.
void device_sound_kind(SoundCharacter* sound) {
    const uint8_t* d = sound->data;
    const uint32_t n = sound->data_length;
    if (n < 4) return;
    if (std::memcmp(d, "MThd", 4) == 0) {
        sound->codec_bit = SOUND_CODEC_MIDI;
        return;
    }
    if (n < 18 || std::memcmp(d, "MMMD", 4) != 0 || std::memcmp(d + 8, "CNTI", 4) != 0) return;
    const uint8_t b = d[17];
    const uint8_t high = b >> 4;
    const uint8_t low = b & 0x0F;
    if (b <= 15 || high == 1 || high == 2) {
        sound->codec_bit = SOUND_CODEC_SMAF;
    } else if (high >= 3 && high <= 5) {
        if (low <= 1) {
            sound->codec_bit = SOUND_CODEC_SMAF;
        } else if (low <= 3) {
            sound->codec_bit = SOUND_CODEC_SMAF_64;
        } else if (low <= 8) {
            sound->codec_bit = SOUND_CODEC_SMAF_0X10000;
        }
    }
}

SoundCharacter* sound_new(MovieStream* stream, uint16_t id) {
    return static_cast<SoundCharacter*>(define_record_new(stream, sizeof(SoundCharacter), CHARACTER_SOUND, id));
}

uint32_t le32_at(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void sound_format_decode(SoundCharacter* sound, uint8_t format, uint32_t codec_code) {
    static constexpr uint16_t kRates[4] = {5500, 11025, 22050, 44100};
    const uint32_t rate = (format >> 2) & 3u;
    sound->own_codec = codec_code < SOUND_NO_OWN_CODEC ? 1 : 0;
    sound->sample_rate = kRates[rate];
    sound->rate_shift = static_cast<uint8_t>(3u - rate);
    sound->bytes_per_sample = (format & 0x02) != 0 ? 2 : 1;
    sound->stereo = format & 0x01;
    sound->codec_bit = sound->own_codec != 0 ? kOwnCodecBits[codec_code & 0x0F] : swf_codec_bit(format >> 4);
}

SoundCharacter* sound_define(MovieStream* stream, lqCore* player) {
    BitReader* r = &stream->cursor;
    const uint16_t id = bytes_read_u16(r);
    if (bit_reader_past_end(r)) return nullptr;
    SoundCharacter* s = sound_new(stream, id);
    if (s == nullptr) return nullptr;
    sound_format_decode(s, bytes_read_u8(r), SOUND_NO_OWN_CODEC);
    s->sample_count = bytes_read_u32(r);
    if (s->codec_bit == SOUND_CODEC_MP3) bytes_skip(r, 2);  // seek samples
    s->data = r->cursor;
    s->data_length = static_cast<uint32_t>(bit_reader_remaining(r));
    player->content_info |= CONTENT_INFO_HAS_SOUND;
    if (s->codec_bit == SOUND_CODEC_DEVICE) device_sound_kind(s);
    dict_add(stream, &s->header);
    return s;
}

SoundCharacter* sound_own_define(MovieStream* stream, lqCore* player) {
    BitReader* r = &stream->cursor;
    const uint16_t id = bytes_read_u16(r);
    if (bit_reader_past_end(r)) return nullptr;
    SoundCharacter* s = sound_new(stream, id);
    if (s == nullptr) return nullptr;
    const uint8_t codec = bytes_read_u8(r);
    sound_format_decode(s, bytes_read_u8(r), codec);
    s->sample_count = bytes_read_u32(r);
    s->data = r->cursor;
    s->data_length = static_cast<uint32_t>(bit_reader_remaining(r));
    player->content_info |= CONTENT_INFO_HAS_SOUND;
    dict_add(stream, &s->header);
    return s;
}

// The payload starts with its codec code, format byte and u32 sample count; the sound data
// follows. The sounds-present bit is not set for these.
SoundCharacter* sound_external_define(MovieStream* stream, SpriteDefinition* sprite, lqCore* player) {
    constexpr uint32_t kPayloadHeader = 6;
    BitReader* r = &stream->cursor;
    const uint16_t id = bytes_read_u16(r);
    const uint32_t a = bytes_read_u32(r);
    const uint32_t b = bytes_read_u32(r);
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    // A payload too short for its own header is as bad as one beyond the buffer.
    if (bit_reader_past_end(r) || !define_after_content_payload(stream, sprite, a, b, &payload, &length) ||
        length < kPayloadHeader) {
        player_abort(player, CONTENT_ERROR_BAD_DATA);
        return nullptr;
    }
    SoundCharacter* s = sound_new(stream, id);
    if (s == nullptr) return nullptr;
    sound_format_decode(s, payload[1], payload[0]);
    s->sample_count = le32_at(payload + 2);
    s->data = payload + kPayloadHeader;
    s->data_length = length - kPayloadHeader;
    dict_add(stream, &s->header);
    return s;
}

bool sound_info_read(MovieStream* stream, uint16_t sound_id, SoundCharacter** sound, SoundInfo* info, lqCore* player) {
    CharacterRecord* c = dict_lookup(stream, sound_id);
    if (c == nullptr || c->type != CHARACTER_SOUND) {
        player_abort(player, CONTENT_ERROR_BAD_DATA);
        return false;
    }
    auto* s = reinterpret_cast<SoundCharacter*>(c);
    *sound = s;
    BitReader* r = &stream->cursor;
    const uint8_t flags = bytes_read_u8(r);
    *info = SoundInfo{static_cast<uint8_t>(flags >> 4), 0, 0};
    if (flags & 0x01) bytes_skip(r, 4);  // in point
    if (flags & 0x02) bytes_skip(r, 4);  // out point
    if (flags & 0x04) {
        const uint16_t loops = bytes_read_u16(r);
        if (s->own_codec != 0) {
            info->loop_high = static_cast<uint8_t>(loops >> 8);
            info->loop_count = loops & 0xFF;
            if (stream->version == 1 && info->loop_count >= 2) info->loop_count = SOUND_LOOP_FOREVER_V1;
        } else {
            info->loop_count = loops;
        }
    }
    if (flags & 0x08) {
        const uint8_t points = bytes_read_u8(r);
        bytes_skip(r, static_cast<size_t>(points) * 8u);  // envelope
    }
    return true;
}

void sound_define_tag(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t) {
    sound_define(stream, player);
}

void sound_define_own_codec_tag(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t) {
    sound_own_define(stream, player);
}

void sound_define_after_content_tag(MovieStream* stream, SpriteDefinition* sprite, lqCore* player, uint32_t) {
    sound_external_define(stream, sprite, player);
}
