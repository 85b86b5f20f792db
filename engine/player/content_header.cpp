/*
 * Recognises a movie container by its three signature bytes and inflates the compressed forms into
 * a new host block that replaces the stream's data. It then parses the fixed header and the stage,
 * frame-rate and frame-count fields after it. movie_parse_header drives this for a stream: any
 * failure marks the stream's error with the header tag and an offset, and aborts the player. On
 * success the header is copied into the stream, the cursor is set at the body, and the player's
 * hooks create the root sprite and instance before the tag loop runs. Data of no known kind goes
 * to an image hook instead.
 */
#include "player/content_header.h"

#include <cstring>

#include "player/bit_reader.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/record_reader.h"
#include "player/stage_context.h"
#include "runtime/member_access.h"
#include "runtime/script_value.h"

namespace {

uint32_t read_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Records where the header failed and returns the single bad-data code, so callers can return it
// directly.
int32_t header_error(ContentHeader* out, size_t offset) {
    out->error_offset = static_cast<uint32_t>(offset);
    return CONTENT_ERROR_BAD_DATA;
}

// Every failure in movie_parse_header goes through here: the stream keeps the tag and offset, and
// the player aborts with the code.
void stream_fail(MovieStream* stream, lqCore* player, int32_t code, uint32_t offset) {
    stream->has_error = 1;
    stream->error_tag = CONTENT_ERROR_TAG_HEADER;
    stream->error_offset = offset;
    player_abort(player, code);
}

// Inflates a "CWS" or "KPZ" buffer into a new host block holding the header and the whole body;
// the stream then owns that block and reads "FWS" or "KPX". 0, or the abort code.
int32_t inflate_body(MovieStream* stream, lqCore* player, uint32_t total_length, ContentFormat format,
                     uint32_t* error_offset) {
    *error_offset = 4;
    // Offset 4 points at the declared total length, which includes the header. The caller has
    // already made sure the stream holds a full header, so packed_length cannot underflow.
    if (total_length < CONTENT_HEADER_SIZE) return CONTENT_ERROR_BAD_DATA;
    const uint64_t body_length = total_length - CONTENT_HEADER_SIZE;
    const uint64_t packed_length = static_cast<uint64_t>(stream->length) - CONTENT_HEADER_SIZE;
    // A declared length the packed data cannot reach, or one the stream's signed length cannot
    // hold, would only fail after a huge host allocation: refuse it as the failed inflate would.
    if (body_length > packed_length * ZLIB_MAX_EXPANSION || total_length > static_cast<uint32_t>(INT32_MAX)) {
        return CONTENT_ERROR_BAD_DATA;
    }
    // Header and body sit in one block, so offsets into it match those of an uncompressed file.
    auto* body = static_cast<uint8_t*>(player_host_alloc(player, total_length));
    if (body == nullptr) return CONTENT_ERROR_NO_MEMORY;
    // The header is copied unchanged; only its signature byte is rewritten below.
    std::memcpy(body, stream->data, CONTENT_HEADER_SIZE);
    uint32_t produced = static_cast<uint32_t>(body_length);
    const int32_t ok = host_seam_inflate(&player->host, stream->data + CONTENT_HEADER_SIZE,
                                         static_cast<uint32_t>(packed_length), body + CONTENT_HEADER_SIZE, &produced);
    // The inflate must succeed and produce exactly the declared body length. Anything else frees
    // the block and reports the offset where the packed data starts.
    if (ok == 0 || produced != body_length) {
        player_host_free(player, body);
        *error_offset = CONTENT_HEADER_SIZE;
        return CONTENT_ERROR_BAD_DATA;
    }
    // CWS becomes FWS through its first byte and KPZ becomes KPX through its third, so
    // content_header_read accepts the result.
    if (format == ContentFormat::CWS) {
        body[0] = 'F';
    } else {
        body[2] = 'X';
    }
    stream_replace_data(stream, body, static_cast<int32_t>(total_length), player);
    return 0;
}

void set_version_member(ScriptObject* root, lqCore* player) {
    ScriptValue v = value_undefined();
    // The member holds ENGINE_VERSION_TEXT as a string; the local value is released after the set.
    value_set_cstring(&v, ENGINE_VERSION_TEXT, &player->context);
    object_set_member(root, "$version", &v);
    value_release(&v);
}

}  // namespace

ContentFormat content_format_of(const uint8_t* data, size_t length) {
    // Only three bytes decide: "FWS", "CWS", "KPX" and "KPZ"; anything else, including null or
    // shorter data, is None.
    if (data == nullptr || length < 3) return ContentFormat::None;
    if (data[1] == 'W' && data[2] == 'S') {
        if (data[0] == 'F') return ContentFormat::FWS;
        if (data[0] == 'C') return ContentFormat::CWS;
    } else if (data[0] == 'K' && data[1] == 'P') {
        if (data[2] == 'X') return ContentFormat::KPX;
        if (data[2] == 'Z') return ContentFormat::KPZ;
    }
    return ContentFormat::None;
}

// Worked: a frame_rate of 3072 gives 256000 / 3072 = 83, and 0 gives 1 instead of dividing by
// zero.
uint32_t content_frame_interval(uint16_t frame_rate) { return frame_rate == 0 ? 1u : 256000u / frame_rate; }

int32_t content_header_read(const uint8_t* data, size_t length, ContentHeader* out) {
    std::memset(out, 0, sizeof *out);
    if (data == nullptr || length < CONTENT_HEADER_SIZE) return header_error(out, 0);
    out->format = content_format_of(data, length);
    // Only the uncompressed forms are accepted: compressed data must be inflated first, as
    // movie_parse_header does.
    if (out->format != ContentFormat::FWS && out->format != ContentFormat::KPX) return header_error(out, 0);
    out->own_format = out->format == ContentFormat::KPX ? 1 : 0;
    out->version = static_cast<int8_t>(data[3]);
    out->total_length = read_le32(data + 4);
    // A total length inside the header would put the end of the tags before their start.
    if (out->total_length < CONTENT_HEADER_SIZE || out->total_length > length) return header_error(out, 4);
    // The minimum length depends on the format; a shorter buffer fails with its own length as the
    // offset.
    const int64_t minimum = out->own_format != 0 ? CONTENT_MIN_KPX_LENGTH : CONTENT_MIN_SWF_LENGTH;
    if (static_cast<int64_t>(length) < minimum) return header_error(out, length);

    BitReader r;
    // The reader is bounded by the declared total length, not by the buffer, so fields beyond that
    // length read as past the end.
    bit_reader_init(&r, data + CONTENT_HEADER_SIZE, out->total_length - CONTENT_HEADER_SIZE);
    const bool rect_ok = read_rect(&r, &out->stage_rect);
    out->frame_rate = bytes_read_u16(&r);
    out->frame_interval = content_frame_interval(out->frame_rate);
    out->frame_count = bytes_read_u16(&r);
    if (out->own_format != 0) {
        // KPX headers carry extra bytes: one byte, 40 skipped, two more, the upper four bits of
        // the next, then one skipped.
        out->header_bytes[KPX_HEADER_A] = bytes_read_u8(&r);
        bytes_skip(&r, 40);
        out->header_bytes[KPX_HEADER_B] = bytes_read_u8(&r);
        out->header_bytes[KPX_SELECTABLE_UI] = bytes_read_u8(&r);
        out->header_bytes[KPX_HEADER_C] = static_cast<uint8_t>(bytes_read_u8(&r) >> 4);
        bytes_skip(&r, 1);
    }
    // Header fields cut off by the total length: the timeline could not even begin.
    if (!rect_ok || bit_reader_past_end(&r)) return header_error(out, CONTENT_HEADER_SIZE + bit_reader_offset(&r));
    // A stage with no extent either way and no frames is a header of zeros, not a movie: played,
    // it would show nothing for ever.
    const BoundsRect& stage = out->stage_rect;
    if (out->frame_count == 0 && int64_t{stage.xmax} - stage.xmin <= 0 && int64_t{stage.ymax} - stage.ymin <= 0) {
        return header_error(out, CONTENT_HEADER_SIZE);
    }
    // The body starts after every byte the reader consumed, rectangle included.
    out->body_offset = static_cast<uint32_t>(CONTENT_HEADER_SIZE + bit_reader_offset(&r));
    return 0;
}

void movie_parse_header(MovieStream* stream, int32_t apply_to_stage) {
    if (stream == nullptr || stream->stage == nullptr) return;
    StageContext* stage = stream->stage;
    lqCore* player = stage->player;
    const PlayerContentHooks* hooks = player->content_hooks;

    // The length test must come before the read at offset 4.
    if (stream->data == nullptr || stream->length < static_cast<int32_t>(CONTENT_HEADER_SIZE)) {
        stream_fail(stream, player, CONTENT_ERROR_BAD_DATA, 0);
        return;
    }
    // Read from the original data before any inflate, because inflate_body needs it to size the
    // new block.
    const uint32_t total_length = read_le32(stream->data + 4);
    const ContentFormat format = content_format_of(stream->data, static_cast<size_t>(stream->length));
    if (format == ContentFormat::None) {
        // Data of another kind is shown as a one-frame image movie, or refused.
        if (hooks != nullptr && hooks->load_image != nullptr) {
            hooks->load_image(stream, apply_to_stage, player);
        } else {
            stream_fail(stream, player, CONTENT_ERROR_BAD_DATA, 0);
        }
    } else {
        if (format == ContentFormat::CWS || format == ContentFormat::KPZ) {
            uint32_t error_offset = 0;
            const int32_t rc = inflate_body(stream, player, total_length, format, &error_offset);
            if (rc != 0) {
                stream_fail(stream, player, rc, error_offset);
                return;
            }
        }
        // Read after the inflate, from the new block, whose header bytes are the same.
        const int8_t version = static_cast<int8_t>(stream->data[3]);
        // From CONTENT_FIRST_QUERIED_VERSION on, the host decides whether to go on; a refusal
        // reports offset 3, the version byte.
        if (version >= CONTENT_FIRST_QUERIED_VERSION &&
            host_seam_notify(&player->host, HOST_NOTIFY_MAY_CONTINUE, version) == 0) {
            stream_fail(stream, player, CONTENT_ERROR_VERSION_REFUSED, 3);
            return;
        }
        ContentHeader h;
        if (content_header_read(stream->data, static_cast<size_t>(stream->length), &h) != 0) {
            stream_fail(stream, player, CONTENT_ERROR_BAD_DATA, h.error_offset);
            return;
        }
        stream->version = h.version;
        stream->own_format = h.own_format;
        stream->stage_rect = h.stage_rect;
        stream->frame_rate = h.frame_rate;
        stream->frame_interval = h.frame_interval;
        std::memcpy(stream->header_bytes, h.header_bytes, sizeof stream->header_bytes);
        // The cursor is bounded from the header's end to the total length, then moved to the body
        // offset past the fields already parsed.
        bit_reader_init(&stream->cursor, stream->data + CONTENT_HEADER_SIZE, h.total_length - CONTENT_HEADER_SIZE);
        stream->cursor.cursor = stream->data + h.body_offset;

        // The root timeline is read now, not lazily: its body stays in place in the buffer.
        if (hooks != nullptr && hooks->root_sprite_create != nullptr) {
            stream->root_sprite = hooks->root_sprite_create(stream, h.frame_count, player);
            // A null sprite or an abort stops here, before the instance is placed or the tag loop
            // runs.
            if (stream->root_sprite == nullptr || player_is_aborted(player)) return;
        }
        // Only streams below LEVEL_UNLOADED get a root instance, and the script is kept only when
        // an instance was placed.
        if (stream->level < LEVEL_UNLOADED && hooks != nullptr && hooks->root_instance_place != nullptr) {
            ScriptObject* script = nullptr;
            stream->root_instance = hooks->root_instance_place(stream, player, &script);
            stream->root_script = stream->root_instance != nullptr ? script : nullptr;
        }
        if (stream->tag_loop != nullptr) stream->tag_loop(stream, player);
        if (player_is_aborted(player)) return;
    }

    // The image path also reaches this point, so image movies apply their background and stage as
    // well; any apply_to_stage other than 1 leaves the stage unchanged.
    if (player_is_aborted(player) || apply_to_stage != 1) return;
    std::memcpy(stage->background, stream->background, sizeof stage->background);
    stage->stage_rect = stream->stage_rect;
    if (stream->root_script != nullptr) {
        if (hooks != nullptr && hooks->pending_variables_install != nullptr) {
            // The flag is 1 for versions 6 and above.
            hooks->pending_variables_install(stream->root_script, stream->version >= 6 ? 1 : 0, player);
        }
        set_version_member(stream->root_script, player);
    }
}

int32_t content_apply_file_attributes(MovieStream* stream, uint32_t flags) {
    // Bits 4, 3 and 0 of the flags are used: 0x19 sets all three and returns CONTENT_ERROR_AS3,
    // and the fields are stored either way.
    stream->has_metadata = (flags >> 4) & 1u;
    stream->is_as3 = (flags >> 3) & 1u;
    stream->use_network = flags & 1u;
    return stream->is_as3 != 0 ? CONTENT_ERROR_AS3 : 0;
}

// Compares major, then minor, then build. The content needs a newer engine only when its version
// is above the engine's; a lower major passes whatever its minor and build.
int32_t content_check_engine_version(uint8_t major, uint8_t minor, uint16_t build) {
    if (major > ENGINE_VERSION_MAJOR) return CONTENT_ERROR_NEEDS_NEWER_ENGINE;
    if (major < ENGINE_VERSION_MAJOR) return 0;
    if (minor > ENGINE_VERSION_MINOR) return CONTENT_ERROR_NEEDS_NEWER_ENGINE;
    if (minor == ENGINE_VERSION_MINOR && build > ENGINE_VERSION_BUILD) return CONTENT_ERROR_NEEDS_NEWER_ENGINE;
    return 0;
}
