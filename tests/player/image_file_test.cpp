/*
 * Checks that bitmaps are saved to and loaded from image files, including a "pxSo" chunk that
 * carries a script object's value store inside a PNG. ImageHost stands in for the host with an
 * in-memory folder keyed by path, libpng for PNG decoding and encoding, and a hook that can
 * replace any decoder answer. The ImageFileTest fixture builds a player on a heap it allocates in
 * SetUp. It hands out stores and objects that TearDown disposes and releases before checking that
 * every host block came back and every file was closed. Helpers build chunks with zlib CRCs and
 * walk chunks with png_chunk_next, so tests can compare files byte for byte.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "lumiq/hal_table.h"
#include "player/bitmap_store.h"
#include "player/image_file.h"
#include "player/player.h"
#include "player/png_chunk.h"
#include "runtime/heap.h"
#include "runtime/member_table.h"
#include "runtime/script_object.h"
#include "runtime/script_value.h"
#include "runtime/value_store.h"
#include "runtime/version_profile.h"
#include "support/fake_hal.h"
#include "support/jpeg_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// BGRA pixels (4 bytes each) to a PNG through libpng.
Bytes encode_png(const Bytes& bgra, uint32_t width, uint32_t height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // A null buffer asks libpng only for the size it needs, and the second call writes into a
    // buffer of that size. Either call failing gives an empty vector.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, bgra.data(), 0, nullptr)) return {};
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, bgra.data(), 0, nullptr)) return {};
    // The second call stores the number of bytes it actually wrote in `size`, so the vector is cut
    // to exactly that.
    out.resize(size);
    return out;
}

// Reads a big-endian 32-bit value, the byte order PNG uses for chunk lengths and CRCs; the bytes
// 00 00 00 0D give 13.
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
// Appends the most significant byte first, so 13 appends 00 00 00 0D.
void put_be32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// One chunk with the CRC a PNG writer gives it (computed here with zlib directly), or `crc`.
Bytes chunk(const char* type, const Bytes& data, const uint32_t* crc = nullptr) {
    // The layout is a 4-byte length, a 4-byte type, the data, then a 4-byte CRC, so a chunk always
    // takes 12 bytes more than its data.
    Bytes out;
    put_be32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC runs over the type and then continues over the data; the length field is not part of
    // it.
    uLong c = crc32(0L, reinterpret_cast<const Bytes::value_type*>(type), 4);
    c = crc32(c, data.data(), static_cast<uInt>(data.size()));
    // A caller-given CRC replaces the computed one, which lets tests build chunks that a reader
    // must reject.
    put_be32(out, crc != nullptr ? *crc : static_cast<uint32_t>(c));
    return out;
}

// Joins the parts in the order given.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The signature every PNG block starts with; chunks begin right after it.
const Bytes kSignature(kPngSignature, kPngSignature + PNG_SIGNATURE_SIZE);

// Type and offset of every whole chunk of a PNG block.
std::vector<std::pair<std::string, uint32_t>> chunk_list(const Bytes& png) {
    std::vector<std::pair<std::string, uint32_t>> out;
    // The walk starts right after the signature, and png_chunk_next advances `offset` past each
    // chunk it accepts.
    uint32_t offset = PNG_SIGNATURE_SIZE;
    PngChunk c;
    while (png_chunk_next(png.data(), static_cast<uint32_t>(png.size()), &offset, &c)) {
        // c.offset is where the chunk's length field starts: the tests read the length at that
        // offset and take 12 plus the data length from there as the whole chunk.
        out.emplace_back(std::string(reinterpret_cast<const char*>(c.type), 4), c.offset);
    }
    return out;
}

// A host with an in-memory folder, PNG decoding and encoding through libpng (JPEG through the
// FakeHal), and a hook that replaces the decoder's answer.
class ImageHost : public FakeHal {
public:
    // Contents by path. A read of an absent name fails to open, and opening for writing empties
    // any earlier contents.
    std::map<std::string, Bytes> files;
    // When false, compression_encodeImage answers 0, as a host without an encoder would.
    bool encodes = true;
    // When true, every open for writing fails.
    bool refuse_writes = false;
    uint32_t write_limit = UINT32_MAX;  // bytes a written file may take before writes fall short
    // The PNG of the last successful encode, kept so tests can compare a saved file with what the
    // encoder produced.
    Bytes last_encoded;
    // When set, it answers every decode request in place of libpng and the base host.
    std::function<uint8_t(const _lqImageData*, _lqDecodedImage*)> decode_hook;

    // The base call runs first for every open, including those refused below. Each handle is a
    // heap Handle owned by handles_, and its address is the file pointer handed back.
    void* file_open(_lqString* path, _lqHALFileOpenMode mode) override {
        FakeHal::file_open(path, mode);
        std::string name(static_cast<const char*>(path->text), path->length);
        if (mode == LQ_FILE_READ) {
            if (files.count(name) == 0) return nullptr;
        } else {
            if (refuse_writes) return nullptr;
            files[name].clear();
        }
        handles_.push_back(std::make_unique<Handle>(Handle{name, 0}));
        return handles_.back().get();
    }
    uint32_t file_getSize(void* file) override { return static_cast<uint32_t>(files[of(file).name].size()); }
    // The origin is ignored, so every offset is taken as an absolute position from the start.
    uint8_t file_seek(void* file, _lqHALFileOrigin, int32_t offset) override {
        of(file).pos = static_cast<size_t>(offset);
        return 1;
    }
    // Copies at most what remains after the position and returns 0 at or past the end. For a
    // 10-byte file at position 8, a request of 5 gets 2 bytes.
    uint32_t file_read(void* file, uint8_t* buffer, uint32_t count) override {
        Handle& h = of(file);
        const Bytes& data = files[h.name];
        const size_t n = h.pos >= data.size() ? 0 : std::min<size_t>(count, data.size() - h.pos);
        if (n > 0) std::memcpy(buffer, data.data() + h.pos, n);
        h.pos += n;
        return static_cast<uint32_t>(n);
    }
    // Appends no more than write_limit bytes in total and returns the short count. With a limit of
    // 40 and 30 bytes already written, a request of 20 writes 10.
    uint32_t file_write(void* file, const uint8_t* buffer, uint32_t count) override {
        Bytes& data = files[of(file).name];
        const size_t room = data.size() >= write_limit ? 0 : write_limit - data.size();
        const size_t n = std::min<size_t>(count, room);
        if (n > 0) data.insert(data.end(), buffer, buffer + n);
        return static_cast<uint32_t>(n);
    }
    // Closing a pointer that was never opened, or was already closed, fails the test; open_files
    // lets TearDown check that each open had its close.
    void file_close(void* file) override {
        for (auto it = handles_.begin(); it != handles_.end(); ++it) {
            if (it->get() == file) {
                handles_.erase(it);
                return;
            }
        }
        ADD_FAILURE() << "close of a file that is not open";
    }
    size_t open_files() const { return handles_.size(); }

    // The hook comes first, then any data starting with the 8-byte PNG signature goes to libpng,
    // and everything else (JPEG among it) goes to the base host.
    uint8_t compression_decodeImage(const _lqImageData* request, _lqDecodedImage* image) override {
        if (decode_hook) return decode_hook(request, image);
        if (request->size >= 8 && std::memcmp(request->data, kPngSignature, 8) == 0) return decode_png(request, image);
        return FakeHal::compression_decodeImage(request, image);
    }

    // `bitmap` holds the address of a _lqDecodedImage. Its pixels become BGRA for libpng, and the
    // encoded block is handed back through the pointers in data_out and size_out.
    uint8_t compression_encodeImage(lqWord bitmap, lqWord data_out, lqWord size_out) override {
        if (!encodes) return 0;
        const auto* record = reinterpret_cast<const _lqDecodedImage*>(bitmap);
        Bytes bgra(size_t{record->width} * record->height * 4);
        const auto* px = static_cast<const uint8_t*>(record->pixels);
        for (size_t i = 0; i < size_t{record->width} * record->height; ++i) {
            // Format 1 is already 4 bytes a pixel in BGRA order and is copied as it is.
            if (record->format == 1) {
                std::memcpy(&bgra[i * 4], px + i * 4, 4);
            } else {
                // Other formats are read as little-endian RGB565, and each channel is shifted up
                // without bit replication. 0xFFFF gives blue 0xF8, green 0xFC, red 0xF8 and alpha
                // 0xFF.
                const uint16_t p = static_cast<uint16_t>(px[i * 2] | px[i * 2 + 1] << 8);
                bgra[i * 4] = static_cast<uint8_t>((p & 0x1F) << 3);
                bgra[i * 4 + 1] = static_cast<uint8_t>(((p >> 5) & 0x3F) << 2);
                bgra[i * 4 + 2] = static_cast<uint8_t>((p >> 11) << 3);
                bgra[i * 4 + 3] = 0xFF;
            }
        }
        last_encoded = encode_png(bgra, record->width, record->height);
        // The block comes from the host's own allocator, so it counts among the host blocks that
        // TearDown expects to be returned.
        auto* block = static_cast<uint8_t*>(memory_alloc(static_cast<uint32_t>(last_encoded.size())));
        std::memcpy(block, last_encoded.data(), last_encoded.size());
        *reinterpret_cast<uint8_t**>(data_out) = block;
        *reinterpret_cast<uint32_t*>(size_out) = static_cast<uint32_t>(last_encoded.size());
        return 1;
    }

private:
    // A file that is open: the path it was opened under and the position for the next read.
    struct Handle {
        std::string name;
        size_t pos;
    };
    // Turns a file pointer back into the Handle that file_open created.
    Handle& of(void* file) { return *static_cast<Handle*>(file); }

    // Decodes to BGRA with libpng and then either copies 4 bytes a pixel (output_format 1) or
    // packs each pixel into RGB565. The pixels go into a block from the request's allocator, and a
    // null block fails the decode.
    static uint8_t decode_png(const _lqImageData* request, _lqDecodedImage* image) {
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&png, request->data, request->size)) return 0;
        png.format = PNG_FORMAT_BGRA;
        Bytes bgra(PNG_IMAGE_SIZE(png));
        if (!png_image_finish_read(&png, nullptr, bgra.data(), 0, nullptr)) return 0;
        const size_t count = size_t{png.width} * png.height;
        const bool wide = request->output_format == 1;
        image->width = static_cast<uint16_t>(png.width);
        image->height = static_cast<uint16_t>(png.height);
        image->size = static_cast<uint32_t>(count * (wide ? 4 : 2));
        image->pixels = request->allocator(request->allocator_context, image->size);
        if (image->pixels == nullptr) return 0;
        auto* out = static_cast<uint8_t*>(image->pixels);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = &bgra[i * 4];
            if (wide) {
                std::memcpy(out + i * 4, p, 4);
            } else {
                // Red takes the top 5 bits, green the middle 6 and blue the low 5. Blue 0x40,
                // green 0x80 and red 0xFF pack to 0xF800 | 0x400 | 0x08 = 0xFC08, which is stored
                // low byte first.
                const uint16_t w = static_cast<uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3);
                out[i * 2] = static_cast<uint8_t>(w);
                out[i * 2 + 1] = static_cast<uint8_t>(w >> 8);
            }
        }
        return 1;
    }

    // Each Handle sits behind a unique_ptr, so its address stays the same while the vector grows.
    std::vector<std::unique_ptr<Handle>> handles_;
};

class ImageFileTest : public ::testing::Test {
protected:
    // A 32 MiB block from malloc becomes the player's heap, and the host is passed as its HAL
    // before its function table is installed.
    void SetUp() override {
        block_ = std::malloc(kHeapBytes);
        player_ = player_create(static_cast<CLumiqHal*>(&host_), kHeapBytes, block_, 1, nullptr);
        ASSERT_NE(player_, nullptr);
        lqCore_setHAL(player_, CLumiqHal::FunctionTable());
    }
    // Stores and objects are released before the checks so that their blocks count as returned.
    // The player is deleted before the block it was created on is freed.
    void TearDown() override {
        for (auto& s : stores_) bitmap_store_dispose(s.get());
        stores_.clear();
        for (ScriptObject* o : objects_) object_release(o);
        EXPECT_EQ(host_.live_blocks(), 0u) << "host memory left behind";
        EXPECT_EQ(host_.open_files(), 0u);
        player_delete(player_);
        std::free(block_);
    }

    // The fixture owns every store it hands out and disposes each one in TearDown, and unique_ptr
    // keeps each store's address stable.
    BitmapDataStore* store(int32_t w, int32_t h, uint32_t colour, uint8_t format) {
        stores_.push_back(std::make_unique<BitmapDataStore>());
        bitmap_store_create(stores_.back().get(), w, h, colour, format, player_);
        return stores_.back().get();
    }
    // Each object handed out is released in TearDown.
    ScriptObject* object() {
        objects_.push_back(new_plain_object(&player_->runtime));
        return objects_.back();
    }
    // An object with a text, a number and a nested object: a store well above the empty size.
    ScriptObject* saved_object() {
        ScriptObject* o = object();
        member_set_cstring(o->members, "name", "Seoul");
        ScriptValue n = value_undefined();
        value_set_int(&n, 42);
        member_set_value(o->members, "line", &n);
        // The inner object is tracked by the fixture too, so it is released in TearDown like the
        // outer one.
        ScriptObject* inner = object();
        member_set_cstring(inner->members, "gate", "3");
        member_set_object(o->members, "exit", inner);
        return o;
    }
    // The first call, with no buffer, asks for the size. The second writes, and it must report the
    // same count. An object with nothing to store gives an empty vector.
    Bytes store_of(ScriptObject* o) {
        Bytes out(value_store_write(o, nullptr, 0));
        if (!out.empty()) {
            EXPECT_EQ(value_store_write(o, out.data(), static_cast<uint32_t>(out.size())), out.size());
        }
        return out;
    }
    std::string text(ScriptObject* o, const char* name) {
        MemberEntry* e = member_lookup_cstr(o->members, name, false);
        if (e == nullptr) return "<none>";
        if (e->value.tag == VALUE_OBJECT) return "<object>";
        char* s = value_to_cstring(&e->value, &player_->context);
        std::string out = s != nullptr ? s : "";
        heap_free_block(s);
        return out;
    }
    // image_file_read of a file with the given bytes, restoring into `target`.
    int read_into(const Bytes& file, ScriptObject* target) {
        host_.files["in.png"] = file;
        uint8_t* buffer = nullptr;
        uint32_t size = 0;
        const int r = image_file_read("in.png", &buffer, &size, target, player_);
        if (r == 1) {
            EXPECT_EQ(size, file.size());
            EXPECT_EQ(Bytes(buffer, buffer + size), file);
        }
        if (buffer != nullptr) host_free_for_test(buffer);
        return r;
    }
    void host_free_for_test(void* block) { host_.memory_free(block); }

    // Blue is 2x, green 4y, red x + y and alpha is always 0xFF, each wrapping at 256; pixel (3, 2)
    // is blue 6, green 8, red 5.
    static Bytes opaque_bgra(uint32_t w, uint32_t h) {
        Bytes px(size_t{w} * h * 4);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = &px[(size_t{y} * w + x) * 4];
                p[0] = static_cast<uint8_t>(x * 2);
                p[1] = static_cast<uint8_t>(y * 4);
                p[2] = static_cast<uint8_t>(x + y);
                p[3] = 0xFF;
            }
        }
        return px;
    }

    // 32 << 20 bytes is 32 MiB.
    static constexpr size_t kHeapBytes = 32u << 20;
    ImageHost host_;
    void* block_ = nullptr;
    lqCore* player_ = nullptr;
    std::vector<std::unique_ptr<BitmapDataStore>> stores_;
    std::vector<ScriptObject*> objects_;
};

// --- Saving with the pxSo chunk ------------------------------------------------------------------

TEST_F(ImageFileTest, SavedPngCarriesObjectBeforeIendAndLoadsBackIntoAnotherObject) {
    // 5 by 3 is 15 pixels, and alpha 0x80 checks that a translucent colour survives the round
    // trip.
    BitmapDataStore* s = store(5, 3, 0x80336699, BITMAP_FORMAT_ARGB);
    ScriptObject* saved = saved_object();
    ASSERT_EQ(bitmap_save_png(s, "shot.png", saved, player_), 1);

    const Bytes& file = host_.files.at("shot.png");
    const Bytes& encoded = host_.last_encoded;
    auto chunks = chunk_list(file);
    ASSERT_GE(chunks.size(), 3u);
    // The object's chunk sits directly before IEND, which stays the last chunk.
    EXPECT_EQ(chunks[chunks.size() - 2].first, "pxSo");
    EXPECT_EQ(chunks.back().first, "IEND");
    // Framing: the data is the object's value store and the CRC is the standard chunk CRC.
    const uint32_t at = chunks[chunks.size() - 2].second;
    const Bytes expected_store = store_of(saved);
    ASSERT_EQ(be32(&file[at]), expected_store.size());
    // 12 bytes of framing plus the store must equal a chunk built independently here, which checks
    // the length, the type and the CRC together.
    EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + 12 + expected_store.size()), chunk("pxSo", expected_store));
    // Every other byte is the encoder's, in its order.
    Bytes without(file.begin(), file.begin() + at);
    without.insert(without.end(), file.begin() + at + 12 + expected_store.size(), file.end());
    EXPECT_EQ(without, encoded);

    // The file is still a PNG any reader takes.
    png_image check{};
    check.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&check, file.data(), file.size()));
    png_image_free(&check);

    // Loading restores the stored properties into the target, whose own ones go.
    host_.files["in.png"] = file;
    ScriptObject* target = object();
    member_set_cstring(target->members, "old", "x");
    BitmapDataStore* into = store(5, 3, 0, BITMAP_FORMAT_ARGB);
    ASSERT_EQ(bitmap_load_image_into(into, "in.png", target, player_), 1);
    EXPECT_EQ(text(target, "name"), "Seoul");
    EXPECT_EQ(text(target, "line"), "42");
    EXPECT_EQ(text(target, "exit"), "<object>");
    EXPECT_EQ(text(target, "old"), "<none>");
    // All 15 pixels must come back with the exact colour that was saved.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(bitmap_store_pixels32(into)[i], 0x80336699u) << i;
}

TEST_F(ImageFileTest, SaveWithoutStorableObjectWritesTheEncodersBytes) {
    BitmapDataStore* s = store(2, 2, 0xFF102030, BITMAP_FORMAT_RGB565);
    // An empty object's store is shorter than anything worth keeping: no chunk.
    for (ScriptObject* o : {static_cast<ScriptObject*>(nullptr), object()}) {
        ASSERT_EQ(bitmap_save_png(s, "a.png", o, player_), 1);
        EXPECT_EQ(host_.files.at("a.png"), host_.last_encoded);
    }
}

TEST_F(ImageFileTest, SaveFailuresWriteNothing) {
    BitmapDataStore* s = store(2, 2, 0xFF102030, BITMAP_FORMAT_ARGB_OPAQUE);
    host_.encodes = false;  // the device's host: no encoder
    EXPECT_EQ(bitmap_save_png(s, "a.png", saved_object(), player_), 0);
    // A failed encode leaves no file behind.
    EXPECT_EQ(host_.files.count("a.png"), 0u);

    host_.encodes = true;
    host_.refuse_writes = true;
    EXPECT_EQ(bitmap_save_png(s, "a.png", saved_object(), player_), 0);
    host_.refuse_writes = false;

    // A disk that fills up part way: the save is not reported as done.
    host_.write_limit = 40;
    EXPECT_EQ(bitmap_save_png(s, "a.png", saved_object(), player_), 0);
    host_.write_limit = UINT32_MAX;

    // A disposed store has nothing to encode, and the save fails before any file is created.
    BitmapDataStore* disposed = store(2, 2, 0, BITMAP_FORMAT_ARGB);
    bitmap_store_dispose(disposed);
    EXPECT_EQ(bitmap_save_png(disposed, "b.png", nullptr, player_), 0);
    EXPECT_EQ(host_.files.count("b.png"), 0u);
}

TEST_F(ImageFileTest, WriterPlacesChunkOnlyBeforeAReachableIend) {
    ScriptObject* o = saved_object();
    const Bytes pxso = chunk("pxSo", store_of(o));
    const Bytes ihdr = chunk("IHDR", Bytes(13, 1));
    const Bytes iend = chunk("IEND", {});
    Bytes past_end = chunk("IDAT", Bytes(4, 7));
    // Byte 3 is the low byte of the length, so the chunk claims 64 bytes while only 4 follow. The
    // walk stops there, never reaches the IEND behind it, and the input is written unchanged.
    past_end[3] = 0x40;  // declares far more than follows
    struct Case {
        const char* name;
        Bytes in;
        Bytes out;
    } cases[] = {
        {"normal", cat({kSignature, ihdr, iend}), cat({kSignature, ihdr, pxso, iend})},
        {"first of two IENDs", cat({kSignature, iend, iend}), cat({kSignature, pxso, iend, iend})},
        {"no IEND", cat({kSignature, ihdr}), cat({kSignature, ihdr})},
        {"chunk past the end", cat({kSignature, past_end, iend}), cat({kSignature, past_end, iend})},
        {"signature only", kSignature, kSignature},
        {"shorter than a signature", Bytes(kSignature.begin(), kSignature.begin() + 5),
         Bytes(kSignature.begin(), kSignature.begin() + 5)},
    };
    for (const Case& c : cases) {
        // Writing succeeds in every case. When no IEND can be reached, the input goes out
        // unchanged without the object's chunk.
        ASSERT_EQ(write_png_with_object("o.png", c.in.data(), static_cast<uint32_t>(c.in.size()), o, player_), 1)
            << c.name;
        EXPECT_EQ(host_.files.at("o.png"), c.out) << c.name;
    }
}

TEST_F(ImageFileTest, CrcMatchesZlibAndTheStandardChunkCrc) {
    // IEND's CRC is fixed by the PNG format.
    EXPECT_EQ(png_chunk_crc(kPngTypeIEND, nullptr, 0), 0xAE426082u);
    const Bytes data = {1, 2, 3, 250};
    // With 4 bytes of data the CRC starts at offset 12, after the length, the type and the data.
    EXPECT_EQ(png_chunk_crc(kPngTypePxSo, data.data(), 4), be32(&chunk("pxSo", data)[12]));
}

// --- Reading the pxSo chunk ----------------------------------------------------------------------

TEST_F(ImageFileTest, ChunkWalkDecidesWhichStoredObjectIsRestored) {
    ScriptObject* a = object();
    member_set_cstring(a->members, "who", "first");
    member_set_cstring(a->members, "pad", "long enough");
    ScriptObject* b = object();
    member_set_cstring(b->members, "who", "second");
    const Bytes pa = chunk("pxSo", store_of(a));
    const Bytes pb = chunk("pxSo", store_of(b));
    const uint32_t wrong = 0x12345678;
    const Bytes bad_crc = chunk("pxSo", store_of(b), &wrong);
    // Data in a pxSo chunk with a valid CRC that the reader cannot restore as an object.
    const Bytes not_a_store = chunk("pxSo", Bytes{'P', 'X', 'Z', 1, 0, 0, 0, 0, 5, 0});
    const Bytes ihdr = chunk("IHDR", Bytes(13, 0));
    const Bytes iend = chunk("IEND", {});
    Bytes huge = chunk("tEXt", Bytes(6, 'a'));
    // The walk has to stop at this length rather than wrap to an earlier offset, so the pxSo chunk
    // after it is never restored.
    huge[0] = huge[1] = huge[2] = 0xFF;  // 0xFFFFFF06: wraps a 32-bit sum
    Bytes past = pb;
    // Byte 3 is the low byte of the length, so the chunk claims one byte more than its data and
    // runs off the end of the file.
    past[3] += 1;  // one byte more than the file holds

    struct Case {
        const char* name;
        Bytes file;
        const char* who;  // "<none>": the target keeps its own properties
    } cases[] = {
        {"one", cat({kSignature, ihdr, pa, iend}), "first"},
        {"missing", cat({kSignature, ihdr, iend}), "<none>"},
        {"two: last wins", cat({kSignature, pa, pb, iend}), "second"},
        {"last unreadable: earlier stays", cat({kSignature, pa, not_a_store, iend}), "first"},
        {"bad CRC skipped", cat({kSignature, pa, bad_crc, iend}), "first"},
        {"only a bad CRC", cat({kSignature, bad_crc, iend}), "<none>"},
        {"no IEND", cat({kSignature, ihdr, pb}), "second"},
        {"length past the end", cat({kSignature, ihdr, past}), "<none>"},
        {"huge length before it", cat({kSignature, huge, pa, iend}), "<none>"},
        {"not a PNG at all", Bytes{1, 2, 3}, "<none>"},
        {"empty file", Bytes{}, "<none>"},
    };
    for (const Case& c : cases) {
        ScriptObject* target = object();
        member_set_cstring(target->members, "own", "kept");
        // Reading succeeds in every case, even for data that is not a PNG and for an empty file;
        // only what is restored differs.
        ASSERT_EQ(read_into(c.file, target), 1) << c.name;
        EXPECT_EQ(text(target, "who"), c.who) << c.name;
        // The target keeps its own property exactly when nothing is restored, and loses it
        // whenever a stored object replaces its properties.
        EXPECT_EQ(text(target, "own"), std::string(c.who) == "<none>" ? "kept" : "<none>") << c.name;
    }
}

TEST_F(ImageFileTest, EveryTruncationOfASavedFileIsHandled) {
    BitmapDataStore* s = store(3, 2, 0xFF00FF00, BITMAP_FORMAT_ARGB_OPAQUE);
    ASSERT_EQ(bitmap_save_png(s, "full.png", saved_object(), player_), 1);
    const Bytes full = host_.files.at("full.png");
    const uint32_t pxso_end = chunk_list(full).back().second;  // the pxSo chunk ends where IEND starts
    // Every prefix is tried, from the empty file up to the whole one.
    for (size_t n = 0; n <= full.size(); ++n) {
        const Bytes cut(full.begin(), full.begin() + n);
        ScriptObject* target = object();
        ASSERT_EQ(read_into(cut, target), 1) << n;
        // The object comes back only when the cut keeps the whole pxSo chunk, which ends at IEND's
        // offset, so IEND itself is not needed.
        EXPECT_EQ(text(target, "name"), n >= pxso_end ? "Seoul" : "<none>") << n;
        BitmapDataStore* into = store(3, 2, 0xFF000000, BITMAP_FORMAT_ARGB_OPAQUE);
        const int loaded = bitmap_load_image_into(into, "in.png", nullptr, player_);
        // A cut no longer than the signature leaves nothing to decode, so the load must fail.
        if (n <= PNG_SIGNATURE_SIZE) {
            EXPECT_EQ(loaded, 0) << n;
        }
        // Whatever the length, a failed load must leave the store's pixels untouched.
        if (loaded == 0) {
            EXPECT_EQ(bitmap_store_pixels32(into)[0], 0xFF000000u) << n;
        }
    }
}

TEST_F(ImageFileTest, PathsAreConvertedForUtf8ContentAndUnopenableFilesFail) {
    // The host holds the name with the single byte E9 after "caf".
    host_.files["caf\xE9.png"] = encode_png(opaque_bgra(2, 2), 2, 2);
    BitmapDataStore* s = store(2, 2, 0, BITMAP_FORMAT_ARGB);
    // Without the UTF-8 profile the two bytes C3 A9 are passed through as they are, and no file
    // has that name.
    EXPECT_EQ(bitmap_load_image_into(s, "caf\xC3\xA9.png", nullptr, player_), 0);  // native text as is
    // Profile 7 sets PROFILE_UTF8, after which the same path is converted to E9 and the file
    // opens.
    version_profile_select(&player_->context, 7);
    ASSERT_NE(player_->context.profile.flags & PROFILE_UTF8, 0u);
    EXPECT_EQ(bitmap_load_image_into(s, "caf\xC3\xA9.png", nullptr, player_), 1);
    EXPECT_EQ(host_.opened_paths().back(), "caf\xE9.png");

    // Non-null and non-zero starting values show that a failed read sets both outputs to null and
    // zero.
    uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 9;
    EXPECT_EQ(image_file_read("missing.png", &buffer, &size, object(), player_), 0);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    BitmapDataStore* empty = store(0, 0, 0, BITMAP_FORMAT_DISPOSED);
    EXPECT_EQ(bitmap_create_from_file(empty, "missing.png", player_), 0);
}

// --- Loading pixels ------------------------------------------------------------------------------

TEST_F(ImageFileTest, LoadCopiesTheOverlapAndKeepsTheRest) {
    // A 100 by 50 image is loaded into a 64 by 64 store, so only the first 64 columns of all 50
    // rows fit.
    const Bytes px = opaque_bgra(100, 50);
    host_.files["big.png"] = encode_png(px, 100, 50);
    BitmapDataStore* s = store(64, 64, 0xFF0000FF, BITMAP_FORMAT_ARGB);
    ASSERT_EQ(bitmap_load_image_into(s, "big.png", nullptr, player_), 1);
    const uint32_t* out = bitmap_store_pixels32(s);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            // Rows 50 to 63 lie outside the image and keep the store's colour.
            uint32_t want = 0xFF0000FF;
            if (y < 50) {
                const uint8_t* p = &px[(size_t{y} * 100 + x) * 4];
                // The expected word is assembled from the BGRA bytes as ARGB with full alpha.
                want = 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
            }
            ASSERT_EQ(out[y * 64 + x], want) << x << "," << y;
        }
    }
}

TEST_F(ImageFileTest, LoadConvertsToTheStoreLayout) {
    Bytes px = opaque_bgra(3, 1);
    // Byte 3 is the first pixel's alpha.
    px[3] = 0x40;  // first pixel translucent
    host_.files["a.png"] = encode_png(px, 3, 1);

    // Opaque stores force alpha; transparent ones keep the file's.
    BitmapDataStore* opaque = store(3, 1, 0, BITMAP_FORMAT_ARGB_OPAQUE);
    BitmapDataStore* alpha = store(3, 1, 0, BITMAP_FORMAT_ARGB);
    ASSERT_EQ(bitmap_load_image_into(opaque, "a.png", nullptr, player_), 1);
    ASSERT_EQ(bitmap_load_image_into(alpha, "a.png", nullptr, player_), 1);
    EXPECT_EQ(bitmap_store_pixels32(opaque)[0] >> 24, 0xFFu);
    EXPECT_EQ(bitmap_store_pixels32(alpha)[0] >> 24, 0x40u);

    // RGB565 stores ask for RGB565 and take it as it comes.
    BitmapDataStore* s565 = store(3, 1, 0, BITMAP_FORMAT_RGB565);
    ASSERT_EQ(bitmap_load_image_into(s565, "a.png", nullptr, player_), 1);
    // An RGB565 store asks the host for output format 0 and does not ask for separate tables.
    EXPECT_EQ(host_.last_image_request().output_format, 0u);
    EXPECT_EQ(host_.last_image_request().separate_tables, 0u);
    const uint8_t* p = &px[4];
    // The store's second pixel must equal the second source pixel packed into 5, 6 and 5 bits.
    EXPECT_EQ(bitmap_store_pixels16(s565)[1], (p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3);

    // An RGB565 answer for a 32-bit store: channels shifted up without bit replication.
    host_.decode_hook = [](const _lqImageData* r, _lqDecodedImage* image) -> uint8_t {
        image->format = 0;
        image->width = 1;
        image->height = 1;
        image->size = 2;
        image->pixels = r->allocator(r->allocator_context, 2);
        static_cast<uint8_t*>(image->pixels)[0] = 0xFF;  // 0xFFFF: white
        static_cast<uint8_t*>(image->pixels)[1] = 0xFF;
        return 1;
    };
    ASSERT_EQ(bitmap_load_image_into(alpha, "a.png", nullptr, player_), 1);
    // 0x1F << 3 = 0xF8 and 0x3F << 2 = 0xFC, so white comes back as 0xFFF8FCF8 with full alpha.
    EXPECT_EQ(bitmap_store_pixels32(alpha)[0], 0xFFF8FCF8u);
}

// Answers the store must not take: it keeps its pixels and every host block comes back.
TEST_F(ImageFileTest, DecoderFailuresAndUnusableAnswersLeaveTheStoreAlone) {
    // These four bytes carry no PNG signature, and the hook answers in place of any decoder.
    host_.files["x.png"] = Bytes{1, 2, 3, 4};
    struct Case {
        const char* name;
        uint8_t result;
        uint32_t format;
        uint16_t width, height;
        uint32_t size;   // claimed
        uint32_t alloc;  // really allocated (0: no pixels)
    } cases[] = {
        {"failure", 0, 1, 2, 2, 16, 0},
        {"failure with pixels", 0, 1, 2, 2, 16, 16},
        {"success without pixels", 1, 1, 2, 2, 16, 0},
        {"rows narrower than the width", 1, 1, 4, 2, 16, 16},
        {"no height", 1, 1, 2, 0, 16, 16},
        {"no width", 1, 1, 0, 2, 16, 16},
    };
    for (const Case& c : cases) {
        // The hook captures the case by reference, so each pass answers with that case's values.
        host_.decode_hook = [&c](const _lqImageData* r, _lqDecodedImage* image) -> uint8_t {
            image->format = c.format;
            image->width = c.width;
            image->height = c.height;
            image->size = c.size;
            image->pixels = c.alloc != 0 ? r->allocator(r->allocator_context, c.alloc) : nullptr;
            // Pixels filled with 0x11 would show up in the store if any of them were copied.
            if (image->pixels != nullptr) std::memset(image->pixels, 0x11, c.alloc);
            return c.result;
        };
        BitmapDataStore* s = store(2, 2, 0xFF445566, BITMAP_FORMAT_ARGB);
        EXPECT_EQ(bitmap_load_image_into(s, "x.png", nullptr, player_), 0) << c.name;
        // Index 3 is the last pixel of the 2 by 2 store.
        EXPECT_EQ(bitmap_store_pixels32(s)[3], 0xFF445566u) << c.name;
        // Creating a new store from the same answer must fail as well, leaving it without data and
        // with zero width.
        BitmapDataStore* empty = store(0, 0, 0, BITMAP_FORMAT_DISPOSED);
        EXPECT_EQ(bitmap_create_from_file(empty, "x.png", player_), 0) << c.name;
        EXPECT_EQ(empty->bitmap.data, nullptr) << c.name;
        EXPECT_EQ(empty->bitmap.width, 0) << c.name;
    }
    // A 32-bit answer to an RGB565 request is no RGB565 image.
    host_.decode_hook = [](const _lqImageData* r, _lqDecodedImage* image) -> uint8_t {
        image->format = 1;
        image->width = image->height = 1;
        image->size = 4;
        image->pixels = r->allocator(r->allocator_context, 4);
        std::memset(image->pixels, 0, 4);
        return 1;
    };
    BitmapDataStore* s565 = store(1, 1, 0xFFFFFFFF, BITMAP_FORMAT_RGB565);
    EXPECT_EQ(bitmap_load_image_into(s565, "x.png", nullptr, player_), 0);
    EXPECT_EQ(bitmap_store_pixels16(s565)[0], 0xFFFF);
    BitmapDataStore* empty565 = store(0, 0, 0, BITMAP_FORMAT_RGB565);
    EXPECT_EQ(bitmap_create_from_file(empty565, "x.png", player_), 0);
    EXPECT_EQ(empty565->bitmap.data, nullptr);
    // The real decoder on data it does not know.
    host_.decode_hook = nullptr;
    BitmapDataStore* s = store(1, 1, 0xFF123456, BITMAP_FORMAT_ARGB);
    EXPECT_EQ(bitmap_load_image_into(s, "x.png", nullptr, player_), 0);
    EXPECT_EQ(bitmap_store_pixels32(s)[0], 0xFF123456u);
}

// --- New stores from files -----------------------------------------------------------------------

TEST_F(ImageFileTest, CreatePicksTheAutomaticFormatFromTheAlpha) {
    // A 4 by 3 RGB image of a single grey, with no alpha, is encoded as JPEG.
    Bytes rgb(4 * 3 * 3, 0x80);
    host_.files["photo.jpg"] = jpeg_codec::encode(rgb, 4, 3);
    BitmapDataStore* from_jpeg = store(0, 0, 0, BITMAP_FORMAT_DISPOSED);
    ASSERT_EQ(bitmap_create_from_file(from_jpeg, "photo.jpg", player_), 1);
    // Without alpha the automatic format is opaque ARGB.
    EXPECT_EQ(from_jpeg->bitmap.format, BITMAP_FORMAT_ARGB_OPAQUE);
    EXPECT_EQ(from_jpeg->bitmap.has_alpha, 0);
    EXPECT_EQ(from_jpeg->bitmap.width, 4);
    EXPECT_EQ(from_jpeg->bitmap.height, 3);
    EXPECT_NE(bitmap_store_pixels32(from_jpeg), nullptr);
    // The pixels end up on the player's heap rather than in the host block the decoder answered
    // with.
    EXPECT_EQ(heap_owner_of(from_jpeg->bitmap.data), player_heap(player_));

    Bytes px = opaque_bgra(2, 2);
    // Byte 15 is the alpha of the fourth pixel, the last in a 2 by 2 image.
    px[15] = 0x7F;  // last pixel translucent
    host_.files["icon.png"] = encode_png(px, 2, 2);
    BitmapDataStore* from_png = store(0, 0, 0, BITMAP_FORMAT_DISPOSED);
    ASSERT_EQ(bitmap_create_from_file(from_png, "icon.png", player_), 1);
    EXPECT_EQ(from_png->bitmap.format, BITMAP_FORMAT_ARGB);
    EXPECT_EQ(from_png->bitmap.has_alpha, 1);
    EXPECT_EQ(bitmap_store_pixels32(from_png)[3] >> 24, 0x7Fu);

    // A store that already has pixels does not adopt others.
    BitmapDataStore* full = store(2, 2, 0xFF010203, BITMAP_FORMAT_ARGB);
    EXPECT_EQ(bitmap_create_from_file(full, "icon.png", player_), 0);
    EXPECT_EQ(bitmap_store_pixels32(full)[0], 0xFF010203u);
}

TEST_F(ImageFileTest, CreateRgb565PacksPaddedRowsTogether) {
    // The JPEG host pads RGB565 rows to an even pixel count; the store's rows are width apart.
    constexpr int kW = 5, kH = 4;
    Bytes rgb(kW * kH * 3);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &rgb[(y * kW + x) * 3];
            p[0] = static_cast<uint8_t>(y * 60);  // rows differ strongly, columns do not
            p[1] = p[2] = static_cast<uint8_t>(y * 60);
        }
    }
    host_.files["rows.jpg"] = jpeg_codec::encode(rgb, kW, kH, 100);
    BitmapDataStore* s = store(0, 0, 0, BITMAP_FORMAT_RGB565);
    ASSERT_EQ(bitmap_create_from_file(s, "rows.jpg", player_), 1);
    // 5 by 4 pixels at 2 bytes each is 40 bytes, with no padding kept.
    ASSERT_EQ(s->bitmap.data_size, uint32_t{kW * kH * 2});
    ASSERT_NE(bitmap_store_pixels16(s), nullptr);
    for (int y = 0; y < kH; ++y) {
        const uint16_t first = bitmap_store_pixels16(s)[y * kW];
        const uint16_t last = bitmap_store_pixels16(s)[y * kW + kW - 1];
        // The top 5 bits hold red. Within 1 for JPEG loss, they must match that row's value both
        // at its start and at its end, so no row is shifted into its neighbour; row 3 expects 180
        // >> 3 = 22.
        EXPECT_NEAR(first >> 11, (y * 60) >> 3, 1) << y;
        EXPECT_NEAR(last >> 11, (y * 60) >> 3, 1) << y;
    }
}

}  // namespace
