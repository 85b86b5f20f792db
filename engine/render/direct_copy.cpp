/*
 * Copies bitmap pixels straight into an RGB565 canvas without going through the samplers.
 * direct_copy_bitmap_fill walks a shape's fill records to its first bitmap, decodes that bitmap's
 * canvas-wide RGB565 copy and copies the rows under a rectangle. direct_bitmap_to_canvas converts
 * a canvas-sized ARGB32 render copy pixel by pixel. Both decode through bitmap_decode_character
 * with the view's player, so they need one, and both return 0 or false when they do not apply,
 * leaving the caller's ordinary drawing to run.
 */
#include "render/direct_copy.h"

#include <cstring>

#include "player/bit_reader.h"
#include "player/bitmap_decode.h"
#include "player/define_tags.h"
#include "player/record_reader.h"
#include "render/pixel_driver.h"
#include "render/stage_view.h"

uint16_t direct_copy_bitmap_fill(RenderView* view, DisplayObject* shape, const BoundsRect& rect) {
    const CanvasDescriptor& canvas = view->canvas;
    // The direct copy is RGB565 and canvas-wide: only an RGB565 canvas shares its layout.
    if (canvas.format != CANVAS_FORMAT_RGB565 || canvas.pixels == nullptr || shape->character == nullptr) return 0;
    const auto* sc = reinterpret_cast<const ShapeCharacter*>(shape->character);
    if (sc->records == nullptr || sc->records_length == 0) return 0;
    BitReader reader;
    bit_reader_init(&reader, sc->records, sc->records_length);
    // The fill count is one byte, and 0xFF means a 16-bit count follows.
    uint32_t count = bytes_read_u8(&reader);
    if (count == 0xFF) count = bytes_read_u16(&reader);
    BitmapCharacter* bitmap = nullptr;
    for (uint32_t i = 0; i < count && bitmap == nullptr; ++i) {
        const uint8_t type = bytes_read_u8(&reader);
        // Every record read before the first bitmap must carry the 0x40 bitmap-fill bit. Another
        // fill kind or a truncated record abandons the direct path.
        if (bit_reader_past_end(&reader) || (type & 0x40) == 0) return 0;
        const uint16_t id = bytes_read_u16(&reader);
        AffineMatrix m;
        if (!read_matrix(&reader, &m) || bit_reader_past_end(&reader)) return 0;
        // Id 0xFFFF is a bitmap fill without a bitmap, so the search moves on to the next record.
        if (id == 0xFFFF) continue;
        CharacterRecord* c = sc->header.owner != nullptr ? dict_lookup(sc->header.owner, id) : nullptr;
        if (c == nullptr || c->type != CHARACTER_BITMAP) return 0;
        bitmap = reinterpret_cast<BitmapCharacter*>(c);
    }
    if (bitmap == nullptr || view->player == nullptr) return 0;
    bitmap_decode_character(bitmap, BITMAP_DECODE_DIRECT, view->player);
    // A copy made for a canvas of another width (the phone turned since) does not fit its rows:
    // the ordinary fill draws the bitmap instead.
    if (bitmap->direct_copy == nullptr || bitmap->direct_width != canvas.width) return 0;
    const uint8_t q = view->quality;
    // The rectangle is in sub-pixels, and shifting by the view's quality gives pixels: at quality
    // 2, xmin 40 becomes pixel 10.
    int32_t x0 = rect.xmin >> q;
    int32_t x1 = rect.xmax >> q;
    int32_t y0 = rect.ymin >> q;
    int32_t y1 = rect.ymax >> q;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > canvas.width) x1 = canvas.width;
    if (y1 > canvas.height) y1 = canvas.height;
    // Rows below the decoded copy's height are not copied, so no row is read past the copy.
    if (y1 > bitmap->direct_height) y1 = bitmap->direct_height;
    // An empty clipped area still returns the id, so the shape's own bitmap paint still skips this
    // bitmap.
    if (x0 >= x1 || y0 >= y1) return static_cast<uint16_t>(bitmap->header.id + 1);
    const auto* src = reinterpret_cast<const uint8_t*>(bitmap->direct_copy);
    auto* dst = static_cast<uint8_t*>(canvas.pixels);
    const size_t row_bytes = static_cast<size_t>(x1 - x0) * 2;
    const size_t src_stride = static_cast<size_t>(canvas.width) * 2;  // the direct copy's rows
    for (int32_t y = y0; y < y1; ++y) {
        std::memcpy(dst + static_cast<size_t>(y) * canvas.stride + static_cast<size_t>(x0) * 2,
                    src + static_cast<size_t>(y) * src_stride + static_cast<size_t>(x0) * 2, row_bytes);
    }
    return static_cast<uint16_t>(bitmap->header.id + 1);
}

bool direct_bitmap_to_canvas(RenderView* view, BitmapCharacter* bitmap) {
    const CanvasDescriptor& canvas = view->canvas;
    if (canvas.format != CANVAS_FORMAT_RGB565 || canvas.pixels == nullptr || view->player == nullptr) return false;
    if (bitmap->width != canvas.width || bitmap->height != canvas.height) return false;
    bitmap_decode_character(bitmap, BITMAP_DECODE_RENDER, view->player);
    if (bitmap->render_copy == nullptr || bitmap->pixel_kind != PIXEL_KIND_ARGB32) return false;
    const auto* src = static_cast<const uint8_t*>(bitmap->render_copy);
    auto* dst = static_cast<uint8_t*>(canvas.pixels);
    for (int32_t y = 0; y < canvas.height; ++y) {
        const uint8_t* s = src + static_cast<size_t>(y) * bitmap->stride;
        auto* d = reinterpret_cast<uint16_t*>(dst + static_cast<size_t>(y) * canvas.stride);
        for (int32_t x = 0; x < canvas.width; ++x, s += 4) {
            // Bytes 2, 1 and 0 of each 4-byte source pixel are packed as the three channels, and
            // byte 3 is dropped.
            const uint16_t v = pixel_pack_565(s[2], s[1], s[0]);
            std::memcpy(d + x, &v, 2);
        }
    }
    return true;
}
