/*
 * Packs bits, most significant first, into a growing engine-heap buffer held in a BitWriter.
 * bits_write fills current_byte and passes each full byte to bit_writer_append, which allocates or
 * grows the block or sets failed. Byte writes and bits_finish flush a partial byte first, so byte
 * fields start on a boundary. The matrix and edge writers build shape records from these calls,
 * and bit_writer_take hands the block over.
 */
#include "player/bit_writer.h"

#include "runtime/heap.h"

void bit_writer_init(BitWriter* writer, EngineHeap* heap, uint32_t capacity) {
    writer->heap = heap;
    writer->buffer = nullptr;
    writer->length = 0;
    // A capacity of 0 falls back to 64 bytes, so the growth loop never starts from zero.
    writer->capacity = capacity == 0 ? BIT_WRITER_INITIAL_CAPACITY : capacity;
    writer->bits_free = 8;
    writer->current_byte = 0;
    writer->failed = 0;
}

void bit_writer_release(BitWriter* writer) {
    heap_free_block(writer->buffer);
    // Reinitialising keeps the heap but resets the capacity to 64, so the writer can be used
    // again.
    bit_writer_init(writer, writer->heap, BIT_WRITER_INITIAL_CAPACITY);
}

uint8_t* bit_writer_take(BitWriter* writer, uint32_t* length) {
    uint8_t* out = writer->failed ? nullptr : writer->buffer;
    if (length) *length = out ? writer->length : 0;
    // Clearing buffer before the release keeps the handed-over block from being freed; on failure
    // the block is freed instead.
    if (out) writer->buffer = nullptr;
    bit_writer_release(writer);
    return out;
}

// Capacity doubles below 1024 bytes, then grows in steps of 1024, until `needed` fits.
static uint32_t bit_writer_grown_capacity(uint32_t capacity, uint64_t needed) {
    uint64_t c = capacity;
    while (c < needed) c = c < 1024 ? c * 2 : c + 1024;
    // A size beyond 32 bits gives 0, which append treats as a failed growth.
    return c > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(c);
}

static void bit_writer_append(BitWriter* writer, uint8_t byte) {
    if (writer->failed) return;
    uint64_t needed = static_cast<uint64_t>(writer->length) + 1;
    if (writer->buffer == nullptr || needed > writer->capacity) {
        // The first block takes the capacity set at init; a later growth starts from 0, so
        // bit_writer_grown_capacity computes it.
        uint32_t capacity = writer->buffer == nullptr ? writer->capacity : 0;
        if (capacity < needed) capacity = bit_writer_grown_capacity(writer->capacity, needed);
        void* grown = capacity == 0 ? nullptr : heap_realloc(writer->heap, writer->buffer, capacity);
        if (grown == nullptr) {
            writer->failed = 1;
            return;
        }
        writer->buffer = static_cast<uint8_t*>(grown);
        writer->capacity = capacity;
    }
    writer->buffer[writer->length++] = byte;
}

void bits_write(BitWriter* writer, uint32_t n, uint32_t value) {
    if (n > 32) n = 32;
    // With n = 32 the value is kept whole, because 1u << 32 is undefined.
    uint64_t bits = n == 32 ? value : (value & ((1u << n) - 1u));
    while (n > 0) {
        uint32_t take = n < writer->bits_free ? n : writer->bits_free;
        // Example: an empty byte with n = 3 and value 5 gives take 3 and chunk 0b101, stored in
        // bits 7..5 as 0xA0 with 5 bits free.
        uint32_t chunk = static_cast<uint32_t>(bits >> (n - take)) & ((1u << take) - 1u);
        writer->bits_free = static_cast<uint8_t>(writer->bits_free - take);
        writer->current_byte = static_cast<uint8_t>(writer->current_byte | (chunk << writer->bits_free));
        n -= take;
        if (writer->bits_free == 0) {
            bit_writer_append(writer, writer->current_byte);
            writer->current_byte = 0;
            writer->bits_free = 8;
        }
    }
}

void bits_finish(BitWriter* writer) {
    if (writer->bits_free < 8) {
        bit_writer_append(writer, writer->current_byte);
        writer->current_byte = 0;
        writer->bits_free = 8;
    }
}

void bytes_write_u8(BitWriter* writer, uint8_t value) {
    bits_finish(writer);
    bit_writer_append(writer, value);
}

void bytes_write_u16(BitWriter* writer, uint16_t value) {
    bits_finish(writer);
    bit_writer_append(writer, static_cast<uint8_t>(value & 0xFF));
    bit_writer_append(writer, static_cast<uint8_t>(value >> 8));
}

void matrix_write_scaled(BitWriter* writer, int32_t tx, int32_t ty) {
    // 20.0 in 16.16: image pixels become twips.
    constexpr uint32_t kScale20 = 0x140000;
    bits_finish(writer);
    bits_write(writer, 1, 1);
    // NScaleBits is 22 because 20.0 in 16.16 needs 21 bits plus the sign bit.
    bits_write(writer, 5, 22);
    bits_write(writer, 22, kScale20);
    bits_write(writer, 22, kScale20);
    bits_write(writer, 1, 0);
    // With no translation the matrix takes 56 bits, exactly 7 bytes; with a translation it takes
    // 118 bits, padded to 15 bytes.
    if (tx == 0 && ty == 0) {
        bits_write(writer, 5, 0);
    } else {
        bits_write(writer, 5, 31);
        bits_write(writer, 31, static_cast<uint32_t>(tx));
        bits_write(writer, 31, static_cast<uint32_t>(ty));
    }
    bits_finish(writer);
}

// One straight edge record with 17-bit fields (field size code 15).
static void edge_write_one(BitWriter* writer, uint32_t vertical, int32_t delta) {
    bits_write(writer, 1, 1);   // edge record
    bits_write(writer, 1, 1);   // straight
    bits_write(writer, 4, 15);  // 15 + 2 = 17-bit fields
    bits_write(writer, 1, 0);   // not a general line
    bits_write(writer, 1, vertical);
    bits_write(writer, 17, static_cast<uint32_t>(delta));
}

// Pieces of 3000 twips keep every delta inside the 17-bit field.
static void edge_write_axis(BitWriter* writer, uint32_t vertical, int32_t delta) {
    constexpr int64_t kPiece = 3000;
    // 64 bits keep -delta defined for the most negative int32.
    int64_t d = delta;
    if (d > kPiece) {
        // Example: delta 7000 gives k = 2 full pieces and a last record of 1000; delta 6000 gives
        // k = 1 and a last record of 3000, so the last piece lies in 1..3000.
        int64_t k = (d - (kPiece + 1)) / kPiece + 1;
        for (int64_t i = 0; i < k; ++i) edge_write_one(writer, vertical, static_cast<int32_t>(kPiece));
        d -= k * kPiece;
    } else if (d < -kPiece) {
        int64_t k = (-d - (kPiece + 1)) / kPiece + 1;
        for (int64_t i = 0; i < k; ++i) edge_write_one(writer, vertical, static_cast<int32_t>(-kPiece));
        d += k * kPiece;
    }
    edge_write_one(writer, vertical, static_cast<int32_t>(d));
}

void edge_write_horizontal(BitWriter* writer, int32_t delta) { edge_write_axis(writer, 0, delta); }
void edge_write_vertical(BitWriter* writer, int32_t delta) { edge_write_axis(writer, 1, delta); }
