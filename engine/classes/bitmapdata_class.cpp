/*
 * Implements the script class BitmapData. The constructor and each prototype method pop their
 * arguments from the VM stack, convert them (Rectangle and Point twips to whole pixels, numbers to
 * 32-bit colour words) and hand the work to the bitmap store functions, returning how many
 * arguments they left unpopped. Long pixel passes run under a WorkMeter that can end them part
 * way. bitmapdata_draw renders a BitmapData or a clip through the stage's rasterizer, with a
 * RasterGuard that puts back a stopped or refused draw. register_bitmapdata_class sets the global
 * prototype that bitmapdata_object_create gives every new object, including those made for
 * loadBitmap and clone.
 */
#include "classes/bitmapdata_class.h"

#include <algorithm>
#include <cstring>

#include "classes/clip_object.h"
#include "classes/color_transform_class.h"
#include "classes/matrix_class.h"
#include "classes/movieclip_class_members.h"
#include "classes/point_class.h"
#include "classes/rectangle_class.h"
#include "player/bitmap_decode.h"
#include "player/player.h"
#include "player/record_reader.h"
#include "player/stage_context.h"
#include "render/clip_properties.h"
#include "render/display_list.h"
#include "render/raster_guard.h"
#include "render/render_math.h"
#include "render/rasterizer.h"
#include "render/render_traversal.h"
#include "render/stage_view.h"
#include "runtime/class_members.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/heap.h"
#include "runtime/math_functions.h"
#include "runtime/member_table.h"
#include "runtime/runtime_context.h"
#include "runtime/script_runtime.h"
#include "runtime/vm_stack.h"
#include "runtime/work_meter.h"

namespace {

// Runs when the object is destroyed, so a BitmapData never outlives its store's buffer.
void bitmapdata_destroy(ScriptObject* o) { bitmap_store_dispose(&reinterpret_cast<BitmapDataObject*>(o)->store); }

lqCore* player_of(ScriptObject* o) { return static_cast<lqCore*>(o->runtime->player); }

// --- Argument conversions ------------------------------------------------------------------------

// ToNumber, integer part rounded down as a 32-bit pattern; NaN and the infinities give 0.
uint32_t pop_colour(ExecContext* x) {
    // Any finite number keeps its integer part as a 32-bit pattern for the colour word.
    const Fixed32 v = geom_pop_number(x);
    return fixed_is_finite(v) ? static_cast<uint32_t>(v.integer) : 0;
}

// Truncation toward zero of twips / 20.
int32_t twips_to_pixels(Twips t) { return t / 20; }

// A Rectangle's bounds in pixels; anything else gives an empty area at the origin.
BoundsRect pop_rect(ExecContext* x) {
    BoundsRect r{0, 0, 0, 0};
    ScriptObject* o = vm_pop_object(x);
    BoundsRect twips;
    // A value that is not a Rectangle leaves r at the empty rectangle.
    if (rectangle_object_get(o, &twips)) {
        r = BoundsRect{twips_to_pixels(twips.xmin), twips_to_pixels(twips.ymin), twips_to_pixels(twips.xmax),
                       twips_to_pixels(twips.ymax)};
    }
    // The popped reference is released whether or not the value was a Rectangle.
    object_release(o);
    return r;
}

Point32 pop_point(ExecContext* x) {
    Point32 p{0, 0};
    ScriptObject* o = vm_pop_object(x);
    Point32 twips;
    // A value that is not a Point leaves the origin.
    if (point_object_get(o, &twips)) p = Point32{twips_to_pixels(twips.x), twips_to_pixels(twips.y)};
    object_release(o);
    return p;
}

// A BitmapData popped with the value's reference (release it), else null.
BitmapDataObject* pop_bitmapdata(ExecContext* x) {
    ScriptObject* o = vm_pop_object(x);
    BitmapDataObject* b = bitmapdata_of(o);
    // Only a non-BitmapData is released here; on success the caller now owns the popped reference.
    if (b == nullptr) object_release(o);
    return b;
}

// True only for formats the store can show as 32-bit words.
bool is32(const BitmapDataObject* b) { return bitmap_store_pixels32(&b->store) != nullptr; }
bool transparent(const BitmapDataObject* b) { return b->store.bitmap.format == BITMAP_FORMAT_ARGB; }

// What a transparent store keeps of a colour: nothing at all when its alpha byte is 0.
uint32_t stored_colour(const BitmapDataObject* b, uint32_t colour) {
    // 0x00FF0000 is stored as 0 in a transparent store, while 0x80FF0000 is kept as is.
    if (transparent(b)) return (colour >> 24) == 0 ? 0 : colour;
    return colour;
}

// `this` as a BitmapData that has pixels, else null.
BitmapDataObject* self_with_pixels(ScriptObject* self) {
    BitmapDataObject* b = bitmapdata_of(self);
    return bitmapdata_has_pixels(b) ? b : nullptr;
}

// The store's pixels made and filled with the colour.
void create_store(BitmapDataObject* b, int32_t width, int32_t height, uint32_t colour, uint8_t format,
                  ScriptRuntime* runtime) {
    bitmap_store_create(&b->store, width, height, colour, format, static_cast<lqCore*>(runtime->player));
}

// A store of an undecoded kind, made without a buffer (its format has no pixels), takes one of
// `bytes` for the data it keeps as it came; false when the heap has no room.
bool take_raw_buffer(BitmapDataObject* b, uint32_t bytes) {
    BitmapCharacter& c = b->store.bitmap;
    // It does nothing when the store already has data, when its format has a pixel size, or when
    // it has no heap; for ordinary formats it simply returns false.
    if (c.data != nullptr || bitmap_store_bytes_per_pixel(c.format) != 0 || b->store.heap == nullptr) return false;
    c.data = heap_alloc(b->store.heap, bytes);
    if (c.data == nullptr) return false;
    c.data_size = bytes;
    // The buffer is the engine's own, so disposing the store frees it.
    c.owns_data = 1;
    return true;
}

void set_object_result(ScriptValue* result, ScriptObject* o) {
    // A null object leaves the result as it was; otherwise the result takes its own reference and
    // the one held here is dropped.
    if (o == nullptr) return;
    value_set_object(result, o);
    object_release(o);
}

// --- Constructor ---------------------------------------------------------------------------------

int32_t bitmapdata_construct(ScriptObject*, ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x,
                             int construct) {
    BitmapDataObject* b = bitmapdata_of(self);
    // When called as a plain function, or with fewer than two arguments, nothing is popped and no
    // store is made.
    if (construct == 0 || b == nullptr || x == nullptr || argc < 2) return argc;
    // The arguments are popped in the order width, height, transparent, colour.
    const int32_t width = geom_pop_int(x);
    const int32_t height = geom_pop_int(x);
    bool is_transparent = true;
    uint32_t colour = 0xFFFFFFFFu;
    int32_t left = argc - 2;
    if (left > 0) {
        is_transparent = vm_pop_bool(x) != 0;
        --left;
    }
    if (left > 0) {
        colour = pop_colour(x);
        --left;
    }
    const uint8_t format = is_transparent ? BITMAP_FORMAT_ARGB : BITMAP_FORMAT_ARGB_OPAQUE;
    // An opaque store always gets full alpha: 0x00123456 becomes 0xFF123456.
    if (!is_transparent) colour |= 0xFF000000u;
    // A transparent colour with zero alpha is stored as 0: 0x00123456 becomes 0.
    if (is_transparent && (colour >> 24) == 0) colour = 0;
    create_store(b, width, height, colour, format, self->runtime);
    // The store keeps a back pointer to the script object that owns it.
    b->store.owner_object = self;
    return left;
}

// --- Methods -------------------------------------------------------------------------------------

int32_t bd_clone(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    BitmapDataObject* b = self_with_pixels(self);
    if (b == nullptr) return argc;
    set_object_result(result, bitmapdata_clone(b));
    return argc;
}

int32_t bd_dispose(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext*) {
    if (BitmapDataObject* b = self_with_pixels(self)) bitmap_store_dispose(&b->store);
    return argc;
}

int32_t bd_get_pixel(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    BitmapDataObject* b = self_with_pixels(self);
    if (b == nullptr || argc < 2) return argc;
    const int32_t px = geom_pop_int(x);
    const int32_t py = geom_pop_int(x);
    // The store's colour word is returned as a signed script integer.
    value_set_int(result, static_cast<int32_t>(bitmap_store_get_pixel(&b->store, px, py)));
    return argc - 2;
}

int32_t bd_get_pixel32(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    BitmapDataObject* b = self_with_pixels(self);
    if (b == nullptr || argc < 2) return argc;
    const int32_t px = geom_pop_int(x);
    const int32_t py = geom_pop_int(x);
    uint32_t word = 0;
    // The result is set only when the store can read that pixel; otherwise it is left untouched.
    if (bitmap_store_get_pixel32(&b->store, px, py, &word)) value_set_int(result, static_cast<int32_t>(word));
    return argc - 2;
}

int32_t bd_set_pixel(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    BitmapDataObject* b = self_with_pixels(self);
    if (b == nullptr || argc < 3) return argc;
    const int32_t px = geom_pop_int(x);
    const int32_t py = geom_pop_int(x);
    // The colour is popped after both coordinates, matching the argument order.
    bitmap_store_set_pixel(&b->store, px, py, pop_colour(x));
    return argc - 3;
}

int32_t bd_set_pixel32(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    BitmapDataObject* b = self_with_pixels(self);
    if (b == nullptr || argc < 3) return argc;
    const int32_t px = geom_pop_int(x);
    const int32_t py = geom_pop_int(x);
    bitmap_store_set_pixel32(&b->store, px, py, pop_colour(x));
    return argc - 3;
}

int32_t bd_fill_rect(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    BitmapDataObject* b = self_with_pixels(self);
    if (b == nullptr || argc < 2) return argc;
    const BoundsRect r = pop_rect(x);
    uint32_t colour = pop_colour(x);
    // In an opaque store the fill always gets full alpha, as in the constructor.
    if (!transparent(b)) colour |= 0xFF000000u;
    // The meter travels to the store as RowWork, which can stop the fill between rows.
    WorkMeter meter(x->runtime, "bitmap.fill_rect");
    bitmap_store_fill_rect(&b->store, &r, stored_colour(b, colour), RowWork{&meter});
    return argc - 2;
}

int32_t bd_flood_fill(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    BitmapDataObject* b = self_with_pixels(self);
    if (b == nullptr || argc < 3) return argc;
    const int32_t px = geom_pop_int(x);
    const int32_t py = geom_pop_int(x);
    const uint32_t colour = stored_colour(b, pop_colour(x));
    WorkMeter meter(x->runtime, "bitmap.flood_fill");
    // The fill is handed the context's heap as well as the meter.
    bitmap_store_flood_fill(&b->store, px, py, colour, x->context->heap, RowWork{&meter});
    return argc - 3;
}

// getColorBoundsRect(mask, colour [, findColor]): the bounds, in twips, of the pixels whose
// masked value equals (or, with findColor false, differs from) the colour.
int32_t bd_get_color_bounds_rect(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext* x) {
    BitmapDataObject* b = self_with_pixels(self);
    if (b == nullptr || argc < 2) return argc;
    uint32_t mask = pop_colour(x);
    uint32_t colour = pop_colour(x);
    const bool find = argc >= 3 ? vm_pop_bool(x) != 0 : true;
    // The optional findColor counts toward the arguments consumed only when it was passed.
    const int32_t left = argc >= 3 ? argc - 3 : argc - 2;
    const uint32_t* pixels = bitmap_store_pixels32(&b->store);
    // Stores without a 32-bit view return with no rectangle set.
    if (pixels == nullptr) return left;
    if (transparent(b)) {
        if ((colour >> 24) == 0) colour = 0;
    } else {
        // An opaque store compares only RGB: a mask of 0xFFFF0000 becomes 0xFF0000.
        mask &= 0xFFFFFFu;
        colour &= 0xFFFFFFu;
    }
    const int32_t w = b->store.bitmap.width;
    const int32_t h = b->store.bitmap.height;
    // x1 stays -1 until a pixel matches, which marks that nothing matched.
    int32_t x0 = w, y0 = h, x1 = -1, y1 = -1;
    // A row at a time, its pixels steps toward the net: a walk it ends gives no rectangle.
    WorkMeter meter(x->runtime, "bitmap.color_bounds");
    for (int32_t y = 0; y < h; ++y) {
        if (!meter.step(static_cast<size_t>(w))) return left;
        const uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int32_t i = 0; i < w; ++i) {
            if (((row[i] & mask) == colour) != find) continue;
            if (i < x0) x0 = i;
            if (i > x1) x1 = i;
            if (y < y0) y0 = y;
            y1 = y;
        }
    }
    BoundsRect bounds{0, 0, 0, 0};
    // The maximum edges are exclusive: a single match at (3,2) gives {60,40,80,60} in twips.
    if (x1 >= 0) bounds = BoundsRect{x0 * 20, y0 * 20, (x1 + 1) * 20, (y1 + 1) * 20};
    set_object_result(result, rectangle_object_create(self->runtime, bounds));
    return left;
}

// copyPixels(source, rect, point [, alphaBitmap [, alphaPoint]]).
int32_t bd_copy_pixels(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    BitmapDataObject* b = self_with_pixels(self);
    // The destination must have a 32-bit view; otherwise no argument is popped.
    if (b == nullptr || argc < 3 || !is32(b)) return argc;
    BitmapDataObject* source = pop_bitmapdata(x);
    // The ObjectRef takes over the popped source reference for the rest of the call.
    ObjectRef source_ref(source != nullptr ? &source->header : nullptr);
    if (source == nullptr || !is32(source)) return argc - 1;
    const BoundsRect rect = pop_rect(x);
    const Point32 at = pop_point(x);
    int32_t left = argc - 3;
    BitmapDataObject* alpha = nullptr;
    Point32 alpha_at{0, 0};
    // The alpha bitmap is read only when at least two optional arguments remain.
    if (left >= 2) {
        alpha = pop_bitmapdata(x);
        --left;
        // An alpha value without pixels is released and treated as absent.
        if (alpha != nullptr && !bitmapdata_has_pixels(alpha)) {
            object_release(&alpha->header);
            alpha = nullptr;
        }
        // The alpha point is popped only when the alpha bitmap is kept.
        if (alpha != nullptr) {
            alpha_at = pop_point(x);
            --left;
        }
    }
    ObjectRef alpha_ref(alpha != nullptr ? &alpha->header : nullptr);
    // A negative alpha point would read before the alpha bitmap's first row or column.
    if (alpha != nullptr && (alpha_at.x < 0 || alpha_at.y < 0)) return left;
    WorkMeter meter(x->runtime, "bitmap.copy_pixels");
    bitmap_store_copy_pixels(&b->store, &source->store, &rect, at.x, at.y, alpha != nullptr ? &alpha->store : nullptr,
                             alpha_at.x, alpha_at.y, x->context->heap, RowWork{&meter});
    return left;
}

int32_t bd_copy_channel(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    BitmapDataObject* b = self_with_pixels(self);
    if (b == nullptr || argc < 5 || !is32(b)) return argc;
    BitmapDataObject* source = pop_bitmapdata(x);
    ObjectRef source_ref(source != nullptr ? &source->header : nullptr);
    if (source == nullptr || !is32(source)) return argc - 1;
    const BoundsRect rect = pop_rect(x);
    const Point32 at = pop_point(x);
    const auto from = static_cast<uint32_t>(geom_pop_int(x));
    const auto to = static_cast<uint32_t>(geom_pop_int(x));
    // The source must name exactly one channel, not a combination.
    const bool one_channel = from == BITMAP_CHANNEL_RED || from == BITMAP_CHANNEL_GREEN ||
                             from == BITMAP_CHANNEL_BLUE || from == BITMAP_CHANNEL_ALPHA;
    // Only the low four bits of the target are used; if they are zero, nothing is copied though
    // all five arguments are still popped.
    if (one_channel && (to & 0xFu) != 0) {
        WorkMeter meter(x->runtime, "bitmap.copy_channel");
        bitmap_store_copy_channel(&b->store, &source->store, &rect, at.x, at.y, from, to & 0xFu, x->context->heap,
                                  RowWork{&meter});
    }
    return argc - 5;
}

int32_t bd_merge(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    BitmapDataObject* b = self_with_pixels(self);
    if (b == nullptr || argc < 7 || !is32(b)) return argc;
    BitmapDataObject* source = pop_bitmapdata(x);
    ObjectRef source_ref(source != nullptr ? &source->header : nullptr);
    if (source == nullptr || !is32(source)) return argc - 1;
    const BoundsRect rect = pop_rect(x);
    const Point32 at = pop_point(x);
    int32_t m[4];
    // The four multipliers go into m in the order they are popped.
    for (int32_t& v : m) v = geom_pop_int(x);
    WorkMeter meter(x->runtime, "bitmap.merge");
    bitmap_store_merge(&b->store, &source->store, &rect, at.x, at.y, m, RowWork{&meter});
    return argc - 7;
}

// Any value is kept within 0 to 255: -5 gives 0, 300 gives 255.
int32_t clamp_byte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// noise(seed [, low [, high [, channels [, grey]]]]): a 48-bit generator seeded from the seed
// fills the selected channels with values in [low, high).
int32_t bd_noise(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    BitmapDataObject* b = self_with_pixels(self);
    if (b == nullptr || argc < 1 || !is32(b)) return argc;
    const auto seed = static_cast<uint32_t>(geom_pop_int(x));
    int32_t left = argc - 1;
    int32_t low = 0, high = 255, channels = 7;
    bool grey = false;
    if (left > 0) {
        low = clamp_byte(geom_pop_int(x));
        --left;
    }
    if (left > 0) {
        high = clamp_byte(geom_pop_int(x));
        --left;
    }
    if (left > 0) {
        channels = geom_pop_int(x);
        --left;
    }
    if (left > 0) {
        grey = vm_pop_bool(x) != 0;
        --left;
    }
    // The seed is folded with the constant and kept to 48 bits of state.
    uint64_t state = (uint64_t{seed} ^ 0x5DEECE66Dull) & 0xFFFFFFFFFFFFull;
    // The 48 bits are split into three 16-bit words, highest first.
    RandomState rs{
        {static_cast<uint16_t>(state >> 32), static_cast<uint16_t>(state >> 16), static_cast<uint16_t>(state)}};
    // A range of no values (high not above low) gives low everywhere instead of a draw modulo 0
    // or modulo a wrapped difference.
    const uint32_t span = high > low ? static_cast<uint32_t>(high - low) : 0;
    // With low 10 and high 20, each draw falls in 10 to 19.
    auto draw = [&]() -> uint32_t { return span == 0 ? static_cast<uint32_t>(low) : random_step(&rs) % span + low; };
    uint32_t* pixels = bitmap_store_pixels32(&b->store);
    // Each row's pixels are steps toward the net, which ends the noise with its rows put back.
    WorkMeter meter(x->runtime, "bitmap.noise");
    const size_t width = b->store.bitmap.width;
    // RowsInOrder hands out rows one at a time; when next returns false the meter has ended the
    // pass.
    RowsInOrder rows(&b->store, BoundsRect{0, 0, b->store.bitmap.width, b->store.bitmap.height}, RowWork{&meter});
    for (uint32_t y = 0; y < b->store.bitmap.height; ++y) {
        if (!rows.next()) return left;
        for (uint32_t* p = pixels + y * width; p < pixels + (y + 1) * width; ++p) {
            uint32_t v = *p;
            // In grey mode one draw goes to red, green and blue alike, and alpha is kept.
            if (grey) {
                const uint32_t g = draw();
                v = (v & 0xFF000000u) | (g << 16) | (g << 8) | g;
            } else {
                // Channels draw in the order alpha, red, green, blue, so a seed always yields the
                // same picture.
                if (channels & BITMAP_CHANNEL_ALPHA) v = (v & 0x00FFFFFFu) | (draw() << 24);
                if (channels & BITMAP_CHANNEL_RED) v = (v & 0xFF00FFFFu) | (draw() << 16);
                if (channels & BITMAP_CHANNEL_GREEN) v = (v & 0xFFFF00FFu) | (draw() << 8);
                if (channels & BITMAP_CHANNEL_BLUE) v = (v & 0xFFFFFF00u) | draw();
            }
            *p = v;
        }
    }
    // After noise the whole store is marked as changed.
    bitmap_store_invalidate(&b->store, nullptr);
    return left;
}

// draw(source [, matrix [, colorTransform, ...]]): renders a BitmapData or a clip into the pixels.
int32_t bd_draw(ScriptObject* self, int32_t argc, ScriptValue*, ExecContext* x) {
    BitmapDataObject* b = self_with_pixels(self);
    if (b == nullptr || argc < 1) return argc;
    // A BitmapData on top is the source; anything else names a clip.
    const ScriptValue* top = x->depth > 0 ? &x->stack[x->depth - 1] : nullptr;
    const bool bitmap_source =
        top != nullptr && top->tag == VALUE_OBJECT && bitmapdata_has_pixels(bitmapdata_of(top->object));
    ObjectRef source(bitmap_source ? vm_pop_object(x) : nullptr);
    // For a clip, vm_pop_target pops and resolves the target, with the current target as its
    // fallback.
    ScriptObject* target = bitmap_source ? source.get() : vm_pop_target(x, x->target);
    int32_t left = argc - 1;
    AffineMatrix matrix = kMatrixIdentity;
    CxForm cx = kCxFormNeutral;
    if (left > 0) {
        ScriptObject* m = vm_pop_object(x);
        matrix_object_get(m, &matrix);
        object_release(m);
        --left;
    }
    if (left > 0) {
        ScriptObject* c = vm_pop_object(x);
        color_transform_object_get(c, &cx);
        object_release(c);
        --left;
    }
    // Up to three further arguments are popped and ignored.
    for (int32_t i = 0; i < 3 && left > 0; ++i, --left) vm_pop_discard(x);
    bitmapdata_draw(b, target, matrix, cx);
    return left;
}

// --- loadBitmap ----------------------------------------------------------------------------------

// Straight colour from a premultiplied channel: c x 256 / a, at most 255 (a = 255 unchanged).
uint32_t unpremultiply(uint32_t c, uint32_t a) {
    if (a == 0) return 0;
    if (a == 255) return c;
    // Example: c = 64 with a = 128 gives 128, and c = 200 with a = 100 gives 512, capped at 255.
    const uint32_t v = c * 256u / a;
    return v > 255 ? 255 : v;
}

// The engine's own undecoded kinds keep their data as it is, sized by bytes 2-5 of it.
ScriptObject* load_undecoded(ScriptRuntime* runtime, const BitmapCharacter* c) {
    if (c->data == nullptr || c->data_size < 6) return nullptr;
    const auto* d = static_cast<const uint8_t*>(c->data);
    // Both sizes are little-endian: bytes 0x40 then 0x01 give a width of 320.
    const int32_t width = d[2] | (d[3] << 8);
    const int32_t height = d[4] | (d[5] << 8);
    ScriptObject* o = bitmapdata_object_create(runtime, width, height, 0, c->format);
    BitmapDataObject* b = bitmapdata_of(o);
    // When no buffer could be taken, the new object is returned without the data.
    if (b != nullptr && take_raw_buffer(b, c->data_size)) std::memcpy(b->store.bitmap.data, c->data, c->data_size);
    return o;
}

// A decoded character as straight 32-bit pixels: premultiplied pixels and palette entries are
// un-premultiplied, RGB565 widened with alpha 255.
ScriptObject* load_decoded(ScriptRuntime* runtime, BitmapCharacter* c) {
    const bool alpha = c->has_alpha != 0;
    ScriptObject* o = bitmapdata_object_create(runtime, c->width, c->height, 0,
                                               alpha ? BITMAP_FORMAT_ARGB : BITMAP_FORMAT_ARGB_OPAQUE);
    BitmapDataObject* b = bitmapdata_of(o);
    // Without a 32-bit view the object is returned unfilled.
    uint32_t* out = b != nullptr ? bitmap_store_pixels32(&b->store) : nullptr;
    if (out == nullptr) return o;
    b->store.bitmap.has_alpha = c->has_alpha;
    for (int32_t y = 0; y < c->height; ++y) {
        // Source rows are stride bytes apart, which may be more than the width needs.
        const auto* row = static_cast<const uint8_t*>(c->render_copy) + size_t(y) * c->stride;
        for (int32_t x = 0; x < c->width; ++x) {
            uint32_t r, g, bl, a;
            if (c->pixel_kind == PIXEL_KIND_RGB565) {
                // Each RGB565 pixel is two little-endian bytes.
                const uint32_t v = uint32_t{row[2 * x]} | uint32_t{row[2 * x + 1]} << 8;
                const uint32_t r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
                // The top bits repeat into the low bits, so 31 widens to 255 and 16 to 132.
                r = (r5 << 3) | (r5 >> 2);
                g = (g6 << 2) | (g6 >> 4);
                bl = (b5 << 3) | (b5 >> 2);
                a = 255;
            } else {
                uint16_t p[4];
                // Each fetch returns the four channels, alpha last, in premultiplied form.
                bitmap_fetch_pixel_clamped(c, x, y, p);
                a = p[3];
                r = unpremultiply(p[0], a);
                g = unpremultiply(p[1], a);
                bl = unpremultiply(p[2], a);
            }
            // Output rows are packed at the width, as a0rrggbb words.
            out[size_t(y) * c->width + size_t(x)] = (a << 24) | (r << 16) | (g << 8) | bl;
        }
    }
    bitmap_store_invalidate(&b->store, nullptr);
    return o;
}

// BitmapData.loadBitmap(linkage): a BitmapData holding a copy of the exported bitmap.
int32_t bd_load_bitmap(ScriptObject*, int32_t argc, ScriptValue* result, ExecContext* x) {
    if (argc < 1 || x == nullptr) return argc;
    // CStringGuard owns the popped string for the rest of the call.
    CStringGuard name(vm_pop_cstring(x));
    const ClipObjectPart* part = clip_object_part(x->target);
    // A missing name, or a target that is not a clip with a display, pops only the name.
    if (!name || part == nullptr || part->display == nullptr) return argc - 1;
    CharacterRecord* found = clip_find_export(part->display, name.get(), part->stage);
    if (found == nullptr || found->type != CHARACTER_BITMAP) return argc - 1;
    auto* c = reinterpret_cast<BitmapCharacter*>(found);
    ScriptRuntime* runtime = x->runtime;
    ScriptObject* made = nullptr;
    // Both undecoded kinds are copied byte for byte rather than decoded.
    if (c->format == BITMAP_FORMAT_UNDECODED || c->format == BITMAP_FORMAT_UNDECODED_READING) {
        made = load_undecoded(runtime, c);
    } else {
        // Decoding fills the render copy that load_decoded reads.
        bitmap_decode_character(c, BITMAP_DECODE_RENDER, static_cast<lqCore*>(runtime->player));
        // Held while copied: the cache release skips a locked bitmap.
        ++c->lock_count;
        if (c->render_copy != nullptr) made = load_decoded(runtime, c);
        --c->lock_count;
    }
    set_object_result(result, made);
    return argc - 1;
}

// --- Accessors -----------------------------------------------------------------------------------

int32_t bd_get_width(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    BitmapDataObject* b = bitmapdata_of(self);
    // A disposed or empty store reports a width of -1.
    if (b != nullptr) value_set_int(result, bitmapdata_has_pixels(b) ? b->store.bitmap.width : -1);
    return argc;
}

int32_t bd_get_height(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    BitmapDataObject* b = bitmapdata_of(self);
    if (b != nullptr) value_set_int(result, bitmapdata_has_pixels(b) ? b->store.bitmap.height : -1);
    return argc;
}

int32_t bd_get_transparent(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    BitmapDataObject* b = bitmapdata_of(self);
    if (b == nullptr) return argc;
    if (bitmapdata_has_pixels(b)) {
        value_set_bool(result, transparent(b));
    } else {
        // Without pixels the result is the integer -1, not a boolean.
        value_set_int(result, -1);
    }
    return argc;
}

int32_t bd_get_rectangle(ScriptObject* self, int32_t argc, ScriptValue* result, ExecContext*) {
    BitmapDataObject* b = bitmapdata_of(self);
    if (b == nullptr) return argc;
    if (!bitmapdata_has_pixels(b)) {
        value_set_int(result, -1);
        return argc;
    }
    // Sizes are in twips: a 10 x 5 store gives 200 x 100.
    const BoundsRect r{0, 0, b->store.bitmap.width * 20, b->store.bitmap.height * 20};
    set_object_result(result, rectangle_object_create(self->runtime, r));
    return argc;
}

// The script-visible names of the prototype's methods and read-only properties.
constexpr ClassMember kPrototypeMembers[] = {
    member_method("clone", bd_clone),
    member_method("copyChannel", bd_copy_channel),
    member_method("copyPixels", bd_copy_pixels),
    member_method("dispose", bd_dispose),
    member_method("draw", bd_draw),
    member_method("getColorBoundsRect", bd_get_color_bounds_rect),
    member_method("fillRect", bd_fill_rect),
    member_method("floodFill", bd_flood_fill),
    member_method("getPixel", bd_get_pixel),
    member_method("getPixel32", bd_get_pixel32),
    member_method("setPixel", bd_set_pixel),
    member_method("setPixel32", bd_set_pixel32),
    member_method("merge", bd_merge),
    member_method("noise", bd_noise),
    member_property("height", bd_get_height, nullptr),
    member_property("transparent", bd_get_transparent, nullptr),
    member_property("width", bd_get_width, nullptr),
    member_property("rectangle", bd_get_rectangle, nullptr),
};

// loadBitmap is installed on the class itself, not on its prototype.
constexpr ClassMember kClassMembers[] = {
    member_method("loadBitmap", bd_load_bitmap),
};

}  // namespace

// The object size and the destroy hook the runtime uses for every BitmapData.
const ClassDescriptor kBitmapDataClass = {
    sizeof(BitmapDataObject), bitmapdata_destroy, nullptr, nullptr, nullptr, nullptr};

BitmapDataObject* bitmapdata_of(ScriptObject* o) {
    // Only the class pointer is checked, so any object made with this descriptor counts.
    return o != nullptr && o->cls == &kBitmapDataClass ? reinterpret_cast<BitmapDataObject*>(o) : nullptr;
}

bool bitmapdata_has_pixels(const BitmapDataObject* b) {
    // A store of an undecoded kind with raw data also counts as having pixels here.
    return b != nullptr && b->store.bitmap.data != nullptr && b->store.bitmap.format != BITMAP_FORMAT_DISPOSED;
}

ScriptObject* bitmapdata_object_create(ScriptRuntime* runtime, int32_t width, int32_t height, uint32_t colour,
                                       uint8_t format) {
    ScriptObject* o = geom_instance_new(&kBitmapDataClass, global_prototype(runtime, GLOBAL_PROTO_BITMAPDATA), runtime);
    BitmapDataObject* b = bitmapdata_of(o);
    if (b == nullptr) return o;
    create_store(b, width, height, colour, format, runtime);
    // Set after the store is made, just as the constructor does.
    b->store.owner_object = o;
    return o;
}

// The renderer's sub-pixel scales of the three qualities, twips to sub-pixels in 16.16
// (2^quality / 20).
constexpr Fixed16 kQualityScale[3] = {3277, 6554, 13107};

int bitmapdata_draw(BitmapDataObject* dest, ScriptObject* source, const AffineMatrix& matrix, const CxForm& cx) {
    // A destination without pixels or a null source draws nothing and gives 0.
    if (!bitmapdata_has_pixels(dest) || source == nullptr) return 0;
    BitmapDataObject* from = bitmapdata_of(source);
    DisplayObject* shown = nullptr;
    RenderView* view = nullptr;
    if (from != nullptr) {
        if (!bitmapdata_has_pixels(from)) return 0;
        lqCore* player = player_of(&dest->header);
        StageContext* stage = player != nullptr ? player->stage : nullptr;
        view = stage != nullptr ? static_cast<RenderView*>(stage->render_view) : nullptr;
        // A BitmapData is drawn through an instance of its own that shows its store, with the
        // store's latest pixels in its render copy.
        shown = display_object_alloc(view);
        if (shown == nullptr) return 0;
        shown->character = &from->store.bitmap.header;
        // Pending pixel changes are brought into the render copy before it is drawn.
        bitmap_store_sync_pending(&from->store);
    } else {
        const ClipObjectPart* part = clip_object_part(source);
        shown = part != nullptr ? part->display : nullptr;
        view = shown != nullptr ? shown->view : nullptr;
    }
    if (shown == nullptr || view == nullptr || view->rasterizer == nullptr) {
        // Only the temporary instance made for a BitmapData source is freed; a clip's own display
        // is never freed.
        if (from != nullptr) display_object_free(shown);
        return 0;
    }
    Rasterizer* r = view->rasterizer;
    const uint8_t saved_quality = r->quality;
    uint8_t quality = view->quality;
    // A non-negative bitmap draw quality overrides the view's quality.
    if (r->bitmap_draw_quality >= 0) quality = static_cast<uint8_t>(r->bitmap_draw_quality);
    // Kept at most 2 so it always indexes kQualityScale.
    if (quality > 2) quality = 2;
    r->quality = quality;
    AffineMatrix render;
    matrix_scale(matrix, kQualityScale[quality], &render);
    const uint8_t was_visible = shown->visible;
    // The source is drawn even when hidden; its visibility is put back afterward.
    shown->visible = 1;
    // A draw the host call's stop cuts short (the CPU-time net) keeps nothing half made: the
    // renderer sets aside each piece of the bitmap right before it writes it, and the pieces of a
    // stopped draw go back. A draw that cannot set aside what it writes (no room in the heap) is
    // refused there and puts back what it wrote. Either way the set-aside follows what the draw
    // writes: a draw that writes nothing sets nothing aside.
    BitmapCharacter& pixels = dest->store.bitmap;
    const uint32_t bpp = bitmap_pixel_layout(pixels);
    RasterGuard guard;
    raster_guard_init(&guard, dest->store.heap, pixels.data, pixels.width, pixels.height,
                      static_cast<size_t>(pixels.width) * bpp, bpp);
    // A guard already set on the rasterizer is saved and put back after this draw.
    RasterGuard* const outer = r->guard;
    r->guard = &guard;
    const int drawn = display_render_to_bitmap(shown, &pixels, render, cx);
    r->guard = outer;
    lqCore* player = view->player;
    // A draw counts as undone when the player has stopped or the guard refused a piece.
    const bool undone = (player != nullptr && player_is_aborted(player)) || guard.refused != 0;
    if (undone) raster_guard_put_back(&guard);
    // The set-aside bytes add up on the store across draws.
    dest->store.set_aside_bytes += guard.bytes;
    raster_guard_release(&guard);
    shown->visible = was_visible;
    r->quality = saved_quality;
    if (from != nullptr) display_object_free(shown);
    if (undone) return 0;
    // What the draw may have changed is what it set aside.
    if (!rect_is_empty(guard.kept)) bitmap_store_invalidate(&dest->store, &guard.kept);
    // 1 means the renderer reported 0 and the draw was kept.
    return drawn == 0 ? 1 : 0;
}

ScriptObject* bitmapdata_clone(BitmapDataObject* b) {
    if (!bitmapdata_has_pixels(b)) return nullptr;
    const BitmapCharacter& c = b->store.bitmap;
    // The copy starts in the same format, filled white.
    ScriptObject* copy = bitmapdata_object_create(b->header.runtime, c.width, c.height, 0xFFFFFFFFu, c.format);
    BitmapDataObject* d = bitmapdata_of(copy);
    // An undecoded kind's clone keeps a copy of the same data.
    if (d != nullptr) take_raw_buffer(d, c.data_size);
    // The bytes are copied only when the copy's buffer exists and has the same size as the
    // source's.
    if (d != nullptr && d->store.bitmap.data != nullptr && d->store.bitmap.data_size == c.data_size) {
        // A pass toward the net: a copy it ends leaves no clone.
        WorkMeter meter(b->header.runtime, "bitmap.clone");
        if (!WorkMeter::copy(&meter, static_cast<char*>(d->store.bitmap.data), static_cast<const char*>(c.data),
                             c.data_size)) {
            object_release(copy);
            return nullptr;
        }
        // The colour key goes with the copy.
        d->store.bitmap.keyed = c.keyed;
        d->store.bitmap.colour_key = c.colour_key;
        bitmap_store_invalidate(&d->store, nullptr);
    }
    return copy;
}

ScriptObject* register_bitmapdata_class(ScriptRuntime* runtime) {
    ScriptObject* cls = make_class(&kNativeFunctionClass, bitmapdata_construct, &kBitmapDataClass, runtime);
    if (cls == nullptr) return nullptr;
    // Set before the members are installed; bitmapdata_object_create takes each new object's
    // prototype from this slot.
    global_set_prototype(runtime, GLOBAL_PROTO_BITMAPDATA, cls->prototype);
    class_install_members(cls->prototype, kPrototypeMembers);
    class_install_members(cls, kClassMembers);
    return cls;
}
