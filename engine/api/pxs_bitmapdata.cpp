// The extension API's BitmapData family: BitmapData objects made for the host (over engine pixels
// or over the host's own), their pixels read and changed by the host, and the class's operations
// reached from native code. Every function acts only on a BitmapData that has pixels.
#include <cmath>
#include <cstring>

#include "api/pxs_internal.h"
#include "classes/bitmapdata_class.h"
#include "player/bitmap_store.h"
#include "player/host_shims.h"
#include "player/image_file.h"
#include "player/player.h"
#include "runtime/heap.h"
#include "runtime/version_profile.h"

using namespace pxs_internal;

namespace {

// _PXSBitmap formats.
constexpr uint8_t kPxsOpaque32 = 0;
// The record's format codes; wrap rejects any value above kPxsRgb565, so only 0, 1 and 2 reach the
// mapping below.
constexpr uint8_t kPxsTransparent32 = 1;
constexpr uint8_t kPxsRgb565 = 2;

// Null for a null handle, for an object that is not a BitmapData, and for one whose store has no
// data or is disposed.
BitmapDataObject* with_pixels(PXSObject* object) {
    BitmapDataObject* b = bitmapdata_of(so(object));
    return bitmapdata_has_pixels(b) ? b : nullptr;
}

PXSObject* create(lqCore* player, int32_t width, int32_t height, uint32_t fill, uint8_t format) {
    // A BitmapData is only made once the player has a stage; before that every constructor here
    // returns null.
    if (player == nullptr || player->stage == nullptr) return nullptr;
    return px(bitmapdata_object_create(&player->runtime, width, height, fill, format));
}

// A store over the caller's pixels: sized by the record, never freed by the engine.
PXSObject* wrap(lqCore* player, const _PXSBitmap* bitmap, bool keyed, uint16_t key) {
    // A null record, null pixels or an unknown format code yields null before anything is
    // allocated.
    if (bitmap == nullptr || bitmap->pixels == nullptr || bitmap->format > kPxsRgb565) return nullptr;
    const uint8_t format = bitmap->format == kPxsRgb565          ? BITMAP_FORMAT_RGB565
                           : bitmap->format == kPxsTransparent32 ? BITMAP_FORMAT_ARGB
                                                                 : BITMAP_FORMAT_ARGB_OPAQUE;
    const uint64_t bpp = format == BITMAP_FORMAT_RGB565 ? 2 : 4;
    // The product is taken in 64 bits so a large width times height cannot wrap before the size
    // check; 100 x 50 in RGB565 gives 10000 bytes.
    const uint64_t bytes = uint64_t{bitmap->width} * bitmap->height * bpp;
    if (bytes == 0 || bytes > BITMAP_STORE_MAX_BYTES) return nullptr;
    // A store of no size gets no buffer of its own; the caller's pixels become its data.
    PXSObject* made = create(player, 0, 0, 0, format);
    // If creation failed, made is null and is returned as is.
    BitmapDataObject* b = bitmapdata_of(so(made));
    if (b == nullptr) return made;
    BitmapCharacter& c = b->store.bitmap;
    c.width = bitmap->width;
    c.height = bitmap->height;
    c.data = bitmap->pixels;
    c.data_size = static_cast<uint32_t>(bytes);
    // Zero tells the store the buffer is the host's, so the engine will not free it.
    c.owns_data = 0;
    // Rows are taken as tightly packed: a width of 100 in RGB565 gives a stride of 200 bytes.
    c.stride = static_cast<uint32_t>(bitmap->width * bpp);
    c.keyed = keyed ? 1 : 0;
    c.colour_key = key;
    return made;
}

// A matrix entry as 16.16, saturating; NaN gives 0.
int32_t to_fixed16(double v, double scale) {
    // 1.5 scaled by 65536 gives 98304, the 16.16 form of 1.5.
    const double x = v * scale;
    // Only NaN compares unequal to itself.
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    // The cast drops the fraction toward zero, so -0.7 becomes 0.
    return static_cast<int32_t>(x);
}

}  // namespace

PXSObject* PXS_NewBitmapData(lqCore* player, int32_t width, int32_t height, bool transparent, uint32_t fill) {
    // The fill colour goes to the store exactly as the host gave it.
    return create(player, width, height, fill, transparent ? BITMAP_FORMAT_ARGB : BITMAP_FORMAT_ARGB_OPAQUE);
}

PXSObject* PXS_NewBitmapData16(lqCore* player, int32_t width, int32_t height, uint32_t fill) {
    return create(player, width, height, fill, BITMAP_FORMAT_RGB565);
}

PXSObject* PXS_NewBitmapData16WithTransparentColor(lqCore* player, int32_t width, int32_t height, uint32_t fill,
                                                   uint16_t key) {
    PXSObject* made = create(player, width, height, fill, BITMAP_FORMAT_RGB565);
    // The colour key is set on the new store after creation; when creation failed, null is
    // returned with no key set.
    if (BitmapDataObject* b = bitmapdata_of(so(made))) {
        b->store.bitmap.keyed = 1;
        b->store.bitmap.colour_key = key;
    }
    return made;
}

PXSObject* PXS_NewBitmapDataFromBitmap(lqCore* player, const _PXSBitmap* bitmap) {
    return wrap(player, bitmap, false, 0);
}

PXSObject* PXS_NewBitmapDataFromBitmapWithTransparentColor(lqCore* player, const _PXSBitmap* bitmap, uint16_t key) {
    // Only an RGB565 record can carry a colour key; any other format gives null.
    if (bitmap == nullptr || bitmap->format != kPxsRgb565) return nullptr;
    return wrap(player, bitmap, true, key);
}

int32_t PXS_IsObjectBitmapData(PXSObject* object) { return with_pixels(object) != nullptr ? 1 : 0; }

void PXSBitmapData_getBitmap(PXSObject* bitmap, _PXSBitmap* out) {
    if (out == nullptr) return;
    *out = _PXSBitmap{0, 0, nullptr, 0};
    const BitmapDataObject* b = with_pixels(bitmap);
    // The record describes pixels only: the raw data of an undecoded kind handed over as width x
    // height pixels would lead the host past its end.
    if (b == nullptr || bitmap_pixel_layout(b->store.bitmap) == 0) return;
    const BitmapCharacter& c = b->store.bitmap;
    out->width = c.width;
    out->height = c.height;
    // The host gets the store's own buffer, so what it reads and writes are the live pixels.
    out->pixels = c.data;
    // Any 32-bit format other than ARGB is reported as opaque.
    out->format = c.format == BITMAP_FORMAT_RGB565 ? kPxsRgb565
                  : c.format == BITMAP_FORMAT_ARGB ? kPxsTransparent32
                                                   : kPxsOpaque32;
}

int32_t PXSBitmapData_getWidth(PXSObject* bitmap) {
    const BitmapDataObject* b = with_pixels(bitmap);
    return b != nullptr ? b->store.bitmap.width : 0;
}

int32_t PXSBitmapData_getHeight(PXSObject* bitmap) {
    const BitmapDataObject* b = with_pixels(bitmap);
    return b != nullptr ? b->store.bitmap.height : 0;
}

void PXSBitmapData_invalidate(PXSObject* bitmap) {
    if (BitmapDataObject* b = with_pixels(bitmap)) bitmap_store_invalidate(&b->store, nullptr);
}

void PXSBitmapData_invalidateRect(PXSObject* bitmap, const int32_t* ltrb) {
    BitmapDataObject* b = with_pixels(bitmap);
    if (b == nullptr || ltrb == nullptr) return;
    // The array holds left, top, right and bottom, in the order BoundsRect keeps them.
    const BoundsRect r{ltrb[0], ltrb[1], ltrb[2], ltrb[3]};
    bitmap_store_invalidate(&b->store, &r);
}

void PXSBitmapData_dispose(PXSObject* bitmap) {
    if (BitmapDataObject* b = with_pixels(bitmap)) bitmap_store_dispose(&b->store);
}

void PXSBitmapData_draw(PXSObject* bitmap, PXSObject* source, const double* matrix) {
    BitmapDataObject* b = with_pixels(bitmap);
    if (b == nullptr || source == nullptr) return;
    AffineMatrix m = kMatrixIdentity;
    if (matrix != nullptr) {
        // The four linear entries become 16.16: 1.0 gives 65536, 0.5 gives 32768.
        m.a = to_fixed16(matrix[0], 65536.0);
        m.b = to_fixed16(matrix[1], 65536.0);
        m.c = to_fixed16(matrix[2], 65536.0);
        m.d = to_fixed16(matrix[3], 65536.0);
        // The translation counts whole pixels, twips inside.
        m.tx = to_fixed16(std::trunc(matrix[4]), 20.0);
        m.ty = to_fixed16(std::trunc(matrix[5]), 20.0);
    }
    // Drawn with no colour change; whether the draw succeeded is not reported to the host.
    bitmapdata_draw(b, so(source), m, kCxFormNeutral);
}

uint32_t PXSBitmapData_getPixel(PXSObject* bitmap, int32_t x, int32_t y) {
    const BitmapDataObject* b = with_pixels(bitmap);
    return b != nullptr ? bitmap_store_get_pixel(&b->store, x, y) : 0;
}

void PXSBitmapData_setPixel(PXSObject* bitmap, int32_t x, int32_t y, uint32_t colour) {
    if (BitmapDataObject* b = with_pixels(bitmap)) bitmap_store_set_pixel(&b->store, x, y, colour);
}

// A handle without pixels gives null, since bitmapdata_clone refuses a store with no pixels.
PXSObject* PXSBitmapData_clone(PXSObject* bitmap) { return px(bitmapdata_clone(with_pixels(bitmap))); }

int32_t PXSBitmapData_loadImage(PXSObject* bitmap, const char* native_path) {
    BitmapDataObject* b = with_pixels(bitmap);
    // The player comes from the object's own runtime, so no player argument is needed.
    lqCore* player = player_of(so(bitmap));
    if (b == nullptr || player == nullptr || native_path == nullptr) return 0;
    // The loader takes the path in the content's text encoding.
    char* utf8 = nullptr;
    // The path is converted only when the content's profile marks UTF-8 text; otherwise it is
    // handed on as the host gave it.
    if ((player->context.profile.flags & PROFILE_UTF8) != 0) {
        uint32_t capacity = 0;
        host_native_to_utf8(player, native_path, static_cast<uint32_t>(std::strlen(native_path)), &utf8, &capacity);
        // A conversion that yields no string makes the whole load fail with 0.
        if (utf8 == nullptr) return 0;
    }
    const int loaded = bitmap_load_image_into(&b->store, utf8 != nullptr ? utf8 : native_path, nullptr, player);
    heap_free_block(utf8);
    // Only a successful load marks the whole store as changed.
    if (loaded != 0) bitmap_store_invalidate(&b->store, nullptr);
    return loaded != 0 ? 1 : 0;
}

void PXSBitmapData_makeGLTexture(PXSObject*) {}

void PXSBitmapData_renderGL(PXSObject*) {}
