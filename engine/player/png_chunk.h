// The chunk layer of PNG files the engine reads and writes: the walk over the chunks that follow
// the 8-byte signature, the chunk CRC, and the private "pxSo" chunk that carries one script object
// as a value store image (runtime/value_store.h) just before IEND.
//
// Chunk layout (the PNG format's own): u32 data length n (big-endian), 4 type bytes, n data bytes,
// u32 CRC-32 (big-endian) over the type and data bytes. pxSo is ancillary, private and safe to
// copy (lower-case first, second and fourth letters), so other PNG readers skip it.
//
// Everything here works on a caller's byte block and never reads outside it: a chunk whose
// declared length runs past the block ends the walk, whatever it declares.
#pragma once

#include <cstdint>

constexpr uint32_t PNG_SIGNATURE_SIZE = 8;
// Length, type and CRC around the data.
constexpr uint32_t PNG_CHUNK_OVERHEAD = 12;
// The format caps a chunk's data length at 2^31 - 1.
constexpr uint32_t PNG_CHUNK_MAX_LENGTH = 0x7FFFFFFFu;

extern const uint8_t kPngSignature[PNG_SIGNATURE_SIZE];
extern const uint8_t kPngTypeIEND[4];
extern const uint8_t kPngTypePxSo[4];

// One chunk inside a block; `data` points into the block.
struct PngChunk {
    uint32_t offset;  // of the length field
    uint32_t length;  // data bytes
    uint8_t type[4];
    const uint8_t* data;
    uint32_t crc;  // as stored
};

// The chunk at *offset, when all of it (12 + length bytes) lies inside the block; then *offset
// moves past it and the answer is 1. At the end of the block, or for a chunk that does not fit,
// 0 and *offset stays. Start at PNG_SIGNATURE_SIZE; the signature itself is not checked here.
int png_chunk_next(const uint8_t* png, uint32_t size, uint32_t* offset, PngChunk* chunk);

// zlib's CRC-32 of the type bytes followed by the data bytes (the stored CRC of a sound chunk).
uint32_t png_chunk_crc(const uint8_t type[4], const uint8_t* data, uint32_t length);
// The stored CRC matches the type and data.
bool png_chunk_crc_ok(const PngChunk* chunk);

// The next pxSo chunk at or after *offset whose CRC is sound: 1 with its data and length (a
// view into the block), *offset past it. A pxSo chunk with a bad CRC is skipped as a PNG reader
// skips a damaged ancillary chunk: its bytes are not what the writer stored. 0 when no further
// one exists.
int png_pxso_next(const uint8_t* png, uint32_t size, uint32_t* offset, const uint8_t** data, uint32_t* length);

// Where a pxSo chunk goes when the block is written out: the offset of the first IEND chunk met
// by the walk, or -1 when the walk meets none (no IEND, or a chunk before it that runs past the
// end). Blocks of PNG_SIGNATURE_SIZE bytes or fewer have no chunks.
int64_t png_pxso_insert_offset(const uint8_t* png, uint32_t size);

// The 8 bytes in front of a pxSo chunk's data (length, type) and the 4 after it (CRC), for
// `length` data bytes; the length must not pass PNG_CHUNK_MAX_LENGTH.
void png_pxso_frame(const uint8_t* data, uint32_t length, uint8_t head[8], uint8_t tail[4]);
