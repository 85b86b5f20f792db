// The content header: recognising SWF ("FWS", zlib-compressed "CWS") and the engine's own format
// ("KPX", compressed "KPZ", with its 45-byte header extension), inflating a compressed body through
// the host, the version and length checks, the stage rectangle, frame rate and frame count, and
// the root sprite and root instance of a movie stream. Also the two content-level refusals the
// tag loop applies (FileAttributes with ActionScript 3, a required engine newer than this one),
// kept here beside the other version rules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/geometry.h"

struct MovieStream;

// Engine result codes of content errors.
constexpr int32_t CONTENT_ERROR_BAD_DATA = -8;
constexpr int32_t CONTENT_ERROR_VERSION_REFUSED = -9;
constexpr int32_t CONTENT_ERROR_AS3 = -11;
constexpr int32_t CONTENT_ERROR_NO_MEMORY = -13;
constexpr int32_t CONTENT_ERROR_NEEDS_NEWER_ENGINE = -20;

// Tag code recorded with errors found in the header, before any tag.
constexpr uint16_t CONTENT_ERROR_TAG_HEADER = 0xFFFF;

constexpr uint32_t CONTENT_HEADER_SIZE = 8;
constexpr uint32_t KPX_HEADER_EXTENSION_SIZE = 45;
// Shortest files the header check accepts (header, a RECT, rate, count and, for the own format,
// the extension, plus an End tag).
constexpr int64_t CONTENT_MIN_SWF_LENGTH = 21;
constexpr int64_t CONTENT_MIN_KPX_LENGTH = 66;
// First content version the host is asked about (notification 6) before it is played.
constexpr int8_t CONTENT_FIRST_QUERIED_VERSION = 9;
// Deflate cannot expand a stream by more than this factor; a declared length beyond it cannot be
// met by the data at hand.
constexpr uint64_t ZLIB_MAX_EXPANSION = 1032;

// The engine version content sees ("$version") and that the required-version tag compares with.
constexpr const char* ENGINE_VERSION_TEXT = "5.2.9";
constexpr uint8_t ENGINE_VERSION_MAJOR = 5;
constexpr uint8_t ENGINE_VERSION_MINOR = 2;
constexpr uint16_t ENGINE_VERSION_BUILD = 9;

enum class ContentFormat : uint8_t { None, FWS, CWS, KPX, KPZ };

// The signature of a buffer of at least 3 bytes (None otherwise).
ContentFormat content_format_of(const uint8_t* data, size_t length);

// Header fields of an uncompressed buffer.
struct ContentHeader {
    ContentFormat format;  // FWS or KPX
    int8_t version;
    uint32_t total_length;
    BoundsRect stage_rect;    // twips
    uint16_t frame_rate;      // 8.8 fixed point
    uint32_t frame_interval;  // milliseconds; 1 when the rate is 0
    uint16_t frame_count;
    uint8_t own_format;
    uint8_t header_bytes[4];  // KPX header byte A, byte B, selectable-UI byte, value C
    uint32_t body_offset;     // first tag
    uint32_t error_offset;    // where a refused header went wrong
};

// Reads the header of an uncompressed "FWS" or "KPX" buffer: total length within the buffer, the
// format's minimum length, every header field inside the total length, and a stage or frames to
// play (a 0 x 0 stage with no frames is refused). 0, or
// CONTENT_ERROR_BAD_DATA with out->error_offset set. Reads nothing outside [data, data + length).
int32_t content_header_read(const uint8_t* data, size_t length, ContentHeader* out);

// Milliseconds per frame of an 8.8 frame rate (256000 / rate), 1 for a rate of 0.
uint32_t content_frame_interval(uint16_t frame_rate);

// The data-complete callback of a content movie: recognises the format, inflates a compressed
// body through the host into a new host block that the stream then owns, checks versions and
// lengths, fills the stream's header fields and cursor, creates the root sprite, places the root
// instance (level below 255), runs the tag loop and, with apply_to_stage 1 (the stage's main
// movie), gives the stage the background colour and rectangle and the root timeline "$version".
// Failures abort the player with their code; the error's offset is kept in the stream.
void movie_parse_header(MovieStream* stream, int32_t apply_to_stage);

// FileAttributes: stores the metadata, ActionScript 3 and network bits in the stream;
// CONTENT_ERROR_AS3 when the ActionScript 3 bit is set (the caller aborts), else 0.
int32_t content_apply_file_attributes(MovieStream* stream, uint32_t flags);

// The required-engine-version tag: CONTENT_ERROR_NEEDS_NEWER_ENGINE when the content asks for an
// engine newer than 5.2.9, else 0 (any major below 5 passes).
int32_t content_check_engine_version(uint8_t major, uint8_t minor, uint16_t build);
