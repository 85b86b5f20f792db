// The render traversal through the production draw tables: dirty rectangles, masks of every
// kind, scroll rectangles, bitmap caches, drawing-API fills and the walks' depth limit.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "player/bitmap_alpha_mask.h"
#include "player/codec_test_support.h"
#include "player/bitmap_store.h"
#include "player/define_tags.h"
#include "render/bitmap_cache.h"
#include "render/clip_properties.h"
#include "render/drawing_state.h"
#include "render/hit_test.h"
#include "render/water_ripple.h"
#include "render/render_fixture.h"

namespace {

using namespace render_fixture;
using fixture::Rgba;
using fixture::ShapeWriter;
using fixture::TagWriter;
using fixture::TwipsRect;

constexpr int32_t kPx = 20;
constexpr int32_t kSize = 64;
const TwipsRect kWhole{0, kSize* kPx, 0, kSize* kPx};

using Rgb = std::array<int, 3>;
constexpr Rgb kWhite{255, 255, 255};

// Shape 1: a 20 x 20 pixel red square at the origin; shape 2: a 40 x 40 blue square; shape 3: a
// circle of radius 10 pixels around (30, 30); sprite 10: an empty clip.
TagWriter basic_content() {
    TagWriter t(8);
    ShapeWriter red, blue, circle;
    red.solid(Rgba{255, 0, 0, 255}).select(0, 1, 0, 0, 0).rect(0, 0, 20 * kPx, 20 * kPx);
    blue.solid(Rgba{0, 0, 255, 255}).select(0, 1, 0, 0, 0).rect(0, 0, 40 * kPx, 40 * kPx);
    circle.solid(Rgba{0, 0, 0, 255}).select(0, 1, 0, 0, 0).circle(30 * kPx, 30 * kPx, 10 * kPx);
    t.tag(TAG_DEFINE_SHAPE3, red.define_shape3(1, TwipsRect{0, 20 * kPx, 0, 20 * kPx}));
    t.tag(TAG_DEFINE_SHAPE3, blue.define_shape3(2, TwipsRect{0, 40 * kPx, 0, 40 * kPx}));
    t.tag(TAG_DEFINE_SHAPE3, circle.define_shape3(3, TwipsRect{20 * kPx, 40 * kPx, 20 * kPx, 40 * kPx}));
    t.define_sprite(10, 1, TagWriter(8).show_frame().end());
    return t;
}

class TraversalTest : public RenderTest {};

// The RGB565 sentinel written over the canvas between frames.
constexpr uint16_t kPoison = 0xF81F;

TEST_F(TraversalTest, MovingAClipRedrawsOnlyItsDirtyRectangles) {
    open(basic_content(), kSize, kSize, CANVAS_FORMAT_RGB565, 2);
    DisplayObject* clip = place(10, 1, translate(5 * kPx, 5 * kPx));
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(place(1, 1, kMatrixIdentity, clip), nullptr);
    ASSERT_EQ(render(), 1);
    EXPECT_EQ(rgb(10, 10), (Rgb{255, 0, 0}));

    // An unchanged frame draws nothing.
    EXPECT_EQ(render(), 0);

    platform::Canvas565 c = canvas565_.canvas();
    auto at = [&](int x, int y) -> uint16_t& {
        return *reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(c.pixels) + static_cast<size_t>(y) * c.stride +
                                            x * 2);
    };
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) at(x, y) = kPoison;
    clip->matrix = translate(30 * kPx, 12 * kPx);
    display_invalidate(clip);
    ASSERT_GE(render(), 1);
    const int n = player_->last_dirty_count;
    ASSERT_GE(n, 1);
    auto inside = [&](int x, int y) {
        for (int i = 0; i < n; ++i) {
            const BoundsRect& d = player_->last_dirty[i];
            if (x >= d.xmin && x < d.xmax && y >= d.ymin && y < d.ymax) return true;
        }
        return false;
    };
    long poisoned_inside = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            if (inside(x, y))
                poisoned_inside += at(x, y) == kPoison ? 1 : 0;
            else
                ASSERT_EQ(at(x, y), kPoison) << "pixel outside the dirty rectangles changed at " << x << "," << y;
        }
    }
    EXPECT_EQ(poisoned_inside, 0);
    // Both the old place (now background) and the new one were redrawn.
    EXPECT_EQ(rgb(10, 10), kWhite);
    EXPECT_EQ(rgb(40, 22), (Rgb{255, 0, 0}));
}

// A shape wholly under an opaque one leaves the picture as it is without it, whatever paints the
// top (gradients and bitmaps give the pixels their edges split differently rounded colours) and
// at every anti-aliased quality.
TEST_F(TraversalTest, HiddenShapesLeaveThePictureAsWithoutThem) {
    using fixture::GradientStop;
    using fixture::SwfMatrix;
    SwfMatrix box;  // the gradient square over 48 pixels
    box.has_scale = true;
    box.scale_x = box.scale_y = 0x10000 * 48 * kPx / 32768;
    box.translate_x = box.translate_y = 24 * kPx;
    SwfMatrix stretched;  // bitmap pixels 3.3 canvas pixels wide, smoothed
    stretched.has_scale = true;
    stretched.scale_x = stretched.scale_y = 66 << 16;
    TagWriter t(8);
    std::vector<Rgba> checker;
    for (int i = 0; i < 16; ++i)
        checker.push_back(Rgba{static_cast<uint8_t>(i * 16), 90, static_cast<uint8_t>(255 - i * 9), 255});
    t.tag(TAG_DEFINE_BITS_LOSSLESS2, fixture::define_bits_lossless2(9, 4, 4, checker));
    const TwipsRect top_box{0, 48 * kPx, 0, 48 * kPx};
    ShapeWriter linear, radial, bitmap, hidden;
    linear.gradient(0x10, box, {GradientStop{0, Rgba{255, 0, 0, 255}}, GradientStop{255, Rgba{0, 0, 255, 255}}});
    radial.gradient(0x12, box, {GradientStop{0, Rgba{255, 255, 0, 255}}, GradientStop{255, Rgba{0, 90, 0, 255}}});
    bitmap.bitmap(0x40, 9, stretched);
    for (ShapeWriter* s : {&linear, &radial, &bitmap}) s->select(0, 1, 0, 0, 0).rect(0, 0, 48 * kPx, 48 * kPx);
    t.tag(TAG_DEFINE_SHAPE3, linear.define_shape3(1, top_box));
    t.tag(TAG_DEFINE_SHAPE3, radial.define_shape3(2, top_box));
    t.tag(TAG_DEFINE_SHAPE3, bitmap.define_shape3(3, top_box));
    hidden.solid(Rgba{0, 200, 0, 255}).select(0, 1, 0, 0, 0).circle(24 * kPx + 7, 24 * kPx + 3, 17 * kPx + 9);
    t.tag(TAG_DEFINE_SHAPE3, hidden.define_shape3(4, top_box));
    const auto pixels = [this] {
        const platform::Canvas565& c = canvas565_.canvas();
        const auto* p = reinterpret_cast<const uint8_t*>(c.pixels);
        return std::vector<uint8_t>(p, p + static_cast<size_t>(c.stride) * c.height);
    };
    for (uint16_t top : {1, 2, 3}) {
        for (uint8_t quality : {0, 1, 2}) {
            SCOPED_TRACE("top shape " + std::to_string(top) + ", quality " + std::to_string(quality));
            std::vector<uint8_t> alone, over_hidden;
            for (bool with_hidden : {false, true}) {
                TearDown();
                SetUp();
                view_ = nullptr;
                open(t, kSize, kSize, CANVAS_FORMAT_RGB565, quality);
                if (with_hidden) place(4, 1);
                place(top, 2);
                ASSERT_EQ(render(), 1);
                (with_hidden ? over_hidden : alone) = pixels();
            }
            EXPECT_EQ(over_hidden, alone);
        }
    }
}

TEST_F(TraversalTest, BothCanvasFormatsDrawTheSameColours) {
    for (uint16_t format : {CANVAS_FORMAT_RGB565, CANVAS_FORMAT_ARGB32}) {
        TearDown();
        SetUp();
        view_ = nullptr;
        open(basic_content(), kSize, kSize, format, 1);
        place(2, 1);
        place(1, 2, translate(30 * kPx, 30 * kPx));
        ASSERT_EQ(render(), 1);
        EXPECT_EQ(rgb(5, 5), (Rgb{0, 0, 255})) << format;
        EXPECT_EQ(rgb(45, 45), (Rgb{255, 0, 0})) << format;
        // A 32-bit canvas starts each region transparent instead of in the background colour.
        EXPECT_EQ(rgb(60, 5), format == CANVAS_FORMAT_RGB565 ? kWhite : (Rgb{0, 0, 0})) << format;
    }
}

TEST_F(TraversalTest, SetMaskShowsOnlyInsideTheMaskAndHiddenMasksStillMask) {
    open(basic_content(), kSize, kSize);
    DisplayObject* square = place(2, 1);
    DisplayObject* circle = place(3, 2);
    display_set_mask(square, circle);
    ASSERT_EQ(render(), 1);
    EXPECT_EQ(rgb(30, 30), (Rgb{0, 0, 255}));  // inside the circle: the masked square
    EXPECT_EQ(rgb(5, 5), kWhite);              // square outside the mask
    EXPECT_EQ(rgb(45, 30), kWhite);            // the mask itself is never drawn

    circle->visible = 0;
    display_invalidate(circle);
    render();
    EXPECT_EQ(rgb(30, 30), (Rgb{0, 0, 255}));
    EXPECT_EQ(rgb(5, 5), kWhite);

    square->visible = 0;
    display_invalidate(square);
    render();
    EXPECT_EQ(rgb(30, 30), kWhite);
}

TEST_F(TraversalTest, ClipDepthMaskWithNothingBelowItDrawsNothing) {
    open(basic_content(), kSize, kSize);
    place(2, 1, translate(20 * kPx, 20 * kPx), nullptr, 0, 0);
    place(3, 5, kMatrixIdentity, nullptr, 0, 9);  // masks depths up to 9: nothing is there
    ASSERT_EQ(render(), 1);
    EXPECT_EQ(rgb(30, 30), (Rgb{0, 0, 255}));  // the square below is unmasked, the mask unseen
    EXPECT_EQ(rgb(22, 22), (Rgb{0, 0, 255}));
}

TEST_F(TraversalTest, ScrollRectangleCropsAndOffsetsItsClip) {
    open(basic_content(), kSize, kSize);
    DisplayObject* clip = place(10, 1, translate(10 * kPx, 10 * kPx));
    place(2, 1, kMatrixIdentity, clip);
    // Shows the square's part from (10, 10) to (30, 20) at the clip's origin.
    const BoundsRect scroll{10 * kPx, 10 * kPx, 30 * kPx, 20 * kPx};
    display_set_scroll_rect(clip, &scroll);
    ASSERT_EQ(render(), 1);
    EXPECT_EQ(rgb(11, 11), (Rgb{0, 0, 255}));
    EXPECT_EQ(rgb(29, 19), (Rgb{0, 0, 255}));
    EXPECT_EQ(rgb(31, 15), kWhite);  // cropped at the rectangle's width
    EXPECT_EQ(rgb(15, 31), kWhite);  // and height
    EXPECT_EQ(rgb(5, 5), kWhite);
}

// A scroll rectangle whose corner lies at the end of the twips range moves the content out of
// sight without overflowing the offset; nothing of the clip shows.
TEST_F(TraversalTest, ScrollRectangleAtTheRangeEndShowsNothing) {
    open(basic_content(), kSize, kSize);
    DisplayObject* clip = place(10, 1, translate(10 * kPx, 10 * kPx));
    place(2, 1, kMatrixIdentity, clip);
    const BoundsRect scroll{INT32_MIN, INT32_MIN, INT32_MIN + 20 * kPx, INT32_MIN + 20 * kPx};
    display_set_scroll_rect(clip, &scroll);
    render();
    EXPECT_EQ(rgb(15, 15), kWhite);
    EXPECT_EQ(rgb(35, 35), kWhite);
}

// The pointer meets a scrolled clip's content where it is shown: a point the rectangle crops away
// misses content that lies under it before scrolling.
TEST_F(TraversalTest, ScrollRectangleCropsHitTesting) {
    open(basic_content(), kSize, kSize);
    DisplayObject* clip = place(10, 1, translate(10 * kPx, 10 * kPx));
    DisplayObject* square = place(2, 1, kMatrixIdentity, clip);
    const BoundsRect scroll{10 * kPx, 10 * kPx, 30 * kPx, 20 * kPx};
    struct Case {
        int32_t x, y;  // stage pixels
        bool scrolled_hit, plain_hit;
    };
    const Case cases[] = {
        {11, 11, true, true},   // the rectangle's top-left corner, shown at the clip's origin
        {29, 19, true, true},   // near its bottom-right corner
        {31, 15, false, true},  // past its width: content lies there, cropped away
        {15, 21, false, true},  // past its height
        {5, 5, false, false},   // left of the clip: scrolled content (5, 5) is outside the rectangle
        {45, 15, false, true},  // square shown unscrolled reaches 50
    };
    for (bool scrolled : {true, false}) {
        display_set_scroll_rect(clip, scrolled ? &scroll : nullptr);
        for (const Case& c : cases) {
            const Point32 at = matrix_transform_point(view_->view_matrix, Point32{c.x * kPx, c.y * kPx});
            const bool want = scrolled ? c.scrolled_hit : c.plain_hit;
            EXPECT_EQ(display_hit_test(clip, at, 0, 1), want ? square : nullptr)
                << (scrolled ? "scrolled " : "plain ") << c.x << "," << c.y;
            EXPECT_EQ(display_hit_test(view_->root, at, 0, 1), want ? square : nullptr)
                << "from the root " << c.x << "," << c.y;
        }
    }
}

TEST_F(TraversalTest, DrawingApiGradientFillIsDrawn) {
    open(basic_content(), kSize, kSize);
    DisplayObject* clip = place(10, 1);
    DrawingBuffer* b = drawing_buffer_of(clip);
    ASSERT_NE(b, nullptr);
    const uint32_t colors[2] = {0xFF0000, 0x0000FF};
    const uint16_t alphas[2] = {255, 255};
    const int32_t ratios[2] = {0, 255};
    // The gradient square (32768 twips) scaled to 40 pixels and centred on the shape.
    const AffineMatrix m{static_cast<Fixed16>(0x10000 * 40 * kPx / 32768), 0,        0,
                         static_cast<Fixed16>(0x10000 * 40 * kPx / 32768), 30 * kPx, 30 * kPx};
    ASSERT_EQ(drawing_begin_gradient_fill(b, 1, 1, 2, colors, alphas, ratios, &m, 0, 0, 0, 0), 0);
    drawing_move_to(b, 10 * kPx, 10 * kPx);
    drawing_line_to(b, 50 * kPx, 10 * kPx);
    drawing_line_to(b, 50 * kPx, 50 * kPx);
    drawing_line_to(b, 10 * kPx, 50 * kPx);
    drawing_end_fill(b);
    ASSERT_EQ(render(), 1);
    const Rgb left = rgb(12, 30), right = rgb(48, 30);
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_GT(right[2], 200);
    EXPECT_LT(right[0], 60);
    EXPECT_EQ(rgb(5, 30), kWhite);
}

// Lines drawn before beginFill, then a moveTo: the fill closes its subpath back to the start, and
// its outline takes the way from the start to where the fill began as its first side, so it
// holds no area at all; before, its lone closing edge turned the paint on for the rest of each
// row up to the next edge any shape of the frame had (here another clip's square), and the
// shape hit test found the fill in that stretch.
TEST_F(TraversalTest, AFillBegunAfterLinesPaintsNothingOutsideItsOutline) {
    open(basic_content(), kSize, kSize);
    DisplayObject* clip = place(10, 1);
    DisplayObject* other = place(10, 2);
    DrawingBuffer* b = drawing_buffer_of(clip);
    DrawingBuffer* square = drawing_buffer_of(other);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(square, nullptr);
    drawing_move_to(b, 5 * kPx, 5 * kPx);
    drawing_line_to(b, 50 * kPx, 10 * kPx);
    drawing_line_to(b, 25 * kPx, 40 * kPx);
    ASSERT_EQ(drawing_begin_fill(b, 1, 0x0000FFu, 255), 0);
    drawing_move_to(b, 5 * kPx, 50 * kPx);
    drawing_end_fill(b);
    ASSERT_EQ(drawing_begin_fill(square, 1, 0x00FF00u, 255), 0);
    drawing_move_to(square, 55 * kPx, 0);
    drawing_line_to(square, 62 * kPx, 0);
    drawing_line_to(square, 62 * kPx, 64 * kPx);
    drawing_line_to(square, 55 * kPx, 64 * kPx);
    drawing_end_fill(square);
    ASSERT_EQ(render(), 1);
    for (int y = 12; y < 36; y += 4) {
        for (int x = 1; x < 54; x += 4) ASSERT_EQ(rgb(x, y), kWhite) << x << "," << y;
        EXPECT_EQ(rgb(58, y), (Rgb{0, 255, 0})) << y;
    }
    for (const Point32 p : {Point32{20, 15}, Point32{45, 20}}) {
        const Point32 at = matrix_transform_point(view_->view_matrix, Point32{p.x * kPx, p.y * kPx});
        EXPECT_EQ(display_hit_test(clip, at, 0, 1), nullptr) << p.x << "," << p.y;
    }
}

// A 4 x 4 BitmapData filling a drawn square (each pixel 10 canvas pixels); disposing the
// BitmapData leaves the fill without a bitmap, so the square goes empty.
TEST_F(TraversalTest, DrawingApiBitmapFillDrawsItsBitmapUntilDisposed) {
    open(basic_content(), kSize, kSize);
    DisplayObject* clip = place(10, 1);
    auto* store = static_cast<BitmapDataStore*>(heap_alloc_zeroed(view_->runtime->heap, sizeof(BitmapDataStore)));
    bitmap_store_create(store, 4, 4, 0xFF00FF00u, BITMAP_FORMAT_ARGB, player_);
    bitmap_store_set_pixel32(store, 0, 0, 0xFFFF0000u);
    DrawingBuffer* b = drawing_buffer_of(clip);
    const AffineMatrix ten{10 * kFixed16One, 0, 0, 10 * kFixed16One, 0, 0};  // script pixels
    ASSERT_EQ(drawing_begin_bitmap_fill(b, store, &ten, 0), 0);
    EXPECT_EQ(store->fill_user_count, 1);
    drawing_line_to(b, 40 * kPx, 0);
    drawing_line_to(b, 40 * kPx, 40 * kPx);
    drawing_line_to(b, 0, 40 * kPx);
    drawing_end_fill(b);
    // duplicateMovieClip: the copy fills with the same bitmap and is a fill user too.
    DisplayObject* copy = place(10, 2, translate(40 * kPx, 40 * kPx));
    ASSERT_TRUE(drawing_state_copy(clip, copy));
    EXPECT_EQ(store->fill_user_count, 2);
    ASSERT_EQ(render(), 1);
    EXPECT_EQ(rgb(5, 5), (Rgb{255, 0, 0}));
    EXPECT_EQ(rgb(15, 5), (Rgb{0, 255, 0}));
    EXPECT_EQ(rgb(35, 35), (Rgb{0, 255, 0}));
    EXPECT_EQ(rgb(45, 45), (Rgb{255, 0, 0}));

    bitmap_store_dispose(store);
    render();
    EXPECT_EQ(rgb(5, 5), kWhite);
    EXPECT_EQ(rgb(35, 35), kWhite);
    EXPECT_EQ(rgb(45, 45), kWhite);
    heap_free_block(store);
}

// A store whose user list cannot grow (the heap ran out) does not know the fill, so it could
// neither drop it on disposal nor stay alive for it: the fill keeps no pointer to it.
TEST_F(TraversalTest, ABitmapFillItsStoreCannotListHoldsNoBitmap) {
    open(basic_content(), kSize, kSize);
    DisplayObject* clip = place(10, 1);
    EngineHeap* heap = view_->runtime->heap;
    auto* store = static_cast<BitmapDataStore*>(heap_alloc_zeroed(heap, sizeof(BitmapDataStore)));
    bitmap_store_create(store, 4, 4, 0xFF00FF00u, BITMAP_FORMAT_ARGB, player_);
    DrawingBuffer* b = drawing_buffer_of(clip);
    // The buffer gets its room first, so that only the store's list meets the empty heap.
    ASSERT_EQ(drawing_begin_fill(b, 1, 0xFF0000u, 255), 0);
    drawing_clear(b);
    std::vector<void*> taken;
    for (size_t size = size_t{1} << 20; size >= 8; size /= 2) {
        while (void* block = heap_alloc(heap, size)) taken.push_back(block);
    }
    const int appended = drawing_begin_bitmap_fill(b, store, nullptr, 1);
    for (void* block : taken) heap_free_block(block);
    ASSERT_EQ(appended, 0);
    EXPECT_EQ(store->fill_user_count, 0);
    ASSERT_EQ(drawing_command_kind(b, 0), static_cast<uint32_t>(DRAWING_BEGIN_BITMAP_FILL));
    DrawingBitmapFillCommand fill;
    std::memcpy(&fill, drawing_command_at(b, 0), sizeof fill);
    EXPECT_EQ(fill.bitmap, nullptr);
    bitmap_store_dispose(store);
    heap_free_block(store);
}

// An instance showing a BitmapData (attachBitmap) redraws only the pixels that changed.
TEST_F(TraversalTest, AttachedBitmapRedrawsOnlyItsChangedPixels) {
    open(basic_content(), kSize, kSize);
    auto* store = static_cast<BitmapDataStore*>(heap_alloc_zeroed(view_->runtime->heap, sizeof(BitmapDataStore)));
    bitmap_store_create(store, 40, 40, 0xFF0000FFu, BITMAP_FORMAT_ARGB, player_);
    PlaceCommand cmd{};
    cmd.flags = PLACE_HAS_CHARACTER | PLACE_HAS_MATRIX;
    cmd.character = &store->bitmap.header;
    cmd.depth = 1;
    cmd.matrix = kMatrixIdentity;
    cmd.cxform = kCxFormNeutral;
    DisplayObject* shown = display_place(view_->root, DISPLAY_FRAME_SCRIPT, &cmd, 0, nullptr, player_);
    ASSERT_NE(shown, nullptr);
    bitmap_store_attach_clip(store, shown);
    ASSERT_EQ(render(), 1);
    EXPECT_EQ(rgb(20, 20), (Rgb{0, 0, 255}));

    bitmap_store_set_pixel32(store, 20, 20, 0xFFFF0000u);
    ASSERT_EQ(render(), 1);
    EXPECT_EQ(rgb(20, 20), (Rgb{255, 0, 0}));
    EXPECT_EQ(rgb(22, 20), (Rgb{0, 0, 255}));
    ASSERT_EQ(player_->last_dirty_count, 1);
    const BoundsRect& d = player_->last_dirty[0];
    // The changed pixel grown by the two-pixel fringe, not the whole 40 x 40 bitmap.
    EXPECT_LE(d.xmax - d.xmin, 8);
    EXPECT_LE(d.ymax - d.ymin, 8);
    display_remove(view_->root, DISPLAY_FRAME_SCRIPT, 1, nullptr);
    bitmap_store_dispose(store);
    heap_free_block(store);
}

TEST_F(TraversalTest, DrawingApiLineGradientStrokesWithTheGradient) {
    open(basic_content(), kSize, kSize);
    DisplayObject* clip = place(10, 1);
    DrawingBuffer* b = drawing_buffer_of(clip);
    const uint32_t colors[2] = {0xFF0000, 0x0000FF};
    const uint16_t alphas[2] = {255, 255};
    const int32_t ratios[2] = {0, 255};
    const AffineMatrix m{static_cast<Fixed16>(0x10000 * 60 * kPx / 32768), 0, 0, kFixed16One, 32 * kPx, 0};
    drawing_line_style(b, 1, 6 * kPx, 255, 0x000000, 0, DRAWING_SCALE_NORMAL, DRAWING_CAPS_NONE, DRAWING_JOINTS_ROUND,
                       3);
    ASSERT_EQ(drawing_line_gradient_style(b, 1, 1, 2, colors, alphas, ratios, &m), 0);
    drawing_move_to(b, 2 * kPx, 32 * kPx);
    drawing_line_to(b, 62 * kPx, 32 * kPx);
    ASSERT_EQ(render(), 1);
    const Rgb left = rgb(5, 32), right = rgb(59, 32);
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_GT(right[2], 200);
    EXPECT_LT(right[0], 60);
    EXPECT_EQ(rgb(30, 40), kWhite);
}

// A parent's change that leaves a child where it was keeps the child's edges for the next pass;
// a child that moved, or whose colour changed, is built again (and drawn where it now is).
TEST_F(TraversalTest, UnchangedChildrenKeepTheirEdgesAcrossAParentChange) {
    open(basic_content(), kSize, kSize, CANVAS_FORMAT_RGB565, 2);
    DisplayObject* clip = place(10, 1, translate(5 * kPx, 5 * kPx));
    DisplayObject* kept = place(1, 1, kMatrixIdentity, clip);
    DisplayObject* moved = place(3, 2, kMatrixIdentity, clip);
    ASSERT_EQ(render(), 1);
    ASSERT_NE(kept->edges, nullptr);
    // Without its records the red square could not be built again: only kept edges draw it.
    auto* square = reinterpret_cast<ShapeCharacter*>(character(1));
    const uint32_t length = square->records_length;
    square->records_length = 0;
    moved->matrix = translate(-10 * kPx, 0);
    display_invalidate(moved);
    display_invalidate(clip);  // the clip itself stays where it is
    ASSERT_GE(render(), 1);
    EXPECT_EQ(rgb(10, 10), (Rgb{255, 0, 0}));
    square->records_length = length;
    clip->cxform.mult_r = 0;
    clip->cxform.flags |= CXFORM_HAS_MULT;
    display_invalidate(clip);
    ASSERT_GE(render(), 1);
    EXPECT_EQ(rgb(10, 10), (Rgb{0, 0, 0}));
}

// A clip with a grid drawn twice as wide: the left border keeps its 10 pixels (red), the centre
// stretches (blue), and the right border keeps its width at the new right edge.
TEST_F(TraversalTest, ScaleNineGridKeepsBordersOneToOne) {
    open(basic_content(), kSize, kSize);
    DisplayObject* clip = place(10, 1, AffineMatrix{kFixed16One * 3 / 2, 0, 0, kFixed16One, 0, 0});
    DrawingBuffer* b = drawing_buffer_of(clip);
    auto rect = [b](uint32_t color, int32_t x0, int32_t x1) {
        drawing_begin_fill(b, 1, color, 255);
        drawing_move_to(b, x0 * kPx, 0);
        drawing_line_to(b, x1 * kPx, 0);
        drawing_line_to(b, x1 * kPx, 20 * kPx);
        drawing_line_to(b, x0 * kPx, 20 * kPx);
        drawing_end_fill(b);
    };
    rect(0xFF0000, 0, 10);
    rect(0x0000FF, 10, 30);
    rect(0x00FF00, 30, 40);
    const BoundsRect grid{10 * kPx, 0, 30 * kPx, 20 * kPx};
    display_set_scale9_grid(clip, &grid);
    ASSERT_EQ(render(), 1);
    EXPECT_EQ(rgb(8, 10), (Rgb{255, 0, 0}));
    EXPECT_EQ(rgb(12, 10), (Rgb{0, 0, 255}));  // 15 with plain scaling would still be red
    EXPECT_EQ(rgb(48, 10), (Rgb{0, 0, 255}));  // the centre reaches to 50
    EXPECT_EQ(rgb(52, 10), (Rgb{0, 255, 0}));
    EXPECT_EQ(rgb(58, 10), (Rgb{0, 255, 0}));
    EXPECT_EQ(rgb(61, 10), kWhite);
}

// Grids without extent or inverted, under mirrored, collapsed and huge scales: drawn without
// faults (the sanitizers watch the arithmetic).
TEST_F(TraversalTest, ScaleNineGridExtremesDrawWithoutFaults) {
    open(basic_content(), kSize, kSize);
    const BoundsRect grids[] = {{5 * kPx, 5 * kPx, 5 * kPx, 15 * kPx},
                                {5 * kPx, 5 * kPx, 15 * kPx, 5 * kPx},
                                {15 * kPx, 15 * kPx, 5 * kPx, 5 * kPx},
                                {INT32_MIN + 1, INT32_MIN + 1, INT32_MAX, INT32_MAX}};
    const AffineMatrix matrices[] = {{-kFixed16One, 0, 0, kFixed16One, 40 * kPx, 0},
                                     {0, 0, 0, 0, 0, 0},
                                     {30000 * kFixed16One, 0, 0, 30000 * kFixed16One, 0, 0},
                                     {kFixed16One / 1000, 0, 0, kFixed16One, 0, 0}};
    uint32_t depth = 1;
    for (const BoundsRect& grid : grids) {
        for (const AffineMatrix& m : matrices) {
            DisplayObject* clip = place(10, depth++, m);
            place(1, 1, kMatrixIdentity, clip);
            DrawingBuffer* b = drawing_buffer_of(clip);
            drawing_begin_fill(b, 1, 0x00FF00, 255);
            drawing_line_to(b, 30 * kPx, 0);
            drawing_line_to(b, 30 * kPx, 30 * kPx);
            drawing_end_fill(b);
            display_set_scale9_grid(clip, &grid);
        }
    }
    render();
    EXPECT_FALSE(player_is_aborted(player_));
}

TEST_F(TraversalTest, ScaleNineGridWithoutWidthDrawsWithPlainScaling) {
    open(basic_content(), kSize, kSize);
    AffineMatrix wide{2 * kFixed16One, 0, 0, kFixed16One, 0, 0};
    DisplayObject* clip = place(10, 1, wide);
    place(1, 1, kMatrixIdentity, clip);
    const BoundsRect grid{5 * kPx, 5 * kPx, 5 * kPx, 15 * kPx};  // zero width
    display_set_scale9_grid(clip, &grid);
    ASSERT_EQ(render(), 1);
    EXPECT_FALSE(player_is_aborted(player_));
    EXPECT_EQ(rgb(38, 10), (Rgb{255, 0, 0}));  // x still scaled by the clip's 2.0
    EXPECT_EQ(rgb(42, 10), kWhite);
}

TEST_F(TraversalTest, CacheAsBitmapKeepsItsPixelsOnAMoveAndRedrawsOnRotation) {
    open(basic_content(), kSize, kSize);
    DisplayObject* clip = place(10, 1, translate(2 * kPx, 2 * kPx));
    place(1, 1, kMatrixIdentity, clip);
    bitmap_cache_request(clip, 1);
    ASSERT_EQ(render(), 1);
    ASSERT_NE(clip->cache_bitmap, nullptr);
    EXPECT_EQ(clip->cache_bitmap->width, 20);
    EXPECT_EQ(rgb(12, 12), (Rgb{255, 0, 0}));
    void* pixels = clip->cache_bitmap->data;
    const uint16_t id = clip->cache_bitmap->header.id;

    clip->matrix = translate(30 * kPx, 30 * kPx);
    display_invalidate(clip);
    render();
    EXPECT_EQ(clip->cache_bitmap->data, pixels);  // not re-rendered
    EXPECT_NE(clip->cache_bitmap->format, 255);
    EXPECT_EQ(rgb(40, 40), (Rgb{255, 0, 0}));
    EXPECT_EQ(rgb(12, 12), kWhite);

    clip->matrix = AffineMatrix{0, kFixed16One, -kFixed16One, 0, 30 * kPx, 10 * kPx};  // 90 degrees
    display_invalidate(clip);
    render();
    EXPECT_EQ(clip->cache_bitmap->header.id, id);
    EXPECT_EQ(rgb(20, 20), (Rgb{255, 0, 0}));

    // The wish ends: the cache goes at the next frame.
    bitmap_cache_request(clip, 0);
    render();
    EXPECT_EQ(clip->cache_bitmap, nullptr);
    EXPECT_EQ(clip->cache_listed, 0);
}

// Every cache pixel kind (PXExt.cacheAsBitmapType) draws the cached clip in its own colours.
TEST_F(TraversalTest, EveryCachePixelKindDrawsTheClip) {
    for (uint8_t kind : {0, 1, 2}) {
        TearDown();
        SetUp();
        view_ = nullptr;
        open(basic_content(), kSize, kSize);
        view_->cache_pixel_kind = kind;
        DisplayObject* clip = place(10, 1, translate(4 * kPx, 4 * kPx));
        place(1, 1, kMatrixIdentity, clip);
        bitmap_cache_request(clip, 1);
        ASSERT_EQ(render(), 1);
        ASSERT_NE(clip->cache_bitmap, nullptr);
        EXPECT_EQ(clip->cache_bitmap->format, kind == 2   ? BITMAP_FORMAT_RGB565
                                              : kind == 1 ? BITMAP_FORMAT_ARGB_OPAQUE
                                                          : BITMAP_FORMAT_ARGB);
        EXPECT_EQ(rgb(14, 14), (Rgb{255, 0, 0})) << int{kind};
        EXPECT_EQ(rgb(2, 2), kWhite) << int{kind};
    }
}

// A cached clip masked by a cached mask is drawn from its cache with the mask's alpha multiplied
// in: the square shows only inside the circle.
TEST_F(TraversalTest, CachedClipWithACachedMaskIsDrawnFromTheCombinedBitmap) {
    open(basic_content(), kSize, kSize);
    DisplayObject* clip = place(10, 1);
    place(2, 1, kMatrixIdentity, clip);  // blue 40 x 40
    DisplayObject* mask = place(10, 2);
    place(3, 1, kMatrixIdentity, mask);  // circle around (30, 30), radius 10
    bitmap_cache_request(clip, 1);
    bitmap_cache_request(mask, 1);
    display_set_mask(clip, mask);
    ASSERT_EQ(render(), 1);
    ASSERT_NE(clip->cache_bitmap, nullptr);
    ASSERT_NE(mask->cache_bitmap, nullptr);
    // The render copy is the masked one: transparent outside the mask, opaque inside.
    const BitmapCharacter* cache = clip->cache_bitmap;
    ASSERT_NE(cache->render_copy, nullptr);
    ASSERT_EQ(cache->width, 40);
    const auto* copy = static_cast<const uint8_t*>(cache->render_copy);
    EXPECT_EQ(copy[(5 * 40 + 5) * 4 + 3], 0);
    EXPECT_EQ(copy[(30 * 40 + 30) * 4 + 3], 255);
    EXPECT_EQ(rgb(30, 30), (Rgb{0, 0, 255}));
    EXPECT_EQ(rgb(36, 30), (Rgb{0, 0, 255}));
    EXPECT_EQ(rgb(5, 5), kWhite);
    EXPECT_EQ(rgb(38, 38), kWhite);
}

TEST_F(TraversalTest, HugeCacheIsDroppedAndTheClipDrawnWithoutIt) {
    open(basic_content(), kSize, kSize);
    // 20 pixels scaled 4000 times: bounds far wider than any cache may be.
    DisplayObject* clip = place(10, 1, AffineMatrix{4000 * kFixed16One, 0, 0, 4000 * kFixed16One, 0, 0});
    place(1, 1, kMatrixIdentity, clip);
    bitmap_cache_request(clip, 1);
    ASSERT_EQ(render(), 1);
    EXPECT_EQ(clip->cache_bitmap, nullptr);
    EXPECT_EQ(clip->cache_wanted, 0);
    EXPECT_FALSE(player_is_aborted(player_));
    EXPECT_EQ(rgb(30, 30), (Rgb{255, 0, 0}));
}

TEST_F(TraversalTest, CacheBitmapGoesWithItsClip) {
    open(basic_content(), kSize, kSize);
    // 40 pixels scaled 3 times: a 120 x 120 cache of 57600 bytes.
    DisplayObject* clip = place(10, 1, AffineMatrix{3 * kFixed16One, 0, 0, 3 * kFixed16One, 0, 0});
    place(2, 1, kMatrixIdentity, clip);
    bitmap_cache_request(clip, 1);
    render();
    ASSERT_NE(clip->cache_bitmap, nullptr);
    ASSERT_EQ(clip->cache_bitmap->width, 120);
    uint32_t before = 0, after = 0;
    heap_free_bytes(view_->runtime->heap, &before);
    ASSERT_EQ(display_remove(view_->root, DISPLAY_FRAME_SCRIPT, 1, nullptr), 1);
    heap_free_bytes(view_->runtime->heap, &after);
    EXPECT_GE(after, before + 120u * 120u * 4u);  // the cache's pixels went back to the heap
    EXPECT_EQ(view_->cache_list, nullptr);
}

TEST_F(TraversalTest, TreesDeeperThanTheWalksAbort) {
    open(basic_content(), kSize, kSize);
    DisplayObject* parent = view_->root;
    DisplayObject* deepest = nullptr;
    for (int i = 0; i < 33; ++i) {
        deepest = place(10, 1, kMatrixIdentity, parent);
        ASSERT_NE(deepest, nullptr);
        parent = deepest;
    }
    BoundsRect r;
    EXPECT_FALSE(clip_subtree_bounds(view_->root, false, &r));
    EXPECT_TRUE(player_is_aborted(player_));
    EXPECT_EQ(player_abort_reason(player_), DISPLAY_ABORT_TOO_DEEP);
}

// Static text as a clip-depth mask: the square below shows only through the glyph.
TEST_F(TraversalTest, StaticTextMasksThroughItsGlyphs) {
    TagWriter t = basic_content();
    ShapeWriter box;
    box.select(0, 1, 0, 0, 0).rect(0, -1024, 1024, 0);  // the whole EM square above the baseline
    t.tag(TAG_DEFINE_FONT, fixture::define_font(5, {box.records_only()}));
    // One 20-pixel glyph with its baseline at y = 30: pixels 10..30 down, 10..30 across.
    t.tag(TAG_DEFINE_TEXT,
          fixture::define_text(20, kWhole, 5, Rgba{0, 0, 0, 255}, 10 * kPx, 30 * kPx, 20 * kPx, {{0, 0}}));
    open(t, kSize, kSize);
    place(20, 1, kMatrixIdentity, nullptr, 0, 2);
    place(2, 2);  // blue 40 x 40
    ASSERT_EQ(render(), 1);
    EXPECT_EQ(rgb(20, 20), (Rgb{0, 0, 255}));
    EXPECT_EQ(rgb(5, 20), kWhite);
    EXPECT_EQ(rgb(20, 35), kWhite);
}

TEST_F(TraversalTest, GlyphIndexBeyondTheFontAborts) {
    TagWriter t(8);
    ShapeWriter box;
    box.select(0, 1, 0, 0, 0).rect(100, -700, 600, 0);
    t.tag(TAG_DEFINE_FONT, fixture::define_font(5, {box.records_only()}));
    t.tag(TAG_DEFINE_TEXT, fixture::define_text(1, kWhole, 5, Rgba{0, 0, 0, 255}, 0, 400, 400, {{0, 200}, {7, 200}}));
    open(t, kSize, kSize);
    place(1, 1);
    render();
    EXPECT_TRUE(player_is_aborted(player_));
    EXPECT_EQ(player_abort_reason(player_), -8);
}

// Adds shape 2, which fills the canvas with bitmap 1 (clipped, 20 twips a pixel), and sprite 10,
// an empty clip.
TagWriter& with_canvas_fill(TagWriter& t) {
    ShapeWriter s;
    fixture::SwfMatrix m;
    m.has_scale = true;
    m.scale_x = m.scale_y = kPx << 16;
    s.bitmap(0x43, 1, m).select(0, 1, 0, 0, 0).rect(0, 0, kSize * kPx, kSize * kPx);
    t.tag(TAG_DEFINE_SHAPE3, s.define_shape3(2, kWhole));
    t.define_sprite(10, 1, TagWriter(8).show_frame().end());
    return t;
}

// Content for the direct paths: bitmap 1 is as large as the 64 x 64 canvas; shape 2 fills the
// canvas with it (clipped, 20 twips a pixel); sprite 10 is an empty clip.
TagWriter canvas_bitmap_content() {
    std::vector<Rgba> px;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            px.push_back(Rgba{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), 200, 255});
    TagWriter t(8);
    t.tag(TAG_DEFINE_BITS_LOSSLESS, fixture::define_bits_lossless(1, kSize, kSize, px));
    return with_canvas_fill(t);
}

// Inside a DirectOnly clip a shape filled with a canvas-wide bitmap is copied row by row from the
// bitmap's direct copy; the result is the bitmap drawn the usual way.
TEST_F(TraversalTest, DirectOnlyShapeCopiesItsBitmapRows) {
    open(canvas_bitmap_content(), kSize, kSize, CANVAS_FORMAT_RGB565, 2);
    place(2, 1);
    ASSERT_EQ(render(), 1);
    std::vector<Rgb> sampled;
    for (int y = 0; y < kSize; y += 7)
        for (int x = 0; x < kSize; x += 7) sampled.push_back(rgb(x, y));

    DisplayObject* shape = display_find_child_by_depth(view_->root, 1);
    display_remove(view_->root, DISPLAY_FRAME_SCRIPT, 1, shape);
    DisplayObject* clip = place(10, 2);
    clip->name_flags[DISPLAY_NAME_DIRECT_ONLY] = 1;
    place(2, 1, kMatrixIdentity, clip);
    ASSERT_EQ(render(), 1);
    size_t i = 0;
    for (int y = 0; y < kSize; y += 7)
        for (int x = 0; x < kSize; x += 7) EXPECT_EQ(rgb(x, y), sampled[i++]) << x << "," << y;
    // The pixels came from the direct copy: a change there shows on the next redraw.
    auto* bitmap = reinterpret_cast<BitmapCharacter*>(character(1));
    ASSERT_NE(bitmap->direct_copy, nullptr);
    bitmap->direct_copy[3 * kSize + 3] = 0x07E0;  // pure green
    view_->full_redraw = 1;
    render();
    EXPECT_EQ(rgb(3, 3), (Rgb{0, 255, 0}));
}

// A canvas-wide UC bitmap inside a DirectOnly clip: its size comes from the codec stream, known
// only once it is decoded, and the direct copy still fills every row.
TEST_F(TraversalTest, DirectOnlyShapeCopiesEveryRowOfACodecBitmap) {
    codec_test::Bytes raw;
    for (int i = 0; i < kSize * kSize; ++i) raw.insert(raw.end(), {0xF8, 0x00});  // red, big-endian RGB565
    codec_test::Bytes tag = {1, 0};
    const codec_test::Bytes stream = codec_test::uc_stream(2, 1, kSize, kSize, raw);
    tag.insert(tag.end(), stream.begin(), stream.end());
    TagWriter t(8);
    t.tag(TAG_OWN_BITMAP_16, tag);
    open(with_canvas_fill(t), kSize, kSize, CANVAS_FORMAT_RGB565, 2);
    DisplayObject* clip = place(10, 1);
    clip->name_flags[DISPLAY_NAME_DIRECT_ONLY] = 1;
    place(2, 1, kMatrixIdentity, clip);
    ASSERT_EQ(render(), 1);
    for (const int y : {0, 31, kSize - 1}) EXPECT_EQ(rgb(5, y), (Rgb{255, 0, 0})) << y;
    ASSERT_NE(reinterpret_cast<BitmapCharacter*>(character(1))->direct_copy, nullptr) << "drawn by the direct copy";
}

// The topmost level root linked to a canvas-sized opaque 32-bit bitmap, when it alone changed,
// is copied to the canvas as it stands (no rasterizing: its own drawing is not drawn). The
// condition is built here by hand: content's attachBitmap places a child, never this link.
TEST_F(TraversalTest, ATopLevelRootShowingACanvasBitmapIsCopiedStraight) {
    open(basic_content(), kSize, kSize);
    DisplayObject* level = place(10, 1);
    ASSERT_EQ(render(), 1);
    auto* store = static_cast<BitmapDataStore*>(heap_alloc_zeroed(view_->runtime->heap, sizeof(BitmapDataStore)));
    bitmap_store_create(store, kSize, kSize, 0xFF00FF00u, BITMAP_FORMAT_ARGB_OPAQUE, player_);
    bitmap_store_set_pixel32(store, 3, 4, 0xFFFF0000u);
    level->attached_bitmap = store;
    display_invalidate(level);
    EXPECT_EQ(view_->single_dirty, level);
    EXPECT_EQ(render(), 1);
    EXPECT_EQ(rgb(3, 4), (Rgb{255, 0, 0}));
    EXPECT_EQ(rgb(40, 40), (Rgb{0, 255, 0}));
    // Under another level it is drawn the ordinary way, which does not follow the link.
    place(10, 2);
    render();
    display_invalidate(level);
    view_->full_redraw = 1;
    EXPECT_EQ(render(), 1);
    EXPECT_EQ(rgb(3, 4), kWhite);
    level->attached_bitmap = nullptr;
    bitmap_store_dispose(store);
    heap_free_block(store);
}

// A cached clip whose shape fills with a bitmap keeps the fill in its cache (the cache's own id
// means nothing to the dictionary's bitmaps).
TEST_F(TraversalTest, CachedClipKeepsItsBitmapFills) {
    open(canvas_bitmap_content(), kSize, kSize, CANVAS_FORMAT_RGB565, 2);
    DisplayObject* clip = place(10, 1);
    place(2, 1, kMatrixIdentity, clip);
    bitmap_cache_request(clip, 1);
    ASSERT_EQ(render(), 1);
    ASSERT_NE(clip->cache_bitmap, nullptr);
    EXPECT_EQ(rgb(40, 20), (Rgb{165, 81, 206}));
}

TEST_F(TraversalTest, CanvasSizedBitmapInADirectOnlyClipIsWrittenStraight) {
    open(canvas_bitmap_content(), kSize, kSize, CANVAS_FORMAT_RGB565, 2);
    DisplayObject* clip = place(10, 1);
    clip->name_flags[DISPLAY_NAME_DIRECT_ONLY] = 1;
    place(1, 1, kMatrixIdentity, clip);
    ASSERT_EQ(render(), 1);
    EXPECT_EQ(rgb(0, 0), (Rgb{0, 0, 206}));
    EXPECT_EQ(rgb(40, 20), (Rgb{165, 81, 206}));
}

// A Background clip is captured into the background copy on its first frame; later regions start
// from the copy, so whatever moves over it uncovers the captured pixels.
TEST_F(TraversalTest, BackgroundClipIsCapturedAndRestoredFromTheCopy) {
    open(basic_content(), kSize, kSize);
    DisplayObject* bg = place(10, 1);
    bg->name_flags[DISPLAY_NAME_BACKGROUND] = 1;
    place(2, 1, kMatrixIdentity, bg);  // blue 40 x 40
    DisplayObject* red = place(1, 2, translate(10 * kPx, 10 * kPx));
    ASSERT_EQ(render(), 1);
    EXPECT_EQ(view_->background_object, bg);
    EXPECT_EQ(rgb(15, 15), (Rgb{255, 0, 0}));
    red->matrix = translate(44 * kPx, 44 * kPx);
    display_invalidate(red);
    render();
    EXPECT_EQ(rgb(15, 15), (Rgb{0, 0, 255}));
    EXPECT_EQ(rgb(50, 50), (Rgb{255, 0, 0}));
    EXPECT_EQ(rgb(42, 20), kWhite);
}

// The focus frame lies two pixels outside the bounds at the top and left, one at the bottom and
// right, three pixels wide, in opaque yellow.
TEST_F(TraversalTest, FocusRectangleFramesTheFocusedInstance) {
    open(basic_content(), kSize, kSize, CANVAS_FORMAT_RGB565, 2);
    DisplayObject* square = place(1, 1, translate(20 * kPx, 20 * kPx));  // pixels 20..40
    view_->focus_object = square;
    view_->focus_rect_shown = 1;
    view_->full_redraw = 1;
    ASSERT_EQ(render(), 1);
    constexpr Rgb kYellow{255, 255, 0};
    EXPECT_EQ(rgb(18, 30), kYellow);  // left side: pixels 18..20
    EXPECT_EQ(rgb(20, 30), kYellow);
    EXPECT_EQ(rgb(17, 30), kWhite);
    EXPECT_EQ(rgb(21, 30), (Rgb{255, 0, 0}));
    EXPECT_EQ(rgb(40, 30), kYellow);  // right side: pixels 38..40
    EXPECT_EQ(rgb(41, 30), kWhite);
    EXPECT_EQ(rgb(30, 18), kYellow);
    EXPECT_EQ(rgb(30, 40), kYellow);
    EXPECT_EQ(rgb(30, 41), kWhite);
    // The field the host is editing has neither its frame nor its content drawn by the engine.
    view_->edited_field = square;
    view_->full_redraw = 1;
    render();
    EXPECT_EQ(rgb(19, 30), kWhite);
    EXPECT_EQ(rgb(30, 30), kWhite);
    view_->draw_edited_field = 1;
    view_->full_redraw = 1;
    render();
    EXPECT_EQ(rgb(30, 30), (Rgb{255, 0, 0}));
    display_remove(view_->root, DISPLAY_FRAME_SCRIPT, 1, nullptr);
    EXPECT_EQ(view_->focus_object, nullptr);
    EXPECT_EQ(view_->edited_field, nullptr);
}

// With the ripple effect running, the water is rendered at the PX_WaterLevel instance: what was
// drawn before it is refracted, the instance itself is drawn over the water unchanged.
TEST_F(TraversalTest, WaterLevelInstanceIsDrawnOverTheRefractedWater) {
    open(basic_content(), kSize, kSize, CANVAS_FORMAT_RGB565, 2);
    RippleEffect effect;
    ripple_effect_reset(&effect);
    ripple_set_view(&effect, BoundsRect{0, 0, kSize, kSize}, kMatrixIdentity, 0);
    ripple_init(&effect, &view_->canvas, view_->runtime->heap);
    const RippleDrop drop{40, 12, RIPPLE_DROP_CIRCLE, 0, 0};
    ripple_disturb(&effect, 20, 20, &drop, &view_->canvas, view_->runtime->heap);
    ASSERT_EQ(effect.active, 1);
    for (int i = 0; i < 4; ++i) ripple_step(&effect, &view_->canvas, view_->runtime->heap);
    view_->ripple = &effect;

    place(2, 1);  // blue 40 x 40 under the water
    DisplayObject* level = place(10, 2);
    level->name_flags[DISPLAY_NAME_PX_WATER_LEVEL] = 1;
    place(1, 1, translate(44 * kPx, 44 * kPx), level);  // red square above the water
    ASSERT_EQ(render(), 1);
    EXPECT_NE(effect.snapshot, nullptr);  // the water took its copy of the canvas
    long changed = 0;
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 44; ++x) {
            const Rgb c = rgb(x, y);
            const bool plain = (x < 40 && y < 40) ? c == Rgb{0, 0, 255} : c == kWhite;
            changed += plain ? 0 : 1;
        }
    EXPECT_GT(changed, 0);  // the blue square's edge is displaced by the waves
    EXPECT_EQ(rgb(50, 50), (Rgb{255, 0, 0}));
    EXPECT_EQ(rgb(62, 62), (Rgb{255, 0, 0}));
    view_->ripple = nullptr;
    ripple_stop(&effect);
}

TEST_F(TraversalTest, ExportsAreFoundThroughTheInstancesMovie) {
    TagWriter t = basic_content();
    t.export_assets({{2, "blueSquare"}});
    open(t, kSize, kSize);
    DisplayObject* clip = place(10, 1);
    EXPECT_EQ(display_find_export(clip, "blueSquare"), character(2));
    EXPECT_EQ(display_find_export(clip, "nothing"), nullptr);
    EXPECT_EQ(display_find_export(nullptr, "blueSquare"), nullptr);
}

// Two 2 x 1 ARGB bitmaps: the mask's alpha (scaled by its colour transform) multiplies the
// target's; pixels outside the mask's placement are transparent.
TEST(BitmapAlphaMask, MultipliesAlphaWhereTheBitmapsOverlap) {
    FakeHost host;
    std::vector<uint8_t> block(4u << 20);
    lqCore* player = player_create(nullptr, block.size(), block.data(), 1, host.seam());
    ASSERT_NE(player, nullptr);
    uint32_t target_px[2] = {0xFF804020u, 0x80FF0000u};
    uint32_t mask_px[2] = {0x80000000u, 0xFF000000u};
    BitmapCharacter target{}, mask{};
    for (auto [b, px] : {std::pair{&target, target_px}, std::pair{&mask, mask_px}}) {
        b->header.type = CHARACTER_BITMAP;
        b->format = BITMAP_FORMAT_ARGB;
        b->width = 2;
        b->height = 1;
        b->data = px;
        b->data_size = 8;
    }
    // The mask sits one pixel to the right: target pixel 1 meets mask pixel 0.
    ASSERT_EQ(bitmap_apply_alpha_mask(&target, &mask, Point32{0, 0}, Point32{1, 0}, nullptr, nullptr, player), 1);
    const auto* out = static_cast<const uint8_t*>(target.render_copy);
    EXPECT_EQ(out[3], 0);  // no mask pixel over target pixel 0
    EXPECT_EQ(out[7], 0x80 * 0x80 / 255);
    EXPECT_EQ(target.pixel_kind, PIXEL_KIND_ARGB32);
    // An alpha offset on the mask's transform lifts the mask.
    CxForm lift = kCxFormNeutral;
    lift.add_a = 127;
    lift.flags = CXFORM_HAS_ADD;
    ASSERT_EQ(bitmap_apply_alpha_mask(&target, &mask, Point32{0, 0}, Point32{1, 0}, nullptr, &lift, player), 1);
    EXPECT_EQ(static_cast<const uint8_t*>(target.render_copy)[7], 0x80 * 255 / 255);
    // 16-bit data cannot be read as ARGB words: refused.
    mask.format = BITMAP_FORMAT_RGB565;
    EXPECT_EQ(bitmap_apply_alpha_mask(&target, &mask, Point32{0, 0}, Point32{0, 0}, nullptr, nullptr, player), 0);
    heap_free_block(target.render_copy);
    player_delete(player);
}

}  // namespace
