// The bit reader of the block-transform codecs (VQE and fallback): MSB-first like the content
// BitReader, with bits past the end of the data reading as 0, but with a 64-bit window so the
// Huffman decoders can peek up to 16 bits at once, and with the codecs' error flag (set by an
// invalid code or magnitude size; the fallback codec stops reading AC lists once it is set).
//
// Nothing at or beyond `data + size` is read: the window is filled with zero bytes there.
#pragma once

#include <cstddef>
#include <cstdint>

struct CodecBitReader {
    const uint8_t* data;
    size_t size;
    uint64_t loaded;  // bytes loaded into the window so far, zero bytes past the end included
    uint64_t window;  // unread bits, most significant first
    uint32_t count;   // valid bits in window
    uint8_t error;
};

inline void codec_bits_init(CodecBitReader* r, const uint8_t* data, size_t size) {
    r->data = data;
    r->size = data != nullptr ? size : 0;
    r->loaded = 0;
    r->window = 0;
    r->count = 0;
    r->error = 0;
}

inline void codec_bits_refill(CodecBitReader* r) {
    while (r->count <= 56) {
        uint64_t byte = r->loaded < r->size ? r->data[r->loaded] : 0;
        ++r->loaded;
        r->window |= byte << (56 - r->count);
        r->count += 8;
    }
}

// The next n bits (0..32) without consuming them.
inline uint32_t codec_bits_peek(CodecBitReader* r, uint32_t n) {
    if (n == 0) return 0;
    if (r->count < n) codec_bits_refill(r);
    return static_cast<uint32_t>(r->window >> (64 - n));
}

inline void codec_bits_skip(CodecBitReader* r, uint32_t n) {
    if (n == 0) return;
    if (r->count < n) codec_bits_refill(r);
    r->window = r->window << n;
    r->count -= n;
}

inline uint32_t codec_bits_read(CodecBitReader* r, uint32_t n) {
    uint32_t v = codec_bits_peek(r, n);
    codec_bits_skip(r, n);
    return v;
}

// True once every bit of the data has been consumed; later reads only yield zeros.
inline bool codec_bits_exhausted(const CodecBitReader* r) {
    return r->loaded * 8u - r->count >= static_cast<uint64_t>(r->size) * 8u;
}
