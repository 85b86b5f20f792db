/*
 * Packs fields into a growing byte vector, most significant bit first. current_ holds the byte
 * being filled and free_bits_ counts its unused low bits, so each bit-level call continues where
 * the previous one stopped. Byte-level and record calls first call align to close a partial byte.
 * Records work out the smallest signed field size from their values and write it in a 5- or 4-bit
 * size prefix ahead of the values. data returns a copy and leaves the writer usable.
 */
#include "contentwriter/bit_writer.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace swfout {

// Finds the position of the highest set bit by shifting right until nothing is left: 5 (binary
// 101) needs 3 bits, and 0 needs none.
uint32_t BitWriter::unsigned_bits(uint32_t v) {
    uint32_t n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

uint32_t BitWriter::signed_bits(int32_t v) {
    if (v == 0) return 0;
    // A negative value needs the bits of its complement plus the sign, like a positive one.
    const uint32_t magnitude = v < 0 ? ~static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    // For -2 the complement is 1, which needs 1 bit, plus the sign gives 2 (range -2..1); 5 gives
    // 3 + 1 = 4.
    return unsigned_bits(magnitude) + 1;
}

BitWriter& BitWriter::bits(uint32_t n, uint32_t value) {
    if (n > 32) throw std::invalid_argument("bit field wider than 32 bits");
    while (n > 0) {
        // Each pass fills as much of the current byte as the field still needs, so take is at most
        // 8 and the mask shift below stays in range.
        const uint32_t take = std::min(n, free_bits_);
        // The chunk is the next take bits below the field's remaining top. Bits of value above n
        // are never reached, so a negative value cast by sbits contributes only its low n bits.
        // Example: bits(3, 0b101) into an empty byte leaves 0xA0 with 5 bits free.
        const uint32_t chunk =
            static_cast<uint32_t>((static_cast<uint64_t>(value) >> (n - take)) & ((1u << take) - 1u));
        current_ = static_cast<uint8_t>(current_ | (chunk << (free_bits_ - take)));
        free_bits_ -= take;
        n -= take;
        // A byte is pushed only when all 8 bits are used; a partial byte stays in current_ until
        // align or data.
        if (free_bits_ == 0) {
            out_.push_back(current_);
            current_ = 0;
            free_bits_ = 8;
        }
    }
    return *this;
}

BitWriter& BitWriter::sbits(uint32_t n, int32_t value) {
    // This check guarantees that keeping only the low n bits of the cast still gives the value's
    // two's-complement form; n = 0 passes only for value 0.
    if (signed_bits(value) > n) {
        throw std::invalid_argument("value " + std::to_string(value) + " does not fit " + std::to_string(n) +
                                    " signed bits");
    }
    return bits(n, static_cast<uint32_t>(value));
}

BitWriter& BitWriter::align() {
    // The unused low bits are already 0, because current_ is reset after every push.
    if (free_bits_ < 8) {
        out_.push_back(current_);
        current_ = 0;
        free_bits_ = 8;
    }
    return *this;
}

BitWriter& BitWriter::u8(uint8_t v) {
    align();
    out_.push_back(v);
    return *this;
}

BitWriter& BitWriter::u16(uint16_t v) {
    align();
    // Little-endian: 0x1234 is written as 34 12.
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
}

BitWriter& BitWriter::u32(uint32_t v) {
    align();
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

BitWriter& BitWriter::bytes(const std::vector<uint8_t>& data) { return bytes(data.data(), data.size()); }

BitWriter& BitWriter::bytes(const uint8_t* data, size_t size) {
    align();
    out_.insert(out_.end(), data, data + size);
    return *this;
}

BitWriter& BitWriter::cstring(std::string_view text) {
    align();
    out_.insert(out_.end(), text.begin(), text.end());
    out_.push_back(0);
    return *this;
}

BitWriter& BitWriter::rect(const TwipsRect& r) {
    // One size prefix covers all four coordinates, so the widest one decides. An all-zero rect
    // gives 0, and the record is only the 5-bit prefix, padded to one byte.
    const uint32_t n = std::max({signed_bits(r.xmin), signed_bits(r.xmax), signed_bits(r.ymin), signed_bits(r.ymax)});
    return rect(r, n);
}

BitWriter& BitWriter::rect(const TwipsRect& r, uint32_t forced_bits) {
    // The size prefix is 5 bits, so 31 is the largest size it can hold.
    if (forced_bits > 31) throw std::invalid_argument("RECT field size above 31");
    align();
    bits(5, forced_bits);
    sbits(forced_bits, r.xmin).sbits(forced_bits, r.xmax).sbits(forced_bits, r.ymin).sbits(forced_bits, r.ymax);
    return align();
}

BitWriter& BitWriter::matrix(const SwfMatrix& m) {
    align();
    bit(m.has_scale);
    if (m.has_scale) {
        // Scale and rotate each carry their own size prefix. Translation has no flag and is always
        // written, even when both values are 0.
        const uint32_t n = std::max(signed_bits(m.scale_x), signed_bits(m.scale_y));
        bits(5, n).sbits(n, m.scale_x).sbits(n, m.scale_y);
    }
    bit(m.has_rotate);
    if (m.has_rotate) {
        const uint32_t n = std::max(signed_bits(m.rotate_skew0), signed_bits(m.rotate_skew1));
        bits(5, n).sbits(n, m.rotate_skew0).sbits(n, m.rotate_skew1);
    }
    const uint32_t n = std::max(signed_bits(m.translate_x), signed_bits(m.translate_y));
    bits(5, n).sbits(n, m.translate_x).sbits(n, m.translate_y);
    return align();
}

BitWriter& BitWriter::cxform(const SwfCxform& c, bool with_alpha) {
    align();
    // One 4-bit size covers every term written, so the largest present multiplier or offset
    // decides it; a group whose flag is off doesn't count. The default multiplier 256 alone needs
    // 10 bits.
    uint32_t n = 0;
    if (c.has_mult) {
        n = std::max({n, signed_bits(c.mult_r), signed_bits(c.mult_g), signed_bits(c.mult_b)});
        if (with_alpha) n = std::max(n, signed_bits(c.mult_a));
    }
    if (c.has_add) {
        n = std::max({n, signed_bits(c.add_r), signed_bits(c.add_g), signed_bits(c.add_b)});
        if (with_alpha) n = std::max(n, signed_bits(c.add_a));
    }
    if (n > 15) throw std::invalid_argument("CXFORM term needs more than 15 bits");
    // The add flag comes before the mult flag, but the values follow in mult-then-add order.
    bit(c.has_add).bit(c.has_mult).bits(4, n);
    if (c.has_mult) {
        sbits(n, c.mult_r).sbits(n, c.mult_g).sbits(n, c.mult_b);
        if (with_alpha) sbits(n, c.mult_a);
    }
    if (c.has_add) {
        sbits(n, c.add_r).sbits(n, c.add_g).sbits(n, c.add_b);
        if (with_alpha) sbits(n, c.add_a);
    }
    return align();
}

std::vector<uint8_t> BitWriter::data() const {
    std::vector<uint8_t> result = out_;
    // The partial byte is copied, not flushed, so later writes still continue it.
    if (free_bits_ < 8) result.push_back(current_);
    return result;
}

}  // namespace swfout
