// The engine's own writer of packed shape bits: the image path that shows a plain image as a
// one-frame movie builds its DefineShape records with it.
//
// The buffer is an engine-heap block owned by the writer until bit_writer_take hands it over
// (or bit_writer_release frees it). When the buffer cannot grow, the writer gives the whole output
// up: `failed` is set, later writes are dropped and bit_writer_take returns null, so a caller never
// sees a shape with records silently missing.
#pragma once

#include <cstdint>

struct EngineHeap;

struct BitWriter {
    EngineHeap* heap;
    uint8_t* buffer;       // engine-heap block, or null before the first byte
    uint32_t length;       // bytes written
    uint32_t capacity;     // bytes allocated (or to allocate with the first byte)
    uint8_t bits_free;     // free bits of current_byte (8 = empty)
    uint8_t current_byte;  // the byte being assembled
    uint8_t failed;        // 1 once the buffer could not grow
};

// Callers start with a capacity of 64 bytes.
constexpr uint32_t BIT_WRITER_INITIAL_CAPACITY = 64;

// An empty writer; the buffer is allocated with the first byte appended.
void bit_writer_init(BitWriter* writer, EngineHeap* heap, uint32_t capacity);
// Frees the buffer (if any) and empties the writer.
void bit_writer_release(BitWriter* writer);
// Hands the buffer over to the caller (an engine block; free with heap_free_block) and empties
// the writer. Null when nothing was written or the writer failed. A partly assembled byte is not
// included: finish it first with bits_finish.
uint8_t* bit_writer_take(BitWriter* writer, uint32_t* length);

// Appends the low n bits of value (n 0..32), most significant first.
void bits_write(BitWriter* writer, uint32_t n, uint32_t value);
// Appends the partly assembled byte (its unused low bits 0); nothing when none is pending.
void bits_finish(BitWriter* writer);
// Byte fields. A pending partial byte is finished first, so a byte field always lands on a
// byte boundary.
void bytes_write_u8(BitWriter* writer, uint8_t value);
void bytes_write_u16(BitWriter* writer, uint16_t value);

// A MATRIX with scale 20.0 on both axes and the translation (tx, ty) in twips, starting at a byte
// boundary and finishing its last byte. The translation is written as 31-bit fields.
void matrix_write_scaled(BitWriter* writer, int32_t tx, int32_t ty);
// Straight edge records moving the pen by delta twips horizontally or vertically, split into
// pieces of at most 3000 twips. No byte boundary is forced.
void edge_write_horizontal(BitWriter* writer, int32_t delta);
void edge_write_vertical(BitWriter* writer, int32_t delta);
