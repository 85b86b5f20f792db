// The flash packages and BitmapData played as content: the geometry classes under flash.geom,
// ExternalInterface's text helpers, and BitmapData pixels read back with getPixel after
// construction, copies, blends, noise and drawing a clip.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/canvas.h"
#include "player/stage_context.h"
#include "render/stage_view.h"
#include "script_content.h"
#include "support/golden_image.h"

namespace {

using Traces = std::vector<std::string>;

Traces run(const std::string& source, uint8_t version = 8) {
    fixture::ContentPlayer p;
    return script_content::run(p, source, version);
}

TEST(FlashPackageTest, PackagesHoldTheClasses) {
    const Traces t = run(
        "var p = new flash.geom.Point(1, 2); trace(p.x + ' ' + p.y); trace(p);"
        "var r = new flash.geom.Rectangle(1, 2, 3, 4); trace(r.right);"
        "trace(typeof flash.geom.Matrix + ' ' + typeof flash.geom.ColorTransform + ' ' + typeof flash.geom.Transform);"
        "trace(typeof flash.display.BitmapData); trace(typeof flash.net);"
        "flash.geom = 1; trace(typeof flash.geom);");
    EXPECT_EQ(t, (Traces{"1 2", "(x=1, y=2)", "4", "function function function", "function", "object", "object"}));
}

TEST(FlashPackageTest, ExternalInterfaceQuotesAndEscapes) {
    const Traces t =
        run("var ei = flash.external.ExternalInterface;"
            "trace(ei._jsQuoteString('say \"hi\"\\n')); trace(ei._jsQuoteString('plain'));"
            "trace(ei._escapeXML('<a&b>')); trace(ei._unescapeXML('&lt;x&gt;')); trace(ei._unescapeXML('null'));"
            "trace(ei.call('f', 1)); trace(ei.addCallback('f', null, null));");
    EXPECT_EQ(t, (Traces{"say \\\"hi\\\"\\n", "plain", "&lt;a&amp;b&gt;", "<x>", "null", "null", "false"}));
}

// Colours arrive as numbers: NaN and the infinities give 0; negative numbers are the 32-bit
// pattern.
TEST(BitmapDataTest, ConstructionFillsByFormatAndColourRule) {
    const Traces t = run(
        "var B = flash.display.BitmapData;"
        "trace(new B(2, 2, true, 0x00FF0000).getPixel32(1, 1));"
        "trace(new B(2, 2, true, -2130771968).getPixel32(0, 0));"
        "trace(new B(2, 2, true, Number.NaN).getPixel32(0, 0) + ' ' + new B(1, 1, true, -Infinity).getPixel32(0, 0));"
        "var o = new B(2, 2, false, 0x00123456); trace((o.getPixel32(0, 0) >>> 24) + ' ' + o.getPixel(0, "
        "0).toString(16));"
        "var b = new B(3, 2); trace(b.width + 'x' + b.height + ' ' + b.transparent + ' ' + b.rectangle);"
        "trace(b.getPixel(5, 0) + ' ' + b.getPixel32(-1, 0));"
        "b.dispose(); trace(b.width + ' ' + b.height + ' ' + b.transparent + ' ' + b.rectangle + ' ' + b.getPixel(0, "
        "0));"
        "trace(new B(2).width);");
    EXPECT_EQ(t, (Traces{"0", "-2130771968", "0 0", "255 123456", "3x2 true (x=0, y=0, w=3, h=2)", "0 0",
                         "-1 -1 -1 -1 undefined", "-1"}));
}

TEST(BitmapDataTest, SetPixelKeepsAlphaAndSetPixel32DropsInvisibleColour) {
    const Traces t =
        run("var b = new flash.display.BitmapData(2, 1, true, 0);"
            "b.setPixel32(0, 0, 0x40112233); b.setPixel(0, 0, 0xAABBCC); trace(b.getPixel32(0, 0) == 0x40AABBCC);"
            "b.setPixel32(1, 0, 0x00FFFFFF); trace(b.getPixel32(1, 0)); trace(b.getPixel(0, 0) == 0xAABBCC);");
    EXPECT_EQ(t, (Traces{"true", "0", "true"}));
}

// copyPixels: a table of destination pixels after copies with negative points, onto itself,
// with an alpha bitmap, and a transparent source blended onto an opaque bitmap.
TEST(BitmapDataTest, CopyPixelsTable) {
    const Traces t =
        run("var B = flash.display.BitmapData; var R = flash.geom.Rectangle; var P = flash.geom.Point;"
            "function row(b) { var s = ''; for (var i = 0; i < b.width; i++) s += (i ? ',' : '') + b.getPixel(i, 0); "
            "return s; }"
            "var src = new B(4, 1, false, 0); for (var i = 0; i < 4; i++) src.setPixel(i, 0, i + 1);"
            "var d = new B(4, 1, false, 0); d.copyPixels(src, new R(0, 0, 4, 1), new P(-1, 0)); trace(row(d));"
            "d = new B(4, 1, false, 0); d.copyPixels(src, new R(1, 0, 2, 1), new P(2, 0)); trace(row(d));"
            "src.copyPixels(src, new R(0, 0, 3, 1), new P(1, 0)); trace(row(src));"
            "var t = new B(1, 1, true, 0x80FF0000); var o = new B(1, 1, false, 0x0000FF);"
            "o.copyPixels(t, new R(0, 0, 1, 1), new P(0, 0)); trace(o.getPixel(0, 0).toString(16));"
            "var a = new B(2, 1, true, 0); a.setPixel32(1, 0, -2130706432);"
            "var s2 = new B(2, 1, true, 0xFF00FF00); var d2 = new B(2, 1, true, 0x11111111);"
            "d2.copyPixels(s2, new R(0, 0, 2, 1), new P(0, 0), a, new P(0, 0));"
            "trace(d2.getPixel32(0, 0) + ' ' + (d2.getPixel32(1, 0) >>> 24) + ' ' + d2.getPixel(1, 0).toString(16));");
    EXPECT_EQ(t, (Traces{"2,3,4,0", "0,0,2,3", "1,1,2,3", "80007f", "0 129 ff00"}));
}

TEST(BitmapDataTest, CopyChannelMergeAndColorBounds) {
    const Traces t =
        run("var B = flash.display.BitmapData; var R = flash.geom.Rectangle; var P = flash.geom.Point;"
            "var s = new B(2, 2, false, 0x102030); var d = new B(2, 2, false, 0);"
            "d.copyChannel(s, new R(0, 0, 2, 2), new P(0, 0), 1, 6); trace(d.getPixel(1, 1).toString(16));"
            "d.copyChannel(s, new R(0, 0, 2, 2), new P(0, 0), 3, 1); trace(d.getPixel(1, 1).toString(16));"
            "var m = new B(1, 1, false, 0x000000); m.merge(new B(1, 1, false, 0xFF8040), new R(0, 0, 1, 1), new P(0, "
            "0), 256, 128, 0, 0);"
            "trace(m.getPixel(0, 0).toString(16));"
            "var c = new B(5, 5, false, 0); c.setPixel(1, 2, 0xFF0000); c.setPixel(3, 3, 0xFF0000);"
            "trace(c.getColorBoundsRect(0xFFFFFF, 0xFF0000)); trace(c.getColorBoundsRect(0xFFFFFF, 0xFF0000, false));"
            "trace(c.getColorBoundsRect(0xFFFFFF, 0x00FF00));");
    EXPECT_EQ(
        t, (Traces{"1010", "1010", "ff4000", "(x=1, y=2, w=3, h=2)", "(x=0, y=0, w=5, h=5)", "(x=0, y=0, w=0, h=0)"}));
}

// The prototype holds the class's methods and accessors and nothing else: pixel operations that
// the class does not have (colorTransform, threshold, ...) stay undefined.
TEST(BitmapDataTest, PrototypeHoldsExactlyTheClassMembers) {
    const Traces t =
        run("var p = flash.display.BitmapData.prototype; var names = ['clone', 'copyChannel', 'copyPixels', "
            "'dispose', 'draw', 'getColorBoundsRect', 'fillRect', 'floodFill', 'getPixel', 'getPixel32', "
            "'setPixel', 'setPixel32', 'merge', 'noise']; var have = '';"
            "for (var i = 0; i < names.length; i++) have += typeof p[names[i]] == 'function' ? '' : names[i];"
            "trace(have == '');"
            "var b = new flash.display.BitmapData(2, 3, false); trace(b.width + ' ' + b.height + ' ' + b.transparent);"
            "var extra = ['colorTransform', 'threshold', 'scroll', 'paletteMap', 'perlinNoise', 'pixelDissolve', "
            "'applyFilter', 'compare', 'hitTest', 'generateFilterRect', 'getPixels', 'setPixels', 'lock'];"
            "var none = ''; for (var j = 0; j < extra.length; j++) none += typeof p[extra[j]] == 'undefined' ? '' : "
            "extra[j]; trace(none == '');");
    EXPECT_EQ(t, (Traces{"true", "2 3 false", "true"}));
}

// Pixels the heap cannot hold leave the BitmapData without pixels, like a disposed one; the
// player is not stopped for it and the next, smaller bitmap gets its pixels.
TEST(BitmapDataTest, PixelsTheHeapCannotHoldLeaveTheObjectWithoutPixels) {
    fixture::ContentPlayer p(size_t{4} << 20);
    const Traces t = script_content::run(p,
                                         "var big = new flash.display.BitmapData(2000, 2000, true, 0);"
                                         "trace(big.width + ' ' + big.height + ' ' + big.getPixel(0, 0));"
                                         "var small = new flash.display.BitmapData(4, 4, false, 0xFF0000);"
                                         "trace(small.width + ' ' + small.getPixel(1, 1).toString(16));",
                                         8);
    EXPECT_EQ(t, (Traces{"-1 -1 undefined", "4 ff0000"}));
}

// noise repeats for a seed; a range of no values (high equal to low, or below it) gives low
// everywhere rather than a draw modulo zero.
TEST(BitmapDataTest, NoiseIsSeededAndAnEmptyRangeGivesLow) {
    const Traces t =
        run("var B = flash.display.BitmapData;"
            "var a = new B(4, 4, true, 0); var b = new B(4, 4, true, 0); a.noise(0); b.noise(0);"
            "var same = true; for (var i = 0; i < 16; i++) if (a.getPixel32(i % 4, int(i / 4)) != b.getPixel32(i % 4, "
            "int(i / 4))) same = false;"
            "trace(same); b.noise(1); trace(a.getPixel32(0, 0) != b.getPixel32(0, 0) || a.getPixel32(1, 0) != "
            "b.getPixel32(1, 0));"
            "var c = new B(2, 2, true, 0x7F000000); c.noise(5, 100, 100, 7); trace(c.getPixel32(1, 1).toString(16));"
            "c.noise(5, 200, 10, 1, true); trace(c.getPixel32(0, 1).toString(16));"
            "var g = new B(2, 2, true, 0x7F000000); g.noise(9, 0, 255, 7, true); var p = g.getPixel(0, 0);"
            "trace((p & 255) == ((p >> 8) & 255) && (p & 255) == (p >> 16) && (g.getPixel32(0, 0) >>> 24) == 127);");
    EXPECT_EQ(t, (Traces{"true", "true", "7f646464", "7fc8c8c8", "true"}));
}

// RGB565 stores from PXExt: getPixel widens the 5-6-5 colour, getPixel32 has no answer for them.
TEST(BitmapDataTest, Rgb565StoresFromPXExt) {
    const Traces t =
        run("var b = PXExt.createBitmapData16(3, 2, 0xFF0000); trace(b.width + 'x' + b.height + ' ' + b.transparent);"
            "trace(b.getPixel(2, 1).toString(16) + ' ' + b.getPixel32(0, 0)); b.setPixel(0, 0, 0x0000FF);"
            "trace(b.getPixel(0, 0).toString(16)); trace(b instanceof flash.display.BitmapData);"
            "trace(PXExt.createBitmapData16(1)); trace(PXExt.createBitmapData16(2, 2).getPixel(1, 1));");
    EXPECT_EQ(t, (Traces{"3x2 false", "ff0000 undefined", "ff", "true", "undefined", "0"}));
}

TEST(BitmapDataTest, FloodFillReplacesTheConnectedArea) {
    const Traces t =
        run("var b = new flash.display.BitmapData(3, 3, false, 0xFFFFFF); b.setPixel(1, 0, 0); b.setPixel(1, 1, 0); "
            "b.setPixel(1, 2, 0);"
            "b.floodFill(0, 0, 0x00FF00); trace(b.getPixel(0, 2).toString(16) + ' ' + b.getPixel(2, 2).toString(16));");
    EXPECT_EQ(t, (Traces{"ff00 ffffff"}));
}

// A DefineBitsLossless2 bitmap of 2 x 1 premultiplied pixels, exported as "pic".
std::vector<uint8_t> lossless_bitmap_tags() {
    const uint8_t pixels[] = {128, 64, 0, 0, 255, 0, 0, 255};  // A, R, G, B premultiplied
    uLongf packed_size = compressBound(sizeof pixels);
    std::vector<uint8_t> packed(packed_size);
    compress(packed.data(), &packed_size, pixels, sizeof pixels);
    std::vector<uint8_t> d = {9, 0, 5, 2, 0, 1, 0};
    d.insert(d.end(), packed.begin(), packed.begin() + static_cast<long>(packed_size));
    fixture::TagWriter t(8);
    t.tag(36, d);
    t.export_assets({{9, "pic"}});
    return t.bytes();
}

TEST(BitmapDataTest, LoadBitmapCopiesTheExportedBitmapStraight) {
    fixture::ContentPlayer p;
    ASSERT_EQ(p.open(script_content::movie("var B = flash.display.BitmapData; var b = B.loadBitmap('pic');"
                                           "trace(b.width + 'x' + b.height + ' ' + b.transparent);"
                                           "trace((b.getPixel32(0, 0) >>> 24) + ' ' + b.getPixel(0, 0).toString(16) + "
                                           "' ' + b.getPixel(1, 0).toString(16));"
                                           "trace(B.loadBitmap('nothing'));",
                                           8, lossless_bitmap_tags())),
              0);
    p.step();
    EXPECT_EQ(p.take_traces(), (Traces{"2x1 true", "128 800000 ff", "undefined"}));
}

// draw renders a clip drawn with the drawing API into the pixels, under a matrix.
TEST(BitmapDataTest, DrawRendersAClipThroughTheMatrix) {
    const Traces t = run(
        "var c = _root.createEmptyMovieClip('c', 1); c.beginFill(0xFF0000); c.moveTo(0, 0); c.lineTo(10, 0);"
        "c.lineTo(10, 10); c.lineTo(0, 10); c.endFill(); c._visible = false;"
        "var b = new flash.display.BitmapData(20, 20, false, 0xFFFFFF); b.draw(c);"
        "trace(b.getPixel(5, 5).toString(16) + ' ' + b.getPixel(15, 15).toString(16));"
        "var m = new flash.geom.Matrix(); m.translate(10, 10); b.draw(c, m); trace(b.getPixel(15, 15).toString(16));"
        "trace(c._visible);");
    EXPECT_EQ(t, (Traces{"ff0000 ffffff", "ff0000", "false"}));
}

// A BitmapData source is drawn through its store's latest pixels, under the matrix; drawing a
// bitmap into itself or a disposed one does no harm.
TEST(BitmapDataTest, DrawRendersABitmapDataSource) {
    const Traces t =
        run("var B = flash.display.BitmapData;"
            "var s = new B(2, 2, true, 0xFFFF0000); s.setPixel32(1, 1, 0x800000FF);"
            "var d = new B(4, 4, false, 0xFFFFFF); d.draw(s);"
            "trace(d.getPixel(0, 0).toString(16) + ' ' + d.getPixel(1, 1).toString(16) + ' ' + "
            "d.getPixel(3, 3).toString(16));"
            "s.setPixel32(0, 0, 0xFF00FF00);"
            "var m = new flash.geom.Matrix(); m.translate(2, 2); d.draw(s, m);"
            "trace(d.getPixel(2, 2).toString(16) + ' ' + d.getPixel(0, 0).toString(16));"
            "d.draw(d); var gone = new B(1, 1); gone.dispose(); d.draw(gone); s.draw(gone);"
            "trace(d.getPixel(2, 2).toString(16) + ' ' + d.width);");
    EXPECT_EQ(t, (Traces{"ff0000 7f7fff ffffff", "ff00 ff0000", "ff00 4"}));
}

// Matrices whose inverse saturates (huge or degenerate scales) draw whatever the sampler reaches
// and nothing goes out of range.
TEST(BitmapDataTest, DrawUnderExtremeMatricesDoesNoHarm) {
    const Traces t =
        run("var B = flash.display.BitmapData, M = flash.geom.Matrix; var d = new B(31, 23, false, 0x123456);"
            "d.draw(d, new M(-2063932261, -1272146914, 276470844, -829324523, 6, -4));"
            "d.draw(d, new M(NaN, 1842348031, 0.5, 691932441, 8, 18));"
            "d.draw(d, new M(1e-9, 0, 0, -1e-9, 0, 0)); d.draw(d, new M(0, 0, 0, 0, 0, 0));"
            "trace(d.width + ' ' + d.height);");
    EXPECT_EQ(t, (Traces{"31 23"}));
}

// beginBitmapFill: the shape shows the bitmap's pixels, tiled or with its edges stretched, under
// the matrix (scaled twice and moved one pixel right, tiling wraps column -1 to column 1);
// anything but a BitmapData draws nothing, a disposed one leaves the area empty (also in a
// duplicate, after the clip it was copied from went), and pixels changed later show at the next
// render.
TEST(BitmapDataTest, BeginBitmapFillPaintsTheShapeWithThePixels) {
    const Traces t = run(
        "var B = flash.display.BitmapData;"
        "var s = new B(2, 2, false, 0xFF0000); s.setPixel(1, 0, 0x00FF00); s.setPixel(0, 1, 0x0000FF);"
        "s.setPixel(1, 1, 0xFFFF00);"
        "function square(c) { c.moveTo(0, 0); c.lineTo(4, 0); c.lineTo(4, 4); c.lineTo(0, 4); c.endFill(); }"
        "function shot(c) { var d = new B(6, 6, false, 0xFFFFFF); d.draw(c); var o = '';"
        "  for (var i = 0; i < 4; ++i) o += d.getPixel(i, 0).toString(16) + ' ';"
        "  return o + d.getPixel(3, 1).toString(16) + ' ' + d.getPixel(5, 5).toString(16); }"
        "var c = _root.createEmptyMovieClip('c', 1); var first = c; c.beginBitmapFill(s); square(c); trace(shot(c));"
        "c = _root.createEmptyMovieClip('e', 2); c.beginBitmapFill(s, null, false); square(c); trace(shot(c));"
        "c = _root.createEmptyMovieClip('m', 3); c.beginBitmapFill(s, {a: 2, b: 0, c: 0, d: 2, tx: 1, ty: 0});"
        "square(c); trace(shot(c));"
        "c = _root.createEmptyMovieClip('n', 4); c.beginBitmapFill({}); square(c); trace(shot(c));"
        "var g = new B(2, 2, false, 0x00FF00); c = _root.createEmptyMovieClip('g', 5); c.beginBitmapFill(g);"
        "square(c); g.dispose(); trace(shot(c));"
        "s.setPixel(0, 0, 0x123456); trace(shot(first).substr(0, 6));"
        "var dup = first.duplicateMovieClip('dup', 9); trace(shot(dup).substr(0, 6));"
        "first.removeMovieClip(); s.dispose(); trace(shot(dup));");
    EXPECT_EQ(t, (Traces{"ff0000 ff00 ff0000 ff00 ffff00 ffffff", "ff0000 ff00 ff00 ff00 ffff00 ffffff",
                         "ff00 ff0000 ff0000 ff00 ff00 ffffff", "ffffff ffffff ffffff ffffff ffffff ffffff",
                         "ffffff ffffff ffffff ffffff ffffff ffffff", "123456", "123456",
                         "ffffff ffffff ffffff ffffff ffffff ffffff"}));
}

}  // namespace

namespace {

// A BitmapData shown through attachBitmap, rendered by the stage's view into both canvas formats
// and compared with one stored image per format within 8 per channel (the rounding of the
// renderer's blends; RGB565 images hold the 5-6-5 values widened).
class AttachedBitmapGolden : public ::testing::TestWithParam<uint16_t> {};

// Opens `source` as a 40 x 40 movie on white, plays its first frame and points the stage's view
// at `canvas`; null when the player did not open it.
RenderView* open_on_white(fixture::ContentPlayer& p, const std::string& source, CanvasDescriptor* canvas) {
    fixture::TagWriter white(8);
    white.set_background_color(255, 255, 255);
    if (p.open(script_content::movie(source, 8, white.bytes(), 40, 40)) != 0) return nullptr;
    p.step();
    auto* view = static_cast<RenderView*>(p.stage()->render_view);
    if (view == nullptr) return nullptr;
    render_view_set_quality(view, 2);
    view->canvas_mode = 0x11;
    render_view_set_canvas(view, canvas);
    return view;
}

TEST_P(AttachedBitmapGolden, RendersTheStorePixels) {
    const uint16_t format = GetParam();
    fixture::ContentPlayer p;
    const std::string source =
        "var b = new flash.display.BitmapData(24, 16, true, 0xFF2040C0);"
        "b.fillRect(new flash.geom.Rectangle(4, 4, 8, 8), 0xFFFFCC00);"
        "b.fillRect(new flash.geom.Rectangle(14, 2, 8, 12), 0x80FF0000);"
        "var n = new flash.display.BitmapData(8, 4, false, 0); n.noise(3, 0, 255, 7, true);"
        "b.copyPixels(n, n.rectangle, new flash.geom.Point(2, 12));"
        "_root.attachBitmap(b, 1); var c = _root.createEmptyMovieClip('c', 2); c._x = 8; c._y = 20;"
        "c.attachBitmap(b, 1);";
    platform::CanvasBuffer565 c565;
    platform::CanvasBuffer32 c32;
    CanvasDescriptor canvas{40, 40, nullptr, 0, format};
    if (format == CANVAS_FORMAT_RGB565) {
        ASSERT_TRUE(c565.reset(40, 40));
        canvas.pixels = c565.canvas().pixels;
        canvas.stride = c565.canvas().stride;
    } else {
        ASSERT_TRUE(c32.reset(40, 40));
        canvas.pixels = c32.canvas().pixels;
        canvas.stride = c32.canvas().stride;
    }
    RenderView* view = open_on_white(p, source, &canvas);
    ASSERT_NE(view, nullptr);
    BoundsRect report;
    ASSERT_GE(render_view_render_frame(view, &report), 1);
    const std::string golden = std::string(LUMIQ_SOURCE_DIR) + "/tests/classes/goldens/attached_bitmap_" +
                               (format == CANVAS_FORMAT_RGB565 ? "565" : "32") + ".png";
    if (format == CANVAS_FORMAT_RGB565) {
        EXPECT_EQ(fixture::golden_check(golden, c565.canvas(), 8), "");
    } else {
        EXPECT_EQ(fixture::golden_check(golden, c32.canvas(), 8), "");
    }
}

// A clip that fills a shape with a BitmapData is redrawn when the pixels change: the next frame
// shows the new colour, though nothing moved.
TEST(BitmapDataRender, FillUserIsRedrawnWhenThePixelsChange) {
    fixture::ContentPlayer p;
    const std::string source =
        "var b = new flash.display.BitmapData(4, 4, false, 0xFF0000); var frames = 0;"
        "var c = _root.createEmptyMovieClip('c', 1); c.beginBitmapFill(b);"
        "c.moveTo(0, 0); c.lineTo(20, 0); c.lineTo(20, 20); c.lineTo(0, 20); c.endFill();"
        "_root.onEnterFrame = function() { if (++frames == 2) b.fillRect(b.rectangle, 0x0000FF); };";
    platform::CanvasBuffer32 c32;
    ASSERT_TRUE(c32.reset(40, 40));
    CanvasDescriptor canvas{40, 40, c32.canvas().pixels, c32.canvas().stride, CANVAS_FORMAT_ARGB32};
    RenderView* view = open_on_white(p, source, &canvas);
    ASSERT_NE(view, nullptr);
    auto centre = [&] { return c32.at(10, 10) & 0xFFFFFFu; };
    BoundsRect report;
    render_view_render_frame(view, &report);
    EXPECT_EQ(centre(), 0xFF0000u);
    for (int i = 0; i < 3; ++i) {
        p.step();
        render_view_render_frame(view, &report);
    }
    EXPECT_EQ(centre(), 0x0000FFu);
}

INSTANTIATE_TEST_SUITE_P(BothCanvases, AttachedBitmapGolden,
                         ::testing::Values(uint16_t{CANVAS_FORMAT_RGB565}, uint16_t{CANVAS_FORMAT_ARGB32}));

}  // namespace
