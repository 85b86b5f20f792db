// Data without a content signature shown as a one-frame image movie: the movie's shape around the
// decoded pixels, both shape forms read back independently, the bitmap format rule, and the
// host's answer treated as outside input (refusals, and pixel blocks too small for the image they
// claim to be).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "api/host_image_decode.h"
#include "lumiq/player_api.h"
#include "player/bit_reader.h"
#include "player/bitmap_character.h"
#include "player/define_tags.h"
#include "player/image_movie.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/record_reader.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "platform/headless/png_canvas.h"

namespace {

// A host whose image decoder is the real one, or a scripted answer.
class ImageHost : public CLumiqHal {
public:
    ~ImageHost() override { DeleteEngine(); }
    // A zero-byte request still gets a one-byte block, so malloc returns a usable pointer.
    void* memory_alloc(uint32_t bytes) override { return std::malloc(bytes == 0 ? 1 : bytes); }
    void memory_free(void* block) override { std::free(block); }
    // Each code is kept so that tests can check which notifications were raised and how many.
    int32_t misc_notify(_lqNotify code) override {
        notifications.push_back(code);
        return 0;
    }
    // A scripted answer reports the stored sides and size and fills a block of that size with
    // 0x5A. The size need not fit the sides, and the stored result is returned either way.
    uint8_t compression_decodeImage(const _lqImageData* request, _lqDecodedImage* image) override {
        if (!scripted) return hostimage_decode(request, image);
        image->width = width;
        image->height = height;
        image->size = size;
        image->pixels = request->allocator(request->allocator_context, size);
        if (image->pixels != nullptr) std::memset(image->pixels, 0x5A, size);
        return answer;
    }
    // The engine gets an 8 MiB heap, with this host as its HAL.
    lqCore* make() {
        m_engine = lqCore_new(8u << 20, this, CLumiqHal::FunctionTable());
        return m_engine;
    }

    // When true, decode requests get the answer made from the fields below instead of the real
    // decoder.
    bool scripted = false;
    uint8_t answer = 1;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t size = 0;
    std::vector<int32_t> notifications;
};

std::vector<uint8_t> png_bytes(int32_t width, int32_t height) {
    // An RGB565 canvas of the given size with a red top-left pixel is written as PNG to a
    // temporary file, read back into memory, and the file is removed.
    platform::CanvasBuffer565 canvas;
    EXPECT_TRUE(canvas.reset(width, height));
    canvas.at(0, 0) = platform::rgb565(255, 0, 0);
    // Other test processes (other build folders too) may be writing the same size at once.
    const auto path = std::filesystem::temp_directory_path() /
                      ("image_movie_" + std::to_string(getpid()) + "_" + std::to_string(width) + ".png");
    EXPECT_TRUE(platform::write_png(canvas.canvas(), path));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

// One straight edge: `vertical` picks the axis and `delta` is the signed move along it.
struct Edge {
    bool vertical;
    int32_t delta;
};

// Reads the generated records as the shape decoder would: the style arrays, one style change
// with a move-to and fill style 1, straight edges, the end record.
struct ReadShape {
    std::vector<uint16_t> bitmap_ids;
    int32_t move_x = -1;
    int32_t move_y = -1;
    uint32_t fill1 = 0;
    std::vector<Edge> edges;
    bool ended = false;
};

ReadShape read_shape(const uint8_t* data, uint32_t length) {
    ReadShape s;
    BitReader r;
    bit_reader_init(&r, data, length);
    // A count byte comes first, then each fill style's type byte, its bitmap id and its matrix.
    const uint8_t fills = bytes_read_u8(&r);
    for (uint8_t i = 0; i < fills; ++i) {
        EXPECT_EQ(bytes_read_u8(&r), 0x43);
        s.bitmap_ids.push_back(bytes_read_u16(&r));
        AffineMatrix m;
        EXPECT_TRUE(read_matrix(&r, &m));
        // 20 << 16 is a scale of 20 in 16.16 fixed point, the same factor that turns 100 pixels
        // into 2000 units.
        EXPECT_EQ(m.a, 20 << 16);
        EXPECT_EQ(m.d, 20 << 16);
        EXPECT_EQ(m.tx, 0);
        EXPECT_EQ(m.ty, 0);
    }
    EXPECT_EQ(bytes_read_u8(&r), 0);     // no line styles
    EXPECT_EQ(bytes_read_u8(&r), 0x20);  // fill bits 2, line bits 0
    // A 0 first bit marks a record that is not an edge, and flags 0x05 set the move-to and fill
    // style 1.
    EXPECT_EQ(bits_read(&r, 1), 0u);
    EXPECT_EQ(bits_read(&r, 5), 0x05u);  // fill style 1, move-to
    // A 5-bit width comes first, then both signed coordinates in that many bits.
    const uint32_t move_bits = bits_read(&r, 5);
    s.move_x = bits_read_signed(&r, move_bits);
    s.move_y = bits_read_signed(&r, move_bits);
    s.fill1 = bits_read(&r, 2);
    // The guard caps the walk at 1000 records. A 0 bit followed by five zero flag bits is the end
    // record.
    for (int guard = 0; guard < 1000 && !bit_reader_past_end(&r); ++guard) {
        if (bits_read(&r, 1) == 0) {
            s.ended = bits_read(&r, 5) == 0;
            break;
        }
        EXPECT_EQ(bits_read(&r, 1), 1u) << "straight edges only";
        // The 4-bit field plus 2 gives the bit width of the delta.
        const uint32_t n = bits_read(&r, 4) + 2;
        EXPECT_EQ(bits_read(&r, 1), 0u) << "no general lines";
        const bool vertical = bits_read(&r, 1) != 0;
        s.edges.push_back({vertical, bits_read_signed(&r, n)});
    }
    // Reading the shape must never run past its records.
    EXPECT_FALSE(bit_reader_past_end(&r));
    return s;
}

TEST(ImageMovie, APngBecomesAOneFrameMovieOfItsSize) {
    ImageHost host;
    lqCore* p = host.make();
    const std::vector<uint8_t> png = png_bytes(100, 50);
    ASSERT_EQ(px_player_open_buffer(p, png.data(), static_cast<uint32_t>(png.size()), 0), PX_OK);
    MovieStream* m = p->stage->streams;
    // 100 by 50 pixels at 20 units a pixel is 2000 by 1000.
    EXPECT_EQ(p->stage->stage_rect.xmax, 2000);
    EXPECT_EQ(p->stage->stage_rect.ymax, 1000);
    EXPECT_EQ(m->frame_rate, IMAGE_MOVIE_FRAME_RATE);
    EXPECT_EQ(m->frame_interval, 83u);
    EXPECT_LT(m->version, 0);  // below every content version
    ASSERT_NE(m->root_sprite, nullptr);
    EXPECT_EQ(m->root_sprite->frame_count, 1);
    EXPECT_EQ(m->root_sprite->frames_loaded, 1);

    const auto* bitmap = reinterpret_cast<const BitmapCharacter*>(dict_lookup(m, 1));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->header.type, CHARACTER_BITMAP);
    EXPECT_EQ(bitmap->format, BITMAP_FORMAT_RGB565);
    EXPECT_EQ(bitmap->width, 100);
    EXPECT_EQ(bitmap->height, 50);
    EXPECT_EQ(bitmap->data, m->data);  // the stream owns the pixels

    const auto* shape = reinterpret_cast<const ShapeCharacter*>(dict_lookup(m, 2));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->records_length, 42u);
    const ReadShape s = read_shape(shape->records, shape->records_length);
    // Two fill styles, 0xFFFF then 1. Fill style 2 is the second, so the shape is filled with
    // bitmap 1.
    EXPECT_EQ(s.bitmap_ids, (std::vector<uint16_t>{0xFFFF, 1}));
    // The outline starts at the far corner, and the four deltas add up to zero, which closes the
    // rectangle.
    EXPECT_EQ(s.move_x, 2000);
    EXPECT_EQ(s.move_y, 1000);
    EXPECT_EQ(s.fill1, 2u);
    ASSERT_EQ(s.edges.size(), 4u);
    EXPECT_EQ(s.edges[0].delta, -2000);
    EXPECT_EQ(s.edges[1].delta, -1000);
    EXPECT_EQ(s.edges[2].delta, 2000);
    EXPECT_EQ(s.edges[3].delta, 1000);
    EXPECT_TRUE(s.ended);

    const SpriteFrame& f = m->root_sprite->frames[0];
    ASSERT_NE(f.first, nullptr);
    const auto* place = reinterpret_cast<const PlaceCommand*>(f.first);
    EXPECT_EQ(place->header.kind, FRAME_COMMAND_PLACE2);
    EXPECT_EQ(place->depth, 1u);
    EXPECT_EQ(place->character, &shape->header);
    EXPECT_EQ(f.first->next, nullptr);
    // The movie plays like any other.
    EXPECT_EQ(px_player_process(p), PX_OK);
}

TEST(ImageMovie, WideImagesUseThePackedFormWithShortEdges) {
    ImageHost host;
    lqCore* p = host.make();
    ASSERT_NE(p, nullptr);
    uint32_t length = 0;
    // 1700 by 10 pixels at 20 units a pixel is 34000 by 200.
    uint8_t* records = image_movie_shape_records(p, 1700 * 20, 10 * 20, &length);
    ASSERT_NE(records, nullptr);
    const ReadShape s = read_shape(records, length);
    EXPECT_EQ(s.bitmap_ids, std::vector<uint16_t>{1});
    EXPECT_EQ(s.move_x, 0);
    EXPECT_EQ(s.move_y, 0);
    EXPECT_EQ(s.fill1, 1u);
    EXPECT_TRUE(s.ended);
    int32_t x = 0, y = 0, min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    for (const Edge& e : s.edges) {
        // No edge moves more than 3000, so the 34000-unit side is split into several edges.
        EXPECT_LE(std::abs(e.delta), 3000);
        (e.vertical ? y : x) += e.delta;
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
    EXPECT_EQ(x, 0);  // closed
    EXPECT_EQ(y, 0);
    // The outline's extent must equal the image's size in units.
    EXPECT_EQ(max_x - min_x, 34000);
    EXPECT_EQ(max_y - min_y, 200);
    heap_free_block(records);
}

TEST(ImageMovie, ThirtyTwoBitPixelsAreOpaqueUnlessOneAlphaIsBelow255) {
    ImageHost host;
    lqCore* p = host.make();
    const std::vector<uint8_t> png = png_bytes(4, 2);
    ASSERT_EQ(px_player_open_buffer(p, png.data(), static_cast<uint32_t>(png.size()), 0), PX_OK);
    MovieStream* m = p->stage->streams;
    for (const uint8_t last_alpha : {uint8_t{255}, uint8_t{254}}) {
        auto* pixels = static_cast<uint8_t*>(std::malloc(4 * 2 * 4));
        std::memset(pixels, 0xFF, 4 * 2 * 4);
        // The last byte is the alpha of the last pixel, and every other byte is 0xFF.
        pixels[4 * 2 * 4 - 1] = last_alpha;
        _lqDecodedImage image{};
        image.format = 1;
        image.width = 4;
        image.height = 2;
        image.pixels = pixels;
        image.size = 4 * 2 * 4;
        movie_wrap_image(m, &image, p);  // the stream takes the block over
        const auto* bitmap = reinterpret_cast<const BitmapCharacter*>(dict_lookup(m, 1));
        // A single alpha below 255 is enough to choose the format with alpha.
        EXPECT_EQ(bitmap->format, last_alpha == 255 ? BITMAP_FORMAT_ARGB_OPAQUE : BITMAP_FORMAT_ARGB);
    }
}

struct BadAnswer {
    const char* what;
    uint8_t answer;
    uint16_t width;
    uint16_t height;
    uint32_t size;
};

TEST(ImageMovie, UnusableDecoderAnswersAbortWithBadData) {
    const BadAnswer cases[] = {
        {"refused", 0, 10, 10, 200},
        {"no width", 1, 0, 10, 200},
        {"block smaller than the rows", 1, 10, 10, 199},
        // 65535 x 32769 x 2 is 2^32 + 65534: a 32-bit product would find 64 KiB enough.
        {"sides whose product wraps 32 bits", 1, 65535, 32769, 0x10000},
    };
    for (const BadAnswer& c : cases) {
        ImageHost host;
        host.scripted = true;
        host.answer = c.answer;
        host.width = c.width;
        host.height = c.height;
        host.size = c.size;
        lqCore* p = host.make();
        // The data starts with no content signature, so it goes to the host's image decoder.
        const std::vector<uint8_t> data = {'J', 'U', 'N', 'K', 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(px_player_open_buffer(p, data.data(), static_cast<uint32_t>(data.size()), 0), PX_BAD_CONTENT)
            << c.what;
        // Each refusal raises exactly one error notification.
        EXPECT_EQ(host.notifications, std::vector<int32_t>{LQ_NOTIFY_ERROR}) << c.what;
    }
    // Without any decoder the data is refused the same way.
    ImageHost plain;
    plain.scripted = true;
    plain.answer = 0;
    lqCore* p = plain.make();
    const std::vector<uint8_t> data(16, 0x42);
    EXPECT_EQ(px_player_open_buffer(p, data.data(), static_cast<uint32_t>(data.size()), 0), PX_BAD_CONTENT);
}

}  // namespace
