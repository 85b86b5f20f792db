#include "player/image_file.h"

#include <cstring>

#include "player/host_shims.h"
#include "lumiq/hal.h"
#include "player/bitmap_store.h"
#include "player/player.h"
#include "player/png_chunk.h"
#include "runtime/heap.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/value_store.h"
#include "runtime/version_profile.h"
#include "runtime/work_meter.h"

namespace {

// The path as the host takes it: script text is UTF-8 for content whose profile says so, and the
// host's file operations take the device code page. Owns the converted copy (engine heap).
class NativePath {
public:
    NativePath(lqCore* player, const char* path) {
        if (path == nullptr) return;
        if ((player->context.profile.flags & PROFILE_UTF8) == 0) {
            text_ = path;
            return;
        }
        const size_t length = std::strlen(path);
        if (length >= 0xFFFFFFFFu) return;
        uint32_t capacity = 0;
        host_utf8_to_native(player, path, static_cast<uint32_t>(length), &owned_, &capacity);
        text_ = owned_;
    }
    ~NativePath() { heap_free_block(owned_); }
    NativePath(const NativePath&) = delete;
    NativePath& operator=(const NativePath&) = delete;

    // Null when there is no path or the converted copy could not be had.
    const char* text() const { return text_; }

private:
    const char* text_ = nullptr;
    char* owned_ = nullptr;
};

// A host file handle closed on every way out.
class OpenFile {
public:
    OpenFile(lqCore* player, const char* native_path, int32_t mode)
        : player_(player), file_(native_path != nullptr ? host_file_open(player, native_path, mode) : nullptr) {}
    ~OpenFile() {
        if (file_ != nullptr) host_file_close(player_, file_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    void* get() const { return file_; }
    bool write(const uint8_t* data, uint32_t length) const {
        return length == 0 || host_file_write(player_, file_, data, length) == length;
    }

private:
    lqCore* player_;
    void* file_;
};

// The target takes over every property of the stored object and loses its own. The stored
// object keeps an empty table (or, when none can be had, the target's old one) and goes with its
// last reference; objects that the stored graph shares stay with the properties now on the target.
void restore_object(ScriptObject* target, const uint8_t* data, uint32_t length, lqCore* player) {
    // A reading the net stopped gives nothing: the target keeps its own properties.
    WorkMeter meter(&player->runtime);
    ScriptObject* stored = value_store_read(&player->runtime, data, length, &meter);
    if (stored == nullptr) return;
    MemberTable* old = target->members;
    MemberTable* fresh = member_table_new(&player->context);
    target->members = stored->members;
    if (fresh != nullptr) {
        stored->members = fresh;
        member_table_release(old);
    } else {
        stored->members = old;
    }
    object_release(stored);
}

// Host-memory pixels: image files decoded into an existing store (copied, then freed).
void* alloc_host_pixels(void* player, uint32_t size) { return host_alloc(static_cast<lqCore*>(player), size); }
// Engine-heap pixels: image files adopted by a new store.
void* alloc_heap_pixels(void* heap, uint32_t size) { return heap_alloc(static_cast<EngineHeap*>(heap), size); }

// Decoded format codes 1 and 4 are 32-bit (bytes blue, green, red, alpha); any other is RGB565.
bool decoded_is_32bit(uint32_t format) { return format == 1 || format == 4; }

// The request for a whole image file, with the answer preset to the same format and no pixels.
void prepare_request(_lqImageData* request, _lqDecodedImage* image, uint32_t output_format, const uint8_t* data,
                     uint32_t size, void* (*allocator)(void*, uint32_t), void* allocator_context) {
    *request = _lqImageData{};
    request->output_format = output_format;
    request->data = data;
    request->size = size;
    request->separate_tables = 0;
    request->allocator_context = allocator_context;
    request->allocator = allocator;
    *image = _lqDecodedImage{};
    image->format = output_format;
}

// Bytes between decoded rows (the pixels are height rows of equal size), or 0 when the answer
// cannot hold `height` rows of `width` pixels of its format: such an answer is not read at all.
uint32_t decoded_stride(const _lqDecodedImage* image) {
    if (image->pixels == nullptr || image->width == 0 || image->height == 0) return 0;
    const uint32_t stride = image->size / image->height;
    const uint32_t bpp = decoded_is_32bit(image->format) ? 4 : 2;
    return stride >= uint32_t{image->width} * bpp ? stride : 0;
}

uint32_t argb_from_rgb565(uint16_t p) {
    // Channels shifted up without replicating their top bits, as the device's loader did.
    const uint32_t b = (p & 0x1Fu) << 3;
    const uint32_t g = ((p >> 5) & 0x3Fu) << 2;
    const uint32_t r = (p >> 11) << 3;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Copies the overlap of the decoded image and the store from the top left. Returns 1 when
// pixels were copied.
int copy_into_store(BitmapDataStore* store, const _lqDecodedImage* image) {
    const uint32_t stride = decoded_stride(image);
    if (stride == 0) return 0;
    const BitmapCharacter& b = store->bitmap;
    const uint32_t rows = image->height < b.height ? image->height : b.height;
    const uint32_t columns = image->width < b.width ? image->width : b.width;
    const auto* src = static_cast<const uint8_t*>(image->pixels);
    const bool src32 = decoded_is_32bit(image->format);

    if (b.format == BITMAP_FORMAT_RGB565) {
        uint16_t* dst = bitmap_store_pixels16(store);
        // A 32-bit answer to an RGB565 request is not RGB565 data.
        if (dst == nullptr || src32) return 0;
        for (uint32_t y = 0; y < rows; ++y) {
            std::memcpy(dst + size_t{y} * b.width, src + size_t{y} * stride, size_t{columns} * 2);
        }
        return 1;
    }

    uint32_t* dst = bitmap_store_pixels32(store);
    if (dst == nullptr) return 0;
    const bool opaque = b.format == BITMAP_FORMAT_ARGB_OPAQUE;
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* s = src + size_t{y} * stride;
        uint32_t* d = dst + size_t{y} * b.width;
        for (uint32_t x = 0; x < columns; ++x) {
            if (src32) {
                const uint8_t* p = s + size_t{x} * 4;
                const uint32_t alpha = opaque ? 0xFFu : p[3];
                d[x] = alpha << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
            } else {
                const uint8_t* p = s + size_t{x} * 2;
                d[x] = argb_from_rgb565(static_cast<uint16_t>(p[0] | p[1] << 8));
            }
        }
    }
    return 1;
}

bool is_loadable_format(uint8_t format) {
    return format == BITMAP_FORMAT_RGB565 || format == BITMAP_FORMAT_ARGB_OPAQUE || format == BITMAP_FORMAT_ARGB;
}

}  // namespace

int image_file_read(const char* path, uint8_t** buffer, uint32_t* size, ScriptObject* object, lqCore* player) {
    if (buffer != nullptr) *buffer = nullptr;
    if (size != nullptr) *size = 0;
    if (path == nullptr || buffer == nullptr || size == nullptr || player == nullptr) return 0;
    NativePath native(player, path);
    OpenFile file(player, native.text(), LQ_FILE_READ);
    if (file.get() == nullptr) return 0;

    const uint32_t file_size = host_file_get_size(player, file.get());
    auto* data = static_cast<uint8_t*>(host_alloc(player, file_size));
    if (data == nullptr) return 0;
    host_file_rewind(player, file.get());
    // A read that falls short leaves only what was read: nothing past it is looked at.
    const uint32_t read = host_file_read(player, file.get(), data, file_size);

    if (object != nullptr && read > PNG_SIGNATURE_SIZE) {
        uint32_t offset = PNG_SIGNATURE_SIZE;
        const uint8_t* chunk = nullptr;
        uint32_t length = 0;
        while (png_pxso_next(data, read, &offset, &chunk, &length)) restore_object(object, chunk, length, player);
    }
    *buffer = data;
    *size = read;
    return 1;
}

int bitmap_load_image_into(BitmapDataStore* store, const char* path, ScriptObject* object, lqCore* player,
                           uint64_t* decoded, uint64_t* written) {
    if (decoded != nullptr) *decoded = 0;
    if (written != nullptr) *written = 0;
    if (store == nullptr || player == nullptr || !is_loadable_format(store->bitmap.format)) return 0;
    uint8_t* file = nullptr;
    uint32_t file_size = 0;
    if (!image_file_read(path, &file, &file_size, object, player)) return 0;

    const uint32_t output_format = store->bitmap.format == BITMAP_FORMAT_RGB565 ? 0 : 1;
    _lqImageData request;
    _lqDecodedImage image;
    prepare_request(&request, &image, output_format, file, file_size, alloc_host_pixels, player);
    int copied = 0;
    if (host_decode_image(player, &request, &image) != 0) {
        copied = copy_into_store(store, &image);
        if (decoded != nullptr && image.pixels != nullptr) *decoded = uint64_t{image.width} * image.height;
        if (written != nullptr && copied != 0) {
            const BitmapCharacter& b = store->bitmap;
            *written = uint64_t{image.width < b.width ? image.width : b.width} *
                       (image.height < b.height ? image.height : b.height);
        }
    }
    if (image.pixels != nullptr) host_free(player, image.pixels);
    host_free(player, file);
    return copied;
}

int bitmap_create_from_file(BitmapDataStore* store, const char* path, lqCore* player) {
    if (store == nullptr || player == nullptr) return 0;
    BitmapCharacter& b = store->bitmap;
    // Only an empty store adopts pixels: a buffer already there would be lost.
    if (b.data != nullptr) return 0;
    if (!is_loadable_format(b.format) && b.format != BITMAP_FORMAT_DISPOSED) return 0;
    uint8_t* file = nullptr;
    uint32_t file_size = 0;
    if (!image_file_read(path, &file, &file_size, nullptr, player)) return 0;

    EngineHeap* heap = player_heap(player);
    const bool want565 = b.format == BITMAP_FORMAT_RGB565;
    _lqImageData request;
    _lqDecodedImage image;
    prepare_request(&request, &image, want565 ? 0 : 1, file, file_size, alloc_heap_pixels, heap);
    const int decoded = host_decode_image(player, &request, &image);
    host_free(player, file);

    const uint32_t bpp = want565 ? 2 : 4;
    const uint32_t stride = decoded != 0 ? decoded_stride(&image) : 0;
    const uint64_t bytes = uint64_t{image.width} * image.height * bpp;
    const bool usable = stride != 0 && decoded_is_32bit(image.format) != want565 && bytes <= BITMAP_STORE_MAX_BYTES &&
                        image.size <= heap_block_usable_size(image.pixels);
    if (!usable) {
        heap_free_block(image.pixels);
        return 0;
    }

    // The store keeps rows directly after one another; a decoder that pads its rows (RGB565
    // rows to an even pixel count) has them moved together in place.
    auto* pixels = static_cast<uint8_t*>(image.pixels);
    const uint32_t row = uint32_t{image.width} * bpp;
    if (stride != row) {
        for (uint32_t y = 1; y < image.height; ++y)
            std::memmove(pixels + size_t{y} * row, pixels + size_t{y} * stride, row);
    }

    b.width = image.width;
    b.height = image.height;
    b.data = pixels;
    b.data_size = static_cast<uint32_t>(bytes);
    b.owns_data = 1;
    b.stride = row;
    b.pixel_kind = want565 ? PIXEL_KIND_RGB565 : PIXEL_KIND_ARGB32;
    if (b.format == BITMAP_FORMAT_DISPOSED) {
        // Automatic format: opaque unless some pixel is not.
        b.format = BITMAP_FORMAT_ARGB_OPAQUE;
        const size_t count = size_t{image.width} * image.height;
        for (size_t i = 0; i < count; ++i) {
            if (pixels[i * 4 + 3] != 0xFF) {
                b.format = BITMAP_FORMAT_ARGB;
                break;
            }
        }
    }
    if (b.format == BITMAP_FORMAT_ARGB) b.has_alpha = 1;
    return 1;
}

int bitmap_save_png(const BitmapDataStore* store, const char* path, ScriptObject* object, lqCore* player) {
    if (store == nullptr || player == nullptr) return 0;
    const BitmapCharacter& b = store->bitmap;
    const uint32_t bpp = bitmap_pixel_layout(b);
    if (bpp == 0 || b.width == 0 || b.height == 0) return 0;
    _lqDecodedImage record{};
    record.format = bpp == 4 ? 1 : 0;
    record.width = b.width;
    record.height = b.height;
    record.pixels = b.data;
    record.size = b.data_size;
    uint8_t* png = nullptr;
    uint32_t png_size = 0;
    if (host_encode_image(player, reinterpret_cast<lqWord>(&record), reinterpret_cast<lqWord>(&png),
                          reinterpret_cast<lqWord>(&png_size)) == 0 ||
        png == nullptr) {
        return 0;
    }
    const int written = write_png_with_object(path, png, png_size, object, player);
    host_free(player, png);
    return written;
}

int write_png_with_object(const char* path, const uint8_t* png, uint32_t png_size, ScriptObject* object,
                          lqCore* player) {
    if (path == nullptr || player == nullptr || (png == nullptr && png_size != 0)) return 0;

    // The object is serialised before the file is opened, so a store that cannot be made (or whose
    // walk the net stopped) leaves no half-written file behind.
    uint8_t* store = nullptr;
    uint32_t store_size = 0;
    if (object != nullptr) {
        WorkMeter meter(&player->runtime);
        int32_t error = STORE_WRITE_OK;
        store_size = value_store_write(object, nullptr, 0, &meter, &error);
        if (error == STORE_WRITE_STOPPED || store_size > PNG_CHUNK_MAX_LENGTH) return 0;
        if (store_size > 0) {
            store = static_cast<uint8_t*>(heap_alloc_zeroed(player_heap(player), store_size));
            if (store == nullptr) return 0;
            // Script run by the walk (an XML text) may have changed the graph since it was
            // measured; the chunk holds exactly what was written, and a store that no longer fits
            // is a failure rather than a chunk of zeros.
            store_size = value_store_write(object, store, store_size, &meter);
            if (store_size == 0) {
                heap_free_block(store);
                return 0;
            }
        }
    }
    const int64_t insert_at = store_size > 0 ? png_pxso_insert_offset(png, png_size) : -1;

    NativePath native(player, path);
    OpenFile file(player, native.text(), LQ_FILE_WRITE);
    if (file.get() == nullptr) {
        heap_free_block(store);
        return 0;
    }
    const uint32_t head_size = png_size < PNG_SIGNATURE_SIZE ? png_size : PNG_SIGNATURE_SIZE;
    bool ok = file.write(png, head_size);
    if (ok && png_size > PNG_SIGNATURE_SIZE) {
        if (insert_at >= 0) {
            const auto at = static_cast<uint32_t>(insert_at);
            uint8_t frame_head[8];
            uint8_t frame_tail[4];
            png_pxso_frame(store, store_size, frame_head, frame_tail);
            ok = file.write(png + PNG_SIGNATURE_SIZE, at - PNG_SIGNATURE_SIZE) && file.write(frame_head, 8) &&
                 file.write(store, store_size) && file.write(frame_tail, 4) && file.write(png + at, png_size - at);
        } else {
            ok = file.write(png + PNG_SIGNATURE_SIZE, png_size - PNG_SIGNATURE_SIZE);
        }
    }
    heap_free_block(store);
    return ok ? 1 : 0;
}
