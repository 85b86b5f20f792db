/*
 * Turns a bitmap character's stored data into pixels, choosing by format code between the JPEG,
 * lossless, VQE, fallback and UC/LO decoders and the raw RGB565 and ARGB paths. The result is
 * either the render copy or, through the renderer's canvas query and the direct-decode entries,
 * the canvas-width direct copy. bitmap_decode_character is the entry point: it suppresses abort
 * notices around the decode, runs one WorkMeter over it, and afterwards lets the host settle an
 * out-of-memory abort. The cache-release functions drop the pixels of unlocked bitmaps so that the
 * next call decodes them again. Destroy, bounds and the clamped pixel fetch read the fields the
 * decoders set.
 */
#include "player/bitmap_decode.h"

#include <cstring>

#include "player/bitmap_jpeg.h"
#include "player/bitmap_lossless.h"
#include "player/codec_fallback.h"
#include "player/codec_uc_lo.h"
#include "player/codec_vqe.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "runtime/heap.h"
#include "runtime/host_seam.h"
#include "runtime/process_tables.h"
#include "runtime/work_meter.h"

namespace {

// Stays null until the renderer installs a query; while it is null, decode_direct returns at once.
BitmapCanvasQuery g_canvas_query = nullptr;

const uint8_t* data_of(const BitmapCharacter* bitmap) { return static_cast<const uint8_t*>(bitmap->data); }

// The low byte of extra is the colour byte and bits 8 to 15 hold the lossless format code; for
// JPEG_ALPHA the whole of extra is the alpha offset instead.
uint8_t colour_byte_of(const BitmapCharacter* bitmap) { return static_cast<uint8_t>(bitmap->extra); }
uint8_t lossless_format_of(const BitmapCharacter* bitmap) { return static_cast<uint8_t>(bitmap->extra >> 8); }

// Takes over what one of the engine's own codecs decoded.
void adopt_codec_image(BitmapCharacter* bitmap, int32_t result, CodecImage* image) {
    // On failure the codec's image is released here; on success its pixels and palette pass to the
    // bitmap, so the image must not be released afterwards.
    if (result != CODEC_OK || image->pixels == nullptr) {
        codec_image_release(image);
        return;
    }
    bitmap->width = image->width;
    bitmap->height = image->height;
    bitmap->stride = image->stride;
    bitmap->pixel_kind = image->pixel_kind;
    bitmap->has_alpha = image->has_alpha;
    bitmap->palette = image->palette;
    bitmap->render_copy = image->pixels;
}

void adopt_direct_image(BitmapCharacter* bitmap, int32_t result, CodecDirectImage* image) {
    // A failed decode's block is freed; on success the block becomes direct_copy, which
    // bitmap_free_pixels frees later.
    if (result != CODEC_OK || image->pixels == nullptr) {
        heap_free_block(image->pixels);
        return;
    }
    bitmap->direct_copy = image->pixels;
    bitmap->direct_width = image->width;
    bitmap->direct_height = image->height;
}

// Raw RGB565 rows (own tag 571, RGB565 stores), used in place unless a colour key asks for a
// 32-bit copy with transparency; each row of the copy a step of `meter`.
void decode_raw_rgb565(BitmapCharacter* bitmap, lqCore* player, WorkMeter* meter) {
    const uint32_t width = bitmap->width;
    const uint32_t height = bitmap->height;
    if (width == 0 || height == 0 || bitmap->data == nullptr) return;
    // The row stride is derived from the data size. For example, 100x10 pixels in 2048 bytes gives
    // a stride of 204, which is at least 200, so each row carries 4 padding bytes that are
    // skipped.
    const uint32_t stride = bitmap->data_size / height;
    // Rows shorter than the width would be read past the data.
    if (stride < width * 2) return;
    bitmap->stride = stride;
    bitmap->pixel_kind = PIXEL_KIND_RGB565;
    // Unkeyed, the render copy aliases the data; that is why bitmap_free_pixels does not free a
    // render copy equal to data.
    if (bitmap->keyed == 0) {
        bitmap->render_copy = bitmap->data;
        return;
    }
    size_t bytes = 0;
    uint8_t* out = nullptr;
    // A size that codec_block_size refuses ends in the same unkeyed fallback as a failed
    // allocation.
    if (codec_block_size(uint64_t{width} * height * 4, &bytes)) {
        out = static_cast<uint8_t*>(heap_alloc(player_heap(player), bytes));
    }
    if (out == nullptr) {
        // Without room for the keyed copy the pixels show unkeyed.
        bitmap->render_copy = bitmap->data;
        return;
    }
    const uint8_t* source = data_of(bitmap);
    // Each row costs one step plus one more for every kPassBytesPerStep pixels of width.
    const size_t row_steps = 1 + width / WorkMeter::kPassBytesPerStep;
    for (uint32_t y = 0; y < height; ++y) {
        // A stopped walk frees the partial copy and leaves render_copy null, so the bitmap is
        // decoded again at its next use.
        if (!meter->step(row_steps)) {
            heap_free_block(out);
            return;
        }
        const uint8_t* row = source + size_t{y} * stride;
        uint8_t* dest = out + size_t{y} * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            // Pixels are little-endian 16-bit words, and the colour key is compared against the
            // raw word before any expansion.
            const uint32_t v = uint32_t{row[2 * x]} | uint32_t{row[2 * x + 1]} << 8;
            if (v == bitmap->colour_key) {
                codec_store_argb(dest + 4 * x, 0, 0, 0, 0);
                continue;
            }
            const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            // Expansion repeats the top bits in the low bits: a red of 31 becomes 248|7 = 255, and
            // a red of 16 becomes 128|4 = 132.
            codec_store_argb(dest + 4 * x, (r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 255);
        }
    }
    bitmap->render_copy = out;
    // The keyed copy is tightly packed at 4 bytes per pixel, whatever the padding of the source
    // rows.
    bitmap->stride = width * 4;
    bitmap->pixel_kind = PIXEL_KIND_ARGB32;
    bitmap->has_alpha = 1;
}

// Raw 32-bit words 0xAARRGGBB: opaque ones in place, straight-alpha ones premultiplied into a copy,
// a piece at a time, each a step of `meter`.
void decode_raw_argb(BitmapCharacter* bitmap, lqCore* player, WorkMeter* meter) {
    const uint32_t width = bitmap->width;
    const uint32_t height = bitmap->height;
    const uint64_t needed = uint64_t{width} * height * 4;
    // Data shorter than width*height*4 leaves no render copy; for example, a 10x10 bitmap needs
    // 400 bytes.
    if (width == 0 || height == 0 || bitmap->data == nullptr || bitmap->data_size < needed) return;
    bitmap->pixel_kind = PIXEL_KIND_ARGB32;
    bitmap->stride = width * 4;
    if (bitmap->format == BITMAP_FORMAT_ARGB_OPAQUE) {
        bitmap->has_alpha = 0;
        bitmap->render_copy = bitmap->data;
        return;
    }
    size_t bytes = 0;
    if (!codec_block_size(needed, &bytes)) return;
    auto* out = static_cast<uint8_t*>(heap_alloc(player_heap(player), bytes));
    if (out == nullptr) return;
    // The pieces of a pass start at multiples of its piece, a whole number of pixels.
    const auto* from_data = static_cast<const uint8_t*>(bitmap->data);
    const bool whole = WorkMeter::pass(meter, bytes, [&](size_t from, size_t to) {
        std::memcpy(out + from, from_data + from, to - from);
        // Straight alpha is premultiplied with rounding down: alpha 128 and colour 200 give
        // 200*128/255 = 100. Pixels with alpha 255 are copied unchanged.
        for (size_t i = from; i + 3 < to; i += 4) {
            const uint32_t a = out[i + 3];
            if (a == 255) continue;
            for (int c = 0; c < 3; ++c) out[i + c] = static_cast<uint8_t>(out[i + c] * a / 255);
        }
    });
    if (!whole) {
        heap_free_block(out);
        return;
    }
    bitmap->render_copy = out;
    bitmap->has_alpha = 1;
}

void decode_direct(BitmapCharacter* bitmap, lqCore* player, WorkMeter* meter) {
    // The direct path needs both an installed query and a player that has a canvas.
    if (g_canvas_query == nullptr || bitmap->data == nullptr) return;
    BitmapCanvasInfo canvas{};
    if (!g_canvas_query(player, &canvas)) return;
    BitmapDirectRequest request{data_of(bitmap), bitmap->data_size, 0, 0, bitmap, player, meter};
    if (bitmap->format == BITMAP_FORMAT_LOSSLESS) {
        if (canvas.decode_lossless == nullptr) return;
        // The width must equal the canvas width exactly, while the height may be smaller. With a
        // 240x320 canvas, 240x200 is accepted but 239x200 and 240x321 are not.
        if (bitmap->width != canvas.width || bitmap->height > canvas.height) return;
        request.colour_byte = colour_byte_of(bitmap);
        request.lossless_format = lossless_format_of(bitmap);
        // The decoder receives the request as its state; the pixels and stride arguments are null
        // and 0 because the decoder allocates the direct copy itself.
        canvas.decode_lossless(&request, nullptr, 0);
    } else if (bitmap->format == BITMAP_FORMAT_UC_LO) {
        uint16_t width = 0, height = 0;
        // For UC/LO the size checked against the canvas comes from the data itself, not from the
        // bitmap's width and height.
        if (!uc_lo_dimensions(request.data, request.size, &width, &height)) return;
        if (width != canvas.width || height > canvas.height) return;
        // Only the first byte is looked at here: 'U' selects decode_uc and anything else selects
        // decode_lo.
        const BitmapDirectDecode decode = request.data[0] == 'U' ? canvas.decode_uc : canvas.decode_lo;
        if (decode != nullptr) decode(&request, nullptr, 0);
    }
}

void decode_render(BitmapCharacter* bitmap, lqCore* player, WorkMeter* meter) {
    const uint8_t* data = data_of(bitmap);
    const uint32_t size = bitmap->data_size;
    EngineHeap* heap = player_heap(player);
    CodecImage image{};
    switch (bitmap->format) {
        case BITMAP_FORMAT_JPEG_SHARED_TABLES: {
            const MovieStream* owner = bitmap->header.owner;
            // Tables belong to a movie; a bitmap of any other stream has none to decode with.
            if (owner == nullptr || owner->kind != STREAM_KIND_MOVIE) return;
            jpeg_decode_shared_tables(data, size, owner->jpeg_tables, owner->jpeg_tables_length, bitmap, player);
            return;
        }
        case BITMAP_FORMAT_JPEG:
            jpeg_decode(static_cast<uint8_t*>(bitmap->data), size, false, 0, bitmap, player, meter);
            return;
        case BITMAP_FORMAT_JPEG_ALPHA:
            // For this format extra is passed whole as the length of the JPEG part, after which
            // the zlib alpha plane begins.
            jpeg_decode(static_cast<uint8_t*>(bitmap->data), size, true, bitmap->extra, bitmap, player, meter);
            return;
        case BITMAP_FORMAT_VQE:
            if (data == nullptr) return;
            // Data without the VQE signature goes to the fallback decoder instead of being
            // rejected.
            if (vqe_has_signature(data, size)) {
                adopt_codec_image(bitmap, vqe_decode(data, size, heap, &image, meter), &image);
            } else {
                adopt_codec_image(bitmap, fallback_decode(data, size, heap, &image, meter), &image);
            }
            return;
        case BITMAP_FORMAT_LOSSLESS:
        case BITMAP_FORMAT_LOSSLESS_ALPHA: {
            const uint8_t format = lossless_format_of(bitmap);
            // The format code must lie between PALETTE and ARGB; it is passed as a 0-based index,
            // and lossless_decode adds PALETTE back.
            if (format < LOSSLESS_FORMAT_PALETTE || format > LOSSLESS_FORMAT_ARGB) return;
            lossless_decode(data, size, colour_byte_of(bitmap), static_cast<uint8_t>(format - LOSSLESS_FORMAT_PALETTE),
                            bitmap->format == BITMAP_FORMAT_LOSSLESS_ALPHA, bitmap, player, meter);
            return;
        }
        case BITMAP_FORMAT_UC_LO:
            if (data != nullptr && size >= 2 && data[0] == 'U' && data[1] == 'C') {
                adopt_codec_image(bitmap, uc_decode(data, size, heap, &image, meter), &image);
            } else if (data != nullptr && size >= 2 && data[0] == 'L' && data[1] == 'O') {
                adopt_codec_image(bitmap, lo_decode(data, size, heap, &image, meter), &image);
            } else {
                // An unknown signature aborts the player with -8. The check after the decode
                // handles only out-of-memory aborts, so this abort stays in place.
                player_abort(player, -8);
            }
            return;
        case BITMAP_FORMAT_RGB565:
            decode_raw_rgb565(bitmap, player, meter);
            return;
        case BITMAP_FORMAT_ARGB_OPAQUE:
        case BITMAP_FORMAT_ARGB:
            decode_raw_argb(bitmap, player, meter);
            return;
        default:
            // JPEG variants this engine never reads, formats without a pixel buffer and the
            // formats that exist only while a tag is read.
            return;
    }
}

// Shared body of the LO and UC direct entries. It returns 0 whatever the codec answered; success
// shows only as a non-null direct_copy.
int direct_uc_lo(void* state, bool uc) {
    auto* request = static_cast<BitmapDirectRequest*>(state);
    CodecDirectImage image{};
    EngineHeap* heap = player_heap(request->player);
    const int32_t result = uc ? uc_decode_direct(request->data, request->size, heap, &image, request->meter)
                              : lo_decode_direct(request->data, request->size, heap, &image, request->meter);
    adopt_direct_image(request->bitmap, result, &image);
    return 0;
}

}  // namespace

int bitmap_direct_decode_lossless(void* state, void*, int32_t) {
    auto* request = static_cast<BitmapDirectRequest*>(state);
    lossless_decode_direct(request->data, request->size, request->colour_byte, request->lossless_format,
                           request->bitmap, request->player, request->meter);
    return 0;
}

int bitmap_direct_decode_lo(void* state, void*, int32_t) { return direct_uc_lo(state, false); }
int bitmap_direct_decode_uc(void* state, void*, int32_t) { return direct_uc_lo(state, true); }

void bitmap_decode_set_canvas_query(BitmapCanvasQuery query) {
    // Once the process tables are sealed, calls are ignored, so the query stays as it was
    // installed.
    if (!process_tables_sealed()) g_canvas_query = query;
}

void bitmap_decode_character(BitmapCharacter* bitmap, int32_t mode, lqCore* player) {
    if (bitmap == nullptr || player == nullptr || player_is_aborted(player)) return;
    // Only the copy for the requested mode is checked; a render copy does not stop a direct
    // decode, and a direct copy does not stop a render decode.
    if (mode == BITMAP_DECODE_DIRECT ? bitmap->direct_copy != nullptr : bitmap->render_copy != nullptr) return;

    // Aborts marked while decoding (the heap's out-of-memory hook, bad codec data) are decided
    // below, not reported at once. A decode inside a loader that already suppresses them leaves
    // that loader's setting as it found it.
    const uint8_t was_suppressed = player->runtime.abort_notify_suppressed;
    player_set_abort_notify_suppressed(player, true);
    // The decoders' walks over the pixels look at the CPU-time net: a decode it stops keeps no
    // pixels, and the bitmap is decoded whole at its next use, as after a cache release.
    WorkMeter meter(&player->runtime, "bitmap.decode");
    if (mode == BITMAP_DECODE_DIRECT) {
        decode_direct(bitmap, player, &meter);
    } else {
        decode_render(bitmap, player, &meter);
    }
    // Suppression is restored before the abort check so that the fatal notice below can respect
    // the caller's own setting.
    player_set_abort_notify_suppressed(player, was_suppressed != 0);

    // Aborts for any other reason are left as they are for the caller to see.
    if (player_is_aborted(player) && player_abort_reason(player) == PLAYER_ABORT_OUT_OF_MEMORY) {
        // The host decides: 0 goes on without this bitmap's pixels, anything else is fatal.
        if (host_seam_notify(&player->host, HOST_NOTIFY_BITMAP_OUT_OF_MEMORY, 0) == 0) {
            player_clear_abort(player);
        } else if (was_suppressed == 0) {
            host_seam_notify(&player->host, HOST_NOTIFY_ABORTED, PLAYER_ABORT_OUT_OF_MEMORY);
        }
    }
}

void bitmap_free_pixels(BitmapCharacter* bitmap) {
    // A render copy that aliases the data belongs to the data, which bitmap_destroy frees only
    // when owns_data is set.
    if (bitmap->render_copy != bitmap->data) heap_free_block(bitmap->render_copy);
    heap_free_block(bitmap->direct_copy);
    heap_free_block(bitmap->palette);
    bitmap->render_copy = nullptr;
    bitmap->direct_copy = nullptr;
    bitmap->palette = nullptr;
}

void bitmap_destroy(CharacterRecord* character) {
    auto* bitmap = reinterpret_cast<BitmapCharacter*>(character);
    bitmap_free_pixels(bitmap);
    if (bitmap->owns_data != 0) heap_free_block(bitmap->data);
    bitmap->data = nullptr;
    bitmap->owns_data = 0;
}

void bitmap_bounds(const CharacterRecord* character, BoundsRect* out, DisplayObject*) {
    const auto* bitmap = reinterpret_cast<const BitmapCharacter*>(character);
    out->xmin = 0;
    out->ymin = 0;
    // Bounds are in twips, 20 per pixel, so a width of 100 pixels gives an xmax of 2000.
    out->xmax = int32_t{bitmap->width} * 20;
    out->ymax = int32_t{bitmap->height} * 20;
}

void bitmap_free_movie_caches(MovieStream* movie) {
    if (movie == nullptr) return;
    // The dictionary holds list heads, and each list is chained through the records' next
    // pointers.
    for (void* head : movie->dictionary) {
        for (auto* c = static_cast<CharacterRecord*>(head); c != nullptr; c = c->next) {
            if (c->type != CHARACTER_BITMAP) continue;
            auto* bitmap = reinterpret_cast<BitmapCharacter*>(c);
            // A bitmap with a nonzero lock count keeps its pixels, because a decode in progress
            // may be writing them.
            if (bitmap->lock_count == 0) bitmap_free_pixels(bitmap);
        }
    }
}

void bitmap_free_stage_caches(StageContext* stage) {
    if (stage == nullptr) return;
    for (MovieStream* s = stage->streams; s != nullptr; s = s->next) bitmap_free_movie_caches(s);
}

void bitmap_fetch_pixel_clamped(const BitmapCharacter* bitmap, int32_t x, int32_t y, uint16_t out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (bitmap->render_copy == nullptr || bitmap->width == 0 || bitmap->height == 0) return;
    // Coordinates are clamped to the edges: x = -5 reads column 0, and x = width+3 reads column
    // width-1.
    const int32_t cx = x < 0 ? 0 : (x >= bitmap->width ? bitmap->width - 1 : x);
    const int32_t cy = y < 0 ? 0 : (y >= bitmap->height ? bitmap->height - 1 : y);
    const uint8_t* row = static_cast<const uint8_t*>(bitmap->render_copy) + size_t(cy) * bitmap->stride;
    switch (bitmap->pixel_kind) {
        case PIXEL_KIND_INDEX8: {
            if (bitmap->palette == nullptr) return;
            // Palette entries are red, green, blue, alpha; indices past the table read the zeroed
            // entries.
            const uint8_t* e = bitmap->palette->entries[row[cx]];
            for (int i = 0; i < 4; ++i) out[i] = e[i];
            return;
        }
        case PIXEL_KIND_RGB565: {
            const uint32_t v = uint32_t{row[2 * cx]} | uint32_t{row[2 * cx + 1]} << 8;
            const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            out[0] = static_cast<uint16_t>((r << 3) | (r >> 2));
            // The samplers' green: the two low bits set, except for a green of 0.
            out[1] = static_cast<uint16_t>(g == 0 ? 0 : (g << 2) | 3);
            out[2] = static_cast<uint16_t>((b << 3) | (b >> 2));
            out[3] = 255;
            return;
        }
        default: {
            const uint8_t* p = row + size_t(cx) * 4;
            // 32-bit pixels lie in memory as blue, green, red, alpha and are handed out as red,
            // green, blue, alpha.
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            out[3] = p[3];
            return;
        }
    }
}
