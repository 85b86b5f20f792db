/*
 * Reads and writes the chunk framing of a PNG byte block, doing the bounds sums in 64-bit
 * arithmetic. png_chunk_next is the single walker: png_pxso_next filters the chunks it yields by
 * type and CRC, and png_pxso_insert_offset stops at the first IEND it yields. CRCs come from zlib
 * through codec_zlib, so without that library no chunk passes png_chunk_crc_ok and every pxSo
 * frame gets a zero CRC. Callers start a walk at PNG_SIGNATURE_SIZE and pass the same offset back
 * in to continue it.
 */
#include "player/png_chunk.h"

#include <cstring>

#include "player/codec_libraries.h"

const uint8_t kPngSignature[PNG_SIGNATURE_SIZE] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const uint8_t kPngTypeIEND[4] = {'I', 'E', 'N', 'D'};
const uint8_t kPngTypePxSo[4] = {'p', 'x', 'S', 'o'};

namespace {

// Big-endian: the bytes 00 00 01 0D give 269.
uint32_t read_be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void write_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

int png_chunk_next(const uint8_t* png, uint32_t size, uint32_t* offset, PngChunk* chunk) {
    if (png == nullptr || offset == nullptr || chunk == nullptr) return 0;
    const uint64_t start = *offset;
    // The 12 framing bytes must fit before the length is even read; for example, start 8 with size
    // 19 fails here because 8 + 12 = 20.
    if (start + PNG_CHUNK_OVERHEAD > size) return 0;
    const uint32_t length = read_be32(png + start);
    // 64-bit sum: a declared length near 2^32 must not wrap back inside the block.
    const uint64_t end = start + PNG_CHUNK_OVERHEAD + length;
    // Example: start 8 and length 13 give end 33, so the block needs at least 33 bytes. On either
    // failure *offset is left as it was, since it is only written on success.
    if (length > PNG_CHUNK_MAX_LENGTH || end > size) return 0;
    chunk->offset = static_cast<uint32_t>(start);
    chunk->length = length;
    std::memcpy(chunk->type, png + start + 4, 4);
    chunk->data = png + start + 8;
    chunk->crc = read_be32(png + start + 8 + length);
    *offset = static_cast<uint32_t>(end);
    return 1;
}

uint32_t png_chunk_crc(const uint8_t type[4], const uint8_t* data, uint32_t length) {
    // Without zlib no sum is made (0), and png_chunk_crc_ok takes no stored sum as right.
    const ZlibEntries* zlib = codec_zlib();
    if (zlib == nullptr) return 0;
    // The sum starts from zlib's initial value 0 and covers the type bytes first, then the data.
    uLong crc = zlib->crc32(0L, type, 4);
    // zlib takes lengths in uInt; feed large data in pieces so nothing is cut short.
    while (length > 0) {
        // Pieces of at most 2^30 bytes keep each call's length within a 32-bit uInt.
        const uint32_t piece = length > 0x40000000u ? 0x40000000u : length;
        crc = zlib->crc32(crc, data, piece);
        data += piece;
        length -= piece;
    }
    return static_cast<uint32_t>(crc);
}

bool png_chunk_crc_ok(const PngChunk* chunk) {
    return codec_zlib() != nullptr && png_chunk_crc(chunk->type, chunk->data, chunk->length) == chunk->crc;
}

int png_pxso_next(const uint8_t* png, uint32_t size, uint32_t* offset, const uint8_t** data, uint32_t* length) {
    PngChunk chunk;
    while (png_chunk_next(png, size, offset, &chunk)) {
        // Chunks of other types, and pxSo chunks that fail the CRC, are passed over. *offset has
        // already moved past them, so the walk resumes after the skipped chunk.
        if (std::memcmp(chunk.type, kPngTypePxSo, 4) != 0 || !png_chunk_crc_ok(&chunk)) continue;
        *data = chunk.data;
        *length = chunk.length;
        return 1;
    }
    return 0;
}

int64_t png_pxso_insert_offset(const uint8_t* png, uint32_t size) {
    uint32_t offset = PNG_SIGNATURE_SIZE;
    PngChunk chunk;
    while (png_chunk_next(png, size, &offset, &chunk)) {
        // This is the offset of IEND's length field, so the new chunk's bytes go in front of IEND.
        if (std::memcmp(chunk.type, kPngTypeIEND, 4) == 0) return chunk.offset;
    }
    // Also reached when a chunk before IEND runs past the block, because the walk stops there.
    return -1;
}

void png_pxso_frame(const uint8_t* data, uint32_t length, uint8_t head[8], uint8_t tail[4]) {
    write_be32(head, length);
    std::memcpy(head + 4, kPngTypePxSo, 4);
    // Without zlib the tail holds 0.
    write_be32(tail, png_chunk_crc(kPngTypePxSo, data, length));
}
