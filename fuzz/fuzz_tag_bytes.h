// Little-endian writers the fuzz targets use to wrap their input into tags of a content file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline void fuzz_put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void fuzz_put32(std::vector<uint8_t>& out, uint32_t v) {
    fuzz_put16(out, v & 0xFFFF);
    fuzz_put16(out, v >> 16);
}

// A tag in its long form, whatever its length, so every length the input asks for can be written.
inline void fuzz_put_tag(std::vector<uint8_t>& out, uint16_t code, const uint8_t* data, size_t length) {
    fuzz_put16(out, static_cast<uint32_t>(code) << 6 | 63u);
    fuzz_put32(out, static_cast<uint32_t>(length));
    if (length != 0) out.insert(out.end(), data, data + length);
}
