// BitmapData.draw sets aside what it writes and nothing more: draws that write nothing (an empty
// clip, a source off the bitmap, a bitmap moved outside by the matrix) set nothing aside, so that
// tens of thousands of them into a large bitmap finish under the default limits; a small drawing
// into a large bitmap sets aside its own pixels. A draw the net stops at any loop of its own leaves
// every pixel as it was, whether or not the heap had room to set the whole bitmap aside, and a draw
// without room to set aside what it writes changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lumiq/lq_core.h"
#include "lumiq/player_api.h"
#include "player/player.h"
#include "runtime/heap.h"
#include "runtime/member_access.h"
#include "runtime/vm.h"
#include "script_content.h"
#include "support/content_player.h"
#include "support/spent_net.h"

namespace {

using Traces = std::vector<std::string>;

// The bytes of `name`'s pixels its changes have set aside so far.
uint64_t set_aside_bytes(fixture::ContentPlayer& p, const char* name) {
    ValueGuard v;
    object_get_member(p.root_clip(), p.root_clip(), name, v.get(), nullptr);
    BitmapDataObject* d = v->tag == VALUE_OBJECT ? bitmapdata_of(v->object) : nullptr;
    return d != nullptr ? d->store.set_aside_bytes : UINT64_MAX;
}

struct NothingCase {
    const char* name;
    const char* source;  // made in the first frame; `draw` is the draw the second frame repeats
    const char* draw;
};

// `bits`: 2,880 x 1,440 pixels of one colour, 16 MB.
constexpr char kLargeBits[] = "var bits = new flash.display.BitmapData(2880, 1440, true, 0xFF336699);";

const NothingCase kNothing[] = {
    {"an empty clip", "var m = _root.createEmptyMovieClip('m', 1); m._visible = false;", "bits.draw(m);"},
    {"a clip whose drawing lies off the bitmap",
     "var m = _root.createEmptyMovieClip('m', 1); m._visible = false; m.beginFill(0xFF0000, 100);"
     "m.moveTo(-300, 10); m.lineTo(-100, 10); m.lineTo(-100, 200); m.lineTo(-300, 200); m.endFill();",
     "bits.draw(m);"},
    {"a bitmap moved outside by the matrix",
     "var s = new flash.display.BitmapData(64, 64, false, 0xFF00FF00);"
     "var far = new flash.geom.Matrix(); far.translate(5000, 100);",
     "bits.draw(s, far);"},
};

TEST(BitmapDataDrawAside, DrawsThatWriteNothingSetNothingAsideAndFinishUnderTheDefaultLimits) {
    for (const NothingCase& c : kNothing) {
        SCOPED_TRACE(c.name);
        fixture::ContentPlayer p(size_t{64} << 20);
        ASSERT_EQ(p.open(script_content::frames(
                      {std::string(kLargeBits) + c.source,
                       std::string("stop(); for (var i = 0; i < 20000; i++) ") + c.draw + " trace('drawn');"})),
                  0);
        p.step();
        ASSERT_FALSE(player_is_aborted(p.player()));
        const std::vector<uint32_t> before = script_content::bitmap_pixels(p, "bits");
        ASSERT_EQ(before.size(), 2880u * 1440u);
        px_player_set_host_call_limits(p.player(), 0, PX_HOST_CALL_CPU_MS);
        p.step();
        EXPECT_EQ(p.take_traces(), Traces{"drawn"});
        EXPECT_FALSE(player_is_aborted(p.player()));
        EXPECT_EQ(set_aside_bytes(p, "bits"), 0u);
        EXPECT_TRUE(script_content::bitmap_pixels(p, "bits") == before);
    }
}

// A red square of 10 pixels at (100, 100) drawn into the large bitmap sets aside the pixels it
// covers (its sides' partly covered pixels among them), not the bitmap's 16 MB.
TEST(BitmapDataDrawAside, ADrawSetsAsideThePixelsItWrites) {
    fixture::ContentPlayer p(size_t{64} << 20);
    ASSERT_EQ(p.open(script_content::frames(
                  {std::string(kLargeBits) +
                       "var m = _root.createEmptyMovieClip('m', 1); m._visible = false; m.beginFill(0xFF0000, 100);"
                       "m.moveTo(100, 100); m.lineTo(110, 100); m.lineTo(110, 110); m.lineTo(100, 110); m.endFill();",
                   "stop(); bits.draw(m); trace('drawn');"})),
              0);
    p.step();
    p.step();
    EXPECT_EQ(p.take_traces(), Traces{"drawn"});
    const uint64_t aside = set_aside_bytes(p, "bits");
    EXPECT_GE(aside, 4u * 10 * 10);
    EXPECT_LE(aside, 4u * 12 * 12);
    const std::vector<uint32_t> px = script_content::bitmap_pixels(p, "bits");
    ASSERT_EQ(px.size(), 2880u * 1440u);
    EXPECT_EQ(px[105 * 2880 + 105], 0xFFFF0000u);
    EXPECT_EQ(px[0], 0xFF336699u);
    EXPECT_EQ(px[120 * 2880 + 120], 0xFF336699u);
}

// What a draw's frame does: `m` is drawn into `bits` of `side` x `side` pixels.
struct StopCase {
    const char* loop;  // where the net falls due
    const char* quality;
    const char* clip;  // script making clip `m`
};

// A clip of a filled square over crossing hairlines, with a child clip drawn over it.
const std::string kClip =
    "var m = _root.createEmptyMovieClip('m', 1); m._visible = false; m.beginFill(0x0000FF, 100);"
    "m.moveTo(4, 4); m.lineTo(60, 4); m.lineTo(60, 60); m.lineTo(4, 60); m.endFill(); m.lineStyle(0, 0xFF0000, 100);"
    "for (var i = 0; i < 40; i++) { m.moveTo(i * 3, 0); m.lineTo(120 - i * 3, 120); }"
    "var k = m.createEmptyMovieClip('k', 1); k.beginFill(0x00FF00, 50); k.moveTo(30, 30); k.lineTo(90, 30);"
    "k.lineTo(90, 90); k.endFill();";
// The same with a field of device text over the drawing: the pass restarts for it once what lies
// beneath is on the bitmap.
const std::string kClipAndText =
    kClip + "m.createTextField('t', 2, 10, 10, 100, 40); m.t.text = 'device text'; m.t.background = true;";

// `bits`: 128 x 128 pixels, once drawn into (so that the drawing has made what it takes of the
// heap) and filled back.
const std::string kSmallBits =
    "var bits = new flash.display.BitmapData(128, 128, true, 0xFF808080); bits.draw(m);"
    "bits.fillRect(bits.rectangle, 0xFF808080);";

const StopCase kStops[] = {
    {"render.bitmap_transforms", "HIGH", ""},
    {"render.tree", "HIGH", ""},
    {"drawing.replay", "HIGH", ""},
    {"raster.edges_in", "HIGH", ""},
    {"raster.edges_in", "LOW", ""},
    {"raster.rows", "HIGH", ""},
    // Aliased rows are written as they are scanned: the first is on the bitmap at the first look.
    {"raster.rows", "LOW", ""},
    // The net falls due once the pass before the text has written the drawing beneath it.
    {"raster.text_set_aside", "HIGH", "text"},
    {"raster.text_set_aside", "LOW", "text"},
};

// Takes the heap's room at its top away, down to less than a block of the set-aside, for the
// next host call; gives it back when it goes.
class CrowdedHeap {
public:
    explicit CrowdedHeap(lqCore* player) : heap_(player_heap(player)) {
        for (size_t want = heap_top_size(heap_) / 2; heap_top_size(heap_) > 7000 && want >= 64;) {
            void* b = heap_top_size(heap_) > want + 7000 ? heap_alloc_unreported(heap_, want) : nullptr;
            if (b != nullptr)
                blocks_.push_back(b);
            else
                want /= 2;
        }
    }
    ~CrowdedHeap() {
        for (void* b : blocks_) heap_free_block(b);
    }
    CrowdedHeap(const CrowdedHeap&) = delete;
    CrowdedHeap& operator=(const CrowdedHeap&) = delete;

private:
    EngineHeap* heap_;
    std::vector<void*> blocks_;
};

enum class Room { kAmple, kNotForTheWholeBitmap, kNone };

// Plays `clip` and `bits` in the first frame (with `setup` after), then the draw in the second
// with the net falling due at the first look of `loop`: the draw must stop there and leave every
// pixel of `bits` as it was. `heap_bytes` sets the player's heap; `room` what it keeps free for
// the draw.
void expect_stopped_whole(const StopCase& c, size_t heap_bytes, const std::string& setup, Room room) {
    SCOPED_TRACE(std::string(c.loop) + " at " + c.quality + (c.clip[0] != 0 ? " with device text" : ""));
    fixture::ContentPlayer p(heap_bytes);
    const std::string clip = c.clip[0] != 0 ? kClipAndText : kClip;
    ASSERT_EQ(p.open(script_content::frames({"_quality = '" + std::string(c.quality) + "';" + clip + setup,
                                             "stop(); trace('calling'); bits.draw(m); trace('returned');"})),
              0);
    p.step();
    ASSERT_FALSE(player_is_aborted(p.player()));
    const std::vector<uint32_t> before = script_content::bitmap_pixels(p, "bits");
    ASSERT_FALSE(before.empty());
    // The old rule wanted twice the bitmap free at the heap's top.
    if (room == Room::kNotForTheWholeBitmap) {
        EXPECT_LT(heap_top_size(player_heap(p.player())) / 2, before.size() * 4);
    }
    {
        std::unique_ptr<CrowdedHeap> crowd;
        if (room == Room::kNone) crowd = std::make_unique<CrowdedHeap>(p.player());
        fixture::StopAtLoop at(p.player(), c.loop);
        p.step();
        EXPECT_TRUE(at.stopped_there(c.loop));
    }
    EXPECT_EQ(p.take_traces(), Traces{"calling"});
    EXPECT_EQ(px_player_get_stop_limit(p.player()), PX_STOP_CPU_TIME);
    const std::vector<uint32_t> after = script_content::bitmap_pixels(p, "bits");
    ASSERT_EQ(after.size(), before.size());
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i] ? 1 : 0;
    EXPECT_EQ(changed, 0u);
}

// Room enough to set the whole bitmap aside.
TEST(BitmapDataDrawAside, ADrawStoppedAtAnyOfItsLoopsLeavesEveryPixelAsItWas) {
    for (const StopCase& c : kStops) {
        expect_stopped_whole(c, size_t{32} << 20, kSmallBits, Room::kAmple);
    }
}

// Two bitmaps of 8 MB and a clip of 30,000 hairlines in a heap of 56 MB, 24 MB of which a bitmap
// held before them and gave back: no room at the heap's top to set the whole bitmap aside (the
// drawing itself takes the room given back), room for what the draw writes before it stops.
TEST(BitmapDataDrawAside, ADrawStoppedWithoutRoomForTheWholeBitmapLeavesEveryPixelAsItWas) {
    const std::string setup =
        "var hole = new flash.display.BitmapData(2880, 2048, true, 0);"
        "var other = new flash.display.BitmapData(2048, 1024, true, 0xFF000000);"
        "var bits = new flash.display.BitmapData(2048, 1024, true, 0xFF808080);"
        "for (var j = 0; j < 30000; j++) { m.moveTo((j * 97) % 2048 + 0.5, 0); m.lineTo((j * 31) % 2048 + 0.5, 1024); }"
        "hole.dispose();";
    for (const StopCase& c : kStops) {
        if (std::string(c.loop) != "raster.rows") continue;
        expect_stopped_whole(c, size_t{56} << 20, setup, Room::kNotForTheWholeBitmap);
    }
}

// No room at the heap's top for any set-aside (the draw before the crowding made what the drawing
// itself takes): a draw stopped at its loops leaves the pixels as they were too. (Such a draw is
// refused at its first write, so it never restarts for device text.)
TEST(BitmapDataDrawAside, ADrawStoppedWithNoRoomToSetAnythingAsideLeavesEveryPixelAsItWas) {
    for (const StopCase& c : kStops) {
        if (c.clip[0] == 0) expect_stopped_whole(c, size_t{16} << 20, kSmallBits, Room::kNone);
    }
}

// The same draw with no net to stop it: it cannot set aside what it writes, so it writes nothing.
TEST(BitmapDataDrawAside, ADrawWithNoRoomToSetAsideWhatItWritesChangesNothing) {
    fixture::ContentPlayer p(size_t{16} << 20);
    ASSERT_EQ(p.open(script_content::frames({kClip + kSmallBits, "stop(); bits.draw(m); trace('returned');"})), 0);
    p.step();
    const std::vector<uint32_t> before = script_content::bitmap_pixels(p, "bits");
    {
        CrowdedHeap crowd(p.player());
        p.step();
    }
    EXPECT_EQ(p.take_traces(), Traces{"returned"});
    EXPECT_FALSE(player_is_aborted(p.player()));
    EXPECT_TRUE(script_content::bitmap_pixels(p, "bits") == before);
}

}  // namespace
