/*
 * Turns data the header parser did not recognise into a one-frame movie. The host decodes it to
 * RGB565 pixels through an allocator that draws on the host's memory, and its answer is checked
 * against the size it claims. The content hooks then supply the root sprite and the root instance.
 * Wrapping moves the pixel block into the stream, defines bitmap 1, builds shape 2's records in
 * the small or large form, and sets the stage rectangle from the image's twips. The placement of
 * shape 2 is appended last, so its dictionary lookup finds the shape already added.
 */
#include "player/image_movie.h"

#include <cstring>
#include <initializer_list>

#include "lumiq/hal.h"
#include "player/bit_writer.h"
#include "player/bitmap_character.h"
#include "player/content_header.h"
#include "player/define_tags.h"
#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/sprite_definition.h"
#include "player/stage_context.h"
#include "runtime/geometry.h"
#include "runtime/heap.h"
#include "runtime/host_seam.h"

namespace {

// The bitmap and shape ids and the depth are fixed: one image movie holds exactly one bitmap, one
// shape and one placement.
constexpr uint16_t kBitmapId = 1;
constexpr uint16_t kShapeId = 2;
constexpr uint32_t kShapeDepth = 1;
// Pixels become twips at 20 each, so a 640 x 480 image spans 12800 x 9600 twips.
constexpr uint32_t kImageTwipsPerPixel = 20;
// Fill style type of a clipped bitmap drawn without smoothing.
constexpr uint8_t kFillClippedBitmap = 0x43;
// Style-change record flags: fill style 1 and move-to.
constexpr uint32_t kStyleFill1MoveTo = 0x05;
// A MATRIX with scale 20.0 on both axes and no translation, as the small form stores it.
constexpr uint8_t kScale20Matrix[7] = {0xD9, 0x40, 0x00, 0x05, 0x00, 0x00, 0x00};
// Output format the engine asks the host for: RGB565.
constexpr uint32_t kRequestRgb565 = 0;

// The allocator the host calls for the decoded pixel block, with the player as its context.
// Because the block comes from the host's memory, every failure path gives it back with
// host_seam_free, not the engine heap.
void* host_pixels_alloc(void* player, uint32_t size) {
    return host_seam_alloc(&static_cast<lqCore*>(player)->host, size);
}

// Records the error against the header at offset 0 before aborting, so the stream carries its
// error state as well as the player.
void image_fail(MovieStream* stream, lqCore* player) {
    stream->has_error = 1;
    stream->error_tag = CONTENT_ERROR_TAG_HEADER;
    stream->error_offset = 0;
    player_abort(player, CONTENT_ERROR_BAD_DATA);
}

// Two bytes per pixel for the requested RGB565; any other format the host answers with is taken as
// 32-bit words.
uint32_t bytes_per_pixel(uint32_t format) { return format == kRequestRgb565 ? 2 : 4; }

// The host's answer is outside input: the block must hold every row of the image it describes.
// The product is formed in 64 bits, so sides near 65535 cannot wrap it into a small size.
bool pixels_cover_image(const _lqDecodedImage* image) {
    // Example: a 100 x 50 RGB565 answer needs at least 10000 bytes; 9999 is refused.
    if (image->pixels == nullptr || image->width == 0 || image->height == 0) return false;
    const uint64_t needed = uint64_t{image->width} * image->height * bytes_per_pixel(image->format);
    return image->size >= needed;
}

// For 32-bit pixels, reads byte 3 of each 4-byte pixel. The first value below 255 makes the bitmap
// ARGB and ends the scan; only a full scan with none gives the opaque format.
uint8_t bitmap_format_of(const _lqDecodedImage* image) {
    if (image->format == kRequestRgb565) return BITMAP_FORMAT_RGB565;
    const auto* p = static_cast<const uint8_t*>(image->pixels);
    const uint64_t count = uint64_t{image->width} * image->height;
    for (uint64_t i = 0; i < count; ++i) {
        if (p[i * 4 + 3] < 255) return BITMAP_FORMAT_ARGB;
    }
    return BITMAP_FORMAT_ARGB_OPAQUE;
}

// The delta is masked to 16 bits, so a negative one is stored in two's complement (-2000 becomes
// 0xF830). Deltas must lie within a signed 16-bit range, which the small form's 32000-twip limit
// keeps.
void write_straight_edge(BitWriter* w, bool vertical, int32_t delta) {
    bits_write(w, 1, 1);   // edge record
    bits_write(w, 1, 1);   // straight
    bits_write(w, 4, 14);  // 16-bit fields
    bits_write(w, 1, 0);   // not a general line
    bits_write(w, 1, vertical ? 1 : 0);
    bits_write(w, 16, static_cast<uint32_t>(delta) & 0xFFFFu);
}

// Two clipped-bitmap fill styles with the same matrix, the first naming bitmap 0xFFFF and the
// second bitmap 1. The two fill-index bits select style 2. The move-to uses 16-bit fields to reach
// (width, height), and the four edges -w, -h, +w, +h close the rectangle back there. The sizes are
// twips despite the parameter names.
void write_small_form(BitWriter* w, uint32_t width, uint32_t height) {
    bytes_write_u8(w, 2);
    for (uint16_t bitmap : {uint16_t{0xFFFF}, kBitmapId}) {
        bytes_write_u8(w, kFillClippedBitmap);
        bytes_write_u16(w, bitmap);
        for (uint8_t b : kScale20Matrix) bytes_write_u8(w, b);
    }
    bytes_write_u8(w, 0);     // no line styles
    bytes_write_u8(w, 0x20);  // fill bits 2, line bits 0
    bits_write(w, 1, 0);
    bits_write(w, 5, kStyleFill1MoveTo);
    bits_write(w, 5, 16);
    bits_write(w, 16, width);
    bits_write(w, 16, height);
    bits_write(w, 2, 2);  // fill 1 = style 2, the image
    const auto w_twips = static_cast<int32_t>(width);
    const auto h_twips = static_cast<int32_t>(height);
    write_straight_edge(w, false, -w_twips);
    write_straight_edge(w, true, -h_twips);
    write_straight_edge(w, false, w_twips);
    write_straight_edge(w, true, h_twips);
    bits_write(w, 6, 0);
    bits_finish(w);
}

// A single fill style naming bitmap 1, selected as index 1 in two bits. The move uses 1-bit fields
// of zero, so the path starts at (0, 0) and runs +w, +h, -w, -h around the rectangle. The six zero
// bits end the records before the writer byte-aligns.
void write_large_form(BitWriter* w, uint32_t width, uint32_t height) {
    bytes_write_u8(w, 1);
    bytes_write_u8(w, kFillClippedBitmap);
    bytes_write_u16(w, kBitmapId);
    matrix_write_scaled(w, 0, 0);
    bytes_write_u8(w, 0);
    bytes_write_u8(w, 0x20);
    bits_write(w, 1, 0);
    bits_write(w, 5, kStyleFill1MoveTo);
    bits_write(w, 5, 1);
    bits_write(w, 1, 0);
    bits_write(w, 1, 0);
    bits_write(w, 2, 1);
    edge_write_horizontal(w, static_cast<int32_t>(width));
    edge_write_vertical(w, static_cast<int32_t>(height));
    edge_write_horizontal(w, -static_cast<int32_t>(width));
    edge_write_vertical(w, -static_cast<int32_t>(height));
    bits_write(w, 6, 0);
    bits_finish(w);
}

// PXExt.setLoadImageSize: while both requested sides are positive, the image is shown scaled
// uniformly by the larger of the two side ratios, so that it covers the requested size. 16.16;
// 1.0 without a request.
Fixed16 requested_image_scale(const StageContext* stage, uint32_t width, uint32_t height) {
    // Example: a 320 x 240 request for a 160 x 160-pixel image gives sx 2.0 and sy 1.5, so 2.0 is
    // returned and the image covers the whole request. A zero or negative requested side, or no
    // stage, leaves the scale at 1.0.
    if (stage == nullptr || stage->load_image_width <= 0 || stage->load_image_height <= 0 || width == 0 ||
        height == 0) {
        return kFixed16One;
    }
    // A ratio of 32768 or more does not fit 16.16: it saturates.
    const auto ratio = [](int32_t wanted, uint32_t side) {
        // The test wanted >= side << 15 says the ratio is at least 32768, so the division is
        // skipped and INT32_MAX is returned.
        return static_cast<uint64_t>(wanted) >= uint64_t{side} << 15 ? INT32_MAX
                                                                     : fixed16_div(wanted, static_cast<Fixed16>(side));
    };
    const Fixed16 sx = ratio(stage->load_image_width, width);
    const Fixed16 sy = ratio(stage->load_image_height, height);
    return sx > sy ? sx : sy;
}

// Appends a PLACE2 of shape 2 at depth 1 to the root sprite's frame 0. The matrix flag is set only
// for a scale other than 1.0. frames_loaded becomes 1 even when the command could not be
// allocated, so the frame counts as loaded either way.
void add_place_command(MovieStream* stream, Fixed16 scale, lqCore* player) {
    SpriteDefinition* root = stream->root_sprite;
    if (root == nullptr) return;
    auto* place = static_cast<PlaceCommand*>(heap_alloc_zeroed(player_heap(player), sizeof(PlaceCommand)));
    if (place != nullptr) {
        place->header.kind = FRAME_COMMAND_PLACE2;
        place->flags = PLACE_HAS_CHARACTER;
        place->character = dict_lookup(stream, kShapeId);
        place->depth = kShapeDepth;
        place->matrix = AffineMatrix{scale, 0, 0, scale, 0, 0};
        if (scale != kFixed16One) place->flags |= PLACE_HAS_MATRIX;
        place->cxform = kCxFormNeutral;
        frame_command_append(root, &place->header);
    }
    root->frames_loaded = 1;
}

}  // namespace

// Example: a 1600-pixel side is 32000 twips and still takes the small form; a 1601-pixel side
// (32020 twips) takes the large form.
uint8_t* image_movie_shape_records(lqCore* player, uint32_t w_twips, uint32_t h_twips, uint32_t* length) {
    BitWriter w;
    bit_writer_init(&w, player_heap(player), BIT_WRITER_INITIAL_CAPACITY);
    if (w_twips <= IMAGE_MOVIE_SMALL_FORM_MAX_TWIPS && h_twips <= IMAGE_MOVIE_SMALL_FORM_MAX_TWIPS) {
        write_small_form(&w, w_twips, h_twips);
    } else {
        write_large_form(&w, w_twips, h_twips);
    }
    return bit_writer_take(&w, length);
}

// RGB565 is asked for, and image.format is preset to it so a host that leaves the field alone is
// read as RGB565.
void movie_load_image(MovieStream* stream, int32_t /*apply_to_stage*/, lqCore* player) {
    _lqImageData request{};
    request.output_format = kRequestRgb565;
    request.data = stream->data;
    request.size = static_cast<uint32_t>(stream->length);
    request.allocator_context = player;
    request.allocator = host_pixels_alloc;
    _lqDecodedImage image{};
    image.format = kRequestRgb565;
    const int32_t ok = host_seam_decode_image(&player->host, &request, &image);
    // The pixels are freed before the abort, since nothing else holds the block yet.
    if (ok == 0 || !pixels_cover_image(&image)) {
        host_seam_free(&player->host, image.pixels);
        image_fail(stream, player);
        return;
    }

    const PlayerContentHooks* hooks = player->content_hooks;
    if (hooks != nullptr && hooks->root_sprite_create != nullptr) {
        stream->root_sprite = hooks->root_sprite_create(stream, 1, player);
    }
    // With no root sprite, or a player already aborted (by the hook, for example), the block is
    // given back and no further error is recorded.
    if (stream->root_sprite == nullptr || player_is_aborted(player)) {
        host_seam_free(&player->host, image.pixels);
        return;
    }
    // Only levels below LEVEL_UNLOADED get a root instance. The script object is kept only when an
    // instance was actually placed.
    if (stream->level < LEVEL_UNLOADED && hooks != nullptr && hooks->root_instance_place != nullptr) {
        ScriptObject* script = nullptr;
        stream->root_instance = hooks->root_instance_place(stream, player, &script);
        stream->root_script = stream->root_instance != nullptr ? script : nullptr;
    }
    movie_wrap_image(stream, &image, player);
}

// From here on, the stream owns the pixel block. The bitmap character below points at the same
// block without owning it.
void movie_wrap_image(MovieStream* stream, const _lqDecodedImage* image, lqCore* player) {
    // Sizes beyond the signed length are out of reach of any reader of the stream's data.
    stream_replace_data(stream, static_cast<const uint8_t*>(image->pixels),
                        image->size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(image->size), player);

    auto* bitmap =
        static_cast<BitmapCharacter*>(define_record_new(stream, sizeof(BitmapCharacter), CHARACTER_BITMAP, kBitmapId));
    if (bitmap != nullptr) {
        bitmap->data = image->pixels;
        bitmap->data_size = image->size;
        bitmap->width = image->width;
        bitmap->height = image->height;
        bitmap->format = bitmap_format_of(image);
        bitmap->keyed = image->colour_key_option;
        bitmap->colour_key = image->colour_key;
        dict_add(stream, &bitmap->header);
    }

    // The 32-bit product cannot wrap for any 16-bit side, since 65535 x 20 fits easily.
    const uint32_t w_twips = uint32_t{image->width} * kImageTwipsPerPixel;
    const uint32_t h_twips = uint32_t{image->height} * kImageTwipsPerPixel;
    // Records from an earlier wrap are freed first. The length is reset so that a failed build
    // leaves a null block with length 0.
    heap_free_block(stream->generated_shapes);
    stream->generated_shapes_length = 0;
    stream->generated_shapes = image_movie_shape_records(player, w_twips, h_twips, &stream->generated_shapes_length);

    stream->stage_rect = BoundsRect{0, 0, static_cast<int32_t>(w_twips), static_cast<int32_t>(h_twips)};
    stream->frame_rate = IMAGE_MOVIE_FRAME_RATE;
    stream->frame_interval = content_frame_interval(IMAGE_MOVIE_FRAME_RATE);
    stream->version = IMAGE_MOVIE_VERSION;

    // Shape 2 exists only when its records were built, and its bounds are the stage rectangle just
    // set.
    if (stream->generated_shapes != nullptr) {
        auto* shape =
            static_cast<ShapeCharacter*>(define_record_new(stream, sizeof(ShapeCharacter), CHARACTER_SHAPE, kShapeId));
        if (shape != nullptr) {
            shape->bounds = stream->stage_rect;
            shape->records = stream->generated_shapes;
            shape->records_length = stream->generated_shapes_length;
            dict_add(stream, &shape->header);
        }
    }
    // The scale comes from the stage's load-image request, measured in pixels, not twips.
    add_place_command(stream, requested_image_scale(stream->stage, image->width, image->height), player);
}
