// Reading content records bit by bit and byte by byte over one bounded range.
//
// Every tag handler, the shape decoder and the bitmap codecs read through a BitReader. Bit fields
// are taken most significant bit first; byte fields (u8, u16, u32 little-endian, C strings, raw
// skips) are read at the cursor and leave the bit state alone, which is how a handler reads a byte
// field that follows bit fields padded to the byte boundary.
//
// Bounds contract: nothing is ever read at or beyond `end`. A bit read that needs a byte past the
// range gets zero bits; a byte read past the range gets zero for the missing bytes. Either sets
// `overrun`, which is how decoders notice that they ran past their data. The cursor itself never
// moves beyond `end`, so no pointer outside the range is ever formed.
#pragma once

#include <cstddef>
#include <cstdint>

struct BitReader {
    const uint8_t* start;   // first byte of the range
    const uint8_t* cursor;  // next byte to load
    const uint8_t* end;     // first byte after the range
    uint8_t bits_left;      // unread bits of current_byte (0 = load a new byte on the next read)
    uint8_t current_byte;   // the current byte with its consumed bits cleared
    uint8_t overrun;        // 1 once a read needed data beyond `end`
};

// A reader over [data, data + length) with no bits loaded. A null data pointer gives an empty range.
void bit_reader_init(BitReader* reader, const uint8_t* data, size_t length);

// Unsigned value of the next n bits (n 0..32; larger n is clamped to 32), most significant first.
uint32_t bits_read(BitReader* reader, uint32_t n);
// Signed n-bit field: bit n-1 is the sign and is extended. A field of 0 bits is 0.
int32_t bits_read_signed(BitReader* reader, uint32_t n);
// The next single bit.
uint32_t bit_read_one(BitReader* reader);
// Drops the unread bits of the current byte, so the next field starts at the cursor.
inline void bits_align(BitReader* reader) {
    reader->bits_left = 0;
    reader->current_byte = 0;
}

// Byte fields at the cursor; the bit state is not touched.
uint8_t bytes_read_u8(BitReader* reader);
uint16_t bytes_read_u16(BitReader* reader);
uint32_t bytes_read_u32(BitReader* reader);
// Moves the cursor n bytes on; a skip beyond the range stops at `end` and sets overrun.
void bytes_skip(BitReader* reader, size_t n);
// A zero-terminated string at the cursor: returns its first byte (borrowed from the range) and
// its length without the zero, and moves the cursor past the zero. A string without its zero
// byte inside the range gives null, length 0, cursor at `end` and overrun set.
const char* bytes_read_cstring(BitReader* reader, size_t* length);
// The same string read on past the range as zero bytes, as the record readers read every field:
// without its zero byte inside the range the text runs to `end`, the zero is the first byte past
// it (overrun set) and the cursor stays at `end`. Never null.
const char* bytes_read_text(BitReader* reader, size_t* length);

// Where the reader stands. Offsets count bytes from `start`.
inline size_t bit_reader_offset(const BitReader* reader) { return static_cast<size_t>(reader->cursor - reader->start); }
inline size_t bit_reader_remaining(const BitReader* reader) {
    return static_cast<size_t>(reader->end - reader->cursor);
}
// True once a read needed data beyond the range.
inline bool bit_reader_past_end(const BitReader* reader) { return reader->overrun != 0; }
// True when the cursor has reached the end of the range or a read ran past it.
inline bool bit_reader_at_or_past_end(const BitReader* reader) {
    return reader->overrun != 0 || reader->cursor >= reader->end;
}
