/*
 * Exercises the bitmap store through its public functions on a real player heap, covering
 * creation, pixel access, change tracking, viewer and fill-user bookkeeping, fillRect, floodFill
 * and the region copies. Each test makes stores through the fixture, acts on them, and checks the
 * pixels, rectangles and refcounts left behind. The display list is replaced by four recording
 * callbacks that append one text line per call to a shared vector, so tests can assert both which
 * display objects were touched and in what order. SetUp installs the recorder before any store
 * exists, and TearDown disposes every store before the player and its heap go away.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "player/bitmap_store.h"
#include "player/player.h"
#include "runtime/heap.h"
#include "runtime/script_object.h"
#include "support/fake_host.h"

namespace {

// 48 MiB fits the 1024 x 1023 corridor (about 4 MiB) and the 40000 x 2 strip, but not the 0xFFFF x
// 0x2000 store, whose allocation must fail.
constexpr size_t kHeapBytes = 48u << 20;

// What the store asked of the display list, in order.
std::vector<std::string>* g_calls = nullptr;

// Keeps only the low byte, so viewer(5) at 0x1005 is logged as "5". Names stay distinct only while
// every fake viewer number is below 256.
std::string name_of(const DisplayObject* o) { return std::to_string(reinterpret_cast<uintptr_t>(o) & 0xFF); }

// Positional initialisation of the four callbacks. The tests below expect link on attach_clip,
// invalidate on a reported change, and remove and drop for viewers and fill users on dispose.
const BitmapStoreDisplayOps kRecordingOps = {
    [](DisplayObject* o) { g_calls->push_back("invalidate " + name_of(o)); },
    [](DisplayObject* o) { g_calls->push_back("remove " + name_of(o)); },
    [](DisplayObject* o, BitmapDataStore*) { g_calls->push_back("link " + name_of(o)); },
    [](DisplayObject* o, BitmapDataStore*) { g_calls->push_back("drop " + name_of(o)); },
};

// Display objects are opaque to the store: distinct fake addresses whose low byte names them.
DisplayObject* viewer(uintptr_t n) { return reinterpret_cast<DisplayObject*>(0x1000 + n); }

// Field-by-field equality. Rectangles here are half-open, so xmax and ymax lie one past the last
// covered pixel: the single pixel (1,1) is {1,1,2,2}.
bool same_rect(const BoundsRect& a, const BoundsRect& b) {
    return a.xmin == b.xmin && a.ymin == b.ymin && a.xmax == b.xmax && a.ymax == b.ymax;
}

// Owns one player per test, built inside a malloc'd block, plus every store made through make().
// TearDown therefore disposes the stores even when an assertion ended the test early.
class BitmapStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The player lives inside this block, so the block may be freed only after player_delete.
        block_ = std::malloc(kHeapBytes);
        player_ = player_create(nullptr, kHeapBytes, block_, 1, host_.seam());
        // A fatal failure here ends SetUp before the recorder is installed, and gtest then skips
        // the test body.
        ASSERT_NE(player_, nullptr);
        // g_calls must point at this test's vector before the ops are installed, because the
        // lambdas dereference it without a check on any store call that reaches the display list.
        g_calls = &calls_;
        bitmap_store_set_display_ops(&kRecordingOps);
    }
    void TearDown() override {
        // Stores are disposed while the recorder and the heap still exist, since disposal issues
        // remove and drop calls and releases pixel buffers. Only after that is each struct
        // deleted.
        for (BitmapDataStore* s : stores_) {
            bitmap_store_dispose(s);
            delete s;
        }
        // The ops are global rather than per player, so they are cleared before g_calls goes null;
        // the next test installs them again.
        bitmap_store_set_display_ops(nullptr);
        g_calls = nullptr;
        player_delete(player_);
        std::free(block_);
    }

    // Zero-initialises the struct, lets bitmap_store_create fill it for this player, and records
    // it for TearDown. make itself never reports failure, so tests read width, height and data to
    // see how create treated bad sizes.
    BitmapDataStore* make(int32_t w, int32_t h, uint32_t colour, uint8_t format) {
        auto* s = new BitmapDataStore{};
        bitmap_store_create(s, w, h, colour, format, player_);
        stores_.push_back(s);
        return s;
    }
    EngineHeap* heap() { return player_heap(player_); }

    // The premultiplied render copy the decoder gives a transparent store.
    void give_render_copy(BitmapDataStore* s) {
        // Width x height x 4 is computed in size_t so that wide stores cannot overflow int. The
        // buffer is zeroed, so pixels that were never synchronised read as 0, which the sync tests
        // depend on.
        s->bitmap.render_copy = heap_alloc_zeroed(heap(), size_t{s->bitmap.width} * s->bitmap.height * 4);
        ASSERT_NE(s->bitmap.render_copy, nullptr);
        s->bitmap.pixel_kind = PIXEL_KIND_ARGB32;
        // Stride is bytes per row: a 256-wide store gets 1024.
        s->bitmap.stride = s->bitmap.width * 4u;
    }

    // Returns a reference into the 32-bit pixel array, row-major with width as the row length.
    // Nothing checks the format or the coordinates.
    static uint32_t& at(BitmapDataStore* s, int x, int y) {
        return bitmap_store_pixels32(s)[static_cast<size_t>(y) * s->bitmap.width + x];
    }
    // Same indexing as at(), but reads the premultiplied render copy installed by
    // give_render_copy.
    static uint32_t render_at(BitmapDataStore* s, int x, int y) {
        return static_cast<uint32_t*>(s->bitmap.render_copy)[static_cast<size_t>(y) * s->bitmap.width + x];
    }
    // Counts exact matches over all width x height pixels, which lets a test check a fill without
    // naming every pixel.
    static size_t count_of(BitmapDataStore* s, uint32_t value) {
        size_t n = 0;
        const uint32_t* px = bitmap_store_pixels32(s);
        for (size_t i = 0; i < size_t{s->bitmap.width} * s->bitmap.height; ++i) n += px[i] == value;
        return n;
    }

    FakeHost host_;
    void* block_ = nullptr;
    // The name of this player type is used as it stands.
    lqCore* player_ = nullptr;
    std::vector<BitmapDataStore*> stores_;
    std::vector<std::string> calls_;
};

// ---- creation ----

TEST_F(BitmapStoreTest, CreateFillsEachLayoutAsItsFormatSays) {
    // Every case is a 2 x 3 store, so bytes is 6 pixels times 2 for RGB565 and times 4 for each
    // 32-bit format. RGB565 keeps the top 5, 6 and 5 bits: 0x123456 gives 0x12>>3 = 2, 0x34>>2 =
    // 0x0D and 0x56>>3 = 0x0A, packed as 0x11AA. The opaque format forces alpha to 0xFF, and a
    // transparent colour with alpha 0 is stored as 0.
    struct Case {
        uint8_t format;
        uint32_t colour;
        uint32_t pixel;  // first pixel (16-bit stores: the word)
        uint32_t bytes;
        uint8_t has_alpha;
    } cases[] = {
        {BITMAP_FORMAT_RGB565, 0xFFFF0000u, 0xF800, 2 * 3 * 2, 0},
        {BITMAP_FORMAT_RGB565, 0x00123456u, 0x11AA, 2 * 3 * 2, 0},
        {BITMAP_FORMAT_ARGB_OPAQUE, 0x00123456u, 0xFF123456u, 2 * 3 * 4, 0},
        {BITMAP_FORMAT_ARGB, 0x00FF0000u, 0, 2 * 3 * 4, 1},
        {BITMAP_FORMAT_ARGB, 0x80FF0000u, 0x80FF0000u, 2 * 3 * 4, 1},
        {BITMAP_FORMAT_LOSSLESS, 0x00FF0000u, 0, 2 * 3 * 4, 0},  // another 32-bit format: as 101
    };
    for (const Case& c : cases) {
        // Tags any failure with the format number so the failing case can be told apart.
        SCOPED_TRACE(int{c.format});
        BitmapDataStore* s = make(2, 3, c.colour, c.format);
        EXPECT_EQ(s->bitmap.header.type, CHARACTER_BITMAP);
        EXPECT_EQ(s->bitmap.data_size, c.bytes);
        EXPECT_EQ(s->bitmap.has_alpha, c.has_alpha);
        EXPECT_EQ(s->bitmap.owns_data, 1);
        // A new store has nothing pending, even though create has written every pixel.
        EXPECT_TRUE(rect_is_empty(s->pending_change));
        ASSERT_NE(s->bitmap.data, nullptr);
        for (int i = 0; i < 6; ++i) {
            // RGB565 buffers are read as 16-bit words and all other formats as 32-bit words.
            const uint32_t p = c.format == BITMAP_FORMAT_RGB565 ? static_cast<uint16_t*>(s->bitmap.data)[i]
                                                                : static_cast<uint32_t*>(s->bitmap.data)[i];
            EXPECT_EQ(p, c.pixel) << i;
        }
    }
    // An undecoded store gets no buffer at all, whatever the colour.
    BitmapDataStore* none = make(4, 4, 0xFFFFFFFFu, BITMAP_FORMAT_UNDECODED);
    EXPECT_EQ(none->bitmap.data, nullptr);
    EXPECT_EQ(none->bitmap.data_size, 0u);
}

TEST_F(BitmapStoreTest, SizesAtAndBeyondTheLimits) {
    // w and h are the sides the caller asks for; width and height are the uint16_t sides the store
    // keeps. 0xFFFF x 0xFFFF x 4 bytes is about 2^34, and 0xFFFF x 0x7FFF x 2 is about 2^32, so
    // both are refused and keep sides 0. A zero side keeps the other side (here 10) but gets no
    // buffer.
    struct Case {
        int32_t w, h;
        uint8_t format;
        uint16_t width, height;  // what the store keeps
        bool pixels;
    } cases[] = {
        {0xFFFF, 1, BITMAP_FORMAT_ARGB, 0xFFFF, 1, true},
        {1, 0xFFFF, BITMAP_FORMAT_RGB565, 1, 0xFFFF, true},
        {0x10000, 1, BITMAP_FORMAT_ARGB, 0, 0, false},  // does not fit 16 bits
        {1, 0x10000, BITMAP_FORMAT_ARGB, 0, 0, false},
        {-1, 10, BITMAP_FORMAT_ARGB, 0, 0, false},
        {-2, -3, BITMAP_FORMAT_ARGB, 0, 0, false},  // a positive product of negative sides
        {INT32_MIN, INT32_MIN, BITMAP_FORMAT_ARGB, 0, 0, false},
        {0, 10, BITMAP_FORMAT_ARGB, 0, 10, false},                 // no buffer, no error
        {0xFFFF, 0xFFFF, BITMAP_FORMAT_ARGB_OPAQUE, 0, 0, false},  // byte size beyond 31 bits
        {0xFFFF, 0x7FFF, BITMAP_FORMAT_RGB565, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        // The fill colour plays no part here; only the sides and the buffer matter.
        BitmapDataStore* s = make(c.w, c.h, 0xFF00FF00u, c.format);
        EXPECT_EQ(s->bitmap.width, c.width);
        EXPECT_EQ(s->bitmap.height, c.height);
        EXPECT_EQ(s->bitmap.data != nullptr, c.pixels);
        if (!c.pixels) {
            EXPECT_EQ(s->bitmap.data_size, 0u);
        }
    }
}

// 0xFFFF x 0x2000 x 4 = 2,147,450,880 bytes, which is 32,768 below 2^31. Create accepts the size,
// but the heap cannot supply it. The store keeps its width, has no data, and every later operation
// must return without touching the absent buffer.
TEST_F(BitmapStoreTest, AFailedAllocationKeepsTheSizeWithoutPixels) {
    // Within the limits (just under 2^31 bytes) but far beyond this heap.
    BitmapDataStore* s = make(0xFFFF, 0x2000, 0, BITMAP_FORMAT_ARGB);
    EXPECT_EQ(s->bitmap.width, 0xFFFF);
    EXPECT_EQ(s->bitmap.data, nullptr);
    const BoundsRect all{0, 0, 10, 10};
    bitmap_store_fill_rect(s, &all, 0xFFFFFFFFu);
    bitmap_store_flood_fill(s, 0, 0, 0xFFFFFFFFu, heap());
    uint32_t p = 1;
    // On a store without pixels, get_pixel32 reports failure by returning false, while get_pixel
    // simply answers 0.
    EXPECT_FALSE(bitmap_store_get_pixel32(s, 0, 0, &p));
    EXPECT_EQ(bitmap_store_get_pixel(s, 0, 0), 0u);
}

TEST_F(BitmapStoreTest, DynamicIdsCountUpAndStayInTheirRange) {
    // Sets the player's counter directly to the last id below 0xFFFF, so the next two creations
    // show where the count wraps.
    player_->next_dynamic_character = 0xFFFE;
    EXPECT_EQ(make(1, 1, 0, BITMAP_FORMAT_ARGB)->bitmap.header.id, 0xFFFE);
    // 0xFFFF is the empty sprite's id and 0 the root's: the count starts over instead.
    EXPECT_EQ(make(1, 1, 0, BITMAP_FORMAT_ARGB)->bitmap.header.id, PLAYER_FIRST_DYNAMIC_CHARACTER);
    // After the wrap, counting continues upward from the first dynamic id.
    EXPECT_EQ(make(1, 1, 0, BITMAP_FORMAT_ARGB)->bitmap.header.id, PLAYER_FIRST_DYNAMIC_CHARACTER + 1);
}

// ---- pixel access ----

TEST_F(BitmapStoreTest, PixelReadsAndWritesFollowTheStoreKind) {
    BitmapDataStore* rgb = make(3, 3, 0xFFFF0000u, BITMAP_FORMAT_RGB565);
    BitmapDataStore* opaque = make(3, 3, 0, BITMAP_FORMAT_ARGB_OPAQUE);
    BitmapDataStore* clear = make(3, 3, 0x40112233u, BITMAP_FORMAT_ARGB);
    uint32_t p = 7;

    // 0xF800 is red 31, green 0, blue 0. Widening repeats the top bits, so 31<<3 | 31>>2 = 255 and
    // the result is 0xFF0000.
    EXPECT_EQ(bitmap_store_get_pixel(rgb, 1, 1), 0xFF0000u);  // 0xF800 widened
    // A 32-bit read is refused on an RGB565 store and returns false.
    EXPECT_FALSE(bitmap_store_get_pixel32(rgb, 1, 1, &p));
    // Pure green narrows to 0xFF>>2 = 63 in the middle six bits: 63<<5 = 0x07E0.
    bitmap_store_set_pixel(rgb, 0, 0, 0x0000FF00u);
    EXPECT_EQ(static_cast<uint16_t*>(rgb->bitmap.data)[0], 0x07E0);
    bitmap_store_set_pixel32(rgb, 1, 0, 0xFFFFFFFFu);  // no 32-bit writes into RGB565
    // Pixel 1 still holds the red that create wrote.
    EXPECT_EQ(static_cast<uint16_t*>(rgb->bitmap.data)[1], 0xF800);

    bitmap_store_set_pixel(clear, 1, 1, 0xFFAABBCCu);  // colour replaced, alpha 0x40 kept
    ASSERT_TRUE(bitmap_store_get_pixel32(clear, 1, 1, &p));
    EXPECT_EQ(p, 0x40AABBCCu);
    // Alpha 0 in a transparent store collapses the whole pixel to 0, as it does at creation.
    bitmap_store_set_pixel32(clear, 2, 2, 0x00FFFFFFu);
    EXPECT_EQ(at(clear, 2, 2), 0u);

    bitmap_store_set_pixel32(opaque, 0, 0, 0x12345678u);  // kept as given, read as opaque
    EXPECT_EQ(at(opaque, 0, 0), 0x12345678u);
    ASSERT_TRUE(bitmap_store_get_pixel32(opaque, 0, 0, &p));
    // The raw word keeps alpha 0x12, but a read of an opaque store reports alpha 0xFF.
    EXPECT_EQ(p, 0xFF345678u);

    // Each coordinate pair lies outside the 3 x 3 store, including the extremes, which must not
    // wrap into a valid index. Reads answer 0, and get_pixel32 still returns true for a 32-bit
    // store; writes are dropped.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 3}, {INT32_MIN, INT32_MAX}}) {
        EXPECT_EQ(bitmap_store_get_pixel(clear, x, y), 0u);
        ASSERT_TRUE(bitmap_store_get_pixel32(clear, x, y, &p));
        EXPECT_EQ(p, 0u);
        bitmap_store_set_pixel32(clear, x, y, 0xFFFFFFFFu);
        bitmap_store_set_pixel(rgb, x, y, 0xFFFFFFu);
    }
    // The loop left no 0xFFFFFFFF pixel behind; the pending rectangle checked next covers only the
    // writes at (1,1) and (2,2).
    EXPECT_EQ(count_of(clear, 0xFFFFFFFFu), 0u);
    // Each write marked exactly its pixel.
    EXPECT_TRUE(same_rect(clear->pending_change, BoundsRect{1, 1, 3, 3}));
}

// ---- change tracking ----

TEST_F(BitmapStoreTest, InvalidateMarksEveryViewerAndMergesTheirRectangles) {
    BitmapDataStore* s = make(10, 10, 0, BITMAP_FORMAT_ARGB);
    bitmap_store_attach_clip(s, viewer(1));
    bitmap_store_attach_clip(s, viewer(2));
    // Attaching logs link calls; clearing them leaves only the invalidate calls to compare.
    calls_.clear();

    // The single pixel at (4,5).
    const BoundsRect px{4, 5, 5, 6};
    bitmap_store_invalidate(s, &px);
    // Viewers are visited newest first: viewer 2 was attached last and is invalidated first.
    EXPECT_EQ(calls_, (std::vector<std::string>{"invalidate 2", "invalidate 1"}));
    // Viewer rectangles are in twips, 20 per pixel: {4,5,5,6} becomes {80,100,100,120}.
    const BoundsRect expected{80, 100, 100, 120};
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(same_rect(s->viewer_changes[i], expected)) << i;
    // The store's own pending change stays in pixels.
    EXPECT_TRUE(same_rect(s->pending_change, px));

    const BoundsRect corner{-3, -3, 1, 1};  // clamped to (0, 0, 1, 1)
    bitmap_store_invalidate(s, &corner);
    // Pending changes are merged as a union: {4,5,5,6} with {0,0,1,1} gives {0,0,5,6}.
    EXPECT_TRUE(same_rect(s->pending_change, BoundsRect{0, 0, 5, 6}));
    // The viewer's twips rectangle grows in the same way: {0,0,5,6} x 20.
    EXPECT_TRUE(same_rect(s->viewer_changes[0], BoundsRect{0, 0, 100, 120}));

    // Areas with nothing inside the bitmap change nothing, whatever their values.
    calls_.clear();
    // The rectangles lie right of the bitmap, have zero width, lie left of it, or are inverted at
    // the extremes. Each one clamps to an empty area and is dropped without any display call.
    for (BoundsRect r : {BoundsRect{20, 0, 30, 5}, BoundsRect{3, 3, 3, 9}, BoundsRect{-9, 0, -1, 5},
                         BoundsRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}})
        bitmap_store_invalidate(s, &r);
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(same_rect(s->pending_change, BoundsRect{0, 0, 5, 6}));

    // Extreme host rectangles clamp to the bitmap before they become twips.
    const BoundsRect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // Clamping to the 10 x 10 bitmap has to happen before the x20 conversion, because INT32_MAX in
    // twips would overflow.
    bitmap_store_invalidate(s, &huge);
    // 10 pixels x 20 = 200 twips on each side.
    EXPECT_TRUE(same_rect(s->viewer_changes[1], BoundsRect{0, 0, 200, 200}));
    // A null rectangle means the whole bitmap.
    bitmap_store_invalidate(s, nullptr);
    EXPECT_TRUE(same_rect(s->pending_change, BoundsRect{0, 0, 10, 10}));
}

TEST_F(BitmapStoreTest, SyncPremultipliesOnlyThePendingArea) {
    // Row = alpha, column = colour byte: every pair the renderer can meet.
    BitmapDataStore* s = make(256, 256, 0, BITMAP_FORMAT_ARGB);
    // The render copy must exist before sync can premultiply into it.
    give_render_copy(s);
    // Alpha a, red c, green 255 - c, blue c / 2, so every alpha meets every colour byte.
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t c = 0; c < 256; ++c) at(s, c, a) = a << 24 | c << 16 | (255 - c) << 8 | (c / 2);
    bitmap_store_attach_clip(s, viewer(1));

    // With nothing pending, sync still returns that viewer's change slot and writes nothing into
    // the render copy, which stays zeroed.
    EXPECT_EQ(bitmap_store_sync(s, viewer(1)), &s->viewer_changes[0]);  // nothing pending yet
    EXPECT_EQ(render_at(s, 255, 255), 0u);
    bitmap_store_invalidate(s, nullptr);
    EXPECT_EQ(bitmap_store_sync(s, viewer(9)), nullptr);  // not a viewer, the copy still happens
    // The sync cleared the pending change, even though it was asked about a non-viewer.
    EXPECT_TRUE(rect_is_empty(s->pending_change));
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t c = 0; c < 256; ++c) {
            const uint32_t p = render_at(s, c, a);
            // Each channel becomes channel x a / 255, truncated, and an alpha of 0 gives a zero
            // pixel.
            const uint32_t want =
                a == 0 ? 0 : a << 24 | (c * a / 255) << 16 | ((255 - c) * a / 255) << 8 | (c / 2 * a / 255);
            // ASSERT stops at the first mismatch instead of reporting up to 65,536 failures.
            ASSERT_EQ(p, want) << "alpha " << a << " colour " << c;
        }
    }
    // For alpha 0x80 and c = 255: red 255 x 128 / 255 = 128 = 0x80, green 0, blue 127 x 128 / 255
    // = 63.7, truncated to 0x3F.
    EXPECT_EQ(render_at(s, 0xFF, 0x80), 0x8080003Fu);

    // Later changes reach the copy only where they were reported.
    at(s, 0, 255) = 0x80FF0000u;
    at(s, 1, 255) = 0x80FF0000u;
    const BoundsRect one{0, 255, 1, 256};
    bitmap_store_invalidate(s, &one);
    bitmap_store_sync(s, viewer(1));
    // 0x80FF0000 premultiplied: red 255 x 128 / 255 = 0x80.
    EXPECT_EQ(render_at(s, 0, 255), 0x80800000u);
    // The unreported pixel still has its old value from the first sync: a = 255, c = 1, so red 1,
    // green 254 = 0xFE and blue 1 / 2 = 0.
    EXPECT_EQ(render_at(s, 1, 255), 0xFF01FE00u);  // the old pixel's copy

    // Without viewers nothing is synchronised and the change stays pending.
    BitmapDataStore* alone = make(2, 2, 0x80FF0000u, BITMAP_FORMAT_ARGB);
    give_render_copy(alone);
    bitmap_store_invalidate(alone, nullptr);
    // A store with no viewers returns null from sync and copies nothing.
    EXPECT_EQ(bitmap_store_sync(alone, viewer(1)), nullptr);
    // The change stays pending until some viewer synchronises.
    EXPECT_FALSE(rect_is_empty(alone->pending_change));
    EXPECT_EQ(render_at(alone, 0, 0), 0u);
}

TEST_F(BitmapStoreTest, SyncOfAKeyedRgb565StoreMakesTheKeyTransparent) {
    BitmapDataStore* s = make(3, 1, 0, BITMAP_FORMAT_RGB565);
    auto* px = static_cast<uint16_t*>(s->bitmap.data);
    px[0] = 0xF800;
    px[1] = 0x07E0;
    px[2] = 0x0821;  // smallest step of each channel: widening repeats the top bits
    // A keyed RGB565 store treats the colour_key word, here pure red, as transparent.
    s->bitmap.keyed = 1;
    s->bitmap.colour_key = 0xF800;
    give_render_copy(s);
    bitmap_store_attach_clip(s, viewer(1));
    bitmap_store_invalidate(s, nullptr);
    bitmap_store_sync(s, viewer(1));
    // The key pixel becomes fully transparent zero in the render copy.
    EXPECT_EQ(render_at(s, 0, 0), 0u);
    // 0x07E0 widens to green 63<<2 | 63>>4 = 255, with alpha 0xFF.
    EXPECT_EQ(render_at(s, 1, 0), 0xFF00FF00u);
    // 0x0821 has red 1, green 1 and blue 1. Red and blue widen to 1<<3 | 1>>2 = 8, and green to
    // 1<<2 | 1>>4 = 4.
    EXPECT_EQ(render_at(s, 2, 0), 0xFF080408u);
}

// ---- viewers, fill users, disposal ----

TEST_F(BitmapStoreTest, ViewersAndFillUsersHoldOneOwnerReferenceEach) {
    BitmapDataStore* s = make(4, 4, 0, BITMAP_FORMAT_ARGB);
    // A plain script object in the player's runtime. Its refcount starts at 1, which is the test's
    // own reference.
    ScriptObject* owner = object_alloc(&kPlainObjectClass, &player_->runtime);
    ASSERT_NE(owner, nullptr);
    s->owner_object = owner;

    bitmap_store_attach_clip(s, viewer(1));
    EXPECT_EQ(calls_, std::vector<std::string>{"link 1"});
    // Attaching a viewer adds exactly one owner reference.
    EXPECT_EQ(owner->refcount, 2u);

    bitmap_store_add_fill_user(s, viewer(5));
    bitmap_store_add_fill_user(s, viewer(5));  // already listed
    bitmap_store_add_fill_user(s, viewer(6));
    // The duplicate add was ignored, so there are two users, and the refcount is 1 + 1 viewer + 2
    // fill users = 4.
    EXPECT_EQ(s->fill_user_count, 2);
    EXPECT_EQ(owner->refcount, 4u);
    // Only a listed user gives back a reference: the repeat and viewer(7) change nothing, so 4 - 1
    // = 3.
    bitmap_store_remove_fill_user(s, viewer(5));
    bitmap_store_remove_fill_user(s, viewer(5));  // the second removal finds nothing
    bitmap_store_remove_fill_user(s, viewer(7));
    EXPECT_EQ(owner->refcount, 3u);
    // The list is not compacted: viewer 5's slot is nulled where it stood.
    EXPECT_EQ(s->fill_users[0], nullptr);  // the slot stays, empty

    // The test's own reference and the two the store holds.
    s->owner_object = nullptr;
    // The owner link is cut first, so the store no longer points at the object these three
    // releases free.
    for (int i = 0; i < 3; ++i) object_release(owner);
}

TEST_F(BitmapStoreTest, DisposeRemovesViewersDropsFillsAndFreesThePixels) {
    BitmapDataStore* s = make(8, 8, 0xFF000000u, BITMAP_FORMAT_ARGB);
    give_render_copy(s);
    // Three viewers and three fill users; the fill user 5 is then removed, leaving an empty slot.
    for (uintptr_t v : {1, 2, 3}) bitmap_store_attach_clip(s, viewer(v));
    for (uintptr_t v : {4, 5, 6}) bitmap_store_add_fill_user(s, viewer(v));
    bitmap_store_remove_fill_user(s, viewer(5));
    calls_.clear();

    bitmap_store_dispose(s);
    // Viewers are removed newest first, then fill users are dropped newest first, skipping the
    // empty slot that viewer 5 left.
    EXPECT_EQ(calls_, (std::vector<std::string>{"remove 3", "remove 2", "remove 1", "drop 6", "drop 4"}));
    // A disposed store is marked with its own format, and both buffers are gone.
    EXPECT_EQ(s->bitmap.format, BITMAP_FORMAT_DISPOSED);
    EXPECT_EQ(s->bitmap.data, nullptr);
    EXPECT_EQ(s->bitmap.render_copy, nullptr);
    EXPECT_EQ(s->shown_count, 0);
    EXPECT_EQ(s->fill_user_count, 0);
    // A disposed store answers like one without pixels and may be disposed again.
    uint32_t p;
    // With its buffer gone, the disposed store answers reads like a store that never had pixels.
    EXPECT_FALSE(bitmap_store_get_pixel32(s, 0, 0, &p));
    const BoundsRect all{0, 0, 8, 8};
    bitmap_store_fill_rect(s, &all, 0xFFFFFFFFu);
    // A second dispose must be harmless.
    bitmap_store_dispose(s);
}

// With no display ops, nothing is called, but the viewer list and twips rectangles are still kept.
TEST_F(BitmapStoreTest, WithoutDisplayOpsTheListsAreStillKept) {
    bitmap_store_set_display_ops(nullptr);
    BitmapDataStore* s = make(4, 4, 0, BITMAP_FORMAT_ARGB);
    bitmap_store_attach_clip(s, viewer(1));
    bitmap_store_invalidate(s, nullptr);
    // 4 x 4 pixels x 20 gives the 80 x 80 twips rectangle that sync returns for viewer 1.
    EXPECT_TRUE(same_rect(*bitmap_store_sync(s, viewer(1)), BoundsRect{0, 0, 80, 80}));
    bitmap_store_dispose(s);
    EXPECT_TRUE(calls_.empty());
}

// ---- fillRect ----

TEST_F(BitmapStoreTest, FillRectClampsAndInvalidatesTheClampedArea) {
    // Each rectangle is clamped to the 10 x 10 bitmap. filled counts the changed pixels, and
    // pending is the clamped area that was invalidated: {-5,-5,3,3} gives 3 x 3 = 9 pixels.
    struct Case {
        BoundsRect rect;
        size_t filled;
        BoundsRect pending;
    } cases[] = {
        {{-5, -5, 3, 3}, 9, {0, 0, 3, 3}},
        {{4, 4, 4, 9}, 0, kRectEmpty},  // xmin equal to xmax
        {{6, 2, 5, 4}, 0, kRectEmpty},
        {{20, 0, 30, 5}, 0, kRectEmpty},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 100, {0, 0, 10, 10}},
        {{9, 9, 11, 11}, 1, {9, 9, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rect.xmin) + "," + std::to_string(c.rect.ymin));
        BitmapDataStore* s = make(10, 10, 0xFF000000u, BITMAP_FORMAT_ARGB);
        // A viewer is attached so the fill goes through the same invalidation path as display
        // changes.
        bitmap_store_attach_clip(s, viewer(1));
        bitmap_store_fill_rect(s, &c.rect, 0xFF00FF00u);
        EXPECT_EQ(count_of(s, 0xFF00FF00u), c.filled);
        EXPECT_TRUE(same_rect(s->pending_change, c.pending));
    }
    // Checks the half-open edge: xmax 3 and ymax 3 stop before column 3 and row 3.
    BitmapDataStore* s = make(10, 10, 0xFF000000u, BITMAP_FORMAT_ARGB);
    const BoundsRect corner{-5, -5, 3, 3};
    bitmap_store_fill_rect(s, &corner, 0xFF00FF00u);
    EXPECT_EQ(at(s, 2, 2), 0xFF00FF00u);
    EXPECT_EQ(at(s, 3, 2), 0xFF000000u);
    EXPECT_EQ(at(s, 2, 3), 0xFF000000u);
}

TEST_F(BitmapStoreTest, FillRectColourFollowsTheFormat) {
    const BoundsRect all{0, 0, 2, 2};
    BitmapDataStore* opaque = make(2, 2, 0, BITMAP_FORMAT_ARGB_OPAQUE);
    bitmap_store_fill_rect(opaque, &all, 0x00123456u);
    // The opaque format forces alpha 0xFF onto the fill colour.
    EXPECT_EQ(count_of(opaque, 0xFF123456u), 4u);
    BitmapDataStore* clear = make(2, 2, 0xFFFFFFFFu, BITMAP_FORMAT_ARGB);
    bitmap_store_fill_rect(clear, &all, 0x00123456u);
    // A transparent store turns a colour with alpha 0 into 0.
    EXPECT_EQ(count_of(clear, 0u), 4u);
    bitmap_store_fill_rect(clear, &all, 0x01123456u);
    // Any nonzero alpha, even 1, is stored exactly as given, without premultiplying.
    EXPECT_EQ(count_of(clear, 0x01123456u), 4u);
    BitmapDataStore* rgb = make(2, 2, 0, BITMAP_FORMAT_RGB565);
    // RGB565 stores ignore fillRect: pixels keep create's colour 0, and nothing is invalidated.
    bitmap_store_fill_rect(rgb, &all, 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<uint16_t*>(rgb->bitmap.data)[0], 0);
    EXPECT_TRUE(rect_is_empty(rgb->pending_change));
}

// ---- floodFill ----

// 4-connected reference fill by breadth-first search.
void reference_fill(std::vector<uint32_t>& px, int w, int h, int x, int y, uint32_t fill) {
    const uint32_t old = px[static_cast<size_t>(y) * w + x];
    // Filling with the old colour would never finish, since filled pixels would still match it.
    if (old == fill) return;
    std::deque<std::pair<int, int>> todo{{x, y}};
    // The seed is marked before it is queued, and each neighbour is marked as it is queued, so
    // every pixel enters the queue at most once.
    px[static_cast<size_t>(y) * w + x] = fill;
    while (!todo.empty()) {
        auto [cx, cy] = todo.front();
        todo.pop_front();
        const std::pair<int, int> next[] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
        for (auto [nx, ny] : next) {
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            uint32_t& p = px[static_cast<size_t>(ny) * w + nx];
            if (p != old) continue;
            p = fill;
            todo.emplace_back(nx, ny);
        }
    }
}

// Each seed gives a different 61 x 47 noise field, so the store's fill is compared with the
// breadth-first reference on 12 unrelated layouts.
TEST_F(BitmapStoreTest, FloodFillMatchesAReferenceFillOnNoise) {
    // Sparse and dense noise give runs that leak back around obstacles in every direction.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const int w = 61, h = 47;
        BitmapDataStore* s = make(w, h, 0xFF000000u, BITMAP_FORMAT_ARGB_OPAQUE);
        std::mt19937 rng(seed);
        // Wall density rises from 28% to 61% across the seeds, from open fields to isolated
        // pockets.
        const uint32_t wall_percent = 25 + seed * 3;
        std::vector<uint32_t> expected(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = bitmap_store_pixels32(s)[i] = rng() % 100 < wall_percent ? 0xFFFFFFFFu : 0xFF000000u;
        // The start point may land on a wall; both fills then colour that wall's connected region
        // instead.
        const int x = static_cast<int>(rng() % w), y = static_cast<int>(rng() % h);
        reference_fill(expected, w, h, x, y, 0xFF0000FFu);
        bitmap_store_flood_fill(s, x, y, 0xFF0000FFu, heap());
        ASSERT_EQ(std::vector<uint32_t>(bitmap_store_pixels32(s), bitmap_store_pixels32(s) + expected.size()),
                  expected);
    }
}

// A long winding region shows that the fill keeps its work list on the heap and does not recurse
// once per pixel.
TEST_F(BitmapStoreTest, FloodFillOfLargeAndWindingAreasNeedsNoDeepStack) {
    // A serpentine corridor through 1024 x 1023: one connected path as long as half the pixels.
    const int w = 1024, h = 1023;
    BitmapDataStore* s = make(w, h, 0xFF000000u, BITMAP_FORMAT_ARGB_OPAQUE);
    // Each odd row is a wall with one gap, at the right end for rows 1, 5, 9, ... and at the left
    // end for rows 3, 7, 11, .... The 512 even rows thus join into one snake of over half a
    // million pixels.
    for (int y = 1; y < h; y += 2)
        for (int x = 0; x < w; ++x)
            if (x != ((y / 2) % 2 == 0 ? w - 1 : 0)) at(s, x, y) = 0xFFFFFFFFu;
    // The walls are counted first so the test can show the fill never crossed them.
    const size_t walls = count_of(s, 0xFFFFFFFFu);
    bitmap_store_flood_fill(s, 0, 0, 0xFF00FF00u, heap());
    EXPECT_EQ(count_of(s, 0xFF000000u), 0u);
    EXPECT_EQ(count_of(s, 0xFFFFFFFFu), walls);

    // One colour everywhere: every pixel.
    BitmapDataStore* plain = make(100, 100, 0xFF123456u, BITMAP_FORMAT_ARGB_OPAQUE);
    // A viewer is attached so the fill's invalidation is recorded.
    bitmap_store_attach_clip(plain, viewer(1));
    bitmap_store_flood_fill(plain, 50, 99, 0xFFABCDEFu, heap());
    EXPECT_EQ(count_of(plain, 0xFFABCDEFu), 10000u);
    // A fill that reaches every pixel reports the whole bitmap as changed.
    EXPECT_TRUE(same_rect(plain->pending_change, BoundsRect{0, 0, 100, 100}));

    // Wider than a signed 16-bit column.
    BitmapDataStore* wide = make(40000, 2, 0xFF000000u, BITMAP_FORMAT_ARGB_OPAQUE);
    // A single wall at (39999, 0). Starting from (39998, 1), the fill reaches every other pixel:
    // 80000 - 1 = 79999, at column indices beyond 32767.
    at(wide, 39999, 0) = 0xFFFFFFFFu;
    bitmap_store_flood_fill(wide, 39998, 1, 0xFF0000FFu, heap());
    EXPECT_EQ(count_of(wide, 0xFF0000FFu), 79999u);
}

TEST_F(BitmapStoreTest, FloodFillThatHasNothingToDo) {
    BitmapDataStore* s = make(10, 10, 0xFF123456u, BITMAP_FORMAT_ARGB);
    bitmap_store_attach_clip(s, viewer(1));
    calls_.clear();
    bitmap_store_flood_fill(s, 3, 3, 0xFF123456u, heap());  // already the colour
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {10, 0}, {0, 10}, {INT32_MAX, INT32_MIN}})
        bitmap_store_flood_fill(s, x, y, 0xFFFFFFFFu, heap());
    // The no-op fills and out-of-range starts changed no pixel, made no display call and left
    // nothing pending.
    EXPECT_EQ(count_of(s, 0xFF123456u), 100u);
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(rect_is_empty(s->pending_change));

    // A transparent store takes a colour with alpha 0 as 0; a store already 0 then has nothing.
    bitmap_store_flood_fill(s, 0, 0, 0x00FFFFFFu, heap());
    // 0x00FFFFFF is stored as 0 in this transparent store, so all 100 pixels now match.
    EXPECT_EQ(count_of(s, 0u), 100u);
    calls_.clear();
    // 0x00ABCDEF also becomes 0, the colour already at the start point, so nothing happens.
    bitmap_store_flood_fill(s, 0, 0, 0x00ABCDEFu, heap());
    EXPECT_TRUE(calls_.empty());

    // Flood fill leaves RGB565 stores alone: pixel 5 still holds create's red.
    BitmapDataStore* rgb = make(4, 4, 0xFFFF0000u, BITMAP_FORMAT_RGB565);
    bitmap_store_flood_fill(rgb, 0, 0, 0xFF00FF00u, heap());
    EXPECT_EQ(static_cast<uint16_t*>(rgb->bitmap.data)[5], 0xF800);
    BitmapDataStore* t = make(4, 4, 0xFF000000u, BITMAP_FORMAT_ARGB);
    bitmap_store_flood_fill(t, 0, 0, 0xFFFFFFFFu, nullptr);  // no heap for the stack
    EXPECT_EQ(count_of(t, 0xFF000000u), 16u);
}

// ---- region copies ----

// A 10 x 4 store whose pixels name their position: 0xFF00YYXX.
BitmapDataStore* numbered(BitmapDataStore* s) {
    // Pixel (x, y) holds 0xFF00YYXX, so (3, 2) holds 0xFF000203, and any copied pixel shows where
    // it came from. The 10 x 4 in the comment above is only what the tests use; any size works.
    for (int y = 0; y < s->bitmap.height; ++y)
        for (int x = 0; x < s->bitmap.width; ++x)
            bitmap_store_pixels32(s)[static_cast<size_t>(y) * s->bitmap.width + x] = 0xFF000000u | y << 8 | x;
    return s;
}

TEST_F(BitmapStoreTest, CopyPixelsClipsRectanglesAndPoints) {
    // written is the copy's return value: 1 when something was copied, 0 when nothing was. With dx
    // = -5, source column 5 lands in column 0, so (0,1) holds 0xFF000105. {-100,-100,3,2} clips to
    // the source's {0,0,3,2}; placed at (7,2) it covers {7,2,10,4}, and (9,3) takes source (2,1).
    struct Case {
        BoundsRect rect;
        int32_t dx, dy;
        int written;
        int dest_x, dest_y;  // a destination pixel to check
        uint32_t value;      // what it holds afterwards
        BoundsRect pending;
    } cases[] = {
        {{0, 0, 10, 4}, -5, 0, 1, 0, 1, 0xFF000105u, {0, 0, 5, 4}},       // source column x0 + 5 to column 0
        {{-100, -100, 3, 2}, 7, 2, 1, 9, 3, 0xFF000102u, {7, 2, 10, 4}},  // clipped by both bitmaps
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0, 0, 1, 9, 3, 0xFF000309u, {0, 0, 10, 4}},
        {{0, 0, 10, 4}, INT32_MIN, INT32_MIN, 0, 0, 0, 0u, kRectEmpty},
        {{0, 0, 10, 4}, 10, 0, 0, 0, 0, 0u, kRectEmpty},
        {{0, 0, 10, 4}, INT32_MAX, INT32_MAX, 0, 0, 0, 0u, kRectEmpty},
        {{5, 0, 5, 4}, 0, 0, 0, 0, 0, 0u, kRectEmpty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        BitmapDataStore* src = numbered(make(10, 4, 0, BITMAP_FORMAT_ARGB));
        BitmapDataStore* dst = make(10, 4, 0, BITMAP_FORMAT_ARGB);
        // A null alpha bitmap means a plain copy.
        EXPECT_EQ(bitmap_store_copy_pixels(dst, src, &c.rect, c.dx, c.dy, nullptr, 0, 0, heap()), c.written);
        // When nothing is copied, (0,0) keeps create's 0.
        EXPECT_EQ(at(dst, c.dest_x, c.dest_y), c.value);
        EXPECT_TRUE(same_rect(dst->pending_change, c.pending));
    }
}

TEST_F(BitmapStoreTest, CopyOntoItselfReadsThePixelsAsTheyWere) {
    // Shifting both ways overlaps the source and destination in opposite directions, so a plain
    // in-place pass would read pixels it had already overwritten in one of them.
    for (int32_t shift : {2, -2}) {
        SCOPED_TRACE(shift);
        BitmapDataStore* s = numbered(make(10, 4, 0, BITMAP_FORMAT_ARGB));
        const BoundsRect rect{0, 0, 10, 4};
        EXPECT_EQ(bitmap_store_copy_pixels(s, s, &rect, shift, shift, nullptr, 0, 0, heap()), 1);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10; ++x) {
                // Each expected value comes from the original numbering, never from pixels already
                // written.
                const int sx = x - shift, sy = y - shift;
                const bool copied = sx >= 0 && sy >= 0 && sx < 10 && sy < 4;
                const uint32_t want = copied ? 0xFF000000u | sy << 8 | sx : 0xFF000000u | y << 8 | x;
                ASSERT_EQ(at(s, x, y), want) << x << "," << y;
            }
    }
    // The same overlap through copyChannel (red into green and blue).
    BitmapDataStore* s = numbered(make(10, 1, 0, BITMAP_FORMAT_ARGB));
    // Red carries the column number, so every copied byte can be traced back to its source column.
    for (int x = 0; x < 10; ++x) at(s, x, 0) = 0xFF000000u | static_cast<uint32_t>(x) << 16;
    const BoundsRect rect{0, 0, 10, 1};
    // dx = 1 copies column x - 1's red into column x's green and blue.
    ASSERT_EQ(bitmap_store_copy_channel(s, s, &rect, 1, 0, BITMAP_CHANNEL_RED,
                                        BITMAP_CHANNEL_GREEN | BITMAP_CHANNEL_BLUE, heap()),
              1);
    // Column x keeps red x and gets x - 1 in green and blue, which shows the copy read a snapshot
    // and did not cascade along the row.
    for (int x = 1; x < 10; ++x) EXPECT_EQ(at(s, x, 0), 0xFF000000u | x << 16 | (x - 1) << 8 | (x - 1)) << x;
    // Without a heap for the copy nothing is done.
    EXPECT_EQ(bitmap_store_copy_pixels(s, s, &rect, 1, 0, nullptr, 0, 0, nullptr), 0);
}

TEST_F(BitmapStoreTest, CopyPixelsBetweenFormats) {
    const BoundsRect one{0, 0, 1, 1};
    // Transparent onto transparent replaces the pixel. Opaque onto transparent forces alpha 0xFF.
    // Transparent onto opaque blends: 0x80FF0000 over 0xFF0000FF gives red 255 x 128 / 255 = 0x80
    // and blue 255 x 127 / 255 = 0x7F.
    struct Case {
        uint8_t src_format, dst_format;
        uint32_t src, dst, result;
    } cases[] = {
        {BITMAP_FORMAT_ARGB, BITMAP_FORMAT_ARGB, 0x80FF0000u, 0xFF0000FFu, 0x80FF0000u},
        {BITMAP_FORMAT_ARGB_OPAQUE, BITMAP_FORMAT_ARGB, 0x12345678u, 0, 0xFF345678u},
        // Transparent over opaque: premultiplied source plus the uncovered destination.
        {BITMAP_FORMAT_ARGB, BITMAP_FORMAT_ARGB_OPAQUE, 0x80FF0000u, 0xFF0000FFu, 0xFF80007Fu},
        {BITMAP_FORMAT_ARGB, BITMAP_FORMAT_ARGB_OPAQUE, 0x00FF0000u, 0xFF0000FFu, 0xFF0000FFu},
        {BITMAP_FORMAT_ARGB, BITMAP_FORMAT_ARGB_OPAQUE, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        BitmapDataStore* src = make(1, 1, 0, c.src_format);
        BitmapDataStore* dst = make(1, 1, 0, c.dst_format);
        at(src, 0, 0) = c.src;
        at(dst, 0, 0) = c.dst;
        bitmap_store_copy_pixels(dst, src, &one, 0, 0, nullptr, 0, 0, heap());
        EXPECT_EQ(at(dst, 0, 0), c.result) << std::hex << c.src << " onto " << c.dst;
    }
    // Copies to and from RGB565 are refused in both directions and return 0.
    BitmapDataStore* rgb = make(1, 1, 0, BITMAP_FORMAT_RGB565);
    BitmapDataStore* dst = make(1, 1, 0, BITMAP_FORMAT_ARGB);
    EXPECT_EQ(bitmap_store_copy_pixels(dst, rgb, &one, 0, 0, nullptr, 0, 0, heap()), 0);
    EXPECT_EQ(bitmap_store_copy_pixels(rgb, dst, &one, 0, 0, nullptr, 0, 0, heap()), 0);
}

TEST_F(BitmapStoreTest, CopyPixelsWithAnAlphaBitmap) {
    BitmapDataStore* src = make(4, 1, 0xFF112233u, BITMAP_FORMAT_ARGB);
    at(src, 3, 0) = 0x80112233u;
    // The mask is narrower than the 4-wide source, and its three pixels have alpha 0, 0x80 and
    // 0xFF.
    BitmapDataStore* mask = make(3, 1, 0, BITMAP_FORMAT_ARGB);
    at(mask, 0, 0) = 0x00FFFFFFu;
    at(mask, 1, 0) = 0x80000000u;
    at(mask, 2, 0) = 0xFF000000u;
    const BoundsRect rect{0, 0, 4, 1};

    BitmapDataStore* dst = make(4, 1, 0xFFEEEEEEu, BITMAP_FORMAT_ARGB);
    ASSERT_EQ(bitmap_store_copy_pixels(dst, src, &rect, 0, 0, mask, 0, 0, heap()), 1);
    // A mask alpha of 0 turns the whole pixel into 0.
    EXPECT_EQ(at(dst, 0, 0), 0u);           // mask alpha 0
    EXPECT_EQ(at(dst, 1, 0), 0x80112233u);  // 255 x 128 / 255
    EXPECT_EQ(at(dst, 2, 0), 0xFF112233u);
    EXPECT_EQ(at(dst, 3, 0), 0xFFEEEEEEu);  // past the mask's right edge

    // An alpha point left of the mask: the columns with no mask pixel are left alone.
    BitmapDataStore* dst2 = make(4, 1, 0xFFEEEEEEu, BITMAP_FORMAT_ARGB);
    // The mask column for destination column x is x + (-2). Columns 0 and 1 map to -2 and -1,
    // outside the mask, and column 3 maps to mask column 1.
    ASSERT_EQ(bitmap_store_copy_pixels(dst2, src, &rect, 0, 0, mask, -2, 0, heap()), 1);
    EXPECT_EQ(at(dst2, 0, 0), 0xFFEEEEEEu);
    EXPECT_EQ(at(dst2, 1, 0), 0xFFEEEEEEu);
    // Column 2 uses mask column 0, whose alpha is 0.
    EXPECT_EQ(at(dst2, 2, 0), 0u);
    EXPECT_EQ(at(dst2, 3, 0), 0x40112233u);  // 0x80 x 0x80 / 255 = 0x40
    BitmapDataStore* dst3 = make(4, 1, 0xFFEEEEEEu, BITMAP_FORMAT_ARGB);
    // When no destination pixel meets the mask, all are untouched, but the call still returns 1.
    EXPECT_EQ(bitmap_store_copy_pixels(dst3, src, &rect, 0, 0, mask, INT32_MAX, INT32_MIN, heap()), 1);
    EXPECT_EQ(count_of(dst3, 0xFFEEEEEEu), 4u);
}

TEST_F(BitmapStoreTest, CopyChannelRefusesUnknownChannels) {
    const BoundsRect rect{0, 0, 1, 1};
    BitmapDataStore* src = make(1, 1, 0x11223344u, BITMAP_FORMAT_ARGB);
    // The source is 0x11223344. Copying alpha into red gives 0xAA11BBCC, and blue into alpha and
    // green gives 0x44BB44CC. A source that is not exactly one channel, or a destination with no
    // channel bit, leaves the destination unchanged.
    struct Case {
        uint32_t from, to;
        uint32_t result;
    } cases[] = {
        {BITMAP_CHANNEL_ALPHA, BITMAP_CHANNEL_RED, 0xAA11BBCCu},
        {BITMAP_CHANNEL_BLUE, BITMAP_CHANNEL_ALPHA | BITMAP_CHANNEL_GREEN, 0x44BB44CCu},
        {BITMAP_CHANNEL_RED | BITMAP_CHANNEL_GREEN, BITMAP_CHANNEL_RED, 0xAABBBBCCu},  // not one channel
        {0, BITMAP_CHANNEL_RED, 0xAABBBBCCu},
        {BITMAP_CHANNEL_RED, 0x10, 0xAABBBBCCu},  // no channel bit
    };
    for (const Case& c : cases) {
        BitmapDataStore* dst = make(1, 1, 0xAABBBBCCu, BITMAP_FORMAT_ARGB);
        bitmap_store_copy_channel(dst, src, &rect, 0, 0, c.from, c.to, heap());
        EXPECT_EQ(at(dst, 0, 0), c.result) << c.from << " to " << c.to;
    }
}

TEST_F(BitmapStoreTest, MergeWeighsEachChannel) {
    const BoundsRect rect{0, 0, 1, 1};
    BitmapDataStore* src = make(1, 1, 0xFF00FF80u, BITMAP_FORMAT_ARGB);
    // Each channel becomes (src x m + dst x (256 - m)) / 256, truncated, with m clamped to 0..256;
    // m[0] weighs red and m[1] green. With m = 128, alpha (255 + 128) x 128 / 256 = 191.5 gives
    // 0xBF, and blue (0x80 + 0x40) x 128 / 256 = 0x60.
    struct Case {
        int32_t m[4];
        uint32_t result;
    } cases[] = {
        {{0, 0, 0, 0}, 0x80FF0040u},
        {{256, 256, 256, 256}, 0xFF00FF80u},
        {{-7, 9999, 0, 0}, 0x80FFFF40u},  // clamped to 0 and 256
        {{128, 128, 128, 128}, 0xBF7F7F60u},
    };
    // Each case merges into a fresh destination, so no case sees another's result.
    for (const Case& c : cases) {
        BitmapDataStore* dst = make(1, 1, 0x80FF0040u, BITMAP_FORMAT_ARGB);
        bitmap_store_merge(dst, src, &rect, 0, 0, c.m);
        EXPECT_EQ(at(dst, 0, 0), c.result) << c.m[0];
    }
}

}  // namespace
