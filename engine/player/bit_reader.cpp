/*
 * Reads bit fields and byte fields from one bounded byte range held in a BitReader. Bit reads pull
 * whole bytes through bit_reader_load_byte and hand out their bits from the high end. Byte reads
 * and string scans work at the cursor and leave bits_left and current_byte alone. Every path stops
 * at end and sets overrun instead of reading past the range.
 */
#include "player/bit_reader.h"

void bit_reader_init(BitReader* reader, const uint8_t* data, size_t length) {
    reader->start = data;
    reader->cursor = data;
    // With null data, end stays null, so cursor equals end and the remaining count is 0.
    reader->end = data ? data + length : data;
    reader->bits_left = 0;
    reader->current_byte = 0;
    reader->overrun = 0;
}

// The next byte of the range, or 0 with overrun set once the range is used up.
static uint8_t bit_reader_load_byte(BitReader* reader) {
    if (reader->cursor < reader->end) return *reader->cursor++;
    reader->overrun = 1;
    return 0;
}

uint32_t bits_read(BitReader* reader, uint32_t n) {
    if (n > 32) n = 32;
    uint64_t value = 0;
    while (n > 0) {
        if (reader->bits_left == 0) {
            reader->current_byte = bit_reader_load_byte(reader);
            reader->bits_left = 8;
        }
        // Example: current_byte 0xB6 with 8 bits left and n = 3 gives take 3, shift 5 and bits
        // 0b101 = 5; 5 bits stay, and current_byte becomes 0x16.
        uint32_t take = n < reader->bits_left ? n : reader->bits_left;
        uint32_t shift = reader->bits_left - take;
        uint32_t bits = (static_cast<uint32_t>(reader->current_byte) >> shift) & ((1u << take) - 1u);
        value = (value << take) | bits;
        reader->bits_left = static_cast<uint8_t>(shift);
        reader->current_byte = static_cast<uint8_t>(reader->current_byte & ((1u << shift) - 1u));
        n -= take;
    }
    return static_cast<uint32_t>(value);
}

int32_t bits_read_signed(BitReader* reader, uint32_t n) {
    if (n > 32) n = 32;
    uint32_t value = bits_read(reader, n);
    if (n == 0) return 0;
    // Example: n = 4 and value 0b1100 has bit 3 set, so the upper 28 bits are filled, giving -4; a
    // 32-bit field needs no extension.
    if (n < 32 && (value & (1u << (n - 1))) != 0) value |= ~((1u << n) - 1u);
    return static_cast<int32_t>(value);
}

uint32_t bit_read_one(BitReader* reader) { return bits_read(reader, 1); }

uint8_t bytes_read_u8(BitReader* reader) { return bit_reader_load_byte(reader); }

// Little-endian: bytes 0x34 then 0x12 give 0x1234, and a byte past the range counts as 0.
uint16_t bytes_read_u16(BitReader* reader) {
    uint32_t lo = bit_reader_load_byte(reader);
    uint32_t hi = bit_reader_load_byte(reader);
    return static_cast<uint16_t>(lo | (hi << 8));
}

uint32_t bytes_read_u32(BitReader* reader) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bit_reader_load_byte(reader)) << (8 * i);
    return value;
}

void bytes_skip(BitReader* reader, size_t n) {
    size_t remaining = bit_reader_remaining(reader);
    // A skip that is too long lands exactly on end, so no pointer past the range is formed.
    if (n > remaining) {
        reader->cursor = reader->end;
        reader->overrun = 1;
        return;
    }
    reader->cursor += n;
}

namespace {

// The string at the cursor up to its zero or to `end`; true when the zero lies inside the range.
bool scan_text(BitReader* reader, const char** text, size_t* length) {
    const uint8_t* p = reader->cursor;
    while (p < reader->end && *p != 0) ++p;
    *text = reinterpret_cast<const char*>(reader->cursor);
    *length = static_cast<size_t>(p - reader->cursor);
    if (p >= reader->end) {
        reader->cursor = reader->end;
        reader->overrun = 1;
        return false;
    }
    reader->cursor = p + 1;
    return true;
}

}  // namespace

const char* bytes_read_cstring(BitReader* reader, size_t* length) {
    const char* text = nullptr;
    size_t n = 0;
    const bool terminated = scan_text(reader, &text, &n);
    // A length is reported only for a terminated string, so an unterminated one reads as null with
    // length 0.
    if (length) *length = terminated ? n : 0;
    return terminated ? text : nullptr;
}

const char* bytes_read_text(BitReader* reader, size_t* length) {
    static const char kEmpty[] = "";
    const char* text = nullptr;
    size_t n = 0;
    // The terminated flag is ignored, so an unterminated text still comes back with its length
    // running up to end.
    scan_text(reader, &text, &n);
    if (length) *length = n;
    // An empty range has no byte to point at.
    return text != nullptr ? text : kEmpty;
}
