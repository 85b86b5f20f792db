// PXExt.WaterRipple played as content: its settings as script reads them back, the emitter
// methods on clips, and a "PX_wave" clip disturbing the water under a "PX_WaterLevel" clip in
// frames drawn on both canvas formats.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/stage_view.h"
#include "render/water_ripple.h"
#include "script_content.h"
#include "support/golden_image.h"

namespace {

using Traces = std::vector<std::string>;

// Each setting keeps its own rule on what it reads back, as the expected traces show: attenuation
// 20 reads 10 and -3 reads 0; shapeLevel 0 reads 1; shape 1 reads "horizontal", -1 reads
// "vertical"; heightmapMinX -5 reads 0; speed 9 reads 3; heightmapShift -1 reads 0; maskShape 5
// reads "rect".
TEST(WaterRippleObject, SettingsReadBackByTheirRules) {
    fixture::ContentPlayer p;
    const Traces t = script_content::run(
        p,
        "var w = PXExt.WaterRipple; trace(w.attenuation + ' ' + w.refractionQuality + ' ' + w.shape + ' ' + "
        "w.maskShape);"
        "w.attenuation = 20; trace(w.attenuation); w.attenuation = -3; trace(w.attenuation);"
        "w.shapeLevel = 4; trace(w.shapeLevel + ' ' + w.shape); w.shapeLevel = 0; trace(w.shapeLevel);"
        "w.shape = 1; trace(w.shape); w.shape = -1; trace(w.shape); w.shape = 'regular'; trace(w.shape);"
        "w.heightmapMinX = -5; trace(w.heightmapMinX); w.heightmapMinX = 7; trace(w.heightmapMinX);"
        "w.speed = 9; w.heightmapShift = -1; w.maskShape = 5; trace(w.speed + ' ' + w.heightmapShift + ' ' + "
        "w.maskShape);"
        "w.refractionQuality = false; trace(w.refractionQuality);",
        8);
    EXPECT_EQ(t, (Traces{"5 true regular rect", "10", "0", "4 regular", "1", "horizontal", "vertical", "regular", "0",
                         "7", "3 0 rect", "false"}));
}

// initParams stores its shape and five numbers in order as initShape, initShapeWidth,
// initShapeHeight, period, radius and amplitude, so the first getParam line reads back "rect 4 6 3
// 9 12".
TEST(WaterRippleObject, ClipParametersNeedALiveClipAndExactNames) {
    fixture::ContentPlayer p;
    const Traces t = script_content::run(
        p,
        "var w = PXExt.WaterRipple; var c = _root.createEmptyMovieClip('c', 1);"
        "w.initParams(c, 'rect', 4, 6, 3, 9, 12);"
        "trace(w.getParam(c, 'initShape') + ' ' + w.getParam(c, 'initShapeWidth') + ' ' + w.getParam(c, "
        "'initShapeHeight')"
        " + ' ' + w.getParam(c, 'period') + ' ' + w.getParam(c, 'radius') + ' ' + w.getParam(c, 'amplitude'));"
        "w.setParam(c, 'Period', 8); w.setParam(c, 'radius', 2); trace(w.getParam(c, 'period') + ' ' + w.getParam(c, "
        "'radius'));"
        "trace(w.getParam(c, 'nothing')); w.initParams(c, 'circle', 1, 1, 1, 1); trace(w.getParam(c, 'initShape'));"
        "c.removeMovieClip(); trace(w.getParam(c, 'period'));",
        8);
    // setParam with 'Period' leaves period at 3 while 'radius' takes 2; an unknown name reads
    // undefined; the second initParams, one number short, leaves initShape "rect"; a removed clip
    // reads undefined.
    EXPECT_EQ(t, (Traces{"rect 4 6 3 9 12", "3 2", "undefined", "rect", "undefined"}));
}

// Stripes under the water line, a wave emitter started by script; four frames later the water has
// moved the stripes on the RGB565 canvas (the refraction is drawn on RGB565 canvases only) and
// the 32-bit canvas shows them as drawn. stop() calms the water at once.
class WaterRippleFrame : public ::testing::TestWithParam<uint16_t> {};

TEST_P(WaterRippleFrame, WaveClipsDisturbTheWaterDrawnInTheFrame) {
    const uint16_t format = GetParam();
    fixture::ContentPlayer p;
    fixture::TagWriter tags(8);
    tags.set_background_color(255, 255, 255);
    // Eight stripes, 5 pixels wide and 40 tall, alternate two colours across the 40-pixel stage;
    // the emitter clip sits at (20, 20), and the level clip lies above both.
    const std::string source =
        "for (var i = 0; i < 8; i++) { var s = _root.createEmptyMovieClip('s' + i, i + 1);"
        " s.beginFill(i % 2 ? 0x2040C0 : 0xFFCC00); s.moveTo(i * 5, 0); s.lineTo(i * 5 + 5, 0); s.lineTo(i * 5 + 5, "
        "40);"
        " s.lineTo(i * 5, 40); s.endFill(); }"
        "var wave = _root.createEmptyMovieClip('PX_wave1', 20); wave._x = 20; wave._y = 20;"
        "_root.createEmptyMovieClip('PX_WaterLevel', 30);"
        "var w = PXExt.WaterRipple; w.initParams(wave, 'circle', 0, 0, 1, 6, 400); w.begin(wave);";
    // The tag bytes give the 40 by 40 movie a white background.
    ASSERT_EQ(p.open(script_content::movie(source, 8, tags.bytes(), 40, 40)), 0);
    // The first step runs the script, making the clips and starting the emitter with begin().
    p.step();
    auto* view = static_cast<RenderView*>(p.stage()->render_view);
    ASSERT_NE(view, nullptr);
    platform::CanvasBuffer565 c565;
    platform::CanvasBuffer32 c32;
    // The pixels and stride stay empty until the branch below fills them from the buffer of the
    // format under test.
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
    render_view_set_quality(view, 2);
    view->canvas_mode = 0x11;
    render_view_set_canvas(view, &canvas);
    BoundsRect report;
    // Each step is followed by a render, so the ripple has moved four frames by the time the
    // canvas is checked.
    for (int i = 0; i < 4; ++i) {
        p.step();
        render_view_render_frame(view, &report);
    }
    // The view draws with the very ripple state the player holds, and both its flag and the
    // player's must still be set after four frames.
    ASSERT_NE(p.player()->ripple, nullptr);
    EXPECT_EQ(view->ripple, p.player()->ripple);
    EXPECT_NE(p.player()->ripple->active, 0);
    EXPECT_NE(p.player()->ripple_active, 0);
    // The golden image is chosen by canvas format; an empty string from golden_check is the
    // passing result.
    const std::string golden = std::string(LUMIQ_SOURCE_DIR) + "/tests/classes/goldens/water_ripple_" +
                               (format == CANVAS_FORMAT_RGB565 ? "565" : "32") + ".png";
    if (format == CANVAS_FORMAT_RGB565) {
        EXPECT_EQ(fixture::golden_check(golden, c565.canvas(), 8), "");
    } else {
        EXPECT_EQ(fixture::golden_check(golden, c32.canvas(), 8), "");
    }
}

// The same test runs once for each of the two canvas formats.
INSTANTIATE_TEST_SUITE_P(BothCanvases, WaterRippleFrame,
                         ::testing::Values(uint16_t{CANVAS_FORMAT_RGB565}, uint16_t{CANVAS_FORMAT_ARGB32}));

TEST(WaterRippleObject, StopCalmsTheWater) {
    fixture::ContentPlayer p;
    script_content::run(p,
                        "var wave = _root.createEmptyMovieClip('PX_wave1', 1); var w = PXExt.WaterRipple;"
                        "w.applyOnce(wave);",
                        8);
    // The step after applyOnce leaves the ripple state made and active.
    p.step();
    ASSERT_NE(p.player()->ripple, nullptr);
    const bool was_active = p.player()->ripple->active != 0;
    EXPECT_TRUE(was_active);
    // A second movie opened on the same player calls stop(); the test then reads the ripple state
    // through that player, so it stays allocated across the open.
    ASSERT_EQ(p.open(script_content::movie("PXExt.WaterRipple.stop();", 8)), 0);
    p.step();
    // After a single step of the new movie, both the state's flag and the player's are cleared.
    EXPECT_EQ(p.player()->ripple->active, 0);
    EXPECT_EQ(p.player()->ripple_active, 0);
}

}  // namespace
