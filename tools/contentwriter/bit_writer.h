// Bit-packed record writer for content files (the content builder and the test fixtures): RECT,
// MATRIX and CXFORM as the content format packs them (fields most significant bit first, records
// starting on a byte boundary), plus the little-endian byte fields around them. The engine's bit reader is tested against its output.
//
// Misuse (a field wider than 32 bits, a value that does not fit a forced field size) throws
// std::invalid_argument: a fixture that silently wrote something else would test the wrong thing.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace swfout {

// Twips, in the order the record stores them.
struct TwipsRect {
    int32_t xmin = 0;
    int32_t xmax = 0;
    int32_t ymin = 0;
    int32_t ymax = 0;
};

// MATRIX fields: scales and rotate-skews are 16.16 fixed point, translation in twips.
struct SwfMatrix {
    bool has_scale = false;
    int32_t scale_x = 0x10000;
    int32_t scale_y = 0x10000;
    bool has_rotate = false;
    int32_t rotate_skew0 = 0;
    int32_t rotate_skew1 = 0;
    int32_t translate_x = 0;
    int32_t translate_y = 0;

    static SwfMatrix translate(int32_t tx, int32_t ty) {
        SwfMatrix m;
        m.translate_x = tx;
        m.translate_y = ty;
        return m;
    }
};

// CXFORM / CXFORMWITHALPHA fields: multipliers 8.8 (256 = 1.0), offsets -255..255. The alpha
// terms are written only by the with-alpha form.
struct SwfCxform {
    bool has_mult = false;
    int32_t mult_r = 256, mult_g = 256, mult_b = 256, mult_a = 256;
    bool has_add = false;
    int32_t add_r = 0, add_g = 0, add_b = 0, add_a = 0;
};

class BitWriter {
public:
    // Bits needed for an unsigned field holding v (0 for 0).
    static uint32_t unsigned_bits(uint32_t v);
    // Bits needed for a two's-complement field holding v (0 for 0, 1 for -1).
    static uint32_t signed_bits(int32_t v);

    // The low n bits of value (n 0..32), most significant first.
    BitWriter& bits(uint32_t n, uint32_t value);
    // A signed n-bit field; throws when value needs more than n bits.
    BitWriter& sbits(uint32_t n, int32_t value);
    BitWriter& bit(bool b) { return bits(1, b ? 1u : 0u); }
    // Finishes a partly written byte (its unused low bits are 0); nothing when aligned.
    BitWriter& align();

    // Byte fields; each starts at a byte boundary (a partly written byte is finished first).
    BitWriter& u8(uint8_t v);
    BitWriter& u16(uint16_t v);
    BitWriter& u32(uint32_t v);
    BitWriter& bytes(const std::vector<uint8_t>& data);
    BitWriter& bytes(const uint8_t* data, size_t size);
    // The text and its zero byte.
    BitWriter& cstring(std::string_view text);

    // Records, byte-aligned before and after. The field size is the smallest that holds every
    // value unless a forced size is given (then every value must fit it).
    BitWriter& rect(const TwipsRect& r);
    BitWriter& rect(const TwipsRect& r, uint32_t forced_bits);
    BitWriter& matrix(const SwfMatrix& m);
    BitWriter& cxform(const SwfCxform& c, bool with_alpha);

    // Bytes so far, including a partly written byte.
    std::vector<uint8_t> data() const;
    bool aligned() const { return free_bits_ == 8; }

private:
    std::vector<uint8_t> out_;
    uint8_t current_ = 0;
    uint32_t free_bits_ = 8;
};

}  // namespace swfout
