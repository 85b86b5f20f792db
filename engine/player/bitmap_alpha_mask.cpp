/*
 * Multiplies a target bitmap's alpha by a mask bitmap's alpha into a new premultiplied render copy
 * of the target. Both bitmaps pass holds_argb before word_at reads any word. Each target pixel is
 * matched with the mask pixel at the same canvas point, and pixels with no mask coverage keep the
 * zeroed allocation's transparent black.
 */
#include "player/bitmap_alpha_mask.h"

#include <cstring>

#include "player/player.h"
#include "runtime/heap.h"

namespace {

bool holds_argb(const BitmapCharacter* b) {
    const bool argb = b->format == BITMAP_FORMAT_ARGB || b->format == BITMAP_FORMAT_ARGB_OPAQUE;
    // The size check is done in 64 bits because 65535 x 65535 x 4 does not fit in 32 bits.
    return argb && b->data != nullptr && b->width != 0 && b->height != 0 &&
           uint64_t{b->data_size} >= uint64_t{b->width} * b->height * 4;
}

uint32_t word_at(const BitmapCharacter* b, int64_t x, int64_t y) {
    uint32_t v;
    // memcpy reads the word without needing 4-byte alignment; callers keep x and y inside the
    // bitmap.
    std::memcpy(
        &v, static_cast<const uint8_t*>(b->data) + (static_cast<size_t>(y) * b->width + static_cast<size_t>(x)) * 4, 4);
    return v;
}

}  // namespace

int bitmap_apply_alpha_mask(BitmapCharacter* target, const BitmapCharacter* mask, Point32 target_pos, Point32 mask_pos,
                            const CxForm* cx, const CxForm* mask_cx, lqCore* player) {
    (void)cx;
    // Only 32-bit data can be read as 0xAARRGGBB words; anything else would be read past its end.
    if (target == nullptr || mask == nullptr || player == nullptr || !holds_argb(target) || !holds_argb(mask)) return 0;
    const uint32_t w = target->width;
    const uint32_t h = target->height;
    // A render copy that shares the data block is only dropped here, not freed.
    if (target->render_copy != nullptr && target->render_copy != target->data) heap_free_block(target->render_copy);
    target->render_copy = nullptr;
    target->stride = w * 4;
    target->pixel_kind = PIXEL_KIND_ARGB32;
    target->has_alpha = 1;
    auto* out = static_cast<uint8_t*>(heap_alloc_zeroed(player_heap(player), size_t{w} * h * 4));
    if (out == nullptr) return 0;
    target->render_copy = out;
    // Example: a target at (10, 5) and a mask at (4, 5) give dx = 6 and dy = 0, so target column 0
    // reads mask column 6.
    const int64_t dx = int64_t{target_pos.x} - mask_pos.x;
    const int64_t dy = int64_t{target_pos.y} - mask_pos.y;
    for (int64_t ty = 0; ty < h; ++ty) {
        const int64_t my = ty + dy;
        if (my < 0 || my >= mask->height) continue;
        for (int64_t tx = 0; tx < w; ++tx) {
            const int64_t mx = tx + dx;
            if (mx < 0 || mx >= mask->width) continue;
            int32_t m = static_cast<int32_t>(word_at(mask, mx, my) >> 24);
            if (m == 0) continue;
            if (mask_cx != nullptr && mask_cx->add_a != 0) {
                // Example: m = 200 with mult_a 128 and add_a 10 gives 100 + 10 = 110, which is
                // then clamped to 0..255.
                m = mask_cx->mult_a == 256 ? m + mask_cx->add_a : ((m * mask_cx->mult_a) >> 8) + mask_cx->add_a;
                m = m < 0 ? 0 : m > 255 ? 255 : m;
            }
            const uint32_t px = word_at(target, tx, ty);
            const uint32_t a = ((px >> 24) * static_cast<uint32_t>(m)) / 255;
            uint8_t* o = out + (static_cast<size_t>(ty) * w + static_cast<size_t>(tx)) * 4;
            for (int k = 0; k < 3; ++k) {
                const uint32_t c = (px >> (8 * k)) & 0xFF;  // blue, green, red
                // Premultiplying: a = 128 and c = 200 give 200 x 129 >> 8 = 100.
                o[k] = static_cast<uint8_t>(a == 255 ? c : a == 0 ? 0 : (c * (a + 1)) >> 8);
            }
            o[3] = static_cast<uint8_t>(a);
        }
    }
    return 1;
}
