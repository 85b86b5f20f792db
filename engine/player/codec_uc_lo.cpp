/*
 * Decodes the UC and LO bitmap containers. Each is a fixed-size header (signature, format byte,
 * mode byte, little-endian width and height, colour count minus one) followed by a UCL nrv2e or
 * LZO1X body. open_stream reads the header, derives the exact decompressed length of the layout,
 * and decompresses into a zeroed block of that size. A stream that fills the block ends in an
 * N-byte alpha plane; a shorter one is read as having no plane. uc_decode and lo_decode build a
 * palette, RGB565 or premultiplied ARGB32 render copy, and the direct variants build RGB565 words
 * but give CODEC_NOT_DIRECT for streams with alpha. Pixel loops run in chunks under the WorkMeter,
 * and HeapBlockGuard frees every block on each early return.
 */
#include "player/codec_uc_lo.h"

#include <cstring>

#include "player/codec_libraries.h"
#include "runtime/work_meter.h"

namespace {

enum class Codec { Uc, Lo };

struct UcLoHeader {
    // LO decoding never reads it.
    uint32_t format;  // UC pixel format 1..4 (byte 3)
    bool direct;      // direct colour rather than palette
    uint32_t width;
    uint32_t height;
    uint32_t colours;  // palette colour count C, 1..256
    // Kept in 64 bits so that sizes such as 4 * N cannot wrap before codec_block_size checks them.
    // For example, 65535 * 65535 * 4 is about 1.7e10.
    uint64_t pixels;   // N = width * height
};

inline uint32_t le16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }

bool has_signature(const uint8_t* data, size_t size, char a, char b) {
    // The size test makes every header byte readable before read_header or uc_lo_dimensions
    // touches it.
    return data != nullptr && size >= UC_LO_HEADER_SIZE && data[0] == a && data[1] == b;
}

// Reads the fields both containers share; the mode byte reads differently: UC mode 1 is direct
// colour, LO any nonzero mode.
bool read_header(const uint8_t* data, Codec codec, UcLoHeader* h) {
    h->format = data[3];
    h->direct = codec == Codec::Uc ? data[4] == 1 : data[4] != 0;
    h->width = le16(data + 5);
    h->height = le16(data + 7);
    h->colours = static_cast<uint32_t>(data[9]) + 1;
    h->pixels = static_cast<uint64_t>(h->width) * h->height;
    // A zero width or height makes open_stream answer CODEC_ERR_BAD_DATA.
    return h->pixels != 0;
}

// Bytes of packed palette indices: one per pixel above 16 colours, else two per byte.
inline uint64_t uc_index_bytes(const UcLoHeader& h) {
    // Example: 5 pixels with 16 colours pack into 5 / 2 + 1 = 3 bytes.
    return h.colours > 16 ? h.pixels : h.pixels / 2 + (h.pixels & 1);
}

// Expected decompressed length S of each layout; 0 for a layout that is not decoded.
uint64_t uc_expected_length(const UcLoHeader& h) {
    uint64_t n = h.pixels;
    uint64_t c = h.colours;
    // Direct layouts are N pixels of 3-byte triples (format 1) or 2-byte RGB565 pairs (formats 2
    // and 4), followed by N alpha bytes. Format 3 has no direct layout.
    if (h.direct) {
        switch (h.format) {
            case 1:
                return 4 * n;
            case 2:
                return 3 * n;
            case 4:
                return 3 * n;
            default:
                return 0;
        }
    }
    // Palette formats 1 and 2 hold C entries of 3 or 2 bytes, one index byte per pixel and N alpha
    // bytes. Formats 3 and 4 hold 3-byte entries and packed indices, with no plane. Example: a
    // 10x10 format 1 image with 4 colours needs 12 + 200 = 212 bytes.
    switch (h.format) {
        case 1:
            return 3 * c + 2 * n;
        case 2:
            return 2 * c + 2 * n;
        case 3:
        case 4:
            return 3 * c + uc_index_bytes(h);
        default:
            return 0;
    }
}

uint64_t lo_expected_length(const UcLoHeader& h) {
    // Direct: 3N colour bytes plus N alpha bytes. Palette: 3C entry bytes, N indices and N alpha
    // bytes.
    return h.direct ? 4 * h.pixels : 3 * static_cast<uint64_t>(h.colours) + 2 * h.pixels;
}

// Decompresses the body into a zeroed engine-heap block of `expected` bytes. Only the length
// counts, not the library's result code; bytes a short stream leaves unwritten read as 0.
uint8_t* decompress(Codec codec, const uint8_t* body, size_t body_size, size_t expected, EngineHeap* heap,
                    size_t* length) {
    uint8_t* out = static_cast<uint8_t*>(heap_alloc_zeroed(heap, expected));
    *length = 0;
    if (out == nullptr) return nullptr;
    // An empty body decompresses to nothing (LZO would read its first instruction byte anyway).
    if (body_size == 0) return out;
    if (codec == Codec::Uc) {
        const UclEntries* ucl = codec_ucl();
        // With the library unavailable the length stays 0, so the decode goes on with all-zero
        // data and no alpha.
        if (ucl == nullptr) return out;
        // On entry this is the room in out; on return it is the number of bytes written.
        ucl_uint produced = static_cast<ucl_uint>(expected);
        ucl->ucl_nrv2e_decompress_safe_8(body, static_cast<ucl_uint>(body_size), out, &produced, nullptr);
        *length = produced;
    } else {
        const LzoEntries* lzo = codec_lzo();
        if (lzo == nullptr) return out;
        lzo_uint produced = expected;
        lzo->lzo1x_decompress_safe(body, body_size, out, &produced, nullptr);
        *length = produced;
    }
    // The clamp keeps the length at or below expected, so the complete test in open_stream is an
    // exact comparison.
    if (*length > expected) *length = expected;
    return out;
}

// Big-endian RGB565 pair to 8-bit channels without bit replication.
inline void expand_565(uint32_t b0, uint32_t b1, uint32_t rgb[3]) {
    // Example: bytes 0xFF, 0xFF give red 248, green 252 and blue 248.
    rgb[0] = b0 & 0xF8;
    rgb[1] = (b0 & 7) << 5 | (b1 >> 5) << 2;
    rgb[2] = (b1 & 0x1F) << 3;
}

// Colour of a palette index whose entries are triples (F = 1), RGB565 pairs (F = 2) or pairs with
// an alpha byte (F = 3, 4). An index past the colour count reads black.
inline void palette_colour(const uint8_t* entries, uint32_t format, uint32_t colours, uint32_t index, uint32_t rgb[3]) {
    if (index >= colours) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    if (format == 1) {
        const uint8_t* e = entries + 3 * index;
        rgb[0] = e[0];
        rgb[1] = e[1];
        rgb[2] = e[2];
    } else {
        // Format 2 entries are two bytes. Format 3 and 4 entries carry a third byte, the alpha
        // that uc_decode reads, so the entry stride differs.
        uint32_t size = format == 2 ? 2 : 3;
        const uint8_t* e = entries + size * index;
        expand_565(e[0], e[1], rgb);
    }
}

// Colour of LO pixel k: its own triple in a direct image, else its palette entry.
inline void lo_pixel_colour(const UcLoHeader& h, const uint8_t* buf, const uint8_t* indices, uint64_t k,
                            uint32_t rgb[3]) {
    if (h.direct) {
        const uint8_t* t = buf + 3 * k;
        rgb[0] = t[0];
        rgb[1] = t[1];
        rgb[2] = t[2];
    } else {
        // LO palette entries are always triples, so format 1 is passed whatever the header byte
        // says.
        palette_colour(buf, 1, h.colours, indices[k], rgb);
    }
}

BitmapPalette* new_palette(EngineHeap* heap, uint32_t colours) {
    // The block is zeroed so that entries past the count read as transparent black.
    BitmapPalette* palette = static_cast<BitmapPalette*>(heap_alloc_zeroed(heap, sizeof(BitmapPalette)));
    if (palette != nullptr) palette->count = static_cast<uint16_t>(colours);
    return palette;
}

// Copies index bytes row by row into an 8-bit render copy, or unpacks 4-bit indices (high nibble
// first, the sequence running on across rows); false once `meter` ended the copy.
bool fill_indices(const uint8_t* indices, bool nibbles, const UcLoHeader& h, uint8_t* pixels, WorkMeter* meter) {
    if (!nibbles) {
        // Indices are one byte per pixel, so this is a straight chunked copy.
        return WorkMeter::copy(meter, reinterpret_cast<char*>(pixels), reinterpret_cast<const char*>(indices),
                               static_cast<size_t>(h.pixels));
    }
    return WorkMeter::pass(meter, static_cast<size_t>(h.pixels), [&](size_t from, size_t to) {
        for (uint64_t k = from; k < to; ++k) {
            uint8_t byte = indices[k >> 1];
            // Example: pixel 3 takes the low nibble of byte 1.
            pixels[k] = static_cast<uint8_t>((k & 1) == 0 ? byte >> 4 : byte & 15);
        }
    });
}

inline void store_premultiplied(uint8_t* at, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    uint8_t quad[4] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                       static_cast<uint8_t>(a)};
    rgba_premultiply(quad);
    codec_store_argb(at, quad[0], quad[1], quad[2], quad[3]);
}

// Allocates the render copy for the chosen kind; fills the output record's shape fields.
uint8_t* new_render_copy(EngineHeap* heap, const UcLoHeader& h, uint8_t kind, CodecImage* out) {
    uint32_t bytes_per_pixel = kind == PIXEL_KIND_INDEX8 ? 1 : kind == PIXEL_KIND_RGB565 ? 2 : 4;
    size_t bytes = 0;
    // The product is formed in 64 bits, so oversized images are refused before anything is
    // allocated.
    if (!codec_block_size(h.pixels * bytes_per_pixel, &bytes)) return nullptr;
    uint8_t* pixels = static_cast<uint8_t*>(heap_alloc(heap, bytes));
    if (pixels == nullptr) return nullptr;
    out->width = static_cast<uint16_t>(h.width);
    out->height = static_cast<uint16_t>(h.height);
    // At most 65535 * 4 bytes, which fits in 32 bits.
    out->stride = h.width * bytes_per_pixel;
    out->pixel_kind = kind;
    return pixels;
}

// The stream checks and decompression both render-copy decoders and direct decoders share.
struct Decompressed {
    UcLoHeader header;
    uint8_t* buffer = nullptr;
    size_t expected = 0;
    bool complete = false;
};

int32_t open_stream(const uint8_t* data, size_t size, Codec codec, EngineHeap* heap, Decompressed* d) {
    if (!read_header(data, codec, &d->header)) return CODEC_ERR_BAD_DATA;
    uint64_t expected = codec == Codec::Uc ? uc_expected_length(d->header) : lo_expected_length(d->header);
    if (expected == 0) return CODEC_ERR_UNSUPPORTED;
    if (!codec_block_size(expected, &d->expected)) return CODEC_ERR_NO_MEMORY;
    size_t length = 0;
    // Every caller has checked the signature first, so size is at least the header size and the
    // subtraction cannot wrap.
    d->buffer = decompress(codec, data + UC_LO_HEADER_SIZE, size - UC_LO_HEADER_SIZE, d->expected, heap, &length);
    // decompress returns null only when the allocation fails, so any non-OK result leaves nothing
    // to free.
    if (d->buffer == nullptr) return CODEC_ERR_NO_MEMORY;
    // Only a stream that fills the block has the alpha plane. A shorter one leaves trailing zeros,
    // and the decoders then read no plane.
    d->complete = length == d->expected;
    return CODEC_OK;
}

}  // namespace

bool uc_lo_dimensions(const uint8_t* data, size_t size, uint16_t* width, uint16_t* height) {
    if (!has_signature(data, size, 'U', 'C') && !has_signature(data, size, 'L', 'O')) return false;
    *width = static_cast<uint16_t>(le16(data + 5));
    *height = static_cast<uint16_t>(le16(data + 7));
    return true;
}

int32_t uc_decode(const uint8_t* data, size_t size, EngineHeap* heap, CodecImage* out, WorkMeter* meter) {
    // Cleared first so that every failure path leaves both pointers null.
    std::memset(out, 0, sizeof *out);
    if (!has_signature(data, size, 'U', 'C') || data[2] != 'L') return CODEC_ERR_BAD_DATA;
    Decompressed d;
    int32_t result = open_stream(data, size, Codec::Uc, heap, &d);
    if (result != CODEC_OK) return result;
    // Frees the decompressed buffer on every return, whether it succeeds or fails.
    HeapBlockGuard buffer_guard(d.buffer);
    const UcLoHeader& h = d.header;
    const uint8_t* buf = d.buffer;
    uint32_t f = h.format;
    uint64_t n = h.pixels;
    // Palette formats 3 and 4 keep their alpha in the palette entries, so only the other layouts
    // can have a plane.
    bool alpha_plane = d.complete && (h.direct || f == 1 || f == 2);
    // The plane is the last N bytes of the block.
    const uint8_t* plane = alpha_plane ? buf + (d.expected - n) : nullptr;

    BitmapPalette* palette = nullptr;
    uint8_t kind = PIXEL_KIND_ARGB32;
    // Indexed images without a plane become INDEX8. Indexed images with a plane are expanded to
    // ARGB32 pixel by pixel. Incomplete direct format 2 keeps RGB565, and everything else is
    // ARGB32.
    if (!h.direct && !alpha_plane) {
        palette = new_palette(heap, h.colours);
        if (palette == nullptr) return CODEC_ERR_NO_MEMORY;
        for (uint32_t k = 0; k < h.colours; ++k) {
            uint8_t* e = palette->entries[k];
            uint32_t rgb[3];
            palette_colour(buf, f, h.colours, k, rgb);
            uint32_t a = 255;
            if (f >= 3) a = buf[3 * k + 2];
            // Only format 3 converts here: format 4 entries keep their colours and alpha as
            // stored.
            if (f == 3 && a < 255) {
                // Straight alpha: premultiply, and keep every colour at or below the alpha.
                for (uint32_t& c : rgb) {
                    // Example: c = 200 and a = 128 give 100.
                    c = (a * c) >> 8;
                    if (c > a) c = a;
                }
            }
            e[0] = static_cast<uint8_t>(rgb[0]);
            e[1] = static_cast<uint8_t>(rgb[1]);
            e[2] = static_cast<uint8_t>(rgb[2]);
            e[3] = static_cast<uint8_t>(a);
        }
        kind = PIXEL_KIND_INDEX8;
    } else if (f == 2 && !d.complete) {
        kind = PIXEL_KIND_RGB565;
    }
    // Guards null when no palette was made. The only earlier return, at the failed allocation, has
    // nothing to free.
    HeapBlockGuard palette_guard(palette);

    uint8_t* pixels = new_render_copy(heap, h, kind, out);
    if (pixels == nullptr) return CODEC_ERR_NO_MEMORY;
    HeapBlockGuard pixels_guard(pixels);

    if (!h.direct) {
        uint32_t entry_bytes = f == 2 ? 2 : 3;
        const uint8_t* indices = buf + static_cast<size_t>(entry_bytes) * h.colours;
        if (palette != nullptr) {
            // Nibbles are used exactly when uc_index_bytes counted two indices per byte. Formats 1
            // and 2 always use whole bytes.
            if (!fill_indices(indices, f >= 3 && h.colours <= 16, h, pixels, meter)) return CODEC_STOPPED;
        } else {
            // An indexed image with an alpha plane: each index is resolved through the entries,
            // and the plane alpha is premultiplied in.
            if (!WorkMeter::pass(meter, static_cast<size_t>(n), [&](size_t from, size_t to) {
                    for (uint64_t k = from; k < to; ++k) {
                        uint32_t rgb[3];
                        palette_colour(buf, f, h.colours, indices[k], rgb);
                        store_premultiplied(pixels + 4 * k, rgb[0], rgb[1], rgb[2], plane[k]);
                    }
                })) {
                return CODEC_STOPPED;
            }
        }
    } else if (f == 1) {
        if (!WorkMeter::pass(meter, static_cast<size_t>(n), [&](size_t from, size_t to) {
                for (uint64_t k = from; k < to; ++k) {
                    const uint8_t* t = buf + 3 * k;
                    if (plane != nullptr) {
                        store_premultiplied(pixels + 4 * k, t[0], t[1], t[2], plane[k]);
                    } else {
                        codec_store_argb(pixels + 4 * k, t[0], t[1], t[2], 255);
                    }
                }
            })) {
            return CODEC_STOPPED;
        }
    } else if (f == 2) {
        if (!WorkMeter::pass(meter, static_cast<size_t>(n), [&](size_t from, size_t to) {
                for (uint64_t k = from; k < to; ++k) {
                    const uint8_t* pair = buf + 2 * k;
                    if (plane != nullptr) {
                        uint32_t rgb[3];
                        expand_565(pair[0], pair[1], rgb);
                        store_premultiplied(pixels + 4 * k, rgb[0], rgb[1], rgb[2], plane[k]);
                    } else {
                        // The stream pair is big-endian. Example: bytes 0x12, 0x34 form word
                        // 0x1234, stored as 0x34, 0x12.
                        codec_store_rgb565(pixels + 2 * k, static_cast<uint32_t>(pair[0]) << 8 | pair[1]);
                    }
                }
            })) {
            return CODEC_STOPPED;
        }
    } else {
        // Format 4: complete streams carry premultiplied colours and their alpha as they are;
        // shorter ones are opaque little-endian RGB565.
        if (!WorkMeter::pass(meter, static_cast<size_t>(n), [&](size_t from, size_t to) {
                for (uint64_t k = from; k < to; ++k) {
                    const uint8_t* pair = buf + 2 * k;
                    uint32_t rgb[3];
                    if (plane != nullptr) {
                        expand_565(pair[0], pair[1], rgb);
                        // No premultiply step, because the stored colours already include the
                        // alpha.
                        codec_store_argb(pixels + 4 * k, rgb[0], rgb[1], rgb[2], plane[k]);
                    } else {
                        // Bytes are swapped because these pairs are low byte first.
                        expand_565(pair[1], pair[0], rgb);
                        codec_store_argb(pixels + 4 * k, rgb[0], rgb[1], rgb[2], 255);
                    }
                }
            })) {
            return CODEC_STOPPED;
        }
    }
    // Alpha follows completeness for every layout, including palette formats 3 and 4.
    out->has_alpha = d.complete ? 1 : 0;
    out->pixels = pixels_guard.release();
    out->palette = static_cast<BitmapPalette*>(palette_guard.release());
    return CODEC_OK;
}

int32_t lo_decode(const uint8_t* data, size_t size, EngineHeap* heap, CodecImage* out, WorkMeter* meter) {
    std::memset(out, 0, sizeof *out);
    if (!has_signature(data, size, 'L', 'O')) return CODEC_ERR_BAD_DATA;
    Decompressed d;
    int32_t result = open_stream(data, size, Codec::Lo, heap, &d);
    if (result != CODEC_OK) return result;
    HeapBlockGuard buffer_guard(d.buffer);
    const UcLoHeader& h = d.header;
    const uint8_t* buf = d.buffer;
    uint64_t n = h.pixels;
    // Complete LO streams carry a plane in both direct and palette modes.
    const uint8_t* plane = d.complete ? buf + (d.expected - n) : nullptr;
    // Direct images never read the index bytes.
    const uint8_t* indices = buf + 3 * static_cast<size_t>(h.colours);

    if (!h.direct && plane == nullptr) {
        BitmapPalette* palette = new_palette(heap, h.colours);
        if (palette == nullptr) return CODEC_ERR_NO_MEMORY;
        HeapBlockGuard palette_guard(palette);
        for (uint32_t k = 0; k < h.colours; ++k) {
            // LO entries have no alpha byte, so every colour is opaque.
            std::memcpy(palette->entries[k], buf + 3 * k, 3);
            palette->entries[k][3] = 255;
        }
        uint8_t* pixels = new_render_copy(heap, h, PIXEL_KIND_INDEX8, out);
        if (pixels == nullptr) return CODEC_ERR_NO_MEMORY;
        if (!fill_indices(indices, false, h, pixels, meter)) {
            // Freed by hand because this path holds no guard for the pixel block.
            heap_free_block(pixels);
            return CODEC_STOPPED;
        }
        out->has_alpha = 0;
        out->pixels = pixels;
        out->palette = static_cast<BitmapPalette*>(palette_guard.release());
        return CODEC_OK;
    }

    uint8_t* pixels = new_render_copy(heap, h, PIXEL_KIND_ARGB32, out);
    if (pixels == nullptr) return CODEC_ERR_NO_MEMORY;
    HeapBlockGuard pixels_guard(pixels);
    // Direct images and indexed images with alpha are both built as ARGB32.
    if (!WorkMeter::pass(meter, static_cast<size_t>(n), [&](size_t from, size_t to) {
            for (uint64_t k = from; k < to; ++k) {
                uint32_t rgb[3];
                lo_pixel_colour(h, buf, indices, k, rgb);
                uint32_t a = plane != nullptr ? plane[k] : 255;
                uint8_t* at = pixels + 4 * k;
                // Zero alpha stores transparent black without the multiply.
                if (a == 0) {
                    codec_store_argb(at, 0, 0, 0, 0);
                    continue;
                }
                // This container premultiplies by alpha / 256, so even opaque white comes out as 254.
                for (uint32_t& c : rgb) {
                    // Example: c = 100 and a = 128 give 50.
                    c = (c * a) >> 8;
                    if (c > a) c = a;
                }
                codec_store_argb(at, rgb[0], rgb[1], rgb[2], a);
            }
        })) {
        return CODEC_STOPPED;
    }
    out->has_alpha = d.complete ? 1 : 0;
    out->pixels = pixels_guard.release();
    return CODEC_OK;
}

namespace {

// Sets the record's width and height only when the block is obtained.
uint16_t* new_direct_copy(EngineHeap* heap, const UcLoHeader& h, CodecDirectImage* out) {
    size_t bytes = 0;
    if (!codec_block_size(h.pixels * 2, &bytes)) return nullptr;
    uint16_t* pixels = static_cast<uint16_t*>(heap_alloc(heap, bytes));
    if (pixels != nullptr) {
        out->width = static_cast<uint16_t>(h.width);
        out->height = static_cast<uint16_t>(h.height);
    }
    return pixels;
}

inline void store_word(uint16_t* pixels, uint64_t k, uint32_t word) {
    // The bytes are written low first, whatever the host byte order.
    codec_store_rgb565(reinterpret_cast<uint8_t*>(pixels + k), word);
}

}  // namespace

int32_t uc_decode_direct(const uint8_t* data, size_t size, EngineHeap* heap, CodecDirectImage* out, WorkMeter* meter) {
    std::memset(out, 0, sizeof *out);
    if (!has_signature(data, size, 'U', 'C')) return CODEC_ERR_BAD_DATA;
    uint32_t f = data[3];
    bool direct = data[4] == 1;
    // The layout is checked from the raw header before anything is decompressed. Format 1 and 2
    // are taken in either mode, format 4 only in direct mode.
    if (!(f == 1 || f == 2 || (f == 4 && direct))) return CODEC_ERR_UNSUPPORTED;
    Decompressed d;
    int32_t result = open_stream(data, size, Codec::Uc, heap, &d);
    if (result != CODEC_OK) return result;
    HeapBlockGuard buffer_guard(d.buffer);
    // A complete stream carries alpha, so the caller must use the render-copy decoder; the guard
    // frees the buffer.
    if (d.complete) return CODEC_NOT_DIRECT;
    const UcLoHeader& h = d.header;
    const uint8_t* buf = d.buffer;
    uint64_t n = h.pixels;

    if (f == 4) {
        // The buffer's leading 2N bytes already are little-endian RGB565 words: hand it over.
        out->width = static_cast<uint16_t>(h.width);
        out->height = static_cast<uint16_t>(h.height);
        // The block is 3N bytes, more than the N words the record promises, and it now belongs to
        // the caller.
        out->pixels = static_cast<uint16_t*>(buffer_guard.release());
        return CODEC_OK;
    }
    uint16_t* pixels = new_direct_copy(heap, h, out);
    if (pixels == nullptr) return CODEC_ERR_NO_MEMORY;
    HeapBlockGuard pixels_guard(pixels);
    uint32_t entry_bytes = f == 2 ? 2 : 3;
    const uint8_t* indices = buf + static_cast<size_t>(entry_bytes) * h.colours;
    if (!WorkMeter::pass(meter, static_cast<size_t>(n), [&](size_t from, size_t to) {
            for (uint64_t k = from; k < to; ++k) {
                const uint8_t* e;
                if (direct) {
                    e = buf + entry_bytes * k;
                } else if (indices[k] < h.colours) {
                    e = buf + entry_bytes * static_cast<size_t>(indices[k]);
                } else {
                    store_word(pixels, k, 0);
                    continue;
                }
                store_word(pixels, k,
                           f == 2 ? static_cast<uint32_t>(e[0]) << 8 | e[1] : codec_pack_rgb565(e[0], e[1], e[2]));
            }
        })) {
        return CODEC_STOPPED;
    }
    out->pixels = static_cast<uint16_t*>(pixels_guard.release());
    return CODEC_OK;
}

int32_t lo_decode_direct(const uint8_t* data, size_t size, EngineHeap* heap, CodecDirectImage* out, WorkMeter* meter) {
    std::memset(out, 0, sizeof *out);
    if (!has_signature(data, size, 'L', 'O')) return CODEC_ERR_BAD_DATA;
    Decompressed d;
    int32_t result = open_stream(data, size, Codec::Lo, heap, &d);
    if (result != CODEC_OK) return result;
    HeapBlockGuard buffer_guard(d.buffer);
    // As in uc_decode_direct, only streams without an alpha plane are decoded here.
    if (d.complete) return CODEC_NOT_DIRECT;
    const UcLoHeader& h = d.header;
    const uint8_t* buf = d.buffer;
    uint16_t* pixels = new_direct_copy(heap, h, out);
    if (pixels == nullptr) return CODEC_ERR_NO_MEMORY;
    HeapBlockGuard pixels_guard(pixels);
    const uint8_t* indices = buf + 3 * static_cast<size_t>(h.colours);
    if (!WorkMeter::pass(meter, static_cast<size_t>(h.pixels), [&](size_t from, size_t to) {
            for (uint64_t k = from; k < to; ++k) {
                uint32_t rgb[3];
                lo_pixel_colour(h, buf, indices, k, rgb);
                // Both modes pack the triple through lo_pixel_colour, and an index past the count
                // gives black.
                store_word(pixels, k, codec_pack_rgb565(rgb[0], rgb[1], rgb[2]));
            }
        })) {
        return CODEC_STOPPED;
    }
    out->pixels = static_cast<uint16_t*>(pixels_guard.release());
    return CODEC_OK;
}
