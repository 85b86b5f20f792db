// A BitmapData loaded from one of the engine's own undecoded bitmap kinds keeps the character's
// data as it is: no pixel operation, no draw into it, no copy from it and no host view may take
// that data for width x height pixels. Each case plays one use of such a bitmap through the real
// player; afterwards the loaded copy must still hold the data byte for byte.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumiq/pxs.h"
#include "platform/canvas.h"
#include "player/stage_context.h"
#include "render/stage_view.h"
#include "script_content.h"

namespace {

using Traces = std::vector<std::string>;

// Bytes 2-5 give the size, 64 x 64: far more than the 16 bytes there are.
const std::vector<uint8_t> kRaw = {'R', 'W', 64, 0, 64, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Own tag 575 (id 7, the data after it) exported as "raw".
std::vector<uint8_t> raw_bitmap_tags() {
    std::vector<uint8_t> body = {7, 0};
    body.insert(body.end(), kRaw.begin(), kRaw.end());
    fixture::TagWriter t(8);
    t.tag(575, body);
    t.export_assets({{7, "raw"}});
    return t.bytes();
}

BitmapDataObject* root_bitmap(fixture::ContentPlayer& p, const char* name) {
    ValueGuard v;
    object_get_member(p.root_clip(), p.root_clip(), name, v.get(), nullptr);
    return v->tag == VALUE_OBJECT ? bitmapdata_of(v->object) : nullptr;
}

std::vector<uint8_t> data_of(const BitmapDataObject* b) {
    if (b == nullptr || b->store.bitmap.data == nullptr) return {};
    const auto* d = static_cast<const uint8_t*>(b->store.bitmap.data);
    return std::vector<uint8_t>(d, d + b->store.bitmap.data_size);
}

struct UndecodedCase {
    const char* name;
    const char* script;  // after r (the loaded bitmap) and n (a 4 x 4 bitmap made after it)
    Traces traces;
};

constexpr char kSetUp[] =
    "var B = flash.display.BitmapData, R = flash.geom.Rectangle, P = flash.geom.Point;"
    "var r = B.loadBitmap('raw'); var n = new B(4, 4, false, 0x00FF00);"
    "function square(c, s) { c.moveTo(0, 0); c.lineTo(s, 0); c.lineTo(s, s); c.lineTo(0, s); c.endFill(); }";

const UndecodedCase kCases[] = {
    {"Loaded", "trace(r.width + 'x' + r.height + ' ' + r.transparent);", {"64x64 false"}},
    {"ReadsNoPixels",
     "trace(r.getPixel(1, 1) + ' ' + r.getPixel32(1, 1) + ' ' + r.getColorBoundsRect(0, 0));",
     {"0 undefined undefined"}},
    {"WritesNoPixels",
     "r.setPixel(0, 0, 0xFF0000); r.setPixel32(1, 0, -1); r.fillRect(r.rectangle, 0xFF0000);"
     "r.floodFill(0, 0, 0xFF); r.noise(1); r.copyPixels(n, n.rectangle, new P(0, 0));"
     "r.copyChannel(n, n.rectangle, new P(0, 0), 2, 1); r.merge(n, n.rectangle, new P(0, 0), 256, 256, 256, 256);"
     "trace(r.getPixel(0, 0));",
     {"0"}},
    {"CopiesNothingOut",
     "n.copyPixels(r, r.rectangle, new P(0, 0)); n.copyChannel(r, r.rectangle, new P(0, 0), 1, 2);"
     "n.merge(r, r.rectangle, new P(0, 0), 256, 256, 256, 256); trace(n.getPixel(3, 3).toString(16));",
     {"ff00"}},
    {"TakesNoDraw",
     "var c = _root.createEmptyMovieClip('c', 1); c.beginFill(0xFF0000); square(c, 64); r.draw(c); r.draw(n);"
     "trace(n.getPixel(3, 3).toString(16));",
     {"ff00"}},
    {"DrawnAsSourceShowsNoPixels",
     "var d = new B(4, 4, false, 0xFFFFFF); d.draw(r); trace(d.getPixel(0, 0).toString(16));",
     {"ff"}},
    {"ClonesItsData", "var k = r.clone(); trace(k.width + 'x' + k.height + ' ' + k.getPixel(0, 0));", {"64x64 0"}},
    {"ShownAndFilledWith",
     "_root.attachBitmap(r, 2); var f = _root.createEmptyMovieClip('f', 3); f.beginBitmapFill(r); square(f, 30);"
     "trace(f._width);",
     {"30"}},
};

class UndecodedBitmapData : public ::testing::TestWithParam<UndecodedCase> {};

TEST_P(UndecodedBitmapData, KeepsItsDataAsItIs) {
    const UndecodedCase& c = GetParam();
    fixture::ContentPlayer p;
    ASSERT_EQ(p.open(script_content::movie(std::string(kSetUp) + c.script, 8, raw_bitmap_tags(), 40, 40)), 0);
    p.step();
    EXPECT_EQ(p.take_traces(), c.traces);
    // The stage rendered over whatever the case left shown.
    platform::CanvasBuffer32 canvas;
    ASSERT_TRUE(canvas.reset(40, 40));
    auto* view = static_cast<RenderView*>(p.stage()->render_view);
    ASSERT_NE(view, nullptr);
    CanvasDescriptor target{40, 40, canvas.canvas().pixels, canvas.canvas().stride, CANVAS_FORMAT_ARGB32};
    render_view_set_canvas(view, &target);
    BoundsRect report;
    render_view_render_frame(view, &report);

    const BitmapDataObject* r = root_bitmap(p, "r");
    EXPECT_EQ(data_of(r), kRaw);
    if (const BitmapDataObject* k = root_bitmap(p, "k")) {
        EXPECT_EQ(data_of(k), kRaw);
    }
    // The host's view of the bitmap describes pixels; raw data is none.
    _PXSBitmap seen{1, 1, &seen, 1};
    PXSBitmapData_getBitmap(reinterpret_cast<PXSObject*>(const_cast<BitmapDataObject*>(r)), &seen);
    EXPECT_EQ(seen.pixels, nullptr);
    EXPECT_EQ(seen.width, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UndecodedBitmapData, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UndecodedCase>& i) { return std::string(i.param.name); });

}  // namespace
