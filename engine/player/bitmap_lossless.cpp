#include "player/bitmap_lossless.h"

#include <cstring>

#include "player/player.h"
#include "runtime/heap.h"
#include "runtime/host_seam.h"
#include "runtime/work_meter.h"

namespace {

uint64_t round_up(uint64_t value, uint64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// Inflates the whole stream into a new engine block of exactly `expected` bytes; null when the
// block cannot be had, the host cannot inflate, or the stream yields any other length.
uint8_t* inflate_exact(const uint8_t* data, uint32_t size, size_t expected, lqCore* player) {
    if (data == nullptr || size == 0) return nullptr;
    auto* buffer = static_cast<uint8_t*>(heap_alloc(player_heap(player), expected));
    if (buffer == nullptr) return nullptr;
    uint32_t produced = static_cast<uint32_t>(expected);
    if (host_seam_inflate(&player->host, data, size, buffer, &produced) == 0 || produced != expected) {
        heap_free_block(buffer);
        return nullptr;
    }
    return buffer;
}

}  // namespace

bool lossless_expected_size(uint32_t width, uint32_t height, uint8_t format, uint32_t colours, bool with_alpha,
                            size_t* out) {
    uint64_t bytes = 0;
    switch (format) {
        case LOSSLESS_FORMAT_PALETTE:
            bytes = uint64_t{height} * round_up(width, 4) + uint64_t{colours} * (with_alpha ? 4u : 3u);
            break;
        case LOSSLESS_FORMAT_RGB15:
            bytes = uint64_t{height} * round_up(width, 2) * 2;
            break;
        case LOSSLESS_FORMAT_ARGB:
            bytes = uint64_t{height} * width * 4;
            break;
        default:
            return false;
    }
    // The host's inflate counts in 32 bits as well.
    return codec_block_size(bytes, out);
}

void lossless_decode(const uint8_t* data, uint32_t size, uint8_t colour_byte, uint8_t format_index, bool with_alpha,
                     BitmapCharacter* bitmap, lqCore* player, WorkMeter* meter) {
    const uint32_t width = bitmap->width;
    const uint32_t height = bitmap->height;
    // An empty image has no pixels to show; its colour table alone is no render copy.
    if (width == 0 || height == 0) return;
    const uint8_t format = static_cast<uint8_t>(format_index + LOSSLESS_FORMAT_PALETTE);
    const uint32_t colours = uint32_t{colour_byte} + 1;
    size_t expected = 0;
    if (!lossless_expected_size(width, height, format, colours, with_alpha, &expected)) return;
    uint8_t* inflated = inflate_exact(data, size, expected, player);
    if (inflated == nullptr) return;
    EngineHeap* heap = player_heap(player);

    if (format == LOSSLESS_FORMAT_PALETTE) {
        const uint32_t entry = with_alpha ? 4 : 3;
        const uint32_t padded = static_cast<uint32_t>(round_up(width, 4));
        // Zeroed, so indices past the table read transparent black.
        auto* palette = static_cast<BitmapPalette*>(heap_alloc_zeroed(heap, sizeof(BitmapPalette)));
        if (palette == nullptr) {
            heap_free_block(inflated);
            return;
        }
        palette->count = static_cast<uint16_t>(colours);
        for (uint32_t i = 0; i < colours; ++i) {
            const uint8_t* c = inflated + i * entry;
            palette->entries[i][0] = c[0];
            palette->entries[i][1] = c[1];
            palette->entries[i][2] = c[2];
            palette->entries[i][3] = with_alpha ? c[3] : 255;
        }
        const size_t index_bytes = size_t{padded} * height;
        auto* indices = static_cast<uint8_t*>(heap_alloc(heap, index_bytes));
        if (indices == nullptr) {
            heap_free_block(palette);
            heap_free_block(inflated);
            return;
        }
        const bool copied =
            WorkMeter::copy(meter, reinterpret_cast<char*>(indices),
                            reinterpret_cast<const char*>(inflated + size_t{colours} * entry), index_bytes);
        heap_free_block(inflated);
        if (!copied) {
            heap_free_block(indices);
            heap_free_block(palette);
            return;
        }
        bitmap->palette = palette;
        bitmap->render_copy = indices;
        bitmap->pixel_kind = PIXEL_KIND_INDEX8;
        bitmap->stride = padded;
    } else if (format == LOSSLESS_FORMAT_RGB15) {
        // Big-endian words become little-endian ones, read as RGB565 as the device did (the
        // stored 5-5-5 layout is not converted).
        // The pieces of a pass start at multiples of its piece, an even number of bytes.
        const bool swapped = WorkMeter::pass(meter, expected, [&](size_t from, size_t to) {
            for (size_t i = from; i + 1 < to; i += 2) {
                const uint8_t high = inflated[i];
                inflated[i] = inflated[i + 1];
                inflated[i + 1] = high;
            }
        });
        if (!swapped) {
            heap_free_block(inflated);
            return;
        }
        bitmap->render_copy = inflated;
        bitmap->pixel_kind = PIXEL_KIND_RGB565;
        bitmap->stride = static_cast<uint32_t>(round_up(width, 2) * 2);
    } else {
        // Alpha, red, green, blue to blue, green, red, alpha. Lossless2 colours arrive
        // premultiplied already. Without alpha the fourth byte is unused in the content and
        // often 0; a 32-bit render copy's opaque pixels carry 255.
        const bool turned = WorkMeter::pass(meter, expected, [&](size_t from, size_t to) {
            for (size_t i = from; i + 3 < to; i += 4) {
                uint8_t* p = inflated + i;
                const uint8_t a = p[0], r = p[1], g = p[2], b = p[3];
                p[0] = b;
                p[1] = g;
                p[2] = r;
                p[3] = with_alpha ? a : 255;
            }
        });
        if (!turned) {
            heap_free_block(inflated);
            return;
        }
        bitmap->render_copy = inflated;
        bitmap->pixel_kind = PIXEL_KIND_ARGB32;
        bitmap->stride = width * 4;
    }
    bitmap->has_alpha = with_alpha ? 1 : 0;
}

void lossless_decode_direct(const uint8_t* data, uint32_t size, uint8_t colour_byte, uint8_t format,
                            BitmapCharacter* bitmap, lqCore* player, WorkMeter* meter) {
    const uint32_t width = bitmap->width;
    const uint32_t height = bitmap->height;
    if (width == 0 || height == 0) return;
    const uint32_t colours = uint32_t{colour_byte} + 1;
    size_t expected = 0;
    if (!lossless_expected_size(width, height, format, colours, false, &expected)) return;
    size_t direct_bytes = 0;
    if (!codec_block_size(uint64_t{width} * height * 2, &direct_bytes)) return;
    uint8_t* inflated = inflate_exact(data, size, expected, player);
    if (inflated == nullptr) return;
    auto* out = static_cast<uint16_t*>(heap_alloc(player_heap(player), direct_bytes));
    if (out == nullptr) {
        heap_free_block(inflated);
        return;
    }

    uint16_t* row_out = out;
    // Each row a step, with a step more for every stretch of its pixels.
    const size_t row_steps = 1 + width / WorkMeter::kPassBytesPerStep;
    const auto goes_on = [&] { return meter == nullptr || meter->step(row_steps); };
    bool whole = true;
    if (format == LOSSLESS_FORMAT_PALETTE) {
        // Indices past the colour table give black rather than colours read from the pixel rows.
        uint16_t table[256] = {};
        for (uint32_t i = 0; i < colours; ++i) {
            const uint8_t* c = inflated + i * 3;
            table[i] = static_cast<uint16_t>(codec_pack_rgb565(c[0], c[1], c[2]));
        }
        const size_t padded = static_cast<size_t>(round_up(width, 4));
        const uint8_t* row = inflated + size_t{colours} * 3;
        for (uint32_t y = 0; y < height && (whole = goes_on()); ++y, row += padded, row_out += width) {
            for (uint32_t x = 0; x < width; ++x) row_out[x] = table[row[x]];
        }
    } else if (format == LOSSLESS_FORMAT_RGB15) {
        const size_t padded = static_cast<size_t>(round_up(width, 2)) * 2;
        const uint8_t* row = inflated;
        for (uint32_t y = 0; y < height && (whole = goes_on()); ++y, row += padded, row_out += width) {
            for (uint32_t x = 0; x < width; ++x) {
                row_out[x] = static_cast<uint16_t>(row[2 * x] << 8 | row[2 * x + 1]);
            }
        }
    } else {
        const uint8_t* p = inflated;
        for (uint32_t y = 0; y < height && (whole = goes_on()); ++y, row_out += width) {
            for (uint32_t x = 0; x < width; ++x, p += 4) {
                row_out[x] = static_cast<uint16_t>(codec_pack_rgb565(p[1], p[2], p[3]));
            }
        }
    }
    heap_free_block(inflated);
    if (!whole) {
        heap_free_block(out);
        return;
    }
    bitmap->direct_copy = out;
    bitmap->direct_width = static_cast<uint16_t>(width);
    bitmap->direct_height = static_cast<uint16_t>(height);
}
