// Shared pieces of the codec suites: an engine heap to decode into, an MSB-first bit writer, the
// JPEG default Huffman codes (T.81 Annex K, Tables K.3 and K.5) for writing VQE and fallback
// streams, and pixel readers for the render-copy kinds.
#pragma once

#include <gtest/gtest.h>
#include <ucl/ucl.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player/codec_image.h"
#include "runtime/heap.h"
#include "runtime/work_meter.h"
#include "support/content_player.h"
#include "support/spent_net.h"

namespace codec_test {

// An engine heap on a C-heap block; `size` bounds what a decode may allocate.
class TestHeap {
public:
    explicit TestHeap(size_t size = 16u << 20) : block_(std::malloc(size)), heap_(heap_init(block_, size)) {}
    ~TestHeap() {
        heap_destroy(heap_);
        std::free(block_);
    }
    TestHeap(const TestHeap&) = delete;
    TestHeap& operator=(const TestHeap&) = delete;
    EngineHeap* get() const { return heap_; }

private:
    void* block_;
    EngineHeap* heap_;
};

using Bytes = std::vector<uint8_t>;

// A meter of a player whose host call's net is spent: the first look of a codec's walk stops it.
class SpentMeter {
public:
    SpentMeter() : net_(player_.player()), meter_(&player_.player()->runtime) {}
    WorkMeter* get() { return &meter_; }

private:
    fixture::ContentPlayer player_;
    fixture::SpentNet net_;
    WorkMeter meter_;
};

inline Bytes ucl_compress(const Bytes& raw) {
    EXPECT_EQ(ucl_init(), UCL_E_OK);
    Bytes out(raw.size() + raw.size() / 8 + 256);
    ucl_uint length = static_cast<ucl_uint>(out.size());
    int rc = ucl_nrv2e_99_compress(raw.data(), static_cast<ucl_uint>(raw.size()), out.data(), &length, nullptr, 10,
                                   nullptr, nullptr);
    EXPECT_EQ(rc, UCL_E_OK);
    out.resize(length);
    return out;
}

inline Bytes header(const char* signature, uint8_t format, uint8_t mode, uint32_t w, uint32_t h, uint32_t colours) {
    return {static_cast<uint8_t>(signature[0]),
            static_cast<uint8_t>(signature[1]),
            static_cast<uint8_t>(signature[2]),
            format,
            mode,
            static_cast<uint8_t>(w),
            static_cast<uint8_t>(w >> 8),
            static_cast<uint8_t>(h),
            static_cast<uint8_t>(h >> 8),
            static_cast<uint8_t>(colours - 1)};
}

// A UC stream; mode 1 is direct colour, `colours` only counts in palette mode.
inline Bytes uc_stream(uint8_t format, uint8_t mode, uint32_t w, uint32_t h, const Bytes& raw, uint32_t colours = 1) {
    Bytes s = header("UCL", format, mode, w, h, colours);
    Bytes body = ucl_compress(raw);
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// Frees a decoded image at scope exit.
struct ImageGuard {
    CodecImage image{};
    ~ImageGuard() { codec_image_release(&image); }
};

class Bits {
public:
    void put(uint32_t n, uint32_t value) {
        for (uint32_t i = n; i-- > 0;) {
            acc_ = static_cast<uint8_t>(acc_ << 1 | ((value >> i) & 1));
            if (++used_ == 8) flush_byte();
        }
    }
    // Pads the last byte with `fill` bits (0 or 1).
    std::vector<uint8_t> finish(uint32_t fill = 0) {
        while (used_ != 0) put(1, fill);
        return out_;
    }

private:
    void flush_byte() {
        out_.push_back(acc_);
        acc_ = 0;
        used_ = 0;
    }
    std::vector<uint8_t> out_;
    uint8_t acc_ = 0;
    uint32_t used_ = 0;
};

// Size category of a coefficient and its magnitude bits (T.81 F.1.2.1).
inline uint32_t magnitude_size(int32_t v) {
    uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
    uint32_t s = 0;
    while (a != 0) {
        ++s;
        a >>= 1;
    }
    return s;
}
inline uint32_t magnitude_bits(int32_t v, uint32_t size) {
    return v >= 0 ? static_cast<uint32_t>(v) : static_cast<uint32_t>(v + (1 << size) - 1);
}

struct HuffCode {
    uint32_t length = 0;
    uint32_t code = 0;
};

// Table K.5 as canonical codes indexed by the (run << 4 | size) symbol.
inline std::vector<HuffCode> ac_codes() {
    static const uint8_t counts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
    static const uint8_t symbols[162] = {
        0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
        0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72,
        0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37,
        0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
        0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
        0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3,
        0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3,
        0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
        0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA,
    };
    std::vector<HuffCode> table(256);
    uint32_t code = 0;
    uint32_t index = 0;
    for (uint32_t len = 1; len <= 16; ++len) {
        for (uint32_t k = 0; k < counts[len - 1]; ++k) table[symbols[index++]] = {len, code++};
        code <<= 1;
    }
    return table;
}

// One AC coefficient as the encoder writes it: zeros before it and its value (0 with run 15 is
// the sixteen-zero code).
struct AcPair {
    uint32_t run;
    int32_t level;
};

// Writes the AC pairs of one block and, unless told otherwise, the end-of-block code.
inline void put_ac(Bits& bits, const std::vector<AcPair>& pairs, bool end_of_block = true) {
    static const std::vector<HuffCode> codes = ac_codes();
    for (const AcPair& p : pairs) {
        uint32_t size = magnitude_size(p.level);
        const HuffCode& c = codes[p.run << 4 | size];
        bits.put(c.length, c.code);
        if (size != 0) bits.put(size, magnitude_bits(p.level, size));
    }
    if (end_of_block) bits.put(4, 0xA);
}

// Table K.3: a DC difference with its magnitude bits.
inline void put_dc(Bits& bits, int32_t difference) {
    static const HuffCode codes[12] = {{2, 0},   {3, 2},    {3, 3},    {3, 4},    {3, 5},    {3, 6},
                                       {4, 0xE}, {5, 0x1E}, {6, 0x3E}, {7, 0x7E}, {8, 0xFE}, {9, 0x1FE}};
    uint32_t size = magnitude_size(difference);
    bits.put(codes[size].length, codes[size].code);
    if (size != 0) bits.put(size, magnitude_bits(difference, size));
}

inline void put_be16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}
inline void put_be32(std::vector<uint8_t>& v, uint32_t x) {
    put_be16(v, x >> 16);
    put_be16(v, x & 0xFFFF);
}

struct Argb {
    uint32_t a, r, g, b;
    bool operator==(const Argb&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Argb& p) {
    return os << "argb(" << p.a << "," << p.r << "," << p.g << "," << p.b << ")";
}

inline Argb argb_at(const CodecImage& img, uint32_t x, uint32_t y) {
    const uint8_t* p = static_cast<const uint8_t*>(img.pixels) + static_cast<size_t>(y) * img.stride + x * 4;
    return {p[3], p[2], p[1], p[0]};
}
inline uint16_t rgb565_at(const CodecImage& img, uint32_t x, uint32_t y) {
    const uint8_t* p = static_cast<const uint8_t*>(img.pixels) + static_cast<size_t>(y) * img.stride + x * 2;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

}  // namespace codec_test
